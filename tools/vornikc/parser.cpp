// The parser. The language is line-oriented: every logical line (physical lines joined by a
// trailing backslash) is one statement, a label, a declaration or a text line; blocks open with
// if, loop and while and close with end.
#include "tools/vornikc/parser.h"

#include <utility>

#include "tools/vornikc/commands.h"
#include "tools/vornikc/lexer.h"

namespace vornikc {
namespace {

// A cursor over the tokens of one logical line.
class Cursor {
 public:
  // Every token vector passed in ends with a kEnd token, which Tokenize or Run supplies; peek and
  // next rely on that last token and never step past it.
  Cursor(std::vector<Token> tokens, Diagnostics& diags)
      : tokens_(std::move(tokens)), diags_(diags) {}

  // Looking past the end gives the last token, the kEnd token, so lookahead by any distance is
  // always valid.
  const Token& peek(size_t ahead = 0) const {
    size_t i = pos_ + ahead;
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }
  // The position stops at the last token, so once at the end, next keeps returning the kEnd token
  // and parsing loops can end.
  const Token& next() {
    const Token& t = peek();
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }
  bool at_end() const { return peek().kind == TokenKind::kEnd; }
  bool IsOp(std::string_view op, size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::kOp && peek(ahead).text == op;
  }
  bool IsName(std::string_view name, size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::kName && peek(ahead).text == name;
  }
  bool Accept(std::string_view op) {
    if (!IsOp(op)) return false;
    next();
    return true;
  }
  // On failure nothing is consumed; the caller goes on parsing, and any later errors on the line
  // are dropped by Error.
  bool Expect(std::string_view op) {
    if (Accept(op)) return true;
    Error(peek().pos, "expected '" + std::string(op) + "'" + Found());
    return false;
  }
  std::string Found() const {
    const Token& t = peek();
    if (t.kind == TokenKind::kEnd) return " at the end of the line";
    return " before '" + t.text + "'";
  }
  // Besides reporting, failed_ is what stops ParseCommandArgs and suppresses the trailing-token
  // check in Run.
  void Error(SourcePos pos, std::string message) {
    // One error per line is enough: later ones are usually consequences.
    if (failed_) return;
    failed_ = true;
    diags_.Error(pos, std::move(message));
  }
  bool failed() const { return failed_; }
  Diagnostics& diags() { return diags_; }

  // Nesting of parentheses, subscripts and unary operators, bounded so that a hostile line cannot
  // exhaust the stack (the evaluator's own stack holds 1024 values anyway).
  bool Enter(SourcePos pos) {
    // The depth goes up even when the limit is passed, so the caller calls Leave in both cases, as
    // ParseUnary does.
    if (++depth_ <= kMaxNesting) return true;
    Error(pos, "expression nested too deeply");
    return false;
  }
  void Leave() { --depth_; }

