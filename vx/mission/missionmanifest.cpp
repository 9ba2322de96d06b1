// Map manifests (see missionmanifest.h).
#include "vx/mission/missionmanifest.h"

#include <cstdarg>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "net/msg/msgconn.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcgame.h"
#include "vx/ui/uigame.h"

// Gathers the lists of file and composite item ids the game server sends, requests their download
// and tells the server what the client now holds. A phase message selects a buffer, data messages
// fill it, and the completion decodes both buffers into one file list and, by priority, requests
// it. When the downloads are done, the version is marked in the cache and either the next queued
// mission is requested or the server is answered. Version checks feed that queue, and an empty
// queue ends in sending the mission mask. It all hangs on one MissionManifest record, whose
// in-progress type and pending mission and version must stay set until the completion has used
// them.
const u32 MISSION_MANIFEST_DONE_DEF[1] = {MISSION_MSG_MANIFEST_DONE};
// The field order here is the word order MissionCliSendMissionMask must build: id, byte count,
// then the address of the bytes.
const u32 MISSION_MISSION_MASK_DEF[3] = {MISSION_MSG_MISSION_MASK, MSG_VAR_COUNT(0, MISSION_MASK_BYTES), MSG_VAR_BLOB};
const u32 MISSION_REQUEST_MANIFEST_DEF[2] = {MISSION_MSG_REQUEST_MANIFEST, MSG_U16};
const u32 MISSION_TEXT_LANGUAGE_DEF[2] = {MISSION_MSG_TEXT_LANGUAGE, MSG_U8};
const u32 MISSION_SECOND_LANGUAGE_DEF[2] = {MISSION_MSG_SECOND_LANGUAGE, MSG_U8};

const MsgSendEntry MISSION_MANIFEST_SEND_ROWS[MISSION_MANIFEST_SEND_ROW_COUNT] = {
    {MISSION_MANIFEST_DONE_DEF, arrsize(MISSION_MANIFEST_DONE_DEF)},
    {MISSION_MISSION_MASK_DEF, arrsize(MISSION_MISSION_MASK_DEF)},
    {MISSION_REQUEST_MANIFEST_DEF, arrsize(MISSION_REQUEST_MANIFEST_DEF)},
    {MISSION_TEXT_LANGUAGE_DEF, arrsize(MISSION_TEXT_LANGUAGE_DEF)},
    {MISSION_SECOND_LANGUAGE_DEF, arrsize(MISSION_SECOND_LANGUAGE_DEF)},
};

// Type 0 the map's own manifest; 1 wanted at high priority; 2 needs no
// completion; 3 a queued mission's manifest, fetched at low priority.
const MissionManifestType MANIFEST_TYPE_TABLE[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_TRACK, 3, 1, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_HIGH_PRIORITY, 2, 1, 1},
    {DOWNLOAD_FLAG_CANCELABLE, 3, 0, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, 1, 0},
};

