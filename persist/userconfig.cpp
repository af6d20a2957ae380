// The user configuration files kqcfg.dat and kqsfs.dat, the save folder rule, the write-access
// probe and the settings program.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "storage/storage.h"

namespace {

constexpr size_t kFieldCount = 32;

// The 32 little-endian fields of a configuration file in the base folder; a missing file gives
// false, a short one leaves the missing fields 0.
bool ReadFields(Engine& engine, std::string_view file_name, std::array<int32_t, kFieldCount>& out) {
  out.fill(0);
  std::string path =
      FindDiskFile(engine, engine.core.paths.base_folder + "\\" + std::string(file_name));
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::array<uint8_t, kFieldCount * 4> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  size_t got = static_cast<size_t>(in.gcount());
  for (size_t i = 0; i < kFieldCount && (i + 1) * 4 <= got; ++i) {
    out[i] = static_cast<int32_t>(LoadLe32(bytes.data() + i * 4));
  }
  return true;
}

// Sets a switch to the field's value when the value is one of 0 .. last.
void TakeSwitch(int32_t value, int32_t last, uint8_t& setting) {
  if (value >= 0 && value <= last) setting = static_cast<uint8_t>(value);
}

// Engine form of a host folder: Shift-JIS with "\".
std::string EngineFolder(const std::string& host) {
  return SjisReplaceByte(Utf8ToSjis(host), '/', '\\');
}

}  // namespace

int ReadUserConfig(Engine& engine) {
  std::array<int32_t, kFieldCount> f;
  if (!ReadFields(engine, "kqcfg.dat", f)) return 0;
  UserConfig& c = engine.persist.config;
  c.file_read = true;
  TakeSwitch(f[0], 1, c.frame_switch);
  TakeSwitch(f[1], 1, c.tool_switch);
  if (f[2] == 0 || f[2] == 1) c.allow_sse = f[2] == 1;
  if (f[3] == 0 || f[3] == 1) c.allow_sse2 = f[3] == 1;
  if (f[4] == 0) c.single_processor = true;
  TakeSwitch(f[5], 1, c.field5_switch);
  if (f[6] == 0 || f[6] == 1) c.fullscreen_display = f[6] == 0 ? 1 : 0;
  if (f[7] >= 0 && f[7] <= 3) c.fullscreen_mode = static_cast<uint8_t>((f[7] + 1) % 4);
  if (f[8] >= 0 && f[8] <= 3) {
    c.drawing_level = static_cast<uint8_t>(3 - f[8]);
    c.drawing_switch = f[8] != 3;
    if (f[8] >= 2) c.direct_drawing = false;
  }
  TakeSwitch(f[9], 1, c.window_proc_switch);
  TakeSwitch(f[10], 1, c.value121_switch);
  TakeSwitch(f[12], 1, c.device_fallback);
  if (f[13] == 0 || f[13] == 1) c.texture_16bit = f[13] == 1;
  TakeSwitch(f[14], 1, c.texture_upload);
  TakeSwitch(f[15], 2, c.field15_switch);
  TakeSwitch(f[22], 1, c.version_check_switch);
  c.texture_work_a = 512;
  c.texture_work_b = 256;
  c.display_switch_on_a = true;
  c.display_switch_on_b = true;
  c.display_switch_off_a = false;
  c.display_switch_off_b = false;
  c.display_switch_off_c = false;
  return 0;
}

std::string SaveFolderForBase(const Engine& engine, int32_t base) {
  const CorePaths& paths = engine.core.paths;
  const ProjectSettings& s = engine.core.settings;
  std::string tail = "\\" + s.brand + "_SaveData\\" + s.title + "\\save\\";
  switch (base) {
    case 1:
      return paths.app_data + tail;
    case 2:
      return paths.documents + tail;
    case 3:
      return paths.documents + "\\My Games" + tail;
    default:
      return "save\\";
  }
}

int ReadSaveFolderSettings(Engine& engine) {
  PersistState& p = engine.persist;
  // The user's folders are asked once; an unknown one leaves that base unusable but harmless.
  engine.core.paths.app_data =
      EngineFolder(engine.platform.SpecialFolderHost(SpecialFolder::kAppData));
  engine.core.paths.documents =
      EngineFolder(engine.platform.SpecialFolderHost(SpecialFolder::kDocuments));
  std::array<int32_t, kFieldCount> f;
  p.save_base = 0;
  if (ReadFields(engine, "kqsfs.dat", f) && f[21] >= 0 && f[21] <= 3) p.save_base = f[21];
  p.save_folder = SaveFolderForBase(engine, p.save_base);
  return 0;
}

void ProbeWriteAccess(Engine& engine) {
  // A fresh name ("x" refuses an existing file), created, closed and removed again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "ini%04X.tmp", (engine.platform.NowMs() + attempt) & 0xffff);
    std::FILE* file = std::fopen(name, "wbx");
    if (file != nullptr) {
      std::fclose(file);
      std::remove(name);
      return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) break;  // not a name clash: the folder refuses
  }
  PersistState& p = engine.persist;
  p.folder_read_only = true;
  // A game installed read-only (a system package) could never save beside itself: its saves go
  // to its own folder under the user's data folder, and loads look in "save\" after that.
  if (p.save_base == 0 && p.game_save_folder.empty() && !engine.core.paths.app_data.empty()) {
    const ProjectSettings& s = engine.core.settings;
    p.game_save_folder = p.save_folder;
    p.save_folder = engine.core.paths.app_data + "\\" + s.brand + "\\" + s.title + "\\save\\";
  }
}

void LaunchSettingsProgram(Engine& engine) {
  std::string program = FindDiskFile(engine, Utf8ToSjis("エンジン設定"));
  if (program.empty()) program = FindDiskFile(engine, Utf8ToSjis("エンジン設定.exe"));
  std::error_code ec;
  if (!program.empty()) program = std::filesystem::absolute(program, ec).string();
  if (program.empty() || !engine.platform.StartProcess(program, {"/kqcfg"})) {
    std::fprintf(stderr, "vornik: the settings program could not be started\n");
  }
}
