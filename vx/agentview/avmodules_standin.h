// Stand-ins of the agent-view modules that are not built yet: footprints,
// shadows, ghosts, projectiles, streaks, the
// item views' pending lists and the gadget-to-item list, mannequins, map
// flags and the animation sets. Each starts and stops
// empty, adds no models and queues nothing; the shadow quality (the
// views' preference 0) is kept.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

void FootprintInit();
void FootprintShutdown();
void FootprintCollectModels(CArray<HGrModel> *drawList);

void AvShadowInit();
void AvShadowShutdown();
void AvShadowUpdateTransitions();
void AvShadowReassign(u32 focusAgent);
// The shadow quality, 0..4; 2 at first.
u32 AvShadowGetQuality();
void AvShadowSetQuality(u32 quality);

void AvGhostShutdown();
void AvGhostUpdateAll(float seconds, CArray<HGrModel> *drawList);
void AvProjShutdown();
void AvProjUpdateAll(float seconds, CArray<HGrModel> *drawList);
void AvStreakShutdown();
u32 AvStreakUpdateAll(float seconds, CArray<HGrModel> *drawList);

void AvFlagShutdown();
void AvItemPendingShutdown();
void AvGadgetItemListShutdown();
void AvMannequinShutdown();
void AvMannequinCollect(CArray<HGrModel> *drawList);
