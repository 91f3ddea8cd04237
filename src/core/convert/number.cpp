// Number texts in bases 10, 16 and 32 and their parsers.
//
// The parsers are deliberately lax, as stories depend on it: after the blanks and the sign, every
// byte up to the NUL is a digit by one shared table in which anything that is not "0"-"9" or a
// letter up to "v" counts 0, and nothing is checked for overflow. All accumulation is done in
// unsigned types so the wrap-around is defined; the signed result is the two's-complement
// reading of the same bits.
#include <array>
#include <cmath>

#include "core/convert/convert.h"

namespace tsumugi {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

constexpr std::array<uint8_t, 256> makeDigitValues() {
  std::array<uint8_t, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'V'; ++c) table[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'v'; ++c) table[c] = static_cast<uint8_t>(c - 'a' + 10);
  return table;
}

constexpr std::array<uint8_t, 256> kDigitValues = makeDigitValues();

constexpr uint8_t digitValue(char c) {
  return kDigitValues[static_cast<uint8_t>(c)];
}

// x86's answer for a floating-point value that does not fit the 64-bit integer conversion.
constexpr uint64_t kIntegerIndefinite = 0x8000000000000000ull;

// --- number to text -----------------------------------------------------------------------------

// Writes `value` in `base` at `out`, NUL-terminated; returns the position of the NUL.
template <typename Unsigned>
char* writeUnsigned(Unsigned value, unsigned base, char* out) {
  char* p = out;
  do {
    *p++ = kDigits[value % base];
    value /= base;
  } while (value != 0);
  *p = '\0';
  for (char *lo = out, *hi = p - 1; lo < hi; ++lo, --hi) {
    const char t = *lo;
    *lo = *hi;
    *hi = t;
  }
  return p;
}

template <typename Unsigned>
char* unsignedText(Unsigned value, unsigned base, char* buffer) {
  writeUnsigned(value, base, buffer);
  return buffer;
}

// The magnitude of the most negative value is taken in the unsigned type, where it fits.
template <typename Signed, typename Unsigned>
char* writeSigned(Signed value, char* buffer) {
  char* p = buffer;
  Unsigned magnitude = static_cast<Unsigned>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = Unsigned{0} - magnitude;
  }
  writeUnsigned<Unsigned>(magnitude, 10, p);
  return buffer;
}

// The integer part truncated toward zero, then "." and the fraction as six rounded digits with
// trailing zeros dropped. A fraction that rounds to nothing keeps its point ("1."); one that
// rounds up to a whole unit carries it into the integer part (1.9999999 -> "2.", 9.9999999 ->
// "10."), so the text never reads one unit low. A fraction exists only below 2^53, where the
// carry cannot overflow the integer.
template <typename Float>
char* writeFloat(Float value, char* buffer) {
  char* p = buffer;
  if (value == 0) {
    p[0] = '0';
    p[1] = '\0';
    return buffer;
  }
  if (value < 0) {
    *p++ = '-';
    value = -value;
  }
  const Float whole = std::trunc(value);
  // 2^64; NaN and infinity fail the test too.
  uint64_t integer =
      whole < Float(18446744073709551616.0) ? static_cast<uint64_t>(whole) : kIntegerIndefinite;
  const Float fraction = value - whole;
  uint32_t micro = 0;
  if (fraction > 0) {
    micro = static_cast<uint32_t>(fraction * Float(1000000) + Float(0.5));
    if (micro >= 1000000) {
      micro -= 1000000;
      ++integer;
    }
  }
  p = writeUnsigned<uint64_t>(integer, 10, p);
  if (fraction > 0) {
    *p++ = '.';
    for (int i = 5; i >= 0; --i) {
      p[i] = static_cast<char>('0' + micro % 10);
      micro /= 10;
    }
    char* end = p + 6;
    while (end > p && end[-1] == '0') --end;
    *end = '\0';
  }
  return buffer;
}

// --- text to number -----------------------------------------------------------------------------

const char* skipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Consumes one "+" or "-"; true for "-".
bool takeSign(const char*& p) {
  if (*p == '+') {
    ++p;
    return false;
  }
  if (*p == '-') {
    ++p;
    return true;
  }
  return false;
}

template <typename Unsigned>
Unsigned readDigits(const char* p, unsigned base) {
  Unsigned value = 0;
  for (; *p != '\0'; ++p) value = static_cast<Unsigned>(value * base + digitValue(*p));
  return value;
}

template <typename Unsigned>
Unsigned readSigned(const char* text) {
  const char* p = skipBlanks(text);
  const bool negative = takeSign(p);
  const Unsigned value = readDigits<Unsigned>(p, 10);
  return negative ? static_cast<Unsigned>(Unsigned{0} - value) : value;
}

