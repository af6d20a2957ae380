// Fuzzes the WebP path (signature check, size query, decode through the WebP slot) on arbitrary
// bytes.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageDecoder(kKindWebp, "fuzz.webp", data, size);
}
