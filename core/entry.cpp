// Entry: the single-instance rules, the paths, the appended-archive trailer and screen-saver
// mode, then start-up, the main loop and shutdown.
#include "core/entry.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;

// Name of a lock shared by every copy of the program, whatever the game: it is held only while a
// starting process checks for a per-game instance, so two launches cannot both pass that check.
constexpr char kStartingLock[] = "vornik1";
constexpr size_t kMaxArguments = 9;  // the program name and 8 arguments

// Engine form of a host path: Shift-JIS with "\".
std::string EnginePath(const std::string& host) {
  // The host path is converted to Shift-JIS before the separators are swapped, so the swap works
  // on engine bytes; "/games/a" becomes "\games\a".
  return SjisReplaceByte(Utf8ToSjis(host), '/', '\\');
}

// Screen-saver mode: the first argument decides. Returns true when the run goes on normally.
bool HandleScreenSaverArguments(Engine& engine, int& status) {
  const std::vector<std::string>& args = engine.core.arguments;
  // Only the first two characters count, lower-cased: "/P", "/p:123" and "-p" are all preview
  // mode, while "/s" matches neither branch and the run goes on.
  std::string first = args.size() > 1 ? SjisAsciiLower(args[1]) : std::string();
  std::string_view mode = std::string_view(first).substr(0, 2);
  // Every early end of screen-saver mode exits with status 0.
  status = 0;
  if (mode == "/p" || mode == "-p" || mode == "/a" || mode == "-a") {
    // The preview lives inside a window of another program, which SDL cannot adopt; the
    // password setting has no counterpart. Either way nothing is shown.
    return false;
  }
  // With no argument, or with the configure switch, the run ends after an information box.
  if (first.empty() || mode == "/c" || mode == "-c") {
    MessageBoxDesc box;
    box.caption = Utf8ToSjis("情報");
    box.text = Utf8ToSjis("スクリーンセーバー\n\nVersion 1.00");
    engine.platform.ShowMessageBox(box);
    return false;
  }
  return true;
}

// Releases the entry locks (the end of a run that never started).
void ReleaseLocks(Engine& engine) {
  // Locks still at kNoLock are skipped, and both end at kNoLock, so a second call does nothing.
  for (int64_t* lock : {&engine.core.locks.starting, &engine.core.locks.instance}) {
    if (*lock != kNoLock) engine.platform.ReleaseInstanceLock(*lock);
    *lock = kNoLock;
  }
}

}  // namespace

// Any open, seek or read failure, or a trailer or marker that does not parse, leaves the kind at
// kPlain.
AppendedArchive DetectAppendedArchive(const std::string& exe) {
  AppendedArchive result;
  std::ifstream in(exe, std::ios::binary);
  if (!in) return result;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < static_cast<std::streamoff>(kAppendTrailerSize)) return result;
  std::array<uint8_t, kAppendTrailerSize> trailer{};
  in.seekg(size - static_cast<std::streamoff>(kAppendTrailerSize));
  if (!in.read(reinterpret_cast<char*>(trailer.data()), trailer.size())) return result;
  std::optional<uint32_t> executable_size = ParseAppendTrailer(trailer);
  if (!executable_size) return result;
  // The trailer's size field is the offset where appended data would start.
  uint64_t offset = *executable_size;
  uint64_t file_size = static_cast<uint64_t>(size);
  if (offset == 0) {
    result.kind = AppendedArchive::Kind::kMissingResource;
    return result;
  }
  // An offset at the file's end, or just before the trailer, leaves no room for appended data.
  // With a 5000-byte file, 5000 and 5000 minus the trailer size both mean nothing was appended.
  if (offset == file_size || offset == file_size - kAppendTrailerSize) {
    result.kind = AppendedArchive::Kind::kNothingAppended;
    return result;
  }
  std::array<uint8_t, kArchiveMarkerSize> marker{};
  // The marker must end before the trailer starts; otherwise the result stays kPlain.
  if (offset + marker.size() > file_size - kAppendTrailerSize) return result;
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(reinterpret_cast<char*>(marker.data()), marker.size())) return result;
  uint32_t screensaver = 0;
  if (!ParseArchiveMarker(marker, &screensaver)) return result;
  result.kind = AppendedArchive::Kind::kAppended;
  result.offset = offset;
  result.screensaver = screensaver;
  return result;
}

void ComputePaths(Engine& engine, const std::string& executable_host,
                  const std::string& game_folder_host) {
  CorePaths& paths = engine.core.paths;
  paths.executable_host = executable_host;
  paths.game_folder_host = game_folder_host;
  std::string folder = EnginePath(game_folder_host);
  // A separator is ensured so names can be appended: "\games\a" becomes "\games\a\".
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  // The program is named as if it lived in the game folder, as the original's executable does:
  // two games run by one vornik program are two instances.
  paths.executable = folder + EnginePath(fs::path(executable_host).filename().string());
  // Only ASCII letters are lowered; double-byte characters keep their bytes.
  paths.base_folder = SjisAsciiLower(folder);
  // Backslashes become colons, so "\games\a\vornik" yields the instance name ":games:a:vornik".
  paths.instance_name = SjisReplaceByte(paths.executable, '\\', ':');
  paths.folder_name = SjisReplaceByte(folder, '\\', ':');
}

