// Compiled projects that build pictures with the layer commands from PNG and JPEG images in a
// pack, run headless: the screenshot must equal the picture the test composes itself from the
// blend rules, and the queries and errors must say what the commands did.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/filter_reference.h"
#include "support/image_tools.h"
#include "support/pixel_reference.h"
#include "support/project_files.h"
#include "support/test_engine.h"

namespace {

namespace fs = std::filesystem;

#if defined(VORNIKC_BIN) && defined(KPFTOOL_BIN)

// A picture in the engine's byte order: blue, green, red, alpha.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
  Picture(int32_t w, int32_t h) : width(w), height(h), bgra(4 * size_t(w) * size_t(h)) {}
  uint8_t* At(int32_t x, int32_t y) { return bgra.data() + 4 * (size_t(y) * width + x); }
};

// A picture whose every pixel comes from f(x, y) as 0xAARRGGBB.
template <typename F>
Picture Make(int32_t w, int32_t h, F f) {
  Picture p(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t argb = f(x, y);
      uint8_t* px = p.At(x, y);
      px[0] = argb & 0xff;
      px[1] = (argb >> 8) & 0xff;
      px[2] = (argb >> 16) & 0xff;
      px[3] = argb >> 24;
    }
  }
  return p;
}

// Draws layer onto screen at (x, y) with the reference kernel of its family.
struct DrawOptions {
  int x = 0;
  int y = 0;
  int opacity = 256;
  int mode = 0;
  bool has_alpha = false;
  const Picture* mask = nullptr;  // rule mask of the layer's size
  int progress = 256;
  int vague = 0;
};
void Draw(Picture& screen, const Picture& layer, const DrawOptions& s) {
  bool masked = s.mask != nullptr && s.progress < 256;
  Family family = s.has_alpha ? (masked ? Family::kAlphaMasked : Family::kAlpha)
                              : (masked ? Family::kOpaqueMasked : Family::kOpaque);
  MaskWeights m = ReferenceMaskWeights(s.opacity, s.progress, s.vague);
  for (int32_t y = 0; y < layer.height; ++y) {
    for (int32_t x = 0; x < layer.width; ++x) {
      int32_t sx = s.x + x;
      int32_t sy = s.y + y;
      if (sx < 0 || sy < 0 || sx >= screen.width || sy >= screen.height) continue;
      const uint8_t* mask =
          masked ? s.mask->bgra.data() + 4 * (size_t(y) * layer.width + x) : nullptr;
      ReferencePixel(family, s.mode, s.opacity, m, s.vague, s.progress, screen.At(sx, sy),
                     layer.bgra.data() + 4 * (size_t(y) * layer.width + x), mask);
    }
  }
}

