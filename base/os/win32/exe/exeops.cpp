// The worker-pool implementation of the operating-system function table.
// The pool itself (w9x/w9xthread) serves wake, park, initialize, destroy and
// the request wait; w9xfile and w9xsocket serve the file and socket slots.
#include "base/os/win32/exe/exeops.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/w9x/w9xfile.h"
#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/os/win32/exe/w9x/w9xthread.h"
#include "platform/win32/kernel.h"

namespace {

void OpNotImplemented() {
    AssertFail("Not implemented", __FILE__, __LINE__);
}

void OpSocketSetNotifyProc() {
    AssertFail("SocketSetNotifyProc", __FILE__, __LINE__);
}

void OpNothing() {
}

u32 OpReturnOne() {
    return 1;
}

u32 OpReturnZero() {
    return 0;
}

// Flags of 0 leave the block's bytes unset. An out-of-memory report names this file and line, not
// the code that called through the table.
void *OpAllocate(u32 bytes) {
    return MemAlloc(bytes, 0, __FILE__, __LINE__);
}

// Takes blocks from OpAllocate, since both slots use the program heap.
void OpFree(void *block) {
    MemFree(block);
}

void OpSleep(u32 ms) {
    Sleep(ms);
}

} // namespace

// Assigns all 30 slots without reading the old contents, so the table may start out uninitialised;
// a slot added to ExeApiOps needs a line here too.
void ExeOpsInit(ExeApiOps *ops) {
    ops->wake = ExeWakeOp;
    ops->park = ExeParkOp;
    ops->initialize = ExeInitialize;
    ops->destroy = ExeDestroy;
    ops->sleep = OpSleep;
    ops->reserved5 = OpNotImplemented;
    ops->allocate = OpAllocate;
    ops->free = OpFree;
    // The cast drops the function's real signature to fit the slot's plain type. A caller must
    // cast back to the exact type before calling, and the compiler won't notice if the two drift
    // apart.
    ops->fileOpen = reinterpret_cast<ExeOpPending>(ExeFileOpenOp);
    ops->fileOpenEx = reinterpret_cast<ExeOpPending>(ExeFileOpenEx);
    ops->fileClose = reinterpret_cast<ExeOpPending>(ExeFileCloseOp);
    ops->fileRead = reinterpret_cast<ExeOpPending>(ExeFileReadOp);
    ops->fileWrite = reinterpret_cast<ExeOpPending>(ExeFileWriteOp);
    ops->fileFlush = reinterpret_cast<ExeOpPending>(ExeFileFlushOp);
    ops->reserved14 = OpReturnOne;
    // Assigned without a cast, so a change to this function's signature fails to compile here.
    ops->ioWait = ExeIoWaitOp;
    ops->fileNotify = reinterpret_cast<ExeOpPending>(ExeFileNotifyOp);
    ops->fileSetTime = reinterpret_cast<ExeOpPending>(ExeFileSetTime);
    ops->socketConnect = reinterpret_cast<ExeOpPending>(SocketConnectOp);
    ops->socketCancel = reinterpret_cast<ExeOpPending>(SocketCancelOp);
    ops->socketSend = reinterpret_cast<ExeOpPending>(SocketSendOp);
    ops->socketSendNotify = reinterpret_cast<ExeOpPending>(SocketSendNotifyOp);
    ops->socketDisconnect = reinterpret_cast<ExeOpPending>(SocketDisconnectOp);
    ops->socketClose = reinterpret_cast<ExeOpPending>(SocketCloseOp);
    // Asserts with its own text, so a report tells this slot from reserved5.
    ops->socketSetNotifyProc = OpSocketSetNotifyProc;
    // Unlike reserved5, this slot can be called and simply returns.
    ops->reserved25 = OpNothing;
    ops->socketSetOption = reinterpret_cast<ExeOpPending>(SocketSetOptionOp);
    ops->reserved27 = OpReturnZero;
    ops->reserved28 = OpNothing;
    ops->reserved29 = OpNothing;
}
