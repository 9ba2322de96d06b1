// Projectiles (see avproj.h).
#include "vx/agentview/avproj.h"

AvProjectile *AvProjCreate(const char16_t *, const MathVec3 &, const MathVec3 &, float, u32) {
    return nullptr;
}

void AvProjSetStreak(AvProjectile *, u32) {}
void AvProjUpdateAll(float, CArray<HGrModel> *) {}
void AvProjShutdown() {}
