// The records of the script virtual machine: command definitions and binding tables, script
// bodies, variables, the expression evaluator, script threads with their block stacks, dispatch
// state, the message accumulator, play-time timers and the random generator. All of it lives in
// Engine::vm and is touched only by the thread that runs the frame tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vm/command_codes.h"
#include "vm/kbn_layout.h"

struct Engine;
struct TreeNode;
struct NodeTree;

// A command handler: binds its own arguments, acts, and returns 0 to carry on with the thread's
// next instruction or nonzero to stop the thread for this frame.
using CommandHandler = int8_t (*)(Engine&);

constexpr int kCommandSwitchCount = 128;   // strictness switch bytes
constexpr int kSlotCount = 256;            // parameter slots are bytes: every slot has an entry
constexpr int kPositionCount = 256;        // argument counts are bytes: positions 1-255
constexpr int kTextSize = 4096;            // expression texts: at most 4095 bytes and a NUL
constexpr int kStackSize = 1024;           // evaluator value stack entries
constexpr int kStringSlots = 1024;         // evaluator string slots (slot 0 = not a string)
constexpr int kMaxDims = 8;                // dimensions of a variable
constexpr int64_t kMaxElements = 4000000;  // elements of a variable
constexpr int kStackDepth = 64;            // frames of each block stack of a thread
constexpr int kItemCount = 16;             // call parameters, results and start parameters
constexpr int kMessageSize = 8192;         // message accumulator buffers

// --- command definitions (kqbin\kqc.kbn) -----------------------------------------------------

struct CommandDef {
  std::string_view name;                      // for error messages; points into the file image
  std::vector<std::string_view> param_names;  // by slot
  std::vector<uint8_t> value_kinds;           // by slot: ValueKind bytes as the file holds them
  std::vector<uint8_t> check_kinds;           // by slot: CheckKind bytes as the file holds them
};

struct CommandDefinitions {
  std::vector<uint8_t> image;                                    // the file, kept for the run
  std::vector<CommandDef> commands;                              // by command code
  std::array<std::string_view, kqc::kSysErrorCount> sys_errors;  // the C library's error texts
  std::array<uint8_t, kqc::kKeyMapSize> key_map{};  // input key number for each key index
};

// --- argument binding ---------------------------------------------------------------------------

// The variable element an expression named last.
struct VarRef {
  int32_t number = 0;    // variable number
  int64_t index = 0;     // element index
  uint8_t kind = 0;      // 0 value, 1 and 2 reference sigils
  uint8_t ref_only = 0;  // a whole variable named as a target (`v`)
  uint16_t via = 0;      // the indirect system value (50, 51, 52) that designated it, or 0
};

// One argument position of the current instruction.
struct BoundArg {
  uint8_t slot = 0;
  uint8_t eval_type = 0;          // low byte of the type word
  uint8_t op = 0;                 // high byte: assignment operator
  int32_t length = 0;             // expression length field of the record
  int32_t offset = 0;             // expression offset field of the record
  int64_t value = 0;              // numeric result (value kind 0)
  std::unique_ptr<char[]> text;   // kTextSize bytes, made on first use (value kind 1)
  const uint8_t* expr = nullptr;  // expression bytes (deferred and every kind)
  uint32_t expr_size = 0;         // 0 when the record's span lies outside the data area
  VarRef ref;                     // what the expression named last
};

struct Binder {
  std::array<uint8_t, kSlotCount> slot_to_position{};  // 0 = slot not given
  std::array<BoundArg, kPositionCount> positions;      // 1-based; entry 0 unused
  int32_t count = 0;                                   // argument count of the instruction
  CommandCode code = CommandCode::kNoOp;               // the command bound last
};

// --- script files --------------------------------------------------------------------------------

// A numeric expression translated once, at script load, into steps that run without decoding
// records: numbers, variable reads and numeric operators only. Anything else (texts, array
// accesses, conversions) keeps being evaluated from its bytecode.
enum class ProgramOp : uint8_t {
  kConst,        // push the literal (i in integer arithmetic, d in floating)
  kUserVar,      // push element 0 of user variable `number` (a text variable bails out)
  kSystemVar,    // push system value `number` element 0 by its declared type (texts bail out)
  kLoopCounter,  // system value 48, the innermost loop's iteration counter
  kNegate,
  // Binary operators on the two top entries; the Imm forms take a literal right operand from
  // the step instead (a literal followed by the operator).
  kAdd,
  kSub,
  kMul,
  kDiv,
  kRem,
  kEqual,
  kNotEqual,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kLogicalAnd,
  kLogicalOr,
  kBitAnd,
  kBitOr,
  kBitXor,
  kAddImm,
  kSubImm,
  kMulImm,
  kDivImm,
  kRemImm,
  kEqualImm,
  kNotEqualImm,
  kLessImm,
  kGreaterImm,
  kLessEqualImm,
  kGreaterEqualImm,
  kLogicalAndImm,
  kLogicalOrImm,
  kBitAndImm,
  kBitOrImm,
  kBitXorImm,
};

