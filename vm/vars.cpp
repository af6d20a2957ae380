// The variable table: kqbin\kqv.kbn, initialisation by scope, allocation within the element
// limit, and element reads and writes.
#include "vm/vars.h"

#include <cstring>
#include <new>

#include "core/bytes.h"
#include "core/error.h"
#include "storage/storage.h"
#include "vm/arith.h"
#include "vm/binder.h"
#include "vm/expr.h"
#include "vm/kbn_layout.h"
#include "vm/sysvals.h"

namespace {

// One record of the variable file.
struct FileRecord {
  // Signed on purpose: the scope byte is read unsigned and cast, so the selectors compare it
  // against the kqv scope constants as an int8_t.
  int8_t scope = 0;
  uint8_t var_class = 0;
  uint16_t owner = 0;
  uint16_t number = 0;
  int8_t type = 0;
  uint8_t dim_count = 0;
  std::array<int32_t, kMaxDims> dims{};
  uint64_t raw_value = 0;                // integer or double bits
  // Points into the buffer the reader walks, so it is only usable while that buffer stays
  // unchanged.
  std::span<const uint8_t> string_expr;  // string variables
};

// Reads the next record; false for a record that does not fit the file or is malformed.
bool ReadFileRecord(ByteReader& reader, FileRecord* r) {
  uint8_t scope, type, dims;
  if (!reader.U8(scope) || !reader.U8(r->var_class) || !reader.U16(r->owner) ||
      !reader.U16(r->number) || !reader.U8(type) || !reader.U8(dims)) {
    return false;
  }
  r->scope = static_cast<int8_t>(scope);
  r->type = static_cast<int8_t>(type);
  // The count is checked before any dimension is read, so the loop below never writes past the
  // dims array.
  if (dims > kMaxDims) return false;
  r->dim_count = dims;
  // One record object is reused across the loop, so dimensions left from a longer previous record
  // are cleared.
  r->dims.fill(0);
  for (uint8_t j = 0; j < dims; ++j) {
    if (!reader.I32(r->dims[j])) return false;
  }
  // A string record holds a 16-bit byte length followed by its expression bytes, and no raw value.
  if (r->type == kTypeString) {
    uint16_t n;
    return reader.U16(n) && reader.Bytes(n, r->string_expr);
  }
  if (r->type == kTypeInt || r->type == kTypeFloat) return reader.U64(r->raw_value);
  // Any other type byte makes the record malformed, so the whole file is rejected at load.
  return false;
}

// The element count of dims, or a report (101100 above the limit, 101110 for none).
bool CountElements(Engine& engine, uint8_t dim_count, const int32_t* dims, int64_t* count) {
  // Starting at 1 makes a variable with no dimensions hold one element; dims {10, 20} gives 200.
  int64_t n = 1;
  for (uint8_t j = 0; j < dim_count; ++j) {
    if (dims[j] <= 0) {
      ReportErrorAt(engine, 101110, 1);
      return false;
    }
    n *= dims[j];
    // Checked after each multiplication, so the report names the limit as soon as a partial
    // product exceeds it.
    if (n > kMaxElements) {
      ReportErrorAt(engine, 101100, 1, {kMaxElements});
      return false;
    }
  }
  *count = n;
  return true;
}

// Shared by the three typed allocators; fill sizes the vector for the new type, and the type and
// count change only after fill returns.
template <typename Fill>
int Allocate(Engine& engine, Variable& var, uint8_t type, Fill fill) {
  int64_t count;
  if (!CountElements(engine, var.dim_count, var.dims.data(), &count)) return 1;
  try {
    fill(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    ReportErrorAt(engine, 100010, 1);
    return 1;
  }
  var.type = type;
  var.count = count;
  // Storage of the other types is released.
  if (type != kTypeInt) std::vector<int64_t>().swap(var.ints);
  if (type != kTypeFloat) std::vector<double>().swap(var.floats);
  if (type != kTypeString) std::vector<std::string>().swap(var.strings);
  return 0;
}

// Rejecting negative indexes here keeps the later casts to size_t from wrapping.
bool Inside(const Variable& var, int64_t index) {
  return index >= 0 && index < var.count;
}

// A user variable able to take a write at index, or null.
Variable* WritableElement(Engine& engine, int64_t number, int64_t index) {
  // Numbers below kFirstUserVariable are never written through this path, so the write functions
  // return false for them.
  if (number < kFirstUserVariable) return nullptr;
  Variable* var = FindVariable(engine, number);
  if (var == nullptr || !Inside(*var, index)) return nullptr;
  return var;
}

// Returns false so that callers can return its result directly after the 101140 report.
bool NotPossible(Engine& engine) {
  ReportErrorAt(engine, 101140, 1, {CurrentCommandName(engine)});
  return false;
}

}  // namespace

int AllocateInt(Engine& engine, Variable& var, int64_t value) {
  return Allocate(engine, var, kTypeInt, [&](size_t n) { var.ints.assign(n, value); });
}

int AllocateFloat(Engine& engine, Variable& var, double value) {
  return Allocate(engine, var, kTypeFloat, [&](size_t n) { var.floats.assign(n, value); });
}

int AllocateString(Engine& engine, Variable& var, std::string_view text) {
  return Allocate(engine, var, kTypeString,
                  [&](size_t n) { var.strings.assign(n, std::string(text)); });
}

// A float element is truncated by TruncToInt64 and a string element reads as 0; on an out-of-range
// index *out is left untouched.
bool ReadElementInt(const Variable& var, int64_t index, int64_t* out) {
  if (!Inside(var, index)) return false;
  size_t i = static_cast<size_t>(index);
  if (var.type == kTypeInt) {
    *out = var.ints[i];
  } else if (var.type == kTypeFloat) {
    *out = TruncToInt64(var.floats[i]);
  } else {
    *out = 0;
  }
  return true;
}

bool ReadElementFloat(const Variable& var, int64_t index, double* out) {
  if (!Inside(var, index)) return false;
  size_t i = static_cast<size_t>(index);
  // Integers above 2^53 in magnitude may not convert exactly to double.
  if (var.type == kTypeInt) {
    *out = static_cast<double>(var.ints[i]);
  } else if (var.type == kTypeFloat) {
    *out = var.floats[i];
  } else {
    *out = 0;
  }
  return true;
}

// The view refers to the stored string and is valid only until that element is written or the
// variable is reallocated.
std::string_view ReadElementText(const Variable& var, int64_t index) {
  if (var.type != kTypeString || !Inside(var, index)) return {};
  return var.strings[static_cast<size_t>(index)];
}

bool WriteElementInt(Engine& engine, int64_t number, int64_t index, int64_t value) {
  Variable* var = WritableElement(engine, number, index);
  if (var == nullptr) return false;
  size_t i = static_cast<size_t>(index);
  // The value is converted to the variable's own type; a string variable refuses the write.
  if (var->type == kTypeInt) {
    var->ints[i] = value;
  } else if (var->type == kTypeFloat) {
    var->floats[i] = static_cast<double>(value);
  } else {
    return false;
  }
  return true;
}

bool WriteElementFloat(Engine& engine, int64_t number, int64_t index, double value) {
  Variable* var = WritableElement(engine, number, index);
  if (var == nullptr) return false;
  size_t i = static_cast<size_t>(index);
  if (var->type == kTypeInt) {
    var->ints[i] = TruncToInt64(value);
  } else if (var->type == kTypeFloat) {
    var->floats[i] = value;
  } else {
    return false;
  }
  return true;
}

bool WriteElementText(Engine& engine, int64_t number, int64_t index, std::string_view text) {
  Variable* var = WritableElement(engine, number, index);
  if (var == nullptr || var->type != kTypeString) return false;
  // Text longer than kMaxStringElement bytes is cut to that length; shorter text is stored whole.
  var->strings[static_cast<size_t>(index)].assign(text.substr(0, kMaxStringElement));
  return true;
}

uint8_t RefType(Engine& engine, const VarRef& ref) {
  const Variable* var = FindVariable(engine, ref.number);
  // An unknown number gives kTypeNone, which the store functions treat as no type conflict.
  return var != nullptr ? var->type : uint8_t{kTypeNone};
}

bool StoreNumberResult(Engine& engine, const VarRef& ref, int64_t value) {
  // Only a string-typed user variable is rejected with a report; other failed writes, such as a
  // bad index or a system number, are ignored and still return true.
  if (ref.number >= kFirstUserVariable && RefType(engine, ref) == kTypeString) {
    return NotPossible(engine);
  }
  WriteElementInt(engine, ref.number, ref.index, value);
  return true;
}

bool StoreFloatResult(Engine& engine, const VarRef& ref, double value) {
  if (ref.number >= kFirstUserVariable && RefType(engine, ref) == kTypeString) {
    return NotPossible(engine);
  }
  WriteElementFloat(engine, ref.number, ref.index, value);
  return true;
}

bool StoreTextResult(Engine& engine, const VarRef& ref, std::string_view text) {
  uint8_t type = RefType(engine, ref);
  // Mirrors the numeric case: only a numeric user variable causes the 101140 report.
  if (ref.number >= kFirstUserVariable && (type == kTypeInt || type == kTypeFloat)) {
    return NotPossible(engine);
  }
  WriteElementText(engine, ref.number, ref.index, text);
  return true;
}

// Every record is parsed once here, and any failure reports 104010 with the file name and keeps no
// image.
int LoadVariableFile(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, kqv::kFileName, image) != 0) return 1;
  // Check the whole structure once, so that initialisation can trust it.
  ByteReader reader(image);
  uint16_t count;
  if (!reader.Skip(kqv::kTagSize) || !reader.U16(count)) {
    ReportError(engine, 104010, 1, {kqv::kFileName});
    return 1;
  }
  FileRecord record;
  for (uint16_t k = 0; k < count; ++k) {
    if (!ReadFileRecord(reader, &record)) {
      ReportError(engine, 104010, 1, {kqv::kFileName});
      return 1;
    }
  }
  // Moving the vector keeps the same buffer, so the parsed structure is the one InitialiseWhere
  // later reads.
  engine.vm.vars.file = std::move(image);
  return 0;
}

