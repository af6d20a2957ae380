// The WAVE chunk walk and the libsndfile conversion of non-PCM codings.
#include "audio/wave.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bytes.h"

namespace {

// Without the bits field that follows these 14 bytes, bits reads as 0, which WaveIsPlainPcm
// rejects, so such a file goes to conversion.
constexpr size_t kMinFormatChunk = 14;  // tag, channels, rate, bytes a second, alignment
constexpr int32_t kMinRate = 100;
constexpr int32_t kMaxRate = 200000;

bool IsTag(std::span<const uint8_t> tag, const char* name) {
  return std::memcmp(tag.data(), name, 4) == 0;
}

// libsndfile reads the file through this cursor over the bytes in memory.
struct MemoryFile {
  std::span<const uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t MemoryLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// Any whence other than SEEK_CUR or SEEK_END counts from 0. A target outside 0..size returns -1
// and leaves pos as it was: with size 100 and pos 40, SEEK_CUR +70 gives 110 and fails.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_CUR   ? f->pos
                    : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size())
                                         : 0;
  sf_count_t to = base + offset;
  if (to < 0 || to > static_cast<sf_count_t>(f->bytes.size())) return -1;
  f->pos = to;
  return to;
}

// Copies at most what remains after pos and returns 0 once the end is reached, which libsndfile
// takes as the end of the file.
sf_count_t MemoryRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->pos;
  sf_count_t n = count < left ? count : left;
  if (n <= 0) return 0;
  std::memcpy(ptr, f->bytes.data() + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}

// The file is only opened for reading, so a write stores nothing and reports 0 bytes.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) {
  return 0;
}

sf_count_t MemoryTell(void* user) {
  return static_cast<MemoryFile*>(user)->pos;
}

}  // namespace

int32_t ParseWave(std::span<const uint8_t> file, WaveFile* out) {
  *out = WaveFile{};
  ByteReader r(file);
  std::span<const uint8_t> tag;
  uint32_t riff_size = 0;
  if (!r.Bytes(4, tag) || !IsTag(tag, "RIFF") || !r.U32(riff_size)) return kWaveNoRiff;
  if (!r.Bytes(4, tag) || !IsTag(tag, "WAVE")) return kWaveNotWave;
  // The chunks end with the RIFF chunk or the file, whichever comes first.
  size_t end = file.size();
  // The sum is 64-bit so that a riff_size near 4 GiB cannot wrap. With a 1000-byte file and
  // riff_size 500, the walk stops at 508.
  if (uint64_t{riff_size} + 8 < end) end = riff_size + 8;
  bool have_format = false;
  bool have_data = false;
  // Requiring a full 8-byte header before end keeps the unchecked tag and size reads inside the
  // file.
  while (r.pos() + 8 <= end) {
    uint32_t size = 0;
    r.Bytes(4, tag);
    r.U32(size);
    size_t body = r.pos();
    size_t available = end - body;
    if (IsTag(tag, "fmt ")) {
      if (size < kMinFormatChunk) return kWaveShortFormat;
      if (size > available) return kWaveFormatCut;
      ByteReader f(file.subspan(body, size));
      f.U16(out->format_tag);
      f.U16(out->channels);
      f.U32(out->rate);
      f.U32(out->bytes_per_second);
      f.U16(out->block_align);
      // A 14-byte chunk has no bits field, so bits falls back to 0.
      if (!f.U16(out->bits)) out->bits = 0;
      have_format = true;
    } else if (IsTag(tag, "data") && !have_data) {
      out->data_offset = body;
      // A data chunk that runs past end is clipped to the bytes that are there.
      out->data_size = size < available ? size : available;
      have_data = true;
    }
    // Chunks are padded to an even size; a chunk that claims more than the file holds ends the
    // walk (only a data chunk may be cut short).
    uint64_t next = uint64_t{body} + size + (size & 1);
    // With body 44 and size 1001, next is 1046 (one pad byte). If that is beyond end, the walk
    // stops there.
    if (next > end) break;
    r.Seek(static_cast<size_t>(next));
  }
  if (!have_format) return kWaveNoFormat;
  if (!have_data) return kWaveNoData;
  // The data is trimmed to whole blocks: 1001 bytes with block_align 4 become 1000. Less than one
  // block leaves 0, which is refused below.
  if (out->block_align != 0) out->data_size -= out->data_size % out->block_align;
  if (out->data_size == 0) return kWaveEmptyData;
  return 0;
}

