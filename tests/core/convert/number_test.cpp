// Number texts and their parsers, quirks included: the digit table where any other byte counts
// 0, arithmetic that wraps, the six-digit fraction and the point left behind by "1.".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/convert/convert.h"

namespace tsumugi {
namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// --- number to text -----------------------------------------------------------------------------

// Checks the buffer form (which must return its buffer) and the string-object form together.
template <typename T>
void expectText(char* (*toText)(T, char*), std::string (*toString)(T), T value,
                const char* expected) {
  SCOPED_TRACE(expected);
  char buffer[24];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(toText(value, buffer), buffer);
  EXPECT_STREQ(buffer, expected);
  EXPECT_EQ(toString(value), expected);
}

TEST(IntegerTextTest, Table) {
  expectText<uint32_t>(itoa16, itos16, 255, "FF");
  expectText<uint32_t>(itoa32, itos32, 32, "10");
  expectText<uint32_t>(itoa16, itos16, 0, "0");
  expectText<uint32_t>(itoa16, itos16, 0xFFFFFFFF, "FFFFFFFF");
  expectText<uint32_t>(itoa32, itos32, 0xFFFFFFFF, "3VVVVVV");
  expectText<int32_t>(itoa10, itos10, 0, "0");
  expectText<int32_t>(itoa10, itos10, -1, "-1");
  expectText<int32_t>(itoa10, itos10, INT_MIN, "-2147483648");
  expectText<int32_t>(itoa10, itos10, INT_MAX, "2147483647");
  expectText<uint32_t>(ultoa10, ultos10, 0xFFFFFFFF, "4294967295");
  expectText<uint32_t>(ttoa10, ttos10, 0xFFFFFFFF, "4294967295");
  expectText<int64_t>(lltoa10, lltos10, kI64Min, "-9223372036854775808");
  expectText<int64_t>(lltoa10, lltos10, -10, "-10");
  expectText<int64_t>(lltoa10, lltos10, 0, "0");
  expectText<uint64_t>(ulltoa10, ulltos10, kU64Max, "18446744073709551615");
  expectText<uint64_t>(ulltoa16, ulltos16, kU64Max, "FFFFFFFFFFFFFFFF");
  expectText<uint64_t>(ulltoa16, ulltos16, 0xABCDEF, "ABCDEF");
  expectText<uint64_t>(ulltoa32, ulltos32, kU64Max, "FVVVVVVVVVVVV");
  expectText<uint64_t>(ulltoa32, ulltos32, 0, "0");
}

std::string reference(uint64_t value, int base) {
  char text[80];
  const auto result = std::to_chars(text, text + sizeof text, value, base);
  std::string s(text, result.ptr);
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return std::toupper(c); });
  return s;
}

