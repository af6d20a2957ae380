// The services the engine needs from the operating system, in the engine's own terms. Two
// backends implement it: platform/headless (virtual clock, memory windows, scripted input and
// dialog answers; deterministic) and platform/sdl (SDL2). Nothing outside platform/ includes SDL,
// FreeType or OS headers. Texts crossing this interface are Shift-JIS unless a name says Utf8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Buttons and icons of a message box, after the original's MB_* values.
enum class MessageBoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MessageBoxIcon { kNone, kInformation, kWarning, kError, kQuestion };

// The button a message box or dialog returned, numbered as the original's ID* values.
enum DialogResult : int { kDialogOk = 1, kDialogCancel = 2, kDialogYes = 6, kDialogNo = 7 };

struct MessageBoxSpec {
  std::string caption;  // Shift-JIS; empty = no caption
  std::string text;     // Shift-JIS
  MessageBoxButtons buttons = MessageBoxButtons::kOk;
  MessageBoxIcon icon = MessageBoxIcon::kNone;
  int default_button = 0;  // 0-based index of the default button
};

// The error dialog: a read-only text with an optional Edit button and a Quit button.
struct ErrorDialogSpec {
  std::string title;  // Shift-JIS
  std::string text;   // Shift-JIS, "\n" line breaks
  enum class EditButton { kAbsent, kDisabled, kEnabled } edit = EditButton::kAbsent;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- time -------------------------------------------------------------------------------
  // Milliseconds of the system timer; wraps around at 2^32 like the original's clock.
  virtual uint32_t NowMs() = 0;
  // Sleeps at least ms milliseconds (the headless clock advances by exactly ms).
  virtual void SleepMs(uint32_t ms) = 0;
  // Asks for the finest timer resolution (true) or restores the default (false).
  virtual void SetFineTimer(bool fine) = 0;

  // --- dialogs ----------------------------------------------------------------------------
  // Shows a modal message box and returns the DialogResult of the pressed button. Every text is
  // also written to standard error as UTF-8.
  virtual int ShowMessageBox(const MessageBoxSpec& spec) = 0;
  // Runs the error dialog. edit_pressed is called each time Edit is pressed (the dialog stays
  // open); the call returns when Quit is pressed.
  virtual void RunErrorDialog(const ErrorDialogSpec& spec, void (*edit_pressed)(void* context),
                              void* context) = 0;

  // --- processes --------------------------------------------------------------------------
  // The program registered to open the file at path (Shift-JIS engine path), or empty.
  virtual std::string AssociatedProgram(std::string_view path) = 0;
  // Starts program with an argument vector (never through a shell). Returns false on failure.
  virtual bool StartProcess(const std::string& program, const std::vector<std::string>& args) = 0;
};

// Text conversion at the platform boundary (CP932 <-> UTF-8). Bytes that do not convert are
// replaced by '?'.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

// Writes a block of text (Shift-JIS) to standard error as UTF-8, followed by a blank line.
void LogDialogText(std::string_view caption_sjis, std::string_view text_sjis);

// Binds the calling thread to one processor (0-based) so that row workers spread over the
// processors. Returns false where the platform cannot (the thread then runs anywhere).
bool PinCurrentThreadToProcessor(int processor);
