// Account unlock types: the five kinds of account unlocks the interface
// shows (the game view, the vendor's account-feature and reward-point
// pages), each one or two account features with remaining uses that the
// server reports.
#pragma once

#include "base/rtl/types.h"

constexpr u32 UI_ACCOUNT_UNLOCK_TYPES = 5;
// "No unlock type" for a feature that maps to none.
constexpr u32 UI_ACCOUNT_UNLOCK_NONE = 5;

// The text id of the type's feature name. Asserts type < 5.
u32 UiAccountUnlockGetName(u32 type);
// Uses left of the type (for types 3 and 4 the sum over both features).
// Asserts type < 5.
u32 UiAccountFeatureIsUnlocked(u32 type);
// The unlock type of an account feature, UI_ACCOUNT_UNLOCK_NONE for one
// that is none.
u32 UiAccountUnlockTypeFromFeature(u32 feature);
