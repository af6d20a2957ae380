// The math command (transcendental functions, random integers, CRC-32, arithmetic texts) with the
// engine's Mersenne Twister, and the array calculation command.
#pragma once

#include <cstdint>
#include <string_view>

struct Engine;

// The value of an arithmetic text: decimal numbers, + - * / % and parentheses, signed 64-bit;
// division and remainder by zero keep the left operand; anything else reads as 0.
int64_t EvaluateArithmeticText(std::string_view text);

int8_t CmdMath(Engine& engine);
int8_t CmdArrayCalc(Engine& engine);
