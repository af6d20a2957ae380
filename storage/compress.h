// Compression and image-library bindings. The engine does no compression work itself: it calls
// zlib (pack entries, image and slot blocks), the block compressor (variable blocks of saves,
// images), the PNG decoder and the WebP decoder through function slots bound at start-up. This
// build links zlib, Snappy, libpng and libwebp behind the slots; a slot that stayed empty is
// reported at start-up (WebP, which is optional, silently) and fails its calls cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct Engine;

// Results of the zlib slots (zlib's own codes) and of the PNG pre-load.
constexpr int kZlibOk = 0;
constexpr int kZlibStreamError = -2;  // also the answer of an empty slot
constexpr int kZlibDataError = -3;
constexpr int kZlibMemoryError = -4;
constexpr int kZlibBufferError = -5;
constexpr int kPngOk = 0;
constexpr int kPngUnusable = 101;  // not a PNG, or a damaged header
constexpr int kPngTooLarge = 102;  // wider or higher than kPngMaxSide
constexpr int kPngFailed = 1;      // the decoder could not start (memory), or an empty slot
constexpr int kPngMaxSide = 8192;

// The decoder between pre-load and end: one image at a time, as the library works.
struct PngDecodeState;
struct PngDecodeStateDeleter {
  void operator()(PngDecodeState* state) const;
};
using PngDecoder = std::unique_ptr<PngDecodeState, PngDecodeStateDeleter>;

// Slot shapes. Every destination length is in/out: the capacity on entry, the bytes produced on
// return.
using InflateFunction = int (*)(uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len);
using DeflateFunction = int (*)(uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len,
                                int level);
using BlockBoundFunction = size_t (*)(size_t src_len);
using BlockCompressFunction = int (*)(const uint8_t* src, size_t src_len, uint8_t* dst,
                                      size_t* dst_len);
using BlockLengthFunction = int (*)(const uint8_t* src, size_t src_len, size_t* length);
using BlockUncompressFunction = int (*)(const uint8_t* src, size_t src_len, uint8_t* dst,
                                        size_t* dst_len);
// The PNG pre-load gets the file's byte count too, so a truncated file cannot be overrun.
using PngPreloadFunction = int (*)(PngDecoder& decoder, std::string_view name,
                                   std::span<const uint8_t> bytes, int32_t* width, int32_t* height,
                                   uint8_t* opaque);
using PngLoadFunction = void (*)(PngDecoder& decoder, uint8_t* pixels, int32_t height,
                                 int32_t stride);
using PngEndFunction = void (*)(PngDecoder& decoder);
// WebP: the size of an image, and its decoding into width x height BGRA pixels (stride 4 x width)
// at dst, which must hold that many. Both answer true on success.
using WebpInfoFunction = bool (*)(const uint8_t* bytes, size_t size, int32_t* width,
                                  int32_t* height);
using WebpDecodeFunction = bool (*)(const uint8_t* bytes, uint8_t* dst, size_t size, int32_t width,
                                    int32_t height);

// The bound slots; null where binding failed.
struct CompressionFunctions {
  InflateFunction inflate = nullptr;         // zlib uncompress: 0, -3 data error, -5 too small
  DeflateFunction deflate = nullptr;         // zlib compress2: 0, -4 out of memory
  BlockBoundFunction block_bound = nullptr;  // largest compressed length for a source length
  BlockCompressFunction block_compress = nullptr;           // 0 success
  BlockLengthFunction block_uncompressed_length = nullptr;  // 0 success
  BlockUncompressFunction block_uncompress = nullptr;       // 0 success, else failure
  PngPreloadFunction png_preload = nullptr;  // 0, 101 unusable, 102 too large, else failure
  PngLoadFunction png_load = nullptr;        // BGRA rows top to bottom
  PngEndFunction png_end = nullptr;          // releases the decoder
  WebpInfoFunction webp_info = nullptr;      // null: WebP images cannot be read
  WebpDecodeFunction webp_decode = nullptr;
};

// Compression state of an engine (frame-tick thread).
struct CompressionState {
  CompressionFunctions functions;
  PngDecoder png;  // the image between PngPreload and PngEnd
};

// The implementations this build links, for the engine's slots and for the tools.
CompressionFunctions LinkedCompressionFunctions();
int ZlibUncompress(uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len);
int ZlibCompress(uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len, int level);
size_t ZlibCompressBound(size_t src_len);

// Fills the slots from offered, showing the start-up message for every missing function (in the
// engine's order: zlib, PNG, block compressor). BindCompressionLibraries (storage.h) offers the
// linked set.
void BindCompressionFunctions(Engine& engine, const CompressionFunctions& offered);

// Calls through the slots. An empty slot answers kZlibStreamError, 0 (bound), 1 (block calls) or
// kPngFailed and does nothing else.
int Inflate(Engine& engine, uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len);
int Deflate(Engine& engine, uint8_t* dst, size_t* dst_len, const uint8_t* src, size_t src_len,
            int level);
size_t BlockCompressBound(Engine& engine, size_t src_len);
int BlockCompress(Engine& engine, const uint8_t* src, size_t src_len, uint8_t* dst,
                  size_t* dst_len);
int BlockUncompressedLength(Engine& engine, const uint8_t* src, size_t src_len, size_t* length);
int BlockUncompress(Engine& engine, const uint8_t* src, size_t src_len, uint8_t* dst,
                    size_t* dst_len);
// Reads the PNG header: size and whether the image is opaque (no alpha channel, no transparent
// colour). Then PngLoad writes BGRA rows (stride at least 4 x width, height rows at most) and
// PngEnd releases the decoder.
int PngPreload(Engine& engine, std::string_view name, std::span<const uint8_t> bytes,
               int32_t* width, int32_t* height, uint8_t* opaque);
void PngLoad(Engine& engine, uint8_t* pixels, int32_t height, int32_t stride);
void PngEnd(Engine& engine);
// The WebP library counts as available when both of its slots are bound. Calls through empty
// slots answer false. Safe to call from the row workers (the slots are fixed after start-up).
bool WebpAvailable(const Engine& engine);
bool WebpGetInfo(const Engine& engine, const uint8_t* bytes, size_t size, int32_t* width,
                 int32_t* height);
bool WebpDecode(const Engine& engine, const uint8_t* bytes, uint8_t* dst, size_t size,
                int32_t width, int32_t height);
