// Headless backend: virtual time, memory windows, the scripted input timeline, logged and
// policy-answered dialogs, in-process instance locks.
#include "platform/headless/headless.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>

#include "platform/posix.h"

HeadlessPlatform::HeadlessPlatform(const HeadlessOptions& options) : options_(options) {
  // The timeline is sorted by frame so that BeginInputFrame can walk it with one cursor; a stable
  // sort keeps events of the same frame in the order the script gave them.
  std::stable_sort(
      options_.timeline.begin(), options_.timeline.end(),
      [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
  if (!options_.audio_out_host.empty()) {
    audio_file_ = std::fopen(options_.audio_out_host.c_str(), "wb");
    // Writing the header at once, while audio_frames_ is still 0, leaves the file position just
    // after the 44 header bytes, so the first samples land where the data chunk begins.
    if (audio_file_ != nullptr) FinishAudioFile();
  }
}

HeadlessPlatform::~HeadlessPlatform() {
  if (audio_file_ != nullptr) {
    FinishAudioFile();
    std::fclose(audio_file_);
  }
}

bool HeadlessPlatform::audio_out_open() const {
  // True when no audio file was asked for, or when the asked-for file could be opened.
  return options_.audio_out_host.empty() || audio_file_ != nullptr;
}

// --- clock, paced thread and sound device ---------------------------------------------------

namespace {

constexpr size_t kWaveHeaderSize = 44;
constexpr size_t kAudioBlockFrames = 1024;

}  // namespace

void HeadlessPlatform::AdvanceClock(uint32_t ms) {
  std::unique_lock<std::mutex> hold(pace_mutex_);
  // Example: the clock at 100 and ms 50 give a target of 150. With the paced thread asleep until
  // 120, the clock moves to 120 and wakes it. If it then sleeps until 160, that is past 150, so
  // the loop stops and the clock settles at 150.
  uint64_t target = elapsed_ms_ + ms;
  for (;;) {
    // A pass that is running finishes before time moves; then every pass due by the target runs
    // at its own millisecond.
    pace_changed_.wait(hold, [&] { return !paced_present_ || paced_sleeping_; });
    if (!paced_present_ || paced_due_ > target) break;
    // The max keeps the clock from moving back when the paced thread asked for a due time that has
    // already passed, such as a sleep of 0.
    MoveClockTo(std::max(paced_due_, elapsed_ms_.load()));
    paced_sleeping_ = false;
    pace_changed_.notify_all();
  }
  MoveClockTo(target);
}

void HeadlessPlatform::MoveClockTo(uint64_t elapsed) {
  // The frame count comes from the absolute elapsed time, not from ms added step by step, so
  // rounding never piles up. For example, 1500 ms at 44100 Hz gives 66150 frames.
  uint64_t frames = elapsed * static_cast<uint64_t>(options_.audio_rate) / 1000;
  if (audio_pull_ != nullptr || audio_file_ != nullptr) {
    // Frames are stereo, two int16 samples each, and are produced in blocks of at most 1024
    // frames. This runs with pace_mutex_ held, so the pull callback is called under that lock.
    audio_block_.resize(2 * kAudioBlockFrames);
    while (audio_frames_ < frames) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(frames - audio_frames_, kAudioBlockFrames));
      if (audio_pull_ != nullptr) {
        audio_pull_(audio_context_, audio_block_.data(), n);
      } else {
        // With a file but no device, silence is written, so the file's length always follows
        // virtual time.
        std::fill(audio_block_.begin(), audio_block_.begin() + 2 * n, int16_t{0});
      }
      if (audio_file_ != nullptr) {
        uint8_t bytes[4 * kAudioBlockFrames];
        for (size_t i = 0; i < 2 * n; ++i) {
          // Each sample is stored little-endian, whatever the host's byte order, as WAV requires:
          // 4 bytes per stereo frame.
          auto v = static_cast<uint16_t>(audio_block_[i]);
          bytes[2 * i] = static_cast<uint8_t>(v);
          bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        std::fwrite(bytes, 1, 4 * n, audio_file_);
      }
      audio_frames_ += n;
    }
  }
  // This is set even when nothing pulls or writes, so time that passes without a device is skipped
  // rather than produced later when a device opens.
  audio_frames_ = frames;
  elapsed_ms_ = elapsed;
}

void HeadlessPlatform::FinishAudioFile() {
  uint64_t data = audio_frames_ * 4;
  // The data size is capped so that the RIFF size, data plus 36, still fits in 32 bits: 0xffffffd3
  // + 36 = 0xfffffff7.
  uint32_t data32 = data > 0xffffffd3u ? 0xffffffd3u : static_cast<uint32_t>(data);
  // This is a 44-byte PCM WAVE header: format 1, two channels, 16 bits. Bytes not listed start at
  // zero.
  uint8_t header[kWaveHeaderSize] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                                     'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   2,   0};
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(4, data32 + 36);
  put32(24, static_cast<uint32_t>(options_.audio_rate));
  // The byte rate is the sample rate times 4 bytes per frame; for example, 48000 Hz gives 192000.
  put32(28, static_cast<uint32_t>(options_.audio_rate) * 4);
  header[32] = 4;   // block alignment
  header[34] = 16;  // bits
  std::memcpy(header + 36, "data", 4);
  put32(40, data32);
  // The header is rewritten in place with the current frame count each time this runs, so the file
  // is a valid WAV after every close, not only at the end.
  long end = std::ftell(audio_file_);
  std::fseek(audio_file_, 0, SEEK_SET);
  std::fwrite(header, 1, sizeof header, audio_file_);
  std::fflush(audio_file_);
  // This returns to the end so that later samples are appended after the data already written.
  // When nothing lies past the header, the position after the header write is already right.
  if (end > static_cast<long>(kWaveHeaderSize)) std::fseek(audio_file_, end, SEEK_SET);
}

void HeadlessPlatform::BeginPacedThread() {
  // The paced thread counts as running, not sleeping, so the next AdvanceClock waits until it
  // reaches SleepPaced.
  std::lock_guard<std::mutex> hold(pace_mutex_);
  paced_present_ = true;
  paced_sleeping_ = false;
}

void HeadlessPlatform::SleepPaced(uint32_t ms) {
  std::unique_lock<std::mutex> hold(pace_mutex_);
  // The due time is relative to virtual time. The thread never wakes by itself: only AdvanceClock
  // or AwaitPacedPass clears paced_sleeping_.
  paced_due_ = elapsed_ms_ + ms;
  paced_sleeping_ = true;
  pace_changed_.notify_all();
  pace_changed_.wait(hold, [&] { return !paced_sleeping_; });
}

void HeadlessPlatform::EndPacedThread() {
  std::lock_guard<std::mutex> hold(pace_mutex_);
  // Clearing both flags and notifying releases any AdvanceClock or AwaitPacedPass that is waiting
  // for this thread.
  paced_present_ = false;
  paced_sleeping_ = false;
  pace_changed_.notify_all();
}

void HeadlessPlatform::AwaitPacedPass() {
  // Runs exactly one pass of the paced thread without moving the clock. It waits for the thread to
  // sleep, wakes it, then waits for it to sleep again or end. It returns at once when no paced
  // thread exists.
  std::unique_lock<std::mutex> hold(pace_mutex_);
  pace_changed_.wait(hold, [&] { return !paced_present_ || paced_sleeping_; });
  if (!paced_present_) return;
  paced_sleeping_ = false;
  pace_changed_.notify_all();
  pace_changed_.wait(hold, [&] { return !paced_present_ || paced_sleeping_; });
}

AudioDeviceResult HeadlessPlatform::OpenAudioDevice(AudioPull pull, void* context, int32_t* rate) {
  // A configured failure is returned without touching *rate.
  if (options_.audio_failure != AudioDeviceResult::kOpened) return options_.audio_failure;
  std::lock_guard<std::mutex> hold(pace_mutex_);
  audio_pull_ = pull;
  audio_context_ = context;
  *rate = options_.audio_rate;
  return AudioDeviceResult::kOpened;
}

void HeadlessPlatform::CloseAudioDevice() {
  std::lock_guard<std::mutex> hold(pace_mutex_);
  audio_pull_ = nullptr;
  audio_context_ = nullptr;
  // The header is finished here, but the file stays open. Later clock moves keep writing silence
  // to it, and the destructor finishes it again.
  if (audio_file_ != nullptr) FinishAudioFile();
}

namespace {

// The DialogResult of button index i of a button set.
int ButtonResult(MessageBoxButtons buttons, int i) {
  switch (buttons) {
    case MessageBoxButtons::kOk:
      return kDialogOk;
    case MessageBoxButtons::kOkCancel:
      return i == 0 ? kDialogOk : kDialogCancel;
    case MessageBoxButtons::kYesNo:
      return i == 0 ? kDialogYes : kDialogNo;
    case MessageBoxButtons::kYesNoCancel:
      // Any index from 2 up is Cancel, and for OK/Cancel any index other than 0 is Cancel.
      return i == 0 ? kDialogYes : (i == 1 ? kDialogNo : kDialogCancel);
  }
  // Reached only for a value outside the enum's four cases.
  return kDialogOk;
}

// Splits a line into words separated by blanks.
std::vector<std::string_view> Words(std::string_view line) {
  // Only spaces and tabs separate words. Runs of blanks yield no empty words, and an empty line
  // yields none.
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal (optionally signed) or 0x-hexadecimal integer.
bool ParseInt(std::string_view word, int64_t& out) {
  bool negative = !word.empty() && word[0] == '-';
  // The sign comes first and then an optional 0x prefix, so "-0x10" gives -16. A bare "0x" is read
  // as decimal and fails.
  if (negative || (!word.empty() && word[0] == '+')) word.remove_prefix(1);
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (ec != std::errc() || end != word.data() + word.size() || word.empty()) return false;
  // Magnitudes above INT64_MAX are refused, so INT64_MIN itself cannot be written.
  if (value > static_cast<uint64_t>(INT64_MAX)) return false;
  out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return true;
}

bool ParseRanged(std::string_view word, int64_t low, int64_t high, int32_t& out) {
  int64_t value;
  // Both bounds are inclusive. Callers pass bounds within the int32 range, so the cast keeps the
  // value.
  if (!ParseInt(word, value) || value < low || value > high) return false;
  out = static_cast<int32_t>(value);
  return true;
}

bool ParseButton(std::string_view word, int32_t& out) {
  if (word == "left")
    out = kMouseLeft;
  else if (word == "right")
    out = kMouseRight;
  else if (word == "middle")
    out = kMouseMiddle;
  else
    return false;
  return true;
}

}  // namespace

bool ParseInputTimeline(std::string_view text, std::vector<ScriptedEvent>& out,
                        std::string& error) {
  // Each line is "FRAME EVENT ARGS"; '#' starts a comment and a trailing CR is dropped. Blank
  // lines are skipped but still counted for error messages. On failure, out keeps the events
  // parsed before the bad line.
  out.clear();
  // Mouse events go to the window the cursor last moved over, keys and text to the window last
  // activated; both start at window 0.
  int32_t pointer_window = 0;
  int32_t focus_window = 0;
  int32_t pointer_x = 0;
  int32_t pointer_y = 0;
  size_t line_number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    size_t hash = line.find('#');
    std::string_view content = line.substr(0, hash);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    std::vector<std::string_view> w = Words(content);
    if (w.empty()) continue;
    auto fail = [&](const char* why) {
      error = "input timeline line " + std::to_string(line_number) + ": " + why;
      return false;
    };
    int64_t frame;
    if (!ParseInt(w[0], frame) || frame < 1) return fail("the frame must be a number from 1");
    if (w.size() < 2) return fail("an event name is missing");
    ScriptedEvent s;
    s.frame = static_cast<uint64_t>(frame);
    PlatformEvent& e = s.event;
    std::string_view name = w[1];
    size_t argc = w.size() - 2;
    // Callers check argc before calling this, and || short-circuits, so w[2] exists whenever it is
    // read.
    auto window_arg = [&](int32_t& tag) { return ParseRanged(w[2], 0, 3, tag); };
    if (name == "move") {
      if (argc != 3 || !window_arg(s.window_tag) || !ParseRanged(w[3], INT32_MIN, INT32_MAX, e.x) ||
          !ParseRanged(w[4], INT32_MIN, INT32_MAX, e.y)) {
        return fail("move takes a window (0-3) and a client position X Y");
      }
      e.kind = EventKind::kMouseMove;
      // Later down, up, wheel and drop lines carry no position and reuse this one. For example,
      // "10 move 1 40 20" then "11 down left" presses on tag 1 at (40, 20).
      pointer_window = s.window_tag;
      pointer_x = e.x;
      pointer_y = e.y;
    } else if (name == "down" || name == "up") {
      if (argc != 1 || !ParseButton(w[2], e.code)) return fail("buttons are left, right, middle");
      e.kind = name == "down" ? EventKind::kMouseDown : EventKind::kMouseUp;
      s.window_tag = pointer_window;
      e.x = pointer_x;
      e.y = pointer_y;
    } else if (name == "wheel") {
      if (argc != 1 || !ParseRanged(w[2], INT32_MIN, INT32_MAX, e.code)) {
        return fail("wheel takes a signed delta");
      }
      e.kind = EventKind::kWheel;
      s.window_tag = pointer_window;
      e.x = pointer_x;
      e.y = pointer_y;
    } else if (name == "key-down" || name == "key-up") {
      if (argc != 1 || !ParseRanged(w[2], 1, 255, e.code)) {
        return fail("keys are virtual-key codes 1-255");
      }
      e.kind = name == "key-down" ? EventKind::kKeyDown : EventKind::kKeyUp;
      s.window_tag = focus_window;
    } else if (name == "text") {
      // The text is the rest of the line after the word "text", with one blank skipped and inner
      // spaces kept, so "5 text a  b" types "a  b". A '#' ends it like any comment.
      size_t at = content.find("text") + 4;
      if (at < content.size() && (content[at] == ' ' || content[at] == '\t')) ++at;
      if (argc == 0) return fail("text takes the typed text");
      e.kind = EventKind::kText;
      // The script is UTF-8; the event carries Shift-JIS.
      e.text = Utf8ToSjis(content.substr(at));
      s.window_tag = focus_window;
    } else if (name == "activate" || name == "deactivate" || name == "close" ||
               name == "caption-double-click" || name == "reset-size") {
      if (argc != 1 || !window_arg(s.window_tag)) return fail("the window must be 0-3");
      e.kind = name == "activate"               ? EventKind::kActivate
               : name == "deactivate"           ? EventKind::kDeactivate
               : name == "close"                ? EventKind::kClose
               : name == "caption-double-click" ? EventKind::kCaptionDoubleClick
                                                : EventKind::kSystemCommand;
      // reset-size is sent as a system command carrying kCommandResetWindowSize.
      if (name == "reset-size") e.code = kCommandResetWindowSize;
      // Only activate moves the focus window; deactivate leaves later keys and text going to the
      // same tag.
      if (name == "activate") focus_window = s.window_tag;
    } else if (name == "drop") {
      if (argc == 0) return fail("drop takes one or more paths");
      e.kind = EventKind::kDrop;
      // Each word is one path, so a path here cannot hold blanks.
      for (size_t i = 2; i < w.size(); ++i) e.paths.push_back(Utf8ToSjis(w[i]));
      s.window_tag = pointer_window;
    } else if (name == "pad") {
      if (argc < 2 || !ParseRanged(w[2], 0, 15, e.code)) return fail("pads are numbered 0-15");
      // w[3] is read only after argc < 2 has been ruled out.
      if (w[3] == "axis") {
        // The pad number goes in e.code and the axis values in e.x and e.y.
        if (argc != 4 || !ParseRanged(w[4], 0, 65535, e.x) || !ParseRanged(w[5], 0, 65535, e.y)) {
          return fail("pad axis takes X and Y from 0 to 65535");
        }
        e.kind = EventKind::kPadAxis;
      } else if (w[3] == "button") {
        if (argc != 4 || !ParseRanged(w[4], 1, 32, e.detail) || (w[5] != "down" && w[5] != "up")) {
          return fail("pad button takes a button 1-32 and down or up");
        }
        e.kind = EventKind::kPadButton;
        // The button number goes in e.detail, and e.x carries the state: 1 for down, 0 for up.
        e.x = w[5] == "down" ? 1 : 0;
      } else {
        return fail("pad events are axis or button");
      }
    } else {
      return fail("unknown event");
    }
    out.push_back(std::move(s));
  }
  return true;
}

// --- dialogs -----------------------------------------------------------------------------------

int HeadlessPlatform::ShowMessageBox(const MessageBoxDesc& box) {
  LogDialogText(box.caption, box.text);
  {
    // Dialogs are recorded under their own mutex so that they can be shown from any thread.
    std::lock_guard<std::mutex> lock(dialogs_mutex_);
    shown_dialogs_.push_back({box.caption, box.text});
  }
  if (options_.dialog_answer != 0) return options_.dialog_answer;
  // Without a configured answer, the default button's result is returned; for example,
  // Yes/No/Cancel with default 1 gives kDialogNo.
  return ButtonResult(box.buttons, box.default_button);
}

void HeadlessPlatform::RunErrorDialog(const ErrorDialogDesc& dialog, void (*)(void*), void*) {
  // Nobody presses Edit in a headless run: the dialog is logged and Quit is taken.
  LogDialogText(dialog.title, dialog.text);
  // The edit callback and its context are ignored.
  std::lock_guard<std::mutex> lock(dialogs_mutex_);
  shown_dialogs_.push_back({dialog.title, dialog.text});
}

// --- memory windows ------------------------------------------------------------------------------

WindowHandle HeadlessPlatform::CreateWindow(const WindowOptions& options) {
  if (options.client_width <= 0 || options.client_height <= 0) return kNoWindow;
  MemoryWindow window;
  window.options = options;
  window.caption = options.caption;
  const DesktopInfo& desktop = options_.desktop;
  // For a centred window, a 1920-pixel-wide desktop and a 640-pixel client give x = 640.
  window.state.x = options.x == kCentred ? (desktop.width - options.client_width) / 2 : options.x;
  window.state.y = options.y == kCentred ? (desktop.height - options.client_height) / 2 : options.y;
  window.state.client_width = options.client_width;
  window.state.client_height = options.client_height;
  window.state.visible = options.visible;
  // Memory pixels are 4 bytes each, tightly packed, and start at zero.
  window.pixels.assign(static_cast<size_t>(options.client_width) * options.client_height * 4, 0);
  // Handles come from a counter that is never reset, so a destroyed window's handle is not handed
  // out again.
  WindowHandle handle = next_window_++;
  windows_.emplace(handle, std::move(window));
  return handle;
}

void HeadlessPlatform::DestroyWindow(WindowHandle window) {
  // An unknown handle is ignored.
  windows_.erase(window);
}

void HeadlessPlatform::ShowWindow(WindowHandle window, bool show) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.state.visible = show;
}

