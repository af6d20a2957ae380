// The utility command: its file and log operations and the pause clock. The first
// argument selects the operation; any code without an operation does nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "devtools/devtools.h"
#include "platform/platform.h"
#include "storage/storage.h"
#include "vm/binder.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kListLimit = 8192;

// Argument slots.
constexpr int kOperation = SlotOf(CommandCode::kDebugConsole, "op");
constexpr int kResult = SlotOf(CommandCode::kDebugConsole, "out");
constexpr int kNumber1 = SlotOf(CommandCode::kDebugConsole, "n1");
constexpr int kInputVariable = SlotOf(CommandCode::kDebugConsole, "n4");
constexpr int kText1 = SlotOf(CommandCode::kDebugConsole, "t1");
constexpr int kText2 = SlotOf(CommandCode::kDebugConsole, "t2");

// The host path of a disk file named by an engine path: an existing file found ignoring case, or
// the name converted as it stands.
std::string HostPath(Engine& engine, std::string_view name) {
  std::string found = FindDiskFile(engine, name);
  if (!found.empty()) return found;
  return SjisToUtf8(SjisReplaceByte(name, '\\', '/'));
}

// Replaces a disk file with bytes; failures report nothing.
void WriteDiskFile(Engine& engine, std::string_view name, std::string_view bytes) {
  std::FILE* file = std::fopen(HostPath(engine, name).c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// 12: a project file (through the file sources) copied to a disk file.
int8_t CopyProjectFile(Engine& engine) {
  std::vector<uint8_t> bytes;
  if (LoadProjectFile(engine, NormaliseName(ArgText(engine, kText1)), bytes) != 0) return -1;
  WriteDiskFile(engine, ArgText(engine, kText2),
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return 0;
}

bool EndsWithExtension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size() + 1) return false;
  std::string_view tail = name.substr(name.size() - extension.size() - 1);
  return tail[0] == '.' && SjisEqualsIgnoreCase(tail.substr(1), extension);
}

// 21: the names in a folder (files by extension, folders with "/" when the first number is
// nonzero) become the file list of system values 14 and 15.
int8_t ListFolder(Engine& engine) {
  std::string folder = SjisReplaceByte(ArgText(engine, kText1), '/', '\\');
  std::string_view extension = ArgText(engine, kText2);
  bool folders = ArgInt(engine, kNumber1) != 0;
  std::vector<std::string> names;
  std::string host = folder.empty() ? std::string(".") : HostPath(engine, folder);
  std::error_code ec;
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = Utf8ToSjis(it->path().filename().string());
    if (name == "." || name == "..") continue;
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) {
      if (folders) names.push_back(name + "/");
    } else if (extension.empty() || EndsWithExtension(name, extension)) {
      names.push_back(name);
    }
  }
  // The folder is read in name order, so that a listing does not depend on the file system.
  std::sort(names.begin(), names.end());
  if (names.size() >= kListLimit) {
    names.resize(kListLimit);
    ShowStartupMessage(engine, "", Utf8ToSjis("リストが %d 個に達しました. 取得を中断します。"),
                       {static_cast<int64_t>(kListLimit)});
  }
  engine.devtools.file_list = std::move(names);
  return 0;
}

// 23: the byte lengths of consecutive elements of a string array (n4 names the array and the
// first element) go into consecutive elements of an integer array (n1 names it and its first
// element), up to and including the first empty element; R receives how many were not
// empty.
int8_t MeasureElements(Engine& engine) {
  if (!Given(engine, kInputVariable) || !Given(engine, kNumber1)) return 0;
  const VarRef& texts = Arg(engine, kInputVariable).ref;
  const VarRef& lengths = Arg(engine, kNumber1).ref;
  const Variable* source = FindVariable(engine, texts.number);
  if (source == nullptr || source->type != kTypeString) return 0;
  int64_t non_empty = 0;
  for (int64_t k = 0; texts.index + k < source->count; ++k) {
    std::string_view text = ReadElementText(*source, texts.index + k);
    if (!WriteElementInt(engine, lengths.number, lengths.index + k,
                         static_cast<int64_t>(text.size()))) {
      break;
    }
    if (text.empty()) break;
    ++non_empty;
  }
  if (Given(engine, kResult) && !StoreNumberResult(engine, Arg(engine, kResult).ref, non_empty)) {
    return -1;
  }
  return 0;
}

// 32: a new current folder.
int8_t ChangeFolder(Engine& engine) {
  std::string folder = SjisReplaceByte(ArgText(engine, kText1), '/', '\\');
  std::error_code ec;
  fs::current_path(HostPath(engine, folder), ec);
  if (!ec) engine.storage.files.disk_index.clear();  // the cached listings were relative
  return 0;
}

}  // namespace

int8_t CmdDebugConsole(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  switch (ArgInt(engine, kOperation)) {
    case 1: {
      if (!Given(engine, kResult)) return 0;
      const VarRef& result = Arg(engine, kResult).ref;
      uint8_t type = RefType(engine, result);
      if (type != kTypeInt && type != kTypeFloat) {
        ReportErrorAt(engine, 101140, 1, {CurrentCommandName(engine)});
        return -1;
      }
      return StoreNumberResult(engine, result, 502) ? 0 : -1;
    }
    case 12:
      return CopyProjectFile(engine);
    case 15:
      WriteDiskFile(engine, ArgText(engine, kText1), std::string(ArgText(engine, kText2)) + "\r\n");
      return 0;
    case 21:
      return ListFolder(engine);
    case 23:
      return MeasureElements(engine);
    case 32:
      return ChangeFolder(engine);
    case 51:
      DeleteDebugLog(engine);
      return 0;
    case 52:
      AppendDebugLog(engine, ArgText(engine, kText1));
      return 0;
    case 20013:
      StartPauseClock(engine);
      return 0;
    case 20014:
      StopPauseClock(engine);
      return 0;
    default:
      return 0;
  }
}
