// The glyph layers: real glyphs of the installed Japanese fonts against FreeType's own
// rendering, the font resolution table (loose file, archived and registered fonts, installed
// families, unknown names, a collection made here) with its error reports, the layer's textures
// and quads, and the font commands.
#include "text/glyph_layer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "persist/archive.h"
#include "persist/settings.h"
#include "support/archive_fixture.h"
#include "support/command_helpers.h"
#include "support/engine_fixture.h"
#include "text/fonts.h"

namespace tsumugi {
namespace {

using test::sj;

// These fonts are read by absolute path. The rasterising, resolution and layer tests all depend on
// both files being present at these locations.
const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// --- real glyphs ----------------------------------------------------------------------------

// FreeType's own bitmap of a character, as the layer asks for it (coverage per pixel), and the
// baseline offset.
struct Reference {
  // baseline is the face's ascender converted from font units to pixels at the requested size and
  // rounded up; the test expects layer.baseline() to equal it.
  int32_t width = 0, rows = 0, left = 0, top = 0, baseline = 0;
  std::vector<uint8_t> coverage;
};
// Builds the reference independently of the layer. Each call opens a fresh FreeType library and
// face, loads the outline, emboldens it by a fixed strength when bold is set, and renders it to
// 8-bit coverage.
Reference freetypeGlyph(const char* file, int32_t size, bool bold, uint32_t unicode) {
  Reference r;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, file, 0, &face), 0);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), 0);
  // Example: an ascender of 880 in a 1000-unit em at 26 pixels per em gives 22.88, which rounds up
  // to 23.
  r.baseline = static_cast<int32_t>(std::ceil(static_cast<double>(face->ascender) *
                                              face->size->metrics.y_ppem / face->units_per_EM));
  // FT_LOAD_NO_BITMAP keeps the glyph as an outline, which FT_Outline_Embolden needs; an embedded
  // bitmap strike would leave no outline to embolden.
  EXPECT_EQ(FT_Load_Char(face, unicode, FT_LOAD_NO_BITMAP), 0);
  if (bold) FT_Outline_Embolden(&face->glyph->outline, 37);
  EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
  const FT_Bitmap& b = face->glyph->bitmap;
  r.width = static_cast<int32_t>(b.width);
  r.rows = static_cast<int32_t>(b.rows);
  r.left = face->glyph->bitmap_left;
  r.top = face->glyph->bitmap_top;
  for (int32_t y = 0; y < r.rows; ++y)
    for (int32_t x = 0; x < r.width; ++x) r.coverage.push_back(b.buffer[y * b.pitch + x]);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return r;
}

class GlyphLayerTest : public test::CommandTest {};

// Styles 16 and 17 differ only in bit 0, which the test reads as bold (b). Sizes 26 and 28
// exercise both texture edges.
TEST_F(GlyphLayerTest, RealGlyphsMatchFreeType) {
  struct Case {
    const char* file;
    int32_t style, size;
  };
  const Case cases[] = {
      {kIpaGothic, 16, 26}, {kIpaGothic, 17, 28}, {kVlGothic, 16, 26}, {kVlGothic, 17, 28}};
  const std::string text = sj("あ漢A");
  for (const Case& c : cases) {
    GlyphLayer layer;
    ASSERT_TRUE(layer.create(c.file, c.size, c.style, 0));
    ASSERT_NE(layer.face(), nullptr) << c.file;
    const int32_t e = layer.edge(), b = c.style & 1;
    // The edge is the power of two covering size plus bold plus 4: 26 + 0 + 4 = 30 gives 32, and
    // 28 + 1 + 4 = 33 gives 64.
    EXPECT_EQ(e, c.size == 26 ? 32 : 64);
    // Walks the Shift-JIS text one character at a time: あ and 漢 take two bytes each, A takes one.
    for (size_t i = 0; i < text.size(); i += sjis::charLength(text, i)) {
      const bool wide = sjis::charLength(text, i) == 2;
      // A two-byte character's code is lead << 8 | trail; for example, あ is 0x82 0xA0, giving code
      // 0x82A0. A single byte is its own code and, for A, also its Unicode value.
      const uint16_t code = wide ? static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8 |
                                                         static_cast<uint8_t>(text[i + 1]))
                                 : static_cast<uint8_t>(text[i]);
      // FreeType is queried by Unicode, so the CP932 pair is converted for the reference while the
      // layer receives the raw code.
      const uint32_t unicode =
          wide ? cp932ToUnicode(static_cast<uint8_t>(text[i]), static_cast<uint8_t>(text[i + 1]))
               : code;
      std::vector<uint32_t> pixels(static_cast<size_t>(e * e), 0);
      ASSERT_TRUE(layer.rasteriseCode(
          code, {.pixels = pixels.data(), .width = e, .height = e, .stride = e}));
      const Reference r = freetypeGlyph(c.file, c.size, b != 0, unicode);
      EXPECT_EQ(layer.baseline(), r.baseline);
      // This is where the layer must place FreeType's bitmap: bitmap_left across and baseline
      // minus bitmap_top down, both shifted one further when bold. Example: baseline 23, top 20
      // and bold give row 4.
      const int32_t x0 = r.left + b, y0 = r.baseline + b - r.top;
      int mismatches = 0;
      for (int32_t y = 0; y < e; ++y) {
        for (int32_t x = 0; x < e; ++x) {
          const int32_t gx = x - x0, gy = y - y0;
          const uint32_t want = gx >= 0 && gy >= 0 && gx < r.width && gy < r.rows
                                    ? r.coverage[static_cast<size_t>(gy * r.width + gx)]
                                    : 0;
          const uint32_t got = pixels[static_cast<size_t>(y * e + x)];
          // A texel matches when its alpha byte equals FreeType's coverage and, if covered, its
          // colour bits are white; uncovered texels are checked for zero alpha only.
          if ((got >> 24) != want || (want != 0 && (got & 0xFFFFFF) != 0xFFFFFF)) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0) << c.file << " style " << c.style << " char " << i;
    }
  }
}

