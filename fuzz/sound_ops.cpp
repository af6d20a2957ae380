// Fuzzes the sound engine with operation sequences: the input picks sounds (two plain sounds, a
// group and a sound in it), operations and their values, waits, deletions and the passing of
// virtual time, on a headless engine whose sound files come from the file cache.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "audio/wave.h"
#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/files.h"

namespace {

// A PCM WAVE of frames frames of a saw in the given layout.
std::vector<uint8_t> Wave(int32_t channels, int32_t bits, int32_t rate, size_t frames) {
  PcmFormat format{channels, bits, rate};
  std::vector<uint8_t> samples(frames * static_cast<size_t>(format.BlockAlign()));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37);
  return MakePcmWave(format, samples);
}

constexpr const char* kPaths[] = {"S0/a", "S0/b", "S0/g", "S0/g/c"};
constexpr const char* kFiles[] = {"a.wav", "b.wav", "missing.wav"};

TreeNode* Create(Engine& engine, int which) {
  TreeNode* node = CreateSound(engine, kPaths[which], which == 2, 1);
  if (node != nullptr) SoundOf(node)->decoder_kind = kDecoderWave;
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessPlatform platform;
  auto engine = std::make_unique<Engine>(platform);
  Engine& e = *engine;
  e.core.project.sound_mode = 1;
  e.core.project.extension_prefs = {1, 2, 3, 4, 5, 6, 0, 1, 2, 0, 0, 0};
  e.storage.files.cache[0].push_back(HeldFile{"a.wav", kKindWav, Wave(1, 8, 11025, 3000)});
  e.storage.files.cache[0].push_back(HeldFile{"b.wav", kKindWav, Wave(2, 16, 48000, 20000)});
  if (CreateSoundRoot(e) != 0 || OpenSoundDevice(e) != 0 || StartSoundThread(e) != 0) return 0;
  TreeNode* nodes[4] = {};
  for (int i = 0; i < 4; ++i) nodes[i] = Create(e, i);
  uint32_t elapsed = 0;
  for (size_t at = 0; at + 3 <= size && at < 600 && elapsed < 10000; at += 3) {
    int which = data[at] % 4;
    const SoundRecord& sound = *SoundOf(nodes[which]);
    int action = data[at + 1] % 17;
    int32_t value = data[at + 2] * 4 - 200;
    const char* file = kFiles[data[at + 2] % 3];
    if (action >= 1 && action <= 14) {
      auto op = static_cast<SoundOp>(action);
      EnqueueSoundOp(e, sound, op, value, op == SoundOp::kLoad ? file : "");
    } else if (action == 15) {
      auto op = static_cast<SoundOp>(data[at + 2] % 14 + 1);
      RunSoundOp(e, sound, op, value, op == SoundOp::kLoad ? file : "");
    } else if (action == 16) {
      platform.AdvanceClock(data[at + 2]);
      elapsed += data[at + 2];
    } else if (which != 2) {
      // Deletion as the delete command does it: unload, wait, remove; then the sound is new.
      RunSoundOp(e, sound, SoundOp::kUnload, 0);
      WaitForUnloaded(e, sound.serial);
      DeleteSound(e, nodes[which]);
      nodes[which] = Create(e, which);
    }
    if (nodes[which] == nullptr) break;
  }
  StopSoundThread(e);
  return 0;
}
