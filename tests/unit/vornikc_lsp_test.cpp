// The language server at the protocol level: bad messages get JSON-RPC errors (never a crash),
// the framing survives damaged headers, and checks through the cache report what a full
// compilation reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "tools/vornikc/compile.h"
#include "tools/vornikc/lsp.h"

namespace vornikc {
namespace {

using json = nlohmann::json;

// The documents live only in the editor: the root folder does not exist on disk.
constexpr char kRoot[] = "file:///nonexistent-vornik-lsp";

std::string Uri(const std::string& file) {
  return std::string(kRoot) + "/" + file;
}

std::vector<json> Send(LanguageServer& server, const json& message) {
  std::vector<json> out;
  for (const std::string& body : HandleMessage(server, message.dump())) {
    out.push_back(json::parse(body));
  }
  return out;
}

json Request(LanguageServer& server, int id, const std::string& method, const json& params) {
  std::vector<json> out =
      Send(server, {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  return out.empty() ? json() : out.back();
}

LanguageServer Initialized() {
  LanguageServer server;
  Request(server, 1, "initialize", {{"rootUri", kRoot}});
  return server;
}

// Opens (or replaces) a document; returns the diagnostics published, by URI.
std::map<std::string, std::vector<std::string>> Open(LanguageServer& server,
                                                     const std::string& file,
                                                     const std::string& text) {
  std::map<std::string, std::vector<std::string>> by_uri;
  json message = {{"jsonrpc", "2.0"},
                  {"method", "textDocument/didOpen"},
                  {"params", {{"textDocument", {{"uri", Uri(file)}, {"text", text}}}}}};
  for (const json& n : Send(server, message)) {
    std::vector<std::string>& list = by_uri[n["params"]["uri"]];
    for (const json& d : n["params"]["diagnostics"]) {
      list.push_back(std::to_string(d["range"]["start"]["line"].get<int>() + 1) + ":" +
                     std::to_string(d["range"]["start"]["character"].get<int>() + 1) + " " +
                     d["message"].get<std::string>());
    }
  }
  return by_uri;
}

TEST(VornikcLsp, BadMessagesGetErrorsAndTheServerGoesOn) {
  struct Case {
    const char* body;
    int code;  // 0: no answer at all
  };
  const Case cases[] = {
      {"{\"jsonrpc\":\"2.0\",\"id\":1,", -32700},                           // cut off
      {"\xff\xfe", -32700},                                                 // not text
      {"[1, 2]", -32600},                                                   // not an object
      {"{\"jsonrpc\":\"2.0\",\"id\":{\"a\":1},\"method\":\"x\"}", -32600},  // bad id
      {"{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"vornik/unknown\"}", -32601},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"vornik/unknown\"}", 0},  // unknown notification
      {"{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"textDocument/hover\",\"params\":5}", -32602},
      {"{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"textDocument/rename\",\"params\":"
       "{\"textDocument\":{\"uri\":7}}}",
       -32602},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/didOpen\",\"params\":{}}", 0},
  };
  LanguageServer server = Initialized();
  for (const Case& c : cases) {
    std::vector<std::string> out = HandleMessage(server, c.body);
    if (c.code == 0) {
      EXPECT_TRUE(out.empty()) << c.body;
      continue;
    }
    ASSERT_EQ(out.size(), 1u) << c.body;
    json answer = json::parse(out[0]);
    EXPECT_EQ(answer["error"]["code"], c.code) << c.body << " -> " << out[0];
  }
  // Still serving.
  EXPECT_TRUE(Request(server, 9, "shutdown", json::object()).contains("result"));
}

TEST(VornikcLsp, RequestsBeforeInitializeAreRefused) {
  LanguageServer server;
  json answer = Request(server, 1, "textDocument/hover", json::object());
  EXPECT_EQ(answer["error"]["code"], -32002);
}

TEST(VornikcLsp, FramingSurvivesDamagedHeadersAndEndsWithExit) {
  std::string initialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
  std::string shutdown = R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})";
  std::string exit = R"({"jsonrpc":"2.0","method":"exit"})";
  auto frame = [](const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::istringstream in("X-Nothing: 1\r\n\r\n" + frame(initialize) + frame(shutdown) + frame(exit) +
                        frame(initialize));
  std::ostringstream out;
  EXPECT_EQ(ServeLanguageServer(in, out), 0);
  std::string text = out.str();
  EXPECT_NE(text.find("\"code\":-32700"), std::string::npos) << text;  // the header without length
  EXPECT_NE(text.find("\"id\":1"), std::string::npos);
  EXPECT_NE(text.find("\"id\":2"), std::string::npos);
  // Nothing after exit is read; a cut-off body ends the server without shutdown: status 1.
  EXPECT_EQ(text.find("capabilities", text.find("\"id\":2")), std::string::npos);
  std::istringstream cut("Content-Length: 100\r\n\r\n{\"jsonrpc\"");
  EXPECT_EQ(ServeLanguageServer(cut, out), 1);
}

TEST(VornikcLsp, DiagnosticsFollowTheTextAcrossIncludedFiles) {
  LanguageServer server = Initialized();
  Open(server, "lib.vks", "*helper\n  score = 2\n  return\n");
  auto published = Open(server, "main.vks",
                        "include \"lib.vks\"\nint score\n*SYSTEM_START\n  call helper\n"
                        "  wiat 3\n  > 😀\n  quit\n");
  // The compiler's messages, at its positions; a character without a Shift-JIS form is one.
  EXPECT_EQ(
      published[Uri("main.vks")],
      (std::vector<std::string>{"6:5 text holds a character that Shift-JIS cannot represent"}));
  // The parse error stops the check before code generation, as on the command line.
  published = Open(server, "main.vks",
                   "include \"lib.vks\"\nint score\n*SYSTEM_START\n  call helper\n  wiat 3\n"
                   "  quit\n");
  EXPECT_EQ(published[Uri("main.vks")], (std::vector<std::string>{"5:3 unknown command 'wiat'"}));
  // A declaration removed in one file is missed in the other, which was not changed.
  published =
      Open(server, "main.vks", "include \"lib.vks\"\n*SYSTEM_START\n  call helper\n  quit\n");
  EXPECT_EQ(published[Uri("main.vks")], std::vector<std::string>{});  // cleared
  EXPECT_EQ(published[Uri("lib.vks")], (std::vector<std::string>{"2:3 unknown name 'score'"}));
}

// Checks through the cache, change after change, report exactly what a fresh compilation of the
// same texts reports.
TEST(VornikcLsp, CachedChecksReportWhatAFullCompilationReports) {
  std::map<std::string, std::string> files = {
      {"main.vks", "include \"a.vks\"\nint n\n*SYSTEM_START\n  call a(1) -> n\n  quit\n"},
      {"a.vks", "*a(int x)\n  float f = 1.5\n  f %= 2\n  return x + 1\n"},
  };
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"a.vks", "*a(int x)\n  wait colour=1\n  return x + 1\n"},  // body only
      {"main.vks", "include \"a.vks\"\nint n\n*SYSTEM_START\n  call a(1, 2) -> n\n  quit\n"},
      {"a.vks", "*a(int x, int y)\n  return x + y\n"},  // a declaration
      {"main.vks", "include \"a.vks\"\nint n\n*SYSTEM_START\n  call a(1, 2) -> n\n  quit\n"},
      {"a.vks", "*a(int x, int y)\n  return x + q\n"},
  };
  SourceReader read = [&files](const std::string& path, std::string* text) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    *text = it->second;
    return true;
  };
  auto sorted = [](const Diagnostics& d) {
    std::vector<std::string> lines;
    for (const Diagnostic& m : d.all()) lines.push_back(d.Format(m));
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  CheckCache cache;
  for (size_t step = 0; step <= changes.size(); ++step) {
    if (step > 0) files[changes[step - 1].first] = changes[step - 1].second;
    Diagnostics cached, fresh;
    CompiledProject unused;
    bool cached_ok = CheckProject("main.vks", read, cached, cache);
    bool fresh_ok = CompileProject("main.vks", read, fresh, &unused);
    EXPECT_EQ(cached_ok, fresh_ok) << "step " << step;
    EXPECT_EQ(sorted(cached), sorted(fresh)) << "step " << step;
  }
}

