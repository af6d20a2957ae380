// The sound engine's frame-tick side: the sound tree and its records, the device, starting and
// ending the sound thread, the queue and the waits, stream voices, and the level conversions.
#include <cmath>
#include <vector>

#include "audio/sound.h"
#include "audio/wave.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "platform/platform.h"

namespace {

// The device refusals' texts, shown in a box titled "サウンド初期化エラー".
const char* DeviceFailureText(AudioDeviceResult result) {
  // Returns a fixed text for each refusal it names. kNoDriver, kOpened and anything unlisted fall
  // through to the missing-driver text.
  switch (result) {
    case AudioDeviceResult::kNoAggregation:
      return "このオブジェクトは集合体をサポートしません。";
    case AudioDeviceResult::kOutOfMemory:
      return "メモリ不足です。";
    case AudioDeviceResult::kInvalidParameter:
      return "無効なパラメータです。";
    case AudioDeviceResult::kAllocated:
      return "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれ"
             "ば"
             "終了させてください。";
    case AudioDeviceResult::kNoDriver:
    case AudioDeviceResult::kOpened:
      break;
  }
  return "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している"
         "必要があります。";
}

// Ends the sound thread: it stops every sound in its last pass. A virtual clock moves only when
// someone sleeps, so the passes are asked for rather than waited for.
void EndSoundThread(AudioState& audio) {
  // Without a started thread there is nothing to end. After a join the thread is no longer
  // joinable, so a second call, as from ~AudioState after StopSoundThread, returns at once.
  if (!audio.thread.joinable()) return;
  // quit is raised before the wait. The loop then ends only once thread_running drops, and join
  // follows.
  audio.quit = true;
  while (audio.thread_running) audio.device_platform->AwaitPacedPass();
  audio.thread.join();
}

void CloseDevice(AudioState& audio) {
  if (audio.device == nullptr) return;
  audio.device->CloseAudioDevice();
  // Nulling device makes a second close do nothing.
  audio.device = nullptr;
}

bool QueueFull(const SoundQueue& q) {
  // One slot always stays empty, so a full ring (tail one behind head) differs from an empty one.
  // The queue holds at most kSoundQueueSize - 1 entries.
  return (q.tail + 1) % kSoundQueueSize == q.head;
}

}  // namespace

// The sound tree calls ReleaseSoundRecord, with this AudioState as context, whenever it frees a
// node.
AudioState::AudioState() : sounds(ReleaseSoundRecord, this) {}

AudioState::~AudioState() {
  // The thread is ended before the device is closed, the same order StopSoundThread uses.
  EndSoundThread(*this);
  CloseDevice(*this);
}

void ReleaseSoundRecord(void* context, TreeNode& node) {
  auto* audio = static_cast<AudioState*>(context);
  SoundRecord* record = SoundOf(&node);
  if (record == nullptr) return;
  if (record->voice != kNoVoice) DestroyVoice(audio->mixer, record->voice);
  // Dropping the serial lets WaitForUnloaded return for a deleted node. Nulling the record keeps
  // SoundOf from handing out the freed pointer.
  audio->by_serial.erase(record->serial);
  delete record;
  node.record = nullptr;
}

TreeNode* CreateSound(Engine& engine, const std::string& path, bool is_group, int64_t order_key) {
  AudioState& audio = engine.audio;
  // A creation that fails changes nothing: it reports outside the lock.
  size_t slash = path.rfind('/');
  // For "S0/bgm" the parent is "S0". A path without a slash has no parent to check.
  std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
  if (!parent.empty() && FindNode(audio.sounds.root, parent, NodeKind::kSet) == nullptr) {
    // The missing-parent case goes straight to CreateNode, outside the lock and without a record,
    // so no serial is used.
    return CreateNode(engine, audio.sounds.root, path.c_str(), is_group, order_key);
  }
  // The record is made before the lock is taken. If CreateNode returns null, the unique_ptr frees
  // it and next_serial stays unchanged.
  auto record = std::make_unique<SoundRecord>();
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  TreeNode* node = CreateNode(engine, audio.sounds.root, path.c_str(), is_group, order_key);
  if (node == nullptr) return nullptr;
  record->serial = audio.next_serial++;
  // by_serial and the node's record are set in the same locked section, so any reader holding the
  // lock sees both or neither.
  audio.by_serial[record->serial] = node;
  node->record = record.release();
  return node;
}

