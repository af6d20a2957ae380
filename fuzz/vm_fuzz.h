// Shared set-up of the virtual machine's fuzz targets: a headless engine whose project files are
// handed over in memory, as the compiler link would.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/files.h"

struct FuzzEngine {
  FuzzEngine() { engine.vm.vars.vars.resize(2000); }

  void Give(std::string_view name, const uint8_t* data, size_t size) {
    engine.storage.files.compiler_files.push_back(
        {NormaliseName(name), kKindOther, std::vector<uint8_t>(data, data + size)});
  }

  HeadlessPlatform platform;
  Engine engine{platform};
};
