// kqbin\kqcfg.kbn parsing and its range checks.
#include "core/project_config.h"

#include <vector>

#include "core/bytes.h"
#include "core/engine.h"
#include "storage/files.h"

namespace {

constexpr size_t kTitleOffset = 78;
constexpr uint16_t kMaxTitle = 128;

// The smallest of 256, 512, 1024, 2048 that holds size, else 4096.
int32_t TextureHint(int32_t size) {
  for (int32_t hint : {256, 512, 1024, 2048}) {
    if (hint >= size) return hint;
  }
  return 4096;
}

}  // namespace

int32_t ParseProjectConfig(std::span<const uint8_t> image, int32_t desktop_width,
                           int32_t desktop_height, ProjectConfig& out) {
  if (image.size() < kTitleOffset) return 901020;
  const uint8_t* p = image.data();
  auto i32 = [p](size_t offset) { return static_cast<int32_t>(LoadLe32(p + offset)); };
  int32_t width = i32(16);
  int32_t height = i32(20);
  int32_t worker_mode = i32(40);
  bool desktop_size = width == 0 && height == 0;
  bool size_ok = desktop_size || (width >= 128 && width <= 8192 && height >= 16 && height <= 8192);
  if (!size_ok || (worker_mode != 0 && worker_mode != 1)) return 901020;
  uint16_t title_length = LoadLe16(p + 76);
  if (title_length > kMaxTitle || kTitleOffset + title_length > image.size()) return 901000;

  ProjectConfig c;
  c.width = width;
  c.height = height;
  c.show_at_first_frame = static_cast<uint8_t>(i32(24));
  for (size_t i = 0; i < c.extension_prefs.size(); ++i) c.extension_prefs[i] = p[28 + i];
  c.frame_worker_mode = static_cast<uint8_t>(worker_mode);
  c.debug_mode = static_cast<uint8_t>(i32(44));
  c.sound_mode = static_cast<uint8_t>(i32(48));
  c.window_option_a = static_cast<uint8_t>(i32(52));
  c.window_option_b = static_cast<uint8_t>(i32(56));
  c.stored_unused = static_cast<uint8_t>(i32(60));
  c.loose_first_unpacked = static_cast<uint8_t>(i32(64));
  c.loose_first_packed = static_cast<uint8_t>(i32(68));
  c.title.assign(reinterpret_cast<const char*>(p + kTitleOffset), title_length);
  if (c.title.empty()) c.title = " ";
  // Texture hints already chosen (by an earlier configuration) are kept.
  c.texture_hint_width = out.texture_hint_width != 0
                             ? out.texture_hint_width
                             : TextureHint(desktop_size ? desktop_width : width);
  c.texture_hint_height = out.texture_hint_height != 0
                              ? out.texture_hint_height
                              : TextureHint(desktop_size ? desktop_height : height);
  out = c;
  return 0;
}

int ReadProjectConfig(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, "kqbin\\kqcfg.kbn", image) != 0) return 1;
  int32_t code = ParseProjectConfig(image, engine.core.system.desktop_width,
                                    engine.core.system.desktop_height, engine.core.project);
  if (code != 0) {
    ReportError(engine, code, 1);
    return 1;
  }
  return 0;
}
