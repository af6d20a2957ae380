// The numbered error reporter and its catalogue.
#include "core/error.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "platform/platform.h"
#include "storage/storage.h"
#include "vm/kbn_layout.h"

namespace {

constexpr size_t kComposedLimit = 1024;   // position prefix plus catalogue text
constexpr size_t kFormattedLimit = 1024;  // after argument substitution
constexpr size_t kDialogLimit = 2048;     // after "\n" becomes "\r\n"

constexpr std::string_view kDefaultTitle = "VORNIK Debug Info.";
constexpr std::string_view kLicenceTitle = "License Information";

// Shown for a code that neither the catalogue nor the built-in table knows (UTF-8 here,
// converted once per report).
constexpr std::string_view kUnknownCodeText =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";

constexpr std::string_view kPositionPrefix = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";

// The notice for the libraries this build links. A literal percent sign would have to be "%%":
// the text goes through the formatter like every other.
constexpr std::string_view kLicenceNotice =
    "■ライセンスについて\n"
    "\n"
    "本ソフトウェアは以下のライブラリを使用しています。\n"
    "\n"
    "● Ogg Vorbis / Ogg Theora\n"
    "Copyright (c) 2002-2020 Xiph.org Foundation\n"
    "Redistribution and use in source and binary forms, with or without modification, are "
    "permitted under the BSD-style licence of the Xiph.org Foundation. THIS SOFTWARE IS PROVIDED "
    "BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES "
    "ARE DISCLAIMED.\n"
    "\n"
    "● libpng\n"
    "Copyright (c) 1995-2024 The PNG Reference Library Authors.\n"
    "Copyright (c) 2018-2024 Cosmin Truta. Copyright (c) 1998-2018 Glenn Randers-Pehrson.\n"
    "The software is supplied \"as is\", without warranty of any kind (PNG Reference Library "
    "License version 2).\n"
    "\n"
    "● zlib\n"
    "Copyright (C) 1995-2022 Jean-loup Gailly and Mark Adler (zlib licence).\n"
    "\n"
    "● libjpeg-turbo\n"
    "This software is based in part on the work of the Independent JPEG Group "
    "(IJG licence, Modified BSD licence).\n"
    "\n"
    "● libwebp\n"
    "Copyright (c) 2010, Google Inc. All rights reserved (BSD licence).\n"
    "\n"
    "● Snappy\n"
    "Copyright 2011, Google Inc. All rights reserved (BSD licence).\n"
    "\n"
    "● SDL2\n"
    "Copyright (C) 1997-2023 Sam Lantinga (zlib licence).\n"
    "\n"
    "● FreeType\n"
    "Portions of this software are copyright (C) The FreeType Project (www.freetype.org). "
    "All rights reserved (FreeType licence).\n"
    "\n"
    "● libsndfile\n"
    "Copyright (C) 1999-2023 Erik de Castro Lopo (GNU LGPL 2.1).\n";

struct BuiltInText {
  int32_t code;
  std::string_view text;  // UTF-8
};

// Codes whose texts the engine carries itself: they must be reportable before the catalogue is
// loaded or when it cannot be read, and a catalogue entry never replaces them.
constexpr std::array<BuiltInText, 15> kBuiltInTexts = {{
    {100000, kLicenceNotice},
    {100010, "メモリ不足です。"},
    {104010, "[%s]ファイルを\n読み込めませんでした。"},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {104060, "[%s]ファイルが\n存在しません。"},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。"},
    {104111, "フォルダの階層が深すぎます。"},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。"},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
}};

// Cuts text to at most limit - 1 bytes without splitting a double-byte character.
void CutToLimit(std::string& text, size_t limit) {
  if (text.size() < limit) return;
  size_t keep = 0;
  for (size_t i = 0; i < limit - 1;) {
    size_t step = (IsSjisLead(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    if (i + step > limit - 1) break;
    i += step;
    keep = i;
  }
  text.resize(keep);
}

// Doubles every percent sign so that a name placed into a format stays literal.
std::string EscapePercent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

bool IsIntegerConversion(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}

// Formats one conversion with its flags, width and precision (spec, without length modifiers)
// for the argument's real type.
void AppendConversion(std::string& out, std::string_view flags, char conversion, bool wide,
                      const ErrorArg& arg) {
  char buffer[1100];
  std::string fmt = "%" + std::string(flags);
  if (arg.is_text) {
    fmt += 's';
    std::string text(arg.text);
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), text.c_str());
  } else if (conversion == 'c') {
    fmt += 'c';
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<int>(arg.number & 0xff));
  } else if (IsIntegerConversion(conversion) && conversion != 'd' && conversion != 'i') {
    // Unsigned conversions see the 32-bit pattern unless the format asked for 64 bits.
    uint64_t value = wide ? static_cast<uint64_t>(arg.number)
                          : static_cast<uint64_t>(static_cast<uint32_t>(arg.number));
    fmt += "ll";
    fmt += conversion;
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<unsigned long long>(value));
  } else {
    // %d, %i, %s with a number, or any other conversion letter: the number in decimal.
    fmt += "lld";
    std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<long long>(arg.number));
  }
  out += buffer;
}

