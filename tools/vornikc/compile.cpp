// The project compiler: declarations, labels and the code generator.
//
// Statements become the engine's block commands. An if block is
//   if-begin(condition, next branch, exit)  body  branch-exit
//   else(condition, next branch)  body  branch-exit ...  block-end
// a while block is if-begin(condition, 0, exit) body continue(1) block-end, and a loop is
// loop-begin(count, exit) body loop-end. Labels stand at file level only, so every label has
// block depths 0. A return inside blocks computes its values where it stands into hidden holder
// arrays, then jumps to a hidden label at depth 0 (the jump restores the caller's block depths)
// where a return hands the held values back: values such as loop_counter still see the blocks.
#include "tools/vornikc/compile.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "tools/vornikc/ast.h"
#include "tools/vornikc/commands.h"
#include "tools/vornikc/expr.h"
#include "tools/vornikc/parser.h"
#include "vm/state.h"

namespace vornikc {
namespace {

using enum CommandCode;

// System values a call level's parameters, results and "given" flags are read from, by type.
constexpr uint16_t kParamValue[4] = {0, kSysParam, kSysFloatParam, kSysStringParam};
// The "given" flag values by type, index 0 unused; FileGen::Resolve hands a parameter's entry to
// the expression compiler as the symbol's given_number.
constexpr uint16_t kGivenValue[4] = {0, kSysGivenInt, kSysGivenFloat, kSysGivenString};
// Result values by type. GenCall reads element used[t] of kResultValue[t] into the t-th result
// target of that type, counting from 1.
constexpr uint16_t kResultValue[4] = {0, kSysResult, kSysFloatResult, kSysStringResult};
// Start parameters of a thread by type. GenThread's hidden label reads them into its call; the
// string entry is never reached there because text parameters are rejected first.
constexpr uint16_t kThreadParamValue[4] = {0, kSysThreadParam, kSysThreadFloatParam,
                                           kSysThreadStringParam};
// Per-type limit for label parameters, call arguments, return values and results. It is also the
// element count of each return holder array.
constexpr int kMaxItems = kItemCount;  // parameters or results of one type
// Start parameters of one type.
constexpr int kMaxThreadItems = SlotOf(kThreadStart, "i10") - SlotOf(kThreadStart, "i1") + 1;
// Put in a base[] slot table where a type may not be passed at all. CallArgs compares base[t] with
// it before using the base, so the value never becomes a real slot number.
constexpr int kNoSlot = -100;  // a slot base for a type that cannot be passed
// The three declaring commands share their slots.
constexpr int kDeclaredTarget = SlotOf(CommandCode::kDeclareInt, "target");
// GenRedim writes the redim's fill value to this slot whatever the declaring command is.
constexpr int kDeclaredValue = SlotOf(CommandCode::kDeclareInt, "value");
// Fails the build if the three declaring commands ever stop sharing their slots. Without this
// check, GenRedim would write records to the wrong slots for one of the types.
static_assert(kDeclaredTarget == SlotOf(CommandCode::kDeclareFloat, "target") &&
              kDeclaredTarget == SlotOf(CommandCode::kDeclareString, "target") &&
              kDeclaredValue == SlotOf(CommandCode::kDeclareFloat, "value") &&
              kDeclaredValue == SlotOf(CommandCode::kDeclareString, "value"));

// Names no constant, variable or label parameter may take. DeclareName also refuses system value
// names; GatherLabels checks only parameter names against this set.
const std::set<std::string>& ReservedWords() {
  // Built once on first use and shared by every later call.
  static const std::set<std::string> words = {"if",
                                              "elif",
                                              "else",
                                              "end",
                                              "loop",
                                              "while",
                                              "break",
                                              "continue",
                                              "jump",
                                              "call",
                                              "return",
                                              "thread",
                                              "redim",
                                              "include",
                                              "const",
                                              "int",
                                              "float",
                                              "string",
                                              "global",
                                              "local",
                                              "keep",
                                              "class",
                                              "message_handler",
                                              "script_value",
                                              "str",
                                              "num",
                                              "given",
                                              "keyframes",
                                              "keypresses",
                                              "keycode"};
  return words;
}

// Anything that is not int or float, kNone included, is named "string".
std::string TypeName(VarType t) {
  return t == VarType::kInt ? "int" : t == VarType::kFloat ? "float" : "string";
}

// Argument records in slot order (the engine finds them by slot; the order only reads better).
void SortBySlot(std::vector<CompiledArg>& args) {
  // stable_sort keeps records that share a slot in the order they were added.
  std::stable_sort(args.begin(), args.end(),
                   [](const CompiledArg& a, const CompiledArg& b) { return a.slot < b.slot; });
}

// A declaration's expression, written out for comparing declarations between checks.
void AppendExpr(const Expr& e, std::string* out) {
  *out += std::to_string(static_cast<int>(e.kind)) + e.op + "'" + e.name + "'" + e.text + "'" +
          std::to_string(e.int_value) + "'" + std::to_string(e.float_value) +
          (e.subscripted ? "[" : "(");
  // Arguments are written recursively inside the parentheses, so nesting shows in the string. The
  // string is only compared with the one from the previous check, never parsed.
  for (const ExprPtr& a : e.args) AppendExpr(*a, out);
  *out += ")";
}

// Everything of a file that the code of other files depends on: includes, constants, variables,
// the message handler and labels with their parameters.
void AppendDeclarations(const SourceFile& f, std::string* out) {
  *out += "file " + f.path + "\n";
  // Include paths are written as spelled in the source, not joined.
  for (const Include& inc : f.includes) *out += "include " + inc.path + "\n";
  // A constant's name and its whole value expression are written, so changing a constant's value
  // changes the string.
  for (const ConstDecl& c : f.consts) {
    *out += "const " + c.name + " ";
    AppendExpr(*c.value, out);
    *out += "\n";
  }
  // Scope, class, type, name, dimension expressions and initial value are all written. A change to
  // any of them forces every file to be generated again.
  for (const VarDecl& v : f.vars) {
    *out += "var " + std::to_string(v.scope) + " " + std::to_string(v.var_class) + " " +
            TypeName(v.type) + " " + v.name + " ";
    for (const ExprPtr& d : v.dims) AppendExpr(*d, out);
    if (v.init) AppendExpr(*v.init, out);
    *out += "\n";
  }
  // Only the handler's name is written, not whether that label exists.
  for (const Target& t : f.message_handlers) *out += "handler " + t.name + "\n";
  // Labels stand only in a file's top-level body, so nested statements are not searched.
  for (const StmtPtr& s : f.body) {
    if (s->kind != StmtKind::kLabel) continue;
    *out += "label " + s->name + (s->param_list ? "(" : "");
    // The trailing comma after each parameter keeps "a,b" and "ab" apart.
    for (const Param& p : s->params) *out += TypeName(p.type) + " " + p.name + ",";
    *out += "\n";
  }
}

// A declared project variable, kept in globals_ or in one file's locals_ map.
struct VarInfo {
  // Given by NumberVariables. It stays 0 when the numbering limit was passed; that case has
  // already been reported as an error.
  uint16_t number = 0;
  VarType type = VarType::kInt;
  // Evaluated dimensions. A dimension that failed to evaluate is left out, so this may be shorter
  // than decl->dims.
  std::vector<int32_t> dims;
  int scope = 1;
  int var_class = 1;
  // Index of the declaring file in sources_. It picks the file's locals when dimensions are
  // resolved and is the owner of a local variable.
  int file = 0;
  // Points into a SourceFile held by sources_, so it stays valid as long as the compiler holds its
  // parses.
  const VarDecl* decl = nullptr;
};

// A named constant, evaluated lazily and then remembered by EvalConstant.
struct ConstInfo {
  const ConstDecl* decl = nullptr;
  // kEvaluating marks a constant whose value is being computed. Meeting it again means the
  // constant depends on itself. kFailed keeps a constant from being evaluated and reported twice.
  enum { kPending, kEvaluating, kDone, kFailed } state = kPending;
  // Meaningful only in state kDone.
  ConstValue value;
};

// A label by full name, with the file and statement that define it.
struct LabelInfo {
  SourcePos pos;
  int script = 0;
  // The label's statement gives CallArgs and GenThread the label's parameter list.
  const Stmt* stmt = nullptr;  // null for the implicit start label
  // The instruction index is set by SetLabelTarget during generation. It stays -1 when the file's
  // messages came from the cache and the file was not generated.
  int32_t target = -1;
};

// One parameter of the current subroutine: its type and number among parameters of that type.
struct ParamInfo {
  VarType type;
  // Counts from 1 within the type. For f(int a, float b, int c): a is 1, b is 1, c is 2.
  int index;
};

class ProjectCompiler;

// Generates the instructions of one file.
class FileGen {
 public:
  // starts_reachable is true only for the main file when no SYSTEM_START label exists. The hidden
  // start label then points at its first instruction.
  FileGen(ProjectCompiler& project, int script, bool starts_reachable)
      : project_(project), script_(script), reachable_(starts_reachable) {}

  // Fills out.name, out.value and out.code, then places the deferred hidden labels after the body.
  void Run(const SourceFile& file, CompiledScript& out);

 private:
  // An open if, while or loop block. GenLeave walks these from the innermost outward.
  struct Construct {
    StmtKind kind;        // kIf, kWhile or kLoop
    // Recorded for every construct; GenIf, GenLoop and GenWhile keep their own head indices for
    // patching.
    int begin = 0;        // index of its first instruction
    // Set by GenLeave when a break targets this block. GenLoop reads it to decide whether an
    // endless loop can be left.
    bool broken = false;  // a break leaves it
  };

  // Appends an instruction and returns its index.
  int Emit(CommandCode code, SourcePos pos, std::vector<CompiledArg> args = {}, uint16_t word = 0) {
    // Only the line of pos is stored; the file is implied by the script the code belongs to.
    CompiledInstruction ins;
    ins.code = code;
    ins.word = word;
    ins.line = pos.line;
    ins.args = std::move(args);
    // code_ must already point at the output, which Run sets first.
    code_->push_back(std::move(ins));
    // The returned index stays valid across later pushes, unlike a reference into the vector.
    // GenIf and GenLoop patch through these indices for that reason.
    return static_cast<int>(code_->size()) - 1;
  }
  // Index the next emitted instruction will get. It is used as a label target and as a hidden
  // label's position.
  int Here() const { return static_cast<int>(code_->size()); }

