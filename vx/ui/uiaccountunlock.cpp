// The unlock types' account features.
#include "vx/ui/uiaccountunlock.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/account/cli/accountcli.h"
#include "vx/const/const.h"

namespace {

// The features of each type; 0 ends a type's list (no unlock uses feature 0).
const u32 FEATURES[UI_ACCOUNT_UNLOCK_TYPES][2] = {{5, 0}, {36, 0}, {4, 0}, {2, 44}, {3, 45}};

// Lists the table's five rows as cases, so another type ends in the assert before it can index
// past the table.
const u32 *FeaturesOf(u32 type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        return FEATURES[type];
    default:
        AssertFail("No valid case for switch variable ''", __FILE__, __LINE__);
    }
}

} // namespace

u32 UiAccountUnlockGetName(u32 type) {
    return ConstAccountFeatureGetName(FeaturesOf(type)[0]);
}

u32 UiAccountFeatureIsUnlocked(u32 type) {
    const u32 *features = FeaturesOf(type);
    u32 uses = 0;
    // Stops at a 0 entry: type 0 counts feature 5 alone, type 3 adds features 2 and 44.
    for (u32 i = 0; i < 2 && features[i]; ++i)
        uses += AccountCliGetFeatureCount(features[i]);
    return uses;
}

u32 UiAccountUnlockTypeFromFeature(u32 feature) {
    // The test of f keeps the 0 fillers from matching, so feature 0 gives UI_ACCOUNT_UNLOCK_NONE,
    // while 44 gives type 3.
    for (u32 type = 0; type < UI_ACCOUNT_UNLOCK_TYPES; ++type)
        for (u32 f : FEATURES[type])
            if (f && f == feature)
                return type;
    return UI_ACCOUNT_UNLOCK_NONE;
}
