// The converter chain of versioned records.
#include "base/rtl/recordupgrade.h"

#include "base/os/win32/exe/errdump/ederror.h"

#include <utility>

// Upgrades a record using two buffers: `out` holds the version reached so far while a converter
// fills `next`, then the two are swapped. `record` must not point into `out`, which is cleared
// before the copy.
bool RecordUpgradeChain(u32 bytes, const void *record, u32 version, u32 targetVersion,
                        const RecordUpgradeProc *converters, u32 converterCount, bool *upgraded, CArray<u8> *out) {
    ASSERT(out);
    ASSERT(record || !bytes);
    bool marked = false;
    ArrayClear(*out);
    if (upgraded)
        *upgraded = false;
    if (version > targetVersion)
        return false;
    ArrayAssign(*out, (const u8 *)record, bytes);
    CArray<u8> next;
    for (u32 v = version; v < targetVersion; ++v) {
        RecordUpgradeProc convert = v < converterCount ? converters[v] : nullptr;
        ArrayClear(next);
        if (!convert || !convert(out->Count(), out->m_data, &next, &marked)) {
            ArrayClear(*out);
            return false;
        }
        std::swap(*out, next);
    }
    // Reported only after the last step, so a failure midway leaves false.
    if (upgraded)
        *upgraded = marked;
    return true;
}
