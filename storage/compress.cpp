// Compression and image-library bindings over the linked zlib, Snappy, libpng and libwebp.
#include "storage/compress.h"

#include <png.h>
#include <snappy-c.h>
#include <webp/decode.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "platform/platform.h"

// libpng keeps its own state; the reader over the file's bytes is ours.
struct PngDecodeState {
  // Both libpng structures are created in LibpngPreload and freed only by the deleter. Either one
  // may still be null when its creation failed.
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The file's bytes are not copied. The caller's buffer must therefore stay valid until
  // LibpngLoad has run, because PngReadMemory reads from it until then.
  std::span<const uint8_t> bytes;
  // The read position within bytes. PngReadMemory advances it and never moves it past
  // bytes.size().
  size_t pos = 0;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool ready = false;  // the header is read and the BGRA transforms are set
};

// Runs whenever the PngDecoder is reset or destroyed. It releases libpng's read and info
// structures before the state itself.
void PngDecodeStateDeleter::operator()(PngDecodeState* state) const {
  png_destroy_read_struct(&state->png, &state->info, nullptr);
  delete state;
}

namespace {

// zlib measures lengths in uLong, which may be narrower than size_t.
bool FitsZlib(size_t n) {
  // Where uLong is 32 bits and size_t is 64, any length above 4294967295 is refused. Otherwise
  // every size_t fits.
  if constexpr (sizeof(size_t) > sizeof(uLong)) return n <= static_cast<size_t>(~uLong{0});
  return true;
}

// --- PNG through libpng ------------------------------------------------------------------------
// libpng reports errors by longjmp to the setjmp of the function that called it; the functions
// that call it below hold only plain locals, so nothing needs unwinding.

void PngErrorExit(png_structp png, png_const_charp) {
  // Never returns. It jumps back to whichever setjmp is active, the one in ReadPngHeader or the
  // one in ReadPngRows.
  png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void PngWarningIgnore(png_structp, png_const_charp) {}

void PngReadMemory(png_structp png, png_bytep out, size_t count) {
  PngDecodeState* state = static_cast<PngDecodeState*>(png_get_io_ptr(png));
  // The subtraction cannot wrap, because pos never passes the size. A request for 8 bytes with 5
  // left calls png_error, which ends in PngErrorExit instead of reading past the file.
  if (count > state->bytes.size() - state->pos) png_error(png, "truncated");
  std::memcpy(out, state->bytes.data() + state->pos, count);
  state->pos += count;
}

// Reads the header and sets the transforms to 8-bit BGRA. Returns a pre-load result.
int ReadPngHeader(PngDecodeState* state, uint8_t* opaque) {
  png_structp png = state->png;
  png_infop info = state->info;
  // Every later libpng error lands here as kPngUnusable. ready then stays false, so LibpngLoad
  // will refuse this decoder.
  if (setjmp(png_jmpbuf(png))) return kPngUnusable;
  png_read_info(png, info);
  int bit_depth = 0;
  int color_type = 0;
  png_get_IHDR(png, info, &state->width, &state->height, &bit_depth, &color_type, nullptr, nullptr,
               nullptr);
  // Checked before any transform or row buffer exists. An image 8193 pixels wide gives
  // kPngTooLarge even though its header parsed.
  if (state->width > kPngMaxSide || state->height > kPngMaxSide) return kPngTooLarge;
  bool transparent_colour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  *opaque = ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !transparent_colour) ? 1 : 0;
  // Together these transforms turn every colour type into 4 bytes per pixel. For example, 16-bit
  // grey becomes 8-bit grey, then grey in B, G and R, and then a 0xff alpha is appended.
  png_set_expand(png);  // palette and grey below 8 bits to 8 bits, transparent colour to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);  // no effect when there is alpha already
  // Lets png_read_image run the interlace passes itself, so one call in ReadPngRows covers the
  // whole image.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Confirms that the transforms produced exactly width x 4 bytes per row, which is the row size
  // LibpngLoad checks the caller's stride against. Any other layout is refused.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(state->width) * 4) return kPngUnusable;
  state->ready = true;
  return kPngOk;
}

// Decodes every row into rows[]; a damaged stream stops early, leaving the rest as it was.
void ReadPngRows(PngDecodeState* state, png_bytepp rows) {
  // Returns nothing either way, so the caller cannot tell a complete image from a stopped one.
  if (setjmp(png_jmpbuf(state->png))) return;
  png_read_image(state->png, rows);
}

int LibpngPreload(PngDecoder& decoder, std::string_view, std::span<const uint8_t> bytes,
                  int32_t* width, int32_t* height, uint8_t* opaque) {
  // Any previous decoder is released first. A pre-load without an end therefore does not keep the
  // old image, and a non-PNG leaves the slot empty.
  decoder.reset();
  // Eight bytes is the PNG signature length. Shorter input or a wrong signature answers
  // kPngUnusable before anything is allocated.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return kPngUnusable;
  // With nothrow new, a failed allocation answers kPngFailed instead of throwing.
  decoder.reset(new (std::nothrow) PngDecodeState);
  if (!decoder) return kPngFailed;
  PngDecodeState* state = decoder.get();
  state->bytes = bytes;
  state->png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorExit, PngWarningIgnore);
  // If png_create_read_struct fails, info stays null, so the single test below covers both
  // failures. The half-built state stays in decoder until the next reset.
  if (state->png != nullptr) state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) return kPngFailed;
  // Sends all of libpng's reads to PngReadMemory, with state as the io pointer it retrieves.
  png_set_read_fn(state->png, state, PngReadMemory);
  uint8_t is_opaque = 0;
  int result = ReadPngHeader(state, &is_opaque);
  // On failure the decoder is kept with ready false, and width, height and opaque are left
  // untouched.
  if (result != kPngOk) return result;
  *width = static_cast<int32_t>(state->width);
  *height = static_cast<int32_t>(state->height);
  *opaque = is_opaque;
  return kPngOk;
}

