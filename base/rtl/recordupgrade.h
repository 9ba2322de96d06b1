// Versioned records read through a chain of converters: a record stored in
// an older version is brought up to the current one a version at a time,
// each step writing a new buffer, so that every converter knows only its own
// two layouts.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Converts a record of one version into the next: `out` (empty on entry)
// receives the new record. Returns false when the record cannot be
// converted. A step that marks its result as upgraded sets `*upgraded`; the
// others leave it alone.
typedef bool (*RecordUpgradeProc)(u32 bytes, const u8 *record, CArray<u8> *out, bool *upgraded);

// Runs the converters of `version`, `version` + 1, ... up to `targetVersion`
// (`converters` indexed by the version they convert from, `converterCount`
// entries, null where a version has no converter). On success `out` holds
// the record in the target version (a copy when it was already current) and
// `*upgraded` (may be null) tells whether a step marked it; on failure (a
// version above the target, a missing converter, a converter that fails)
// `out` is empty and false is returned.
bool RecordUpgradeChain(u32 bytes, const void *record, u32 version, u32 targetVersion,
                        const RecordUpgradeProc *converters, u32 converterCount, bool *upgraded, CArray<u8> *out);
