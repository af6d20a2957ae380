// Packs opened for reading by the tool: plain .kpf files and appended executables.
#include <array>
#include <new>

#include "kpftool.h"
#include "storage/compress.h"

// A stored entry keeps its bytes as they are, so its length in the pack is expanded_size; only
// zlib entries use stored_size.
uint64_t StoredLength(const PackEntry& entry) {
  return entry.storage == kStorageStored ? entry.expanded_size : entry.stored_size;
}

const char* DescribeEntryState(EntryState state) {
  switch (state) {
    case EntryState::kIntact:
      return "intact";
    case EntryState::kRepaired:
      return "damaged, repairable from its recovery record";
    case EntryState::kDamaged:
      return "damaged beyond repair";
    case EntryState::kOutside:
      return "its data lies outside the pack (truncated file?)";
    case EntryState::kBadStorage:
      return "unknown storage method";
    case EntryState::kTooLarge:
      return "its data expands beyond the size in the directory";
    case EntryState::kExpandFailed:
      return "its data cannot be expanded";
  }
  return "?";
}

// First tries a pack header at byte 0. If that fails, it looks for an appended archive through the
// trailer and the marker. It then checks the version, bounds the directory size by the file size,
// and reads and parses the directory into pack.entries. On failure, pack may be left partly
// filled.
bool OpenPackForReading(OpenedPack& pack, const std::string& path, const PackNameCodec& codec) {
  pack.path = path;
  if (!pack.file.Open(path)) {
    Complain(path + ": cannot open");
    return false;
  }
  uint64_t size = pack.file.size();
  std::array<uint8_t, kPackHeaderSize> head{};
  // A file shorter than the header yields only the bytes it has, and ParsePackHeader judges that
  // shorter span.
  size_t head_length = static_cast<size_t>(std::min<uint64_t>(size, head.size()));
  pack.file.ReadAt(0, head.data(), head_length);
  PackHeaderCheck check = ParsePackHeader(std::span(head.data(), head_length), pack.header);
  pack.start = 0;
  if (check == PackHeaderCheck::kNotPack) {
    // An executable with its archive appended: the trailer gives the executable's size, and the
    // marker there gives the pack's offset.
    std::array<uint8_t, kAppendTrailerSize> trailer{};
    std::array<uint8_t, kArchiveMarkerSize> marker{};
    std::optional<uint32_t> executable_size;
    std::optional<uint32_t> offset;
    if (size >= trailer.size() &&
        pack.file.ReadAt(size - trailer.size(), trailer.data(), trailer.size())) {
      executable_size = ParseAppendTrailer(trailer);
    }
    // The marker is read at the executable size taken from the trailer. If the trailer is missing
    // or unreadable, or the marker cannot be read, offset stays empty and the file is rejected.
    if (executable_size && pack.file.ReadAt(*executable_size, marker.data(), marker.size())) {
      offset = ParseArchiveMarker(marker, nullptr);
    }
    if (!offset) {
      Complain(path + ": not a pack (no KPF header) and no appended archive");
      return false;
    }
    // The sum is done in 64 bits, so an executable size near 4 GiB plus the marker's offset cannot
    // wrap.
    pack.start = uint64_t{*executable_size} + *offset;
    // A start at or past the end of the file gives a zero-length header, which cannot parse as a
    // pack, so the incomplete-header complaint follows.
    head_length = pack.start < size
                      ? static_cast<size_t>(std::min<uint64_t>(size - pack.start, head.size()))
                      : 0;
    pack.file.ReadAt(pack.start, head.data(), head_length);
    check = ParsePackHeader(std::span(head.data(), head_length), pack.header);
  }
  if (check != PackHeaderCheck::kPack) {
    Complain(path + ": the pack header is incomplete");
    return false;
  }
  if (pack.header.version < kPackMinVersion) {
    Complain(path + ": pack version " + std::to_string(pack.header.version) +
             " is older than the engine reads (" + std::to_string(kPackMinVersion) + ")");
    return false;
  }
  uint64_t available = size - pack.start;
  std::vector<uint8_t> directory;
  // The bound is written as a subtraction from available, not as an addition to directory_size, so
  // a huge directory_size from the file cannot wrap the comparison.
  if (pack.header.directory_size > available - kPackHeaderSize) {
    Complain(path + ": the directory runs past the end of the file");
    return false;
  }
  try {
    // directory_size comes from the file; a failed allocation becomes a complaint instead of an
    // exception.
    directory.resize(pack.header.directory_size);
  } catch (const std::bad_alloc&) {
    Complain(path + ": out of memory for the directory");
    return false;
  }
  if (!pack.file.ReadAt(pack.start + kPackHeaderSize, directory.data(), directory.size()) ||
      !ParsePackDirectory(directory, pack.header.entry_count, codec, pack.entries)) {
    Complain(path + ": damaged directory (entry " + std::to_string(pack.entries.size() + 1) +
             " of " + std::to_string(pack.header.entry_count) + " runs past its end)");
    return false;
  }
  return true;
}