void LibpngLoad(PngDecoder& decoder, uint8_t* pixels, int32_t height, int32_t stride) {
  PngDecodeState* state = decoder.get();
  // Without a successful pre-load (ready false) or without a buffer, nothing is written.
  if (state == nullptr || !state->ready || pixels == nullptr) return;
  // The caller's buffer must hold every row at the decoder's width.
  if (height < 0 || static_cast<png_uint_32>(height) < state->height || stride < 0 ||
      static_cast<size_t>(stride) < static_cast<size_t>(state->width) * 4) {
    return;
  }
  // One pointer per row. If this allocation fails, the function returns before ready is cleared,
  // so the same decoder can still be loaded later.
  std::vector<png_bytep> rows;
  try {
    rows.resize(state->height);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Row y starts y x stride bytes into pixels. With width 100, stride 512 and y 3, the row begins
  // at byte 1536 and only its first 400 bytes are written.
  for (png_uint_32 y = 0; y < state->height; ++y)
    rows[y] = pixels + static_cast<size_t>(y) * stride;
  // Cleared before decoding, so even a decode that stopped early cannot be started again on the
  // same stream.
  state->ready = false;  // one load per pre-load
  ReadPngRows(state, rows.data());
}

void LibpngEnd(PngDecoder& decoder) {
  // Dropping the decoder runs PngDecodeStateDeleter. An empty decoder does nothing.
  decoder.reset();
}

// --- Snappy ------------------------------------------------------------------------------------

size_t SnappyBound(size_t src_len) {
  // Gives the room SnappyCompress needs in dst; callers size the destination with this first.
  return snappy_max_compressed_length(src_len);
}

// The Snappy bindings only adapt pointer types. Their results are Snappy's status codes, where 0
// means success and anything else means failure.
int SnappyCompress(const uint8_t* src, size_t src_len, uint8_t* dst, size_t* dst_len) {
  return snappy_compress(reinterpret_cast<const char*>(src), src_len, reinterpret_cast<char*>(dst),
                         dst_len);
}

// Reads the length recorded at the front of a compressed block without decompressing it, so dst
// can be sized before SnappyUncompress.
int SnappyUncompressedLength(const uint8_t* src, size_t src_len, size_t* length) {
  return snappy_uncompressed_length(reinterpret_cast<const char*>(src), src_len, length);
}

int SnappyUncompress(const uint8_t* src, size_t src_len, uint8_t* dst, size_t* dst_len) {
  return snappy_uncompress(reinterpret_cast<const char*>(src), src_len,
                           reinterpret_cast<char*>(dst), dst_len);
}

// --- WebP through libwebp -----------------------------------------------------------------------

bool LibwebpInfo(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height) {
  int w = 0;
  int h = 0;
  // A null buffer, or a stream WebPGetInfo cannot read, answers false and leaves width and height
  // untouched.
  if (bytes == nullptr || WebPGetInfo(bytes, size, &w, &h) == 0) return false;
  *width = w;
  *height = h;
  return true;
}

bool LibwebpDecode(const uint8_t* bytes, uint8_t* dst, size_t size, int32_t width, int32_t height) {
  if (bytes == nullptr || dst == nullptr || width <= 0 || height <= 0) return false;
  // Rows are packed with no padding. Width 100 gives a stride of 400, so a 100 x 50 image needs
  // 20000 bytes at dst.
  size_t stride = static_cast<size_t>(width) * 4;
  // libwebp refuses to write past stride x height bytes, whatever the stream says.
  return WebPDecodeBGRAInto(bytes, size, dst, stride * static_cast<size_t>(height),
                            static_cast<int>(stride)) != nullptr;
}

void ShowMissing(Engine& engine, std::string_view text_utf8) {
  // Start-up messages take Shift-JIS text with an empty caption, so the UTF-8 text is converted
  // first.
  ShowStartupMessage(engine, "", Utf8ToSjis(text_utf8));
}

}  // namespace

