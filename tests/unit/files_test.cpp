// File sources: the order for unpacked, packed and appended projects, the in-memory sources
// before the disk, loose files found ignoring case, extension completion and the reports.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/files.h"
#include "support/project_files.h"

namespace {

// Builds an in-memory file whose bytes are the text's characters, with no terminating NUL.
HeldFile Held(std::string name, std::string text) {
  HeldFile f;
  f.name = std::move(name);
  f.bytes.assign(text.begin(), text.end());
  return f;
}

// Turns read bytes back into a string so they can be compared with the expected text.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Cache and compiler always lead, and only disk and pack trade places. An unpacked project follows
// loose_first_unpacked and a packed one follows loose_first_packed, each ignoring the other flag;
// for example, packed with loose_unpacked 1 stays pack-first.
TEST(FileSources, OrderFollowsModeAndSwitches) {
  using S = FileSource;
  constexpr std::array<S, 4> kPackFirst = {S::kCache, S::kCompiler, S::kPack, S::kDisk};
  constexpr std::array<S, 4> kLooseFirst = {S::kCache, S::kCompiler, S::kDisk, S::kPack};
  struct Case {
    bool appended, packed;
    uint8_t loose_unpacked, loose_packed;
    std::array<S, 4> order;
  };
  const Case cases[] = {
      {false, false, 0, 0, kPackFirst}, {false, false, 1, 0, kLooseFirst},
      {false, false, 0, 1, kPackFirst}, {false, true, 0, 0, kPackFirst},
      {false, true, 1, 0, kPackFirst},  {false, true, 0, 1, kLooseFirst},
      {true, true, 1, 1, kPackFirst},  // an appended archive always precedes loose files
  };
  HeadlessPlatform platform;
  for (const Case& c : cases) {
    // A fresh Engine for each case, so the flags set for one case cannot carry into the next; the
    // platform is shared.
    Engine engine(platform);
    engine.storage.files.appended_archive = c.appended;
    engine.storage.files.packed_project = c.packed;
    engine.core.project.loose_first_unpacked = c.loose_unpacked;
    engine.core.project.loose_first_packed = c.loose_packed;
    EXPECT_EQ(FileSourceOrder(engine), c.order)
        << c.appended << c.packed << int(c.loose_unpacked) << int(c.loose_packed);
  }
}

TEST(FileSources, CacheThenCompilerThenDisk) {
  ScratchDir dir;
  CurrentDirGuard guard(dir.path());
  dir.Write("kqbin/a.kbn", "disk");
  HeadlessPlatform platform;
  Engine engine(platform);
  FileSources& files = engine.storage.files;
  files.compiler_files.push_back(Held("kqbin\\a.kbn", "compiler"));
  // The cached name is upper-case yet still matches the lower-case lookup, and its group, 2, is
  // reported back in the location.
  files.cache[2].push_back(Held("KQBIN\\A.KBN", "cache"));
  struct Step {
    int state;
    const char* text;
  };
  // Each round clears the source that just answered, so the next lookup falls through from the
  // cache to the compiler files and then to the disk file.
  for (Step expected :
       {Step{kFileCached, "cache"}, Step{kFileCompiler, "compiler"}, Step{kFileDisk, "disk"}}) {
    FileLocation location;
    ASSERT_EQ(LocateFile(engine, location, "kqbin\\a.kbn", false), expected.state);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadLocatedFile(engine, location, "kqbin\\a.kbn", bytes), 0);
    EXPECT_EQ(Text(bytes), expected.text);
    if (expected.state == kFileCached) {
      EXPECT_EQ(location.cache_group, 2);
      files.cache[2].clear();
    } else {
      files.compiler_files.clear();
    }
  }
}

