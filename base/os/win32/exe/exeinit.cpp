// The operating-system layer's static initialisers, in the order they must
// run. They run before the runtime library's; each registers its teardown,
// so they are torn down in the reverse order at exit.
#include "base/os/win32/exe/exeaddr.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exeops.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/exe/exetimer.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/os/win32/exe/w9x/w9xthread.h"
#include "base/rtl/initorder.h"

namespace {

void ExeInitNothing() {
}

// One initialiser: runs Setup when constructed and Teardown when destroyed.
template <void (*Setup)(), void (*Teardown)()>
struct ExeInitStep {
    ExeInitStep() { Setup(); }
    ~ExeInitStep() { Teardown(); }
};

// The heap, with its exit-time shut-down.
ExeInitStep<ExeInitNothing, MemHeapShutdown> s_heapInit VX_INIT_PRIORITY(VX_INIT_OS);
// The offset of the millisecond clock.
ExeInitStep<ExeTimeInitOffset, ExeInitNothing> s_timeInit VX_INIT_PRIORITY(VX_INIT_OS);
// The function table: wait-guard slot, Windows Sockets 1.1, the operations.
ExeInitStep<ExeApiInit, ExeApiRelease> s_apiInit VX_INIT_PRIORITY(VX_INIT_OS);
// The lock that serialises the table's lazy initialise.
ExeInitStep<ExeApiLockCreate, ExeApiLockDestroy> s_apiLockInit VX_INIT_PRIORITY(VX_INIT_OS);
// The look-up lock and list.
ExeInitStep<ExeLookupStateCreate, ExeLookupStateDestroy> s_lookupInit VX_INIT_PRIORITY(VX_INIT_OS);
// The thread lock and list.
ExeInitStep<ThreadListCreate, ThreadListDestroy> s_threadInit VX_INIT_PRIORITY(VX_INIT_OS);
// The idle-procedure lock and array.
ExeInitStep<ExeIdleProcsCreate, ExeIdleProcsDestroy> s_idleInit VX_INIT_PRIORITY(VX_INIT_OS);
// The timer lock, delete list and queue.
ExeInitStep<ExeTimerStateCreate, ExeTimerStateDestroy> s_timerInit VX_INIT_PRIORITY(VX_INIT_OS);
// The sockets' lock and table.
ExeInitStep<SocketStateCreate, SocketStateDestroy> s_socketInit VX_INIT_PRIORITY(VX_INIT_OS);
// The worker lock and the pending and running request lists.
ExeInitStep<ExeWorkerStateCreate, ExeWorkerStateDestroy> s_workerInit VX_INIT_PRIORITY(VX_INIT_OS);

} // namespace
