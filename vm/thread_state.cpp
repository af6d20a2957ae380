// The thread state text: a thread's block stacks, message marker, pc and script written as text
// (numbers as hexadecimal digits spelled with the letters a-p) so that scripts can keep it in a
// string variable and restore it later.
#include <array>
#include <cstring>

#include "core/engine.h"
#include "core/error.h"
#include "vm/binder.h"
#include "vm/sched.h"
#include "vm/script.h"

namespace {

// The text starts with these eight bytes; Parse rejects any text whose first eight bytes differ
// before it reads any number.
constexpr std::array<uint8_t, 8> kSignature = {1, 2, 3, 4, 5, 6, 7, 8};
// Parse cuts the restored name to this many bytes before the script lookup, so longer names are
// matched by their first kNameLimit bytes only.
constexpr size_t kNameLimit = 262;  // bytes of the script name that are compared

// Writes the low 4 * letters bits of v, most significant digit first, each digit as 'a' plus its
// value. For example, v = 0x1f with 2 letters gives "bp", and bits above the width are dropped.
void PutNumber(std::string& out, uint32_t v, int letters) {
  for (int i = letters - 1; i >= 0; --i)
    out.push_back(static_cast<char>('a' + ((v >> (4 * i)) & 15)));
}

// Reads the text from its start; every read fails past the end or on a letter outside a-p.
class StateReader {
 public:
  explicit StateReader(std::string_view text) : text_(text) {}

