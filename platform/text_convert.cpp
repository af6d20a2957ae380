// CP932 <-> UTF-8 conversion with iconv, and the standard-error echo of dialog texts.
#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace {

// Converts through a 256-byte buffer, appending each chunk as it is produced, so input of any
// length fits. When iconv cannot open a converter for the pair, the input comes back unchanged.
std::string Convert(std::string_view in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 2);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[256];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    // E2BIG only means the buffer filled: its bytes are already appended, so the loop simply goes
    // round again with an empty buffer.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or truncated sequence: emit a replacement and skip one byte.
      out.push_back('?');
      ++src;
      --src_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  return Convert(sjis, "UTF-8", "CP932");
}
std::string Utf8ToSjis(std::string_view utf8) {
  return Convert(utf8, "CP932", "UTF-8");
}

void LogDialogText(std::string_view caption_sjis, std::string_view text_sjis) {
  std::string caption = SjisToUtf8(caption_sjis);
  std::string text = SjisToUtf8(text_sjis);
  // A caption that is empty after conversion prints no bracket line. The text is always printed,
  // followed by a blank line.
  if (!caption.empty()) std::fprintf(stderr, "[%s]\n", caption.c_str());
  std::fprintf(stderr, "%s\n\n", text.c_str());
  std::fflush(stderr);
}
