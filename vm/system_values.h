// The system values: variable numbers 0-999 whose values the engine computes. Their numbers, the
// names scripts use, declared types and sizes and which of them an assignment may write are
// defined here once: the engine's getters and writes dispatch on these numbers, the compiler
// declares them in kqv.kbn and resolves their names, and the command reference lists them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/kbn_layout.h"

// The numbers the engine computes a value for, by name. Numbers of the table below without a
// name here read 0 (or the empty text) until the subsystem that owns them provides a value.
enum SystemValue : int32_t {
  kSysDate = 0,             // local date and time, then the same at start-up
  kSysTimer = 1,            // system time, then the four play-time timers
  kSysSoundEnabled = 4,     // sound is on
  kSysMemoryTotal = 5,      // physical memory in bytes
  kSysMemoryLoad = 6,       // memory load in percent
  kSysMemoryFree = 7,       // available physical memory in bytes
  kSysZero8 = 8,            // always 0
  kSysReadOnly = 9,         // the game folder is not writable
  kSysPi = 10,              // 3.141592653589793
  kSysDeveloper = 11,       // the project's developer mode switch
  kSysArgs = 12,            // command-line argument e
  kSysFileList = 14,        // entry e of the utility command's folder listing
  kSysFileListCount = 15,   // entries of the folder listing (writable)
  kSysLoopCounter = 48,     // iteration counter of the innermost loop
  kSys999 = 49,             // always 999
  kSysIndirectInt = 50,     // the integer element a reference designates (writable)
  kSysIndirectFloat = 51,   // ... floating element (writable)
  kSysIndirectText = 52,    // ... text element (writable)
  kSysParam = 53,           // integer parameter e of the current call (writable)
  kSysFloatParam = 54,      // floating parameter e (writable)
  kSysStringParam = 55,     // text parameter e
  kSysGiven = 56,           // parameter e of any type was given
  kSysGivenInt = 57,        // ... integer parameter e
  kSysGivenFloat = 58,      // ... floating parameter e
  kSysGivenString = 59,     // ... text parameter e
  kSysResult = 60,          // integer result e of the last call
  kSysFloatResult = 61,     // floating result e
  kSysStringResult = 62,    // text result e
  kSysResultGiven = 63,     // result e of any type was given
  kSysResultGivenInt = 64,  // ... integer result e
  kSysResultGivenFloat = 65,
  kSysResultGivenString = 66,
  kSysThreadParam = 67,  // integer start parameter e of the current thread
  kSysThreadFloatParam = 68,
  kSysThreadStringParam = 69,
  kSysIndirectType = 70,  // the type of the variable a reference designates
  kSysExeFolder = 103,
  kSysProjectFolder = 104,
  kSysSaveFolder = 105,
  kSysAppDataFolder = 106,
  kSysDocumentsFolder = 107,
  kSysEngineVersion = 108,  // always 555
  kSysFrameCount = 109,     // frame ticks so far (low 32 bits)
  kSysPassCount = 110,      // scheduler passes so far (low 32 bits)
  kSysPlayTime = 111,       // play-time timer 1
  kSysSaveBase = 112,       // user configuration: the save number base
  kSysDirectDrawing = 113,  // user configuration: the GPU drawing switch
  kSysDesktopDepth = 114,
  kSysDesktopWidth = 115,
  kSysDesktopHeight = 116,
  kSysMinimiseRequest = 117,     // window number + 1 whose minimise button was pressed (writable)
  kSysMaximiseRequest = 118,     // ... maximise button (writable)
  kSysCaptionDoubleClick = 119,  // ... caption double-clicked (writable)
  kSysCloseRequest = 120,        // ... close button pressed in close-button mode 0 (writable)
  kSysValue121Switch = 121,      // user configuration
  kSysMessageText = 122,         // the message accumulator's text (writable)
  kSysMessageMarks = 123,        // ... and its marks (writable)
  kSysThreadName = 125,          // name of the current thread
  kSysThreadCount = 126,         // nodes directly under the thread root
  kSysChar = 127,                // the one-byte text whose byte is e
  kSysLayerRoot = 128,           // names of the nodes the tree roots start with
  kSysSoundRoot = 129,
  kSysThreadGroup = 130,
  kSysMenuRoot = 131,
  kSysLastCommand = 132,  // last menu or window-menu command identifier (writable)
  // Per window e (0-3).
  kSysWindowExists = 133,
  kSysWindowVisible = 134,
  kSysWindowActive = 135,
  kSysWindowMouseX = 136,  // cursor position in the window, in game pixels
  kSysWindowMouseY = 137,
  kSysWindowMouseOffPicture = 138,
  kSysWindowMouseOutside = 139,
  kSysWindowWidth = 140,  // logical size
  kSysWindowHeight = 141,
  kSysWindowX = 142,  // the client area's top-left corner on the screen
  kSysWindowY = 143,
  // The key-state ranges: the input key map's entry k is addressed at base + k.
  kSysKeyFrames = 147,    // frames a key has been down (writable)
  kSysKeyPresses = 281,   // times a key went down (writable)
  kSysKeyNumber = 415,    // the key number of a map entry
  kSysNoValueFrom = 548,  // this number and above have no value
};