  // Records an instruction index instead of an expression. Block heads are emitted with index 0
  // here and patched once the branch or end position is known.
  static CompiledArg IndexArg(uint8_t slot, int32_t index) {
    CompiledArg a;
    a.slot = slot;
    a.holds_index = true;
    a.index = index;
    return a;
  }
  // Copies the compiled bytes and their evaluation type. op carries a compound operator and stays
  // 0 for plain values.
  static CompiledArg ExprArg(uint8_t slot, const CompiledExpr& e, uint8_t op = 0) {
    CompiledArg a;
    a.slot = slot;
    a.eval_type = e.eval_type();
    a.op = op;
    a.bytes = e.bytes;
    return a;
  }
  // Raw bytes under an explicit evaluation type. In this file 1 goes with EmitInt bytes, 3 with
  // text or label names, and 0 with the message end marker.
  static CompiledArg BytesArg(uint8_t slot, uint8_t eval_type, std::vector<uint8_t> bytes) {
    CompiledArg a;
    a.slot = slot;
    a.eval_type = eval_type;
    a.bytes = std::move(bytes);
    return a;
  }
  // A block's condition; an empty integer expression stands in for one that did not compile
  // (its error stops the compilation).
  static CompiledArg ConditionArg(uint8_t slot, const CompiledExpr& cond) {
    // The placeholder keeps the head's argument layout intact, so later patching by position still
    // finds the next and exit records.
    return cond.ok ? ExprArg(slot, cond) : BytesArg(slot, 1, {});
  }

  // Label parameters first, then whatever the project resolves for this file.
  Symbol Resolve(const std::string& name, SourcePos pos);
  // The lambda captures this, so it must not outlive the FileGen.
  Resolver resolver() {
    return [this](const std::string& name, SourcePos pos) { return Resolve(name, pos); };
  }
  // Every expression of the file is compiled against this file's names and reports into the shared
  // diagnostics.
  CompiledExpr Compile(const Expr& e, Want want) {
    return CompileExpr(e, want, resolver(), diags());
  }
  Diagnostics& diags();

  void GenBlock(const Block& block);
  void GenStmt(const Stmt& s);
  void GenLabel(const Stmt& s);
  void GenText(const Stmt& s);
  void GenCommand(const Stmt& s);
  void GenAssign(const Stmt& s);
  void GenIf(const Stmt& s);
  void GenLoop(const Stmt& s);
  void GenWhile(const Stmt& s);
  void GenLeave(const Stmt& s);
  void GenJump(const Stmt& s);
  void GenCall(const Stmt& s);
  void GenReturn(const Stmt& s);
  void GenThread(const Stmt& s);
  void GenRedim(const Stmt& s);

  // The label a target names (full name), or empty after reporting.
  std::string TargetLabel(const Target& t);
  // The label argument of a jump, call or thread start.
  bool TargetArg(const Target& t, uint8_t slot, CompiledArg* out, std::string* label);
  // Call arguments for a callee (or by their own types when it is unknown). Fills args from
  // slot bases and the counts; false after an error.
  bool CallArgs(const std::vector<ExprPtr>& values, const std::string& callee, SourcePos pos,
                const int base[4], int limit, std::vector<CompiledArg>& args, int counts[4]);
  // Assigns a value given as bytecode to a target variable.
  void AssignFrom(const LValue& target, uint8_t op, const std::vector<uint8_t>& value,
                  uint8_t value_type, SourcePos pos);
  // Places a hidden label with the instructions that follow it at the end of the file.
  std::string Deferred(std::vector<CompiledInstruction> code);

  // Gives access to labels, globals, return holders and hidden label numbering.
  ProjectCompiler& project_;
  // Index of this file in sources_ and out->scripts; also part of every hidden label name made
  // here.
  int script_;
  std::vector<CompiledInstruction>* code_ = nullptr;
  // Stack of enclosing blocks, innermost last. An empty stack means the statement stands at file
  // level, which is how GenReturn decides on a plain return.
  std::vector<Construct> open_;
  // False after a jump, return, break, continue or quit until a label. Statements reached while
  // false get the unreachable warning, and the file's end instruction is emitted only while true.
  bool reachable_;
  // Limits the unreachable warning to one per stretch of code; GenLabel clears it.
  bool warned_unreachable_ = false;
  // Prefix for local labels, both where they are placed and where they are named as targets.
  std::string current_label_;                // the enclosing non-local label
  // Replaced at each non-local label, so parameters are visible only up to the next one.
  std::map<std::string, ParamInfo> params_;  // its parameters
  // Hidden labels with their code, in creation order. Run places them after the file's end
  // instruction, so the body never falls into them.
  std::vector<std::pair<std::string, std::vector<CompiledInstruction>>> deferred_;
};

// Loads the files, gathers names, numbers variables, evaluates constants, then has FileGen
// generate each file. With a CheckCache it reuses parses and generation messages.
class ProjectCompiler {
 public:
  // read, diags and cache are held by reference or pointer, so the caller must keep them alive
  // while the compiler runs.
  ProjectCompiler(const SourceReader& read, Diagnostics& diags, CheckCache* cache = nullptr)
      : read_(read), diags_(diags), cache_(cache) {}

  bool Run(const std::string& main_path, CompiledProject* out);

  Diagnostics& diags() { return diags_; }

  // Names.
  Symbol ResolveGlobal(const std::string& name, SourcePos pos, int script);
  // Takes full names: a local label is stored as its parent's name followed by its own, e.g.
  // "main.loop".
  const LabelInfo* FindLabel(const std::string& name) const {
    auto it = labels_.find(name);
    return it == labels_.end() ? nullptr : &it->second;
  }
  // Called by GenLabel with the label's position; only the statement GatherLabels recorded can set
  // the target.
  void SetLabelTarget(const std::string& name, int script, int32_t target, SourcePos pos);
  // Hidden labels are not in labels_, so TargetLabel cannot find them; only generated jumps and
  // starts name them.
  void AddHiddenLabel(const std::string& name, int script, int32_t target);
  const std::string& message_handler() const { return message_handler_; }
  // The hidden array of one type that holds a return's values between the place the return
  // stands and the hidden label outside the blocks where it is made; allocated on first use.
  uint16_t ReturnHolder(VarType type);
  // With an explicit SYSTEM_START no hidden start label is added, and the main file starts
  // unreachable.
  bool explicit_start() const { return labels_.count("SYSTEM_START") > 0; }
  // One counter for the whole project, so each hidden label gets its own number.
  int next_hidden() { return hidden_count_++; }

 private:
  // Returns false once any error is reported; Run then generates nothing.
  bool LoadFiles(const std::string& main_path);
  const SourceFile& file(size_t script) const { return sources_[script]->tree; }
  // The file's parse: the cached one while its text and index are unchanged, else a new one.
  std::shared_ptr<const ParsedSource> Parse(const std::string& path, int index, std::string text);
  // Generates one file, or takes its messages from the cache while neither it nor the project's
  // declarations changed.
  void Generate(size_t script, bool same_declarations, CompiledScript& out);
  void GatherDeclarations();
  void GatherLabels();
  void NumberVariables();
  bool EvalConstant(const std::string& name, ConstInfo& info, ConstValue* out);
  Symbol VariableSymbol(const VarInfo& v) const;
  void DeclareName(const std::string& name, SourcePos pos, int script, bool local);
  void BuildVariables(CompiledProject* out);
  void CompileVariable(const VarInfo& v, CompiledVariable* out);

