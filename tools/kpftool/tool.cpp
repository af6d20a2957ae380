// The pack tool's shared helpers: messages, progress, outputs, the source-folder scan.
#include <algorithm>
#include <cstdio>

#include "kpftool.h"
#include "platform/platform.h"
#include "storage/files.h"
#include "storage/pack_write.h"

namespace fs = std::filesystem;

// Writes one line to stderr with the tool's prefix, so problems stay apart from the result lines
// that the commands print to stdout.
void Complain(const std::string& message) {
  std::fprintf(stderr, "kpftool: %s\n", message.c_str());
}

// Pack names are held in Shift-JIS, so they are converted to UTF-8 before they go into a message.
std::string DisplayName(const std::string& sjis_name) {
  return SjisToUtf8(sjis_name);
}

// Always records the latest counts, so Finish reports the final figures even when the last call
// printed nothing.
void Progress::Update(size_t done, uint64_t bytes) {
  done_ = done;
  bytes_ = bytes;
  auto now = std::chrono::steady_clock::now();
  // Throttles the output to at most one line a second, measured from last_, so a pack of many
  // small files does not flood stderr.
  if (now - last_ < std::chrono::seconds(1)) return;
  last_ = now;
  // Marks that a line was shown, so Finish stays silent for a run that finished before any
  // progress line appeared.
  printed_ = true;
  std::fprintf(stderr, "kpftool: %s %zu/%zu files, %.1f MB\n", what_.c_str(), done_, total_,
               static_cast<double>(bytes_) / 1e6);
}

// The summary is printed only when progress lines were printed. The time it reports runs from
// started_, not from the last progress line.
void Progress::Finish() {
  if (!printed_) return;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  std::fprintf(stderr, "kpftool: %s %zu/%zu files, %.1f MB, done in %.1f s\n", what_.c_str(), done_,
               total_, static_cast<double>(bytes_) / 1e6, seconds);
}

// Removes the partial file when the output was opened but never committed. The stream is reset
// first so the file is closed before it is removed. A failed Open leaves stream_ null, so nothing
// is removed here.
OutputFile::~OutputFile() {
  if (committed_ || !stream_) return;
  stream_.reset();
  std::error_code ec;
  fs::remove(temp_, ec);
}

// Writes go to a sibling file, for example out.kpf.kpftool-partial, and the target path is not
// touched until Commit renames the sibling over it. A failed run therefore never leaves a
// half-written pack under the real name.
bool OutputFile::Open(const fs::path& path, bool force) {
  std::error_code ec;
  // The error_code overloads do not throw; if the query fails, the answer is false and the check
  // is passed.
  if (fs::is_directory(path, ec)) {
    Complain(path.string() + " is a folder");
    return false;
  }
  // With force, the existing file is left in place here and is replaced only by the rename in
  // Commit.
  if (fs::exists(path, ec) && !force) {
    Complain(path.string() + " exists (--force replaces it)");
    return false;
  }
  path_ = path;
  temp_ = path;
  temp_ += ".kpftool-partial";
  stream_ = std::make_unique<std::ofstream>(temp_, std::ios::binary | std::ios::trunc);
  if (!*stream_) {
    Complain("cannot create " + temp_.string());
    stream_.reset();
    return false;
  }
  return true;
}

// Needs a successful Open, since stream_ is used without a check. Closing flushes the buffered
// data, so a failed write shows up in the stream state here. If the rename fails, committed_ stays
// false and the destructor removes the partial file.
bool OutputFile::Commit() {
  stream_->close();
  if (!*stream_) {
    Complain("cannot write " + temp_.string());
    return false;
  }
  std::error_code ec;
  fs::rename(temp_, path_, ec);
  if (ec) {
    Complain("cannot move " + temp_.string() + " to " + path_.string() + ": " + ec.message());
    return false;
  }
  committed_ = true;
  return true;
}

