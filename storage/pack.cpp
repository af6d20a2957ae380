// The pack source: discovery, registration, the merged index, lookup and entry reads.
#include "storage/pack.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>
#include <unordered_map>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "storage/compress.h"
#include "storage/hash.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;

// Both traces are passed through Utf8ToSjis where they are used, and their %s is filled with the
// entry name.
constexpr std::string_view kRepairStartTrace =
    "[%s] ファイルに破損が見つかりました。修復を試みます。";
constexpr std::string_view kRepairDoneTrace = "[%s] ファイルの修復に成功しました。";

// Exclusive use of one pack's file for the length of a lookup step or an entry read: opens it when
// it is not open (or always, in reopen mode, closing it again at the end).
class PackAccess {
 public:
  // lock_ is declared first, so the index-wide file lock is taken before the file is opened. It is
  // released only after the destructor body has closed the file in reopen mode.
  PackAccess(PackIndex& index, RegisteredPack& pack)
      : lock_(index.file_lock), pack_(pack), reopen_(index.reopen_each_access) {
    opened_ = pack.file.IsOpen() || pack.file.Open(pack.host_path);
  }
  ~PackAccess() {
    if (reopen_) pack_.file.Close();
  }
  PackAccess(const PackAccess&) = delete;
  PackAccess& operator=(const PackAccess&) = delete;

  bool opened() const { return opened_; }
  // Bytes from the pack's start to the end of the file.
  uint64_t size() const {
    // A file shorter than the pack's start gives size 0, so every read through this object fails
    // instead of wrapping around.
    return pack_.file.size() > pack_.start ? pack_.file.size() - pack_.start : 0;
  }
  // Reads exactly n bytes at pack position pos.
  bool Read(uint64_t pos, void* dst, size_t n) {
    // Only the start position is checked here; PackFile::ReadAt rejects a length that runs past
    // the end of the file.
    return pos <= size() && pack_.file.ReadAt(pack_.start + pos, dst, n);
  }

 private:
  std::lock_guard<std::mutex> lock_;
  RegisteredPack& pack_;
  bool reopen_;
  bool opened_ = false;
};

// Reads the entry name at a length-byte position, and the kind byte behind it.
bool ReadEntryName(PackAccess& access, const PackNameCodec& codec, uint64_t length_pos,
                   std::string& name, uint8_t& kind) {
  // The layout is one length byte, the name bytes, then one kind byte. A 10-byte name needs 12
  // bytes, with its kind at buffer[11].
  std::array<uint8_t, 257> buffer;  // length byte, up to 255 name bytes, kind byte
  uint64_t available = access.size() > length_pos ? access.size() - length_pos : 0;
  // Near the end of the pack, want shrinks to the bytes that remain. Fewer than 2 cannot hold both
  // a length byte and a kind byte.
  size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), available));
  if (want < 2 || !access.Read(length_pos, buffer.data(), want)) return false;
  size_t length = DecodePackNameLength(codec, buffer[0]);
  if (length + 2 > want) return false;
  name = DecodePackName(codec, buffer.data() + 1, length);
  kind = buffer[length + 1];
  return true;
}

// The file name without folder and extension is update1 ... update9.
bool IsUpdatePackPath(std::string_view path) {
  // The folder and extension are stripped, and the base is matched against "update" ignoring case.
  // ".\pac\Update3.kpf" gives "Update3", which is true, while "update10.kpf" gives a 8-character
  // base, which is false.
  size_t slash = path.find_last_of('\\');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return base.size() == 7 && SjisEqualsIgnoreCase(base.substr(0, 6), "update") && base[6] >= '1' &&
         base[6] <= '9';
}

// Update slot 1-9 of a pack file name ("update3.kpf"), or 0.
int UpdateSlotOf(std::string_view lower_name) {
  // 11 characters are "update", one digit and ".kpf". "update3.kpf" gives 3, but "update0.kpf" and
  // "update3.kpfx" both give 0.
  if (lower_name.size() != 11 || lower_name.substr(0, 6) != "update" ||
      lower_name.substr(7) != ".kpf" || lower_name[6] < '1' || lower_name[6] > '9') {
    return 0;
  }
  return lower_name[6] - '0';
}

