// The pack source: format, discovery, registration limits, the merged index with update
// overrides, the lookup order switches, entry reads with checksum and repair, and every error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "platform/headless/headless.h"
#include "storage/hash.h"
#include "storage/pack_write.h"
#include "storage/storage.h"
#include "support/test_engine.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Deterministic filler: letters compress to about two thirds, full bytes do not compress.
std::vector<uint8_t> Letters(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    // One linear congruential step per byte, so the same seed always gives the same bytes.
    seed = seed * 1103515245u + 12345u;
    // Bits 16 and up pick one of the 26 lower-case letters.
    out[i] = static_cast<uint8_t>('a' + (seed >> 16) % 26);
  }
  return out;
}
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The top byte of each state spreads the output over all 256 values.
    out[i] = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

std::vector<uint8_t> MakePack(const std::vector<PackSourceFile>& files,
                              const PackWriteOptions& options = {}) {
  std::string error;
  std::vector<uint8_t> image = BuildPackImage(files, options, &error);
  // A writer failure is reported through the test, but the image is still returned so the caller
  // can go on.
  EXPECT_TRUE(error.empty()) << error;
  return image;
}

PreparedEntry Prepare(const std::string& name, const std::vector<uint8_t>& bytes,
                      const PackWriteOptions& options = {}) {
  PreparedEntry entry;
  entry.name = name;
  // Prepares one entry under the given options; a failure is recorded without stopping the test.
  EXPECT_TRUE(PrepareEntry(entry, bytes, options));
  return entry;
}

// The directory entry of name in a pack image.
PackEntry EntryOf(const std::vector<uint8_t>& image, std::string_view name) {
  PackHeader header;
  EXPECT_EQ(ParsePackHeader(image, header), PackHeaderCheck::kPack);
  std::vector<PackEntry> entries;
  // The directory starts right after the fixed-size header and spans header.directory_size bytes;
  // it is read with the default name codec.
  EXPECT_TRUE(ParsePackDirectory(std::span(image).subspan(kPackHeaderSize, header.directory_size),
                                 header.entry_count, PackNameCodec{}, entries));
  for (const PackEntry& entry : entries) {
    if (entry.name == name) return entry;
  }
  // An absent name fails the test but returns an empty entry so the caller continues.
  ADD_FAILURE() << "no entry " << name;
  return {};
}

class PackTest : public ::testing::Test {
 protected:
  // Binding the compression libraries lets entries stored with zlib be expanded.
  void SetUp() override { BindCompressionLibraries(engine); }

  // Reads a project file through the file sources: its text, or "error CODE".
  std::string Load(std::string_view name) {
    std::vector<uint8_t> out;
    if (LoadProjectFile(engine, name, out) != 0) {
      return "error " + std::to_string(engine.core.error.last_code);
    }
    return std::string(out.begin(), out.end());
  }

  // Members are built in this order: the scratch folder first, then the guard that makes it
  // current, then the platform the engine refers to.
  ScratchDir dir;
  CurrentDirGuard cwd{dir.path()};
  HeadlessPlatform platform;
  Engine engine{platform};
};