// Variable numbers below this one are system values; scripts' own variables follow.
inline constexpr int32_t kFirstUserVariable = 1000;

// The entries of the input key map that the key-state ranges address.
inline constexpr int32_t kKeyMapEntries = 129;

// One system value, or a range of consecutive ones that share their description.
struct SystemValueRow {
  int32_t number;         // the first number
  int32_t count;          // consecutive numbers the row covers
  std::string_view name;  // what scripts write; empty: reachable only as @number
  VarType type;
  int32_t size;   // elements of its single dimension; 0 = scalar
  bool writable;  // the assignment accepts it
  std::string_view doc;
};

// Sorted by number. Size 0 is a scalar; element indices above the size are refused by
// subscripting, so tables are sized by the elements they answer.
namespace system_value_rows {

constexpr VarType I = VarType::kInt;
constexpr VarType F = VarType::kFloat;
constexpr VarType S = VarType::kString;

inline constexpr SystemValueRow kRows[] = {
    {kSysDate, 1, "date", I, 16, false,
     "local date and time: 0 year, 1 month, 2 day, 3 weekday, 4 hour, 5 minute, 6 second, 7 ms; "
     "8-15 the same at start-up"},
    {kSysTimer, 1, "timer", I, 5, false, "0 system time in ms; 1-4 play-time timers 1-4 in ms"},
    {2, 1, "", I, 0, false, "video state"},
    {3, 1, "", I, 0, false, "video state"},
    {kSysSoundEnabled, 1, "sound_enabled", I, 0, false, "1 when sound is on"},
    {kSysMemoryTotal, 1, "memory_total", I, 0, false, "physical memory in bytes"},
    {kSysMemoryLoad, 1, "memory_load", I, 0, false, "memory load in percent"},
    {kSysMemoryFree, 1, "memory_free", I, 0, false, "available physical memory in bytes"},
    {kSysZero8, 1, "", I, 0, false, "0"},
    {kSysReadOnly, 1, "read_only", I, 0, false, "1 when the game folder is not writable"},
    {kSysPi, 1, "pi", F, 0, false, "3.141592653589793"},
    {kSysDeveloper, 1, "developer", I, 0, false, "the developer mode switch of the project"},
    {kSysArgs, 1, "args", S, 9, false, "command-line argument e (0 = the program)"},
    {13, 1, "", I, 0, false, "video state"},
    {kSysFileList, 1, "file_list", S, 8192, false,
     "entry e of the file list made by utility op=21"},
    {kSysFileListCount, 1, "file_list_count", I, 0, true, "number of entries of file_list"},
    {kSysLoopCounter, 1, "loop_counter", I, 0, false, "iteration of the innermost loop, from 1"},
    {kSys999, 1, "", I, 0, false, "999"},
    {kSysIndirectInt, 1, "ref_int", I, 0, true,
     "the integer element a reference designates: ref_int[&v] or ref_int[&v, i]"},
    {kSysIndirectFloat, 1, "ref_float", F, 0, true, "the floating element a reference designates"},
    {kSysIndirectText, 1, "ref_string", S, 0, true, "the string element a reference designates"},
    {kSysParam, 1, "param", I, 17, true, "integer parameter e of the current call, from 1"},
    {kSysFloatParam, 1, "fparam", F, 17, true, "floating parameter e of the current call"},
    {kSysStringParam, 1, "sparam", S, 17, false, "string parameter e of the current call"},
    {kSysGiven, 1, "given", I, 17, false, "1 when parameter e of any type was given"},
    {kSysGivenInt, 1, "given_int", I, 17, false, "1 when integer parameter e was given"},
    {kSysGivenFloat, 1, "given_float", I, 17, false, "1 when floating parameter e was given"},
    {kSysGivenString, 1, "given_string", I, 17, false, "1 when string parameter e was given"},
    {kSysResult, 1, "result", I, 17, false, "integer result e of the last call"},
    {kSysFloatResult, 1, "fresult", F, 17, false, "floating result e of the last call"},
    {kSysStringResult, 1, "sresult", S, 17, false, "string result e of the last call"},
    {kSysResultGiven, 1, "result_given", I, 17, false, "1 when result e of any type was given"},
    {kSysResultGivenInt, 1, "result_given_int", I, 17, false, "1 when integer result e was given"},
    {kSysResultGivenFloat, 1, "result_given_float", I, 17, false,
     "1 when floating result e was given"},
    {kSysResultGivenString, 1, "result_given_string", I, 17, false,
     "1 when string result e was given"},
    {kSysThreadParam, 1, "thread_param", I, 17, false,
     "integer start parameter e of the current thread"},
    {kSysThreadFloatParam, 1, "thread_fparam", F, 17, false,
     "floating start parameter e of the current thread"},
    {kSysThreadStringParam, 1, "thread_sparam", S, 17, false,
     "string start parameter e of the current thread"},
    {kSysIndirectType, 1, "var_type", I, 0, false,
     "type 0-3 of the variable a reference designates: var_type[&v]"},
    {kSysExeFolder, 1, "exe_folder", S, 0, false, "the program's folder"},
    {kSysProjectFolder, 1, "project_folder", S, 0, false, "the project folder"},
    {kSysSaveFolder, 1, "save_folder", S, 0, false, "the save folder"},
    {kSysAppDataFolder, 1, "appdata_folder", S, 0, false, "the user's application-data folder"},
    {kSysDocumentsFolder, 1, "documents_folder", S, 0, false, "the user's documents folder"},
    {kSysEngineVersion, 1, "engine_version", I, 0, false, "555"},
    {kSysFrameCount, 1, "frame_count", I, 0, false, "frame ticks so far (low 32 bits)"},
    {kSysPassCount, 1, "pass_count", I, 0, false, "scheduler passes so far (low 32 bits)"},
    {kSysPlayTime, 1, "play_time", I, 0, false, "play-time timer 1 in ms"},
    {kSysSaveBase, 1, "", I, 0, false, "user configuration"},
    {kSysDirectDrawing, 1, "", I, 0, false, "user configuration"},
    {kSysDesktopDepth, 1, "desktop_depth", I, 0, false, "desktop colour depth in bits"},
    {kSysDesktopWidth, 1, "desktop_width", I, 0, false, "desktop width"},
    {kSysDesktopHeight, 1, "desktop_height", I, 0, false, "desktop height"},
    {kSysMinimiseRequest, 1, "window_minimize_request", I, 0, true,
     "window number + 1 whose minimise button was pressed (write 0 to clear)"},
    {kSysMaximiseRequest, 1, "window_maximize_request", I, 0, true,
     "window number + 1 whose maximise button was pressed (write 0 to clear)"},
    {kSysCaptionDoubleClick, 1, "window_caption_dblclick", I, 0, true,
     "window number + 1 whose caption (a drag-mask area) was double-clicked, when the option "
     "is on and the screen is not maximised (write 0 to clear)"},
    {kSysCloseRequest, 1, "window_close_request", I, 0, true,
     "window number + 1 whose close button was pressed in close mode 0 (write 0 to clear)"},
    {kSysValue121Switch, 1, "", I, 0, false, "user configuration"},
    {kSysMessageText, 1, "message_text", S, 0, true, "the message text"},
    {kSysMessageMarks, 1, "message_marks", S, 0, true,
     "one mark per message character: 1 single-byte, 2 double-byte, E end"},
    {124, 1, "directx_version", I, 0, false, "graphics version found at start-up"},
    {kSysThreadName, 1, "thread_name", S, 0, false, "name of the current thread"},
    {kSysThreadCount, 1, "thread_count", I, 0, false, "nodes directly under the thread root"},
    {kSysChar, 1, "char", S, 256, false, "the one-byte text whose byte is e"},
    {kSysLayerRoot, 1, "layer_root", S, 0, false, "name of the main layer set (W0)"},
    {kSysSoundRoot, 1, "sound_root", S, 0, false, "name of the first sound node (S0)"},
    {kSysThreadGroup, 1, "thread_group", S, 0, false, "name of the thread group (empty)"},
    {kSysMenuRoot, 1, "menu_root", S, 0, false, "name of the first menu node (M0)"},
    {kSysLastCommand, 1, "menu_command", I, 0, true,
     "last menu or window-menu command identifier; 30001 = reset the window size, which the "
     "player asks for with Alt+Home (write 0 to clear)"},
    {kSysWindowExists, 1, "window_exists", I, 4, false, "1 when window e exists"},
    {kSysWindowVisible, 1, "window_visible", I, 4, false, "1 when window e is shown"},
    {kSysWindowActive, 1, "window_active", I, 4, false, "1 when window e has the keyboard focus"},
    {kSysWindowMouseX, 1, "window_mouse_x", I, 4, false, "cursor x in window e, in game pixels"},
    {kSysWindowMouseY, 1, "window_mouse_y", I, 4, false, "cursor y in window e, in game pixels"},
    {kSysWindowMouseOffPicture, 1, "window_mouse_off_picture", I, 4, false,
     "1 when the cursor is off window e's picture"},
    {kSysWindowMouseOutside, 1, "window_mouse_outside", I, 4, false,
     "1 when the cursor is outside window e"},
    {kSysWindowWidth, 1, "window_width", I, 4, false, "logical width of window e"},
    {kSysWindowHeight, 1, "window_height", I, 4, false, "logical height of window e"},
    {kSysWindowX, 1, "window_x", I, 4, false, "screen x of window e's client area"},
    {kSysWindowY, 1, "window_y", I, 4, false, "screen y of window e's client area"},
    {144, 1, "", I, 0, true, "input state"},
    {145, 1, "", I, 0, true, "gesture state"},
    {146, 1, "", I, 0, true, "gesture state"},
    {kSysKeyFrames, kKeyMapEntries, "", I, 0, true, "frame counter of a key"},
    {276, 1, "pad_up_frames", I, 16, true, "frame counter of joystick e's up direction"},
    {277, 1, "pad_down_frames", I, 16, true, "frame counter of joystick e's down direction"},
    {278, 1, "pad_left_frames", I, 16, true, "frame counter of joystick e's left direction"},
    {279, 1, "pad_right_frames", I, 16, true, "frame counter of joystick e's right direction"},
    {280, 1, "pad_button_frames", I, 512, true,
     "frame counter of joystick e / 32, button e % 32 + 1"},
    {kSysKeyPresses, kKeyMapEntries, "", I, 0, true, "press count of a key"},
    {410, 1, "pad_up_presses", I, 16, true, "press count of joystick e's up direction"},
    {411, 1, "pad_down_presses", I, 16, true, "press count of joystick e's down direction"},
    {412, 1, "pad_left_presses", I, 16, true, "press count of joystick e's left direction"},
    {413, 1, "pad_right_presses", I, 16, true, "press count of joystick e's right direction"},
    {414, 1, "pad_button_presses", I, 512, true,
     "press count of joystick e / 32, button e % 32 + 1"},
    // The key numbers cover one map entry fewer than the frame counters and press counts.
    {kSysKeyNumber, kKeyMapEntries - 1, "", I, 0, false, "key number of a map entry"},
    {543, 1, "pad_up_key", I, 16, false, "key number of joystick e's up direction"},
    {544, 1, "pad_down_key", I, 16, false, "key number of joystick e's down direction"},
    {545, 1, "pad_left_key", I, 16, false, "key number of joystick e's left direction"},
    {546, 1, "pad_right_key", I, 16, false, "key number of joystick e's right direction"},
    {547, 1, "pad_button_key", I, 512, false, "key number of joystick e / 32, button e % 32 + 1"},
};

}  // namespace system_value_rows