bool WaveIsPlainPcm(const WaveFile& wave) {
  return wave.format_tag == kWaveTagPcm && (wave.bits == 8 || wave.bits == 16);
}

// The output is always 16-bit, with the channels and rate libsndfile reports.
int32_t ConvertWave(std::span<const uint8_t> file, PcmFormat* format, std::vector<uint8_t>* pcm) {
  MemoryFile memory{file, 0};
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (sf == nullptr) return kWaveConvertOpen;
  int32_t result = 0;
  *format = PcmFormat{info.channels, 16, info.samplerate};
  if (info.channels <= 0 || info.frames < 0) {
    result = kWaveConvertFormat;
  } else if (CheckSoundFormat(*format) != 0) {
    result = kSoundBadFormat;
  } else {
    std::optional<size_t> bytes =
        CheckedMul(static_cast<size_t>(info.frames), static_cast<size_t>(format->BlockAlign()));
    // A file of 10000 bytes may decode to at most 640000 + 1048576 bytes. The checked product also
    // refuses a size that overflows.
    if (!bytes || *bytes > file.size() * 64 + (size_t{1} << 20)) {
      result = kWaveConvertFormat;  // more frames than any coding packs into the file
    } else {
      // Every coding is read as floating point, which holds 24-bit samples whole, and rounded
      // to 16 bits here: the library's own float-to-short path does not scale float files.
      std::vector<float> samples(*bytes / 2);
      sf_count_t got = sf_readf_float(sf, samples.data(), info.frames);
      if (got <= 0) {
        result = kWaveConvertRead;
      } else {
        // The output is sized from the frames actually read, which may be fewer than info.frames.
        pcm->resize(static_cast<size_t>(got) * format->BlockAlign());
        for (size_t i = 0; i < pcm->size() / 2; ++i) {
          // NaN becomes silence. A sample of 1.0 scales to 32768 and clamps to 32767, while -1.0
          // gives -32768.
          float x = std::isnan(samples[i]) ? 0.0f : samples[i] * 32768.0f;
          float v = std::nearbyint(std::clamp(x, -32768.0f, 32767.0f));
          StoreLe16(pcm->data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(v)));
        }
      }
    }
  }
  // The handle is closed on every path once the open has succeeded.
  sf_close(sf);
  return result;
}

// The result is a 44-byte header and the samples. 4000 sample bytes give a 4044-byte file whose
// RIFF size is 4036.
std::vector<uint8_t> MakePcmWave(const PcmFormat& format, std::span<const uint8_t> samples) {
  constexpr size_t kHeader = 44;
  std::vector<uint8_t> file(kHeader + samples.size());
  // The four zero bytes hold the RIFF size, which the next line fills in.
  std::memcpy(file.data(), "RIFF\0\0\0\0WAVEfmt ", 16);
  StoreLe32(&file[4], static_cast<uint32_t>(file.size() - 8));
  StoreLe32(&file[16], 16);
  StoreLe16(&file[20], kWaveTagPcm);
  StoreLe16(&file[22], static_cast<uint16_t>(format.channels));
  StoreLe32(&file[24], static_cast<uint32_t>(format.rate));
  StoreLe32(&file[28], static_cast<uint32_t>(format.BytesPerSecond()));
  StoreLe16(&file[32], static_cast<uint16_t>(format.BlockAlign()));
  StoreLe16(&file[34], static_cast<uint16_t>(format.bits));
  std::memcpy(&file[36], "data", 4);
  StoreLe32(&file[40], static_cast<uint32_t>(samples.size()));
  std::copy(samples.begin(), samples.end(), file.begin() + kHeader);
  return file;
}

// Accepts one or two channels, rates of 100 to 200000 Hz, and 8 or 16 bits.
int32_t CheckSoundFormat(const PcmFormat& format) {
  if (format.channels < 1 || format.channels > 2) return kSoundBadFormat;
  if (format.rate < kMinRate || format.rate > kMaxRate) return kSoundBadFormat;
  if (format.bits != 8 && format.bits != 16) return kSoundBadFormat;
  return 0;
}

// The result is truncated to whole milliseconds: 4000 bytes at 8000 bytes a second give 500. A
// zero rate or alignment returns 0 instead of dividing by zero.
int64_t LengthMs(uint64_t bytes, const PcmFormat& format) {
  uint64_t per_second = static_cast<uint64_t>(format.BlockAlign()) * format.rate;
  if (per_second == 0) return 0;
  return static_cast<int64_t>(bytes * 1000 / per_second);
}
