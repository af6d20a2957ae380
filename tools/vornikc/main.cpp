// vornikc: the project compiler's command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/vornikc/docgen.h"
#include "tools/vornikc/link.h"
#include "tools/vornikc/listing.h"
#include "tools/vornikc/lsp.h"
#include "tools/vornikc/project.h"

namespace {

// Printed to stderr by Usage after an error message, and to stdout (exit 0) for -h or --help.
constexpr char kUsage[] =
    "usage: vornikc [options] [GAME_DIR]     compile GAME_DIR (default .) into GAME_DIR/kqbin\n"
    "         --out DIR        write the kqbin folder under DIR instead\n"
    "         --lang ja|en     language of the error texts (default: the project's, else ja)\n"
    "         --check          report errors and warnings only, write nothing\n"
    "         --listing        also print the compiled instructions\n"
    "       vornikc new DIR                  make a new project that runs\n"
    "       vornikc --install-link GAME_DIR  put the compiler link program in "
    "GAME_DIR/system/DEZez\n"
    "       vornikc --commands-doc FILE      write the command reference\n"
    "       vornikc --lsp                    serve the Language Server Protocol on standard "
    "input and output\n"
    "       DEZez kq                         (as the link program) compile for the waiting engine\n"
    "exit status: 0 success, 1 compile errors, 2 bad usage, 3 link or file failure\n";

// A null message prints the usage text alone; every caller uses the returned 2 as the bad-usage
// exit status.
int Usage(const char* message) {
  if (message) std::fprintf(stderr, "vornikc: %s\n", message);
  std::fputs(kUsage, stderr);
  return 2;
}

// Opening in truncate mode replaces any earlier file. The stream is tested after writing, so a
// failed open and a failed write both give exit status 3.
int WriteText(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "vornikc: cannot write %s\n", path);
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Started by the engine as its compiler link program.
  if (argc == 2 && std::strcmp(argv[1], "kq") == 0) {
    // The engine starts the link program in the game folder, so the current directory serves as
    // that folder.
    return vornikc::ServeCompilerLink(std::filesystem::current_path());
  }
  if (argc >= 2 && std::strcmp(argv[1], "new") == 0) {
    if (argc != 3) return Usage("new takes one folder");
    std::string message;
    if (!vornikc::CreateProject(argv[2], &message)) {
      std::fprintf(stderr, "vornikc: %s\n", message.c_str());
      return 3;
    }
    std::printf("made a new project in %s\n", argv[2]);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--install-link") == 0) {
    if (argc != 3) return Usage("--install-link takes one game folder");
    std::string message;
    if (!vornikc::InstallLink(argv[0], argv[2], &message)) {
      std::fprintf(stderr, "vornikc: %s\n", message.c_str());
      return 3;
    }
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--lsp") == 0) {
    // Unties the C++ streams from C stdio. This is possible because the server reads and writes
    // only through std::cin and std::cout.
    std::ios::sync_with_stdio(false);
    return vornikc::ServeLanguageServer(std::cin, std::cout);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--commands-doc") == 0) {
    if (argc != 3) return Usage("--commands-doc takes one file");
    return WriteText(argv[2], vornikc::CommandReference());
  }

  std::filesystem::path game_dir = ".";
  std::filesystem::path out_dir;
  bool have_dir = false, check = false, listing = false;
  vornikc::BuildOptions options;
  // "--out" or "--lang" as the last argument has no value and falls through to the
  // unknown-argument error. Only the first argument not starting with '-' sets the game folder:
  // "vornikc a b" exits 2 with "unknown argument b".
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (arg == "--lang" && i + 1 < argc) {
      std::string lang = argv[++i];
      if (lang != "ja" && lang != "en") return Usage("--lang takes ja or en");
      // Without --lang, options.japanese keeps whatever BuildOptions starts with.
      options.japanese = lang == "ja" ? 1 : 0;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--listing") {
      listing = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && !have_dir) {
      game_dir = arg;
      have_dir = true;
    } else {
      return Usage(("unknown argument " + arg).c_str());
    }
  }
  vornikc::Diagnostics diags;
  kbn::ProjectFiles files;
  vornikc::CompiledProject compiled;
  bool ok = vornikc::BuildProject(game_dir, options, diags, &files, &compiled);
  // Messages are printed even on success, so warnings are shown when the build works.
  std::fputs(diags.Format().c_str(), stderr);
  if (!ok) return 1;
  // The listing comes before the --check return, so "--check --listing" prints instructions but
  // writes nothing.
  if (listing) std::fputs(vornikc::ProjectListing(compiled).c_str(), stdout);
  if (check) return 0;
  // The kqbin files go under --out when it was given, else under the game folder.
  std::filesystem::path target = out_dir.empty() ? game_dir : out_dir;
  if (!files.WriteTo(target)) {
    std::fprintf(stderr, "vornikc: cannot write the kqbin files under %s\n",
                 target.string().c_str());
    return 3;
  }
  return 0;
}
