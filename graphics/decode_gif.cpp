// GIF decoding (GIF87a and GIF89a): the block walk, colour tables, graphic control and
// application extensions, LZW data of up to 12-bit codes in sub-blocks, interlaced rows. Every
// image is kept with the layer; the first one is drawn. Bytes past the end of the file read as
// zeros, so a stream cut short ends its image data and then fails the block walk.
#include <algorithm>
#include <array>
#include <new>

#include "core/engine.h"
#include "graphics/decode.h"
#include "graphics/decode_formats.h"

void GifImageTableDeleter::operator()(GifImageTable* table) const {
  delete table;
}

namespace {

// Colour indices the table keeps in all; images beyond this (or beyond kMaxGifImages) are
// walked over without being decoded. The first image is always decoded.
constexpr size_t kMaxKeptIndices = size_t{256} << 20;
constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;

class GifReader {
 public:
  explicit GifReader(std::span<const uint8_t> bytes) : in_(bytes) {}
  uint8_t U8() { return in_.At(pos_++); }
  uint16_t U16() {
    uint16_t v = in_.Le16(pos_);
    pos_ += 2;
    return v;
  }
  uint8_t Peek(uint64_t offset) const { return in_.At(pos_ + offset); }
  uint16_t PeekLe16(uint64_t offset) const { return in_.Le16(pos_ + offset); }
  void Skip(uint64_t n) { pos_ += n; }
  // Skips sub-blocks up to and including the empty one that ends them.
  void SkipSubBlocks() {
    for (uint8_t n = U8(); n != 0; n = U8()) pos_ += n;
  }

 private:
  ZeroPaddedBytes in_;
  uint64_t pos_ = 0;
};

// The codes of one image's LZW data, read least significant bit first across sub-blocks.
class CodeReader {
 public:
  explicit CodeReader(GifReader& in) : in_(in) {}
  // The next code of size bits, or -1 when the data has ended.
  int Next(int size) {
    while (count_ < size) {
      if (block_left_ == 0) {
        if (ended_) return -1;
        block_left_ = in_.U8();
        if (block_left_ == 0) {
          ended_ = true;
          return -1;
        }
      }
      bits_ |= static_cast<uint32_t>(in_.U8()) << count_;
      count_ += 8;
      --block_left_;
    }
    int code = static_cast<int>(bits_ & ((1u << size) - 1));
    bits_ >>= size;
    count_ -= size;
    return code;
  }
  // Moves past the rest of the data and its terminator.
  void Finish() {
    if (ended_) return;
    in_.Skip(block_left_);
    in_.SkipSubBlocks();
  }

 private:
  GifReader& in_;
  uint32_t bits_ = 0;
  int count_ = 0;
  uint32_t block_left_ = 0;
  bool ended_ = false;
};

// Decodes LZW data into out (n indices). The data ends at the end code, at the end of the
// sub-blocks or at a code that cannot occur; indices not reached stay 0.
void DecodeLzw(CodeReader& codes, int min_size, uint8_t* out, size_t n) {
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::array<uint8_t, kMaxCodes + 1> stack{};
  const int clear = 1 << min_size;
  const int end = clear + 1;
  for (int i = 0; i < clear; ++i) suffix[i] = static_cast<uint8_t>(i);
  int size = min_size + 1;
  int next = clear + 2;
  int old = -1;
  uint8_t first = 0;
  size_t pos = 0;
  while (pos < n) {
    int code = codes.Next(size);
    if (code < 0 || code == end) break;
    if (code == clear) {
      size = min_size + 1;
      next = clear + 2;
      old = -1;
      continue;
    }
    int sp = 0;
    int walk = code;
    if (old < 0) {
      if (code >= clear) break;
    } else if (code >= next) {
      // The one code not yet in the table: the previous string and its own first index.
      if (code > next) break;
      stack[sp++] = first;
      walk = old;
    }
    while (walk >= clear) {
      stack[sp++] = suffix[walk];
      walk = prefix[walk];
    }
    stack[sp++] = suffix[walk];
    first = suffix[walk];
    while (sp > 0 && pos < n) out[pos++] = stack[--sp];
    if (old >= 0 && next < kMaxCodes) {
      prefix[next] = static_cast<uint16_t>(old);
      suffix[next] = first;
      ++next;
      if (next == (1 << size) && size < kMaxCodeBits) ++size;
    }
    old = code;
  }
}

// Interlaced rows come in four passes: from row 0 every 8th, from 4 every 8th, from 2 every 4th,
// from 1 every 2nd. Puts them in top-to-bottom order.
void Deinterlace(std::vector<uint8_t>& indices, int32_t width, int32_t height) {
  std::vector<uint8_t> ordered(indices.size());
  static constexpr int32_t kStart[4] = {0, 4, 2, 1};
  static constexpr int32_t kStep[4] = {8, 8, 4, 2};
  size_t row_bytes = static_cast<size_t>(width);
  int32_t stream_row = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) {
      std::copy_n(indices.data() + stream_row * row_bytes, row_bytes,
                  ordered.data() + y * row_bytes);
      ++stream_row;
    }
  }
  indices.swap(ordered);
}

void ReadColourTable(GifReader& in, int count, GifImage* image) {
  image->colour_count = count;
  for (int i = 0; i < count; ++i) {
    uint32_t r = in.U8();
    uint32_t g = in.U8();
    uint32_t b = in.U8();
    image->palette[i] = 0xff000000 | (r << 16) | (g << 8) | b;
  }
}

