// The project file writers: byte layouts checked against hand-built expectations.
#include <gtest/gtest.h>

#include "storage/hash.h"
#include "tools/kbnwrite/kbnwrite.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(KbnWrite, ExpressionRecordsPickTheSmallestIntegerForm) {
  kbn::Expr e;
  e.Int(5).Int(-300).Int(70000).Int(int64_t{1} << 40).Op(ExprOp::kAdd);
  const std::vector<uint8_t> expected = {'B', 1, 0, 5,                       // int8
                                         'W', 2, 0, 0xd4, 0xfe,              // -300 as int16
                                         'I', 4, 0, 0x70, 0x11, 0x01, 0x00,  // 70000 as int32
                                         'L', 8, 0, 0,    0,    0,    0,
                                         0,   1, 0, 0,  // 2^40 as int64
                                         '+', 0, 0};
  EXPECT_EQ(e.bytes(), expected);
  kbn::Expr s;
  s.Str("ab").Var(1000).Open(1001, VarSigil::kReference).Close().Target(1002);
  const std::vector<uint8_t> expected_s = {'M', 4, 0, '"', 'a',  'b',  '"',  //
                                           'H', 3, 0, '$', 0xe8, 0x03,       //
                                           'V', 3, 0, '`', 0xe9, 0x03,       //
                                           ')', 0, 0,                        //
                                           'v', 3, 0, '$', 0xea, 0x03};
  EXPECT_EQ(s.bytes(), expected_s);
}

TEST(KbnWrite, CallWordPacksTheThreeCounts) {
  // 3 integers in bits 3-7 (24), 2 strings in bits 9-13 (1024), 5 floats as 1 x 4 in bits 0-2
  // plus 1 in bits 14-15 (16384).
  EXPECT_EQ(kqt_body::CallWord(3, 5, 2), 24 + 1024 + 1 + 16384);
  EXPECT_EQ(kqt_body::CallWord(16, 16, 16), (16 << 3) | (16 << 9) | 4);
  // The engine reads back what the writers pack, each count independently.
  for (int n : {0, 1, 3, 4, 5, 16, 31}) {
    kqt_body::CallCounts counts = kqt_body::CallCountsOf(kqt_body::CallWord(n, 31 - n, n / 2));
    EXPECT_EQ(counts.ints, n);
    EXPECT_EQ(counts.floats, 31 - n);
    EXPECT_EQ(counts.strings, n / 2);
  }
}

TEST(KbnWrite, ScriptBodyAreasAreScrambledEachFromKeyByteZero) {
  kbn::ScriptBody body;
  kbn::Instruction jump{42, 7, 12, {}};
  kbn::Argument arg;
  arg.slot = 0;
  arg.eval_type = 3;
  arg.op = 1;
  arg.expr = kbn::StrExpr("L");  // 6 bytes: not a multiple of 4
  jump.args.push_back(arg);
  body.instructions.push_back(jump);
  const uint32_t key = 0xA1B2C3D4;
  std::vector<uint8_t> file = kbn::WriteScriptBody(body, key);
  ASSERT_EQ(file.size(), 32u + 4 + 12 + 6 + 4);
  EXPECT_EQ(Le32(file, 8), 1u);   // instructions
  EXPECT_EQ(Le32(file, 12), 4u);  // instruction area
  EXPECT_EQ(Le32(file, 16), 12u);
  EXPECT_EQ(Le32(file, 20), 6u);
  EXPECT_EQ(Le32(file, 24), 4u);
  const uint8_t k[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  // Instruction area: 42, 1 argument, word 7.
  const uint8_t instruction[4] = {42, 1, 7, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(file[32 + i], instruction[i] ^ k[i]) << i;
  // Argument area: slot 0, 0, type word 0x0103, length 6, offset 0.
  const uint8_t argument[12] = {0, 0, 3, 1, 6, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(file[36 + i], argument[i] ^ k[i % 4]) << i;
  // Data area (6 bytes), then the line area starting again at key byte 0.
  const uint8_t data[6] = {'M', 3, 0, '"', 'L', '"'};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(file[48 + i], data[i] ^ k[i % 4]) << i;
  const uint8_t line[4] = {12, 0, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(file[54 + i], line[i] ^ k[i]) << i;
}

TEST(KbnWrite, LabelFileIsSortedByHashWithBucketStarts) {
  std::vector<kbn::Label> labels = {{"alpha", 1, 0, 0, 0},
                                    {"beta", 2, 0, 1, 2},
                                    {"gamma", 3, 1, 0, 0},
                                    {"SYSTEM_START", 0, 0, 0, 0}};
  std::vector<uint8_t> file = kbn::WriteLabelFile(labels);
  ASSERT_EQ(Le32(file, 8), 4u);
  // Walk the records: hashes ascending, each equal to MurmurHash2 of its name.
  size_t at = 1036;
  uint32_t previous = 0;
  std::vector<uint32_t> hashes;
  for (int i = 0; i < 4; ++i) {
    size_t n = file[at];
    std::string name(file.begin() + at + 1, file.begin() + at + 1 + n);
    uint32_t hash = Le32(file, at + 1 + n);
    EXPECT_EQ(hash, MurmurHash2(name));
    EXPECT_GE(hash, previous);
    previous = hash;
    hashes.push_back(hash);
    at += n + 13;
  }
  EXPECT_EQ(at, file.size());
  // Bucket b starts at the first label whose top byte is at least b.
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t first = 0;
    while (first < 4 && (hashes[first] >> 24) < b) ++first;
    EXPECT_EQ(Le32(file, 12 + 4 * b), first) << b;
  }
}

}  // namespace
