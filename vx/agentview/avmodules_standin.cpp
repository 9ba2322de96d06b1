// Stand-ins of the agent-view modules not built yet (see avmodules_standin.h).
#include "vx/agentview/avmodules_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "vx/agentview/avsound.h"

void AvSoundInit() {}
void AvSoundShutdown() {}
// Noted as "AvSoundPlayModelSound <event> <x> <y> <z>" and not played.
HSound AvSoundPlayModelSound(HModel model, u32 event, const MathVec3 &position, bool) {
    if (!model)
        return nullptr;
    char text[96];
    std::snprintf(text, sizeof(text), "AvSoundPlayModelSound %u %g %g %g", event, (double)position.x,
                  (double)position.y, (double)position.z);
    CallTraceNote(text);
    return nullptr;
}
void AvMusicInit() {}
void AvMusicShutdown() {}
void AvMusicUpdate(float) {}


void AvFlagShutdown() {}
void AvItemPendingShutdown() {}
void AvGadgetItemListShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(CArray<HGrModel> *) {}
