// vorbisfile over bytes in memory.
#include "audio/ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// Per-open state handed to vorbisfile as the callback source. bytes is only viewed, not owned, and
// pos is the read cursor that the three callbacks share.
struct OggState {
  OggVorbis_File file{};
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  // Bytes per frame, used by ReadOgg for rounding. OpenOgg replaces it with the opened format's
  // value.
  int32_t block_align = 4;
};

namespace {

// Copies whole items only, so left / size rounds down. At the end of the bytes it returns 0, which
// vorbisfile reads as end of file.
size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
  auto* s = static_cast<OggState*>(source);
  if (size == 0) return 0;
  size_t left = s->bytes.size() - s->pos;
  size_t n = std::min(count, left / size);
  std::memcpy(ptr, s->bytes.data() + s->pos, n * size);
  s->pos += n * size;
  return n;
}

// A whence other than SEEK_CUR or SEEK_END counts from the start. A target outside 0 to the byte
// count returns -1 and leaves pos unchanged.
int OggSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<OggState*>(source);
  int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(s->pos)
                 : whence == SEEK_END ? static_cast<int64_t>(s->bytes.size())
                                      : 0;
  int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(s->bytes.size())) return -1;
  s->pos = static_cast<size_t>(to);
  return 0;
}

long OggTell(void* source) {
  return static_cast<long>(static_cast<OggState*>(source)->pos);
}

}  // namespace

OggDecoder::OggDecoder() = default;
OggDecoder::~OggDecoder() {
  CloseOgg(*this);
}

int32_t OpenOgg(OggDecoder& decoder, std::span<const uint8_t> bytes, PcmFormat* format,
                int64_t* total_frames) {
  // Closing first means a failed open leaves the decoder closed, not holding an older stream.
  CloseOgg(decoder);
  auto state = std::make_unique<OggState>();
  state->bytes = bytes;
  // There is no close callback, because the bytes belong to the caller.
  ov_callbacks callbacks{OggRead, OggSeek, nullptr, OggTell};
  if (ov_open_callbacks(state.get(), &state->file, nullptr, 0, callbacks) != 0) {
    return kOggNotVorbis;
  }
  int32_t result = 0;
  vorbis_info* info = nullptr;
  if (ov_seekable(&state->file) == 0) {
    result = kOggNotSeekable;
  } else if (ov_streams(&state->file) != 1) {
    result = kOggChained;
  } else if ((info = ov_info(&state->file, -1)) == nullptr || info->channels < 1 ||
             info->rate <= 0) {
    result = kOggNoInfo;
  }
  // Each refusal after a successful open clears the vorbisfile handle before the state is freed.
  if (result != 0) {
    ov_clear(&state->file);
    return result;
  }
  *format = PcmFormat{info->channels, 16, static_cast<int32_t>(info->rate)};
  ogg_int64_t frames = ov_pcm_total(&state->file, -1);
  *total_frames = frames < 0 ? 0 : frames;
  state->block_align = format->BlockAlign();
  // The decoder takes the state only once every check has passed.
  decoder.state = std::move(state);
  return 0;
}

void CloseOgg(OggDecoder& decoder) {
  if (decoder.state) ov_clear(&decoder.state->file);
  decoder.state.reset();
}

bool OggOpen(const OggDecoder& decoder) {
  return decoder.state != nullptr;
}

int32_t SeekOgg(OggDecoder& decoder, int64_t frame) {
  if (!decoder.state) return kOggSeek;
  return ov_pcm_seek(&decoder.state->file, frame) == 0 ? 0 : kOggSeek;
}

int32_t ReadOgg(OggDecoder& decoder, std::span<uint8_t> out, size_t* got) {
  *got = 0;
  if (!decoder.state) return kOggOpen;
  OggState& s = *decoder.state;
  // Rounds down to whole frames: 4099 bytes with 4-byte frames asks for 4096.
  size_t want = out.size() - out.size() % static_cast<size_t>(s.block_align);
  while (*got < want) {
    int section = 0;
    // Asks for 16-bit signed little-endian samples. ov_read may return fewer bytes than asked, so
    // the loop repeats until want is reached or the stream ends.
    long n = ov_read(&s.file, reinterpret_cast<char*>(out.data() + *got),
                     static_cast<int>(want - *got), 0, 2, 1, &section);
    if (n == 0) break;
    // An error return keeps in *got the bytes decoded before it.
    if (n == OV_HOLE) return kOggHole;
    if (n < 0) return kOggBadLink;
    *got += static_cast<size_t>(n);
  }
  return 0;
}
