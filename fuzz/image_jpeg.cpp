// Fuzzes the JPEG path (libjpeg from memory with the returning error handler) on arbitrary bytes.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageDecoder(kKindJpg, "fuzz.jpg", data, size);
}
