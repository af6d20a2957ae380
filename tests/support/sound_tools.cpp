// sox, oggenc and oggdec through the shared program runner.
#include "support/sound_tools.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/bytes.h"
#include "support/image_tools.h"
#include "support/project_files.h"

namespace {

// Fixed absolute paths are used, so no PATH lookup happens.
constexpr const char* kSox = "/usr/bin/sox";
constexpr const char* kSoxi = "/usr/bin/soxi";
constexpr const char* kOggenc = "/usr/bin/oggenc";
constexpr const char* kOggdec = "/usr/bin/oggdec";

// Success means exit status 0. When run is given it is filled in, even on failure.
bool Run(const char* program, const std::vector<std::string>& args, ProgramRun* run = nullptr) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramRun r = RunProgram(argv);
  if (run != nullptr) *run = r;
  return r.status == 0;
}

// A number sox printed, "-inf" included.
double ParseNumber(const std::string& word) {
  if (word == "-inf") return -INFINITY;
  // Any other word goes through strtod, and a word that is not a number reads as 0.
  return std::strtod(word.c_str(), nullptr);
}

// The values of the stats line that starts with label (one per column).
bool StatsLine(const std::string& text, const std::string& label, std::array<double, 3>* out,
               int channels) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 only tests whether the line starts with the label.
    if (line.rfind(label, 0) != 0) continue;
    std::istringstream words(line.substr(label.size()));
    std::string w;
    int i = 0;
    while (words >> w && i < 3) (*out)[static_cast<size_t>(i++)] = ParseNumber(w);
    // A mono file has one column: it is the overall and the only channel.
    if (channels == 1) (*out)[1] = (*out)[2] = (*out)[0];
    // Only the first line that matches is used. It counts as success if it held at least one
    // number.
    return i > 0;
  }
  return false;
}

int32_t Info(const std::string& file, const char* flag) {
  ProgramRun run;
  if (!Run(kSoxi, {flag, file}, &run)) return 0;
  // When soxi fails the result is 0, and that makes ReadRaw return false.
  return static_cast<int32_t>(std::strtol(run.out.c_str(), nullptr, 10));
}

bool ReadRaw(const std::string& raw, int32_t channels, int32_t rate, Pcm16* out) {
  // The raw file is removed once read. An odd final byte is dropped by the division by 2.
  std::vector<uint8_t> bytes = ReadFileBytes(raw);
  std::filesystem::remove(raw);
  out->channels = channels;
  out->rate = rate;
  out->samples.resize(bytes.size() / 2);
  for (size_t i = 0; i < out->samples.size(); ++i) {
    out->samples[i] = static_cast<int16_t>(LoadLe16(bytes.data() + 2 * i));
  }
  // The samples are filled even when false is returned for an unknown channel count or rate.
  return channels > 0 && rate > 0;
}

}  // namespace

bool HaveSoundTools() {
  // soxi is not among the tools checked.
  return access(kSox, X_OK) == 0 && access(kOggenc, X_OK) == 0 && access(kOggdec, X_OK) == 0;
}

bool RunSox(const std::vector<std::string>& args) {
  return Run(kSox, args);
}

bool RunOggenc(const std::vector<std::string>& args) {
  return Run(kOggenc, args);
}

bool RunOggdec(const std::vector<std::string>& args) {
  return Run(kOggdec, args);
}

bool MeasureSound(const std::string& file, double start_s, double length_s, SoundStats* out,
                  const std::vector<std::string>& effects) {
  // Effects run on the whole file before the cut, so that a filter sees no edge.
  std::vector<std::string> args = {file, "-n"};
  args.insert(args.end(), effects.begin(), effects.end());
  args.insert(args.end(), {"trim", std::to_string(start_s)});
  // A length of 0 or less leaves it out, so the measurement runs to the end. Start 1.5 and length
  // 0.5 add "trim 1.500000 0.500000".
  if (length_s > 0) args.push_back(std::to_string(length_s));
  args.push_back("stats");
  ProgramRun run;
  if (!Run(kSox, args, &run)) return false;
  // sox writes stats to stderr. A "Left" column marks the output as stereo, otherwise it is taken
  // as mono.
  int channels = run.err.find("Left") != std::string::npos ? 2 : 1;
  // All three lines have to be found for the measurement to succeed.
  return StatsLine(run.err, "RMS lev dB", &out->rms_db, channels) &&
         StatsLine(run.err, "Pk lev dB", &out->peak_db, channels) &&
         StatsLine(run.err, "DC offset", &out->dc, channels);
}

bool DamageOggPage(std::vector<uint8_t>& ogg, double fraction) {
  // The search starts at fraction of the size, so 10000 bytes at 0.5 begins at 5000. It needs 200
  // bytes after a match and alters the byte 100 past "OggS". Without a match it returns false.
  for (auto at = static_cast<size_t>(static_cast<double>(ogg.size()) * fraction);
       at + 200 < ogg.size(); ++at) {
    if (std::memcmp(&ogg[at], "OggS", 4) == 0) {
      ogg[at + 100] ^= 0x5a;
      return true;
    }
  }
  return false;
}

bool DecodeWithSox(const std::string& file, Pcm16* out) {
  std::string raw = file + ".sox.raw";
  // -D turns off dithering. The output is signed 16-bit little-endian, which matches the LoadLe16
  // in ReadRaw.
  if (!Run(kSox, {"-D", file, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw})) {
    return false;
  }
  return ReadRaw(raw, Info(file, "-c"), Info(file, "-r"), out);
}

bool DecodeWithOggdec(const std::string& file, Pcm16* out) {
  std::string raw = file + ".oggdec.raw";
  // -R gives raw output, -b 16 16 bits, -e 0 little-endian and -s 1 signed, which is the same
  // layout as the sox path.
  if (!Run(kOggdec, {"-Q", "-R", "-b", "16", "-e", "0", "-s", "1", "-o", raw, file})) {
    return false;
  }
  // The channel count and rate come from soxi on the input file, not on the raw output.
  return ReadRaw(raw, Info(file, "-c"), Info(file, "-r"), out);
}