// A project in src/, compiled with vornikc and packed with its images into game/data.kpf.
class LayerProject : public ::testing::Test {
 protected:
  static constexpr int kWidth = 128;  // the narrowest window a project may ask for
  static constexpr int kHeight = 24;

  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    src_.Write("project.cfg", "main = main.vks\nwidth = " + std::to_string(kWidth) +
                                  "\nheight = " + std::to_string(kHeight) + "\nlanguage = en\n");
  }

  // Writes picture as src/<name> in the format its extension names.
  void Image(const std::string& name, const Picture& picture, bool opaque = false) {
    fs::path raw = src_.path() / (name + ".raw");
    src_.Write(name + ".raw", picture.bgra);
    std::vector<std::string> args = {
        "-size", std::to_string(picture.width) + "x" + std::to_string(picture.height), "-depth",
        "8", "bgra:" + raw.string()};
    if (opaque) args.insert(args.end(), {"-alpha", "off"});
    args.insert(args.end(), {"-quality", "100", (src_.path() / name).string()});
    ASSERT_TRUE(RunConvert(args)) << name;
    fs::remove(raw);
  }

  // Compiles main.vks, packs the project and runs it for frames ticks with a screenshot.
  ProgramRun Run(const std::string& script, int frames = 3) {
    src_.Write("main.vks", script);
    ProgramRun compiled = RunProgram({VORNIKC_BIN, src_.path().string()});
    EXPECT_EQ(compiled.status, 0) << compiled.out << compiled.err;
    fs::remove(src_.path() / "main.vks");
    fs::remove(src_.path() / "project.cfg");
    ProgramRun packed = RunProgram(
        {KPFTOOL_BIN, "create", (game_.path() / "data.kpf").string(), src_.path().string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    if (fs::exists(src_.path() / "vornik.cfg")) {
      fs::copy_file(src_.path() / "vornik.cfg", game_.path() / "vornik.cfg");
    }
    return RunProgram({VORNIK_BIN, "--headless", "--frames", std::to_string(frames), "--screenshot",
                       shot().string(), game_.path().string()});
  }

  fs::path shot() const { return game_.path() / "shot.png"; }

  // The screenshot against the expected picture (alpha dropped), each byte within tolerance.
  void ExpectScreen(const Picture& expected, int tolerance = 0) {
    RgbaImage got;
    ASSERT_TRUE(DecodeWithImageMagick(shot().string(), &got));
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    int bad = 0;
    for (int32_t y = 0; y < expected.height && bad < 5; ++y) {
      for (int32_t x = 0; x < expected.width && bad < 5; ++x) {
        const uint8_t* e = const_cast<Picture&>(expected).At(x, y);
        const uint8_t* g = got.rgba.data() + 4 * (size_t(y) * got.width + x);
        for (int c = 0; c < 3; ++c) {
          if (std::abs(int(g[c]) - int(e[2 - c])) > tolerance) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got "
                          << int(g[c]) << ", expected " << int(e[2 - c]);
            ++bad;
            break;
          }
        }
      }
    }
  }

  std::string Result() const {
    std::vector<uint8_t> bytes = ReadFileBytes((game_.path() / "result.txt").string());
    return std::string(bytes.begin(), bytes.end());
  }

  ScratchDir src_;
  ScratchDir game_;
};

// A background from a JPEG (name completed by the extension search), characters from PNGs with
// alpha, placed by positions and fine positions, faded, blended, cropped and padded.
TEST_F(LayerProject, PackedImagesComposeAsTheBlendRulesSay) {
  Picture bg = Make(kWidth, kHeight, [](int, int) { return 0xff406080u; });
  Picture chara = Make(8, 8, [](int x, int y) {
    return (uint32_t(32 * x) << 24 | 0x00e02000u | uint32_t(16 * y)) + (x == 0 ? 0x10000000u : 0);
  });
  Picture tile = Make(
      6, 5, [](int x, int y) { return 0xff000000u | uint32_t(x * 40 << 8) | uint32_t(y * 50); });
  Image("bg.jpg", bg, true);
  Image("chara.png", chara);
  Image("tile.png", tile, true);
  ProgramRun run = Run(R"(*SYSTEM_START
  layer "bg" file="bg" order=1
  layer "c" index=2 file="chara" fine_x=1250 y=3 opacity=200 blend=1
  layer "c" index=3 file="chara" order=3 x=124 y=-2 blend=3
  layer "t" file="tile" order=4 x=2 y=14 width=8 height=3
  layer "gone" file="tile" order=5
  layer_delete "gone"
  wait 1
  quit
)");
  ASSERT_EQ(run.status, 0) << run.err;
  // The JPEG comes back as decoded by an independent decoder (a flat colour survives almost
  // exactly); the layers above it are drawn by the reference kernels.
  RgbaImage jpeg;
  ASSERT_TRUE(DecodeWithImageMagick((src_.path() / "bg.jpg").string(), &jpeg));
  Picture expected(kWidth, kHeight);
  Picture decoded_bg = Make(kWidth, kHeight, [&](int x, int y) { return jpeg.Argb(x, y); });
  Draw(expected, decoded_bg, {});
  Draw(expected, chara, {.x = 12, .y = 3, .opacity = 200, .mode = 1, .has_alpha = true});
  Draw(expected, chara, {.x = 124, .y = -2, .mode = 3, .has_alpha = true});
  // The tile is cut to 3 rows and padded with two columns of opaque black.
  Picture cropped = Make(8, 3, [&](int x, int y) {
    return x < 6 ? 0xff000000u | uint32_t(x * 40 << 8) | uint32_t(y * 50) : 0xff000000u;
  });
  Draw(expected, cropped, {.x = 2, .y = 14});
  ExpectScreen(expected, 1);
}

