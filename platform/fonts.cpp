// The font table from fontconfig and glyph drawing with FreeType. The table lists every installed
// family once per Windows character set its languages cover, then the Windows face names games
// ask for, each standing for the first installed family of its list. Glyphs are drawn
// monochrome with the font's hinting, at the height GDI gives a positive font height: the
// Windows ascent plus descent fill the height.
#include "platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace {

// The Windows character sets an entry can stand for, in the order entries are listed, each
// with the fontconfig language that decides whether a family covers it.
constexpr std::array<const char*, 14> kCharsetLanguages = {
    "en",     // Western
    "ja",     // Japanese: the entry whose Japanese flag is 0
    "ko",     // Hangul
    "zh-cn",  // simplified Chinese
    "zh-tw",  // traditional Chinese
    "el",     // Greek
    "tr",     // Turkish
    "vi",     // Vietnamese
    "he",     // Hebrew
    "ar",     // Arabic
    "lt",     // Baltic
    "ru",     // Cyrillic
    "th",     // Thai
    "pl",     // Central European
};
constexpr size_t kJapaneseCharset = 1;

// The Windows ascent, descent and em a face is sized by; all 0 = the face's own OS/2 values.
struct WinMetrics {
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t em = 0;
};

// The Windows Japanese faces' cell is their em: 220 + 36 units of a 256-unit em.
constexpr WinMetrics kCellIsEm{220, 36, 256};

// The Windows face names games ask for, with the families that stand in for them.
struct BuiltinAlias {
  const char* face;      // UTF-8
  const char* families;  // comma-separated, first installed first
  bool japanese;         // lands only on a family that covers Japanese
  uint8_t pitch;         // the Windows face's pitch flag
  WinMetrics metrics;
};
constexpr BuiltinAlias kBuiltinAliases[] = {
    {"ＭＳ ゴシック", "IPAGothic, Noto Sans Mono CJK JP", true, 0, kCellIsEm},
    {"ＭＳ Ｐゴシック", "IPAPGothic, Noto Sans CJK JP", true, 1, kCellIsEm},
    {"ＭＳ 明朝", "IPAMincho, Noto Serif CJK JP", true, 0, kCellIsEm},
    {"ＭＳ Ｐ明朝", "IPAPMincho, Noto Serif CJK JP", true, 1, kCellIsEm},
    {"ＭＳ ＵＩ Gothic", "IPAPGothic, Noto Sans CJK JP", true, 1, kCellIsEm},
    {"標準ゴシック", "IPAGothic, Noto Sans Mono CJK JP", true, 0, kCellIsEm},
    {"標準明朝", "IPAMincho, Noto Serif CJK JP", true, 0, kCellIsEm},
    {"メイリオ", "IPAPGothic, Noto Sans CJK JP", true, 1, {}},
    {"Arial", "Liberation Sans, DejaVu Sans", false, 1, {}},
    {"Times New Roman", "Liberation Serif, DejaVu Serif", false, 1, {}},
    {"Courier New", "Liberation Mono, DejaVu Sans Mono", false, 0, {}},
};
// The alias whose font draws what a slot's font lacks (as GDI's font linking does).
constexpr std::string_view kFallbackFace = "ＭＳ ゴシック";

struct FaceFile {
  std::string path;
  int32_t index = 0;
  int32_t score = INT32_MAX;  // distance from the wanted style; lower is better
};

// One installed family, gathered from all of its styles.
struct Family {
  std::string first;  // the first family name (UTF-8)
  std::vector<std::string> names;
  std::string face;       // the Japanese name when there is one, else the first (UTF-8)
  uint8_t pitch = 1;      // from the regular style's spacing
  uint32_t charsets = 0;  // bit i: covers kCharsetLanguages[i]
  FaceFile regular;
  FaceFile bold;
};

// How a table entry draws: its family and the metrics it is sized by.
struct EntryFont {
  int32_t family = -1;
  WinMetrics metrics;
};

struct OpenFace {
  FT_Face face = nullptr;
  std::map<int32_t, FT_Size> sizes;  // by em in 1/64 pixel
};

