// Fuzzes the files read at start-up, chosen by the first byte: kqbin\kqcfg.kbn, vornik.cfg, the
// error catalogue (each text then used as a format), an input timeline, and a compiler-link data
// block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/project_config.h"
#include "core/settings.h"
#include "platform/headless/headless.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string error;
  switch (data[0] % 5) {
    case 0: {
      ProjectConfig config;
      ParseProjectConfig(bytes, 1920, 1080, config);
      break;
    }
    case 1: {
      ProjectSettings settings;
      ParseProjectSettings(text, settings, error);
      break;
    }
    case 2: {
      ErrorCatalogue catalogue;
      ParseErrorCatalogue(catalogue, bytes);
      for (std::string_view t : catalogue.texts) FormatSafe(t, {int64_t{-7}, "name"}, 1024);
      break;
    }
    case 3: {
      std::vector<ScriptedEvent> events;
      ParseInputTimeline(text, events, error);
      break;
    }
    case 4: {
      HeadlessPlatform platform;
      Engine engine(platform);
      uint32_t count = bytes.empty() ? 0 : bytes[0];
      TakeCompiledFiles(engine, bytes.data(), static_cast<uint32_t>(bytes.size()), count);
      break;
    }
  }
  return 0;
}
