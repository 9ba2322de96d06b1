// The channel record, shared by the registry and the codec.
#pragma once

#include "base/rtl/array.h"
#include "net/msg/msgdef.h"

#include <atomic>

struct MsgChannel {
    std::atomic<i32> refCount{0}; // the registry's reference and one per connection
    u32 id = 0;
    const void *ownerKey = nullptr;
    CArray<MsgSendEntry> m_sendMsgs; // by message id; empty slots have count 0
    CArray<MsgRecvEntry> m_recvMsgs;
    CArray<u32> m_recvBytes; // reserved decoded bytes of each receive row
    u32 m_maxRecvBytes = 0;

    i32 GetRefCount() const { return refCount.load(); }
};

struct MsgConn;
// Moves a connection with a queue to the queue's tail after a message.
void MsgConnQueueTouch(MsgConn *conn);
