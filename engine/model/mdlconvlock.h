// The conversion lock: one recursive lock held around every conversion of a
// downloaded file into its loadable form (models and maps), whether the
// download thread converts a file that just arrived or the client thread
// converts again a file whose loadable stream is missing or damaged. Both
// write the same archive streams, and a map conversion converts model
// collision data on its way; the lock is recursive so that such a nested
// conversion on the same thread goes ahead.
#pragma once

#include "base/rtl/types.h"

void MdlConvertLockEnter();
void MdlConvertLockLeave();

// Holds the conversion lock for its scope.
class CMdlConvertLock {
public:
    CMdlConvertLock() { MdlConvertLockEnter(); }
    ~CMdlConvertLock() { MdlConvertLockLeave(); }
    CMdlConvertLock(const CMdlConvertLock &) = delete;
    CMdlConvertLock &operator=(const CMdlConvertLock &) = delete;
};

// --- Tests ------------------------------------------------------------------------
// The depth of the lock held by the calling thread (0 when it holds none).
u32 IMdlConvertLockGetDepth();
