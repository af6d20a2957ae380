// The headless backend: a virtual millisecond clock that advances only when the engine sleeps,
// windows as memory surfaces, a scripted input timeline, dialogs answered by a fixed policy and
// logged to standard error, instance locks inside the process, a calendar that starts at a fixed
// date and moves with the virtual clock. Fully deterministic. Processes and shared memory are
// the host's: the compiler link runs in headless runs too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/calendar.h"
#include "platform/platform.h"

// One line of an input timeline: the event reaches the engine before frame tick `frame` samples
// input. window_tag names the game window (0-3) the event belongs to; -1 for none.
struct ScriptedEvent {
  uint64_t frame = 1;
  int32_t window_tag = -1;
  PlatformEvent event;
};

// Parses an input timeline (one event a line, "#" comments; see the command-line documentation).
// Returns false with a message naming the line on the first malformed one.
bool ParseInputTimeline(std::string_view text, std::vector<ScriptedEvent>& out, std::string& error);

struct HeadlessOptions {
  uint32_t start_ms = 0;  // virtual clock at creation
  // The calendar at creation, in milliseconds from 1970-01-01T00:00:00 (see calendar.h).
  int64_t start_date_ms = kHeadlessStartDateMs;
  int dialog_answer = 0;  // DialogResult every dialog returns; 0 = its default button
  std::vector<ScriptedEvent> timeline;
  DesktopInfo desktop{1920, 1080, 32, 60};
  int32_t processors = 4;
  int32_t os_code = 91;
  std::string executable_host;  // empty = the running program
  std::string app_data_host;    // empty = the user's real folders
  std::string documents_host;
  std::set<std::string> locks_held_elsewhere;  // instance locks another instance holds
  // Monitors (empty = one monitor, the desktop, with a 40-pixel task bar at its bottom) and the
  // display modes every monitor offers (empty = the desktop's and a few common ones).
  std::vector<MonitorInfo> monitors;
  std::vector<DisplayMode> display_modes;
  // Sound: the host path of the 16-bit stereo 44 100 Hz WAVE file that receives what the device
  // played on the virtual clock (empty = none), and the refusal the device gives when opened
  // (kOpened = it opens).
  std::string audio_out_host;
  AudioDeviceResult audio_failure = AudioDeviceResult::kOpened;
  int32_t audio_rate = 44100;  // the device's frames a second (the command line keeps 44 100)
};

