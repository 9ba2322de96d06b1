// District population counts: how many districts of each language a map has
// in a territory, as the authentication server last said. One query record
// per (map, territory) caches the eleven counts; a request asks the server
// only when no answer is pending and the last one is older than 31 s, and
// each answer is broadcast as UI_MSG_DISTRICT_COUNTS_UPDATED. The UI start-up
// creates the service and the shut-down destroys it.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/event/event.h"

constexpr u32 UI_MSG_DISTRICT_COUNTS_UPDATED = 0x1000016E; // UiDistrictCountsUpdated

// An answer is fresh for this long; records older than the expiry go when
// the game connection closes.
constexpr u32 DISTRICT_COUNTS_FRESH_MS = 31000;
constexpr u32 DISTRICT_COUNTS_EXPIRE_MS = 300999;
constexpr u32 DISTRICT_COUNTS_LANGUAGES = 11;

// DistrictCountsGetStatus.
enum : u32 {
    DISTRICT_COUNTS_STATUS_NONE = 0,
    DISTRICT_COUNTS_STATUS_CURRENT = 1, // fresh, or asked and not answered yet
    DISTRICT_COUNTS_STATUS_STALE = 2,   // or the last request failed
};

struct UiDistrictCountsUpdated {
    u32 mapId;
    i32 territory;
};

class DistrictCounts {
public:
    struct QueryRecord {
        CLink link;
        u32 mapId;
        i32 territory;
        u32 districtCounts[DISTRICT_COUNTS_LANGUAGES];
        u32 valid;
        u32 pending;
        u32 time; // TimeGetMs of the last answer; (u32)-1 before any
    };

    CListDecl<QueryRecord, &QueryRecord::link> m_records;

    static DistrictCounts *s_context;
};

void DistrictCountsCreate();
void DistrictCountsDestroy();
u32 DistrictCountsGetStatus(u32 mapId, i32 territory);
// The count of a language (at most 10) of an existing record.
u32 DistrictCountsGet(u32 mapId, i32 territory, u32 language);
// Finds or makes the record and asks the server unless an answer is pending
// or fresh; logs in first when nobody is logged in.
void DistrictCountsRequest(u32 mapId, i32 territory);
// Forgets every record (the player's identity changed).
void DistrictCountsClear();
// Forgets the records older than DISTRICT_COUNTS_EXPIRE_MS.
void DistrictCountsExpire();
// The network event handler: takes the answers of district count requests
// (a failed one ends the wait without counts).
void DistrictCountsOnNetEvent(const EventHdr *hdr, const void *data);
