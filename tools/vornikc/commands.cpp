// The command table, the system values, the input key map and the system error texts.
#include "tools/vornikc/commands.h"

#include <algorithm>

namespace vornikc {
namespace {

constexpr ParamKind N = ParamKind::kNumber;
constexpr ParamKind T = ParamKind::kText;
constexpr ParamKind D = ParamKind::kDeferred;
constexpr ParamKind V = ParamKind::kVariable;
constexpr ParamKind W = ParamKind::kVariableOrArray;

// Range check kinds used below, by what they allow.
constexpr uint8_t kAny = 0;
constexpr uint8_t kNonNegative = 1;
constexpr uint8_t kPositive = 2;
constexpr uint8_t k0To1 = 3;
constexpr uint8_t k0To2 = 4;
constexpr uint8_t k0To3 = 5;
constexpr uint8_t k1To3 = 6;
constexpr uint8_t k0To4 = 7;
constexpr uint8_t k0To8 = 8;
constexpr uint8_t k0To18 = 11;
constexpr uint8_t k0To256 = 12;
constexpr uint8_t k0To512 = 14;
constexpr uint8_t k0To8192 = 20;
constexpr uint8_t k1To8192 = 21;
constexpr uint8_t kColourOrNone = 24;
constexpr uint8_t kColour = 25;
constexpr uint8_t kScreenX = 26;
constexpr uint8_t kScreenY = 27;

// --- layers and images ---------------------------------------------------------------------

constexpr ParamSpec kLayer[] = {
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

constexpr ParamSpec kImageOp[] = {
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
    {63, "font_slot", N, k0To8, "text-style slot 0-7 used by draw_text"},
    {64, "draw_text", N, kAny, "operation: draw text at left, top, one character at a time"},
    {65, "copy_all", N, kAny, "operation: copy the rectangle to dest with every property of src"},
    {66, "copy", N, kAny, "operation: copy the rectangle to dest"},
    {67, "exchange", N, kAny, "operation: swap names, order keys and positions of src and dest"},
    {68, "exchange_all", N, kAny,
     "operation: as exchange, also visibility, opacity, mask and blend"},
    {69, "sprite", N, kAny, "operation: paste src2 onto src through the GPU renderer"},
    {70, "capture", N, kAny, "operation: capture the rendered screen into src (GPU renderer)"},
};

constexpr ParamSpec kLayerDelete[] = {
    {0, "name", T, kAny, "layer or layer set (with everything below it) to delete"},
    {1, "index", N, kAny, "appended to the name as \".N\""},
};

constexpr ParamSpec kLayerQuery[] = {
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

constexpr ParamSpec kTextStyle[] = {
    {0, "slot", N, k0To8, "text-style slot 0-7 to change (default 0)"},
    {1, "font", N, kAny, "font by its number in the font list, from 1"},
    {2, "face", T, kAny, "font by face name"},
    {3, "smooth", N, k0To1, "1 draws with four-times supersampling"},
    {4, "colour", N, kColour, "text colour 0xRRGGBB"},
    {5, "colour2", N, kColourOrNone,
     "second colour of a gradient 0xRRGGBB; -1 = the same as colour"},
    {6, "gradient", N, k0To8, "gradient kind 0-8"},
    {7, "direction", N, k0To8, "writing direction 0-3"},
    {8, "keep_background", N, k0To1, "1 leaves the pixels around the glyphs untouched"},
    {9, "size", N, k0To256, "character size in pixels"},
    {10, "cell_height", N, k0To256, "character cell height in pixels"},
    {11, "bold", N, k0To1, "1 draws bold"},
};

constexpr ParamSpec kTextStyleQuery[] = {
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

constexpr ParamSpec kFrameSequence[] = {
    {0, "layer", T, kAny, "plain layer that shows the frames"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "file", T, kAny, "frame-sequence file to load"},
    {3, "frame", N, kAny, "frame number to show (clamped to the frames)"},
};

constexpr ParamSpec kFrameSequenceRelease[] = {
    {0, "layer", T, kAny, "layer whose frame-sequence file is released"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
};

constexpr ParamSpec kFrameSequenceQuery[] = {
    {0, "layer", T, kAny, "layer holding the frame sequence"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "out", V, kAny, "variable that receives the answer"},
    {3, "frames", N, kAny, "answer: number of frames"},
    {4, "value_a", N, kAny, "answer: header value A"},
    {5, "value_b", N, kAny, "answer: header value B"},
    {6, "value_c", N, kAny, "answer: header value C"},
};

// --- files, clipboard, dialogs ---------------------------------------------------------------

constexpr ParamSpec kClipboardWrite[] = {
    {1, "enable", N, kAny, "must be given (any value)"},
    {2, "text", T, kAny, "text put on the clipboard"},
};

constexpr ParamSpec kClipboardRead[] = {
    {1, "enable", N, kAny, "must be given (any value)"},
    {2, "out", V, kAny, "string variable that receives the clipboard text"},
};

constexpr ParamSpec kFileToArray[] = {
    {1, "file", T, kAny, "comma-separated text file"},
    {2, "out", V, kAny, "string array that receives the fields from element 0"},
};

constexpr ParamSpec kFileCount[] = {
    {1, "file", T, kAny, "comma-separated text file"},
    {2, "enable", N, kAny, "must be given (any value)"},
    {3, "out", V, kAny, "integer variable that receives the number of fields"},
};

constexpr ParamSpec kDialog[] = {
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

constexpr ParamSpec kFileOp[] = {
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

constexpr ParamSpec kFileFind[] = {
    {1, "disk", T, kAny, "name of a disk file (wildcards allowed)"},
    {2, "project", T, kAny, "name of a project file (through the file sources)"},
    {3, "image", T, kAny, "image name, extension optional"},
    {4, "sound", T, kAny, "sound name, extension optional"},
    {5, "exists", N, kAny, "answer: 1 when found, 0 when not"},
    {6, "size", N, kAny, "answer: size in bytes of the disk file named by project"},
    {7, "out", V, kAny, "variable that receives the answer"},
    {8, "program", N, kAny, "answer: the program associated with the file (text)"},
};

constexpr ParamSpec kTextFileToArray[] = {
    {0, "file", T, kAny, "text file to read"},
    {1, "out", V, kAny, "string array that receives the lines from element 0"},
    {2, "clear_message", N, kAny, "1 also clears the message text"},
};

// --- the virtual machine -----------------------------------------------------------------------

constexpr ParamSpec kQuit[] = {
    {0, "restart", N, kAny, "nonzero starts the game again after it ends"},
};

constexpr ParamSpec kCommandSwitches[] = {
    {3, "layer_strict", N, k0To1, "0 lets layer ignore a missing layer it cannot create"},
};

constexpr ParamSpec kFrameRate[] = {
    {0, "fps", N, kPositive, "frames per second"},
    {1, "skip", N, k0To1, "1 skips drawing after late frames"},
};

constexpr ParamSpec kDeclareInt[] = {
    {0, "target", D, kAny, "the variable with its new dimensions as subscripts"},
    {1, "value", N, kAny, "value of every element"},
};
constexpr ParamSpec kDeclareFloat[] = {
    {0, "target", D, kAny, "the variable with its new dimensions as subscripts"},
    {1, "value", D, kAny, "value of every element"},
};
constexpr ParamSpec kDeclareString[] = {
    {0, "target", D, kAny, "the variable with its new dimensions as subscripts"},
    {1, "value", T, kAny, "value of every element"},
};

constexpr ParamSpec kAssign[] = {
    {0, "target", D, kAny, "variable or element assigned"},
    {1, "value", D, kAny, "assigned value"},
};

constexpr ParamSpec kJump[] = {
    {0, "label", T, kAny, "label to continue at"},
};

constexpr ParamSpec kCall[] = {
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

constexpr ParamSpec kReturn[] = {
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

constexpr ParamSpec kCondBegin[] = {
    {0, "condition", N, kAny, "the block is entered when it is nonzero"},
    {1, "next", D, kAny, "instruction index of the next branch (0 = none)"},
    {2, "exit", D, kAny, "instruction index of the block's end"},
};
constexpr ParamSpec kCondElse[] = {
    {0, "condition", N, kAny, "the branch is entered when it is nonzero (absent: always)"},
    {1, "next", D, kAny, "instruction index of the next branch (0 = none)"},
};
constexpr ParamSpec kLeaveCount[] = {
    {0, "count", N, kAny, "number of nested blocks to leave (default 1)"},
};
constexpr ParamSpec kLoopBegin[] = {
    {0, "count", N, kAny, "number of iterations; -1 = endless"},
    {1, "exit", D, kAny, "instruction index of the loop's end"},
};

constexpr ParamSpec kLabelExists[] = {
    {0, "label", T, kAny, "label name"},
    {1, "out", V, kAny, "variable that receives 1 when the label exists, else 0"},
    {2, "enable", N, kAny, "must be given (any value)"},
};

constexpr ParamSpec kMath[] = {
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

constexpr ParamSpec kArrayCalc[] = {
    {0, "input", V, kAny, "integer array A of inputs"},
    {1, "output", V, kAny, "floating array B of parameters; results go to elements 31-34"},
};

constexpr ParamSpec kScriptInfo[] = {
    {0, "out", V, kAny,
     "variable that receives the number of script files; with script, the file name (text "
     "variable) or the per-file value (number variable)"},
    {1, "script", N, kAny, "script number, from 1"},
};

constexpr ParamSpec kThreadStart[] = {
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

constexpr ParamSpec kThreadEnd[] = {
    {0, "name", T, kAny, "thread to end (default: the current thread)"},
};

constexpr ParamSpec kThreadQuery[] = {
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

constexpr ParamSpec kWait[] = {
    {0, "frames", N, kNonNegative, "frames to wait"},
    {1, "ms", N, kNonNegative, "milliseconds to wait (when frames is absent or 0)"},
};

constexpr ParamSpec kVarOp[] = {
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

constexpr ParamSpec kVarInfo[] = {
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

constexpr ParamSpec kMessageValue[] = {
    {0, "value", D, kAny, "value appended to the message text"},
};
constexpr ParamSpec kMessageRaw[] = {
    {0, "text", D, kAny, "literal bytes appended to the message text"},
};
constexpr ParamSpec kMessageEnd[] = {
    {0, "marker", D, kAny, "message markers (unused by the compiler)"},
};

// --- windows, menus, input -------------------------------------------------------------------

constexpr ParamSpec kWindow[] = {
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

constexpr ParamSpec kWindowHide[] = {
    {0, "window", N, k0To3, "sub-window 1-3 to hide"},
};

constexpr ParamSpec kWindowQuery[] = {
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

constexpr ParamSpec kSystemSettings[] = {
    {0, "no_screensaver", N, k0To1, "1 keeps the screen saver from starting"},
    {1, "run_inactive", N, k0To1, "1 keeps threads running while the main window is inactive"},
    {2, "width", N, k0To8192, "new logical width of the main window (with height)"},
    {3, "height", N, k0To8192, "new logical height of the main window (with width)"},
    {4, "timer1", N, k0To1, "1 runs, 0 stops play-time timer 1"},
    {5, "timer2", N, k0To1, "1 runs, 0 stops play-time timer 2"},
    {6, "timer3", N, k0To1, "1 runs, 0 stops play-time timer 3"},
    {7, "timer4", N, k0To1, "1 runs, 0 stops play-time timer 4"},
};

constexpr ParamSpec kMenuItem[] = {
    {0, "name", T, kAny, "menu item path; a name ending in \"/\" is a submenu"},
    {1, "caption", T, kAny, "caption (\"\" = separator); required for a new item"},
    {2, "order", N, kAny, "order key among the siblings; required for a new item"},
    {3, "visible", N, k0To1, "0 leaves the item out of built menus"},
    {4, "enabled", N, kAny, "0 shows the item greyed, default 256"},
    {5, "checked", N, k0To1, "1 shows a check mark"},
    {6, "id", N, kAny, "command identifier reported when the item is chosen"},
};

constexpr ParamSpec kMenuPopup[] = {
    {0, "name", T, kAny, "menu whose items pop up at the cursor"},
    {1, "show", N, kAny, "1 shows the popup menu"},
};

constexpr ParamSpec kMenuDelete[] = {
    {0, "name", T, kAny, "menu item or submenu to delete"},
};

constexpr ParamSpec kMenuQuery[] = {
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

constexpr ParamSpec kTrayIcon[] = {
    {0, "show", N, kAny, "1 shows or updates the notification-area icon, other values remove it"},
    {1, "tip", T, kAny, "tooltip text"},
    {2, "icon", T, kAny, "16 x 16 layer used as the icon"},
    {3, "menu", T, kAny, "menu shown for the icon"},
};

constexpr ParamSpec kInputSwitches[] = {
    {0, "keyboard", N, kAny, "nonzero reads the keyboard"},
    {1, "joystick", N, kAny, "nonzero reads joysticks"},
    {2, "system_cursor", N, k0To1, "1 shows the system cursor, 0 hides it"},
};

constexpr ParamSpec kCursor[] = {
    {0, "mode", N, k0To2, "0 hide, 1 hide after delay, 2 show"},
    {1, "delay", N, kNonNegative, "auto-hide delay in milliseconds"},
    {2, "on_move", N, k0To1, "1: a hidden cursor reappears when the mouse moves"},
    {3, "on_button", N, k0To1, "1: it reappears on a button"},
    {4, "on_wheel", N, k0To1, "1: it reappears on the wheel"},
    {5, "x", N, kScreenX, "moves the cursor to this x of the main window"},
    {6, "y", N, kScreenY, "moves the cursor to this y of the main window"},
    {7, "shape", N, kAny,
     "1 I-beam, 2 wait, 3 cross, 4 up arrow, 5-9 sizing, 10 no, 11 hand, 12 starting, 13 help, "
     "else arrow"},
    {8, "hot_x", N, kAny, "hot spot x of a layer cursor"},
    {9, "hot_y", N, kAny, "hot spot y of a layer cursor"},
    {10, "layer", T, kAny, "layer whose pixels become the cursor"},
};

// --- persistence --------------------------------------------------------------------------------

constexpr ParamSpec kSave[] = {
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

constexpr ParamSpec kLoad[] = {
    {1, "file", T, kAny, "save file name (\".sd\" added)"},
    {2, "slot", N, kAny, "memory slot 0-499 to read instead of a file"},
    {3, "data", N, kPositive, "data number 1-1024 of the block to read (1024: every memory slot)"},
    {4, "var", W, kAny, "variable, element or whole array that receives the block"},
    {5, "layer", T, kAny, "existing layer that receives an image block"},
    {6, "layer_index", N, kAny, "appended to layer as \".N\""},
};

// --- sound, video, external players ----------------------------------------------------------

constexpr ParamSpec kSound[] = {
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

constexpr ParamSpec kSoundDelete[] = {
    {0, "name", T, kAny, "sound or group (with every sound below it) to delete"},
};

constexpr ParamSpec kSoundInfo[] = {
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

constexpr ParamSpec kMovie[] = {
    {0, "file", T, kAny, "movie file"},
    {1, "play", N, kAny, "1 plays, 0 stops"},
    {2, "x", N, kAny, "left edge in game pixels"},
    {3, "y", N, kAny, "top edge in game pixels"},
    {4, "width", N, kAny, "width in game pixels"},
    {5, "height", N, kAny, "height in game pixels"},
    {6, "volume", N, k0To256, "volume 0-256"},
};

constexpr ParamSpec kMovieInfo[] = {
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

constexpr ParamSpec kVideoPlay[] = {
    {0, "layer", T, kAny, "layer that shows the movie"},
    {1, "index", N, kAny, "appended to the layer name as \".N\""},
    {2, "file", T, kAny, "Ogg Theora movie file"},
    {4, "width", N, kAny, "width kept for video_info"},
    {5, "height", N, kAny, "height kept for video_info"},
};

constexpr ParamSpec kVideoInfo[] = {
    {0, "movie_playing", N, kAny, "answer: 1 while the movie window plays"},
    {1, "sample", N, kAny, "answer: current audio sample of the movie"},
    {2, "height", N, kAny, "answer: the kept height"},
    {3, "volume", N, kAny, "answer: movie-window volume"},
    {4, "mpeg_kind", T, kAny, "answer: MPEG kind of this file"},
    {5, "out", V, kAny, "variable that receives the answer"},
};

constexpr ParamSpec kFlashOpen[] = {
    {0, "file", T, kAny, "Flash movie file"},
    {1, "show", N, kAny, "1 shows the movie"},
    {2, "x", N, kAny, "left edge in game pixels"},
    {3, "y", N, kAny, "top edge in game pixels"},
    {4, "width", N, kAny, "width in game pixels"},
    {5, "height", N, kAny, "height in game pixels"},
    {6, "user", N, kAny, "a free number kept for flash_info"},
};

constexpr ParamSpec kFlashInfo[] = {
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

constexpr ParamSpec kEmote[] = {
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

constexpr ParamSpec kRegistryRead[] = {
    {1, "key", T, kAny, "key path starting with a root name, e.g. HKEY_CURRENT_USER\\..."},
    {2, "value", T, kAny, "value name"},
    {3, "out", V, kAny, "variable that receives the text"},
};

constexpr ParamSpec kUtility[] = {
    {1, "op", N, kAny, "operation code"}, {2, "out", V, kAny, "result variable"},
    {3, "n1", N, kAny, "first number"},   {4, "n2", N, kAny, "second number"},
    {5, "n3", N, kAny, "third number"},   {6, "n4", V, kAny, "numeric input variable"},
    {23, "t1", T, kAny, "first text"},    {24, "t2", T, kAny, "second text"},
    {25, "t3", T, kAny, "third text"},
};

constexpr std::span<const ParamSpec> kNone;

using U = CommandUse;

// One row per command code. Names of hidden codes appear only in the engine's error messages.
constexpr CommandSpec kCommands[kCommandCount] = {
    {0, "nop", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {1, "layer", "CmdLayer", U::kCommand, "creates a layer or layer set and sets its properties",
     kLayer, "name"},
    {2, "image_op", "CmdLayerImageOp", U::kCommand,
     "applies one image operation to a layer (the first operation parameter given)", kImageOp,
     "src"},
    {3, "layer_delete", "CmdLayerDelete", U::kCommand,
     "deletes a layer, or a layer set with everything below it", kLayerDelete, "name"},
    {4, "layer_query", "CmdLayerQuery", U::kCommand,
     "reads one property of a layer into a variable (the first answer parameter given)",
     kLayerQuery, "name"},
    {5, "clipboard_write", "CmdClipboardWrite", U::kCommand, "puts a text on the clipboard",
     kClipboardWrite, ""},
    {6, "clipboard_read", "CmdClipboardRead", U::kCommand, "reads the clipboard's text",
     kClipboardRead, ""},
    {7, "file_to_array", "CmdFileToVariable", U::kCommand,
     "reads the fields of a comma-separated text file into a string array", kFileToArray, "file"},
    {8, "file_count", "CmdFileInfo", U::kCommand,
     "counts the fields of a comma-separated text file", kFileCount, "file"},
    {9, "nop9", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {10, "dialog", "CmdInputDialog", U::kCommand, "shows a message box or a one-line input dialog",
     kDialog, "text"},
    {11, "cond_else", "CmdCondElse", U::kStatement, "elif / else branch of an if block", kCondElse,
     ""},
    {12, "emote", "CmdEmoteControl", U::kCommand, "drives the E-mote player of a layer", kEmote,
     "layer"},
    {13, "quit", "CmdQuit", U::kCommand, "ends the game", kQuit, ""},
    {14, "command_switches", "CmdCommandSwitches", U::kCommand,
     "sets the strictness switches of commands", kCommandSwitches, ""},
    {15, "reserved15", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {16, "undefined16", "", U::kHidden, "undefined", kNone, ""},
    {17, "undefined17", "", U::kHidden, "undefined", kNone, ""},
    {18, "undefined18", "", U::kHidden, "undefined", kNone, ""},
    {19, "undefined19", "", U::kHidden, "undefined", kNone, ""},
    {20, "file_op", "CmdFileOp", U::kCommand,
     "copies, deletes or runs files, creates folders, saves layer images, fills the file cache",
     kFileOp, "file"},
    {21, "file_find", "CmdFileFind", U::kCommand,
     "asks whether a file exists, its size or its program", kFileFind, ""},
    {22, "flash_open", "CmdFlashWindowCreate", U::kCommand, "opens and shows a Flash movie",
     kFlashOpen, "file"},
    {23, "flash_close", "CmdFlashWindowDestroy", U::kCommand, "closes the Flash movie", kNone, ""},
    {24, "flash_info", "CmdFlashInfo", U::kCommand, "reads a fact about the Flash movie",
     kFlashInfo, ""},
    {25, "declare_float", "CmdDeclareFloat", U::kStatement, "redim of a floating variable",
     kDeclareFloat, ""},
    {26, "text_style", "CmdTextStyle", U::kCommand, "sets the font and style of a text-style slot",
     kTextStyle, ""},
    {27, "text_style_query", "CmdTextStyleQuery", U::kCommand,
     "reads a text style value, a font name or a text measurement", kTextStyleQuery, ""},
    {28, "frame_rate", "CmdFrameRate", U::kCommand, "sets the frame rate and frame skipping",
     kFrameRate, "fps"},
    {29, "undefined29", "", U::kHidden, "undefined", kNone, ""},
    {30, "undefined30", "", U::kHidden, "undefined", kNone, ""},
    {31, "undefined31", "", U::kHidden, "undefined", kNone, ""},
    {32, "undefined32", "", U::kHidden, "undefined", kNone, ""},
    {33, "undefined33", "", U::kHidden, "undefined", kNone, ""},
    {34, "undefined34", "", U::kHidden, "undefined", kNone, ""},
    {35, "undefined35", "", U::kHidden, "undefined", kNone, ""},
    {36, "undefined36", "", U::kHidden, "undefined", kNone, ""},
    {37, "undefined37", "", U::kHidden, "undefined", kNone, ""},
    {38, "undefined38", "", U::kHidden, "undefined", kNone, ""},
    {39, "undefined39", "", U::kHidden, "undefined", kNone, ""},
    {40, "undefined40", "", U::kHidden, "undefined", kNone, ""},
    {41, "undefined41", "", U::kHidden, "undefined", kNone, ""},
    {42, "jump", "CmdJump", U::kStatement, "jump statement", kJump, ""},
    {43, "call", "CmdCall", U::kStatement, "call statement", kCall, ""},
    {44, "if", "CmdCondBegin", U::kStatement, "if and while statements", kCondBegin, ""},
    {45, "cond_exit", "CmdCondExit", U::kStatement, "end of an if branch", kNone, ""},
    {46, "cond_break", "CmdCondBreak", U::kStatement, "break out of a while block", kLeaveCount,
     ""},
    {47, "cond_continue", "CmdCondContinue", U::kStatement, "continue of a while block",
     kLeaveCount, ""},
    {48, "cond_end", "CmdCondEnd", U::kStatement, "end of an if or while block", kNone, ""},
    {49, "input_switches", "CmdInputSwitches", U::kCommand,
     "switches keyboard and joystick reading and the system cursor", kInputSwitches, ""},
    {50, "declare_int", "CmdDeclareInt", U::kStatement, "redim of an integer variable", kDeclareInt,
     ""},
    {51, "nop51", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {52, "label_exists", "CmdLabelExists", U::kCommand, "asks whether a label exists", kLabelExists,
     "label"},
    {53, "assign", "CmdAssign", U::kStatement, "assignment statement", kAssign, ""},
    {54, "load", "CmdLoad", U::kCommand, "reads a saved block back from a save file or memory slot",
     kLoad, ""},
    {55, "loop", "CmdLoopBegin", U::kStatement, "loop statement", kLoopBegin, ""},
    {56, "loop_break", "CmdLoopBreak", U::kStatement, "break out of a loop", kLeaveCount, ""},
    {57, "loop_continue", "CmdLoopContinue", U::kStatement, "continue of a loop", kLeaveCount, ""},
    {58, "loop_end", "CmdLoopEnd", U::kStatement, "end of a loop", kNone, ""},
    {59, "undefined59", "", U::kHidden, "undefined", kNone, ""},
    {60, "math", "CmdMath", U::kCommand,
     "mathematical functions, random numbers, CRC-32 and arithmetic texts", kMath, ""},
    {61, "array_calc", "CmdArrayCalc", U::kCommand, "computes a position and scale from two arrays",
     kArrayCalc, ""},
    {62, "menu_item", "CmdMenuItem", U::kCommand, "defines or changes a menu item", kMenuItem,
     "name"},
    {63, "menu_popup", "CmdMenuPopup", U::kCommand, "pops a menu up at the cursor", kMenuPopup,
     "name"},
    {64, "menu_delete", "CmdMenuDelete", U::kCommand, "deletes a menu item or submenu", kMenuDelete,
     "name"},
    {65, "menu_query", "CmdMenuQuery", U::kCommand, "reads a fact about a menu item", kMenuQuery,
     "name"},
    {66, "reserved66", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {67, "reserved67", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {68, "reserved68", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {69, "cursor", "CmdCursor", U::kCommand, "shows, hides, moves and shapes the mouse cursor",
     kCursor, ""},
    {70, "movie", "CmdMovieWindow", U::kCommand, "plays a movie file in a window over the game",
     kMovie, "file"},
    {71, "movie_close", "CmdMovieClose", U::kCommand, "stops and closes the movie window", kNone,
     ""},
    {72, "movie_info", "CmdMovieInfo", U::kCommand, "reads a fact about the movie window",
     kMovieInfo, ""},
    {73, "video_play", "CmdVideoPlay", U::kCommand, "plays an Ogg Theora movie into a layer",
     kVideoPlay, "layer"},
    {74, "video_stop", "CmdVideoStop", U::kCommand, "stops the Ogg Theora movie", kNone, ""},
    {75, "video_info", "CmdVideoInfo", U::kCommand, "reads a fact about the Ogg Theora movie",
     kVideoInfo, ""},
    {76, "reserved76", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {77, "nop77", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {78, "registry_read", "CmdRegistryRead", U::kCommand,
     "reads a text value from the registry store", kRegistryRead, ""},
    {79, "return", "CmdReturn", U::kStatement, "return statement", kReturn, ""},
    {80, "nop80", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {81, "message_end", "CmdMessageEnd", U::kStatement, "end of a message (after text lines)",
     kMessageEnd, ""},
    {82, "nop82", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {83, "nop83", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {84, "nop84", "CmdNoOp", U::kHidden, "does nothing", kNone, ""},
    {85, "undefined85", "", U::kHidden, "undefined", kNone, ""},
    {86, "save", "CmdSave", U::kCommand,
     "builds saved blocks and writes them to a save file or memory slot", kSave, ""},
    {87, "save_discard", "CmdSaveDiscard", U::kCommand, "discards every pending saved block", kNone,
     ""},
    {88, "reserved88", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {89, "sound", "CmdSound", U::kCommand,
     "creates, loads, plays, stops and adjusts a sound or sound group", kSound, "name"},
    {90, "sound_delete", "CmdSoundDelete", U::kCommand, "deletes a sound or sound group",
     kSoundDelete, "name"},
    {91, "sound_info", "CmdSoundInfo", U::kCommand, "reads a fact about a sound", kSoundInfo,
     "name"},
    {92, "declare_string", "CmdDeclareString", U::kStatement, "redim of a string variable",
     kDeclareString, ""},
    {93, "system_settings", "CmdSystemSettings", U::kCommand,
     "screen saver, inactive running, main window size and play-time timers", kSystemSettings, ""},
    {94, "script_info", "CmdScriptInfo", U::kCommand,
     "reads the number of script files, a script's file name or per-file value", kScriptInfo, ""},
    {95, "thread_start", "CmdThreadStart", U::kCommand,
     "starts a thread at a label, or changes a thread", kThreadStart, "name"},
    {96, "thread_end", "CmdThreadEnd", U::kCommand, "ends a thread", kThreadEnd, "name"},
    {97, "thread_query", "CmdThreadQuery", U::kCommand, "reads a fact about a thread", kThreadQuery,
     "name"},
    {98, "text_file_to_array", "CmdTextFileToArray", U::kCommand,
     "reads the lines of a text file into a string array", kTextFileToArray, "file"},
    {99, "reserved99", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {100, "tray_icon", "CmdTrayIcon", U::kCommand, "shows or removes the notification-area icon",
     kTrayIcon, "show"},
    {101, "reserved101", "CmdBindOnly", U::kHidden, "binds its arguments", kNone, ""},
    {102, "var_op", "CmdVarOp", U::kCommand,
     "text conversions and cuts, array resize, insert and delete, reset to initial values", kVarOp,
     "src"},
    {103, "var_info", "CmdVarInfo", U::kCommand, "reads a fact about a variable", kVarInfo, "src"},
    {104, "wait", "CmdWait", U::kCommand, "waits a number of frames or milliseconds", kWait,
     "frames"},
    {105, "window", "CmdWindow", U::kCommand, "creates and controls a game window", kWindow,
     "window"},
    {106, "window_hide", "CmdWindowHide", U::kCommand, "hides a sub-window", kWindowHide, "window"},
    {107, "window_query", "CmdWindowQuery", U::kCommand, "reads a fact about a game window",
     kWindowQuery, "window"},
    {108, "message_text", "CmdMessageAppendRaw", U::kStatement, "literal part of a text line",
     kMessageRaw, ""},
    {109, "frame_sequence", "CmdFrameSequence", U::kCommand,
     "loads a frame-sequence file into a layer and shows a frame", kFrameSequence, "layer"},
    {110, "frame_sequence_release", "CmdFrameSequenceRelease", U::kCommand,
     "releases a layer's frame-sequence file", kFrameSequenceRelease, "layer"},
    {111, "frame_sequence_query", "CmdFrameSequenceQuery", U::kCommand,
     "reads a fact about a layer's frame sequence", kFrameSequenceQuery, "layer"},
    {112, "message_value", "CmdMessageAppend", U::kStatement, "{expression} part of a text line",
     kMessageValue, ""},
    {113, "undefined113", "", U::kHidden, "undefined", kNone, ""},
    {114, "undefined114", "", U::kHidden, "undefined", kNone, ""},
    {115, "undefined115", "", U::kHidden, "undefined", kNone, ""},
    {116, "utility", "CmdDebugConsole", U::kCommand,
     "developer utility operations (debug log, files, folders, dialogs, ...)", kUtility, "op"},
    {117, "undefined117", "", U::kHidden, "undefined", kNone, ""},
    {118, "undefined118", "", U::kHidden, "undefined", kNone, ""},
    {119, "undefined119", "", U::kHidden, "undefined", kNone, ""},
    {120, "undefined120", "", U::kHidden, "undefined", kNone, ""},
};

constexpr bool RowsInCodeOrder() {
  for (int i = 0; i < kCommandCount; ++i) {
    if (kCommands[i].code != i) return false;
  }
  return true;
}
static_assert(RowsInCodeOrder(), "command rows must be in code order");

constexpr bool SlotsAscending() {
  for (const CommandSpec& c : kCommands) {
    for (size_t i = 1; i < c.params.size(); ++i) {
      if (c.params[i].slot <= c.params[i - 1].slot) return false;
    }
    // The binder maps slots 0-99 only.
    if (!c.params.empty() && c.params.back().slot >= 100) return false;
  }
  return true;
}

// --- system values ------------------------------------------------------------------------------

constexpr auto I = ValueType::kInt;
constexpr auto F = ValueType::kFloat;
constexpr auto S = ValueType::kString;

// Sorted by number. Size 0 is a scalar; element indices above the size are refused by
// subscripting, so tables are sized by the elements they answer.
constexpr SystemValueSpec kSystemValues[] = {
    {0, "date", I, 16, false,
     "local date and time: 0 year, 1 month, 2 day, 3 weekday, 4 hour, 5 minute, 6 second, 7 ms; "
     "8-15 the same at start-up"},
    {1, "timer", I, 5, false, "0 system time in ms; 1-4 play-time timers 1-4 in ms"},
    {2, "", I, 0, false, "video state"},
    {3, "", I, 0, false, "video state"},
    {4, "sound_enabled", I, 0, false, "1 when sound is on"},
    {5, "memory_total", I, 0, false, "physical memory in bytes"},
    {6, "memory_load", I, 0, false, "memory load in percent"},
    {7, "memory_free", I, 0, false, "available physical memory in bytes"},
    {8, "", I, 0, false, "0"},
    {9, "read_only", I, 0, false, "1 when the game folder is not writable"},
    {10, "pi", F, 0, false, "3.141592653589793"},
    {11, "developer", I, 0, false, "the developer mode switch of the project"},
    {12, "args", S, 9, false, "command-line argument e (0 = the program)"},
    {13, "", I, 0, false, "video state"},
    {14, "file_list", S, 8192, false, "entry e of the file list made by utility op=21"},
    {15, "file_list_count", I, 0, true, "number of entries of file_list"},
    {48, "loop_counter", I, 0, false, "iteration of the innermost loop, from 1"},
    {49, "", I, 0, false, "999"},
    {50, "ref_int", I, 0, true,
     "the integer element a reference designates: ref_int[&v] or ref_int[&v, i]"},
    {51, "ref_float", F, 0, true, "the floating element a reference designates"},
    {52, "ref_string", S, 0, true, "the string element a reference designates"},
    {53, "param", I, 17, true, "integer parameter e of the current call, from 1"},
    {54, "fparam", F, 17, true, "floating parameter e of the current call"},
    {55, "sparam", S, 17, false, "string parameter e of the current call"},
    {56, "given", I, 17, false, "1 when parameter e of any type was given"},
    {57, "given_int", I, 17, false, "1 when integer parameter e was given"},
    {58, "given_float", I, 17, false, "1 when floating parameter e was given"},
    {59, "given_string", I, 17, false, "1 when string parameter e was given"},
    {60, "result", I, 17, false, "integer result e of the last call"},
    {61, "fresult", F, 17, false, "floating result e of the last call"},
    {62, "sresult", S, 17, false, "string result e of the last call"},
    {63, "result_given", I, 17, false, "1 when result e of any type was given"},
    {64, "result_given_int", I, 17, false, "1 when integer result e was given"},
    {65, "result_given_float", I, 17, false, "1 when floating result e was given"},
    {66, "result_given_string", I, 17, false, "1 when string result e was given"},
    {67, "thread_param", I, 17, false, "integer start parameter e of the current thread"},
    {68, "thread_fparam", F, 17, false, "floating start parameter e of the current thread"},
    {69, "thread_sparam", S, 17, false, "string start parameter e of the current thread"},
    {70, "var_type", I, 0, false, "type 0-3 of the variable a reference designates: var_type[&v]"},
    {103, "exe_folder", S, 0, false, "the program's folder"},
    {104, "project_folder", S, 0, false, "the project folder"},
    {105, "save_folder", S, 0, false, "the save folder"},
    {106, "appdata_folder", S, 0, false, "the user's application-data folder"},
    {107, "documents_folder", S, 0, false, "the user's documents folder"},
    {108, "engine_version", I, 0, false, "555"},
    {109, "frame_count", I, 0, false, "frame ticks so far (low 32 bits)"},
    {110, "pass_count", I, 0, false, "scheduler passes so far (low 32 bits)"},
    {111, "play_time", I, 0, false, "play-time timer 1 in ms"},
    {112, "", I, 0, false, "user configuration"},
    {113, "", I, 0, false, "user configuration"},
    {114, "desktop_depth", I, 0, false, "desktop colour depth in bits"},
    {115, "desktop_width", I, 0, false, "desktop width"},
    {116, "desktop_height", I, 0, false, "desktop height"},
    {117, "window_minimize_request", I, 0, true,
     "window number + 1 whose minimise button was pressed (write 0 to clear)"},
    {118, "window_maximize_request", I, 0, true,
     "window number + 1 whose maximise button was pressed (write 0 to clear)"},
    {119, "window_caption_dblclick", I, 0, true,
     "window number + 1 whose caption (a drag-mask area) was double-clicked, when the option "
     "is on and the screen is not maximised (write 0 to clear)"},
    {120, "window_close_request", I, 0, true,
     "window number + 1 whose close button was pressed in close mode 0 (write 0 to clear)"},
    {121, "", I, 0, false, "user configuration"},
    {122, "message_text", S, 0, true, "the message text"},
    {123, "message_marks", S, 0, true,
     "one mark per message character: 1 single-byte, 2 double-byte, E end"},
    {124, "directx_version", I, 0, false, "graphics version found at start-up"},
    {125, "thread_name", S, 0, false, "name of the current thread"},
    {126, "thread_count", I, 0, false, "nodes directly under the thread root"},
    {127, "char", S, 256, false, "the one-byte text whose byte is e"},
    {128, "layer_root", S, 0, false, "name of the main layer set (W0)"},
    {129, "sound_root", S, 0, false, "name of the first sound node (S0)"},
    {130, "thread_group", S, 0, false, "name of the thread group (empty)"},
    {131, "menu_root", S, 0, false, "name of the first menu node (M0)"},
    {132, "menu_command", I, 0, true,
     "last menu or window-menu command identifier; 30001 = reset the window size, which the "
     "player asks for with Alt+Home (write 0 to clear)"},
    {133, "window_exists", I, 4, false, "1 when window e exists"},
    {134, "window_visible", I, 4, false, "1 when window e is shown"},
    {135, "window_active", I, 4, false, "1 when window e has the keyboard focus"},
    {136, "window_mouse_x", I, 4, false, "cursor x in window e, in game pixels"},
    {137, "window_mouse_y", I, 4, false, "cursor y in window e, in game pixels"},
    {138, "window_mouse_off_picture", I, 4, false, "1 when the cursor is off window e's picture"},
    {139, "window_mouse_outside", I, 4, false, "1 when the cursor is outside window e"},
    {140, "window_width", I, 4, false, "logical width of window e"},
    {141, "window_height", I, 4, false, "logical height of window e"},
    {142, "window_x", I, 4, false, "screen x of window e's client area"},
    {143, "window_y", I, 4, false, "screen y of window e's client area"},
    {144, "", I, 0, true, "input state"},
    {145, "", I, 0, true, "gesture state"},
    {146, "", I, 0, true, "gesture state"},
    {276, "pad_up_frames", I, 16, true, "frame counter of joystick e's up direction"},
    {277, "pad_down_frames", I, 16, true, "frame counter of joystick e's down direction"},
    {278, "pad_left_frames", I, 16, true, "frame counter of joystick e's left direction"},
    {279, "pad_right_frames", I, 16, true, "frame counter of joystick e's right direction"},
    {280, "pad_button_frames", I, 512, true, "frame counter of joystick e / 32, button e % 32 + 1"},
    {410, "pad_up_presses", I, 16, true, "press count of joystick e's up direction"},
    {411, "pad_down_presses", I, 16, true, "press count of joystick e's down direction"},
    {412, "pad_left_presses", I, 16, true, "press count of joystick e's left direction"},
    {413, "pad_right_presses", I, 16, true, "press count of joystick e's right direction"},
    {414, "pad_button_presses", I, 512, true, "press count of joystick e / 32, button e % 32 + 1"},
    {543, "pad_up_key", I, 16, false, "key number of joystick e's up direction"},
    {544, "pad_down_key", I, 16, false, "key number of joystick e's down direction"},
    {545, "pad_left_key", I, 16, false, "key number of joystick e's left direction"},
    {546, "pad_right_key", I, 16, false, "key number of joystick e's right direction"},
    {547, "pad_button_key", I, 512, false, "key number of joystick e / 32, button e % 32 + 1"},
};

// --- the input key map ----------------------------------------------------------------------

// Mouse keys, then the tracked keyboard keys in their stepping order.
constexpr KeySpec kKeys[] = {
    {"ANY", 0},
    {"MOUSE_LEFT", 1},
    {"MOUSE_RIGHT", 2},
    {"CANCEL", 3},
    {"MOUSE_MIDDLE", 4},
    {"WHEEL_UP", 5},
    {"WHEEL_DOWN", 6},
    {"MOUSE_MOVE", 7},
    {"BACKSPACE", 8},
    {"TAB", 9},
    {"ENTER", 13},
    {"SHIFT", 16},
    {"CTRL", 17},
    {"ALT", 18},
    {"PAUSE", 19},
    {"ESCAPE", 27},
    {"SPACE", 32},
    {"PAGE_UP", 33},
    {"PAGE_DOWN", 34},
    {"END", 35},
    {"HOME", 36},
    {"LEFT", 37},
    {"UP", 38},
    {"RIGHT", 39},
    {"DOWN", 40},
    {"PRINT_SCREEN", 44},
    {"INSERT", 45},
    {"DELETE", 46},
    {"HELP", 47},
    {"DIGIT0", 48},
    {"DIGIT1", 49},
    {"DIGIT2", 50},
    {"DIGIT3", 51},
    {"DIGIT4", 52},
    {"DIGIT5", 53},
    {"DIGIT6", 54},
    {"DIGIT7", 55},
    {"DIGIT8", 56},
    {"DIGIT9", 57},
    {"A", 65},
    {"B", 66},
    {"C", 67},
    {"D", 68},
    {"E", 69},
    {"F", 70},
    {"G", 71},
    {"H", 72},
    {"I", 73},
    {"J", 74},
    {"K", 75},
    {"L", 76},
    {"M", 77},
    {"N", 78},
    {"O", 79},
    {"P", 80},
    {"Q", 81},
    {"R", 82},
    {"S", 83},
    {"T", 84},
    {"U", 85},
    {"V", 86},
    {"W", 87},
    {"X", 88},
    {"Y", 89},
    {"Z", 90},
    {"NUMPAD0", 96},
    {"NUMPAD1", 97},
    {"NUMPAD2", 98},
    {"NUMPAD3", 99},
    {"NUMPAD4", 100},
    {"NUMPAD5", 101},
    {"NUMPAD6", 102},
    {"NUMPAD7", 103},
    {"NUMPAD8", 104},
    {"NUMPAD9", 105},
    {"MULTIPLY", 106},
    {"ADD", 107},
    {"SEPARATOR", 108},
    {"SUBTRACT", 109},
    {"DECIMAL", 110},
    {"DIVIDE", 111},
    {"F1", 112},
    {"F2", 113},
    {"F3", 114},
    {"F4", 115},
    {"F5", 116},
    {"F6", 117},
    {"F7", 118},
    {"F8", 119},
    {"F9", 120},
    {"F10", 121},
    {"F11", 122},
    {"F12", 123},
    {"F13", 124},
    {"F14", 125},
    {"F15", 126},
    {"F16", 127},
    {"F17", 128},
    {"F18", 129},
    {"F19", 130},
    {"F20", 131},
    {"F21", 132},
    {"F22", 133},
    {"F23", 134},
    {"F24", 135},
    {"NUM_LOCK", 144},
    {"SCROLL_LOCK", 145},
    {"LSHIFT", 160},
    {"RSHIFT", 161},
    {"LCTRL", 162},
    {"RCTRL", 163},
    {"LALT", 164},
    {"RALT", 165},
    {"OEM_1", 186},
    {"OEM_PLUS", 187},
    {"OEM_COMMA", 188},
    {"OEM_MINUS", 189},
    {"OEM_PERIOD", 190},
    {"OEM_2", 191},
    {"OEM_3", 192},
    {"OEM_4", 219},
    {"OEM_5", 220},
    {"OEM_6", 221},
    {"OEM_7", 222},
    {"OEM_102", 226},
};
static_assert(std::size(kKeys) <= 129, "the key-state system values address 129 map entries");

// --- system error texts ----------------------------------------------------------------------

constexpr std::string_view kErrnoEnglish[37] = {
    "No error",
    "Operation not permitted",
    "No such file or directory",
    "No such process",
    "Interrupted function call",
    "Input/output error",
    "No such device or address",
    "Argument list too long",
    "Exec format error",
    "Bad file descriptor",
    "No child processes",
    "Resource temporarily unavailable",
    "Not enough space",
    "Permission denied",
    "Bad address",
    "Block device required",
    "Resource busy",
    "File exists",
    "Improper link",
    "No such device",
    "Not a directory",
    "Is a directory",
    "Invalid argument",
    "Too many open files in system",
    "Too many open files",
    "Inappropriate I/O control operation",
    "Text file busy",
    "File too large",
    "No space left on device",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Domain error",
    "Result too large",
    "Resource deadlock avoided",
    "Filename too long",
};

constexpr std::string_view kErrnoJapanese[37] = {
    "エラーはありません",
    "操作は許可されていません",
    "ファイルまたはディレクトリがありません",
    "プロセスがありません",
    "関数呼び出しが中断されました",
    "入出力エラーです",
    "デバイスまたはアドレスがありません",
    "引数リストが長すぎます",
    "実行形式エラーです",
    "ファイル記述子が不正です",
    "子プロセスがありません",
    "リソースが一時的に利用できません",
    "メモリが足りません",
    "アクセスが拒否されました",
    "アドレスが不正です",
    "ブロックデバイスが必要です",
    "リソースが使用中です",
    "ファイルが既に存在します",
    "不正なリンクです",
    "デバイスがありません",
    "ディレクトリではありません",
    "ディレクトリです",
    "引数が不正です",
    "システム全体で開いているファイルが多すぎます",
    "開いているファイルが多すぎます",
    "デバイスに対する不適切な操作です",
    "テキストファイルが使用中です",
    "ファイルが大きすぎます",
    "デバイスに空き領域がありません",
    "シークが不正です",
    "読み込み専用のファイルシステムです",
    "リンクが多すぎます",
    "パイプが壊れています",
    "引数が関数の定義域外です",
    "結果が大きすぎます",
    "リソースのデッドロックを回避しました",
    "ファイル名が長すぎます",
};

}  // namespace

static_assert(SlotsAscending(), "parameter slots must ascend and stay below 100");

std::span<const CommandSpec> CommandTable() {
  return kCommands;
}

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& c : kCommands) {
    if (c.use == CommandUse::kCommand && c.name == name) return &c;
  }
  return nullptr;
}

const ParamSpec* FindParam(const CommandSpec& command, std::string_view name) {
  for (const ParamSpec& p : command.params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const ParamSpec* FindParamBySlot(const CommandSpec& command, int slot) {
  for (const ParamSpec& p : command.params) {
    if (p.slot == slot) return &p;
  }
  return nullptr;
}

int SlotCount(const CommandSpec& command) {
  return command.params.empty() ? 0 : command.params.back().slot + 1;
}

std::span<const SystemValueSpec> SystemValueTable() {
  return kSystemValues;
}

const SystemValueSpec* FindSystemValue(std::string_view name) {
  if (name.empty()) return nullptr;
  for (const SystemValueSpec& v : kSystemValues) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

bool SystemValueByNumber(int number, SystemValueSpec* out) {
  // The key-state ranges: 129 map entries each (the press counts accept one more write).
  constexpr int kMapEntries = 129;
  if (number >= kKeyFramesBase && number < kKeyFramesBase + kMapEntries) {
    *out = {static_cast<uint16_t>(number), "", I, 0, true, "frame counter of a key"};
    return true;
  }
  if (number >= kKeyPressesBase && number < kKeyPressesBase + kMapEntries) {
    *out = {static_cast<uint16_t>(number), "", I, 0, true, "press count of a key"};
    return true;
  }
  if (number >= kKeyNumberBase && number < kKeyNumberBase + 128) {
    *out = {static_cast<uint16_t>(number), "", I, 0, false, "key number of a map entry"};
    return true;
  }
  auto it = std::lower_bound(
      std::begin(kSystemValues), std::end(kSystemValues), number,
      [](const SystemValueSpec& v, int n) { return static_cast<int>(v.number) < n; });
  if (it == std::end(kSystemValues) || it->number != number) return false;
  *out = *it;
  return true;
}

std::vector<SystemValueSpec> AllSystemValues() {
  std::vector<SystemValueSpec> all;
  for (int n = 0; n < 1000; ++n) {
    SystemValueSpec v;
    if (SystemValueByNumber(n, &v)) all.push_back(v);
  }
  return all;
}

std::span<const KeySpec> KeyMap() {
  return kKeys;
}

int FindKey(std::string_view name) {
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (kKeys[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

std::span<const std::string_view> SystemErrorTexts(bool japanese) {
  return japanese ? std::span<const std::string_view>(kErrnoJapanese)
                  : std::span<const std::string_view>(kErrnoEnglish);
}

}  // namespace vornikc