 private:
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Diagnostics& diags_;
  bool failed_ = false;
  int depth_ = 0;
  static constexpr int kMaxNesting = 256;
};

// --- expressions ---------------------------------------------------------------------------

ExprPtr ParseExpr(Cursor& c);

ExprPtr MakeExpr(ExprKind kind, SourcePos pos) {
  auto e = std::make_unique<Expr>();
  e->kind = kind;
  e->pos = pos;
  return e;
}

// [ expr, expr ... ] after a name; fills e->args.
void ParseSubscripts(Cursor& c, Expr& e) {
  // At least one index is parsed, so "a[]" reports a missing value; the name is marked subscripted
  // even then.
  if (!c.IsOp("[")) return;
  c.next();
  e.subscripted = true;
  do {
    e.args.push_back(ParseExpr(c));
  } while (c.Accept(","));
  c.Expect("]");
}

// On a token that cannot start a value it reports, skips that one token unless at the end, and
// returns an int node, so callers always get a tree.
ExprPtr ParsePrimary(Cursor& c) {
  const Token& t = c.peek();
  switch (t.kind) {
    case TokenKind::kInt: {
      auto e = MakeExpr(ExprKind::kInt, t.pos);
      e->int_value = t.int_value;
      c.next();
      return e;
    }
    case TokenKind::kFloat: {
      auto e = MakeExpr(ExprKind::kFloat, t.pos);
      e->float_value = t.float_value;
      c.next();
      return e;
    }
    case TokenKind::kString: {
      auto e = MakeExpr(ExprKind::kString, t.pos);
      e->text = t.value;
      c.next();
      return e;
    }
    case TokenKind::kName: {
      SourcePos pos = t.pos;
      std::string name = t.text;
      c.next();
      // A name directly followed by "(" is a function call, which may have no arguments and takes
      // no subscripts afterwards.
      if (c.IsOp("(")) {
        c.next();
        auto e = MakeExpr(ExprKind::kFunction, pos);
        e->name = name;
        if (!c.IsOp(")")) {
          do {
            e->args.push_back(ParseExpr(c));
          } while (c.Accept(","));
        }
        c.Expect(")");
        return e;
      }
      auto e = MakeExpr(ExprKind::kName, pos);
      e->name = name;
      ParseSubscripts(c, *e);
      return e;
    }
    case TokenKind::kOp:
      if (t.text == "(") {
        c.next();
        ExprPtr e = ParseExpr(c);
        c.Expect(")");
        return e;
      }
      if (t.text == "@") {
        SourcePos pos = t.pos;
        c.next();
        auto e = MakeExpr(ExprKind::kSystem, pos);
        // Numbers at or above kFirstUserVariable are refused; after the error the kSystem node is
        // returned with no number and no subscripts.
        if (c.peek().kind != TokenKind::kInt || c.peek().int_value >= kFirstUserVariable) {
          c.Error(c.peek().pos, "expected a system value number 0-999 after '@'");
          return e;
        }
        e->int_value = c.next().int_value;
        ParseSubscripts(c, *e);
        return e;
      }
      break;
    default:
      break;
  }
  c.Error(t.pos, "expected a value" + c.Found());
  if (!c.at_end()) c.next();
  return MakeExpr(ExprKind::kInt, t.pos);
}

ExprPtr ParseUnaryInner(Cursor& c);

// Every nesting level passes through here: unary operators recurse into it, and a parenthesis does
// too through ParseExpr and the precedence levels, so past 256 levels an int node is returned
// without consuming anything.
ExprPtr ParseUnary(Cursor& c) {
  if (!c.Enter(c.peek().pos)) {
    c.Leave();
    return MakeExpr(ExprKind::kInt, c.peek().pos);
  }
  ExprPtr e = ParseUnaryInner(c);
  c.Leave();
  return e;
}

ExprPtr ParseUnaryInner(Cursor& c) {
  const Token& t = c.peek();
  if (t.kind == TokenKind::kOp && (t.text == "-" || t.text == "!" || t.text == "~")) {
    auto e = MakeExpr(ExprKind::kUnary, t.pos);
    e->op = t.text;
    c.next();
    e->args.push_back(ParseUnary(c));
    return e;
  }
  // "&" takes a primary directly, not another unary, so "&-x" reports an error at the "-".
  if (t.kind == TokenKind::kOp && t.text == "&") {
    auto e = MakeExpr(ExprKind::kRef, t.pos);
    c.next();
    e->args.push_back(ParsePrimary(c));
    return e;
  }
  return ParsePrimary(c);
}

// Binary operators by precedence level, loosest first.
constexpr std::string_view kLevels[][4] = {
    {"||"},     {"&&"},          {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", "<=", ">", ">="},
    {"+", "-"}, {"*", "/", "%"},
};
constexpr int kLevelCount = static_cast<int>(std::size(kLevels));

// Each level parses its operands at the next tighter level and folds left; "a - b * c" becomes a -
// (b * c), and "a - b - c" becomes (a - b) - c because the loop keeps replacing left.
ExprPtr ParseLevel(Cursor& c, int level) {
  if (level == kLevelCount) return ParseUnary(c);
  ExprPtr left = ParseLevel(c, level + 1);
  for (;;) {
    const Token& t = c.peek();
    if (t.kind != TokenKind::kOp) break;
    bool matched = false;
    for (std::string_view op : kLevels[level]) {
      // The whole text must match, so "<=" is never taken as "<"; the empty entries that fill the
      // four-wide rows are skipped.
      if (!op.empty() && op[0] == t.text[0] && t.text == op) matched = true;
    }
    if (!matched) break;
    auto e = MakeExpr(ExprKind::kBinary, t.pos);
    e->op = t.text;
    c.next();
    e->args.push_back(std::move(left));
    e->args.push_back(ParseLevel(c, level + 1));
    left = std::move(e);
  }
  return left;
}

// The language has no shift operators; a shift an author writes gets a message that says so.
bool RefuseShift(Cursor& c) {
  const Token& t = c.peek();
  // Catches every operator that starts with "<<" or ">>", which includes "<<=" and ">>=".
  if (t.kind != TokenKind::kOp || (t.text.rfind("<<", 0) != 0 && t.text.rfind(">>", 0) != 0)) {
    return false;
  }
  c.Error(t.pos, "there is no '" + t.text + "' operator: multiply or divide by a power of 2");
  return true;
}

// A stray "=" or shift is reported but not consumed, so the line fails; since Error keeps only the
// first message, the shift message appears only if nothing was reported before it.
ExprPtr ParseExpr(Cursor& c) {
  ExprPtr e = ParseLevel(c, 0);
  if (c.IsOp("=")) c.Error(c.peek().pos, "use == to compare");
  RefuseShift(c);
  return e;
}

// --- statements ------------------------------------------------------------------------------

constexpr std::pair<std::string_view, uint8_t> kAssignOps[] = {
    {"=", 0},  {"+=", 1}, {"-=", 2}, {"*=", 3}, {"/=", 4},
    {"%=", 5}, {"&=", 6}, {"|=", 7}, {"^=", 8},
};

// The assignment operator at the cursor (0-8), or -1.
int AssignOp(const Cursor& c) {
  // Returns the code paired with the text in kAssignOps, for example 5 for "%=".
  if (c.peek().kind != TokenKind::kOp) return -1;
  for (auto [text, op] : kAssignOps) {
    if (c.peek().text == text) return op;
  }
  return -1;
}

bool IsTypeName(std::string_view name) {
  return name == "int" || name == "float" || name == "string";
}
VarType TypeOf(std::string_view name) {
  // Any name that is not float or string gives int, so callers check IsTypeName first.
  return name == "float" ? VarType::kFloat : name == "string" ? VarType::kString : VarType::kInt;
}

// "(expr)" gives a computed target, ".name" a local label and "name.sub" the full name of another
// label's local; false is returned only when no label name follows.
bool ParseTarget(Cursor& c, Target& target) {
  target.pos = c.peek().pos;
  if (c.Accept("(")) {
    target.dynamic = ParseExpr(c);
    c.Expect(")");
    return true;
  }
  std::string prefix;
  if (c.Accept(".")) prefix = ".";
  if (c.peek().kind != TokenKind::kName) {
    c.Error(c.peek().pos, "expected a label name" + c.Found());
    return false;
  }
  // "jump main.part" gives the name "main.part", but a leading dot stops the join, so ".a.b" ends
  // at ".a" and ".b" is left on the line.
  target.name = prefix + c.next().text;
  // label.local names a local label from anywhere by its full name.
  if (prefix.empty() && c.IsOp(".") && c.peek(1).kind == TokenKind::kName) {
    c.next();
    target.name += "." + c.next().text;
  }
  return true;
}

// Parentheses are optional: without them the argument list stays empty, and "()" gives an empty
// list too.
void ParseCallArgs(Cursor& c, std::vector<ExprPtr>& args) {
  if (!c.Accept("(")) return;
  if (!c.IsOp(")")) {
    do {
      args.push_back(ParseExpr(c));
    } while (c.Accept(","));
  }
  c.Expect(")");
}

// name=value name+=value name ... ; the first may be an unnamed primary value.
void ParseCommandArgs(Cursor& c, const CommandRow* command, std::vector<CommandArg>& args,
                      bool allow_primary) {
  // first is true only while an unnamed leading value is still allowed; every argument taken, of
  // any kind, clears it.
  bool first = allow_primary;
  while (!c.at_end() && !c.failed()) {
    if (c.Accept(",")) continue;
    CommandArg arg;
    arg.pos = c.peek().pos;
    if (c.peek().kind == TokenKind::kName) {
      // name= / name+= ... ; a bare name is a parameter flag unless it can only be the primary.
      const Token& after = c.peek(1);
      bool assign = after.kind == TokenKind::kOp &&
                    (after.text == "=" || after.text == "+=" || after.text == "-=" ||
                     after.text == "*=" || after.text == "/=");
      // When the command is unknown, every name counts as a parameter, so bare names always become
      // flags.
      bool is_param = command == nullptr || FindParam(*command, c.peek().text) != nullptr;
      if (assign) {
        arg.name = c.next().text;
        const std::string& op = c.next().text;
        // Only these five operators are taken here, and their codes match kAssignOps for the same
        // texts.
        arg.op = op == "=" ? 0 : op == "+=" ? 1 : op == "-=" ? 2 : op == "*=" ? 3 : 4;
        arg.value = ParseExpr(c);
        args.push_back(std::move(arg));
        first = false;
        continue;
      }
      // A bare name becomes a flag if it is a parameter or if an argument already came before it;
      // otherwise, as the first argument, a name that is not a parameter is parsed below as the
      // leading value, for example a variable.
      bool bare = after.kind == TokenKind::kEnd || after.kind == TokenKind::kName ||
                  (after.kind == TokenKind::kOp && after.text == ",");
      if (bare && (is_param || !first)) {
        arg.name = c.next().text;
        args.push_back(std::move(arg));
        first = false;
        continue;
      }
    }
    // After the first argument, anything other than a name form is an error and ends the argument
    // list.
    if (!first) {
      c.Error(c.peek().pos, "expected name=value" + c.Found());
      return;
    }
    arg.value = ParseExpr(c);
    args.push_back(std::move(arg));
    first = false;
  }
}

// The parser keeps a stack of these; its bottom entry is the file level, whose body is the file's
// own statements.
struct OpenBlock {
  Stmt* stmt;   // null for the file level
  Block* body;  // where statements go
};

class FileParser {
 public:
  // Pushing the file level here means blocks_ is never empty, and a size of 1 means no block is
  // open.
  FileParser(int file, std::string path, Diagnostics& diags) : diags_(diags) {
    out_.file = file;
    out_.path = std::move(path);
    blocks_.push_back({nullptr, &out_.body});
  }

  void Run(std::string_view text) {
    // Drops a UTF-8 byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    // Splits on "\n" and drops one "\r" per line; text ending in a newline yields a last empty
    // line, and empty text yields one empty line.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      if (end == text.size()) break;
      start = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      SourcePos pos{out_.file, static_cast<int>(i) + 1, 1};
      std::string_view line = lines[i];
      size_t indent = line.find_first_not_of(" \t");
      // A blank line ends a run of text lines, so the next text line starts a new text statement.
      if (indent == std::string_view::npos) {
        last_was_text_ = false;
        continue;
      }
      pos.col = ColumnOf(line, indent);
      std::string_view content = line.substr(indent);
      unsigned char first = static_cast<unsigned char>(content[0]);
      // A line starting with ">" or with a non-ASCII byte is a text line; this is decided before
      // tokenizing, so text lines are never joined by a backslash.
      if (content[0] == '>' || first >= 0x80) {
        ParseTextLine(line, indent, pos);
        continue;
      }
      // Any code line, a comment line included, also ends a run of text lines.
      last_was_text_ = false;
      // Join continuation lines: a code line ending in a backslash goes on with the next line.
      std::vector<Token> tokens;
      size_t j = i;
      for (;;) {
        std::string_view piece = lines[j];
        SourcePos piece_pos{out_.file, static_cast<int>(j) + 1, 1};
        size_t last = piece.find_last_not_of(" \t");
        // A trailing backslash joins the next line unless the line holds "//" anywhere or is the
        // last line; "a = 1 + \" followed by "2" parses as "a = 1 + 2".
        bool continued = last != std::string_view::npos && piece[last] == '\\' &&
                         piece.find("//") == std::string_view::npos && j + 1 < lines.size();
        if (continued) piece = piece.substr(0, last);
        // Each piece is tokenized with its own line number, so errors in joined lines point to the
        // physical line they are on.
        std::vector<Token> part = Tokenize(piece, piece_pos, diags_);
        // Drops each piece's own end token; one end token, placed at the end of the last joined
        // line, is added when the joining stops.
        part.pop_back();
        for (Token& t : part) tokens.push_back(std::move(t));
        if (!continued) {
          Token end;
          end.pos = {out_.file, static_cast<int>(j) + 1, ColumnOf(lines[j], lines[j].size())};
          tokens.push_back(end);
          break;
        }
        ++j;
      }
      // Moves past the joined lines so they are not read again.
      i = j;
      if (tokens.size() == 1) continue;  // a comment line
      Cursor c(std::move(tokens), diags_);
      ParseLine(c);
      // Leftover tokens are only reported if the line has not already failed.
      if (!c.failed() && !c.at_end()) c.Error(c.peek().pos, "unexpected '" + c.peek().text + "'");
    }
    // Unclosed blocks are reported innermost first, each at its opening statement.
    while (blocks_.size() > 1) {
      diags_.Error(blocks_.back().stmt->pos, "block without its end");
      blocks_.pop_back();
    }
  }

  SourceFile Take() { return std::move(out_); }

 private:
  Block& body() { return *blocks_.back().body; }
  bool AtFileLevel() const { return blocks_.size() == 1; }

  StmtPtr NewStmt(StmtKind kind, SourcePos pos) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    s->pos = pos;
    return s;
  }

