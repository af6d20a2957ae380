// Fuzzes the .kcg reader (header checks, all four methods) on arbitrary bytes.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageDecoder(kKindKcg, "fuzz.kcg", data, size);
}