int ZlibUncompress(uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len) {
  // A length zlib cannot express fails as kZlibMemoryError before zlib is called, leaving dst_len
  // as it was.
  if (!FitsZlib(src_len) || !FitsZlib(*dst_len)) return kZlibMemoryError;
  // produced carries the capacity in and the count zlib reports out. dst_len takes that count
  // whatever the result.
  uLongf produced = *dst_len;
  int result = uncompress(dst, &produced, src, static_cast<uLong>(src_len));
  *dst_len = produced;
  return result;
}

int ZlibCompress(uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len, int level) {
  if (!FitsZlib(src_len) || !FitsZlib(*dst_len)) return kZlibMemoryError;
  uLongf produced = *dst_len;
  int result = compress2(dst, &produced, src, static_cast<uLong>(src_len), level);
  *dst_len = produced;
  return result;
}

size_t ZlibCompressBound(size_t src_len) {
  // A source too long for zlib gives 0, which callers must read as "no usable bound".
  return FitsZlib(src_len) ? compressBound(static_cast<uLong>(src_len)) : 0;
}

// Every slot is filled, including the optional WebP pair, so binding this set shows no message.
CompressionFunctions LinkedCompressionFunctions() {
  CompressionFunctions f;
  f.inflate = ZlibUncompress;
  f.deflate = ZlibCompress;
  f.block_bound = SnappyBound;
  f.block_compress = SnappyCompress;
  f.block_uncompressed_length = SnappyUncompressedLength;
  f.block_uncompress = SnappyUncompress;
  f.png_preload = LibpngPreload;
  f.png_load = LibpngLoad;
  f.png_end = LibpngEnd;
  f.webp_info = LibwebpInfo;
  f.webp_decode = LibwebpDecode;
  return f;
}

void BindCompressionFunctions(Engine& engine, const CompressionFunctions& offered) {
  // The slots are replaced in full before any check, so the messages describe the set now in use.
  // The WebP pair is not checked here; WebpAvailable reports on it instead.
  engine.storage.compression.functions = offered;
  // zlib counts as missing when either direction is absent, and gives one message for the pair.
  if (offered.inflate == nullptr || offered.deflate == nullptr) {
    ShowMissing(engine, "KQZLB_PRELOAD が見つかりません。");
  }
  if (offered.png_preload == nullptr) ShowMissing(engine, "KQPNG_PRELOAD が見つかりません。");
  if (offered.png_load == nullptr) ShowMissing(engine, "KQPNG_LOAD が見つかりません。");
  if (offered.png_end == nullptr) ShowMissing(engine, "KQPNG_END が見つかりません。");
  // The bound of the compressed size has no message of its own.
  if (offered.block_uncompress == nullptr) {
    ShowMissing(engine, "ROZir_Uncompress が見つかりません。");
  }
  if (offered.block_compress == nullptr) ShowMissing(engine, "ROZir_Compress が見つかりません。");
  if (offered.block_uncompressed_length == nullptr) {
    ShowMissing(engine, "ROZir_UncompressedLength が見つかりません。");
  }
}

