// Stand-ins of the agent-view modules not built yet (see avmodules_standin.h).
#include "vx/agentview/avmodules_standin.h"

void AvFlagShutdown() {}
void AvItemPendingShutdown() {}
void AvGadgetItemListShutdown() {}
void AvMannequinShutdown() {}
void AvMannequinCollect(CArray<HGrModel> *) {}
