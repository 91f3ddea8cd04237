// Conversions between code page 932 (Shift-JIS), UTF-16 and UTF-8, and their exported
// heap-block forms.
//
// Every CP932 character becomes exactly one UTF-16 unit and every UTF-16 unit one CP932
// character, so unmapped characters are kept in place as U+0000 or a zero byte rather than
// dropped. UTF-8 is read one sequence of at most three bytes per unit (no surrogate pairs); a
// sequence cut short by the end of the input reads its missing bytes as zero bits.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/convert/convert.h"
#include "core/convert/cp932_table.h"

namespace tsumugi {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr uint16_t kReplacement = 0xFFFD;

// Calls emit(unit, mapped) for every character of `text`. A lead byte with nothing after it is
// read through the single-byte table, where lead bytes are unmapped.
template <typename Emit>
void forEachSjisCharacter(std::string_view text, Emit emit) {
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (sjis::charLength(text, i) == 2) {
      const uint16_t unit =
          cp932::kDoubleToUnicode[cp932::leadRow(b)][static_cast<uint8_t>(text[i + 1])];
      emit(unit, unit != 0);
      i += 2;
    } else {
      const uint16_t unit = cp932::kSingleToUnicode[b];
      emit(unit, unit != 0 || b == 0);
      i += 1;
    }
  }
}

// Calls emit(unit) for every sequence of `utf8`; the lead byte alone decides the length.
template <typename Emit>
void forEachUtf8Sequence(std::string_view utf8, Emit emit) {
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    const auto tail = [&](size_t k) -> unsigned {
      return i + k < n ? static_cast<uint8_t>(utf8[i + k]) & 0x3Fu : 0u;
    };
    if (b < 0x80) {
      emit(static_cast<uint16_t>(b));
      i += 1;
    } else if (b < 0xE0) {
      emit(static_cast<uint16_t>((b & 0x1Fu) << 6 | tail(1)));
      i += 2;
    } else {
      emit(static_cast<uint16_t>((b & 0x0Fu) << 12 | tail(1) << 6 | tail(2)));
      i += 3;
    }
  }
}

void appendUtf8(std::string& out, uint16_t unit) {
  if (unit < 0x80) {
    out += static_cast<char>(unit);
  } else if (unit < 0x800) {
    out += static_cast<char>(0xC0 | unit >> 6);
    out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | unit >> 12);
    out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (unit & 0x3F));
  }
}

void appendSjis(std::string& out, uint16_t unit) {
  const uint16_t code = cp932::kUnicodeToCp932[unit];
  if (code >= 0x100) out += static_cast<char>(code >> 8);
  out += static_cast<char>(code & 0xFF);
}

// --- heap blocks --------------------------------------------------------------------------------

// A block holding `bytes` and `zeros` zero bytes after them; *length becomes the byte count.
char* newBlock(const void* bytes, size_t count, size_t zeros, size_t* length) {
  char* block = static_cast<char*>(std::malloc(count + zeros));
  if (block == nullptr) return nullptr;
  if (count != 0) std::memcpy(block, bytes, count);
  std::memset(block + count, 0, zeros);
  *length = count;
  return block;
}

char* newBlock(const std::string& text, size_t zeros, size_t* length) {
  return newBlock(text.data(), text.size(), zeros, length);
}

// UTF-16 blocks are little-endian whatever the host.
char* newBlock(const std::u16string& text, size_t* length) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return newBlock(bytes, 2, length);
}

// The units of a little-endian UTF-16 block of `length` bytes; an odd last byte is ignored.
std::u16string readUtf16(const char* input, size_t length) {
  std::u16string units(length / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(input[2 * i]) |
                                     static_cast<uint8_t>(input[2 * i + 1]) << 8);
  }
  return units;
}

std::string_view bytesOf(const char* input, size_t length) {
  return length == 0 ? std::string_view() : std::string_view(input, length);
}

// Runs a conversion for a heap-block export; running out of memory gives null, as it must for a
// caller on the other side of the plug-in interface.
template <typename Convert>
char* guarded(Convert convert) {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

uint16_t cp932ToUnicode(uint8_t lead, uint8_t trail) {
  if (lead == 0) return cp932::kSingleToUnicode[trail];
  if (!isSjisLead(lead)) return 0;
  return cp932::kDoubleToUnicode[cp932::leadRow(lead)][trail];
}

uint16_t unicodeToCp932(uint16_t unit) {
  return cp932::kUnicodeToCp932[unit];
}

std::u16string sjisToUtf16(std::string_view sjis) {
  std::u16string out;
  out.reserve(sjis.size());
  forEachSjisCharacter(sjis, [&](uint16_t unit, bool) { out += static_cast<char16_t>(unit); });
  return out;
}

std::string sjisToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  forEachSjisCharacter(sjis, [&](uint16_t unit, bool) { appendUtf8(out, unit); });
  return out;
}

std::string sjisToUtf8Display(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  forEachSjisCharacter(
      sjis, [&](uint16_t unit, bool mapped) { appendUtf8(out, mapped ? unit : kReplacement); });
  return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (const char16_t unit : utf16) appendUtf8(out, unit);
  return out;
}

std::string utf16ToSjis(std::u16string_view utf16) {
  if (!utf16.empty() && utf16.front() == kByteOrderMark) utf16.remove_prefix(1);
  std::string out;
  out.reserve(utf16.size() * 2);
  for (const char16_t unit : utf16) appendSjis(out, unit);
  return out;
}

std::string utf8ToSjis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  forEachUtf8Sequence(utf8, [&](uint16_t unit) { appendSjis(out, unit); });
  return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  forEachUtf8Sequence(utf8, [&](uint16_t unit) { out += static_cast<char16_t>(unit); });
  return out;
}

// --- exported heap-block forms ------------------------------------------------------------------

char* sjis_to_utf16(const char* input, size_t* length) {
  return guarded([&] { return newBlock(sjisToUtf16(bytesOf(input, *length)), length); });
}

char* sjis_to_utf8(const char* input, size_t* length) {
  return guarded([&] { return newBlock(sjisToUtf8(bytesOf(input, *length)), 3, length); });
}

char* sjis_to_utf8_s(char* input, size_t* length, size_t capacity) {
  char* converted = sjis_to_utf8(input, length);
  if (capacity == 0 || converted == nullptr) return converted;
  // The three terminating zero bytes travel with the text, hence the + 3.
  char* result = nullptr;
  if (capacity >= *length + 3) {
    std::memcpy(input, converted, *length + 3);
    result = input;
  }
  freeConverted(converted);
  return result;
}

char* utf16_to_utf8(const char* input, size_t* length) {
  return guarded([&] { return newBlock(utf16ToUtf8(readUtf16(input, *length)), 3, length); });
}

char* utf16_to_sjis(const char* input, size_t* length) {
  return guarded([&] { return newBlock(utf16ToSjis(readUtf16(input, *length)), 1, length); });
}

char* utf8_to_sjis(const char* input, size_t* length) {
  return guarded([&] { return newBlock(utf8ToSjis(bytesOf(input, *length)), 1, length); });
}

char* utf8_to_utf16(const char* input, size_t* length) {
  return guarded([&] { return newBlock(utf8ToUtf16(bytesOf(input, *length)), length); });
}

void freeConverted(void* block) {
  std::free(block);
}

}  // namespace tsumugi