struct ProgramStep {
  ProgramOp op = ProgramOp::kConst;
  int32_t number = 0;  // variable number
  int64_t i = 0;       // literal as an integer (a double truncated toward zero)
  double d = 0;        // literal as a double
};

struct ExprProgram {
  std::vector<ProgramStep> steps;
  int32_t last_number = -1;  // the variable the expression names last (-1 none)
  uint8_t last_kind = 0;
};

constexpr int kRecordSize = static_cast<int>(kqt_body::kArgumentRecordSize);

// The per-script pointers a thread keeps so that stepping does not consult the script table.
struct ScriptView {
  const CommandHandler* handlers[2] = {nullptr, nullptr};  // pause gate table, command table
  const uint16_t* words = nullptr;                         // instruction words
  const uint8_t* arg_counts = nullptr;                     // argument counts
  const uint8_t* const* first_args = nullptr;              // first argument record of each
  const uint8_t* data = nullptr;                           // expression data area
  uint32_t data_size = 0;
  const int32_t* lines = nullptr;            // source line of each instruction
  const uint8_t* codes = nullptr;            // command codes (for tracing)
  int32_t count = 0;                         // instructions
  const uint8_t* args = nullptr;             // argument area: record k is at args + 12 k
  const int32_t* record_programs = nullptr;  // program of record k, or -1
  const ExprProgram* programs = nullptr;
};

struct ScriptBody {
  bool loaded = false;
  bool attempted = false;      // a failed load is not retried
  std::vector<uint8_t> image;  // unscrambled file, kept for the run
  std::array<std::vector<CommandHandler>, 2> handlers;
  std::vector<uint16_t> words;
  std::vector<uint8_t> codes;
  std::vector<uint8_t> arg_counts;
  std::vector<uint8_t*> first_args;  // load-time label resolution rewrites records
  std::vector<int32_t> lines;
  std::vector<int32_t> record_programs;  // by argument record
  std::vector<ExprProgram> programs;
  ScriptView view;  // points into the vectors above
};

struct ScriptTable {
  bool listed = false;               // the script list was loaded
  int32_t project_count = 0;         // kqt.kbn offset 12
  std::vector<std::string> names;    // source file names by script number
  std::vector<int32_t> file_values;  // per-file values by list entry order
  std::vector<ScriptBody> bodies;    // by script number; sized once
};

// --- variables ---------------------------------------------------------------------------------

// Variable types as the engine keeps them: the bytes of VarType, as kqv.kbn stores them.
inline constexpr uint8_t kTypeNone = static_cast<uint8_t>(VarType::kNone);
inline constexpr uint8_t kTypeInt = static_cast<uint8_t>(VarType::kInt);
inline constexpr uint8_t kTypeFloat = static_cast<uint8_t>(VarType::kFloat);
inline constexpr uint8_t kTypeString = static_cast<uint8_t>(VarType::kString);

struct Variable {
  uint8_t var_class = 0;  // 1-4, selects variables for a reset
  uint8_t type = kTypeNone;
  uint8_t dim_count = 0;  // 0 = scalar
  std::array<int32_t, kMaxDims> dims{};
  int64_t count = 0;  // elements
  std::vector<int64_t> ints;
  std::vector<double> floats;
  std::vector<std::string> strings;  // each at most 65535 bytes
};

struct VariableTable {
  std::vector<Variable> vars;  // numbers 0 ... highest
  std::vector<uint8_t> file;   // kqbin\kqv.kbn, kept to initialise locals and reset
};

// --- expression evaluator ------------------------------------------------------------------

struct StackEntry {
  int64_t i = 0;      // integer cell
  double d = 0;       // floating cell
  uint16_t slot = 0;  // string slot, 0 = not a string
};

// One open array access.
struct ArrayLevel {
  int32_t stack_pos = 0;   // the placeholder's stack entry
  int32_t number = 0;      // variable number
  uint8_t kind = 0;        // reference kind
  bool declaring = false;  // the subscripts are new dimensions
};

struct OpTable;