int RunVornik(Engine& engine, const LaunchOptions& options, const std::vector<std::string>& argv) {
  CoreState& core = engine.core;
  Platform& platform = engine.platform;

  std::string exe = platform.ExecutableHost();
  std::error_code ec;
  fs::path game =
      options.game_dir.empty() ? fs::path(exe).parent_path() : fs::absolute(options.game_dir, ec);
  // A failed absolute() also lands here, through ec; a missing or non-folder game path exits with
  // status 2.
  if (ec || !fs::is_directory(game, ec)) {
    std::fprintf(stderr, "vornik: %s is not a folder\n", game.string().c_str());
    return 2;
  }
  game = game.lexically_normal();
  std::string game_host = game.string();
  while (game_host.size() > 1 && game_host.back() == '/') game_host.pop_back();

  // Another instance is starting right now: leave it alone.
  if (platform.AcquireInstanceLock(kStartingLock, core.locks.starting) ==
      LockResult::kHeldElsewhere) {
    // Another launch is in its start-up check, so this one ends quietly with status 0.
    return 0;
  }
  ComputePaths(engine, exe, game_host);
  LockHandle instance = kNoLock;
  // The per-game lock needs the instance name, so ComputePaths must run first. If the lock is held
  // elsewhere, the other copy is brought forward and this one exits with status 0.
  if (platform.AcquireInstanceLock(core.paths.instance_name, instance) ==
      LockResult::kHeldElsewhere) {
    platform.ActivateOtherInstance(core.paths.instance_name);
    ReleaseLocks(engine);
    return 0;
  }
  core.locks.instance = instance;
  if (instance != kNoLock) platform.ListenForActivation(core.paths.instance_name);
  // The starting lock is dropped only once this process holds the per-game lock, or has failed to
  // get it without it being held elsewhere.
  platform.ReleaseInstanceLock(core.locks.starting);
  core.locks.starting = kNoLock;

  // Relative engine paths resolve against the game folder from here on.
  fs::current_path(game, ec);
  if (ec) {
    std::fprintf(stderr, "vornik: cannot enter %s\n", game_host.c_str());
    ReleaseLocks(engine);
    return 1;
  }

  // Options and arguments: the program name first, then at most 8 script arguments.
  core.arguments.push_back(core.paths.executable);
  for (const std::string& a : options.args) {
    // kMaxArguments counts the program name: with 10 options given, 8 are taken and the rest are
    // dropped.
    if (core.arguments.size() == kMaxArguments) break;
    core.arguments.push_back(Utf8ToSjis(a));
  }
  core.restart_argv = argv;
  // Restarts run the real host executable, not the name the user typed.
  if (!core.restart_argv.empty()) core.restart_argv[0] = exe;
  core.exit.frame_limit = options.frames;
  engine.vm.trace = options.trace;
  if (options.has_script_key) {
    core.settings.script_key = options.script_key;
    core.settings.script_key_from_command_line = true;
  }

  AppendedArchive appended = DetectAppendedArchive(exe);
  if (appended.kind == AppendedArchive::Kind::kMissingResource) {
    MessageBoxDesc box;
    box.text = "FS";
    platform.ShowMessageBox(box);
    ReleaseLocks(engine);
    return 1;
  }
  if (appended.kind == AppendedArchive::Kind::kAppended) {
    engine.storage.files.appended_archive = true;
    engine.storage.files.packed_project = true;
    engine.storage.files.appended_offset = appended.offset;
    // Screen-saver switches are honoured only for an appended archive whose marker sets the flag.
    core.appended_screensaver = appended.screensaver != 0;
    int status = 0;
    if (core.appended_screensaver && !HandleScreenSaverArguments(engine, status)) {
      ReleaseLocks(engine);
      return status;
    }
  }

  StartupResult startup = RunStartup(engine);
  int screenshot_status = 0;
  if (startup == StartupResult::kRunning) {
    RunMainLoop(engine);
    // The screenshot is taken only after a main loop that actually ran.
    if (!options.screenshot.empty() && WriteScreenshot(engine, options.screenshot) != 0) {
      std::fprintf(stderr, "vornik: could not write the screenshot %s\n",
                   options.screenshot.c_str());
      screenshot_status = 1;
    }
  }
  Shutdown(engine);
  int status = ExitStatus(engine, startup);
  // A nonzero engine status wins; a failed screenshot turns a clean exit into 1.
  return status != 0 ? status : screenshot_status;
}