// The graphic control values in force for the next image.
struct GraphicControl {
  uint8_t disposal = 0;
  uint8_t transparent = 0;
  uint8_t transparent_index = 0;
  int32_t delay = 0;
};

void ReadExtension(GifReader& in, GraphicControl* control, int32_t* loop_count) {
  uint8_t label = in.U8();
  if (label == 0xf9) {
    uint8_t n = in.U8();
    if (n == 0) return;
    if (n >= 4) {
      uint8_t packed = in.Peek(0);
      control->disposal = (packed >> 2) & 7;
      control->transparent = packed & 1;
      control->delay = in.PeekLe16(1);
      control->transparent_index = in.Peek(3);
    }
    in.Skip(n);
  } else if (label == 0xff) {
    in.Skip(in.U8());  // the application's name
    uint8_t n = in.U8();
    if (n >= 3 && in.Peek(0) == 1) *loop_count = in.PeekLe16(1);
    in.Skip(n);
    if (n == 0) return;
  }
  // Comments, plain text and anything else: sub-blocks to step over.
  in.SkipSubBlocks();
}

// Reads one image (after its ','). Decodes it into table when decode is set; otherwise steps
// over its data. False for data that cannot be an image.
bool ReadImage(GifReader& in, const GifImage& global, const GraphicControl& control, bool decode,
               GifImageTable* table) {
  GifImage image;
  image.left = in.U16();
  image.top = in.U16();
  image.width = in.U16();
  image.height = in.U16();
  uint8_t packed = in.U8();
  image.interlaced = (packed & 0x40) != 0;
  image.disposal = control.disposal;
  image.transparent = control.transparent;
  image.transparent_index = control.transparent_index;
  image.delay = control.delay;
  if (packed & 0x80) {
    ReadColourTable(in, 2 << (packed & 7), &image);
  } else {
    image.colour_count = global.colour_count;
    image.palette = global.palette;
  }
  int min_size = in.U8();
  if (!decode) {
    in.SkipSubBlocks();
    return true;
  }
  if (min_size < 1 || min_size > kMaxCodeBits - 1 || image.width > kMaxImageSide ||
      image.height > kMaxImageSide) {
    return false;
  }
  size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  try {
    image.indices.assign(count, 0);
    CodeReader codes(in);
    DecodeLzw(codes, min_size, image.indices.data(), count);
    codes.Finish();
    if (image.interlaced) Deinterlace(image.indices, image.width, image.height);
    table->images.push_back(std::move(image));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Draws an image into the layer at its place, clipped to the layer: palette colours, alpha 0 at
// the transparent index and 255 elsewhere.
void DrawImage(const GifImage& image, LayerRecord& record) {
  int32_t rows = std::min(image.height, record.height - image.top);
  int32_t columns = std::min(image.width, record.width - image.left);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* src = image.indices.data() + static_cast<size_t>(y) * image.width;
    uint8_t* dst = record.base_pixels.data() +
                   (static_cast<size_t>(image.top + y) * record.width + image.left) * 4;
    for (int32_t x = 0; x < columns; ++x) {
      uint8_t index = src[x];
      uint32_t alpha = image.transparent && index == image.transparent_index ? 0 : 0xff000000;
      StoreLe32(dst + 4 * x, (image.palette[index] & 0xffffff) | alpha);
    }
  }
}

}  // namespace

int DecodeGif(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes) {
  GifReader in(bytes);
  if (in.Peek(0) != 'G' || in.Peek(1) != 'I' || in.Peek(2) != 'F') {
    ReportErrorAt(engine, 100215, 1);
    return -1;
  }
  in.Skip(6);
  int32_t screen_width = in.U16();
  int32_t screen_height = in.U16();
  uint8_t flags = in.U8();
  in.Skip(2);  // background colour and aspect ratio
  if (screen_width > kMaxImageSide || screen_height > kMaxImageSide) {
    ReportImageTooLarge(engine, name);
    return -1;
  }
  GifImage global;
  if (flags & 0x80) ReadColourTable(in, 2 << (flags & 7), &global);
  if (ResizeLayerBuffer(engine, record, screen_width, screen_height) != 0) return -1;

  // The table of the layer's last GIF is reused.
  if (!record.gif_images) record.gif_images.reset(new (std::nothrow) GifImageTable);
  GifImageTable* table = record.gif_images.get();
  if (table == nullptr) {
    ReportErrorAt(engine, 100010, 1);
    return -1;
  }
  table->images.clear();
  table->screen_width = screen_width;
  table->screen_height = screen_height;
  table->loop_count = -1;

  GraphicControl control;
  size_t kept_indices = 0;
  bool ok = true;
  for (bool walking = true; walking && ok;) {
    switch (in.U8()) {
      case ',': {
        size_t before = table->images.size();
        bool decode = before == 0 || (before < kMaxGifImages && kept_indices < kMaxKeptIndices);
        ok = ReadImage(in, global, control, decode, table);
        if (table->images.size() > before) {
          const GifImage& image = table->images.back();
          kept_indices += image.indices.size();
        }
        break;
      }
      case '!':
        ReadExtension(in, &control, &table->loop_count);
        break;
      case ';':
        walking = false;
        break;
      default:
        ok = false;
        break;
    }
  }
  if (!ok) {
    ReportErrorAt(engine, 100215, 1);
    return -1;
  }
  if (!table->images.empty()) {
    const GifImage& first = table->images.front();
    DrawImage(first, record);
    record.has_alpha = first.transparent;
  }
  if (control.transparent) record.has_alpha = 1;
  return 0;
}
