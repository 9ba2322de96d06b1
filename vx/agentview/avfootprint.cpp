// Footprints (see avfootprint.h).
#include "vx/agentview/avfootprint.h"

void FootprintInit() {}
void FootprintShutdown() {}
void FootprintAdd(const AgentPoint &, const MathVec3 &, const MathVec2 &, float, u32) {}
void FootprintCollectModels(CArray<HGrModel> *) {}
