// The command table, the system values, the input key map and the system error texts.
#include "tools/vornikc/commands.h"

#include <algorithm>

namespace vornikc {
namespace {

// --- system values ------------------------------------------------------------------------------

constexpr auto I = ValueType::kInt;
constexpr auto F = ValueType::kFloat;
constexpr auto S = ValueType::kString;

// Sorted by number. Size 0 is a scalar; element indices above the size are refused by
// subscripting, so tables are sized by the elements they answer.
constexpr SystemValueRow kSystemValues[] = {
    {0, "date", I, 16, false,
     "local date and time: 0 year, 1 month, 2 day, 3 weekday, 4 hour, 5 minute, 6 second, 7 ms; "
     "8-15 the same at start-up"},
    {1, "timer", I, 5, false, "0 system time in ms; 1-4 play-time timers 1-4 in ms"},
    {2, "", I, 0, false, "video state"},
    {3, "", I, 0, false, "video state"},
    {4, "sound_enabled", I, 0, false, "1 when sound is on"},
    {5, "memory_total", I, 0, false, "physical memory in bytes"},
    {6, "memory_load", I, 0, false, "memory load in percent"},
    {7, "memory_free", I, 0, false, "available physical memory in bytes"},
    {8, "", I, 0, false, "0"},
    {9, "read_only", I, 0, false, "1 when the game folder is not writable"},
    {10, "pi", F, 0, false, "3.141592653589793"},
    {11, "developer", I, 0, false, "the developer mode switch of the project"},
    {12, "args", S, 9, false, "command-line argument e (0 = the program)"},
    {13, "", I, 0, false, "video state"},
    {14, "file_list", S, 8192, false, "entry e of the file list made by utility op=21"},
    {15, "file_list_count", I, 0, true, "number of entries of file_list"},
    {48, "loop_counter", I, 0, false, "iteration of the innermost loop, from 1"},
    {49, "", I, 0, false, "999"},
    {50, "ref_int", I, 0, true,
     "the integer element a reference designates: ref_int[&v] or ref_int[&v, i]"},
    {51, "ref_float", F, 0, true, "the floating element a reference designates"},
    {52, "ref_string", S, 0, true, "the string element a reference designates"},
    {53, "param", I, 17, true, "integer parameter e of the current call, from 1"},
    {54, "fparam", F, 17, true, "floating parameter e of the current call"},
    {55, "sparam", S, 17, false, "string parameter e of the current call"},
    {56, "given", I, 17, false, "1 when parameter e of any type was given"},
    {57, "given_int", I, 17, false, "1 when integer parameter e was given"},
    {58, "given_float", I, 17, false, "1 when floating parameter e was given"},
    {59, "given_string", I, 17, false, "1 when string parameter e was given"},
    {60, "result", I, 17, false, "integer result e of the last call"},
    {61, "fresult", F, 17, false, "floating result e of the last call"},
    {62, "sresult", S, 17, false, "string result e of the last call"},
    {63, "result_given", I, 17, false, "1 when result e of any type was given"},
    {64, "result_given_int", I, 17, false, "1 when integer result e was given"},
    {65, "result_given_float", I, 17, false, "1 when floating result e was given"},
    {66, "result_given_string", I, 17, false, "1 when string result e was given"},
    {67, "thread_param", I, 17, false, "integer start parameter e of the current thread"},
    {68, "thread_fparam", F, 17, false, "floating start parameter e of the current thread"},
    {69, "thread_sparam", S, 17, false, "string start parameter e of the current thread"},
    {70, "var_type", I, 0, false, "type 0-3 of the variable a reference designates: var_type[&v]"},
    {103, "exe_folder", S, 0, false, "the program's folder"},
    {104, "project_folder", S, 0, false, "the project folder"},
    {105, "save_folder", S, 0, false, "the save folder"},
    {106, "appdata_folder", S, 0, false, "the user's application-data folder"},
    {107, "documents_folder", S, 0, false, "the user's documents folder"},
    {108, "engine_version", I, 0, false, "555"},
    {109, "frame_count", I, 0, false, "frame ticks so far (low 32 bits)"},
    {110, "pass_count", I, 0, false, "scheduler passes so far (low 32 bits)"},
    {111, "play_time", I, 0, false, "play-time timer 1 in ms"},
    {112, "", I, 0, false, "user configuration"},
    {113, "", I, 0, false, "user configuration"},
    {114, "desktop_depth", I, 0, false, "desktop colour depth in bits"},
    {115, "desktop_width", I, 0, false, "desktop width"},
    {116, "desktop_height", I, 0, false, "desktop height"},
    {117, "window_minimize_request", I, 0, true,
     "window number + 1 whose minimise button was pressed (write 0 to clear)"},
    {118, "window_maximize_request", I, 0, true,
     "window number + 1 whose maximise button was pressed (write 0 to clear)"},
    {119, "window_caption_dblclick", I, 0, true,
     "window number + 1 whose caption (a drag-mask area) was double-clicked, when the option "
     "is on and the screen is not maximised (write 0 to clear)"},
    {120, "window_close_request", I, 0, true,
     "window number + 1 whose close button was pressed in close mode 0 (write 0 to clear)"},
    {121, "", I, 0, false, "user configuration"},
    {122, "message_text", S, 0, true, "the message text"},
    {123, "message_marks", S, 0, true,
     "one mark per message character: 1 single-byte, 2 double-byte, E end"},
    {124, "directx_version", I, 0, false, "graphics version found at start-up"},
    {125, "thread_name", S, 0, false, "name of the current thread"},
    {126, "thread_count", I, 0, false, "nodes directly under the thread root"},
    {127, "char", S, 256, false, "the one-byte text whose byte is e"},
    {128, "layer_root", S, 0, false, "name of the main layer set (W0)"},
    {129, "sound_root", S, 0, false, "name of the first sound node (S0)"},
    {130, "thread_group", S, 0, false, "name of the thread group (empty)"},
    {131, "menu_root", S, 0, false, "name of the first menu node (M0)"},
    {132, "menu_command", I, 0, true,
     "last menu or window-menu command identifier; 30001 = reset the window size, which the "
     "player asks for with Alt+Home (write 0 to clear)"},
    {133, "window_exists", I, 4, false, "1 when window e exists"},
    {134, "window_visible", I, 4, false, "1 when window e is shown"},
    {135, "window_active", I, 4, false, "1 when window e has the keyboard focus"},
    {136, "window_mouse_x", I, 4, false, "cursor x in window e, in game pixels"},
    {137, "window_mouse_y", I, 4, false, "cursor y in window e, in game pixels"},
    {138, "window_mouse_off_picture", I, 4, false, "1 when the cursor is off window e's picture"},
    {139, "window_mouse_outside", I, 4, false, "1 when the cursor is outside window e"},
    {140, "window_width", I, 4, false, "logical width of window e"},
    {141, "window_height", I, 4, false, "logical height of window e"},
    {142, "window_x", I, 4, false, "screen x of window e's client area"},
    {143, "window_y", I, 4, false, "screen y of window e's client area"},
    {144, "", I, 0, true, "input state"},
    {145, "", I, 0, true, "gesture state"},
    {146, "", I, 0, true, "gesture state"},
    {276, "pad_up_frames", I, 16, true, "frame counter of joystick e's up direction"},
    {277, "pad_down_frames", I, 16, true, "frame counter of joystick e's down direction"},
    {278, "pad_left_frames", I, 16, true, "frame counter of joystick e's left direction"},
    {279, "pad_right_frames", I, 16, true, "frame counter of joystick e's right direction"},
    {280, "pad_button_frames", I, 512, true, "frame counter of joystick e / 32, button e % 32 + 1"},
    {410, "pad_up_presses", I, 16, true, "press count of joystick e's up direction"},
    {411, "pad_down_presses", I, 16, true, "press count of joystick e's down direction"},
    {412, "pad_left_presses", I, 16, true, "press count of joystick e's left direction"},
    {413, "pad_right_presses", I, 16, true, "press count of joystick e's right direction"},
    {414, "pad_button_presses", I, 512, true, "press count of joystick e / 32, button e % 32 + 1"},
    {543, "pad_up_key", I, 16, false, "key number of joystick e's up direction"},
    {544, "pad_down_key", I, 16, false, "key number of joystick e's down direction"},
    {545, "pad_left_key", I, 16, false, "key number of joystick e's left direction"},
    {546, "pad_right_key", I, 16, false, "key number of joystick e's right direction"},
    {547, "pad_button_key", I, 512, false, "key number of joystick e / 32, button e % 32 + 1"},
};

// --- the input key map ----------------------------------------------------------------------

// Mouse keys, then the tracked keyboard keys in their stepping order.
constexpr KeyRow kKeys[] = {
    {"ANY", 0},
    {"MOUSE_LEFT", 1},
    {"MOUSE_RIGHT", 2},
    {"CANCEL", 3},
    {"MOUSE_MIDDLE", 4},
    {"WHEEL_UP", 5},
    {"WHEEL_DOWN", 6},
    {"MOUSE_MOVE", 7},
    {"BACKSPACE", 8},
    {"TAB", 9},
    {"ENTER", 13},
    {"SHIFT", 16},
    {"CTRL", 17},
    {"ALT", 18},
    {"PAUSE", 19},
    {"ESCAPE", 27},
    {"SPACE", 32},
    {"PAGE_UP", 33},
    {"PAGE_DOWN", 34},
    {"END", 35},
    {"HOME", 36},
    {"LEFT", 37},
    {"UP", 38},
    {"RIGHT", 39},
    {"DOWN", 40},
    {"PRINT_SCREEN", 44},
    {"INSERT", 45},
    {"DELETE", 46},
    {"HELP", 47},
    {"DIGIT0", 48},
    {"DIGIT1", 49},
    {"DIGIT2", 50},
    {"DIGIT3", 51},
    {"DIGIT4", 52},
    {"DIGIT5", 53},
    {"DIGIT6", 54},
    {"DIGIT7", 55},
    {"DIGIT8", 56},
    {"DIGIT9", 57},
    {"A", 65},
    {"B", 66},
    {"C", 67},
    {"D", 68},
    {"E", 69},
    {"F", 70},
    {"G", 71},
    {"H", 72},
    {"I", 73},
    {"J", 74},
    {"K", 75},
    {"L", 76},
    {"M", 77},
    {"N", 78},
    {"O", 79},
    {"P", 80},
    {"Q", 81},
    {"R", 82},
    {"S", 83},
    {"T", 84},
    {"U", 85},
    {"V", 86},
    {"W", 87},
    {"X", 88},
    {"Y", 89},
    {"Z", 90},
    {"NUMPAD0", 96},
    {"NUMPAD1", 97},
    {"NUMPAD2", 98},
    {"NUMPAD3", 99},
    {"NUMPAD4", 100},
    {"NUMPAD5", 101},
    {"NUMPAD6", 102},
    {"NUMPAD7", 103},
    {"NUMPAD8", 104},
    {"NUMPAD9", 105},
    {"MULTIPLY", 106},
    {"ADD", 107},
    {"SEPARATOR", 108},
    {"SUBTRACT", 109},
    {"DECIMAL", 110},
    {"DIVIDE", 111},
    {"F1", 112},
    {"F2", 113},
    {"F3", 114},
    {"F4", 115},
    {"F5", 116},
    {"F6", 117},
    {"F7", 118},
    {"F8", 119},
    {"F9", 120},
    {"F10", 121},
    {"F11", 122},
    {"F12", 123},
    {"F13", 124},
    {"F14", 125},
    {"F15", 126},
    {"F16", 127},
    {"F17", 128},
    {"F18", 129},
    {"F19", 130},
    {"F20", 131},
    {"F21", 132},
    {"F22", 133},
    {"F23", 134},
    {"F24", 135},
    {"NUM_LOCK", 144},
    {"SCROLL_LOCK", 145},
    {"LSHIFT", 160},
    {"RSHIFT", 161},
    {"LCTRL", 162},
    {"RCTRL", 163},
    {"LALT", 164},
    {"RALT", 165},
    {"OEM_1", 186},
    {"OEM_PLUS", 187},
    {"OEM_COMMA", 188},
    {"OEM_MINUS", 189},
    {"OEM_PERIOD", 190},
    {"OEM_2", 191},
    {"OEM_3", 192},
    {"OEM_4", 219},
    {"OEM_5", 220},
    {"OEM_6", 221},
    {"OEM_7", 222},
    {"OEM_102", 226},
};
static_assert(std::size(kKeys) <= 129, "the key-state system values address 129 map entries");

// --- system error texts ----------------------------------------------------------------------

constexpr std::string_view kErrnoEnglish[37] = {
    "No error",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted function call",
    "Input/output error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Not enough space",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Resource busy",
    "File exists",
    "Improper link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate I/O control operation",
    "Text file busy",
    "File too large",
    "No space left on device",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Domain error",
    "Result too large",
    "Resource deadlock avoided",
    "Filename too long",
};

constexpr std::string_view kErrnoJapanese[37] = {
    "エラーはありません",
    "操作は許可されていません",
    "ファイルまたはディレクトリがありません",
    "プロセスがありません",
    "関数呼び出しが中断されました",
    "入出力エラーです",
    "デバイスまたはアドレスがありません",
    "引数リストが長すぎます",
    "実行形式エラーです",
    "ファイル記述子が不正です",
    "子プロセスがありません",
    "リソースが一時的に利用できません",
    "メモリが足りません",
    "アクセスが拒否されました",
    "アドレスが不正です",
    "ブロックデバイスが必要です",
    "リソースが使用中です",
    "ファイルが既に存在します",
    "不正なリンクです",
    "デバイスがありません",
    "ディレクトリではありません",
    "ディレクトリです",
    "引数が不正です",
    "システム全体で開いているファイルが多すぎます",
    "開いているファイルが多すぎます",
    "デバイスに対する不適切な操作です",
    "テキストファイルが使用中です",
    "ファイルが大きすぎます",
    "デバイスに空き領域がありません",
    "シークが不正です",
    "読み込み専用のファイルシステムです",
    "リンクが多すぎます",
    "パイプが壊れています",
    "引数が関数の定義域外です",
    "結果が大きすぎます",
    "リソースのデッドロックを回避しました",
    "ファイル名が長すぎます",
};

}  // namespace

std::span<const SystemValueRow> SystemValueTable() {
  return kSystemValues;
}

const SystemValueRow* FindSystemValue(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const SystemValueRow& v : kSystemValues) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

bool SystemValueByNumber(int number, SystemValueRow* out) {
  // The key-state ranges: 129 map entries each (the press counts accept one more write).
  constexpr int kMapEntries = 129;
  if (number >= kKeyFramesBase && number < kKeyFramesBase + kMapEntries) {
    *out = {static_cast<uint16_t>(number), "", I, 0, true, "frame counter of a key"};
    return true;
  }
  if (number >= kKeyPressesBase && number < kKeyPressesBase + kMapEntries) {
    *out = {static_cast<uint16_t>(number), "", I, 0, true, "press count of a key"};
    return true;
  }
  if (number >= kKeyNumberBase && number < kKeyNumberBase + 128) {
    *out = {static_cast<uint16_t>(number), "", I, 0, false, "key number of a map entry"};
    return true;
  }
  auto it = std::lower_bound(
      std::begin(kSystemValues), std::end(kSystemValues), number,
      [](const SystemValueRow& v, int n) { return static_cast<int>(v.number) < n; });
  if (it == std::end(kSystemValues) || it->number != number) return false;
  *out = *it;
  return true;
}

std::vector<SystemValueRow> AllSystemValues() {
  std::vector<SystemValueRow> all;
  for (int n = 0; n < 1000; ++n) {
    SystemValueRow v;
    if (SystemValueByNumber(n, &v)) all.push_back(v);
  }
  return all;
}

std::span<const KeyRow> KeyMap() {
  return kKeys;
}

int FindKey(std::string_view name) {
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (kKeys[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::span<const std::string_view> SystemErrorTexts(bool japanese) {
  return japanese ? std::span<const std::string_view>(kErrnoJapanese)
                  : std::span<const std::string_view>(kErrnoEnglish);
}

}  // namespace vornikc
