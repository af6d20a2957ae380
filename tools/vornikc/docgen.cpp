// Markdown rendering of the command table.
#include "tools/vornikc/docgen.h"

#include <string_view>

#include "tools/vornikc/commands.h"

namespace vornikc {
namespace {

// A kind outside these cases gives an empty kind cell.
std::string KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::kNumber:
      return "number";
    case ParamKind::kText:
      return "text";
    case ParamKind::kDeferred:
      return "value";
    case ParamKind::kVariable:
      return "variable";
    case ParamKind::kVariableOrArray:
      return "variable or array";
  }
  return "";
}

// The values a range check accepts, as authors read them.
std::string RangeText(CheckKind check) {
  // Only the generic default case prints both bounds, e.g. a min of 0 and a max of 255 gives
  // "0-255"; kNonNegative and kPositive print just the lower bound, e.g. "1 or more", and kAny
  // leaves the range cell empty.
  CheckRange range = CheckRangeOf(check);
  switch (check) {
    case CheckKind::kAny:
      return "";
    case CheckKind::kNonNegative:
    case CheckKind::kPositive:
      return std::to_string(range.min) + " or more";
    case CheckKind::kColourOrNone:
      return "-1 or 0-0xFFFFFF";
    case CheckKind::kColour:
      return "0-0xFFFFFF";
    case CheckKind::kClientX:
      return "0 to window width - 1";
    case CheckKind::kClientY:
      return "0 to window height - 1";
    default:
      return std::to_string(range.min) + "-" + std::to_string(range.max);
  }
}

