// The font layer on FreeType and fontconfig: opening faces from files and memory (and what
// opening something else answers), sizes, baselines, rendered glyphs in both modes, names and
// fixed pitch, matching installed families and listing the Japanese faces.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

#include "support/test_support.h"

namespace tsumugi::font {
namespace {

const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char* const kVlPGothic = "/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf";

// True when name appears anywhere in names; the order of the list is not checked here, only at the
// calls that look at front().
bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(Font, FilesAndMemory) {
  // result starts as Failed, so the Ok check below only passes if openFile writes the outcome it
  // reports.
  OpenResult result = OpenResult::Failed;
  auto face = Face::openFile(kIpaGothic, 0, &result);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(result, OpenResult::Ok);
  // With one face in the file, index 5 at the end names no face and must give null.
  EXPECT_EQ(face->faceCount(), 1);
  const auto names = face->familyNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "IPAゴシック");  // the Japanese name first
  EXPECT_TRUE(contains(names, "IPAGothic"));
  EXPECT_TRUE(face->fixedPitch());

  // A pixel size of 0 is refused; 26 is then set, and the baseline and every rendered glyph below
  // depend on it.
  EXPECT_FALSE(face->setPixelSize(0));
  ASSERT_TRUE(face->setPixelSize(26));
  EXPECT_EQ(face->baseline(), 23);  // ceil(ascender x 26 / units per em)
  // The same glyph is drawn with the flag true and false: the first must have some partial
  // coverage, the second only 0 or 255.
  GlyphBitmap aa, mono;
  ASSERT_TRUE(face->renderGlyph(U'あ', 0, true, &aa));
  ASSERT_TRUE(face->renderGlyph(U'あ', 0, false, &mono));
  // One coverage byte per pixel, rows packed without padding, so the size is width times rows.
  EXPECT_EQ(aa.coverage.size(), static_cast<size_t>(aa.width * aa.rows));
  EXPECT_TRUE(std::any_of(aa.coverage.begin(), aa.coverage.end(),
                          [](uint8_t c) { return c != 0 && c != 255; }));
  EXPECT_TRUE(std::all_of(mono.coverage.begin(), mono.coverage.end(),
                          [](uint8_t c) { return c == 0 || c == 255; }));
  GlyphBitmap bold;
  // A non-zero second argument, compared with the 0 used above, must never make the bitmap
  // narrower.
  ASSERT_TRUE(face->renderGlyph(U'あ', 37, true, &bold));
  EXPECT_GE(bold.width, aa.width);

  const std::string data = test::readBinary(kVlPGothic);
  // The font bytes are handed over as a shared_ptr to a const vector copied from the file read as
  // binary.
  auto memory = Face::openMemory(
      std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end()), 0, &result);
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(contains(memory->familyNames(), "VL PGothic"));
  EXPECT_FALSE(memory->fixedPitch());

  // For bytes that are no font only "not Ok" is required, while a missing file must give Failed
  // exactly.
  const std::string junk = "this is not a font at all, not even close to one";
  EXPECT_EQ(Face::openMemory(std::make_shared<const std::vector<uint8_t>>(junk.begin(), junk.end()),
                             0, &result),
            nullptr);
  EXPECT_NE(result, OpenResult::Ok);
  EXPECT_EQ(Face::openFile("/nonexistent/font.ttf", 0, &result), nullptr);
  EXPECT_EQ(result, OpenResult::Failed);
  EXPECT_EQ(Face::openFile(kIpaGothic, 5, &result), nullptr);  // no such face
}

TEST(Font, InstalledFaces) {
  // The family names of the face fontconfig matched.
  auto matched = [](std::string_view family, bool bold) {
    // A family fontconfig cannot match, or a face that fails to open, yields an empty list, so
    // contains() then simply fails the check.
    const auto found = matchInstalled(family, bold);
    OpenResult result = OpenResult::Failed;
    const auto face = found ? Face::openFile(found->file, found->index, &result) : nullptr;
    return face ? face->familyNames() : std::vector<std::string>{};
  };
  EXPECT_TRUE(contains(matched("IPAGothic", false), "IPAGothic"));
  // A Japanese family name with bold asked for still resolves to a face whose names include the
  // Latin family.
  EXPECT_TRUE(contains(matched("VL ゴシック", true), "VL Gothic"));
  EXPECT_TRUE(contains(matched("VL PGothic", false), "VL PGothic"));
  // An unknown family still yields a value, and its first family name must contain "ゴシック".
  const auto unknown = matchInstalled("NoSuchFace", false);
  ASSERT_TRUE(unknown.has_value());  // the best Japanese face
  OpenResult result = OpenResult::Failed;
  const auto face = Face::openFile(unknown->file, unknown->index, &result);
  ASSERT_NE(face, nullptr);
  EXPECT_NE(face->familyNames().front().find("ゴシック"), std::string::npos);

  std::vector<std::string> names;
  for (const ListedFont& f : listJapaneseFonts()) names.push_back(f.name);
  EXPECT_TRUE(contains(names, "IPAゴシック"));
  EXPECT_TRUE(contains(names, "VL Pゴシック"));
  EXPECT_FALSE(contains(names, "DejaVu Sans"));
  // std::unique on the sorted copy returns end only when no two neighbours are equal, so every
  // listed name is distinct.
  std::vector<std::string> unique = names;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());  // one per family
}

}  // namespace
}  // namespace tsumugi::font
