// The numbers of kqbin\kqc.kbn and of script instructions that the engine, the compiler, the
// file writers and the tests share: the 121 command codes, the value kinds of parameters and the
// 29 range check kinds. Each is defined here once; vm/command_table.h describes every command.
#pragma once

#include <array>
#include <cstdint>

// Command codes, the first byte of every script instruction. Codes without a command are listed
// too, so that every code has a name and the table that follows has no holes.
enum class CommandCode : uint8_t {
  kNoOp = 0,              // does nothing
  kLayer = 1,             // creates a layer and sets its properties
  kLayerImageOp = 2,      // one image operation on a layer
  kLayerDelete = 3,       // deletes a layer or layer set
  kLayerQuery = 4,        // reads a property of a layer
  kClipboardWrite = 5,    // puts a text on the clipboard
  kClipboardRead = 6,     // reads the clipboard's text
  kFileToVariable = 7,    // reads the fields of a text file into an array
  kFileInfo = 8,          // counts the fields of a text file
  kNoOp9 = 9,             // does nothing
  kInputDialog = 10,      // message box or one-line input dialog
  kCondElse = 11,         // elif / else branch
  kEmoteControl = 12,     // drives the E-mote player of a layer
  kQuit = 13,             // ends the game
  kCommandSwitches = 14,  // strictness switches of the commands
  kReserved15 = 15,       // binds its arguments only
  kUndefined16 = 16,
  kUndefined17 = 17,
  kUndefined18 = 18,
  kUndefined19 = 19,
  kFileOp = 20,              // file, folder and program operations
  kFileFind = 21,            // asks about a file
  kFlashWindowCreate = 22,   // opens a Flash movie
  kFlashWindowDestroy = 23,  // closes the Flash movie
  kFlashInfo = 24,           // reads a fact about the Flash movie
  kDeclareFloat = 25,        // redim of a floating variable
  kTextStyle = 26,           // sets a text-style slot
  kTextStyleQuery = 27,      // reads a text style or measures a text
  kFrameRate = 28,           // frame rate and frame skipping
  kUndefined29 = 29,
  kUndefined30 = 30,
  kUndefined31 = 31,
  kUndefined32 = 32,
  kUndefined33 = 33,
  kUndefined34 = 34,
  kUndefined35 = 35,
  kUndefined36 = 36,
  kUndefined37 = 37,
  kUndefined38 = 38,
  kUndefined39 = 39,
  kUndefined40 = 40,
  kUndefined41 = 41,
  kJump = 42,           // jump to a label
  kCall = 43,           // call a label
  kCondBegin = 44,      // if / while block
  kCondExit = 45,       // end of an if branch
  kCondBreak = 46,      // break out of a while block
  kCondContinue = 47,   // continue a while block
  kCondEnd = 48,        // end of an if or while block
  kInputSwitches = 49,  // keyboard, joystick and system cursor switches
  kDeclareInt = 50,     // redim of an integer variable
  kNoOp51 = 51,         // does nothing
  kLabelExists = 52,    // asks whether a label exists
  kAssign = 53,         // assignment
  kLoad = 54,           // reads a saved block
  kLoopBegin = 55,      // counted loop
  kLoopBreak = 56,      // break out of a loop
  kLoopContinue = 57,   // continue a loop
  kLoopEnd = 58,        // end of a loop
  kUndefined59 = 59,
  kMath = 60,          // mathematical functions
  kArrayCalc = 61,     // position and scale from two arrays
  kMenuItem = 62,      // defines a menu item
  kMenuPopup = 63,     // pops a menu up
  kMenuDelete = 64,    // deletes a menu item
  kMenuQuery = 65,     // reads a fact about a menu item
  kReserved66 = 66,    // binds its arguments only
  kReserved67 = 67,    // binds its arguments only
  kReserved68 = 68,    // binds its arguments only
  kCursor = 69,        // the mouse cursor
  kMovieWindow = 70,   // plays a movie in a window
  kMovieClose = 71,    // closes the movie window
  kMovieInfo = 72,     // reads a fact about the movie window
  kVideoPlay = 73,     // plays a Theora movie into a layer
  kVideoStop = 74,     // stops the Theora movie
  kVideoInfo = 75,     // reads a fact about the Theora movie
  kReserved76 = 76,    // binds its arguments only
  kNoOp77 = 77,        // does nothing
  kRegistryRead = 78,  // reads a registry value
  kReturn = 79,        // return from a call
  kNoOp80 = 80,        // does nothing
  kMessageEnd = 81,    // end of a message
  kNoOp82 = 82,        // does nothing
  kNoOp83 = 83,        // does nothing
  kNoOp84 = 84,        // does nothing
  kUndefined85 = 85,
  kSave = 86,                   // builds and writes saved blocks
  kSaveDiscard = 87,            // discards pending saved blocks
  kReserved88 = 88,             // binds its arguments only
  kSound = 89,                  // a sound or sound group
  kSoundDelete = 90,            // deletes a sound or group
  kSoundInfo = 91,              // reads a fact about a sound
  kDeclareString = 92,          // redim of a string variable
  kSystemSettings = 93,         // screen saver, inactive running, main window size, timers
  kScriptInfo = 94,             // script files and their values
  kThreadStart = 95,            // starts or changes a thread
  kThreadEnd = 96,              // ends a thread
  kThreadQuery = 97,            // reads a fact about a thread
  kTextFileToArray = 98,        // reads the lines of a text file into an array
  kReserved99 = 99,             // binds its arguments only
  kTrayIcon = 100,              // the notification-area icon
  kReserved101 = 101,           // binds its arguments only
  kVarOp = 102,                 // text conversions, array edits, resets
  kVarInfo = 103,               // reads a fact about a variable
  kWait = 104,                  // waits frames or milliseconds
  kWindow = 105,                // creates and controls a game window
  kWindowHide = 106,            // hides a sub-window
  kWindowQuery = 107,           // reads a fact about a game window
  kMessageAppendRaw = 108,      // literal part of a text line
  kFrameSequence = 109,         // loads a frame sequence into a layer
  kFrameSequenceRelease = 110,  // releases a layer's frame sequence
  kFrameSequenceQuery = 111,    // reads a fact about a frame sequence
  kMessageAppend = 112,         // {expression} part of a text line
  kUndefined113 = 113,
  kUndefined114 = 114,
  kUndefined115 = 115,
  kDebugConsole = 116,  // developer utility operations
  kUndefined117 = 117,
  kUndefined118 = 118,
  kUndefined119 = 119,
  kUndefined120 = 120,
};

