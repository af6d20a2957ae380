// The language server (`vornikc --lsp`): the Language Server Protocol over standard input and
// output, for editors. It checks the project as the author types (the compiler's own messages),
// completes commands and their parameters from the command table, shows the command reference on
// hover, and finds, lists and renames labels, variables and constants across included files.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vornikc/compile.h"
#include "tools/vornikc/symbols.h"

namespace vornikc {

// The server's state between messages.
struct LanguageServer {
  std::filesystem::path root;               // the game folder; empty until known
  std::map<std::string, std::string> open;  // open documents: URI -> text (UTF-8)
  CheckCache cache;                         // the project's files from the last check
  std::vector<Occurrence> names;            // every name of those files
  std::set<std::string> published;          // URIs that were last sent messages
  bool initialized = false;                 // initialize was answered
  bool shutdown = false;                    // shutdown was requested
  bool exited = false;                      // exit was received
};

// Handles one message body (a JSON-RPC request, notification or a malformed text) and returns
// the message bodies to send back: the answer to a request, and any diagnostics it published.
std::vector<std::string> HandleMessage(LanguageServer& server, std::string_view body);

// Reads one framed message ("Content-Length: N" headers, a blank line, N bytes). False at the
// end of the input; *body is empty after a malformed header block.
bool ReadMessage(std::istream& in, std::string* body);

// Serves until exit or the end of the input. Returns the exit status: 0 after shutdown and
// exit, 1 otherwise.
int ServeLanguageServer(std::istream& in, std::ostream& out);

}  // namespace vornikc
