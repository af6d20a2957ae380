// The debug log: "debuglog.txt" in the base folder, started afresh by the first write of each run.
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "devtools/devtools.h"
#include "platform/platform.h"

namespace {

constexpr std::string_view kLogName = "debuglog.txt";
constexpr uint64_t kLogWarningBytes = 10485760;  // 10 MB
constexpr std::string_view kBanner =
    "//----------------------------------------------------------------------------\n"
    "//■%02d/%02d/%02d time=%02d:%02d:%02d\n"
    "//----------------------------------------------------------------------------";
constexpr std::string_view kTooLarge =
    "log が 10MB を超えました。\n\nこのまま続けていくと動作が遅くなっていく可能性があります。\n\n"
    "\t\t\t\t\t\t\t\t\t%s を削除していただくか、\n別の場所に待避させてください。";

// The log's engine path and its host path.
std::string LogName(const Engine& engine) {
  std::string base = engine.core.paths.base_folder;
  if (!base.empty() && base.back() != '\\') base.push_back('\\');
  return base + std::string(kLogName);
}

std::string HostPath(std::string_view engine_path) {
  return SjisToUtf8(SjisReplaceByte(engine_path, '\\', '/'));
}

bool Append(const std::string& host, std::string_view bytes) {
  std::FILE* file = std::fopen(host.c_str(), "ab");
  if (file == nullptr) return false;  // the entry is lost
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return true;
}

// The banner with the platform's local date and time (the headless calendar in headless runs).
std::string Banner(Platform& platform) {
  LocalDateTime now = platform.LocalTime();
  char text[512];
  std::snprintf(text, sizeof text, Utf8ToSjis(kBanner).c_str(), now.year % 100, now.month, now.day,
                now.hour, now.minute, now.second);
  return std::string(text) + "\n";
}

}  // namespace

void AppendDebugLog(Engine& engine, std::string_view text) {
  std::unique_lock<std::mutex> lock(engine.core.global_lock);
  DevToolsState& tools = engine.devtools;
  std::string name = LogName(engine);
  std::string host = HostPath(name);
  if (!tools.log_started) {
    tools.log_started = true;
    std::error_code ec;
    std::filesystem::remove(host, ec);
    std::string banner = Banner(engine.platform);
    if (Append(host, banner)) tools.log_bytes += banner.size();
  }
  if (tools.log_bytes >= kLogWarningBytes) {
    std::string warning = FormatSafe(Utf8ToSjis(kTooLarge), {name}, 1024);
    Append(host, warning);
    lock.unlock();  // the message box waits for the player
    ShowStartupMessage(engine, "", "%s", {warning});
    lock.lock();
  }
  std::string entry(text);
  entry.push_back('\n');
  if (Append(host, entry)) tools.log_bytes += entry.size();
}

void DeleteDebugLog(Engine& engine) {
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  std::error_code ec;
  std::filesystem::remove(HostPath(LogName(engine)), ec);
}
