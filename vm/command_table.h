// The command table: for each of the 121 command codes, the name authors write, how they reach it,
// and every parameter with its slot, value kind, range check and a one-line description. It is the
// one description of the commands: the compiler writes kqc.kbn and docs/commands.md from it, the
// engine's handler table is checked against it, and handlers name their parameter slots through
// SlotOf, so a slot moved or renamed here is followed (or refused) everywhere at compile time.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/command_codes.h"

// What a parameter holds, for the compiler (the engine sees only its value kind).
enum class ParamKind : uint8_t {
  kNumber,           // evaluated as a number
  kText,             // evaluated as a text; numbers are converted
  kDeferred,         // stored unevaluated, the command evaluates it itself
  kVariable,         // names a variable or element the command reads or writes (bound as a number)
  kVariableOrArray,  // as kVariable; an array named without subscripts means the whole array
};

// Maps a parameter kind to the value kind byte the binder switches on. Text and deferred keep
// kinds of their own; kNumber, kVariable and kVariableOrArray all reach the default branch and
// become ValueKind::kNumber, so the binder cannot tell a variable parameter from a number. A
// ParamKind added later without a case here also lands in the default branch and binds as a number
// without any compile error.
constexpr ValueKind ValueKindOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::kText:
      return ValueKind::kText;
    case ParamKind::kDeferred:
      return ValueKind::kDeferred;
    default:
      return ValueKind::kNumber;
  }
}

// One parameter of a command: the slot the binder fills, the name authors and handlers use, how
// the compiler treats it, the range check the binder applies and the reference text. Within one
// command the rows must ascend strictly by slot and stay below 100; SlotsAscending checks both
// when this header is compiled.
struct ParamRow {
  // Index into the binder's slot_to_position map, the number Given and Arg take. Handlers obtain
  // it through SlotOf by name, so renumbering a row moves every handler that names it. Slots need
  // not be dense: FindParamBySlot returns null for the unlisted ones, and SlotCount still counts
  // them.
  uint8_t slot;
  // Compared by exact, case-sensitive string_view equality in FindParam and SlotOf. Both return
  // the first row that matches, so two rows of one command with the same name would leave the
  // second unreachable by name.
  std::string_view name;
  ParamKind kind;
  // Applied to the argument's numeric cell; kAny skips it. In the rows below, only number-kind
  // parameters carry a check other than kAny.
  CheckKind check;
  // One line for docs/commands.md; none of the lookups in this header read it.
  std::string_view doc;
};

// How authors reach a command.
enum class CommandUse : uint8_t {
  kCommand,    // written by name
  kStatement,  // produced by a statement of the language (if, loop, call, text lines, ...)
  kHidden,     // a code without an author-visible meaning (no-op, bind-only)
  kUndefined,  // no command: the engine reports the undefined command
};

// The entry for one command code. kCommandRows holds exactly one per code, at the index equal to
// the code, which RowOf depends on and RowsInCodeOrder checks.
struct CommandRow {
  CommandCode code;
  // For kCommand rows this is the name FindCommand matches. Nothing here checks that names are
  // unique; FindCommand returns the first kCommand row whose name matches.
  std::string_view name;
  // Only kCommand rows can be found by name. kStatement rows still carry parameters (assign, call,
  // if). Every kHidden and kUndefined row uses kNone.
  CommandUse use;
  std::string_view doc;
  // SlotCount reads only the last element, so this ascending order is what makes that element the
  // highest slot.
  std::span<const ParamRow> params;  // ascending slots; gaps are unused slots
  // When set, it names a ParamRow of the same command, e.g. "name" for layer (slot 0) and "fps"
  // for frame_rate (slot 0). Empty means no parameter takes a leading unnamed value.
  std::string_view primary;          // parameter a leading unnamed value fills, or empty
};

