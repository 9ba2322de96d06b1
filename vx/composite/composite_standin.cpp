// Stand-in of the composite character models.
#include "vx/composite/composite_standin.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"

namespace {

bool s_hasCurrent;
CompositeSummary s_current;

} // namespace

void CompositeReleaseAll() {
    CallTraceNote("CompositeReleaseAll");
}

u32 CompositeGetType(u32 compositeId) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    return item ? CompositeItemType(*item) : COMPOSITE_TYPE_NONE;
}

u32 CompositeIsTypeOf(u32 compositeId, u32 profession, u32 type) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    return item && CompositeItemType(*item) == type && CompositeItemProfession(*item) == profession;
}

u32 CompositeIsItem(u32 compositeId) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    return item && CompositeItemType(*item) >= COMPOSITE_TYPE_FIRST_ITEM;
}

void CompositeUpdatePending() {}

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
