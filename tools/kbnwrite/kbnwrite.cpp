// Writers for the compiled project files.
#include "tools/kbnwrite/kbnwrite.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "core/bytes.h"
#include "core/project_config_layout.h"
#include "storage/hash.h"
#include "vm/kbn_layout.h"
#include "vm/script.h"

namespace kbn {

namespace {

// Appends little-endian integers and raw bytes to a growing file image.
class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  // Bytes go out low byte first, so U16(0x1234) appends 34 12; U32 and U64 use the same shift-by-8
  // loop over 4 and 8 bytes.
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Reinterprets the two's-complement bits, so I32(-1) appends FF FF FF FF.
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void Bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void Text(std::string_view t) { bytes_.insert(bytes_.end(), t.begin(), t.end()); }
  // The text followed by a single 0 byte, the form used for command names, parameter names and
  // error texts.
  void CString(std::string_view t) {
    Text(t);
    U8(0);
  }
  // Mutable access lets each writer move the finished image out, and lets WriteScriptBody scramble
  // an area in place before copying it.
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The file header bytes the engine does not read: a tag naming the format, for people reading
// a hex dump.
void Tag(ByteWriter& out, std::string_view tag, size_t width) {
  // Cuts the tag to width and pads it with zero bytes, so the field is always exactly width bytes:
  // tag "AB" with width 4 gives 41 42 00 00.
  std::string padded(tag.substr(0, width));
  padded.resize(width, '\0');
  out.Text(padded);
}

// One expression record: opcode, then the operand length as a little-endian u16, then the operand;
// a 3-byte variable operand gives op 03 00 and its three bytes.
void Record(std::vector<uint8_t>& bytes, uint8_t opcode, std::span<const uint8_t> operand) {
  bytes.push_back(opcode);
  bytes.push_back(static_cast<uint8_t>(operand.size()));
  bytes.push_back(static_cast<uint8_t>(operand.size() >> 8));
  bytes.insert(bytes.end(), operand.begin(), operand.end());
}

// The sigil byte comes first, then the number low byte first: number 300 (0x012C) gives sigil, 2C,
// 01.
std::vector<uint8_t> VarOperand(uint16_t number, VarSigil sigil) {
  return {SigilByte(sigil), static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
}

// Label names are stored with a one-byte length.
std::string_view StoredName(const Label& label) {
  // Both the hash and the stored name bytes come from this same capped view, so the stored hash
  // always matches the stored name even for names longer than 255 bytes.
  return std::string_view(label.name).substr(0, 255);
}

bool LabelHashLess(const std::pair<uint32_t, const Label*>& a,
                   const std::pair<uint32_t, const Label*>& b) {
  // Only the hash is compared, so labels with equal hashes count as equivalent and stable_sort
  // keeps them in input order.
  return a.first < b.first;
}

// The pointers refer into labels and stay valid only while that vector is unchanged.
// WriteLabelFile and LabelOrder both sort here, so both see the same order.
std::vector<std::pair<uint32_t, const Label*>> SortedLabels(const std::vector<Label>& labels) {
  std::vector<std::pair<uint32_t, const Label*>> sorted;
  sorted.reserve(labels.size());
  for (const Label& label : labels) sorted.emplace_back(MurmurHash2(StoredName(label)), &label);
  std::stable_sort(sorted.begin(), sorted.end(), LabelHashLess);
  return sorted;
}

}  // namespace

// --- expressions ---------------------------------------------------------------------------

Expr& Expr::Str(std::string_view sjis, char delimiter) {
  std::vector<uint8_t> operand;
  // The operand is delimiter, text, delimiter: "ab" with the default delimiter gives 22 61 62 22.
  operand.push_back(static_cast<uint8_t>(delimiter));
  operand.insert(operand.end(), sjis.begin(), sjis.end());
  operand.push_back(static_cast<uint8_t>(delimiter));
  Record(bytes_, OpByte(ExprOp::kText), operand);
  return *this;
}

Expr& Expr::Int(int64_t value) {
  uint8_t buffer[8];
  // All 8 bytes are built low byte first; the narrower records take a prefix of them, which holds
  // the whole value when it fits: -2 gives FE as kInt8, and 200 gives C8 00 as kInt16.
  for (int i = 0; i < 8; ++i)
    buffer[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  // The smallest width that holds the value is chosen: 127 takes 1 byte, 128 takes 2, 40000 takes
  // 4, and 2^32 takes 8.
  if (value >= INT8_MIN && value <= INT8_MAX) {
    Record(bytes_, OpByte(ExprOp::kInt8), std::span(buffer, 1));
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    Record(bytes_, OpByte(ExprOp::kInt16), std::span(buffer, 2));
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    Record(bytes_, OpByte(ExprOp::kInt32), std::span(buffer, 4));
  } else {
    Record(bytes_, OpByte(ExprOp::kInt64), std::span(buffer, 8));
  }
  return *this;
}

Expr& Expr::Float(double value) {
  uint64_t bits;
  // memcpy copies the double's bit pattern without breaking aliasing rules; the 8 bytes are then
  // written low byte first, like the integers.
  std::memcpy(&bits, &value, 8);
  uint8_t buffer[8];
  for (int i = 0; i < 8; ++i) buffer[i] = static_cast<uint8_t>(bits >> (8 * i));
  Record(bytes_, OpByte(ExprOp::kFloat), buffer);
  return *this;
}

Expr& Expr::Var(uint16_t number, VarSigil sigil) {
  // Var, Open and Target share the 3-byte operand form and differ only in the opcode.
  Record(bytes_, OpByte(ExprOp::kVariable), VarOperand(number, sigil));
  return *this;
}

Expr& Expr::Open(uint16_t number, VarSigil sigil) {
  Record(bytes_, OpByte(ExprOp::kOpenElement), VarOperand(number, sigil));
  return *this;
}

Expr& Expr::Close() {
  // With an empty operand the record is just the opcode and a length of 00 00.
  Record(bytes_, OpByte(ExprOp::kCloseElement), {});
  return *this;
}

Expr& Expr::Target(uint16_t number, VarSigil sigil) {
  Record(bytes_, OpByte(ExprOp::kTarget), VarOperand(number, sigil));
  return *this;
}

Expr& Expr::Op(ExprOp op) {
  Record(bytes_, OpByte(op), {});
  return *this;
}

Expr& Expr::Raw(uint8_t opcode, std::span<const uint8_t> operand) {
  Record(bytes_, opcode, operand);
  return *this;
}

Expr& Expr::Append(const Expr& other) {
  bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  return *this;
}

Expr& Expr::Literal(std::string_view bytes) {
  // No record header is added here, so the bytes reach the reader unframed.
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Expr IntExpr(int64_t value) {
  return Expr().Int(value);
}
Expr FloatExpr(double value) {
  return Expr().Float(value);
}
Expr StrExpr(std::string_view sjis) {
  return Expr().Str(sjis);
}
Expr VarExpr(uint16_t number) {
  return Expr().Var(number);
}

// --- command definitions -----------------------------------------------------------------------

std::vector<uint8_t> WriteCommandFile(const CommandFile& file) {
  ByteWriter out;
  Tag(out, kqc::kTag, kqc::kTagSize);
  // Layout: tag, command count, reserved zeros, then each command's name, a one-byte parameter
  // count and its parameters.
  out.I32(static_cast<int32_t>(file.commands.size()));
  out.Zeros(kqc::kReservedSize);
  for (const CommandDef& command : file.commands) {
    out.CString(command.name);
    out.U8(static_cast<uint8_t>(command.params.size()));
    for (const ParamDef& param : command.params) {
      out.CString(param.name);
      out.U8(static_cast<uint8_t>(param.value_kind));
      out.U8(static_cast<uint8_t>(param.check_kind));
    }
  }
  // Both arrays have a fixed size set by kqc constants, so no count is written for the error texts
  // or the key map.
  for (const std::string& text : file.sys_errors) out.CString(text);
  out.Bytes(file.key_map);
  return std::move(out.bytes());
}

// --- project header and script list --------------------------------------------------------

std::vector<uint8_t> WriteProjectHeader(const ProjectHeader& header) {
  ByteWriter out;
  Tag(out, kqt::kTag, kqt::kTagSize);
  // The tag is followed by three i32 fields in this order.
  out.I32(header.version);
  out.I32(header.highest_variable);
  out.I32(header.project_count);
  return std::move(out.bytes());
}

std::vector<uint8_t> WriteScriptList(const std::vector<ScriptListEntry>& entries, int32_t count) {
  ByteWriter out;
  Tag(out, kqt_list::kTag, kqt_list::kTagSize);
  // A count of 0 or more is written as given even when it differs from the number of entries;
  // count 5 with 3 entries writes 5 and then the 3 entries.
  out.I32(count >= 0 ? count : static_cast<int32_t>(entries.size()));
  for (const ScriptListEntry& entry : entries) {
    out.I32(entry.number);
    // Each name is stored with a length prefix and has no terminator.
    out.I32(static_cast<int32_t>(entry.name.size()));
    out.Text(entry.name);
    out.Zeros(kqt_list::kEntryReservedSize);
    out.I32(entry.value);
  }
  return std::move(out.bytes());
}

// --- script bodies -------------------------------------------------------------------------

std::vector<uint8_t> WriteScriptBody(const ScriptBody& body, uint32_t script_key) {
  // The four areas are built separately because the header records all four sizes before any of
  // their contents.
  ByteWriter instructions, arguments, data, lines;
  for (const Instruction& instruction : body.instructions) {
    instructions.U8(instruction.code);
    instructions.U8(static_cast<uint8_t>(instruction.args.size()));
    instructions.U16(instruction.word);
    lines.I32(instruction.line);
    for (const Argument& arg : instruction.args) {
      arguments.U8(arg.slot);
      arguments.U8(0);
      // A nonzero type_word is written as it stands. Otherwise eval_type is the low byte and op
      // the high byte: eval_type 2 with op 3 gives 0x0302, stored as 02 03.
      arguments.U16(arg.type_word != 0 ? arg.type_word
                                       : static_cast<uint16_t>(arg.eval_type | (arg.op << 8)));
      // A raw argument puts raw_length in the length field and 0 in the offset field, and adds
      // nothing to the data area.
      if (arg.raw) {
        arguments.I32(arg.raw_length);
        arguments.I32(0);
      } else {
        arguments.I32(static_cast<int32_t>(arg.expr.bytes().size()));
        // The offset is the data area's size before this expression is appended, so a first 5-byte
        // expression gets offset 0 and the next one gets offset 5.
        arguments.I32(static_cast<int32_t>(data.bytes().size()));
        data.Bytes(arg.expr.bytes());
      }
    }
  }
  // This order (instructions, arguments, data, lines) fixes both the order of the sizes in the
  // header and the order of the areas in the file.
  std::vector<uint8_t>* areas[kqt_body::kAreaCount] = {&instructions.bytes(), &arguments.bytes(),
                                                       &data.bytes(), &lines.bytes()};
  ByteWriter out;
  Tag(out, kqt_body::kTag, kqt_body::kTagSize);
  out.I32(static_cast<int32_t>(body.instructions.size()));
  // The sizes are recorded before any area is scrambled.
  for (std::vector<uint8_t>* area : areas) out.I32(static_cast<int32_t>(area->size()));
  out.Zeros(kqt_body::kReservedSize);
  for (std::vector<uint8_t>* area : areas) {
    // Each area is scrambled on its own, in place, with the same key.
    ApplyScriptKey(*area, script_key);
    out.Bytes(*area);
  }
  return std::move(out.bytes());
}

std::string ScriptBodyName(int32_t number) {
  return kqt_body::FileName(number).data();
}

// --- variables -------------------------------------------------------------------------------

std::vector<uint8_t> WriteVariableFile(const std::vector<VariableRecord>& records) {
  ByteWriter out;
  Tag(out, kqv::kTag, kqv::kTagSize);
  // The record count is a u16, and each record's dimension count is a single byte.
  out.U16(static_cast<uint16_t>(records.size()));
  for (const VariableRecord& record : records) {
    out.U8(static_cast<uint8_t>(record.scope));
    out.U8(record.var_class);
    out.U16(record.owner);
    out.U16(record.number);
    out.U8(static_cast<uint8_t>(record.type));
    out.U8(static_cast<uint8_t>(record.dims.size()));
    for (int32_t dim : record.dims) out.I32(dim);
    // The stored value depends on the type: string variables get a u16 length and the expression
    // bytes, floats the 8 bytes of the double, and all other types int_value as 8 bytes.
    if (record.type == VarType::kString) {
      out.U16(static_cast<uint16_t>(record.string_expr.bytes().size()));
      out.Bytes(record.string_expr.bytes());
    } else if (record.type == VarType::kFloat) {
      uint64_t bits;
      std::memcpy(&bits, &record.float_value, 8);
      out.U64(bits);
    } else {
      out.U64(static_cast<uint64_t>(record.int_value));
    }
  }
  return std::move(out.bytes());
}

// --- labels -----------------------------------------------------------------------------------

std::vector<uint8_t> WriteLabelFile(const std::vector<Label>& labels) {
  std::vector<std::pair<uint32_t, const Label*>> sorted = SortedLabels(labels);
  ByteWriter out;
  Tag(out, kql::kTag, kql::kTagSize);
  out.I32(static_cast<int32_t>(sorted.size()));
  // Entry b: the first label whose hash's top byte is b or more (an empty bucket points at the
  // next one, so a scan from it still finds nothing wrongly).
  size_t next = 0;
  for (uint32_t b = 0; b < kql::kBucketCount; ++b) {
    while (next < sorted.size() && (sorted[next].first >> 24) < b) ++next;
    out.I32(static_cast<int32_t>(next));
  }
  for (const auto& [hash, label] : sorted) {
    // Each entry holds a one-byte name length, the name, and the full 32-bit hash, followed by its
    // target fields.
    out.U8(static_cast<uint8_t>(StoredName(*label).size()));
    out.Text(StoredName(*label));
    out.U32(hash);
    out.I32(label->target);
    out.U16(label->script);
    // The depths are stored as their low byte, so -1 becomes FF.
    out.U8(static_cast<uint8_t>(label->cond_depth));
    out.U8(static_cast<uint8_t>(label->loop_depth));
  }
  return std::move(out.bytes());
}

std::vector<std::string> LabelOrder(const std::vector<Label>& labels) {
  std::vector<std::string> names;
  // Position k in the returned list is entry k in the label file, because both sort through
  // SortedLabels. The names are returned whole, without the 255-byte cap.
  for (const auto& entry : SortedLabels(labels)) names.push_back(entry.second->name);
  return names;
}

// --- error catalogue and configuration -------------------------------------------------------

std::vector<uint8_t> WriteErrorCatalogue(const std::vector<ErrorText>& entries) {
  ByteWriter out;
  Tag(out, kqe::kTag, kqe::kTagSize);
  // The entry count is followed by reserved zero bytes, then a code and a terminated text for each
  // entry.
  out.U32(static_cast<uint32_t>(entries.size()));
  out.Zeros(kqe::kReservedSize);
  for (const ErrorText& entry : entries) {
    out.I32(entry.code);
    out.CString(entry.text);
  }
  return std::move(out.bytes());
}

std::vector<uint8_t> WriteProjectConfig(const ProjectConfigFile& config) {
  // The zero-filled image ends exactly at the end of the title. Every fixed field sits below
  // kqcfg::kTitle, and any gaps between fields stay 0.
  std::vector<uint8_t> image(kqcfg::kTitle + config.title.size(), 0);
  std::string_view tag = "KQCFG";
  // Only the tag's own characters are copied; the rest of its field stays zero.
  std::copy(tag.begin(), tag.end(), image.begin() + kqcfg::kTag);
  // Stores each i32 as four little-endian bytes at its fixed offset.
  auto put = [&image](size_t offset, int32_t v) {
    StoreLe32(image.data() + offset, static_cast<uint32_t>(v));
  };
  put(kqcfg::kWidth, config.width);
  put(kqcfg::kHeight, config.height);
  put(kqcfg::kShowAtFirstFrame, config.show_at_first_frame);
  std::copy(config.extension_prefs.begin(), config.extension_prefs.end(),
            image.begin() + kqcfg::kExtensionPrefs);
  put(kqcfg::kFrameWorkerMode, config.frame_worker_mode);
  put(kqcfg::kDebugMode, config.debug_mode);
  put(kqcfg::kSoundMode, config.sound_mode);
  put(kqcfg::kWindowOptionA, config.window_option_a);
  put(kqcfg::kWindowOptionB, config.window_option_b);
  put(kqcfg::kStoredUnused, config.stored_unused);
  put(kqcfg::kLooseFirstUnpacked, config.loose_first_unpacked);
  put(kqcfg::kLooseFirstPacked, config.loose_first_packed);
  // The title length goes in a u16 and the title follows without a terminator.
  StoreLe16(image.data() + kqcfg::kTitleLength, static_cast<uint16_t>(config.title.size()));
  std::copy(config.title.begin(), config.title.end(), image.begin() + kqcfg::kTitle);
  return image;
}

// --- projects ---------------------------------------------------------------------------------

bool ProjectFiles::WriteTo(const std::filesystem::path& dir) const {
  // Files are written in map order, that is sorted by name. The first failure returns false and
  // leaves any files already written in place.
  for (const auto& [name, bytes] : files) {
    std::string relative = name;
    // Turns "kqbin\kqc.kbn" into kqbin/kqc.kbn under dir.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    std::filesystem::path path = dir / relative;
    std::error_code ec;
    // The error code is not checked here; a folder that could not be made shows up as a failed
    // stream, and the check below then returns false.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    if (!stream) return false;
  }
  return true;
}

}  // namespace kbn
