// The layer query command: one property of a layer, chosen by the first selector argument
// present, into the output variable (numbers into an integer variable, texts into a string one).
#include <algorithm>
#include <string_view>

#include "core/bytes.h"
#include "core/engine.h"
#include "graphics/layer_cmd.h"
#include "vm/binder.h"

namespace {

// The slot of the layer query command's argument name.
consteval int Slot(std::string_view name) {
  return SlotOf(CommandCode::kLayerQuery, name);
}

constexpr int kOutSlot = Slot("out");

// An answer: a number, or a text when is_text.
struct Answer {
  bool present = false;  // a selector was given
  bool is_text = false;
  int64_t number = 0;
  std::string_view text;
};

Answer Number(int64_t n) {
  return Answer{true, false, n, {}};
}
Answer Text(std::string_view t) {
  return Answer{true, true, 0, t};
}

// The pixel at x, y of the layer's own pixels (0xAARRGGBB), or false outside them.
bool PixelAt(const LayerRecord& record, int64_t x, int64_t y, uint32_t* pixel) {
  if (record.base_pixels.data() == nullptr || x < 0 || y < 0 || x >= record.width ||
      y >= record.height) {
    return false;
  }
  *pixel = LoadLe32(record.base_pixels.data() + 4 * (y * record.width + x));
  return true;
}

// The child at position from the top (1 = top-most), or null.
TreeNode* ChildFromTop(const TreeNode* node, int64_t position) {
  if (position < 1) return nullptr;
  TreeNode* child = node->last_child;
  for (int64_t i = 1; child != nullptr && i < position; ++i) child = child->prev_sibling;
  return child;
}

// find_tag: the position from the top of the first child at or below the start position whose
// tags match, or -1.
int64_t FindTaggedChild(Engine& engine, const TreeNode* node) {
  if (!Given(engine, Slot("tag_a"))) return 0;
  int64_t tag_a = ArgInt(engine, Slot("tag_a"));
  bool match_b = Given(engine, Slot("tag_b"));
  int64_t tag_b = ArgInt(engine, Slot("tag_b"));
  int64_t position = std::max<int64_t>(ArgInt(engine, Slot("position"), 1), 1);
  for (TreeNode* child = ChildFromTop(node, position); child != nullptr;
       child = child->prev_sibling, ++position) {
    const LayerRecord* r = LayerOf(child);
    if (r != nullptr && r->tag_a == tag_a && (!match_b || r->tag_b == tag_b)) return position;
  }
  return -1;
}

// screen_colour, screen_alpha, screen_pixel: the layer's pixel under a point of a window, the point
// defaulting to the cursor there; false when the point is outside the window or the layer.
bool PixelUnderWindowPoint(Engine& engine, const TreeNode* node, uint32_t* pixel) {
  auto window =
      static_cast<size_t>(std::clamp<int64_t>(ArgInt(engine, Slot("screen_colour")), 1, 3));
  const GameWindow& w = engine.display.windows[window];
  if (!w.created) return false;
  int64_t x = ArgInt(engine, Slot("px"), w.cursor_x);
  int64_t y = ArgInt(engine, Slot("py"), w.cursor_y);
  if (x < 0 || y < 0 || x >= w.width || y >= w.height) return false;
  // The layer's place on the screen: its own position and every ancestor's. A point that no
  // 64-bit offset reaches lies outside the layer.
  for (const TreeNode* n = node; n != nullptr; n = n->parent) {
    if (const LayerRecord* r = LayerOf(n)) {
      if (__builtin_sub_overflow(x, r->x, &x) || __builtin_sub_overflow(y, r->y, &y)) return false;
    }
  }
  return PixelAt(*LayerOf(node), x, y, pixel);
}

// alpha_edge: the top row, bottom row, left or right column (edge 1-4) of the pixels whose alpha
// exceeds threshold; 0 for another edge, -1 when no pixel qualifies.
int64_t AlphaEdge(const LayerRecord& record, int64_t edge, int64_t threshold) {
  if (edge < 1 || edge > 4) return 0;
  const uint8_t* pixels = record.base_pixels.data();
  if (pixels == nullptr) return -1;
  int64_t top = -1, bottom = -1, left = record.width, right = -1;
  for (int32_t y = 0; y < record.height; ++y) {
    const uint8_t* row = pixels + 4 * static_cast<size_t>(record.width) * y;
    for (int32_t x = 0; x < record.width; ++x) {
      if (row[4 * x + 3] <= threshold) continue;
      if (top < 0) top = y;
      bottom = y;
      left = std::min<int64_t>(left, x);
      right = std::max<int64_t>(right, x);
    }
  }
  if (top < 0) return -1;
  const int64_t edges[] = {top, bottom, left, right};
  return edges[edge - 1];
}

// The answer of the first selector present; false after reporting. *answer stays absent when no
// selector is given.
bool Select(Engine& engine, const TreeNode* node, const LayerRecord& r, Answer* answer) {
  auto given = [&](int slot) { return Given(engine, slot); };
  if (given(Slot("exists")))
    *answer = Number(1);
  else if (given(Slot("visible")))
    *answer = Number(r.visible);
  else if (given(Slot("opacity")))
    *answer = Number(r.opacity);
  else if (given(Slot("mask_progress")))
    *answer = Number(r.mask_progress);
  else if (given(Slot("mask")))
    *answer = Text(r.mask_path);
  else if (given(Slot("mask_vague")))
    *answer = Number(r.mask_vague);
  else if (given(Slot("x")))
    *answer = Number(r.x);
  else if (given(Slot("y")))
    *answer = Number(r.y);
  else if (given(Slot("order")))
    *answer = Number(node->order_key);
  else if (given(Slot("blend")))
    *answer = Number(r.blend_mode);
  else if (given(Slot("width")))
    *answer = Number(r.width);
  else if (given(Slot("height")))
    *answer = Number(r.height);
  else if (given(Slot("zoom_x")))
    *answer = Number(r.zoom_x);
  else if (given(Slot("zoom_y")))
    *answer = Number(r.zoom_y);
  else if (given(Slot("transform_c")))
    *answer = Number(r.transform_c);
  else if (given(Slot("transform_d")))
    *answer = Number(r.transform_d);
  else if (given(Slot("transform_e")))
    *answer = Number(r.transform_e);
  else if (given(Slot("gpu_texture")))
    *answer = Number(r.gpu_texture_only);
  else if (given(Slot("find_tag")))
    *answer = Number(FindTaggedChild(engine, node));
  else if (given(Slot("tag_a")))
    *answer = Number(r.tag_a);
  else if (given(Slot("tag_b")))
    *answer = Number(r.tag_b);
  else if (given(Slot("child_count")))
    *answer = Number(node->child_count);
  else if (given(Slot("child_name"))) {
    const TreeNode* child = ChildFromTop(node, ArgInt(engine, Slot("position")));
    *answer = Text(child != nullptr ? std::string_view(child->name) : std::string_view());
  } else if (given(Slot("child_is_set"))) {
    const TreeNode* child = ChildFromTop(node, ArgInt(engine, Slot("position")));
    *answer = Number(child != nullptr && child->is_set != 0 ? 1 : 0);
  } else if (given(Slot("screen_colour")) || given(Slot("screen_alpha")) ||
             given(Slot("screen_pixel"))) {
    uint32_t pixel = 0;
    if (!PixelUnderWindowPoint(engine, node, &pixel)) {
      *answer = Number(-1);
    } else if (given(Slot("screen_colour"))) {
      *answer = Number(pixel & 0xffffff);
    } else if (given(Slot("screen_alpha"))) {
      *answer = Number(pixel >> 24);
    } else {
      *answer = Number(pixel);
    }
  } else if (given(Slot("pixel"))) {
    if (!given(Slot("px")) || !given(Slot("py"))) {
      ReportErrorAt(engine, 101295, 1);
      return false;
    }
    uint32_t pixel = 0;
    bool inside = PixelAt(r, ArgInt(engine, Slot("px")), ArgInt(engine, Slot("py")), &pixel);
    *answer = Number(inside ? int64_t{pixel & 0xffffff} : -1);
  } else if (given(Slot("alpha_edge"))) {
    *answer = Number(AlphaEdge(r, ArgInt(engine, Slot("px")), ArgInt(engine, Slot("py"))));
  }
  return true;
}

bool StoreAnswer(Engine& engine, const Answer& answer) {
  const VarRef& out = Arg(engine, kOutSlot).ref;
  return answer.is_text ? StoreTextResult(engine, out, answer.text)
                        : StoreNumberResult(engine, out, answer.number);
}

}  // namespace

int8_t CmdLayerQuery(Engine& engine) {
  if (BindArguments(engine) != 0) return -1;
  if (!Given(engine, kOutSlot)) return 0;
  std::string path;
  bool is_set = false;
  if (!ResolveLayerArgs(engine, Slot("name"), Slot("index"), &path, &is_set)) return -1;
  const TreeNode* node = FindLayer(engine, path, is_set);
  const LayerRecord* record = LayerOf(node);
  if (record == nullptr) {
    // A missing layer answers 0, or the empty text to a string variable.
    const VarRef& out = Arg(engine, kOutSlot).ref;
    bool text = RefType(engine, out) == kTypeString;
    return StoreAnswer(engine, text ? Text({}) : Number(0)) ? 0 : -1;
  }
  Answer answer;
  if (!Select(engine, node, *record, &answer)) return -1;
  if (!answer.present) return 0;
  return StoreAnswer(engine, answer) ? 0 : -1;
}
