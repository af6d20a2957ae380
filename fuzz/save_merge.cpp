// Fuzzes merging pending blocks into an existing save: the input is the old file. Whenever the
// merge succeeds, the new image must itself be a save whose every block can be located and read.
#include <cstdlib>

#include "persist/save_format.h"
#include "storage/compress.h"

namespace {

// Blocks 1, 5 and 1024 wait: an integer, a text and an empty archive.
const PendingBlocks& Pending() {
  static const PendingBlocks pending = [] {
    PendingBlocks p;
    CompressionFunctions codec = LinkedCompressionFunctions();
    RawBytes raw;
    const int64_t number[] = {42};
    EncodeIntRecord({}, number, &raw);
    CompressVariableBlock(codec, 1000, raw, &p[0]);
    const std::string text[] = {"pending"};
    EncodeTextRecord({}, text, &raw);
    CompressVariableBlock(codec, 1001, raw, &p[4]);
    std::vector<std::vector<uint8_t>> slots(kMemorySlotCount);
    BuildArchiveBody(codec, slots, &p[kArchiveDataNumber - 1]);
    return p;
  }();
  return pending;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SaveImage image;
  int64_t bad_number = 0;
  if (MergeSaveImage({data, size}, Pending(), &image, &bad_number) != SaveStatus::kOk) return 0;
  std::vector<uint8_t> merged = FlattenSaveImage(image);
  SaveTable table;
  if (merged.size() != image.size || ParseSaveTable(merged, &table) != SaveStatus::kOk) abort();
  for (int32_t n = 1; n <= static_cast<int32_t>(kSaveTableEntries); ++n) {
    uint64_t body = 0;
    if (LocateBlockBody(table, n, merged.size(), &body) != SaveStatus::kOk) abort();
    BlockView view;
    if (body != 0 && ParseBlockBody(std::span(merged).subspan(body), &view) != SaveStatus::kOk) {
      abort();
    }
  }
  return 0;
}