// Table cells must not break the table.
std::string Cell(std::string_view text) {
  std::string out;
  // Only '|' is escaped, as "\|"; every other character passes through, so backticks in doc
  // strings still format as code inside the cell.
  for (char c : text) {
    if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

// Any type other than kInt and kFloat prints as "string".
std::string TypeName(VarType t) {
  return t == VarType::kInt ? "int" : t == VarType::kFloat ? "float" : "string";
}

}  // namespace

std::string CommandReference() {
  std::string out;
  out +=
      "# Command reference\n"
      "\n"
      "Generated from the command table by `vornikc --commands-doc`; edit the table in\n"
      "`vm/command_table.h`, not this file. The script language is described in\n"
      "[script-language.md](script-language.md).\n"
      "\n"
      "A command is written as its name followed by `name=value` arguments in any order:\n"
      "\n"
      "```\n"
      "layer \"bg\" file=\"school\" order=1 opacity=128\n"
      "layer \"bg\" x+=4 visible\n"
      "```\n"
      "\n"
      "- A value is any expression. `number` parameters take numbers; `text` parameters take "
      "texts\n"
      "  (a number is converted to its decimal text); `variable` parameters name the variable or\n"
      "  element the command reads or writes; `value` parameters take either and are evaluated by\n"
      "  the command itself.\n"
      "- A number parameter written without a value means 1 (`visible` is `visible=1`), which is\n"
      "  how the selector parameters (`width`, `exists`, ...) of the query commands are written.\n"
      "- `+=`, `-=`, `*=` and `/=` change the current value where a command keeps one (positions,\n"
      "  opacity, order keys, ...).\n"
      "- A command with a leading parameter takes its value unnamed first: `wait 30`,\n"
      "  `layer \"bg\" ...`.\n"
      "- The range column is checked by the engine when the command runs (an error names the\n"
      "  command, the parameter and the value).\n"
      "- An unknown parameter name is a warning and the argument is left out.\n"
      "\n"
      "## Commands\n"
      "\n";
  // The index lists only kCommand rows, each linked to "#name" so it points at the "### name"
  // heading written by the next loop in the same order.
  for (const CommandRow& c : CommandTable()) {
    if (c.use != CommandUse::kCommand) continue;
    out += "- [" + std::string(c.name) + "](#" + std::string(c.name) + ") - " + std::string(c.doc) +
           "\n";
  }
  out += "\n";
  // Each section gives the code number from CodeIndex and the doc as a sentence; a command with no
  // parameters takes the continue below, so for it the operation-table loop is not reached.
  for (const CommandRow& c : CommandTable()) {
    if (c.use != CommandUse::kCommand) continue;
    out += "### " + std::string(c.name) + "\n\n";
    out += "Code " + std::to_string(CodeIndex(c.code)) + ": " + std::string(c.doc) + ".";
    if (!c.primary.empty()) {
      out += " The leading value fills `" + std::string(c.primary) + "`.";
    }
    out += "\n\n";
    if (c.params.empty()) {
      out += "No parameters.\n\n";
      continue;
    }
    out += "| parameter | slot | kind | range | description |\n";
    out += "|---|---|---|---|---|\n";
    for (const ParamRow& p : c.params) {
      out += "| `" + std::string(p.name) + "` | " + std::to_string(p.slot) + " | " +
             KindName(p.kind) + " | " + RangeText(p.check) + " | " + Cell(p.doc) + " |\n";
    }
    out += "\n";
    // Every operation table is scanned for each command, so a command matched by several tables
    // gets one sub-table per match, each headed by its parameter name and the table's other text.
    for (const OperationTable& ops : kOperationTables) {
      if (ops.code != c.code) continue;
      out += "Values of `" + std::string(ops.param) + "=` (" + std::string(ops.other) + "):\n\n";
      out += "| value | reads | does |\n|---|---|---|\n";
      for (const OperationRow& o : ops.operations) {
        out += "| " + std::to_string(o.code) + " | " + Cell(o.args) + " | " + Cell(o.doc) + " |\n";
      }
      out += "\n";
    }
  }

  out +=
      "## Codes written by statements\n"
      "\n"
      "These codes are produced by the language's statements and are not written by name.\n"
      "\n"
      "| code | name | made by | parameters (slot name) |\n"
      "|---|---|---|---|\n";
  // Statement parameters are joined into one cell as "slot `name`", e.g. "0 `a`, 1 `b`".
  for (const CommandRow& c : CommandTable()) {
    if (c.use != CommandUse::kStatement) continue;
    std::string params;
    for (const ParamRow& p : c.params) {
      params +=
          (params.empty() ? "" : ", ") + std::to_string(p.slot) + " `" + std::string(p.name) + "`";
    }
    out += "| " + std::to_string(CodeIndex(c.code)) + " | " + std::string(c.name) + " | " +
           Cell(c.doc) + " | " + params + " |\n";
  }
  out += "\nThe remaining codes do nothing or are undefined: ";
  std::string hidden;
  // Every row that is neither a command nor a statement is listed here by code number only,
  // comma-separated in table order.
  for (const CommandRow& c : CommandTable()) {
    if (c.use == CommandUse::kCommand || c.use == CommandUse::kStatement) continue;
    hidden += (hidden.empty() ? "" : ", ") + std::to_string(CodeIndex(c.code));
  }
  out += hidden + ".\n\n";

  out +=
      "## System values\n"
      "\n"
      "Values the engine computes, read like variables (`date[0]`, `message_text`). Each is\n"
      "also reachable by its number as `@number` (`@0[0]`). Writable ones can be assigned.\n"
      "Elements are numbered from 0; a value with a size takes one subscript below it.\n"
      "\n"
      "| name | number | type | size | writable | meaning |\n"
      "|---|---|---|---|---|---|\n";
  // Rows with count above 1 are skipped here; a row without a name gets an empty name cell, a size
  // of 0 an empty size cell, and a read-only value an empty writable cell.
  for (const SystemValueRow& v : kSystemValueRows) {
    if (v.count > 1) continue;  // the key-state ranges: explained with the key map below
    std::string name = v.name.empty() ? "" : "`" + std::string(v.name) + "`";
    out += "| " + name + " | " + std::to_string(v.number) + " | " + TypeName(v.type) + " | " +
           (v.size > 0 ? std::to_string(v.size) : "") + " | " + (v.writable ? "yes" : "") + " | " +
           Cell(v.doc) + " |\n";
  }
  // The three base numbers are printed from the constants, so the text follows the values the
  // table defines rather than fixed digits.
  out +=
      "\n"
      "Key states are read with `keyframes(KEY)` (frames the key has been down, or minus the\n"
      "frames it has been up; writable), `keypresses(KEY)` (times it went down; writable) and\n"
      "`keycode(KEY)` (the key number), which are the system values " +
      std::to_string(kSysKeyFrames) + ", " + std::to_string(kSysKeyPresses) + " and " +
      std::to_string(kSysKeyNumber) +
      " plus the key's place in the key map below.\n\n"
      "| key | place | key number |\n"
      "|---|---|---|\n";
  std::span<const KeyRow> keys = KeyMap();
  // A key's place is its 0-based index in KeyMap, so the first row is place 0.
  for (size_t i = 0; i < keys.size(); ++i) {
    out += "| `" + std::string(keys[i].name) + "` | " + std::to_string(i) + " | " +
           std::to_string(keys[i].key) + " |\n";
  }
  return out;
}

}  // namespace vornikc
