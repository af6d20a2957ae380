// The system values' lookups, the input key map and the system error texts.
#include "tools/vornikc/commands.h"

#include <iterator>

namespace vornikc {
namespace {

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
// Adding keys beyond kKeyMapEntries stops the build, because the key-state system values address
// only that many map entries.
static_assert(std::size(kKeys) <= kKeyMapEntries,
              "the key-state system values address kKeyMapEntries map entries");

// --- system error texts ----------------------------------------------------------------------

constexpr std::string_view kErrnoEnglish[kqc::kSysErrorCount] = {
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

// Indexed by error number like kErrnoEnglish. Entry i of both tables describes the same error, so
// the two lists must keep the same order.
constexpr std::string_view kErrnoJapanese[kqc::kSysErrorCount] = {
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

// A linear search in table order that returns the first row with exactly this name. An empty name
// returns null without a search.
const SystemValueRow* FindSystemValue(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const SystemValueRow& v : kSystemValueRows) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// Copies the row that covers the number, then sets number to the number asked for and count to 1,
// so the copy describes just that one value. When no row matches, out is left untouched.
bool SystemValueByNumber(int number, SystemValueRow* out) {
  const SystemValueRow* row = FindSystemValueRow(number);
  if (row == nullptr) return false;
  *out = *row;
  out->number = number;
  out->count = 1;
  return true;
}

// Builds one entry for each number that ForEachSystemValue visits, each narrowed to its own number
// with count 1, in the same way as SystemValueByNumber.
std::vector<SystemValueRow> AllSystemValues() {
  std::vector<SystemValueRow> all;
  ForEachSystemValue([&all](int32_t number, const SystemValueRow& row) {
    SystemValueRow& v = all.emplace_back(row);
    v.number = number;
    v.count = 1;
  });
  return all;
}

std::span<const KeyRow> KeyMap() {
  return kKeys;
}

// Returns the position in kKeys, not the key code. "TAB" is at 9 with code 9, but "ENTER" is at 10
// with code 13. The match is exact and case-sensitive, and an unknown name gives -1.
int FindKey(std::string_view name) {
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (kKeys[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Both tables have kqc::kSysErrorCount entries, so the same error number indexes either language.
std::span<const std::string_view> SystemErrorTexts(bool japanese) {
  return japanese ? std::span<const std::string_view>(kErrnoJapanese)
                  : std::span<const std::string_view>(kErrnoEnglish);
}

}  // namespace vornikc
