// The engine's random generator: one MT19937 seeded once with the time in seconds at start-up.
#pragma once

#include <cstdint>

namespace tsumugi {

void seedRandom(uint32_t seed);
uint32_t nextRandom();

}  // namespace tsumugi
