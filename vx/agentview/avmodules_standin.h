// Stand-ins of the agent-view modules that are not built yet: the
// item views' pending lists and the gadget-to-item list, mannequins, map
// flags and the animation sets. Each starts and stops
// empty, adds no models and queues nothing. The mannequins keep what the
// character client told them, for the tests, and note each call in the
// call trace (base/rtl/calltrace.h) as "AvMannequin<name> <values>".
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"


void AvFlagShutdown();
void AvItemPendingShutdown();
void AvGadgetItemListShutdown();
void AvMannequinShutdown();
void AvMannequinCollect(CArray<HGrModel> *drawList);

// Mannequin indexes are below this.
constexpr u32 AV_MANNEQUIN_MAX = 64;

// Dresses mannequin `index` (below AV_MANNEQUIN_MAX) of the appearance in
// `count` items with their colours and colour bytes.
void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 itemIds[], const u32 colours[],
                    const u32 colourBytes[]);
// Undresses the mannequin; nothing for one that was never set or placed.
void AvMannequinClear(u32 index);
// Places mannequin `index` (below AV_MANNEQUIN_MAX) at the position,
// facing the direction (x, y).
void AvMannequinPlace(u32 index, const float position[3], const float facing[2]);

// --- Tests only ----------------------------------------------------------------
// What the mannequin stand-in holds of one index: the last dressing (its
// first AV_MANNEQUIN_STANDIN_ITEMS items) and place.
constexpr u32 AV_MANNEQUIN_STANDIN_ITEMS = 8;
struct AvMannequinStandin {
    bool dressed;
    u32 appearance;
    u32 count;
    u32 items[AV_MANNEQUIN_STANDIN_ITEMS];
    u32 colours[AV_MANNEQUIN_STANDIN_ITEMS];
    u32 colourBytes[AV_MANNEQUIN_STANDIN_ITEMS];
    bool placed;
    float position[3];
    float facing[2];
};
// The record of an index below AV_MANNEQUIN_MAX.
const AvMannequinStandin *AvMannequinStandinGet(u32 index);
