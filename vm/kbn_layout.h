// The names and byte layouts of the compiled project files in kqbin\ (besides kqcfg.kbn, in
// core/project_config_layout.h), shared by the engine's loaders, the file writers, the tests and
// the fuzzers: each file's name, the tag that opens it, where its fields start and the sizes of
// its records. Every integer is little-endian. The engine reads past each tag without looking at
// it; the writers put it there for people reading a hex dump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// The type of a variable as the variable file, the system value table and the engine store it.
enum class VarType : uint8_t {
  kNone = 0,  // a variable that has no value yet
  kInt = 1,
  kFloat = 2,
  kString = 3,
};

// kqbin\kqc.kbn: the command definitions. A tag, the definition count (i32) and 4 zero bytes;
// then per definition its name (NUL-terminated), a parameter count byte and per parameter a name,
// a value kind byte and a check kind byte; then the system error texts (NUL-terminated) and the
// key map.
namespace kqc {
inline constexpr std::string_view kFileName = "kqbin\\kqc.kbn";
inline constexpr std::string_view kTag = "KQC";
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kReservedSize = 4;       // after the count
inline constexpr size_t kDefinitionMinSize = 2;  // an empty name and no parameters
inline constexpr size_t kSysErrorCount = 37;     // texts of the C library's error numbers 0-36
inline constexpr size_t kKeyMapSize = 256;       // input key number for each key index
}  // namespace kqc

// kqbin\kqt.kbn: the project header. A tag, then three i32 fields: the version (which must be
// kProjectVersion), the highest variable number (records 0 ... this number exist) and a project
// count reported to scripts.
namespace kqt {
inline constexpr std::string_view kFileName = "kqbin\\kqt.kbn";
inline constexpr std::string_view kTag = "KQT";
inline constexpr size_t kTagSize = 4;
inline constexpr int32_t kProjectVersion = 555;
}  // namespace kqt

// kqbin\kqt_list.kbn: the script list. A tag and the entry count (i32); per entry the script
// number (i32), the name's length (i32), the name's bytes, reserved bytes and a per-file value
// (i32).
namespace kqt_list {
inline constexpr std::string_view kFileName = "kqbin\\kqt_list.kbn";
inline constexpr std::string_view kTag = "KQTLIST";
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kEntryReservedSize = 16;                         // between name and value
inline constexpr size_t kEntryMinSize = 4 + 4 + kEntryReservedSize + 4;  // an empty name
}  // namespace kqt_list

// kqbin\kqt%05d.kbn: the body of one script, named by script number. A tag, the instruction
// count (i32), the byte lengths of the four areas (i32 each) and reserved bytes; then the areas,
// each scrambled with the script key: instructions (code, argument count, u16 word), argument
// records (slot, a zero byte, u16 type word, i32 expression length, i32 expression offset),
// expression data and source lines (i32 per instruction).
namespace kqt_body {
inline constexpr std::string_view kTag = "KQTBODY";
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kAreaCount = 4;
inline constexpr size_t kReservedSize = 4;  // after the area lengths
inline constexpr size_t kHeaderSize = kTagSize + 4 + 4 * kAreaCount + kReservedSize;
inline constexpr size_t kInstructionSize = 4;
inline constexpr size_t kArgumentRecordSize = 12;
inline constexpr size_t kLineSize = 4;
// The body file of a script number, NUL-terminated: "kqbin\kqt00012.kbn" for script 12.
inline std::array<char, 32> FileName(int32_t number) {
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "kqbin\\kqt%05d.kbn", number);
  return name;
}

// The instruction word of a call or return: the numbers of integer, floating and text items it
// passes (0-31 each). Integers in bits 3-7, texts in bits 9-13, and floats split: count / 4 in
// bits 0-2 and count % 4 in bits 14-15.
struct CallCounts {
  int ints, floats, strings;
};
constexpr uint16_t CallWord(int ints, int floats, int strings) {
  return static_cast<uint16_t>(((ints & 31) << 3) | ((strings & 31) << 9) | ((floats >> 2) & 7) |
                               ((floats & 3) << 14));
}
constexpr CallCounts CallCountsOf(uint16_t word) {
  return {(word >> 3) & 31, (word & 7) * 4 + (word >> 14), (word >> 9) & 31};
}

// Offsets inside an argument record.
inline constexpr size_t kArgSlot = 0;
inline constexpr size_t kArgTypeWord = 2;
inline constexpr size_t kArgLength = 4;
inline constexpr size_t kArgOffset = 8;
}  // namespace kqt_body

// kqbin\kqv.kbn: the variable records. A tag and the record count (u16); per record the scope,
// class, owning script (u16), number (u16), type, dimension count, the dimensions (i32 each), and
// the initial value: 8 bytes (an integer or a double's bits), or for a text a u16 length and an
// expression.
namespace kqv {
inline constexpr std::string_view kFileName = "kqbin\\kqv.kbn";
inline constexpr std::string_view kTag = "KQV";
inline constexpr size_t kTagSize = 8;

enum Scope : uint8_t {
  kGlobal = 1,  // initialised at start-up and by a variable reset
  kLocal = 2,   // initialised when its owning script loads
  kKept = 3,    // initialised once at start-up and never reset (the system values among them)
};
inline constexpr uint8_t kFirstClass = 1;  // classes a variable reset selects by
inline constexpr uint8_t kLastClass = 4;
}  // namespace kqv

// kqbin\kql.kbn: the labels, sorted by name hash. A tag, the label count (i32) and the start of
// each bucket of hashes sharing their top byte (i32 each); per label the name's length (u8), its
// bytes, the hash (u32), the target instruction (i32), the script (u16), and the condition and
// loop depths (u8 each).
namespace kql {
inline constexpr std::string_view kFileName = "kqbin\\kql.kbn";
inline constexpr std::string_view kTag = "KQL";
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kBucketCount = 256;
inline constexpr size_t kLabelMinSize = 1 + 4 + 4 + 2 + 1 + 1;  // a label without a name
}  // namespace kql

// kqbin\kqe.kbn: the error catalogue. A tag, the entry count (u32) and reserved bytes; per entry
// the error number (i32) and its text (NUL-terminated).
namespace kqe {
inline constexpr std::string_view kFileName = "kqbin\\kqe.kbn";
inline constexpr std::string_view kTag = "KQE";
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kReservedSize = 4;
}  // namespace kqe