namespace {

// Bits of MissionManifest::loggedMessages.
enum : u32 {
    // OnData uses this one bit for all three of its refusals, so after data without a phase was
    // logged, a later overflow is dropped silently.
    LOGGED_DATA = 0x1,
    LOGGED_COMPLETE = 0x2,
    LOGGED_PHASE = 0x4,
    LOGGED_VERSIONS = 0x8,
};

// These name rows of MANIFEST_TYPE_TABLE and must move with them. Type 1 has no name because
// nothing outside its table row treats it specially.
constexpr u32 MANIFEST_TYPE_MAP = 0;
constexpr u32 MANIFEST_TYPE_NO_COMPLETION = 2;
constexpr u32 MANIFEST_TYPE_QUEUED = 3;

// The skill files met are at most every file the skill table names.
constexpr u32 SKILL_FILE_LIST_MAX = CONST_SKILLS * 2;

void CheckManifest(const MissionManifest *manifest) {
    if (!manifest)
        AssertFail("manifest", __FILE__, __LINE__);
}

// Logs a message that breaks the manifest protocol, the first of its id only.
void Refuse(MissionManifest *manifest, u32 logged, const char *format, ...) {
    // The bit is set before logging and only MissionManifestFree clears it, so a message stays
    // quiet across MissionManifestStop and the next game.
    if (manifest->loggedMessages & logged)
        return;
    manifest->loggedMessages |= logged;
    va_list args;
    va_start(args, format);
    LogMsgV(2, format, args);
    va_end(args);
}

// Leaves phaseCurrent and phaseDropped alone; a caller that ends the transfer resets them itself.
void FreePhases(MissionManifest *manifest) {
    for (CArray<u8> &buffer : manifest->phase)
        ArrayClear(buffer);
}

// MANIFEST_TYPES and MISSIONS lie one past the last valid value, so a test such as typeInProgress
// < MANIFEST_TYPES means that a download is in progress. This only forgets the download;
// CancelProgress also stops it.
void ClearProgress(MissionManifest *manifest) {
    manifest->typeInProgress = MANIFEST_TYPES;
    manifest->pendingMission = MISSIONS;
    manifest->pendingVersion = 0;
}

// Cancels the download in progress: its completion will not run.
void CancelProgress(MissionManifest *manifest) {
    // Removed before the cancel, so that whatever the cancel does with callbacks still registered,
    // this one is no longer among them.
    DownloadRemoveCallback(manifest->onDone);
    DownloadCancelAll();
    ClearProgress(manifest);
}

// A linear search is enough: OnVersions is the only place that adds to the queue and asks here
// first, so each mission is in it at most once.
bool HasQueued(const MissionManifest *manifest, u32 missionId) {
    for (u32 queued : manifest->queue)
        if (queued == missionId)
            return true;
    return false;
}

void SendRecord(u32 bytes, const void *record) {
    MsgConn *conn = GcGetGameConn();
    if (!conn) {
        u32 id;
        // The first word of a record is its message id, needed here only for the log. The request
        // is not kept for a later connection.
        memcpy(&id, record, sizeof(id));
        LogMsg(1, "Mission request %u: No game connection; dropped", id);
        return;
    }
    MsgConnSend(conn, bytes, record);
}

void SendByte(u32 id, u32 value) {
    // The value fills a whole u32 in the record even though the definitions give the field as
    // MSG_U8 or MSG_U16; the 16-bit mission id goes this way too.
    const u32 record[2] = {id, value};
    SendRecord(sizeof(record), record);
}

} // namespace

// --- State -------------------------------------------------------------------------

void MissionManifestInit(MissionManifest *manifest, DownloadCallback onDone) {
    CheckManifest(manifest);
    if (!onDone)
        AssertFail("onDone", __FILE__, __LINE__);
    // Free does not touch onDone, so the callback is set after it.
    MissionManifestFree(manifest);
    manifest->onDone = onDone;
}

// Does not cancel a running download or remove its callback; MissionManifestStop does that. A
// completion that still arrives finds no type in progress and changes nothing.
void MissionManifestFree(MissionManifest *manifest) {
    CheckManifest(manifest);
    FreePhases(manifest);
    manifest->phaseCurrent = MANIFEST_PHASE_NONE;
    manifest->phaseDropped = 0;
    ClearProgress(manifest);
    // An empty set also makes MissionManifestBuildSkillFiles fill it again, since that returns
    // early while the set holds ids.
    manifest->skillFiles = CIdCache();
    ArrayClear(manifest->skillFileList);
    ArrayClear(manifest->queue);
    MissionManifestCacheClear(&manifest->cache);
    manifest->loggedMessages = 0;
}

// --- Server messages ---------------------------------------------------------------

void MissionManifestOnPhase(MissionManifest *manifest, i32 phase) {
    CheckManifest(manifest);
    // The phase is signed, so a negative value from the server has to be refused before it is used
    // as an index.
    if (phase < 0 || phase >= (i32)MANIFEST_PHASES) {
        Refuse(manifest, LOGGED_PHASE, "MissionManifestOnPhase (phase %d): Not a manifest phase; ignored", phase);
        return;
    }
    // Only the selected buffer is emptied, so the two phases may come in either order.
    // phaseDropped stays set: selecting a phase again does not revive a manifest that overflowed.
    ArrayClear(manifest->phase[phase]);
    manifest->phaseCurrent = (u32)phase;
}