// A rule-mask transition half way: the new background shows where the rule's pixels are below
// the progress, softened by the vague band; the rule layer itself is hidden.
TEST_F(LayerProject, ARuleMaskSwitchesBackgrounds) {
  Picture day =
      Make(kWidth, kHeight, [](int x, int) { return 0xff000000u | uint32_t(x * 2) << 16; });
  Picture night = Make(kWidth, kHeight, [](int, int y) { return 0xff101030u | uint32_t(y * 10); });
  Picture rule = Make(kWidth, kHeight, [](int x, int y) {
    uint32_t v = uint32_t((x * 8 + y * 2) & 0xff);
    return 0xff000000u | v << 16 | v << 8 | v;
  });
  Image("day.png", day, true);
  Image("night.png", night, true);
  Image("rule.png", rule, true);
  ProgramRun run = Run(R"(*SYSTEM_START
  layer "day" file="day" order=1
  layer "rule" file="rule" order=2 visible=0
  layer "night" file="night" order=3 mask="rule" mask_progress=30 mask_vague=64
  layer "night" mask_progress+=98
  wait 1
  quit
)");
  ASSERT_EQ(run.status, 0) << run.err;
  Picture expected(kWidth, kHeight);
  Draw(expected, day, {});
  Draw(expected, night, {.mask = &rule, .progress = 128, .vague = 64});
  ExpectScreen(expected);
}

// A chain of image operations in a script: the screen shows what the reference makes of the
// same steps (brightness, mirror, bilinear scaling with sharpening, a half turn, a soft blur of
// a part, which crops the layer to it, and a wider canvas, whose new border is clear).
TEST_F(LayerProject, ChainedImageOperationsMatchTheReference) {
  ref::Pic start = ref::Noise(32, 12, 5, false);
  Picture file = Make(32, 12, [&](int x, int y) { return start.At(x, y); });
  Image("photo.png", file, true);
  ProgramRun run = Run(R"(*SYSTEM_START
  layer "a" file="photo" order=1
  image_op "a" brightness=1 p=170
  image_op "a" mirror=1
  image_op "a" scale_bilinear=1 out_width=70 out_height=18
  image_op "a" rotate_smooth=1 p=180
  image_op "a" blur=1 p=2 left=3 top=1 right=66 bottom=16
  image_op "a" canvas=1 left=4 top=2 right=1 bottom=3
  wait 1
  quit
)");
  ASSERT_EQ(run.status, 0) << run.err;
  ref::Pic pic = start;
  pic = ref::ColourFilter(ref::Colour::kBrightness, pic, {0, 0, 31, 11}, 170);
  pic = ref::ColourFilter(ref::Colour::kMirror, pic, {0, 0, 31, 11}, 1);
  pic = ref::Scale(pic, {0, 0, 31, 11}, {0, 0, 3100, 1100}, 21, 70, 18, true);
  pic = ref::Rotate(pic, 13, 180);
  pic = ref::Blur(pic, {3, 1, 66, 16}, 2, 2);
  pic = ref::Canvas(pic, 4, 2, 1, 3);
  ASSERT_EQ(pic.w, 69);
  ASSERT_EQ(pic.h, 21);
  Picture expected(kWidth, kHeight);
  Draw(expected, Make(pic.w, pic.h, [&](int x, int y) { return pic.At(x, y); }),
       {.has_alpha = pic.alpha});
  ExpectScreen(expected);
}