std::string reference(int64_t value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Every magnitude from one digit to the full width, against the standard library.
TEST(IntegerTextTest, AgreesWithToChars) {
  std::mt19937_64 random(932);
  for (int i = 0; i < 2000; ++i) {
    const uint64_t v = random() >> (i % 64);
    const auto v32 = static_cast<uint32_t>(v);
    char b[24];
    ASSERT_EQ(ulltoa10(v, b), reference(v, 10));
    ASSERT_EQ(ulltoa16(v, b), reference(v, 16));
    ASSERT_EQ(ulltoa32(v, b), reference(v, 32));
    ASSERT_EQ(lltoa10(static_cast<int64_t>(v), b), reference(static_cast<int64_t>(v)));
    ASSERT_EQ(ultoa10(v32, b), reference(v32, 10));
    ASSERT_EQ(itoa16(v32, b), reference(v32, 16));
    ASSERT_EQ(itoa32(v32, b), reference(v32, 32));
    ASSERT_EQ(itoa10(static_cast<int32_t>(v32), b), reference(int64_t{static_cast<int32_t>(v32)}));
  }
}

struct FloatTextCase {
  double value;
  const char* expected;
};

// 0.1 added ten times: 0.9999999999999999, the sum a script's loop of "+ 0.1" reaches.
double tenTenths() {
  double sum = 0;
  for (int i = 0; i < 10; ++i) sum += 0.1;
  return sum;
}

const FloatTextCase kDoubleCases[] = {
    {2.5, "2.5"},
    {0.125, "0.125"},
    {-0.5, "-0.5"},
    {3, "3"},
    {-3, "-3"},
    {0, "0"},
    {-0.0, "0"},
    {0.1, "0.1"},
    {123.456, "123.456"},
    {0.000001, "0.000001"},
    {-7.000250, "-7.00025"},
    {1.0000001, "1."},  // the fraction rounds to nothing but the point stays
    {2.0000004, "2."},
    {2.0000006, "2.000001"},
    // A fraction that rounds up to a whole unit carries into the integer part.
    {1.9999999, "2."},
    {tenTenths(), "1."},
    {1.9999996, "2."},
    {1.9999994, "1.999999"},  // one below the carry
    {0.9999995, "1."},        // exactly half a millionth below 1 rounds up
    {-0.9999999, "-1."},
    {-1.9999996, "-2."},
    {9.9999999, "10."},  // the carry adds a digit
    {-99.9999999, "-100."},
    {4294967295.9999995, "4294967296."},  // and crosses 32 bits
    {-2147483648.0, "-2147483648"},
    {4294967296.5, "4294967296.5"},
    {1e15 + 0.25, "1000000000000000.25"},
    {1e19, "10000000000000000000"},
    {18446744073709549568.0, "18446744073709549568"},  // the largest double below 2^64
    {1e20, "9223372036854775808"},                     // beyond 64 bits: x86's out-of-range integer
    {-1e300, "-9223372036854775808"},
};

TEST(FloatTextTest, DoubleTable) {
  for (const FloatTextCase& c : kDoubleCases) {
    SCOPED_TRACE(c.expected);
    char buffer[40];
    EXPECT_EQ(dtoa10(c.value, buffer), buffer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(dtos10(c.value), c.expected);
  }
}

TEST(FloatTextTest, FloatTable) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {2.5f, "2.5"},
      {0.125f, "0.125"},
      {-0.5f, "-0.5"},
      {3.0f, "3"},
      {0.0f, "0"},
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1.0000001f, "1."},
      {16777216.0f, "16777216"},
      {-1.75f, "-1.75"},
      {1e19f, "9999999980506447872"},
      {0.99999994f, "1."},  // the largest float below 1: the fraction carries
      {-2.9999998f, "-3."},
      {9.999999f, "9.999999"},  // 999999.5 millionths cut to 999999: no carry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    char buffer[40];
    EXPECT_EQ(ftoa10(c.value, buffer), buffer);
    EXPECT_STREQ(buffer, c.expected);
    EXPECT_EQ(ftos10(c.value), c.expected);
  }
}

TEST(FloatTextTest, NonFiniteValuesStayInsideTheBuffer) {
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), -1.5e308};
  for (const double v : values) {
    char buffer[40];
    std::memset(buffer, 'x', sizeof buffer);
    dtoa10(v, buffer);
    EXPECT_LT(std::strlen(buffer), 24u);
    EXPECT_LT(std::strlen(ftoa10(static_cast<float>(v), buffer)), 24u);
  }
}

// --- text to number -----------------------------------------------------------------------------

struct ParseCase {
  const char* text;
  int64_t expected;  // compared after conversion to the parser's result type
};

template <typename Result>
void expectParses(Result (*parse)(const char*), Result (*parseString)(const std::string&),
                  std::initializer_list<ParseCase> cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(parse(c.text), static_cast<Result>(c.expected));
    EXPECT_EQ(parseString(c.text), static_cast<Result>(c.expected));
  }
}