  void Add(StmtPtr s) { body().push_back(std::move(s)); }

  // A text line: literal text with {expression} parts; "{{" and "}}" stand for braces.
  void ParseTextLine(std::string_view line, size_t indent, SourcePos pos) {
    // The marker and one space after it are dropped, so "> hi" gives "hi" and "  >  hi" gives "
    // hi"; a line starting with a non-ASCII byte keeps that byte.
    size_t i = indent;
    if (line[i] == '>') {
      ++i;
      if (i < line.size() && line[i] == ' ') ++i;
    }
    size_t end = line.find_last_not_of(" \t");
    // Trailing blanks are trimmed; when nothing follows the marker, end equals i and the line has
    // no parts.
    end = end == std::string_view::npos || end < i ? i : end + 1;
    std::vector<TextPart> parts;
    std::string literal;
    // Adds the pending literal as one Shift-JIS part; a conversion error is placed at the column
    // where that literal began.
    auto flush = [&](size_t at) {
      if (literal.empty()) return;
      TextPart part;
      size_t bad = 0;
      if (!ToSjis(literal, &part.literal, &bad)) {
        SourcePos p = pos;
        p.col = ColumnOf(line, at);
        diags_.Error(p, "text holds a character that Shift-JIS cannot represent");
      }
      parts.push_back(std::move(part));
      literal.clear();
    };
    size_t literal_start = i;
    while (i < end) {
      char ch = line[i];
      // A doubled brace stands for one brace, so "a{{b" gives the literal "a{b".
      if ((ch == '{' || ch == '}') && i + 1 < end && line[i + 1] == ch) {
        literal += ch;
        i += 2;
        continue;
      }
      if (ch == '}') {
        SourcePos p = pos;
        p.col = ColumnOf(line, i);
        diags_.Error(p, "'}' without '{' (write }} for a brace)");
        ++i;
        continue;
      }
      if (ch != '{') {
        if (literal.empty()) literal_start = i;
        literal += ch;
        ++i;
        continue;
      }
      flush(literal_start);
      // Find the closing brace outside text literals.
      size_t j = i + 1;
      bool in_string = false;
      // Braces inside double-quoted strings do not close the part, and a backslash in a string
      // skips the next character, so {f("}")} reads as one expression.
      while (j < end && (in_string || line[j] != '}')) {
        if (line[j] == '"') in_string = !in_string;
        if (in_string && line[j] == '\\') ++j;
        ++j;
      }
      SourcePos p = pos;
      p.col = ColumnOf(line, i + 1);
      if (j >= end) {
        diags_.Error(p, "'{' without its closing '}'");
        // Without a closing brace the rest of the line is dropped; the literal before the brace
        // has already been added.
        break;
      }
      Cursor c(Tokenize(line.substr(i + 1, j - i - 1), p, diags_), diags_);
      TextPart part;
      if (c.at_end()) {
        c.Error(p, "empty {} in a text line");
      } else {
        part.value = ParseExpr(c);
        if (!c.failed() && !c.at_end()) c.Error(c.peek().pos, "unexpected '" + c.peek().text + "'");
      }
      // The part is added even when its expression failed, leaving it without a value.
      parts.push_back(std::move(part));
      i = j + 1;
    }
    flush(literal_start);
    // Consecutive text lines go into one kText statement, one entry and position per line; after
    // elif or else the new branch body is empty, so a text line there starts a new statement.
    if (last_was_text_ && !body().empty() && body().back()->kind == StmtKind::kText) {
      body().back()->lines.push_back(std::move(parts));
      body().back()->line_pos.push_back(pos);
    } else {
      auto s = NewStmt(StmtKind::kText, pos);
      s->lines.push_back(std::move(parts));
      s->line_pos.push_back(pos);
      Add(std::move(s));
    }
    last_was_text_ = true;
  }

