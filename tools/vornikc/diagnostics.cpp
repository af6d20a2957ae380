// Compiler messages and the UTF-8 to Shift-JIS conversion of source text.
#include "tools/vornikc/diagnostics.h"

#include <iconv.h>

#include <cerrno>

namespace vornikc {

// The returned index is what SourcePos.file holds: names are numbered from 0 in the order they are
// registered and never removed, so an index stays valid for the object's life.
int Diagnostics::AddFile(std::string display_name) {
  files_.push_back(std::move(display_name));
  return static_cast<int>(files_.size()) - 1;
}

// Each error is counted as it is added, so has_errors() and error_count() need no scan of the
// messages.
void Diagnostics::Error(SourcePos pos, std::string message) {
  all_.push_back({true, pos, std::move(message)});
  ++error_count_;
}

void Diagnostics::Warning(SourcePos pos, std::string message) {
  all_.push_back({false, pos, std::move(message)});
}

// The kept message's own flag decides whether it counts, so a replayed warning leaves error_count
// unchanged.
void Diagnostics::Add(const Diagnostic& d) {
  all_.push_back(d);
  if (d.error) ++error_count_;
}

std::string Diagnostics::Format(const Diagnostic& d) const {
  std::string out;
  if (d.pos.file >= 0 && d.pos.file < static_cast<int>(files_.size())) {
    out = files_[d.pos.file];
    if (d.pos.line > 0) {
      out += ":" + std::to_string(d.pos.line);
      if (d.pos.col > 0) out += ":" + std::to_string(d.pos.col);
    }
    out += ": ";
  }
  out += d.error ? "error: " : "warning: ";
  out += d.message;
  return out;
}

std::string Diagnostics::Format() const {
  std::string out;
  for (const Diagnostic& d : all_) out += Format(d) + "\n";
  return out;
}

namespace {

// Converts with iconv; stops at the first sequence that does not convert.
bool Convert(std::string_view in, const char* to, const char* from, std::string* out,
             size_t* bad_offset) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (bad_offset) *bad_offset = 0;
    return false;
  }
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[512];
  bool ok = true;
  // Output goes through a 512-byte buffer: E2BIG only means the buffer filled, so the loop appends
  // what was written and goes on; any other failure stops with what was converted so far kept in
  // out.
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buffer, dst - buffer);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      // The offset is the bytes consumed so far: 10 input bytes with 3 left gives 7.
      if (bad_offset) *bad_offset = in.size() - left;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

bool ToSjis(std::string_view utf8, std::string* out, size_t* bad_offset) {
  // Plain ASCII needs no conversion (most of a script).
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  if (ascii) {
    out->assign(utf8);
    return true;
  }
  return Convert(utf8, "CP932", "UTF-8", out, bad_offset);
}

std::string FromSjis(std::string_view sjis) {
  std::string out;
  size_t bad = 0;
  // On failure the converted prefix is kept and "?" appended, so a message still shows the
  // readable start of the name.
  if (!Convert(sjis, "UTF-8", "CP932", &out, &bad)) out += "?";
  return out;
}

}  // namespace vornikc