// Copies of a rectangle, the exchange of two layers and the queries, checked through what the
// script reads back and through the screen.
TEST_F(LayerProject, CopyExchangeAndQueries) {
  Picture a = Make(10, 6, [](int x, int y) {
    return x >= 2 && x <= 7 && y >= 1 && y <= 3 ? 0xc0ff8000u : 0x00000000u;
  });
  Picture b = Make(
      4, 4, [](int x, int y) { return 0xff000000u | uint32_t(x * 60) << 8 | uint32_t(y * 60); });
  Image("a.png", a);
  Image("b.png", b, true);
  ProgramRun run = Run(R"(string out
int v
string s
*SYSTEM_START
  layer "a" file="a" order=1 x=1 y=2 opacity=50 tag_a=7
  layer "b" file="b" order=2 x=20 y=10 opacity=100 tag_a=7 tag_b=5
  layer "b" opacity+=200
  layer "set/" order=9 width=4 height=4
  layer "set/empty/" order=1 width=0 height=0
  image_op "set/empty/" dest="set/got" copy
  image_op "b" canvas left=0 top=0 right=0 bottom=0
  image_op "b" canvas
  image_op "b" dest="piece" left=1 top=1 right=2 bottom=9 copy_all
  image_op "a" dest="b" exchange
  layer_query "set/got" width out=v
  out = "got=" + str(v)
  layer_query "piece" width out=v
  out += " piece=" + str(v)
  layer_query "piece" height out=v
  out += "x" + str(v)
  layer_query "piece" x out=v
  out += " at=" + str(v)
  layer_query "a" x out=v
  out += " a.x=" + str(v)
  layer_query "a" order out=v
  out += " a.order=" + str(v)
  layer_query "b" opacity out=v
  out += " b.opacity=" + str(v)
  layer_query "a" opacity out=v
  out += " a.opacity=" + str(v)
  layer_query "b" pixel px=3 py=2 out=v
  out += " pixel=" + str(v)
  layer_query "b" pixel px=10 py=2 out=v
  out += " outside=" + str(v)
  layer_query "b" alpha_edge px=1 py=100 out=v
  out += " top=" + str(v)
  layer_query "b" alpha_edge px=4 py=100 out=v
  out += " right=" + str(v)
  layer_query "missing" width out=v
  out += " missing=" + str(v)
  layer_query "missing" mask out=s
  out += " [" + s + "]"
  layer_query ":W0/" child_count out=v
  out += " children=" + str(v)
  layer_query ":W0/" child_name position=2 out=s
  out += " second=" + s
  layer_query ":W0/" child_is_set position=1 out=v
  out += " set=" + str(v)
  layer_query ":W0/" find_tag tag_a=7 tag_b=5 out=v
  out += " tagged=" + str(v)
  layer "a" y=4294967297
  layer_query "a" y out=v
  out += " y=" + str(v)
  utility op=15 t1="result.txt" t2=out
  wait 1
  quit
)");
  ASSERT_EQ(run.status, 0) << run.err;
  // A canvas resize with no margins, given as 0 or left out, copies b as it is.
  EXPECT_EQ(run.err, "");
  // The copy takes b's columns 1-2 and rows 1-3 (bottom clamped to b's last row) and b's place.
  // The exchange swaps the order keys (a 1, b 2) and the names of the two nodes, and their
  // positions but not their opacities: "a" is now b's image (opacity 100 + 200 raised no higher
  // than 256) at key 1 and (1, 2); "b" is a's image with a's opacity 50. a's image is opaque
  // orange (alpha 0xc0) in columns 2-7 of rows 1-3. From the top the children of W0 are set/,
  // b (key 2), a (key 1, re-inserted after piece, which came in with key 1 before it) and piece;
  // a and piece carry the tags 7 and 5. A y of 2^32 + 1 keeps its low 32 bits. A copy from a set
  // without pixels copies nothing: the new destination keeps its 1 x 1 start; a rectangle whose
  // hundredths leave 64 bits is no fault.
  EXPECT_EQ(Result(),
            "got=1 piece=2x3 at=20 a.x=1 a.order=1 b.opacity=50 a.opacity=256 pixel=16744448 "
            "outside=-1 top=1 "
            "right=7 missing=0 [] children=4 second=b set=1 tagged=3 y=1\r\n");
}