void MissionManifestOnData(MissionManifest *manifest, u32 count, const u8 *data) {
    CheckManifest(manifest);
    if (count && !data)
        AssertFail("!count || data", __FILE__, __LINE__);
    // This also swallows the rest of a transfer after an overflow, which leaves no phase selected.
    if (manifest->phaseCurrent >= MANIFEST_PHASES) {
        Refuse(manifest, LOGGED_DATA, "MissionManifestOnData (%u bytes): No manifest phase selected; ignored", count);
        return;
    }
    if (count > MANIFEST_DATA_MAX_BYTES) {
        Refuse(manifest, LOGGED_DATA, "MissionManifestOnData (%u bytes): More than %u bytes; ignored", count,
               MANIFEST_DATA_MAX_BYTES);
        return;
    }
    CArray<u8> &buffer = manifest->phase[manifest->phaseCurrent];
    // The sum cannot wrap: the buffer holds at most 1048576 bytes and count is at most 1024 here.
    // Reaching exactly the limit is still accepted.
    if (buffer.Count() + count > MANIFEST_PHASE_MAX_BYTES) {
        // Collected without end the phase would take all memory: the
        // transfer is dropped and its completion refused.
        Refuse(manifest, LOGGED_DATA, "MissionManifestOnData (phase %u): Manifest beyond %u bytes; dropped",
               manifest->phaseCurrent, MANIFEST_PHASE_MAX_BYTES);
        ArrayClear(buffer);
        manifest->phaseCurrent = MANIFEST_PHASE_NONE;
        // Remembered until the completion, which would otherwise take the emptied buffer for a
        // valid empty phase.
        manifest->phaseDropped = 1;
        return;
    }
    ArrayAddRange(buffer, data, count);
}

void MissionManifestOnComplete(MissionManifest *manifest, i32 type, i32 missionId, u32 version, u32 mapKind) {
    CheckManifest(manifest);
    // The first failed check wins. The type and mission must be in range before they index the
    // type table and the cache.
    const char *refusal = nullptr;
    if (mapKind != MISSION_MAP_OUTPOST && mapKind != MISSION_MAP_GAME)
        refusal = "No current map";
    else if (type < 0 || type >= (i32)MANIFEST_TYPES)
        refusal = "Not a manifest type";
    else if (missionId < 0 || missionId >= (i32)MISSIONS)
        refusal = "Not a mission";
    else if (manifest->phaseDropped)
        refusal = "The manifest was dropped";
    // Decoded before anything changes, so that a malformed manifest leaves a
    // download in progress alone.
    CArray<u32> files;
    CArray<u32> items;
    // A phase that was never sent decodes as an empty list, so a manifest may carry files only or
    // items only.
    if (!refusal && (!MissionManifestDecode(manifest->phase[MANIFEST_PHASE_FILES].m_data,
                                            manifest->phase[MANIFEST_PHASE_FILES].Count(), &files) ||
                     !MissionManifestDecode(manifest->phase[MANIFEST_PHASE_ITEMS].m_data,
                                            manifest->phase[MANIFEST_PHASE_ITEMS].Count(), &items)))
        refusal = "Malformed manifest";
    if (refusal) {
        Refuse(manifest, LOGGED_COMPLETE, "MissionManifestOnComplete (type %d, mission %d, version %u, map %u): %s; ignored",
               type, missionId, version, mapKind, refusal);
        // A refusal closes the transfer, so the next manifest starts clean, but leaves
        // typeInProgress and the pending values to the download already running.
        FreePhases(manifest);
        manifest->phaseCurrent = MANIFEST_PHASE_NONE;
        manifest->phaseDropped = 0;
        return;
    }
    const MissionManifestType &row = MANIFEST_TYPE_TABLE[type];
    // In the table only type 3 has the low priority flag, so a queued mission's manifest is given
    // up while a loading screen is showing.
    if ((row.downloadFlags & DOWNLOAD_FLAG_LOW_PRIORITY) && ITrackIsLoadingScreenActive()) {
        FreePhases(manifest);
        return;
    }
    // The larger priority wins. With type 1 (priority 2) in progress, a type 0 manifest (3)
    // cancels it, while a type 3 manifest (1) is discarded.
    if (manifest->typeInProgress < MANIFEST_TYPES) {
        const u32 current = MANIFEST_TYPE_TABLE[manifest->typeInProgress].priority;
        if (current < row.priority) {
            CancelProgress(manifest);
        } else if (current > row.priority) {
            FreePhases(manifest);
            return;
        }
    }
    if (type == (i32)MANIFEST_TYPE_MAP && mapKind == MISSION_MAP_OUTPOST)
        CompositeAddOutpostFiles(&files);
    // The items' files join the same list, so a single request covers both phases and the skill
    // file scan below sees them too.
    CompositeGetManifestFiles(items.Count(), items.m_data, &files);
    if (type != (i32)MANIFEST_TYPE_NO_COMPLETION && mapKind == MISSION_MAP_GAME && !manifest->skillFiles.IsEmpty()) {
        for (u32 fileId : files) {
            // The list gathers over several manifests and does not filter repeats, so this cap is
            // what bounds it: two ids for each skill.
            if (manifest->skillFileList.Count() >= SKILL_FILE_LIST_MAX)
                break;
            if (fileId && manifest->skillFiles.Contains(fileId))
                ArrayAdd(manifest->skillFileList, fileId);
        }
    }
    // Set before the request and the callback registration, so that MissionManifestOnDownloadsDone
    // finds the right type, mission and version however early it runs.
    manifest->pendingVersion = version;
    manifest->pendingMission = (u32)missionId;
    manifest->phaseCurrent = MANIFEST_PHASE_NONE;
    manifest->typeInProgress = (u32)type;
    DownloadRequestFiles(files.Count(), files.m_data, row.downloadFlags);
    if (row.wantsCompletion)
        DownloadCallWhenDone(manifest->onDone, row.completionList);
    FreePhases(manifest);
}

