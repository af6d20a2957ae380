// The name index: one walk over each file's syntax tree, resolving names the way the code
// generator does (the label's parameters, then the file's local variables, then the project's
// constants and global variables).
#include "tools/vornikc/symbols.h"

#include <map>
#include <set>

#include "vm/kbn_layout.h"

namespace vornikc {
namespace {

class Walker {
 public:
  // Runs before any walk, so names declared in any file resolve in every file. When a name is
  // declared in several files, the last file's kind wins. Local variables are kept per file,
  // indexed like files.
  Walker(const std::vector<std::shared_ptr<const ParsedSource>>& files,
         std::vector<Occurrence>& out)
      : out_(out) {
    locals_.resize(files.size());
    for (size_t script = 0; script < files.size(); ++script) {
      const SourceFile& f = files[script]->tree;
      for (const ConstDecl& c : f.consts) globals_[c.name] = NameKind::kConstant;
      for (const VarDecl& v : f.vars) {
        if (v.scope == kqv::kLocal) {
          locals_[script].insert(v.name);
        } else {
          globals_[v.name] = NameKind::kVariable;
        }
      }
    }
  }

  // Called once per file with its index. Label and parameter state is reset so that nothing from
  // the previous file's last label leaks in.
  void File(int script, const SourceFile& f) {
    script_ = script;
    label_.clear();
    params_.clear();
    for (const ConstDecl& c : f.consts) {
      Add(NameKind::kConstant, "name:" + c.name, c.name, c.name, c.pos, true);
      Walk(c.value.get());
    }
    for (const VarDecl& v : f.vars) {
      // Local variables are keyed by file, so two files' locals with the same name stay distinct,
      // while globals and constants share one project-wide key.
      std::string key = v.scope == kqv::kLocal ? LocalKey(v.name) : "name:" + v.name;
      Add(NameKind::kVariable, key, v.name, v.name, v.pos, true);
      for (const ExprPtr& d : v.dims) Walk(d.get());
      Walk(v.init.get());
    }
    // Message handlers are label references. They are walked before the body, with no enclosing
    // label yet.
    for (const Target& t : f.message_handlers) Label(t);
    for (const auto& [pos, value] : f.script_values) Walk(value.get());
    for (const StmtPtr& s : f.body) Statement(*s);
  }

 private:
  std::string LocalKey(const std::string& name) const {
    return "local:" + std::to_string(script_) + ":" + name;
  }

  void Add(NameKind kind, std::string key, const std::string& written, const std::string& full,
           SourcePos pos, bool definition) {
    // Names without a source line or with empty text produce no occurrence, so OccurrenceAt can
    // never land on them.
    if (pos.line <= 0 || written.empty()) return;
    Occurrence o;
    o.kind = kind;
    o.key = std::move(key);
    o.written = written;
    o.full = full;
    o.script = script_;
    o.line = pos.line;
    o.col = pos.col;
    o.definition = definition;
    out_.push_back(std::move(o));
  }

  // Resolution order is the enclosing label's parameters, then the file's locals, then project
  // constants and globals. A name found in none gets kOther with the shared name key.
  void Name(const std::string& name, SourcePos pos) {
    if (params_.count(name)) {
      Add(NameKind::kParameter, "param:" + std::to_string(script_) + ":" + label_ + ":" + name,
          name, name, pos, false);
    } else if (locals_[static_cast<size_t>(script_)].count(name)) {
      Add(NameKind::kVariable, LocalKey(name), name, name, pos, false);
    } else {
      auto g = globals_.find(name);
      Add(g == globals_.end() ? NameKind::kOther : g->second, "name:" + name, name, name, pos,
          false);
    }
  }

  // Only name nodes are recorded; every other node contributes through its arguments, walked
  // depth-first in order.
  void Walk(const Expr* e) {
    if (e == nullptr) return;
    if (e->kind == ExprKind::kName) Name(e->name, e->pos);
    for (const ExprPtr& a : e->args) Walk(a.get());
  }

