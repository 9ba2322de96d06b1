// The name pack of a chunk's dependency list: one UTF-16 multi-string
// (names each ending with a 0 character, then one more 0) whose names the
// chunk's records name by their position.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Appends the start offset (in characters) of every name of `names` (may be
// null: no names) to `charIndex`, which must be empty.
void PathPackIndex(const char16_t *names, CArray<u32> *charIndex);
