// vornik.cfg parsing: keys, hexadecimal values, the pack length swaps and the sequence key.
#include "core/settings.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/engine.h"
#include "platform/platform.h"
#include "storage/storage.h"

namespace {

// Serves both as the file name and as the prefix of every parse error message.
constexpr std::string_view kSettingsName = "vornik.cfg";

// Carriage returns are trimmed too, so files with CRLF line endings parse like LF files.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits on spaces and tabs only; runs of separators yield no empty words, so "  a  b" gives {"a",
// "b"}.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Hexadecimal digits with or without 0x, no larger than max.
bool ParseHex(std::string_view text, uint32_t max, uint32_t& out) {
  // The prefix is removed only when digits follow it: "0x" alone stays, and from_chars then stops
  // after the 0, so it fails.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  // At most eight digits after the prefix, so the value always fits 32 bits: "000000ff" passes,
  // "0000000ff" fails.
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be digits: "1g" fails on end, and with max 0xff "100" fails because 256
  // exceeds it.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

// Exactly 16 words, each at most ff; the key is written only after all 16 parse, so a failure
// leaves it unchanged.
bool ParseSequenceKey(std::string_view value, std::array<uint8_t, 16>& key) {
  std::vector<std::string_view> bytes = Words(value);
  if (bytes.size() != key.size()) return false;
  std::array<uint8_t, 16> k{};
  for (size_t i = 0; i < k.size(); ++i) {
    uint32_t b;
    if (!ParseHex(bytes[i], 0xff, b)) return false;
    k[i] = static_cast<uint8_t>(b);
  }
  key = k;
  return true;
}

int ShowSettingsError(Engine& engine, const std::string& error) {
  // The message is passed as the argument of "%s" so that percent signs in it are printed, not
  // read as conversions.
  ShowStartupMessage(engine, Utf8ToSjis("エラー"), "%s", {Utf8ToSjis(error)});
  return 1;
}

}  // namespace

bool ParseProjectSettings(std::string_view text, ProjectSettings& settings, std::string& error) {
  size_t line_number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // A '#' starts a comment anywhere on the line, so no value can contain one.
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    auto fail = [&](const std::string& why) {
      error = std::string(kSettingsName) + " line " + std::to_string(line_number) + ": " + why;
      return false;
    };
    // Only the first '=' splits, so a value may itself contain '='.
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected key = value");
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    uint32_t bit = 0;
    bool ok = true;
    // Changes go to a copy and reach settings only after the value checks and the
    // first-source-wins checks pass.
    ProjectSettings s = settings;
    if (key == "script_key") {
      bit = kSettingScriptKey;
      ok = ParseHex(value, 0xffffffffu, s.script_key);
    } else if (key == "pack_name_key") {
      bit = kSettingPackNameKey;
      uint32_t v = 0;
      ok = ParseHex(value, 0xff, v);
      s.pack_name_key = static_cast<uint8_t>(v);
    } else if (key == "pack_length_swaps") {
      bit = kSettingPackLengthSwaps;
      ok = ParsePackLengthSwaps(value, s.pack_length_permutation);
    } else if (key == "sequence_key") {
      bit = kSettingSequenceKey;
      ok = ParseSequenceKey(value, s.sequence_key);
    } else if (key == "brand" || key == "title") {
      bit = key == "brand" ? kSettingBrand : kSettingTitle;
      // Both name a folder of the save path: no separators, no parent references.
      ok = !value.empty() && value.find_first_of("\\/:*?\"<>|") == std::string_view::npos &&
           value != "." && value != "..";
      (key == "brand" ? s.brand : s.title) = Utf8ToSjis(value);
    } else {
      // Unknown keys are neither validated nor recorded in keys_set.
      continue;  // a key of a newer engine
    }
    // A malformed value fails the whole parse even when the key is already set and would have been
    // skipped.
    if (!ok) return fail("bad value for " + std::string(key));
    if (settings.keys_set & bit) continue;  // an earlier source already gave it
    // A script key given on the command line wins over every file, though the line is still
    // validated.
    if (bit == kSettingScriptKey && settings.script_key_from_command_line) continue;
    s.keys_set |= bit;
    settings = s;
  }
  return true;
}

int ReadProjectSettingsFromFolder(Engine& engine) {
  std::string path = FindDiskFile(engine, kSettingsName);
  // A missing file is not an error; the settings keep their values.
  if (path.empty()) return 0;
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty text and changes nothing.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  if (!ParseProjectSettings(text, engine.core.settings, error)) {
    return ShowSettingsError(engine, error);
  }
  return 0;
}

int ReadProjectSettingsFromSources(Engine& engine) {
  FileLocation location;
  std::string name = NormaliseName(kSettingsName);
  // Any result of zero or below counts as absent, since the file is optional.
  if (LocateFile(engine, location, name, false) <= 0) return 0;  // the file is optional
  std::vector<uint8_t> bytes;
  // A read failure returns 1; the bytes are then parsed in place through a view, without a copy.
  if (ReadLocatedFile(engine, location, name, bytes) != 0) return 1;
  std::string error;
  if (!ParseProjectSettings(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
          engine.core.settings, error)) {
    return ShowSettingsError(engine, error);
  }
  return 0;
}
