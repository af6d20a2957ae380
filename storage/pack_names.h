// Pack entry name scrambling, shared by the engine's pack reader and the pack tool: the length
// byte goes through a byte permutation (identity with a few value pairs exchanged) and every name
// byte is inverted and XORed with a one-byte key. Both constants are project settings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The defaults the project settings start from (pack_name_key, pack_length_swaps).
constexpr uint8_t kDefaultPackNameKey = 0x93;
constexpr std::string_view kDefaultPackLengthSwaps =
    "09:0b 0c:10 11:19 1b:1e 20:2f 31:3a 41:4e 53:5f";

using PackLengthPermutation = std::array<uint8_t, 256>;

namespace pack_names_detail {

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one hexadecimal byte value (one or two digits) at text[i]; -1 when there is none.
constexpr int HexByte(std::string_view text, size_t& i) {
  int value = -1;
  for (int digits = 0; digits < 2 && i < text.size() && HexDigit(text[i]) >= 0; ++digits) {
    value = (value < 0 ? 0 : value * 16) + HexDigit(text[i++]);
  }
  return value;
}

}  // namespace pack_names_detail

// Parses a swap list ("09:0b 0c:10 ...": pairs of hexadecimal byte values joined by ':' and
// separated by spaces or commas) and applies the swaps in order to the identity, so the result is
// always a permutation. An empty list gives the identity. Returns false (leaving table untouched)
// for malformed text.
constexpr bool ParsePackLengthSwaps(std::string_view text, PackLengthPermutation& table) {
  using pack_names_detail::HexByte;
  PackLengthPermutation result{};
  for (int i = 0; i < 256; ++i) result[i] = static_cast<uint8_t>(i);
  size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    int a = HexByte(text, i);
    if (a < 0 || i == text.size() || text[i] != ':') return false;
    ++i;
    int b = HexByte(text, i);
    if (b < 0 || (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != '\t')) {
      return false;
    }
    uint8_t keep = result[a];
    result[a] = result[b];
    result[b] = keep;
  }
  table = result;
  return true;
}

// The permutation with the default swaps, usable as a default member value.
constexpr PackLengthPermutation DefaultPackLengthPermutation() {
  PackLengthPermutation table{};
  ParsePackLengthSwaps(kDefaultPackLengthSwaps, table);
  return table;
}

// The inverse of a bijection.
constexpr PackLengthPermutation InversePermutation(const PackLengthPermutation& table) {
  PackLengthPermutation inverse{};
  for (int i = 0; i < 256; ++i) inverse[table[i]] = static_cast<uint8_t>(i);
  return inverse;
}

// Encoder and decoder built once from the two settings; a default codec uses the defaults.
struct PackNameCodec {
  uint8_t key = kDefaultPackNameKey;
  PackLengthPermutation length_table = DefaultPackLengthPermutation();  // index 255 - stored
  PackLengthPermutation length_inverse = InversePermutation(DefaultPackLengthPermutation());
};

// Builds the codec; the permutation must be a bijection (false otherwise, codec untouched).
bool BuildPackNameCodec(PackNameCodec& codec, uint8_t key, const PackLengthPermutation& table);

inline uint8_t DecodePackNameLength(const PackNameCodec& codec, uint8_t stored) {
  return codec.length_table[255 - stored];
}
inline uint8_t EncodePackNameLength(const PackNameCodec& codec, uint8_t plain) {
  return static_cast<uint8_t>(255 - codec.length_inverse[plain]);
}
inline uint8_t DecodePackNameByte(const PackNameCodec& codec, uint8_t stored) {
  return static_cast<uint8_t>(~stored ^ codec.key);
}
inline uint8_t EncodePackNameByte(const PackNameCodec& codec, uint8_t plain) {
  return static_cast<uint8_t>(~(plain ^ codec.key));
}

// Whole-name forms over the name bytes (the length byte is separate).
std::string DecodePackName(const PackNameCodec& codec, const uint8_t* stored, size_t length);
std::string EncodePackName(const PackNameCodec& codec, std::string_view plain);
