// Listings of compiled code.
#include "tools/vornikc/listing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tools/vornikc/commands.h"
#include "tools/vornikc/diagnostics.h"
#include "vm/expr_ops.h"

namespace vornikc {

// Each record is an opcode byte, a 16-bit little-endian payload length and the payload. A header
// or payload cut short ends the listing with "?" instead of reading past the bytes.
std::string ExprListing(const std::vector<uint8_t>& bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    if (i + 3 > bytes.size()) return out + (out.empty() ? "?" : " ?");
    ExprOp code = static_cast<ExprOp>(bytes[i]);
    char op = static_cast<char>(bytes[i]);  // the listing shows the opcode byte itself
    size_t n = bytes[i + 1] | (bytes[i + 2] << 8);
    if (i + 3 + n > bytes.size()) return out + (out.empty() ? "?" : " ?");
    const uint8_t* p = bytes.data() + i + 3;
    std::string word;
    // Reads width little-endian bytes and sign-extends them: shifting left and then arithmetically
    // right. For width 1 and byte 0xFF: u = 0xFF, shift = 56, result -1. With width 8 the shift is
    // 0, so the raw bits come back unchanged.
    auto signed_value = [&](size_t width) {
      uint64_t u = 0;
      for (size_t k = 0; k < width; ++k) u |= static_cast<uint64_t>(p[k]) << (8 * k);
      int shift = 64 - static_cast<int>(width) * 8;
      return static_cast<int64_t>(u << shift) >> shift;
    };
    switch (code) {
      case ExprOp::kInt8:
      case ExprOp::kInt16:
      case ExprOp::kInt32:
      case ExprOp::kInt64: {
        size_t width = code == ExprOp::kInt8    ? 1
                       : code == ExprOp::kInt16 ? 2
                       : code == ExprOp::kInt32 ? 4
                                                : 8;
        // The payload length must equal the width the opcode implies, otherwise the value is shown
        // as "?".
        word = std::string(1, op) + (n == width ? std::to_string(signed_value(width)) : "?");
        break;
      }
      case ExprOp::kFloat: {
        if (n != 8) {
          word = "F?";
          break;
        }
        // The 8 payload bytes are the double's bit pattern, copied with memcpy rather than
        // converted numerically.
        uint64_t bits = static_cast<uint64_t>(signed_value(8));
        double d;
        std::memcpy(&d, &bits, 8);
        char buf[64];
        std::snprintf(buf, sizeof buf, "F%g", d);
        word = buf;
        break;
      }
      case ExprOp::kText:
        // The payload bytes are shown as they are, with no conversion from Shift-JIS.
        word = "M" + std::string(reinterpret_cast<const char*>(p), n);
        break;
      case ExprOp::kVariable:
      case ExprOp::kOpenElement:
      case ExprOp::kTarget:
        // The payload is a sigil byte followed by a 16-bit little-endian number. For example, the
        // bytes '$', 0xE8, 0x03 list as the opcode character, then "$1000".
        word = n == 3 ? std::string(1, op) + static_cast<char>(p[0]) +
                            std::to_string(p[1] | (p[2] << 8))
                      : std::string(1, op) + "?";
        break;
      default:
        word = std::string(1, op);
    }
    out += (out.empty() ? "" : " ") + word;
    i += 3 + n;
  }
  return out;
}

std::string InstructionListing(const CompiledInstruction& ins) {
  const CommandRow& command = RowOf(ins.code);
  std::string out(command.name);
  if (ins.word != 0) out += " word=" + std::to_string(ins.word);
  for (const CompiledArg& a : ins.args) {
    const ParamRow* p = FindParamBySlot(command, a.slot);
    out += " " + (p ? std::string(p->name) : std::to_string(a.slot));
    static const char* kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    // a.op indexes the assignment operators in this order. Any value of 9 or more is shown as "?="
    // instead of being read out of bounds.
    out += a.op < 9 ? kOps[a.op] : "?=";
    // An argument lists as one of three forms: a fixed index, the raw text of a message append
    // converted from Shift-JIS, or an expression followed by its evaluator type when that is
    // nonzero.
    if (a.holds_index) {
      out += "@" + std::to_string(a.index);
    } else if (ins.code == CommandCode::kMessageAppendRaw) {
      out += "'" + FromSjis(std::string(a.bytes.begin(), a.bytes.end())) + "'";
    } else {
      out += "(" + ExprListing(a.bytes) + ")";
      if (a.eval_type != 0) out += ":" + std::to_string(a.eval_type);
    }
  }
  return out;
}

std::string ProjectListing(const CompiledProject& project) {
  std::string out;
  for (size_t s = 0; s < project.scripts.size(); ++s) {
    const CompiledScript& script = project.scripts[s];
    out += "script " + std::to_string(s) + " " + FromSjis(script.name);
    if (script.value != 0) out += " value=" + std::to_string(script.value);
    out += "\n";
    for (size_t i = 0; i < script.code.size(); ++i) {
      char head[32];
      // The first field is the instruction's index within the script, right-aligned in four
      // places, followed by its source line.
      std::snprintf(head, sizeof head, "%4zu L%-4d ", i, script.code[i].line);
      out += head + InstructionListing(script.code[i]) + "\n";
    }
  }
  for (const CompiledLabel& l : project.labels) {
    out += "label " + FromSjis(l.name) + " = " + std::to_string(l.script) + ":" +
           std::to_string(l.target) + "\n";
  }
  for (const CompiledVariable& v : project.variables) {
    // Numbers below kFirstUserVariable are not listed, so only the project's own variables appear.
    if (v.number < kFirstUserVariable) continue;
    out += "var " + std::to_string(v.number) + " type " + std::to_string(v.type) + " scope " +
           std::to_string(v.scope) + " class " + std::to_string(v.var_class);
    for (int32_t d : v.dims) out += " [" + std::to_string(d) + "]";
    // Types 1, 2 and 3 carry an integer, a floating or a text initial value. The text value is
    // stored as expression bytecode and listed that way.
    if (v.type == 1) out += " = " + std::to_string(v.int_init);
    if (v.type == 2) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " = %g", v.float_init);
      out += buf;
    }
    if (v.type == 3) out += " = (" + ExprListing(v.string_init) + ")";
    out += "\n";
  }
  return out;
}

}  // namespace vornikc
