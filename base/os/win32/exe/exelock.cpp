// The program's lock over the platform's critical section.
#include "base/os/win32/exe/exelock.h"

#include "platform/win32/kernel.h"

#include <new>

// Builds a Win32 critical section inside the object's own bytes, so a lock needs no heap block; a
// thread that holds it may Enter again, but must Leave once for each Enter.
CCritSect::CCritSect() {
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof(m_section),
                  "the critical section must fit the lock's record");
    static_assert(alignof(CRITICAL_SECTION) <= 8, "the lock's record is 8-byte aligned");
    InitializeCriticalSection(new (m_section) CRITICAL_SECTION);
}

CCritSect::~CCritSect() {
    CRITICAL_SECTION *section = reinterpret_cast<CRITICAL_SECTION *>(m_section);
    // No thread may still hold or wait for the section here.
    DeleteCriticalSection(section);
    section->~CRITICAL_SECTION();
}

void CCritSect::Enter() {
    EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(m_section));
}

void CCritSect::Leave() {
    LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(m_section));
}