TEST_F(PackTest, HandBuiltPackMatchesTheWriterAndReads) {
  // Header, one entry "a" stored as "xyz" without recovery data, written out by hand: the name
  // byte 'a' is NOT(0x61 ^ 0x93) = 0x0d, the length 1 is stored as 255 - 1.
  std::vector<uint8_t> image = {'K', 'P', 'F', 0, 234, 0, 0, 0, 1, 0, 0, 0, 28, 0, 0, 0,
                                0,   0,   0,   0, 0,   0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0};
  // The 32 header bytes hold the magic, version 234 at offset 4, entry count 1 at 8 and directory
  // size 28 at 12; the entry's 28 directory bytes start with the name hash.
  uint8_t word[4];
  StoreLe32(word, MurmurHash2("a"));
  image.insert(image.end(), word, word + 4);
  // The length byte, the name byte, kind 0, storage 0, then two 32-bit sizes, both 3.
  image.insert(image.end(), {0xfe, 0x0d, /*kind*/ 0, /*storage*/ 0, 3, 0, 0, 0, 3, 0, 0, 0});
  // A 64-bit offset of 60, the 32 header bytes plus the 28 directory bytes, where the entry's
  // bytes begin.
  image.insert(image.end(), {60, 0, 0, 0, 0, 0, 0, 0});
  // The checksum is MurmurHash2 of the stored bytes.
  StoreLe32(word, MurmurHash2("xyz"));
  image.insert(image.end(), word, word + 4);
  // The stored bytes, then four zero bytes: the record BuildRecoveryRecord gives when recovery is
  // off.
  image.insert(image.end(), {'x', 'y', 'z', 0, 0, 0, 0});

  PackWriteOptions options;
  options.store = true;
  options.recovery = false;
  EXPECT_EQ(MakePack({{"a", Bytes("xyz")}}, options), image);

  dir.Write("data.kpf", image);
  ASSERT_EQ(OpenPacks(engine), 0);
  // "A" finds the entry "a", so lookups ignore case.
  EXPECT_EQ(Load("A"), "xyz");
  // packed_project stays false: the pack has no KQBIN\KQCFG.KBN entry, which in the switch test is
  // what sets it.
  EXPECT_FALSE(engine.storage.files.packed_project);
}

