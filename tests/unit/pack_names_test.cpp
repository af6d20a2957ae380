// Pack entry name scrambling: the default constants and the swap-list setting.
#include <gtest/gtest.h>

#include "storage/pack_names.h"

// The default table is the identity with exactly the eight listed pairs exchanged; every other
// value maps to itself.
TEST(PackNames, DefaultPermutationExchangesTheListedPairsOnly) {
  PackLengthPermutation table = DefaultPackLengthPermutation();
  const std::array<std::array<int, 2>, 8> swaps = {{{0x09, 0x0b},
                                                    {0x0c, 0x10},
                                                    {0x11, 0x19},
                                                    {0x1b, 0x1e},
                                                    {0x20, 0x2f},
                                                    {0x31, 0x3a},
                                                    {0x41, 0x4e},
                                                    {0x53, 0x5f}}};
  std::array<int, 256> expected{};
  for (int i = 0; i < 256; ++i) expected[i] = i;
  // Applying each swap to the identity builds the expected table, which is then compared at all
  // 256 positions.
  for (const auto& s : swaps) std::swap(expected[s[0]], expected[s[1]]);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], expected[i]) << i;
}

TEST(PackNames, DefaultCodecScramblesByTheRule) {
  PackNameCodec codec;
  // 'a' = 0x61; 0x61 ^ 0x93 = 0xf2; NOT = 0x0d.
  EXPECT_EQ(EncodePackNameByte(codec, 0x61), 0x0d);
  EXPECT_EQ(DecodePackNameByte(codec, 0x0d), 0x61);
  // Length 1 is not swapped: stored = 255 - 1. Length 9 is exchanged with 11: stored = 255 - 11.
  EXPECT_EQ(EncodePackNameLength(codec, 1), 0xfe);
  EXPECT_EQ(EncodePackNameLength(codec, 9), 0xf4);
  EXPECT_EQ(DecodePackNameLength(codec, 0xf4), 9);
  // 0xf6 is 255 - 9, and 9 maps back to 11 through the same pair.
  EXPECT_EQ(DecodePackNameLength(codec, 0xf6), 11);
  const std::string plain = "kqbin\\kqcfg.kbn";
  std::string stored = EncodePackName(codec, plain);
  // Each name byte is scrambled on its own, so the first stored byte depends only on 'k'.
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), static_cast<uint8_t>(~('k' ^ 0x93)));
  EXPECT_EQ(DecodePackName(codec, reinterpret_cast<const uint8_t*>(stored.data()), stored.size()),
            plain);
}

TEST(PackNames, SwapListSetting) {
  struct Case {
    const char* text;
    bool ok;
    int probe;     // a value whose image is checked
    int expected;  // its image
  };
  // A successful parse rebuilds from the identity, since the table starts zeroed yet [5] = 5 and
  // "ff:0" gives [255] = 0; the failures are a missing value, a non-hex digit, a dash separator,
  // three digits and trailing text.
  const Case cases[] = {
      {"", true, 5, 5},         {"01:02", true, 1, 2},
      {"1:2, 2:3", true, 3, 1},  // in order: (1 2) gives [1]=2 [2]=1, then (2 3) gives [3]=1
      {"ff:0", true, 255, 0},   {"09:", false, 0, 0},
      {"0g:01", false, 0, 0},   {"09-0b", false, 0, 0},
      {"123:01", false, 0, 0},  {"01:02x", false, 0, 0},
  };
  for (const Case& c : cases) {
    PackLengthPermutation table{};
    table[7] = 42;  // untouched on failure
    EXPECT_EQ(ParsePackLengthSwaps(c.text, table), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(table[c.probe], c.expected) << c.text;
    } else {
      EXPECT_EQ(table[7], 42) << c.text;
    }
  }
}

TEST(PackNames, CodecRefusesATableThatIsNotAPermutation) {
  PackNameCodec codec;
  PackLengthPermutation table = DefaultPackLengthPermutation();
  // Copying table[4] into table[3] repeats one value, so the table is no longer a permutation and
  // the codec keeps its default key.
  table[3] = table[4];
  EXPECT_FALSE(BuildPackNameCodec(codec, 0x11, table));
  EXPECT_EQ(codec.key, kDefaultPackNameKey);
  PackLengthPermutation reversed{};
  for (int i = 0; i < 256; ++i) reversed[i] = static_cast<uint8_t>(255 - i);
  ASSERT_TRUE(BuildPackNameCodec(codec, 0x11, reversed));
  // stored s -> reversed[255 - s] = s: the length byte is stored as it is.
  EXPECT_EQ(EncodePackNameLength(codec, 77), 77);
  // With key 0x11, name bytes still round-trip through encode and decode.
  EXPECT_EQ(DecodePackNameByte(codec, EncodePackNameByte(codec, 0xa5)), 0xa5);
}
