// The language server: message framing, the method table and one handler per method. Documents
// are synchronised whole (each change sends the full text); every change checks the project
// again through the compiler's check cache, so only the changed file is parsed and generated
// while the project's declarations stay the same.
#include "tools/vornikc/lsp.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>

#include "tools/vornikc/commands.h"
#include "tools/vornikc/settings.h"
#include "vm/command_table.h"
#include "vm/system_values.h"

namespace vornikc {
namespace {

using json = nlohmann::json;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;

// LSP enumerations used here.
constexpr int kSeverityError = 1;
constexpr int kSeverityWarning = 2;
constexpr int kCompletionFunction = 3;
constexpr int kCompletionVariable = 6;
constexpr int kCompletionProperty = 10;
constexpr int kCompletionKeyword = 14;
constexpr int kCompletionReference = 18;
constexpr int kCompletionConstant = 21;
constexpr int kSymbolFunction = 12;
constexpr int kTextSyncFull = 1;

// A failed request: its error code and message.
struct RequestError {
  int code = 0;
  std::string message;
};

// What one handler produces: the result (requests) or an error, and notifications to send.
struct Reply {
  json result;
  RequestError error;
  std::vector<json> notifications;
};

std::string Dump(const json& j) {
  // Invalid UTF-8 in a document's text must not stop the answer.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// --- documents and paths ----------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// file:///a%20b/c.vks -> /a b/c.vks; empty for other schemes.
std::filesystem::path PathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return {};
  std::string path;
  for (size_t i = kScheme.size(); i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && HexDigit(uri[i + 1]) >= 0 &&
        HexDigit(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexDigit(uri[i + 1]) * 16 + HexDigit(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return std::filesystem::path(path).lexically_normal();
}

std::string UriOfPath(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path.generic_string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

bool ReadDiskFile(const std::filesystem::path& path, std::string* text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return static_cast<bool>(in) || in.eof();
}

// A project file's text: the open document's when the editor has it, else the file on disk.
bool ReadProjectFile(const LanguageServer& server, const std::string& relative, std::string* text) {
  std::filesystem::path path = (server.root / relative).lexically_normal();
  auto it = server.open.find(UriOfPath(path));
  if (it != server.open.end()) {
    *text = it->second;
    return true;
  }
  return ReadDiskFile(path, text);
}

// The game folder of a document opened before the editor named one: the nearest folder above it
// holding a project.cfg, else its own folder.
std::filesystem::path GameFolderOf(const std::filesystem::path& document) {
  for (std::filesystem::path dir = document.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(dir / std::string(kProjectFileName), ec)) return dir;
    if (dir == dir.root_path()) break;
  }
  return document.parent_path();
}

// The index of a document among the checked files, or -1.
int ScriptOfUri(const LanguageServer& server, std::string_view uri) {
  for (size_t i = 0; i < server.cache.files.size(); ++i) {
    if (UriOfPath((server.root / server.cache.files[i]->path).lexically_normal()) == uri) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string UriOfScript(const LanguageServer& server, int script) {
  return UriOfPath(
      (server.root / server.cache.files[static_cast<size_t>(script)]->path).lexically_normal());
}

// Line n (from 1) of a text, without its line end.
std::string_view LineOf(std::string_view text, int n) {
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  size_t end = text.find('\n', start);
  std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Byte offset of a column (from 1, counted in characters) in a UTF-8 line.
size_t OffsetOfColumn(std::string_view line, int col) {
  size_t i = 0;
  for (int c = 1; c < col && i < line.size(); ++c) {
    ++i;
    while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// LSP positions count lines and characters from 0. Every character a script may hold has a
// Shift-JIS form and so lies in the basic plane: one UTF-16 unit per character.
json Position(int line, int col) {
  return {{"line", std::max(line - 1, 0)}, {"character", std::max(col - 1, 0)}};
}

json Range(int line, int col, int length) {
  return {{"start", Position(line, col)}, {"end", Position(line, col + length)}};
}

// A message's range: from its column over the name or the character it points at.
json MessageRange(std::string_view text, const SourcePos& pos) {
  if (pos.line <= 0) return Range(1, 1, 0);
  std::string_view line = LineOf(text, pos.line);
  int col = std::max(pos.col, 1);
  size_t at = OffsetOfColumn(line, col);
  size_t end = at;
  while (end < line.size() && IsNameChar(line[end])) ++end;
  return Range(pos.line, col, std::max<int>(static_cast<int>(end - at), 1));
}

// --- checking ----------------------------------------------------------------------------------

// Checks the project again and returns the publishDiagnostics notifications: every file with
// messages, and an empty list for each file that had messages before and has none now.
std::vector<json> Recheck(LanguageServer& server) {
  Diagnostics diags;
  ProjectSettings settings;
  std::string text;
  if (ReadProjectFile(server, std::string(kProjectFileName), &text)) {
    ParseProjectSettings(text, diags.AddFile(std::string(kProjectFileName)), diags, &settings);
  }
  SourceReader read = [&server](const std::string& path, std::string* content) {
    return ReadProjectFile(server, path, content);
  };
  if (!diags.has_errors()) CheckProject(settings.main, read, diags, server.cache);
  server.names = CollectOccurrences(server.cache.files);

  // The texts the messages point into, for their ranges: the checked sources, else the file.
  std::map<std::string, std::string_view> texts;
  for (const auto& f : server.cache.files) texts[f->path] = f->text;
  std::map<std::string, json> by_uri;
  for (const Diagnostic& d : diags.all()) {
    // A message that names no file belongs to the project: it is shown on the main script.
    const std::string& name = d.pos.file >= 0 ? diags.FileName(d.pos.file) : settings.main;
    std::filesystem::path path = (server.root / name).lexically_normal();
    std::string source;
    auto known = texts.find(name);
    if (known != texts.end()) {
      source = known->second;
    } else {
      ReadProjectFile(server, name, &source);
    }
    json item = {{"range", MessageRange(source, d.pos)},
                 {"severity", d.error ? kSeverityError : kSeverityWarning},
                 {"source", "vornikc"},
                 {"message", d.message}};
    auto [it, added] = by_uri.try_emplace(UriOfPath(path), json::array());
    it->second.push_back(std::move(item));
  }
  // Open documents always get their (possibly empty) list; files that had messages get an
  // empty one to clear them.
  for (const auto& [uri, unused] : server.open) by_uri.try_emplace(uri, json::array());
  for (const std::string& uri : server.published) by_uri.try_emplace(uri, json::array());
  std::vector<json> out;
  server.published.clear();
  for (auto& [uri, items] : by_uri) {
    if (!items.empty()) server.published.insert(uri);
    out.push_back({{"jsonrpc", "2.0"},
                   {"method", "textDocument/publishDiagnostics"},
                   {"params", {{"uri", uri}, {"diagnostics", std::move(items)}}}});
  }
  return out;
}

// --- lifecycle and documents ---------------------------------------------------------------------

void Initialize(LanguageServer& server, const json& params, Reply& reply) {
  std::string root_uri = params.value("rootUri", json()).is_string()
                             ? params["rootUri"].get<std::string>()
                             : std::string();
  if (!root_uri.empty()) server.root = PathOfUri(root_uri);
  if (server.root.empty() && params.value("rootPath", json()).is_string()) {
    server.root = std::filesystem::path(params["rootPath"].get<std::string>()).lexically_normal();
  }
  server.initialized = true;
  reply.result = {
      {"capabilities",
       {{"textDocumentSync", {{"openClose", true}, {"change", kTextSyncFull}, {"save", true}}},
        {"completionProvider", {{"triggerCharacters", {" "}}}},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"renameProvider", true}}},
      {"serverInfo", {{"name", "vornikc"}}}};
}

void Shutdown(LanguageServer& server, const json&, Reply& reply) {
  server.shutdown = true;
  reply.result = nullptr;
}

void Exit(LanguageServer& server, const json&, Reply&) {
  server.exited = true;
}

void Ignore(LanguageServer&, const json&, Reply&) {}

const std::string& DocumentUri(const json& params) {
  return params.at("textDocument").at("uri").get_ref<const std::string&>();
}

void DidOpen(LanguageServer& server, const json& params, Reply& reply) {
  const std::string& uri = DocumentUri(params);
  if (server.root.empty()) server.root = GameFolderOf(PathOfUri(uri));
  server.open[uri] = params.at("textDocument").at("text").get<std::string>();
  reply.notifications = Recheck(server);
}

void DidChange(LanguageServer& server, const json& params, Reply& reply) {
  const json& changes = params.at("contentChanges");
  if (changes.empty()) return;
  // Whole-document synchronisation: the last change holds the full text.
  server.open[DocumentUri(params)] = changes.back().at("text").get<std::string>();
  reply.notifications = Recheck(server);
}

void DidSave(LanguageServer& server, const json&, Reply& reply) {
  reply.notifications = Recheck(server);
}

void DidClose(LanguageServer& server, const json& params, Reply& reply) {
  server.open.erase(DocumentUri(params));
  reply.notifications = Recheck(server);
}

// --- the position a request is about -------------------------------------------------------------

struct At {
  std::string uri;
  int script = -1;
  int line = 1;      // from 1
  int col = 1;       // from 1
  std::string text;  // the document
};

At RequestPosition(const LanguageServer& server, const json& params) {
  At at;
  at.uri = DocumentUri(params);
  at.script = ScriptOfUri(server, at.uri);
  at.line = params.at("position").at("line").get<int>() + 1;
  at.col = params.at("position").at("character").get<int>() + 1;
  auto it = server.open.find(at.uri);
  if (it != server.open.end()) {
    at.text = it->second;
  } else if (at.script >= 0) {
    at.text = server.cache.files[static_cast<size_t>(at.script)]->text;
  }
  return at;
}

const Occurrence* NameAt(const LanguageServer& server, const At& at) {
  return at.script < 0 ? nullptr : OccurrenceAt(server.names, at.script, at.line, at.col);
}

json LocationOf(const LanguageServer& server, const Occurrence& o) {
  return {{"uri", UriOfScript(server, o.script)},
          {"range", Range(o.line, o.col, static_cast<int>(o.written.size()))}};
}

// The word around a column of a line, and the command the line starts with (empty if none).
struct LineWords {
  std::string word;
  bool first = false;  // the word is the line's first
  const CommandRow* command = nullptr;
};

LineWords WordsAt(std::string_view line, int col) {
  LineWords out;
  size_t at = std::min(OffsetOfColumn(line, col), line.size());
  size_t begin = at, end = at;
  while (begin > 0 && IsNameChar(line[begin - 1])) --begin;
  while (end < line.size() && IsNameChar(line[end])) ++end;
  out.word = std::string(line.substr(begin, end - begin));
  size_t first = line.find_first_not_of(" \t");
  size_t first_end = first;
  while (first_end < line.size() && IsNameChar(line[first_end])) ++first_end;
  out.first = first == std::string_view::npos || begin <= first;
  if (first != std::string_view::npos) {
    out.command = FindCommand(line.substr(first, first_end - first));
  }
  return out;
}

// --- completion and hover
// --------------------------------------------------------------------------

std::string CommandMarkdown(const CommandRow& c) {
  std::string text = "**" + std::string(c.name) + "**: " + std::string(c.doc) + "\n\n";
  if (!c.primary.empty()) text += "The leading value fills `" + std::string(c.primary) + "`.\n\n";
  for (const ParamRow& p : c.params) {
    text += "- `" + std::string(p.name) + "`: " + std::string(p.doc) + "\n";
  }
  return text;
}

std::string ParamMarkdown(const CommandRow& c, const ParamRow& p) {
  std::string text =
      "`" + std::string(p.name) + "` of **" + std::string(c.name) + "**: " + std::string(p.doc);
  // A selecting parameter lists its values, as the command reference does.
  for (const OperationTable& ops : kOperationTables) {
    if (ops.code != c.code || ops.param != p.name) continue;
    text += "\n\n";
    for (const OperationRow& o : ops.operations) {
      text += "- " + std::to_string(o.code) + ": " + std::string(o.doc) + "\n";
    }
  }
  return text;
}

void AddItem(json& items, std::string_view label, int kind, std::string_view detail,
             std::string_view insert = {}) {
  json item = {{"label", label}, {"kind", kind}, {"detail", detail}};
  if (!insert.empty()) item["insertText"] = insert;
  items.push_back(std::move(item));
}

constexpr std::string_view kKeywords[] = {
    "if",    "elif",   "else",   "end",    "loop",  "while",   "break",           "continue",
    "jump",  "call",   "return", "thread", "redim", "include", "const",           "int",
    "float", "string", "global", "local",  "keep",  "class",   "message_handler", "script_value"};

void Completion(LanguageServer& server, const json& params, Reply& reply) {
  At at = RequestPosition(server, params);
  std::string_view line = LineOf(at.text, at.line);
  LineWords words = WordsAt(line.substr(0, OffsetOfColumn(line, at.col)), at.col);
  json items = json::array();
  if (!words.first && words.command != nullptr) {
    // After a command: its named parameters.
    for (const ParamRow& p : words.command->params) {
      AddItem(items, p.name, kCompletionProperty, p.doc, std::string(p.name) + "=");
    }
    reply.result = std::move(items);
    return;
  }
  if (words.first) {
    for (const CommandRow& c : CommandTable()) {
      if (c.use == CommandUse::kCommand) AddItem(items, c.name, kCompletionFunction, c.doc);
    }
    for (std::string_view k : kKeywords) AddItem(items, k, kCompletionKeyword, "keyword");
  }
  std::set<std::string> seen;
  for (const Occurrence& o : server.names) {
    if (!o.definition || !seen.insert(o.key).second) continue;
    if (o.kind == NameKind::kParameter && o.script != at.script) continue;
    int kind = o.kind == NameKind::kLabel      ? kCompletionReference
               : o.kind == NameKind::kConstant ? kCompletionConstant
                                               : kCompletionVariable;
    AddItem(items, o.full, kind, o.kind == NameKind::kLabel ? "label" : "name");
  }
  for (const SystemValueRow& v : kSystemValueRows) {
    if (!v.name.empty()) AddItem(items, v.name, kCompletionVariable, v.doc);
  }
  reply.result = std::move(items);
}

// A name's declaration as the hover shows it: its defining line.
std::string DeclarationMarkdown(const LanguageServer& server, const Occurrence& definition) {
  std::string_view line =
      LineOf(server.cache.files[static_cast<size_t>(definition.script)]->text, definition.line);
  size_t first = line.find_first_not_of(" \t");
  if (first != std::string_view::npos) line.remove_prefix(first);
  return "```vks\n" + std::string(line) + "\n```\n" +
         server.cache.files[static_cast<size_t>(definition.script)]->path + ":" +
         std::to_string(definition.line);
}

void Hover(LanguageServer& server, const json& params, Reply& reply) {
  At at = RequestPosition(server, params);
  LineWords words = WordsAt(LineOf(at.text, at.line), at.col);
  std::string text;
  if (words.first && words.command != nullptr) {
    text = CommandMarkdown(*words.command);
  } else if (const ParamRow* p = words.command ? FindParam(*words.command, words.word) : nullptr) {
    text = ParamMarkdown(*words.command, *p);
  } else if (const Occurrence* o = NameAt(server, at)) {
    if (const Occurrence* d = DefinitionOf(server.names, *o))
      text = DeclarationMarkdown(server, *d);
  }
  if (text.empty()) {
    if (const SystemValueRow* v = FindSystemValue(words.word)) {
      text = "`" + std::string(v->name) + "` (system value " + std::to_string(v->number) +
             "): " + std::string(v->doc);
    }
  }
  reply.result =
      text.empty() ? json(nullptr) : json{{"contents", {{"kind", "markdown"}, {"value", text}}}};
}

// --- names
// -----------------------------------------------------------------------------------------

void Definition(LanguageServer& server, const json& params, Reply& reply) {
  reply.result = nullptr;
  const Occurrence* o = NameAt(server, RequestPosition(server, params));
  const Occurrence* d = o ? DefinitionOf(server.names, *o) : nullptr;
  if (d != nullptr) reply.result = LocationOf(server, *d);
}

void References(LanguageServer& server, const json& params, Reply& reply) {
  reply.result = json::array();
  const Occurrence* o = NameAt(server, RequestPosition(server, params));
  if (o == nullptr) return;
  bool with_definition = params.value("context", json::object()).value("includeDeclaration", true);
  for (const Occurrence& r : server.names) {
    if (r.key == o->key && (with_definition || !r.definition)) {
      reply.result.push_back(LocationOf(server, r));
    }
  }
}

void DocumentSymbols(LanguageServer& server, const json& params, Reply& reply) {
  reply.result = json::array();
  int script = ScriptOfUri(server, DocumentUri(params));
  for (const Occurrence& o : server.names) {
    if (o.script != script || !o.definition || o.kind != NameKind::kLabel) continue;
    reply.result.push_back(
        {{"name", o.full}, {"kind", kSymbolFunction}, {"location", LocationOf(server, o)}});
  }
}

bool IsName(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

void Rename(LanguageServer& server, const json& params, Reply& reply) {
  std::string name = params.at("newName").get<std::string>();
  const Occurrence* o = NameAt(server, RequestPosition(server, params));
  if (o == nullptr || o->kind == NameKind::kOther || DefinitionOf(server.names, *o) == nullptr) {
    reply.error = {kInvalidParams, "no label, variable or constant of the project here"};
    return;
  }
  if (!IsName(name)) {
    reply.error = {kInvalidParams, "'" + name + "' is not a name"};
    return;
  }
  // A local label's new name replaces its part after the dot: ".step" stays local, and
  // "beta.step" keeps its parent. Renaming a parent also renames the parent part of the full
  // names that reach its local labels.
  size_t dot = o->kind == NameKind::kLabel ? o->full.find('.') : std::string::npos;
  std::string parent_prefix = o->full + ".";
  json changes = json::object();
  for (const Occurrence& r : server.names) {
    std::string written;
    int length = static_cast<int>(r.written.size());
    if (r.key == o->key) {
      written = r.written[0] == '.'        ? "." + name
                : dot != std::string::npos ? o->full.substr(0, dot + 1) + name
                                           : name;
    } else if (o->kind == NameKind::kLabel && dot == std::string::npos &&
               r.kind == NameKind::kLabel && r.written.rfind(parent_prefix, 0) == 0) {
      written = name;
      length = static_cast<int>(o->full.size());
    } else {
      continue;
    }
    json edit = {{"range", Range(r.line, r.col, length)}, {"newText", written}};
    changes[UriOfScript(server, r.script)].push_back(std::move(edit));
  }
  reply.result = {{"changes", std::move(changes)}};
}

// --- dispatch
// --------------------------------------------------------------------------------------

using Handler = void (*)(LanguageServer&, const json& params, Reply&);

struct MethodRow {
  std::string_view method;
  Handler handler;
};

constexpr MethodRow kMethods[] = {
    {"initialize", Initialize},
    {"initialized", Ignore},
    {"shutdown", Shutdown},
    {"exit", Exit},
    {"textDocument/didOpen", DidOpen},
    {"textDocument/didChange", DidChange},
    {"textDocument/didSave", DidSave},
    {"textDocument/didClose", DidClose},
    {"textDocument/completion", Completion},
    {"textDocument/hover", Hover},
    {"textDocument/definition", Definition},
    {"textDocument/references", References},
    {"textDocument/documentSymbol", DocumentSymbols},
    {"textDocument/rename", Rename},
    {"workspace/didChangeConfiguration", Ignore},
    {"$/cancelRequest", Ignore},
};

json ErrorMessage(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

// Runs a handler; a parameter of the wrong shape (the JSON library throws on it) answers the
// request with an error instead of ending the server.
void Run(Handler handler, LanguageServer& server, const json& params, Reply& reply) {
  try {
    handler(server, params, reply);
  } catch (const json::exception& e) {
    reply.notifications.clear();
    reply.error = {kInvalidParams, std::string("invalid parameters: ") + e.what()};
  }
}

}  // namespace

std::vector<std::string> HandleMessage(LanguageServer& server, std::string_view body) {
  std::vector<std::string> out;
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) {
    out.push_back(Dump(ErrorMessage(nullptr, kParseError, "the message is not JSON")));
    return out;
  }
  json id = message.is_object() && message.contains("id") ? message["id"] : json();
  bool request = !id.is_null();
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string() ||
      (request && !id.is_string() && !id.is_number_integer())) {
    out.push_back(Dump(ErrorMessage(request ? id : json(), kInvalidRequest, "not a request")));
    return out;
  }
  const std::string& method = message["method"].get_ref<const std::string&>();
  json params = message.contains("params") ? message["params"] : json::object();
  const MethodRow* row = nullptr;
  for (const MethodRow& m : kMethods) {
    if (m.method == method) row = &m;
  }
  Reply reply;
  if (row == nullptr) {
    // Unknown notifications are ignored, as the protocol asks.
    if (request) reply.error = {kMethodNotFound, "unknown method '" + method + "'"};
  } else if (!server.initialized && method != "initialize" && method != "exit") {
    // Before initialize: requests get an error, notifications are dropped.
    if (request) reply.error = {kServerNotInitialized, "initialize first"};
  } else {
    Run(row->handler, server, params, reply);
  }
  for (const json& n : reply.notifications) out.push_back(Dump(n));
  if (request) {
    out.push_back(Dump(reply.error.code != 0
                           ? ErrorMessage(id, reply.error.code, reply.error.message)
                           : json{{"jsonrpc", "2.0"}, {"id", id}, {"result", reply.result}}));
  }
  return out;
}

bool ReadMessage(std::istream& in, std::string* body) {
  body->clear();
  long long length = -1;
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    any = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    constexpr std::string_view kLength = "Content-Length:";
    if (line.compare(0, kLength.size(), kLength) == 0) {
      length = std::atoll(line.c_str() + kLength.size());
    }
  }
  if (!any) return false;
  // No length, or one past any sensible message: the header block is dropped.
  constexpr long long kMaxMessage = 64 << 20;
  if (length < 0 || length > kMaxMessage) return true;
  body->resize(static_cast<size_t>(length));
  in.read(body->data(), length);
  if (in.gcount() != length) return false;
  return true;
}

int ServeLanguageServer(std::istream& in, std::ostream& out) {
  LanguageServer server;
  std::string body;
  while (!server.exited && ReadMessage(in, &body)) {
    std::vector<std::string> replies =
        body.empty() ? std::vector<std::string>{Dump(ErrorMessage(
                           nullptr, kParseError, "a message without its Content-Length"))}
                     : HandleMessage(server, body);
    for (const std::string& r : replies) {
      out << "Content-Length: " << r.size() << "\r\n\r\n" << r;
    }
    out.flush();
  }
  return server.exited && server.shutdown ? 0 : 1;
}

}  // namespace vornikc
