// Power-of-two helpers of the archive's block arithmetic.
#pragma once

#include "base/rtl/types.h"

inline bool MathIsPow2(u64 value) {
    return value && !(value & (value - 1));
}

// `value` rounded up to a multiple of the power of two `pow2`.
inline u64 MathNextMultiplePow2(u64 value, u64 pow2) {
    return (value + pow2 - 1) & ~(pow2 - 1);
}
