// Mannequins: dressed figures without an agent, which the character client
// places at points of the map and dresses with items. They have no name
// tag, no picking and no animation beyond the first pose of their
// sequence; the view manager's drawing pass draws those near the eye. A
// small table holds them by index (0..63); it lives until the agent views
// stop. Client event thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"
#include "vx/composite/composite.h"

constexpr u32 AV_MANNEQUINS = 64;

struct AvMannequin {
    MathVec2 facing = {1, 0};
    MathVec3 position = {0, 0, 0};
    HComposite composite = nullptr;
    HModel model = nullptr;
};

// The record of the index (< AV_MANNEQUINS, asserted), made when missing.
AvMannequin *AvMannequinGet(u32 index);
// The drawing pass: every dressed figure within 5000 units of the eye
// appends its models in its first pose.
void AvMannequinCollect(const MathVec3 &eye, float seconds, CArray<HGrModel> *models);
// Frees every figure and the table (the agent views stop).
void AvMannequinShutdown();

// Tests: the table's length.
u32 AvMannequinTableCount();
