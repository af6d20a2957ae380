// kpftool list, extract and verify.
#include <cstdio>
#include <map>

#include "core/bytes.h"
#include "core/sjis.h"
#include "kpftool.h"
#include "platform/platform.h"
#include "storage/files.h"
#include "storage/hash.h"

namespace fs = std::filesystem;

namespace {

// Any storage code other than the two known ones shows as "?".
const char* MethodName(uint8_t storage) {
  return storage == kStorageStored ? "store" : storage == kStorageZlib ? "zlib" : "?";
}

// The entries the engine would find: of several with one name, the last.
std::vector<size_t> VisibleEntries(const OpenedPack& pack) {
  // Later indexes overwrite earlier ones under the same lowered name. With "A.BMP" at index 0 and
  // "a.bmp" at index 3, only 3 is kept. The result is in map order (by lowered name), not pack
  // order.
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < pack.entries.size(); ++i) last[SjisAsciiLower(pack.entries[i].name)] = i;
  std::vector<size_t> visible;
  for (const auto& [name, i] : last) visible.push_back(i);
  return visible;
}

// The host path an entry extracts to under dir, or empty when the name could leave dir (an
// absolute name, "." or ".." segments, empty segments, drive letters).
fs::path ExtractPath(const fs::path& dir, const std::string& sjis_name) {
  // Backslashes and slashes are both treated as separators. The name is split into segments, each
  // appended under dir.
  std::string name = SjisToUtf8(SjisReplaceByte(sjis_name, '\\', '/'));
  fs::path path = dir;
  size_t start = 0;
  while (true) {
    size_t slash = name.find('/', start);
    std::string segment =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty segment catches a leading slash (an absolute name), a trailing slash and doubled
    // slashes: "/x" and "a//b" are both refused. A ':' catches drive letters such as "C:".
    if (segment.empty() || segment == "." || segment == ".." ||
        segment.find(':') != std::string::npos || segment.find('\0') != std::string::npos) {
      return {};
    }
    path /= segment;
    if (slash == std::string::npos) return path;
    start = slash + 1;
  }
}

// The file is opened for both reading and writing, so it is not truncated and only the bytes at
// pos change. A file that cannot be opened leaves the stream failed, and the function returns
// false.
bool WriteAt(const std::string& path, uint64_t pos, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(pos));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.flush();
  return static_cast<bool>(file);
}

// Room behind an entry's stored bytes: up to the next entry's data, or the pack's end.
uint64_t RecordRoom(const OpenedPack& pack, const PackEntry& entry, uint64_t pack_end) {
  // The record starts right after the stored bytes and may run to the nearest entry data at or
  // after that point. For example, an entry at offset 100 with 50 stored bytes puts the record at
  // 150. With other entries at 400 and 220, the end is 220 and the room is 70.
  uint64_t record_pos = entry.offset + StoredLength(entry);
  uint64_t end = pack_end;
  for (const PackEntry& other : pack.entries) {
    if (other.offset >= record_pos && other.offset < end) end = other.offset;
  }
  return end > record_pos ? end - record_pos : 0;
}

// Whether the recovery record behind intact stored bytes is the one they should have.
bool RecordMatches(OpenedPack& pack, const PackEntry& entry, const std::vector<uint8_t>& stored) {
  // Entry offsets are relative to the pack, so pack.start is added to get the position in the
  // file.
  uint64_t record_pos = pack.start + entry.offset + stored.size();
  std::array<uint8_t, 4> block_size{};
  if (!pack.file.ReadAt(record_pos, block_size.data(), block_size.size())) return false;
  if (LoadLe32(block_size.data()) == 0) return true;  // written without recovery data
  // The record is rebuilt from the verified stored bytes and compared byte for byte with what the
  // file holds.
  std::vector<uint8_t> expected = BuildRecoveryRecord(stored, true);
  std::vector<uint8_t> found(expected.size());
  return pack.file.ReadAt(record_pos, found.data(), found.size()) && found == expected;
}

}  // namespace