// Digits before and after the first "." go into one 32-bit integer (so more than nine of them
// wrap it), which is then divided by ten to the number of digits after the point.
template <typename Float>
Float readFloat(const char* text) {
  const char* p = skipBlanks(text);
  const bool negative = takeSign(p);
  uint32_t value = 0;
  int fractionDigits = 0;
  bool point = false;
  for (; *p != '\0'; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    value = value * 10u + digitValue(*p);
    if (point) ++fractionDigits;
  }
  if (negative) value = 0u - value;
  Float divisor = 1;
  for (int i = 0; i < fractionDigits; ++i) divisor *= 10;
  return static_cast<Float>(static_cast<int32_t>(value)) / divisor;
}

}  // namespace

// --- buffer forms -------------------------------------------------------------------------------

char* itoa10(int32_t value, char* buffer) {
  return writeSigned<int32_t, uint32_t>(value, buffer);
}
char* itoa16(uint32_t value, char* buffer) {
  return unsignedText(value, 16, buffer);
}
char* itoa32(uint32_t value, char* buffer) {
  return unsignedText(value, 32, buffer);
}
char* ultoa10(uint32_t value, char* buffer) {
  return unsignedText(value, 10, buffer);
}
char* ttoa10(uint32_t value, char* buffer) {
  return ultoa10(value, buffer);
}
char* lltoa10(int64_t value, char* buffer) {
  return writeSigned<int64_t, uint64_t>(value, buffer);
}
char* ulltoa10(uint64_t value, char* buffer) {
  return unsignedText(value, 10, buffer);
}
char* ulltoa16(uint64_t value, char* buffer) {
  return unsignedText(value, 16, buffer);
}
char* ulltoa32(uint64_t value, char* buffer) {
  return unsignedText(value, 32, buffer);
}
char* ftoa10(float value, char* buffer) {
  return writeFloat(value, buffer);
}
char* dtoa10(double value, char* buffer) {
  return writeFloat(value, buffer);
}

int32_t atoi10(const char* text) {
  return static_cast<int32_t>(readSigned<uint32_t>(text));
}
int32_t atoul10(const char* text) {
  return atoi10(text);
}
uint32_t atoi16(const char* text) {
  return readDigits<uint32_t>(skipBlanks(text), 16);
}
uint32_t atoi32(const char* text) {
  return readDigits<uint32_t>(skipBlanks(text), 32);
}
int64_t atoll10(const char* text) {
  return static_cast<int64_t>(readSigned<uint64_t>(text));
}
int64_t atoull10(const char* text) {
  return atoll10(text);
}
uint64_t atoull16(const char* text) {
  return readDigits<uint64_t>(skipBlanks(text), 16);
}
uint64_t atoull32(const char* text) {
  return readDigits<uint64_t>(skipBlanks(text), 32);
}
float atof10(const char* text) {
  return readFloat<float>(text);
}
double atod10(const char* text) {
  return readFloat<double>(text);
}

// --- string-object forms ------------------------------------------------------------------------

namespace {
constexpr size_t kIntegerText = 24;
constexpr size_t kFloatText = 40;
}  // namespace

std::string itos10(int32_t value) {
  char b[kIntegerText];
  return itoa10(value, b);
}
std::string itos16(uint32_t value) {
  char b[kIntegerText];
  return itoa16(value, b);
}
std::string itos32(uint32_t value) {
  char b[kIntegerText];
  return itoa32(value, b);
}
std::string ultos10(uint32_t value) {
  char b[kIntegerText];
  return ultoa10(value, b);
}
std::string ttos10(uint32_t value) {
  char b[kIntegerText];
  return ttoa10(value, b);
}
std::string lltos10(int64_t value) {
  char b[kIntegerText];
  return lltoa10(value, b);
}
std::string ulltos10(uint64_t value) {
  char b[kIntegerText];
  return ulltoa10(value, b);
}
std::string ulltos16(uint64_t value) {
  char b[kIntegerText];
  return ulltoa16(value, b);
}
std::string ulltos32(uint64_t value) {
  char b[kIntegerText];
  return ulltoa32(value, b);
}
std::string ftos10(float value) {
  char b[kFloatText];
  return ftoa10(value, b);
}
std::string dtos10(double value) {
  char b[kFloatText];
  return dtoa10(value, b);
}

int32_t stoi10(const std::string& text) {
  return atoi10(text.c_str());
}
int32_t stoul10(const std::string& text) {
  return atoul10(text.c_str());
}
uint32_t stoi16(const std::string& text) {
  return atoi16(text.c_str());
}
uint32_t stoi32(const std::string& text) {
  return atoi32(text.c_str());
}
int64_t stoll10(const std::string& text) {
  return atoll10(text.c_str());
}
int64_t stoull10(const std::string& text) {
  return atoull10(text.c_str());
}
uint64_t stoull16(const std::string& text) {
  return atoull16(text.c_str());
}
uint64_t stoull32(const std::string& text) {
  return atoull32(text.c_str());
}
float stof10(const std::string& text) {
  return atof10(text.c_str());
}
double stod10(const std::string& text) {
  return atod10(text.c_str());
}

}  // namespace tsumugi
