// The rule tables: per-texel alpha for the written (lock-and-write) mask forms, looked up from a
// grey level, a softness (the width of the soft edge in grey steps) and a progress, with no
// arithmetic per texel. The rule-image transition and masked sprites on devices without pixel
// shaders both use them.
// Owns: the 8-bit table (512 rows of 1024 entries) and the 4-bit table (32 rows of 64 entries,
// values in the high nibble), built once on first use.
// May include what render/renderer.h may.
//
// 8-bit row v (1 to 511), entry j: clamp(trunc(255 x (j - 255) / v), 0, 255); row 0 is all 255.
// 4-bit row w (1 to 31), entry j: clamp(trunc(15 x (j - 15) / w), 0, 15) << 4; row 0 is all 0xF0.
#pragma once

#include <cstdint>

namespace tsumugi {

inline constexpr int32_t kRuleRows8 = 512;
inline constexpr int32_t kRuleEntries8 = 1024;
inline constexpr int32_t kRuleRows4 = 32;
inline constexpr int32_t kRuleEntries4 = 64;

// Row v of the 8-bit table (kRuleEntries8 entries); v is clamped to 0 .. kRuleRows8 - 1.
const uint8_t* ruleRow8(int32_t v);
// Row w of the 4-bit table (kRuleEntries4 entries); w is clamped to 0 .. kRuleRows4 - 1.
const uint8_t* ruleRow4(int32_t w);

}  // namespace tsumugi