// Refused requests report their error (or show their message) and stop the game before the next
// line runs.
TEST_F(LayerProject, RefusedRequestsStopTheGame) {
  Picture small = Make(4, 4, [](int, int) { return 0xff0000ffu; });
  Picture big = Make(5, 4, [](int, int) { return 0xff00ff00u; });
  Image("small.png", small, true);
  Image("big.png", big, true);
  struct Case {
    const char* line;
    const char* message;
    int status;  // the size message is not a numbered error: the run ends normally
  };
  const Case cases[] = {
      {R"(layer "s" file="small" order=1 width=3)", "Give both the width and the height.", 1},
      {R"(layer "nobody" x=3)", "[W0/nobody]\nThe layer does not exist", 1},
      {R"(layer "s" file="small")", "A new item needs an order key", 1},
      {R"(layer "s" file="small" order=1 alpha_from="big")",
       "レイヤ画像とマスクレイヤ画像のサイズが異なります。", 0},
      {R"(layer "s" share="nobody" order=1)", "layer: [nobody] does not exist.", 1},
      {R"(layer "set/" order=1 width=4 height=4 file="small")",
       "A layer set cannot take file or share.", 1},
      {R"(image_op "big" copy)", "needs a destination layer (dest).", 1},
      {R"(image_op "big" dest="x" exchange left=1)", "takes no rectangle", 1},
      {R"(image_op "big" dest="x/" copy)", "cannot work on a layer set.", 1},
      {R"(image_op "big" brightness p=300)", "p = 300 is out of range.\n(0 to 256)", 1},
      {R"(layer_query "big" pixel px=1 out=v)", "needs both px and py.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    src_.Write("project.cfg", "main = main.vks\nwidth = 128\nheight = 16\nlanguage = en\n");
    ProgramRun run =
        Run(std::string("int v\n*SYSTEM_START\n  layer \"big\" file=\"big\" order=9\n  ") + c.line +
            "\n  utility op=15 t1=\"after.txt\" t2=\"ran on\"\n  quit\n");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(game_.path() / "after.txt"));
  }
}

// A layer set may be 8192 pixels wide and no wider: one pixel more shows the size message and
// ends the run with error 100010 before the next line runs.
TEST_F(LayerProject, ALayerSetWiderThan8192IsRefused) {
  struct Case {
    int width;
    int status;
    const char* result;   // what the script wrote afterwards ("" = it did not get there)
    const char* message;  // on standard error
    const char* error;    // ... then the error dialog's text (100010's is built in)
  };
  const Case cases[] = {
      {8192, 0, "w=8192\r\n", "", ""},
      {8193, 1, "", "ＣＧサイズが大きすぎます。X=8193, Y=4", "メモリ不足です。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    fs::remove_all(game_.path());
    fs::create_directories(game_.path());
    src_.Write("project.cfg", "main = main.vks\nwidth = 128\nheight = 16\nlanguage = en\n");
    ProgramRun run = Run("int v\nstring out\n*SYSTEM_START\n  layer \"wide/\" order=1 width=" +
                         std::to_string(c.width) +
                         " height=4\n"
                         "  layer_query \"wide/\" width out=v\n"
                         "  out = \"w=\" + str(v)\n"
                         "  utility op=15 t1=\"result.txt\" t2=out\n"
                         "  quit\n");
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(Result(), c.result);
    size_t message = run.err.find(c.message);
    EXPECT_NE(message, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.error, message), std::string::npos) << run.err;
  }
}

#endif

}  // namespace