void HeadlessPlatform::MoveWindow(WindowHandle window, int32_t x, int32_t y) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.state.x = x;
  it->second.state.y = y;
  // A move is reported back as a kMove event, as a window system would. Show and caption changes
  // queue nothing.
  QueueEvent(EventKind::kMove, window, x, y);
}

void HeadlessPlatform::ResizeWindow(WindowHandle window, int32_t client_width,
                                    int32_t client_height) {
  MemoryWindow* w = Find(window);
  if (w == nullptr || client_width <= 0 || client_height <= 0) return;
  // The size changes and the current position is kept.
  SetClientRect(window, *w, w->state.x, w->state.y, client_width, client_height);
}

void HeadlessPlatform::SetWindowCaption(WindowHandle window, std::string_view caption) {
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.caption = std::string(caption);
}

void HeadlessPlatform::RaiseWindow(WindowHandle window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.state.minimised = false;
  // Exactly one window ends up focused: the raised one.
  for (auto& [handle, w] : windows_) w.state.focused = handle == window;
}

bool HeadlessPlatform::GetWindowState(WindowHandle window, WindowState& state) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  state = it->second.state;
  // The caption comes from the window's own field, which SetWindowCaption keeps up to date.
  state.caption = it->second.caption;
  return true;
}

bool HeadlessPlatform::Present(WindowHandle window, const PixelView& picture,
                               std::span<const PresentRect> rects) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return false;
  MemoryWindow& w = it->second;
  for (PresentRect r : rects) {
    // A rect is skipped when ClipPresentRect returns false.
    if (!ClipPresentRect(r, picture.width, picture.height, w.state.client_width,
                         w.state.client_height)) {
      continue;
    }
    for (int32_t y = 0; y < r.height; ++y) {
      // The source rows step by picture.stride. The destination rows step by client_width * 4,
      // because the memory window has no padding.
      const uint8_t* src = picture.pixels + static_cast<size_t>(r.src_y + y) * picture.stride +
                           static_cast<size_t>(r.src_x) * 4;
      uint8_t* dst =
          w.pixels.data() + (static_cast<size_t>(r.dst_y + y) * w.state.client_width + r.dst_x) * 4;
      std::memcpy(dst, src, static_cast<size_t>(r.width) * 4);
    }
  }
  // Presents are counted even when every rect was skipped or none was given.
  ++w.presents;
  return true;
}

