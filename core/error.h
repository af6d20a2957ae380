// The numbered error reporter: catalogue texts, built-in texts, the script-position prefix, safe
// formatting of the caller's arguments, the error dialog (first report only) and the end request.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct Engine;

// One argument of a report: every number travels as a signed 64-bit integer, every text as a
// Shift-JIS string. The formatter prints each by its real type, whatever the conversion says.
struct ErrorArg {
  ErrorArg(int64_t n) : is_text(false), number(n) {}
  ErrorArg(int32_t n) : is_text(false), number(n) {}
  ErrorArg(uint32_t n) : is_text(false), number(n) {}
  ErrorArg(std::string_view t) : is_text(true), text(t) {}
  ErrorArg(const char* t) : is_text(true), text(t) {}
  ErrorArg(const std::string& t) : is_text(true), text(t) {}

  bool is_text;
  int64_t number = 0;
  std::string_view text;
};

// The error catalogue loaded from kqbin\kqe.kbn: texts point into the kept file image.
struct ErrorCatalogue {
  std::vector<uint8_t> image;           // the whole file, kept for the run
  std::vector<int32_t> codes;           // in file order
  std::vector<std::string_view> texts;  // parallel to codes, pointing into image
};

// Reporter state (main thread).
struct ErrorState {
  ErrorCatalogue catalogue;
  std::atomic<int8_t> end_request{0};  // 1 = stop the VM and the frame tick; set by every report
  bool stop_reported = false;          // a report with end value 1 was made (the exit status is 1)
  bool dialog_shown = false;           // the first report reached the dialog; never cleared
  std::string title;                   // dialog title (Shift-JIS)
  std::string position_file;           // error position: script source file name, empty = none
  int32_t position_line = 1;           // error position: source line, 1 when there is none
  std::string last_text;               // the last formatted report (Shift-JIS), for tests and logs
  int32_t last_code = 0;               // the code of the last report
};

// Sets the initial dialog title.
void InitErrorState(ErrorState& state);

// Reports code with end value end_value (0 continue, 1 stop). The At forms prefix the current
// script position when a script thread is running.
void ReportError(Engine& engine, int32_t code, int8_t end_value,
                 std::initializer_list<ErrorArg> args = {});
void ReportErrorAt(Engine& engine, int32_t code, int8_t end_value,
                   std::initializer_list<ErrorArg> args = {});

// The text for code: the catalogue's first entry, replaced by the built-in text for the built-in
// codes, or the internal-error default text (Shift-JIS).
std::string LookupErrorText(const Engine& engine, int32_t code);

// Parses a catalogue file image into state.catalogue. Returns false for a malformed image (the
// entries read before the fault are kept).
bool ParseErrorCatalogue(ErrorCatalogue& catalogue, std::vector<uint8_t> image);

// Loads kqbin\kqe.kbn through the file sources. Returns 0, or -1 after reporting the failure.
int LoadErrorCatalogue(Engine& engine);

// printf-style formatting that substitutes only the conversions it has arguments for, never
// reading past them; every argument is printed by its real type. Conversions without an argument
// are kept as written. The result is cut to at most max_bytes - 1 bytes.
std::string FormatSafe(std::string_view format, std::initializer_list<ErrorArg> args,
                       size_t max_bytes);

// The start-up message box: a system-modal box with an OK button (no owner). It does not touch
// the end request. Texts are Shift-JIS.
void ShowStartupMessage(Engine& engine, std::string_view caption, std::string_view format,
                        std::initializer_list<ErrorArg> args = {});

// The argument vector that opens path at line in the editor program (the known editors' own
// line options; any other program gets the path alone).
std::vector<std::string> EditorArguments(std::string_view program, std::string_view path,
                                         int32_t line);

// The error dialog's Edit button: opens the error position's script in the program associated
// with it. context is the Engine.
void OpenErrorPositionInEditor(void* context);

// The trace hook: diagnostic lines that record nothing (kept for the places that emit them).
inline void Trace(std::string_view, std::string_view) {}