// The checks run in a fixed order: storage code, then bounds, then a plausible expansion ratio.
// Only after these does it allocate and read the stored bytes. It then verifies them against the
// directory checksum, repairing from the recovery record when that is possible, and expands zlib
// data. Each early return leaves the buffers empty or partial, with state saying why.
EntryRead ReadPackEntryBytes(OpenedPack& pack, const PackEntry& entry) {
  EntryRead read;
  if (entry.storage != kStorageStored && entry.storage != kStorageZlib) {
    read.state = EntryState::kBadStorage;
    return read;
  }
  uint64_t n = StoredLength(entry);
  uint64_t available = pack.file.size() - pack.start;
  // The offset is tested first, so available - entry.offset cannot underflow when the length is
  // tested.
  if (entry.offset > available || n > available - entry.offset) {
    read.state = EntryState::kOutside;
    return read;
  }
  // A directory that claims more expanded bytes than stored_size can produce is treated as damaged
  // before expanded_size bytes are allocated.
  if (entry.storage == kStorageZlib && entry.expanded_size > MaxZlibExpansion(entry.stored_size)) {
    read.state = EntryState::kDamaged;
    return read;
  }
  try {
    read.stored.resize(n);
    if (entry.storage == kStorageZlib) read.expanded.resize(entry.expanded_size);
  } catch (const std::bad_alloc&) {
    read.state = EntryState::kExpandFailed;
    return read;
  }
  if (!pack.file.ReadAt(pack.start + entry.offset, read.stored.data(), read.stored.size())) {
    read.state = EntryState::kOutside;
    return read;
  }
  // The recovery record is located from the entry's offset and stored length. It is handed to the
  // verifier as a callback instead of being read here.
  RecoveryFetch fetch = [&](RecoveryRecord& record) {
    return ReadRecoveryRecord(pack.file, pack.start, entry.offset, n, record);
  };
  bool repaired = false;
  if (entry.storage == kStorageStored) {
    if (!VerifyOrRepairStored(read.stored, entry.checksum, fetch, &repaired)) {
      read.state = EntryState::kDamaged;
      return read;
    }
    // For a stored entry, the file's bytes are the stored bytes, repaired if needed.
    read.expanded = read.stored;
  } else {
    switch (ExpandZlibEntry(read.stored, entry.checksum, read.expanded, ZlibUncompress, fetch,
                            &repaired)) {
      case EntryExpand::kOk:
        break;
      case EntryExpand::kDamaged:
        read.state = EntryState::kDamaged;
        return read;
      case EntryExpand::kBufferTooSmall:
        read.state = EntryState::kTooLarge;
        return read;
      case EntryExpand::kFailed:
        read.state = EntryState::kExpandFailed;
        return read;
    }
  }
  // Repair happens only in these buffers; the pack file is not changed here.
  read.state = repaired ? EntryState::kRepaired : EntryState::kIntact;
  return read;
}
