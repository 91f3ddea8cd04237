// Shift-JIS, UTF-16 and UTF-8 conversions: Japanese text both ways, the character boundaries
// (a 0x5C trail byte, a lead byte at the end), whole-table round trips and the heap-block forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/convert/convert.h"

namespace tsumugi {
namespace {

// UTF-8 source text paired with its expected Shift-JIS bytes; sjis is a std::string, so a pair can
// hold NUL bytes.
struct TextPair {
  const char* utf8;
  std::string sjis;
};

// Shift-JIS bytes as Microsoft's code page gives them.
const TextPair kJapanese[] = {
    {"あいう", "\x82\xa0\x82\xa2\x82\xa4"},
    {"日本語のテキスト", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67"},
    {"～①ⅰソ表ﾃｽﾄ", "\x81\x60\x87\x40\xfa\x40\x83\x5c\x95\x5c\xc3\xbd\xc4"},
    {"スクリプトのメモリを確保出来ませんでした",
     "\x83\x58\x83\x4e\x83\x8a\x83\x76\x83\x67\x82\xcc\x83\x81\x83\x82\x83\x8a\x82\xf0\x8a\x6d"
     "\x95\xdb\x8f\x6f\x97\x88\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"},
    {"script/0.txt: 表示\\n", "script/0.txt: \x95\x5c\x8e\xa6\\n"},
    {"", ""},
};

// Each pair goes through every path, including both directions via UTF-16; the empty pair checks
// that empty input gives empty output everywhere.
TEST(EncodingTest, JapaneseTextBothWays) {
  for (const TextPair& t : kJapanese) {
    SCOPED_TRACE(t.utf8);
    EXPECT_EQ(utf8ToSjis(t.utf8), t.sjis);
    EXPECT_EQ(sjisToUtf8(t.sjis), t.utf8);
    EXPECT_EQ(sjisToUtf8Display(t.sjis), t.utf8);
    EXPECT_EQ(sjisToUtf16(t.sjis), utf8ToUtf16(t.utf8));
    EXPECT_EQ(utf16ToSjis(sjisToUtf16(t.sjis)), t.sjis);
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(t.utf8)), t.utf8);
  }
}

// On the second pass TSU_SJIS returns the very same object, shown by the unchanged address, so the
// message is not converted again at this site.
TEST(EncodingTest, FixedMessagesAreConvertedOnce) {
  const std::string* first = nullptr;
  for (int i = 0; i < 2; ++i) {
    const std::string& message = TSU_SJIS("スクリプトのメモリを確保出来ませんでした");
    EXPECT_EQ(message, kJapanese[3].sjis);
    if (first == nullptr) first = &message;
    EXPECT_EQ(&message, first);
  }
}

// Unmapped bytes become NUL units instead of being dropped, so every character keeps its position
// in the output.
TEST(EncodingTest, SjisCharacterBoundaries) {
  const struct {
    std::string sjis;
    std::u16string utf16;
  } cases[] = {
      {"\x82\xa0", u"\u3042"},
      {"\x83\x5c\x5c", u"\u30bd\\"},         // 0x5C as a trail byte belongs to its character
      {"A\x82", std::u16string(u"A\0", 2)},  // a lead byte at the end is an unmapped single byte
      {std::string("\x82\0B", 3), std::u16string(u"\0B", 2)},  // the pair 82 00 is one character
      {"\x80\xa0\xfd", std::u16string(3, u'\0')},              // unmapped bytes keep their place
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sjis));
    EXPECT_EQ(sjisToUtf16(c.sjis), c.utf16);
  }
}

// The input ends after the lead byte; it becomes a NUL unit in UTF-16 and the display form's
// replacement sequence, without a read past the given length.
TEST(EncodingTest, LeadByteAtTheEndReadsNothingBeyondTheInput) {
  const char bytes[] = "A\x82\xa0";  // "A" and "あ"; only "A" and the lead byte are given
  EXPECT_EQ(sjisToUtf16(std::string_view(bytes, 2)), std::u16string(u"A\0", 2));
  EXPECT_EQ(sjisToUtf8Display(std::string_view(bytes, 2)), "A\xef\xbf\xbd");
}

