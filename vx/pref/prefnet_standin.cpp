// STAND-IN of the network client's account-data calls (see prefnet_standin.h).
#include "vx/pref/prefnet_standin.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Plays the account's data store in memory: a block must first be received, after which uploads
// replace it and are recorded for inspection. All state is static, so it carries over between
// tests until PrefNetStandinReset.
bool s_received;
CArray<u8> s_stored;
i32 s_homeRegion = -1;
u32 s_uploads;
CArray<u8> s_lastUpload;
CArray<u32> s_lastChunks;

} // namespace

u32 GcSetAuthData(u32 bytes, const void *data) {
    // An unchanged block counts as success but not as an upload. The size test comes first, and
    // memcmp is skipped for zero bytes.
    if (s_received && bytes == s_stored.Count() && (!bytes || !memcmp(data, s_stored.m_data, bytes)))
        return 1;
    if (!s_received)
        return 0;
    ASSERT(bytes <= PREFNET_STANDIN_DATA_MAX_BYTES);
    ArrayAssign(s_stored, (const u8 *)data, bytes);
    ++s_uploads;
    ArrayAssign(s_lastUpload, (const u8 *)data, bytes);
    ArrayClear(s_lastChunks);
    u32 sent = 0;
    // The body runs at least once, so an empty block records one chunk of 0; 1100 bytes give 512,
    // 512 and 76.
    do {
        u32 chunk = bytes - sent < PREFNET_STANDIN_CHUNK_BYTES ? bytes - sent : PREFNET_STANDIN_CHUNK_BYTES;
        ArrayAdd(s_lastChunks, chunk);
        sent += chunk;
    } while (sent < bytes);
    return 1;
}

i32 GcGetHomeRegion() {
    return s_homeRegion;
}

void PrefNetStandinReceive(u32 bytes, const void *data) {
    // Set even for an empty block, which is enough to let later uploads through.
    s_received = true;
    ArrayAssign(s_stored, (const u8 *)data, bytes);
}

void PrefNetStandinSetHomeRegion(i32 region) {
    s_homeRegion = region;
}

u32 PrefNetStandinUploadCount() {
    return s_uploads;
}

void PrefNetStandinGetLastUpload(CArray<u8> *block, CArray<u32> *chunkBytes) {
    ArrayCopyExact(*block, s_lastUpload);
    ArrayCopyExact(*chunkBytes, s_lastChunks);
}

void PrefNetStandinGetStored(CArray<u8> *block) {
    ArrayCopyExact(*block, s_stored);
}

void PrefNetStandinReset() {
    s_received = false;
    ArrayClear(s_stored);
    s_homeRegion = -1;
    s_uploads = 0;
    ArrayClear(s_lastUpload);
    ArrayClear(s_lastChunks);
}
