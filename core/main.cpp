// The vornik program: plays a compiled project.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "core/cli.h"
#include "core/engine.h"
#include "core/entry.h"
#include "platform/headless/headless.h"
#include "platform/sdl/sdl.h"

// Exit status 2 covers every failure found before the engine exists (bad arguments, an unreadable
// or malformed input timeline, an audio output that cannot be opened), 0 answers a help request,
// and any other status is RunVornik's.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  LaunchOptions options;
  std::string error;
  bool help = false;
  if (!ParseCommandLine(args, options, error, help)) {
    std::fprintf(stderr, "vornik: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  if (help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  std::unique_ptr<Platform> platform;
  // Only the headless run takes the test options (dialog answer, start date, input timeline, audio
  // output and failure); the interactive run ignores them.
  if (options.headless) {
    HeadlessOptions headless;
    headless.dialog_answer = options.dialog_answer;
    if (options.has_date) headless.start_date_ms = options.date_ms;
    if (!options.input_file.empty()) {
      std::ifstream in(options.input_file, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "vornik: cannot read %s\n", options.input_file.c_str());
        return 2;
      }
      // The whole timeline file is read as raw bytes and parsed in one piece.
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!ParseInputTimeline(text, headless.timeline, error)) {
        std::fprintf(stderr, "vornik: %s: %s\n", options.input_file.c_str(), error.c_str());
        return 2;
      }
    }
    headless.audio_out_host = options.audio_out;
    if (!options.audio_fail.empty())
      headless.audio_failure = *AudioFailureByName(options.audio_fail);
    auto backend = std::make_unique<HeadlessPlatform>(headless);
    // The backend reports whether its audio output opened; a failure stops here, before any engine
    // is built.
    if (!backend->audio_out_open()) {
      std::fprintf(stderr, "vornik: cannot write %s\n", options.audio_out.c_str());
      return 2;
    }
    platform = std::move(backend);
  } else {
    platform = CreateSdlPlatform();
  }
  // The engine holds the platform by reference; it is declared after platform, so it is destroyed
  // first and never outlives its backend.
  auto engine = std::make_unique<Engine>(*platform);
  return RunVornik(*engine, options, args);
}