// Surrogates are encoded one by one as three bytes each, so a pair takes six bytes; NUL is a
// single zero byte both ways.
TEST(EncodingTest, Utf8SequenceLengths) {
  const struct {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"\u007f", "\x7f"},
      {u"\u0080", "\xc2\x80"},
      {u"\u07ff", "\xdf\xbf"},
      {u"\u0800", "\xe0\xa0\x80"},
      {u"\uffff", "\xef\xbf\xbf"},
      {u"\xd83d\xde00", "\xed\xa0\xbd\xed\xb8\x80"},  // surrogates are written one by one
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
  }
}

// Missing continuation bytes count as zero bits: E3 81 gives 0x3040, which is 0x3042 with its last
// six bits cleared, and E3 alone gives 0x3000.
TEST(EncodingTest, Utf8SequenceCutShortReadsNothingBeyondTheInput) {
  const char bytes[] = "\xe3\x81\x82";  // "あ"; only its first two bytes are given
  EXPECT_EQ(utf8ToUtf16(std::string_view(bytes, 2)), u"\u3040");
  EXPECT_EQ(utf8ToUtf16(std::string_view(bytes, 1)), u"\u3000");
}

// sjisToUtf8 turns an unmapped byte into NUL, while the display form uses the replacement
// sequence; the pair 85 40 gives one replacement and the lone trailing 82 another. A real NUL
// passes through unchanged.
TEST(EncodingTest, UnmappedCharacters) {
  EXPECT_EQ(utf8ToSjis("aéb"), std::string("a\0b", 3));  // U+00E9 is not in code page 932
  EXPECT_EQ(sjisToUtf8("\x80"), std::string(1, '\0'));
  EXPECT_EQ(sjisToUtf8Display("\x80"), "\xef\xbf\xbd");
  EXPECT_EQ(sjisToUtf8Display("a\x85\x40\x82"), "a\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(sjisToUtf8Display(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// A byte order mark is skipped only at the start; anywhere else it is unmapped and becomes a NUL
// byte.
TEST(EncodingTest, OnlyALeadingByteOrderMarkIsSkipped) {
  EXPECT_EQ(utf16ToSjis(u"\ufeff\u3042"), "\x82\xa0");
  EXPECT_EQ(utf16ToSjis(u"\u3042\ufeff"), std::string("\x82\xa0\0", 3));
}

// Every character of the code page, duplicates aside, through UTF-16 and UTF-8 and back.
TEST(EncodingTest, WholeCodePageRoundTrips) {
  std::string sjis;
  // Starts at 1 because a NUL byte and an unmapped byte both map to 0.
  for (int b = 1; b < 256; ++b)
    if (cp932ToUnicode(0, static_cast<uint8_t>(b)) != 0) sjis += static_cast<char>(b);
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!isSjisLead(static_cast<uint8_t>(lead))) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const uint16_t unit = cp932ToUnicode(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
      if (unit != 0 && unicodeToCp932(unit) == (lead << 8 | trail)) {
        sjis += static_cast<char>(lead);
        sjis += static_cast<char>(trail);
      }
    }
  }
  // 190 single bytes (127 ASCII without NUL plus 63 half-width) and 9604 mapped pairs minus 398
  // duplicates, two bytes each.
  ASSERT_EQ(sjis.size(), 190u + 2u * (9604u - 398u));
  const std::u16string utf16 = sjisToUtf16(sjis);
  // Each character becomes exactly one UTF-16 unit.
  EXPECT_EQ(utf16.size(), 190u + 9604u - 398u);
  EXPECT_EQ(utf16ToSjis(utf16), sjis);
  const std::string utf8 = sjisToUtf8(sjis);
  EXPECT_EQ(utf8ToSjis(utf8), sjis);
  EXPECT_EQ(utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(utf16ToUtf8(utf16), utf8);
  EXPECT_EQ(sjisToUtf8Display(sjis), utf8);
}

// --- exported heap-block forms ------------------------------------------------------------------

struct BlockDeleter {
  // Blocks from the exported functions are released through freeConverted, not delete.
  void operator()(char* block) const { freeConverted(block); }
};
using Block = std::unique_ptr<char, BlockDeleter>;

struct BlockCase {
  const char* name;
  char* (*convert)(const char*, size_t*);
  std::string input;
  std::string output;
  // The count of NUL bytes expected after the output: two after UTF-16, three after UTF-8 and one
  // after Shift-JIS, as the table sets out.
  size_t zeros;
};

// Lengths are in bytes both ways. An odd UTF-16 length drops its last byte, and a leading FF FE
// mark is skipped.
const BlockCase kBlockCases[] = {
    {"sjis_to_utf16", sjis_to_utf16, "\x82\xa0\x82\xa2", std::string("\x42\x30\x44\x30", 4), 2},
    {"sjis_to_utf16 NUL inside", sjis_to_utf16, std::string("A\0\x83\x5c", 4),
     std::string("A\0\0\0\xbd\x30", 6), 2},
    {"sjis_to_utf8", sjis_to_utf8, "\x82\xa0\x82\xa2", "\xe3\x81\x82\xe3\x81\x84", 3},
    {"sjis_to_utf8 empty", sjis_to_utf8, "", "", 3},
    {"utf16_to_utf8", utf16_to_utf8, std::string("\x42\x30\x41\x00", 4),
     "\xe3\x81\x82"
     "A",
     3},
    {"utf16_to_utf8 odd length", utf16_to_utf8, std::string("A\0B", 3), "A", 3},
    {"utf16_to_sjis", utf16_to_sjis, std::string("\xff\xfe\x42\x30\x5c\x00", 6), "\x82\xa0\x5c", 1},
    {"utf8_to_sjis", utf8_to_sjis, "\xe3\x81\x82\xef\xbd\x9e", "\x82\xa0\x81\x60", 1},
    {"utf8_to_utf16", utf8_to_utf16,
     "\xe3\x81\x82"
     "A",
     std::string("\x42\x30\x41\x00", 4), 2},
    {"utf8_to_utf16 empty", utf8_to_utf16, "", "", 2},
};

TEST(HeapBlockTest, Table) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.name);
    size_t length = c.input.size();
    // The length goes in as the input size and comes back as the output size, terminators not
    // counted.
    Block block(c.convert(c.input.data(), &length));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block.get(), length), c.output);
    EXPECT_EQ(std::string(block.get() + length, c.zeros), std::string(c.zeros, '\0'));
  }
}

