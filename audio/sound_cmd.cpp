// The sound commands: they turn their arguments into queued operations and wait for the few
// whose result the script depends on (load, play, pause, unload). With sound off they return at
// once.
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio.h"
#include "audio/sound.h"
#include "core/engine.h"
#include "storage/files.h"
#include "vm/binder.h"
#include "vm/vars.h"

namespace {

// The slot of a sound command's argument name.
consteval int SoundSlot(std::string_view name) {
  return SlotOf(CommandCode::kSound, name);
}
consteval int InfoSlot(std::string_view name) {
  return SlotOf(CommandCode::kSoundInfo, name);
}

// The three sound commands name their sound first.
constexpr int kSoundName = SoundSlot("name");
// FindSound reads kSoundName for CmdSound, CmdSoundDelete and CmdSoundInfo alike, and this
// assertion fails the build if their name slots differ.
static_assert(kSoundName == SlotOf(CommandCode::kSoundDelete, "name") &&
              kSoundName == InfoSlot("name"));

constexpr int kSoundEnabled = SoundSlot("enabled");
constexpr int kSoundFile = SoundSlot("file");
constexpr int kSoundPlay = SoundSlot("play");
constexpr int kSoundPause = SoundSlot("pause");
constexpr int kSoundFade = SoundSlot("fade");
constexpr int kSoundStart = SoundSlot("start");
constexpr int kSoundLoopStart = SoundSlot("loop_start");
constexpr int kSoundEnd = SoundSlot("end");
constexpr int kSoundLoops = SoundSlot("loops");
constexpr int kSoundVolume = SoundSlot("volume");
constexpr int kSoundPan = SoundSlot("pan");
constexpr int kSoundFrequency = SoundSlot("frequency");
constexpr int kSoundExtra = SoundSlot("extra");
constexpr int kInfoOut = InfoSlot("out");

// The node a name argument designates, or null; false after reporting a bad name.
bool FindSound(Engine& engine, int slot, std::string* path, bool* is_group, TreeNode** node) {
  // Resolves the argument against base_path. A true result with a null node means the name was
  // valid but nothing is there yet.
  if (ResolvePath(engine, ArgText(engine, slot), engine.audio.base_path, path, is_group) != 0) {
    return false;
  }
  *node = FindNode(engine.audio.sounds.root, *path, *is_group ? NodeKind::kSet : NodeKind::kPlain);
  return true;
}

uint8_t ReadState(Engine& engine, const SoundRecord& sound) {
  // state is shared with the sound thread, so even this one-byte read takes the lock.
  std::lock_guard<std::mutex> lock(engine.core.global_lock);
  return sound.state;
}

// Stops and unloads the sound and waits until it is.
void UnloadAndWait(Engine& engine, const SoundRecord& sound) {
  // The first wait ends when the operation is marked done. The second waits until the record reads
  // unloaded with no decoding, or the node is gone.
  RunSoundOp(engine, sound, SoundOp::kUnload, 0);
  WaitForUnloaded(engine, sound.serial);
}

// Step 2 of CmdSound: a new file replaces whatever the sound held. 1 loaded, 0 nothing to load,
// -1 after reporting.
int LoadSoundFile(Engine& engine, SoundRecord& sound) {
  // Any loaded file is unloaded first, so the new load starts from state 0.
  if (ReadState(engine, sound) != kSoundUnloaded) UnloadAndWait(engine, sound);
  std::string file(ArgText(engine, kSoundFile));
  FileLocation location;
  std::string found;
  int located = LocateSound(engine, location, file, &found);
  // A negative result is a failure to report. kFileNotFound means nothing to load, and CmdSound
  // then returns 0 without applying the other arguments.
  if (located < 0) {
    ReportLocateFailure(engine, located, NormaliseName(file));
    return -1;
  }
  if (located == kFileNotFound) return 0;
  uint8_t kind = KindFromExtension(found);
  // Only the wav and ogg kinds go on. Any other kind is reported with the command name and the
  // file as written.
  if (kind != kKindWav && kind != kKindOgg) {
    ReportErrorAt(engine, 100030, 0, {CurrentCommandName(engine), file});
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(engine.core.global_lock);
    // The kind is stored under the lock before the load is queued, so it is in place when the
    // operation is taken.
    sound.decoder_kind = kind == kKindWav ? kDecoderWave : kDecoderOgg;
  }
  // The file name as given, not the located one, goes with the load, cut to 255 bytes by the
  // queue. The command waits for the load.
  RunSoundOp(engine, sound, SoundOp::kLoad, 0, file);
  return 1;
}

void QueueIfGiven(Engine& engine, const SoundRecord& sound, int slot, SoundOp op) {
  // Queued without waiting. An absent argument queues nothing.
  if (Given(engine, slot)) {
    EnqueueSoundOp(engine, sound, op, static_cast<int32_t>(ArgInt(engine, slot)));
  }
}

// Steps 3 to 9 of CmdSound.
void AdjustSound(Engine& engine, SoundRecord& sound) {
  if (Given(engine, kSoundEnabled)) {
    int32_t volume;
    {
      // enabled is stored and the current volume read in one locked section.
      std::lock_guard<std::mutex> lock(engine.core.global_lock);
      sound.enabled = static_cast<uint8_t>(ArgInt(engine, kSoundEnabled));
      volume = sound.volume;
    }
    // Setting the volume again applies the group factors anew.
    EnqueueSoundOp(engine, sound, SoundOp::kVolumeNow, volume);
  }
  QueueIfGiven(engine, sound, kSoundStart, SoundOp::kStartPosition);
  QueueIfGiven(engine, sound, kSoundLoopStart, SoundOp::kLoopStart);
  QueueIfGiven(engine, sound, kSoundEnd, SoundOp::kEndPosition);
  if (Given(engine, kSoundLoops)) {
    {
      std::lock_guard<std::mutex> lock(engine.core.global_lock);
      // loop_count is written to the record at once, so CmdSoundInfo reports it even before
      // kLoopCount is taken from the queue.
      sound.loop_count = static_cast<int32_t>(ArgInt(engine, kSoundLoops));
    }
    QueueIfGiven(engine, sound, kSoundLoops, SoundOp::kLoopCount);
  }
  QueueIfGiven(engine, sound, kSoundPan, SoundOp::kPan);
  QueueIfGiven(engine, sound, kSoundFrequency, SoundOp::kFrequency);
  // extra is queued as kNothing, which still takes a queue slot and carries its value.
  QueueIfGiven(engine, sound, kSoundExtra, SoundOp::kNothing);
  // With play, the volume is where the fade-in goes; alone it applies at once.
  QueueIfGiven(engine, sound, kSoundVolume,
               Given(engine, kSoundPlay) ? SoundOp::kFadeTarget : SoundOp::kVolumeNow);
  // fade defaults to 0 when not given and serves both play and stop.
  auto fade = static_cast<int32_t>(ArgInt(engine, kSoundFade, 0));
  if (Given(engine, kSoundPlay)) {
    // Any play value other than 1 stops. Only play is waited for; a stop is just queued.
    if (ArgInt(engine, kSoundPlay) == 1) {
      RunSoundOp(engine, sound, SoundOp::kPlay, fade);
    } else {
      EnqueueSoundOp(engine, sound, SoundOp::kStop, fade);
    }
  }
  if (Given(engine, kSoundPause)) {
    // Pause values other than 1 count as 0, and the command waits for the operation.
    RunSoundOp(engine, sound, SoundOp::kPause, ArgInt(engine, kSoundPause) == 1 ? 1 : 0);
  }
}

// Deletes a node after everything below it, each sound once it is unloaded.
void DeleteSoundTree(Engine& engine, TreeNode* node) {
  std::vector<TreeNode*> children;
  // Children are collected first because deleting one changes the sibling links being walked.
  for (TreeNode* c = node->first_child; c != nullptr; c = c->next_sibling) children.push_back(c);
  for (TreeNode* c : children) DeleteSoundTree(engine, c);
  // Children are handled before parents, and each sound is unloaded before its node is deleted. So
  // a record is only released once its sound is unloaded and no longer decoding.
  if (const SoundRecord* sound = SoundOf(node)) UnloadAndWait(engine, *sound);
  DeleteSound(engine, node);
}

// An answer of CmdSoundInfo.
struct InfoAnswer {
  // Holds either a number or a text, and Store picks the matching result function.
  bool is_text = false;
  int64_t number = 0;
  std::string text;
};

// Reads the record only. CmdSoundInfo calls it with the global lock held.
InfoAnswer Answer(Engine& engine, const SoundRecord& s, int selector) {
  InfoAnswer a;
  switch (selector) {
    case InfoSlot("loaded"):
      // Loaded means a decoder kind was set, which LoadSoundFile does before the load runs.
      a.number = s.decoder_kind != kDecoderNone ? 1 : 0;
      break;
    case InfoSlot("enabled"):
      a.number = s.enabled;
      break;
    case InfoSlot("playing"):
      // Fading, playing and stopping all count as playing.
      a.number = s.state >= kSoundFading ? 1 : 0;
      break;
    case InfoSlot("paused"):
      a.number = s.paused;
      break;
    case InfoSlot("volume"):
      a.number = s.volume;
      break;
    case InfoSlot("pan"):
      a.number = s.pan;
      break;
    case InfoSlot("frequency"):
      a.number = s.frequency;
      break;
    case InfoSlot("file"):
      a.is_text = true;
      a.text = s.file_name;
      break;
    case InfoSlot("decoder"):
      a.number = s.decoder_kind;
      break;
    case InfoSlot("start"):
      a.number = s.start_ms;
      break;
    case InfoSlot("loop_start"):
      a.number = s.loop_start_ms;
      break;
    case InfoSlot("end"):
      a.number = s.end_ms;
      break;
    case InfoSlot("loops"):
      a.number = s.loop_count;
      break;
    case InfoSlot("loops_done"):
      a.number = s.loops_done;
      break;
    case InfoSlot("position"):
      // Milliseconds since the last restart: 352800 bytes at 176400 a second (44100 Hz, stereo,
      // 16-bit) give 2000. Before a format is known, the answer is 0.
      a.number = s.bytes_per_second == 0
                     ? 0
                     : static_cast<int64_t>(s.played_bytes * 1000 / s.bytes_per_second);
      break;
    case InfoSlot("length"):
      a.number = s.length_ms;
      break;
    case InfoSlot("channels"):
      a.number = s.format.channels;
      break;
    case InfoSlot("bits"):
      a.number = s.format.bits;
      break;
    case InfoSlot("rate"):
      a.number = s.format.rate;
      break;
    case InfoSlot("level1"):
    case InfoSlot("level2"): {
      // The sample under the play cursor; -1 without a voice or while it is held.
      int32_t levels[2] = {-1, -1};
      if (s.voice == kNoVoice || s.voice_held ||
          !VoiceFrameLevels(engine.audio.mixer, s.voice, levels)) {
        // A failed read from the mixer also gives -1 for both channels.
        levels[0] = levels[1] = -1;
      }
      // level1 answers the first channel, level2 the second.
      a.number = levels[selector == InfoSlot("level1") ? 0 : 1];
      break;
    }
    default:  // data_kind
      // Any selector not listed above, data_kind included, answers data_kind.
      a.number = s.data_kind;
      break;
  }
  return a;
}

bool Store(Engine& engine, const VarRef& out, const InfoAnswer& a) {
  return a.is_text ? StoreTextResult(engine, out, a.text)
                   : StoreNumberResult(engine, out, a.number);
}

// The selectors in the order CmdSoundInfo writes them: loaded to frequency answer alone, the first
// one given; the rest are all written in this order, so the last one given wins.
constexpr int kExclusiveSelectors[] = {
    InfoSlot("loaded"), InfoSlot("enabled"), InfoSlot("playing"),   InfoSlot("paused"),
    InfoSlot("volume"), InfoSlot("pan"),     InfoSlot("frequency"),
};
constexpr int kWrittenSelectors[] = {
    InfoSlot("decoder"), InfoSlot("file"),     InfoSlot("start"),      InfoSlot("loop_start"),
    InfoSlot("end"),     InfoSlot("loops"),    InfoSlot("loops_done"), InfoSlot("position"),
    InfoSlot("length"),  InfoSlot("channels"), InfoSlot("bits"),       InfoSlot("rate"),
    InfoSlot("level1"),  InfoSlot("level2"),   InfoSlot("data_kind"),
};

}  // namespace

