// Stand-in of the account client's feature counts.
#include "vx/char/accountcli_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/const/const.h"

namespace {

// Keeps a total and a used count for each feature in a static table that the setter and reset
// write and the getter turns into the uses left.
struct FeatureCount {
    u32 total;
    u32 used;
};
FeatureCount s_features[ACCOUNT_FEATURES];

} // namespace

u32 AccountCliGetFeatureCount(u32 feature) {
    if (feature >= ACCOUNT_FEATURES)
        return 0;
    const FeatureCount &count = s_features[feature];
    // Guards the unsigned subtraction: total 3 with used 5 gives 0, not a wrapped 4294967294.
    return count.total > count.used ? count.total - count.used : 0;
}

void AccountCliStandinSetFeature(u32 feature, u32 total, u32 used) {
    // An unknown feature is an error when setting, while reading one just gives 0.
    ASSERT(feature < ACCOUNT_FEATURES);
    s_features[feature] = {total, used};
}

void AccountCliStandinReset() {
    for (FeatureCount &count : s_features)
        count = {};
}