TEST_F(PackTest, RecoveryRecordLayout) {
  // Block size, block count, the low CRC bits per block, then the zero-padded XOR of the blocks.
  std::vector<uint8_t> stored = Letters(1030, 7);
  std::vector<uint8_t> record = BuildRecoveryRecord(stored, true);
  // 1030 bytes make a full 1024-byte block and a 6-byte one: 8 leading bytes, 2 CRC bytes per
  // block and one 1024-byte parity block, 1036 in all.
  ASSERT_EQ(record.size(), 8u + 2 * 2 + 1024);
  EXPECT_EQ(LoadLe32(&record[0]), 1024u);
  EXPECT_EQ(LoadLe32(&record[4]), 2u);
  EXPECT_EQ(LoadLe16(&record[8]), Crc32(stored.data(), 1024) & 0xffff);
  EXPECT_EQ(LoadLe16(&record[10]), Crc32(stored.data() + 1024, 6) & 0xffff);
  for (size_t k = 0; k < 1024; ++k) {
    // The short last block counts as zeros past its 6 bytes.
    uint8_t expected = stored[k] ^ (k < 6 ? stored[1024 + k] : 0);
    ASSERT_EQ(record[12 + k], expected) << k;
  }
  // With recovery off, or with no bytes, the record is four zero bytes.
  EXPECT_EQ(BuildRecoveryRecord(stored, false), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(BuildRecoveryRecord({}, true), std::vector<uint8_t>(4, 0));
}

TEST_F(PackTest, FindsPacksInTheCurrentFolderAndItsPacFolders) {
  dir.Write("base.kpf", MakePack({{"a.txt", Bytes("A")}}));
  dir.Write("Upper.KPF", MakePack({{"e.txt", Bytes("E")}}));
  dir.Write("PAC/more.kpf", MakePack({{"b.txt", Bytes("B")}}));
  dir.Write("PAC/pac/deep.kpf", MakePack({{"d.txt", Bytes("D")}}));  // only one level down
  dir.Write("pac2/other.kpf", MakePack({{"c.txt", Bytes("C")}}));    // not a pac folder
  dir.Write("wrong.kpf", "KPG\0 not a pack");                        // ignored silently
  dir.Write("kpf", MakePack({{"f.txt", Bytes("F")}}));               // no ".kpf" ending
  ASSERT_EQ(OpenPacks(engine), 0);
  // Only base.kpf, Upper.KPF and PAC/more.kpf are registered; the deeper, wrongly placed, wrongly
  // marked and unsuffixed files are left out.
  EXPECT_EQ(engine.storage.packs.packs.size(), 3u);
  EXPECT_TRUE(platform.shown_dialogs().empty());
  // Paths are relative with backslashes and the folder name in lower case, and the pac folder's
  // pack comes after both packs of the current folder.
  EXPECT_EQ(engine.storage.packs.packs[0]->path, ".\\base.kpf");
  EXPECT_EQ(engine.storage.packs.packs[2]->path, ".\\pac\\more.kpf");
  EXPECT_EQ(Load("a.txt"), "A");
  EXPECT_EQ(Load("b.txt"), "B");
  EXPECT_EQ(Load("e.txt"), "E");
  // A name in no registered pack reads as error 104060.
  EXPECT_EQ(Load("c.txt"), "error 104060");
  EXPECT_EQ(Load("d.txt"), "error 104060");
  EXPECT_EQ(Load("f.txt"), "error 104060");
}

TEST_F(PackTest, UpdatePacksReplaceEntriesInSlotOrder) {
  dir.Write(
      "base.kpf",
      MakePack({{"x.txt", Bytes("base")}, {"y.txt", Bytes("base-y")}, {"z.txt", Bytes("base-z")}}));
  // Slot 3 in the current folder is replaced by slot 3 in pac (walked later).
  dir.Write("update3.kpf", MakePack({{"x.txt", Bytes("top-3")}}));
  dir.Write("pac/UPDATE3.kpf", MakePack({{"x.txt", Bytes("pac-3")}}));
  // Slot 1 is registered before slot 2 whatever the names' order in the folder.
  dir.Write("update2.kpf", MakePack({{"y.txt", Bytes("two")}}));
  dir.Write("update1.kpf", MakePack({{"y.txt", Bytes("one")}, {"z.txt", Bytes("one-z")}}));
  ASSERT_EQ(OpenPacks(engine), 0);
  // Five files give four packs: one slot-3 pack takes the other's place rather than being added.
  EXPECT_EQ(engine.storage.packs.packs.size(), 4u);
  EXPECT_TRUE(engine.storage.packs.override_happened);
  // x comes from the slot-3 pack in pac, y from slot 2, registered after slot 1, and z from slot
  // 1, which overrides the base pack.
  EXPECT_EQ(Load("x.txt"), "pac-3");
  EXPECT_EQ(Load("y.txt"), "two");
  EXPECT_EQ(Load("z.txt"), "one-z");
}

TEST_F(PackTest, SameNameTwiceInOneUpdatePackKeepsTheLaterEntry) {
  // The writer does not refuse it; the index keeps the later copy.
  dir.Write("update1.kpf", MakePack({{"x.txt", Bytes("first")}, {"x.txt", Bytes("second")}}));
  ASSERT_EQ(OpenPacks(engine), 0);
  EXPECT_EQ(Load("x.txt"), "second");
}

TEST_F(PackTest, SameNameInTwoBasePacksFailsTheBuild) {
  dir.Write("a.kpf", MakePack({{"kqbin\\same.kbn", Bytes("1")}}));
  dir.Write("b.kpf", MakePack({{"kqbin\\same.kbn", Bytes("2")}}));
  EXPECT_NE(OpenPacks(engine), 0);
  // A duplicate between base packs fails with 104150, leaves end_request at 0 and names the entry
  // in the text.
  EXPECT_EQ(engine.core.error.last_code, 104150);
  EXPECT_EQ(engine.core.error.end_request, 0);
  EXPECT_NE(engine.core.error.last_text.find("kqbin\\same.kbn"), std::string::npos);
}

TEST_F(PackTest, NamesAreMatchedOnceNormalised) {
  dir.Write("data.kpf", MakePack({{"kqbin\\data.txt", Bytes("packed")}}));
  ASSERT_EQ(OpenPacks(engine), 0);
  // Forward slashes and upper case are normalised to the stored form before matching.
  EXPECT_EQ(Load("KQBIN/Data.TXT"), "packed");
  EXPECT_EQ(Load("kqbin\\data.txt"), "packed");
}

TEST_F(PackTest, VersionsBelow234AreRefused) {
  struct Case {
    uint32_t version;
    bool accepted;
  };
  for (Case c : {Case{233, false}, Case{234, true}, Case{555, true}}) {
    HeadlessPlatform local_platform;
    Engine local(local_platform);
    std::vector<uint8_t> image = MakePack({{"v.txt", Bytes("v")}});
    // The version word sits at offset 4; 233 is refused with -1 and code 104120 and nothing is
    // registered.
    StoreLe32(&image[4], c.version);
    dir.Write("v.kpf", image);
    // RegisterPack takes the display path and the host path separately.
    int result = RegisterPack(local, ".\\v.kpf", (dir.path() / "v.kpf").string(), 0);
    EXPECT_EQ(result, c.accepted ? 0 : -1) << c.version;
    EXPECT_EQ(local.storage.packs.packs.size(), c.accepted ? 1u : 0u) << c.version;
    EXPECT_EQ(local.core.error.last_code, c.accepted ? 0 : 104120) << c.version;
  }
}

TEST_F(PackTest, AtMostOneHundredPacks) {
  std::vector<uint8_t> empty = MakePack({});
  // p1000 to p1099 make exactly 100 packs.
  for (int i = 0; i < 100; ++i) dir.Write("p" + std::to_string(1000 + i) + ".kpf", empty);
  ASSERT_EQ(OpenPacks(engine), 0);
  EXPECT_EQ(engine.storage.packs.packs.size(), 100u);

  HeadlessPlatform local_platform;
  Engine local(local_platform);
  dir.Write("p9999.kpf", empty);
  // A fresh engine sees 101 files, stops with 104130 and keeps the 100 it registered first.
  EXPECT_NE(OpenPacks(local), 0);
  EXPECT_EQ(local.core.error.last_code, 104130);
  EXPECT_EQ(local.core.error.last_text,
            Utf8ToSjis("パックファイルを同時に扱えるのは 100 個までです。"));
  EXPECT_EQ(local.storage.packs.packs.size(), 100u);
}

TEST_F(PackTest, AtMostTwoHundredThousandEntriesInAll) {
  // Registration counts the header's entries; the directories are not read yet.
  auto header_only = [&](const std::string& name, uint32_t count) {
    std::vector<uint8_t> image = MakePack({});
    // Only the entry count at offset 8 is changed, with no entries behind it.
    StoreLe32(&image[8], count);
    dir.Write(name, image);
    return RegisterPack(engine, ".\\" + name, (dir.path() / name).string(), 0);
  };
  EXPECT_EQ(header_only("a.kpf", 150000), 0);
  EXPECT_EQ(header_only("b.kpf", 50000), 0);
  // 150000 + 50000 reaches the limit exactly and is accepted; one more entry is refused with
  // 104140 and the text gives the limit.
  EXPECT_EQ(engine.storage.packs.total_entries, 200000u);
  EXPECT_EQ(header_only("c.kpf", 1), -1);
  EXPECT_EQ(engine.core.error.last_code, 104140);
  EXPECT_NE(engine.core.error.last_text.find("200000"), std::string::npos);
}

TEST_F(PackTest, FolderWalkLimits) {
  // With the engine's own limits only the current folder's pac folders are entered, so the walk
  // limits are reached here by letting it descend further.
  std::string chain;
  // 32 nested pac folders.
  for (int i = 0; i < 32; ++i) chain += "pac/";
  fs::create_directories(dir.path() / chain);
  // Allowed to descend that far, the walk fails with 104111.
  EXPECT_NE(FindPacks(engine, {.descend_depth = 1000}), 0);
  EXPECT_EQ(engine.core.error.last_code, 104111);

  HeadlessPlatform local_platform;
  Engine local(local_platform);
  // With max_folders 3 the folder count is reached first and the code is 104110.
  EXPECT_NE(FindPacks(local, {.descend_depth = 1000, .max_folders = 3}), 0);
  EXPECT_EQ(local.core.error.last_code, 104110);

  HeadlessPlatform plain_platform;
  Engine plain(plain_platform);
  // Default options enter only one level, so the same tree opens without error.
  EXPECT_EQ(FindPacks(plain), 0);
}

TEST_F(PackTest, APackThatCannotBeOpened) {
  // A missing file returns -2 with code 901040 and the display path in the text.
  EXPECT_EQ(RegisterPack(engine, ".\\gone.kpf", (dir.path() / "gone.kpf").string(), 0), -2);
  EXPECT_EQ(engine.core.error.last_code, 901040);
  EXPECT_NE(engine.core.error.last_text.find(".\\gone.kpf"), std::string::npos);
}

TEST_F(PackTest, DamagedDirectoryIsRefused) {
  std::vector<uint8_t> image = MakePack({{"a.txt", Bytes("A")}, {"b.txt", Bytes("B")}});
  StoreLe32(&image[12], LoadLe32(&image[12]) - 1);  // the directory ends inside the last entry
  dir.Write("cut.kpf", image);
  EXPECT_NE(OpenPacks(engine), 0);
  // The cut directory is refused with the same code as a bad version.
  EXPECT_EQ(engine.core.error.last_code, 104120);
}

TEST_F(PackTest, KeptOpenFilesAnswerLikeReopenedOnes) {
  dir.Write("data.kpf", MakePack({{"a.txt", Bytes("A")}, {"b.txt", Letters(5000, 1)}}));
  ASSERT_EQ(OpenPacks(engine), 0);
  HeadlessPlatform reopen_platform;
  Engine reopen(reopen_platform);
  BindCompressionLibraries(reopen);
  // The second engine opens the pack on every read; its results, codes and bytes must match the
  // kept-open engine for a short entry, a 5000-letter one and a missing name.
  reopen.storage.packs.reopen_each_access = true;
  ASSERT_EQ(OpenPacks(reopen), 0);
  for (std::string_view name : {"a.txt", "b.txt", "c.txt"}) {
    std::vector<uint8_t> kept, reopened;
    EXPECT_EQ(LoadProjectFile(engine, name, kept), LoadProjectFile(reopen, name, reopened));
    EXPECT_EQ(kept, reopened) << name;
  }
  // A pack that can no longer be opened makes the lookup fail.
  fs::remove(dir.path() / "data.kpf");
  std::vector<uint8_t> out;
  EXPECT_LT(LoadProjectFile(reopen, "a.txt", out), 0);
  EXPECT_EQ(reopen.core.error.last_code, 901040);
  FileLocation location;
  // LocateFile also gives -2 once the pack is gone.
  EXPECT_EQ(LocateFile(reopen, location, "a.txt", false), -2);
}

TEST_F(PackTest, LooseFilesFirstAccordingToTheSwitches) {
  struct Case {
    bool config_in_pack;
    uint8_t unpacked_switch;
    uint8_t packed_switch;
    const char* expected;
  };
  // Without the config entry only loose_first_unpacked decides; with it the project is packed and
  // only loose_first_packed decides.
  const Case cases[] = {
      {false, 0, 0, "packed"}, {false, 1, 0, "loose"}, {false, 0, 1, "packed"},
      {true, 0, 0, "packed"},  {true, 0, 1, "loose"},  {true, 1, 0, "packed"},
  };
  dir.Write("kqbin/data.txt", "loose");
  for (const Case& c : cases) {
    std::vector<PackSourceFile> files = {{"kqbin\\data.txt", Bytes("packed")}};
    // The config entry in the pack is what makes packed_project true.
    if (c.config_in_pack) files.push_back({"KQBIN\\KQCFG.KBN", Bytes("cfg")});
    dir.Write("data.kpf", MakePack(files));
    HeadlessPlatform local_platform;
    Engine local(local_platform);
    BindCompressionLibraries(local);
    ASSERT_EQ(OpenPacks(local), 0);
    EXPECT_EQ(local.storage.files.packed_project, c.config_in_pack);
    local.core.project.loose_first_unpacked = c.unpacked_switch;
    local.core.project.loose_first_packed = c.packed_switch;
    std::vector<uint8_t> out;
    ASSERT_EQ(LoadProjectFile(local, "kqbin\\data.txt", out), 0);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.expected)
        << c.config_in_pack << int(c.unpacked_switch) << int(c.packed_switch);
  }
}

