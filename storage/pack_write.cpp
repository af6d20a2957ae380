// Writing .kpf packs.
#include "storage/pack_write.h"

#include <limits>
#include <new>
#include <sstream>

#include "storage/compress.h"
#include "storage/files.h"
#include "storage/hash.h"

namespace {

// Fail stores the message on the writer and returns false, so each failure path can end with
// `return Fail(...)`.
bool Fail(PackWriter& writer, std::string message) {
  writer.error = std::move(message);
  return false;
}

}  // namespace

// Sizes must fit the 32-bit size fields. Compression is kept only when it succeeds and ends
// strictly smaller: 100 bytes that compress to 100 are kept plain. Empty input stores nothing and
// gets a four-byte record without data. An allocation failure returns false and may leave the
// entry partly filled.
bool PrepareEntry(PreparedEntry& entry, std::span<const uint8_t> bytes,
                  const PackWriteOptions& options) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
  entry.expanded_size = static_cast<uint32_t>(bytes.size());
  entry.storage = kStorageStored;
  try {
    entry.stored.clear();
    if (!options.store && !bytes.empty()) {
      entry.stored.resize(ZlibCompressBound(bytes.size()));
      size_t produced = entry.stored.size();
      int result =
          ZlibCompress(entry.stored.data(), &produced, bytes.data(), bytes.size(), options.level);
      if (result == kZlibOk && produced < bytes.size()) {
        entry.stored.resize(produced);
        entry.stored.shrink_to_fit();
        entry.storage = kStorageZlib;
      }
    }
    // storage was set to kStorageStored above, so this covers both the store option and a failed
    // or unhelpful compression.
    if (entry.storage == kStorageStored) entry.stored.assign(bytes.begin(), bytes.end());
    entry.checksum = MurmurHash2(entry.stored.data(), entry.stored.size());
    entry.recovery = BuildRecoveryRecord(entry.stored, options.recovery);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The directory size depends only on name lengths, so the header and directory are reserved as
// zeros before any entry is written. For example, names of 5 and 10 bytes reserve 32 + 32 + 37 =
// 101 bytes, so the first stored bytes sit at pack offset 101.
bool BeginPack(PackWriter& writer, std::ostream& out, const std::vector<std::string>& names,
               const PackWriteOptions& options) {
  writer = PackWriter{};
  writer.out = &out;
  writer.options = options;
  if (names.size() > kMaxPackEntries) {
    return Fail(writer,
                "too many files for one pack (at most " + std::to_string(kMaxPackEntries) + ")");
  }
  uint64_t directory_size = 0;
  for (const std::string& name : names) {
    if (name.size() > 255) return Fail(writer, "name longer than 255 bytes: " + name);
    directory_size += PackEntrySize(name.size());
    PackEntry entry;
    entry.name = name;
    entry.hash = MurmurHash2(name);
    writer.entries.push_back(std::move(entry));
  }
  // Offsets are counted from this stream position, so a pack written after other bytes still has
  // offsets relative to its own start.
  writer.start = out.tellp();
  writer.data_end = kPackHeaderSize + directory_size;
  // Reserved now, written by FinishPack.
  std::vector<char> zeros(static_cast<size_t>(writer.data_end), 0);
  if (!out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()))) {
    return Fail(writer, "cannot write");
  }
  return true;
}

// Entries must arrive in the order of the names given to BeginPack. Each entry's offset is the
// current data_end, and data_end then moves past both the stored bytes and the recovery record.
bool WritePackEntry(PackWriter& writer, const PreparedEntry& prepared) {
  if (writer.written >= writer.entries.size() ||
      writer.entries[writer.written].name != prepared.name) {
    return Fail(writer, "entry out of order: " + prepared.name);
  }
  PackEntry& entry = writer.entries[writer.written++];
  entry.kind = prepared.kind;
  entry.storage = prepared.storage;
  entry.expanded_size = prepared.expanded_size;
  entry.stored_size = static_cast<uint32_t>(prepared.stored.size());
  entry.offset = writer.data_end;
  entry.checksum = prepared.checksum;
  std::ostream& out = *writer.out;
  out.write(reinterpret_cast<const char*>(prepared.stored.data()),
            static_cast<std::streamsize>(prepared.stored.size()));
  out.write(reinterpret_cast<const char*>(prepared.recovery.data()),
            static_cast<std::streamsize>(prepared.recovery.size()));
  if (!out) return Fail(writer, "cannot write");
  writer.data_end += prepared.stored.size() + prepared.recovery.size();
  return true;
}

// The directory is encoded only now, once every offset is known. It fills exactly the reserved
// space, because BeginPack refused names over 255 bytes and both sides count 27 bytes plus the
// name.
bool FinishPack(PackWriter& writer) {
  if (writer.written != writer.entries.size()) return Fail(writer, "entries missing");
  std::vector<uint8_t> directory;
  for (const PackEntry& entry : writer.entries) {
    AppendPackEntry(directory, entry, writer.options.codec);
  }
  PackHeader header;
  header.version = writer.options.version;
  header.entry_count = static_cast<uint32_t>(writer.entries.size());
  header.directory_size = static_cast<uint32_t>(directory.size());
  uint8_t head[kPackHeaderSize];
  EncodePackHeader(header, head);
  std::ostream& out = *writer.out;
  out.seekp(writer.start);
  out.write(reinterpret_cast<const char*>(head), kPackHeaderSize);
  out.write(reinterpret_cast<const char*>(directory.data()),
            static_cast<std::streamsize>(directory.size()));
  // Seeking back to the end leaves the stream after the last recovery record, so later writes do
  // not land inside the pack.
  out.seekp(writer.start + static_cast<std::streamoff>(writer.data_end));
  if (!out.flush()) return Fail(writer, "cannot write");
  return true;
}

// The pack is built in an in-memory stream. Names are taken from the entries in their own order,
// so the order check in WritePackEntry always passes. Any failure returns an empty vector and
// copies the writer's message to *error.
std::vector<uint8_t> AssemblePackImage(const std::vector<PreparedEntry>& entries,
                                       const PackWriteOptions& options, std::string* error) {
  std::ostringstream out(std::ios::binary);
  PackWriter writer;
  std::vector<std::string> names;
  for (const PreparedEntry& entry : entries) names.push_back(entry.name);
  bool ok = BeginPack(writer, out, names, options);
  for (size_t i = 0; ok && i < entries.size(); ++i) ok = WritePackEntry(writer, entries[i]);
  ok = ok && FinishPack(writer);
  if (!ok) {
    if (error != nullptr) *error = writer.error;
    return {};
  }
  std::string bytes = std::move(out).str();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The kind comes from the file name's extension. The first entry that cannot be prepared stops the
// build before any pack bytes are assembled.
std::vector<uint8_t> BuildPackImage(const std::vector<PackSourceFile>& files,
                                    const PackWriteOptions& options, std::string* error) {
  std::vector<PreparedEntry> entries(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    entries[i].name = files[i].name;
    entries[i].kind = KindFromExtension(files[i].name);
    if (!PrepareEntry(entries[i], files[i].bytes, options)) {
      if (error != nullptr) *error = "cannot prepare " + files[i].name;
      return {};
    }
  }
  return AssemblePackImage(entries, options, error);
}
