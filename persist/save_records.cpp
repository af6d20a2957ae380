// Blocks built from variables and layers, loaded records checked against their targets and
// applied, and the reports of the save format's statuses.
#include <algorithm>
#include <new>

#include "core/engine.h"
#include "core/error.h"
#include "display/display.h"
#include "graphics/layer_cmd.h"
#include "persist/saves.h"
#include "platform/platform.h"
#include "vm/binder.h"
#include "vm/vars.h"

namespace {

// These texts go through ShowBox; the %d and %s placeholders are filled from the ErrorArg list
// given at each call.
constexpr std::string_view kCompressFailed = "圧縮エラー.";
constexpr std::string_view kLoadNoMemory = "[Load]メモリ不足エラーです。";
constexpr std::string_view kLoadNoMemorySlot = "[Load]メモリ不足エラーです。VAL_ID=%d :%u, %u";
constexpr std::string_view kInvalidSave =
    "※不正セーブファイルの可能性※\r\n\r\n[%s]\r\n\r\nこのままこのセーブファイルを読み込むと、"
    "予期せぬ動作をおこなう恐れがあります。\r\n読み込みを強制的に中断します。";
constexpr std::string_view kBadDataNumber = "( DNO = %d ) 不正なDNO番号を検出しました。";

void ShowBox(Engine& engine, std::string_view utf8, std::initializer_list<ErrorArg> args = {}) {
  // The UTF-8 text is converted with Utf8ToSjis and shown as a startup message with an empty first
  // text.
  ShowStartupMessage(engine, "", Utf8ToSjis(utf8), args);
}

// The raw record of a whole variable or of one element.
SaveStatus EncodeVariable(const Variable& var, bool whole, int64_t index, RawBytes* raw) {
  // dims stays empty for a single element, which gives the dimensionless record that the format
  // uses for elements.
  std::span<const int32_t> dims;
  if (whole) dims = std::span<const int32_t>(var.dims.data(), var.dim_count);
  // For an element only the value at index is encoded; index 3, for example, takes subspan(3, 1).
  // BuildVariableBlock checks the index against var.count before this runs.
  size_t first = whole ? 0 : static_cast<size_t>(index);
  size_t count = whole ? static_cast<size_t>(var.count) : 1;
  // Every type other than integer and floating is encoded as text.
  switch (var.type) {
    case kTypeInt:
      return EncodeIntRecord(dims, std::span(var.ints).subspan(first, count), raw);
    case kTypeFloat:
      return EncodeFloatRecord(dims, std::span(var.floats).subspan(first, count), raw);
    default:
      return EncodeTextRecord(dims, std::span(var.strings).subspan(first, count), raw);
  }
}

// Names the command that declares variables of the expected type.
int ReportTypeMismatch(Engine& engine, uint8_t expected) {
  // Names the declaration command for integer or floating; any other expected type names the
  // string declaration command.
  CommandCode code = expected == kTypeInt     ? CommandCode::kDeclareInt
                     : expected == kTypeFloat ? CommandCode::kDeclareFloat
                                              : CommandCode::kDeclareString;
  ReportErrorAt(engine, 102120, 1, {CurrentCommandName(engine), CommandName(engine, code)});
  return -1;
}

// Copies the layer's fields into the description that EncodeImageRecord lays out at the kDesc
// offsets. A load reads back only width and height.
LayerDescription DescribeLayer(const LayerRecord& r) {
  LayerDescription d;
  d.tag_a = r.tag_a;
  d.tag_b = r.tag_b;
  d.x = r.x;
  d.y = r.y;
  d.colour_level = r.colour_level;
  d.colour_tone = r.colour_tone;
  d.width = r.width;
  d.height = r.height;
  d.opacity = r.opacity;
  d.mask_progress = r.mask_progress;
  d.mask_vague = r.mask_vague;
  d.has_alpha = r.has_alpha;
  d.blend_mode = r.blend_mode;
  d.visible = r.visible;
  return d;
}

// Whether a window shows node (the flag belongs to the node's place, not to its pixels).
bool IsShown(const Engine& engine, const TreeNode* node) {
  // The node counts as shown when any compositor window's set is this node.
  for (const WindowView& window : CompositorView(engine)) {
    if (window.set == node) return true;
  }
  return false;
}

}  // namespace

