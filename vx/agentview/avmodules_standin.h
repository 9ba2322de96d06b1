// Stand-ins of the agent-view modules that are not built yet: the
// item views' pending lists and the gadget-to-item list, mannequins, map
// flags and the animation sets. Each starts and stops
// empty, adds no models and queues nothing.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"


void AvFlagShutdown();
void AvItemPendingShutdown();
void AvGadgetItemListShutdown();
void AvMannequinShutdown();
void AvMannequinCollect(CArray<HGrModel> *drawList);