  void ParseLine(Cursor& c) {
    const Token& t = c.peek();
    SourcePos pos = t.pos;
    // A line starting with "*" is a label and one starting with "@" assigns to a system value.
    if (c.IsOp("*")) {
      ParseLabel(c);
      return;
    }
    if (c.IsOp("@")) {
      ParseAssign(c);
      return;
    }
    if (t.kind != TokenKind::kName) {
      c.Error(pos, "expected a statement" + c.Found());
      return;
    }
    const std::string word = t.text;
    if (word == "if") return OpenIf(c);
    if (word == "elif" || word == "else") return Branch(c, word == "elif");
    if (word == "end") {
      c.next();
      if (AtFileLevel()) {
        c.Error(pos, "end without an open block");
        return;
      }
      // One "end" closes whatever block is innermost, whether it is an if, a loop or a while.
      blocks_.pop_back();
      return;
    }
    if (word == "loop" || word == "while") {
      c.next();
      auto s = NewStmt(word == "loop" ? StmtKind::kLoop : StmtKind::kWhile, pos);
      // while needs a condition; loop takes an optional value expression and leaves it unset when
      // the line ends.
      if (word == "while") {
        s->conds.push_back(ParseExpr(c));
      } else if (!c.at_end()) {
        s->value = ParseExpr(c);
      }
      s->bodies.emplace_back();
      Stmt* raw = s.get();
      Add(std::move(s));
      // The statement is added to the enclosing body before its own body becomes the current one,
      // so it nests correctly.
      PushBlock(c, raw);
      return;
    }
    if (word == "break" || word == "continue") {
      c.next();
      auto s = NewStmt(word == "break" ? StmtKind::kBreak : StmtKind::kContinue, pos);
      if (!c.at_end()) {
        // The count is optional and must be a literal from 1 to 63; without it s->count keeps its
        // default.
        if (c.peek().kind != TokenKind::kInt || c.peek().int_value < 1 || c.peek().int_value > 63) {
          c.Error(c.peek().pos, "expected a block count 1-63");
          return;
        }
        s->count = static_cast<int>(c.next().int_value);
      }
      Add(std::move(s));
      return;
    }
    if (word == "jump") {
      c.next();
      auto s = NewStmt(StmtKind::kJump, pos);
      ParseTarget(c, s->target);
      Add(std::move(s));
      return;
    }
    if (word == "call") {
      c.next();
      auto s = NewStmt(StmtKind::kCall, pos);
      // A call with no usable target is not added at all.
      if (!ParseTarget(c, s->target)) return;
      ParseCallArgs(c, s->call_args);
      if (c.Accept("->")) {
        do {
          // Results follow "->" and are primaries, names that can be assigned to, as in "call f(1)
          // -> a, b[2]".
          s->results.push_back(ParsePrimary(c));
        } while (c.Accept(","));
      }
      Add(std::move(s));
      return;
    }
    if (word == "return") {
      c.next();
      auto s = NewStmt(StmtKind::kReturn, pos);
      if (!c.at_end()) {
        do {
          s->call_args.push_back(ParseExpr(c));
        } while (c.Accept(","));
      }
      Add(std::move(s));
      return;
    }
    if (word == "thread") {
      c.next();
      auto s = NewStmt(StmtKind::kThread, pos);
      // The thread value comes first, then the target and its call arguments, then named arguments
      // matched against thread_start, with no unnamed leading value.
      s->value = ParseExpr(c);
      if (!ParseTarget(c, s->target)) return;
      ParseCallArgs(c, s->call_args);
      ParseCommandArgs(c, FindCommand("thread_start"), s->command_args, false);
      Add(std::move(s));
      return;
    }
    if (word == "redim") {
      c.next();
      auto s = NewStmt(StmtKind::kRedim, pos);
      // The target is a primary; the "= value" part is optional and leaves value unset when
      // missing.
      s->target_expr = ParsePrimary(c);
      if (c.Accept("=")) s->value = ParseExpr(c);
      Add(std::move(s));
      return;
    }
    // Declarations, the type names included, are refused inside any block.
    if (word == "include" || word == "const" || word == "message_handler" ||
        word == "script_value" || word == "global" || word == "local" || word == "keep" ||
        word == "class" || IsTypeName(word)) {
      if (!AtFileLevel()) {
        c.Error(pos, "'" + word + "' cannot be inside a block");
        return;
      }
      ParseDeclaration(c);
      return;
    }
    // name = value, name[..] += value: an assignment; anything else is a command.
    if (IsAssignAt(c, 1) || c.IsOp("[", 1)) {
      ParseAssign(c);
      return;
    }
    ParseCommand(c);
  }