bool EndsWithKpf(std::string_view lower_name) {
  return lower_name.size() >= 4 && lower_name.substr(lower_name.size() - 4) == ".kpf";
}

// depth is 1 for the current folder and one more for each "pac" level below it.
struct PackFolder {
  std::string path;  // engine form: "." or ".\pac"
  fs::path host;
  int depth;
};

struct FolderEntry {
  std::string name;   // Shift-JIS
  std::string lower;  // ASCII lower-cased, for ordering and matching
  fs::path host;
  bool is_folder;
};

// A folder's entries in a fixed order (names ignoring case), so that registration does not depend
// on the order the file system lists them in.
std::vector<FolderEntry> ListFolder(const fs::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    FolderEntry entry;
    entry.host = it->path();
    entry.name = Utf8ToSjis(it->path().filename().string());
    entry.lower = SjisAsciiLower(entry.name);
    entry.is_folder = it->is_directory(type_ec);
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    return a.lower != b.lower ? a.lower < b.lower : a.name < b.name;
  });
  return entries;
}

std::string AbsoluteHostPath(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  // When the absolute form cannot be built, the path is kept as given.
  return (ec ? path : absolute).string();
}

// This turns an allocation failure into false, so callers report it with an engine message instead
// of letting the exception escape.
bool Allocate(std::vector<uint8_t>& buffer, size_t size) {
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Reads and expands one entry; reports and returns negative on failure.
int ReadEntry(Engine& engine, PackAccess& access, RegisteredPack& pack, uint64_t entry_pos,
              std::string_view name, std::vector<uint8_t>& out) {
  // Every damage case reports 104100 with the pack path and the entry name, and returns -2.
  auto damaged = [&]() {
    ReportError(engine, 104100, 1, {pack.path, name});
    return -2;
  };
  // The tail holds, little-endian, the storage byte, the expanded size at 1, the stored size at 5,
  // a 64-bit offset at 9 and the checksum at 17.
  std::array<uint8_t, kPackEntryTailSize> tail;
  if (!access.Read(entry_pos, tail.data(), tail.size())) return damaged();
  uint8_t storage = tail[0];
  uint32_t expanded = LoadLe32(&tail[1]);
  uint32_t stored = LoadLe32(&tail[5]);
  uint64_t offset = LoadLe64(&tail[9]);
  uint32_t checksum = LoadLe32(&tail[17]);
  if (storage != kStorageStored && storage != kStorageZlib) {
    ReportError(engine, 901040, 1, {pack.path});
    return -3;
  }
  // Bytes that are not in the pack, or a size no stream of the stored length can expand to, are
  // damage; checking first keeps a damaged directory from asking for a huge buffer.
  uint64_t stored_length = storage == kStorageStored ? expanded : stored;
  // offset is checked first so that the subtraction cannot wrap. With a pack size of 1000, offset
  // 990 and 20 bytes, 20 > 10 means damage.
  if (offset > access.size() || stored_length > access.size() - offset) return damaged();
  if (storage == kStorageZlib && expanded > MaxZlibExpansion(stored)) {
    return damaged();
  }
  if (!Allocate(out, expanded)) {
    ReportError(engine, 104030, 1, {name});
    return -3;
  }
  // The repair is traced: once when damage is found, once when it is mended.
  RecoveryFetch fetch = [&](RecoveryRecord& record) {
    Trace(Utf8ToSjis(kRepairStartTrace), name);
    return ReadRecoveryRecord(pack.file, pack.start, offset, stored_length, record);
  };
  // The verifiers set repaired, and the success trace is written only when it turned true.
  bool repaired = false;
  if (storage == kStorageStored) {
    if (!access.Read(offset, out.data(), out.size()) ||
        !VerifyOrRepairStored(out, checksum, fetch, &repaired)) {
      return damaged();
    }
  } else {
    std::vector<uint8_t> packed;
    if (!Allocate(packed, stored)) {
      ReportError(engine, 104030, 1, {name});
      return -3;
    }
    if (!access.Read(offset, packed.data(), packed.size())) return damaged();
    switch (ExpandZlibEntry(packed, checksum, out, engine.storage.compression.functions.inflate,
                            fetch, &repaired)) {
      case EntryExpand::kOk:
        break;
      case EntryExpand::kDamaged:
        return damaged();
      // A stream that wants more room than the expanded size reports 900040, and any other inflate
      // failure reports 106010. Both return -2, the same as damage.
      case EntryExpand::kBufferTooSmall:
        ReportError(engine, 900040, 1, {name});
        return -2;
      case EntryExpand::kFailed:
        ReportError(engine, 106010, 1, {name});
        return -2;
    }
  }
  if (repaired) Trace(Utf8ToSjis(kRepairDoneTrace), name);
  return 0;
}

}  // namespace

