// File sources and lookup order, the disk and in-memory readers, and extension completion.
#include "storage/files.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <new>
#include <span>
#include <system_error>

#include "core/engine.h"
#include "core/sjis.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// Searches the groups in index order and each group front to back. The first name that
// SjisEqualsIgnoreCase matches wins, filling the group, the index and that file's kind.
int LocateInCache(const FileSources& sources, FileLocation& location, std::string_view name) {
  for (int group = 0; group < kCacheGroups; ++group) {
    const std::vector<HeldFile>& files = sources.cache[group];
    for (size_t i = 0; i < files.size(); ++i) {
      if (!SjisEqualsIgnoreCase(files[i].name, name)) continue;
      location.cache_group = group;
      location.cache_index = static_cast<int32_t>(i);
      location.kind = files[i].kind;
      return kFileCached;
    }
  }
  return kFileNotFound;
}

int LocateInCompilerFiles(const FileSources& sources, FileLocation& location,
                          std::string_view name) {
  // Fills only list_index. The kind stays as LocateFile reset it.
  for (size_t i = 0; i < sources.compiler_files.size(); ++i) {
    if (!SjisEqualsIgnoreCase(sources.compiler_files[i].name, name)) continue;
    location.list_index = static_cast<int32_t>(i);
    return kFileCompiler;
  }
  return kFileNotFound;
}

// Real name of `wanted` inside host folder dir, ignoring ASCII case, through the cached listing
// of that folder (rebuilt when the folder changed since it was listed).
std::string FindInFolder(FileSources& sources, const fs::path& dir, const std::string& wanted) {
  std::error_code ec;
  // The exact spelling is tried first, so a correctly cased name needs no listing.
  if (fs::exists(dir / wanted, ec)) return wanted;
  std::string key = dir.string();
  std::string lower = SjisAsciiLower(wanted);
  // operator[] creates an empty listing for a folder seen for the first time. That listing then
  // misses and is filled below.
  auto& listing = sources.disk_index[key];
  auto hit = listing.find(lower);
  // A remembered entry is checked on disk again, because it may have been removed or renamed since
  // the folder was listed.
  if (hit != listing.end() && fs::exists(dir / hit->second, ec)) return hit->second;
  // Not known (or gone): list the folder again.
  listing.clear();
  // An error opening the folder or stepping through it ends the listing early, keeping the entries
  // read so far. When two entries fold to the same key, emplace keeps the first one met.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    listing.emplace(SjisAsciiLower(entry), entry);
  }
  hit = listing.find(lower);
  // An empty string means no entry matched.
  return hit == listing.end() ? std::string() : hit->second;
}

bool IsBuiltInImageExtension(std::string_view name) {
  // Only these endings count as already given. A name ending in .psd, .kcg or .jpeg goes through
  // the preference list instead.
  for (std::string_view ext : {".bmp", ".png", ".jpg", ".gif", ".psb", ".webp"}) {
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
  }
  return false;
}

bool IsBuiltInSoundExtension(std::string_view name) {
  for (std::string_view ext : {".wav", ".ogg"}) {
    if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) return true;
  }
  return false;
}

// Walks a preference list, appending each entry's extension (entry 0 appends nothing).
int LocateWithPreferences(Engine& engine, FileLocation& location, std::string_view name,
                          const uint8_t* prefs, size_t count,
                          std::span<const std::string_view> extensions, std::string* found_name) {
  // Entries are tried in list order and the first found candidate wins. For prefs {0, 3} and name
  // "bg", "bg" is tried as given, then "bg" plus extensions[3].
  for (size_t i = 0; i < count; ++i) {
    uint8_t pref = prefs[i];
    std::string candidate(name);
    if (pref != 0) {
      // An index past the extension table is skipped, not treated as an error.
      if (pref >= extensions.size()) continue;
      candidate += extensions[pref];
    }
    int result = LocateFile(engine, location, candidate, true);
    // Any negative result from a source ends the search with -1, whatever its code was.
    if (result < 0) return -1;
    if (result > 0) {
      // found_name receives the name together with the extension that matched.
      if (found_name != nullptr) *found_name = std::move(candidate);
      return result;
    }
  }
  return kFileNotFound;
}

// Locates a name that already carries its extension.
int LocateAsGiven(Engine& engine, FileLocation& location, std::string normalised,
                  std::string* found_name) {
  // Unlike the preference walk, this passes a negative result through unchanged.
  int result = LocateFile(engine, location, normalised, true);
  if (result > 0 && found_name != nullptr) *found_name = std::move(normalised);
  return result;
}

