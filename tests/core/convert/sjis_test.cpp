// The Shift-JIS character walk: lengths, the two cuts, ASCII case and separators. The faults
// live where a trail byte looks like syntax (0x5C "\", 0x40 "@", 0x41 "A", 0x61 "a") and where a
// lead byte is the last byte of the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/convert/convert.h"
#include "support/test_support.h"

namespace tsumugi {
namespace {

using test::sj;

// ソ (83 5C) and 表 (95 5C) end in "\", the full-width space (81 40) in "@", ア (83 41) in "A",
// ヂ (83 61) in "a".
const std::string kSo = "\x83\x5C";
const std::string kSpace = "\x81\x40";

TEST(SjisCharLengthTest, Table) {
  const struct {
    std::string text;
    size_t at;
    size_t length;
  } cases[] = {
      {"a", 0, 1},
      {kSo, 0, 2},
      {kSo, 1, 1},  // asked at the trail byte, 0x5C alone is one byte
      {kSpace, 0, 2},
      {"\x81", 0, 1},  // lead byte at the very end
      {"a\x9F", 1, 1},
      {"\x9F\x40", 0, 2},  // first block of lead bytes: 0x81-0x9F
      {"\xE0\x40", 0, 2},  // second block: 0xE0-0xFC
      {"\xFC\xFC", 0, 2},
      {"\x80\x40", 0, 1},  // 0x80, 0xA0, 0xA1 (half-width katakana) and 0xFD lead nothing
      {"\xA0\x40", 0, 1},
      {"\xA1\x40", 0, 1},
      {"\xDF\x40", 0, 1},
      {"\xFD\x40", 0, 1},
      {std::string("\x82\0", 2), 0, 2},  // any byte after a lead byte is its trail, NUL too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes at " << c.at);
    EXPECT_EQ(sjis::charLength(c.text, c.at), c.length);
    const char* begin = c.text.data();
    EXPECT_EQ(sjis::charLength(begin + c.at, begin + c.text.size()), c.length);
  }
}

TEST(SjisCharLengthTest, WalksWholeCharacters) {
  const std::string text = "a" + kSo + "\\" + kSpace + "\x82";  // ends in a lone lead byte
  std::string starts;
  for (size_t i = 0; i < text.size(); i += sjis::charLength(text, i)) starts += std::to_string(i);
  EXPECT_EQ(starts, "01346");
}

// A cut by byte limit and a cut for a buffer of the same number, side by side: the buffer keeps
// one byte for its NUL.
TEST(SjisCutTest, Table) {
  const struct {
    std::string text;
    size_t n;
    std::string byteLimit;   // cutToByteLimit(text, n)
    std::string bufferSize;  // cutToBufferSize(text, n)
  } cases[] = {
      {"abc", 0, "", ""},
      {"abc", 1, "a", ""},
      {"abc", 2, "ab", "a"},
      {"abc", 3, "abc", "ab"},
      {"abc", 4, "abc", "abc"},
      {"abc", 100, "abc", "abc"},
      {kSo + "a", 0, "", ""},
      {kSo + "a", 1, "", ""},  // half a character is never copied
      {kSo + "a", 2, kSo, ""},
      {kSo + "a", 3, kSo + "a", kSo},
      {"a" + kSpace, 2, "a", "a"},  // the full-width space would be split at 2
      {"a" + kSpace, 3, "a" + kSpace, "a"},
      {"a" + kSpace + "b", 3, "a" + kSpace, "a"},
      {"ab\x82", 3, "ab\x82", "ab"},  // a lead byte at the very end is a character of its own
      {"ab\x82", 4, "ab\x82", "ab\x82"},
      {"", 0, "", ""},
      {"", 5, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes, n " << c.n);
    EXPECT_EQ(sjis::cutToByteLimit(c.text, c.n), c.byteLimit);
    EXPECT_EQ(sjis::cutToBufferSize(c.text, c.n), c.bufferSize);
  }
}

TEST(SjisCutTest, CopyToBufferEndsInNulAndStaysInside) {
  const struct {
    std::string text;
    size_t size;
    std::string copied;
  } cases[] = {
      {"abc", 1, ""},
      {"abc", 3, "ab"},
      {"abc", 8, "abc"},
      {"a" + kSo, 2, "a"},
      {"a" + kSo, 3, "a"},
      {"a" + kSo, 4, "a" + kSo},
      {kSpace + kSpace, 4, kSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " bytes, size " << c.size);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(sjis::copyToBuffer(c.text, buffer, c.size), c.copied.size());
    EXPECT_EQ(std::string(buffer), c.copied);
    for (size_t k = c.copied.size() + 1; k < sizeof buffer; ++k) ASSERT_EQ(buffer[k], 'x') << k;
  }
  char untouched = 'x';
  EXPECT_EQ(sjis::copyToBuffer("abc", &untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST(SjisCaseTest, LettersOnlyOutsideDoubleByteCharacters) {
  const struct {
    std::string text;
    std::string lower;
    std::string upper;
  } cases[] = {
      {"AbZz09@[`{", "abzz09@[`{", "ABZZ09@[`{"},  // the bytes around the letter ranges stay
      {sj("ア"), sj("ア"), sj("ア")},              // trail byte 0x41 "A" stays
      {sj("ヂ"), sj("ヂ"), sj("ヂ")},              // trail byte 0x61 "a" stays
      {sj("Aアaヂ"), sj("aアaヂ"), sj("AアAヂ")},
      {sj("Ａｚ"), sj("Ａｚ"), sj("Ａｚ")},  // full-width letters are not ASCII
      {"A\x83", "a\x83", "A\x83"},           // a lead byte at the very end
      {"\xB1"
       "A",
       "\xB1"
       "a",
       "\xB1"
       "A"},  // half-width katakana is a single byte
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sjisToUtf8Display(c.text));
    std::string lower = c.text;
    sjis::toLowerAscii(lower);
    EXPECT_EQ(lower, c.lower);
    std::string upper = c.text;
    sjis::toUpperAscii(upper);
    EXPECT_EQ(upper, c.upper);
  }
}

TEST(SjisSeparatorTest, OnlySingleByteSeparatorsChange) {
  const struct {
    std::string text;
    char from;
    char to;
    std::string expected;
  } cases[] = {
      {"a\\b\\c", '\\', '/', "a/b/c"},
      {kSo + "\\x", '\\', '/', kSo + "/x"},  // ソ's trail byte is 0x5C and stays
      {sj("表示\\") + kSo, '\\', '/', sj("表示/") + kSo},
      {"\\\\", '\\', '/', "//"},
      {"\\\x95", '\\', '/', "/\x95"},  // a lead byte at the very end
      {"\x95\\\\", '\\', '/', "\x95\\/"},
      {"a/" + kSo + "/b", '/', '\\', "a\\" + kSo + "\\b"},
      {kSpace + "@", '@', '#', kSpace + "#"},  // the space's trail byte 0x40 is no "@"
      {"", '\\', '/', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sjisToUtf8Display(c.text));
    EXPECT_EQ(sjis::replaceSeparator(c.text, c.from, c.to), c.expected);
  }
}

}  // namespace
}  // namespace tsumugi
