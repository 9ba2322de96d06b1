// Stand-in of the composite character models.
#include "vx/composite/composite_standin.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "vx/char/chardata.h"

namespace {

// Answers questions about composite ids from the records of the composite data file and plays back
// one stored summary as the current look; it builds no models. CompositeStandinSetCurrentSummary
// fills the two variables here, and CompositeGetSummary and CompositeGetGeometry read them, the
// latter just for the sex.
bool s_hasCurrent;
CompositeSummary s_current;

} // namespace

void CompositeInit() {
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
}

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
    // Types are ordered, so every type from COMPOSITE_TYPE_FIRST_ITEM upward counts as an item.
    return item && CompositeItemType(*item) >= COMPOSITE_TYPE_FIRST_ITEM;
}

u32 CompositeGetGeometry(u32 compositeId) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    if (!item || CompositeItemType(*item) < COMPOSITE_TYPE_FIRST_ITEM) {
        LogMsg(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", compositeId);
        return 0;
    }
    // A whole model wins over the sexed parts, so the current look does not matter for such an
    // item.
    if (item->fileId[COMPOSITE_SLOT_ITEM_MODEL])
        return item->fileId[COMPOSITE_SLOT_ITEM_MODEL];
    // With no current summary the sex is 0, which picks file 0; sex 1 picks file 5.
    const u32 sex = s_hasCurrent ? CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, s_current.appearance) : 0;
    const u32 fileId = item->fileId[sex == 1 ? 5 : 0];
    if (!fileId)
        LogMsg(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
               compositeId);
    return fileId;
}

void CompositeUpdatePending() {}

u32 CompositeGetSummary(HComposite composite, CompositeSummary *summary) {
    if (!summary)
        AssertFail("summary", __FILE__, __LINE__);
    // Only a null handle can reach the stored summary; any other gets the zeroed record and 0.
    if (composite || !s_hasCurrent) {
        memset(summary, 0, sizeof(*summary));
        return 0;
    }
    *summary = s_current;
    return 1;
}

void CompositeStandinSetCurrentSummary(const CompositeSummary *summary) {
    // Null clears just the flag and leaves the old summary in s_current, so readers must test the
    // flag first.
    s_hasCurrent = summary != nullptr;
    if (summary)
        s_current = *summary;
}