std::vector<std::string> SplitFamilies(std::string_view list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = list.substr(start, comma - start);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) out.emplace_back(name);
    start = comma + 1;
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Distance of a style from regular (or bold) upright normal width.
int32_t StyleScore(FcPattern* p, bool bold) {
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
  FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(p, FC_SLANT, 0, &slant);
  FcPatternGetInteger(p, FC_WIDTH, 0, &width);
  int32_t want = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  int32_t score = std::abs(weight - want) + 4 * std::abs(width - FC_WIDTH_NORMAL);
  if (slant != FC_SLANT_ROMAN) score += 10000;
  if (bold && weight < FC_WEIGHT_DEMIBOLD) score += 100000;  // not a bold face at all
  return score;
}

void AddStyle(Family& family, FcPattern* p) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  FcLangSet* langs = nullptr;
  if (FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch) {
    for (size_t i = 0; i < kCharsetLanguages.size(); ++i) {
      const auto* lang = reinterpret_cast<const FcChar8*>(kCharsetLanguages[i]);
      if (FcLangSetHasLang(langs, lang) == FcLangEqual) family.charsets |= 1u << i;
    }
  }
  for (bool bold : {false, true}) {
    FaceFile& slot = bold ? family.bold : family.regular;
    int32_t score = StyleScore(p, bold);
    if (score >= slot.score) continue;
    slot = FaceFile{reinterpret_cast<const char*>(file), index, score};
    if (!bold) {
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
      family.pitch = spacing == FC_PROPORTIONAL ? 1 : 0;  // mono, dual and charcell are fixed
    }
  }
}

// The installed families by first family name, gathered from every style fontconfig lists.
std::vector<Family> ListFamilies(FcConfig* config) {
  std::map<std::string, Family> by_name;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_LANG, FC_SPACING, FC_FILE,
                                          FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(config, all, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* name = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, 0, &name) != FcResultMatch) continue;
    Family& family = by_name[reinterpret_cast<const char*>(name)];
    if (family.first.empty()) {
      family.first = reinterpret_cast<const char*>(name);
      family.face = family.first;
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
        family.names.emplace_back(reinterpret_cast<const char*>(name));
        FcChar8* lang = nullptr;
        if (FcPatternGetString(p, FC_FAMILYLANG, k, &lang) == FcResultMatch &&
            std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0) {
          family.face = family.names.back();
        }
      }
    }
    AddStyle(family, p);
  }
  if (set != nullptr) FcFontSetDestroy(set);
  std::vector<Family> families;
  for (auto& [name, family] : by_name) {
    if (!family.regular.path.empty()) families.push_back(std::move(family));
  }
  return families;
}

}  // namespace

bool ParseFontAlias(std::string_view value, FontAlias& out, std::string& error) {
  size_t equals = value.find('=');
  if (equals == std::string_view::npos) {
    error = "expected FACE = FAMILY[, FAMILY...]";
    return false;
  }
  std::vector<std::string> face = SplitFamilies(value.substr(0, equals));
  std::vector<std::string> families = SplitFamilies(value.substr(equals + 1));
  if (face.size() != 1 || value.substr(0, equals).find(',') != std::string_view::npos) {
    error = "a font_alias needs one face name before '='";
    return false;
  }
  if (families.empty()) {
    error = "a font_alias needs a family after '='";
    return false;
  }
  out = FontAlias{face[0], std::move(families)};
  return true;
}

struct FontService::State {
  std::mutex start_lock;
  std::thread scan;
  bool started = false;
  bool joined = false;
  std::vector<FontAlias> extra_aliases;

  // Written by the scan, read after the join.
  std::vector<Family> families;
  std::vector<FontEntry> table;
  std::vector<EntryFont> entry_fonts;
  std::vector<std::string> notes;
  bool lacks_japanese = false;
  int32_t fallback_entry = -1;
  std::vector<char32_t> code_points;  // by Shift-JIS code

  // Frame-tick thread only.
  FT_Library library = nullptr;
  bool library_failed = false;
  std::map<std::pair<std::string, int32_t>, OpenFace> faces;  // opened lazily

  void Scan();
  void BuildCodePoints();
  void AddAliases();
  int32_t ResolveAlias(const std::vector<std::string>& candidates, bool japanese) const;
  void Join();
  OpenFace* Open(const FaceFile& file);
  FT_GlyphSlot Render(const EntryFont& entry, bool bold, char32_t code_point, int32_t height,
                      int32_t* baseline);
};

