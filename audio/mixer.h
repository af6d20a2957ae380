// The mixer: the engine's sound buffers ("voices") and their sum on the output device. A voice is
// a ring of PCM in its file's format that the sound thread fills half by half, or a stream fed by
// pushes (movie sound); the mixer reads each at its own rate through a band-limited polyphase
// resampler and adds it, with a per-channel gain from its volume and pan in hundredths of a
// decibel, into 16-bit stereo. The mixer has a lock of its own and never takes the global lock:
// the device's pull runs on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The sample format of a voice.
struct PcmFormat {
  int32_t channels = 2;  // 1 or 2
  int32_t bits = 16;     // 8 (unsigned, silence 0x80) or 16 (signed little-endian)
  int32_t rate = 44100;  // frames a second
  int32_t BlockAlign() const { return channels * bits / 8; }
  int32_t BytesPerSecond() const { return rate * BlockAlign(); }
};

// A voice of a mixer; 0 is "none".
using VoiceId = uint32_t;
constexpr VoiceId kNoVoice = 0;

// Silence and full volume in hundredths of a decibel.
constexpr int32_t kVolumeSilent = -10000;
constexpr int32_t kVolumeFull = 0;

// The windowed-sinc table of one cutoff: phases x taps coefficients in 1/32768, each phase
// summing to exactly 32768.
struct ResampleKernel {
  int32_t half = 0;  // taps on each side of the read position
  int32_t taps = 0;  // 2 * half rounded up to a multiple of 8 (the padding is zero)
  std::vector<int16_t> coeffs;
};

struct Voice;

struct Mixer {
  Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;
  ~Mixer();

  std::mutex lock;  // voices, their rings and parameters (sound thread, pushers, device)
  int32_t output_rate = 44100;  // the device's rate (set before the device starts pulling)
  VoiceId next_id = 1;
  std::map<VoiceId, std::unique_ptr<Voice>> voices;
  // Kernels by half width (cutoffs below 1 widen the kernel); built on first use and kept.
  std::map<int64_t, std::unique_ptr<ResampleKernel>> kernels;
  std::vector<float> sum;        // one block of the stereo sum (device thread)
  std::vector<int16_t> scratch;  // one voice's source frames, channel after channel (device thread)
};

// --- ring voices (the sound thread's buffers) ---------------------------------------------

// Creates a stopped voice with a ring of ring_bytes (rounded down to whole frames) filled with
// the format's silence. kNoVoice for a format the mixer cannot play or an empty ring.
VoiceId CreateVoice(Mixer& mixer, const PcmFormat& format, size_t ring_bytes);
void DestroyVoice(Mixer& mixer, VoiceId voice);
// Copies bytes into the ring at offset (wrapping). False for an unknown voice.
bool WriteVoice(Mixer& mixer, VoiceId voice, size_t offset, std::span<const uint8_t> bytes);
// Starts (looping over the ring) or stops the voice; the cursor stays where it is.
bool PlayVoice(Mixer& mixer, VoiceId voice, bool play);
// Moves the play cursor to a byte offset of the ring.
bool SetVoiceCursor(Mixer& mixer, VoiceId voice, size_t offset);
// The play cursor as a byte offset of the ring; false for an unknown voice.
bool VoiceCursor(Mixer& mixer, VoiceId voice, size_t* offset);
// Volume 0 down to -10000 (silent) and pan -10000 (right silent) to 10000 (left silent), both in
// hundredths of a decibel, take effect within the next mixed block; frequency in frames a second
// (the source is read at that rate).
bool SetVoiceVolume(Mixer& mixer, VoiceId voice, int32_t hundredths);
bool SetVoicePan(Mixer& mixer, VoiceId voice, int32_t hundredths);
bool SetVoiceFrequency(Mixer& mixer, VoiceId voice, int32_t rate);
// The sample frame at the play cursor: levels[c] is the absolute value of channel c's sample
// (8-bit samples measured from 128); false for an unknown voice.
bool VoiceFrameLevels(Mixer& mixer, VoiceId voice, int32_t levels[2]);

// --- stream voices (pushed PCM) -------------------------------------------------------------

// A playing voice that reads 16-bit frames pushed by PushVoiceFrames and plays silence without
// moving on while none are waiting. Holds up to one second.
VoiceId CreateStreamVoice(Mixer& mixer, int32_t rate, int32_t channels);
// Appends up to frames frames (interleaved) without waiting; returns how many were taken.
size_t PushVoiceFrames(Mixer& mixer, VoiceId voice, const int16_t* samples, size_t frames);
// Frames of the stream played so far.
uint64_t VoiceFramesPlayed(Mixer& mixer, VoiceId voice);

// --- the device side --------------------------------------------------------------------------

// Mixes frames stereo frames into out (interleaved, saturated to 16 bits). One voice at full
// volume, centred, at the output rate is copied bit for bit.
void MixVoices(Mixer& mixer, int16_t* out, size_t frames);
// The device's pull callback: context is the Mixer.
void PullMixer(void* context, int16_t* out, size_t frames);

// The gain of a channel whose attenuation is a hundredths of a decibel (0 at a >= 10000).
float GainOfAttenuation(int32_t a);