void BindCompressionLibraries(Engine& engine) {
  // Binds the implementations this build links.
  BindCompressionFunctions(engine, LinkedCompressionFunctions());
}

int Inflate(Engine& engine, uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len) {
  // Each wrapper reads its slot at call time. An empty slot returns kZlibStreamError without
  // touching dst or dst_len.
  InflateFunction f = engine.storage.compression.functions.inflate;
  return f == nullptr ? kZlibStreamError : f(dst, dst_len, src, src_len);
}

int Deflate(Engine& engine, uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len,
            int level) {
  DeflateFunction f = engine.storage.compression.functions.deflate;
  return f == nullptr ? kZlibStreamError : f(dst, dst_len, src, src_len, level);
}

size_t BlockCompressBound(Engine& engine, size_t src_len) {
  BlockBoundFunction f = engine.storage.compression.functions.block_bound;
  // Returns 0 when the slot is empty, so there is no bound to size a buffer with.
  return f == nullptr ? 0 : f(src_len);
}

int BlockCompress(Engine& engine, const uint8_t* src, size_t src_len, uint8_t* dst,
                  size_t* dst_len) {
  BlockCompressFunction f = engine.storage.compression.functions.block_compress;
  // 1 stands for failure, as any non-zero status from the block slots does.
  return f == nullptr ? 1 : f(src, src_len, dst, dst_len);
}

int BlockUncompressedLength(Engine& engine, const uint8_t* src, size_t src_len, size_t* length) {
  BlockLengthFunction f = engine.storage.compression.functions.block_uncompressed_length;
  return f == nullptr ? 1 : f(src, src_len, length);
}

int BlockUncompress(Engine& engine, const uint8_t* src, size_t src_len, uint8_t* dst,
                    size_t* dst_len) {
  BlockUncompressFunction f = engine.storage.compression.functions.block_uncompress;
  return f == nullptr ? 1 : f(src, src_len, dst, dst_len);
}

int PngPreload(Engine& engine, std::string_view name, std::span<const uint8_t> bytes,
               int32_t* width, int32_t* height, uint8_t* opaque) {
  // The decoder lives in the engine's compression state, so each engine handles one PNG at a time,
  // through PngPreload, PngLoad and PngEnd in that order.
  CompressionState& state = engine.storage.compression;
  PngPreloadFunction f = state.functions.png_preload;
  return f == nullptr ? kPngFailed : f(state.png, name, bytes, width, height, opaque);
}

void PngLoad(Engine& engine, uint8_t* pixels, int32_t height, int32_t stride) {
  CompressionState& state = engine.storage.compression;
  // With an empty slot, the pixels stay as they were.
  if (state.functions.png_load != nullptr)
    state.functions.png_load(state.png, pixels, height, stride);
}

void PngEnd(Engine& engine) {
  CompressionState& state = engine.storage.compression;
  // Belongs after every pre-load, successful or not, because a pre-load that failed after
  // allocating still holds a decoder.
  if (state.functions.png_end != nullptr) state.functions.png_end(state.png);
}

bool WebpAvailable(const Engine& engine) {
  const CompressionFunctions& f = engine.storage.compression.functions;
  // Both slots are needed: the size is read with one and the pixels are decoded with the other.
  return f.webp_info != nullptr && f.webp_decode != nullptr;
}

bool WebpGetInfo(const Engine& engine, const uint8_t* bytes, size_t size, int32_t* width,
                 int32_t* height) {
  WebpInfoFunction f = engine.storage.compression.functions.webp_info;
  // An empty slot answers false, exactly as an unreadable image does.
  return f != nullptr && f(bytes, size, width, height);
}

bool WebpDecode(const Engine& engine, const uint8_t* bytes, uint8_t* dst, size_t size,
                int32_t width, int32_t height) {
  WebpDecodeFunction f = engine.storage.compression.functions.webp_decode;
  return f != nullptr && f(bytes, dst, size, width, height);
}
