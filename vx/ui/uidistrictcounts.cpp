// District population counts (see uidistrictcounts.h).
#include "vx/ui/uidistrictcounts.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/party/partycli.h"

// Caches district counts for each pair of map and territory and queries them again when they are
// missing, failed or old. DistrictCountsRequest finds or adds a record, sends the query and marks
// the record pending; DistrictCountsOnNetEvent finds it by the same pair, stores the answer and
// broadcasts the update. All functions share one context, so DistrictCountsCreate must run first
// and nothing may be called after DistrictCountsDestroy.
static_assert(DISTRICT_COUNTS_LANGUAGES == GC_DISTRICT_SLOTS, "one count per district language");

DistrictCounts *DistrictCounts::s_context;

namespace {

using QueryRecord = DistrictCounts::QueryRecord;

DistrictCounts *Context() {
    if (!DistrictCounts::s_context)
        AssertFail("DistrictCounts::s_context", __FILE__, __LINE__);
    return DistrictCounts::s_context;
}

QueryRecord *Find(u32 mapId, i32 territory) {
    DistrictCounts *context = Context();
    for (QueryRecord *r = context->m_records.Head(); r; r = context->m_records.Next(r))
        if (r->mapId == mapId && r->territory == territory)
            return r;
    return nullptr;
}

bool IsStale(const QueryRecord &r) {
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return TimeGetMs() - r.time >= DISTRICT_COUNTS_FRESH_MS;
}

void FreeAll() {
    DistrictCounts *context = Context();
    while (QueryRecord *r = context->m_records.Head()) {
        context->m_records.ListUnlink(r);
        delete r;
    }
}

} // namespace

void DistrictCountsCreate() {
    if (DistrictCounts::s_context)
        AssertFail("!DistrictCounts::s_context", __FILE__, __LINE__);
    DistrictCounts::s_context = new DistrictCounts;
    EventSetHandler(EVENT_NET, DistrictCountsOnNetEvent, 0);
}

void DistrictCountsDestroy() {
    Context();
    // The handler goes first, because an event arriving without a context would assert in Find.
    EventClearHandler(EVENT_NET, DistrictCountsOnNetEvent);
    FreeAll();
    delete DistrictCounts::s_context;
    DistrictCounts::s_context = nullptr;
}

u32 DistrictCountsGetStatus(u32 mapId, i32 territory) {
    const QueryRecord *r = Find(mapId, territory);
    if (!r)
        return DISTRICT_COUNTS_STATUS_NONE;
    // Reported as current even if the counts are old, since asking again would not send a second
    // query.
    if (r->pending)
        return DISTRICT_COUNTS_STATUS_CURRENT;
    // A request that failed is as good as a stale answer: ask again.
    if (!r->valid || IsStale(*r))
        return DISTRICT_COUNTS_STATUS_STALE;
    return DISTRICT_COUNTS_STATUS_CURRENT;
}

u32 DistrictCountsGet(u32 mapId, i32 territory, u32 language) {
    const QueryRecord *r = Find(mapId, territory);
    // A record must exist, so callers request the pair or check its status before reading.
    if (!r)
        AssertFail("queryRecord", __FILE__, __LINE__);
    if (language >= DISTRICT_COUNTS_LANGUAGES)
        AssertFail("language < marrsize(DistrictCounts::QueryRecord, districtCounts)", __FILE__, __LINE__);
    return r->districtCounts[language];
}

void DistrictCountsRequest(u32 mapId, i32 territory) {
    QueryRecord *r = Find(mapId, territory);
    if (!r) {
        r = new QueryRecord{};
        r->mapId = mapId;
        r->territory = territory;
        r->time = (u32)-1;
        Context()->m_records.ListAddTail(r);
    }
    if (r->pending || (r->valid && !IsStale(*r)))
        return;
    if (!GcIsLoggedIn())
        GcLogin(nullptr, nullptr, nullptr, nullptr);
    GcRequestDistrictCounts(MissionCliGetGameType(mapId, 0), mapId, (u32)territory);
    // Blocks repeat queries for this pair until an answer, good or failed, clears it.
    r->pending = 1;
}

void DistrictCountsClear() {
    FreeAll();
}

void DistrictCountsExpire() {
    DistrictCounts *context = Context();
    const u32 now = TimeGetMs();
    QueryRecord *r = context->m_records.Head();
    while (r) {
        // Read before the record may be deleted, as its link is gone afterwards.
        QueryRecord *next = context->m_records.Next(r);
        if (now - r->time > DISTRICT_COUNTS_EXPIRE_MS) {
            context->m_records.ListUnlink(r);
            delete r;
        }
        r = next;
    }
}

void DistrictCountsOnNetEvent(const EventHdr *, const void *data) {
    const EventNet *net = (const EventNet *)data;
    // The record follows the event header, so the size is checked before it is copied out.
    if (net->kind != GC_EVENT_DISTRICT_COUNTS || net->bytes < sizeof(GcDistrictRecord))
        return;
    GcDistrictRecord record;
    memcpy(&record, net + 1, sizeof(record));
    QueryRecord *r = Find(record.b, (i32)record.c);
    // The record may have been cleared or expired while the query was out; such an answer is
    // dropped without a broadcast.
    if (!r)
        return;
    r->pending = 0;
    // On an error the time stays untouched too, so earlier counts keep ageing from their own
    // arrival.
    if (!record.error) {
        memcpy(r->districtCounts, record.counts, sizeof(r->districtCounts));
        r->valid = 1;
        r->time = TimeGetMs();
    }
    // A failed request is announced too, so that nobody waits for it for
    // ever; the counts it leaves are the last ones, or none.
    UiDistrictCountsUpdated updated = {r->mapId, r->territory};
    // Sent last, so that receivers who read the status or counts at once see the new state.
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS_UPDATED, &updated, nullptr);
}
