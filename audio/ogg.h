// Ogg Vorbis from memory through vorbisfile: one logical stream, sample-exact seeks, 16-bit
// signed little-endian output. A decoder stays open between refills of its sound.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "audio/mixer.h"

// Refusals and failures, as the sound thread reports them (negated).
enum OggError : int32_t {
  kOggNotVorbis = -1030,  // not recognised as Ogg Vorbis
  kOggNotSeekable = -1040,
  kOggChained = -1045,  // more than one logical stream
  kOggNoInfo = -1050,
  kOggOpen = -3010,
  kOggSeek = -3020,
  kOggHole = -90001,  // a hole in the data
  kOggBadLink = -90002,
};

struct OggState;

struct OggDecoder {
  OggDecoder();
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  std::unique_ptr<OggState> state;  // null while closed
};

// Opens the stream over bytes, which must outlive the decoder's use. 0 or an OggError; format
// and total frames are filled on success.
int32_t OpenOgg(OggDecoder& decoder, std::span<const uint8_t> bytes, PcmFormat* format,
                int64_t* total_frames);
void CloseOgg(OggDecoder& decoder);
bool OggOpen(const OggDecoder& decoder);
// Moves to a frame. 0 or kOggSeek.
int32_t SeekOgg(OggDecoder& decoder, int64_t frame);
// Decodes up to out.size() bytes of whole frames; *got = 0 at the end. 0 or an OggError.
int32_t ReadOgg(OggDecoder& decoder, std::span<uint8_t> out, size_t* got);
