// Window stacking through the X11 library SDL's video driver loaded (looked up at run time, so
// the engine does not link X11 itself).
#include "platform/sdl/x11_stacking.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace {

using XLowerWindowFn = int (*)(Display*, Window);
using XRestackWindowsFn = int (*)(Display*, Window*, int);
using XFlushFn = int (*)(Display*);

struct X11Functions {
  XLowerWindowFn lower = nullptr;
  XRestackWindowsFn restack = nullptr;
  XFlushFn flush = nullptr;
};

// The functions from the already loaded library; all null when it is not loaded.
X11Functions LoadX11() {
  X11Functions f;
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return f;
  f.lower = reinterpret_cast<XLowerWindowFn>(dlsym(library, "XLowerWindow"));
  f.restack = reinterpret_cast<XRestackWindowsFn>(dlsym(library, "XRestackWindows"));
  f.flush = reinterpret_cast<XFlushFn>(dlsym(library, "XFlush"));
  dlclose(library);  // SDL keeps its own reference
  return f;
}

bool X11WindowOf(SDL_Window* window, Display** display, Window* x11) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *x11 = info.info.x11.window;
  return true;
}

}  // namespace

bool LowerWindowX11(SDL_Window* window) {
  Display* display;
  Window x11;
  if (!X11WindowOf(window, &display, &x11)) return false;
  X11Functions f = LoadX11();
  if (f.lower == nullptr || f.flush == nullptr) return false;
  f.lower(display, x11);
  f.flush(display);
  return true;
}

bool PlaceBehindX11(SDL_Window* window, SDL_Window* above) {
  Display* display;
  Window windows[2];
  Display* above_display;
  if (!X11WindowOf(above, &above_display, &windows[0]) ||
      !X11WindowOf(window, &display, &windows[1]) || display != above_display) {
    return false;
  }
  X11Functions f = LoadX11();
  if (f.restack == nullptr || f.flush == nullptr) return false;
  // XRestackWindows stacks each window of the list directly below the one before it.
  f.restack(display, windows, 2);
  f.flush(display);
  return true;
}
