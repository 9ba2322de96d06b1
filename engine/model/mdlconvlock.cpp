// The conversion lock (see mdlconvlock.h).
#include "engine/model/mdlconvlock.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"

namespace {

// Made on first use, so that a conversion started from a static initialiser
// finds it built; it lives until the process ends.
CCritSect &Lock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

thread_local u32 s_depth;

} // namespace

void MdlConvertLockEnter() {
    Lock().Enter();
    ++s_depth;
}

void MdlConvertLockLeave() {
    ASSERT(s_depth);
    --s_depth;
    Lock().Leave();
}

u32 IMdlConvertLockGetDepth() {
    return s_depth;
}