// Lists every directory entry in order, including those hidden by a later entry of the same name.
int RunList(const ToolOptions& options) {
  OpenedPack pack;
  if (!OpenPackForReading(pack, options.args[0], options.codec)) return kExitFailure;
  std::printf("%s: version %u, %zu entries", pack.path.c_str(), pack.header.version,
              pack.entries.size());
  if (pack.start != 0) {
    std::printf(" (archive appended at byte %llu)", static_cast<unsigned long long>(pack.start));
  }
  std::printf("\n%-6s %10s %10s %4s  %s\n", "method", "size", "stored", "kind", "name");
  for (const PackEntry& entry : pack.entries) {
    std::printf("%-6s %10u %10u %4u  %s\n", MethodName(entry.storage), entry.expanded_size,
                entry.stored_size, entry.kind, DisplayName(entry.name).c_str());
  }
  return kExitOk;
}

// Extracts the visible entries, or only those named after DIR, under DIR. A problem with one entry
// is reported and the next entry is tried; the exit status records whether any entry failed.
int RunExtract(const ToolOptions& options) {
  OpenedPack pack;
  if (!OpenPackForReading(pack, options.args[0], options.codec)) return kExitFailure;
  fs::path dir = options.args[1];
  std::vector<size_t> chosen = VisibleEntries(pack);
  if (options.args.size() > 2) {
    // Only the named files, matched as the engine matches names.
    std::vector<size_t> wanted;
    bool all_found = true;
    for (size_t a = 2; a < options.args.size(); ++a) {
      // Arguments are UTF-8 and are converted to Shift-JIS and normalised before the
      // case-insensitive comparison. Only visible entries are searched.
      std::string name = NormaliseName(Utf8ToSjis(options.args[a]));
      size_t found = wanted.size();
      for (size_t i : chosen) {
        if (SjisEqualsIgnoreCase(pack.entries[i].name, name)) wanted.push_back(i);
      }
      // found holds the count from before the scan, so an unchanged count means nothing matched.
      if (found == wanted.size()) {
        Complain(options.args[a] + ": not in the pack");
        all_found = false;
      }
    }
    // Any unknown name stops the run before anything is written.
    if (!all_found) return kExitFailure;
    chosen = wanted;
  }
  int status = kExitOk;
  Progress progress("extracting", chosen.size());
  uint64_t bytes_done = 0;
  for (size_t n = 0; n < chosen.size(); ++n) {
    const PackEntry& entry = pack.entries[chosen[n]];
    std::string shown = DisplayName(entry.name);
    fs::path target = ExtractPath(dir, entry.name);
    std::error_code ec;
    if (target.empty()) {
      Complain(shown + ": a name that would leave the target folder; not extracted");
      status = kExitFailure;
      continue;
    }
    if (fs::exists(target, ec) && !options.force) {
      Complain(target.string() + " exists (--force replaces it)");
      status = kExitFailure;
      continue;
    }
    EntryRead read = ReadPackEntryBytes(pack, entry);
    // Only intact or repaired entries are written; the other states are reported by
    // DescribeEntryState.
    if (read.state != EntryState::kIntact && read.state != EntryState::kRepaired) {
      Complain(shown + ": " + DescribeEntryState(read.state) + "; not extracted");
      status = kExitFailure;
      continue;
    }
    if (read.state == EntryState::kRepaired) {
      Complain(shown +
               ": damaged in the pack, repaired in the extracted copy (verify --repair "
               "mends the pack)");
    }
    // A folder that cannot be created is not reported here; the write below then fails and is
    // reported.
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(read.expanded.data()),
              static_cast<std::streamsize>(read.expanded.size()));
    out.close();
    if (!out) {
      Complain("cannot write " + target.string());
      status = kExitFailure;
    }
    bytes_done += read.expanded.size();
    progress.Update(n + 1, bytes_done);
  }
  progress.Finish();
  return status;
}

