// The tokeniser of script lines.
#include "tools/vornikc/lexer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornikc {
namespace {

// Only ASCII letters and '_' start a name, so the bytes of a multi-byte UTF-8 character never join
// a name and end up in the unexpected-character branch below.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Operators, longest first so that "<=" wins over "<". The shifts are recognised only to be
// refused with a clear message.
constexpr std::string_view kOperators[] = {
    "<<=", ">>=", "<<", ">>", "->", "==", "!=", "<=", ">=", "&&", "||", "+=", "-=", "*=",
    "/=",  "%=",  "&=", "|=", "^=", "+",  "-",  "*",  "/",  "%",  "<",  ">",  "=",  "!",
    "&",   "|",   "^",  "~",  "(",  ")",  "[",  "]",  ",",  ".",  "@",  "{",  "}",  ":",
};

}  // namespace

// Any byte that is not a UTF-8 continuation byte (10xxxxxx) advances the column. For example, in
// "aé=" (é is two bytes) offset 3 counts 'a' and é's lead byte, giving column 3. An offset past
// the end is clamped to the line.
int ColumnOf(std::string_view line, size_t offset) {
  int col = 1;
  for (size_t i = 0; i < offset && i < line.size(); ++i) {
    // Count UTF-8 lead bytes only, so a multi-byte character is one column.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
  }
  return col;
}

std::vector<Token> Tokenize(std::string_view text, SourcePos start, Diagnostics& diags) {
  std::vector<Token> tokens;
  size_t i = 0;
  // Columns are counted forward from the last position asked for (tokens come in order).
  size_t counted = 0;
  int col = start.col;
  // Keeps the count linear because token positions are requested in rising order. A request for an
  // earlier offset restarts from start.col rather than counting backwards.
  auto pos_at = [&](size_t offset) {
    if (offset < counted) {
      counted = 0;
      col = start.col;
    }
    for (; counted < offset && counted < text.size(); ++counted) {
      if ((static_cast<unsigned char>(text[counted]) & 0xC0) != 0x80) ++col;
    }
    SourcePos p = start;
    p.col = col;
    return p;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Text literals are consumed whole by their own branch, so a "//" inside quotes never reaches
    // this check.
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') break;
    Token t;
    t.pos = pos_at(i);
    if (IsNameStart(c)) {
      size_t j = i;
      while (j < text.size() && (IsNameStart(text[j]) || IsDigit(text[j]))) ++j;
      t.kind = TokenKind::kName;
      t.text = std::string(text.substr(i, j - i));
      i = j;
    } else if (IsDigit(c)) {
      size_t j = i;
      // At most 16 hex digits fit 64 bits. The unsigned value is cast to int64_t, so
      // 0xFFFFFFFFFFFFFFFF becomes -1. On error the token is still kInt, with int_value 0.
      if (c == '0' && j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
        j += 2;
        size_t digits = j;
        while (j < text.size() && IsHexDigit(text[j])) ++j;
        std::string hex(text.substr(digits, j - digits));
        if (hex.empty() || hex.size() > 16) {
          diags.Error(t.pos, "bad hexadecimal number");
        } else {
          t.int_value = static_cast<int64_t>(std::strtoull(hex.c_str(), nullptr, 16));
        }
        t.kind = TokenKind::kInt;
      } else {
        while (j < text.size() && IsDigit(text[j])) ++j;
        bool is_float = false;
        // A point counts only when a digit follows, so "1." lexes as the integer 1 and then the
        // operator ".". An exponent counts only with a digit after its optional sign, so in "2e"
        // the 'e' is caught by the trailing-character check below.
        if (j + 1 < text.size() && text[j] == '.' && IsDigit(text[j + 1])) {
          is_float = true;
          ++j;
          while (j < text.size() && IsDigit(text[j])) ++j;
        }
        if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
          size_t k = j + 1;
          if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
          if (k < text.size() && IsDigit(text[k])) {
            is_float = true;
            j = k;
            while (j < text.size() && IsDigit(text[j])) ++j;
          }
        }
        std::string digits(text.substr(i, j - i));
        if (is_float) {
          t.kind = TokenKind::kFloat;
          t.float_value = std::strtod(digits.c_str(), nullptr);
        } else {
          t.kind = TokenKind::kInt;
          errno = 0;
          unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
          // 9223372036854775808 is allowed so that its negation is the smallest integer.
          if (errno == ERANGE || v > 9223372036854775808ULL) {
            diags.Error(t.pos, "integer too large");
          }
          // The cast turns 9223372036854775808 into the smallest int64_t. An out-of-range value
          // still yields a token, so lexing goes on after the error.
          t.int_value = static_cast<int64_t>(v);
        }
      }
      // Letters or digits glued to a number, as in "12ab", are reported once and absorbed into the
      // token's text, so they are not lexed again as a name.
      if (j < text.size() && (IsNameStart(text[j]) || IsDigit(text[j]))) {
        diags.Error(pos_at(j), "unexpected character after a number");
        while (j < text.size() && (IsNameStart(text[j]) || IsDigit(text[j]))) ++j;
      }
      t.text = std::string(text.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      std::string utf8;
      size_t j = i + 1;
      bool closed = false;
      while (j < text.size()) {
        char d = text[j];
        if (d == '"') {
          closed = true;
          ++j;
          break;
        }
        // Escapes are decoded into UTF-8 first, and the whole literal is converted to Shift-JIS
        // afterwards. An unknown escape is reported and both of its characters are dropped. A
        // backslash as the last byte is kept literally.
        if (d == '\\' && j + 1 < text.size()) {
          char e = text[j + 1];
          switch (e) {
            case 'n':
              utf8 += '\n';
              break;
            case 't':
              utf8 += '\t';
              break;
            case '\\':
              utf8 += '\\';
              break;
            case '"':
              utf8 += '"';
              break;
            case '{':
              utf8 += '{';
              break;
            case '}':
              utf8 += '}';
              break;
            default:
              diags.Error(pos_at(j), std::string("unknown escape \\") + e);
          }
          j += 2;
          continue;
        }
        utf8 += d;
        ++j;
      }
      // An unclosed literal still yields a kString token holding what was read up to the end of
      // the text.
      if (!closed) diags.Error(t.pos, "text literal without its closing \"");
      size_t bad = 0;
      if (!ToSjis(utf8, &t.value, &bad)) {
        diags.Error(t.pos, "text literal holds a character that Shift-JIS cannot represent");
      }
      t.kind = TokenKind::kString;
      t.text = std::string(text.substr(i, j - i));
      i = j;
    } else {
      bool matched = false;
      // The first entry that matches wins, which is why the table lists longer operators first.
      // Comparing op[0] with c first skips most entries cheaply.
      for (std::string_view op : kOperators) {
        if (op[0] == c && text.substr(i, op.size()) == op) {
          t.kind = TokenKind::kOp;
          t.text = std::string(op);
          i += op.size();
          matched = true;
          break;
        }
      }
      if (!matched) {
        // Continuation bytes are skipped so that a multi-byte character is reported whole, in one
        // message, and skipped as one.
        size_t j = i + 1;
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
        diags.Error(t.pos, "unexpected character '" + std::string(text.substr(i, j - i)) + "'");
        i = j;
        continue;
      }
    }
    tokens.push_back(std::move(t));
  }
  Token end;
  end.kind = TokenKind::kEnd;
  // The end token sits at the column just after the last byte of the text.
  end.pos = pos_at(text.size());
  tokens.push_back(end);
  return tokens;
}

}  // namespace vornikc
