// The variable commands: assignment with its operators and target kinds, the three declaring
// commands, the variable utility command (conversions, character ranges, case and width,
// one-dimensional array edits, resets), the variable facts command and text files read into
// string arrays.
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/error.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "storage/storage.h"
#include "vm/arith.h"
#include "vm/binder.h"
#include "vm/expr.h"
#include "vm/expr_ops.h"
#include "vm/message.h"
#include "vm/sysvals.h"
#include "vm/vars.h"

namespace {

using enum CommandCode;

// The variable utility command's operands and operations.
constexpr int kOpSource = SlotOf(kVarOp, "src");
constexpr int kOpDest = SlotOf(kVarOp, "dest");
constexpr int kOpRemove = SlotOf(kVarOp, "remove");
constexpr int kOpExtract = SlotOf(kVarOp, "extract");
constexpr int kOpStart = SlotOf(kVarOp, "start");
constexpr int kOpCount = SlotOf(kVarOp, "count");
constexpr int kOpConvert = SlotOf(kVarOp, "convert");
constexpr int kOpResize = SlotOf(kVarOp, "resize");
constexpr int kOpInsert = SlotOf(kVarOp, "insert");
constexpr int kOpDelete = SlotOf(kVarOp, "delete");
constexpr int kOpReset = SlotOf(kVarOp, "reset");
// Classes 1-4 of integer, then floating, then string variables follow each other.
constexpr int kOpFirstClass = SlotOf(kVarOp, "int_class1");
// Checks that the twelve class slots are contiguous. ResetSelectedClasses relies on this when it
// reads slot kOpFirstClass + 4 * type + c.
static_assert(SlotOf(kVarOp, "string_class4") == kOpFirstClass + 11);

// Reports 101140 with the variable number and returns -1, the failing result that every command
// here returns.
int8_t NotPossible(Engine& engine, int64_t number) {
  ReportErrorAt(engine, 101140, 1, {number});
  return -1;
}

// Reports 108220 naming the running command, for operands that must be string variables.
int8_t NotAString(Engine& engine) {
  ReportErrorAt(engine, 108220, 1, {CurrentCommandName(engine)});
  return -1;
}

// --- Shift-JIS characters ------------------------------------------------------------------

// Byte offsets of every character start, plus the end.
std::vector<size_t> CharacterStarts(std::string_view text) {
  std::vector<size_t> starts;
  // A lead byte that is the last byte counts as a one-byte character, so the walk never passes the
  // end. For example, "a" followed by one double-byte character gives starts 0, 1 and the end 3.
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    i += (IsSjisLead(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
  }
  starts.push_back(text.size());
  return starts;
}

// Double-byte (full-width) forms of the single-byte characters 0x20-0x7e and 0xa1-0xdf.
constexpr std::array<uint16_t, 95> kWideAscii = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816a, 0x8196, 0x817b,
    0x8143, 0x817c, 0x8144, 0x815e, 0x824f, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826a, 0x826b, 0x826c, 0x826d, 0x826e,
    0x826f, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816d,
    0x818f, 0x816e, 0x814f, 0x8151, 0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828a, 0x828b, 0x828c, 0x828d, 0x828e, 0x828f, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829a, 0x816f, 0x8162, 0x8170, 0x8150};
// Indexed by byte - 0xa1, just as kWideAscii is indexed by byte - 0x20. WideForm looks these
// tables up in one direction and NarrowForm in the other.
constexpr std::array<uint16_t, 63> kWideKana = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815b, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834a,
    0x834c, 0x834e, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835a, 0x835c, 0x835e, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836a, 0x836b, 0x836c, 0x836d, 0x836e, 0x8371, 0x8374,
    0x8377, 0x837a, 0x837d, 0x837e, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838a, 0x838b, 0x838c, 0x838d, 0x838f, 0x8393, 0x814a, 0x814b};

// Returns 0 for bytes outside both ranges, and ConvertCharacters takes 0 to mean the byte is kept
// as it is.
uint16_t WideForm(uint8_t c) {
  if (c >= 0x20 && c <= 0x7e) return kWideAscii[c - 0x20];
  if (c >= 0xa1 && c <= 0xdf) return kWideKana[c - 0xa1];
  return 0;
}