void FontService::State::BuildCodePoints() {
  code_points.assign(0x10000, 0);
  for (uint32_t b = 0; b < 0x80; ++b) code_points[b] = b;
  for (uint32_t b = 0xa1; b <= 0xdf; ++b) code_points[b] = 0xff61 + (b - 0xa1);  // half-width kana
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (uint32_t lead = 0x81; lead <= 0xfc; ++lead) {
    if (lead > 0x9f && lead < 0xe0) continue;
    for (uint32_t trail = 0x40; trail <= 0xfc; ++trail) {
      if (trail == 0x7f) continue;
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      uint8_t out[8] = {};
      char* src = in;
      char* dst = reinterpret_cast<char*>(out);
      size_t src_left = 2;
      size_t dst_left = sizeof out;
      if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) || dst_left != 4) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      code_points[lead * 256 + trail] = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    }
  }
  iconv_close(cd);
}

int32_t FontService::State::ResolveAlias(const std::vector<std::string>& candidates,
                                         bool japanese) const {
  auto fits = [&](const Family& f) {
    return !japanese || (f.charsets & (1u << kJapaneseCharset)) != 0;
  };
  for (const std::string& wanted : candidates) {
    for (size_t i = 0; i < families.size(); ++i) {
      const std::vector<std::string>& names = families[i].names;
      bool named = std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return SameName(n, wanted); });
      if (named && fits(families[i])) return static_cast<int32_t>(i);
    }
  }
  if (!japanese) return -1;
  // Any family with Japanese glyphs rather than none.
  for (size_t i = 0; i < families.size(); ++i) {
    if (fits(families[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

void FontService::State::AddAliases() {
  struct Wanted {
    std::string face;
    std::vector<std::string> families;
    bool japanese;
    int32_t pitch;  // -1: the target's
    WinMetrics metrics;
  };
  std::vector<Wanted> wanted;
  for (const BuiltinAlias& a : kBuiltinAliases) {
    wanted.push_back({a.face, SplitFamilies(a.families), a.japanese, a.pitch, a.metrics});
  }
  for (const FontAlias& a : extra_aliases) {
    auto same = std::find_if(wanted.begin(), wanted.end(),
                             [&](const Wanted& w) { return w.face == a.face; });
    if (same != wanted.end()) {
      same->families = a.families;  // the settings choose the families; the face keeps its shape
    } else {
      wanted.push_back({a.face, a.families, false, -1, {}});
    }
  }
  for (const Wanted& w : wanted) {
    std::string face = Utf8ToSjis(w.face);
    bool installed =
        std::any_of(table.begin(), table.end(), [&](const FontEntry& e) { return e.face == face; });
    if (installed) continue;  // the real face is there
    int32_t family = ResolveAlias(w.families, w.japanese);
    if (family < 0) {
      notes.push_back("font alias " + w.face + ": no installed family; left out");
      continue;
    }
    const Family& f = families[static_cast<size_t>(family)];
    notes.push_back("font alias " + w.face + " -> " + f.first);
    bool japanese = w.japanese || (f.charsets & (1u << kJapaneseCharset)) != 0;
    uint8_t pitch = w.pitch >= 0 ? static_cast<uint8_t>(w.pitch) : f.pitch;
    if (w.face == kFallbackFace) fallback_entry = static_cast<int32_t>(table.size());
    table.push_back(FontEntry{face, static_cast<uint8_t>(japanese ? 0 : 1), pitch});
    entry_fonts.push_back(EntryFont{family, w.metrics});
  }
}

void FontService::State::Scan() {
  BuildCodePoints();
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config != nullptr) {
    families = ListFamilies(config);
    FcConfigDestroy(config);
  }
  for (size_t i = 0; i < families.size(); ++i) {
    const Family& f = families[i];
    std::string face = Utf8ToSjis(f.face);
    bool listed = false;
    for (size_t c = 0; c < kCharsetLanguages.size(); ++c) {
      if ((f.charsets & (1u << c)) == 0) continue;
      listed = true;
      table.push_back(
          FontEntry{face, static_cast<uint8_t>(c == kJapaneseCharset ? 0 : 1), f.pitch});
      entry_fonts.push_back(EntryFont{static_cast<int32_t>(i), {}});
    }
    if (!listed) {
      // A symbol font covers none of the languages: one entry of its own character set.
      table.push_back(FontEntry{face, 1, f.pitch});
      entry_fonts.push_back(EntryFont{static_cast<int32_t>(i), {}});
    }
  }
  lacks_japanese = std::none_of(families.begin(), families.end(), [](const Family& f) {
    return (f.charsets & (1u << kJapaneseCharset)) != 0;
  });
  if (lacks_japanese) {
    notes.push_back(
        "no installed font has Japanese glyphs: Japanese text stays blank (install "
        "fonts-ipafont-gothic)");
  }
  AddAliases();
}

void FontService::State::Join() {
  {
    std::lock_guard<std::mutex> lock(start_lock);
    if (!started) {
      started = true;
      scan = std::thread([this] { Scan(); });
    }
  }
  if (!joined) {
    scan.join();
    joined = true;
  }
}

OpenFace* FontService::State::Open(const FaceFile& file) {
  auto key = std::make_pair(file.path, file.index);
  auto found = faces.find(key);
  if (found != faces.end()) return found->second.face != nullptr ? &found->second : nullptr;
  OpenFace& open = faces[key];  // a face that fails to open stays null and is not retried
  if (library == nullptr && !library_failed && FT_Init_FreeType(&library) != 0) {
    library = nullptr;
    library_failed = true;
  }
  if (library == nullptr) return nullptr;
  if (FT_New_Face(library, file.path.c_str(), file.index, &open.face) != 0) {
    open.face = nullptr;
    return nullptr;
  }
  return &open;
}

// Sizes the face as GDI sizes a positive height: the Windows ascent plus descent fill `height`.
// Returns the baseline row, or -1 when the face cannot take the size.
int32_t SizeFace(OpenFace& open, const WinMetrics& wanted, int32_t height) {
  FT_Face face = open.face;
  WinMetrics m = wanted;
  if (m.em == 0) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    m.em = face->units_per_EM;
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
      m.ascent = os2->usWinAscent;
      m.descent = os2->usWinDescent;
    } else {
      m.ascent = face->ascender;
      m.descent = -face->descender;
    }
  }
  int64_t sum = int64_t{m.ascent} + m.descent;
  if (m.em <= 0 || sum <= 0 || height <= 0) return -1;
  auto em26 = static_cast<int32_t>((int64_t{height} * 64 * m.em + sum / 2) / sum);
  if (em26 < 1) em26 = 1;
  auto found = open.sizes.find(em26);
  if (found == open.sizes.end()) {
    if (open.sizes.size() >= 16) {
      for (auto& [em, size] : open.sizes) FT_Done_Size(size);
      open.sizes.clear();
    }
    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0) return -1;
    FT_Activate_Size(size);
    if (FT_Set_Char_Size(face, 0, em26, 72, 72) != 0) {
      FT_Done_Size(size);
      return -1;
    }
    found = open.sizes.emplace(em26, size).first;
  }
  FT_Activate_Size(found->second);
  return static_cast<int32_t>((int64_t{height} * m.ascent + sum / 2) / sum);
}

