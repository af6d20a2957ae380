// Pack entry name scrambling: the codec built from the settings and the whole-name forms.
#include "storage/pack_names.h"

// This compile-time check shows the default swap list parsed: two of its pairs took effect and the
// unlisted value 0x0a still maps to itself. A failed parse would have left the table all zeros.
static_assert(DefaultPackLengthPermutation()[0x09] == 0x0b &&
                  DefaultPackLengthPermutation()[0x5f] == 0x53 &&
                  DefaultPackLengthPermutation()[0x0a] == 0x0a,
              "the default swap list must parse");

// The table has 256 values, so if none repeats, each value appears exactly once and
// InversePermutation is exact. On a repeat the codec is left as it was.
bool BuildPackNameCodec(PackNameCodec& codec, uint8_t key, const PackLengthPermutation& table) {
  std::array<bool, 256> seen{};
  for (uint8_t value : table) {
    if (seen[value]) return false;
    seen[value] = true;
  }
  codec.key = key;
  codec.length_table = table;
  codec.length_inverse = InversePermutation(table);
  return true;
}

// Each name byte is decoded on its own. The length byte is handled separately by
// DecodePackNameLength.
std::string DecodePackName(const PackNameCodec& codec, const uint8_t* stored, size_t length) {
  std::string plain(length, '\0');
  for (size_t i = 0; i < length; ++i)
    plain[i] = static_cast<char>(DecodePackNameByte(codec, stored[i]));
  return plain;
}

std::string EncodePackName(const PackNameCodec& codec, std::string_view plain) {
  std::string stored(plain.size(), '\0');
  for (size_t i = 0; i < plain.size(); ++i) {
    stored[i] = static_cast<char>(EncodePackNameByte(codec, static_cast<uint8_t>(plain[i])));
  }
  return stored;
}
