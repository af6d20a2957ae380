// Shift-JIS helpers that walk texts character by character.
#include "core/sjis.h"

namespace {

// Calls visit(byte, is_single) for every byte; double-byte characters pass both bytes with
// is_single false. A lead byte at the very end counts as a single byte.
template <typename Visit>
void WalkSjis(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (IsSjisLead(c) && i + 1 < text.size()) {
      visit(text[i], false);
      visit(text[++i], false);
    } else {
      visit(text[i], true);
    }
  }
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

}  // namespace

std::string SjisAsciiLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  WalkSjis(text, [&](char c, bool single) { out.push_back(single ? AsciiLower(c) : c); });
  return out;
}

bool SjisEqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SjisAsciiLower(a) == SjisAsciiLower(b);
}

std::string SjisReplaceByte(std::string_view text, char from, char to) {
  std::string out;
  out.reserve(text.size());
  WalkSjis(text, [&](char c, bool single) { out.push_back(single && c == from ? to : c); });
  return out;
}
