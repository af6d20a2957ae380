// The decoders of each image type, called by DecodeImage, and the helpers they share. Each one
// reads the file's bytes, sets the record's size, buffer and has_alpha and writes every pixel it
// keeps (buffers come zero-filled: whatever a decoder does not write stays transparent black).
// Each returns 0, kDecodedOpaque when it wrote every pixel with alpha 255 (so there are no clear
// pixels to normalise), or -1 after reporting.
constexpr int kDecodedOpaque = 1;
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes.h"
#include "graphics/layer.h"

struct Engine;

int DecodeBmp(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes);
int DecodePng(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes);
int DecodeJpeg(Engine& engine, LayerRecord& record, std::string_view name,
               std::span<const uint8_t> bytes);
int DecodeGif(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes);
int DecodeKcg(Engine& engine, LayerRecord& record, std::string_view name,
              std::span<const uint8_t> bytes);
int DecodeWebp(Engine& engine, LayerRecord& record, std::string_view name,
               std::span<const uint8_t> bytes);

// Reports 100091 (the image is wider or taller than the decoders accept) for name.
void ReportImageTooLarge(Engine& engine, std::string_view name);

// Shows one of the decoders' own messages (UTF-8 text) in a message box without a caption.
void ShowDecoderMessage(Engine& engine, std::string_view text_utf8);

// The message of a file whose signature or header does not hold together.
constexpr std::string_view kFileCheckMessage = "File Check Error.";
// The message of a WebP image when the WebP library is not there.
constexpr std::string_view kNoWebpMessage = "WebP の読込に対応していません。";

// Byte access for formats whose readers treat bytes past the end of the file as zeros.
class ZeroPaddedBytes {
 public:
  explicit ZeroPaddedBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint8_t At(uint64_t pos) const { return pos < bytes_.size() ? bytes_[pos] : 0; }
  uint16_t Le16(uint64_t pos) const { return static_cast<uint16_t>(At(pos) | (At(pos + 1) << 8)); }
  uint32_t Le32(uint64_t pos) const {
    return static_cast<uint32_t>(Le16(pos)) | (static_cast<uint32_t>(Le16(pos + 2)) << 16);
  }
  // n bytes from pos: a view into the file when they all lie inside it, otherwise a copy in
  // scratch (which must hold n bytes) with the missing bytes zero.
  const uint8_t* Range(uint64_t pos, size_t n, uint8_t* scratch) const;
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};
