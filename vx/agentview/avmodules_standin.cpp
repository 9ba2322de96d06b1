// Stand-ins of the agent-view modules not built yet (see avmodules_standin.h).
#include "vx/agentview/avmodules_standin.h"

void AvSoundInit() {}
void AvSoundShutdown() {}
void AvMusicInit() {}
void AvMusicShutdown() {}
void AvMusicUpdate(float) {}

void AvGhostShutdown() {}
void AvGhostUpdateAll(float, CArray<HGrModel> *) {}
void AvProjShutdown() {}
void AvProjUpdateAll(float, CArray<HGrModel> *) {}
void AvStreakShutdown() {}
u32 AvStreakUpdateAll(float, CArray<HGrModel> *) {
    return 0;
}

void AvFlagShutdown() {}
void AvItemPendingShutdown() {}
void AvGadgetItemListShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(CArray<HGrModel> *) {}
