// Hashes, number texts and the Shift-JIS (code page 932) toolkit and conversions.
// Owns: the Shift-JIS character walk (lengths, cuts, ASCII case, separators), CRC-32 and
// CRC-64/WE name hashes, the base-10/16/32 number routines and their parsers, and the CP932 <->
// UTF-16/UTF-8 conversions. Includes nothing of the engine; everything else may include it. No
// routine here keeps state, so all are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tsumugi {

// --- Shift-JIS characters ----------------------------------------------------------------------
// The one character walk the whole engine shares. A lead byte (0x81-0x9F, 0xE0-0xFC) and the
// byte after it are one character everywhere; the trail byte is never examined for syntax (0x5C
// as a trail byte is not a backslash, 0x41 is not an "A"). A lead byte with nothing after it, the
// last byte of a text, is a character of its own.
constexpr bool isSjisLead(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool isSjisLead(char c) {
  return isSjisLead(static_cast<uint8_t>(c));
}

namespace sjis {

// The byte length (1 or 2) of the character at text[i]; i < text.size().
constexpr size_t charLength(std::string_view text, size_t i) {
  return isSjisLead(text[i]) && i + 1 < text.size() ? 2 : 1;
}
// The byte length of the character at p in the text that ends at `end`; p < end.
constexpr size_t charLength(const char* p, const char* end) {
  return isSjisLead(*p) && end - p >= 2 ? 2 : 1;
}

// Two cuts that never split a double-byte character (a character that does not fit is left out
// whole). They differ in what the number counts:
// the longest start of `text` of at most `limit` bytes (a field or name length);
std::string_view cutToByteLimit(std::string_view text, size_t limit);
// the start of `text` that fits a fixed buffer of `size` bytes with its NUL, so at most size - 1
// bytes (nothing for size 0 or 1).
std::string_view cutToBufferSize(std::string_view text, size_t size);
// Writes cutToBufferSize(text, size) and a NUL into `buffer` and returns the bytes written before
// the NUL; a size of 0 writes nothing.
size_t copyToBuffer(std::string_view text, char* buffer, size_t size);

// "A"-"Z" to "a"-"z" and back, in single-byte characters only.
void toLowerAscii(std::string& text);
void toUpperAscii(std::string& text);

// Every single-byte `from` becomes `to` ("\" to "/" for a native path, "/" to "\" for the name a
// story hashes); a trail byte equal to `from` stays.
std::string replaceSeparator(std::string_view text, char from, char to);

}  // namespace sjis

// --- Hashes ------------------------------------------------------------------------------------
// CRC-32/ISO-HDLC (zlib's CRC-32): names of commands, labels, subroutines and host functions.
uint32_t crc32_hash(const char* text);
uint32_t crc32_hash2(const void* data, size_t length);
inline uint32_t crc32(std::string_view s) {
  return crc32_hash2(s.data(), s.size());
}

// CRC-64/WE (ECMA-182 polynomial 0x42F0E1EBA9EA3693, initial all ones, not reflected, final XOR
// all ones): names of scripts in "script.dat" and of archive members.
uint64_t crc64_hash(const char* text);
uint64_t crc64_hash2(const void* data, size_t length);
inline uint64_t crc64(std::string_view s) {
  return crc64_hash2(s.data(), s.size());
}

// --- Number to text (buffer forms) -------------------------------------------------------------
// The caller supplies a buffer large enough (24 bytes hold every integer form; 40 every float
// form). Each returns the buffer, NUL-terminated. Digits: "0123456789ABCDEFGHIJKLMNOPQRSTUV",
// upper case, no prefix, no leading zeros; 0 gives "0".
char* itoa10(int32_t value, char* buffer);
char* itoa16(uint32_t value, char* buffer);
char* itoa32(uint32_t value, char* buffer);
char* ultoa10(uint32_t value, char* buffer);
char* ttoa10(uint32_t value, char* buffer);  // same as ultoa10
char* lltoa10(int64_t value, char* buffer);
char* ulltoa10(uint64_t value, char* buffer);
char* ulltoa16(uint64_t value, char* buffer);
char* ulltoa32(uint64_t value, char* buffer);
// Decimal with up to six fraction digits: "-" for negatives, the integer part truncated toward
// zero, then "." and (fraction * 1000000 + 0.5) as six digits with up to six trailing zeros
// removed. 2.5 -> "2.5", 3 -> "3", -0.5 -> "-0.5", 1.0000001 -> "1." (the point stays). A
// fraction that rounds up to a whole unit carries into the integer part (1.9999999 -> "2.",
// -9.9999999 -> "-10."). A magnitude of 2^64 or more, an infinity or a NaN has x86's
// out-of-range integer 0x8000000000000000 as integer part and no fraction, so the text always
// fits 40 bytes.
char* ftoa10(float value, char* buffer);
char* dtoa10(double value, char* buffer);

// --- Text to number (buffer forms) -------------------------------------------------------------
// Blanks (tab, space) are skipped first; the base-10 forms accept one "+" or "-". Then every
// byte up to the NUL is a digit by the shared digit table ("0"-"9" -> 0-9, "A"-"V"/"a"-"v" ->
// 10-31, anything else 0); arithmetic wraps, there is no overflow check.
int32_t atoi10(const char* text);
int32_t atoul10(const char* text);  // same as atoi10
uint32_t atoi16(const char* text);
uint32_t atoi32(const char* text);
int64_t atoll10(const char* text);
int64_t atoull10(const char* text);  // same as atoll10
uint64_t atoull16(const char* text);
uint64_t atoull32(const char* text);
// Optional sign, digits into a 32-bit integer, at the first "." the following digits into the
// same integer while counting them, then divided by 10^count. No exponent.
float atof10(const char* text);
double atod10(const char* text);

// --- String-object forms -----------------------------------------------------------------------
std::string itos10(int32_t value);
std::string itos16(uint32_t value);
std::string itos32(uint32_t value);
std::string ultos10(uint32_t value);
std::string ttos10(uint32_t value);
std::string lltos10(int64_t value);
std::string ulltos10(uint64_t value);
std::string ulltos16(uint64_t value);
std::string ulltos32(uint64_t value);
std::string ftos10(float value);
std::string dtos10(double value);
// The parsers stop at the first NUL inside the string as the buffer forms do.
int32_t stoi10(const std::string& text);
int32_t stoul10(const std::string& text);
uint32_t stoi16(const std::string& text);
uint32_t stoi32(const std::string& text);
int64_t stoll10(const std::string& text);
int64_t stoull10(const std::string& text);
uint64_t stoull16(const std::string& text);
uint64_t stoull32(const std::string& text);
float stof10(const std::string& text);
double stod10(const std::string& text);

// --- Code page 932 -----------------------------------------------------------------------------
// Microsoft's mapping (NEC and IBM extension rows included): 0x5C -> U+005C, 81 60 -> U+FF5E,
// 87 40 -> U+2460, FA 40 -> U+2170, 0x80 -> U+0000. A lead byte and the next byte map through
// the double-byte table, any other byte through the single-byte table; every input character
// yields one UTF-16 unit (unmapped characters yield U+0000). A lead byte at the very end of the
// input is converted as a single byte.
uint16_t cp932ToUnicode(uint8_t lead, uint8_t trail);  // lead 0 for a single byte in `trail`
// The CP932 form of a UTF-16 unit: 0 when unmapped, else one byte (< 0x100) or lead<<8 | trail.
uint16_t unicodeToCp932(uint16_t unit);

std::u16string sjisToUtf16(std::string_view sjis);
std::string sjisToUtf8(std::string_view sjis);
std::string utf16ToUtf8(std::u16string_view utf16);  // surrogates are not combined
std::string utf16ToSjis(std::u16string_view utf16);  // a leading U+FEFF is skipped
// UTF-8 is read one unit per sequence, its length given by the lead byte alone (below 0x80: 1,
// below 0xE0: 2, else 3); a sequence cut short by the end of the input reads the missing bytes as
// zero bits. A unit with no CP932 form becomes one zero byte.
std::string utf8ToSjis(std::string_view utf8);
std::u16string utf8ToUtf16(std::string_view utf8);

// Lenient form for the platform boundary (file names, terminal, captions): unmapped characters
// become U+FFFD instead of U+0000, so a name is never cut short. A real 0x00 byte stays U+0000.
std::string sjisToUtf8Display(std::string_view sjis);

// Exported heap-block forms (plug-in interface). `length` is the input byte length on entry and
// the output byte length on return; the block ends in zero bytes (two for UTF-16, three for
// UTF-8, one for Shift-JIS) and is released with freeConverted. Null when memory runs out.
// UTF-16 is little-endian; an odd last input byte is ignored. Embedded zero bytes are converted
// like any other character: the length alone ends the input.
char* sjis_to_utf16(const char* input, size_t* length);
char* sjis_to_utf8(const char* input, size_t* length);
// With capacity != 0 the result and its three zero bytes are copied back into `input` when
// capacity >= output + 3 and `input` is returned; otherwise null, `input` is left as it was, and
// `length` still receives the output length so the caller learns the capacity it needs.
char* sjis_to_utf8_s(char* input, size_t* length, size_t capacity);
char* utf16_to_utf8(const char* input, size_t* length);
char* utf16_to_sjis(const char* input, size_t* length);
char* utf8_to_sjis(const char* input, size_t* length);
char* utf8_to_utf16(const char* input, size_t* length);
void freeConverted(void* block);

}  // namespace tsumugi

// A fixed message written in the source as UTF-8, converted to CP932 bytes once.
#define TSU_SJIS(utf8_literal)                                        \
  ([]() -> const std::string& {                                       \
    static const std::string s = ::tsumugi::utf8ToSjis(utf8_literal); \
    return s;                                                         \
  }())