// A text edit on one line (0-based, as the protocol counts).
json Edit(int line, int start, int end, const std::string& text) {
  return {{"range",
           {{"start", {{"line", line}, {"character", start}}},
            {"end", {{"line", line}, {"character", end}}}}},
          {"newText", text}};
}

TEST(VornikcLsp, NamesResolveAcrossFiles) {
  LanguageServer server = Initialized();
  Open(server, "lib.vks", "*helper(int score)\n  score += total\n  return score\n");
  Open(server, "main.vks",
       "include \"lib.vks\"\nint total\n*SYSTEM_START\n  call helper(total) -> total\n"
       "  jump .end\n*.end\n  quit\n*other\n  jump SYSTEM_START.end\n");
  auto at = [](const std::string& file, int line, int character) {
    return json{{"textDocument", {{"uri", Uri(file)}}},
                {"position", {{"line", line}, {"character", character}}}};
  };
  // The call's label is defined in the other file, after the '*'.
  json definition = Request(server, 2, "textDocument/definition", at("main.vks", 3, 8));
  EXPECT_EQ(definition["result"]["uri"], Uri("lib.vks"));
  EXPECT_EQ(definition["result"]["range"]["start"], (json{{"line", 0}, {"character", 1}}));
  // A local label reached as ".end" is SYSTEM_START.end.
  definition = Request(server, 3, "textDocument/definition", at("main.vks", 4, 8));
  EXPECT_EQ(definition["result"]["range"]["start"], (json{{"line", 5}, {"character", 1}}));
  // The global total: its declaration and four uses, in both files; the parameter score is
  // another name than anything outside its label.
  json refs = Request(server, 4, "textDocument/references", at("lib.vks", 1, 12));
  EXPECT_EQ(refs["result"].size(), 4u) << refs.dump();
  json rename = Request(server, 5, "textDocument/rename",
                        {{"textDocument", {{"uri", Uri("lib.vks")}}},
                         {"position", {{"line", 2}, {"character", 10}}},
                         {"newName", "points"}});
  EXPECT_EQ(rename["result"]["changes"].size(), 1u) << rename.dump();
  EXPECT_EQ(rename["result"]["changes"][Uri("lib.vks")].size(), 3u) << rename.dump();
  json bad = Request(server, 6, "textDocument/rename",
                     {{"textDocument", {{"uri", Uri("lib.vks")}}},
                      {"position", {{"line", 2}, {"character", 10}}},
                      {"newName", "9 lives"}});
  EXPECT_EQ(bad["error"]["code"], -32602);
  // Renaming the local label end edits its definition, the ".end" and the full name that reach
  // it; renaming SYSTEM_START edits the parent part of the full names of its local labels.
  json local = Request(server, 9, "textDocument/rename",
                       {{"textDocument", {{"uri", Uri("main.vks")}}},
                        {"position", {{"line", 5}, {"character", 2}}},
                        {"newName", "finish"}});
  EXPECT_EQ(local["result"]["changes"][Uri("main.vks")],
            (json{Edit(4, 7, 11, ".finish"), Edit(5, 1, 5, ".finish"),
                  Edit(8, 7, 23, "SYSTEM_START.finish")}))
      << local.dump();
  json parent = Request(server, 10, "textDocument/rename",
                        {{"textDocument", {{"uri", Uri("main.vks")}}},
                         {"position", {{"line", 2}, {"character", 3}}},
                         {"newName", "BEGIN"}});
  EXPECT_EQ(parent["result"]["changes"][Uri("main.vks")],
            (json{Edit(2, 1, 13, "BEGIN"), Edit(8, 7, 19, "BEGIN")}))
      << parent.dump();
  json symbols = Request(server, 7, "textDocument/documentSymbol",
                         {{"textDocument", {{"uri", Uri("main.vks")}}}});
  ASSERT_EQ(symbols["result"].size(), 3u);
  EXPECT_EQ(symbols["result"][1]["name"], "SYSTEM_START.end");
  // Hover on a command shows its reference text, on a selecting parameter its values.
  json hover = Request(server, 8, "textDocument/hover", at("main.vks", 6, 3));
  EXPECT_NE(hover["result"]["contents"]["value"].get<std::string>().find("ends the game"),
            std::string::npos);
  Open(server, "lib.vks", "*helper(int score)\n  utility op=52 t1=\"log\"\n  return score\n");
  hover = Request(server, 11, "textDocument/hover", at("lib.vks", 1, 11));
  EXPECT_NE(hover["result"]["contents"]["value"].get<std::string>().find(
                "52: appends t1 and a line feed to the debug log"),
            std::string::npos)
      << hover.dump();
}

}  // namespace
}  // namespace vornikc