void MissionManifestOnVersions(MissionManifest *manifest, u32 count, const MissionManifestVersion *entries) {
    CheckManifest(manifest);
    if (count && !entries)
        AssertFail("!count || entries", __FILE__, __LINE__);
    if (count > MANIFEST_VERSIONS_MAX) {
        Refuse(manifest, LOGGED_VERSIONS, "MissionManifestOnVersions (%u entries): More than %u; ignored", count,
               MANIFEST_VERSIONS_MAX);
        return;
    }
    // All entries are checked before the first is applied, so one bad mission id rejects the whole
    // message and leaves cache and queue untouched.
    for (u32 i = 0; i < count; ++i) {
        if (entries[i].missionId < 0 || entries[i].missionId >= (i32)MISSIONS) {
            Refuse(manifest, LOGGED_VERSIONS, "MissionManifestOnVersions (entry %u, mission %d): Not a mission; ignored",
                   i, entries[i].missionId);
            return;
        }
    }
    MissionManifestCache &cache = manifest->cache;
    for (u32 i = 0; i < count; ++i) {
        const u32 missionId = (u32)entries[i].missionId;
        // Must come before the versions are read, because MissionManifestStop drops the cache from
        // memory.
        MissionManifestCacheEnsureLoaded(&cache);
        if (entries[i].version == cache.versions[missionId]) {
            if (!MissionManifestCacheIsCurrent(&cache, missionId)) {
                // One bit per mission, lowest bit first: mission 13 is bit 5 (0x20) of byte 1.
                cache.mask[missionId / 8] |= (u8)(1u << (missionId % 8));
                cache.flags |= MANIFEST_CACHE_FLAG_DIRTY;
            }
        } else if (!HasQueued(manifest, missionId)) {
            // Queued once: the queue stays bounded by the missions.
            ArrayAdd(manifest->queue, missionId);
        }
    }
    MissionManifestCacheSave(&cache);
    // Runs even when nothing was queued, so that the server gets the mission mask as its answer.
    MissionManifestContinueQueue(manifest);
}