// Reads every directory entry and classifies it into at most one problem. The problem is repaired
// bytes to write back, a wrong directory checksum, or a damaged recovery record; it then lists the
// fixes. With --repair, it writes the fixes at pack.start plus each position.
int RunVerify(const ToolOptions& options) {
  OpenedPack pack;
  if (!OpenPackForReading(pack, options.args[0], options.codec)) return kExitFailure;
  // The pack's own end: an appended archive is followed by the trailer.
  uint64_t pack_end = pack.file.size() - pack.start - (pack.start != 0 ? kAppendTrailerSize : 0);
  size_t damaged = 0;
  size_t repaired = 0;
  Progress progress("verifying", pack.entries.size());
  uint64_t bytes_done = 0;
  for (size_t i = 0; i < pack.entries.size(); ++i) {
    const PackEntry& entry = pack.entries[i];
    std::string shown = DisplayName(entry.name);
    EntryRead read = ReadPackEntryBytes(pack, entry);
    bytes_done += entry.expanded_size;
    progress.Update(i + 1, bytes_done);
    // What to write back: the repaired bytes, a rebuilt record, or a corrected checksum.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> fixes;
    std::string problem;
    if (read.state == EntryState::kRepaired) {
      problem = DescribeEntryState(read.state);
      // The repaired stored bytes go back to the entry's own offset.
      fixes.push_back({entry.offset, read.stored});
    } else if (read.state != EntryState::kIntact) {
      problem = DescribeEntryState(read.state);
    } else if (MurmurHash2(read.stored.data(), read.stored.size()) != entry.checksum) {
      // A zlib entry whose stream checks out but whose checksum does not: the directory's
      // checksum is wrong, and damage to the data could not be repaired.
      problem = "its checksum in the directory is wrong";
      // The checksum is written little-endian, four bytes.
      std::vector<uint8_t> checksum(4);
      StoreLe32(checksum.data(), MurmurHash2(read.stored.data(), read.stored.size()));
      // Follows this directory layout: a byte at length_pos, the name, one more byte, then a tail
      // of kPackEntryTailSize bytes whose last four are the checksum. For a name of 8 bytes at
      // length_pos 16, the position is 16 + 1 + 8 + 1 + kPackEntryTailSize - 4.
      uint64_t checksum_pos = entry.length_pos + 1 + entry.name.size() + 1 + kPackEntryTailSize - 4;
      fixes.push_back({checksum_pos, checksum});
    } else if (!RecordMatches(pack, entry, read.stored)) {
      problem = "its recovery record is damaged";
      // The fuller record is tried first and the other form is used if that does not fit in the
      // room. If neither fits, there is no fix, so the entry counts as damaged but cannot be
      // repaired.
      uint64_t room = RecordRoom(pack, entry, pack_end);
      std::vector<uint8_t> record = BuildRecoveryRecord(read.stored, true);
      if (room < record.size()) record = BuildRecoveryRecord(read.stored, false);
      if (room >= record.size()) fixes.push_back({entry.offset + read.stored.size(), record});
    }
    if (problem.empty()) continue;
    ++damaged;
    bool fixed = false;
    if (options.repair && !fixes.empty()) {
      // The && stops at the first failed write, leaving the remaining fixes unwritten and the
      // entry counted as unrepaired.
      fixed = true;
      for (const auto& [pos, bytes] : fixes)
        fixed = fixed && WriteAt(pack.path, pack.start + pos, bytes);
    }
    repaired += fixed;
    std::printf("%s: %s%s\n", shown.c_str(), problem.c_str(), fixed ? " - repaired" : "");
  }
  progress.Finish();
  std::printf("%s: %zu entries, %zu damaged, %zu repaired\n", pack.path.c_str(),
              pack.entries.size(), damaged, repaired);
  // Succeeds when every problem found was repaired, including when none was found.
  return damaged == repaired ? kExitOk : kExitFailure;
}