namespace {

// Sets one variable from its file record: class, dimensions, and every element to the initial
// value (a string record's initial text is the value of its expression).
int InitialiseRecord(Engine& engine, const FileRecord& r) {
  // The table entry must already exist; an unknown number reports 900070 with that number.
  Variable* var = FindVariable(engine, r.number);
  if (var == nullptr) {
    ReportErrorAt(engine, 900070, 1, {static_cast<int64_t>(r.number)});
    return 1;
  }
  var->var_class = r.var_class;
  var->dim_count = r.dim_count;
  var->dims = r.dims;
  if (r.type == kTypeInt) return AllocateInt(engine, *var, static_cast<int64_t>(r.raw_value));
  if (r.type == kTypeFloat) {
    double v;
    // memcpy reinterprets the stored 64 bits as a double without breaking aliasing rules.
    std::memcpy(&v, &r.raw_value, sizeof v);
    return AllocateFloat(engine, *var, v);
  }
  char text[kTextSize];
  int32_t length;
  // The initial text is evaluated into a fixed kTextSize buffer, and failure returns 1 without
  // allocating.
  if (!EvaluateText(engine, r.string_expr, false, text, &length)) return 1;
  return AllocateString(engine, *var, std::string_view(text, static_cast<size_t>(length)));
}

// Initialises every record of the kept file that wanted(record) selects, in file order.
template <typename Wanted>
int InitialiseWhere(Engine& engine, Wanted wanted) {
  // The image was fully checked at load, so the parse here only fails if the image has changed
  // since.
  ByteReader reader(engine.vm.vars.file);
  uint16_t count = 0;
  if (!reader.Skip(kqv::kTagSize) || !reader.U16(count))
    return 0;  // no file loaded: nothing to initialise
  FileRecord r;
  for (uint16_t k = 0; k < count; ++k) {
    if (!ReadFileRecord(reader, &r)) return 1;
    if (!wanted(r)) continue;
    // Processing stops at the first failure, and records already initialised keep their new
    // values.
    if (int failed = InitialiseRecord(engine, r); failed != 0) return failed;
  }
  return 0;
}

}  // namespace

int InitialiseVariables(Engine& engine, int32_t key) {
  return InitialiseWhere(engine, [key](const FileRecord& r) {
    // A negative key selects the global and kept scopes; key 5, for example, selects local records
    // owned by script 5.
    return key < 0 ? (r.scope == kqv::kGlobal || r.scope == kqv::kKept)
                   : (r.scope == kqv::kLocal && r.owner == key);
  });
}

int ResetVariables(Engine& engine, const std::array<std::array<bool, 4>, 3>& select) {
  return InitialiseWhere(engine, [&select](const FileRecord& r) {
    // The type and class range checks come first, so the select indexes stay inside the 3×4 array;
    // a kTypeInt record of kqv::kFirstClass reads select[0][0].
    return r.scope == kqv::kGlobal && r.type >= kTypeInt && r.type <= kTypeString &&
           r.var_class >= kqv::kFirstClass && r.var_class <= kqv::kLastClass &&
           select[static_cast<size_t>(r.type - kTypeInt)][r.var_class - kqv::kFirstClass];
  });
}
