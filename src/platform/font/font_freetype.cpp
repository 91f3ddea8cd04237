// Fonts on FreeType and fontconfig.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <set>

#include "core/convert/convert.h"
#include "platform/font.h"

namespace tsumugi::font {

namespace {

// One FreeType library for the process (main thread only); kept until exit.
FT_Library library() {
  // Initialised once on first call; if FT_Init_FreeType fails the handle stays null for the rest
  // of the process and is never retried, so every opener checks for null.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Only an unknown file format gets its own result; every other FreeType error, including a missing
// library, becomes Failed.
OpenResult resultOf(FT_Error error) {
  if (error == 0) return OpenResult::Ok;
  return error == FT_Err_Unknown_File_Format ? OpenResult::UnknownFormat : OpenResult::Failed;
}

// A UTF-16BE name record as UTF-8.
std::string utf16beToUtf8(const FT_Byte* bytes, FT_UInt length) {
  // Bytes are paired big-endian, high byte first: 0x30 0x42 gives U+3042. An odd trailing byte is
  // dropped, so length 5 yields two units.
  std::u16string units;
  for (FT_UInt i = 0; i + 1 < length; i += 2)
    units.push_back(static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1]));
  return utf16ToUtf8(units);
}

}  // namespace

// The destructor body frees the face before the members are destroyed, so a memory face is closed
// while its bytes are still held; FreeType reads a memory face from the caller's buffer.
struct Face::Impl {
  FT_Face face = nullptr;
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // memory faces
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

Face::Face(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Face::~Face() = default;

std::unique_ptr<Face> Face::openFile(const std::string& path, int32_t index, OpenResult* result) {
  auto impl = std::make_unique<Impl>();
  FT_Library lib = library();
  // A missing library reports Invalid_Library_Handle, which resultOf turns into Failed.
  const FT_Error error = lib == nullptr ? FT_Err_Invalid_Library_Handle
                                        : FT_New_Face(lib, path.c_str(), index, &impl->face);
  *result = resultOf(error);
  if (error != 0) {
    // Cleared so ~Impl does not pass a handle from a failed open to FT_Done_Face.
    impl->face = nullptr;
    return nullptr;
  }
  return std::unique_ptr<Face>(new Face(std::move(impl)));
}

std::unique_ptr<Face> Face::openMemory(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                       int32_t index, OpenResult* result) {
  auto impl = std::make_unique<Impl>();
  // The bytes move into the Impl before opening, so the buffer FreeType reads lives exactly as
  // long as the face; null bytes give Failed.
  impl->bytes = std::move(bytes);
  FT_Library lib = library();
  const FT_Error error =
      lib == nullptr || !impl->bytes
          ? FT_Err_Invalid_Library_Handle
          : FT_New_Memory_Face(lib, impl->bytes->data(), static_cast<FT_Long>(impl->bytes->size()),
                               index, &impl->face);
  *result = resultOf(error);
  if (error != 0) {
    impl->face = nullptr;
    return nullptr;
  }
  return std::unique_ptr<Face>(new Face(std::move(impl)));
}

bool Face::setPixelSize(int32_t size) {
  // Sizes below 1 are refused here without calling FreeType.
  if (size < 1) return false;
  return FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(size)) == 0;
}

int32_t Face::baseline() const {
  const FT_Face f = impl_->face;
  // With no size set yet or zero units per em there is nothing to scale, so the baseline is 0
  // rather than a division by zero.
  if (f->size == nullptr || f->units_per_EM == 0) return 0;
  const int64_t n = int64_t{f->ascender} * f->size->metrics.y_ppem;
  const int64_t d = f->units_per_EM;
  // Rounds toward +infinity for both signs. Ascender 880, 24 ppem, 1000 units: (21120 + 999) /
  // 1000 = 22. For n = -21120 truncation gives -21, which is ceil(-21.12).
  return static_cast<int32_t>(n >= 0 ? (n + d - 1) / d : -((-n) / d));
}

bool Face::renderGlyph(uint32_t unicode, int32_t strength, bool antiAlias, GlyphBitmap* out) const {
  const FT_Face f = impl_->face;
  // A character missing from the character map gets glyph index 0, the face's missing glyph.
  const FT_UInt glyph = FT_Get_Char_Index(f, unicode);
  // Anti-aliasing skips embedded bitmaps so an outline is loaded and can be emboldened. The
  // default load may bring in a bitmap glyph, which the format check below leaves unemboldened.
  const FT_Int32 flags = antiAlias ? FT_LOAD_NO_BITMAP : FT_LOAD_DEFAULT;
  if (FT_Load_Glyph(f, glyph, flags) != 0) return false;
  FT_GlyphSlot slot = f->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && strength != 0)
    FT_Outline_Embolden(&slot->outline, strength);
  if (FT_Render_Glyph(slot, antiAlias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
    return false;
  const FT_Bitmap& b = slot->bitmap;
  out->width = static_cast<int32_t>(b.width);
  out->rows = static_cast<int32_t>(b.rows);
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  // Zero-filled first, so a pixel mode that is not copied below still yields a blank bitmap of the
  // right size.
  out->coverage.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->rows), 0);
  // One byte of coverage per pixel: 1-bit rows widened to 0 or 255, 8-bit rows copied; other
  // modes leave the coverage 0.
  const bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
  // A zero-width glyph, such as a space, succeeds with empty coverage.
  if (out->width <= 0 || (!mono && b.pixel_mode != FT_PIXEL_MODE_GRAY)) return true;
  for (int32_t y = 0; y < out->rows; ++y) {
    const uint8_t* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
    uint8_t* dst = out->coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width);
    if (mono) {
      // Bit 7 of each byte is the leftmost pixel. For x = 10 the code reads byte 1 with mask 0x80
      // >> 2 = 0x20.
      for (int32_t x = 0; x < out->width; ++x) dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
      std::memcpy(dst, row, static_cast<size_t>(out->width));
    }
  }
  return true;
}