// The parameters of each command, by the command they belong to.
namespace command_params {

// One-letter aliases of the parameter kinds, so that each row fits on a line: N number, T text, D
// deferred, V variable, W variable or whole array.
constexpr ParamKind N = ParamKind::kNumber;
constexpr ParamKind T = ParamKind::kText;
constexpr ParamKind D = ParamKind::kDeferred;
constexpr ParamKind V = ParamKind::kVariable;
constexpr ParamKind W = ParamKind::kVariableOrArray;
using enum CheckKind;

// Slots 11-23, 49 and 55 are unlisted, so SlotCount is 58 and FindParamBySlot returns null for
// those slots. The range kinds from k0To1 to kClientY judge the low 32 bits only: visible given as
// 0x100000000 passes k0To1, because its low 32 bits are 0. width and height use kNonNegative, a
// signed 64-bit test, so -1 is refused and every positive size passes the binder.
inline constexpr ParamRow kLayer[] = {
    {0, "name", T, kAny, "layer path; a name ending in \"/\" is a layer set"},
    {1, "index", N, kAny,
     "appended to the name as \".N\" (a plain layer); the order key of a new layer when order is "
     "absent"},
    {2, "visible", N, k0To1, "1 shows the layer, 0 hides it"},
    {3, "opacity", N, k0To256, "0 (invisible) to 256 (opaque)"},
    {4, "x", N, kAny, "left edge in the parent's pixels"},
    {5, "y", N, kAny, "top edge in the parent's pixels"},
    {6, "order", N, kAny,
     "stacking key among siblings (lower keys are drawn first, at least 1); moves the layer"},
    {7, "level", N, k0To256, "colour level (saturation), 128 = unchanged, 0 = grey"},
    {8, "tone", N, kAny, "colour adjustment 0xRRGGBB, 0x808080 = neutral"},
    {9, "width", N, kNonNegative,
     "size of a layer set (its picture is cleared; at most 8192 wide); with file, the image is "
     "cropped or padded with opaque black to width x height (give both)"},
    {10, "height", N, kNonNegative, "height, as width"},
    {24, "gpu_slot", N, kAny, "texture slot + 1 used with gpu_texture"},
    {25, "gpu_texture", N, kAny, "1 hands the layer to the GPU renderer as a texture of its own"},
    {26, "gpu_capture", N, kAny, "1 makes this layer receive each GPU-rendered frame, 0 clears it"},
    {27, "gpu_draw", N, kAny, "the GPU renderer draws a frame at once"},
    {28, "fine_x", N, kAny, "left edge in hundredths of a pixel"},
    {29, "fine_y", N, kAny, "top edge in hundredths of a pixel"},
    {30, "zoom_x", N, kAny, "horizontal scale in hundredths of a percent (10000 = 100 %)"},
    {31, "zoom_y", N, kAny, "vertical scale in hundredths of a percent"},
    {32, "rotate_a", N, kAny, "first rotation value in hundredths (GPU renderer)"},
    {33, "rotate_b", N, kAny, "second rotation value in hundredths (GPU renderer)"},
    {34, "rotate_c", N, kAny, "third rotation value in hundredths (GPU renderer)"},
    {35, "transform_a", N, kAny, "first transform value in hundredths (GPU renderer)"},
    {36, "transform_b", N, kAny, "second transform value in hundredths (GPU renderer)"},
    {37, "transform_c", N, kAny, "third transform value in hundredths (GPU renderer)"},
    {38, "transform_d", N, kAny, "fourth transform value in hundredths (GPU renderer)"},
    {39, "transform_e", N, kAny, "fifth transform value in hundredths (GPU renderer)"},
    {40, "gpu_level", N, k0To256, "second brightness adjustment (GPU renderer)"},
    {41, "gpu_tone", N, kAny, "second colour adjustment 0xRRGGBB (GPU renderer)"},
    {42, "gpu_mode", N, kAny, "drawing mode of the GPU renderer"},
    {43, "gpu_link", T, kAny, "path of a second layer the GPU renderer uses"},
    {44, "gpu_amount", N, k0To256, "effect amount of the GPU renderer"},
    {45, "op_flag", N, k0To1, "1 lets scaling write into the destination's existing buffer"},
    {46, "file", T, kAny,
     "image file to load (extension optional); \"\" makes a 1 x 1 transparent layer"},
    {47, "share", T, kAny,
     "path of an existing layer whose image and properties the new layer shares"},
    {48, "alpha_from", T, kAny,
     "layer of the same size whose blue channel becomes this layer's alpha"},
    {50, "mask_progress", N, k0To256, "rule-mask threshold, 0 to 256"},
    {51, "mask", T, kAny, "path of the rule-mask layer (\"\" for none)"},
    {52, "mask_index", N, kAny, "appended to mask as \".N\""},
    {53, "mask_vague", N, k0To256, "rule-mask softness; 256 = hard edge"},
    {54, "blend", N, k0To18,
     "blend mode: 0 normal, 1 add, 2 subtract, 3 multiply, 4 divide, 5 screen, 6 lighten, "
     "7 darken, 8 difference, 9 exclusion, 10 overlay, 11 colour dodge, 12 colour burn, "
     "13 linear burn, 14 hard light, 15 soft light, 16 vivid light, 17 linear light, "
     "18 pin light"},
    {56, "tag_a", N, kAny, "a free number for scripts"},
    {57, "tag_b", N, kAny, "a second free number for scripts"},
};

// Slots 24-70 each select an operation. As the command row says, the first one given is applied,
// and p and q (slots 9 and 10) are its operands. Slot 8 is unlisted, so SlotCount is 71. Only
// font_slot carries a range check (k0To8); every other parameter, including out_width with its
// documented 1-8192, uses kAny and is not checked by the binder.
inline constexpr ParamRow kImageOp[] = {
    {0, "src", T, kAny, "source layer (the layer the operation works on)"},
    {1, "dest", T, kAny,
     "destination layer; created when missing; without it the source is changed"},
    {2, "src2", T, kAny, "second source layer"},
    {3, "src3", T, kAny, "third source layer"},
    {4, "src_index", N, kAny, "appended to src as \".N\""},
    {5, "dest_index", N, kAny, "appended to dest as \".N\""},
    {6, "src2_index", N, kAny, "appended to src2 as \".N\""},
    {7, "src3_index", N, kAny, "appended to src3 as \".N\""},
    {9, "p", N, kAny, "first parameter of the operation"},
    {10, "q", N, kAny, "second parameter of the operation"},
    {11, "text", T, kAny, "text drawn by draw_text"},
    {12, "left", N, kAny, "rectangle left (default 0); paste x; canvas margin left"},
    {13, "top", N, kAny, "rectangle top (default 0); paste y; canvas margin top"},
    {14, "right", N, kAny, "rectangle right, inclusive (default width - 1); canvas margin right"},
    {15, "bottom", N, kAny,
     "rectangle bottom, inclusive (default height - 1); canvas margin bottom"},
    {16, "out_width", N, kAny, "output width of scaling, 1-8192"},
    {17, "out_height", N, kAny, "output height of scaling, 1-8192"},
    {18, "fine_left", N, kAny, "rectangle left in hundredths of a pixel"},
    {19, "fine_top", N, kAny, "rectangle top in hundredths of a pixel"},
    {20, "fine_right", N, kAny, "rectangle right in hundredths of a pixel"},
    {21, "fine_bottom", N, kAny, "rectangle bottom in hundredths of a pixel"},
    {22, "fine_out_width", N, kAny, "output width in hundredths of a pixel"},
    {23, "fine_out_height", N, kAny, "output height in hundredths of a pixel"},
    {24, "scale", N, kAny, "operation: scale the rectangle to the output size, nearest pixel"},
    {25, "scale_bilinear", N, kAny, "operation: scale with filter 1 = bilinear"},
    {26, "scale_bicubic", N, kAny, "operation: scale with filter 1 = bicubic"},
    {27, "scale_smooth", N, kAny, "operation: scale with filter 1 = bilinear, 2 x 2 supersampled"},
    {28, "scale_lanczos", N, kAny, "operation: scale with filter 1 = Lanczos-2"},
    {29, "rotate", N, kAny,
     "operation: rotate the whole layer by p degrees; 1 nearest, 2 inside spans only"},
    {30, "rotate_smooth", N, kAny, "operation: rotate the whole layer by p degrees, bilinear"},
    {31, "saturation", N, kAny, "operation: saturation, level p (0-256)"},
    {32, "tone", N, kAny, "operation: colour tone p = 0xRRGGBB"},
    {33, "sepia", N, kAny, "operation: sepia (p 0-0xFFFFFF, unused)"},
    {34, "paste", N, kAny, "operation: draw src over dest at left, top with src's opacity"},
    {35, "paste_blend", N, kAny, "operation: draw src over dest weighing both opacities"},
    {36, "crossfade", N, kAny, "operation: cross-fade src and src2 into dest with weight p"},
    {37, "paste_none", N, kAny, "operation: nothing (needs dest)"},
    {38, "difference", N, kAny, "operation: dest becomes src where they differ, 0 where equal"},
    {39, "common", N, kAny, "operation: dest keeps src where they are equal, 0 elsewhere"},
    {40, "trim", N, kAny,
     "operation: trim transparent edges; p bits 8 top, 4 bottom, 2 left, 1 right; q alpha "
     "threshold"},
    {41, "canvas", N, kAny,
     "operation: grow or cut the canvas by the margins left, top, right, bottom"},
    {42, "brightness", N, kAny, "operation: brightness p (0-256, 128 = unchanged)"},
    {43, "threshold", N, kAny, "operation: black and white at threshold p (0-256)"},
    {44, "flip", N, kAny, "operation: flip the rectangle vertically"},
    {45, "mirror", N, kAny, "operation: mirror the rectangle horizontally"},
    {46, "mosaic", N, kAny, "operation: mosaic with block size p (whole layer)"},
    {47, "blur", N, kAny, "operation: soft blur of radius p"},
    {48, "blur_h", N, kAny, "operation: horizontal box blur of radius p"},
    {49, "blur_v", N, kAny, "operation: vertical box blur of radius p"},
    {50, "box_blur", N, kAny, "operation: box blur of radius p, both directions"},
    {51, "shadow", N, kAny, "operation: soft shadow of radius p (alpha only)"},
    {52, "box_shadow", N, kAny, "operation: box shadow of radius p (alpha only)"},
    {53, "scatter", N, kAny, "operation: scatter pixels in p / 2 passes (whole layer)"},
    {54, "wave_h", N, kAny, "operation: horizontal wave, amplitude p, phase q degrees"},
    {55, "wave_v", N, kAny, "operation: vertical wave, amplitude p, phase q degrees"},
    {56, "wave", N, kAny, "operation: wave in both directions, amplitude p, phase q degrees"},
    {57, "negative", N, kAny, "operation: negative"},
    {58, "fill", N, kAny,
     "operation: fill the rectangle with opaque colour p; a value above 1 sets dest's alpha flag"},
    {59, "set_alpha", N, kAny, "operation: set the alpha of the rectangle to p (0-255)"},
    {60, "fill_argb", N, kAny,
     "operation: fill the rectangle with the 32-bit value p (alpha in the top byte)"},
    {61, "alpha_gradient", N, kAny, "operation: horizontal alpha fade between columns p and q"},
    {62, "swirl", N, kAny, "operation: swirl by p tenths of a degree"},
    {63, "font_slot", N, k0To8,
     "text-style slot 0-7 used by draw_text; it stays current, so a later text_style without "
     "slot changes it"},
    {64, "draw_text", N, kAny,
     "operation: draw text at left, top, one character at a time, p = edge (1-10 five stamps, "
     "above 10 three); later operations read the x after the text as left"},
    {65, "copy_all", N, kAny, "operation: copy the rectangle to dest with every property of src"},
    {66, "copy", N, kAny, "operation: copy the rectangle to dest"},
    {67, "exchange", N, kAny, "operation: swap names, order keys and positions of src and dest"},
    {68, "exchange_all", N, kAny,
     "operation: as exchange, also visibility, opacity, mask and blend"},
    {69, "sprite", N, kAny, "operation: paste src2 onto src through the GPU renderer"},
    {70, "capture", N, kAny, "operation: capture the rendered screen into src (GPU renderer)"},
};

// name is the command's primary parameter, so a leading unnamed value fills slot 0. index is
// appended to it as ".N", the same pairing layer uses at the same two slots.
inline constexpr ParamRow kLayerDelete[] = {
    {0, "name", T, kAny, "layer or layer set (with everything below it) to delete"},
    {1, "index", N, kAny, "appended to the name as \".N\""},
};

// Each answer parameter is a kAny number whose presence picks the fact read; as the command row
// says, the first one given decides. out, a kVariable bound as a number, receives it. position, px
// and py are inputs to the child and pixel answers, not answers. Slot 8 is unlisted and SlotCount
// is 36.
inline constexpr ParamRow kLayerQuery[] = {
    {0, "name", T, kAny, "layer path"},
    {1, "index", N, kAny, "appended to the name as \".N\""},
    {2, "exists", N, kAny, "answer: 1 when the layer exists"},
    {3, "visible", N, kAny, "answer: visibility"},
    {4, "opacity", N, kAny, "answer: opacity"},
    {5, "x", N, kAny, "answer: x"},
    {6, "y", N, kAny, "answer: y"},
    {7, "order", N, kAny, "answer: order key"},
    {9, "mask_progress", N, kAny, "answer: rule-mask threshold"},
    {10, "mask", N, kAny, "answer: rule-mask path (text)"},
    {11, "mask_vague", N, kAny, "answer: rule-mask softness"},
    {12, "blend", N, kAny, "answer: blend mode"},
    {13, "width", N, kAny, "answer: width"},
    {14, "height", N, kAny, "answer: height"},
    {15, "zoom_x", N, kAny, "answer: horizontal zoom"},
    {16, "zoom_y", N, kAny, "answer: vertical zoom"},
    {17, "transform_c", N, kAny, "answer: third transform value"},
    {18, "transform_d", N, kAny, "answer: fourth transform value"},
    {19, "transform_e", N, kAny, "answer: fifth transform value"},
    {20, "gpu_texture", N, kAny, "answer: GPU-only flag"},
    {21, "screen_colour", N, kAny,
     "answer: colour under position px, py of window 1-3 (-1 outside)"},
    {22, "screen_alpha", N, kAny, "answer: alpha under position px, py of window 1-3 (-1 outside)"},
    {23, "screen_pixel", N, kAny,
     "answer: 32-bit pixel under position px, py of window 1-3 (-1 outside)"},
    {24, "pixel", N, kAny, "answer: colour of the layer's pixel at px, py (-1 outside)"},
    {25, "alpha_edge", N, kAny,
     "answer: edge (px: 1 top, 2 bottom, 3 left, 4 right) of pixels with alpha above py"},
    {26, "tag_a", N, kAny, "answer: tag_a; with find_tag the tag_a to look for"},
    {27, "tag_b", N, kAny, "answer: tag_b; with find_tag the tag_b to look for"},
    {28, "find_tag", N, kAny,
     "answer: position from the top of the first child with tag_a (and tag_b), from position"},
    {29, "child_count", N, kAny, "answer: number of children of a layer set"},
    {30, "child_name", N, kAny, "answer: name of the child at position (text)"},
    {31, "child_is_set", N, kAny, "answer: 1 when the child at position is a layer set"},
    {32, "position", N, kAny, "child position from the top, 1 = top-most"},
    {33, "out", V, kAny, "variable that receives the answer"},
    {34, "px", N, kAny, "x of a pixel query; the edge for alpha_edge"},
    {35, "py", N, kAny, "y of a pixel query; the alpha threshold for alpha_edge"},
};

// colour uses kColour (0 to 0xFFFFFF) and colour2 uses kColourOrNone (-1 to 0xFFFFFF), so -1
// passes for colour2 and is refused for colour. direction shares k0To8 with gradient although
// kDirections lists only 0-3; the kOperationTables row for direction records that 4 to 8 pass the
// check. size and cell_height accept 0 to 256.
inline constexpr ParamRow kTextStyle[] = {
    {0, "slot", N, k0To8,
     "text-style slot 0-7 to change (default: the current slot, 0 unless image_op's font_slot "
     "left another)"},
    {1, "font", N, kAny, "font by its number in the font list, from 1"},
    {2, "face", T, kAny, "font by face name"},
    {3, "smooth", N, k0To1, "1 draws with four-times supersampling"},
    {4, "colour", N, kColour, "text colour 0xRRGGBB"},
    {5, "colour2", N, kColourOrNone,
     "second colour of a gradient 0xRRGGBB; -1 = the same as colour. A slot starts at 0xFFFFFF "
     "with gradient 1, so a colour set alone fades to white"},
    {6, "gradient", N, k0To8, "gradient kind 0-8"},
    {7, "direction", N, k0To8, "writing direction 0-3"},
    {8, "keep_background", N, k0To1,
     "1 leaves the pixels around the glyphs untouched; only then do draw_text's edges thicken"},
    {9, "size", N, k0To256, "character size in pixels"},
    {10, "cell_height", N, k0To256, "character cell height in pixels"},
    {11, "bold", N, k0To1, "1 draws bold"},
};

// Slot 16 is unlisted, so text at 17 and out at 18 give SlotCount 19. As in the other query
// commands, the answer parameters are kAny numbers whose presence picks the fact, and out is the
// variable written. font and text are the inputs.
inline constexpr ParamRow kTextStyleQuery[] = {
    {0, "font", N, kAny,
     "font number (from 1) for face_name and japanese; default the current font"},
    {1, "face_name", N, kAny, "answer: face name of the font (text)"},
    {2, "smooth", N, kAny, "answer: smooth"},
    {3, "colour", N, kAny, "answer: colour"},
    {4, "colour2", N, kAny, "answer: second colour (-1 = none)"},
    {5, "gradient", N, kAny, "answer: gradient kind"},
    {6, "direction", N, kAny, "answer: writing direction"},
    {7, "keep_background", N, kAny, "answer: keep_background"},
    {8, "size", N, kAny, "answer: character size"},
    {9, "cell_height", N, kAny, "answer: cell height"},
    {10, "bold", N, kAny, "answer: bold"},
    {11, "font_count", N, kAny, "answer: number of fonts"},
    {12, "zero", N, kAny, "answer: 0"},
    {13, "japanese", N, kAny, "answer: 0 when the font is a Japanese font, else 1"},
    {14, "advance", N, kAny, "answer: advance of the first character of text"},
    {15, "char_height", N, kAny, "answer: height of the first character of text"},
    {17, "text", T, kAny, "text measured by advance and char_height"},
    {18, "out", V, kAny, "variable that receives the answer"},
};

// layer is the primary parameter. frame carries kAny, so any frame number passes the binder; its
// doc says it is clamped to the frames.
inline constexpr ParamRow kFrameSequence[] = {
    {0, "layer", T, kAny, "plain layer that shows the frames"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "file", T, kAny, "frame-sequence file to load"},
    {3, "frame", N, kAny, "frame number to show (clamped to the frames)"},
};

// The same layer and index pair as frame_sequence, at the same slots 0 and 1.
inline constexpr ParamRow kFrameSequenceRelease[] = {
    {0, "layer", T, kAny, "layer whose frame-sequence file is released"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
};

// out sits at slot 2, before the answers 3-6, while layer_query places out after its answers.
// Handlers find both through SlotOf by name, so the slot order does not matter to them.
inline constexpr ParamRow kFrameSequenceQuery[] = {
    {0, "layer", T, kAny, "layer holding the frame sequence"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "out", V, kAny, "variable that receives the answer"},
    {3, "frames", N, kAny, "answer: number of frames"},
    {4, "value_a", N, kAny, "answer: header value A"},
    {5, "value_b", N, kAny, "answer: header value B"},
    {6, "value_c", N, kAny, "answer: header value C"},
};

// --- files, clipboard, dialogs ---------------------------------------------------------------

inline constexpr ParamRow kClipboardWrite[] = {
    {1, "enable", N, kAny, "must be given (any value)"},
    {2, "text", T, kAny, "text put on the clipboard"},
};

// Slot 0 is unlisted, so the first parameter is enable at slot 1 and SlotCount is 3. The command
// has no primary parameter. The row's doc requires enable to be given, but the row itself only
// lists it with kAny.
inline constexpr ParamRow kClipboardRead[] = {
    {1, "enable", N, kAny, "must be given (any value)"},
    {2, "out", V, kAny, "string variable that receives the clipboard text"},
};

// Slot 0 is unlisted, as in the clipboard commands. file is the primary parameter. out is a
// kVariable and binds as a number.
inline constexpr ParamRow kFileToArray[] = {
    {1, "file", T, kAny, "comma-separated text file"},
    {2, "out", V, kAny, "string array that receives the fields from element 0"},
};

// enable sits at slot 2, between file and out, and carries kAny like the other enable switches.
inline constexpr ParamRow kFileCount[] = {
    {1, "file", T, kAny, "comma-separated text file"},
    {2, "enable", N, kAny, "must be given (any value)"},
    {3, "out", V, kAny, "integer variable that receives the number of fields"},
};

// Slots 0, 3-9 and 13 are unlisted, so SlotCount is 22. max_length uses kNonNegative, a signed
// 64-bit test, so 0 (no limit) passes and -1 is refused. default uses k1To3 and icon uses k0To4,
// both judged on the low 32 bits, so 0 is refused for default and passes for icon.
inline constexpr ParamRow kDialog[] = {
    {1, "caption", T, kAny, "title of the box"},
    {2, "text", T, kAny, "message, or the prompt of the input dialog"},
    {10, "initial", T, kAny, "initial text of the input field"},
    {11, "out_text", V, kAny, "string variable that receives the input"},
    {12, "out", V, kAny,
     "variable that receives the button: 1 OK/Yes, 2 Cancel/No, 3 Cancel of three"},
    {14, "ok_cancel", N, kAny, "buttons OK and Cancel"},
    {15, "yes_no", N, kAny, "buttons Yes and No"},
    {16, "yes_no_cancel", N, kAny, "buttons Yes, No and Cancel"},
    {17, "input", N, kAny, "show the one-line input dialog instead of a message box"},
    {18, "max_length", N, kNonNegative, "maximum input length in characters (0 = no limit)"},
    {19, "default", N, k1To3, "default button 1-3"},
    {20, "icon", N, k0To4, "icon: 1 information, 2 question, 3 warning, 4 error"},
    {21, "skip", N, kAny, "when given the command does nothing"},
};

// The number parameters mkdir, copy, delete, run and run_wait choose the file operation; layer,
// with layer_index, the format switches and quality, saves an image; cache and cache2 name cache
// groups. Every row uses kAny, so the binder checks neither quality's per-format ranges nor
// cache's 1-4.
inline constexpr ParamRow kFileOp[] = {
    {1, "file", T, kAny, "file name"},
    {2, "file2", T, kAny, "second file name (copy destination)"},
    {3, "folder", T, kAny, "folder name"},
    {4, "mkdir", N, kAny, "create folder with every missing level"},
    {5, "copy", N, kAny, "copy file to file2, overwriting"},
    {6, "delete", N, kAny, "delete file and remove folder"},
    {7, "run", N, kAny, "run file with params, without waiting"},
    {8, "run_wait", N, kAny, "run file with params and wait for it to end"},
    {9, "params", T, kAny, "parameters for run and run_wait"},
    {10, "quality", N, kAny, "image quality: PNG 0-9, JPEG 1-100, WebP 0-101"},
    {11, "layer", T, kAny, "layer whose image is saved to file"},
    {12, "layer_index", N, kAny, "appended to layer as \".N\""},
    {13, "bmp", N, kAny, "1 saves as BMP"},
    {14, "png", N, kAny, "1 saves as PNG (the default format)"},
    {15, "jpeg", N, kAny, "1 saves as JPEG"},
    {16, "webp", N, kAny, "1 saves as WebP"},
    {17, "cache", N, kAny, "file cache group 1-4 to load file into"},
    {18, "cache2", N, kAny, "file cache group 1-4 to load file into"},
};

// There is no primary parameter. disk, project, image and sound name the file asked about, exists,
// size and program pick the answer, and out receives it. Slot 0 is unlisted.
inline constexpr ParamRow kFileFind[] = {
    {1, "disk", T, kAny, "name of a disk file (wildcards allowed)"},
    {2, "project", T, kAny, "name of a project file (through the file sources)"},
    {3, "image", T, kAny, "image name, extension optional"},
    {4, "sound", T, kAny, "sound name, extension optional"},
    {5, "exists", N, kAny, "answer: 1 when found, 0 when not"},
    {6, "size", N, kAny, "answer: size in bytes of the disk file named by project"},
    {7, "out", V, kAny, "variable that receives the answer"},
    {8, "program", N, kAny, "answer: the program associated with the file (text)"},
};

// Starts at slot 0, unlike file_to_array, whose file is at slot 1. clear_message carries kAny.
inline constexpr ParamRow kTextFileToArray[] = {
    {0, "file", T, kAny, "text file to read"},
    {1, "out", V, kAny, "string array that receives the lines from element 0"},
    {2, "clear_message", N, kAny, "1 also clears the message text"},
};

// --- the virtual machine -----------------------------------------------------------------------

inline constexpr ParamRow kQuit[] = {
    {0, "restart", N, kAny, "nonzero starts the game again after it ends"},
};

// Only slot 3 is listed, so slots 0-2 are gaps and SlotCount is 4. layer_strict is checked with
// k0To1, so only 0 and 1 (by the low 32 bits) pass.
inline constexpr ParamRow kCommandSwitches[] = {
    {3, "layer_strict", N, k0To1, "0 lets layer ignore a missing layer it cannot create"},
};

// fps uses kPositive (v >= 1, signed 64-bit), so 0 and negative rates are refused before the
// handler runs; the max of 0 that kCheckRanges gives kPositive is not used. skip accepts 0 or 1.
inline constexpr ParamRow kFrameRate[] = {
    {0, "fps", N, kPositive, "frames per second"},
    {1, "skip", N, k0To1, "1 skips drawing after late frames"},
};

// target is deferred, so the handler receives the variable with its subscripts unevaluated and
// reads the subscripts as the new dimensions. value binds as a number, in the int64_t cell that
// ArgInt reads.
inline constexpr ParamRow kDeclareInt[] = {
    {0, "target", D, kAny, "the variable with its new dimensions as subscripts"},
    {1, "value", N, kAny, "value of every element"},
};
// Here value is deferred, unlike declare_int's number. The binder's numeric cell is the int64_t
// that ArgInt returns, and a floating value is not an int64_t, so the expression stays unevaluated
// for the handler.
inline constexpr ParamRow kDeclareFloat[] = {
    {0, "target", D, kAny, "the variable with its new dimensions as subscripts"},
    {1, "value", D, kAny, "value of every element"},
};
// value is a text parameter; per ParamKind::kText, numbers written there are converted to text.
inline constexpr ParamRow kDeclareString[] = {
    {0, "target", D, kAny, "the variable with its new dimensions as subscripts"},
    {1, "value", T, kAny, "value of every element"},
};

// Both sides are deferred. The target has to be resolved to a variable or element rather than
// evaluated to a value, and the assignment operator in the high byte of the record's type_word
// (ArgRecord::op) decides how value combines with the target.
inline constexpr ParamRow kAssign[] = {
    {0, "target", D, kAny, "variable or element assigned"},
    {1, "value", D, kAny, "assigned value"},
};

// label is a text. As a kStatement row, jump has no primary parameter.
inline constexpr ParamRow kJump[] = {
    {0, "label", T, kAny, "label to continue at"},
};

// Three blocks of 16 parameters from slot 1: integers i1-i16 at slots 1-16 as numbers, floating
// f1-f16 at 17-32 as deferred (a floating value is not an int64_t cell), and strings s1-s16 at
// 33-48 as texts. SlotCount is 49. A slot is the block start plus the index minus 1, e.g. f3 = 17
// + 3 - 1 = 19.
inline constexpr ParamRow kCall[] = {
    {0, "label", T, kAny, "label called"},         {1, "i1", N, kAny, "integer parameter 1"},
    {2, "i2", N, kAny, "integer parameter 2"},     {3, "i3", N, kAny, "integer parameter 3"},
    {4, "i4", N, kAny, "integer parameter 4"},     {5, "i5", N, kAny, "integer parameter 5"},
    {6, "i6", N, kAny, "integer parameter 6"},     {7, "i7", N, kAny, "integer parameter 7"},
    {8, "i8", N, kAny, "integer parameter 8"},     {9, "i9", N, kAny, "integer parameter 9"},
    {10, "i10", N, kAny, "integer parameter 10"},  {11, "i11", N, kAny, "integer parameter 11"},
    {12, "i12", N, kAny, "integer parameter 12"},  {13, "i13", N, kAny, "integer parameter 13"},
    {14, "i14", N, kAny, "integer parameter 14"},  {15, "i15", N, kAny, "integer parameter 15"},
    {16, "i16", N, kAny, "integer parameter 16"},  {17, "f1", D, kAny, "floating parameter 1"},
    {18, "f2", D, kAny, "floating parameter 2"},   {19, "f3", D, kAny, "floating parameter 3"},
    {20, "f4", D, kAny, "floating parameter 4"},   {21, "f5", D, kAny, "floating parameter 5"},
    {22, "f6", D, kAny, "floating parameter 6"},   {23, "f7", D, kAny, "floating parameter 7"},
    {24, "f8", D, kAny, "floating parameter 8"},   {25, "f9", D, kAny, "floating parameter 9"},
    {26, "f10", D, kAny, "floating parameter 10"}, {27, "f11", D, kAny, "floating parameter 11"},
    {28, "f12", D, kAny, "floating parameter 12"}, {29, "f13", D, kAny, "floating parameter 13"},
    {30, "f14", D, kAny, "floating parameter 14"}, {31, "f15", D, kAny, "floating parameter 15"},
    {32, "f16", D, kAny, "floating parameter 16"}, {33, "s1", T, kAny, "string parameter 1"},
    {34, "s2", T, kAny, "string parameter 2"},     {35, "s3", T, kAny, "string parameter 3"},
    {36, "s4", T, kAny, "string parameter 4"},     {37, "s5", T, kAny, "string parameter 5"},
    {38, "s6", T, kAny, "string parameter 6"},     {39, "s7", T, kAny, "string parameter 7"},
    {40, "s8", T, kAny, "string parameter 8"},     {41, "s9", T, kAny, "string parameter 9"},
    {42, "s10", T, kAny, "string parameter 10"},   {43, "s11", T, kAny, "string parameter 11"},
    {44, "s12", T, kAny, "string parameter 12"},   {45, "s13", T, kAny, "string parameter 13"},
    {46, "s14", T, kAny, "string parameter 14"},   {47, "s15", T, kAny, "string parameter 15"},
    {48, "s16", T, kAny, "string parameter 16"},
};

// The same three blocks as call, moved down one slot because there is no label: i1-i16 at 0-15,
// f1-f16 at 16-31, s1-s16 at 32-47, so SlotCount is 48. The i-th floating result is slot 15 + i,
// e.g. f1 at 16.
inline constexpr ParamRow kReturn[] = {
    {0, "i1", N, kAny, "integer result 1"},     {1, "i2", N, kAny, "integer result 2"},
    {2, "i3", N, kAny, "integer result 3"},     {3, "i4", N, kAny, "integer result 4"},
    {4, "i5", N, kAny, "integer result 5"},     {5, "i6", N, kAny, "integer result 6"},
    {6, "i7", N, kAny, "integer result 7"},     {7, "i8", N, kAny, "integer result 8"},
    {8, "i9", N, kAny, "integer result 9"},     {9, "i10", N, kAny, "integer result 10"},
    {10, "i11", N, kAny, "integer result 11"},  {11, "i12", N, kAny, "integer result 12"},
    {12, "i13", N, kAny, "integer result 13"},  {13, "i14", N, kAny, "integer result 14"},
    {14, "i15", N, kAny, "integer result 15"},  {15, "i16", N, kAny, "integer result 16"},
    {16, "f1", D, kAny, "floating result 1"},   {17, "f2", D, kAny, "floating result 2"},
    {18, "f3", D, kAny, "floating result 3"},   {19, "f4", D, kAny, "floating result 4"},
    {20, "f5", D, kAny, "floating result 5"},   {21, "f6", D, kAny, "floating result 6"},
    {22, "f7", D, kAny, "floating result 7"},   {23, "f8", D, kAny, "floating result 8"},
    {24, "f9", D, kAny, "floating result 9"},   {25, "f10", D, kAny, "floating result 10"},
    {26, "f11", D, kAny, "floating result 11"}, {27, "f12", D, kAny, "floating result 12"},
    {28, "f13", D, kAny, "floating result 13"}, {29, "f14", D, kAny, "floating result 14"},
    {30, "f15", D, kAny, "floating result 15"}, {31, "f16", D, kAny, "floating result 16"},
    {32, "s1", T, kAny, "string result 1"},     {33, "s2", T, kAny, "string result 2"},
    {34, "s3", T, kAny, "string result 3"},     {35, "s4", T, kAny, "string result 4"},
    {36, "s5", T, kAny, "string result 5"},     {37, "s6", T, kAny, "string result 6"},
    {38, "s7", T, kAny, "string result 7"},     {39, "s8", T, kAny, "string result 8"},
    {40, "s9", T, kAny, "string result 9"},     {41, "s10", T, kAny, "string result 10"},
    {42, "s11", T, kAny, "string result 11"},   {43, "s12", T, kAny, "string result 12"},
    {44, "s13", T, kAny, "string result 13"},   {45, "s14", T, kAny, "string result 14"},
    {46, "s15", T, kAny, "string result 15"},   {47, "s16", T, kAny, "string result 16"},
};

// Shared by if and while. condition binds as a number. next and exit are instruction indices, kept
// deferred so that the handler reads them itself; next = 0 means there is no further branch.
inline constexpr ParamRow kCondBegin[] = {
    {0, "condition", N, kAny, "the block is entered when it is nonzero"},
    {1, "next", D, kAny, "instruction index of the next branch (0 = none)"},
    {2, "exit", D, kAny, "instruction index of the block's end"},
};
// An absent condition means the branch is always entered, which separates else from elif. Unlike
// cond_begin there is no exit slot.
inline constexpr ParamRow kCondElse[] = {
    {0, "condition", N, kAny, "the branch is entered when it is nonzero (absent: always)"},
    {1, "next", D, kAny, "instruction index of the next branch (0 = none)"},
};
// Shared by cond_break, cond_continue, loop_break and loop_continue in kCommandRows; an absent
// count means 1.
inline constexpr ParamRow kLeaveCount[] = {
    {0, "count", N, kAny, "number of nested blocks to leave (default 1)"},
};
// A count of -1 means endless, which kNonNegative would refuse, so count carries kAny. exit is
// deferred like cond_begin's.
inline constexpr ParamRow kLoopBegin[] = {
    {0, "count", N, kAny, "number of iterations; -1 = endless"},
    {1, "exit", D, kAny, "instruction index of the loop's end"},
};

// label is the primary parameter. out receives 1 or 0, and enable at slot 2 must be given
// according to its doc.
inline constexpr ParamRow kLabelExists[] = {
    {0, "label", T, kAny, "label name"},
    {1, "out", V, kAny, "variable that receives 1 when the label exists, else 0"},
    {2, "enable", N, kAny, "must be given (any value)"},
};

// x and y are deferred, so floating operands reach the handler unevaluated instead of passing
// through the int64_t numeric cell. s is the text operand of crc32 and calc. Slots 4-22 select the
// operation, and out comes first at slot 0.
inline constexpr ParamRow kMath[] = {
    {0, "out", V, kAny, "variable that receives the result"},
    {1, "x", D, kAny, "first operand"},
    {2, "y", D, kAny, "second operand"},
    {3, "s", T, kAny, "text operand of crc32 and calc"},
    {4, "sin", N, kAny, "operation: sine of x (radians)"},
    {5, "asin", N, kAny, "operation: arc sine of x"},
    {6, "sinh", N, kAny, "operation: hyperbolic sine of x"},
    {7, "cos", N, kAny, "operation: cosine of x (radians)"},
    {8, "acos", N, kAny, "operation: arc cosine of x"},
    {9, "cosh", N, kAny, "operation: hyperbolic cosine of x"},
    {10, "tan", N, kAny, "operation: tangent of x"},
    {11, "atan", N, kAny, "operation: arc tangent of x"},
    {12, "atan2", N, kAny, "operation: arc tangent of x / y (atan2(x, y))"},
    {13, "tanh", N, kAny, "operation: hyperbolic tangent of x"},
    {14, "float", N, kAny, "operation: x as a floating value"},
    {15, "abs", N, kAny, "operation: absolute value of x"},
    {16, "exp", N, kAny, "operation: e to the power x"},
    {17, "log", N, kAny, "operation: natural logarithm of x"},
    {18, "log10", N, kAny, "operation: base-10 logarithm of x"},
    {19, "pow", N, kAny, "operation: x to the power y"},
    {20, "random", N, kAny, "operation: random integer between x and y inclusive"},
    {21, "crc32", N, kAny, "operation: CRC-32 of the text s"},
    {22, "calc", N, kAny, "operation: value of the arithmetic text s"},
};

// Both parameters are kVariable: they name the arrays, which are not evaluated. Per output's doc
// the results go to its elements 31-34.
inline constexpr ParamRow kArrayCalc[] = {
    {0, "input", V, kAny, "integer array A of inputs"},
    {1, "output", V, kAny, "floating array B of parameters; results go to elements 31-34"},
};

// Without script, out receives the number of script files. With script, out's own type chooses
// between the file name (a text variable) and the per-file value (a number variable).
inline constexpr ParamRow kScriptInfo[] = {
    {0, "out", V, kAny,
     "variable that receives the number of script files; with script, the file name (text "
     "variable) or the per-file value (number variable)"},
    {1, "script", N, kAny, "script number, from 1"},
};

// f1-f10 are number parameters, unlike call's deferred floating ones, so they carry integer values
// only. Slots 24-33 and 36 are unlisted, which gives SlotCount 38 with run_now at 37. name is the
// primary parameter; absent, it means the current thread.
inline constexpr ParamRow kThreadStart[] = {
    {0, "name", T, kAny, "thread name (default: the current thread)"},
    {1, "enabled", N, kAny, "enabled byte; the thread runs while enabled AND active is nonzero"},
    {2, "active", N, kAny, "active byte"},
    {3, "priority", N, kAny, "order key: threads with higher priority run first"},
    {4, "i1", N, kAny, "integer start parameter 1"},
    {5, "i2", N, kAny, "integer start parameter 2"},
    {6, "i3", N, kAny, "integer start parameter 3"},
    {7, "i4", N, kAny, "integer start parameter 4"},
    {8, "i5", N, kAny, "integer start parameter 5"},
    {9, "i6", N, kAny, "integer start parameter 6"},
    {10, "i7", N, kAny, "integer start parameter 7"},
    {11, "i8", N, kAny, "integer start parameter 8"},
    {12, "i9", N, kAny, "integer start parameter 9"},
    {13, "i10", N, kAny, "integer start parameter 10"},
    {14, "f1", N, kAny, "floating start parameter 1 (an integer value)"},
    {15, "f2", N, kAny, "floating start parameter 2"},
    {16, "f3", N, kAny, "floating start parameter 3"},
    {17, "f4", N, kAny, "floating start parameter 4"},
    {18, "f5", N, kAny, "floating start parameter 5"},
    {19, "f6", N, kAny, "floating start parameter 6"},
    {20, "f7", N, kAny, "floating start parameter 7"},
    {21, "f8", N, kAny, "floating start parameter 8"},
    {22, "f9", N, kAny, "floating start parameter 9"},
    {23, "f10", N, kAny, "floating start parameter 10"},
    {34, "label", T, kAny, "label where the thread starts"},
    {35, "state", T, kAny, "thread state text (from thread_query state) to restore"},
    {37, "run_now", N, kAny,
     "run the scheduler again in this frame; priority becomes the resume key"},
};

// name is the primary parameter; when absent, the current thread ends.
inline constexpr ParamRow kThreadEnd[] = {
    {0, "name", T, kAny, "thread to end (default: the current thread)"},
};

// Slots 14 and 15 are unlisted and out is at slot 1. The answers file, call_file and state are
// texts, so out has to be able to take a text for them.
inline constexpr ParamRow kThreadQuery[] = {
    {0, "name", T, kAny, "thread (default: the current thread)"},
    {1, "out", V, kAny, "variable that receives the answer"},
    {2, "exists", N, kAny, "answer: 1 when the thread exists"},
    {3, "enabled", N, kAny, "answer: enabled byte"},
    {4, "active", N, kAny, "answer: active byte"},
    {5, "priority", N, kAny, "answer: priority"},
    {6, "file", N, kAny, "answer: source file of the current script (text)"},
    {7, "script", N, kAny, "answer: current script number"},
    {8, "line", N, kAny, "answer: current line"},
    {9, "call_file", N, kAny, "answer: source file of the outermost call (text)"},
    {10, "call_script", N, kAny, "answer: script number of the outermost call"},
    {11, "call_line", N, kAny, "answer: line of the outermost call"},
    {12, "marker_a", N, kAny, "answer: first message marker"},
    {13, "marker_b", N, kAny, "answer: second message marker"},
    {16, "cond_depth", N, kAny, "answer: open condition blocks"},
    {17, "call_depth", N, kAny, "answer: open calls"},
    {18, "loop_depth", N, kAny, "answer: open loops"},
    {19, "state", N, kAny, "answer: the thread state text (text)"},
};

// Both use kNonNegative, a signed 64-bit test, so 0 passes and negative waits are refused. Per
// ms's doc, it is used when frames is absent or 0.
inline constexpr ParamRow kWait[] = {
    {0, "frames", N, kNonNegative, "frames to wait"},
    {1, "ms", N, kNonNegative, "milliseconds to wait (when frames is absent or 0)"},
};

// remove, extract, convert, the case and width conversions, resize, insert, delete and reset
// select the operation. start (from 1) and count give the character range. The twelve class
// switches at 17-28 are reset's selection: four classes for each type, in the order integer,
// floating, string, so the slot is 17 + 4 x type + class - 1, e.g. float_class2 = 17 + 4 + 1 = 22.
inline constexpr ParamRow kVarOp[] = {
    {0, "src", V, kAny, "source variable or element"},
    {1, "dest", V, kAny, "destination (default: the source)"},
    {2, "remove", N, kAny, "operation: remove count characters from start"},
    {3, "extract", N, kAny, "operation: take count characters from start"},
    {4, "start", N, kAny, "first character, from 1"},
    {5, "count", N, kAny, "number of characters"},
    {6, "convert", N, kAny, "operation: convert between a number and a text"},
    {7, "upper", N, kAny, "operation: upper-case a-z"},
    {8, "upper_wide", N, kAny, "operation: upper-case, full-width letters too"},
    {9, "lower", N, kAny, "operation: lower-case A-Z"},
    {10, "lower_wide", N, kAny, "operation: lower-case, full-width letters too"},
    {11, "to_wide", N, kAny, "operation: single-byte characters to full-width"},
    {12, "to_narrow", N, kAny, "operation: full-width characters to single-byte"},
    {13, "resize", N, kAny, "operation: new size of a one-dimensional array (with +=, -= ...)"},
    {14, "insert", N, kAny, "operation: insert an empty element at this index"},
    {15, "delete", N, kAny, "operation: delete the element at this index"},
    {16, "reset", N, kAny, "operation: reset global variables of the selected types and classes"},
    {17, "int_class1", N, kAny, "reset selects integer variables of class 1"},
    {18, "int_class2", N, kAny, "reset selects integer variables of class 2"},
    {19, "int_class3", N, kAny, "reset selects integer variables of class 3"},
    {20, "int_class4", N, kAny, "reset selects integer variables of class 4"},
    {21, "float_class1", N, kAny, "reset selects floating variables of class 1"},
    {22, "float_class2", N, kAny, "reset selects floating variables of class 2"},
    {23, "float_class3", N, kAny, "reset selects floating variables of class 3"},
    {24, "float_class4", N, kAny, "reset selects floating variables of class 4"},
    {25, "string_class1", N, kAny, "reset selects string variables of class 1"},
    {26, "string_class2", N, kAny, "reset selects string variables of class 2"},
    {27, "string_class3", N, kAny, "reset selects string variables of class 3"},
    {28, "string_class4", N, kAny, "reset selects string variables of class 4"},
};

// dim1-dim8 occupy slots 5-12, so dimN is slot N + 4 (dim3 at 7). src is the primary parameter and
// out the variable written.
inline constexpr ParamRow kVarInfo[] = {
    {0, "src", V, kAny, "variable or element asked about"},
    {1, "out", V, kAny, "variable that receives the answer"},
    {2, "type", N, kAny, "answer: 1 integer, 2 floating, 3 string"},
    {3, "double_byte", N, kAny,
     "answer: 2 when the text starts with a double-byte character, else 1"},
    {4, "dims", N, kAny, "answer: number of dimensions"},
    {5, "dim1", N, kAny, "answer: size of dimension 1"},
    {6, "dim2", N, kAny, "answer: size of dimension 2"},
    {7, "dim3", N, kAny, "answer: size of dimension 3"},
    {8, "dim4", N, kAny, "answer: size of dimension 4"},
    {9, "dim5", N, kAny, "answer: size of dimension 5"},
    {10, "dim6", N, kAny, "answer: size of dimension 6"},
    {11, "dim7", N, kAny, "answer: size of dimension 7"},
    {12, "dim8", N, kAny, "answer: size of dimension 8"},
    {13, "length", N, kAny, "answer: length of the text in characters"},
};

// value is deferred, so the handler evaluates the expression itself and receives whatever type it
// has, with no binder conversion.
inline constexpr ParamRow kMessageValue[] = {
    {0, "value", D, kAny, "value appended to the message text"},
};
// The literal bytes stay unevaluated, as the record's expression in the script's data area.
inline constexpr ParamRow kMessageRaw[] = {
    {0, "text", D, kAny, "literal bytes appended to the message text"},
};
// Deferred like the other message rows; its doc says the compiler leaves it unused.
inline constexpr ParamRow kMessageEnd[] = {
    {0, "marker", D, kAny, "message markers (unused by the compiler)"},
};

// --- windows, menus, input -------------------------------------------------------------------

inline constexpr ParamRow kWindow[] = {
    {0, "window", N, k0To3, "window number 0-3 (0 = main window)"},
    {1, "caption", T, kAny, "caption text; required to create a sub-window"},
    {2, "opacity", N, kNonNegative, "window opacity 0-255 (translucent windows only)"},
    {3, "visible", N, k0To1, "1 shows, 0 hides the window"},
    {4, "x", N, kAny, "screen x of the window"},
    {5, "y", N, kAny, "screen y of the window"},
    {6, "z_order", N, k0To3, "0 top, 1 topmost, 2 bottom, 3 behind the main window"},
    {7, "width", N, k1To8192, "logical width of the picture"},
    {8, "height", N, k1To8192, "logical height of the picture"},
    {9, "display_width", N, k1To8192, "displayed width of the picture (windowed mode)"},
    {10, "display_height", N, k1To8192, "displayed height of the picture (windowed mode)"},
    {11, "foreground", N, k0To1, "1 brings the window to the foreground"},
    {12, "maximize_box", N, kAny, "1 adds the maximise box, other values remove it"},
    {13, "fullscreen", N, k0To1, "main window: 1 full screen, 0 windowed"},
    {14, "state", N, k0To2, "0 restore, 1 minimise, 2 minimise and hide"},
    {15, "toggle_maximize", N, kAny, "maximise, or restore when maximised"},
    {16, "maximize_button", N, kAny, "nonzero lets the maximise button act"},
    {17, "minimize_button", N, kAny, "nonzero lets the minimise button act"},
    {18, "close_mode", N, k0To3,
     "close button: 0 tell the script, 1 ask, 2 quit, 3 close the sub-window"},
    {19, "flash_count", N, kNonNegative, "flash the taskbar button this many times"},
    {20, "flash_interval", N, kNonNegative, "flash interval in milliseconds"},
    {21, "layer", T, kAny, "layer set shown in the window"},
    {22, "menu", T, kAny, "menu shown as the window's menu bar (\"\" = none)"},
    {23, "shape", T, kAny, "layer whose non-black pixels give the main window's shape"},
    {24, "drag_mask", T, kAny, "layer whose non-black pixels drag the window"},
    {25, "resizable", N, k0To1, "1 gives the main window a resizable frame"},
};

// Uses the same k0To3 check on slot 0 as window, so 0 passes the binder although the doc names
// sub-windows 1-3.
inline constexpr ParamRow kWindowHide[] = {
    {0, "window", N, k0To3, "sub-window 1-3 to hide"},
};

// Slot 9 is unlisted, so SlotCount is 18. window is the primary parameter, checked with k0To3.
inline constexpr ParamRow kWindowQuery[] = {
    {0, "window", N, k0To3, "window number 0-3"},
    {1, "out", V, kAny, "variable that receives the answer"},
    {2, "exists", N, kAny, "answer: 1 when the window exists"},
    {3, "opacity", N, kAny, "answer: opacity"},
    {4, "visible", N, kAny, "answer: visible flag"},
    {5, "active", N, kAny, "answer: 1 when the window has the focus"},
    {6, "caption", N, kAny, "answer: caption (text)"},
    {7, "x", N, kAny, "answer: screen x"},
    {8, "y", N, kAny, "answer: screen y"},
    {10, "width", N, kAny, "answer: logical width"},
    {11, "height", N, kAny, "answer: logical height"},
    {12, "client_width", N, kAny, "answer: client width"},
    {13, "client_height", N, kAny, "answer: client height"},
    {14, "display", N, kAny, "answer: display device index of the main window"},
    {15, "fullscreen", N, kAny, "answer: full-screen flag"},
    {16, "maximized", N, kAny, "answer: maximised flag"},
    {17, "minimized", N, kAny, "answer: minimised flag"},
};

// width and height use k0To8192, so 0 passes here while window's width and height use k1To8192 and
// refuse it. The timers and the first two switches accept 0 or 1.
inline constexpr ParamRow kSystemSettings[] = {
    {0, "no_screensaver", N, k0To1, "1 keeps the screen saver from starting"},
    {1, "run_inactive", N, k0To1, "1 keeps threads running while the main window is inactive"},
    {2, "width", N, k0To8192, "new logical width of the main window (with height)"},
    {3, "height", N, k0To8192, "new logical height of the main window (with width)"},
    {4, "timer1", N, k0To1, "1 runs, 0 stops play-time timer 1"},
    {5, "timer2", N, k0To1, "1 runs, 0 stops play-time timer 2"},
    {6, "timer3", N, k0To1, "1 runs, 0 stops play-time timer 3"},
    {7, "timer4", N, k0To1, "1 runs, 0 stops play-time timer 4"},
};

// enabled carries kAny and per its doc defaults to 256, so any value passes the binder. visible
// and checked accept 0 or 1. Per their docs, caption and order are required only for a new item.
inline constexpr ParamRow kMenuItem[] = {
    {0, "name", T, kAny, "menu item path; a name ending in \"/\" is a submenu"},
    {1, "caption", T, kAny, "caption (\"\" = separator); required for a new item"},
    {2, "order", N, kAny, "order key among the siblings; required for a new item"},
    {3, "visible", N, k0To1, "0 leaves the item out of built menus"},
    {4, "enabled", N, kAny, "0 shows the item greyed, default 256"},
    {5, "checked", N, k0To1, "1 shows a check mark"},
    {6, "id", N, kAny, "command identifier reported when the item is chosen"},
};

// name is the primary parameter. show carries kAny.
inline constexpr ParamRow kMenuPopup[] = {
    {0, "name", T, kAny, "menu whose items pop up at the cursor"},
    {1, "show", N, kAny, "1 shows the popup menu"},
};

// One text parameter at slot 0, which is also the primary one.
inline constexpr ParamRow kMenuDelete[] = {
    {0, "name", T, kAny, "menu item or submenu to delete"},
};

// out is at slot 0 and name at slot 1, yet name is the primary parameter. The primary field names
// a parameter, not a position.
inline constexpr ParamRow kMenuQuery[] = {
    {0, "out", V, kAny, "variable that receives the answer"},
    {1, "name", T, kAny, "menu item path"},
    {2, "caption", N, kAny, "answer: caption (text)"},
    {3, "exists", N, kAny, "answer: 1 when the item exists"},
    {4, "order", N, kAny, "answer: order key"},
    {5, "visible", N, kAny, "answer: visible flag"},
    {6, "enabled", N, kAny, "answer: enabled value"},
    {7, "checked", N, kAny, "answer: checked flag"},
    {8, "id", N, kAny, "answer: command identifier"},
};

// show is the primary parameter and carries kAny; per its doc, only 1 shows or updates the icon
// and every other value removes it.
inline constexpr ParamRow kTrayIcon[] = {
    {0, "show", N, kAny, "1 shows or updates the notification-area icon, other values remove it"},
    {1, "tip", T, kAny, "tooltip text"},
    {2, "icon", T, kAny, "16 x 16 layer used as the icon"},
    {3, "menu", T, kAny, "menu shown for the icon"},
};

// keyboard and joystick carry kAny, so any nonzero value switches reading on; only system_cursor
// is limited to 0 or 1.
inline constexpr ParamRow kInputSwitches[] = {
    {0, "keyboard", N, kAny, "nonzero reads the keyboard"},
    {1, "joystick", N, kAny, "nonzero reads joysticks"},
    {2, "system_cursor", N, k0To1, "1 shows the system cursor, 0 hides it"},
};

// x and y use kClientX and kClientY, whose maximum comes from the main window's client size when
// the check runs: with a client 640 wide, x accepts 0-639 and refuses 640. mode accepts 0-2, delay
// any non-negative value, and shape, hot_x and hot_y are unchecked.
inline constexpr ParamRow kCursor[] = {
    {0, "mode", N, k0To2, "0 hide, 1 hide after delay, 2 show"},
    {1, "delay", N, kNonNegative, "auto-hide delay in milliseconds"},
    {2, "on_move", N, k0To1, "1: a hidden cursor reappears when the mouse moves"},
    {3, "on_button", N, k0To1, "1: it reappears on a button"},
    {4, "on_wheel", N, k0To1, "1: it reappears on the wheel"},
    {5, "x", N, kClientX, "moves the cursor to this x of the main window"},
    {6, "y", N, kClientY, "moves the cursor to this y of the main window"},
    {7, "shape", N, kAny,
     "1 I-beam, 2 wait, 3 cross, 4 up arrow, 5-9 sizing, 10 no, 11 hand, 12 starting, 13 help, "
     "else arrow"},
    {8, "hot_x", N, kAny, "hot spot x of a layer cursor"},
    {9, "hot_y", N, kAny, "hot spot y of a layer cursor"},
    {10, "layer", T, kAny, "layer whose pixels become the cursor"},
};

// --- persistence --------------------------------------------------------------------------------

inline constexpr ParamRow kSave[] = {
    {1, "file", T, kAny,
     "save file name in the save folder: at most 32 bytes, no folder separator (\".sd\" added)"},
    {2, "slot", N, kAny, "memory slot 0-499, or 99999 to gather every memory slot as data 1024"},
    {3, "data", N, kPositive, "data number 1-1023 of the block to build"},
    {4, "var", W, kAny, "variable, element or whole array (named without subscripts) saved"},
    {5, "layer", T, kAny, "layer whose image is saved in the block"},
    {6, "layer_index", N, kAny, "appended to layer as \".N\""},
    {7, "int_class1", N, kAny, "saves every integer variable of class 1"},
    {8, "int_class2", N, kAny, "saves every integer variable of class 2"},
    {9, "int_class3", N, kAny, "saves every integer variable of class 3"},
    {10, "int_class4", N, kAny, "saves every integer variable of class 4"},
    {11, "float_class1", N, kAny, "saves every floating variable of class 1"},
    {12, "float_class2", N, kAny, "saves every floating variable of class 2"},
    {13, "float_class3", N, kAny, "saves every floating variable of class 3"},
    {14, "float_class4", N, kAny, "saves every floating variable of class 4"},
    {15, "string_class1", N, kAny, "saves every string variable of class 1"},
    {16, "string_class2", N, kAny, "saves every string variable of class 2"},
    {17, "string_class3", N, kAny, "saves every string variable of class 3"},
    {18, "string_class4", N, kAny, "saves every string variable of class 4"},
};

// data uses kPositive, which tests only the minimum, so 1024 (every memory slot) passes the binder
// along with anything larger. var is a kVariableOrArray, so a whole array can be named.
inline constexpr ParamRow kLoad[] = {
    {1, "file", T, kAny, "save file name (\".sd\" added)"},
    {2, "slot", N, kAny, "memory slot 0-499 to read instead of a file"},
    {3, "data", N, kPositive, "data number 1-1024 of the block to read (1024: every memory slot)"},
    {4, "var", W, kAny, "variable, element or whole array that receives the block"},
    {5, "layer", T, kAny, "existing layer that receives an image block"},
    {6, "layer_index", N, kAny, "appended to layer as \".N\""},
};

// --- sound, video, external players ----------------------------------------------------------

inline constexpr ParamRow kSound[] = {
    {0, "name", T, kAny, "sound path; a name ending in \"/\" is a group"},
    {1, "enabled", N, k0To1, "enabled flag of the sound or group"},
    {2, "file", T, kAny, "sound file to load (extension optional)"},
    {3, "play", N, kAny, "1 plays, other values stop (with fade)"},
    {4, "pause", N, kAny, "1 pauses, other values resume"},
    {5, "fade", N, kNonNegative, "fade time of play and stop in milliseconds"},
    {6, "start", N, kNonNegative, "start position in milliseconds"},
    {7, "loop_start", N, kNonNegative, "loop start position in milliseconds"},
    {8, "end", N, kNonNegative, "end position in milliseconds"},
    {9, "loops", N, kNonNegative, "loop count, 0 = endless"},
    {10, "volume", N, k0To256, "volume 0-256 (faded to when play is given)"},
    {11, "pan", N, k0To512, "pan 0-512, 256 = centre"},
    {12, "frequency", N, k0To512, "speed 0-512, 256 = normal"},
    {13, "extra", N, kAny, "accepted without effect"},
};

// name, which is also the primary parameter, deletes the sound or group with everything below it.
inline constexpr ParamRow kSoundDelete[] = {
    {0, "name", T, kAny, "sound or group (with every sound below it) to delete"},
};

// out is at slot 23, after the answers 1-22, so SlotCount is 24. The file answer is a text, while
// decoder and data_kind number the file kinds differently.
inline constexpr ParamRow kSoundInfo[] = {
    {0, "name", T, kAny, "sound path"},
    {1, "loaded", N, kAny, "answer: 1 when a file is loaded"},
    {2, "enabled", N, kAny, "answer: enabled flag"},
    {3, "playing", N, kAny, "answer: 1 while playing"},
    {4, "paused", N, kAny, "answer: paused flag"},
    {5, "volume", N, kAny, "answer: current volume"},
    {6, "pan", N, kAny, "answer: pan"},
    {7, "frequency", N, kAny, "answer: speed"},
    {8, "file", N, kAny, "answer: file name (text)"},
    {9, "decoder", N, kAny, "answer: 1 Ogg, 2 WAVE"},
    {10, "start", N, kAny, "answer: start position (ms)"},
    {11, "loop_start", N, kAny, "answer: loop start position (ms)"},
    {12, "end", N, kAny, "answer: end position (ms)"},
    {13, "loops", N, kAny, "answer: loop count"},
    {14, "loops_done", N, kAny, "answer: loops completed"},
    {15, "position", N, kAny, "answer: playback position (ms)"},
    {16, "length", N, kAny, "answer: total length (ms)"},
    {17, "channels", N, kAny, "answer: channels"},
    {18, "bits", N, kAny, "answer: bits per sample"},
    {19, "rate", N, kAny, "answer: sample rate"},
    {20, "level1", N, kAny, "answer: sample level of the first channel"},
    {21, "level2", N, kAny, "answer: sample level of the second channel"},
    {22, "data_kind", N, kAny, "answer: 1 Ogg, 0 PCM WAVE, 2 converted WAVE"},
    {23, "out", V, kAny, "variable that receives the answer"},
};

// file is the primary parameter. Only volume is range-checked (0-256); position and size are
// unchecked game pixels.
inline constexpr ParamRow kMovie[] = {
    {0, "file", T, kAny, "movie file"},
    {1, "play", N, kAny, "1 plays, 0 stops"},
    {2, "x", N, kAny, "left edge in game pixels"},
    {3, "y", N, kAny, "top edge in game pixels"},
    {4, "width", N, kAny, "width in game pixels"},
    {5, "height", N, kAny, "height in game pixels"},
    {6, "volume", N, k0To256, "volume 0-256"},
};

// There is no primary parameter; the answers sit at 0-6 and out at 7.
inline constexpr ParamRow kMovieInfo[] = {
    {0, "playing", N, kAny, "answer: 1 while the movie plays"},
    {1, "x", N, kAny, "answer: x"},
    {2, "y", N, kAny, "answer: y"},
    {3, "width", N, kAny, "answer: width"},
    {4, "height", N, kAny, "answer: height"},
    {5, "volume", N, kAny, "answer: volume"},
    {6, "mpeg_kind", T, kAny,
     "answer: MPEG kind of this file (1 MPEG-1, 2 MPEG-2, 255 other, 0 missing)"},
    {7, "out", V, kAny, "variable that receives the answer"},
};

// Slot 3 is unlisted. Per their docs, width and height are only kept for video_info.
inline constexpr ParamRow kVideoPlay[] = {
    {0, "layer", T, kAny, "layer that shows the movie"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "file", T, kAny, "Ogg Theora movie file"},
    {4, "width", N, kAny, "width kept for video_info"},
    {5, "height", N, kAny, "height kept for video_info"},
};

// height answers with the value video_play kept; out is at slot 5.
inline constexpr ParamRow kVideoInfo[] = {
    {0, "movie_playing", N, kAny, "answer: 1 while the movie window plays"},
    {1, "sample", N, kAny, "answer: current audio sample of the movie"},
    {2, "height", N, kAny, "answer: the kept height"},
    {3, "volume", N, kAny, "answer: movie-window volume"},
    {4, "mpeg_kind", T, kAny, "answer: MPEG kind of this file"},
    {5, "out", V, kAny, "variable that receives the answer"},
};

// file is the primary parameter; user is kept only so that flash_info can answer it.
inline constexpr ParamRow kFlashOpen[] = {
    {0, "file", T, kAny, "Flash movie file"},
    {1, "show", N, kAny, "1 shows the movie"},
    {2, "x", N, kAny, "left edge in game pixels"},
    {3, "y", N, kAny, "top edge in game pixels"},
    {4, "width", N, kAny, "width in game pixels"},
    {5, "height", N, kAny, "height in game pixels"},
    {6, "user", N, kAny, "a free number kept for flash_info"},
};

// out is at slot 9, after the answers 0-8.
inline constexpr ParamRow kFlashInfo[] = {
    {0, "playing", N, kAny, "answer: 1 while the movie plays"},
    {1, "variable", N, kAny, "answer: value of the movie's variable voornik"},
    {2, "x", N, kAny, "answer: x"},
    {3, "y", N, kAny, "answer: y"},
    {4, "width", N, kAny, "answer: width"},
    {5, "height", N, kAny, "answer: height"},
    {6, "frame", N, kAny, "answer: current frame"},
    {7, "user", N, kAny, "answer: the user number"},
    {8, "frames", N, kAny, "answer: total frames"},
    {9, "out", V, kAny, "variable that receives the answer"},
};

// Slots 6-10 are unlisted, so SlotCount is 18. names and values are variables naming a string
// array and a floating array, and pairs gives how many entries of each are used.
inline constexpr ParamRow kEmote[] = {
    {0, "layer", T, kAny, "E-mote layer"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "value_a", N, kAny, "first player parameter"},
    {3, "value_b", N, kAny, "second player parameter"},
    {4, "value_c", N, kAny, "third player parameter"},
    {5, "switch", N, kAny, "player switch: nonzero on, 0 off"},
    {11, "stop", N, kAny, "1 stops the player"},
    {12, "timeline", T, kAny, "timeline name (with timeline_mode)"},
    {13, "timeline_mode", N, kAny, "1 plays the timeline as a loop"},
    {14, "transition", N, kAny, "transition time of variables in frames"},
    {15, "names", V, kAny, "string array of player-variable names"},
    {16, "values", V, kAny, "floating array of their values"},
    {17, "pairs", N, kAny, "number of name and value pairs"},
};

// --- developer tools ---------------------------------------------------------------------------

inline constexpr ParamRow kRegistryRead[] = {
    {1, "key", T, kAny, "key path starting with a root name, e.g. HKEY_CURRENT_USER\\..."},
    {2, "value", T, kAny, "value name"},
    {3, "out", V, kAny, "variable that receives the text"},
};

// op selects from kUtilityOps, and any code not listed there does nothing. Slots 0 and 7-22 are
// unlisted, so SlotCount is 26. n4 is a variable parameter, not a number, although it is named
// like n1-n3.
inline constexpr ParamRow kUtility[] = {
    {1, "op", N, kAny, "operation code"}, {2, "out", V, kAny, "result variable"},
    {3, "n1", N, kAny, "first number"},   {4, "n2", N, kAny, "second number"},
    {5, "n3", N, kAny, "third number"},   {6, "n4", V, kAny, "numeric input variable"},
    {23, "t1", T, kAny, "first text"},    {24, "t2", T, kAny, "second text"},
    {25, "t3", T, kAny, "third text"},
};

// The operations a numeric selector parameter chooses, for the command reference: the code, the
// arguments it reads and what it does or answers.
struct OperationRow {
  // The selector value the parameter must equal for this row.
  int64_t code;
  std::string_view args;  // the parameters it reads, "" for none
  // Reference text of what the operation does or answers.
  std::string_view doc;
};

// The utility command's operations (op=); t1-t3 are its texts, out its result variable.
inline constexpr OperationRow kUtilityOps[] = {
    {1, "out", "stores 502 into out (an integer or floating variable)"},
    {2, "t1", "shows a message box with \"= t1\""},
    {10, "", "shows the message box \"COM:10 Deleted.\" (30 and 31 likewise)"},
    {12, "t1, t2",
     "copies the project file t1 (found through the packs and folders) to the disk file t2"},
    {15, "t1, t2", "writes t2 and a line end (CR LF) to the disk file t1, replacing it"},
    {21, "t1, out", "lists the folder t1 into the string array out (at most 8192 names)"},
    {22, "t1, n1-n3, out", "measures the text t1 with the numbers as its style; the size into out"},
    {23, "n1-n4, out",
     "stores the byte length of each element of a string array, from a start index, into an "
     "integer "
     "array, up to and with the first empty element; out receives the number of non-empty ones"},
    {25, "t1, out", "save dialog for a BMP file, t1 the proposed name; the chosen path into out"},
    {26, "t1, out", "save dialog for a PNG file, as 25"},
    {27, "", "sets the switch the window activation consults (28 clears it)"},
    {32, "t1", "makes t1 the current folder (\"/\" read as \"\\\")"},
    {33, "t1, t2", "registry store, current user: deletes value t2 of key t1, then the key"},
    {34, "t1, out", "free bytes on the drive of the path t1, into out"},
    {36, "t1, t2", "registry store, local machine: deletes value t2 of key t1"},
    {37, "t1", "registry store, local machine: deletes key t1"},
    {38, "out", "1 into out when the user is an administrator, else 0"},
    {51, "", "deletes the debug log file"},
    {52, "t1", "appends t1 and a line feed to the debug log"},
    {80, "", "sets the render-to-texture switch of the GPU renderer (81 clears it)"},
    {100, "", "hides the main window (110 shows it)"},
    {120, "t1", "opens t1 with the web browser"},
    {10102, "t1, n1-n3, n4",
     "opens the debug edit box with text t1 at n1, n2, n3 wide and n4 high"},
    {10103, "", "closes the debug edit box"},
    {10104, "t1", "sets the debug edit box's text"},
    {10105, "out", "reads the debug edit box's text (up to 260 bytes) into out"},
    {10201, "t1, out", "runs the edit dialog on t1; out receives 1 (OK) or 0 (Cancel)"},
    {10205, "out", "the text of the edit dialog's last OK, into out"},
    {20005, "", "tells the debug edit box it gained the focus (20006: lost it)"},
    {20011, "", "sets a switch of the frame tick (20012 clears it)"},
    {20013, "", "starts the manual pause clock"},
    {20014, "",
     "stops the manual pause clock and adds its milliseconds to the enabled pause totals"},
    {20021, "out", "the GPU renderer's display status switch, into out"},
    {21000, "t1, t2, out", "folder dialog titled t1, starting at t2; the chosen folder into out"},
};

// The gradient kinds of a text style (gradient=): the colours at the corners of the written
// region; the diagonal kinds put the midpoint of the two colours at the other two corners.
inline constexpr OperationRow kGradientKinds[] = {
    {0, "colour", "one colour"},
    {1, "colour, colour2", "colour at the top to colour2 at the bottom"},
    {2, "colour, colour2", "colour2 at the top to colour at the bottom"},
    {3, "colour, colour2", "colour at the left to colour2 at the right"},
    {4, "colour, colour2", "colour2 at the left to colour at the right"},
    {5, "colour, colour2", "diagonal: colour at the top left to colour2 at the bottom right"},
    {6, "colour, colour2", "diagonal: colour at the top right to colour2 at the bottom left"},
    {7, "colour, colour2", "diagonal: colour2 at the top left to colour at the bottom right"},
    {8, "colour, colour2", "diagonal: colour2 at the top right to colour at the bottom left"},
};

// The writing directions of a text style (direction=); a gradient keeps its screen orientation.
inline constexpr OperationRow kDirections[] = {
    {0, "size, cell_height", "upright: each character size wide and cell_height high"},
    {1, "size, cell_height", "turned a quarter clockwise: cell_height wide, size high"},
    {2, "size, cell_height", "turned half way, upside down"},
    {3, "size, cell_height", "turned a quarter anticlockwise: cell_height wide, size high"},
};

// The commands with a parameter whose number selects an operation or a kind, with the list.
struct OperationTable {
  // The command whose numeric parameter makes the selection.
  CommandCode code;
  std::string_view param;  // the selecting parameter
  std::string_view other;  // what any value outside the list does
  // The listed values; any value outside them behaves as `other` says.
  std::span<const OperationRow> operations;
};

// kTextStyle appears twice, once for gradient and once for direction, so code looking for a
// command's operations has to take every row with that code, not only the first. Each param names
// a ParamRow of its command.
inline constexpr OperationTable kOperationTables[] = {
    {CommandCode::kDebugConsole, "op", "any other code does nothing", kUtilityOps},
    {CommandCode::kTextStyle, "gradient", "the range check refuses any other", kGradientKinds},
    {CommandCode::kTextStyle, "direction", "4 to 8 pass the range check and place nothing",
     kDirections},
};

// The empty parameter list of rows without parameters: SlotCount gives 0 for it, and FindParam and
// FindParamBySlot return null.
inline constexpr std::span<const ParamRow> kNone;

using U = CommandUse;

// One row per command code, in code order. Names of hidden and undefined codes appear only in the
// engine's error messages.
inline constexpr CommandRow kCommandRows[kCommandCount] = {
    {CommandCode::kNoOp, "nop", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kLayer, "layer", U::kCommand,
     "creates a layer or layer set and sets its properties", kLayer, "name"},
    {CommandCode::kLayerImageOp, "image_op", U::kCommand,
     "applies one image operation to a layer (the first operation parameter given)", kImageOp,
     "src"},
    {CommandCode::kLayerDelete, "layer_delete", U::kCommand,
     "deletes a layer, or a layer set with everything below it", kLayerDelete, "name"},
    {CommandCode::kLayerQuery, "layer_query", U::kCommand,
     "reads one property of a layer into a variable (the first answer parameter given)",
     kLayerQuery, "name"},
    {CommandCode::kClipboardWrite, "clipboard_write", U::kCommand, "puts a text on the clipboard",
     kClipboardWrite, ""},
    {CommandCode::kClipboardRead, "clipboard_read", U::kCommand, "reads the clipboard's text",
     kClipboardRead, ""},
    {CommandCode::kFileToVariable, "file_to_array", U::kCommand,
     "reads the fields of a comma-separated text file into a string array", kFileToArray, "file"},
    {CommandCode::kFileInfo, "file_count", U::kCommand,
     "counts the fields of a comma-separated text file", kFileCount, "file"},
    {CommandCode::kNoOp9, "nop9", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kInputDialog, "dialog", U::kCommand,
     "shows a message box or a one-line input dialog", kDialog, "text"},
    {CommandCode::kCondElse, "cond_else", U::kStatement, "elif / else branch of an if block",
     kCondElse, ""},
    {CommandCode::kEmoteControl, "emote", U::kCommand, "drives the E-mote player of a layer",
     kEmote, "layer"},
    {CommandCode::kQuit, "quit", U::kCommand, "ends the game", kQuit, ""},
    {CommandCode::kCommandSwitches, "command_switches", U::kCommand,
     "sets the strictness switches of commands", kCommandSwitches, ""},
    {CommandCode::kReserved15, "reserved15", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kUndefined16, "undefined16", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined17, "undefined17", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined18, "undefined18", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined19, "undefined19", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kFileOp, "file_op", U::kCommand,
     "copies, deletes or runs files, creates folders, saves layer images, fills the file cache",
     kFileOp, "file"},
    {CommandCode::kFileFind, "file_find", U::kCommand,
     "asks whether a file exists, its size or its program", kFileFind, ""},
    {CommandCode::kFlashWindowCreate, "flash_open", U::kCommand, "opens and shows a Flash movie",
     kFlashOpen, "file"},
    {CommandCode::kFlashWindowDestroy, "flash_close", U::kCommand, "closes the Flash movie", kNone,
     ""},
    {CommandCode::kFlashInfo, "flash_info", U::kCommand, "reads a fact about the Flash movie",
     kFlashInfo, ""},
    {CommandCode::kDeclareFloat, "declare_float", U::kStatement, "redim of a floating variable",
     kDeclareFloat, ""},
    {CommandCode::kTextStyle, "text_style", U::kCommand,
     "sets the font and style of a text-style slot", kTextStyle, ""},
    {CommandCode::kTextStyleQuery, "text_style_query", U::kCommand,
     "reads a text style value, a font name or a text measurement", kTextStyleQuery, ""},
    {CommandCode::kFrameRate, "frame_rate", U::kCommand, "sets the frame rate and frame skipping",
     kFrameRate, "fps"},
    {CommandCode::kUndefined29, "undefined29", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined30, "undefined30", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined31, "undefined31", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined32, "undefined32", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined33, "undefined33", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined34, "undefined34", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined35, "undefined35", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined36, "undefined36", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined37, "undefined37", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined38, "undefined38", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined39, "undefined39", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined40, "undefined40", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined41, "undefined41", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kJump, "jump", U::kStatement, "jump statement", kJump, ""},
    {CommandCode::kCall, "call", U::kStatement, "call statement", kCall, ""},
    {CommandCode::kCondBegin, "if", U::kStatement, "if and while statements", kCondBegin, ""},
    {CommandCode::kCondExit, "cond_exit", U::kStatement, "end of an if branch", kNone, ""},
    {CommandCode::kCondBreak, "cond_break", U::kStatement, "break out of a while block",
     kLeaveCount, ""},
    {CommandCode::kCondContinue, "cond_continue", U::kStatement, "continue of a while block",
     kLeaveCount, ""},
    {CommandCode::kCondEnd, "cond_end", U::kStatement, "end of an if or while block", kNone, ""},
    {CommandCode::kInputSwitches, "input_switches", U::kCommand,
     "switches keyboard and joystick reading and the system cursor", kInputSwitches, ""},
    {CommandCode::kDeclareInt, "declare_int", U::kStatement, "redim of an integer variable",
     kDeclareInt, ""},
    {CommandCode::kNoOp51, "nop51", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kLabelExists, "label_exists", U::kCommand, "asks whether a label exists",
     kLabelExists, "label"},
    {CommandCode::kAssign, "assign", U::kStatement, "assignment statement", kAssign, ""},
    {CommandCode::kLoad, "load", U::kCommand,
     "reads a saved block back from a save file or memory slot", kLoad, ""},
    {CommandCode::kLoopBegin, "loop", U::kStatement, "loop statement", kLoopBegin, ""},
    {CommandCode::kLoopBreak, "loop_break", U::kStatement, "break out of a loop", kLeaveCount, ""},
    {CommandCode::kLoopContinue, "loop_continue", U::kStatement, "continue of a loop", kLeaveCount,
     ""},
    {CommandCode::kLoopEnd, "loop_end", U::kStatement, "end of a loop", kNone, ""},
    {CommandCode::kUndefined59, "undefined59", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kMath, "math", U::kCommand,
     "mathematical functions, random numbers, CRC-32 and arithmetic texts", kMath, ""},
    {CommandCode::kArrayCalc, "array_calc", U::kCommand,
     "computes a position and scale from two arrays", kArrayCalc, ""},
    {CommandCode::kMenuItem, "menu_item", U::kCommand, "defines or changes a menu item", kMenuItem,
     "name"},
    {CommandCode::kMenuPopup, "menu_popup", U::kCommand, "pops a menu up at the cursor", kMenuPopup,
     "name"},
    {CommandCode::kMenuDelete, "menu_delete", U::kCommand, "deletes a menu item or submenu",
     kMenuDelete, "name"},
    {CommandCode::kMenuQuery, "menu_query", U::kCommand, "reads a fact about a menu item",
     kMenuQuery, "name"},
    {CommandCode::kReserved66, "reserved66", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kReserved67, "reserved67", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kReserved68, "reserved68", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kCursor, "cursor", U::kCommand, "shows, hides, moves and shapes the mouse cursor",
     kCursor, ""},
    {CommandCode::kMovieWindow, "movie", U::kCommand,
     "plays a movie file in a window over the game", kMovie, "file"},
    {CommandCode::kMovieClose, "movie_close", U::kCommand, "stops and closes the movie window",
     kNone, ""},
    {CommandCode::kMovieInfo, "movie_info", U::kCommand, "reads a fact about the movie window",
     kMovieInfo, ""},
    {CommandCode::kVideoPlay, "video_play", U::kCommand, "plays an Ogg Theora movie into a layer",
     kVideoPlay, "layer"},
    {CommandCode::kVideoStop, "video_stop", U::kCommand, "stops the Ogg Theora movie", kNone, ""},
    {CommandCode::kVideoInfo, "video_info", U::kCommand, "reads a fact about the Ogg Theora movie",
     kVideoInfo, ""},
    {CommandCode::kReserved76, "reserved76", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kNoOp77, "nop77", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kRegistryRead, "registry_read", U::kCommand,
     "reads a text value from the registry store", kRegistryRead, ""},
    {CommandCode::kReturn, "return", U::kStatement, "return statement", kReturn, ""},
    {CommandCode::kNoOp80, "nop80", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kMessageEnd, "message_end", U::kStatement, "end of a message (after text lines)",
     kMessageEnd, ""},
    {CommandCode::kNoOp82, "nop82", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kNoOp83, "nop83", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kNoOp84, "nop84", U::kHidden, "does nothing", kNone, ""},
    {CommandCode::kUndefined85, "undefined85", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kSave, "save", U::kCommand,
     "builds saved blocks and writes them to a save file or memory slot", kSave, ""},
    {CommandCode::kSaveDiscard, "save_discard", U::kCommand, "discards every pending saved block",
     kNone, ""},
    {CommandCode::kReserved88, "reserved88", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kSound, "sound", U::kCommand,
     "creates, loads, plays, stops and adjusts a sound or sound group", kSound, "name"},
    {CommandCode::kSoundDelete, "sound_delete", U::kCommand, "deletes a sound or sound group",
     kSoundDelete, "name"},
    {CommandCode::kSoundInfo, "sound_info", U::kCommand, "reads a fact about a sound", kSoundInfo,
     "name"},
    {CommandCode::kDeclareString, "declare_string", U::kStatement, "redim of a string variable",
     kDeclareString, ""},
    {CommandCode::kSystemSettings, "system_settings", U::kCommand,
     "screen saver, inactive running, main window size and play-time timers", kSystemSettings, ""},
    {CommandCode::kScriptInfo, "script_info", U::kCommand,
     "reads the number of script files, a script's file name or per-file value", kScriptInfo, ""},
    {CommandCode::kThreadStart, "thread_start", U::kCommand,
     "starts a thread at a label, or changes a thread", kThreadStart, "name"},
    {CommandCode::kThreadEnd, "thread_end", U::kCommand, "ends a thread", kThreadEnd, "name"},
    {CommandCode::kThreadQuery, "thread_query", U::kCommand, "reads a fact about a thread",
     kThreadQuery, "name"},
    {CommandCode::kTextFileToArray, "text_file_to_array", U::kCommand,
     "reads the lines of a text file into a string array", kTextFileToArray, "file"},
    {CommandCode::kReserved99, "reserved99", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kTrayIcon, "tray_icon", U::kCommand,
     "shows or removes the notification-area icon", kTrayIcon, "show"},
    {CommandCode::kReserved101, "reserved101", U::kHidden, "binds its arguments", kNone, ""},
    {CommandCode::kVarOp, "var_op", U::kCommand,
     "text conversions and cuts, array resize, insert and delete, reset to initial values", kVarOp,
     "src"},
    {CommandCode::kVarInfo, "var_info", U::kCommand, "reads a fact about a variable", kVarInfo,
     "src"},
    {CommandCode::kWait, "wait", U::kCommand, "waits a number of frames or milliseconds", kWait,
     "frames"},
    {CommandCode::kWindow, "window", U::kCommand, "creates and controls a game window", kWindow,
     "window"},
    {CommandCode::kWindowHide, "window_hide", U::kCommand, "hides a sub-window", kWindowHide,
     "window"},
    {CommandCode::kWindowQuery, "window_query", U::kCommand, "reads a fact about a game window",
     kWindowQuery, "window"},
    {CommandCode::kMessageAppendRaw, "message_text", U::kStatement, "literal part of a text line",
     kMessageRaw, ""},
    {CommandCode::kFrameSequence, "frame_sequence", U::kCommand,
     "loads a frame-sequence file into a layer and shows a frame", kFrameSequence, "layer"},
    {CommandCode::kFrameSequenceRelease, "frame_sequence_release", U::kCommand,
     "releases a layer's frame-sequence file", kFrameSequenceRelease, "layer"},
    {CommandCode::kFrameSequenceQuery, "frame_sequence_query", U::kCommand,
     "reads a fact about a layer's frame sequence", kFrameSequenceQuery, "layer"},
    {CommandCode::kMessageAppend, "message_value", U::kStatement,
     "{expression} part of a text line", kMessageValue, ""},
    {CommandCode::kUndefined113, "undefined113", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined114, "undefined114", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined115, "undefined115", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kDebugConsole, "utility", U::kCommand,
     "developer utility operations (debug log, files, folders, dialogs, ...)", kUtility, "op"},
    {CommandCode::kUndefined117, "undefined117", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined118, "undefined118", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined119, "undefined119", U::kUndefined, "undefined", kNone, ""},
    {CommandCode::kUndefined120, "undefined120", U::kUndefined, "undefined", kNone, ""},
};

}  // namespace command_params

using command_params::kCommandRows;
using command_params::kOperationTables;
using command_params::OperationRow;
using command_params::OperationTable;

// --- lookups -----------------------------------------------------------------------------------

constexpr std::span<const CommandRow> CommandTable() {
  // All 121 rows, in code order, for callers that iterate over every command.
  return kCommandRows;
}

// Indexes directly by code value. This is correct only because RowsInCodeOrder holds, e.g.
// RowOf(CommandCode::kWait) is kCommandRows[104].
constexpr const CommandRow& RowOf(CommandCode code) {
  return kCommandRows[CodeIndex(code)];
}

// The command written by name, or null. Hidden and undefined commands are not found.
constexpr const CommandRow* FindCommand(std::string_view name) {
  // A linear scan over the 121 rows that compares only kCommand rows, so "nop" or "if" return null
  // even though rows carry those names. Matching is exact and case-sensitive.
  for (const CommandRow& c : kCommandRows) {
    if (c.use == CommandUse::kCommand && c.name == name) return &c;
  }
  return nullptr;
}

// The parameter of a command by name or slot, or null.
constexpr const ParamRow* FindParam(const CommandRow& command, std::string_view name) {
  // The first row whose name matches exactly, or null; a linear scan of the command's rows.
  for (const ParamRow& p : command.params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}
constexpr const ParamRow* FindParamBySlot(const CommandRow& command, int slot) {
  // Returns null for a gap, e.g. slot 11 of layer. There is at most one match, because
  // SlotsAscending requires a strict ascent and so rules out repeated slots.
  for (const ParamRow& p : command.params) {
    if (p.slot == slot) return &p;
  }
  return nullptr;
}

// Number of slots a command's definition lists (highest slot + 1, 0 without parameters).
constexpr int SlotCount(const CommandRow& command) {
  // Relies on ascending rows, so the last row holds the highest slot. For layer the last slot 57
  // gives 58, command_switches' single slot 3 gives 4, and kNone gives 0.
  return command.params.empty() ? 0 : command.params.back().slot + 1;
}

// Deliberately not constexpr: SlotOf calls it for a name its command does not list, which stops
// the compilation at the faulty call.
int ParameterNotInCommandRow();

// The slot of a command's parameter, for handlers: `SlotOf(CommandCode::kLayer, "width")`. (A
// loop, not FindParam: GCC's undefined-behaviour checks make a pointer test no constant.)
consteval int SlotOf(CommandCode code, std::string_view name) {
  // Runs at compile time only, because the function is consteval. SlotOf(CommandCode::kLayer,
  // "width") scans layer's rows and yields 9.
  for (const ParamRow& param : RowOf(code).params) {
    if (param.name == name) return param.slot;
  }
  // Reached only when no row matched. The call to the non-constexpr function cannot be evaluated
  // in a constant expression, so the call site fails to compile instead of getting a slot.
  return ParameterNotInCommandRow();
}

// --- the table's own rules -----------------------------------------------------------------------

constexpr bool RowsInCodeOrder() {
  // Requires row i to carry code i for each of the 121 rows, which is what lets RowOf index by
  // code.
  for (int i = 0; i < kCommandCount; ++i) {
    if (CodeIndex(kCommandRows[i].code) != i) return false;
  }
  return true;
}
static_assert(RowsInCodeOrder(), "command rows must be in code order");

// The binder maps slots 0-99 only.
constexpr bool SlotsAscending() {
  // For each command, each slot must exceed the one before it, which also excludes duplicates, and
  // the last slot must be below 100.
  for (const CommandRow& c : kCommandRows) {
    for (size_t i = 1; i < c.params.size(); ++i) {
      if (c.params[i].slot <= c.params[i - 1].slot) return false;
    }
    // Once the order check has passed, the last slot is the largest, so testing it covers every
    // slot of the row.
    if (!c.params.empty() && c.params.back().slot >= 100) return false;
  }
  return true;
}
static_assert(SlotsAscending(), "parameter slots must ascend and stay below 100");
