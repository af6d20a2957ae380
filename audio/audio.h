// Public interface of the sound engine: the sound tree and its records, the operation queue and
// the sound thread, the mixer behind the platform's sound device, stream voices for movie sound,
// and the sound commands.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "audio/mixer.h"
#include "graphics/tree.h"

struct Engine;
class Platform;

// Operation codes of the sound queue.
enum class SoundOp : uint8_t {
  kLoad = 1,         // text: file name; stop and unload first, then read and open the file
  kPlay = 2,         // value: fade-in time (ms)
  kPause = 3,        // value: 1 pauses, 0 resumes
  kStop = 4,         // value: fade-out time (ms)
  kVolumeNow = 5,    // value: 0-256, at once
  kFadeTarget = 6,   // value: 0-256, reached by the next play
  kLoopCount = 7,    // value: 0 = endless
  kEndPosition = 8,  // value: ms
  kStartPosition = 9,
  kLoopStart = 10,
  kPan = 11,        // value: 0-512
  kFrequency = 12,  // value: 0-512
  kNothing = 13,    // no effect
  kUnload = 14,     // stop and release everything
};

// One queued operation. The sound is named by its record's serial number, so an entry whose
// node was deleted meanwhile finds nothing instead of a freed node.
struct SoundQueueEntry {
  uint64_t sound = 0;  // SoundRecord::serial
  SoundOp op = SoundOp::kNothing;
  std::string text;  // at most 255 bytes
  int32_t value = 0;
  bool done = false;
};

constexpr size_t kSoundQueueSize = 1024;

// The ring of operations; head == tail is empty, and one entry always stays free so that a full
// queue never overwrites an entry the sound thread has not executed.
struct SoundQueue {
  std::array<SoundQueueEntry, kSoundQueueSize> entries;
  uint32_t head = 0;  // next entry for the sound thread
  uint32_t tail = 0;  // next free entry
};

// Test hooks of the sound thread.
struct SoundThreadHooks {
  std::atomic<bool> hold_operations{false};  // passes leave the queue alone (fills it in tests)
};

// State of the sound engine. Records, the tree and the queue are shared by the frame-tick
// thread and the sound thread under the global lock; the mixer has a lock of its own.
struct AudioState {
  AudioState();
  ~AudioState();
  AudioState(const AudioState&) = delete;
  AudioState& operator=(const AudioState&) = delete;

  bool sound_on = false;  // the device opened (set at start-up, before the sound thread runs)
  Mixer mixer;            // voices, read by the device's pull
  SoundQueue queue;       // (global lock)
  std::unordered_map<uint64_t, TreeNode*> by_serial;  // live sound nodes (global lock)
  uint64_t next_serial = 1;                           // (global lock)
  std::string base_path = "S0";  // base of relative sound paths (frame-tick thread)
  std::thread thread;
  std::atomic<bool> thread_running{false};  // the sound thread has not ended
  std::atomic<bool> quit{false};            // the sound thread ends after its pass
  std::atomic<bool> failed{false};          // the sound thread ended on a failure (exit status 1)
  // The main window is inactive while threads do not run in the background (published by the
  // frame tick; the sound thread pauses every sound while it is set or the engine is frozen).
  std::atomic<bool> background{false};
  bool sounds_suspended = false;        // every sound was paused for suspension (sound thread)
  Platform* device = nullptr;           // the platform whose device is open (closed at shutdown)
  Platform* device_platform = nullptr;  // the platform the sound thread's passes are paced by
  SoundThreadHooks hooks;
  // The sound tree. Declared last so that it goes first, while the mixer its records' voices
  // live in still exists.
  NodeTree sounds;
};

// --- start-up, frame tick and shutdown ---------------------------------------------------

// Creates the sound root with the group S0 (order key 1). 0 or nonzero after reporting.
int CreateSoundRoot(Engine& engine);

// Opens the sound device when the project asks for sound. A device that refuses shows the
// reason in a message box; then sound is off for the run, or start-up fails (nonzero) when the
// project requires sound.
int OpenSoundDevice(Engine& engine);

// Starts the sound thread and, with sound on, the ROOT sound that keeps the device busy.
// 0 or nonzero after reporting.
int StartSoundThread(Engine& engine);

// Publishes whether sounds pause for the main window's inactivity (frame tick).
void UpdateSoundSuspension(Engine& engine);

// Ends the sound thread (after it stopped every sound) and closes the sound device.
void StopSoundThread(Engine& engine);

// --- system values ---------------------------------------------------------------------------

bool SoundEnabled(const Engine& engine);
// The name of the first node under the sound root (S0), empty when there is none.
std::string_view FirstSoundName(const Engine& engine);

// --- stream voices (movie sound) ---------------------------------------------------------------

// A voice fed with pushed 16-bit PCM, mixed like every sound; kNoVoice when sound is off or the
// format is not 1-2 channels at 100-200 000 Hz.
VoiceId OpenStreamVoice(Engine& engine, int32_t rate, int32_t channels);
// Appends up to frames interleaved frames without waiting; returns how many were taken (at most
// one second is held).
size_t PushStreamVoice(Engine& engine, VoiceId voice, const int16_t* samples, size_t frames);
// Volume in hundredths of a decibel (0 full, -10000 silent).
void SetStreamVoiceVolume(Engine& engine, VoiceId voice, int32_t hundredths);
// Frames of the stream played so far.
uint64_t StreamVoicePosition(Engine& engine, VoiceId voice);
void CloseStreamVoice(Engine& engine, VoiceId voice);

// --- commands ----------------------------------------------------------------------------------

int8_t CmdSound(Engine& engine);
int8_t CmdSoundDelete(Engine& engine);
int8_t CmdSoundInfo(Engine& engine);
