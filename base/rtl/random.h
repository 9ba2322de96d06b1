// Random numbers: one multiply-with-carry generator per property context
// (slot PROP_SLOT_RANDOM), and a standalone minimal-standard generator for
// seeded, reproducible sequences.
#pragma once

#include "base/rtl/types.h"

constexpr u32 RANDOM_DEFAULT_SEED1 = 0x1F123BB5;
constexpr u32 RANDOM_DEFAULT_SEED2 = 0x159A55E5;
constexpr u32 RANDOM_LCG_DEFAULT_SEED = 123459876;

// The context generator's record.
struct RandomGenerator {
    u32 seed1;
    u32 seed2;
    u32 w;
    u32 z;
};

// Standalone generator: 48271 x state mod (2^31 - 1).
struct RandomLcg {
    u32 seed;
    u32 state;
};

// The context forms work on the current context's generator (the default
// context has one too).
void RandomSeed(u32 seed1, u32 seed2); // 0 selects the default seed
u32 RandomGet();
u32 RandomGetRange(u32 min, u32 max); // [min, max); max must exceed min
float RandomGetFloat();               // [0, 1)
float RandomGetFloatRange(float a, float b);

void RandomLcgSeed(RandomLcg *lcg, u32 seed); // 0 selects RANDOM_LCG_DEFAULT_SEED
u32 RandomLcgNext(RandomLcg *lcg);
float RandomLcgNextFloat(RandomLcg *lcg);            // [0, 1]
u32 RandomLcgRange(RandomLcg *lcg, u32 min, u32 max); // [min, max]
