// The start-up sequence in its fixed order, and shutdown. Steps that belong to later subsystems
// call their hooks; steps this platform has no counterpart for say so where they would run.
#include <algorithm>

#include "core/engine.h"
#include "core/project_config.h"
#include "core/settings.h"
#include "core/sjis.h"
#include "platform/platform.h"

namespace {

// The machine: system code, processors, desktop.
void MeasureSystem(Engine& engine) {
  SystemInfo& s = engine.core.system;
  Platform& platform = engine.platform;
  s.os_code = platform.OsCode();
  ProcessorInfo cpu = platform.Processor();
  s.processors = cpu.count;
  s.mmx = cpu.mmx;
  s.sse = cpu.sse;
  s.sse2 = cpu.sse2;
  s.worker_count = std::clamp(cpu.count, 1, 4);
  if (engine.persist.config.single_processor) s.worker_count = 1;
  DesktopInfo desktop = platform.Desktop();
  s.desktop_width = desktop.width;
  s.desktop_height = desktop.height;
  s.desktop_depth = desktop.depth;
  s.refresh = desktop.refresh < 60 ? -1 : desktop.refresh;
}

// The script-visible first argument, when there is one.
std::string_view FirstArgument(const Engine& engine) {
  const std::vector<std::string>& args = engine.core.arguments;
  return args.size() > 1 ? std::string_view(args[1]) : std::string_view();
}

// The folder lock of an unpacked or packed (not appended) project: one run per game folder.
StartupResult TakeFolderLock(Engine& engine) {
  CoreState& core = engine.core;
  if (engine.storage.files.appended_archive) return StartupResult::kRunning;
  LockHandle lock = kNoLock;
  LockResult r = engine.platform.AcquireInstanceLock(core.paths.folder_name, lock);
  if (r == LockResult::kHeldElsewhere) {
    engine.platform.ActivateOtherInstance(core.paths.folder_name);
    engine.platform.ReleaseInstanceLock(core.locks.instance);
    core.locks.instance = kNoLock;
    return StartupResult::kEndedQuietly;
  }
  // A lock that cannot be taken at all (no runtime folder) does not stop the game.
  core.locks.folder = lock;
  if (lock != kNoLock) engine.platform.ListenForActivation(core.paths.folder_name);
  engine.platform.ReleaseInstanceLock(core.locks.instance);
  core.locks.instance = kNoLock;
  return StartupResult::kRunning;
}

// Fails start-up from the virtual machine's start onwards: the end request stops everything and
// window 0 is asked to close, which ends the main loop that shutdown then follows.
StartupResult FailAfterWindow(Engine& engine) {
  engine.core.error.end_request = 1;
  PostWindowMessage(engine, 0, WindowMessage::kCloseRequest);
  return StartupResult::kFailed;
}

}  // namespace

void BuildStartupTables(Engine& engine) {
  if (engine.core.startup_tables_built) return;
  engine.core.startup_tables_built = true;
  SeedRandomGenerators(engine);
  SeedImageRandom(engine);
  BuildBlendTables(engine);
  BuildExpressionTables(engine);
  BuildFontList(engine);
  // The renderer's version probe happens when GPU drawing is decided (SelectGpuDrawing).
}