struct Evaluator {
  std::array<StackEntry, kStackSize> stack;
  int32_t top = 0;                                              // entries in use
  std::array<std::unique_ptr<char[]>, kStringSlots> slot_text;  // made on first use
  std::array<uint16_t, kStringSlots> slot_length{};
  int32_t next_slot = 1;
  std::array<ArrayLevel, kStackSize> levels;
  int32_t nesting = 0;
  int mode = 1;                    // 1 integer, 2 floating, 3 string (integer), 4 string
  const OpTable* table = nullptr;  // the handlers for the current arithmetic
  VarRef last;                     // last-referenced variable
  bool declaring = false;          // set by the declaring commands
  std::array<int64_t, kMaxDims> declared_dims{};
  int32_t declared_count = -1;  // subscripts collected while declaring (-1 = none)
  bool load_time = false;       // script load: variable reads mark the name not constant
  bool not_constant = false;
};

// --- threads -------------------------------------------------------------------------------------

struct CondFrame {
  int8_t saved_loop_depth = 0;
  int32_t begin = 0;  // index of the CmdCondBegin
  int32_t exit = 0;   // index of the block's CmdCondEnd; 0 after the block ended
};

struct LoopFrame {
  int8_t saved_cond_depth = 0;
  int32_t body = 0;  // index after the CmdLoopBegin
  int32_t exit = 0;  // index of the CmdLoopEnd
  int64_t counter = 0;
  int64_t count = 0;  // -1 = endless
};

// Item groups of a call frame: parameters and results by type.
enum CallGroup {
  kIntParams,
  kFloatParams,
  kStringParams,
  kIntResults,
  kFloatResults,
  kStringResults,
  kCallGroupCount
};

struct CallItems {
  uint8_t count = 0;                        // declared by the instruction word
  std::array<uint8_t, kItemCount> given{};  // 1 when the instruction gave the item
};

struct CallFrame {
  int8_t saved_cond_depth = 0;  // caller's depths at the call made from this level
  int8_t saved_loop_depth = 0;
  int32_t return_index = 0;
  uint16_t return_script = 0;
  int32_t return_line = 0;
  std::array<int64_t, kItemCount> int_params{};
  std::array<double, kItemCount> float_params{};
  std::array<std::string, kItemCount> string_params;
  std::array<int64_t, kItemCount> int_results{};
  std::array<double, kItemCount> float_results{};
  std::array<std::string, kItemCount> string_results;
  std::array<CallItems, kCallGroupCount> items;
};

struct ThreadRecord {
  uint64_t pass_stamp = 0;            // scheduler pass of the last visit
  uint8_t is_system = 0;              // 1 for SYSTEM
  uint8_t message_reset_pending = 0;  // clear the accumulator at the next visit
  int32_t message_marker_a = 0;
  int32_t message_marker_b = 0;
  uint8_t enabled = 1;  // runs when enabled & active is nonzero
  uint8_t active = 1;
  int32_t wait_frames = 0;
  uint32_t wait_until = 0;  // system milliseconds; 0 = none
  int32_t pc = 0;           // next instruction
  ScriptView view;          // the current script's pointers
  uint16_t script = 0;
  int8_t cond_depth = 0;
  std::array<CondFrame, kStackDepth> cond_frames;
  int8_t call_depth = 0;
  std::array<std::unique_ptr<CallFrame>, kStackDepth> call_frames;  // made on first use
  int8_t loop_depth = 0;
  std::array<LoopFrame, kStackDepth> loop_frames;
  std::array<int64_t, kItemCount> int_params{};  // start parameters
  std::array<double, kItemCount> float_params{};
  std::array<std::string, kItemCount> string_params;
};

// --- labels --------------------------------------------------------------------------------------

struct LabelEntry {
  std::string name;
  uint32_t hash = 0;
  int32_t target = 0;
  uint16_t script = 0;
  int8_t cond_depth = 0;
  int8_t loop_depth = 0;
};

struct LabelTable {
  std::vector<LabelEntry> labels;  // sorted by hash; the label number is the index
  std::array<int32_t, kql::kBucketCount> bucket_start{};
};

// --- message text accumulator ------------------------------------------------------------------

struct MessageAccumulator {
  uint8_t clear_pending = 1;
  int32_t text_length = 0;
  int32_t mark_count = 0;
  std::array<char, kMessageSize> text{};   // Shift-JIS, NUL-terminated
  std::array<char, kMessageSize> marks{};  // "1", "2" or "E" per character, NUL-terminated
};

// --- play-time clocks ----------------------------------------------------------------------------

struct PlayTimer {
  uint32_t start = 0;  // system milliseconds
  uint32_t stop = 0;   // when it was switched off
  bool running = true;
};
