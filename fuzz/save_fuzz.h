// Shared set-up of the save fuzz targets: a headless engine with the linked compression
// libraries, a few variables of every type and shape, and a layer.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/storage.h"

// The variables a load can target.
constexpr int32_t kFuzzInt = 1000;     // integer scalar
constexpr int32_t kFuzzFloats = 1001;  // floating [2, 3]
constexpr int32_t kFuzzTexts = 1002;   // string [4]
constexpr int32_t kFuzzInts = 1003;    // integer [8]

struct SaveFuzzEngine {
  SaveFuzzEngine() {
    BindCompressionLibraries(engine);
    engine.vm.vars.vars.resize(1010);
    Define(kFuzzInt, kTypeInt, {});
    Define(kFuzzFloats, kTypeFloat, {2, 3});
    Define(kFuzzTexts, kTypeString, {4});
    Define(kFuzzInts, kTypeInt, {8});
    engine.persist.save_folder = "save\\";
    if (CreateLayerRoot(engine, 16, 16) != nullptr) {
      TreeNode* node = CreateNode(engine, engine.gfx.layers.root, "W0/pic", false, 1);
      if (node != nullptr) AttachNewRecord(engine, node);
      layer = node;
    }
  }

  void Define(int32_t number, uint8_t type, std::initializer_list<int32_t> dims) {
    Variable& v = engine.vm.vars.vars[static_cast<size_t>(number)];
    v.var_class = 2;
    v.type = type;
    v.dim_count = static_cast<uint8_t>(dims.size());
    v.count = 1;
    size_t k = 0;
    for (int32_t d : dims) {
      v.dims[k++] = d;
      v.count *= d;
    }
    if (type == kTypeInt) v.ints.assign(static_cast<size_t>(v.count), 0);
    if (type == kTypeFloat) v.floats.assign(static_cast<size_t>(v.count), 0);
    if (type == kTypeString) v.strings.assign(static_cast<size_t>(v.count), "");
  }

  HeadlessPlatform platform;
  Engine engine{platform};
  TreeNode* layer = nullptr;
};
