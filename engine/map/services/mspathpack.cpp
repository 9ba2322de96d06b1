// The name pack index (see mspathpack.h).
#include "engine/map/services/mspathpack.h"

#include "base/os/win32/exe/errdump/ederror.h"

// Walks the multi-string once, recording where each name starts and stepping over its ending 0:
// "ab" then "c" gives 0 and 3.
void PathPackIndex(const char16_t *names, CArray<u32> *charIndex) {
    if (charIndex->Count())
        AssertFail("!m_charIndex.Count()", __FILE__, __LINE__);
    if (!names)
        return;
    u32 at = 0;
    while (names[at]) {
        ArrayAdd(*charIndex, at);
        while (names[at])
            ++at;
        ++at;
    }
}
