// Save files laid out by hand, byte by byte over the format's numbers (persist/save_format.h), with
// zlib and Snappy called directly: the tests compare the engine's reader and writer against
// these, not against the engine's own format code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace savetest {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);
void PutU64(Bytes& out, uint64_t v);
uint32_t GetU32(std::span<const uint8_t> bytes, size_t at);

// Raw variable records: u32 type, u32 dimension count, the sizes, u32 data length, the data.
Bytes IntRecord(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values);
Bytes FloatRecord(const std::vector<uint32_t>& dims, const std::vector<double>& values);
Bytes TextRecord(const std::vector<uint32_t>& dims, const std::vector<std::string>& texts);
// A record with any type word and data, for damaged ones.
Bytes RawRecord(uint32_t type, const std::vector<uint32_t>& dims, uint32_t data_length,
                const Bytes& data);

// A raw layer-image record: u32 1680, u32 pixel bytes, the description with only its width and
// height, the pixels.
Bytes ImageRecord(int32_t width, int32_t height, const Bytes& pixels);

Bytes Snappy(const Bytes& raw);
Bytes Deflate(const Bytes& raw, int level);

// A block body: kind, 1, variable number, stored length, raw length, payload.
Bytes Body(uint8_t kind, uint16_t variable, const Bytes& payload, uint32_t raw_length);
// Kind 0 (Snappy), kind 1 (zlib level 9) and kind 2 (kind-0 bodies joined) bodies.
Bytes VariableBody(uint16_t variable, const Bytes& record);
Bytes ImageBody(const Bytes& record);
Bytes GroupBody(const std::vector<Bytes>& bodies);
// The memory archive: slots in order, zlib level 1.
Bytes ArchiveBody(const std::vector<Bytes>& slots);

struct FileBlock {
  int32_t number;
  Bytes body;
};
// A save file with the blocks in the given (file) order; the table points at each.
Bytes SaveFile(const std::vector<FileBlock>& blocks);

// The bodies of a save file by data number, in file order, read through its table.
std::vector<FileBlock> FileBlocks(const Bytes& file);

}  // namespace savetest
