// Turns a compiled project into the kqbin files, through the kbnwrite writers.
#include "tools/vornikc/output.h"

#include "tools/vornikc/catalogue.h"
#include "tools/vornikc/commands.h"

namespace vornikc {
namespace {

// Converts through ToSjis and keeps whatever it wrote to out; the count of characters it could not
// convert is not used, and a failed conversion only adds the one trailing marker.
std::string Sjis(std::string_view utf8) {
  std::string out;
  size_t bad = 0;
  // The tables are written in characters Shift-JIS has; a slip shows as '?' (and fails a test).
  if (!ToSjis(utf8, &out, &bad)) out += "?";
  return out;
}

// Reads the bytes as characters without copying, so the view is only valid while the vector lives
// and is not changed.
std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Copies slot, evaluation type and operator as they are; an argument that holds an index is
// written raw, with the index carried in raw_length, and any other argument becomes a literal
// expression of its bytes.
kbn::Argument ToArgument(const CompiledArg& a) {
  kbn::Argument out;
  out.slot = a.slot;
  out.eval_type = a.eval_type;
  out.op = a.op;
  if (a.holds_index) {
    out.raw = true;
    out.raw_length = a.index;
  } else {
    out.expr.Literal(AsText(a.bytes));
  }
  return out;
}

}  // namespace

// Builds one definition per command-table row, in table order, together with the system error
// texts in the chosen language and the key map.
kbn::CommandFile CommandDefinitions(bool japanese) {
  kbn::CommandFile file;
  for (const CommandRow& command : CommandTable()) {
    kbn::CommandDef def;
    def.name = std::string(command.name);
    // Definition j fills slot j, so unused slots between parameters get empty definitions.
    def.params.resize(SlotCount(command));
    for (const ParamRow& p : command.params) {
      // p.slot indexes the vector sized by SlotCount, so every slot must be below that count; two
      // parameters on one slot would leave only the later one.
      kbn::ParamDef& d = def.params[p.slot];
      d.name = std::string(p.name);
      d.value_kind = ValueKindOf(p.kind);
      d.check_kind = p.check;
    }
    file.commands.push_back(std::move(def));
  }
  std::span<const std::string_view> texts = SystemErrorTexts(japanese);
  // The loop count comes from file.sys_errors, so SystemErrorTexts must return at least that many
  // texts.
  for (size_t i = 0; i < file.sys_errors.size(); ++i) file.sys_errors[i] = Sjis(texts[i]);
  std::span<const KeyRow> keys = KeyMap();
  // Here the count comes from the key map instead, so file.key_map must have room for every row.
  for (size_t i = 0; i < keys.size(); ++i) file.key_map[i] = keys[i].key;
  return file;
}

// One entry per catalogue entry, in catalogue order: the code is kept and the text of the chosen
// language is converted to Shift-JIS.
std::vector<kbn::ErrorText> ErrorTexts(bool japanese) {
  std::vector<kbn::ErrorText> out;
  for (const CatalogueEntry& e : ErrorCatalogue()) {
    out.push_back({e.code, Sjis(japanese ? e.japanese : e.english)});
  }
  return out;
}

// Adds the files in a fixed order: command definitions, project header, one body per script,
// script list, variables, labels, error catalogue and configuration.
kbn::ProjectFiles ProjectOutput(const CompiledProject& project, const ProjectSettings& settings,
                                uint32_t script_key, bool japanese) {
  kbn::ProjectFiles files;
  files.Add(kqc::kFileName, kbn::WriteCommandFile(CommandDefinitions(japanese)));

  kbn::ProjectHeader header;
  header.highest_variable = project.highest_variable;
  header.project_count = static_cast<int32_t>(project.scripts.size());
  files.Add(kqt::kFileName, kbn::WriteProjectHeader(header));

  std::vector<kbn::ScriptListEntry> list;
  // A script's position s is used as its number in the list entry and in its body's file name, so
  // the list and the bodies match.
  for (size_t s = 0; s < project.scripts.size(); ++s) {
    const CompiledScript& script = project.scripts[s];
    list.push_back({static_cast<int32_t>(s), script.name, script.value});
    kbn::ScriptBody body;
    for (const CompiledInstruction& ins : script.code) {
      kbn::Instruction out;
      // The instruction code is stored as the position CodeIndex gives, narrowed to one byte.
      out.code = static_cast<uint8_t>(CodeIndex(ins.code));
      out.word = ins.word;
      out.line = ins.line;
      for (const CompiledArg& a : ins.args) out.args.push_back(ToArgument(a));
      body.instructions.push_back(std::move(out));
    }
    // Every body is written with the same script_key.
    files.Add(kbn::ScriptBodyName(static_cast<int32_t>(s)), kbn::WriteScriptBody(body, script_key));
  }
  // The list is written once, after every script has added its entry.
  files.Add(kqt_list::kFileName, kbn::WriteScriptList(list));

  std::vector<kbn::VariableRecord> records;
  for (const CompiledVariable& v : project.variables) {
    kbn::VariableRecord r;
    r.scope = static_cast<uint8_t>(v.scope);
    r.var_class = v.var_class;
    r.owner = v.owner;
    r.number = v.number;
    r.type = static_cast<VarType>(v.type);
    r.dims = v.dims;
    r.int_value = v.int_init;
    r.float_value = v.float_init;
    // The string initial value always becomes a literal expression of its bytes, even when it is
    // empty.
    r.string_expr.Literal(AsText(v.string_init));
    records.push_back(std::move(r));
  }
  files.Add(kqv::kFileName, kbn::WriteVariableFile(records));

  std::vector<kbn::Label> labels;
  for (const CompiledLabel& l : project.labels) {
    labels.push_back({l.name, l.target, l.script, l.cond_depth, l.loop_depth});
  }
  files.Add(kql::kFileName, kbn::WriteLabelFile(labels));

  files.Add(kqe::kFileName, kbn::WriteErrorCatalogue(ErrorTexts(japanese)));

  kbn::ProjectConfigFile config;
  config.width = settings.width;
  config.height = settings.height;
  config.show_at_first_frame = settings.show_window;
  config.extension_prefs = settings.extension_prefs;
  config.frame_worker_mode = settings.frame_worker;
  config.debug_mode = settings.developer;
  config.sound_mode = settings.sound;
  config.window_option_a = settings.window_option_a;
  config.window_option_b = settings.window_option_b;
  config.loose_first_unpacked = settings.loose_first_unpacked;
  config.loose_first_packed = settings.loose_first_packed;
  config.title = settings.title;
  files.Add(std::string(kqcfg::kFileName), kbn::WriteProjectConfig(config));
  return files;
}

}  // namespace vornikc
