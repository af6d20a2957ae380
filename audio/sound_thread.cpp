// The sound thread: passes over the queue and the sound tree under the global lock, the
// operations, loading, and the fade, position and refill steps. Reading files, converting and
// decoding run with the lock released: they touch only a record's stream state, which nothing
// else uses, and a sound being decoded is never deleted (deletion waits for it).
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/sound.h"
#include "audio/wave.h"
#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "storage/files.h"

namespace {

constexpr uint32_t kIdleSleepMs = 20;     // between passes while the queue is empty
constexpr uint32_t kBusySleepMs = 3;      // while operations wait
constexpr size_t kOggShortestPiece = 32;  // a shorter Ogg piece counts as the end of the data

// Failures of the buffer and play calls, reported like decoder errors.
constexpr int32_t kNoBuffer = -330;
constexpr int32_t kFileNotFound = -1020;

// One pass: the engine, the global lock it holds, and the time it started.
struct Pass {
  Engine& engine;
  std::unique_lock<std::mutex>& held;
  uint32_t now;
};

// --- the error box ---------------------------------------------------------------------------

struct ErrorText {
  std::initializer_list<int32_t> codes;
  const char* text;
};

const ErrorText kErrorTexts[] = {
    {{90001, 90002}, "エラー番号：%d\n\noggデコードエラーです。"},
    {{3050}, "エラー番号：%d\n\nサウンドバッファをアンロックできませんでした。"},
    {{3040}, "エラー番号：%d\n\nサウンドバッファをロックできませんでした。"},
    {{3030}, "エラー番号：%d\n\nサウンドバッファに書き込みできませんでした。"},
    {{3020, 2020}, "エラー番号：%d\n\noggファイルをシークできませんでした。"},
    {{3010, 2010}, "エラー番号：%d\n\noggファイルを正しく開けませんでした。"},
    {{1120}, "エラー番号：%d\n\nDirectSoundバッファ作成エラーです。"},
    {{1090, 1070}, "エラー番号：%d\n\nDirectSoundバッファが確保できませんでした。"},
    {{1080, 1060}, "エラー番号：%d\n\nDirectSoundバッファエラーです。"},
    {{1050}, "エラー番号：%d\n\noggファイルの詳細を取得できませんでした。"},
    {{1040}, "エラー番号：%d\n\nシークできないoggファイルでした。"},
    {{1030}, "エラー番号：%d\n\noggファイルとして正しく認識できませんでした。"},
    {{1020}, "エラー番号：%d\n\nファイルが開けませんでした。"},
    {{1010, 430, 410, 330, 310, 1}, "エラー番号：%d\n\nサウンドバッファがありませんでした。"},
    {{440, 120, 110}, "エラー番号：%d\n\nサウンド再生エラーです。"},
    {{420, 340, 320}, "エラー番号：%d\n\nサウンド再生位置取得エラーです。"},
};

constexpr const char* kInternalErrorText =
    "エラー番号：%d\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\nこのエラーが"
    "発生した場合、宜しければエラー番号と一緒に\nシステム制作者までご報告いただけますと非常に助かり"
    "ます。";
constexpr const char* kChainedOggText = "複数曲連結OGGには対応していません。";

// Shows the "DEBUG Message" box for a failure (negative code) and ends the run with status 1.
void ReportSoundFailure(Engine& engine, int32_t failure) {
  if (failure != kSoundReported) {
    int32_t n = -failure;
    const char* format = kInternalErrorText;
    for (const ErrorText& e : kErrorTexts) {
      if (std::find(e.codes.begin(), e.codes.end(), n) != e.codes.end()) format = e.text;
    }
    MessageBoxDesc box;
    box.caption = "DEBUG Message";
    box.text = n == 1045 ? Utf8ToSjis(kChainedOggText)
                         : FormatSafe(Utf8ToSjis(format), {int64_t{n}}, 1024);
    engine.platform.ShowMessageBox(box);
  }
  engine.audio.failed = true;
  engine.core.error.end_request = 1;
}

// --- tree walks ------------------------------------------------------------------------------

// The node after node in a depth-first walk of the subtree of top (null at its end).
TreeNode* NextInSubtree(TreeNode* node, const TreeNode* top) {
  if (node->first_child != nullptr) return node->first_child;
  while (node != top) {
    if (node->next_sibling != nullptr) return node->next_sibling;
    node = node->parent;
  }
  return nullptr;
}

template <typename F>
void ForEachSound(TreeNode* top, F f) {
  for (TreeNode* n = top; n != nullptr; n = NextInSubtree(n, top)) {
    if (n->is_set == 0 && SoundOf(n) != nullptr) f(n, *SoundOf(n));
  }
}

// --- voice parameters ------------------------------------------------------------------------

// The sound's volume times each enclosing group's factor (its volume, or 0 when disabled).
int64_t EffectiveVolume(const TreeNode* node) {
  int64_t volume = SoundOf(node)->volume;
  for (const TreeNode* p = node->parent; p != nullptr; p = p->parent) {
    const SoundRecord* group = SoundOf(p);
    if (group != nullptr) volume = volume * (group->enabled != 0 ? group->volume : 0) / 256;
  }
  return volume;
}

void ApplyVolume(Pass& p, TreeNode* node) {
  ForEachSound(node, [&](TreeNode* n, SoundRecord& s) {
    if (s.voice != kNoVoice) {
      SetVoiceVolume(p.engine.audio.mixer, s.voice, VolumeHundredths(EffectiveVolume(n)));
    }
  });
}

int64_t MsToFrames(int64_t ms, const PcmFormat& f) {
  return ms * f.rate / 1000;
}

uint64_t MsToBytes(int64_t ms, const PcmFormat& f) {
  return static_cast<uint64_t>(MsToFrames(ms, f)) * static_cast<uint64_t>(f.BlockAlign());
}

// The byte position of an end position. An end at the length (the default) is the end of the
// data itself: the length in whole milliseconds falls short of the last samples, which a loop
// would otherwise skip at every repetition and a last repetition would lose.
uint64_t EndBytes(const SoundRecord& s, int32_t end_ms) {
  return end_ms >= s.length_ms ? s.data_bytes : std::min(MsToBytes(end_ms, s.format), s.data_bytes);
}

// --- loading ---------------------------------------------------------------------------------

// Half a second of silence: mono 8-bit 8000 Hz PCM, 4000 samples of 128.
std::vector<uint8_t> BuiltInSilence() {
  const std::vector<uint8_t> samples(4000, 0x80);
  return MakePcmWave(PcmFormat{1, 8, 8000}, samples);
}

// What a load found out, stored into the record under the lock.
struct LoadedFormat {
  PcmFormat format;
  uint16_t format_tag = kWaveTagPcm;
  uint8_t data_kind = kDataPcm;
  int64_t length_ms = 0;
  uint64_t data_bytes = 0;  // of the whole decoded sound
};

// Reads a sound file through the file sources (the frame-tick thread waits meanwhile).
int32_t ReadSoundFile(Engine& engine, const std::string& name, std::vector<uint8_t>* data) {
  FileLocation location;
  std::string found;
  if (LocateSound(engine, location, name, &found) <= 0) return kFileNotFound;
  return ReadLocatedFile(engine, location, found, *data) == 0 ? 0 : kSoundReported;
}

int32_t OpenOggData(SoundRecord& s, LoadedFormat* out) {
  int64_t frames = 0;
  int32_t r = OpenOgg(s.ogg, s.data, &out->format, &frames);
  if (r != 0) return r;
  if (CheckSoundFormat(out->format) != 0) return kSoundBadFormat;
  out->data_kind = kDataOgg;
  out->length_ms = frames * 1000 / out->format.rate;
  out->data_bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(out->format.BlockAlign());
  return 0;
}

int32_t OpenWaveData(SoundRecord& s, LoadedFormat* out) {
  WaveFile wave;
  int32_t r = ParseWave(s.data, &wave);
  if (r != 0) return r;
  out->format_tag = wave.format_tag;
  if (WaveIsPlainPcm(wave)) {
    out->format = PcmFormat{wave.channels, wave.bits, static_cast<int32_t>(wave.rate)};
    if (wave.rate > INT32_MAX || CheckSoundFormat(out->format) != 0 ||
        wave.block_align != out->format.BlockAlign()) {
      return kSoundBadFormat;
    }
    s.data_offset = wave.data_offset;
    s.data_size = wave.data_size;
    out->data_kind = kDataPcm;
  } else {
    std::vector<uint8_t> pcm;
    r = ConvertWave(s.data, &out->format, &pcm);
    if (r != 0) return r;
    s.data = std::move(pcm);
    s.data_offset = 0;
    s.data_size = s.data.size();
    out->data_kind = kDataConverted;
  }
  out->length_ms = LengthMs(s.data_size, out->format);
  out->data_bytes = s.data_size;
  return 0;
}

void ReleaseStream(Pass& p, SoundRecord& s) {
  if (s.voice != kNoVoice) DestroyVoice(p.engine.audio.mixer, s.voice);
  s.voice = kNoVoice;
  CloseOgg(s.ogg);
  std::vector<uint8_t>().swap(s.data);
  std::vector<uint8_t>().swap(s.carry);
  s.data_offset = s.data_size = 0;
  s.decoder_pos = 0;
}

void Unload(Pass& p, SoundRecord& s) {
  ReleaseStream(p, s);
  s.state = kSoundUnloaded;
  s.voice_held = false;
  s.played_bytes = 0;
  s.loops_done = 0;
  s.loop_in_force = false;
}

// Reads and opens the sound's file (ROOT: the built-in silence) and creates its voice; state 1.
int32_t LoadSound(Pass& p, TreeNode* node, SoundRecord& s) {
  bool root = node->order_key == kRootSoundOrderKey;
  if (root) s.decoder_kind = kDecoderWave;
  uint8_t decoder = s.decoder_kind;
  std::string name = s.file_name;
  LoadedFormat loaded;
  VoiceId voice = kNoVoice;
  s.decoding = true;
  p.held.unlock();
  int32_t r = 0;
  if (root) {
    s.data = BuiltInSilence();
  } else {
    r = ReadSoundFile(p.engine, name, &s.data);
  }
  if (r == 0) r = decoder == kDecoderOgg ? OpenOggData(s, &loaded) : OpenWaveData(s, &loaded);
  if (r == 0) {
    voice = CreateVoice(p.engine.audio.mixer, loaded.format,
                        static_cast<size_t>(loaded.format.BytesPerSecond()));
    if (voice == kNoVoice) r = kSoundBadFormat;
  }
  p.held.lock();
  s.decoding = false;
  if (r != 0) {
    ReleaseStream(p, s);
    return r;
  }
  s.voice = voice;
  s.format = loaded.format;
  s.format_tag = loaded.format_tag;
  s.data_kind = loaded.data_kind;
  s.length_ms = loaded.length_ms;
  s.end_ms = static_cast<int32_t>(std::min<int64_t>(loaded.length_ms, INT32_MAX));
  s.data_bytes = loaded.data_bytes;
  s.bytes_per_second = static_cast<uint64_t>(loaded.format.BytesPerSecond());
  s.buffer_size = static_cast<size_t>(s.bytes_per_second);
  s.last_cursor = 0;
  s.state = kSoundStopped;
  return 0;
}

// --- decoding into the voice -----------------------------------------------------------------

// Moves the decoder to ms (a loop start or the start position). 0 or kOggSeek.
int32_t SeekDecoder(SoundRecord& s, int64_t ms) {
  int64_t frame = MsToFrames(ms, s.format);
  if (s.decoder_kind == kDecoderOgg) {
    // A decoder already there (a fresh one at 0) is not moved: a seek reads around the file.
    if (s.decoder_pos == static_cast<uint64_t>(frame)) return 0;
    if (SeekOgg(s.ogg, frame) != 0) return kOggSeek;
    s.decoder_pos = static_cast<uint64_t>(frame);
  } else {
    s.decoder_pos =
        std::min<uint64_t>(static_cast<uint64_t>(frame) * s.format.BlockAlign(), s.data_size);
  }
  return 0;
}

// Decodes the next piece (at most 4096 bytes, not past the end position) into piece. 0 or a
// decoder failure; *got = 0 at the end of the data.
int32_t DecodePiece(SoundRecord& s, uint8_t* piece, size_t* got) {
  *got = 0;
  auto align = static_cast<uint64_t>(s.format.BlockAlign());
  uint64_t end = EndBytes(s, s.end_ms);
  bool ogg = s.decoder_kind == kDecoderOgg;
  uint64_t at = ogg ? s.decoder_pos * align : s.decoder_pos;
  uint64_t limit = end > at ? std::min<uint64_t>(end - at, kDecodePiece) : 0;
  limit -= limit % align;
  if (ogg && limit < kOggShortestPiece) limit = 0;
  if (limit == 0) return 0;
  if (ogg) {
    int32_t r = ReadOgg(s.ogg, std::span<uint8_t>(piece, limit), got);
    s.decoder_pos += *got / align;
    return r;
  }
  std::memcpy(piece, s.data.data() + s.data_offset + at, limit);
  s.decoder_pos += limit;
  *got = limit;
  return 0;
}

// Fills bytes of the voice's ring from offset: carried bytes, then decoded pieces; at the end of
// the data either silence (last repetition) or a jump back to the loop start. Runs unlocked.
int32_t FillHalf(Pass& p, SoundRecord& s, size_t offset, size_t bytes) {
  std::vector<uint8_t> half(bytes, s.format.bits == 8 ? 0x80 : 0x00);
  size_t at = std::min(bytes, s.carry.size());
  std::copy_n(s.carry.begin(), at, half.begin());
  s.carry.erase(s.carry.begin(), s.carry.begin() + static_cast<ptrdiff_t>(at));
  uint8_t piece[kDecodePiece];
  bool wrapped_empty = false;  // the last jump to the loop start found no data either
  while (at < bytes) {
    size_t got = 0;
    int32_t r = DecodePiece(s, piece, &got);
    if (r != 0) return r;
    if (got == 0) {
      if (s.loops_left == 1 || wrapped_empty) break;  // the rest stays silent
      if (s.loops_left > 0) --s.loops_left;
      int32_t loop_start = s.loop_start_ms < s.end_ms ? s.loop_start_ms : 0;
      s.loop_in_force = true;
      s.loop_start_in_force = loop_start;
      s.loop_end_in_force = s.end_ms;
      if ((r = SeekDecoder(s, loop_start)) != 0) return r;
      wrapped_empty = true;
      continue;
    }
    wrapped_empty = false;
    size_t take = std::min(got, bytes - at);
    std::memcpy(half.data() + at, piece, take);
    s.carry.insert(s.carry.end(), piece + take, piece + got);
    at += take;
  }
  WriteVoice(p.engine.audio.mixer, s.voice, offset, half);
  return 0;
}

size_t HalfSize(const SoundRecord& s) {
  auto align = static_cast<size_t>(s.format.BlockAlign());
  return s.buffer_size / align / 2 * align;
}

int32_t FillHalfUnlocked(Pass& p, SoundRecord& s, size_t offset, size_t bytes) {
  s.decoding = true;
  p.held.unlock();
  int32_t r = FillHalf(p, s, offset, bytes);
  p.held.lock();
  s.decoding = false;
  return r;
}

// --- pausing ---------------------------------------------------------------------------------

// Adds the cursor's advance since the last look to the played position.
int32_t AdvancePlayed(Pass& p, SoundRecord& s) {
  size_t cursor = 0;
  if (!VoiceCursor(p.engine.audio.mixer, s.voice, &cursor)) return kNoBuffer;
  size_t advance =
      cursor >= s.last_cursor ? cursor - s.last_cursor : cursor + s.buffer_size - s.last_cursor;
  s.last_cursor = cursor;
  s.played_bytes += advance;
  return 0;
}

int32_t PlayedMs(const SoundRecord& s) {
  if (s.bytes_per_second == 0) return 0;
  return static_cast<int32_t>(
      std::min<uint64_t>(s.played_bytes * 1000 / s.bytes_per_second, INT32_MAX));
}

// Holds a playing voice where it is: ring, decoder and counters stay, so that a release goes on
// at the same sample. Scripts see the start position at the played position meanwhile.
int32_t HoldVoice(Pass& p, SoundRecord& s) {
  if (s.state < kSoundFading || s.voice_held) return 0;
  int32_t r = AdvancePlayed(p, s);
  if (r != 0) return r;
  PlayVoice(p.engine.audio.mixer, s.voice, false);
  s.voice_held = true;
  s.paused_at = p.now;
  s.start_ms = PlayedMs(s);
  return 0;
}

// Whether a held sound may play again: no suspension, and it and every enclosing group enabled
// and not paused.
bool MayPlay(const Engine& engine, const TreeNode* node) {
  if (engine.audio.sounds_suspended) return false;
  for (const TreeNode* n = node; n != nullptr; n = n->parent) {
    const SoundRecord* s = SoundOf(n);
    if (s != nullptr && (s->enabled == 0 || s->paused != 0)) return false;
  }
  return true;
}

void ReleaseVoice(Pass& p, TreeNode* node, SoundRecord& s) {
  if (!s.voice_held || s.state < kSoundFading || !MayPlay(p.engine, node)) return;
  // A fade goes on from where the pause caught it.
  s.fade_start += p.now - s.paused_at;
  s.voice_held = false;
  s.paused_at = 0;
  PlayVoice(p.engine.audio.mixer, s.voice, true);
}

// --- operations ------------------------------------------------------------------------------

// Starts a fade from the current volume. A fade begun while another runs (state 2) whose rate is
// 0 or leads away from the target heads straight for the target instead, so that it ends.
void BeginFade(Pass& p, SoundRecord& s, int32_t time_ms, int64_t rate, bool check_direction) {
  int64_t time = std::max<int64_t>(time_ms, 1);
  int64_t towards = int64_t{s.target} - s.volume;
  if (check_direction && towards != 0 && (rate == 0 || (rate > 0) != (towards > 0))) {
    rate = towards * 1024 / time;
  }
  s.fade_from = s.volume;
  s.fade_time = static_cast<int32_t>(time);
  s.fade_rate = rate;
  s.fade_start = p.now;
}

// Plays from the start position with a fade in from silence (states 0 and 1).
int32_t StartPlayback(Pass& p, TreeNode* node, SoundRecord& s, int32_t fade_ms) {
  s.loops_left = s.loop_count;  // every start plays the requested repetitions
  s.loops_done = 0;
  s.loop_in_force = false;
  int32_t start = s.start_ms < s.end_ms ? s.start_ms : 0;
  int32_t r = SeekDecoder(s, start);
  if (r != 0) return r;
  s.played_bytes = MsToBytes(start, s.format);
  s.carry.clear();
  s.next_half = 1;
  Mixer& mixer = p.engine.audio.mixer;
  SetVoiceCursor(mixer, s.voice, 0);
  s.last_cursor = 0;
  r = FillHalfUnlocked(p, s, 0, HalfSize(s));
  if (r != 0) return r;
  s.volume = 0;
  ApplyVolume(p, node);
  SetVoicePan(mixer, s.voice, PanHundredths(s.pan));
  SetVoiceFrequency(mixer, s.voice, FrequencyRate(s.format.rate, s.frequency));
  PlayVoice(mixer, s.voice, true);
  s.voice_held = false;
  int64_t time = std::max(fade_ms, 1);
  BeginFade(p, s, fade_ms, int64_t{s.target} * 1024 / time, false);
  s.state = kSoundFading;
  // A sound started while every sound is suspended waits with them.
  if (p.engine.audio.sounds_suspended) return HoldVoice(p, s);
  return 0;
}

// 1 done, 0 retry on the next pass, negative a failure.
int32_t OpPlay(Pass& p, TreeNode* node, SoundRecord& s, int32_t fade_ms) {
  if (!p.engine.audio.sound_on) return 1;
  int64_t time = std::max(fade_ms, 1);
  switch (s.state) {
    case kSoundUnloaded: {
      if (s.file_name.empty()) return 1;
      s.start_ms = 0;
      int32_t r = LoadSound(p, node, s);
      if (r != 0) return r;
      [[fallthrough]];
    }
    case kSoundStopped: {
      int32_t r = StartPlayback(p, node, s, fade_ms);
      return r != 0 ? r : 1;
    }
    case kSoundFading:
      BeginFade(p, s, fade_ms, (int64_t{s.target} - s.previous_target) * 1024 / time, true);
      return 1;
    case kSoundPlaying:
      BeginFade(p, s, fade_ms, (int64_t{s.target} - s.volume) * 1024 / time, false);
      s.state = kSoundFading;
      return 1;
    default:  // fading out: unload, and the retry starts from the beginning
      Unload(p, s);
      return 0;
  }
}

int32_t OpStop(Pass& p, SoundRecord& s, int32_t fade_ms) {
  if (s.state < kSoundFading) return 1;
  int64_t time = std::max(fade_ms, 1);
  int64_t from = s.state == kSoundFading ? s.previous_target : s.volume;
  bool was_fading = s.state == kSoundFading;
  s.target = 0;
  BeginFade(p, s, fade_ms, -from * 1024 / time, was_fading);
  s.state = kSoundStopping;
  return 1;
}

int32_t OpPause(Pass& p, TreeNode* node, SoundRecord& s, int32_t value) {
  s.paused = value == 1 ? 1 : 0;
  int32_t r = 0;
  ForEachSound(node, [&](TreeNode* n, SoundRecord& sound) {
    if (r != 0) return;
    if (value == 1) {
      r = HoldVoice(p, sound);
    } else {
      ReleaseVoice(p, n, sound);
    }
  });
  return r != 0 ? r : 1;
}

// A position for a loaded sound: at or past the length it becomes `past`.
int32_t ClampPosition(const SoundRecord& s, int32_t value, int32_t past) {
  return value >= s.length_ms ? past : value;
}

int32_t RunOperation(Pass& p, TreeNode* node, SoundRecord& s, const SoundQueueEntry& e) {
  Mixer& mixer = p.engine.audio.mixer;
  bool loaded = s.state != kSoundUnloaded;
  int32_t v = e.value;
  switch (e.op) {
    case SoundOp::kLoad: {
      if (loaded) {
        Unload(p, s);
        return 0;
      }
      s.file_name.assign(e.text.substr(0, kMaxSoundFileName));
      s.start_ms = s.loop_start_ms = s.end_ms = 0;
      s.loops_left = 0;
      s.pan = s.frequency = 256;
      if (!p.engine.audio.sound_on) return 1;
      int32_t r = LoadSound(p, node, s);
      return r != 0 ? r : 1;
    }
    case SoundOp::kPlay:
      return OpPlay(p, node, s, v);
    case SoundOp::kPause:
      return OpPause(p, node, s, v);
    case SoundOp::kStop:
      return OpStop(p, s, v);
    case SoundOp::kVolumeNow:
      s.volume = s.target = s.previous_target = std::clamp(v, 0, 256);
      ApplyVolume(p, node);
      return 1;
    case SoundOp::kFadeTarget:
      s.previous_target = s.target;
      s.target = std::clamp(v, 0, 256);
      return 1;
    case SoundOp::kLoopCount:
      if (loaded) s.loop_count = v;
      return 1;
    case SoundOp::kEndPosition:
      if (loaded) s.end_ms = static_cast<int32_t>(std::min<int64_t>(v, s.length_ms));
      return 1;
    case SoundOp::kStartPosition:
      if (loaded) s.start_ms = ClampPosition(s, v, 0);
      return 1;
    case SoundOp::kLoopStart:
      if (loaded) s.loop_start_ms = ClampPosition(s, v, 0);
      return 1;
    case SoundOp::kPan:
      s.pan = v;
      if (s.voice != kNoVoice) SetVoicePan(mixer, s.voice, PanHundredths(v));
      return 1;
    case SoundOp::kFrequency:
      s.frequency = v;
      if (s.voice != kNoVoice) SetVoiceFrequency(mixer, s.voice, FrequencyRate(s.format.rate, v));
      return 1;
    case SoundOp::kNothing:
      return 1;
    case SoundOp::kUnload:
      Unload(p, s);
      return 1;
  }
  return 1;
}

// Runs the queue from head to tail. 0, or a failure.
int32_t RunQueue(Pass& p) {
  AudioState& audio = p.engine.audio;
  SoundQueue& q = audio.queue;
  if (audio.hooks.hold_operations) return 0;
  while (q.head != q.tail) {
    SoundQueueEntry& e = q.entries[q.head];
    auto it = audio.by_serial.find(e.sound);
    if (it != audio.by_serial.end()) {
      int32_t r = RunOperation(p, it->second, *SoundOf(it->second), e);
      if (r < 0) return r;
      if (r == 0) return 0;
    }
    e.done = true;
    q.head = (q.head + 1) % kSoundQueueSize;
  }
  return 0;
}

// --- the steps over the tree -----------------------------------------------------------------

// Moves the volume along its fade; a finished fade-in plays on at the target, a finished fade-out
// unloads the sound. A step too small for the fade's time (one volume step over more than 1024
// ms) gives a rate of 0: such a fade ends when its time is up instead of standing still.
void FadeStep(Pass& p, TreeNode* node, SoundRecord& s) {
  uint32_t elapsed = p.now - s.fade_start;
  int64_t volume = int64_t{elapsed} * s.fade_rate / 1024 + s.fade_from;
  bool finished = s.fade_rate >= 0 ? volume >= s.target : volume <= s.target;
  if (s.fade_rate == 0 && elapsed >= static_cast<uint32_t>(s.fade_time)) finished = true;
  if (finished) volume = s.target;
  s.volume = static_cast<int32_t>(std::clamp<int64_t>(volume, 0, 256));
  ApplyVolume(p, node);
  if (!finished) return;
  s.fade_finished = p.now;
  if (s.state == kSoundFading) {
    s.state = kSoundPlaying;
  } else {
    s.volume = s.target = s.previous_target = 256;
    Unload(p, s);
  }
}

// Follows the play cursor: at the end in force a repetition ends; the last one unloads.
int32_t PositionStep(Pass& p, SoundRecord& s) {
  int32_t r = AdvancePlayed(p, s);
  if (r != 0) return r;
  int32_t end = s.loop_in_force ? s.loop_end_in_force : s.end_ms;
  if (s.played_bytes < EndBytes(s, end)) return 0;
  int32_t loop_start =
      s.loop_in_force ? s.loop_start_in_force : (s.loop_start_ms < s.end_ms ? s.loop_start_ms : 0);
  s.loop_in_force = false;
  if (s.loops_done + 1 == s.loop_count) {
    Unload(p, s);
    return 0;
  }
  ++s.loops_done;
  s.played_bytes = MsToBytes(loop_start, s.format);
  return 0;
}

// Fills the half the cursor has left.
int32_t RefillStep(Pass& p, SoundRecord& s) {
  size_t cursor = 0;
  if (!VoiceCursor(p.engine.audio.mixer, s.voice, &cursor)) return kNoBuffer;
  size_t half = HalfSize(s);
  if (s.next_half == 1 && cursor < half) {
    s.next_half = 2;
    return FillHalfUnlocked(p, s, half, s.buffer_size - half);
  }
  if (s.next_half == 2 && cursor >= half) {
    s.next_half = 1;
    return FillHalfUnlocked(p, s, 0, half);
  }
  return 0;
}

int32_t StepSounds(Pass& p) {
  TreeNode& root = p.engine.audio.sounds.root;
  for (TreeNode* n = root.first_child; n != nullptr; n = NextInSubtree(n, &root)) {
    SoundRecord* s = SoundOf(n);
    if (n->is_set != 0 || s == nullptr || s->state < kSoundFading || s->voice_held) continue;
    if (s->state == kSoundFading || s->state == kSoundStopping) FadeStep(p, n, *s);
    if (s->state < kSoundFading) continue;
    int32_t r = PositionStep(p, *s);
    if (r == 0 && s->state >= kSoundFading) r = RefillStep(p, *s);
    if (r != 0) return r;
  }
  return 0;
}

// Pauses every sound while the engine is frozen (the quit question) or, unless threads run in
// the background, while the main window is inactive; resumes them after.
int32_t UpdateSuspension(Pass& p) {
  AudioState& audio = p.engine.audio;
  bool suspend = EngineFrozen(p.engine) || audio.background;
  if (suspend == audio.sounds_suspended) return 0;
  audio.sounds_suspended = suspend;
  int32_t r = 0;
  ForEachSound(&audio.sounds.root, [&](TreeNode* n, SoundRecord& s) {
    if (r != 0) return;
    if (suspend) {
      r = HoldVoice(p, s);
    } else {
      ReleaseVoice(p, n, s);
    }
  });
  return r;
}

void StopEverySound(Pass& p) {
  ForEachSound(&p.engine.audio.sounds.root, [&](TreeNode*, SoundRecord& s) { Unload(p, s); });
}

}  // namespace

void SoundThreadMain(Engine* engine_ptr) {
  Engine& engine = *engine_ptr;
  AudioState& audio = engine.audio;
  Platform& platform = engine.platform;
  platform.BeginPacedThread();
  LowerCurrentThreadPriority();
  PinCurrentThreadToProcessor(std::max(engine.core.system.processors, 1) - 1);
  for (;;) {
    bool idle = false;
    {
      std::lock_guard<std::mutex> lock(engine.core.global_lock);
      idle = audio.queue.head == audio.queue.tail;
    }
    platform.SleepPaced(idle ? kIdleSleepMs : kBusySleepMs);
    std::unique_lock<std::mutex> held(engine.core.global_lock);
    Pass pass{engine, held, platform.NowMs()};
    int32_t failure = UpdateSuspension(pass);
    if (failure == 0) failure = RunQueue(pass);
    if (failure == 0) failure = StepSounds(pass);
    bool quit = audio.quit || failure != 0;
    if (quit) StopEverySound(pass);
    held.unlock();
    if (failure != 0) ReportSoundFailure(engine, failure);
    if (quit) break;
  }
  audio.thread_running = false;
  platform.EndPacedThread();
}
