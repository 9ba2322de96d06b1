// The operating-system function table: the one way the portable code above
// this layer reaches threads, files and sockets. ExeOpsInit fills it with the
// worker-pool implementation before main; it never changes afterwards.
#pragma once

#include "base/rtl/types.h"

// A slot whose service has no implementation in this build yet; calling it
// fails with "Not implemented".
typedef void (*ExeOpPending)();

struct ExeApiOps {
    void (*wake)();                   // 0  set the shut-down event
    void (*park)();                   // 1  signal the workers, wait for shut-down
    void (*initialize)();             // 2  create the worker pool
    void (*destroy)(u32 waitMs);      // 3  stop the worker pool
    void (*sleep)(u32 ms);            // 4
    void (*reserved5)();              // 5  asserts
    void *(*allocate)(u32 bytes);     // 6
    void (*free)(void *block);        // 7
    ExeOpPending fileOpen;            // 8
    ExeOpPending fileOpenEx;          // 9
    ExeOpPending fileClose;           // 10
    ExeOpPending fileRead;            // 11
    ExeOpPending fileWrite;           // 12
    ExeOpPending fileFlush;           // 13
    u32 (*reserved14)();              // 14 returns 1
    u32 (*ioWait)(void *ignored, u32 id, u32 waitMs); // 15 wait for a queued request
    ExeOpPending fileNotify;          // 16
    ExeOpPending fileSetTime;         // 17
    ExeOpPending socketConnect;       // 18
    ExeOpPending socketCancel;        // 19
    ExeOpPending socketSend;          // 20
    ExeOpPending socketSendNotify;    // 21
    ExeOpPending socketDisconnect;    // 22
    ExeOpPending socketClose;         // 23
    void (*socketSetNotifyProc)();    // 24 asserts
    void (*reserved25)();             // 25 does nothing
    ExeOpPending socketSetOption;     // 26
    u32 (*reserved27)();              // 27 returns 0
    void (*reserved28)();             // 28 does nothing
    void (*reserved29)();             // 29 does nothing
};
static_assert(sizeof(ExeApiOps) == 30 * sizeof(void *), "the table has 30 slots");

// Fills every slot of an empty table.
void ExeOpsInit(ExeApiOps *ops);

// The layer's table, for the wrappers and their tests.
const ExeApiOps *ExeApiGetOps();

class CCritSect;
// The lock that serialises the table's initialize and the creation of the
// pool's events.
CCritSect *ExeApiLazyInitLock();

// Static set-up and teardown of the table and its lazy-initialise lock, run
// in the layer's initialiser order.
void ExeApiInit();
void ExeApiRelease();
void ExeApiLockCreate();
void ExeApiLockDestroy();
