// Local header of the sound engine: the sound record, queue access and the sound thread's
// operations, shared by the engine, the thread and the commands.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/ogg.h"

// Sound states.
enum SoundStateCode : uint8_t {
  kSoundUnloaded = 0,
  kSoundStopped = 1,   // loaded, not playing
  kSoundFading = 2,    // playing, a fade in progress
  kSoundPlaying = 3,   // playing at its target volume
  kSoundStopping = 4,  // fading out towards stop
};

// Decoder kinds and data kinds.
enum SoundDecoder : uint8_t { kDecoderNone = 0, kDecoderOgg = 1, kDecoderWave = 2 };
enum SoundDataKind : uint8_t { kDataPcm = 0, kDataOgg = 1, kDataConverted = 2 };

constexpr int64_t kRootSoundOrderKey = 999999999;  // the ROOT sound: built-in silence
constexpr size_t kMaxSoundFileName = 260;
constexpr size_t kDecodePiece = 4096;          // bytes decoded at a time
constexpr int32_t kSoundReported = INT32_MIN;  // a failure already reported by the file reader

// One sound or group. The fields above the stream state are shared with the frame-tick thread
// under the global lock; the stream state belongs to the sound thread, which reads, converts
// and decodes outside the lock (the frame-tick thread never touches it, and a node is deleted
// only once its sound is unloaded).
struct SoundRecord {
  uint64_t serial = 0;    // names the sound in queue entries
  std::string file_name;  // at most 260 bytes
  uint8_t decoder_kind = kDecoderNone;
  uint8_t enabled = 1;  // 0 in a group silences everything below it
  uint8_t data_kind = kDataPcm;
  uint8_t state = kSoundUnloaded;
  uint8_t paused = 0;      // set and cleared by the pause operation
  int32_t loop_count = 0;  // requested; 0 = endless
  int32_t loops_left = 0;  // repetitions the decoder still plays; 0 = endless
  int32_t loops_done = 0;
  uint64_t played_bytes = 0;  // position since the last (re)start, in bytes of the format
  int64_t length_ms = 0;
  int32_t start_ms = 0;
  int32_t loop_start_ms = 0;
  int32_t end_ms = 0;
  bool loop_in_force = false;  // the decoder wrapped: the position step uses these
  int32_t loop_start_in_force = 0;
  int32_t loop_end_in_force = 0;
  uint32_t paused_at = 0;   // system ms when the voice was held
  bool voice_held = false;  // paused (by the pause flags or suspension) while playing
  int32_t pan = 256;        // 0-512, 256 = centre
  int32_t frequency = 256;  // 0-512, 256 = normal speed
  int32_t volume = 256;     // current, 0-256
  int32_t fade_from = 256;
  int32_t target = 256;
  int32_t previous_target = 256;
  int32_t fade_time = 0;  // ms
  int64_t fade_rate = 0;  // volume x 1024 per ms
  uint32_t fade_start = 0;
  uint32_t fade_finished = 0;
  PcmFormat format{0, 0, 0};  // of the data the voice plays (zero until loaded)
  uint16_t format_tag = 0;    // as stored in the file (1 = PCM)
  uint64_t bytes_per_second = 0;
  uint64_t data_bytes = 0;  // of the whole decoded sound (the end of the data)
  VoiceId voice = kNoVoice;
  size_t buffer_size = 0;  // one second of the format
  size_t last_cursor = 0;  // the voice's play cursor at the last position step

  bool decoding = false;  // the sound thread works on the stream state with the lock released

  // --- stream state (sound thread) ---
  uint8_t next_half = 1;       // 1: the cursor is in the first half, the second is filled next
  uint64_t decoder_pos = 0;    // Ogg: frame of the stream; WAVE: byte of the sample data
  std::vector<uint8_t> carry;  // decoded bytes that did not fit the last half
  std::vector<uint8_t> data;   // the file, or the converted samples
  size_t data_offset = 0;      // of the sample data in data (WAVE)
  size_t data_size = 0;
  OggDecoder ogg;
};

inline SoundRecord* SoundOf(const TreeNode* node) {
  return node != nullptr ? static_cast<SoundRecord*>(node->record) : nullptr;
}

// Releases a sound node's record (and its voice) when the tree frees the node.
void ReleaseSoundRecord(void* context, TreeNode& node);

// Creates the node at path (order key 1) with a new record, under the global lock. Null after
// reporting (a missing parent group: 100230).
TreeNode* CreateSound(Engine& engine, const std::string& path, bool is_group, int64_t order_key);

// Deletes a node and everything below it under the global lock.
void DeleteSound(Engine& engine, TreeNode* node);

// Queues an operation. Returns the entry index, or -1 when the queue is full (110200 reported;
// nothing queued is overwritten).
int32_t EnqueueSoundOp(Engine& engine, const SoundRecord& sound, SoundOp op, int32_t value,
                       std::string_view text = {});
// Waits until the entry is done, the sound thread has ended or the end request is up.
void WaitForSoundOp(Engine& engine, int32_t entry);
// Queues and waits.
void RunSoundOp(Engine& engine, const SoundRecord& sound, SoundOp op, int32_t value,
                std::string_view text = {});
// Waits until the sound's state is 0 (or its node is gone), or the thread ended or the end
// request is up.
void WaitForUnloaded(Engine& engine, uint64_t serial);

// The sound thread's body.
void SoundThreadMain(Engine* engine);

// The volume in hundredths of a decibel of a volume 0-256: 4000 x log10(v / 256), at least
// -10000.
int32_t VolumeHundredths(int64_t volume);
// The pan in hundredths of a decibel of a pan 0-512 (positive attenuates the left channel).
int32_t PanHundredths(int32_t pan);
// The rate a sound of rate frames a second is read at with frequency factor f.
int32_t FrequencyRate(int32_t rate, int32_t factor);