  // The function that supplies a file's text. It returns false for a file it cannot read.
  const SourceReader& read_;
  Diagnostics& diags_;
  // With a cache, parses and per-file generation messages are reused between checks and the cache
  // is refreshed.
  CheckCache* cache_;  // null: a plain compilation
  // Index is the script number, matching the include order found by LoadFiles. An unreadable file
  // keeps an empty placeholder so the indices stay aligned.
  std::vector<std::shared_ptr<const ParsedSource>> sources_;
  // Keyed by name. The entries are evaluated lazily by EvalConstant, and every one is evaluated by
  // Run.
  std::map<std::string, ConstInfo> consts_;
  std::map<std::string, VarInfo> globals_;
  // One map per file, sized in GatherDeclarations to match sources_.
  std::vector<std::map<std::string, VarInfo>> locals_;
  // A std::map, so Run lists the named labels in name order before the hidden ones.
  std::map<std::string, LabelInfo> labels_;
  std::vector<CompiledLabel> hidden_labels_;
  std::string message_handler_;
  int hidden_count_ = 0;
  // Shared by NumberVariables and ReturnHolder, so the holders are numbered after every declared
  // variable.
  int next_variable_ = kFirstUserVariable;  // the number the next variable gets
  // Indexed by the VarType value; the kNone entry is never used.
  uint16_t return_holders_[4] = {};         // by type; 0 while not allocated
};

// --- the project -------------------------------------------------------------------------------

// Joins an include path to the folder of the including file; false when it leaves the game folder.
bool JoinPath(const std::string& from, const std::string& rel, std::string* out) {
  // Stack of path parts; ".." pops the last part, which keeps the result inside the folder the
  // paths are relative to.
  std::vector<std::string> parts;
  // Adds the parts of one path. It returns false when ".." would climb above the top.
  auto push = [&](const std::string& path) {
    size_t start = 0;
    // The <= also handles the part after the last separator. An empty part, from doubled or
    // trailing separators, is skipped.
    while (start <= path.size()) {
      size_t end = path.find_first_of("/\\", start);
      if (end == std::string::npos) end = path.size();
      std::string part = path.substr(start, end - start);
      // E.g. from "scripts/a.vks" and rel "../b.vks": "scripts" is pushed, ".." pops it, and the
      // result is "b.vks". With "../../b.vks" the second ".." finds the stack empty and fails.
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    return true;
  };
  // Only '/' separates the including file's folder here. A path without one, such as the main file
  // "main.vks", adds no parts.
  size_t slash = from.find_last_of('/');
  if (slash != std::string::npos && !push(from.substr(0, slash))) return false;
  // A path that comes to nothing, such as "." or "a/..", names no file and fails.
  if (!push(rel) || parts.empty()) return false;
  out->clear();
  // Results always use '/', so a joined path written with '\\' still matches the same file in
  // known.
  for (size_t i = 0; i < parts.size(); ++i) *out += (i ? "/" : "") + parts[i];
  return true;
}

// Breadth-first over includes: paths grows while it is walked. Entry i is read and parsed, and its
// new includes are appended, so script numbers follow discovery order with the main file as 0.
bool ProjectCompiler::LoadFiles(const std::string& main_path) {
  std::vector<std::string> paths = {main_path};
  // Every path already queued, with its index. An include seen before, including an include cycle,
  // is skipped.
  std::map<std::string, int> known = {{main_path, 0}};
  // Where each queued file was first included. The main file's entry has file -1, so a read
  // failure there is reported on the file itself.
  std::vector<SourcePos> included_at = {SourcePos{-1, 0, 0}};
  for (size_t i = 0; i < paths.size(); ++i) {
    // Registered before reading, so even an unreadable file has a diagnostic file index.
    int index = diags_.AddFile(paths[i]);
    std::string text;
    // An unreadable file still gets an empty placeholder. sources_ then stays one entry per path,
    // and script numbers stay right.
    if (!read_(paths[i], &text)) {
      if (included_at[i].file < 0) {
        diags_.Error({index, 0, 0}, "cannot read the file");
      } else {
        diags_.Error(included_at[i], "cannot read the included file '" + paths[i] + "'");
      }
      auto missing = std::make_shared<ParsedSource>();
      missing->path = paths[i];
      missing->tree.file = index;
      missing->tree.path = paths[i];
      sources_.push_back(std::move(missing));
      continue;
    }
    sources_.push_back(Parse(paths[i], index, std::move(text)));
    for (const Include& inc : sources_.back()->tree.includes) {
      std::string path;
      // An include is resolved relative to the including file's path, not to the main file.
      if (!JoinPath(paths[i], inc.path, &path)) {
        diags_.Error(inc.pos, "include path '" + inc.path + "' leaves the game folder");
        continue;
      }
      if (known.count(path)) continue;
      // Script numbers are stored as uint16_t in CompiledLabel. The break stops only this file's
      // includes, and later files hit the same check.
      if (paths.size() >= 65535) {
        diags_.Error(inc.pos, "too many source files");
        break;
      }
      known[path] = static_cast<int>(paths.size());
      paths.push_back(path);
      included_at.push_back(inc.pos);
    }
  }
  // Checks the whole Diagnostics, so parse errors, including ones replayed from the cache, also
  // stop the compilation.
  return !diags_.has_errors();
}

std::shared_ptr<const ParsedSource> ProjectCompiler::Parse(const std::string& path, int index,
                                                           std::string text) {
  // A cached parse is taken only when path, diagnostic file index and text all match. Its stored
  // messages are added again, so a check reports the same as a fresh parse.
  if (cache_ != nullptr) {
    for (const auto& cached : cache_->files) {
      if (cached->path != path || cached->tree.file != index || cached->text != text) continue;
      for (const Diagnostic& d : cached->messages) diags_.Add(d);
      return cached;
    }
  }
  auto parsed = std::make_shared<ParsedSource>();
  // Position before parsing, so exactly this parse's messages can be kept with it.
  size_t first = diags_.all().size();
  parsed->tree = ParseSource(text, index, path, diags_);
  parsed->path = path;
  parsed->text = std::move(text);
  // These messages are what a later cache hit replays.
  parsed->messages.assign(diags_.all().begin() + static_cast<std::ptrdiff_t>(first),
                          diags_.all().end());
  return parsed;
}

// Only reports; the caller enters the name anyway. A local name clashes with constants, globals
// and its own file's locals. A global name or constant also clashes with every file's locals, so
// same-named locals in different files are allowed.
void ProjectCompiler::DeclareName(const std::string& name, SourcePos pos, int script, bool local) {
  if (ReservedWords().count(name) || FindSystemValue(name) != nullptr) {
    diags_.Error(pos, "'" + name + "' is a reserved name");
    return;
  }
  bool taken = consts_.count(name) || globals_.count(name) || locals_[script].count(name);
  if (!local) {
    // Only locals of files already gathered are in locals_ at this point. A clash between a global
    // and a local in a later file is therefore reported at the later declaration.
    for (const auto& file_locals : locals_) taken = taken || file_locals.count(name);
  }
  if (taken) diags_.Error(pos, "'" + name + "' is already declared");
}

// Runs file by file in script order, which decides which of two clashing declarations gets the
// error.
void ProjectCompiler::GatherDeclarations() {
  // Gives every file a locals map before any declaration is entered.
  locals_.resize(sources_.size());
  for (size_t script = 0; script < sources_.size(); ++script) {
    const SourceFile& f = file(script);
    int s = static_cast<int>(script);
    for (const ConstDecl& c : f.consts) {
      DeclareName(c.name, c.pos, s, false);
      // A duplicate constant name replaces the earlier entry's declaration after the error.
      consts_[c.name].decl = &c;
    }
    for (const VarDecl& v : f.vars) {
      bool local = v.scope == kqv::kLocal;
      DeclareName(v.name, v.pos, s, local);
      VarInfo info;
      info.type = v.type;
      info.scope = v.scope;
      info.var_class = v.var_class;
      info.file = s;
      info.decl = &v;
      (local ? locals_[script] : globals_)[v.name] = info;
    }
    // The first handler in script order wins; every later one, in any file, is an error.
    for (const Target& t : f.message_handlers) {
      if (!message_handler_.empty()) {
        diags_.Error(t.pos, "the project already has a message handler");
        continue;
      }
      // A computed target or a local label name cannot be the project-wide handler, which GenText
      // names by full label name.
      if (t.dynamic || t.name[0] == '.') {
        diags_.Error(t.pos, "the message handler must be a label name");
        continue;
      }
      message_handler_ = t.name;
    }
    // Only the first script_value is evaluated, by FileGen::Run; the second is reported here.
    if (f.script_values.size() > 1) {
      diags_.Error(f.script_values[1].first, "script_value given twice in one file");
    }
  }
}

// Names every label and checks its parameters. Nothing is generated here, so targets stay -1 until
// FileGen places the labels.
void ProjectCompiler::GatherLabels() {
  for (size_t script = 0; script < sources_.size(); ++script) {
    // The last non-local label of this file. It starts empty for each file, so local labels never
    // join a label from another file.
    std::string parent;
    for (const StmtPtr& s : file(script).body) {
      if (s->kind != StmtKind::kLabel) continue;
      std::string name = s->name;
      if (name[0] == '.') {
        if (parent.empty()) {
          diags_.Error(s->pos, "local label '" + name + "' before any label");
          continue;
        }
        // E.g. "main" followed by ".loop" gives "main.loop", the name callers and GenLabel look
        // up.
        name = parent + name;
      } else {
        parent = name;
      }
      // The 255-byte limit applies to the full name, parent included.
      if (name.size() > 255) {
        diags_.Error(s->pos, "label name longer than 255 bytes");
        continue;
      }
      // Labels are project-wide, so the same name in two files is a duplicate. The first
      // definition keeps the entry.
      auto it = labels_.find(name);
      if (it != labels_.end()) {
        diags_.Error(s->pos, "label '" + name + "' is already defined at " +
                                 diags_.FileName(it->second.pos.file) + ":" +
                                 std::to_string(it->second.pos.line));
        continue;
      }
      int counts[4] = {};
      std::set<std::string> names;
      for (const Param& p : s->params) {
        // Counted per type by VarType value. Each type may have up to kMaxItems parameters,
        // matching the per-type slot runs of a call.
        if (++counts[static_cast<int>(p.type)] > kMaxItems) {
          diags_.Error(p.pos, "more than 16 " + TypeName(p.type) + " parameters");
        }
        if (!names.insert(p.name).second) diags_.Error(p.pos, "parameter '" + p.name + "' twice");
        if (ReservedWords().count(p.name)) {
          diags_.Error(p.pos, "'" + p.name + "' is a reserved name");
        }
      }
      // Any full name containing '.' counts as local here.
      if (!s->params.empty() && name.find('.') != std::string::npos) {
        diags_.Error(s->pos, "a local label cannot declare parameters");
      }
      // Only labels that passed every check above get an entry, so a rejected duplicate cannot
      // take over the first one's target.
      LabelInfo info;
      info.pos = s->pos;
      info.script = static_cast<int>(script);
      info.stmt = s.get();
      labels_[name] = info;
    }
  }
}

// Numbers each variable in declaration order from kFirstUserVariable and evaluates its dimensions.
// BuildVariables later sorts by these numbers, so the variable table keeps declaration order.
void ProjectCompiler::NumberVariables() {
  // An alias, so ReturnHolder continues from where numbering stopped.
  int& next = next_variable_;
  auto number = [&](VarInfo& v) {
    // Numbers must fit uint16_t. Past 65535 the variable keeps number 0, and the reported error
    // stops the compilation.
    if (next > 65535) {
      diags_.Error(v.decl->pos, "more than 64535 variables");
      return;
    }
    v.number = static_cast<uint16_t>(next++);
    // Dimensions are constants of at least 1; their product is at most 4 000 000.
    int64_t elements = 1;
    for (const ExprPtr& d : v.decl->dims) {
      ConstValue c;
      // Dimensions resolve with the variable's own file, so names are looked up as that file sees
      // them.
      Resolver r = [this, &v](const std::string& name, SourcePos pos) {
        return ResolveGlobal(name, pos, v.file);
      };
      // A dimension that fails to evaluate is left out of dims after its error.
      if (!EvalConst(*d, r, diags_, &c)) continue;
      // Each factor is checked against kMaxElements before multiplying. Two checked factors fit
      // easily in int64_t, so the product cannot overflow.
      if (c.type != VarType::kInt || c.i < 1 || c.i > kMaxElements) {
        diags_.Error(d->pos, "a dimension must be an integer from 1 to 4000000");
        continue;
      }
      elements *= c.i;
      // E.g. dimensions 2000 and 3000 give 6 000 000, so the second one is reported. The product
      // restarts at 1, so one overflow gives one error, and the dimension is still recorded.
      if (elements > kMaxElements) {
        diags_.Error(d->pos, "more than 4000000 elements");
        elements = 1;
      }
      v.dims.push_back(static_cast<int32_t>(c.i));
    }
    // The count is checked on the declared dimensions, failed ones included.
    if (v.decl->dims.size() > 8) diags_.Error(v.decl->pos, "more than 8 dimensions");
  };
  // Declaration order: file by file, globals and locals as they appear.
  for (size_t script = 0; script < sources_.size(); ++script) {
    // Walks the declarations again in source order, since the maps are ordered by name.
    for (const VarDecl& d : file(script).vars) {
      auto& table = d.scope == kqv::kLocal ? locals_[script] : globals_;
      auto it = table.find(d.name);
      // Numbers only the declaration the map entry holds, so a rejected duplicate gets no number
      // of its own.
      if (it != table.end() && it->second.decl == &d) number(it->second);
    }
  }
}

// Memoized evaluation with cycle detection. E.g. const a = b and const b = a: a becomes
// kEvaluating, b is evaluated and names a, which is still kEvaluating. One error is reported at a,
// and both end kFailed.
bool ProjectCompiler::EvalConstant(const std::string& name, ConstInfo& info, ConstValue* out) {
  if (info.state == ConstInfo::kDone) {
    *out = info.value;
    return true;
  }
  // Already reported; failing quietly keeps the error from repeating at every use.
  if (info.state == ConstInfo::kFailed) return false;
  if (info.state == ConstInfo::kEvaluating) {
    diags_.Error(info.decl->pos, "constant '" + name + "' depends on itself");
    info.state = ConstInfo::kFailed;
    return false;
  }
  info.state = ConstInfo::kEvaluating;
  // Script -1: a constant's expression may name only other constants.
  Resolver r = [this](const std::string& n, SourcePos pos) { return ResolveGlobal(n, pos, -1); };
  if (!EvalConst(*info.decl->value, r, diags_, &info.value)) {
    info.state = ConstInfo::kFailed;
    return false;
  }
  info.state = ConstInfo::kDone;
  *out = info.value;
  return true;
}

// The dimension count comes from the declaration, so indexing checks still see dimensions that
// failed to evaluate.
Symbol ProjectCompiler::VariableSymbol(const VarInfo& v) const {
  Symbol s;
  s.kind = Symbol::Kind::kVariable;
  s.number = v.number;
  s.type = v.type;
  s.dims = static_cast<int>(v.decl->dims.size());
  return s;
}

// Constants, the file's local variables, global variables and named system values. script -1:
// constants only (constant expressions).
Symbol ProjectCompiler::ResolveGlobal(const std::string& name, SourcePos pos, int script) {
  // Returned unchanged, with its default kind, when the name fails; the error is already reported.
  Symbol s;
  auto c = consts_.find(name);
  if (c != consts_.end()) {
    // A constant that fails to evaluate yields the default symbol without a second "unknown name"
    // error.
    if (EvalConstant(name, c->second, &s.value)) s.kind = Symbol::Kind::kConst;
    return s;
  }
  if (script >= 0) {
    // A file's local variable is found before a global; DeclareName keeps the two from clashing.
    auto l = locals_[script].find(name);
    if (l != locals_[script].end()) return VariableSymbol(l->second);
    auto g = globals_.find(name);
    if (g != globals_.end()) return VariableSymbol(g->second);
    // Named system values come last, after project variables.
    if (const SystemValueRow* v = FindSystemValue(name)) {
      s.kind = Symbol::Kind::kVariable;
      s.number = v->number;
      s.type = v->type;
      s.system = true;
      s.writable = v->writable;
      // A system value with a size is an array of one dimension.
      s.dims = v->size > 0 ? 1 : 0;
      // Indirect is a property of the system value's number, decided by IsIndirectSystemValue.
      s.indirect = IsIndirectSystemValue(v->number);
      return s;
    }
  } else if (globals_.count(name) || FindSystemValue(name)) {
    diags_.Error(pos, "'" + name + "' is not a constant");
    return s;
  }
  diags_.Error(pos, "unknown name '" + name + "'");
  return s;
}

// Sets a label's instruction index during generation. Only the recorded definition can set it,
// because a statement GatherLabels rejected has a different position or file.
void ProjectCompiler::SetLabelTarget(const std::string& name, int script, int32_t target,
                                     SourcePos pos) {
  auto it = labels_.find(name);
  if (it != labels_.end() && it->second.script == script && it->second.pos.line == pos.line &&
      it->second.pos.col == pos.col) {
    it->second.target = target;
  }
}

// Hidden labels are appended in the order files generate them and are listed after the named
// labels.
void ProjectCompiler::AddHiddenLabel(const std::string& name, int script, int32_t target) {
  CompiledLabel l;
  l.name = name;
  l.script = static_cast<uint16_t>(script);
  l.target = target;
  hidden_labels_.push_back(l);
}

// One holder array per type for the whole project, shared by all returns. 0 means the variable
// numbers ran out, which GenReturn reports.
uint16_t ProjectCompiler::ReturnHolder(VarType type) {
  uint16_t& holder = return_holders_[static_cast<int>(type)];
  // A failed allocation leaves 0, so a later call tries again and reports again.
  if (holder == 0 && next_variable_ <= 65535) holder = static_cast<uint16_t>(next_variable_++);
  return holder;
}

// Fills the variable record. The initial value may name only constants. On an initial-value error,
// the init fields are left as they are.
void ProjectCompiler::CompileVariable(const VarInfo& v, CompiledVariable* out) {
  out->scope = static_cast<int8_t>(v.scope);
  out->var_class = static_cast<uint8_t>(v.var_class);
  // A local variable is owned by its file's script number; other scopes get 0.
  out->owner = v.scope == kqv::kLocal ? static_cast<uint16_t>(v.file) : 0;
  out->number = v.number;
  out->type = static_cast<uint8_t>(v.type);
  out->dims = v.dims;
  ConstValue init;
  if (v.decl->init) {
    Resolver r = [this](const std::string& n, SourcePos pos) { return ResolveGlobal(n, pos, -1); };
    if (!EvalConst(*v.decl->init, r, diags_, &init)) return;
    bool text = init.type == VarType::kString;
    // Text and number initial values do not mix, but int and float convert into each other below.
    if (text != (v.type == VarType::kString)) {
      diags_.Error(v.decl->init->pos, "initial value of a " + TypeName(v.type) +
                                          " variable must be a " +
                                          (v.type == VarType::kString ? "text" : "number"));
      return;
    }
  } else {
    // No initial value: the ConstValue as it is default-constructed, with the variable's type.
    init.type = v.type;
  }
  switch (v.type) {
    case VarType::kNone:  // a declaration always has a type
    case VarType::kInt:
      // A float initial value of an integer variable is truncated toward zero by the cast: 2.9
      // gives 2 and -2.9 gives -2.
      out->int_init = init.type == VarType::kFloat ? static_cast<int64_t>(init.f) : init.i;
      break;
    case VarType::kFloat:
      out->float_init = init.type == VarType::kFloat ? init.f : static_cast<double>(init.i);
      break;
    case VarType::kString:
      // The 4095-byte limit applies to the text as evaluated, before EmitString.
      if (init.s.size() > 4095) {
        diags_.Error(v.decl->pos, "initial text longer than 4095 bytes");
        return;
      }
      EmitString(out->string_init, init.s);
      break;
  }
}

// The variable table in three runs: system values, project variables in number order, then the
// return holders allocated during generation. It must run after generation for that reason.
void ProjectCompiler::BuildVariables(CompiledProject* out) {
  // The system values' types and sizes come from the variable file like any other variable's.
  for (const SystemValueRow& v : AllSystemValues()) {
    CompiledVariable c;
    c.scope = kqv::kKept;
    // Class 0: no class selection (saving or resetting variables by class) takes system values.
    c.var_class = 0;
    c.number = v.number;
    c.type = static_cast<uint8_t>(v.type);
    // An array system value gets its size as its one dimension.
    if (v.size > 0) c.dims.push_back(v.size);
    // Text values get an encoded initial string like any string variable.
    if (v.type == VarType::kString) EmitString(c.string_init, "");
    out->variables.push_back(std::move(c));
  }
  // Pointers into globals_ and locals_, which stay unchanged while the table is built.
  std::vector<const VarInfo*> vars;
  for (const auto& [name, v] : globals_) vars.push_back(&v);
  for (const auto& table : locals_) {
    for (const auto& [name, v] : table) vars.push_back(&v);
  }
  // Sorting by number restores declaration order across the maps, which are ordered by name.
  std::sort(vars.begin(), vars.end(),
            [](const VarInfo* a, const VarInfo* b) { return a->number < b->number; });
  for (const VarInfo* v : vars) {
    CompiledVariable c;
    CompileVariable(*v, &c);
    out->variables.push_back(std::move(c));
    // highest_variable counts only project variables and return holders, not system values.
    out->highest_variable = std::max<int32_t>(out->highest_variable, v->number);
  }
  // Return holders: kept (never reset) and in no class, so no reset or save by class takes them.
  for (int t = 1; t <= 3; ++t) {
    if (return_holders_[t] == 0) continue;
    CompiledVariable c;
    c.scope = 3;
    c.var_class = 0;
    c.number = return_holders_[t];
    c.type = static_cast<uint8_t>(t);
    // One element for each value a return of that type can hand back.
    c.dims.push_back(kMaxItems);
    if (t == static_cast<int>(VarType::kString)) EmitString(c.string_init, "");
    out->highest_variable = std::max<int32_t>(out->highest_variable, c.number);
    out->variables.push_back(std::move(c));
  }
}

// The phases run in order: load and parse, declarations, labels, variable numbers, every constant,
// the handler check, then generation only if no error so far. Labels and variables are written
// last.
bool ProjectCompiler::Run(const std::string& main_path, CompiledProject* out) {
  bool loaded = LoadFiles(main_path);
  // The parses are kept even when loading failed, so the next check can reuse the files that did
  // parse.
  if (cache_ != nullptr) cache_->files = sources_;
  if (!loaded) return false;
  GatherDeclarations();
  GatherLabels();
  NumberVariables();
  // Evaluates every constant, so unused constants are also checked and cycles are reported.
  for (auto& [name, info] : consts_) {
    ConstValue unused;
    EvalConstant(name, info, &unused);
  }
  // A handler naming no label is reported at every handler statement, of which only the first was
  // accepted.
  if (!message_handler_.empty() && !labels_.count(message_handler_)) {
    for (const auto& source : sources_) {
      for (const Target& t : source->tree.message_handlers) {
        diags_.Error(t.pos, "unknown label '" + t.name + "'");
      }
    }
  }
  if (diags_.has_errors()) return false;
  // The declarations string is built only when there is a cache to compare it with.
  std::string declarations;
  if (cache_ != nullptr) {
    for (const auto& source : sources_) AppendDeclarations(source->tree, &declarations);
  }
  // Unchanged declarations let Generate reuse a file's messages as long as the file's own text is
  // unchanged.
  bool same_declarations = cache_ != nullptr && declarations == cache_->declarations;
  out->scripts.resize(sources_.size());
  for (size_t script = 0; script < sources_.size(); ++script) {
    Generate(script, same_declarations, out->scripts[script]);
  }
  // Stored only after generation, so the next check compares with this run.
  if (cache_ != nullptr) cache_->declarations = std::move(declarations);
  // Without an explicit start, the game starts at the first instruction of the main file, which
  // FileGen marks as reachable.
  if (!explicit_start()) AddHiddenLabel("SYSTEM_START", 0, 0);
  for (const auto& [name, info] : labels_) {
    CompiledLabel l;
    l.name = name;
    l.script = static_cast<uint16_t>(info.script);
    l.target = info.target;
    out->labels.push_back(l);
  }
  for (const CompiledLabel& l : hidden_labels_) out->labels.push_back(l);
  // Must follow generation, because GenReturn allocates return holders.
  BuildVariables(out);
  return !diags_.has_errors();
}

// With a cache, a file is generated again only if the declarations, its file index or its text
// changed. A skipped file's output stays empty and only its messages are replayed.
void ProjectCompiler::Generate(size_t script, bool same_declarations, CompiledScript& out) {
  const ParsedSource& source = *sources_[script];
  CheckCache::Generated* kept = nullptr;
  if (cache_ != nullptr) {
    // Creates the file's cache entry on first use.
    kept = &cache_->generated[source.path];
    if (same_declarations && kept->file == source.tree.file && kept->text == source.text) {
      for (const Diagnostic& d : kept->messages) diags_.Add(d);
      return;
    }
  }
  size_t first = diags_.all().size();
  // Only the main file can start reachable, and only when the hidden start label will point at it.
  bool starts_reachable = script == 0 && !explicit_start();
  FileGen gen(*this, static_cast<int>(script), starts_reachable);
  gen.Run(source.tree, out);
  // The messages are kept together with the text they came from, for the next comparison.
  if (kept != nullptr) {
    kept->text = source.text;
    kept->file = source.tree.file;
    kept->messages.assign(diags_.all().begin() + static_cast<std::ptrdiff_t>(first),
                          diags_.all().end());
  }
}

// --- one file -------------------------------------------------------------------------------

Diagnostics& FileGen::diags() {
  return project_.diags();
}

// Label parameters come first, so one hides a variable or system value of the same name.
Symbol FileGen::Resolve(const std::string& name, SourcePos pos) {
  auto p = params_.find(name);
  if (p != params_.end()) {
    Symbol s;
    int t = static_cast<int>(p->second.type);
    s.kind = Symbol::Kind::kVariable;
    // A parameter reads the parameter value of its type, at its fixed element.
    s.number = kParamValue[t];
    s.type = p->second.type;
    s.system = true;
    // String parameters cannot be assigned; integer and floating ones can.
    s.writable = p->second.type != VarType::kString;
    s.fixed_index = p->second.index;
    s.given_number = kGivenValue[t];
    return s;
  }
  return project_.ResolveGlobal(name, pos, script_);
}

// Fills one output script: its name, its script value and its code. The deferred hidden labels go
// last.
void FileGen::Run(const SourceFile& file, CompiledScript& out) {
  code_ = &out.code;
  std::string name;
  size_t bad = 0;
  std::string path = file.path;
  // The stored name uses '\\' separators and is converted to Shift-JIS.
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (!ToSjis(path, &name, &bad)) {
    diags().Error({file.file, 0, 0}, "file name has a character that Shift-JIS cannot represent");
  }
  out.name = name;
  if (!file.script_values.empty()) {
    ConstValue v;
    // A script value may name only constants.
    Resolver r = [this](const std::string& n, SourcePos pos) {
      return project_.ResolveGlobal(n, pos, -1);
    };
    const auto& [pos, expr] = file.script_values[0];
    if (EvalConst(*expr, r, diags(), &v)) {
      // The range check is done on the 64-bit value before it is narrowed to int32_t.
      if (v.type != VarType::kInt || v.i < INT32_MIN || v.i > INT32_MAX) {
        diags().Error(pos, "script_value must be a 32-bit integer");
      } else {
        out.value = static_cast<int32_t>(v.i);
      }
    }
  }
  GenBlock(file.body);
  if (reachable_) {
    // Running off the end of the main file ends the game; of another file, returns.
    SourcePos end{file.file, 0, 0};
    // The end instruction takes the line of the last instruction, or 1 for an empty file.
    end.line = out.code.empty() ? 1 : out.code.back().line;
    Emit(script_ == 0 ? kQuit : kReturn, end);
  }
  // Each hidden label points at the first of its instructions. They are pushed after the end
  // instruction, so normal flow never runs into them.
  for (auto& [label, instructions] : deferred_) {
    project_.AddHiddenLabel(label, script_, Here());
    for (CompiledInstruction& ins : instructions) code_->push_back(std::move(ins));
  }
}

void FileGen::GenBlock(const Block& block) {
  for (const StmtPtr& s : block) GenStmt(*s);
}

// A label is handled before the unreachable check, since a label makes the code after it
// reachable.
void FileGen::GenStmt(const Stmt& s) {
  if (s.kind == StmtKind::kLabel) {
    GenLabel(s);
    return;
  }
  // Warns once per unreachable stretch; code is still generated.
  if (!reachable_ && !warned_unreachable_) {
    diags().Warning(s.pos, "unreachable code");
    warned_unreachable_ = true;
  }
  switch (s.kind) {
    case StmtKind::kText:
      GenText(s);
      break;
    case StmtKind::kCommand:
      GenCommand(s);
      break;
    case StmtKind::kAssign:
      GenAssign(s);
      break;
    case StmtKind::kIf:
      GenIf(s);
      break;
    case StmtKind::kLoop:
      GenLoop(s);
      break;
    case StmtKind::kWhile:
      GenWhile(s);
      break;
    case StmtKind::kBreak:
    case StmtKind::kContinue:
      GenLeave(s);
      break;
    case StmtKind::kJump:
      GenJump(s);
      break;
    case StmtKind::kCall:
      GenCall(s);
      break;
    case StmtKind::kReturn:
      GenReturn(s);
      break;
    case StmtKind::kThread:
      GenThread(s);
      break;
    case StmtKind::kRedim:
      GenRedim(s);
      break;
    case StmtKind::kLabel:
      break;
  }
}

// Places a label at the next instruction. A non-local label also sets the prefix for local labels
// and the parameter names until the next one.
void FileGen::GenLabel(const Stmt& s) {
  std::string name = s.name;
  if (name[0] == '.') {
    // With no label before it, the name starts with '.', is not in labels_, and SetLabelTarget
    // sets nothing.
    name = current_label_ + name;
  } else {
    current_label_ = name;
    // Parameters end at the next non-local label, even one without parameters.
    params_.clear();
    int counts[4] = {};
    for (const Param& p : s.params) {
      int t = static_cast<int>(p.type);
      params_[p.name] = ParamInfo{p.type, ++counts[t]};
    }
  }
  project_.SetLabelTarget(name, script_, Here(), s.pos);
  // A label can be jumped to, so the code after it is reachable again.
  reachable_ = true;
  warned_unreachable_ = false;
}

// A message: its text lines (joined by line feeds), the message handler's call, the end.
void FileGen::GenText(const Stmt& s) {
  // A piece of the message: a literal run of text, or a value shown where it stands.
  struct Part {
    std::string literal;
    const Expr* value = nullptr;
    SourcePos pos;
  };
  std::vector<Part> parts;
  // Runs of literal text, and the line feeds between lines, merge into one part. E.g. lines "Hi"
  // and "{x}!" give the parts "Hi\n", x and "!".
  for (size_t line = 0; line < s.lines.size(); ++line) {
    auto add_literal = [&](const std::string& text) {
      // Appends to the last part only while it is literal; after a value a new literal part
      // begins.
      if (!parts.empty() && !parts.back().value) {
        parts.back().literal += text;
      } else {
        parts.push_back({text, nullptr, s.line_pos[line]});
      }
    };
    if (line > 0) add_literal("\n");
    for (const TextPart& p : s.lines[line]) {
      if (p.value) {
        parts.push_back({"", p.value.get(), s.line_pos[line]});
      } else {
        add_literal(p.literal);
      }
    }
  }
  // Literal parts become raw appends and values become evaluated appends, in order.
  for (const Part& p : parts) {
    if (p.value) {
      CompiledExpr e = Compile(*p.value, Want::kAny);
      // A value that fails to compile is left out after its error, and the message continues.
      if (e.ok) Emit(kMessageAppend, p.pos, {ExprArg(SlotOf(kMessageAppend, "value"), e)});
      continue;
    }
    if (p.literal.empty()) continue;
    // The message text holds at most 8190 bytes.
    if (p.literal.size() > 8190) {
      diags().Error(p.pos, "message text longer than 8190 bytes");
      continue;
    }
    std::vector<uint8_t> bytes(p.literal.begin(), p.literal.end());
    Emit(kMessageAppendRaw, p.pos,
         {BytesArg(SlotOf(kMessageAppendRaw, "text"), 3, std::move(bytes))});
  }
  // Uses the last line's position, so the statement must have at least one line.
  SourcePos end = s.line_pos.back();
  // The handler is called after all the text and before the message ends, only when the project
  // has one.
  if (!project_.message_handler().empty()) {
    std::vector<uint8_t> label;
    EmitString(label, project_.message_handler());
    // The label argument is the handler's name as text; it is already known to exist.
    Emit(kCall, end, {BytesArg(SlotOf(kCall, "label"), 3, std::move(label))});
  }
  Emit(kMessageEnd, end, {BytesArg(SlotOf(kMessageEnd, "marker"), 0, {})});
}

// A script command: each argument is matched to a parameter slot and compiled as that parameter's
// kind needs, then the command is emitted.
void FileGen::GenCommand(const Stmt& s) {
  const CommandRow* command = FindCommand(s.name);
  if (command == nullptr) {
    // Finds out why the name was not found. A command made by a statement gets a better error than
    // an unknown name.
    for (const CommandRow& c : CommandTable()) {
      if (c.name == s.name && c.use == CommandUse::kStatement) {
        diags().Error(s.pos, "'" + s.name + "' is not a command: it is made by a statement");
        return;
      }
    }
    diags().Error(s.pos, "unknown command '" + s.name + "'");
    return;
  }
  // Keyed by slot. This finds duplicates, including a positional value and its named form, and
  // gives the records in slot order.
  std::map<int, CompiledArg> args;
  for (const CommandArg& a : s.command_args) {
    const ParamRow* param = nullptr;
    // A value without a name goes to the command's primary parameter.
    if (a.name.empty()) {
      if (command->primary.empty()) {
        diags().Error(a.pos, "'" + s.name + "' needs name=value arguments");
        continue;
      }
      param = FindParam(*command, command->primary);
    } else {
      param = FindParam(*command, a.name);
      if (param == nullptr) {
        // An unknown parameter is only a warning and the argument is dropped.
        diags().Warning(a.pos, "unknown parameter '" + a.name + "' of '" + s.name + "' (ignored)");
        continue;
      }
    }
    if (args.count(param->slot)) {
      diags().Error(a.pos, "parameter '" + std::string(param->name) + "' given twice");
      continue;
    }
    CompiledArg arg;
    arg.slot = param->slot;
    arg.op = a.op;
    // Compound operators apply only to number parameters.
    if (a.op != 0 && param->kind != ParamKind::kNumber) {
      diags().Error(a.pos, "'" + std::string(param->name) + "' takes only =");
      continue;
    }
    // A bare parameter name sets a number parameter to the integer 1.
    if (!a.value) {
      if (param->kind != ParamKind::kNumber) {
        diags().Error(a.pos, "'" + std::string(param->name) + "' needs a value");
        continue;
      }
      arg.eval_type = 1;
      EmitInt(arg.bytes, 1);
      args[param->slot] = std::move(arg);
      continue;
    }
    switch (param->kind) {
      case ParamKind::kNumber:
      case ParamKind::kText:
      case ParamKind::kDeferred: {
        // Deferred parameters accept any type of value.
        Want want = param->kind == ParamKind::kNumber ? Want::kNumber
                    : param->kind == ParamKind::kText ? Want::kText
                                                      : Want::kAny;
        CompiledExpr e = Compile(*a.value, want);
        if (!e.ok) continue;
        arg.eval_type = e.eval_type();
        arg.bytes = std::move(e.bytes);
        break;
      }
      case ParamKind::kVariable:
      case ParamKind::kVariableOrArray: {
        // Only kVariableOrArray lets the argument name a whole array.
        bool whole = param->kind == ParamKind::kVariableOrArray;
        LValue v = CompileLValue(*a.value, true, whole, resolver(), diags());
        if (!v.ok) continue;
        arg.eval_type = static_cast<uint8_t>(v.type);
        arg.bytes = std::move(v.bytes);
        break;
      }
    }
    args[param->slot] = std::move(arg);
  }
  std::vector<CompiledArg> list;
  for (auto& [slot, arg] : args) list.push_back(std::move(arg));
  Emit(command->code, s.pos, std::move(list));
  // After a quit, code is unreachable until a label.
  if (command->code == kQuit) reachable_ = false;
}

// Emits one assign instruction from a compiled target and a value given as bytes. GenCall uses it
// for results, GenAssign for statements.
void FileGen::AssignFrom(const LValue& target, uint8_t op, const std::vector<uint8_t>& value,
                         uint8_t value_type, SourcePos pos) {
  // The operator goes with the target record, not the value.
  CompiledArg t =
      BytesArg(SlotOf(kAssign, "target"), static_cast<uint8_t>(target.type), target.bytes);
  t.op = op;
  Emit(kAssign, pos, {std::move(t), BytesArg(SlotOf(kAssign, "value"), value_type, value)});
}

void FileGen::GenAssign(const Stmt& s) {
  LValue target = CompileLValue(*s.target_expr, s.op == 0, true, resolver(), diags());
  if (!target.ok) return;
  // System values that are not writable, and string parameters, are rejected here.
  if (!target.writable) {
    diags().Error(s.target_expr->pos, "this value cannot be assigned");
    return;
  }
  // Per the message, op 0 is = and op 1 is +=; text takes no other operator.
  if (target.type == VarType::kString && s.op > 1) {
    diags().Error(s.pos, "a text takes only = and +=");
    return;
  }
  CompiledExpr value =
      Compile(*s.value, target.type == VarType::kString ? Want::kText : Want::kNumber);
  if (!value.ok) return;
  // Per the warning, op values from 5 up are %=, &=, |= and ^=. These still compile on floats.
  if (target.type == VarType::kFloat && s.op >= 5) {
    diags().Warning(s.pos,
                    "%=, &=, |= and ^= on a floating variable truncate both sides to whole "
                    "numbers");
  }
  AssignFrom(target, s.op, value.bytes, value.eval_type(), s.pos);
}

// Emits each branch's head and body, then the block end, and then patches the heads. While the
// bodies are made, the construct is on open_, so break and continue count the block.
void FileGen::GenIf(const Stmt& s) {
  open_.push_back({StmtKind::kIf, Here()});
  // Indices of the heads, so they can be patched after the code vector has grown.
  std::vector<int> heads;  // the if-begin or else instruction of each branch
  bool any_reachable = false;
  size_t branches = s.bodies.size();
  for (size_t b = 0; b < branches; ++b) {
    bool is_else = s.has_else && b + 1 == branches;
    SourcePos pos = s.branch_pos[b];
    // A later branch is reached by its test, whatever the previous branch did.
    if (b > 0) reachable_ = true;
    if (b == 0) {
      CompiledExpr cond = Compile(*s.conds[0], Want::kNumber);
      std::vector<CompiledArg> args;
      args.push_back(ConditionArg(SlotOf(kCondBegin, "condition"), cond));
      // Both indices are placeholders, patched once the next head and the end are known.
      args.push_back(IndexArg(SlotOf(kCondBegin, "next"), 0));
      args.push_back(IndexArg(SlotOf(kCondBegin, "exit"), 0));
      heads.push_back(Emit(kCondBegin, pos, std::move(args)));
    } else if (is_else) {
      // The else head has no arguments; being last, it never has a next head to patch.
      heads.push_back(Emit(kCondElse, pos));
    } else {
      CompiledExpr cond = Compile(*s.conds[b], Want::kNumber);
      std::vector<CompiledArg> args;
      args.push_back(ConditionArg(SlotOf(kCondElse, "condition"), cond));
      args.push_back(IndexArg(SlotOf(kCondElse, "next"), 0));
      heads.push_back(Emit(kCondElse, pos, std::move(args)));
    }
    GenBlock(s.bodies[b]);
    any_reachable = any_reachable || reachable_;
    // Every branch but the last leaves through a branch-exit. It is left out when the body already
    // ends unreachable; the last branch falls into the block end.
    if (b + 1 < branches && reachable_) Emit(kCondExit, pos);
  }
  int end = Emit(kCondEnd, s.pos);
  // Each branch's head points at the next branch (the else or elif that tests next).
  for (size_t b = 0; b + 1 < heads.size(); ++b) {
    CompiledInstruction& head = (*code_)[heads[b]];
    if (head.args.size() >= 2) head.args[1].index = heads[b + 1];
  }
  (*code_)[heads[0]].args[2].index = end;
  open_.pop_back();
  // Without an else, all conditions can be false and control goes past the block.
  reachable_ = any_reachable || !s.has_else;
}

// A counted loop takes its count; without a value, the count is -1, an endless loop. The exit
// index is patched to the loop end.
void FileGen::GenLoop(const Stmt& s) {
  std::vector<CompiledArg> args;
  if (s.value) {
    CompiledExpr count = Compile(*s.value, Want::kNumber);
    // A failed count keeps the record in place so the exit stays the second argument.
    args.push_back(count.ok ? ExprArg(SlotOf(kLoopBegin, "count"), count)
                            : BytesArg(SlotOf(kLoopBegin, "count"), 1, {}));
  } else {
    CompiledArg endless;
    endless.eval_type = 1;
    EmitInt(endless.bytes, -1);
    args.push_back(std::move(endless));
  }
  args.push_back(IndexArg(SlotOf(kLoopBegin, "exit"), 0));
  int begin = Emit(kLoopBegin, s.pos, std::move(args));
  // Pushed after the begin instruction, so a break inside finds it.
  open_.push_back({StmtKind::kLoop, begin});
  GenBlock(s.bodies[0]);
  int end = Emit(kLoopEnd, s.pos);
  (*code_)[begin].args[1].index = end;
  bool broken = open_.back().broken;
  open_.pop_back();
  // A counted loop always ends. An endless one ends only if a break leaves it.
  reachable_ = s.value != nullptr || broken;
}

// Emitted as if-begin(condition, 0, exit), body, continue(1), block-end, with the exit patched to
// the end.
void FileGen::GenWhile(const Stmt& s) {
  CompiledExpr cond = Compile(*s.conds[0], Want::kNumber);
  std::vector<CompiledArg> args;
  args.push_back(ConditionArg(SlotOf(kCondBegin, "condition"), cond));
  args.push_back(IndexArg(SlotOf(kCondBegin, "next"), 0));
  args.push_back(IndexArg(SlotOf(kCondBegin, "exit"), 0));
  int begin = Emit(kCondBegin, s.pos, std::move(args));
  open_.push_back({StmtKind::kWhile, begin});
  GenBlock(s.bodies[0]);
  // The continue goes back to test again. It is left out when the body ends unreachable.
  if (reachable_) Emit(kCondContinue, s.pos);
  int end = Emit(kCondEnd, s.pos);
  (*code_)[begin].args[2].index = end;
  open_.pop_back();
  // The condition can be false, so the code after the block is always reachable.
  reachable_ = true;
}

// break n / continue n: the n-th enclosing loop or while block. A loop is left with the loop
// commands counting only loops; a while block with the block commands counting if and while
// blocks (each restores the other kind's depth).
void FileGen::GenLeave(const Stmt& s) {
  bool is_break = s.kind == StmtKind::kBreak;
  int seen = 0;
  int loops = 0, conds = 0;
  // Walks the open blocks from the innermost outward, counting each kind as it goes.
  for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
    Construct& c = open_[i];
    if (c.kind == StmtKind::kLoop) ++loops;
    if (c.kind != StmtKind::kLoop) ++conds;
    // If blocks cannot be the target, but they are counted in conds, because leaving a while block
    // also leaves them.
    if (c.kind == StmtKind::kIf) continue;
    // E.g. while { loop { if { break 2 } } }: the if counts conds=1, the loop is the first seen
    // with loops=1, and the while is the second with conds=2. This gives kCondBreak with 2.
    if (++seen < s.count) continue;
    if (is_break) c.broken = true;
    bool loop = c.kind == StmtKind::kLoop;
    int n = loop ? loops : conds;
    CommandCode code =
        loop ? (is_break ? kLoopBreak : kLoopContinue) : (is_break ? kCondBreak : kCondContinue);
    std::vector<CompiledArg> args;
    // A count of 1 is left out.
    if (n != 1) {
      CompiledArg a;
      a.eval_type = 1;
      EmitInt(a.bytes, n);
      args.push_back(std::move(a));
    }
    Emit(code, s.pos, std::move(args));
    // A break or continue always leaves the current place, so the code after it is unreachable.
    reachable_ = false;
    return;
  }
  // There were fewer loop and while blocks than the count asked for.
  diags().Error(s.pos, std::string(is_break ? "break" : "continue") +
                           (s.count > 1 ? " " + std::to_string(s.count) : "") + " outside " +
                           (s.count > 1 ? "that many loops" : "a loop or while"));
}

// Local names get the current label's prefix and are then checked against the project's labels, so
// only existing labels are used.
std::string FileGen::TargetLabel(const Target& t) {
  std::string name = t.name;
  if (name[0] == '.') {
    if (current_label_.empty()) {
      diags().Error(t.pos, "local label '" + name + "' used before any label");
      return "";
    }
    name = current_label_ + name;
  }
  if (project_.FindLabel(name) == nullptr) {
    diags().Error(t.pos, "unknown label '" + name + "'");
    return "";
  }
  return name;
}

// A computed target is compiled as text and label is cleared, which tells callers the callee is
// unknown. A named target must exist and is written as its full name.
bool FileGen::TargetArg(const Target& t, uint8_t slot, CompiledArg* out, std::string* label) {
  out->slot = slot;
  out->eval_type = 3;
  if (t.dynamic) {
    CompiledExpr e = Compile(*t.dynamic, Want::kText);
    if (!e.ok) return false;
    out->bytes = std::move(e.bytes);
    label->clear();
    return true;
  }
  *label = TargetLabel(t);
  if (label->empty()) return false;
  EmitString(out->bytes, *label);
  return true;
}

void FileGen::GenJump(const Stmt& s) {
  CompiledArg arg;
  std::string label;
  // Nothing is emitted if the target failed, but the code after it is still unreachable.
  if (TargetArg(s.target, SlotOf(kJump, "label"), &arg, &label))
    Emit(kJump, s.pos, {std::move(arg)});
  reachable_ = false;
}

// Compiles call arguments into slot base[t] + n, where n counts from 1 within the type. counts
// gets the declared parameter counts for a checked callee, or the counts passed.
bool FileGen::CallArgs(const std::vector<ExprPtr>& values, const std::string& callee, SourcePos pos,
                       const int base[4], int limit, std::vector<CompiledArg>& args,
                       int counts[4]) {
  const LabelInfo* info = callee.empty() ? nullptr : project_.FindLabel(callee);
  const Stmt* label = info ? info->stmt : nullptr;
  // Only a label with a parameter list is checked. Computed targets and labels without a list take
  // arguments by their own types.
  bool checked = label != nullptr && label->param_list;
  if (checked) {
    if (values.size() > label->params.size()) {
      diags().Error(pos, "'" + callee + "' takes " + std::to_string(label->params.size()) +
                             " parameter" + (label->params.size() == 1 ? "" : "s") + ", not " +
                             std::to_string(values.size()));
      return false;
    }
    // For a checked callee, the counts are the declared ones, even when fewer arguments are given.
    for (const Param& p : label->params) ++counts[static_cast<int>(p.type)];
  }
  int used[4] = {};
  bool ok = true;
  for (size_t i = 0; i < values.size(); ++i) {
    const Expr& v = *values[i];
    VarType type;
    CompiledExpr e;
    if (checked) {
      // The i-th argument takes the type of the i-th declared parameter, so the order of types
      // must match the declaration.
      type = label->params[i].type;
      e = Compile(v, type == VarType::kString ? Want::kText : Want::kNumber);
    } else {
      e = Compile(v, Want::kAny);
      // Unchecked arguments take their type from the compiled result: text is a string, otherwise
      // float or int.
      type = e.kind == ResultKind::kText ? VarType::kString
             : e.floating                ? VarType::kFloat
                                         : VarType::kInt;
    }
    if (!e.ok) {
      ok = false;
      continue;
    }
    int t = static_cast<int>(type);
    // A thread start has no text parameter slots, so its base is kNoSlot.
    if (base[t] == kNoSlot) {
      diags().Error(v.pos, "a thread cannot be started with a text parameter");
      ok = false;
      continue;
    }
    // The limit applies per type, so e.g. 16 integers and 16 floats are both allowed when the
    // limit is 16.
    if (++used[t] > limit) {
      diags().Error(v.pos,
                    "more than " + std::to_string(limit) + " " + TypeName(type) + " parameters");
      ok = false;
      continue;
    }
    // used[t] counts from 1, so the first integer goes to base[1] + 1, the i1 slot.
    args.push_back(ExprArg(static_cast<uint8_t>(base[t] + used[t]), e));
  }
  if (!checked) {
    for (int t = 1; t <= 3; ++t) counts[t] = used[t];
  }
  return ok;
}

// Emits the call with its label and arguments, then one assign for each result target.
void FileGen::GenCall(const Stmt& s) {
  CompiledArg label_arg;
  std::string label;
  if (!TargetArg(s.target, SlotOf(kCall, "label"), &label_arg, &label)) return;
  std::vector<CompiledArg> args;
  args.push_back(std::move(label_arg));
  // Integer, floating and string parameters each fill their run of slots.
  const int base[4] = {0, SlotOf(kCall, "i1") - 1, SlotOf(kCall, "f1") - 1,
                       SlotOf(kCall, "s1") - 1};
  int counts[4] = {};
  if (!CallArgs(s.call_args, label, s.pos, base, kMaxItems, args, counts)) return;
  SortBySlot(args);
  // The instruction word carries the integer, float and string counts.
  Emit(kCall, s.pos, std::move(args), kqt_body::CallWord(counts[1], counts[2], counts[3]));
  // Results are matched to the targets by type, in order.
  int used[4] = {};
  for (const ExprPtr& r : s.results) {
    LValue target = CompileLValue(*r, false, true, resolver(), diags());
    if (!target.ok) continue;
    if (!target.writable) {
      diags().Error(r->pos, "this value cannot be assigned");
      continue;
    }
    int t = static_cast<int>(target.type);
    if (++used[t] > kMaxItems) {
      diags().Error(r->pos, "more than 16 " + TypeName(target.type) + " results");
      continue;
    }
    std::vector<uint8_t> value;
    EmitSystemElement(value, kResultValue[t], used[t]);
    AssignFrom(target, 0, value, static_cast<uint8_t>(target.type), s.pos);
  }
}

// At file level the return is emitted directly. Inside blocks, each value is stored in a return
// holder where the return stands. A jump then goes to a deferred hidden label whose return reads
// the holders back.
void FileGen::GenReturn(const Stmt& s) {
  std::vector<CompiledArg> args;
  // Integer, floating and string results each fill their run of slots.
  const int base[4] = {0, SlotOf(kReturn, "i1") - 1, SlotOf(kReturn, "f1") - 1,
                       SlotOf(kReturn, "s1") - 1};
  int counts[4] = {};
  // A return has no callee, so its values are counted by their own types.
  if (!CallArgs(s.call_args, "", s.pos, base, kMaxItems, args, counts)) return;
  SortBySlot(args);
  uint16_t word = kqt_body::CallWord(counts[1], counts[2], counts[3]);
  reachable_ = false;
  if (open_.empty()) {
    Emit(kReturn, s.pos, std::move(args), word);
    return;
  }
  // Inside blocks: compute the values here into the holders, then leave the blocks through a
  // jump (which restores the caller's block depths) to a hidden label where the return hands
  // the held values back.
  for (CompiledArg& a : args) {
    // The type is found from the slot. This works because the slot runs follow one another in the
    // order i1, f1, s1.
    int t = a.slot >= base[3] + 1 ? 3 : a.slot >= base[2] + 1 ? 2 : 1;
    uint16_t holder = project_.ReturnHolder(static_cast<VarType>(t));
    if (holder == 0) {
      diags().Error(s.pos, "more than 64535 variables");
      return;
    }
    std::vector<uint8_t> element;
    // The element is the value's position within its type, counting from 0: the second float goes
    // to element 1.
    EmitSystemElement(element, holder, a.slot - base[t] - 1);
    // Computed here, inside the blocks, so values such as loop_counter still see them.
    Emit(kAssign, s.pos,
         {BytesArg(SlotOf(kAssign, "target"), static_cast<uint8_t>(t), element),
          BytesArg(SlotOf(kAssign, "value"), a.eval_type, std::move(a.bytes))});
    // The deferred return reads the held element instead of the original expression.
    a.eval_type = static_cast<uint8_t>(t);
    a.bytes = std::move(element);
  }
  CompiledInstruction ret;
  ret.code = kReturn;
  ret.word = word;
  ret.line = s.pos.line;
  ret.args = std::move(args);
  std::vector<CompiledInstruction> code;
  code.push_back(std::move(ret));
  std::string label = Deferred(std::move(code));
  CompiledArg arg;
  arg.eval_type = 3;
  EmitString(arg.bytes, label);
  // The jump restores the caller's block depths before the hidden return runs.
  Emit(kJump, s.pos, {std::move(arg)});
}

std::string FileGen::Deferred(std::vector<CompiledInstruction> code) {
  // Hidden names are "@", the script number, "." and a project-wide counter, e.g. "@2.5".
  std::string label = "@" + std::to_string(script_) + "." + std::to_string(project_.next_hidden());
  deferred_.emplace_back(label, std::move(code));
  return label;
}

// Starts a thread at a label. With start arguments or a label that declares parameters, the thread
// instead starts at a hidden label. That label calls the real label with the start parameters,
// then returns.
void FileGen::GenThread(const Stmt& s) {
  // Used to look up the extra named arguments of the thread statement.
  const CommandRow& command = RowOf(kThreadStart);
  std::vector<CompiledArg> args;
  CompiledExpr name = Compile(*s.value, Want::kText);
  if (!name.ok) return;
  args.push_back(ExprArg(SlotOf(kThreadStart, "name"), name));
  CompiledArg label_arg;
  std::string label;
  if (!TargetArg(s.target, SlotOf(kThreadStart, "label"), &label_arg, &label)) return;
  // A computed target leaves label empty, so no callee information is available.
  const LabelInfo* info = label.empty() ? nullptr : project_.FindLabel(label);
  // Only a parameter list that is not empty needs the hidden label.
  bool has_params = info && info->stmt && info->stmt->param_list && !info->stmt->params.empty();
  if (!s.call_args.empty() || has_params) {
    if (label.empty()) {
      diags().Error(s.pos, "a thread started at a computed label takes no parameters");
      return;
    }
    // Start parameters (integers, then floating values) reach the label through a hidden label
    // that calls it with them.
    const int base[4] = {0, SlotOf(kThreadStart, "i1") - 1, SlotOf(kThreadStart, "f1") - 1,
                         kNoSlot};
    int counts[4] = {};
    std::vector<CompiledArg> start_args;
    // The start values go into the thread-start slots, with up to kMaxThreadItems per type.
    if (!CallArgs(s.call_args, label, s.pos, base, kMaxThreadItems, start_args, counts)) return;
    for (CompiledArg& a : start_args) args.push_back(std::move(a));
    CompiledInstruction call;
    call.code = kCall;
    call.line = s.pos.line;
    call.word = kqt_body::CallWord(counts[1], counts[2], counts[3]);
    CompiledArg callee;
    callee.eval_type = 3;
    EmitString(callee.bytes, label);
    call.args.push_back(std::move(callee));
    int given[4] = {};
    // Each declared parameter is passed from the matching thread start parameter. This happens
    // whether or not a value was given for it.
    for (const Param& p : info->stmt->params) {
      int t = static_cast<int>(p.type);
      if (t == static_cast<int>(VarType::kString)) {
        diags().Error(s.pos, "a thread cannot be started at a label with a text parameter");
        return;
      }
      ++given[t];
      // Declared parameters past the start-slot count get no argument.
      if (given[t] > kMaxThreadItems) continue;
      CompiledArg a;
      int first = t == 1 ? SlotOf(kCall, "i1") : SlotOf(kCall, "f1");
      // The call slot counts from the type's first slot, since given[t] starts at 1.
      a.slot = static_cast<uint8_t>(first - 1 + given[t]);
      a.eval_type = static_cast<uint8_t>(t);
      EmitSystemElement(a.bytes, kThreadParamValue[t], given[t]);
      call.args.push_back(std::move(a));
    }
    CompiledInstruction end;
    end.code = kReturn;
    end.line = s.pos.line;
    std::vector<CompiledInstruction> code;
    code.push_back(std::move(call));
    code.push_back(std::move(end));
    // The thread now starts at the hidden label instead of the named one.
    std::string hidden = Deferred(std::move(code));
    label_arg.bytes.clear();
    EmitString(label_arg.bytes, hidden);
  }
  args.push_back(std::move(label_arg));
  for (const CommandArg& a : s.command_args) {
    const ParamRow* p = FindParam(command, a.name);
    // The name, the label and the start parameters are written by the statement itself.
    bool statement_slot =
        p != nullptr &&
        (p->slot == SlotOf(kThreadStart, "name") || p->slot == SlotOf(kThreadStart, "label") ||
         (p->slot >= SlotOf(kThreadStart, "i1") && p->slot <= SlotOf(kThreadStart, "f10")));
    // Positional values are also dropped here, since a thread has no primary parameter in this
    // path.
    if (p == nullptr || a.name.empty() || statement_slot) {
      diags().Warning(a.pos, "unknown parameter '" + a.name + "' of 'thread' (ignored)");
      continue;
    }
    CompiledArg arg;
    arg.slot = p->slot;
    arg.op = a.op;
    if (a.value) {
      CompiledExpr e = Compile(*a.value, p->kind == ParamKind::kText ? Want::kText : Want::kNumber);
      if (!e.ok) continue;
      arg.eval_type = e.eval_type();
      arg.bytes = std::move(e.bytes);
    } else {
      arg.eval_type = 1;
      EmitInt(arg.bytes, 1);
    }
    args.push_back(std::move(arg));
  }
  // The name, label, start and extra arguments were added in that order; sorting puts them in slot
  // order.
  SortBySlot(args);
  Emit(kThreadStart, s.pos, std::move(args));
}

// Redim emits a declaring command for a project variable. The subscripts of the target are the new
// dimensions, and the value fills the variable.
void FileGen::GenRedim(const Stmt& s) {
  const Expr& t = *s.target_expr;
  // Only a plain name with its subscripts is accepted, not an expression.
  if (t.kind != ExprKind::kName) {
    diags().Error(s.pos, "redim needs a variable with its new dimensions");
    return;
  }
  Symbol sym = Resolve(t.name, t.pos);
  // The name failed, and Resolve has already reported it.
  if (sym.kind == Symbol::Kind::kNone) return;
  // Constants, label parameters and system values cannot be redimensioned.
  if (sym.kind != Symbol::Kind::kVariable || sym.system) {
    diags().Error(s.pos, "redim needs a project variable");
    return;
  }
  // The number of new dimensions must equal the declared number.
  if (static_cast<int>(t.args.size()) != sym.dims) {
    diags().Error(s.pos, "redim keeps the number of dimensions (" + std::to_string(sym.dims) + ")");
    return;
  }
  // The target is evaluated with the declaration flag set: its subscripts become the dimensions.
  std::vector<uint8_t> target;
  {
    // All subscripts are compiled before giving up, so every error is reported.
    std::vector<uint8_t> subs;
    bool ok = true;
    for (const ExprPtr& d : t.args) {
      CompiledExpr e = Compile(*d, Want::kNumber);
      ok = ok && e.ok;
      subs.insert(subs.end(), e.bytes.begin(), e.bytes.end());
    }
    if (!ok) return;
    EmitVariable(target, sym.dims == 0 ? ExprOp::kVariable : ExprOp::kOpenElement, VarSigil::kValue,
                 static_cast<uint16_t>(sym.number));
    // A variable without dimensions gets no subscripts and no close.
    if (sym.dims > 0) {
      target.insert(target.end(), subs.begin(), subs.end());
      EmitOp(target, ExprOp::kCloseElement);
    }
  }
  CompiledExpr value;
  if (s.value) {
    value = Compile(*s.value, sym.type == VarType::kString ? Want::kText : Want::kNumber);
    if (!value.ok) return;
  } else {
    // With no value given, a default ConstValue of the variable's type fills it.
    ConstValue zero;
    zero.type = sym.type;
    value.ok = true;
    value.kind = sym.type == VarType::kString ? ResultKind::kText : ResultKind::kNumber;
    value.floating = sym.type == VarType::kFloat;
    value.bytes = LiteralBytes(zero);
  }
  // The command is picked by the variable's type; all three share the slots.
  CommandCode code = sym.type == VarType::kInt     ? kDeclareInt
                     : sym.type == VarType::kFloat ? kDeclareFloat
                                                   : kDeclareString;
  Emit(code, s.pos,
       {BytesArg(kDeclaredTarget, static_cast<uint8_t>(sym.type), std::move(target)),
        ExprArg(kDeclaredValue, value)});
}

}  // namespace

bool CompileProject(const std::string& main_path, const SourceReader& read, Diagnostics& diags,
                    CompiledProject* out) {
  // A compilation without a cache: everything is parsed and generated.
  ProjectCompiler compiler(read, diags);
  return compiler.Run(main_path, out);
}

// Runs the whole compilation for its messages only and discards the output. The cache is refreshed
// for the next check.
bool CheckProject(const std::string& main_path, const SourceReader& read, Diagnostics& diags,
                  CheckCache& cache) {
  ProjectCompiler compiler(read, diags, &cache);
  CompiledProject unused;
  return compiler.Run(main_path, &unused);
}

// Compiles a single text as the main file "main.vks". Reading any other path fails, so an include
// is reported as unreadable.
bool CompileText(const std::string& text, Diagnostics& diags, CompiledProject* out) {
  SourceReader read = [&text](const std::string& path, std::string* content) {
    if (path != "main.vks") return false;
    *content = text;
    return true;
  };
  return CompileProject("main.vks", read, diags, out);
}

}  // namespace vornikc