void DeleteSound(Engine& engine, TreeNode* node) {
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  DeleteNode(engine.audio.sounds, node);
}

int CreateSoundRoot(Engine& engine) {
  // Returns 0 when the group S0 was created, 1 otherwise.
  return CreateSound(engine, "S0", true, 1) != nullptr ? 0 : 1;
}

int OpenSoundDevice(Engine& engine) {
  AudioState& audio = engine.audio;
  uint8_t mode = engine.core.project.sound_mode;
  audio.sound_on = false;
  // Mode 0 leaves sound off without opening a device. On a refusal, mode 2 ends startup with 1,
  // and any other mode carries on with sound off.
  if (mode == 0) return 0;
  int32_t rate = 0;
  // The platform pulls mixed samples through PullMixer, with the mixer as its argument, and
  // reports its output rate in rate.
  AudioDeviceResult result = engine.platform.OpenAudioDevice(PullMixer, &audio.mixer, &rate);
  if (result == AudioDeviceResult::kOpened) {
    audio.mixer.output_rate = rate;
    audio.device = &engine.platform;
    audio.sound_on = true;
    return 0;
  }
  ShowStartupMessage(engine, Utf8ToSjis("サウンド初期化エラー"), "%s",
                     {Utf8ToSjis(DeviceFailureText(result))});
  return mode == 2 ? 1 : 0;
}

int StartSoundThread(Engine& engine) {
  AudioState& audio = engine.audio;
  audio.device_platform = &engine.platform;
  audio.quit = false;
  // thread_running is set before the thread starts, so an EndSoundThread right after this still
  // waits. The thread runs even with sound off.
  audio.thread_running = true;
  audio.thread = std::thread(SoundThreadMain, &engine);
  if (!audio.sound_on) return 0;
  // The ROOT sound plays built-in silence at a whisper for the whole run, so that the device
  // never falls idle between sounds.
  TreeNode* root = CreateSound(engine, "ROOT", false, kRootSoundOrderKey);
  if (root == nullptr) return 1;
  const SoundRecord& sound = *SoundOf(root);
  // These three operations are queued in order and not waited for.
  EnqueueSoundOp(engine, sound, SoundOp::kVolumeNow, 2);
  EnqueueSoundOp(engine, sound, SoundOp::kLoad, 0, " ");
  EnqueueSoundOp(engine, sound, SoundOp::kPlay, 0);
  return 0;
}

void UpdateSoundSuspension(Engine& engine) {
  const DispatchState& d = engine.vm.dispatch;
  // background is true only when the main window is inactive and the project does not run while
  // inactive.
  engine.audio.background = !d.run_while_inactive && !d.main_window_active;
}

void StopSoundThread(Engine& engine) {
  EndSoundThread(engine.audio);
  CloseDevice(engine.audio);
  // The sound thread's failure box ended the run like a report with end value 1.
  if (engine.audio.failed) engine.core.error.stop_reported = true;
}

int32_t EnqueueSoundOp(Engine& engine, const SoundRecord& sound, SoundOp op, int32_t value,
                       std::string_view text) {
  SoundQueue& q = engine.audio.queue;
  {
    std::lock_guard<std::mutex> lock(engine.core.global_lock);
    // Only the slot write is under the lock. The full-queue report runs after the lock is
    // released.
    if (!QueueFull(q)) {
      uint32_t index = q.tail;
      SoundQueueEntry& e = q.entries[index];
      e.sound = sound.serial;
      e.op = op;
      // Text longer than 255 bytes is cut to its first 255.
      e.text.assign(text.substr(0, 255));
      e.value = value;
      e.done = false;
      q.tail = (q.tail + 1) % kSoundQueueSize;
      return static_cast<int32_t>(index);
    }
  }
  ReportErrorAt(engine, 110200, 0);
  return -1;
}

