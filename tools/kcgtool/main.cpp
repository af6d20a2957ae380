// kcgtool: converts PNG pictures to .kcg images and shows the header of a .kcg image.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kcgtool/kcgtool.h"

namespace {

// These match the exit statuses the usage text promises.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage:\n"
    "  kcgtool convert IN.png OUT.kcg [--method N] [--level N] [--quality N] [--force]\n"
    "      N for --method: 0 stored, 1 zlib, 2 block compressor (default), 3 WebP\n"
    "      --level: zlib level 0-9 for method 1 (default 9)\n"
    "      --quality: WebP quality 0-100 for method 3 (default: lossless)\n"
    "  kcgtool info FILE.kcg\n"
    "      print the header\n"
    "Outputs are never replaced without --force. Exit status: 0 done, 1 failed, 2 bad usage.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "kcgtool: %s (kcgtool --help shows the usage)\n", message.c_str());
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kcgtool: %s\n", message.c_str());
  return kExitFailed;
}

// An empty file yields an empty vector and true; failing to open the file, or a stream error while
// reading, yields false.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool ParseNumber(std::string_view text, int min, int max, int* value) {
  // Digits only, at most four of them, so v stays at or below 9999 and cannot overflow. A minus
  // sign is rejected, so the lossless WebP default of -1 comes only from leaving --quality out.
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

int RunConvert(const std::vector<std::string_view>& args) {
  std::vector<std::string> paths;
  kcgtool::EncodeOptions options;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    int value = 0;
    if (a == "--force") {
      force = true;
    } else if (a == "--method" || a == "--level" || a == "--quality") {
      // Every option's range starts at 0; only the upper limit depends on the option.
      int max = a == "--method" ? 3 : a == "--level" ? 9 : 100;
      // The next argument is always taken as the value, so an option given last, or followed by a
      // non-number, is a usage error.
      if (i + 1 >= args.size() || !ParseNumber(args[i + 1], 0, max, &value)) {
        return UsageError(std::string(a) + " needs a number from 0 to " + std::to_string(max));
      }
      ++i;
      if (a == "--method") options.method = static_cast<uint32_t>(value);
      if (a == "--level") options.zlib_level = value;
      if (a == "--quality") options.webp_quality = value;
    } else if (a.starts_with("--")) {
      return UsageError("unknown option " + std::string(a));
    } else {
      // Anything that does not start with "--" is a path, so options and paths may come in any
      // order.
      paths.emplace_back(a);
    }
  }
  if (paths.size() != 2) return UsageError("convert takes an input and an output");
  std::error_code ec;
  // An error from the existence check counts as "does not exist".
  if (!force && std::filesystem::exists(paths[1], ec)) {
    return Fail(paths[1] + " exists (--force replaces it)");
  }
  std::vector<uint8_t> png;
  if (!ReadWhole(paths[0], &png)) return Fail("cannot read " + paths[0]);
  kcgtool::Picture picture;
  std::string error;
  if (!kcgtool::ReadPng(png, &picture, &error)) return Fail(paths[0] + ": " + error);
  std::vector<uint8_t> kcg;
  if (!kcgtool::EncodeKcg(picture, options, &kcg, &error)) return Fail(paths[0] + ": " + error);
  // The output is opened only after reading, decoding and encoding have all succeeded, so an
  // earlier failure leaves an existing file untouched even with --force.
  std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(kcg.data()), static_cast<std::streamsize>(kcg.size()));
  // Closing before the check catches failures that only show when the buffered data is flushed.
  out.close();
  if (!out) return Fail("cannot write " + paths[1]);
  return 0;
}

int RunInfo(const std::vector<std::string_view>& args) {
  if (args.size() != 1) return UsageError("info takes one file");
  std::vector<uint8_t> bytes;
  std::string path(args[0]);
  if (!ReadWhole(path, &bytes)) return Fail("cannot read " + path);
  // The fields are printed whatever magic_ok says; a wrong signature is reported, not treated as
  // an error.
  KcgHeader h = ReadKcgHeader(bytes);
  static constexpr const char* kMethods[] = {"stored", "zlib", "block compressor", "WebP"};
  std::printf("signature  %s\n", h.magic_ok ? "KCG" : "wrong");
  std::printf("size       %u x %u\n", h.width, h.height);
  // Methods above 3 print as unknown, which keeps the index inside kMethods.
  std::printf("method     %u (%s)\n", h.method, h.method <= 3 ? kMethods[h.method] : "unknown");
  std::printf("part 1     %u bytes, %u stored\n", h.first_size, h.first_stored);
  std::printf("part 2     %u bytes, %u stored\n", h.second_size, h.second_stored);
  std::printf("file       %zu bytes\n", bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command");
  std::string_view command = argv[1];
  // Help is checked before any command, and is the one case that succeeds without a command.
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The remaining arguments are passed on as views into argv.
  std::vector<std::string_view> args(argv + 2, argv + argc);
  if (command == "convert") return RunConvert(args);
  if (command == "info") return RunInfo(args);
  return UsageError("unknown command " + std::string(command));
}
