// The engine's side of the compiler link: two shared blocks, the compiler started from the game
// folder, polling, and the hand-over of the compiled files.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "devtools/devtools.h"
#include "platform/platform.h"
#include "storage/storage.h"

namespace {

constexpr uint32_t kPollMs = 10;
// Sizes are signed 32-bit in the engine's file records: a larger block cannot be meant.
constexpr uint32_t kMaxDataSize = 0x7fffffff;

uint32_t LoadFlag(const uint8_t* block, uint32_t offset) {
  // The other process writes these words: read each one whole, after everything it wrote first.
  return std::atomic_ref<uint32_t>(
             *reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(block) + offset))
      .load(std::memory_order_acquire);
}

void StoreFlag(uint8_t* block, uint32_t offset, uint32_t value) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset))
      .store(value, std::memory_order_release);
}

int CommunicationFailure(Engine& engine) {
  ShowStartupMessage(engine, "", Utf8ToSjis("VORNIKコンパイラとデータ通信が出来ませんでした。"));
  return -1;
}

// Ends the link: both blocks and the process handle go.
void Release(Engine& engine, SharedMemory& control, SharedMemory& data, ProcessHandle process) {
  engine.platform.ReleaseSharedMemory(data);
  engine.platform.ReleaseSharedMemory(control);
  engine.platform.ReleaseProcess(process);
}

// Makes the folder the compiler wrote back the current folder (engine form, found ignoring case).
bool EnterFolder(Engine& engine, const std::string& folder) {
  if (folder.empty()) return true;
  std::string host = FindDiskFile(engine, folder);
  if (host.empty()) host = SjisToUtf8(SjisReplaceByte(folder, '\\', '/'));
  std::error_code ec;
  std::filesystem::current_path(host, ec);
  if (!ec) engine.storage.files.disk_index.clear();
  return !ec;
}

}  // namespace

bool TakeCompiledFiles(Engine& engine, const uint8_t* data, uint32_t size, uint32_t count) {
  ByteReader reader(std::span<const uint8_t>(data, size));
  std::vector<HeldFile> files;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name_length, data_length;
    std::span<const uint8_t> name, bytes;
    if (!reader.U32(name_length) || !reader.Bytes(name_length, name) || !reader.U32(data_length) ||
        !reader.Bytes(data_length, bytes)) {
      return false;
    }
    // The name ends at its terminating zero byte (counted in its length).
    std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
    text = text.substr(0, text.find('\0'));
    HeldFile file;
    file.name = NormaliseName(text);
    file.kind = KindFromExtension(file.name);
    file.bytes.assign(bytes.begin(), bytes.end());
    files.push_back(std::move(file));
  }
  for (HeldFile& f : files) engine.storage.files.compiler_files.push_back(std::move(f));
  return true;
}

int EstablishCompilerLink(Engine& engine) {
  Platform& platform = engine.platform;
  // No compiler next to the game: this build is not meant to run unpacked projects, which the
  // licence notice says.
  std::string compiler = FindDiskFile(engine, "system\\DEZez\\DEZez");
  if (!compiler.empty() && !std::ifstream(compiler, std::ios::binary)) compiler.clear();
  if (compiler.empty()) {
    ReportError(engine, 100000, 1);
    return 1;
  }
  std::error_code ec;
  compiler = std::filesystem::absolute(compiler, ec).string();

  SharedMemory control, data;
  if (!platform.CreateSharedMemory(kLinkControlName, kLinkControlSize, control)) {
    return CommunicationFailure(engine);
  }
  const std::string& folder = engine.core.paths.base_folder;
  if (folder.size() >= kLinkControlSize - kLinkFolder) {
    platform.ReleaseSharedMemory(control);
    return CommunicationFailure(engine);
  }
  StoreLe32(control.data + kLinkVersionAt, kLinkVersion);
  std::memcpy(control.data + kLinkFolder, folder.data(), folder.size());

  ProcessHandle process = platform.StartWatchedProcess(compiler, {"kq"});
  if (process == kNoProcess) {
    platform.ReleaseSharedMemory(control);
    ShowStartupMessage(engine, "", Utf8ToSjis("VORNIKコンパイラを起動できませんでした。"));
    return 1;
  }

  // The engine's own tables are built while the compiler works.
  platform.WaitForProcess(process, kPollMs);
  BuildStartupTables(engine);
  for (;;) {
    if (platform.WaitForProcess(process, kPollMs)) {
      // Ended without handing anything over: nothing to run, and it said why itself.
      Release(engine, control, data, process);
      return 1;
    }
    if (LoadFlag(control.data, kLinkReady) == 1) break;
  }

  uint32_t count = LoadLe32(control.data + kLinkFileCount);
  uint32_t size = LoadLe32(control.data + kLinkDataSize);
  if (size == 0) size = 16;
  if (size > kMaxDataSize || !platform.CreateSharedMemory(kLinkDataName, size, data)) {
    Release(engine, control, data, process);
    return CommunicationFailure(engine);
  }
  StoreFlag(control.data, kLinkDataCreated, 1);
  while (!platform.WaitForProcess(process, kPollMs)) {
  }

  if (count > 0 && !TakeCompiledFiles(engine, data.data, size, count)) {
    Release(engine, control, data, process);
    return CommunicationFailure(engine);
  }
  uint32_t result = LoadLe32(control.data + kLinkResult);
  const char* text = reinterpret_cast<const char*>(control.data + kLinkFolder);
  std::string new_folder(text, strnlen(text, kLinkControlSize - kLinkFolder));
  Release(engine, control, data, process);
  if (result != 1) return 1;
  if (!EnterFolder(engine, new_folder)) return CommunicationFailure(engine);
  return 0;
}
