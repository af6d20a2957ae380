// kpftool create and update: packing a folder, and packing what differs from base packs.
#include <cstdio>
#include <map>

#include "core/sjis.h"
#include "kpftool.h"

namespace fs = std::filesystem;

// args[0] is the pack and args[1] the folder. The folder is scanned before the output is opened,
// so a bad folder leaves no partial file. The output path is passed as the path to skip, so a pack
// written inside its own folder is not packed into itself.
int RunCreate(const ToolOptions& options) {
  fs::path out_path = options.args[0];
  fs::path dir = options.args[1];
  std::vector<SourceFile> files;
  if (!ScanSourceFolder(dir, out_path, files)) return kExitFailure;
  OutputFile out;
  if (!out.Open(out_path, options.force)) return kExitFailure;
  // Commit runs only after a successful write. On any failure the OutputFile destructor removes
  // the partial file.
  if (!WriteSourcePack(out, files, options, "packing") || !out.Commit()) return kExitFailure;
  std::printf("%s: %zu files\n", out_path.string().c_str(), files.size());
  return kExitOk;
}

// The arguments from index 2 on are the base packs, in the engine's order. An entry takes part in
// the comparison only when the base pack holds it under the same lowercased name.
int RunUpdate(const ToolOptions& options) {
  fs::path out_path = options.args[0];
  fs::path dir = options.args[1];
  // The engine treats a pack as an update pack by its name only.
  std::string file_name = SjisAsciiLower(out_path.filename().string());
  // The name is lowercased first and must be exactly 11 characters. For example, "Update3.KPF"
  // becomes "update3.kpf" and passes, while "update10.kpf" is 12 characters and fails.
  if (file_name.size() != 11 || file_name.substr(0, 6) != "update" || file_name[6] < '1' ||
      file_name[6] > '9' || file_name.substr(7) != ".kpf") {
    Complain(out_path.string() +
             ": an update pack must be named update1.kpf ... update9.kpf for the engine to let "
             "its files replace those of the base packs");
    return kExitFailure;
  }
  // The files the game has now: later base packs replace earlier ones, as in the engine.
  std::vector<OpenedPack> bases(options.args.size() - 2);
  std::map<std::string, std::pair<size_t, size_t>> current;  // name -> (base, entry)
  // Assigning into the map lets a later base pack overwrite an earlier one's entry for the same
  // lowercased name.
  for (size_t b = 0; b < bases.size(); ++b) {
    if (!OpenPackForReading(bases[b], options.args[b + 2], options.codec)) return kExitFailure;
    for (size_t e = 0; e < bases[b].entries.size(); ++e) {
      current[SjisAsciiLower(bases[b].entries[e].name)] = {b, e};
    }
  }
  std::vector<SourceFile> files;
  if (!ScanSourceFolder(dir, out_path, files)) return kExitFailure;
  OutputFile out;
  // The output is opened before the comparison, so an existing target without --force fails before
  // any base entry is expanded.
  if (!out.Open(out_path, options.force)) return kExitFailure;
  std::vector<SourceFile> changed;
  Progress progress("comparing", files.size());
  uint64_t bytes_done = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    // Reports the files finished before this one, so the count runs from 0 to size - 1 and Finish
    // shows the same figure.
    progress.Update(i, bytes_done);
    bytes_done += files[i].size;
    auto base = current.find(files[i].name);
    if (base == current.end()) {
      changed.push_back(files[i]);
      continue;
    }
    OpenedPack& pack = bases[base->second.first];
    const PackEntry& entry = pack.entries[base->second.second];
    // Erasing matched names leaves in current only the base files that the folder lacks, for the
    // warning after the loop.
    current.erase(base);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(files[i].host, bytes)) {
      Complain("cannot read " + files[i].host.string());
      return kExitFailure;
    }
    // A size mismatch already proves the file changed, so only entries of equal expanded size are
    // read and compared.
    if (entry.expanded_size == bytes.size()) {
      EntryRead read = ReadPackEntryBytes(pack, entry);
      bool usable = read.state == EntryState::kIntact || read.state == EntryState::kRepaired;
      // A damaged base entry cannot be compared, so the folder's file goes into the update.
      if (!usable) {
        Complain(pack.path + ": " + DisplayName(entry.name) + ": " +
                 DescribeEntryState(read.state) + "; taken into the update");
      }
      if (usable && read.expanded == bytes) continue;
    }
    changed.push_back(files[i]);
  }
  progress.Finish();
  if (!current.empty()) {
    std::fprintf(stderr,
                 "kpftool: %zu files of the base packs are not in %s (an update pack cannot "
                 "remove files)\n",
                 current.size(), dir.string().c_str());
  }
  // Returning here without Commit lets the destructor remove the empty partial file.
  if (changed.empty()) {
    std::fprintf(stderr, "kpftool: no file differs from the base packs; %s not written\n",
                 out_path.string().c_str());
    return kExitOk;
  }
  if (!WriteSourcePack(out, changed, options, "packing") || !out.Commit()) return kExitFailure;
  std::printf("%s: %zu of %zu files differ from the base packs\n", out_path.string().c_str(),
              changed.size(), files.size());
  return kExitOk;
}