TEST(FileSources, LooseFilesIgnoreAsciiCase) {
  ScratchDir dir;
  CurrentDirGuard guard(dir.path());
  dir.Write("KqBin/KQE.Kbn", "catalogue");
  // The folder name is passed through both conversions, so the folder on disk bears the
  // converted-back form of the name that the lookup later uses.
  dir.Write(SjisToUtf8(Utf8ToSjis("画像")) + "/Bg.PNG", "png");
  // A directory named folder.kbn exists so that the lookup below can show it is not taken for a
  // file.
  std::filesystem::create_directories(dir.path() / "KqBin" / "folder.kbn");
  HeadlessPlatform platform;
  Engine engine(platform);
  std::vector<uint8_t> bytes;
  // Forward slash and lower case still find KqBin/KQE.Kbn on disk.
  ASSERT_EQ(LoadProjectFile(engine, "kqbin/kqe.kbn", bytes), 0);
  EXPECT_EQ(Text(bytes), "catalogue");
  FileLocation location;
  EXPECT_EQ(LocateFile(engine, location, NormaliseName(Utf8ToSjis("画像\\BG.png")), true),
            kFileDisk);
  EXPECT_EQ(location.kind, kKindPng);
  // A folder named like the file is not a file.
  EXPECT_EQ(LocateFile(engine, location, "kqbin\\folder.kbn", false), kFileNotFound);
  // NormaliseName lower-cases single-byte letters and turns / into \, leaving the full-width
  // letter and the double-byte character as they are.
  EXPECT_EQ(NormaliseName(Utf8ToSjis("ＡBC/表")), Utf8ToSjis("Ａbc\\表"))
      << "double-byte characters are left alone";
}

TEST(FileSources, MissingFileReports104060WithItsName) {
  ScratchDir dir;
  CurrentDirGuard guard(dir.path());
  HeadlessPlatform platform;
  Engine engine(platform);
  std::vector<uint8_t> bytes;
  // The reported name is lower-cased ("kqc.kbn"), so the name is normalised before it is put into
  // the built-in text; the failure also sets end_request to 1.
  EXPECT_NE(LoadProjectFile(engine, "kqbin\\KQC.kbn", bytes), 0);
  EXPECT_EQ(engine.core.error.last_code, 104060);
  EXPECT_EQ(engine.core.error.last_text, Utf8ToSjis("[kqbin\\kqc.kbn]ファイルが\n存在しません。"));
  EXPECT_EQ(engine.core.error.end_request, 1);
}

TEST(FileSources, ExtensionCompletion) {
  ScratchDir dir;
  CurrentDirGuard guard(dir.path());
  dir.Write("bg.bmp", "bmp");
  dir.Write("bg.png", "png");
  dir.Write("only.jpg", "jpg");
  dir.Write("raw.kcg", "kcg");
  dir.Write("se.wav", "wav");
  dir.Write("bgm.ogg", "ogg");
  dir.Write("bgm.wav", "wav");
  HeadlessPlatform platform;
  Engine engine(platform);
  // Each case copies its nine values into the front of this twelve-byte array, leaving the last
  // three as they were.
  std::array<uint8_t, 12>& prefs = engine.core.project.extension_prefs;
  struct Case {
    std::array<uint8_t, 9> prefs;  // 7 image entries, 2 sound entries
    bool image;
    const char* name;
    int state;
    uint8_t kind;
  };
  // Swapping the first two image preference numbers switches which of bg.png and bg.bmp is found.
  // All-zero preferences complete nothing. A given extension is used as is, with no further search
  // when that file is missing. The two sound numbers choose between bgm.ogg and bgm.wav, and no
  // sound file has the stem "bg".
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, true, "BG", kFileDisk, kKindPng},
      {{2, 1, 3, 4, 5, 6, 0, 1, 2}, true, "bg", kFileDisk, kKindBmp},
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, true, "only", kFileDisk, kKindJpg},
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, true, "bg.bmp", kFileDisk, kKindBmp},   // given extension
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, true, "only.png", kFileNotFound, 0},    // no walk after it
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, true, "raw.kcg", kFileDisk, kKindKcg},  // entry 0: as given
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, true, "bg", kFileNotFound, 0},          // no preferences
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, false, "se", kFileDisk, kKindWav},
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, false, "bgm", kFileDisk, kKindOgg},
      {{1, 2, 3, 4, 5, 6, 0, 2, 1}, false, "bgm", kFileDisk, kKindWav},
      {{1, 2, 3, 4, 5, 6, 0, 1, 2}, false, "bg", kFileNotFound, 0},
  };
  for (const Case& c : cases) {
    std::copy(c.prefs.begin(), c.prefs.end(), prefs.begin());
    FileLocation location;
    int result =
        c.image ? LocateImage(engine, location, c.name) : LocateSound(engine, location, c.name);
    EXPECT_EQ(result, c.state) << c.name;
    // The kind is compared only when the result is positive.
    if (result > 0) {
      EXPECT_EQ(location.kind, c.kind) << c.name;
    }
  }
}

}  // namespace
