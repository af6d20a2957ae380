// Public interface of the engine core: paths, project configuration, settings, error reporter,
// frame timing, the main loop's messages and exit state.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/project_config_layout.h"
#include "storage/storage.h"

struct Engine;

// Paths computed at entry. Engine forms are Shift-JIS with "\"; host forms UTF-8 with "/".
struct CorePaths {
  std::string executable;        // engine form: game folder + the program's file name
  std::string base_folder;       // game folder, ASCII lower-cased, "\" separators, ends with "\"
  std::string instance_name;     // executable path with "\" as ":"; single-instance lock name
  std::string folder_name;       // base folder with "\" as ":"; second single-instance lock name
  std::string app_data;          // user's application-data folder (engine form, no final "\")
  std::string documents;         // user's documents folder (engine form, no final "\")
  std::string executable_host;   // the running program file
  std::string game_folder_host;  // the game folder as given, absolute
};

// kqbin\kqcfg.kbn as read at start-up; each switch keeps its low byte.
struct ProjectConfig {
  int32_t width = 0;  // main window client width (0 with height 0 = desktop size)
  int32_t height = 0;
  uint8_t show_at_first_frame = 0;
  std::array<uint8_t, kqcfg::kExtensionPrefsSize> extension_prefs{};  // image, sound entries
  uint8_t frame_worker_mode = 0;     // 1 = frame tick on a worker thread
  uint8_t debug_mode = 0;            // developer switch: corner exit, Edit button
  uint8_t sound_mode = 0;            // 0 off, 1 on if possible, 2 required
  uint8_t window_option_a = 0;       // offset 52
  uint8_t window_option_b = 0;       // offset 56
  uint8_t stored_unused = 0;         // offset 60, kept and not used
  uint8_t loose_first_unpacked = 0;  // switch B: loose files before packs when not packed
  uint8_t loose_first_packed = 0;    // switch C: loose files before packs when packed
  std::string title;                 // window title (Shift-JIS); empty becomes " "
  int32_t texture_hint_width = 0;    // smallest of 256..4096 holding the window width
  int32_t texture_hint_height = 0;
};

// Keys of vornik.cfg, as bits of ProjectSettings::keys_set.
enum SettingKey : uint32_t {
  kSettingScriptKey = 1u << 0,
  kSettingPackNameKey = 1u << 1,
  kSettingPackLengthSwaps = 1u << 2,
  kSettingSequenceKey = 1u << 3,
  kSettingBrand = 1u << 4,
  kSettingTitle = 1u << 5,
};

// vornik.cfg: the project settings that stand in for the original's built-in constants.
struct ProjectSettings {
  uint32_t script_key = 0;
  bool script_key_from_command_line = false;
  uint8_t pack_name_key = kDefaultPackNameKey;
  std::array<uint8_t, 256> pack_length_permutation = DefaultPackLengthPermutation();
  std::array<uint8_t, 16> sequence_key = {0x3a, 0xc5, 0x17, 0xe9, 0x52, 0x8d, 0x04, 0xbf,
                                          0x66, 0xf1, 0x2b, 0x98, 0xdd, 0x40, 0x7c, 0xa3};
  std::string brand = "Tamberlow";  // Shift-JIS
  std::string title = "Mirobel";    // Shift-JIS
  uint32_t keys_set = 0;            // SettingKey bits read so far (later sources fill the rest)
};

// What start-up measured of the machine.
struct SystemInfo {
  int32_t os_code = 91;
  int32_t processors = 1;
  int32_t worker_count = 1;  // processors clamped to 1-4, 1 when the user configuration says so
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  int32_t desktop_width = 0;
  int32_t desktop_height = 0;
  int32_t desktop_depth = 32;
  int32_t refresh = -1;  // Hz, -1 when below 60
};

// Frame pacer and per-second counts. Written by the thread that runs the frame tick.
struct FrameTiming {
  int32_t fps = 60;            // frames per second, at least 1 (CmdFrameRate)
  uint8_t frame_skip = 1;      // late frames skip drawing the next tick (CmdFrameRate)
  uint32_t accumulator = 0;    // 16.16 ms; the low 16 bits carry the fractional millisecond
  uint32_t last_frame = 0;     // ms, reference time of the last frame
  uint32_t frame_start = 0;    // ms, start of the current frame
  bool late = false;           // the last pacer call found the frame late
  bool previous_late = false;  // the previous tick was late: this one does not draw
  uint32_t second_start = 0;   // ms, start of the current counting second
  int32_t ticks_this_second = 0;
  int32_t drawn_this_second = 0;
  int32_t ticks_last_second = 0;  // read by scripts
  int32_t drawn_last_second = 0;  // read by scripts
  uint64_t tick_count = 0;        // frame ticks so far
  uint64_t input_frames = 0;      // frames the input timeline and --frames count: frame ticks
                                  // and turns of the pause gate's wait
  uint64_t pass_count = 0;        // scheduler passes so far
  uint32_t start_time = 0;        // ms, local start time remembered at start-up
};

// Messages posted to the game windows, handled by the window event handler on the main thread.
enum class WindowMessage : uint8_t {
  kClose,         // close the window (as its close box does)
  kCloseRequest,  // the engine asks the window to close (end of run)
  kCommand,       // a menu command; param = the command id
};