int8_t CmdSound(Engine& engine) {
  // Arguments are bound and checked even with sound off. Only after that does the command return 0
  // having done nothing.
  if (BindArguments(engine) != 0) return -1;
  if (!engine.audio.sound_on) return 0;
  std::string path;
  bool is_group = false;
  TreeNode* node = nullptr;
  if (!FindSound(engine, kSoundName, &path, &is_group, &node)) return -1;
  bool has_file = Given(engine, kSoundFile);
  // A group has no file of its own to play.
  if (is_group && has_file) {
    ReportErrorAt(engine, 101292, 0, {CurrentCommandName(engine)});
    return -1;
  }
  if (node == nullptr) {
    // A missing plain sound without a file is left uncreated. A missing group is created even when
    // nothing else is given.
    if (!is_group && !has_file) return 0;
    // New nodes get order key 1.
    node = CreateSound(engine, path, is_group, 1);
    if (node == nullptr) return -1;
  }
  SoundRecord& sound = *SoundOf(node);
  if (has_file) {
    int loaded = LoadSoundFile(engine, sound);
    // 0 from a file not found ends the command quietly, and -1 follows a report. Either way no
    // other argument is applied.
    if (loaded <= 0) return static_cast<int8_t>(loaded);
  }
  AdjustSound(engine, sound);
  return 0;
}

