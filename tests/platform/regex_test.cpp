// The regular-expression layer: match, substitute, transliterate and split on Shift-JIS text.
// Subjects live in buffers of their exact size with no NUL after them, so the sanitizers catch any
// read past the end pointer. Shift-JIS text is written as hex escapes; the characters used:
//   あ 82 A0   い 82 A2   が 82 AA   こ 82 B1   ぱ 82 CF   み 82 DD   む 82 DE   ん 82 F1
//   ア 83 41   ソ 83 5C   ミ 83 7E   ム 83 80   ン 83 93   Ｂ 82 61   ー 81 5B
//   ｱ B1   ｰ B0   ｶ B6   ｿ BF   ﾊ CA   ﾞ DE   ﾟ DF   (half-width, one byte)
#include "platform/regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tsumugi {
namespace {

using namespace std::string_literals;

// A subject buffer of exactly the text's size (new char[0] is a valid, non-null empty buffer).
class Subject {
 public:
  explicit Subject(const std::string& text) : size_(text.size()), bytes_(new char[text.size()]) {
    std::memcpy(bytes_.get(), text.data(), size_);
  }
  char* begin() { return bytes_.get(); }
  char* end() { return bytes_.get() + size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

std::string text(const char* begin, const char* end) {
  return std::string(begin, end);
}

bool endsOnCharacterBoundary(const char* msg) {
  const size_t length = std::strlen(msg);
  size_t i = 0;
  while (i < length) {
    const auto b = static_cast<unsigned char>(msg[i]);
    i += ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
  }
  return i == length;
}

class RegexTest : public ::testing::Test {
 protected:
  ~RegexTest() override { BRegfree(rx_); }

  std::string output() const { return text(rx_->outp, rx_->outendp); }

  BREGEXP* rx_ = nullptr;
  char msg_[80] = {};
};

TEST(Regex, LibraryIsAvailable) {
  EXPECT_TRUE(regexAvailable());
}

// --- BMatch ------------------------------------------------------------------------------------

struct MatchCase {
  const char* pattern;
  std::string subject;
  int result;
  long position = -1;
  long length = -1;
};

TEST_F(RegexTest, MatchFindsFirstMatchOnShiftJisText) {
  // clang-format off
  const MatchCase cases[] = {
      {"/b/", "abc", 1, 1, 1},
      {"m/B/i", "abc", 1, 1, 1},
      {"m/B/", "abc", 0},
      {"/a/g", "ba", 1, 1, 1},
      // Trail bytes are never read as ASCII: ソ ends in 0x5C, Ｂ in "a", ア in "A", こ in ｱ.
      {"/\\\\/", "\x83\x5c", 0},
      {"/\\\\/", "\x83\x5c\\", 1, 2, 1},
      {"/a/", "\x82\x61", 0},
      {"/a/", "\x82\x61" "a", 1, 2, 1},
      {"/a/i", "\x83\x41", 0},
      {"/\xb1/", "\x82\xb1", 0},
      {"/./", "\x82\xa0x", 1, 0, 2},
      {"/\x82\xaa/", "x\x82\xaa", 1, 1, 2},
      {"/x/", "\x82\xa0\x82\xa0x", 1, 4, 1},
      // A lone lead byte at the very end is one character and nothing is read past it.
      {"/x/", "a\x82", 0},
      {"/b/", "b\x82", 1, 0, 1},
      {"m#a/b#", "xa/b", 1, 1, 3},
      {"/^b/", "a\nb", 0},
      {"/^b/m", "a\nb", 1, 2, 1},
      {"/a.b/", "a\nb", 0},
      {"/a.b/s", "a\nb", 1, 0, 3},
      {"/a b # comment/x", "ab", 1, 0, 2},
      {"/c/", "ab\0cd"s, 1, 3, 1},
      {"//", "", 1, 0, 0},
  };
  // clang-format on
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    Subject subject(c.subject);
    ASSERT_EQ(BMatch(c.pattern, subject.begin(), subject.end(), &rx_, msg_), c.result);
    EXPECT_STREQ(msg_, "");
    if (c.result == 1) {
      EXPECT_EQ(rx_->startp[0] - subject.begin(), c.position);
      EXPECT_EQ(rx_->endp[0] - rx_->startp[0], c.length);
    }
    BRegfree(rx_);
    rx_ = nullptr;
  }
}

TEST_F(RegexTest, MatchReportsGroups) {
  Subject subject("x12-345y");
  ASSERT_EQ(BMatch("/(\\d+)-(\\d+)/", subject.begin(), subject.end(), &rx_, msg_), 1);
  ASSERT_EQ(rx_->nparens, 2);
  EXPECT_EQ(text(rx_->startp[0], rx_->endp[0]), "12-345");
  EXPECT_EQ(rx_->startp[1], subject.begin() + 1);
  EXPECT_EQ(text(rx_->startp[1], rx_->endp[1]), "12");
  EXPECT_EQ(text(rx_->startp[2], rx_->endp[2]), "345");

  Subject other("b");
  ASSERT_EQ(BMatch("/(a)|(b)/", other.begin(), other.end(), &rx_, msg_), 1);
  EXPECT_EQ(rx_->startp[1], nullptr);
  EXPECT_EQ(rx_->endp[1], nullptr);
  EXPECT_EQ(text(rx_->startp[2], rx_->endp[2]), "b");
}

// --- BSubst ------------------------------------------------------------------------------------

struct SubstCase {
  const char* pattern;
  std::string subject;
  int count;
  std::string result;
};

TEST_F(RegexTest, SubstituteBuildsNewText) {
  // clang-format off
  const SubstCase cases[] = {
      {"s/a/b/", "aaa", 1, "baa"},
      {"s/a/b/g", "aaa", 3, "bbb"},
      {"s/A/x/gi", "aAb", 2, "xxb"},
      {"s/z/y/g", "abc", 0, "abc"},
      {"s/(\\w+)@(\\w+)/$2 at $1/", "me@host!", 1, "host at me!"},
      {"s/(a)(b)/\\2\\1/g", "abab", 2, "baba"},
      {"s/b/[$&]/g", "abcb", 2, "a[b]c[b]"},
      {"s/b/<$`|$'>/", "abc", 1, "a<a|c>c"},
      {"s/(x)?b/[$1]/", "ab", 1, "a[]"},
      {"s/(a)/${1}1/", "a", 1, "a1"},
      {"s/$/!/", "ab", 1, "ab!"},
      // Empty matches: one between every two characters, never inside a two-byte character.
      {"s/x*/-/g", "abc", 4, "-a-b-c-"},
      {"s/b*/-/g", "abc", 4, "-a--c-"},
      {"s/x*/-/g", "\x82\xa0", 2, "-\x82\xa0-"},
      {"s/,/\\n/g", "a,b", 1, "a\nb"},
      {"s/a/\\x41\\t/", "a", 1, "A\t"},
      {"s/a/\\\\\\$1\\//", "a", 1, "\\$1/"},
      {"s#/#_#g", "a/b/c", 2, "a_b_c"},
      {"s/\x82\xaa/\xb6\xde/kg", "\x82\xaa\x82\xa0\x82\xaa", 2, "\xb6\xde\x82\xa0\xb6\xde"},
      {"s/\\\\/\\//g", "\x83\x5c\\", 1, "\x83\x5c/"},
      // ソ in the replacement: its 0x5C trail byte does not escape the "c" after it.
      {"s/b/\x83\x5c" "c/", "abd", 1, "a\x83\x5c" "cd"},
      {"s/c/C/", "ab\0c"s, 1, "ab\0C"s},
  };
  // clang-format on
  for (const SubstCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    Subject subject(c.subject);
    ASSERT_EQ(BSubst(c.pattern, subject.begin(), subject.end(), &rx_, msg_), c.count);
    EXPECT_STREQ(msg_, "");
    EXPECT_EQ(output(), c.result);
    EXPECT_EQ(*rx_->outendp, '\0');
  }
}

// The kana conversion: one "s/source/target/kg" per table row, each fed the previous output.
TEST_F(RegexTest, KanaRowsTurnFullWidthIntoHalfWidth) {
  const std::pair<const char*, const char*> rows[] = {
      {"\x82\xaa", "\xb6\xde"},  // が ｶﾞ
      {"\x82\xcf", "\xca\xdf"},  // ぱ ﾊﾟ
      {"\x81\x5b", "\xb0"},      // ー ｰ
      {"\x82\xa0", "\xb1"},      // あ ｱ
      {"\x83\x5c", "\xbf"},      // ソ ｿ
  };
  std::string value = "\x82\xaa\x83\x5c\x82\xcf\x81\x5b\x82\xa0\x82\xaa";
  int total = 0;
  for (const auto& [source, target] : rows) {
    const std::string pattern = "s/"s + source + "/" + target + "/kg";
    Subject subject(value);
    const int count = BSubst(pattern.c_str(), subject.begin(), subject.end(), &rx_, msg_);
    ASSERT_GE(count, 0) << msg_;
    total += count;
    value = output();
  }
  EXPECT_EQ(total, 6);
  EXPECT_EQ(value, "\xb6\xde\xbf\xca\xdf\xb0\xb1\xb6\xde");
}

// --- BTrans ------------------------------------------------------------------------------------

TEST_F(RegexTest, TransliterateMapsCharacters) {
  // clang-format off
  const SubstCase cases[] = {
      {"tr/a-z/A-Z/", "abC1", 2, "ABC1"},
      {"y/abc/xyz/", "aabbcc", 6, "xxyyzz"},
      {"tr/abc/xy/", "abc", 3, "xyy"},
      {"tr/abc/x/d", "abcd", 3, "xd"},
      {"tr/a-c//d", "abcd", 3, "d"},
      {"tr/a-z//", "ab1", 2, "ab1"},
      {"tr/a-z/_/c", "ab-1c", 2, "ab__c"},
      {"tr/a-z//cd", "a1b2", 2, "ab"},
      {"tr/a-z//s", "aabbbc", 6, "abc"},
      {"tr/a-z/x/s", "ab1cd", 4, "x1x"},
      {"tr/a\\-z/123/", "a-z m", 3, "123 m"},
      {"tr/\\n\\t/  /", "a\nb\tc", 2, "a b c"},
      {"tr/a-z//", "", 0, ""},
      {"tr/a-z/A-Z/", "a\0b"s, 2, "A\0B"s},
      // ぁ-ん onto ァ-ン: み and む sit either side of the trail byte 0x7F, which no character uses.
      {"tr/\x82\x9f-\x82\xf1/\x83\x40-\x83\x93/", "\x82\xa0\x82\xdd\x82\xde\x82\xf1" "a", 4,
       "\x83\x41\x83\x7e\x83\x80\x83\x93" "a"},
      {"tr/a-c/\x82\xa0-\x82\xa2/", "abcd", 3, "\x82\xa0\x82\xa1\x82\xa2" "d"},
      {"tr/\x82\xa0/a/", "\x82\xa0\x82\xa2", 1, "a\x82\xa2"},
      {"tr/a/b/", "\x82\x61" "a", 1, "\x82\x61" "b"},
      {"tr/\\\\/\\//", "\x83\x5c\\", 1, "\x83\x5c/"},
      {"tr/\x83\x5c/x/", "\x83\x5c\\", 1, "x\\"},
  };
  // clang-format on
  for (const SubstCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    Subject subject(c.subject);
    ASSERT_EQ(BTrans(c.pattern, subject.begin(), subject.end(), &rx_, msg_), c.count);
    EXPECT_STREQ(msg_, "");
    EXPECT_EQ(output(), c.result);
  }
}

// --- BSplit ------------------------------------------------------------------------------------

struct SplitCase {
  const char* pattern;
  std::string subject;
  int limit;
  std::vector<std::string> pieces;
};

TEST_F(RegexTest, SplitCutsAtSeparators) {
  // clang-format off
  const SplitCase cases[] = {
      {"/,/", "a,b,,c", 0, {"a", "b", "", "c"}},
      {"/,/", "a,b,,", 0, {"a", "b"}},
      {"/,/", "a,b,,", -1, {"a", "b", "", ""}},
      {"/,/", ",a", 0, {"", "a"}},
      {"/,/", ",,,", 0, {}},
      {"/,/", "", 0, {}},
      {"/x/", "abc", 0, {"abc"}},
      {"/\\s*;\\s*/", "a ; b;c", 0, {"a", "b", "c"}},
      {"m/,/", "a,b,c", 2, {"a", "b,c"}},
      {"/,/", "a,b", 1, {"a,b"}},
      {"/,*/", "a,b", 0, {"a", "b"}},
      {"//", "a\x82\xa0" "b", 0, {"a", "\x82\xa0", "b"}},
      {"/\\\\/", "\x83\x5c\\a", 0, {"\x83\x5c", "a"}},
      {"/\\|/", "a\0|b"s, 0, {"a\0"s, "b"}},
  };
  // clang-format on
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.pattern + (" on " + c.subject));
    Subject subject(c.subject);
    const int count = BSplit(c.pattern, subject.begin(), subject.end(), c.limit, &rx_, msg_);
    ASSERT_EQ(count, static_cast<int>(c.pieces.size()));
    EXPECT_STREQ(msg_, "");
    ASSERT_EQ(rx_->splitctr, count);
    std::vector<std::string> pieces;
    for (int i = 0; i < count; ++i) {
      const char* start = rx_->splitp[2 * i];
      const char* end = rx_->splitp[2 * i + 1];
      ASSERT_TRUE(start >= subject.begin() && start <= end && end <= subject.end());
      pieces.push_back(text(start, end));
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(rx_->splitp[2 * count], nullptr);
    EXPECT_EQ(rx_->splitp[2 * count + 1], nullptr);
  }
}

// --- Errors ------------------------------------------------------------------------------------

enum class Call { Match, Subst, Trans, Split };

int call(Call kind, const char* pattern, Subject& subject, BREGEXP** rxp, char* msg) {
  switch (kind) {
    case Call::Match:
      return BMatch(pattern, subject.begin(), subject.end(), rxp, msg);
    case Call::Subst:
      return BSubst(pattern, subject.begin(), subject.end(), rxp, msg);
    case Call::Trans:
      return BTrans(pattern, subject.begin(), subject.end(), rxp, msg);
    case Call::Split:
      return BSplit(pattern, subject.begin(), subject.end(), 0, rxp, msg);
  }
  return 0;
}

TEST_F(RegexTest, MalformedPatternsGiveMessages) {
  // clang-format off
  const std::pair<Call, const char*> cases[] = {
      {Call::Match, ""},
      {Call::Match, "abc"},
      {Call::Match, "m/abc"},
      {Call::Match, "/a\x82/"},  // the "/" is the trail byte of a two-byte character
      {Call::Subst, "s/a/b"},
      {Call::Trans, "tr/a-z/"},
      {Call::Match, "/(/"},
      {Call::Split, "/[a-/"},
      {Call::Match, "/a/q"},
      {Call::Subst, "s/a/b/e"},
      {Call::Trans, "tr/a/b/g"},
      {Call::Trans, "tr/z-a/x/"},
      {Call::Trans, "tr/a-\x82\xa0/x/"},
      {Call::Match, "s/a/b/"},
      {Call::Subst, "/a/"},
      {Call::Trans, "s/a/b/"},
      {Call::Split, "tr/a/b/"},
  };
  // clang-format on
  for (const auto& [kind, pattern] : cases) {
    SCOPED_TRACE(pattern);
    Subject subject("abc");
    std::memset(msg_, 'x', sizeof msg_);
    EXPECT_EQ(call(kind, pattern, subject, &rx_, msg_), kind == Call::Match ? 0 : -1);
    EXPECT_NE(msg_[0], '\0');
    EXPECT_LT(std::strlen(msg_), sizeof msg_);
    BRegfree(rx_);
    rx_ = nullptr;
  }
}

TEST_F(RegexTest, BadArgumentsGiveMessages) {
  Subject subject("abc");
  EXPECT_EQ(BMatch("/a/", subject.end(), subject.begin(), &rx_, msg_), 0);
  EXPECT_NE(msg_[0], '\0');
  EXPECT_EQ(BSubst(nullptr, subject.begin(), subject.end(), &rx_, msg_), -1);
  EXPECT_NE(msg_[0], '\0');
  EXPECT_EQ(BTrans("tr/a/b/", subject.begin(), subject.end(), nullptr, msg_), -1);
  EXPECT_NE(msg_[0], '\0');
  EXPECT_EQ(BSplit("/(/", subject.begin(), subject.end(), 0, &rx_, nullptr), -1);
  EXPECT_EQ(rx_, nullptr);
}

// Long messages are cut to 79 bytes without splitting a two-byte character, whatever the parity.
TEST_F(RegexTest, LongMessagesAreCutOnCharacterBoundary) {
  for (const char* prefix : {"m/", "m/x"}) {
    std::string pattern = prefix;
    for (int i = 0; i < 60; ++i) pattern += "\x82\xa0";
    SCOPED_TRACE(prefix);
    Subject subject("a");
    ASSERT_EQ(BMatch(pattern.c_str(), subject.begin(), subject.end(), &rx_, msg_), 0);
    const size_t length = std::strlen(msg_);
    EXPECT_GE(length, 78u);
    EXPECT_LE(length, 79u);
    EXPECT_TRUE(endsOnCharacterBoundary(msg_));
    EXPECT_NE(std::string(msg_).find(prefix + "\x82\xa0"s), std::string::npos);
  }
}

// --- The record and its cache ------------------------------------------------------------------

TEST_F(RegexTest, SamePatternTextReusesRecord) {
  Subject subject("ab");
  char pattern[] = "/a/";
  ASSERT_EQ(BMatch(pattern, subject.begin(), subject.end(), &rx_, msg_), 1);
  BREGEXP* first = rx_;
  EXPECT_EQ(text(rx_->parap, rx_->paraendp), "/a/");

  const std::string sameText = "/a/";
  ASSERT_EQ(BMatch(sameText.c_str(), subject.begin(), subject.end(), &rx_, msg_), 1);
  EXPECT_EQ(rx_, first);

  // The cache is keyed on the text, not on where it lives.
  pattern[1] = 'b';
  ASSERT_EQ(BMatch(pattern, subject.begin(), subject.end(), &rx_, msg_), 1);
  EXPECT_EQ(rx_->startp[0], subject.begin() + 1);
  EXPECT_EQ(text(rx_->parap, rx_->paraendp), "/b/");

  // A reused record starts every call from clean results.
  Subject none("xyz");
  EXPECT_EQ(BMatch(pattern, none.begin(), none.end(), &rx_, msg_), 0);
  EXPECT_EQ(rx_->startp[0], nullptr);
}

TEST_F(RegexTest, ReusedRecordGivesFreshOutput) {
  Subject subject("a,a");
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(BSubst("s/a/bb/g", subject.begin(), subject.end(), &rx_, msg_), 2);
    EXPECT_EQ(output(), "bb,bb");
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(BSplit("/,/", subject.begin(), subject.end(), 0, &rx_, msg_), 2);
    EXPECT_EQ(rx_->outp, nullptr);
  }
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(BTrans("tr/a/x/", subject.begin(), subject.end(), &rx_, msg_), 2);
    EXPECT_EQ(output(), "x,x");
  }
}

TEST(Regex, RegfreeAcceptsNull) {
  BRegfree(nullptr);
}

}  // namespace
}  // namespace tsumugi
