// Fuzzes the memory archive: the input is an archive body. Whatever expands must gather into an
// archive that expands to the same slots again.
#include <cstdlib>

#include "persist/save_format.h"
#include "storage/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CompressionFunctions codec = LinkedCompressionFunctions();
  std::vector<std::vector<uint8_t>> slots;
  if (ExpandArchiveBody(codec, {data, size}, &slots) != SaveStatus::kOk) return 0;
  std::vector<uint8_t> body;
  if (BuildArchiveBody(codec, slots, &body) != SaveStatus::kOk) abort();
  std::vector<std::vector<uint8_t>> again;
  if (ExpandArchiveBody(codec, body, &again) != SaveStatus::kOk || again != slots) abort();
  return 0;
}