void WaitForSoundOp(Engine& engine, int32_t entry) {
  // -1 from a full queue means there is nothing to wait for.
  if (entry < 0) return;
  AudioState& audio = engine.audio;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(engine.core.global_lock);
      if (audio.queue.entries[static_cast<size_t>(entry)].done) return;
    }
    // Gives up without done when the thread is gone or an end is requested, so no wait outlives
    // the thread.
    if (!audio.thread_running || engine.core.error.end_request != 0) return;
    engine.platform.AwaitPacedPass();
  }
}

void RunSoundOp(Engine& engine, const SoundRecord& sound, SoundOp op, int32_t value,
                std::string_view text) {
  WaitForSoundOp(engine, EnqueueSoundOp(engine, sound, op, value, text));
}

void WaitForUnloaded(Engine& engine, uint64_t serial) {
  AudioState& audio = engine.audio;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(engine.core.global_lock);
      auto it = audio.by_serial.find(serial);
      // A serial missing from by_serial means its record was released, which counts as unloaded.
      if (it == audio.by_serial.end()) return;
      const SoundRecord& s = *SoundOf(it->second);
      // decoding must also be false, since the thread may still be working on the stream state
      // with the lock released.
      if (s.state == kSoundUnloaded && !s.decoding) return;
    }
    if (!audio.thread_running || engine.core.error.end_request != 0) return;
    engine.platform.AwaitPacedPass();
  }
}

bool SoundEnabled(const Engine& engine) {
  return engine.audio.sound_on;
}

std::string_view FirstSoundName(const Engine& engine) {
  const TreeNode* first = engine.audio.sounds.root.first_child;
  // Returns an empty view when the tree has no sounds. Otherwise the view points into the root's
  // first child's name.
  return first != nullptr ? std::string_view(first->name) : std::string_view();
}

VoiceId OpenStreamVoice(Engine& engine, int32_t rate, int32_t channels) {
  if (!engine.audio.sound_on) return kNoVoice;
  // With sound off, or a format CheckSoundFormat rejects at 16 bits, the result is kNoVoice.
  if (CheckSoundFormat(PcmFormat{channels, 16, rate}) != 0) return kNoVoice;
  return CreateStreamVoice(engine.audio.mixer, rate, channels);
}

size_t PushStreamVoice(Engine& engine, VoiceId voice, const int16_t* samples, size_t frames) {
  // These stream voice calls pass straight to the mixer and do not check sound_on.
  return PushVoiceFrames(engine.audio.mixer, voice, samples, frames);
}

void SetStreamVoiceVolume(Engine& engine, VoiceId voice, int32_t hundredths) {
  SetVoiceVolume(engine.audio.mixer, voice, hundredths);
}

uint64_t StreamVoicePosition(Engine& engine, VoiceId voice) {
  return VoiceFramesPlayed(engine.audio.mixer, voice);
}

void CloseStreamVoice(Engine& engine, VoiceId voice) {
  DestroyVoice(engine.audio.mixer, voice);
}

int32_t VolumeHundredths(int64_t volume) {
  if (volume <= 0) return kVolumeSilent;
  if (volume >= 256) return kVolumeFull;
  // For example, 128 gives 4000 x log10(0.5) = -1204.1, truncated to -1204. The result is then
  // kept no lower than kVolumeSilent.
  double level = 4000.0 * std::log10(static_cast<double>(volume) / 256.0);
  return std::max(kVolumeSilent, static_cast<int32_t>(level));
}

int32_t PanHundredths(int32_t pan) {
  // Out-of-range pans give 0. The distance to the nearer end sets the level: pan 128 gives -1204,
  // pan 384 gives +1204, and 256 gives kVolumeFull.
  if (pan < 0 || pan > 512) return 0;
  int32_t c = pan <= 256 ? pan : 512 - pan;
  int32_t attenuation = VolumeHundredths(c);
  return pan <= 256 ? attenuation : -attenuation;
}

int32_t FrequencyRate(int32_t rate, int32_t factor) {
  if (factor < 0 || factor > 512) factor = 256;
  // The factor moves the rate by up to half either way: for 44100, factor 512 gives 66150, 0 gives
  // 22050, and 256 keeps the rate. The int64 product avoids int32 overflow.
  return static_cast<int32_t>(rate + int64_t{factor - 256} * (rate / 2) / 256);
}
