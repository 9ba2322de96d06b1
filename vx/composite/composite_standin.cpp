// Stand-in of the composite character models.
#include "vx/composite/composite_standin.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

constexpr u32 ITEMS = 8;
// Item ids and their data files.
u32 s_items[ITEMS][2];
bool s_hasCurrent;
CompositeSummary s_current;

const u32 *FindItem(u32 compositeId) {
    for (const u32 *item : s_items)
        if (compositeId && item[0] == compositeId)
            return item;
    return nullptr;
}

} // namespace

void CompositeDataLoad(u32 fileId) {
    CallTraceNote("CompositeDataLoad");
}

void CompositeReleaseAll() {
    CallTraceNote("CompositeReleaseAll");
}

u32 CompositeGetKind(u32 compositeId) {
    return COMPOSITE_KIND_NONE;
}

u32 CompositeMatchesProfession(u32 compositeId, u32 profession, u32 kind) {
    return 0;
}

u32 CompositeIsItem(u32 compositeId) {
    return FindItem(compositeId) ? 1 : 0;
}

void CompositeGetManifestFiles(u32 count, const u32 *compositeIds, CArray<u32> *files) {
    for (u32 i = 0; i < count; ++i)
        if (const u32 *item = FindItem(compositeIds[i]))
            ArrayAdd(*files, item[1]);
}

void CompositeUpdatePending(float seconds) {}

u32 CompositeGetSummary(HComposite composite, CompositeSummary *summary) {
    if (!summary)
        AssertFail("summary", __FILE__, __LINE__);
    if (composite || !s_hasCurrent) {
        memset(summary, 0, sizeof(*summary));
        return 0;
    }
    *summary = s_current;
    return 1;
}

void CompositeStandinSetCurrentSummary(const CompositeSummary *summary) {
    s_hasCurrent = summary != nullptr;
    if (summary)
        s_current = *summary;
}

void CompositeStandinSetItem(u32 compositeId, u32 fileId) {
    if (!compositeId) {
        for (u32 *item : s_items)
            item[0] = item[1] = 0;
        return;
    }
    for (u32 *item : s_items)
        if (!item[0] || item[0] == compositeId) {
            item[0] = compositeId;
            item[1] = fileId;
            return;
        }
}