// Parameters the known text editors take to open a file at a line, as an argument vector
// ({P} = the script path, {L} = the line; quotes of the original command lines are dropped,
// since the vector keeps each argument whole).
struct EditorArgs {
  std::string_view program;  // file name of the associated program, compared ignoring case
  std::array<std::string_view, 3> args;
};
constexpr std::array<EditorArgs, 17> kEditorTable = {{
    {"apsaly.exe", {"/j{L}", "{P}"}},
    {"EmEditor.exe", {"{P}", "/l", "{L}"}},
    {"Ginnie.exe", {"{P}", "/r{L}"}},
    {"GinnieFE.exe", {"{P}", "/r{L}"}},
    {"Jcref.exe", {"{P}", "/r{L}"}},
    {"JmEdit2.exe", {"{P}/{L}"}},
    {"K2Editor.exe", {"{P}", "/j{L}"}},
    {"MIW.exe", {"{P}+{L}"}},
    {"oseditor2.exe", {"/j{L}", "{P}"}},
    {"otbedit.exe", {"{P}", "/r{L}"}},
    {"QXW32.exe", {"-J{L}", "{P}"}},
    {"tepa.exe", {"/j{L}", "{P}"}},
    {"TeraPad.exe", {"/jl={L}", "{P}"}},
    {"whinny.exe", {"{P}/{L}"}},
    {"WZEDITOR.exe", {"{P}", "/j{L}"}},
    {"sakura.exe", {"{P}", "-Y={L}"}},
    {"hidemaru.exe", {"/j{L}", "{P}"}},
}};

std::string ExpandEditorArg(std::string_view pattern, std::string_view path, int32_t line) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern.substr(i, 3) == "{P}") {
      out += path;
      i += 3;
    } else if (pattern.substr(i, 3) == "{L}") {
      out += std::to_string(line);
      i += 3;
    } else {
      out.push_back(pattern[i++]);
    }
  }
  return out;
}

void ShowReport(Engine& engine) {
  ErrorState& state = engine.core.error;
  if (state.dialog_shown) return;
  state.dialog_shown = true;
  ErrorDialogDesc dialog;
  dialog.title = state.title;
  dialog.text = state.last_text;
  // The dialog's copy doubles every line break; keep it within its buffer.
  size_t breaks = 0;
  for (char c : dialog.text) breaks += (c == '\n');
  if (dialog.text.size() + breaks >= kDialogLimit) CutToLimit(dialog.text, kDialogLimit - breaks);
  if (engine.core.project.debug_mode != 1) {
    dialog.edit = ErrorDialogDesc::EditButton::kAbsent;
  } else if (!state.position_file.empty()) {
    dialog.edit = ErrorDialogDesc::EditButton::kEnabled;
  } else {
    dialog.edit = ErrorDialogDesc::EditButton::kDisabled;
  }
  engine.platform.RunErrorDialog(dialog, OpenErrorPositionInEditor, &engine);
}

void Report(Engine& engine, int32_t code, int8_t end_value, bool with_position,
            std::initializer_list<ErrorArg> args) {
  ErrorState& state = engine.core.error;
  state.position_file.clear();
  state.position_line = 1;
  std::string composed = LookupErrorText(engine, code);
  std::string_view file;
  int32_t line = 1;
  if (with_position && CurrentScriptPosition(engine, &file, &line)) {
    std::string prefix =
        FormatSafe(Utf8ToSjis(kPositionPrefix), {EscapePercent(file), line}, kComposedLimit);
    composed = prefix + composed;
    state.position_file = std::string(file);
    state.position_line = line;
  }
  CutToLimit(composed, kComposedLimit);
  state.end_request = end_value;
  if (end_value == 1) state.stop_reported = true;
  state.last_code = code;
  state.last_text = FormatSafe(composed, args, kFormattedLimit);
  ShowReport(engine);
}

}  // namespace

std::vector<std::string> EditorArguments(std::string_view program, std::string_view path,
                                         int32_t line) {
  size_t slash = program.find_last_of("\\/");
  std::string_view base = slash == std::string_view::npos ? program : program.substr(slash + 1);
  std::vector<std::string> args;
  for (const EditorArgs& editor : kEditorTable) {
    if (!SjisEqualsIgnoreCase(base, editor.program)) continue;
    for (std::string_view pattern : editor.args) {
      if (!pattern.empty()) args.push_back(ExpandEditorArg(pattern, path, line));
    }
    return args;
  }
  args.emplace_back(path);
  return args;
}