  static bool IsAssignAt(const Cursor& c, size_t ahead) {
    const Token& t = c.peek(ahead);
    if (t.kind != TokenKind::kOp) return false;
    for (auto [text, op] : kAssignOps) {
      if (t.text == text) return true;
    }
    // The shift forms count here only so that ParseAssign can give its shift message.
    return t.text == "<<=" || t.text == ">>=";  // refused by ParseAssign
  }

  void ParseAssign(Cursor& c) {
    auto s = NewStmt(StmtKind::kAssign, c.peek().pos);
    s->target_expr = ParsePrimary(c);
    int op = AssignOp(c);
    if (op < 0) {
      // Without an operator the statement is dropped and the line has failed.
      if (!RefuseShift(c)) c.Error(c.peek().pos, "expected an assignment" + c.Found());
      return;
    }
    c.next();
    s->op = static_cast<uint8_t>(op);
    s->value = ParseExpr(c);
    Add(std::move(s));
  }

  void ParseCommand(Cursor& c) {
    auto s = NewStmt(StmtKind::kCommand, c.peek().pos);
    s->name = c.next().text;
    // FindCommand may return null for an unknown name; ParseCommandArgs then treats every bare
    // name as a flag.
    const CommandRow* command = FindCommand(s->name);
    ParseCommandArgs(c, command, s->command_args, true);
    Add(std::move(s));
  }

