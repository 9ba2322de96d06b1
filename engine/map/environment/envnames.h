// Interned names of the environment: every texture or other name a settings
// record holds points into one table of reference-counted copies, keyed
// without ASCII case, so that records sharing a name share one string and
// copying settings costs no allocation. The table belongs to the thread that
// owns the map.
#pragma once

#include "base/rtl/types.h"
#include "engine/map/environment/envrecord.h"

// The interned copy of `name` with one more reference; null for null.
const char16_t *EnvNameAcquire(const char16_t *name);
// Drops one reference of an interned name (null is ignored); the copy is
// freed with its last reference.
void EnvNameRelease(const char16_t *name);

// Replaces each of the record's eight names (water textures, cloud texture,
// auxiliary name, sun texture, the three sky textures) by its interned copy,
// taking one reference on each.
void EnvAcquireNames(EnvSettings *settings);
// Releases the eight names' references; the pointers stay as they were.
void EnvReleaseNames(EnvSettings *settings);

// Distinct names interned now, and the references they hold (for tests).
u32 EnvNamesCount(u32 *references);
