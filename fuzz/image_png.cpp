// Fuzzes the PNG path (pre-load, load and end through the PNG slot) on arbitrary bytes.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzImageDecoder(kKindPng, "fuzz.png", data, size);
}