int ReadHeld(Engine& engine, const HeldFile& file, std::string_view name,
             std::vector<uint8_t>& out) {
  try {
    // The held bytes are copied, so the caller may change out freely. A failed copy reports 104030
    // and returns -3.
    out = file.bytes;
  } catch (const std::bad_alloc&) {
    ReportError(engine, 104030, 1, {name});
    return -3;
  }
  return 0;
}

int ReadDisk(Engine& engine, std::string_view name, std::vector<uint8_t>& out) {
  // The path is resolved again here, so a file removed since LocateFile found it fails with
  // 104010.
  std::string path = FindDiskFile(engine, name);
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ReportError(engine, 104010, 1, {name});
    return -3;
  }
  // Unbuffered, because the whole file then goes in a single fread straight into out.
  std::setvbuf(file, nullptr, _IONBF, 0);
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // Sizes above INT32_MAX, and files that cannot be sought, are reported as unreadable (104010).
  if (size < 0 || size > INT32_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    ReportError(engine, 104010, 1, {name});
    return -3;
  }
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    ReportError(engine, 104030, 1, {name});
    return -3;
  }
  // An empty file skips fread and succeeds with out left empty.
  size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
  std::fclose(file);
  // A short read (the file shrank while it was read) fails without a report.
  return got == out.size() ? 0 : -3;
}

}  // namespace

// The cache and the compiler's files always come first; packs and loose files follow in the
// order the project's switches choose (an appended archive always before loose files).
std::array<FileSource, 4> FileSourceOrder(const Engine& engine) {
  const FileSources& sources = engine.storage.files;
  const ProjectConfig& project = engine.core.project;
  // Loose files can come first only without an appended archive, and which switch decides depends
  // on whether the project is packed. For example, an unpacked project with loose_first_unpacked
  // set to 1 searches cache, compiler, disk and then pack.
  bool loose_first = false;
  if (!sources.appended_archive) {
    loose_first = sources.packed_project ? project.loose_first_packed != 0
                                         : project.loose_first_unpacked != 0;
  }
  if (loose_first) {
    return {FileSource::kCache, FileSource::kCompiler, FileSource::kDisk, FileSource::kPack};
  }
  return {FileSource::kCache, FileSource::kCompiler, FileSource::kPack, FileSource::kDisk};
}

std::string NormaliseName(std::string_view name) {
  // Case is folded by SjisAsciiLower before '/' becomes '\', so every lookup compares a single
  // spelling of the separator.
  return SjisReplaceByte(SjisAsciiLower(name), '/', '\\');
}

uint8_t KindFromExtension(std::string_view name) {
  struct ExtensionKind {
    std::string_view extension;
    uint8_t kind;
  };
  // Tested in this order.
  static constexpr std::array<ExtensionKind, 10> kKinds = {{
      {".bmp", kKindBmp},
      {".png", kKindPng},
      {".jpg", kKindJpg},
      {".gif", kKindGif},
      {".psd", kKindPsd},
      {".kcg", kKindKcg},
      {".psb", kKindPsb},
      {".webp", kKindWebp},
      {".wav", kKindWav},
      {".ogg", kKindOgg},
  }};
  // Endings are compared after SjisAsciiLower and tested in table order. A name with none of the
  // ten endings, including one ending in ".jpeg", gets kKindOther.
  std::string lower = SjisAsciiLower(name);
  for (const ExtensionKind& k : kKinds) {
    if (lower.size() >= k.extension.size() &&
        std::string_view(lower).substr(lower.size() - k.extension.size()) == k.extension) {
      return k.kind;
    }
  }
  return kKindOther;
}

std::string FindDiskFile(Engine& engine, std::string_view name) {
  // Engine names use "\" and are Shift-JIS; host names are UTF-8 with "/".
  std::string host = SjisToUtf8(SjisReplaceByte(name, '\\', '/'));
  // A name that is empty, or that converts to nothing, has no disk file.
  if (host.empty()) return {};
  // A leading '/' starts at the filesystem root; any other name is relative to the working
  // directory.
  fs::path dir = host.front() == '/' ? fs::path("/") : fs::path(".");
  std::string real;
  size_t start = host.front() == '/' ? 1 : 0;
  // The <= lets a name without a trailing '/' yield its last segment. For "a/b", the segments are
  // "a" (start 0) and then "b" (start 2), after which start becomes 4 and the loop ends.
  while (start <= host.size()) {
    size_t slash = host.find('/', start);
    std::string segment =
        host.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? host.size() + 1 : slash + 1;
    // Empty segments, from doubled or trailing slashes, and "." segments are skipped.
    if (segment.empty() || segment == ".") continue;
    // ".." is appended without a lookup, and lexically_normal folds it at the end.
    if (segment == "..") {
      dir /= segment;
      continue;
    }
    std::string found = FindInFolder(engine.storage.files, dir, segment);
    // One missing segment anywhere fails the whole lookup with an empty path.
    if (found.empty()) return {};
    dir /= found;
  }
  return dir.lexically_normal().string();
}