StartupResult RunStartup(Engine& engine) {
  CoreState& core = engine.core;
  Platform& platform = engine.platform;

  // Arguments are kept at entry; the user's configuration comes first of all, then the project
  // settings of the game folder (the pack reader's keys among them).
  ReadUserConfig(engine);
  ReadSaveFolderSettings(engine);
  // The user's processor switches reach the kernel choice and the worker pool.
  engine.gfx.allow_sse = engine.persist.config.allow_sse;
  engine.gfx.allow_sse2 = engine.persist.config.allow_sse2;
  engine.gfx.single_processor = engine.persist.config.single_processor;
  if (ReadProjectSettingsFromFolder(engine) != 0) return StartupResult::kFailed;
  SelectPixelKernels(engine);
  MeasureSystem(engine);
  if (core.system.os_code >= 1 && core.system.os_code <= 19) {
    ShowStartupMessage(engine, Utf8ToSjis("エラー"),
                       Utf8ToSjis("Windows95/NT3.5/NT4 では起動できません。"));
    return StartupResult::kFailed;
  }
  BuildPackNameTable(engine);

  std::string_view first = FirstArgument(engine);
  if (SjisEqualsIgnoreCase(first, "/kqcfg")) {
    LaunchSettingsProgram(engine);
    return StartupResult::kEndedQuietly;
  }
  if (first == "/info") {
    ReportError(engine, 100000, 1);
    return StartupResult::kFailed;
  }

  // The compression and image libraries are linked in: binding them cannot fail.
  BindCompressionLibraries(engine);
  if (OpenPacks(engine) != 0) return StartupResult::kFailed;

  StartupResult folder = TakeFolderLock(engine);
  if (folder != StartupResult::kRunning) return folder;

  // A packed project runs from its folder; an unpacked one is compiled first.
  if (!engine.storage.files.packed_project && EstablishCompilerLink(engine) != 0) {
    return StartupResult::kFailed;
  }
  if (ReadProjectSettingsFromSources(engine) != 0) return StartupResult::kFailed;
  BuildStartupTables(engine);
  ProbeWriteAccess(engine);
  // (The original initialised the system's common controls here; SDL needs nothing.)
  if (CreateWindowRecords(engine) != 0) return StartupResult::kFailed;
  if (ReadProjectConfig(engine) != 0) return StartupResult::kFailed;
  // (Switching off the desktop compositor is a Windows matter; nothing to prepare here.)
  if (CreateMainWindow(engine) != 0) return StartupResult::kFailed;
  platform.ShowCursor(false);
  platform.ShowCursor(true);

  platform.SetFineTimer(true);
  FrameTiming& t = core.timing;
  t.ticks_this_second = t.drawn_this_second = t.ticks_last_second = t.drawn_last_second = 0;
  CreateMenuBarWindow(engine);

  bool desktop_size = core.project.width == 0 && core.project.height == 0;
  int32_t width = desktop_size ? core.system.desktop_width : core.project.width;
  int32_t height = desktop_size ? core.system.desktop_height : core.project.height;
  TreeNode* w0 = CreateLayerRoot(engine, width, height);
  if (w0 == nullptr || CreateThreadRoot(engine) != 0 || CreateSoundRoot(engine) != 0 ||
      CreateMenuRoot(engine) != 0) {
    return StartupResult::kFailed;
  }
  DisplayLayerSet(engine, 0, w0);
  if (OpenSoundDevice(engine) != 0) return StartupResult::kFailed;
  CountJoysticks(engine);
  t.start_time = platform.NowMs();
  SelectGpuDrawing(engine);
  // (Touch gestures and WebP come with SDL and the linked libraries: no library to load.)
  // (The system report is written by the GPU renderer's set-up, which is not selected here.)

  if (StartVirtualMachine(engine) != 0) return FailAfterWindow(engine);
  if (StartWorkerPool(engine) != 0) return FailAfterWindow(engine);
  if (StartSoundThread(engine) != 0) return FailAfterWindow(engine);
  if (core.project.frame_worker_mode == 1) StartFrameWorker(engine);
  if (ApplyInitialScreenMode(engine) != 0) return FailAfterWindow(engine);
  StartPlayTimers(engine);
  if (GpuDrawingSelected(engine)) {
    int gpu = InitGpuDrawing(engine);
    if (gpu == 1) {
      ShowStartupMessage(engine, "",
                         Utf8ToSjis("GPU描画が出来ませんでした。CPU描画に移行します。"));
    } else if (gpu == -1) {
      core.error.end_request = 1;
    }
  }
  core.startup_succeeded = true;
  return StartupResult::kRunning;
}

void Shutdown(Engine& engine) {
  CoreState& core = engine.core;
  Platform& platform = engine.platform;

  // The frame worker stops at its next tick once the end request is up.
  StopSoundThread(engine);
  if (core.worker.thread.joinable()) {
    core.error.end_request = 1;
    StopFrameWorker(engine);
  }
  core.error.end_request = 1;
  StopWorkerPool(engine);
  StopMovies(engine);
  ReleaseDisplay(engine);
  platform.ShowCursor(true);
  platform.SetFineTimer(false);

  for (int64_t* lock : {&core.locks.starting, &core.locks.instance, &core.locks.folder}) {
    if (*lock != kNoLock) platform.ReleaseInstanceLock(*lock);
    *lock = kNoLock;
  }
  if (core.exit.restart != 0) {
    std::vector<std::string> argv = core.restart_argv;
    platform.RestartProgram(argv);
  }
}

int ExitStatus(const Engine& engine, StartupResult startup) {
  if (engine.core.error.stop_reported) return 1;
  if (startup == StartupResult::kFailed) return 1;
  return engine.core.exit.exit_code;
}
