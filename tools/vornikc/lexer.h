// Splits one line of script source into tokens: names, numbers, text literals and operators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vornikc/diagnostics.h"

namespace vornikc {

enum class TokenKind : uint8_t {
  kName,    // letters, digits and _, not starting with a digit
  kInt,     // decimal or 0x hexadecimal integer
  kFloat,   // digits with a decimal point or an exponent
  kString,  // "text" with escapes; value holds the Shift-JIS bytes
  kOp,      // operator or punctuation; text holds it
  kEnd,     // end of the line
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  SourcePos pos;
  std::string text;   // the name or operator as written (UTF-8)
  std::string value;  // kString: the literal's Shift-JIS bytes
  int64_t int_value = 0;
  double float_value = 0;
};

// Column (1-based, in characters) of byte offset within line.
int ColumnOf(std::string_view line, size_t offset);

// Tokenises text (a line or part of one). start is the position of text's first byte, and
// first_col the column it has. A "//" outside literals ends the line. Errors go to diags; the
// result always ends with a kEnd token.
std::vector<Token> Tokenize(std::string_view text, SourcePos start, Diagnostics& diags);

}  // namespace vornikc