int LocateFile(Engine& engine, FileLocation& location, std::string_view name, bool want_kind) {
  // Reset first, so a failed search leaves not-found and kKindOther. A cached hit sets the kind
  // itself.
  location.state = kFileNotFound;
  location.kind = kKindOther;
  FileSources& sources = engine.storage.files;
  for (FileSource source : FileSourceOrder(engine)) {
    int result = kFileNotFound;
    switch (source) {
      case FileSource::kCache:
        result = LocateInCache(sources, location, name);
        break;
      case FileSource::kCompiler:
        result = LocateInCompilerFiles(sources, location, name);
        break;
      case FileSource::kPack:
        result = LocateInPacks(engine, location, name);
        break;
      case FileSource::kDisk: {
        std::string path = FindDiskFile(engine, name);
        std::error_code ec;
        // A directory of that name does not count as a file. Only disk hits take their kind from
        // the extension, and only when want_kind is set.
        if (!path.empty() && !fs::is_directory(path, ec)) {
          result = kFileDisk;
          if (want_kind) location.kind = KindFromExtension(name);
        }
        break;
      }
    }
    // The first source that answers anything but not-found decides, errors included. Only a
    // positive result is stored in state.
    if (result != kFileNotFound) {
      if (result > 0) location.state = static_cast<int8_t>(result);
      return result;
    }
  }
  return kFileNotFound;
}

int ReadLocatedFile(Engine& engine, const FileLocation& location, std::string_view name,
                    std::vector<uint8_t>& out) {
  const FileSources& sources = engine.storage.files;
  // Dispatches on the state LocateFile stored. A location that was never found returns -1.
  switch (location.state) {
    case kFileDisk:
      return ReadDisk(engine, name, out);
    case kFilePack:
      return ReadPackEntry(engine, location, name, out);
    case kFileCompiler:
      // The stored indexes are used as they are, so the held files must not change between
      // locating and reading.
      return ReadHeld(engine, sources.compiler_files[location.list_index], name, out);
    case kFileCached:
      return ReadHeld(engine, sources.cache[location.cache_group][location.cache_index], name, out);
    default:
      return -1;
  }
}

void ReportLocateFailure(Engine& engine, int result, std::string_view name) {
  switch (result) {
    // 0 (not found), -1 and -2 each map to their own error. Any other code was already reported by
    // the source that failed.
    case 0:
      ReportError(engine, 104060, 1, {name});
      break;
    case -1:
      ReportError(engine, 104010, 1, {name});
      break;
    case -2:
      ReportError(engine, 901040, 1, {name});
      break;
    default:
      break;  // already reported by the failing source
  }
}

int LoadProjectFile(Engine& engine, std::string_view name, std::vector<uint8_t>& out) {
  std::string normalised = NormaliseName(name);
  FileLocation location;
  int found = LocateFile(engine, location, normalised, false);
  // Not found becomes -1 after the report; negative codes pass through unchanged.
  if (found <= 0) {
    ReportLocateFailure(engine, found, normalised);
    return found == 0 ? -1 : found;
  }
  return ReadLocatedFile(engine, location, normalised, out);
}

int LocateImage(Engine& engine, FileLocation& location, std::string_view name,
                std::string* found_name) {
  std::string normalised = NormaliseName(name);
  // A name that already ends in a known extension is looked up once as given. Otherwise the
  // project's preference list supplies the extensions to try.
  if (IsBuiltInImageExtension(normalised)) {
    return LocateAsGiven(engine, location, std::move(normalised), found_name);
  }
  return LocateWithPreferences(engine, location, normalised,
                               engine.core.project.extension_prefs.data(), kqcfg::kImagePrefCount,
                               kqcfg::kImageExtensions, found_name);
}

int LocateSound(Engine& engine, FileLocation& location, std::string_view name,
                std::string* found_name) {
  std::string normalised = NormaliseName(name);
  if (IsBuiltInSoundExtension(normalised)) {
    return LocateAsGiven(engine, location, std::move(normalised), found_name);
  }
  // The sound preferences follow the image ones in the same array, hence the offset of
  // kImagePrefCount.
  return LocateWithPreferences(engine, location, normalised,
                               engine.core.project.extension_prefs.data() + kqcfg::kImagePrefCount,
                               kqcfg::kSoundPrefCount, kqcfg::kSoundExtensions, found_name);
}