FT_GlyphSlot FontService::State::Render(const EntryFont& entry, bool bold, char32_t code_point,
                                        int32_t height, int32_t* baseline) {
  const Family& family = families[static_cast<size_t>(entry.family)];
  bool own_bold = bold && !family.bold.path.empty() && family.bold.score < 100000;
  OpenFace* open = Open(own_bold ? family.bold : family.regular);
  if (open == nullptr) return nullptr;
  FT_UInt glyph = FT_Get_Char_Index(open->face, code_point);
  if (glyph == 0) return nullptr;
  *baseline = SizeFace(*open, entry.metrics, height);
  if (*baseline < 0) return nullptr;
  FT_GlyphSlot slot = open->face->glyph;
  if (FT_Load_Glyph(open->face, glyph, FT_LOAD_TARGET_MONO) != 0) return nullptr;
  if (bold && !own_bold) FT_GlyphSlot_Embolden(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return nullptr;
  return slot;
}

namespace {

// Clears the cell's bits under the glyph's ink, clipped to the cell.
void BlitGlyph(const FT_GlyphSlot slot, int32_t baseline, uint8_t* cell, int32_t n, GlyphInk& ink) {
  const FT_Bitmap& bitmap = slot->bitmap;
  int32_t row_bytes = n / 8;
  auto rows = static_cast<int32_t>(bitmap.rows);
  auto width = static_cast<int32_t>(bitmap.width);
  int32_t pitch = bitmap.pitch;
  for (int32_t r = 0; r < rows; ++r) {
    int32_t y = baseline - slot->bitmap_top + r;
    if (y < 0 || y >= n) continue;
    const uint8_t* src = pitch >= 0 ? bitmap.buffer + int64_t{r} * pitch
                                    : bitmap.buffer + int64_t{rows - 1 - r} * -pitch;
    uint8_t* dst = cell + int64_t{y} * row_bytes;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    for (int32_t c = 0; c < width; ++c) {
      if (mono && (c & 7) == 0 && src[c >> 3] == 0) {
        c += 7;  // eight pixels without ink
        continue;
      }
      int32_t x = slot->bitmap_left + c;
      if (x < 0 || x >= n) continue;
      bool on = mono ? ((src[c >> 3] >> (7 - (c & 7))) & 1) != 0 : src[c] >= 128;
      if (!on) continue;
      dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] & ~(0x80 >> (x & 7)));
      if (!ink.any) ink.top = y;
      ink.any = true;
      ink.right = std::max(ink.right, x);
    }
  }
}

}  // namespace

