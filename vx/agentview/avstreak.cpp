// Streaks (see avstreak.h).
#include "vx/agentview/avstreak.h"

HStreak AvStreakCreate(u32, HModel, float, u32) {
    return nullptr;
}

u32 AvStreakUpdateAll(float, CArray<HGrModel> *) {
    return 0;
}

void AvStreakShutdown() {}
