// kqbin\kqcfg.kbn parsing and its range checks.
#include "core/project_config.h"

#include <algorithm>
#include <vector>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/project_config_layout.h"
#include "storage/storage.h"

namespace {

// The smallest of 256, 512, 1024, 2048 that holds size, else 4096.
int32_t TextureHint(int32_t size) {
  // For example 800 gives 1024, 2048 gives 2048 and 3000 gives 4096; zero or a negative size gives
  // 256.
  for (int32_t hint : {256, 512, 1024, 2048}) {
    if (hint >= size) return hint;
  }
  return 4096;
}

}  // namespace

int32_t ParseProjectConfig(std::span<const uint8_t> image, int32_t desktop_width,
                           int32_t desktop_height, ProjectConfig& out) {
  // An image shorter than the title's offset (78 bytes) cannot hold the fixed fields and the title
  // length, so it is rejected before any field is read.
  if (image.size() < kqcfg::kTitle) return 901020;
  const uint8_t* p = image.data();
  // Every field is read as little-endian and reinterpreted as signed, so a stored 0xffffffff width
  // reads as -1 and fails the range check.
  auto i32 = [p](size_t offset) { return static_cast<int32_t>(LoadLe32(p + offset)); };
  int32_t width = i32(kqcfg::kWidth);
  int32_t height = i32(kqcfg::kHeight);
  int32_t worker_mode = i32(kqcfg::kFrameWorkerMode);
  // Only 0 x 0 means the desktop size: 0 x 600 fails because a width of 0 is below the 128
  // minimum.
  bool desktop_size = width == 0 && height == 0;
  bool size_ok =
      desktop_size || (width >= kqcfg::kMinWindowWidth && width <= kqcfg::kMaxWindowSide &&
                       height >= kqcfg::kMinWindowHeight && height <= kqcfg::kMaxWindowSide);
  if (!size_ok || (worker_mode != 0 && worker_mode != 1)) return 901020;
  uint16_t title_length = LoadLe16(p + kqcfg::kTitleLength);
  // The sum is taken in size_t, so it cannot wrap: a 100-byte image with a title length of 30
  // needs 108 bytes and gets 901000.
  if (title_length > kqcfg::kMaxTitle || kqcfg::kTitle + title_length > image.size()) {
    return 901000;
  }

  // Built apart from out because out's texture hints are still read below; every error return
  // leaves out untouched.
  ProjectConfig c;
  c.width = width;
  c.height = height;
  c.show_at_first_frame = static_cast<uint8_t>(i32(kqcfg::kShowAtFirstFrame));
  // The 12 preference bytes end at offset 40, inside the 78 bytes the length check guaranteed.
  std::copy_n(p + kqcfg::kExtensionPrefs, c.extension_prefs.size(), c.extension_prefs.begin());
  c.frame_worker_mode = static_cast<uint8_t>(worker_mode);
  c.debug_mode = static_cast<uint8_t>(i32(kqcfg::kDebugMode));
  c.sound_mode = static_cast<uint8_t>(i32(kqcfg::kSoundMode));
  c.window_option_a = static_cast<uint8_t>(i32(kqcfg::kWindowOptionA));
  c.window_option_b = static_cast<uint8_t>(i32(kqcfg::kWindowOptionB));
  c.stored_unused = static_cast<uint8_t>(i32(kqcfg::kStoredUnused));
  c.loose_first_unpacked = static_cast<uint8_t>(i32(kqcfg::kLooseFirstUnpacked));
  c.loose_first_packed = static_cast<uint8_t>(i32(kqcfg::kLooseFirstPacked));
  c.title.assign(reinterpret_cast<const char*>(p + kqcfg::kTitle), title_length);
  // An empty title is stored as a single space.
  if (c.title.empty()) c.title = " ";
  // Texture hints already chosen (by an earlier configuration) are kept.
  c.texture_hint_width = out.texture_hint_width != 0
                             ? out.texture_hint_width
                             : TextureHint(desktop_size ? desktop_width : width);
  // With 0 x 0 on a 1920 x 1080 desktop both hints become 2048; a 640 x 480 window gets 1024 x
  // 512.
  c.texture_hint_height = out.texture_hint_height != 0
                              ? out.texture_hint_height
                              : TextureHint(desktop_size ? desktop_height : height);
  // The whole configuration is replaced at once, carrying over any nonzero texture hints.
  out = c;
  return 0;
}

// A load failure returns 1 without a report from here; a parse failure is reported with end value
// 1, which requests the end of the run.
int ReadProjectConfig(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, kqcfg::kFileName, image) != 0) return 1;
  int32_t code = ParseProjectConfig(image, engine.core.system.desktop_width,
                                    engine.core.system.desktop_height, engine.core.project);
  if (code != 0) {
    ReportError(engine, code, 1);
    return 1;
  }
  return 0;
}