FontService::FontService() : state_(std::make_unique<State>()) {}

FontService::~FontService() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.start_lock);
    if (s.started && !s.joined) s.scan.join();
  }
  for (auto& [key, open] : s.faces) {
    if (open.face != nullptr) FT_Done_Face(open.face);  // its sizes go with it
  }
  if (s.library != nullptr) FT_Done_FreeType(s.library);
}

void FontService::StartScan(std::vector<FontAlias> aliases) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.start_lock);
  if (s.started) return;
  s.started = true;
  s.extra_aliases = std::move(aliases);
  s.scan = std::thread([&s] { s.Scan(); });
}

const std::vector<FontEntry>& FontService::Table() {
  state_->Join();
  return state_->table;
}

const std::vector<std::string>& FontService::ScanNotes() {
  state_->Join();
  return state_->notes;
}

bool FontService::LacksJapanese() {
  state_->Join();
  return state_->lacks_japanese;
}

std::string FontService::FamilyOf(int32_t font) {
  State& s = *state_;
  s.Join();
  if (font < 0 || static_cast<size_t>(font) >= s.entry_fonts.size()) return {};
  return s.families[static_cast<size_t>(s.entry_fonts[static_cast<size_t>(font)].family)].first;
}

bool FontService::FileOf(int32_t font, bool bold, std::string& path, int32_t& index) {
  State& s = *state_;
  s.Join();
  if (font < 0 || static_cast<size_t>(font) >= s.entry_fonts.size()) return false;
  const Family& f =
      s.families[static_cast<size_t>(s.entry_fonts[static_cast<size_t>(font)].family)];
  const FaceFile& file = bold && f.bold.score < 100000 ? f.bold : f.regular;
  path = file.path;
  index = file.index;
  return true;
}

char32_t FontService::CodePoint(uint16_t code) {
  state_->Join();
  return state_->code_points.empty() ? 0 : state_->code_points[code];
}

GlyphResult FontService::DrawGlyph(const GlyphRequest& request, uint8_t* cell, int32_t n,
                                   GlyphInk& ink) {
  State& s = *state_;
  s.Join();
  ink = GlyphInk{};
  if (request.font < 0 || static_cast<size_t>(request.font) >= s.entry_fonts.size()) {
    return GlyphResult::kNoFont;
  }
  char32_t code_point = s.code_points[request.code];
  const EntryFont& own = s.entry_fonts[static_cast<size_t>(request.font)];
  bool own_opens = s.Open(s.families[static_cast<size_t>(own.family)].regular) != nullptr;
  int32_t baseline = 0;
  FT_GlyphSlot slot = nullptr;
  if (code_point != 0 && own_opens) {
    slot = s.Render(own, request.bold, code_point, request.height, &baseline);
  }
  GlyphResult result = GlyphResult::kDrawn;
  if (slot == nullptr && s.fallback_entry >= 0 && s.fallback_entry != request.font) {
    const EntryFont& fallback = s.entry_fonts[static_cast<size_t>(s.fallback_entry)];
    bool fallback_opens = s.Open(s.families[static_cast<size_t>(fallback.family)].regular);
    if (!own_opens && !fallback_opens) return GlyphResult::kNoFont;
    if (code_point != 0 && fallback_opens) {
      slot = s.Render(fallback, request.bold, code_point, request.height, &baseline);
    }
    result = GlyphResult::kFallback;
  } else if (slot == nullptr && !own_opens) {
    return GlyphResult::kNoFont;
  }
  if (slot == nullptr) return GlyphResult::kMissing;
  BlitGlyph(slot, baseline, cell, n, ink);
  return result;
}
