// Fuzzes the GIF decoder (block walk, LZW, interlace) on arbitrary bytes.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageDecoder(kKindGif, "fuzz.gif", data, size);
}