// Always returns -1, even for kOk, which reports nothing, so callers can return its result
// directly.
int ReportSaveStatus(Engine& engine, SaveStatus status, const StatusContext& context) {
  switch (status) {
    case SaveStatus::kOk:
      break;
    case SaveStatus::kNotSaveFile:
      ReportErrorAt(engine, 108030, 1);
      break;
    case SaveStatus::kWrongVersion:
      ReportErrorAt(engine, 108040, 1);
      break;
    case SaveStatus::kDamaged:
      ReportErrorAt(engine, 900000, 1);
      break;
    case SaveStatus::kTooLarge:
      ReportErrorAt(engine, 108070, 1);
      break;
    case SaveStatus::kImageDamaged:
      ReportErrorAt(engine, 108110, 1);
      break;
    case SaveStatus::kTextTooLong:
      ShowBox(engine, kInvalidSave, {context.path});
      break;
    case SaveStatus::kExpandFailed:
      ShowBox(engine, context.expand_message);
      break;
    case SaveStatus::kCompressFailed:
      ShowBox(engine, kCompressFailed);
      break;
    case SaveStatus::kBadDataNumber:
      ShowBox(engine, kBadDataNumber, {context.data});
      break;
    case SaveStatus::kNoMemory:
      // Outside a load, the report is 100010. A load from a memory slot shows the data number and
      // the block's stored and raw lengths; a load from a file shows the plain message.
      if (!context.loading) {
        ReportErrorAt(engine, 100010, 1);
      } else if (context.from_slot) {
        ShowBox(engine, kLoadNoMemorySlot,
                {context.data, static_cast<int64_t>(context.stored),
                 static_cast<int64_t>(context.raw)});
      } else {
        ShowBox(engine, kLoadNoMemory);
      }
      break;
  }
  return -1;
}

// --- building blocks ------------------------------------------------------------------------

int BuildVariableBlock(Engine& engine, int32_t number, bool whole, int64_t index,
                       std::vector<uint8_t>* body) {
  const Variable* var = FindVariable(engine, number);
  // A variable of type kTypeNone is treated as missing and reported as 101140.
  if (var == nullptr || var->type == kTypeNone) {
    ReportErrorAt(engine, 101140, 1, {int64_t{number}});
    return -1;
  }
  // For an element save the index must lie in 0 .. count - 1. With count 10, index 10 reports
  // 107010 with the number, the index and the count.
  if (!whole && (index < 0 || index >= var->count)) {
    ReportErrorAt(engine, 107010, 1, {int64_t{number}, index, var->count});
    return -1;
  }
  RawBytes raw;
  SaveStatus status = EncodeVariable(*var, whole, index, &raw);
  if (status == SaveStatus::kOk) {
    // The variable number is cast to 16 bits for the block header's variable field.
    status = CompressVariableBlock(engine.storage.compression.functions,
                                   static_cast<uint16_t>(number), raw, body);
  }
  // Save-side failures are reported with an empty context.
  return status == SaveStatus::kOk ? 0 : ReportSaveStatus(engine, status, {});
}

int BuildImageBlock(Engine& engine, const TreeNode* layer, std::vector<uint8_t>* body) {
  const LayerRecord& record = *LayerOf(layer);
  RawBytes raw;
  // The description and the base pixels are encoded together into one raw record, which
  // CompressImageBlock then compresses with zlib.
  SaveStatus status = EncodeImageRecord(DescribeLayer(record), record.base_pixels.data(), &raw);
  if (status == SaveStatus::kOk) {
    status = CompressImageBlock(engine.storage.compression.functions, raw, body);
  }
  return status == SaveStatus::kOk ? 0 : ReportSaveStatus(engine, status, {});
}

// A variable's number is its index in vars. Each variable matching both class and type is encoded
// whole into its own kind-0 body under that number, and the bodies are then joined into one group
// block. raw is reused for each variable.
int BuildGroupBlock(Engine& engine, int32_t var_class, uint8_t type, std::vector<uint8_t>* body) {
  const std::vector<Variable>& vars = engine.vm.vars.vars;
  std::vector<std::vector<uint8_t>> bodies;
  RawBytes raw;
  SaveStatus status = SaveStatus::kOk;
  // The loop stops at the first encoding or compression failure, and the bodies are then not
  // joined.
  for (size_t number = 0; number < vars.size() && status == SaveStatus::kOk; ++number) {
    const Variable& var = vars[number];
    if (var.var_class != var_class || var.type != type) continue;
    status = EncodeVariable(var, true, 0, &raw);
    if (status != SaveStatus::kOk) break;
    bodies.emplace_back();
    status = CompressVariableBlock(engine.storage.compression.functions,
                                   static_cast<uint16_t>(number), raw, &bodies.back());
  }
  if (status == SaveStatus::kOk) status = JoinGroupBlock(bodies, body);
  return status == SaveStatus::kOk ? 0 : ReportSaveStatus(engine, status, {});
}