inline constexpr std::span<const SystemValueRow> kSystemValueRows = system_value_rows::kRows;

// The row that covers number, or null when the number has no system value.
constexpr const SystemValueRow* FindSystemValueRow(int32_t number) {
  for (const SystemValueRow& row : kSystemValueRows) {
    if (number < row.number) return nullptr;
    if (number < row.number + row.count) return &row;
  }
  return nullptr;
}

// Calls visit(number, row) for every number that has a system value, in order, each number of a
// range with the range's row.
template <typename Visit>
constexpr void ForEachSystemValue(Visit visit) {
  for (const SystemValueRow& row : kSystemValueRows) {
    for (int32_t k = 0; k < row.count; ++k) visit(row.number + k, row);
  }
}

// The values that reach a user variable through a reference instead of holding one of their own.
constexpr bool IsIndirectSystemValue(int32_t number) {
  return number == kSysIndirectInt || number == kSysIndirectFloat || number == kSysIndirectText ||
         number == kSysIndirectType;
}

namespace system_value_rows {

constexpr bool SortedAndDisjoint() {
  for (size_t i = 1; i < kSystemValueRows.size(); ++i) {
    const SystemValueRow& before = kSystemValueRows[i - 1];
    if (before.count < 1 || before.number + before.count > kSystemValueRows[i].number) return false;
  }
  return kSystemValueRows.back().number + kSystemValueRows.back().count == kSysNoValueFrom;
}
static_assert(SortedAndDisjoint(), "system value rows must be sorted, disjoint and end at 548");

}  // namespace system_value_rows