// Searches both tables in turn, and the first match wins. 0 means there is no narrow form; no
// table index maps to byte 0, so a match is never mistaken for that.
uint8_t NarrowForm(uint16_t wide) {
  for (size_t i = 0; i < kWideAscii.size(); ++i) {
    if (kWideAscii[i] == wide) return static_cast<uint8_t>(0x20 + i);
  }
  for (size_t i = 0; i < kWideKana.size(); ++i) {
    if (kWideKana[i] == wide) return static_cast<uint8_t>(0xa1 + i);
  }
  return 0;
}

// kUpperWide and kLowerWide change case both in single bytes and in the double-byte ranges, while
// kUpper and kLower change single bytes only. kToWide and kToNarrow change width only.
enum class CaseRule { kUpper, kUpperWide, kLower, kLowerWide, kToWide, kToNarrow };

// Converts character by character; double-byte characters are never split.
std::string ConvertCharacters(std::string_view text, CaseRule rule) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    // A lead byte with no byte after it falls through and is handled as a single byte below.
    if (IsSjisLead(c) && i + 1 < text.size()) {
      uint16_t wide = static_cast<uint16_t>((c << 8) | static_cast<uint8_t>(text[i + 1]));
      // The two ranges lie 0x21 apart, so 0x8281 becomes 0x8260 for upper case, and the next line
      // reverses this for lower case.
      if ((rule == CaseRule::kUpperWide) && wide >= 0x8281 && wide <= 0x829a) wide -= 0x21;
      if ((rule == CaseRule::kLowerWide) && wide >= 0x8260 && wide <= 0x8279) wide += 0x21;
      // A double-byte character without a narrow form is written back as its two bytes.
      uint8_t narrow = rule == CaseRule::kToNarrow ? NarrowForm(wide) : 0;
      if (narrow != 0) {
        out.push_back(static_cast<char>(narrow));
      } else {
        out.push_back(static_cast<char>(wide >> 8));
        out.push_back(static_cast<char>(wide & 0xff));
      }
      i += 2;
      continue;
    }
    bool upper = rule == CaseRule::kUpper || rule == CaseRule::kUpperWide;
    bool lower = rule == CaseRule::kLower || rule == CaseRule::kLowerWide;
    // Single-byte case changes shift ASCII letters by 32; for example, 'a' (0x61) becomes 'A'
    // (0x41).
    if (upper && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    uint16_t wide = rule == CaseRule::kToWide ? WideForm(c) : 0;
    if (wide != 0) {
      out.push_back(static_cast<char>(wide >> 8));
      out.push_back(static_cast<char>(wide & 0xff));
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

// --- assignment ---------------------------------------------------------------------------------

// An assignment's value: its compiled program where it has one, else its bytecode (whose span
// is checked when it is first needed).
struct AssignedValue {
  ArgRecord record;
  // Null when the record has no compiled program; each getter then decodes and evaluates the
  // bytecode.
  const ExprProgram* program;

  // Tries the compiled program first. If there is none, or RunProgramInt returns false, it
  // evaluates the record's bytecode instead.
  bool Int(Engine& engine, int64_t* out) const {
    if (program != nullptr && RunProgramInt(engine, record.eval_type(), *program, out)) return true;
    ExprBytes expr;
    return RecordExpression(engine, record, &expr) &&
           EvaluateTypedInt(engine, record.eval_type(), expr, out);
  }
  bool Float(Engine& engine, double* out) const {
    if (program != nullptr && RunProgramFloat(engine, record.eval_type(), *program, out)) {
      return true;
    }
    ExprBytes expr;
    return RecordExpression(engine, record, &expr) &&
           EvaluateTypedFloat(engine, record.eval_type(), expr, out);
  }
  // Always evaluates the bytecode, since text values take no compiled path here.
  bool Text(Engine& engine, char* out, int32_t* length) const {
    ExprBytes expr;
    return RecordExpression(engine, record, &expr) &&
           EvaluateTypedText(engine, record.eval_type(), expr, out, length);
  }
};

// Assigns to the element (or, for a bare target, the whole) of a user variable.
int8_t AssignUser(Engine& engine, const VarRef& ref, uint8_t op, const AssignedValue& value) {
  Variable& var = *FindVariable(engine, ref.number);
  // An index outside the array is not an error. The value is still evaluated and the operator
  // applied to 0, but nothing is stored.
  bool inside = ref.index >= 0 && ref.index < var.count;
  size_t i = static_cast<size_t>(ref.index);
  switch (var.type) {
    case kTypeInt: {
      int64_t v;
      if (!value.Int(engine, &v)) return -1;
      // A reference-only target hands v to AllocateInt, as Declare does for a new variable,
      // instead of writing one element, and the operator is not applied.
      if (ref.ref_only) return AllocateInt(engine, var, v) == 0 ? 0 : -1;
      if (op == 0) {  // the common case, without the operator table
        if (inside) var.ints[i] = v;
        return 0;
      }
      // For example, op 1 (add) with element 5 and v 3 stores 8. A zero divisor leaves t as it
      // was, per ApplyIntOperator.
      int64_t t = inside ? var.ints[i] : 0;
      if (!ApplyIntOperator(op, &t, v)) return NotPossible(engine, ref.number);
      if (inside) var.ints[i] = t;
      return 0;
    }
    case kTypeFloat: {
      double v;
      if (!value.Float(engine, &v)) return -1;
      if (ref.ref_only) return AllocateFloat(engine, var, v) == 0 ? 0 : -1;
      double t = inside ? var.floats[i] : 0;
      if (!ApplyFloatOperator(op, &t, v)) return NotPossible(engine, ref.number);
      if (inside) var.floats[i] = t;
      return 0;
    }
    case kTypeString: {
      char text[kTextSize];
      int32_t n;
      if (!value.Text(engine, text, &n)) return -1;
      std::string_view v(text, static_cast<size_t>(n));
      if (ref.ref_only) return AllocateString(engine, var, v) == 0 ? 0 : -1;
      // Strings accept only set (0) and append (1); any other operator reports 101140.
      if (op > 1) return NotPossible(engine, ref.number);
      if (!inside) return 0;
      std::string& element = var.strings[i];
      if (op == 0) {
        element.assign(v);
      } else if (element.size() + v.size() < kTextSize) {
        element.append(v);  // a longer result leaves the text as it was
      }
      return 0;
    }
    default:
      return NotPossible(engine, ref.number);
  }
}

// --- declaring
// ------------------------------------------------------------------------------------

int8_t Declare(Engine& engine, uint8_t type) {
  // Evaluates the target with ev.declaring set, so the evaluator records the variable number in
  // ev.last and its dimensions in ev.declared_dims. The flag is cleared right after, whether or
  // not evaluation succeeded.
  ArgRecord target_record = ReadArgRecord(engine, 0);
  ArgRecord value_record = ReadArgRecord(engine, 1);
  ExprBytes target_expr, value_expr;
  if (!RecordExpression(engine, target_record, &target_expr)) return -1;
  // The value is optional. With one argument, value_expr stays empty and the variable is filled
  // with 0, 0.0 or empty text.
  if (CurrentArgCount(engine) >= 2 && !RecordExpression(engine, value_record, &value_expr)) {
    return -1;
  }
  Evaluator& ev = engine.vm.eval;
  ev.declaring = true;
  int64_t ignored;
  bool ok = EvaluateTypedInt(engine, target_record.eval_type(), target_expr, &ignored);
  ev.declaring = false;
  if (!ok) return -1;
  int32_t number = ev.last.number;
  // A negative declared count is taken as no dimensions.
  int32_t dim_count = std::max(ev.declared_count, 0);
  std::array<int64_t, kMaxDims> dims{};
  std::copy(ev.declared_dims.begin(), ev.declared_dims.begin() + dim_count, dims.begin());
  Variable* var = FindVariable(engine, number);
  if (var == nullptr) {
    ReportErrorAt(engine, 108010, 1, {number});
    return -1;
  }
  // The new dimensions are checked before anything changes.
  int64_t count = 1;
  // Each dimension must be positive, and both each dimension and the running product are checked
  // against kMaxElements. For example, dims 100 and 200 give 20000 elements. Every check runs
  // before the variable changes.
  for (int32_t j = 0; j < dim_count; ++j) {
    if (dims[j] <= 0) {
      ReportErrorAt(engine, 101110, 1);
      return -1;
    }
    if (dims[j] > kMaxElements || (count *= dims[j]) > kMaxElements) {
      ReportErrorAt(engine, 101100, 1, {kMaxElements});
      return -1;
    }
  }
  uint8_t value_type = value_record.eval_type();
  int64_t int_value = 0;
  double float_value = 0;
  char text[kTextSize];
  int32_t length = 0;
  text[0] = '\0';
  bool evaluated = true;
  // The value is evaluated as the declared type, whatever the record's own type. A failed
  // evaluation returns before the variable's shape changes.
  if (!value_expr.empty()) {
    if (type == kTypeInt) {
      evaluated = EvaluateTypedInt(engine, value_type, value_expr, &int_value);
    } else if (type == kTypeFloat) {
      evaluated = EvaluateTypedFloat(engine, value_type, value_expr, &float_value);
    } else {
      evaluated = EvaluateTypedText(engine, value_type, value_expr, text, &length);
    }
  }
  if (!evaluated) return -1;
  // The new shape is set before the Allocate call that follows, and unused dimension slots are
  // zeroed.
  var->dim_count = static_cast<uint8_t>(dim_count);
  var->dims.fill(0);
  for (int32_t j = 0; j < dim_count; ++j) var->dims[j] = static_cast<int32_t>(dims[j]);
  int failed;
  if (type == kTypeInt) {
    failed = AllocateInt(engine, *var, int_value);
  } else if (type == kTypeFloat) {
    failed = AllocateFloat(engine, *var, float_value);
  } else {
    failed = AllocateString(engine, *var, std::string_view(text, static_cast<size_t>(length)));
  }
  return failed == 0 ? 0 : -1;
}

// --- the variable utility command -------------------------------------------------------------

void ShowArrayMessage(Engine& engine, std::string_view utf8) {
  // The message texts are kept in UTF-8 and converted to Shift-JIS for the platform message box.
  // These cases use the box instead of ReportErrorAt.
  MessageBoxDesc box;
  box.text = Utf8ToSjis(utf8);
  engine.platform.ShowMessageBox(box);
}

// Shown by ArrayEdit when a resize target is not a one-dimensional array. The next three texts
// serve an invalid new size and the insert and delete cases.
constexpr std::string_view kResizeNotOneDimensional =
    "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。";
constexpr std::string_view kResizeInvalid = "変更後の配列サイズが不正です。";
constexpr std::string_view kInsertNotOneDimensional =
    "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。";
constexpr std::string_view kDeleteNotOneDimensional =
    "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。";

// Type conversion from the source element to the destination element.
int8_t ConvertType(Engine& engine, const VarRef& src, const VarRef& dst) {
  // Only text to number or number to text is allowed. Equal types, two numeric types, or kTypeNone
  // on either side report 108200.
  uint8_t from = RefType(engine, src);
  uint8_t to = RefType(engine, dst);
  bool from_text = from == kTypeString;
  bool to_text = to == kTypeString;
  if (from == to || from_text == to_text || from == kTypeNone || to == kTypeNone) {
    ReportErrorAt(engine, 108200, 1, {CurrentCommandName(engine)});
    return -1;
  }
  const Variable& source = *FindVariable(engine, src.number);
  if (to_text) {
    // Integers print in decimal and doubles with %f, so 2.5 becomes "2.500000".
    char text[512];
    if (from == kTypeInt) {
      int64_t v = 0;
      ReadElementInt(source, src.index, &v);
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    } else {
      double v = 0;
      ReadElementFloat(source, src.index, &v);
      std::snprintf(text, sizeof text, "%f", v);
    }
    WriteElementText(engine, dst.number, dst.index, text);
    return 0;
  }
  std::string_view text = ReadElementText(source, src.index);
  int64_t iv = 0;
  double dv = 0;
  // The result picks the store: 1 stores an integer, anything above 1 stores a floating value, and
  // 0 or less reports 108210 with the text.
  int kind = ParseNumberText(text, &iv, &dv);
  if (kind <= 0) {
    ReportErrorAt(engine, 108210, 1, {text});
    return -1;
  }
  if (kind == 1) {
    WriteElementInt(engine, dst.number, dst.index, iv);
  } else {
    WriteElementFloat(engine, dst.number, dst.index, dv);
  }
  return 0;
}

// Character range [p, p + n) of the source (p counted from 1; 0 or absent = the first), either
// kept (extract) or removed.
int8_t CharacterRange(Engine& engine, const VarRef& src, const VarRef& dst, bool extract) {
  // Counts characters rather than bytes, so a double-byte character is never cut. For example,
  // with "abcde", start 2 and count 3, first is 1, from = starts[1] = 1 and to = starts[4] = 4;
  // extract gives "bcd" and remove gives "ae".
  if (RefType(engine, src) != kTypeString || RefType(engine, dst) != kTypeString) {
    return NotAString(engine);
  }
  std::string text(ReadElementText(*FindVariable(engine, src.number), src.index));
  int64_t n = ArgInt(engine, kOpCount, 0);
  // A count below 1 writes empty text for extract and the whole source for remove, without any
  // range check.
  if (n < 1) {
    WriteElementText(engine, dst.number, dst.index, extract ? std::string_view() : text);
    return 0;
  }
  std::vector<size_t> starts = CharacterStarts(text);
  int64_t chars = static_cast<int64_t>(starts.size()) - 1;
  // A start of 0 or below is taken as 1; from here on, first is zero-based.
  int64_t first = std::max<int64_t>(ArgInt(engine, kOpStart, 1), 1) - 1;
  // A start past the last character, or a count running past the end, reports with separate
  // numbers for extract and remove, and nothing is written.
  if (first >= chars) {
    ReportErrorAt(engine, extract ? 120010 : 120110, 1, {CurrentCommandName(engine)});
    return -1;
  }
  if (n > chars - first) {
    ReportErrorAt(engine, extract ? 120020 : 120120, 1, {CurrentCommandName(engine)});
    return -1;
  }
  size_t from = starts[static_cast<size_t>(first)];
  size_t to = starts[static_cast<size_t>(first + n)];
  // text is a local copy, so erase leaves the source element untouched until the write below.
  std::string result = extract ? text.substr(from, to - from) : text.erase(from, to - from);
  WriteElementText(engine, dst.number, dst.index, result);
  return 0;
}

int8_t CaseConversion(Engine& engine, const VarRef& src, const VarRef& dst, CaseRule rule) {
  if (RefType(engine, src) != kTypeString || RefType(engine, dst) != kTypeString) {
    return NotAString(engine);
  }
  std::string text =
      ConvertCharacters(ReadElementText(*FindVariable(engine, src.number), src.index), rule);
  WriteElementText(engine, dst.number, dst.index, text);
  return 0;
}

// One-dimensional array edits: resize, insert, delete (slot is the operation given).
int8_t ArrayEdit(Engine& engine, const VarRef& src, int slot) {
  // System numbers are never edited here; they fall into the message branch, as do unknown
  // variables and arrays of more dimensions.
  Variable* var = src.number >= kFirstUserVariable ? FindVariable(engine, src.number) : nullptr;
  bool one_dimensional = var != nullptr && var->dim_count == 1 && var->type != kTypeNone;
  if (!one_dimensional) {
    ShowArrayMessage(engine, slot == kOpResize   ? kResizeNotOneDimensional
                             : slot == kOpInsert ? kInsertNotOneDimensional
                                                 : kDeleteNotOneDimensional);
    return -1;
  }
  size_t count = static_cast<size_t>(var->count);
  if (slot == kOpResize) {
    int64_t size = var->count;
    const BoundArg& arg = Arg(engine, kOpResize);
    // The resize argument carries its own operator, limited to 0-4 (set, add, subtract, multiply,
    // divide), and it is applied to the current count. For example, op 1 with value 5 on 10
    // elements gives 15. A failed operator or a result of 0 or less shows a message.
    if (arg.op > 4 || !ApplyIntOperator(arg.op, &size, arg.value) || size <= 0) {
      ShowArrayMessage(engine, kResizeInvalid);
      return -1;
    }
    if (size > kMaxElements) {
      ReportErrorAt(engine, 101100, 1, {kMaxElements});
      return -1;
    }
    try {
      // Only the vector matching the type keeps elements, and the other two are emptied. New
      // elements are value-initialised, so they are 0, 0.0 or an empty string.
      var->ints.resize(var->type == kTypeInt ? static_cast<size_t>(size) : 0);
      var->floats.resize(var->type == kTypeFloat ? static_cast<size_t>(size) : 0);
      var->strings.resize(var->type == kTypeString ? static_cast<size_t>(size) : 0);
    } catch (const std::bad_alloc&) {
      ReportErrorAt(engine, 100010, 1);
      return -1;
    }
    // The shape and count change only after all three resizes have succeeded.
    var->dims[0] = static_cast<int32_t>(size);
    var->count = size;
    return 0;
  }
  int64_t at = ArgInt(engine, slot);
  // An index outside the array makes insert or delete do nothing and return 0.
  if (at < 0 || static_cast<size_t>(at) >= count) return 0;
  size_t i = static_cast<size_t>(at);
  // Insert moves the elements from i one place toward the end, dropping the last, then empties
  // element i. Delete moves later elements down and empties the last, so the count never changes.
  // For example, [1,2,3] with insert at 1 gives [1,0,2], and delete at 0 gives [2,3,0].
  auto edit = [&](auto& elements, auto empty) {
    if (slot == kOpInsert) {
      std::move_backward(elements.begin() + i, elements.end() - 1, elements.end());
      elements[i] = empty;
    } else {
      std::move(elements.begin() + i + 1, elements.end(), elements.begin() + i);
      elements.back() = empty;
    }
  };
  if (var->type == kTypeInt) edit(var->ints, int64_t{0});
  if (var->type == kTypeFloat) edit(var->floats, 0.0);
  if (var->type == kTypeString) edit(var->strings, std::string());
  return 0;
}

// The element an assignment's target expression names. A target that is one user variable
// (the common case) is read from its record without running the evaluator.
bool AssignmentTarget(Engine& engine, const ArgRecord& record, ExprBytes expr, VarRef* ref) {
  // The shortcut takes a six-byte expression whose first byte is the variable op, whose bytes 1
  // and 2 are 3 and 0, with a sigil byte at 3 and a little-endian 16-bit number at 4. It yields
  // element 0.
  if (expr.size() == 6 && expr[0] == OpByte(ExprOp::kVariable) && expr[1] == 3 && expr[2] == 0) {
    int32_t number = LoadLe16(expr.data() + 4);
    // A system number or an unknown variable falls through to full evaluation.
    if (number >= kFirstUserVariable && FindVariable(engine, number) != nullptr) {
      ref->number = number;
      ref->index = 0;
      ref->kind = SigilKind(expr[3]);
      ref->ref_only = 0;
      ref->via = 0;
      return true;
    }
  }
  int64_t ignored;
  if (!EvaluateTypedInt(engine, record.eval_type(), expr, &ignored)) return false;
  *ref = LastReference(engine.vm.eval);
  return true;
}

// The reset of the variable utility command: the class switches select classes 1-4 of the
// integer, floating and string variables to reset to their file values.
int8_t ResetSelectedClasses(Engine& engine) {
  // select[type][c] is true where the class switch was given. For example, floating (type 1) class
  // 3 reads slot kOpFirstClass + 4 + 2.
  std::array<std::array<bool, 4>, 3> select{};
  for (int type = 0; type < 3; ++type) {
    for (int c = 0; c < 4; ++c) select[type][c] = Given(engine, kOpFirstClass + 4 * type + c);
  }
  return ResetVariables(engine, select) == 0 ? 0 : -1;
}

}  // namespace

// Resolves the target first, then routes. A nonzero ref.via or a number below kFirstUserVariable
// goes to AssignSystemValue with the raw value bytecode; anything else goes to AssignUser, which
// evaluates the value itself.
int8_t CmdAssign(Engine& engine) {
  const uint8_t* target_bytes = ArgRecordBytes(engine, 0);
  const uint8_t* value_bytes = ArgRecordBytes(engine, 1);
  // A missing value record reports 900030 with -1 as its detail.
  if (value_bytes == nullptr) {
    ReportErrorAt(engine, 900030, 1, {int64_t{-1}});
    return -1;
  }
  ArgRecord target_record = ParseArgRecord(target_bytes);
  // RecordProgram may give null, and AssignedValue then falls back to the bytecode.
  AssignedValue value{ParseArgRecord(value_bytes), RecordProgram(engine, value_bytes)};
  ExprBytes target_expr;
  if (!RecordExpression(engine, target_record, &target_expr)) return -1;
  VarRef ref;
  if (!AssignmentTarget(engine, target_record, target_expr, &ref)) return -1;
  uint8_t op = target_record.op();
  // A negative number reports 101140 with that number before any value is evaluated.
  if (ref.number < 0) return NotPossible(engine, ref.number);
  if (ref.via != 0 || ref.number < kFirstUserVariable) {
    ExprBytes value_expr;
    if (!RecordExpression(engine, value.record, &value_expr)) return -1;
    return AssignSystemValue(engine, ref, op, value.record.eval_type(), value_expr);
  }
  return AssignUser(engine, ref, op, value);
}

int8_t CmdDeclareInt(Engine& engine) {
  return Declare(engine, kTypeInt);
}

int8_t CmdDeclareFloat(Engine& engine) {
  return Declare(engine, kTypeFloat);
}

int8_t CmdDeclareString(Engine& engine) {
  return Declare(engine, kTypeString);
}

// The source element and the destination (default the source); convert, or the first operation
// given of extract, remove, the case and width conversions, resize, insert, delete and reset,
// selects the operation.
int8_t CmdVarOp(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  // A reset works on whole classes of variables and needs no source element.
  if (!Given(engine, kOpSource)) return Given(engine, kOpReset) ? ResetSelectedClasses(engine) : 0;
  VarRef src = Arg(engine, kOpSource).ref;
  // Without a destination, conversions rewrite the source element in place.
  VarRef dst = Given(engine, kOpDest) ? Arg(engine, kOpDest).ref : src;
  // The order of these checks sets the priority when several operations are given: convert,
  // extract, remove, the six case rules in table order, resize, insert, delete, then reset.
  if (Given(engine, kOpConvert)) return ConvertType(engine, src, dst);
  if (Given(engine, kOpExtract)) return CharacterRange(engine, src, dst, true);
  if (Given(engine, kOpRemove)) return CharacterRange(engine, src, dst, false);
  constexpr std::pair<int, CaseRule> kRules[] = {
      {SlotOf(kVarOp, "upper"), CaseRule::kUpper},
      {SlotOf(kVarOp, "upper_wide"), CaseRule::kUpperWide},
      {SlotOf(kVarOp, "lower"), CaseRule::kLower},
      {SlotOf(kVarOp, "lower_wide"), CaseRule::kLowerWide},
      {SlotOf(kVarOp, "to_wide"), CaseRule::kToWide},
      {SlotOf(kVarOp, "to_narrow"), CaseRule::kToNarrow},
  };
  for (auto [slot, rule] : kRules) {
    if (Given(engine, slot)) return CaseConversion(engine, src, dst, rule);
  }
  for (int slot : {kOpResize, kOpInsert, kOpDelete}) {
    if (Given(engine, slot)) return ArrayEdit(engine, src, slot);
  }
  if (Given(engine, kOpReset)) return ResetSelectedClasses(engine);
  return 0;
}

// The element asked about and the target; the first answer switch given selects the fact.
int8_t CmdVarInfo(Engine& engine) {
  constexpr int kSource = SlotOf(kVarInfo, "src");
  constexpr int kOut = SlotOf(kVarInfo, "out");
  constexpr int kDoubleByte = SlotOf(kVarInfo, "double_byte");
  constexpr int kDim1 = SlotOf(kVarInfo, "dim1");
  static_assert(SlotOf(kVarInfo, "dim8") == kDim1 + kMaxDims - 1);
  if (BindArguments(engine) != 0) return -1;
  // A missing source or target, or an unknown variable, does nothing and returns 0.
  if (!Given(engine, kSource) || !Given(engine, kOut)) return 0;
  VarRef about = Arg(engine, kSource).ref;
  const VarRef& target = Arg(engine, kOut).ref;
  const Variable* var = FindVariable(engine, about.number);
  if (var == nullptr) return 0;
  auto store = [&](int64_t v) -> int8_t { return StoreNumberResult(engine, target, v) ? 0 : -1; };
  // The switches are tried in the order type, double_byte, dims, dim1 to dim8, length, and only
  // the first one given is answered.
  if (Given(engine, SlotOf(kVarInfo, "type"))) return store(var->type);
  // Stores 2 when the element's first byte is a lead byte and 1 otherwise; empty text reports
  // 101450.
  if (Given(engine, kDoubleByte)) {
    std::string_view text = ReadElementText(*var, about.index);
    if (text.empty()) {
      ReportErrorAt(engine, 101450, 1,
                    {CurrentCommandName(engine), CurrentParamName(engine, kDoubleByte)});
      return -1;
    }
    return store(IsSjisLead(static_cast<uint8_t>(text[0])) ? 2 : 1);
  }
  if (Given(engine, SlotOf(kVarInfo, "dims"))) return store(var->dim_count);
  for (int k = 0; k < kMaxDims; ++k) {
    // Dimensions beyond dim_count read as 0, since Declare zeroes the unused slots.
    if (Given(engine, kDim1 + k)) return store(var->dims[static_cast<size_t>(k)]);
  }
  if (Given(engine, SlotOf(kVarInfo, "length"))) {
    if (var->type != kTypeString) return NotAString(engine);
    // Counts characters, not bytes: the number of starts minus the end entry. For example, two
    // single bytes plus one double-byte character give 3.
    return store(static_cast<int64_t>(CharacterStarts(ReadElementText(*var, about.index)).size()) -
                 1);
  }
  return 0;
}

// The file name and the string array; clear_message = 1 also empties the message accumulator.
// Lines end at CR LF, a lone CR or a lone LF and are stored with a CR as their end.
int8_t CmdTextFileToArray(Engine& engine) {
  constexpr int kFile = SlotOf(kTextFileToArray, "file");
  constexpr int kOut = SlotOf(kTextFileToArray, "out");
  constexpr int kClearMessage = SlotOf(kTextFileToArray, "clear_message");
  if (BindArguments(engine) != 0) return -1;
  if (!Given(engine, kFile) || !Given(engine, kOut)) return 0;
  const VarRef& target = Arg(engine, kOut).ref;
  Variable* var = FindVariable(engine, target.number);
  // Only user string variables qualify; system numbers and other types report 108220.
  if (var == nullptr || var->type != kTypeString || target.number < kFirstUserVariable) {
    return NotAString(engine);
  }
  std::vector<uint8_t> content;
  if (LoadProjectFile(engine, NormaliseName(ArgText(engine, kFile)), content) != 0) return -1;
  // The appended CR LF ends a last line that has no line end, so that line is stored too. A file
  // that already ends with a line end gains one more element holding only a CR.
  content.push_back('\r');
  content.push_back('\n');
  // Lines beyond the first dimension's size are not read.
  int64_t limit = var->dims[0];
  int64_t index = 0;
  std::string line;
  for (size_t i = 0; i < content.size() && index < limit;) {
    uint8_t c = content[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line end, so "a\r\nb\nc" gives "a\r", "b\r" and "c\r".
      i += (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ? 2 : 1;
      line.push_back('\r');
      WriteElementText(engine, target.number, index++, line);
      line.clear();
      continue;
    }
    line.push_back(static_cast<char>(c));
    ++i;
  }
  // The element after the last line read is set to empty text.
  WriteElementText(engine, target.number, index, std::string_view());
  if (ArgInt(engine, kClearMessage) == 1) {
    engine.vm.message.clear_pending = 1;
    ClearMessage(engine);
  }
  return 0;
}