const HeadlessPlatform::MemoryWindow* HeadlessPlatform::FindWindowByTag(int32_t tag) const {
  WindowHandle handle = HandleOfTag(tag);
  auto it = windows_.find(handle);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowHandle HeadlessPlatform::HandleOfTag(int32_t tag) const {
  for (const auto& [handle, w] : windows_) {
    // A negative tag never matches. Otherwise the first window found in map order with that tag
    // wins.
    if (w.options.tag == tag && tag >= 0) return handle;
  }
  return kNoWindow;
}

// --- events
// ----------------------------------------------------------------------------------------

void HeadlessPlatform::CheckEventThread() {
  // Window events belong to the thread that made the platform, as a real window system's do.
  if (std::this_thread::get_id() != event_thread_) ++off_thread_pumps_;
}

void HeadlessPlatform::BeginInputFrame(uint64_t tick) {
  CheckEventThread();
  // Every event due by this tick is queued, including those from frames that were skipped. The
  // sorted timeline lets the loop stop at the first later event.
  while (next_scripted_ < options_.timeline.size() &&
         options_.timeline[next_scripted_].frame <= tick) {
    const ScriptedEvent& s = options_.timeline[next_scripted_++];
    PlatformEvent e = s.event;
    // The tag is resolved when the event is delivered, so a tag whose window does not exist yet
    // gives kNoWindow.
    e.window = HandleOfTag(s.window_tag);
    events_.push_back(std::move(e));
  }
}

bool HeadlessPlatform::PollEvent(PlatformEvent& event) {
  CheckEventThread();
  if (events_.empty()) return false;
  // Events come out first in, first out.
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

// --- system
// ------------------------------------------------------------------------------------------

ProcessorInfo HeadlessPlatform::Processor() {
  ProcessorInfo info;
  info.count = options_.processors;
  info.name = "headless";
#if defined(__x86_64__) || defined(__i386__)
  // The feature flags come from the real host CPU. On other architectures they keep their
  // defaults.
  info.mmx = __builtin_cpu_supports("mmx");
  info.sse = __builtin_cpu_supports("sse");
  info.sse2 = __builtin_cpu_supports("sse2");
#endif
  return info;
}

MemoryInfo HeadlessPlatform::Memory() {
  // Fixed figures: a headless run must not depend on the machine's load.
  return MemoryInfo{uint64_t{8} << 30, uint64_t{4} << 30};
}

std::string HeadlessPlatform::SpecialFolderHost(SpecialFolder folder) {
  const std::string& configured =
      folder == SpecialFolder::kAppData ? options_.app_data_host : options_.documents_host;
  return configured.empty() ? XdgFolderHost(folder) : configured;
}

std::string HeadlessPlatform::ExecutableHost() {
  // An empty setting falls back to the path of the running program.
  return options_.executable_host.empty() ? RunningProgramHost() : options_.executable_host;
}

// --- processes and shared memory: the host's -----------------------------------------------------

bool HeadlessPlatform::StartProcess(const std::string& program,
                                    const std::vector<std::string>& args) {
  return StartDetachedProcess(program, args);
}

ProcessHandle HeadlessPlatform::StartWatchedProcess(const std::string& program,
                                                    const std::vector<std::string>& args) {
  return StartChildProcess(program, args);
}

bool HeadlessPlatform::WaitForProcess(ProcessHandle process, uint32_t timeout_ms) {
  return WaitForChildProcess(process, timeout_ms);
}

void HeadlessPlatform::ReleaseProcess(ProcessHandle process) {
  ReleaseChildProcess(process);
}

bool HeadlessPlatform::CreateSharedMemory(const std::string& name, size_t size, SharedMemory& out) {
  return CreateSharedBlock(name, size, out);
}

void HeadlessPlatform::ReleaseSharedMemory(SharedMemory& block) {
  ReleaseSharedBlock(block);
}

bool HeadlessPlatform::RestartProgram(const std::vector<std::string>& argv) {
  // Nothing is restarted: the request is recorded, the arguments are printed to stderr, and
  // success is reported.
  restart_requested_ = true;
  std::string line = "vornik: restart requested:";
  for (const std::string& a : argv) line += " " + a;
  std::fprintf(stderr, "%s\n", line.c_str());
  return true;
}

// --- instance locks
// --------------------------------------------------------------------------------

LockResult HeadlessPlatform::AcquireInstanceLock(const std::string& name, LockHandle& out) {
  out = kNoLock;
  // Names configured as held elsewhere are always refused, and so is a name this platform already
  // holds.
  if (options_.locks_held_elsewhere.count(name) != 0) return LockResult::kHeldElsewhere;
  for (const std::string& held : held_) {
    if (held == name) return LockResult::kHeldElsewhere;
  }
  // Reuse a released slot so that handles stay small.
  for (size_t i = 0; i < held_.size(); ++i) {
    if (held_[i].empty()) {
      held_[i] = name;
      // A handle is its slot index plus one. For example, "a" and "b" get 1 and 2; after 1 is
      // released, "c" gets 1.
      out = static_cast<LockHandle>(i + 1);
      return LockResult::kTaken;
    }
  }
  held_.push_back(name);
  out = static_cast<LockHandle>(held_.size());
  return LockResult::kTaken;
}

void HeadlessPlatform::ReleaseInstanceLock(LockHandle lock) {
  // Out-of-range handles are ignored. A cleared slot becomes free for the next acquire.
  if (lock > 0 && static_cast<size_t>(lock) <= held_.size()) held_[lock - 1].clear();
}

void HeadlessPlatform::ListenForActivation(const std::string& name) {
  // This is only recorded; nothing ever calls back.
  listening_.push_back(name);
}

bool HeadlessPlatform::ActivateOtherInstance(const std::string& name) {
  activation_requests_.push_back(name);
  // The request is recorded, and it succeeds only for names configured as held elsewhere.
  return options_.locks_held_elsewhere.count(name) != 0;
}