struct PostedMessage {
  int32_t window = 0;  // game window number 0-3
  WindowMessage kind = WindowMessage::kClose;
  int64_t param = 0;
};

// The frame worker thread and its hand-over with the main thread at the pacer.
struct FrameWorker {
  std::thread thread;
  std::thread::id id;                      // the worker's own id, set before handshake
  std::atomic<int> state{0};               // 0 running, 9 done
  std::atomic<bool> pacer_waiting{false};  // the worker sleeps (pacer, pause gate): pumps may run
  std::atomic<bool> handshake{false};      // the worker has taken over the frame tick
  std::mutex handover;                     // held by the main thread while it pumps events
  std::condition_variable pumped;          // the main thread finished a pump
  uint64_t pump_serial = 0;                // pumps done while the worker waited (handover)
  std::atomic<bool> stopping{false};       // the main loop is over: do not wait for its pumps
};

// End of the run.
struct ExitState {
  bool running = true;        // cleared by a quit message
  uint8_t restart = 0;        // CmdQuit's restart switch
  int exit_code = 0;          // the quit message's parameter
  int64_t frame_limit = -1;   // --frames: end normally after this many ticks; -1 = none
  bool close_posted = false;  // the end request has asked window 0 to close
};

// The main loop's message queue (shared by the main thread and the frame worker).
struct MessageQueue {
  std::mutex mutex;
  std::deque<PostedMessage> posted;
  bool quit_posted = false;
  int quit_code = 0;
};

// Held single-instance locks.
struct InstanceLocks {
  int64_t starting = 0;  // "vornik1" while entry checks for another instance
  int64_t instance = 0;  // the instance name
  int64_t folder = 0;    // the folder name
};

struct CoreState {
  CorePaths paths;
  ProjectConfig project;
  ProjectSettings settings;
  ErrorState error;
  SystemInfo system;
  FrameTiming timing;
  FrameWorker worker;
  ExitState exit;
  MessageQueue messages;
  InstanceLocks locks;
  std::mutex global_lock;  // the engine-wide lock (worker states, pause clocks, shared sound state)
  std::vector<std::string> arguments;     // program name and up to 8 arguments (Shift-JIS)
  std::vector<std::string> restart_argv;  // host command line that starts this run again
  bool appended_screensaver = false;      // the appended archive asks for screen-saver mode
  bool startup_tables_built = false;
  bool startup_succeeded = false;
  bool first_tick_done = false;
};

// --- start-up and shutdown ----------------------------------------------------------------

enum class StartupResult {
  kRunning,       // start-up finished: run the main loop
  kFailed,        // a step failed (after its message)
  kEndedQuietly,  // nothing to run: the settings program started, or another instance is active
};

// The start-up sequence, in its fixed order; stops at the first failing step.
StartupResult RunStartup(Engine& engine);

// Seeds the random generators and builds the blend, kernel, expression and font tables (once;
// the compiler link calls it while the compiler works).
void BuildStartupTables(Engine& engine);

// Shuts down in order: threads, display, devices, locks; restarts the program on request.
void Shutdown(Engine& engine);

// The process exit status of the run: 1 after a report with end value 1 or a failed start-up,
// otherwise the quit message's code.
int ExitStatus(const Engine& engine, StartupResult startup);

// --- messages --------------------------------------------------------------------------------

// Posts a message to game window `window` (any thread).
void PostWindowMessage(Engine& engine, int32_t window, WindowMessage kind, int64_t param = 0);
// Takes the oldest posted message; false when none waits.
bool TakePostedMessage(Engine& engine, PostedMessage& out);
// Ends the main loop with exit code `code` once the current turn is over (any thread).
void PostQuit(Engine& engine, int code);

// --- frame -----------------------------------------------------------------------------------

// One frame tick: 1 when the program must end, 0 otherwise.
int FrameTick(Engine& engine);
// Paces to the frame rate; returns the late flag.
bool RunFramePacer(Engine& engine);
// Sleeps ms (0: not at all) inside the frame tick. On the frame worker this is the hand-over: the
// main thread may pump window events meanwhile, and on a virtual clock the worker waits for that
// pump, so that every frame sees the events meant for it.
void SleepHandingOver(Engine& engine, uint32_t ms);
// One turn of a wait inside the frame tick (the pause gate): the main thread's event pump runs
// once and the clock moves on by sleep_ms. Only the main thread pumps: on it the pump runs here;
// the frame worker hands over and returns once the main thread has pumped. The turn counts as a
// frame of the input timeline and toward --frames. False when the run is ending (quit posted).
bool WaitForEventPump(Engine& engine, uint32_t sleep_ms);
// The main loop: pumps events and runs frame ticks until a quit message.
void RunMainLoop(Engine& engine);
// Frame worker mode: runs frame ticks on their own thread, handing over at the pacer.
void StartFrameWorker(Engine& engine);
// Waits until the frame worker has finished (it ends once the end request is up).
void StopFrameWorker(Engine& engine);

// CmdFrameRate's effects: a rate (at least 1) restarts the per-second counting.
void SetFrameRate(Engine& engine, int64_t frames_per_second);
void SetFrameSkip(Engine& engine, int64_t frame_skip);
// CmdQuit's effect: raises the end request; when given, restart sets the restart switch from its
// low byte.
void RequestQuit(Engine& engine, bool has_restart, int64_t restart);