  void OpenIf(Cursor& c) {
    // Condition i belongs to body i and branch_pos[i]; an else adds a last body with no condition,
    // so there is one more body than conditions only when has_else is set.
    auto s = NewStmt(StmtKind::kIf, c.next().pos);
    s->conds.push_back(ParseExpr(c));
    s->branch_pos.push_back(s->pos);
    s->bodies.emplace_back();
    Stmt* raw = s.get();
    Add(std::move(s));
    PushBlock(c, raw);
  }

  // The engine keeps at most 63 open blocks of each kind; deeper source nesting is refused here.
  void PushBlock(Cursor& c, Stmt* s) {
    // blocks_ counts the file level, so the 64th open block is reported; it is still pushed so
    // that the following "end" lines pair up as written.
    if (blocks_.size() > kMaxBlocks) c.Error(s->pos, "blocks nested deeper than 63");
    blocks_.push_back({s, &s->bodies.back()});
  }
  static constexpr size_t kMaxBlocks = 63;

  void Branch(Cursor& c, bool is_elif) {
    SourcePos pos = c.next().pos;
    // Only the innermost block can take a branch, so elif after a nested loop that is still open
    // is refused.
    Stmt* open = blocks_.back().stmt;
    if (open == nullptr || open->kind != StmtKind::kIf) {
      c.Error(pos, std::string(is_elif ? "elif" : "else") + " without an open if");
      return;
    }
    if (open->has_else) {
      c.Error(pos, std::string(is_elif ? "elif" : "else") + " after else");
      return;
    }
    if (is_elif) {
      open->conds.push_back(ParseExpr(c));
    } else {
      open->has_else = true;
    }
    open->branch_pos.push_back(pos);
    open->bodies.emplace_back();
    // Adding a body can move the vector of bodies, so the current body is pointed again at the new
    // last one; no other open block points into it, since this is the innermost.
    blocks_.back().body = &open->bodies.back();
  }

