// kpftool: the pack tool. Parses the command line and runs one command.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/settings.h"
#include "kpftool.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  kpftool create OUT.kpf DIR [--store | --level N] [--no-recovery] [--force]\n"
    "      pack every file under DIR (names relative to DIR)\n"
    "  kpftool list PACK\n"
    "  kpftool extract PACK DIR [NAME...] [--force]\n"
    "      write the files (or the named ones) under DIR\n"
    "  kpftool verify PACK [--repair]\n"
    "      check every entry; --repair rewrites what the recovery records can mend\n"
    "  kpftool update OUT DIR BASE.kpf [BASE.kpf...] [--store | --level N] [--no-recovery]\n"
    "                [--force]\n"
    "      pack the files of DIR that differ from the base packs (later ones win) into OUT,\n"
    "      which must be named update1.kpf ... update9.kpf\n"
    "  kpftool append ENGINE PACK OUT [--screensaver] [--force]\n"
    "      a copy of ENGINE carrying PACK: the game as one executable\n"
    "PACK may also be an executable made by append.\n"
    "Options for the commands that read or write entry names (the game's vornik.cfg values;\n"
    "create and update read them from DIR/vornik.cfg when it is there, the options win):\n"
    "  --name-key HEX        pack_name_key (default 93)\n"
    "  --length-swaps LIST   pack_length_swaps (default \"09:0b 0c:10 11:19 1b:1e 20:2f 31:3a "
    "41:4e 53:5f\")\n"
    "Outputs are never replaced without --force. Exit status: 0 done, 1 failed, 2 bad usage.\n";

// Option bits a command accepts.
enum : unsigned {
  // Each option is a distinct bit, so a command's accepted set is one mask tested with &.
  kOptForce = 1,
  kOptCompression = 2,  // --store, --level, --no-recovery
  kOptRepair = 4,
  kOptScreenSaver = 8,
  kOptNames = 16,  // --name-key, --length-swaps
};

struct Command {
  std::string_view name;
  size_t min_args;
  // min_args and max_args bound the positional arguments, not the options.
  size_t max_args;  // SIZE_MAX: any number
  unsigned options;
  int (*run)(const ToolOptions&);
};

// append lacks kOptNames because it copies the pack unread and never decodes entry names.
constexpr Command kCommands[] = {
    {"create", 2, 2, kOptForce | kOptCompression | kOptNames, RunCreate},
    {"list", 1, 1, kOptNames, RunList},
    {"extract", 2, SIZE_MAX, kOptForce | kOptNames, RunExtract},
    {"verify", 1, 1, kOptRepair | kOptNames, RunVerify},
    {"update", 3, SIZE_MAX, kOptForce | kOptCompression | kOptNames, RunUpdate},
    {"append", 3, 3, kOptForce | kOptScreenSaver, RunAppend},
};

// Always returns kExitUsage (2), so callers can return it directly.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "kpftool: %s (kpftool --help shows the usage)\n", message.c_str());
  return kExitUsage;
}

// Accepts an optional 0x prefix followed by one or two hex digits. "9" gives 9 and "ff" gives 255;
// "0x" alone and "123" are refused, so v always fits in a byte.
bool ParseHexByte(std::string_view text, uint8_t& value) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 2) return false;
  unsigned v = 0;
  for (char c : text) {
    int digit = pack_names_detail::HexDigit(c);
    if (digit < 0) return false;
    v = v * 16 + static_cast<unsigned>(digit);
  }
  value = static_cast<uint8_t>(v);
  return true;
}

