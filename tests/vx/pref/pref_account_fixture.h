// The account layer as the preferences meet it in these tests: the log-in's
// account data and home region are put into the account state directly,
// and the uploads the preferences start stay queued (no network client
// runs), so that tests can count them and read what they carry. Sending
// them in chunks is tested with the network client against the test peer.
#pragma once

#include "base/rtl/array.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

// Drops queued requests and the account state; no block received, home
// region -1. The queue is held until PrefAccountRelease.
inline void PrefAccountReset() {
    NetClientShutdown(); // deletes the queued requests without result events
    GcLoginReset();
    GcGetAccountState()->homeRegion = -1;
    GcRequestTestHold(true);
}

inline void PrefAccountRelease() {
    NetClientShutdown();
    GcLoginReset();
    GcRequestTestHold(false);
}

// As the log-in's account data reply: `data` becomes the stored block.
inline void PrefAccountReceive(u32 bytes, const void *data) {
    GcAccountState *state = GcGetAccountState();
    ArrayAssign(state->authData, (const u8 *)data, bytes);
    state->authDataError = 0;
}

inline void PrefAccountSetHomeRegion(i32 region) {
    GcGetAccountState()->homeRegion = region;
}

// Uploads queued since the reset.
inline u32 PrefAccountUploadCount() {
    u32 count = 0;
    for (u32 i = 0; i < GcRequestQueueCount(); ++i)
        count += (GcRequestTestGet(i)->m_kind & GC_KIND_ID_MASK) == GC_KIND_AUTH_DATA;
    return count;
}

// The block the account keeps: the last upload's, or the one received.
inline void PrefAccountGetStored(CArray<u8> *block) {
    ArrayCopyExact(*block, GcGetAccountState()->authData);
}
