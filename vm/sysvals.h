// System values (variable numbers 0-999): three getters computing a value from engine state by
// number and element, and the writes the assignment command routes to the writable ones.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "vm/state.h"
#include "vm/system_values.h"

struct Engine;
class Platform;

// The platform's local date and time: year, month, day, day of week (0 = Sunday), hour, minute,
// second, milliseconds.
std::array<int32_t, 8> LocalTimeFields(Platform& platform);

// Integer getter: numbers without a value (kSysNoValueFrom and above among them) read 0.
int64_t GetSystemInt(Engine& engine, int32_t number, int64_t element);
// Floating getter: numbers without a value read 0.0.
double GetSystemFloat(Engine& engine, int32_t number, int64_t element);
// String getter into out (kTextSize bytes, NUL-terminated): the length, or -1 after reporting
// (the file list read beyond its count). Numbers without a value give the empty text.
int32_t GetSystemText(Engine& engine, int32_t number, int64_t element, char* out);

// Applies assignment operator op (0 set, 1 add, 2 subtract, 3 multiply, 4 divide, 5 remainder,
// 6 and, 7 or, 8 exclusive or; a zero divisor leaves the value) to an integer or a double
// (bitwise operators on doubles work on their truncations). False for any other operator.
bool ApplyIntOperator(uint8_t op, int64_t* target, int64_t value);
bool ApplyFloatOperator(uint8_t op, double* target, double value);

// The assignment command's write to system value ref.number with operator op; the value is the
// expression value with evaluator type value_type. Returns 0, or -1 after reporting (101150 for a
// value that cannot be written).
int8_t AssignSystemValue(Engine& engine, const VarRef& ref, uint8_t op, uint8_t value_type,
                         std::span<const uint8_t> value);

// The call frame of the current thread's current call level, or null.
CallFrame* CurrentCallFrame(Engine& engine);
