// The error catalogue vornikc writes to kqbin\kqe.kbn: a text for every error code the engine
// raises, in Japanese or English, with a conversion for each argument the engine passes (%s for
// texts, %lld for numbers).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vornikc {

struct CatalogueEntry {
  int32_t code;
  std::string_view japanese;  // UTF-8; written as Shift-JIS
  std::string_view english;
};

std::span<const CatalogueEntry> ErrorCatalogue();

}  // namespace vornikc
