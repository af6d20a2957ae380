// The default monitor list of a backend that knows only its desktop: one monitor, the desktop.
#include "platform/platform.h"

bool Platform::GetMonitor(int32_t index, MonitorInfo& info) {
  if (index != 0) return false;
  DesktopInfo desktop = Desktop();
  info = MonitorInfo{0,
                     0,
                     desktop.width,
                     desktop.height,
                     0,
                     0,
                     desktop.width,
                     desktop.height,
                     desktop.depth,
                     desktop.refresh};
  return true;
}
