// Fuzz target: arbitrary text as the main script of a project, through the whole compiler.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/vornikc/compile.h"
#include "tools/vornikc/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  vornikc::Diagnostics diags;
  vornikc::CompiledProject project;
  if (vornikc::CompileText(text, diags, &project)) vornikc::ProjectListing(project);
  diags.Format();
  return 0;
}
