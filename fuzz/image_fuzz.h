// Shared body of the image decoder fuzz targets: one fresh headless engine per input (so that
// reports and messages do not pile up), the libraries bound, the bytes decoded into a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/engine.h"
#include "graphics/decode.h"
#include "platform/headless/headless.h"
#include "storage/storage.h"

inline int FuzzImageDecoder(uint8_t kind, std::string_view name, const uint8_t* data, size_t size) {
  HeadlessPlatform platform;
  Engine engine(platform);
  BindCompressionLibraries(engine);
  LayerRecord record;
  DecodeImage(engine, record, kind, name, {data, size});
  return 0;
}