// --- resolution -----------------------------------------------------------------------------

uint32_t be32(const std::string& s, size_t at) {
  // Reads a big-endian 32-bit value, the byte order of the sfnt and collection fields used here.
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 |
         static_cast<uint8_t>(s[at + 3]);
}
void put32(std::string& s, size_t at, uint32_t v) {
  // Writes v big-endian over four existing bytes of s, so s must already be long enough.
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A font collection of two single fonts: the header, both table directories with their offsets
// moved, then each font's tables.
std::string makeCollection(const std::string& a, const std::string& b) {
  const std::string fonts[2] = {a, b};
  size_t dirSize[2];
  for (int f = 0; f < 2; ++f) {
    // numTables sits big-endian at bytes 4 and 5 of a single font. Its table directory is the
    // 12-byte header plus 16 bytes per table record, so 17 tables give 284 bytes.
    const uint32_t tables =
        static_cast<uint8_t>(fonts[f][4]) << 8 | static_cast<uint8_t>(fonts[f][5]);
    dirSize[f] = 12 + 16 * tables;
  }
  // The 20-byte collection header holds the tag, version 1.0, the font count 2, then each
  // directory's offset; the first directory follows the header directly.
  std::string out(20, '\0');
  out.replace(0, 4, "ttcf");
  put32(out, 4, 0x00010000);
  put32(out, 8, 2);
  put32(out, 12, 20);
  put32(out, 16, static_cast<uint32_t>(20 + dirSize[0]));
  // The directories are copied whole, then only their offset fields are rewritten. Checksums and
  // lengths stay valid because each table's bytes are copied unchanged.
  std::string dirs[2] = {fonts[0].substr(0, dirSize[0]), fonts[1].substr(0, dirSize[1])};
  std::string data;
  const size_t dataStart = 20 + dirSize[0] + dirSize[1];
  for (int f = 0; f < 2; ++f) {
    // Each table record starts at t, with its offset at t + 8 and its length at t + 12 in the
    // original font.
    for (size_t t = 12; t < dirSize[f]; t += 16) {
      const uint32_t offset = be32(fonts[f], t + 8), length = be32(fonts[f], t + 12);
      while (data.size() % 4 != 0) data.push_back('\0');
      put32(dirs[f], t + 8, static_cast<uint32_t>(dataStart + data.size()));
      data += fonts[f].substr(offset, length);
    }
  }
  return out + dirs[0] + dirs[1] + data;
}

TEST_F(GlyphLayerTest, ResolutionTable) {
  const std::string ipa = test::readBinary(kIpaGothic), vl = test::readBinary(kVlGothic);
  ASSERT_FALSE(ipa.empty());
  ASSERT_FALSE(vl.empty());
  dir.write("loose.ttf", ipa);
  // Together with the loose copy, this archive holds a single font and a two-face collection,
  // which loadArchives makes reachable by name.
  dir.write("arc0.dat", test::buildDataArchive(
                            {{"font/vl.ttf", vl}, {"font/pair.ttc", makeCollection(ipa, vl)}}));
  loadArchives();

  struct Case {
    const char* what;
    std::string name;  // Shift-JIS
    FontSource source;
    const char* family;  // one of the face's family names (UTF-8)
  };
  // Every case opens its font at size 26 without bold. It checks where the name was found and that
  // the expected family is among the face's names.
  auto check = [](const Case& c) {
    FontSource source = FontSource::None;
    const auto face = openFont(c.name, 26, false, &source);
    ASSERT_NE(face, nullptr) << c.what;
    EXPECT_EQ(source, c.source) << c.what;
    EXPECT_TRUE(contains(face->familyNames(), c.family)) << c.what;
  };
  const Case installed[] = {
      {"a loose file in the program folder", "loose.ttf", FontSource::File, "IPAGothic"},
      {"an installed Japanese family name", sj("IPAゴシック"), FontSource::Installed, "IPAGothic"},
      {"an installed English family name", "VL Gothic", FontSource::Installed, "VL Gothic"},
  };
  for (const Case& c : installed) check(c);

  // Registrations come before the installed faces.
  ASSERT_TRUE(registerFontFile("font/pair.ttc"));
  // Registering a collection registers each of its faces.
  EXPECT_EQ(fontRegistrationCount(), 2);  // one per face
  // The collection's faces resolve as Registered under both Japanese and English names, ahead of
  // the installed families with those names. A loose file still takes precedence over both.
  const Case registered[] = {
      {"the second face of a registered collection", sj("VL ゴシック"), FontSource::Registered,
       "VL Gothic"},
      {"the first face of it by its English name", "IPAGothic", FontSource::Registered,
       "IPAGothic"},
      {"a loose file still comes first", "loose.ttf", FontSource::File, "IPAGothic"},
  };
  for (const Case& c : registered) check(c);
  // An unknown name: fontconfig's best Japanese face.
  FontSource source = FontSource::None;
  const auto face = openFont("NoSuchFace", 26, false, &source);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(source, FontSource::Installed);
  const auto names = face->familyNames();
  EXPECT_TRUE(contains(names, "IPAGothic") || contains(names, "IPAPGothic") ||
              contains(names, "VL Gothic") || contains(names, "VL PGothic"))
      << names.front();
  EXPECT_TRUE(reportLines().empty());

  // An archived single font registers under its names; a registration past the ninth is kept.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(registerFontFile("font/vl.ttf"));
  EXPECT_EQ(fontRegistrationCount(), 12);
}

TEST_F(GlyphLayerTest, ResolutionErrors) {
  dir.write("junk.ttf", "this is not a font at all, not even close to one");
  dir.write("loose.ttf", test::readBinary(kIpaGothic));
  // An unparsable file and sizes 0 and -3 are all refused. Each leaves one report line naming the
  // failing FreeType step and the file, plus the size for size failures.
  EXPECT_EQ(openFont("junk.ttf", 26, false), nullptr);
  EXPECT_EQ(openFont("loose.ttf", 0, false), nullptr);  // no division by zero, no face
  EXPECT_EQ(openFont("loose.ttf", -3, false), nullptr);
  // Failed registrations report a number and the file name: 1 for the missing file, 2 for the
  // unparsable one. Neither adds to the count.
  EXPECT_FALSE(registerFontFile("missing.ttf"));
  EXPECT_FALSE(registerFontFile("junk.ttf"));
  EXPECT_EQ(fontRegistrationCount(), 0);
  const test::Strings lines = reportLines();
  // Only the first three lines and the last have fixed positions; the missing-file line is
  // searched for anywhere.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "FT_Err_Unknown_File_Format junk.ttf");
  EXPECT_EQ(lines[1], "FT_Set_Pixel_Sizes loose.ttf,0");
  EXPECT_EQ(lines[2], "FT_Set_Pixel_Sizes loose.ttf,-3");
  EXPECT_EQ(lines.back(), "2,junk.ttf");
  EXPECT_TRUE(std::find(lines.begin(), lines.end(), "1,missing.ttf") != lines.end());
}

// --- the layer ------------------------------------------------------------------------------

TEST_F(GlyphLayerTest, FontSizeAndBoldChangesRederiveTheEdge) {
  GlyphLayer layer;
  ASSERT_TRUE(layer.create(kIpaGothic, 26, 16, 4));
  // setFont recomputes the edge and baseline from the size and bold bit: plain 26 gives edge 32,
  // while bold 28 gives 64 and a larger baseline.
  EXPECT_EQ(layer.edge(), 32);
  const int32_t baseline26 = layer.baseline();
  layer.setFont(kIpaGothic, 28, 17);
  EXPECT_EQ(layer.edge(), 64);
  EXPECT_GT(layer.baseline(), baseline26);
  layer.setFont(kVlGothic, 28, 17);
  ASSERT_NE(layer.face(), nullptr);
  EXPECT_TRUE(contains(layer.face()->familyNames(), "VL Gothic"));
  layer.setFont(kVlGothic, 0, 17);  // refused by FreeType: no face until another size
  EXPECT_EQ(layer.face(), nullptr);
  std::vector<uint32_t> pixels(64 * 64, 0);
  // Without a face, rasteriseCode fails instead of drawing. The next valid size loads a face
  // again, and the size-0 refusal remains the only report.
  EXPECT_FALSE(
      layer.rasteriseCode('A', {.pixels = pixels.data(), .width = 64, .height = 64, .stride = 64}));
  layer.setFont(kVlGothic, 20, 16);
  EXPECT_NE(layer.face(), nullptr);
  EXPECT_EQ(reportLines(), (test::Strings{"FT_Set_Pixel_Sizes " + std::string(kVlGothic) + ",0"}));
}

TEST_F(GlyphLayerTest, QuadsFollowCellsWindowAndOutline) {
  GlyphLayer layer;
  ASSERT_TRUE(layer.create(kIpaGothic, 26, 4 | 1, 8));  // outline 1, bold: inset 2.5
  layer.windowX = 8;
  layer.windowY = 16;
  layer.setChar(0, 0, 0x82, 0xA0);   // あ
  layer.setChar(27, 0, 0x81, 0x40);  // the full-width space is not placed
  layer.setChar(27, 0, 0, 0);        // nor code 0
  layer.setChar(54, 28, 0, 'A');
  // Of the four setChar calls, only あ and A are placed, so they occupy quads 0 and 1.
  ASSERT_EQ(layer.total, 2);
  const auto& q = *layer.quad(1);
  // A quad's top-left is the cell plus the window offset, moved up and left by the inset. For A
  // this gives 54 + 8 - 2.5 = 59.5 and 28 + 16 - 2.5 = 41.5.
  EXPECT_EQ(q[0].x, 54 + 8 - 2.5f);
  EXPECT_EQ(q[0].y, 28 + 16 - 2.5f);
  EXPECT_EQ(q[3].x, q[0].x + 32);  // E: 26 + 1 + 4 = 31 -> 32
  // The far corner maps to texture coordinate 1 on both axes, so each quad spans its whole glyph
  // texture.
  EXPECT_EQ(q[3].u, 1.0f);
  EXPECT_EQ(q[2].v, 1.0f);
  EXPECT_EQ(q[0].diffuse, kCharShown);
  // move shifts every placed quad: A by 3 across, and あ by -4 down, giving 16 - 4 - 2.5 = 9.5.
  layer.move(3, -4);
  EXPECT_EQ(layer.quad(1)->at(0).x, 54 + 8 + 3 - 2.5f);
  EXPECT_EQ(layer.quad(0)->at(0).y, 16 - 4 - 2.5f);
  // Without a device the characters are placed but have no texture.
  EXPECT_EQ(layer.texture(0), nullptr);
}

// --- commands -------------------------------------------------------------------------------

TEST_F(GlyphLayerTest, FontCommandsKeepCurrentAndSetting) {
  Settings& s = settings();
  // Each colour command takes the current value first and the setting second; -1 leaves that value
  // unchanged in either position.
  run("setFontColor", "-1,0xFF0000");
  EXPECT_EQ(s.current.FontColor1, 0xFFFFFF);  // the old setting
  EXPECT_EQ(s.FontColor1, 0xFF0000);
  run("setFontColor2", "0x00FF00,-1");
  EXPECT_EQ(s.current.FontColor2, 0x00FF00);
  EXPECT_EQ(s.FontColor2, 0xFFFFFF);
  run("setFontColor3", "5,6");
  EXPECT_EQ(s.current.FontColor3, 5);
  EXPECT_EQ(s.FontColor3, 6);

  // The current style stays at 30 while the setting becomes 17, which getFontStyle returns. The
  // Default forms set both at once.
  run("setFontStyle", "-1,17");
  EXPECT_EQ(s.current.FontStyle, 30);
  run("getFontStyle", "%0");
  EXPECT_EQ(intVar(0), 17);
  run("setFontStyleDefault", "3");
  run("getFontStyleDefault", "%0");
  EXPECT_EQ(intVar(0), 3);
  EXPECT_EQ(s.current.FontStyle, 3);
  EXPECT_EQ(s.FontStyle, 3);

  // An empty first name leaves the current file as it was, like -1 for numbers.
  runUtf8("setFontFile", "\"\",\"VL Gothic\"");
  EXPECT_EQ(s.current.FontFile, Settings::defaultFontFile());  // the setting before it changed
  run("getFontFile", "$0");
  EXPECT_EQ(strVar(0), "VL Gothic");
  runUtf8("setFontFileDefault", "\"IPAゴシック\"");
  run("getFontFileDefault", "$0");
  // The name given through runUtf8 is stored as Shift-JIS, so it compares equal to sj(...).
  EXPECT_EQ(strVar(0), sj("IPAゴシック"));
  EXPECT_EQ(s.current.FontFile, sj("IPAゴシック"));
  EXPECT_EQ(s.FontFile, sj("IPAゴシック"));
  // A long name is cut to 255 bytes at a character boundary.
  std::string longName = "a";
  for (int i = 0; i < 200; ++i) longName += sj("あ");
  strVar(2) = longName;
  run("setFontFileDefault", "$2");
  EXPECT_EQ(s.FontFile.size(), 255u);
  EXPECT_EQ(s.FontFile, longName.substr(0, 255));
  EXPECT_TRUE(reportLines().empty());
}

TEST_F(GlyphLayerTest, ColoursAndStyleReachTheMessageLayers) {
  // setMessCreate creates the main and ruby glyph layers; the colour and style commands then reach
  // both.
  run("setMessCreate", "10,10");
  GlyphLayer* main = glyphLayer(TextLayerId::Main);
  GlyphLayer* ruby = glyphLayer(TextLayerId::Ruby);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(ruby, nullptr);
  run("setFontColor", "0x102030,-1");
  EXPECT_EQ(main->colour(0), 0x102030u);
  EXPECT_EQ(ruby->colour(0), 0x102030u);
  // Style 21 is bits 16, 4 and 1. The ruby layer keeps 5, dropping bit 16, while the main layer
  // gets outline 1 and edge 32.
  run("setFontStyle", "21,-1");
  EXPECT_EQ(main->fontStyle(), 21);
  EXPECT_EQ(ruby->fontStyle(), 5);  // anti-aliasing cut from the ruby layer at scale 1
  EXPECT_EQ(main->style().outline, 1);
  EXPECT_EQ(ruby->style().antiAlias, 0);
  EXPECT_EQ(main->edge(), 32);
  EXPECT_EQ(ruby->fontSize(), 13);
}

TEST_F(GlyphLayerTest, InstalledFontList) {
  // The first argument selects the list: 0 counts all listed families, 2 counts only fixed-pitch
  // ones. Names come back by index in Shift-JIS and are converted to UTF-8 for comparison.
  run("getFontListNum", "0,%0");
  const int32_t all = intVar(0);
  ASSERT_GE(all, 2);
  std::vector<std::string> names;
  for (int32_t i = 0; i < all; ++i) {
    run("getFontListStr", std::to_string(i) + ",$1");
    names.push_back(sjisToUtf8(strVar(1)));
  }
  EXPECT_TRUE(contains(names, "IPAゴシック")) << names.front();
  EXPECT_TRUE(contains(names, "VL ゴシック"));
  EXPECT_FALSE(contains(names, "DejaVu Sans"));  // no Japanese
  // Fixed pitch by the face's data: IPAGothic and VL Gothic are, their proportional siblings
  // are not.
  run("getFontListNum", "2,%0");
  std::vector<std::string> fixed;
  for (int32_t i = 0; i < intVar(0); ++i) {
    run("getFontListStr", std::to_string(i) + ",$1");
    fixed.push_back(sjisToUtf8(strVar(1)));
  }
  // The fixed-pitch list is strictly smaller because the proportional IPA and VL families are
  // excluded.
  EXPECT_LT(fixed.size(), names.size());
  EXPECT_TRUE(contains(fixed, "IPAゴシック"));
  EXPECT_TRUE(contains(fixed, "VL ゴシック"));
  EXPECT_FALSE(contains(fixed, "IPA Pゴシック"));
  EXPECT_FALSE(contains(fixed, "VL Pゴシック"));
  // Past the list: reported, the variable unchanged.
  strVar(1) = "kept";
  // An index equal to the count, and -1, each report the range message once and leave the variable
  // untouched.
  run("getFontListStr", std::to_string(intVar(0)) + ",$1");
  run("getFontListStr", "-1,$1");
  EXPECT_EQ(strVar(1), "kept");
  EXPECT_EQ(reportLines(),
            (test::Strings{"リストの範囲を超えています", "リストの範囲を超えています"}));
}

}  // namespace
}  // namespace tsumugi
