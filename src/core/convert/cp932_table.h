// The code page 932 tables, generated at build time by tools/gen/cp932_gen.cpp from glibc's
// "CP932" converter (Microsoft's mapping). Private to src/core/convert/; everything else goes
// through the functions of convert.h. Unmapped entries hold 0.
#pragma once

#include <cstdint>

namespace tsumugi::cp932 {

// Lead bytes 0x81-0x9F take rows 0-30, lead bytes 0xE0-0xFC rows 31-59.
inline constexpr int kLeadRows = 60;

constexpr int leadRow(uint8_t lead) {
  return lead < 0xE0 ? lead - 0x81 : lead - 0xE0 + 31;
}

// One byte (a lead byte on its own included) to its UTF-16 unit.
extern const uint16_t kSingleToUnicode[256];
// A lead byte and any trail byte to its UTF-16 unit: [leadRow(lead)][trail].
extern const uint16_t kDoubleToUnicode[kLeadRows][256];
// A UTF-16 unit to its CP932 form: one byte (< 0x100) or lead << 8 | trail; 0 when unmapped.
extern const uint16_t kUnicodeToCp932[65536];

}  // namespace tsumugi::cp932