// A project folder's vornik.cfg gives the name settings the command line left unset, so that
// the pack's names are scrambled the way the game will read them.
bool ReadFolderNameSettings(const std::string& folder, ProjectSettings& names) {
  std::filesystem::path path = std::filesystem::path(folder) / "vornik.cfg";
  std::error_code ec;
  // A missing vornik.cfg is not an error; the command-line and default values stand.
  if (!std::filesystem::exists(path, ec)) return true;  // the file is optional
  // One that is there but cannot be read would leave the names scrambled the wrong way.
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    std::fprintf(stderr, "kpftool: cannot read %s\n", path.string().c_str());
    return false;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string error;
  // names already holds the command-line values and their keys_set bits when it is passed in.
  if (!ParseProjectSettings(text, names, error)) {
    std::fprintf(stderr, "kpftool: %s: %s\n", path.string().c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command");
  std::string_view command_name = argv[1];
  if (command_name == "--help" || command_name == "-h" || command_name == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  const Command* command = nullptr;
  // An exact, case-sensitive match against the table; the names are distinct, so at most one
  // command matches.
  for (const Command& c : kCommands) {
    if (c.name == command_name) command = &c;
  }
  if (command == nullptr) return UsageError("unknown command " + std::string(command_name));

  ToolOptions options;
  ProjectSettings names;  // only the two name settings are used
  bool options_done = false;
  bool level_given = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    // After "--", every argument is positional, as is any argument not starting with two dashes,
    // such as "-x".
    if (options_done || !arg.starts_with("--")) {
      options.args.emplace_back(arg);
      continue;
    }
    // Takes the next argument by advancing i, so a value is not seen again as a positional. It
    // gives nullptr when the option is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    unsigned needs = 0;
    if (arg == "--") {
      options_done = true;
    } else if (arg == "--force") {
      needs = kOptForce;
      options.force = true;
    } else if (arg == "--store") {
      needs = kOptCompression;
      options.store = true;
    } else if (arg == "--no-recovery") {
      needs = kOptCompression;
      options.recovery = false;
    } else if (arg == "--level") {
      needs = kOptCompression;
      const char* text = value();
      // Only a single digit is accepted, so "10" and "-1" are both refused.
      if (text == nullptr || std::strlen(text) != 1 || text[0] < '0' || text[0] > '9') {
        return UsageError("--level takes a number from 0 to 9");
      }
      options.level = text[0] - '0';
      level_given = true;
    } else if (arg == "--repair") {
      needs = kOptRepair;
      options.repair = true;
    } else if (arg == "--screensaver") {
      needs = kOptScreenSaver;
      options.screen_saver = true;
    } else if (arg == "--name-key") {
      needs = kOptNames;
      const char* text = value();
      if (text == nullptr || !ParseHexByte(text, names.pack_name_key)) {
        return UsageError("--name-key takes a hexadecimal byte");
      }
      names.keys_set |= kSettingPackNameKey;
    } else if (arg == "--length-swaps") {
      needs = kOptNames;
      const char* text = value();
      if (text == nullptr || !ParsePackLengthSwaps(text, names.pack_length_permutation)) {
        return UsageError("--length-swaps takes pairs like \"09:0b 0c:10\"");
      }
      names.keys_set |= kSettingPackLengthSwaps;
    } else {
      return UsageError("unknown option " + std::string(arg));
    }
    // This check runs after the option has been applied, but a mismatch still ends the run with a
    // usage error. "--" needs no bit, so every command accepts it.
    if ((command->options & needs) != needs) {
      return UsageError(std::string(arg) + " is not an option of " + std::string(command->name));
    }
  }
  // Checked after the loop, so the two options conflict in either order.
  if (options.store && level_given) return UsageError("--store and --level exclude each other");
  if (options.args.size() < command->min_args || options.args.size() > command->max_args) {
    return UsageError("wrong number of arguments for " + std::string(command->name));
  }
  // For create and update, args[1] is DIR; min_args of at least 2 guarantees it exists.
  if (command->options & kOptCompression) {  // create and update pack a project folder
    if (!ReadFolderNameSettings(options.args[1], names)) return kExitFailure;
  }
  // The codec is built for every command, from the defaults of ProjectSettings where no setting
  // was given.
  BuildPackNameCodec(options.codec, names.pack_name_key, names.pack_length_permutation);
  return command->run(options);
}
