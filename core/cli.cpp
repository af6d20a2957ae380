// Command-line parsing: options, the game folder and the script-visible arguments.
#include "core/cli.h"

#include <charconv>

#include "platform/calendar.h"

namespace {

// Succeeds only when from_chars reads the whole text and the value lies in low..high: "12x" fails
// because parsing stops at x, and "-1" fails when low is 0.
bool ParseDecimal(const std::string& text, int64_t low, int64_t high, int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

// Hexadecimal digits with or without 0x, at most eight of them.
bool ParseHexKey(std::string text, uint32_t& out) {
  // The prefix is stripped only when something follows it; "0x" alone stays two characters, parses
  // as 0 and stops at x, so it is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  // Eight digits is the most a uint32_t can hold; the length check also refuses "000000001",
  // although its value is small.
  if (text.empty() || text.size() > 8) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Looks the name up linearly in a fixed table and returns nullopt for any name it does not list;
// the names match the ones UsageText lists for --audio-fail.
std::optional<AudioDeviceResult> AudioFailureByName(std::string_view name) {
  static constexpr std::pair<std::string_view, AudioDeviceResult> kNames[] = {
      {"aggregation", AudioDeviceResult::kNoAggregation},
      {"memory", AudioDeviceResult::kOutOfMemory},
      {"parameter", AudioDeviceResult::kInvalidParameter},
      {"busy", AudioDeviceResult::kAllocated},
      {"no-driver", AudioDeviceResult::kNoDriver},
  };
  for (const auto& [n, result] : kNames) {
    if (n == name) return result;
  }
  return std::nullopt;
}

const char* UsageText() {
  return "usage: vornik [options] [GAME_DIR] [-- ARG...]\n"
         "  GAME_DIR            the game folder (default: the folder of the executable)\n"
         "  --headless          headless backend (virtual clock, no window or sound device)\n"
         "  --frames N          end normally after N frames (frame ticks and pause turns)\n"
         "  --screenshot PATH   at the end, write window 0's picture as an 8-bit RGB PNG\n"
         "  --input FILE        input timeline for headless runs\n"
         "  --dialog-answer N   button number that headless dialogs return\n"
         "  --script-key HEX    the per-project script key (overrides the project settings)\n"
         "  --trace             one line per executed script instruction on standard error\n"
         "  --audio-out PATH    headless: write the sound played, on the virtual clock, as a\n"
         "                      16-bit stereo 44 100 Hz WAVE file\n"
         "  --audio-fail WHY    headless: the sound device refuses to open; WHY is one of\n"
         "                      aggregation, memory, parameter, busy, no-driver\n"
         "  --date YYYY-MM-DDTHH:MM:SS\n"
         "                      the date and time a headless run starts at (default\n"
         "                      2000-01-01T00:00:00); it moves on with the virtual clock\n"
         "  ARG...              the script-visible command-line arguments (\"/kqcfg\", ...)\n"
         "exit status: 0 normal end; 1 an error with end value 1 was reported; 2 bad usage\n";
}

bool ParseCommandLine(const std::vector<std::string>& argv, LaunchOptions& out, std::string& error,
                      bool& help) {
  // Resets every field to its default first, so a LaunchOptions that is reused keeps nothing from
  // an earlier parse; the loop starts at 1 because argv[0] is the program.
  out = LaunchOptions{};
  help = false;
  bool have_dir = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Takes the word after the option as its value and advances i so the loop does not read that
    // word again as an option; a missing value gives an error that names the option.
    auto value = [&](std::string& v) {
      if (i + 1 >= argv.size()) {
        error = a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    // Everything after "--" goes to the script arguments as it stands, even words that start with
    // "--".
    if (a == "--") {
      out.args.insert(out.args.end(), argv.begin() + static_cast<long>(i) + 1, argv.end());
      break;
    } else if (a == "--help" || a == "-h") {
      // Returns at once, so words after --help are not checked: "--help --bogus" succeeds, while
      // an error in an earlier word has already returned false.
      help = true;
      return true;
    } else if (a == "--headless") {
      out.headless = true;
    } else if (a == "--trace") {
      out.trace = true;
    } else if (a == "--frames") {
      if (!value(v)) return false;
      // Accepts 0 upward; the default -1, meaning no limit, cannot be given on the command line.
      if (!ParseDecimal(v, 0, INT64_MAX, out.frames)) {
        error = "--frames takes a number of frame ticks";
        return false;
      }
    } else if (a == "--screenshot") {
      if (!value(out.screenshot)) return false;
    } else if (a == "--input") {
      if (!value(out.input_file)) return false;
    } else if (a == "--audio-out") {
      if (!value(out.audio_out)) return false;
    } else if (a == "--audio-fail") {
      if (!value(out.audio_fail)) return false;
      // Only the name is checked here; it is kept as text in audio_fail.
      if (!AudioFailureByName(out.audio_fail)) {
        error = "--audio-fail takes aggregation, memory, parameter, busy or no-driver";
        return false;
      }
    } else if (a == "--dialog-answer") {
      int64_t n;
      if (!value(v)) return false;
      if (!ParseDecimal(v, 0, 1000000, n)) {
        error = "--dialog-answer takes a button number";
        return false;
      }
      out.dialog_answer = static_cast<int>(n);
    } else if (a == "--date") {
      if (!value(v)) return false;
      if (!ParseDateTime(v, out.date_ms)) {
        error = "--date takes a date and time as YYYY-MM-DDTHH:MM:SS";
        return false;
      }
      out.has_date = true;
    } else if (a == "--script-key") {
      if (!value(v)) return false;
      if (!ParseHexKey(v, out.script_key)) {
        error = "--script-key takes up to eight hexadecimal digits";
        return false;
      }
      out.has_script_key = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (!have_dir) {
      out.game_dir = a;
      have_dir = true;
    } else {
      // Words after the game folder are script arguments too ("vornik DIR /info").
      out.args.push_back(a);
    }
  }
  // These checks run after the loop, so option order does not matter: "--input f --headless" is
  // accepted.
  if (!out.input_file.empty() && !out.headless) {
    error = "--input needs --headless";
    return false;
  }
  if ((!out.audio_out.empty() || !out.audio_fail.empty()) && !out.headless) {
    error = "--audio-out and --audio-fail need --headless";
    return false;
  }
  if (out.has_date && !out.headless) {
    error = "--date needs --headless (windowed runs read the system clock)";
    return false;
  }
  return true;
}