TEST_F(PackTest, AppendedArchiveIsTheOnlyPack) {
  // The executable, the marker record, the pack, the trailer.
  std::vector<uint8_t> exe = Noise(1000, 3);
  uint8_t marker[kArchiveMarkerSize];
  // The marker sits at offset 1000, right after the executable bytes, and the trailer records that
  // same offset.
  EncodeArchiveMarker(kArchiveMarkerSize, 0, marker);
  exe.insert(exe.end(), marker, marker + kArchiveMarkerSize);
  std::vector<uint8_t> pack =
      MakePack({{"kqbin\\kqcfg.kbn", Bytes("cfg")}, {"kqbin\\data.txt", Letters(3000, 4)}});
  exe.insert(exe.end(), pack.begin(), pack.end());
  uint8_t trailer[kAppendTrailerSize];
  EncodeAppendTrailer(1000, trailer);
  exe.insert(exe.end(), trailer, trailer + kAppendTrailerSize);
  dir.Write("game.bin", exe);
  dir.Write("other.kpf", MakePack({{"other.txt", Bytes("other")}}));
  dir.Write("kqbin/data.txt", "loose");

  // The engine path uses backslashes; the host path is kept as the file system gives it.
  engine.core.paths.executable = SjisReplaceByte((dir.path() / "game.bin").string(), '/', '\\');
  engine.core.paths.executable_host = (dir.path() / "game.bin").string();
  engine.storage.files.appended_archive = true;
  engine.storage.files.appended_offset = 1000;
  engine.core.project.loose_first_packed = 1;  // no effect in appended-archive mode
  engine.core.project.loose_first_unpacked = 1;
  ASSERT_EQ(OpenPacks(engine), 0);
  EXPECT_TRUE(engine.storage.files.packed_project);
  ASSERT_EQ(engine.storage.packs.packs.size(), 1u);
  std::vector<uint8_t> expected = Letters(3000, 4);
  // In this mode the packed letters are read, not the loose file, and other.kpf is never
  // registered.
  EXPECT_EQ(Load("kqbin\\data.txt"), std::string(expected.begin(), expected.end()));
  EXPECT_EQ(Load("other.txt"), "error 104060");
}