// Appends every regular file under dir and keeps going past bad names and sizes, so every problem
// is reported in one run. Any such problem makes the result false. An error while walking the
// folder ends the scan at once with false. The list comes back sorted by pack name.
bool ScanSourceFolder(const fs::path& dir, const fs::path& skip, std::vector<SourceFile>& files) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    Complain(dir.string() + " is not a folder");
    return false;
  }
  // Canonicalising lets the output path match an entry whatever form it was given in. The scan
  // compares file names first, so only an entry with the same name is canonicalised.
  fs::path skip_path = skip.empty() ? fs::path() : fs::weakly_canonical(skip, ec);
  bool ok = true;
  fs::recursive_directory_iterator it(dir, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    if (!skip_path.empty() && it->path().filename() == skip_path.filename() &&
        fs::weakly_canonical(it->path(), entry_ec) == skip_path) {
      continue;  // the output itself, written into the folder it packs
    }
    // The path relative to dir, with "/" separators on every platform.
    std::string relative = it->path().lexically_relative(dir).generic_string();
    std::string sjis = Utf8ToSjis(relative);
    // A name that does not survive the round trip through Shift-JIS would be stored under a
    // different name, so it is rejected.
    if (SjisToUtf8(sjis) != relative) {
      Complain(relative + ": the name cannot be written in Shift-JIS");
      ok = false;
      continue;
    }
    // The 255-byte limit applies to the normalised Shift-JIS name, not to the UTF-8 path.
    std::string name = NormaliseName(sjis);
    if (name.size() > 255) {
      Complain(relative + ": the name is longer than 255 bytes");
      ok = false;
      continue;
    }
    // A size above UINT32_MAX, or a size that cannot be read, rejects the file.
    uint64_t size = it->file_size(entry_ec);
    if (entry_ec || size > UINT32_MAX) {
      Complain(relative + (entry_ec ? ": cannot read its size" : ": larger than 4 GiB"));
      ok = false;
      continue;
    }
    files.push_back({name, it->path(), size});
  }
  if (ec) {
    Complain("cannot read " + dir.string() + ": " + ec.message());
    return false;
  }
  // Sorting puts equal names next to each other, so one pass over neighbours finds every clash.
  // Three files with one name give two messages.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  for (size_t i = 1; i < files.size(); ++i) {
    if (files[i].name == files[i - 1].name) {
      Complain(files[i - 1].host.string() + " and " + files[i].host.string() +
               " have the same name in a pack (names ignore the case of letters)");
      ok = false;
    }
  }
  return ok;
}

// Sizes the buffer from the file system and then reads it. If the read returns fewer bytes, for
// example because the file shrank, the result is false. An empty file reads as zero bytes and
// succeeds.
bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  if (!in || ec) return false;
  try {
    // A file too large to hold in memory fails cleanly instead of throwing.
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return static_cast<uint64_t>(in.gcount()) == size;
}

// Hands every name to BeginPack first. It then reads, prepares and writes each file in the same
// order, so only one file's bytes are held at a time. Any failure returns false and leaves out
// uncommitted.
bool WriteSourcePack(OutputFile& out, const std::vector<SourceFile>& files,
                     const ToolOptions& options, const std::string& title) {
  PackWriteOptions write_options;
  write_options.level = options.level;
  write_options.store = options.store;
  write_options.recovery = options.recovery;
  write_options.codec = options.codec;
  std::vector<std::string> names;
  for (const SourceFile& file : files) names.push_back(file.name);
  PackWriter writer;
  if (!BeginPack(writer, out.stream(), names, write_options)) {
    Complain(writer.error);
    return false;
  }
  Progress progress(title, files.size());
  uint64_t bytes_done = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(files[i].host, bytes)) {
      Complain("cannot read " + files[i].host.string());
      return false;
    }
    PreparedEntry entry;
    entry.name = files[i].name;
    // The entry kind comes from the extension of the pack name, not of the host path.
    entry.kind = KindFromExtension(entry.name);
    if (!PrepareEntry(entry, bytes, write_options)) {
      Complain("cannot pack " + files[i].host.string() + " (out of memory)");
      return false;
    }
    if (!WritePackEntry(writer, entry)) {
      Complain(writer.error);
      return false;
    }
    // Progress counts input bytes, not the bytes written to the pack.
    bytes_done += bytes.size();
    progress.Update(i + 1, bytes_done);
  }
  if (!FinishPack(writer)) {
    Complain(writer.error);
    return false;
  }
  progress.Finish();
  return true;
}
