// project.cfg and vornik.cfg.
#include "tools/vornikc/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

namespace vornikc {
namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF files parse like LF ones. An
// all-blank input gives an empty view.
std::string_view Trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Calls f(key, value, line, value_col) for every "key = value" line; malformed lines go to bad.
template <typename F, typename B>
void ForEachSetting(std::string_view text, F f, B bad) {
  // Lines are counted from 1 and columns are reported from 1, the positions diags is given.
  int line = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    ++line;
    start = end + 1;
    // Everything from the first '#' is a comment. A line that is blank or only a comment is
    // skipped without a diagnostic.
    size_t hash = raw.find('#');
    std::string_view content = Trim(raw.substr(0, hash));
    if (content.empty()) continue;
    size_t eq = raw.find('=');
    // The '=' must come before any '#': "a # b = c" is malformed because its '=' is inside the
    // comment. The reported column is the line's first non-blank character.
    if (eq == std::string_view::npos || (hash != std::string_view::npos && eq > hash)) {
      bad(line, static_cast<int>(raw.find_first_not_of(" \t")) + 1);
      continue;
    }
    std::string_view key = Trim(raw.substr(0, eq));
    std::string_view value =
        Trim(raw.substr(eq + 1, (hash == std::string_view::npos ? raw.size() : hash) - eq - 1));
    // Column of the value for diagnostics: in "width = 640" the '=' is at index 6 and the value at
    // index 8, giving column 9. With nothing after the '=', the column just past it is used.
    size_t value_at = raw.find_first_not_of(" \t", eq + 1);
    f(key, value, line,
      static_cast<int>(value_at == std::string_view::npos ? eq + 2 : value_at + 1));
  }
}

bool ParseInt(std::string_view s, int64_t* out) {
  std::string text(s);
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal, so "0x280" gives 640 and "010"
  // gives 8. Any trailing character, including a space inside the value, makes parsing fail.
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// A list of extension names ("png bmp", "none" for an empty entry) into preference entries, the
// rest of them 0. An unknown name or too many names are errors and change nothing.
void ParseExtensions(std::string_view value, std::span<const std::string_view> extensions,
                     std::string_view key, SourcePos pos, Diagnostics& diags,
                     std::span<uint8_t> entries) {
  // Codes are collected first and copied only at the end, so an error part way through leaves
  // entries untouched.
  std::vector<uint8_t> codes;
  size_t i = 0;
  while (i < value.size()) {
    // Names are separated by spaces, tabs or commas. Runs of separators give empty words, which
    // are skipped.
    size_t j = value.find_first_of(" \t,", i);
    if (j == std::string_view::npos) j = value.size();
    std::string_view word = value.substr(i, j - i);
    i = j + 1;
    if (word.empty()) continue;
    int code = -1;
    // Entry 0 is matched only by the word none; every other entry is compared with its first
    // character dropped. A later matching entry overrides an earlier one.
    for (size_t c = 0; c < extensions.size(); ++c) {
      bool none = c == 0 && word == "none";
      if (none || (c > 0 && extensions[c].substr(1) == word)) code = static_cast<int>(c);
    }
    if (code < 0) {
      diags.Error(pos, "unknown extension '" + std::string(word) + "'");
      return;
    }
    codes.push_back(static_cast<uint8_t>(code));
  }
  if (codes.size() > entries.size()) {
    diags.Error(
        pos, std::string(key) + " takes at most " + std::to_string(entries.size()) + " extensions");
    return;
  }
  // Unnamed trailing entries become 0: with three entries, "png bmp" fills the first two and
  // zeroes the third.
  codes.resize(entries.size(), 0);
  std::copy(codes.begin(), codes.end(), entries.begin());
}

}  // namespace

