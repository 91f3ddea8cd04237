// The rule tables, built once on first use.
#include "render/rule_tables.h"

#include <algorithm>
#include <array>

namespace tsumugi {

namespace {

struct RuleTables {
  std::array<std::array<uint8_t, kRuleEntries8>, kRuleRows8> rows8{};
  std::array<std::array<uint8_t, kRuleEntries4>, kRuleRows4> rows4{};

  RuleTables() {
    rows8[0].fill(255);
    // For v = 4, entries up to 255 give 0 (quotients of zero or below clamp), entry 256 gives
    // trunc(255 / 4) = 63, entry 258 gives 191, and entries from 259 on give 255.
    for (int32_t v = 1; v < kRuleRows8; ++v) {
      for (int32_t j = 0; j < kRuleEntries8; ++j) {
        // C++ division truncates toward zero, as the table asks.
        rows8[v][j] = static_cast<uint8_t>(std::clamp(255 * (j - 255) / v, 0, 255));
      }
    }
    rows4[0].fill(0xF0);
    for (int32_t w = 1; w < kRuleRows4; ++w) {
      for (int32_t j = 0; j < kRuleEntries4; ++j) {
        // For w = 3, entry 16 gives 5 << 4 = 0x50, and entries from 18 on give 0xF0.
        rows4[w][j] = static_cast<uint8_t>(std::clamp(15 * (j - 15) / w, 0, 15) << 4);
      }
    }
  }
};

const RuleTables& tables() {
  // A function-local static: C++ builds it once, on the first call of either row accessor.
  static const RuleTables built;
  return built;
}

}  // namespace

const uint8_t* ruleRow8(int32_t v) {
  return tables().rows8[std::clamp(v, 0, kRuleRows8 - 1)].data();
}

const uint8_t* ruleRow4(int32_t w) {
  return tables().rows4[std::clamp(w, 0, kRuleRows4 - 1)].data();
}

}  // namespace tsumugi
