// Save files on disk: finding a save in the save folders (ignoring ASCII case, as saves copied
// from other systems may be named in capitals), reading it, and writing a new image safely.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "persist/saves.h"
#include "platform/platform.h"
#include "storage/files.h"
#include "vm/binder.h"

namespace {

// Engine paths are Shift-JIS with "\"; host paths UTF-8 with "/".
std::string HostPath(std::string_view engine_path) {
  return SjisToUtf8(SjisReplaceByte(engine_path, '\\', '/'));
}

// The save folder's host path, made when missing: an existing folder found ignoring case is
// used as it is. Empty with *number set when it cannot be made.
std::string MakeSaveFolder(Engine& engine, int* number) {
  std::string folder = engine.persist.save_folder;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  std::string found = FindDiskFile(engine, folder);
  if (!found.empty()) return found;
  std::string host = HostPath(folder);
  std::error_code ec;
  std::filesystem::create_directories(host, ec);
  if (ec) {
    *number = ec.value();
    return {};
  }
  return host;
}

}  // namespace

SaveSource::~SaveSource() {
  if (file_ != nullptr) std::fclose(static_cast<std::FILE*>(file_));
}

bool SaveSource::OpenFile(const std::string& host_path) {
  std::FILE* file = std::fopen(host_path.c_str(), "rb");
  if (file == nullptr) return false;
  file_ = file;
  std::error_code ec;
  uint64_t size = std::filesystem::file_size(host_path, ec);
  if (ec) return false;
  size_ = size;
  return true;
}

bool SaveSource::Read(uint64_t offset, size_t n, std::vector<uint8_t>* out, bool* no_memory) {
  *no_memory = false;
  if (offset > size_ || n > size_ - offset) return false;
  try {
    out->resize(n);
  } catch (const std::bad_alloc&) {
    *no_memory = true;
    return false;
  }
  if (file_ == nullptr) {
    std::copy_n(memory_.begin() + static_cast<ptrdiff_t>(offset), n, out->begin());
    return true;
  }
  auto* file = static_cast<std::FILE*>(file_);
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return n == 0 || std::fread(out->data(), 1, n, file) == n;
}

std::string FindSaveFile(Engine& engine, const std::string& name) {
  const PersistState& p = engine.persist;
  for (const std::string* folder : {&p.save_folder, &p.game_save_folder}) {
    if (folder->empty()) continue;
    std::string found = FindDiskFile(engine, *folder + name);
    std::error_code ec;
    if (!found.empty() && std::filesystem::is_regular_file(found, ec)) return found;
  }
  return {};
}

int ReadWholeFile(const std::string& host_path, std::vector<uint8_t>* out) {
  SaveSource source;
  if (!source.OpenFile(host_path)) return errno != 0 ? errno : EIO;
  bool no_memory = false;
  if (source.size() > SIZE_MAX) return EFBIG;
  if (!source.Read(0, static_cast<size_t>(source.size()), out, &no_memory)) {
    return no_memory ? ENOMEM : EIO;
  }
  return 0;
}

void ReportWriteFailure(Engine& engine, const std::string& name, int number,
                        std::string_view host_text) {
  // The catalogue's system texts cover the C library's numbers 0-36; the host explains the rest.
  const auto& texts = engine.vm.defs.sys_errors;
  std::string text = number >= 0 && static_cast<size_t>(number) < texts.size()
                         ? std::string(texts[static_cast<size_t>(number)])
                         : Utf8ToSjis(host_text);
  ReportErrorAt(
      engine, 102140, 1,
      {CurrentCommandName(engine), engine.persist.save_folder + name, int64_t{number}, text});
}

int WriteSaveFile(Engine& engine, const std::string& name, const std::string& found_host,
                  const SaveImage& image) {
  int number = 0;
  std::string folder = MakeSaveFolder(engine, &number);
  if (folder.empty()) {
    ReportWriteFailure(engine, name, number, std::generic_category().message(number));
    return -1;
  }
  // A save found in the save folder is replaced under its own name; a new one, or one found in
  // the game's own folder, is written into the save folder.
  std::string target = folder + "/" + HostPath(name);
  std::error_code ec;
  if (!found_host.empty() &&
      std::filesystem::equivalent(std::filesystem::path(found_host).parent_path(), folder, ec)) {
    target = found_host;
  }
  FileWriteError error;
  if (!engine.platform.WriteFileSafely(target, image.pieces, error)) {
    ReportWriteFailure(engine, name, error.number, error.text);
    return -1;
  }
  return 0;
}