int32_t Face::faceCount() const {
  return static_cast<int32_t>(impl_->face->num_faces);
}

std::vector<std::string> Face::familyNames() const {
  const FT_Face f = impl_->face;
  std::vector<std::string> japanese, others;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(f);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    // Only family-name records (name ID 1) are kept.
    if (FT_Get_Sfnt_Name(f, i, &name) != 0 || name.name_id != TT_NAME_ID_FONT_FAMILY) continue;
    // Only Windows Unicode BMP records are read, which are UTF-16BE, so utf16beToUtf8 applies.
    if (name.platform_id != TT_PLATFORM_MICROSOFT || name.encoding_id != TT_MS_ID_UNICODE_CS)
      continue;
    std::string utf8 = utf16beToUtf8(name.string, name.string_len);
    auto& list = name.language_id == TT_MS_LANGID_JAPANESE_JAPAN ? japanese : others;
    // Duplicates are dropped within each language list.
    if (std::find(list.begin(), list.end(), utf8) == list.end()) list.push_back(std::move(utf8));
  }
  japanese.insert(japanese.end(), others.begin(), others.end());
  // Used only when no Windows family record qualified.
  if (japanese.empty() && f->family_name != nullptr) japanese.emplace_back(f->family_name);
  return japanese;
}

bool Face::fixedPitch() const {
  if (FT_IS_FIXED_WIDTH(impl_->face)) return true;  // the post table's isFixedPitch
  // A Latin text face whose PANOSE proportion is "monospaced" (Japanese fixed-pitch faces mark
  // it there: their kana and kanji are twice as wide as their Latin letters).
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(impl_->face, FT_SFNT_OS2));
  // PANOSE byte 0 value 2 is Latin Text and byte 3 value 9 is monospaced proportion.
  return os2 != nullptr && os2->panose[0] == 2 && os2->panose[3] == 9;
}

std::optional<InstalledFont> matchInstalled(std::string_view family, bool bold) {
  if (FcInit() == FcFalse) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  const std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  // Configuration and default substitutions must be applied to the pattern before FcFontMatch.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::optional<InstalledFont> found;
  FcChar8* file = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // The file string belongs to the match, so it is copied into the InstalledFont before the
    // match is destroyed below.
    found = InstalledFont{reinterpret_cast<const char*>(file), index};
  }
  if (match != nullptr) FcPatternDestroy(match);
  return found;
}

std::vector<ListedFont> listJapaneseFonts() {
  std::vector<ListedFont> list;
  if (FcInit() == FcFalse) return list;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcObjectSet* objects =
      FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_FONTFORMAT, nullptr);
  // The object set limits each listed pattern to the properties read below.
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set == nullptr) return list;
  std::set<std::string> seen;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* format = nullptr;
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    const std::string fmt = reinterpret_cast<const char*>(format);
    // fontconfig reports OpenType fonts with PostScript outlines as "CFF".
    if (fmt != "TrueType" && fmt != "CFF") continue;  // TrueType and OpenType outlines
    std::string name;
    FcChar8* family = nullptr;
    // The first family is the fallback, and a Japanese-tagged one replaces it and ends the search.
    // For families "Foo Gothic" (en) and a Japanese name (ja), k = 0 picks "Foo Gothic" and k = 1
    // replaces it.
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      FcChar8* lang = nullptr;
      const bool ja = FcPatternGetString(p, FC_FAMILYLANG, k, &lang) == FcResultMatch &&
                      std::strcmp(reinterpret_cast<const char*>(lang), "ja") == 0;
      if (k == 0 || ja) name = reinterpret_cast<const char*>(family);
      if (ja) break;
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (name.empty() || FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // Names are deduplicated, so the first face in fontconfig's order wins for each name.
    if (!seen.insert(name).second) continue;
    list.push_back({name, reinterpret_cast<const char*>(file), index});
  }
  // The strings were copied into the list, so the set can go.
  FcFontSetDestroy(set);
  return list;
}

}  // namespace tsumugi::font