class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(const HeadlessOptions& options = {});
  ~HeadlessPlatform() override;

  uint32_t NowMs() override {
    return static_cast<uint32_t>(options_.start_ms + elapsed_ms_.load());
  }
  void SleepMs(uint32_t ms) override { AdvanceClock(ms); }
  void SetFineTimer(bool fine) override { fine_timer_ = fine; }
  bool VirtualTime() const override { return true; }
  LocalDateTime LocalTime() override {
    return CalendarOfMs(options_.start_date_ms + static_cast<int64_t>(elapsed_ms_.load()));
  }

  void BeginPacedThread() override;
  void SleepPaced(uint32_t ms) override;
  void EndPacedThread() override;
  void AwaitPacedPass() override;

  AudioDeviceResult OpenAudioDevice(AudioPull pull, void* context, int32_t* rate) override;
  void CloseAudioDevice() override;

  int ShowMessageBox(const MessageBoxDesc& box) override;
  void RunErrorDialog(const ErrorDialogDesc& dialog, void (*edit_pressed)(void*),
                      void* context) override;

  WindowHandle CreateWindow(const WindowOptions& options) override;
  void DestroyWindow(WindowHandle window) override;
  void ShowWindow(WindowHandle window, bool show) override;
  void MoveWindow(WindowHandle window, int32_t x, int32_t y) override;
  void ResizeWindow(WindowHandle window, int32_t client_width, int32_t client_height) override;
  void SetWindowCaption(WindowHandle window, std::string_view caption) override;
  void RaiseWindow(WindowHandle window) override;
  bool GetWindowState(WindowHandle window, WindowState& state) override;
  bool Present(WindowHandle window, const PixelView& picture,
               std::span<const PresentRect> rects) override;
  void ShowCursor(bool show) override { cursor_shown_ = show; }
  void AllowScreenSaver(bool allow) override { screen_saver_allowed_ = allow; }
  bool ScreenCursor(int32_t& x, int32_t& y) override {
    x = screen_cursor_x_;
    y = screen_cursor_y_;
    return true;
  }

  void ClearWindow(WindowHandle window) override;
  void SetWindowOpacity(WindowHandle window, int32_t opacity) override;
  void SetWindowShape(WindowHandle window, std::span<const ShapeRect> rects) override;
  void SetWindowOrder(WindowHandle window, WindowOrder order, WindowHandle behind) override;
  void FlashWindow(WindowHandle window, int32_t count, int32_t interval_ms) override;
  void SetWindowSizeLimits(WindowHandle window, int32_t min_width, int32_t min_height,
                           int32_t max_width, int32_t max_height) override;
  void SetWindowFrame(WindowHandle window, bool framed, bool resizable) override;
  void MinimiseWindow(WindowHandle window) override;
  void MaximiseWindow(WindowHandle window) override;
  void RestoreWindow(WindowHandle window) override;
  bool SetWindowFullScreen(WindowHandle window, bool full, const DisplayMode* mode) override;
  int32_t MonitorCount() override;
  bool GetMonitor(int32_t index, MonitorInfo& info) override;
  int32_t MonitorOfWindow(WindowHandle window) override;
  std::vector<DisplayMode> DisplayModes(int32_t monitor) override;
  void SetWindowDragTest(WindowHandle window, DragTest test, void* context) override;

  void BeginInputFrame(uint64_t tick) override;
  bool PollEvent(PlatformEvent& event) override;

  DesktopInfo Desktop() override { return options_.desktop; }
  ProcessorInfo Processor() override;
  MemoryInfo Memory() override;
  int32_t OsCode() override { return options_.os_code; }
  std::string SpecialFolderHost(SpecialFolder folder) override;
  std::string ExecutableHost() override;

  // Headless runs open no editors: there is no associated program.
  std::string AssociatedProgram(const std::string&) override { return {}; }
  bool StartProcess(const std::string& program, const std::vector<std::string>& args) override;
  ProcessHandle StartWatchedProcess(const std::string& program,
                                    const std::vector<std::string>& args) override;
  bool WaitForProcess(ProcessHandle process, uint32_t timeout_ms) override;
  void ReleaseProcess(ProcessHandle process) override;
  // A restart is logged, not performed: a batch run must not start a copy of itself.
  bool RestartProgram(const std::vector<std::string>& argv) override;

  bool CreateSharedMemory(const std::string& name, size_t size, SharedMemory& out) override;
  void ReleaseSharedMemory(SharedMemory& block) override;

  LockResult AcquireInstanceLock(const std::string& name, LockHandle& out) override;
  void ReleaseInstanceLock(LockHandle lock) override;
  void ListenForActivation(const std::string& name) override;
  bool ActivateOtherInstance(const std::string& name) override;

  // --- test access ------------------------------------------------------------------------
  struct ShownDialog {
    std::string caption;
    std::string text;
  };
  struct MemoryWindow {
    WindowOptions options;  // as created, with later frame changes
    WindowState state;
    std::string caption;
    std::vector<uint8_t> pixels;  // client area, 4 bytes a pixel, width * 4 a row
    uint64_t presents = 0;
    uint64_t clears = 0;
    int32_t opacity = 255;
    std::vector<ShapeRect> shape;  // empty = the whole window
    WindowOrder order = WindowOrder::kTop;
    WindowHandle behind = kNoWindow;
    int32_t flash_count = 0;     // the last flash request
    int32_t flash_interval = 0;  // ...
    int32_t min_width = 0;       // size limits (0 = none)
    int32_t min_height = 0;
    int32_t max_width = 0;
    int32_t max_height = 0;
    DisplayMode full_screen_mode;  // while full-screen
    int32_t windowed_x = 0;        // client rectangle to come back to from maximised or full-screen
    int32_t windowed_y = 0;
    int32_t windowed_width = 0;
    int32_t windowed_height = 0;
    DragTest drag_test = nullptr;
    void* drag_context = nullptr;
  };
  // Event pumps (BeginInputFrame, PollEvent) made by a thread other than the one that made the
  // platform: only the main thread may pump.
  uint64_t off_thread_pumps() const { return off_thread_pumps_.load(); }
  // Read it once the threads that show dialogs are done.
  const std::vector<ShownDialog>& shown_dialogs() const { return shown_dialogs_; }
  bool fine_timer() const { return fine_timer_; }
  bool cursor_shown() const { return cursor_shown_; }
  bool screen_saver_allowed() const { return screen_saver_allowed_; }
  // Moves the virtual clock on, running the paced thread's passes that fall due and playing the
  // sound device's output for the time passed.
  void AdvanceClock(uint32_t ms);
  // False when the WAVE file asked for could not be created.
  bool audio_out_open() const;
  // Frames the sound device has played (the WAVE file's length).
  uint64_t audio_frames() const { return audio_frames_; }
  // Places the mouse cursor on the screen (frame-tick thread only).
  void SetScreenCursor(int32_t x, int32_t y) {
    screen_cursor_x_ = x;
    screen_cursor_y_ = y;
  }
  const std::map<WindowHandle, MemoryWindow>& windows() const { return windows_; }
  // Window of a tag, or nullptr.
  const MemoryWindow* FindWindowByTag(int32_t tag) const;
  const std::vector<std::string>& activation_requests() const { return activation_requests_; }
  const std::vector<std::string>& held_locks() const { return held_; }
  bool restart_requested() const { return restart_requested_; }
  // Whether the window's drag test takes the client pixel (x, y) (false without a test).
  bool DragsAt(WindowHandle window, int32_t x, int32_t y) const;
  // The current mode of a monitor (changed while a window is full-screen in another mode).
  MonitorInfo CurrentMonitor(int32_t index) const;

 private:
  WindowHandle HandleOfTag(int32_t tag) const;
  MemoryWindow* Find(WindowHandle window);
  // Resizes the memory surface (content kept at the top left) and queues the resize event.
  void SetClientRect(WindowHandle window, MemoryWindow& w, int32_t x, int32_t y, int32_t width,
                     int32_t height);
  void QueueEvent(EventKind kind, WindowHandle window, int32_t x = 0, int32_t y = 0);
  void CheckEventThread();

  // Moves the clock to elapsed ms since creation, playing the device's frames up to then
  // (pace_mutex_ held).
  void MoveClockTo(uint64_t elapsed);
  // Writes the WAVE header with the sizes of the frames written so far.
  void FinishAudioFile();

  HeadlessOptions options_;
  // The paced thread and the clock's advance (pace_mutex_ guards these and the sound device).
  std::mutex pace_mutex_;
  std::condition_variable pace_changed_;
  // Virtual milliseconds since creation (written under pace_mutex_, read anywhere).
  std::atomic<uint64_t> elapsed_ms_{0};
  bool paced_present_ = false;   // the paced thread runs
  bool paced_sleeping_ = false;  // ... and sleeps until paced_due_
  uint64_t paced_due_ = 0;
  AudioPull audio_pull_ = nullptr;  // the open device's source; null = silence
  void* audio_context_ = nullptr;
  uint64_t audio_frames_ = 0;  // frames played since creation
  std::FILE* audio_file_ = nullptr;
  std::vector<int16_t> audio_block_;
  bool fine_timer_ = false;
  bool cursor_shown_ = true;
  bool screen_saver_allowed_ = true;
  int32_t screen_cursor_x_ = 0;
  int32_t screen_cursor_y_ = 0;
  bool restart_requested_ = false;
  std::mutex dialogs_mutex_;  // dialogs can come from the frame worker thread
  std::vector<ShownDialog> shown_dialogs_;
  std::map<WindowHandle, MemoryWindow> windows_;
  WindowHandle next_window_ = 1;
  size_t next_scripted_ = 0;  // first timeline entry not yet released
  std::deque<PlatformEvent> events_;
  std::thread::id event_thread_ = std::this_thread::get_id();  // the main thread
  std::atomic<uint64_t> off_thread_pumps_{0};
  std::vector<std::string> held_;  // locks this instance holds, index + 1 = handle
  std::vector<std::string> listening_;
  std::vector<std::string> activation_requests_;
};
