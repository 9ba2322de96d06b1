// Call trace.
#include "base/rtl/calltrace.h"

#include <atomic>

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"

namespace {

std::atomic<bool> s_recording;
CCritSect s_traceLock VX_INIT_PRIORITY(VX_INIT_RTL);
CArray<char> s_trace VX_INIT_PRIORITY(VX_INIT_RTL); // names, each followed by a blank

} // namespace

void CallTraceEnable(bool enable) {
    s_traceLock.Enter();
    // Only starting clears the trace, so it can still be read after recording stops.
    if (enable)
        ArraySetCount(s_trace, 0);
    s_recording.store(enable);
    s_traceLock.Leave();
}

void CallTraceNote(const char *name) {
    ASSERT(name);
    if (!s_recording.load())
        return;
    s_traceLock.Enter();
    // Checked again under the lock, since recording may have stopped after the first check.
    if (s_recording.load()) {
        ArrayAddRange(s_trace, name, StrLen(name));
        ArrayAdd(s_trace, ' ');
    }
    s_traceLock.Leave();
}

void CallTraceGet(CArray<char> *dest) {
    ASSERT(dest);
    s_traceLock.Enter();
    ArraySetCount(*dest, 0);
    ArrayAddRange(*dest, s_trace.m_data, s_trace.m_count);
    // The terminator goes into the copy alone, so later names still append directly to the trace.
    ArrayAdd(*dest, (char)0);
    s_traceLock.Leave();
}