int8_t CmdSoundDelete(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  if (!engine.audio.sound_on) return 0;
  std::string path;
  bool is_group = false;
  TreeNode* node = nullptr;
  if (!FindSound(engine, kSoundName, &path, &is_group, &node)) return -1;
  // A name with nothing behind it is not an error.
  if (node != nullptr) DeleteSoundTree(engine, node);
  return 0;
}

int8_t CmdSoundInfo(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  // Without an out argument there is nothing to write, so the name is not even resolved.
  if (!engine.audio.sound_on || !Given(engine, kInfoOut)) return 0;
  std::string path;
  bool is_group = false;
  TreeNode* node = nullptr;
  if (!FindSound(engine, kSoundName, &path, &is_group, &node)) return -1;
  const VarRef& out = Arg(engine, kInfoOut).ref;
  if (node == nullptr || SoundOf(node) == nullptr) {
    // A missing sound stores an empty text or 0, chosen by the type of the out variable.
    bool text = RefType(engine, out) == kTypeString;
    return (text ? StoreTextResult(engine, out, "") : StoreNumberResult(engine, out, 0)) ? 0 : -1;
  }
  std::vector<InfoAnswer> answers;
  {
    // All answers are taken under one lock, so they come from a single state of the record.
    // Storing happens after the lock is released.
    std::lock_guard<std::mutex> lock(engine.core.global_lock);
    const SoundRecord& s = *SoundOf(node);
    // Only the first exclusive selector given is answered.
    for (int selector : kExclusiveSelectors) {
      if (Given(engine, selector)) {
        answers.push_back(Answer(engine, s, selector));
        break;
      }
    }
    if (answers.empty()) {
      // Reached only when no exclusive selector was given. Each given selector's answer is stored
      // into the same out, one after another.
      for (int selector : kWrittenSelectors) {
        if (Given(engine, selector)) answers.push_back(Answer(engine, s, selector));
      }
    }
  }
  for (const InfoAnswer& a : answers) {
    // A failed store stops the command at once with -1, leaving later answers unwritten.
    if (!Store(engine, out, a)) return -1;
  }
  return 0;
}
