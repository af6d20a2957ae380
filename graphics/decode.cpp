// LoadImageIntoLayer: lookup with extension completion, the missing-image layer, the choice of
// decoder by type, the types refused or only stood in for (PSD, .psb), and the finish every
// successful decode shares.
#include "graphics/decode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "graphics/decode_formats.h"
#include "graphics/kernels.h"
#include "platform/platform.h"

namespace {

// Every decoded layer ends the same way: its texture follows its size, fully clear pixels read
// 0x00808080 (there are none when the decoder wrote every pixel opaque) and a colour-adjusted
// copy of the old pixels is stale.
void FinishDecode(LayerRecord& record, bool all_opaque) {
  record.texture_width = record.width;
  record.texture_height = record.height;
  record.adjusted_pixels.Reset();
  record.pixels = record.base_pixels.data();
  if (record.pixels != nullptr && !all_opaque) {
    NormaliseClearPixels(record.pixels,
                         static_cast<size_t>(record.width) * static_cast<size_t>(record.height));
  }
}

// PSD files are recognised and refused.
int RefusePsd(Engine& engine, std::string_view name) {
  ReportErrorAt(engine, 100220, 1, {name});
  return -1;
}

// A .psb is animation data for a player this platform does not have: the layer keeps a 2 x 2
// placeholder, clear so that it shows nothing.
int PlacePsbBuffer(Engine& engine, LayerRecord& record) {
  if (ResizeLayerBuffer(engine, record, 2, 2) != 0) return -1;
  record.has_alpha = 1;
  return 0;
}

}  // namespace

const uint8_t* ZeroPaddedBytes::Range(uint64_t pos, size_t n, uint8_t* scratch) const {
  if (pos <= bytes_.size() && n <= bytes_.size() - pos) return bytes_.data() + pos;
  if (n == 0) return scratch;
  std::memset(scratch, 0, n);
  if (pos < bytes_.size()) std::memcpy(scratch, bytes_.data() + pos, bytes_.size() - pos);
  return scratch;
}

void ReportImageTooLarge(Engine& engine, std::string_view name) {
  ReportErrorAt(engine, 100091, 1, {name});
}

void ShowDecoderMessage(Engine& engine, std::string_view text_utf8) {
  ShowStartupMessage(engine, "", Utf8ToSjis(text_utf8));
}

int MakeClearPixelLayer(Engine& engine, LayerRecord& record) {
  if (ResizeLayerBuffer(engine, record, 1, 1) != 0) return -1;
  StoreLe32(record.base_pixels.data(), 0x00808080);
  record.has_alpha = 0;
  return 0;
}

int DecodeImage(Engine& engine, LayerRecord& record, uint8_t kind, std::string_view name,
                std::span<const uint8_t> bytes) {
  record.has_alpha = 0;
  int result = -1;
  switch (kind) {
    case kKindBmp:
      result = DecodeBmp(engine, record, name, bytes);
      break;
    case kKindPng:
      result = DecodePng(engine, record, name, bytes);
      break;
    case kKindJpg:
      result = DecodeJpeg(engine, record, name, bytes);
      break;
    case kKindGif:
      result = DecodeGif(engine, record, name, bytes);
      break;
    case kKindPsd:
      result = RefusePsd(engine, name);
      break;
    case kKindKcg:
      result = DecodeKcg(engine, record, name, bytes);
      break;
    case kKindPsb:
      result = PlacePsbBuffer(engine, record);
      break;
    case kKindWebp:
      result = DecodeWebp(engine, record, name, bytes);
      break;
    default:  // sounds and files of no known type
      ReportErrorAt(engine, 100030, 1, {name});
      return -1;
  }
  if (result < 0) return -1;
  FinishDecode(record, result == kDecodedOpaque);
  return 0;
}

int LoadImageIntoLayer(Engine& engine, LayerRecord& record, std::string_view name) {
  FileLocation location;
  std::string found;
  int located = LocateImage(engine, location, name, &found);
  if (located < 0) {
    ReportLocateFailure(engine, located, NormaliseName(name));
    return -1;
  }
  if (located == kFileNotFound) return MakeClearPixelLayer(engine, record);
  std::vector<uint8_t> bytes;
  if (ReadLocatedFile(engine, location, found, bytes) != 0) return -1;
  return DecodeImage(engine, record, KindFromExtension(found), found, bytes);
}
