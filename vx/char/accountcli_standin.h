// Stand-in of the account client's feature counts until the account state
// is built: each account feature's total and used counts are whatever a test
// sets.
#pragma once

#include "base/rtl/types.h"

// Remaining uses of an account feature (total minus used), 0 when the
// account has none.
u32 AccountCliGetFeatureCount(u32 feature);

// --- Tests only ----------------------------------------------------------------
void AccountCliStandinSetFeature(u32 feature, u32 total, u32 used);
// No features.
void AccountCliStandinReset();