constexpr int kCommandCount = 121;  // command codes 0-120
static_assert(static_cast<int>(CommandCode::kUndefined120) == kCommandCount - 1);

// The code as an index into tables by code.
constexpr int CodeIndex(CommandCode code) {
  return static_cast<int>(code);
}

// How the binder evaluates an argument (the value kind byte of kqc.kbn).
enum class ValueKind : uint8_t {
  kNumber = 0,    // a number: the numeric cell
  kText = 1,      // a text: the string buffer
  kDeferred = 2,  // kept unevaluated; the handler evaluates the expression itself
};

// The range check the binder applies to an argument's numeric cell (the check kind byte of
// kqc.kbn). Kinds from k0To1 to kClientY judge the low 32 bits only.
enum class CheckKind : uint8_t {
  kAny = 0,          // no check
  kNonNegative = 1,  // v >= 0, signed 64-bit
  kPositive = 2,     // v >= 1, signed 64-bit
  k0To1 = 3,
  k0To2 = 4,
  k0To3 = 5,
  k1To3 = 6,
  k0To4 = 7,
  k0To8 = 8,
  k1To8 = 9,
  k0To15 = 10,
  k0To18 = 11,   // blend modes
  k0To256 = 12,  // opacity
  k1To256 = 13,
  k0To512 = 14,
  k0To1024 = 15,
  k1To1024 = 16,
  k128To1024 = 17,
  k0To2048 = 18,
  k1To2048 = 19,
  k0To8192 = 20,
  k1To8192 = 21,
  k16To8192 = 22,
  k128To8192 = 23,
  kColourOrNone = 24,  // 0xRRGGBB, or -1 for none
  kColour = 25,        // 0xRRGGBB
  kClientX = 26,       // 0 to the main window's client width - 1
  kClientY = 27,       // 0 to the main window's client height - 1
  k0To3Split = 28,     // 0-3, signed 64-bit; a negative value and one above 3 report apart
};

constexpr int kCheckKindCount = 29;
static_assert(static_cast<int>(CheckKind::k0To3Split) == kCheckKindCount - 1);

struct CheckRange {
  CheckKind kind;
  int64_t min;
  int64_t max;
};

// Minimum and maximum of each check kind, in kind order, for the binder and the command reference.
// kNonNegative and kPositive use only the minimum; kClientX and kClientY take their maximum from
// the main window when they run.
inline constexpr std::array<CheckRange, kCheckKindCount> kCheckRanges = {{
    {CheckKind::kAny, 0, 0},
    {CheckKind::kNonNegative, 0, 0},
    {CheckKind::kPositive, 1, 0},
    {CheckKind::k0To1, 0, 1},
    {CheckKind::k0To2, 0, 2},
    {CheckKind::k0To3, 0, 3},
    {CheckKind::k1To3, 1, 3},
    {CheckKind::k0To4, 0, 4},
    {CheckKind::k0To8, 0, 8},
    {CheckKind::k1To8, 1, 8},
    {CheckKind::k0To15, 0, 15},
    {CheckKind::k0To18, 0, 18},
    {CheckKind::k0To256, 0, 256},
    {CheckKind::k1To256, 1, 256},
    {CheckKind::k0To512, 0, 512},
    {CheckKind::k0To1024, 0, 1024},
    {CheckKind::k1To1024, 1, 1024},
    {CheckKind::k128To1024, 128, 1024},
    {CheckKind::k0To2048, 0, 2048},
    {CheckKind::k1To2048, 1, 2048},
    {CheckKind::k0To8192, 0, 8192},
    {CheckKind::k1To8192, 1, 8192},
    {CheckKind::k16To8192, 16, 8192},
    {CheckKind::k128To8192, 128, 8192},
    {CheckKind::kColourOrNone, -1, 0xFFFFFF},
    {CheckKind::kColour, 0, 0xFFFFFF},
    {CheckKind::kClientX, 0, 0},
    {CheckKind::kClientY, 0, 0},
    {CheckKind::k0To3Split, 0, 3},
}};

constexpr bool RangesInKindOrder() {
  for (size_t i = 0; i < kCheckRanges.size(); ++i) {
    if (static_cast<size_t>(kCheckRanges[i].kind) != i) return false;
  }
  return true;
}
static_assert(RangesInKindOrder());

constexpr CheckRange CheckRangeOf(CheckKind kind) {
  return kCheckRanges[static_cast<size_t>(kind)];
}
