// Fonts: the faces the text layers rasterise, read by FreeType, and the installed fonts found
// through fontconfig.
// Owns: opening a face (a file, or bytes kept in memory; a member of a collection by index),
// its pixel size and baseline, loading, emboldening and rendering one glyph into a coverage
// bitmap, the face's names and fixed pitch, matching an installed face by family, and the list
// of installed faces covering Japanese.
// Includes nothing of the engine but platform. Names are UTF-8 here; the callers convert.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsumugi::font {

// How opening a face ended.
enum class OpenResult { Ok, UnknownFormat, Failed };

// One rendered glyph: one coverage byte per pixel (0-255; a monochrome glyph has 0 or 255), rows
// top to bottom, `width` bytes apart; `left` and `top` as FreeType gives them (the bitmap's left
// edge from the pen, its top row above the baseline).
struct GlyphBitmap {
  int32_t width = 0;
  int32_t rows = 0;
  int32_t left = 0;
  int32_t top = 0;
  std::vector<uint8_t> coverage;
};

class Face {
 public:
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // Face `index` of a font file; null with the reason in *result.
  static std::unique_ptr<Face> openFile(const std::string& path, int32_t index, OpenResult* result);
  // Face `index` of font bytes kept in memory (shared: the face keeps them alive).
  static std::unique_ptr<Face> openMemory(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                          int32_t index, OpenResult* result);

  // FreeType's pixel size (width 0, height `size`). False when FreeType refuses (size < 1
  // included).
  bool setPixelSize(int32_t size);
  // ceil(ascender x y pixels per em / units per em) at the current size.
  int32_t baseline() const;
  // Loads the glyph of a Unicode character (through the face's character map), emboldens its
  // outline by `strength` (26.6 fixed point; 0 for none) and renders it: anti-aliased (no
  // embedded bitmaps, 8-bit coverage) or monochrome (default load, 1 bit per pixel). False when
  // FreeType fails; a character the face lacks renders its missing glyph.
  bool renderGlyph(uint32_t unicode, int32_t strength, bool antiAlias, GlyphBitmap* out) const;

  // The number of faces in the file (a collection has several).
  int32_t faceCount() const;
  // The family names in the face's name table (the Japanese name first where there is one),
  // else FreeType's family name.
  std::vector<std::string> familyNames() const;
  // Whether the face's data says it is fixed pitch: the post table's flag, or the PANOSE
  // proportion "monospaced" of a Latin text face.
  bool fixedPitch() const;

 private:
  struct Impl;
  explicit Face(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// An installed face: its file and the index of the face inside it.
struct InstalledFont {
  std::string file;
  int32_t index = 0;
};
// fontconfig's best match for a family (language Japanese, bold weight when `bold`): the face of
// that family when it is installed, else fontconfig's best Japanese face. None when no face at
// all is installed.
std::optional<InstalledFont> matchInstalled(std::string_view family, bool bold);

// An installed TrueType or OpenType face covering Japanese.
struct ListedFont {
  std::string name;  // its Japanese family name where it has one
  std::string file;
  int32_t index = 0;
};
// The installed faces covering Japanese, one per family name, in fontconfig's order.
std::vector<ListedFont> listJapaneseFonts();

}  // namespace tsumugi::font