u32 MissionManifestOnDownloadsDone(MissionManifest *manifest, u32 mapKind) {
    CheckManifest(manifest);
    const u32 type = manifest->typeInProgress;
    // Queued missions are fetched one after another: each completion marks its version, then
    // requests the next mission, or sends the mask once the queue is empty.
    if (type == MANIFEST_TYPE_QUEUED) {
        MissionManifestCacheMarkVersion(&manifest->cache, manifest->pendingMission, manifest->pendingVersion);
        MissionManifestCacheSave(&manifest->cache);
        MissionManifestContinueQueue(manifest);
    } else if (type == MANIFEST_TYPE_MAP) {
        // In an outpost no version is marked and the skill files are not announced, but the server
        // is still told that the manifest is done.
        if (mapKind == MISSION_MAP_GAME) {
            MissionManifestCacheMarkVersion(&manifest->cache, manifest->pendingMission, manifest->pendingVersion);
            MissionManifestCacheSave(&manifest->cache);
            if (manifest->skillFileList.Count()) {
                CArray<u32> words;
                // The broadcast passes only a pointer, so the count goes first: files 10 and 20
                // become the words 2, 10, 20.
                ArrayAdd(words, manifest->skillFileList.Count());
                ArrayAddRange(words, manifest->skillFileList.m_data, manifest->skillFileList.Count());
                ArrayClear(manifest->skillFileList);
                FrameBroadcast(UI_MSG_PRELOAD_SKILL_ICONS, words.m_data, nullptr);
            }
        }
        MissionCliSendManifestDone();
    }
    // Comes last because the branches above still read the pending mission and version. Type 1 has
    // no work of its own and only ends here.
    ClearProgress(manifest);
    return 0;
}

// --- Operations of the mission client -------------------------------------------------

void MissionManifestBuildSkillFiles(MissionManifest *manifest) {
    CheckManifest(manifest);
    if (!manifest->skillFiles.IsEmpty())
        return;
    manifest->skillFiles.Reserve(CONST_SKILLS);
    for (u32 skill = 0; skill < CONST_SKILLS; ++skill) {
        const ConstSkill *row = ConstSkillGetData(skill);
        // A skill names up to two files and 0 means none; leaving 0 out matches the completion's
        // scan, which skips zero ids.
        if (row->iconFileId)
            manifest->skillFiles.Add(row->iconFileId);
        if (row->fileId2)
            manifest->skillFiles.Add(row->fileId2);
    }
}

void MissionManifestContinueQueue(MissionManifest *manifest) {
    CheckManifest(manifest);
    MissionManifestCacheEnsureLoaded(&manifest->cache);
    if (manifest->queue.Count()) {
        const u32 missionId = manifest->queue[0];
        // The mission leaves the queue when it is requested, not when its manifest arrives, so the
        // next call moves on to the following one.
        ArrayRemoveOrdered(manifest->queue, 0);
        MissionCliRequestManifest(missionId);
        return;
    }
    MissionCliSendMissionMask(MISSION_MASK_BYTES, manifest->cache.mask);
}

// The callback, the skill file set, the skill files met so far and the log bits are kept for the
// next game.
void MissionManifestStop(MissionManifest *manifest) {
    CheckManifest(manifest);
    if (manifest->typeInProgress < MANIFEST_TYPES)
        CancelProgress(manifest);
    // A transfer and the missions queued belong to the game server left.
    FreePhases(manifest);
    manifest->phaseCurrent = MANIFEST_PHASE_NONE;
    manifest->phaseDropped = 0;
    ArrayClear(manifest->queue);
    // Saved before it is cleared; the other way round, changes not yet saved would be lost.
    MissionManifestCacheSave(&manifest->cache);
    MissionManifestCacheClear(&manifest->cache);
}

void MissionManifestSetLanguage(MissionManifest *manifest, u32 use, u32 language, u32 connected) {
    CheckManifest(manifest);
    if (use != MANIFEST_LANGUAGE_TEXT && use != MANIFEST_LANGUAGE_SECOND)
        AssertFail("use == MANIFEST_LANGUAGE_TEXT || use == MANIFEST_LANGUAGE_SECOND", __FILE__, __LINE__);
    // An unknown language is ignored here, before the send functions, which assert on it.
    if (language > MANIFEST_LANGUAGE_MAX)
        return;
    if (connected) {
        if (use == MANIFEST_LANGUAGE_TEXT)
            MissionCliSendTextLanguage(language);
        else
            MissionCliSendSecondLanguage(language);
    }
    // Done without a connection as well, because the mask sent in a later game comes from this
    // cache and must not claim manifests from before the change.
    MissionManifestCacheRestartMask(&manifest->cache, TimeGetRealTime());
    MissionManifestCacheSave(&manifest->cache);
}