  // Reads letters digits as PutNumber writes them, so "bp" gives 0x1f. pos_ moves only after every
  // digit has checked out, so a failed read consumes nothing.
  bool Number(int letters, uint32_t* v) {
    // Compares the remaining size rather than adding to pos_; pos_ never passes the end, so the
    // subtraction cannot wrap.
    if (text_.size() - pos_ < static_cast<size_t>(letters)) return false;
    uint32_t r = 0;
    for (int i = 0; i < letters; ++i) {
      char c = text_[pos_ + i];
      if (c < 'a' || c > 'p') return false;
      r = (r << 4) | static_cast<uint32_t>(c - 'a');
    }
    pos_ += static_cast<size_t>(letters);
    *v = r;
    return true;
  }
  // A depth: one byte, at most 63.
  bool Depth(int8_t* depth) {
    uint32_t v;
    // Rejects values from kStackDepth up, so every parsed depth stays below the size of the arrays
    // in ParsedState that the loops in Parse fill.
    if (!Number(2, &v) || v >= kStackDepth) return false;
    *depth = static_cast<int8_t>(v);
    return true;
  }
  // Eight digits hold all 32 bits, and the cast gives back negative values their sign; for
  // example, "pppppppp" reads as -1.
  bool Int32(int32_t* v) {
    uint32_t u;
    if (!Number(8, &u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  // Takes n bytes as they stand, with no letter check; it is used for the script name.
  bool Raw(size_t n, std::string_view* out) {
    if (text_.size() - pos_ < n) return false;
    *out = text_.substr(pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// The parsed form of one call level. It is copied into the thread's CallFrame objects only after
// the whole text has parsed.
struct CallState {
  int8_t saved_cond = 0;
  int8_t saved_loop = 0;
  int32_t return_index = 0;
  int32_t return_script = 0;
};

// Everything the text holds, read in full before anything is changed.
struct ParsedState {
  int8_t cond_depth = 0;
  std::array<CondFrame, kStackDepth> cond{};
  int8_t call_depth = 0;
  std::array<CallState, kStackDepth> call{};
  int8_t loop_depth = 0;
  std::array<LoopFrame, kStackDepth> loop{};
  int32_t marker_a = 0;
  int32_t pc = 0;
  std::string_view name;
};

// Reads the fields in the order WriteThreadState writes them: the condition, call and loop levels,
// then the marker, pc, name length and name. A short or malformed field returns false with s
// partly filled. Bytes after the name are ignored.
bool Parse(std::string_view text, ParsedState* s) {
  if (text.size() < kSignature.size() ||
      std::memcmp(text.data(), kSignature.data(), kSignature.size()) != 0) {
    return false;
  }
  StateReader r(text.substr(kSignature.size()));
  if (!r.Depth(&s->cond_depth)) return false;
  for (int k = 0; k < s->cond_depth; ++k) {
    CondFrame& f = s->cond[k];
    if (!r.Depth(&f.saved_loop_depth) || !r.Int32(&f.begin) || !r.Int32(&f.exit)) return false;
  }
  if (!r.Depth(&s->call_depth)) return false;
  for (int k = 0; k < s->call_depth; ++k) {
    CallState& f = s->call[k];
    if (!r.Depth(&f.saved_cond) || !r.Depth(&f.saved_loop) || !r.Int32(&f.return_index) ||
        !r.Int32(&f.return_script)) {
      return false;
    }
  }
  if (!r.Depth(&s->loop_depth)) return false;
  for (int k = 0; k < s->loop_depth; ++k) {
    LoopFrame& f = s->loop[k];
    int32_t counter, count;  // low 32 bits, sign-extended back
    if (!r.Depth(&f.saved_cond_depth) || !r.Int32(&f.body) || !r.Int32(&f.exit) ||
        !r.Int32(&counter) || !r.Int32(&count)) {
      return false;
    }
    f.counter = counter;
    f.count = count;
  }
  // The length is unsigned, so Raw fails for any length larger than what is left of the text.
  uint32_t length;
  if (!r.Int32(&s->marker_a) || !r.Int32(&s->pc) || !r.Number(8, &length) ||
      !r.Raw(length, &s->name)) {
    return false;
  }
  s->name = s->name.substr(0, kNameLimit);
  return true;
}

}  // namespace

// Each depth takes two letters, and each position, count, marker or length takes eight. A thread
// with no levels gives the signature, three "aa" depths, the marker, pc, the name length and the
// name.
std::string WriteThreadState(const Engine& engine, const ThreadRecord& t) {
  std::string out(kSignature.begin(), kSignature.end());
  PutNumber(out, static_cast<uint32_t>(t.cond_depth), 2);
  for (int k = 0; k < t.cond_depth; ++k) {
    const CondFrame& f = t.cond_frames[k];
    // The casts keep a depth to its byte before it widens, which matches the two letters that
    // Depth reads back.
    PutNumber(out, static_cast<uint8_t>(f.saved_loop_depth), 2);
    PutNumber(out, static_cast<uint32_t>(f.begin), 8);
    PutNumber(out, static_cast<uint32_t>(f.exit), 8);
  }
  PutNumber(out, static_cast<uint32_t>(t.call_depth), 2);
  for (int k = 0; k < t.call_depth; ++k) {
    const CallFrame& f = *t.call_frames[k];
    PutNumber(out, static_cast<uint8_t>(f.saved_cond_depth), 2);
    PutNumber(out, static_cast<uint8_t>(f.saved_loop_depth), 2);
    PutNumber(out, static_cast<uint32_t>(f.return_index), 8);
    PutNumber(out, f.return_script, 8);
  }
  PutNumber(out, static_cast<uint32_t>(t.loop_depth), 2);
  for (int k = 0; k < t.loop_depth; ++k) {
    const LoopFrame& f = t.loop_frames[k];
    PutNumber(out, static_cast<uint8_t>(f.saved_cond_depth), 2);
    PutNumber(out, static_cast<uint32_t>(f.body), 8);
    PutNumber(out, static_cast<uint32_t>(f.exit), 8);
    // Counter and count keep only their low 32 bits here, and Parse sign-extends them, so values
    // outside the int32 range come back changed.
    PutNumber(out, static_cast<uint32_t>(f.counter), 8);
    PutNumber(out, static_cast<uint32_t>(f.count), 8);
  }
  PutNumber(out, static_cast<uint32_t>(t.message_marker_a), 8);
  PutNumber(out, static_cast<uint32_t>(t.pc), 8);
  // The script is stored by file name rather than number; restoring looks it up again with
  // FindScriptByName.
  std::string_view name = ScriptFileName(engine, t.script);
  PutNumber(out, static_cast<uint32_t>(name.size()), 8);
  out.append(name);
  return out;
}

// Parses the whole text and resolves the script before touching t, so a malformed text or an
// unknown name reports, returns -1 and leaves the thread unchanged. A failed allocation can leave
// new empty frames behind, but depths, pc and script stay as they were.
int RestoreThreadState(Engine& engine, ThreadRecord& t, std::string_view text) {
  ParsedState s;
  if (!Parse(text, &s)) {
    ReportErrorAt(engine, 900000, 1);
    return -1;
  }
  int32_t script = FindScriptByName(engine, s.name);
  if (script < 0) {
    ReportErrorAt(engine, 102130, 1, {CommandName(engine, CommandCode::kThreadStart), s.name});
    return -1;
  }
  // The frames of the outer levels take the saved return points; the frame of the restored level
  // itself must exist too: a further call keeps its return point there.
  for (int k = 0; k <= s.call_depth; ++k) {
    if (!t.call_frames[k]) {
      // nothrow new yields null instead of throwing, and the next check reports that as error
      // 100010.
      t.call_frames[k].reset(new (std::nothrow) CallFrame);
      if (!t.call_frames[k]) {
        ReportErrorAt(engine, 100010, 1);
        return -1;
      }
    }
  }
  t.cond_depth = s.cond_depth;
  // Only the first cond_depth frames are copied; deeper entries of t keep their old contents.
  std::copy(s.cond.begin(), s.cond.begin() + s.cond_depth, t.cond_frames.begin());
  t.call_depth = s.call_depth;
  for (int k = 0; k < s.call_depth; ++k) {
    CallFrame& f = *t.call_frames[k];
    f.saved_cond_depth = s.call[k].saved_cond;
    f.saved_loop_depth = s.call[k].saved_loop;
    f.return_index = s.call[k].return_index;
    // The return script, like the thread's script below, is narrowed to 16 bits as the thread
    // stores it.
    f.return_script = static_cast<uint16_t>(s.call[k].return_script);
  }
  t.loop_depth = s.loop_depth;
  std::copy(s.loop.begin(), s.loop.begin() + s.loop_depth, t.loop_frames.begin());
  t.message_marker_a = s.marker_a;
  t.pc = s.pc;
  t.script = static_cast<uint16_t>(script);
  return 0;
}