class SjisToUtf8InPlaceTest : public testing::Test {
 protected:
  // Two double-byte characters grow from 2 to 3 bytes each, and "x" stays one byte: 5 in, 7 out.
  static constexpr char kSjis[] = "\x82\xa0\x82\xa2x";  // 5 bytes in, 7 out
  static constexpr char kUtf8[] = "\xe3\x81\x82\xe3\x81\x84x";
  static constexpr size_t kOut = 7;

  SjisToUtf8InPlaceTest() {
    // Filled with '#' so any byte written past the expected area shows up.
    std::memset(buffer_, '#', sizeof buffer_);
    std::memcpy(buffer_, kSjis, 5);
  }

  char buffer_[16];
  size_t length_ = 5;
};

TEST_F(SjisToUtf8InPlaceTest, WithoutCapacityReturnsANewBlock) {
  // With a capacity of 0 a new block is returned, and the caller's buffer keeps the input.
  Block block(sjis_to_utf8_s(buffer_, &length_, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_NE(block.get(), buffer_);
  EXPECT_EQ(length_, kOut);
  EXPECT_EQ(std::string(block.get(), kOut + 3), std::string(kUtf8, kOut) + std::string(3, '\0'));
  EXPECT_EQ(std::string(buffer_, 5), kSjis);
}

TEST_F(SjisToUtf8InPlaceTest, CopiesBackWhenTheTerminatorsFit) {
  // A capacity of exactly 7 plus 3 terminators, 10 bytes, is enough, so the result is written into
  // the caller's buffer and that buffer is returned.
  EXPECT_EQ(sjis_to_utf8_s(buffer_, &length_, kOut + 3), buffer_);
  EXPECT_EQ(length_, kOut);
  EXPECT_EQ(std::string(buffer_, kOut + 3), std::string(kUtf8, kOut) + std::string(3, '\0'));
  EXPECT_EQ(buffer_[kOut + 3], '#');  // nothing written past the capacity
}

TEST_F(SjisToUtf8InPlaceTest, TooSmallGivesNullAndLeavesTheInput) {
  // At 9 bytes, one short, the call returns null but still sets the length to 7, so the caller can
  // retry with room for 7 plus the terminators.
  EXPECT_EQ(sjis_to_utf8_s(buffer_, &length_, kOut + 2), nullptr);
  EXPECT_EQ(length_, kOut);  // the caller learns the size it needs
  EXPECT_EQ(std::string(buffer_, 5), kSjis);
}

}  // namespace
}  // namespace tsumugi