  void ParseLabel(Cursor& c) {
    SourcePos pos = c.next().pos;
    if (!AtFileLevel()) {
      c.Error(pos, "a label cannot be inside a block");
      return;
    }
    auto s = NewStmt(StmtKind::kLabel, pos);
    // "*.name" defines a local label, and the dot becomes part of its name.
    if (c.Accept(".")) s->name = ".";
    if (c.peek().kind != TokenKind::kName) {
      c.Error(c.peek().pos, "expected a label name after '*'");
      return;
    }
    s->name += c.next().text;
    if (c.Accept("(")) {
      // param_list is set even for "()", so an empty list differs from no list.
      s->param_list = true;
      if (!c.IsOp(")")) {
        do {
          Param p;
          p.pos = c.peek().pos;
          if (c.peek().kind != TokenKind::kName || !IsTypeName(c.peek().text)) {
            c.Error(p.pos, "expected a parameter type (int, float or string)" + c.Found());
            return;
          }
          p.type = TypeOf(c.next().text);
          if (c.peek().kind != TokenKind::kName) {
            c.Error(c.peek().pos, "expected a parameter name" + c.Found());
            return;
          }
          p.name_pos = c.peek().pos;
          p.name = c.next().text;
          s->params.push_back(std::move(p));
        } while (c.Accept(","));
      }
      c.Expect(")");
    }
    Add(std::move(s));
  }

