// The pack source's place in the lookup order. No packs are registered in this build yet, so
// every lookup passes on to the next source.
#include "storage/files.h"

int LocateInPacks(Engine&, FileLocation&, std::string_view) {
  return kFileNotFound;
}

int ReadPackEntry(Engine&, const FileLocation&, std::string_view, std::vector<uint8_t>&) {
  return -3;
}
