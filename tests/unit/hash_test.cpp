// The checksum helpers against published values.
#include <gtest/gtest.h>

#include "storage/hash.h"

TEST(Hash, Crc32MatchesTheStandardCheckValue) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
  // Continuing a checksum equals checksumming the whole.
  EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926u);
}

TEST(Hash, MurmurHash2SeedZero) {
  // Worked by hand from the published algorithm: an empty input hashes its length 0 through the
  // final mix only; one byte 'a' folds in as the first tail byte.
  EXPECT_EQ(MurmurHash2("", 0), 0u);
  uint32_t h = 1;
  h ^= 'a';
  h *= 0x5bd1e995;
  h ^= h >> 13;
  h *= 0x5bd1e995;
  h ^= h >> 15;
  EXPECT_EQ(MurmurHash2("a"), h);
}

TEST(Hash, MurmurHash2PassesTheSmhasherVerification) {
  // The reference verification: hash keys {0}, {0,1}, ... {0..254} with seeds 256 - length,
  // then hash the 256 results; the published value for MurmurHash2 is 0x27864C1E.
  uint8_t key[256];
  uint8_t hashes[1024];
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    uint32_t h = MurmurHash2Seeded(key, i, 256 - i);
    for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = static_cast<uint8_t>(h >> (8 * b));
  }
  EXPECT_EQ(MurmurHash2Seeded(hashes, sizeof hashes, 0), 0x27864C1Eu);
}
