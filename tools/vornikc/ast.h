// The syntax tree of one source file, as the parser builds it and the code generator reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/vornikc/diagnostics.h"
#include "vm/kbn_layout.h"  // VarType

namespace vornikc {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind : uint8_t {
  kInt,       // int_value
  kFloat,     // float_value
  kString,    // text (Shift-JIS)
  kName,      // name, optionally with subscripts (args): a variable, constant or parameter
  kSystem,    // @number, optionally with subscripts
  kRef,       // &operand: the reference value of a variable element (args[0])
  kUnary,     // op: "-", "!", "~"; args[0]
  kBinary,    // op; args[0], args[1]
  kFunction,  // name(args): str, num, given, keyframes, keypresses, keycode
};

struct Expr {
  ExprKind kind = ExprKind::kInt;
  SourcePos pos;
  std::string op;             // kUnary, kBinary
  std::string name;           // kName, kFunction (UTF-8)
  std::string text;           // kString (Shift-JIS)
  int64_t int_value = 0;      // kInt; kSystem: the number
  double float_value = 0;     // kFloat
  bool subscripted = false;   // kName, kSystem written with [ ... ]
  std::vector<ExprPtr> args;  // subscripts, operands or function arguments
};

// A label reference: a name (".name" for a label local to the enclosing label) or an expression
// giving the name at run time.
struct Target {
  SourcePos pos;
  std::string name;  // UTF-8; empty when dynamic
  ExprPtr dynamic;
};

struct Param {
  SourcePos pos;       // its type
  SourcePos name_pos;  // its name
  VarType type = VarType::kInt;
  std::string name;
};

// One argument of a command: name=value, name+=value, a bare name (value 1) or, first, an
// unnamed value for the command's primary parameter.
struct CommandArg {
  SourcePos pos;
  std::string name;  // empty: the primary parameter
  uint8_t op = 0;    // 0 set, 1 add, 2 subtract, 3 multiply, 4 divide
  ExprPtr value;     // null: a bare name
};

// A part of a text line: literal Shift-JIS bytes, or an {expression}.
struct TextPart {
  std::string literal;
  ExprPtr value;
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

enum class StmtKind : uint8_t {
  kLabel,     // name, params
  kText,      // lines: one message
  kCommand,   // name, command_args
  kAssign,    // target, op, value
  kIf,        // conds / bodies (else body has no condition)
  kLoop,      // value (count, may be null), bodies[0]
  kWhile,     // conds[0], bodies[0]
  kBreak,     // count
  kContinue,  // count
  kJump,      // target
  kCall,      // target, call_args, results
  kReturn,    // call_args
  kThread,    // value (name), target, call_args, command_args (extra thread_start parameters)
  kRedim,     // target (with the new dimensions as subscripts), value
};

struct Stmt {
  StmtKind kind = StmtKind::kCommand;
  SourcePos pos;
  std::string name;
  std::vector<Param> params;
  bool param_list = false;  // kLabel: declared with ( ... )
  std::vector<std::vector<TextPart>> lines;
  std::vector<SourcePos> line_pos;
  std::vector<CommandArg> command_args;
  ExprPtr target_expr;  // kAssign, kRedim
  uint8_t op = 0;       // kAssign: 0 = ... 8 ^=
  ExprPtr value;
  std::vector<ExprPtr> conds;
  std::vector<Block> bodies;
  bool has_else = false;  // kIf: the last body is the else branch
  std::vector<SourcePos> branch_pos;
  int count = 1;  // kBreak, kContinue
  Target target;
  std::vector<ExprPtr> call_args;
  std::vector<ExprPtr> results;
};

// Top-level declarations.
struct VarDecl {
  SourcePos pos;
  int scope = 1;  // 1 global, 2 local to the file, 3 kept (not reset)
  int var_class = 1;
  VarType type = VarType::kInt;
  std::string name;
  std::vector<ExprPtr> dims;
  ExprPtr init;
};

struct ConstDecl {
  SourcePos pos;
  std::string name;
  ExprPtr value;
};

struct Include {
  SourcePos pos;
  std::string path;  // UTF-8, relative to the including file
};

struct SourceFile {
  int file = 0;      // index in the diagnostics' file list
  std::string path;  // path relative to the game folder, "/" separators (UTF-8)
  std::vector<Include> includes;
  std::vector<ConstDecl> consts;
  std::vector<VarDecl> vars;
  std::vector<Target> message_handlers;
  std::vector<std::pair<SourcePos, ExprPtr>> script_values;
  Block body;  // labels and statements in source order
};

}  // namespace vornikc
