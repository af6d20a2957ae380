// ImageMagick helpers for the image tests.
#include "support/image_tools.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/project_files.h"

namespace {

// A fixed absolute path, so PATH is never consulted; HaveImageMagick checks this exact file and
// RunConvert puts it as argv[0].
constexpr const char* kConvert = "/usr/bin/convert";

// Parses a PAM file of depth 1-4 (grey, grey+alpha, RGB, RGBA) at 8 bits into RGBA.
bool ParsePam(const std::vector<uint8_t>& bytes, RgbaImage* out) {
  std::string text(bytes.begin(), bytes.end());
  // The header ends at the first "ENDHDR\n", and the pixel bytes start right after its 7
  // characters, which is why the body begins at end + 7.
  size_t end = text.find("ENDHDR\n");
  if (end == std::string::npos) return false;
  std::istringstream header(text.substr(0, end));
  std::string key;
  int32_t depth = 0;
  int32_t maxval = 0;
  out->width = out->height = 0;
  // Other header words, such as TUPLTYPE and its value, are read and ignored. A missing DEPTH or
  // MAXVAL stays 0 and fails the check below.
  while (header >> key) {
    if (key == "WIDTH") header >> out->width;
    if (key == "HEIGHT") header >> out->height;
    if (key == "DEPTH") header >> depth;
    if (key == "MAXVAL") header >> maxval;
  }
  if (maxval != 255 || depth < 1 || depth > 4) return false;
  size_t at = end + 7;
  size_t count = static_cast<size_t>(out->width) * out->height;
  // Rejects a body shorter than width x height x depth before any pixel is read.
  if (bytes.size() < at + count * depth) return false;
  out->rgba.resize(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + at + i * depth;
    uint8_t* q = out->rgba.data() + i * 4;
    // Grey depths copy their one sample into R, G and B. Alpha comes from the second or fourth
    // sample, otherwise 255. For example, depth 2 bytes {40, 200} become RGBA {40, 40, 40, 200}.
    bool grey = depth <= 2;
    q[0] = p[0];
    q[1] = grey ? p[0] : p[1];
    q[2] = grey ? p[0] : p[2];
    q[3] = depth == 2 ? p[1] : depth == 4 ? p[3] : 255;
  }
  return true;
}

}  // namespace

uint32_t RgbaImage::Argb(int32_t x, int32_t y) const {
  const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  // Packs the bytes as 0xAARRGGBB, so R=1, G=2, B=3, A=4 gives 0x04010203. There is no bounds
  // check, so x and y must lie inside the image.
  return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

bool HaveImageMagick() {
  return access(kConvert, X_OK) == 0;
}

bool RunConvert(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kConvert};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv).status == 0;
}

bool DecodeWithImageMagick(const std::string& file, RgbaImage* out) {
  std::string pam = file + ".decoded.pam";
  // "[0]" reads only the first frame, and "-depth 8" yields the MAXVAL 255 that ParsePam demands.
  // The temporary PAM sits beside the input and is removed whether parsing succeeds or fails.
  if (!RunConvert({file + "[0]", "-depth", "8", "PAM:" + pam})) return false;
  bool ok = ParsePam(ReadFileBytes(pam), out);
  std::filesystem::remove(pam);
  return ok;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