// --- loading records ------------------------------------------------------------------------

int PrepareRecord(Engine& engine, PreparedRecord& p, const StatusContext& context) {
  // The checks run in order: parse, declared target, type, dimension count, each size, then data
  // length. The first failure reports and returns -1, and nothing is written.
  SaveStatus status = ParseVariableRecord(p.raw, &p.view);
  if (status != SaveStatus::kOk) return ReportSaveStatus(engine, status, context);
  const Variable& var = *p.target;
  if (var.type == kTypeNone) {
    ReportErrorAt(engine, 101140, 1, {int64_t{p.number}});
    return -1;
  }
  if (p.view.type != var.type) return ReportTypeMismatch(engine, var.type);
  // A whole load needs the variable's dimension count, and an element load needs a record without
  // dimensions. A saved element with 2 dimensions, for example, reports 108080.
  bool dims_differ = p.whole ? p.view.dim_count != var.dim_count : p.view.dim_count != 0;
  if (dims_differ) {
    ReportErrorAt(engine, 108080, 1);
    return -1;
  }
  // Each saved size must equal the current one, so a variable resized since the save reports
  // 108090.
  for (uint32_t k = 0; p.whole && k < var.dim_count; ++k) {
    if (p.view.dims[k] != static_cast<uint32_t>(var.dims[k])) {
      ReportErrorAt(engine, 108090, 1);
      return -1;
    }
  }
  size_t count = p.whole ? static_cast<size_t>(var.count) : 1;
  if (var.type == kTypeString) {
    status = CheckTexts(p.view, count);
  } else if (p.view.data.size() / 8 != count || p.view.data.size() % 8 != 0) {
    status = SaveStatus::kDamaged;
  }
  return status == SaveStatus::kOk ? 0 : ReportSaveStatus(engine, status, context);
}

// Relies on PrepareRecord having passed, so the results of DecodeNumbers and CopyTexts are not
// checked: the sizes already match.
void ApplyRecord(PreparedRecord& p) {
  Variable& var = *p.target;
  // An element index outside the variable is skipped without a report.
  if (!p.whole && (p.index < 0 || p.index >= var.count)) return;  // as every element write
  size_t first = p.whole ? 0 : static_cast<size_t>(p.index);
  size_t count = p.whole ? static_cast<size_t>(var.count) : 1;
  switch (var.type) {
    case kTypeInt:
      DecodeNumbers(p.view, std::span(var.ints).subspan(first, count));
      break;
    case kTypeFloat:
      DecodeNumbers(p.view, std::span(var.floats).subspan(first, count));
      break;
    default:
      CopyTexts(p.view, std::span(var.strings).subspan(first, count));
      break;
  }
}

int LoadLayerImage(Engine& engine, TreeNode* layer, const ImageRecordView& image) {
  // The pixels go into a newly allocated buffer first, so an allocation failure returns before the
  // layer is touched.
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, image.width, image.height, &buffer, BufferFill::kSpareOnly) !=
      0) {
    return -1;
  }
  std::copy(image.pixels.begin(), image.pixels.end(), buffer.data());
  LayerRecord* old = LayerOf(layer);
  // The area the old image covered is drawn again, then the new one is.
  MarkInParent(layer);
  LayerRecord* fresh = AttachNewRecord(engine, layer);
  if (fresh == nullptr) return -1;
  // The display-target flag is computed from whether a window shows the layer now; it is not
  // copied from the old record.
  fresh->is_display_target = IsShown(engine, layer) ? 1 : 0;
  // The old record is released only after the new one is attached, and it is deleted when this was
  // its last reference.
  if (--old->ref_count <= 0) delete old;
  ReplaceLayerPixels(*fresh, buffer, image.width, image.height);
  // The dirty region covers the whole new image with inclusive corners: a 640 x 480 image gives 0,
  // 0 to 639, 479.
  fresh->dirty_region = Rect64{0, 0, int64_t{image.width} - 1, int64_t{image.height} - 1};
  fresh->dirty = 1;
  MarkSelfDirty(layer);
  return 0;
}
