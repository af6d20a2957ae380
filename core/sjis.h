// Shift-JIS byte-string helpers: engine texts are Shift-JIS bytes held in std::string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The first byte of a Shift-JIS double-byte character (0x81-0x9f, 0xe0-0xfc).
inline bool IsSjisLead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}

// Lower-cases ASCII capitals, skipping both bytes of every double-byte character.
std::string SjisAsciiLower(std::string_view text);

// Equality that ignores the case of ASCII letters outside double-byte characters.
bool SjisEqualsIgnoreCase(std::string_view a, std::string_view b);

// Replaces every single-byte `from` (outside double-byte characters) by `to`.
std::string SjisReplaceByte(std::string_view text, char from, char to);
