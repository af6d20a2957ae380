// Writers for the compiled project files (kqbin\*.kbn): each format is described by a plain
// in-memory record and turned into the exact bytes the engine reads. The compiler writes its
// output through these, and tests build small projects with them, so there is one writer per
// format. All integers are little-endian; texts are Shift-JIS bytes held in std::string.
//
// A project is a set of named files (ProjectFiles) that can be written to a game folder or handed
// to an engine as compiler-supplied files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/project_config_layout.h"
#include "vm/command_codes.h"
#include "vm/expr_ops.h"
#include "vm/kbn_layout.h"
#include "vm/system_values.h"

namespace kbn {

// --- expression bytecode -----------------------------------------------------------------
//
// Expressions are postfix records: opcode byte, u16 operand length, operand bytes. The builder
// appends records; bytes() is what an argument record points at.
class Expr {
 public:
  Expr() = default;

  // `M`: a string literal between two delimiter bytes. The text is stored as given, so escapes
  // ("\\", "\n", "\t") are written by the caller as backslash sequences; the delimiter itself
  // cannot occur in the text.
  Expr& Str(std::string_view sjis, char delimiter = '"');
  // `B`, `W`, `I` or `L`: the smallest that holds the value.
  Expr& Int(int64_t value);
  // `F`: a double.
  Expr& Float(double value);
  // `H`: a variable's element 0, or its reference.
  Expr& Var(uint16_t number, VarSigil sigil = VarSigil::kValue);
  // `V` ... `)`: an array element; the subscript expressions go between the two.
  Expr& Open(uint16_t number, VarSigil sigil = VarSigil::kValue);
  Expr& Close();
  // `v`: a whole variable named as an assignment target.
  Expr& Target(uint16_t number, VarSigil sigil = VarSigil::kValue);
  // Any operator without operand (negation, conversions, arithmetic, comparisons, separator).
  Expr& Op(ExprOp op);
  // Any record, for malformed-input tests and opcodes the builder does not name.
  Expr& Raw(uint8_t opcode, std::span<const uint8_t> operand);
  // Appends another expression's records.
  Expr& Append(const Expr& other);
  // Appends bytes as they stand: literal data that some commands keep in place of an expression
  // (the raw message text command stores its text this way).
  Expr& Literal(std::string_view bytes);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Convenience: an expression of one literal.
Expr IntExpr(int64_t value);
Expr FloatExpr(double value);
Expr StrExpr(std::string_view sjis);
Expr VarExpr(uint16_t number);

// --- kqbin\kqc.kbn: command definitions ----------------------------------------------------

struct ParamDef {
  std::string name;
  ValueKind value_kind = ValueKind::kNumber;
  CheckKind check_kind = CheckKind::kAny;
};

struct CommandDef {
  std::string name;
  std::vector<ParamDef> params;  // parameter j fills slot j
};

struct CommandFile {
  std::vector<CommandDef> commands;                         // definition k describes command code k
  std::array<std::string, kqc::kSysErrorCount> sys_errors;  // the C library's error texts
  std::array<uint8_t, kqc::kKeyMapSize> key_map{};          // input key number for each key index
};
std::vector<uint8_t> WriteCommandFile(const CommandFile& file);

// --- kqbin\kqt.kbn: project header ----------------------------------------------------------

struct ProjectHeader {
  int32_t version = kqt::kProjectVersion;
  int32_t highest_variable = kFirstUserVariable - 1;  // variable records 0 ... this number exist
  int32_t project_count = 0;                          // reported to scripts, not interpreted
};
std::vector<uint8_t> WriteProjectHeader(const ProjectHeader& header);

// --- kqbin\kqt_list.kbn: script list ----------------------------------------------------------

struct ScriptListEntry {
  int32_t number = 0;  // script number, 0 ... count-1
  std::string name;    // source file name
  int32_t value = 0;   // per-file value reported by the script-info command
};
// count defaults to the number of entries.
std::vector<uint8_t> WriteScriptList(const std::vector<ScriptListEntry>& entries,
                                     int32_t count = -1);

// --- kqbin\kqt%05d.kbn: script bodies -----------------------------------------------------

struct Argument {
  uint8_t slot = 0;       // parameter slot in the command's definition
  uint8_t eval_type = 1;  // 1, 3 integer; 2, 4 floating (a few commands give 3 other meanings)
  uint8_t op = 0;         // assignment operator 0-8 for commands that modify a stored value
  Expr expr;
  // Some arguments carry an instruction index (block exits) or a label number in the length
  // field instead of an expression: when set, this is written as the length and expr is empty.
  bool raw = false;
  int32_t raw_length = 0;
  // The whole type word (overrides eval_type/op when nonzero).
  uint16_t type_word = 0;
};

struct Instruction {
  uint8_t code = 0;
  uint16_t word = 0;  // per-command instruction word (call/return parameter counts)
  int32_t line = 0;   // source line
  std::vector<Argument> args;
};

struct ScriptBody {
  std::vector<Instruction> instructions;
};
// The body file scrambled with the project's script key (key byte 0 = bits 24-31).
std::vector<uint8_t> WriteScriptBody(const ScriptBody& body, uint32_t script_key);
// "kqbin\kqt00012.kbn" for script 12.
std::string ScriptBodyName(int32_t number);

// --- kqbin\kqv.kbn: variables ---------------------------------------------------------------

struct VariableRecord {
  uint8_t scope = kqv::kGlobal;
  uint8_t var_class = 1;
  uint16_t owner = 0;  // owning script (local variables)
  uint16_t number = kFirstUserVariable;
  VarType type = VarType::kInt;
  std::vector<int32_t> dims;  // empty = scalar
  int64_t int_value = 0;
  double float_value = 0;
  Expr string_expr;  // initial text (string variables)
};
std::vector<uint8_t> WriteVariableFile(const std::vector<VariableRecord>& records);

// --- kqbin\kql.kbn: labels -------------------------------------------------------------------

struct Label {
  std::string name;
  int32_t target = 0;  // instruction index in its script
  uint16_t script = 0;
  int8_t cond_depth = 0;
  int8_t loop_depth = 0;
};
// Sorts the labels by hash (stable) and writes the bucket start table.
std::vector<uint8_t> WriteLabelFile(const std::vector<Label>& labels);
// The label numbers the engine will see: the labels' order after the writer's sort.
std::vector<std::string> LabelOrder(const std::vector<Label>& labels);

// --- kqbin\kqe.kbn: error catalogue ----------------------------------------------------------

struct ErrorText {
  int32_t code = 0;
  std::string text;
};
std::vector<uint8_t> WriteErrorCatalogue(const std::vector<ErrorText>& entries);

// --- kqbin\kqcfg.kbn: project configuration -----------------------------------------------------

struct ProjectConfigFile {
  int32_t width = 640;
  int32_t height = 480;
  int32_t show_at_first_frame = 1;
  std::array<uint8_t, kqcfg::kExtensionPrefsSize> extension_prefs = kqcfg::kDefaultExtensionPrefs;
  int32_t frame_worker_mode = 0;
  int32_t debug_mode = 0;
  int32_t sound_mode = 0;
  int32_t window_option_a = 0;
  int32_t window_option_b = 0;
  int32_t stored_unused = 0;
  int32_t loose_first_unpacked = 0;
  int32_t loose_first_packed = 0;
  std::string title;
};
std::vector<uint8_t> WriteProjectConfig(const ProjectConfigFile& config);

// --- whole projects ------------------------------------------------------------------------------

// Named files of a project ("kqbin\kqc.kbn" -> bytes); names use "\".
struct ProjectFiles {
  std::map<std::string, std::vector<uint8_t>> files;

  void Add(std::string_view name, std::vector<uint8_t> bytes) {
    files[std::string(name)] = std::move(bytes);
  }
  // Writes every file under dir, turning "\" into "/" and creating folders. False on a failure.
  bool WriteTo(const std::filesystem::path& dir) const;
};

}  // namespace kbn