// --- entry reads: checksums, repair and the expansion errors ----------------------------------

class PackReadTest : public PackTest {
 protected:
  // Writes a pack of the prepared entries, flips bytes of the named entry's stored bytes (positions
  // relative to them), opens the packs and reads the entry.
  std::string ReadDamaged(const std::vector<PreparedEntry>& entries, std::string_view name,
                          const std::vector<size_t>& damage) {
    // Default options include recovery data; each damaged byte is XORed with 0x5a at its position
    // from the entry's offset.
    std::vector<uint8_t> image = AssemblePackImage(entries, {});
    PackEntry entry = EntryOf(image, name);
    for (size_t pos : damage) image[entry.offset + pos] ^= 0x5a;
    dir.Write("data.kpf", image);
    EXPECT_EQ(OpenPacks(engine), 0);
    return Load(name);
  }
};

TEST_F(PackReadTest, DamagedBlocksAreRepairedFromTheRecoveryRecord) {
  std::vector<size_t> whole_block;
  // Positions 2048..3071 are the whole third 1024-byte block.
  for (size_t k = 2048; k < 3072; ++k) whole_block.push_back(k);
  struct Case {
    const char* what;
    std::vector<size_t> damage;
    bool recovery;
    bool readable;
  };
  // The single parity block can restore one damaged block per position: 100 and 1124 = 1024 + 100
  // hit the same place in two blocks, and for the noise entry 4999 lies in the short fifth block
  // of 5000 - 4096 = 904 bytes.
  const std::vector<Case> cases = {
      {"nothing", {}, true, true},
      {"one whole block", whole_block, true, true},
      {"first byte", {0}, true, true},
      {"last byte of the partial last block", {4999}, true, true},
      {"two blocks at the same position", {100, 1124}, true, false},
      {"no recovery data", {100}, false, false},
  };
  const std::vector<uint8_t> noise = Noise(5000, 11);    // stored as it is
  const std::vector<uint8_t> text = Letters(40000, 12);  // zlib, about 24 KB stored
  for (const Case& c : cases) {
    for (const auto& [name, bytes] : {std::pair{"noise.bin", noise}, std::pair{"text.txt", text}}) {
      HeadlessPlatform local_platform;
      Engine local(local_platform);
      BindCompressionLibraries(local);
      PackWriteOptions options;
      options.recovery = c.recovery;
      std::vector<uint8_t> image = AssemblePackImage(
          {Prepare("noise.bin", noise, options), Prepare("text.txt", text, options)}, options);
      PackEntry entry = EntryOf(image, name);
      // 5000 noise bytes do not compress and are stored as they are; the letters are stored with
      // zlib.
      EXPECT_EQ(entry.storage, bytes.size() == 5000 ? kStorageStored : kStorageZlib);
      for (size_t pos : c.damage) image[entry.offset + pos] ^= 0x5a;
      dir.Write("data.kpf", image);
      ASSERT_EQ(OpenPacks(local), 0);
      std::vector<uint8_t> out;
      int result = LoadProjectFile(local, name, out);
      if (c.readable) {
        EXPECT_EQ(result, 0) << c.what << " " << name;
        EXPECT_EQ(out, bytes) << c.what << " " << name;
      } else {
        // An unrepairable entry reads as -2 with 104100, a text naming pack and entry, and no
        // bytes out.
        EXPECT_EQ(result, -2) << c.what << " " << name;
        EXPECT_EQ(local.core.error.last_code, 104100) << c.what << " " << name;
        EXPECT_EQ(local.core.error.last_text,
                  Utf8ToSjis("パックファイル中に破損ファイルが見つかりました。\n\nPacFile = "
                             ".\\data.kpf\nFile = ") +
                      name)
            << c.what;
        EXPECT_TRUE(out.empty());
      }
    }
  }
}

