// Clipping shared by the backends' presentation.
#include <algorithm>

#include "platform/platform.h"

namespace {

// Clips one axis: skips what lies before 0 on either side, then cuts what passes either limit.
// 64-bit arithmetic so that extreme positions cannot overflow.
bool ClipAxis(int32_t& src, int32_t& dst, int32_t& length, int32_t src_limit, int32_t dst_limit) {
  int64_t s = src;
  int64_t d = dst;
  int64_t n = length;
  int64_t skip = std::max<int64_t>({0, -s, -d});
  s += skip;
  d += skip;
  n -= skip;
  n = std::min<int64_t>({n, int64_t{src_limit} - s, int64_t{dst_limit} - d});
  if (n <= 0) return false;
  src = static_cast<int32_t>(s);
  dst = static_cast<int32_t>(d);
  length = static_cast<int32_t>(n);
  return true;
}

}  // namespace

bool ClipPresentRect(PresentRect& rect, int32_t picture_width, int32_t picture_height,
                     int32_t client_width, int32_t client_height) {
  return ClipAxis(rect.src_x, rect.dst_x, rect.width, picture_width, client_width) &&
         ClipAxis(rect.src_y, rect.dst_y, rect.height, picture_height, client_height);
}