// Any earlier file is closed first, so Open can be called again on the same object. The size comes
// from seeking to the end, and when that seek fails the file is closed again.
bool PackFile::Open(const std::string& host_path) {
  file_.close();
  // Every read is positioned and of a known length: a buffer would only be refilled and thrown
  // away at each seek.
  file_.pubsetbuf(nullptr, 0);
  if (file_.open(host_path, std::ios::in | std::ios::binary) == nullptr) return false;
  std::streampos end = file_.pubseekoff(0, std::ios::end, std::ios::in);
  if (end == std::streampos(std::streamoff(-1))) {
    file_.close();
    return false;
  }
  size_ = static_cast<uint64_t>(std::streamoff(end));
  return true;
}

bool PackFile::ReadAt(uint64_t pos, void* dst, size_t n) {
  // n > size_ - pos is only tested after pos <= size_, so the check cannot wrap. Reads past the
  // end fail without touching the file.
  if (!file_.is_open() || pos > size_ || n > size_ - pos) return false;
  if (file_.pubseekpos(static_cast<std::streamoff>(pos), std::ios::in) ==
      std::streampos(std::streamoff(-1))) {
    return false;
  }
  char* out = static_cast<char*>(dst);
  while (n > 0) {
    // Each sgetn call asks for at most 1 GiB, which keeps every count within streamsize. A call
    // that returns nothing ends the read with false, while a short positive count simply loops.
    std::streamsize chunk = static_cast<std::streamsize>(std::min<size_t>(n, size_t{1} << 30));
    std::streamsize got = file_.sgetn(out, chunk);
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool ReadRecoveryRecord(PackFile& file, uint64_t start, uint64_t offset, uint64_t n,
                        RecoveryRecord& record) {
  // available becomes 0 when the record position lies at or past the end of the file.
  uint64_t record_pos = start + offset + n;
  uint64_t available = file.size() - std::min(file.size(), record_pos);
  std::array<uint8_t, 8> prefix{};
  // Up to 8 bytes of prefix are read, fewer near the end of the file. The full record size comes
  // from that prefix and the covered length n, and it must be above 4 and fit in what remains
  // before the record is read and parsed.
  size_t prefix_length = static_cast<size_t>(std::min<uint64_t>(available, prefix.size()));
  if (!file.ReadAt(record_pos, prefix.data(), prefix_length)) return false;
  uint64_t record_size = RecoveryRecordSizeFromPrefix(std::span(prefix.data(), prefix_length), n);
  std::vector<uint8_t> bytes;
  return record_size > 4 && record_size <= available && Allocate(bytes, record_size) &&
         file.ReadAt(record_pos, bytes.data(), bytes.size()) &&
         ParseRecoveryRecord(bytes, n, record);
}

int RegisterPack(Engine& engine, std::string_view path, const std::string& host_path,
                 uint64_t start) {
  PackIndex& index = engine.storage.packs;
  // kMaxPacks packs can be registered. The next one reports 104130 and returns -1.
  if (index.packs.size() >= static_cast<size_t>(kMaxPacks)) {
    ReportError(engine, 104130, 1, {kMaxPacks});
    return -1;
  }
  auto pack = std::make_unique<RegisteredPack>();
  pack->path = std::string(path);
  pack->host_path = host_path;
  pack->start = start;
  pack->is_update = IsUpdatePackPath(path);
  PackHeader header;
  {
    // In normal mode the pack file is left open after this block, and later accesses reuse it.
    PackAccess access(index, *pack);
    if (!access.opened()) {
      ReportError(engine, 901040, 1, {pack->path});
      return -2;
    }
    std::array<uint8_t, kPackHeaderSize> head{};
    size_t available = static_cast<size_t>(std::min<uint64_t>(head.size(), access.size()));
    // The read result is ignored: head is zero-filled, and a pack shorter than the header hands
    // ParsePackHeader only the bytes it has.
    access.Read(0, head.data(), available);
    switch (ParsePackHeader(std::span(head.data(), available), header)) {
      case PackHeaderCheck::kNotPack:
        // The new pack object is dropped here, so a file that is not a pack adds nothing to the
        // index.
        return 0;  // not a pack: ignored without a message
      case PackHeaderCheck::kTruncated:
        header.version = 0;  // refused below like an old pack
        break;
      case PackHeaderCheck::kPack:
        break;
    }
  }
  if (header.version < kPackMinVersion) {
    ReportError(engine, 104120, 1, {pack->path});
    return -1;
  }
  // This is written as a subtraction so the sum cannot overflow, and total_entries stays at or
  // below kMaxPackEntries. The pack is only added to the list after every check has passed.
  if (header.entry_count > kMaxPackEntries - index.total_entries) {
    ReportError(engine, 104140, 1, {kMaxPackEntries});
    return -1;
  }
  index.total_entries += header.entry_count;
  pack->entry_count = header.entry_count;
  index.packs.push_back(std::move(pack));
  return 0;
}

int FindPacks(Engine& engine, const PackSearchLimits& limits) {
  // folders grows while it is walked, so the search runs breadth-first. Only folders named "pac"
  // are entered, and only from a folder whose depth is at most descend_depth.
  std::vector<PackFolder> folders = {{".", fs::path("."), 1}};
  struct UpdatePack {
    std::string path;
    fs::path host;
  };
  // Slots 1-9 are used and index 0 stays empty. update packs are held back and registered after
  // all other packs, in slot order, so that BuildPackIndex sees them last.
  std::array<UpdatePack, 10> updates;
  for (size_t f = 0; f < folders.size(); ++f) {
    // Copied: adding a sub-folder may move the list.
    const PackFolder folder = folders[f];
    for (const FolderEntry& entry : ListFolder(folder.host)) {
      if (entry.is_folder) {
        if (folder.depth > limits.descend_depth || entry.lower != "pac") continue;
        if (folders.size() >= limits.max_folders) {
          ReportError(engine, 104110, 1);
          return -1;
        }
        if (folder.depth >= limits.max_depth) {
          ReportError(engine, 104111, 1);
          return -1;
        }
        folders.push_back({folder.path + "\\" + entry.name, entry.host, folder.depth + 1});
        continue;
      }
      if (!EndsWithKpf(entry.lower)) continue;
      // Stored paths are lower-cased engine forms such as ".\pac\data.kpf", while the host path
      // keeps the real name.
      std::string path = SjisAsciiLower(folder.path + "\\" + entry.name);
      if (int slot = UpdateSlotOf(entry.lower); slot != 0) {
        updates[slot] = {path, entry.host};  // a later one with the same number wins
        continue;
      }
      if (RegisterPack(engine, path, AbsoluteHostPath(entry.host), 0) != 0) return -1;
    }
  }
  for (int slot = 1; slot <= 9; ++slot) {
    if (updates[slot].path.empty()) continue;
    if (RegisterPack(engine, updates[slot].path, AbsoluteHostPath(updates[slot].host), 0) != 0) {
      return -1;
    }
  }
  return 0;
}

int RegisterAppendedArchive(Engine& engine) {
  const std::string& executable = engine.core.paths.executable;  // shown in reports
  const std::string& host = engine.core.paths.executable_host;
  uint64_t marker_pos = engine.storage.files.appended_offset;
  PackFile file;
  std::array<uint8_t, kArchiveMarkerSize> marker{};
  std::optional<uint32_t> pack_offset;
  // The marker sits at appended_offset in the executable. Its parsed offset is counted from the
  // marker, so the pack starts at marker_pos plus that offset.
  if (file.Open(host) && file.ReadAt(marker_pos, marker.data(), marker.size())) {
    pack_offset = ParseArchiveMarker(marker, nullptr);
  }
  if (!pack_offset) {
    ReportError(engine, 901040, 1, {executable});
    return -2;
  }
  return RegisterPack(engine, executable, AbsoluteHostPath(host), marker_pos + *pack_offset);
}

int BuildPackIndex(Engine& engine) {
  // The index is rebuilt from scratch from every registered pack, in registration order.
  PackIndex& index = engine.storage.packs;
  index.entries.clear();
  index.override_happened = false;
  // Names by index position and index positions by their current hash, for the duplicate check.
  std::vector<std::string> names;
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_hash;
  try {
    // Reserving total_entries means the push_backs below never reallocate. An allocation failure
    // here reports 100010.
    index.entries.reserve(index.total_entries);
    names.reserve(index.total_entries);
  } catch (const std::bad_alloc&) {
    ReportError(engine, 100010, 1);
    return -1;
  }
  for (size_t p = 0; p < index.packs.size(); ++p) {
    RegisteredPack& pack = *index.packs[p];
    std::vector<uint8_t> directory;
    std::vector<PackEntry> parsed;
    {
      PackAccess access(index, pack);
      if (!access.opened()) {
        ReportError(engine, 901040, 1, {pack.path});
        return -1;
      }
      std::array<uint8_t, kPackHeaderSize> head;
      PackHeader header;
      // The header must still be the registered one and the directory must lie in the pack.
      bool readable = access.Read(0, head.data(), head.size()) &&
                      ParsePackHeader(head, header) == PackHeaderCheck::kPack &&
                      header.entry_count == pack.entry_count &&
                      header.directory_size <= access.size() - kPackHeaderSize &&
                      Allocate(directory, header.directory_size) &&
                      access.Read(kPackHeaderSize, directory.data(), directory.size()) &&
                      ParsePackDirectory(directory, header.entry_count, index.codec, parsed);
      if (!readable) {
        ReportError(engine, 104120, 1, {pack.path});
        return -1;
      }
    }
    for (PackEntry& entry : parsed) {
      if (SjisEqualsIgnoreCase(entry.name, kqcfg::kFileName)) {
        engine.storage.files.packed_project = true;
      }
      // by_hash and names use positions from before the sort. A same-name match is decided by
      // comparing names ignoring case, not by the hash alone.
      std::vector<uint32_t> same_name;
      for (uint32_t earlier : by_hash[entry.hash]) {
        if (SjisEqualsIgnoreCase(names[earlier], entry.name)) same_name.push_back(earlier);
      }
      for (uint32_t earlier : same_name) {
        // Any repeated name reports 104150, unless the pack being added is an update pack,
        // including repeats inside a single non-update pack.
        if (!pack.is_update) {
          ReportError(engine, 104150, 0, {entry.name});
          return -1;
        }
        // Disabled: a hash no lookup of this name computes.
        uint32_t old_hash = index.entries[earlier].hash;
        // An old hash of 0 becomes 1, and any other hash becomes 0. This moves the earlier entry
        // away from where lookups of its name search.
        uint32_t new_hash = old_hash == 0 ? 1 : 0;
        std::vector<uint32_t>& old_list = by_hash[old_hash];
        old_list.erase(std::find(old_list.begin(), old_list.end(), earlier));
        by_hash[new_hash].push_back(earlier);
        index.entries[earlier].hash = new_hash;
        index.override_happened = true;
      }
      uint32_t position = static_cast<uint32_t>(index.entries.size());
      index.entries.push_back({entry.hash, static_cast<int32_t>(p), entry.length_pos});
      by_hash[entry.hash].push_back(position);
      names.push_back(std::move(entry.name));
    }
  }
  // The stable sort keeps registration order among equal hashes. The scan in LocateInPacks
  // therefore meets earlier packs' entries first.
  std::stable_sort(
      index.entries.begin(), index.entries.end(),
      [](const PackIndexEntry& a, const PackIndexEntry& b) { return a.hash < b.hash; });
  return 0;
}

// i is a position in the sorted index. The result is an empty string when i is out of range or the
// name cannot be read.
std::string PackEntryName(Engine& engine, size_t i) {
  PackIndex& index = engine.storage.packs;
  if (i >= index.entries.size()) return {};
  PackAccess access(index, *index.packs[index.entries[i].pack]);
  std::string name;
  uint8_t kind;
  if (!access.opened() ||
      !ReadEntryName(access, index.codec, index.entries[i].length_pos, name, kind)) {
    return {};
  }
  return name;
}

void BuildPackNameTable(Engine& engine) {
  const ProjectSettings& settings = engine.core.settings;
  // The settings parser only produces permutations; a table that is not one keeps the defaults.
  BuildPackNameCodec(engine.storage.packs.codec, settings.pack_name_key,
                     settings.pack_length_permutation);
}

int OpenPacks(Engine& engine) {
  FileSources& sources = engine.storage.files;
  // In appended mode only the executable's own pack is used, and the folders are never searched.
  if (sources.appended_archive) {
    sources.packed_project = true;
    if (RegisterAppendedArchive(engine) != 0) return -1;
  } else if (FindPacks(engine) != 0) {
    return -1;
  }
  return BuildPackIndex(engine);
}

int LocateInPacks(Engine& engine, FileLocation& location, std::string_view name) {
  PackIndex& index = engine.storage.packs;
  // The name is hashed exactly as given and then compared to the stored names ignoring case.
  // Callers pass the normalised name.
  uint32_t hash = MurmurHash2(name);
  auto first = std::lower_bound(
      index.entries.begin(), index.entries.end(), hash,
      [](const PackIndexEntry& entry, uint32_t value) { return entry.hash < value; });
  // Every entry with an equal hash is checked by reading its name from its pack. Unreadable or
  // different names are skipped, but a pack that cannot be opened stops the lookup with -2.
  for (auto it = first; it != index.entries.end() && it->hash == hash; ++it) {
    PackAccess access(index, *index.packs[it->pack]);
    if (!access.opened()) return -2;
    std::string stored_name;
    uint8_t kind;
    if (!ReadEntryName(access, index.codec, it->length_pos, stored_name, kind) ||
        !SjisEqualsIgnoreCase(stored_name, name)) {
      continue;
    }
    location.pack = it->pack;
    location.entry = static_cast<int32_t>(it - index.entries.begin());
    // This skips the length byte, the name and the kind byte. With length_pos 100 and a 10-byte
    // name, the tail starts at 112.
    location.entry_pos = it->length_pos + 1 + stored_name.size() + 1;
    location.kind = kind;
    return kFilePack;
  }
  return kFileNotFound;
}

int ReadPackEntry(Engine& engine, const FileLocation& location, std::string_view name,
                  std::vector<uint8_t>& out) {
  PackIndex& index = engine.storage.packs;
  out.clear();
  // A pack number outside the registered list returns -3 without a report.
  if (location.pack < 0 || static_cast<size_t>(location.pack) >= index.packs.size()) return -3;
  RegisteredPack& pack = *index.packs[location.pack];
  PackAccess access(index, pack);
  if (!access.opened()) {
    ReportError(engine, 901040, 1, {pack.path});
    return -3;
  }
  int result = ReadEntry(engine, access, pack, location.entry_pos, name, out);
  // On failure, out is replaced by a new empty vector, so no partial bytes are left behind.
  if (result != 0) out = std::vector<uint8_t>();
  return result;
}
