// Save files laid out by hand.
#include "support/save_fixture.h"

#include <snappy-c.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "persist/save_format.h"

namespace savetest {

// Every value is written little-endian, low byte first: PutU16(0x1234) appends 0x34 and then 0x12.
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU64(Bytes& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(std::span<const uint8_t> bytes, size_t at) {
  // Reading past the end throws instead of touching memory beyond the span.
  if (at + 4 > bytes.size()) throw std::out_of_range("GetU32 past the end");
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// data_length is written exactly as given and is not checked against data, so a record can claim
// more or fewer bytes than follow it.
Bytes RawRecord(uint32_t type, const std::vector<uint32_t>& dims, uint32_t data_length,
                const Bytes& data) {
  Bytes out;
  PutU32(out, type);
  PutU32(out, static_cast<uint32_t>(dims.size()));
  for (uint32_t d : dims) PutU32(out, d);
  PutU32(out, data_length);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes IntRecord(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values) {
  Bytes data;
  // Integers are written as 8-byte two's complement.
  for (int64_t v : values) PutU64(data, static_cast<uint64_t>(v));
  return RawRecord(kRecordInt, dims, static_cast<uint32_t>(data.size()), data);
}

Bytes FloatRecord(const std::vector<uint32_t>& dims, const std::vector<double>& values) {
  Bytes data;
  // bit_cast keeps the exact IEEE bits, so -0.0 and NaN payloads come through unchanged.
  for (double v : values) PutU64(data, std::bit_cast<uint64_t>(v));
  return RawRecord(kRecordFloat, dims, static_cast<uint32_t>(data.size()), data);
}

Bytes TextRecord(const std::vector<uint32_t>& dims, const std::vector<std::string>& texts) {
  Bytes data;
  for (const std::string& t : texts) {
    // Each text is a u32 byte count followed by its bytes with no terminator: "ab" becomes 02 00
    // 00 00 61 62.
    PutU32(data, static_cast<uint32_t>(t.size()));
    data.insert(data.end(), t.begin(), t.end());
  }
  return RawRecord(kRecordString, dims, static_cast<uint32_t>(data.size()), data);
}

Bytes ImageRecord(int32_t width, int32_t height, const Bytes& pixels) {
  Bytes out;
  PutU32(out, kLayerDescriptionSize);
  PutU32(out, static_cast<uint32_t>(pixels.size()));
  Bytes description(kLayerDescriptionSize, 0);
  for (size_t i = 0; i < 4; ++i) {
    description[kDescriptionWidthOffset + i] =
        static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * i));
    description[kDescriptionHeightOffset + i] =
        static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
  }
  out.insert(out.end(), description.begin(), description.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes Snappy(const Bytes& raw) {
  // The buffer is sized for the worst case and then shrunk to the length Snappy reports.
  size_t length = snappy_max_compressed_length(raw.size());
  Bytes out(length);
  if (snappy_compress(reinterpret_cast<const char*>(raw.data()), raw.size(),
                      reinterpret_cast<char*>(out.data()), &length) != SNAPPY_OK) {
    throw std::runtime_error("snappy_compress failed");
  }
  out.resize(length);
  return out;
}

Bytes Deflate(const Bytes& raw, int level) {
  // compress2 replaces length with the real compressed size, which the resize then uses.
  uLongf length = compressBound(raw.size());
  Bytes out(length);
  if (compress2(out.data(), &length, raw.data(), raw.size(), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(length);
  return out;
}

Bytes Body(uint8_t kind, uint16_t variable, const Bytes& payload, uint32_t raw_length) {
  // The layout is byte kind, byte 1, u16 variable at 2, u32 stored length at 4, u32 raw length at
  // 8, then the payload. GroupBody reads its raw lengths from offset 8.
  Bytes out = {kind, 1};
  PutU16(out, variable);
  PutU32(out, static_cast<uint32_t>(payload.size()));
  PutU32(out, raw_length);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes VariableBody(uint16_t variable, const Bytes& record) {
  return Body(static_cast<uint8_t>(BlockKind::kVariable), variable, Snappy(record),
              static_cast<uint32_t>(record.size()));
}

Bytes ImageBody(const Bytes& record) {
  return Body(static_cast<uint8_t>(BlockKind::kImage), 0, Deflate(record, kImageDeflateLevel),
              static_cast<uint32_t>(record.size()));
}

Bytes GroupBody(const std::vector<Bytes>& bodies) {
  Bytes joined;
  uint32_t raw = 0;
  for (const Bytes& b : bodies) {
    joined.insert(joined.end(), b.begin(), b.end());
    // The members are joined as they are, without recompressing, and the group's raw length is the
    // sum of theirs.
    raw += GetU32(b, 8);
  }
  return Body(static_cast<uint8_t>(BlockKind::kGroup), 0, joined, raw);
}

Bytes ArchiveBody(const std::vector<Bytes>& slots) {
  Bytes rest;
  uint32_t raw_sum = 0;
  // Exactly kMemorySlotCount slots are always written. Missing or empty slots become two zero
  // lengths with no data, and extra slots are dropped.
  for (size_t i = 0; i < kMemorySlotCount; ++i) {
    Bytes slot = i < slots.size() ? slots[i] : Bytes();
    Bytes stored = slot.empty() ? Bytes() : Deflate(slot, kArchiveDeflateLevel);
    PutU32(rest, static_cast<uint32_t>(slot.size()));
    PutU32(rest, static_cast<uint32_t>(stored.size()));
    rest.insert(rest.end(), stored.begin(), stored.end());
    // Each slot adds its raw size plus its 8 header bytes. Slots of 10 and 0 bytes add 18 + 8 =
    // 26.
    raw_sum += static_cast<uint32_t>(slot.size()) + 8;
  }
  return Body(static_cast<uint8_t>(BlockKind::kVariable), 0, rest, raw_sum);
}

Bytes SaveFile(const std::vector<FileBlock>& blocks) {
  Bytes out(kSaveMagic.begin(), kSaveMagic.end());
  PutU32(out, kSaveVersion);
  PutU32(out, static_cast<uint32_t>(blocks.size()));
  PutU32(out, kSaveTableEntries);
  // The table has kSaveTableEntries zeroed entries. A 0 entry means that block number is absent.
  std::vector<uint32_t> table(kSaveTableEntries, 0);
  uint32_t offset = kSaveBlocksStart;
  for (const FileBlock& b : blocks) {
    // Block n lands at index n - 1. at() throws for number 0 or past the table, and a repeated
    // number overwrites its earlier offset.
    table.at(static_cast<size_t>(b.number - 1)) = offset;
    // Each block takes its number word plus its body, so the next block begins right after it.
    offset += kBlockNumberSize + static_cast<uint32_t>(b.body.size());
  }
  for (uint32_t entry : table) PutU32(out, entry);
  for (const FileBlock& b : blocks) {
    PutU32(out, static_cast<uint32_t>(b.number));
    out.insert(out.end(), b.body.begin(), b.body.end());
  }
  return out;
}

std::vector<FileBlock> FileBlocks(const Bytes& file) {
  std::vector<std::pair<uint32_t, int32_t>> offsets;
  // Numbers below kFirstDataNumber are skipped, and zero offsets are treated as absent.
  for (int32_t n = kFirstDataNumber; n <= static_cast<int32_t>(kSaveTableEntries); ++n) {
    uint32_t offset = GetU32(file, kSaveHeaderSize + 4 * static_cast<size_t>(n - 1));
    if (offset != 0) offsets.emplace_back(offset, n);
  }
  // Sorting by offset returns the blocks in file order, whatever their numbers are.
  std::sort(offsets.begin(), offsets.end());
  std::vector<FileBlock> blocks;
  for (auto [offset, n] : offsets) {
    size_t body = offset + kBlockNumberSize;
    // The extent is the block header plus the stored length read at body + 4. GetU32 throws if
    // that field lies past the file.
    size_t end = body + kBlockHeaderSize + GetU32(file, body + 4);
    blocks.push_back({n, Bytes(file.begin() + static_cast<ptrdiff_t>(body),
                               file.begin() + static_cast<ptrdiff_t>(end))});
  }
  return blocks;
}

}  // namespace savetest