  void ParseDeclaration(Cursor& c) {
    const Token& t = c.peek();
    SourcePos pos = t.pos;
    std::string word = t.text;
    if (word == "include") {
      c.next();
      if (c.peek().kind != TokenKind::kString) {
        c.Error(c.peek().pos, "expected a file name in quotes");
        return;
      }
      std::string raw = c.next().text;
      // Only the first and last characters, the quotes, are removed; nothing else in the name is
      // changed.
      out_.includes.push_back({pos, raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : ""});
      return;
    }
    if (word == "const") {
      c.next();
      ConstDecl d;
      d.pos = c.peek().pos;
      if (c.peek().kind != TokenKind::kName) {
        c.Error(c.peek().pos, "expected a constant name");
        return;
      }
      d.name = c.next().text;
      // A missing "=" is reported, but the value is still parsed, and later errors on the line are
      // dropped by Error.
      c.Expect("=");
      d.value = ParseExpr(c);
      out_.consts.push_back(std::move(d));
      return;
    }
    if (word == "message_handler") {
      c.next();
      Target target;
      if (ParseTarget(c, target)) out_.message_handlers.push_back(std::move(target));
      return;
    }
    if (word == "script_value") {
      c.next();
      out_.script_values.emplace_back(pos, ParseExpr(c));
      return;
    }
    // Modifiers may come in any order and repeat, the last scope winning; with none the variable
    // is global, class 1.
    int scope = kqv::kGlobal;
    int var_class = 1;
    for (;;) {
      if (c.IsName("global")) {
        c.next();
        scope = kqv::kGlobal;
      } else if (c.IsName("local")) {
        c.next();
        scope = kqv::kLocal;
      } else if (c.IsName("keep")) {
        c.next();
        scope = kqv::kKept;
      } else if (c.IsName("class")) {
        c.next();
        if (c.peek().kind != TokenKind::kInt || c.peek().int_value < 1 || c.peek().int_value > 4) {
          c.Error(c.peek().pos, "expected a class 1-4");
          return;
        }
        var_class = static_cast<int>(c.next().int_value);
      } else {
        break;
      }
    }
    if (c.peek().kind != TokenKind::kName || !IsTypeName(c.peek().text)) {
      c.Error(c.peek().pos, "expected int, float or string" + c.Found());
      return;
    }
    VarType type = TypeOf(c.next().text);
    // Every name on the line shares the scope, class and type, while dimensions and initial value
    // belong to each name; "keep class 2 int a, b[3] = 0" declares two variables.
    do {
      VarDecl d;
      d.pos = c.peek().pos;
      d.scope = scope;
      d.var_class = var_class;
      d.type = type;
      if (c.peek().kind != TokenKind::kName) {
        c.Error(c.peek().pos, "expected a variable name" + c.Found());
        return;
      }
      d.name = c.next().text;
      if (c.Accept("[")) {
        do {
          d.dims.push_back(ParseExpr(c));
        } while (c.Accept(","));
        c.Expect("]");
      }
      if (c.Accept("=")) d.init = ParseExpr(c);
      out_.vars.push_back(std::move(d));
    } while (c.Accept(","));
  }

  Diagnostics& diags_;
  SourceFile out_;
  std::vector<OpenBlock> blocks_;
  bool last_was_text_ = false;
};

}  // namespace

// Returns null when the cursor reported any error, or when the text has trailing tokens; the
// message is already in diags.
ExprPtr ParseExpressionText(std::string_view text, int file, Diagnostics& diags) {
  Cursor c(Tokenize(text, SourcePos{file, 1, 1}, diags), diags);
  ExprPtr e = ParseExpr(c);
  if (!c.failed() && !c.at_end()) c.Error(c.peek().pos, "unexpected '" + c.peek().text + "'");
  return c.failed() ? nullptr : std::move(e);
}

// Parses a whole file in one pass; the statements, declarations and includes are moved out into
// the returned SourceFile.
SourceFile ParseSource(std::string_view text, int file, std::string path, Diagnostics& diags) {
  FileParser parser(file, std::move(path), diags);
  parser.Run(text);
  return parser.Take();
}

}  // namespace vornikc