TEST_F(PackReadTest, TruncatedStreamGoesDownTheRepairPath) {
  std::vector<uint8_t> text = Letters(20000, 5);
  PreparedEntry entry = Prepare("t.txt", text);
  ASSERT_EQ(entry.storage, kStorageZlib);
  // The stream's last bytes lost (zeroed) in the file: inflate stops with a data error, the
  // recovery record restores them.
  std::vector<size_t> tail;
  // The last 20 stored bytes of the stream.
  for (size_t k = entry.stored.size() - 20; k < entry.stored.size(); ++k) tail.push_back(k);
  std::vector<uint8_t> image = AssemblePackImage({entry}, {});
  PackEntry at = EntryOf(image, "t.txt");
  // They are zeroed rather than flipped.
  for (size_t k : tail) image[at.offset + k] = 0;
  dir.Write("data.kpf", image);
  ASSERT_EQ(OpenPacks(engine), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(LoadProjectFile(engine, "t.txt", out), 0);
  EXPECT_EQ(out, text);

  // A stream written truncated, with checksum and recovery data to match: it verifies, expands
  // again, and fails again.
  HeadlessPlatform local_platform;
  Engine local(local_platform);
  BindCompressionLibraries(local);
  // Halving the stream and then recomputing checksum and recovery data leaves nothing for repair
  // to restore.
  entry.stored.resize(entry.stored.size() / 2);
  entry.checksum = MurmurHash2(entry.stored.data(), entry.stored.size());
  entry.recovery = BuildRecoveryRecord(entry.stored, true);
  dir.Write("data.kpf", AssemblePackImage({entry}, {}));
  ASSERT_EQ(OpenPacks(local), 0);
  EXPECT_EQ(LoadProjectFile(local, "t.txt", out), -2);
  EXPECT_EQ(local.core.error.last_code, 104100);
}

TEST_F(PackReadTest, ExpansionErrors) {
  std::vector<uint8_t> text = Letters(3000, 9);
  struct Case {
    const char* what;
    void (*change)(PreparedEntry&);
    bool unbind_inflate;
    int result;
    int32_t code;
  };
  // A stream that overruns the expanded size gives 900040, a short one ends at 104100, unknown
  // storage 2 gives -3 with 901040, a missing inflate gives 106010, and an intact stream reads
  // with code 0 despite an unreadable recovery record.
  const Case cases[] = {
      {"stream larger than the expanded size", [](PreparedEntry& e) { e.expanded_size -= 1; },
       false, -2, 900040},
      {"stream shorter than the expanded size", [](PreparedEntry& e) { e.expanded_size += 1; },
       false, -2, 104100},
      {"unknown storage", [](PreparedEntry& e) { e.storage = 2; }, false, -3, 901040},
      {"no inflate function", [](PreparedEntry&) {}, true, -2, 106010},
      {"size no stream can reach", [](PreparedEntry& e) { e.expanded_size = 0xffffffffu; }, false,
       -2, 104100},
      {"intact stream, unreadable recovery record",
       [](PreparedEntry& e) { e.recovery = {0xff, 0xff, 0xff, 0xff, 1, 2, 3}; }, false, 0, 0},
  };
  for (const Case& c : cases) {
    HeadlessPlatform local_platform;
    Engine local(local_platform);
    BindCompressionLibraries(local);
    // The inflate pointer is cleared after binding, so only that function is missing.
    if (c.unbind_inflate) local.storage.compression.functions.inflate = nullptr;
    PreparedEntry entry = Prepare("t.txt", text);
    ASSERT_EQ(entry.storage, kStorageZlib);
    c.change(entry);
    dir.Write("data.kpf", AssemblePackImage({entry}, {}));
    ASSERT_EQ(OpenPacks(local), 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(LoadProjectFile(local, "t.txt", out), c.result) << c.what;
    EXPECT_EQ(local.core.error.last_code, c.code) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(out, text) << c.what;
    }
  }
}

TEST_F(PackReadTest, StoredBytesOutsideThePackAreDamage) {
  PreparedEntry entry = Prepare("s.bin", Noise(2000, 1));
  std::vector<uint8_t> image = AssemblePackImage({entry}, {});
  // Default options put a recovery record after the stored bytes; for 2000 bytes it is 8 + 2 * 2 +
  // 1024 = 1036 bytes, so cutting 1100 also removes the last 64 stored bytes.
  image.resize(image.size() - 1100);  // the recovery record and part of the bytes are gone
  dir.Write("data.kpf", image);
  ASSERT_EQ(OpenPacks(engine), 0);
  // Stored bytes past the end of the file read as damage, code 104100.
  EXPECT_EQ(Load("s.bin"), "error 104100");
}

}  // namespace