// --- Manifest encoding -------------------------------------------------------------

u32 MissionManifestDecode(const u8 *data, u32 bytes, CArray<u32> *ids) {
    if (bytes && !data)
        AssertFail("!bytes || data", __FILE__, __LINE__);
    if (!ids)
        AssertFail("ids", __FILE__, __LINE__);
    if (!bytes)
        return 1;
    if (bytes < 2)
        return 0;
    // The count only tells whether ids follow and how much to reserve; it is not compared with the
    // ids decoded. The bytes 02 00, 64 00 00 00, 04 give the ids 100 and 105.
    const u32 count = data[0] | (u32)data[1] << 8;
    if (!count)
        return 1;
    if (bytes < 6)
        return 0;
    // Two bytes limit the reservation to 65535 ids whatever the server sends.
    ArrayReserve(*ids, count);
    u32 id;
    // Copied because the id may lie at an unaligned address.
    memcpy(&id, data + 2, 4);
    ArrayAdd(*ids, id);
    u32 at = 6;
    while (at < bytes) {
        const u32 step = data[at++];
        // Each step is the gap to the previous id in its shortest form: bytes 0 to 253 mean gaps
        // of 1 to 254, 254 brings two more bytes and 255 four.
        if (step <= 253) {
            id += step + 1;
        } else if (step == 254) {
            // The subtraction cannot wrap, since at is never past bytes here. A step cut short
            // makes the manifest malformed.
            if (bytes - at < 2)
                return 0;
            // The offset continues where the one-byte form ends, covering gaps of 255 to 65790: FE
            // 00 00 is 255 and FE 2D 01 is 301 + 255 = 556.
            id += (data[at] | (u32)data[at + 1] << 8) + 255;
            at += 2;
        } else {
            if (bytes - at < 4)
                return 0;
            u32 gap;
            memcpy(&gap, data + at, 4);
            // The full gap is added without an offset, so 0 would repeat the previous id.
            id += gap;
            at += 4;
        }
        ArrayAdd(*ids, id);
    }
    return 1;
}

// --- Requests -----------------------------------------------------------------------

void MissionCliSendManifestDone() {
    const u32 record[1] = {MISSION_MSG_MANIFEST_DONE};
    SendRecord(sizeof(record), record);
}

void MissionCliSendMissionMask(u32 bytes, const u8 *mask) {
    if (!(bytes <= MISSION_MASK_BYTES))
        AssertFail("missionMaskBytes <= MISSION_MASK_BYTES", __FILE__, __LINE__);
    if (bytes && !mask)
        AssertFail("!bytes || mask", __FILE__, __LINE__);
    MsgConn *conn = GcGetGameConn();
    if (!conn) {
        LogMsg(1, "Mission request %u: No game connection; dropped", MISSION_MSG_MISSION_MASK);
        return;
    }
    // Pointer-sized words, because the third carries the address of the mask; SendRecord's plain
    // u32 records could not hold it.
    const unsigned_ptr words[3] = {MISSION_MSG_MISSION_MASK, bytes, (unsigned_ptr)mask};
    MsgConnSendDwords(conn, words, 3);
}

void MissionCliRequestManifest(u32 missionId) {
    // The queue meets this, as OnVersions checks each mission before adding it.
    if (!(missionId < MISSIONS))
        AssertFail("missionId < MISSIONS", __FILE__, __LINE__);
    SendByte(MISSION_MSG_REQUEST_MANIFEST, missionId);
}

void MissionCliSendTextLanguage(u32 language) {
    if (!(language <= MANIFEST_LANGUAGE_MAX))
        AssertFail("language <= MANIFEST_LANGUAGE_MAX", __FILE__, __LINE__);
    SendByte(MISSION_MSG_TEXT_LANGUAGE, language);
}

void MissionCliSendSecondLanguage(u32 language) {
    if (!(language <= MANIFEST_LANGUAGE_MAX))
        AssertFail("language <= MANIFEST_LANGUAGE_MAX", __FILE__, __LINE__);
    SendByte(MISSION_MSG_SECOND_LANGUAGE, language);
}
