// Source files and the compiler's messages: every error and warning names the file, the line and
// the column (1-based, counted in characters) it is about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornikc {

// A position in a source file: the file's index in the project, line and column from 1.
struct SourcePos {
  int file = 0;
  int line = 0;
  int col = 0;
};

struct Diagnostic {
  bool error = true;
  SourcePos pos;
  std::string message;  // UTF-8
};

// The messages of one compilation, with the names of the files they refer to.
class Diagnostics {
 public:
  // Registers a file name (as shown in messages, UTF-8) and returns its index.
  int AddFile(std::string display_name);
  const std::string& FileName(int file) const { return files_[file]; }

  void Error(SourcePos pos, std::string message);
  void Warning(SourcePos pos, std::string message);
  // Adds a message kept from an earlier compilation of the same file.
  void Add(const Diagnostic& d);

  bool has_errors() const { return error_count_ > 0; }
  int error_count() const { return error_count_; }
  const std::vector<Diagnostic>& all() const { return all_; }

  // "file:line:col: error: message" lines, one per diagnostic, in the order they were made.
  std::string Format() const;
  std::string Format(const Diagnostic& d) const;

 private:
  std::vector<std::string> files_;
  std::vector<Diagnostic> all_;
  int error_count_ = 0;
};

// Converts UTF-8 source text to Shift-JIS. Returns false when a character has no Shift-JIS form;
// bad_offset then holds its byte offset in the input.
bool ToSjis(std::string_view utf8, std::string* out, size_t* bad_offset);

// Shift-JIS to UTF-8 (for messages about compiled names).
std::string FromSjis(std::string_view sjis);

}  // namespace vornikc
