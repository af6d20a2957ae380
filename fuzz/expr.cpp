// Fuzzes the expression evaluator over arbitrary bytecode in its four modes and the load-time
// mode, with variables of every type and shape to read.
#include "vm/expr.h"
#include "fuzz/vm_fuzz.h"
#include "vm/vars.h"

namespace {

void Declare(Engine& engine, int number, std::initializer_list<int32_t> dims, uint8_t type) {
  Variable& var = engine.vm.vars.vars[static_cast<size_t>(number)];
  var.dim_count = static_cast<uint8_t>(dims.size());
  std::copy(dims.begin(), dims.end(), var.dims.begin());
  if (type == kTypeInt) AllocateInt(engine, var, 7);
  if (type == kTypeFloat) AllocateFloat(engine, var, 2.5);
  if (type == kTypeString) AllocateString(engine, var, "text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine f;
  Engine& e = f.engine;
  Declare(e, 1000, {}, kTypeInt);
  Declare(e, 1001, {3, 4}, kTypeFloat);
  Declare(e, 1002, {5}, kTypeString);
  Declare(e, 1003, {2, 2, 2}, kTypeInt);
  Declare(e, 50, {1}, kTypeInt);
  Declare(e, 52, {1}, kTypeString);
  Declare(e, 122, {}, kTypeString);
  ExprBytes expr(data, size);
  int64_t i;
  double d;
  char text[kTextSize];
  int32_t n;
  EvaluateInt(e, expr, &i);
  EvaluateFloat(e, expr, &d);
  EvaluateText(e, expr, false, text, &n);
  EvaluateText(e, expr, true, text, &n);
  e.vm.eval.declaring = true;
  EvaluateInt(e, expr, &i);
  e.vm.eval.declaring = false;
  // A compiled program must agree with the bytecode it came from.
  ExprProgram program;
  if (CompileExpression(e, expr, &program)) {
    for (uint8_t type : {1, 2}) {
      int64_t a = 0, b = 0;
      bool ok_a = EvaluateTypedInt(e, type, expr, &a, &program);
      bool ok_b = EvaluateTypedInt(e, type, expr, &b);
      if (ok_a != ok_b || a != b) __builtin_trap();
    }
  }
  SetLoadTimeMode(e, true);
  EvaluateText(e, expr, false, text, &n);
  SetLoadTimeMode(e, false);
  return 0;
}
