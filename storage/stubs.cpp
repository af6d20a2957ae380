// Placeholders for the start-up steps of the pack source until it lands: no packs are
// registered, so every lookup passes on to the next source.
#include "storage/storage.h"

void BuildPackNameTable(Engine&) {}
void BindCompressionLibraries(Engine&) {}
int OpenPacks(Engine&) {
  return 0;
}

int LocateInPacks(Engine&, FileLocation&, std::string_view) {
  return kFileNotFound;
}

int ReadPackEntry(Engine&, const FileLocation&, std::string_view, std::vector<uint8_t>&) {
  return -3;
}