void OpenErrorPositionInEditor(void* context) {
  Engine& engine = *static_cast<Engine*>(context);
  const ErrorState& state = engine.core.error;
  std::string path = engine.core.paths.base_folder + state.position_file;
  // The base folder is lower-cased: find the file's real spelling on the host.
  std::string host = FindDiskFile(engine, path);
  if (host.empty()) host = SjisToUtf8(SjisReplaceByte(path, '\\', '/'));
  std::string program = engine.platform.AssociatedProgram(host);
  if (program.empty()) return;
  engine.platform.StartProcess(program, EditorArguments(program, host, state.position_line));
}

void InitErrorState(ErrorState& state) {
  state.title = std::string(kDefaultTitle);
}

std::string LookupErrorText(const Engine& engine, int32_t code) {
  for (const BuiltInText& built_in : kBuiltInTexts) {
    if (built_in.code == code) return Utf8ToSjis(built_in.text);
  }
  const ErrorCatalogue& catalogue = engine.core.error.catalogue;
  for (size_t i = 0; i < catalogue.codes.size(); ++i) {
    if (catalogue.codes[i] == code) return std::string(catalogue.texts[i]);
  }
  return Utf8ToSjis(kUnknownCodeText);
}

void ReportError(Engine& engine, int32_t code, int8_t end_value,
                 std::initializer_list<ErrorArg> args) {
  if (code == 100000) engine.core.error.title = std::string(kLicenceTitle);
  Report(engine, code, end_value, false, args);
}

void ReportErrorAt(Engine& engine, int32_t code, int8_t end_value,
                   std::initializer_list<ErrorArg> args) {
  if (code == 100000) engine.core.error.title = std::string(kLicenceTitle);
  Report(engine, code, end_value, true, args);
}

bool ParseErrorCatalogue(ErrorCatalogue& catalogue, std::vector<uint8_t> image) {
  catalogue = ErrorCatalogue{};
  catalogue.image = std::move(image);
  ByteReader reader(catalogue.image);
  uint32_t count;
  if (!reader.Skip(kqe::kTagSize) || !reader.U32(count) || !reader.Skip(kqe::kReservedSize)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int32_t code;
    std::string_view text;
    if (!reader.I32(code) || !reader.CString(text)) return false;
    catalogue.codes.push_back(code);
    catalogue.texts.push_back(text);
  }
  return true;
}

int LoadErrorCatalogue(Engine& engine) {
  std::vector<uint8_t> image;
  if (LoadProjectFile(engine, kqe::kFileName, image) != 0) return -1;
  // A damaged catalogue keeps the entries before the damage: every text still has its NUL.
  ParseErrorCatalogue(engine.core.error.catalogue, std::move(image));
  return 0;
}

std::string FormatSafe(std::string_view format, std::initializer_list<ErrorArg> args,
                       size_t max_bytes) {
  std::string out;
  const ErrorArg* next = args.begin();
  size_t i = 0;
  while (i < format.size() && out.size() < max_bytes) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    // %[flags][width][.precision][length]conversion; '*' widths are kept as written since they
    // would consume arguments of a kind the caller did not promise.
    size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos)
      ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    if (j < format.size() && format[j] == '.') {
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    }
    std::string_view flags = format.substr(i + 1, j - i - 1);
    // Only "ll", "I64", "j", "q", "z" and "t" name 64-bit values; "l" is 32 bits as in the
    // original's compiler.
    bool wide = false;
    if (format.substr(j, 3) == "I64") {
      wide = true;
      j += 3;
    } else {
      size_t longs = 0;
      while (j < format.size() &&
             std::string_view("hlLqjzt").find(format[j]) != std::string_view::npos) {
        if (format[j] == 'l') ++longs;
        if (std::string_view("Lqjzt").find(format[j]) != std::string_view::npos) wide = true;
        ++j;
      }
      if (longs >= 2) wide = true;
    }
    if (j >= format.size()) {  // an unfinished conversion at the end stays literal
      out.append(format.substr(i));
      break;
    }
    char conversion = format[j];
    bool known = IsIntegerConversion(conversion) || conversion == 's' || conversion == 'c';
    if (!known || next == args.end()) {
      out.append(format.substr(i, j + 1 - i));
    } else {
      AppendConversion(out, flags, conversion, wide, *next++);
    }
    i = j + 1;
  }
  CutToLimit(out, max_bytes);
  return out;
}

void ShowStartupMessage(Engine& engine, std::string_view caption, std::string_view format,
                        std::initializer_list<ErrorArg> args) {
  MessageBoxDesc box;
  box.caption = std::string(caption);
  box.text = FormatSafe(format, args, kFormattedLimit);
  engine.platform.ShowMessageBox(box);
}