TEST(IntegerParseTest, Base10) {
  const std::initializer_list<ParseCase> cases = {
      {"0", 0},
      {"42", 42},
      {" -12", -12},
      {"\t+7", 7},
      {"1z", 10},        // "z" is no digit and counts 0
      {"12 34", 12034},  // blanks count 0 once the number has begun
      {"--5", -5},       // only one sign; the second counts 0
      {"A", 10},         // letters carry their base-32 value in any base
      {"", 0},
      {"   ", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MIN},  // wraps, no overflow check
      {"-2147483648", INT_MIN},
      {"4294967297", 1},
  };
  expectParses<int32_t>(atoi10, stoi10, cases);
  expectParses<int32_t>(atoul10, stoul10, cases);
}

TEST(IntegerParseTest, Base16And32) {
  expectParses<uint32_t>(atoi16, stoi16,
                         {{"0x1F", 31},  // "x" counts 0, so the prefix is harmless
                          {"ff", 255},
                          {" FFFFFFFF", 0xFFFFFFFF},
                          {"100000000", 0},
                          {"-1", 1},  // no sign in base 16
                          {"G", 16}});
  expectParses<uint32_t>(
      atoi32, stoi32, {{"10", 32}, {"v", 31}, {"\t3VVVVVV", 0xFFFFFFFF}, {"VVVVVVVV", 0xFFFFFFFF}});
}

TEST(IntegerParseTest, SixtyFourBit) {
  const std::initializer_list<ParseCase> cases = {
      {" -12", -12},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", kI64Min},
      {"9223372036854775808", kI64Min},
      {"18446744073709551617", 1},
  };
  expectParses<int64_t>(atoll10, stoll10, cases);
  expectParses<int64_t>(atoull10, stoull10, cases);
  expectParses<uint64_t>(atoull16, stoull16,
                         {{"0xFFFFFFFFFFFFFFFF", -1}, {"123456789abcdef0", 0x123456789ABCDEF0}});
  expectParses<uint64_t>(atoull32, stoull32, {{"FVVVVVVVVVVVV", -1}, {" 10", 32}});
}

TEST(IntegerParseTest, StringFormsStopAtNul) {
  const std::string text(
      "12\0"
      "34",
      5);
  EXPECT_EQ(stoi10(text), 12);
  EXPECT_EQ(stoll10(text), 12);
  EXPECT_EQ(stoi16(text), 0x12u);
  EXPECT_EQ(stod10(text), 12.0);
}

TEST(FloatParseTest, DoubleTable) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"2.5", 2.5},
      {" -0.5", -0.5},
      {"+3", 3},
      {".5", 0.5},
      {"0.125", 0.125},
      {"1.0000001", 1.0000001},
      {"-12.", -12},
      {"", 0},
      {"1.2.3", 1.203},              // a second point counts 0 and as a fraction digit
      {"1e5", 245},                  // no exponent: "e" is the digit 14
      {"123456789.5", 123456789.5},  // ten digits still fit the 32-bit integer
      {"9999999999", 1410065407},    // eleven do not: the integer wraps
      {"2147483648", -2147483648.0},
      {"-2147483648", -2147483648.0},
      {"0.0000000001", 1e-10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(atod10(c.text), c.expected);
    EXPECT_EQ(stod10(c.text), c.expected);
  }
}

TEST(FloatParseTest, FloatTable) {
  const struct {
    const char* text;
    float expected;
  } cases[] = {
      {"2.5", 2.5f},        {"-0.5", -0.5f}, {"0.1", 0.1f}, {"1.0000001", 1.0000001f},
      {"2.5f", 2.65f},  // "f" is the digit 15 and a third fraction digit
      {"4294967296", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(atof10(c.text), c.expected);
    EXPECT_EQ(stof10(c.text), c.expected);
  }
}

// What dtos10 writes, atod10 reads back, as long as the digits fit the 32-bit integer.
TEST(FloatParseTest, ReadsBackWhatIsWritten) {
  const double values[] = {2.5, -0.5, 0.125, 1234.5678, -0.000001, 999.999999, 21474.83647};
  for (const double v : values) {
    SCOPED_TRACE(v);
    EXPECT_DOUBLE_EQ(stod10(dtos10(v)), v);
  }
}

}  // namespace
}  // namespace tsumugi