  // A computed target has no label name, so only the names inside its expression are recorded.
  void Label(const Target& t) {
    if (t.dynamic) {
      Walk(t.dynamic.get());
      return;
    }
    if (t.name.empty()) return;
    // A local label written with a leading dot is joined to the enclosing label: ".loop" under
    // "*main" becomes "main.loop".
    std::string full = t.name[0] == '.' ? label_ + t.name : t.name;
    Add(NameKind::kLabel, "label:" + full, t.name, full, t.pos, false);
  }

  void Statement(const Stmt& s) {
    switch (s.kind) {
      case StmtKind::kLabel: {
        std::string full = s.name;
        // A local label keeps the enclosing label and its parameters in scope; only a non-local
        // label replaces them.
        if (s.name[0] == '.') {
          full = label_ + s.name;
        } else {
          label_ = s.name;
          params_.clear();
          for (const Param& p : s.params) params_.insert(p.name);
        }
        SourcePos name_pos = s.pos;
        // The statement's position is at the '*', and the name starts one column later.
        ++name_pos.col;  // after the '*'
        Add(NameKind::kLabel, "label:" + full, s.name, full, name_pos, true);
        // Parameter definitions of a local label are keyed under the enclosing non-local label.
        for (const Param& p : s.params) {
          Add(NameKind::kParameter,
              "param:" + std::to_string(script_) + ":" + label_ + ":" + p.name, p.name, p.name,
              p.name_pos, true);
        }
        break;
      }
      case StmtKind::kText:
        for (const auto& line : s.lines) {
          for (const TextPart& part : line) Walk(part.value.get());
        }
        break;
      case StmtKind::kCommand:
      case StmtKind::kThread:
        Walk(s.value.get());
        if (s.kind == StmtKind::kThread) Label(s.target);
        for (const ExprPtr& a : s.call_args) Walk(a.get());
        for (const CommandArg& a : s.command_args) Walk(a.value.get());
        break;
      case StmtKind::kJump:
      case StmtKind::kCall:
      case StmtKind::kReturn:
        // return has no target; its results are walked like call arguments.
        if (s.kind != StmtKind::kReturn) Label(s.target);
        for (const ExprPtr& a : s.call_args) Walk(a.get());
        for (const ExprPtr& r : s.results) Walk(r.get());
        break;
      // The remaining kinds share one path: target expression, value and conditions, then each
      // nested block recursively.
      default:
        Walk(s.target_expr.get());
        Walk(s.value.get());
        for (const ExprPtr& c : s.conds) Walk(c.get());
        for (const Block& body : s.bodies) {
          for (const StmtPtr& inner : body) Statement(*inner);
        }
        break;
    }
  }

  std::vector<Occurrence>& out_;
  std::map<std::string, NameKind> globals_;
  std::vector<std::set<std::string>> locals_;
  int script_ = 0;
  std::string label_;  // the enclosing non-local label
  std::set<std::string> params_;
};

}  // namespace

std::vector<Occurrence> CollectOccurrences(
    const std::vector<std::shared_ptr<const ParsedSource>>& files) {
  std::vector<Occurrence> out;
  // One walker serves all files, so the global table is built once before the first file is
  // walked.
  Walker walker(files, out);
  for (size_t script = 0; script < files.size(); ++script) {
    walker.File(static_cast<int>(script), files[script]->tree);
  }
  return out;
}

const Occurrence* OccurrenceAt(const std::vector<Occurrence>& all, int script, int line, int col) {
  for (const Occurrence& o : all) {
    int length = static_cast<int>(o.written.size());
    // The range includes the column just after the name: "abc" at column 5 covers columns 5 to 8.
    // The first match in list order wins.
    if (o.script == script && o.line == line && col >= o.col && col <= o.col + length) return &o;
  }
  return nullptr;
}

const Occurrence* DefinitionOf(const std::vector<Occurrence>& all, const Occurrence& of) {
  for (const Occurrence& o : all) {
    // Returns the first definition with the same key, so for a name defined more than once the
    // earliest in file order is returned.
    if (o.definition && o.key == of.key) return &o;
  }
  return nullptr;
}

}  // namespace vornikc
