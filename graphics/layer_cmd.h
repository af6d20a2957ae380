// What the layer commands share: the three rules that apply an argument's assignment operator to
// a field, naming a layer by its name and index arguments, and marking a changed layer.
#pragma once

#include <cstdint>
#include <string>

struct Engine;
struct LayerRecord;
struct TreeNode;
class PixelBuffer;

// Assignment operators of numeric arguments.
enum ArgOperator : uint8_t { kOpSet = 0, kOpAdd = 1, kOpSub = 2, kOpMul = 3, kOpDiv = 4 };

// The operator applied with 64-bit wrap-around; a divisor of 0 keeps the old value.
int64_t ApplyPlain(int64_t old, uint8_t op, int64_t value);

// Set and add give their result as it is; subtract, multiply and divide raise it to minimum.
int64_t ApplyLowerBounded(int64_t old, uint8_t op, int64_t value, int64_t minimum);

// Set gives the value as it is; add lowers the sum to maximum, subtract raises the difference to
// minimum, multiply and divide clamp to both.
int64_t ApplyBounded(int64_t old, uint8_t op, int64_t value, int64_t minimum, int64_t maximum);

// Resolves the layer named by the text argument name_slot, with ".N" appended when index_slot is
// given (the name then designates a plain layer). False after reporting a bad name.
bool ResolveLayerArgs(Engine& engine, int name_slot, int index_slot, std::string* path,
                      bool* is_set);

// The node a resolved path designates in the layer tree, or null.
TreeNode* FindLayer(Engine& engine, const std::string& path, bool is_set);

// Marks a layer whose properties changed: its area in its parent, and for a layer set also what
// changed inside it.
void MarkChangedLayer(TreeNode* node);

// Makes buffer (width x height pixels) the record's pixels: size and texture size follow, the
// colour-adjusted copy is dropped and the whole layer counts as changed. buffer gets the old
// pixels.
void ReplaceLayerPixels(LayerRecord& record, PixelBuffer& buffer, int32_t width, int32_t height);