bool ParseProjectSettings(std::string_view text, int file, Diagnostics& diags,
                          ProjectSettings* out) {
  // Counting from the current error total makes the result reflect only this file's errors, not
  // earlier ones already in diags.
  int errors = diags.error_count();
  struct IntKey {
    std::string_view key;
    int32_t* field;
    int64_t min, max;
  };
  // Each row points into out, so a valid value is written straight to its field, while an invalid
  // one leaves the field's previous value.
  const IntKey ints[] = {
      {"width", &out->width, 0, kqcfg::kMaxWindowSide},
      {"height", &out->height, 0, kqcfg::kMaxWindowSide},
      {"show_window", &out->show_window, 0, 1},
      {"frame_worker", &out->frame_worker, 0, 1},
      {"developer", &out->developer, 0, 1},
      {"sound", &out->sound, 0, 2},
      {"window_option_a", &out->window_option_a, INT32_MIN, INT32_MAX},
      {"window_option_b", &out->window_option_b, INT32_MIN, INT32_MAX},
      {"loose_first_unpacked", &out->loose_first_unpacked, 0, 1},
      {"loose_first_packed", &out->loose_first_packed, 0, 1},
  };
  SourcePos width_pos{file, 0, 0};
  ForEachSetting(
      text,
      [&](std::string_view key, std::string_view value, int line, int col) {
        SourcePos pos{file, line, col};
        for (const IntKey& k : ints) {
          if (key != k.key) continue;
          int64_t v;
          // A non-number and an out-of-range number get the same message; for example "sound = 3"
          // reports the range 0 to 2.
          if (!ParseInt(value, &v) || v < k.min || v > k.max) {
            diags.Error(pos, std::string(key) + " must be a number from " + std::to_string(k.min) +
                                 " to " + std::to_string(k.max));
          } else {
            *k.field = static_cast<int32_t>(v);
          }
          if (key == "width") width_pos = pos;
          // A matched integer key ends the lookup, so the string keys below never see it.
          return;
        }
        if (key == "language") {
          if (value != "ja" && value != "en") {
            diags.Error(pos, "language must be ja or en");
          } else {
            out->japanese = value == "ja";
          }
        } else if (key == "main") {
          out->main = std::string(value);
          if (out->main.empty()) diags.Error(pos, "main needs a file name");
        } else if (key == "title") {
          size_t bad = 0;
          // The title is stored after conversion, so the length limit counts Shift-JIS bytes, not
          // UTF-8 bytes.
          if (!ToSjis(value, &out->title, &bad)) {
            diags.Error(pos, "the title has a character that Shift-JIS cannot represent");
          } else if (out->title.size() > kqcfg::kMaxTitle) {
            diags.Error(pos,
                        "the title is longer than " + std::to_string(kqcfg::kMaxTitle) + " bytes");
          }
        } else if (key == "image_extensions") {
          ParseExtensions(value, kqcfg::kImageExtensions, key, pos, diags,
                          std::span(out->extension_prefs).first(kqcfg::kImagePrefCount));
        } else if (key == "sound_extensions") {
          ParseExtensions(value, kqcfg::kSoundExtensions, key, pos, diags,
                          std::span(out->extension_prefs)
                              .subspan(kqcfg::kImagePrefCount, kqcfg::kSoundPrefCount));
        } else {
          // Unknown keys only warn, so they do not make the function return false.
          diags.Warning(pos, "unknown setting '" + std::string(key) + "' (ignored)");
        }
      },
      [&](int line, int col) {
        diags.Error({file, line, col}, "expected key = value");
      });
  // Both sizes 0 means the desktop size; otherwise each side has its smallest.
  bool desktop = out->width == 0 && out->height == 0;
  // Runs after all lines, so width and height may come in either order. "width = 0" with "height =
  // 480" is not the desktop case and fails the minimum width.
  if (!desktop && (out->width < kqcfg::kMinWindowWidth || out->height < kqcfg::kMinWindowHeight)) {
    diags.Error(width_pos, "the window must be at least " + std::to_string(kqcfg::kMinWindowWidth) +
                               " x " + std::to_string(kqcfg::kMinWindowHeight) +
                               " (or 0 x 0 for the desktop size)");
  }
  return diags.error_count() == errors;
}

// The key starts at 0, so a text without script_key reports no key and still succeeds.
bool ParseScriptKey(std::string_view text, uint32_t* key) {
  bool ok = true;
  *key = 0;
  ForEachSetting(
      text,
      [&](std::string_view k, std::string_view value, int, int) {
        if (k != "script_key") return;
        std::string v(value);
        // An optional 0x or 0X prefix is removed before the digits are counted, so "0x1234abcd"
        // counts as 8 digits and is accepted.
        if (v.rfind("0x", 0) == 0 || v.rfind("0X", 0) == 0) v = v.substr(2);
        char* end = nullptr;
        unsigned long long parsed = std::strtoull(v.c_str(), &end, 16);
        // Empty text, more than 8 hex digits or any non-hex character makes the text invalid. ok
        // stays false even if a later script_key line is good, though that later line still sets
        // the key.
        if (v.empty() || v.size() > 8 || *end != '\0') {
          ok = false;
          return;
        }
        *key = static_cast<uint32_t>(parsed);
      },
      [](int, int) {});
  return ok;
}

std::string NewProjectSettingsText(std::string_view title) {
  std::string t(title);
  return "# Project settings, compiled into kqbin\\kqcfg.kbn by vornikc.\n"
         "title = " +
         t +
         "\n"
         "# The main script file; it includes the others.\n"
         "main = main.vks\n"
         "# Size of the game picture in pixels (0 x 0: the desktop size).\n"
         "width = 640\n"
         "height = 480\n"
         "# 1 shows the window at the first frame.\n"
         "show_window = 1\n"
         "# Sound: 0 off, 1 on when a device can be opened, 2 required.\n"
         "sound = 1\n"
         "# 1 adds the Edit button to error dialogs and the four-corner exit.\n"
         "developer = 1\n"
         "# Extensions tried for image and sound names given without one, in order.\n"
         "image_extensions = png bmp jpg gif psb webp\n"
         "sound_extensions = ogg wav\n"
         "# Language of the error messages: ja (Japanese) or en (English).\n"
         "language = ja\n";
}

std::string NewEngineSettingsText(uint32_t script_key, std::string_view title) {
  char key[16];
  // Always 8 zero-padded hex digits after 0x: 10 characters plus the terminator in the 16-byte
  // buffer, a form ParseScriptKey reads back.
  std::snprintf(key, sizeof key, "0x%08x", script_key);
  return "# Engine settings of this game, read by vornik and vornikc.\n"
         "# The key that scrambles the compiled scripts; keep it with the game.\n"
         "script_key = " +
         std::string(key) +
         "\n"
         "# Folder names of the save folder.\n"
         "brand = VORNIK\n"
         "title = " +
         std::string(title) + "\n";
}

uint32_t FreshScriptKey() {
  std::random_device device;
  uint32_t key = 0;
  while (key == 0) key = device();
  return key;
}

}  // namespace vornikc
