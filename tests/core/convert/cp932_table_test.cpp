// The generated code page 932 tables: the points the engine relies on, and that every character
// survives a trip to UTF-16 and back unless Microsoft's mapping gives its unit to another code.
#include <gtest/gtest.h>

#include <set>

#include "core/convert/convert.h"

namespace tsumugi {
namespace {

struct ForwardPoint {
  uint8_t lead;  // 0 for a single byte
  uint8_t trail;
  uint16_t unit;
};

TEST(Cp932TableTest, PinnedForwardPoints) {
  const ForwardPoint points[] = {
      {0, 0x5C, 0x005C},    {0, 0x7E, 0x007E},    {0, 0x41, 0x0041},    {0, 0x80, 0x0000},
      {0, 0xA0, 0x0000},    {0, 0xA1, 0xFF61},    {0, 0xDF, 0xFF9F},    {0, 0xFD, 0x0000},
      {0, 0x82, 0x0000},  // a lead byte on its own
      {0x81, 0x40, 0x3000}, {0x81, 0x60, 0xFF5E}, {0x81, 0x5C, 0x2015}, {0x82, 0xA0, 0x3042},
      {0x83, 0x5C, 0x30BD}, {0x87, 0x40, 0x2460}, {0x87, 0x90, 0x2252}, {0x88, 0x9F, 0x4E9C},
      {0xED, 0x40, 0x7E8A}, {0xEE, 0xEF, 0x2170}, {0xF0, 0x40, 0xE000}, {0xF9, 0xFC, 0xE757},
      {0xFA, 0x40, 0x2170}, {0xFC, 0x4B, 0x9ED1}, {0x81, 0x7F, 0x0000}, {0x85, 0x40, 0x0000},
      {0xA0, 0x40, 0x0000},  // not a lead byte
  };
  for (const ForwardPoint& p : points) {
    SCOPED_TRACE(testing::Message() << std::hex << int{p.lead} << " " << int{p.trail});
    EXPECT_EQ(cp932ToUnicode(p.lead, p.trail), p.unit);
  }
}

TEST(Cp932TableTest, PinnedReversePoints) {
  const struct {
    uint16_t unit;
    uint16_t code;
  } points[] = {
      {0xFF5E, 0x8160}, {0x2252, 0x81E0}, {0xFFE2, 0x81CA}, {0x2170, 0xFA40}, {0x2160, 0x8754},
      {0x2235, 0x81E6}, {0x7E8A, 0xFA5C}, {0x005C, 0x5C},   {0x00A5, 0x5C},   {0x301C, 0x8160},
      {0xFF61, 0xA1},   {0x3042, 0x82A0}, {0xE000, 0xF040}, {0x0080, 0},      {0xFEFF, 0},
      {0xD800, 0},      {0x0000, 0},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << p.unit);
    EXPECT_EQ(unicodeToCp932(p.unit), p.code);
  }
}

TEST(Cp932TableTest, SingleBytes) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const uint16_t unit = cp932ToUnicode(0, static_cast<uint8_t>(b));
    if (b < 0x80) {
      EXPECT_EQ(unit, b);
    } else if (b >= 0xA1 && b <= 0xDF) {
      EXPECT_EQ(unit, 0xFF61 + (b - 0xA1));
    } else {
      EXPECT_EQ(unit, 0);
    }
    if (unit != 0) {
      EXPECT_EQ(unicodeToCp932(unit), b);
    }
  }
}

// The duplicates are the NEC-selected IBM rows (ED, EE: 374 characters), nine of NEC row 13
// that repeat JIS X 0208 symbols, and fifteen of the IBM rows that repeat NEC row 13 or JIS.
TEST(Cp932TableTest, EveryPairRoundTripsUnlessDuplicate) {
  int mapped = 0;
  int duplicates = 0;
  std::set<uint16_t> units;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!isSjisLead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const uint16_t code = static_cast<uint16_t>(lead << 8 | trail);
      const uint16_t unit = cp932ToUnicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (unit == 0) continue;
      ++mapped;
      units.insert(unit);
      const uint16_t back = unicodeToCp932(unit);
      if (back == code) continue;
      ++duplicates;
      SCOPED_TRACE(testing::Message() << std::hex << code << " -> U+" << unit << " -> " << back);
      ASSERT_GE(back, 0x100);
      EXPECT_EQ(cp932ToUnicode(static_cast<uint8_t>(back >> 8), static_cast<uint8_t>(back)), unit);
      const bool necSelectedIbm = lead == 0xED || lead == 0xEE;
      const bool necRow13 = lead == 0x87;
      const bool ibm = lead == 0xFA || lead == 0xFB || lead == 0xFC;
      EXPECT_TRUE(necSelectedIbm || necRow13 || ibm);
    }
  }
  // JIS X 0208 (6879), NEC row 13 (83), NEC-selected IBM (374), IBM (388), user area (1880).
  EXPECT_EQ(mapped, 9604);
  EXPECT_EQ(duplicates, 374 + 9 + 15);
  EXPECT_EQ(static_cast<int>(units.size()), mapped - duplicates);
}

// The reverse table maps every unit to a code that maps back to it, except the units Microsoft's
// mapping sends one way to a look-alike.
TEST(Cp932TableTest, ReverseTableIsConsistent) {
  const std::set<int> oneWay = {0x00A2, 0x00A3, 0x00A5, 0x00AC, 0x2014,
                                0x2016, 0x203E, 0x2212, 0x301C};
  std::set<int> seenOneWay;
  for (int unit = 1; unit < 0x10000; ++unit) {
    const uint16_t code = unicodeToCp932(static_cast<uint16_t>(unit));
    if (code == 0) continue;
    const uint16_t back =
        code < 0x100 ? cp932ToUnicode(0, static_cast<uint8_t>(code))
                     : cp932ToUnicode(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    if (back != unit) seenOneWay.insert(unit);
  }
  EXPECT_EQ(seenOneWay, oneWay);
}

}  // namespace
}  // namespace tsumugi
