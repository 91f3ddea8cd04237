// cp932_gen OUT.cpp: writes the code page 932 tables of src/core/convert/cp932_table.h.
// Every single byte, every lead/trail pair and every UTF-16 unit is put to glibc's "CP932"
// converter, which follows Microsoft's mapping; where several CP932 codes share one unit, the
// code the converter gives back for that unit is the one kept. The points the engine relies on
// are checked afterwards, and any failure ends the run with a non-zero status so that the build
// stops instead of shipping a wrong table.
#include <errno.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/convert/convert.h"  // isSjisLead only: the generator links nothing of the engine

namespace {

constexpr int kLeadRows = 60;
constexpr int leadRow(unsigned lead) {
  return lead < 0xE0 ? lead - 0x81 : lead - 0xE0 + 31;
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "cp932_gen: %s\n", message.c_str());
  std::exit(1);
}

// One conversion of a whole input through `cd`; false unless every byte was consumed.
bool convert(iconv_t cd, const unsigned char* in, size_t inLength,
             std::vector<unsigned char>& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // forget any shift state of an earlier call
  char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in));
  size_t inLeft = inLength;
  char buffer[16];
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
  if (inLeft != 0) return false;
  out.assign(buffer, outPtr);
  return true;
}

// A CP932 character (one or two bytes) to one UTF-16 unit; 0 when unmapped or when it does not
// come out as exactly one unit.
uint16_t toUnicode(iconv_t cd, const unsigned char* bytes, size_t length) {
  std::vector<unsigned char> out;
  if (!convert(cd, bytes, length, out) || out.size() != 2) return 0;
  return static_cast<uint16_t>(out[0] | out[1] << 8);
}

// A UTF-16 unit to its CP932 form (byte, or lead << 8 | trail); 0 when unmapped.
uint16_t toCp932(iconv_t cd, unsigned unit) {
  const unsigned char in[2] = {static_cast<unsigned char>(unit & 0xFF),
                               static_cast<unsigned char>(unit >> 8)};
  std::vector<unsigned char> out;
  if (!convert(cd, in, 2, out)) return 0;
  if (out.size() == 1) return out[0];
  if (out.size() == 2 && tsumugi::isSjisLead(out[0]))
    return static_cast<uint16_t>(out[0] << 8 | out[1]);
  return 0;
}

void writeArray(FILE* f, const uint16_t* values, size_t count) {
  // Zeros are written bare: most of the reverse table is unmapped, and short lines compile fast.
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == 0)
      std::fputs("0,", f);
    else
      std::fprintf(f, "0x%X,", values[i]);
    if (i % 32 == 31) std::fputc('\n', f);
  }
}

struct Pin {
  const char* what;
  unsigned code;  // byte, or lead << 8 | trail
  unsigned unit;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: cp932_gen OUT.cpp");

  iconv_t decode = iconv_open("UTF-16LE", "CP932");
  iconv_t encode = iconv_open("CP932", "UTF-16LE");
  if (decode == reinterpret_cast<iconv_t>(-1) || encode == reinterpret_cast<iconv_t>(-1))
    fail("this C library's iconv has no CP932 converter");

  std::vector<uint16_t> single(256);
  std::vector<uint16_t> dbl(kLeadRows * 256);
  std::vector<uint16_t> reverse(65536);

  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char in = static_cast<unsigned char>(b);
    single[b] = tsumugi::isSjisLead(in) ? 0 : toUnicode(decode, &in, 1);
  }
  int mappedPairs = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (!tsumugi::isSjisLead(static_cast<uint8_t>(lead))) continue;
    for (unsigned trail = 0; trail < 256; ++trail) {
      const unsigned char in[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
      const uint16_t unit = toUnicode(decode, in, 2);
      dbl[leadRow(lead) * 256 + trail] = unit;
      if (unit != 0) ++mappedPairs;
    }
  }
  for (unsigned unit = 1; unit < 65536; ++unit) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // a lone surrogate is no character
    reverse[unit] = toCp932(encode, unit);
  }
  iconv_close(decode);
  iconv_close(encode);

  // Byte 0x80 is undefined in the engine's table whatever a converter makes of it.
  single[0x80] = 0;

  // JIS X 0208 and the NEC and IBM rows alone hold 7724 pairs; a converter with far fewer is not
  // Microsoft's code page.
  if (mappedPairs < 7724)
    fail("iconv's CP932 maps only " + std::to_string(mappedPairs) + " double-byte characters");

  const Pin forward[] = {
      {"byte 5C", 0x5C, 0x005C},      {"byte 7E", 0x7E, 0x007E},
      {"byte A1", 0xA1, 0xFF61},      {"pair 81 60", 0x8160, 0xFF5E},
      {"pair 82 A0", 0x82A0, 0x3042}, {"pair 87 40", 0x8740, 0x2460},
      {"pair FA 40", 0xFA40, 0x2170}, {"byte 80", 0x80, 0x0000},
  };
  for (const Pin& p : forward) {
    const uint16_t got =
        p.code < 0x100 ? single[p.code] : dbl[leadRow(p.code >> 8) * 256 + (p.code & 0xFF)];
    if (got != p.unit) {
      char text[128];
      std::snprintf(text, sizeof text, "%s maps to U+%04X, expected U+%04X", p.what, got, p.unit);
      fail(text);
    }
  }
  const Pin backward[] = {
      {"U+FF5E", 0x8160, 0xFF5E}, {"U+2252", 0x81E0, 0x2252}, {"U+FFE2", 0x81CA, 0xFFE2},
      {"U+2170", 0xFA40, 0x2170}, {"U+005C", 0x5C, 0x005C},   {"U+3042", 0x82A0, 0x3042},
  };
  for (const Pin& p : backward) {
    if (reverse[p.unit] != p.code) {
      char text[128];
      std::snprintf(text, sizeof text, "%s maps to %X, expected %X", p.what, reverse[p.unit],
                    p.code);
      fail(text);
    }
  }

  FILE* f = std::fopen(argv[1], "w");
  if (!f) fail(std::string("cannot write ") + argv[1]);
  std::fputs(
      "// Generated by tools/gen/cp932_gen from glibc's CP932 converter. Do not edit.\n"
      "#include \"core/convert/cp932_table.h\"\n"
      "namespace tsumugi::cp932 {\n"
      "const uint16_t kSingleToUnicode[256] = {\n",
      f);
  writeArray(f, single.data(), single.size());
  std::fputs("};\nconst uint16_t kDoubleToUnicode[kLeadRows][256] = {\n", f);
  writeArray(f, dbl.data(), dbl.size());
  std::fputs("};\nconst uint16_t kUnicodeToCp932[65536] = {\n", f);
  writeArray(f, reverse.data(), reverse.size());
  std::fputs("};\n}  // namespace tsumugi::cp932\n", f);
  if (std::fclose(f) != 0) fail(std::string("cannot write ") + argv[1]);
  return 0;
}
