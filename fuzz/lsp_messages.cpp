// Fuzz target: random messages to the language server. The input is split at NUL bytes into
// message bodies handed to one server in turn, after an initialize, so that sequences (open,
// change, rename, ...) are reached as well as single malformed bodies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/vornikc/lsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vornikc::LanguageServer server;
  vornikc::HandleMessage(
      server,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"rootUri":"file:///nonexistent-vornik-fuzz"}})");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    size_t end = input.find('\0');
    vornikc::HandleMessage(server, input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
