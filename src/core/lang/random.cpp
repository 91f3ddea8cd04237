/*
 * One MT19937 generator: seedRandom restarts its sequence, and nextRandom draws its next 32-bit
 * value.
 */
#include "core/lang/random.h"

#include <random>

namespace tsumugi {

namespace {
std::mt19937 g_generator;
}

void seedRandom(uint32_t seed) {
  g_generator.seed(seed);
}
uint32_t nextRandom() {
  return static_cast<uint32_t>(g_generator());
}

}  // namespace tsumugi
