// Stand-ins of the model parts built later (see mdllater_standin.h).
#include "engine/model/mdllater_standin.h"

#include "base/rtl/calltrace.h"
#include "engine/model/mdlint.h"

u32 IMdlImpostorCreate(CModelGeom *geom, CModelSkel *skel, const MathVec3 &position, const MathVec3 &forward,
                       const MathVec3 &up, u32 angles, u32 flags) {
    (void)geom;
    (void)skel;
    (void)position;
    (void)forward;
    (void)up;
    (void)angles;
    (void)flags;
    CallTraceNote("IMdlImpostorCreate");
    return 0;
}

void IMdlImpostorDestroy(u32 impostorId) {
    (void)impostorId;
}

void IMdlImpostorSetPosition(u32 impostorId, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up) {
    (void)impostorId;
    (void)position;
    (void)forward;
    (void)up;
}

void IMdlImpostorsFrame(i32 modelClock) {
    (void)modelClock;
    CallTraceNote("IMdlImpostorsFrame");
}

namespace {

u32 s_impostorsBudgeted;

} // namespace

void ModelImpostorsSetBudget() {
    CallTraceNote("ModelImpostorsSetBudget");
    s_impostorsBudgeted = 1;
}

void ModelImpostorsReset() {
    CallTraceNote("ModelImpostorsReset");
    s_impostorsBudgeted = 0;
}

u32 ModelStandinImpostorsBudgeted() {
    return s_impostorsBudgeted;
}

void ModelStandinResetShell() {
    s_impostorsBudgeted = 0;
}

u32 IMdlImpostorsEnabled() {
    return 0;
}

u32 IMdlImpostorDecide(u32 impostorId, float distanceSq, i32 modelClock, CArray<HGrModel> *list, u32 renderFlags) {
    (void)impostorId;
    (void)distanceSq;
    (void)modelClock;
    (void)list;
    (void)renderFlags;
    CallTraceNote("IMdlImpostorDecide");
    return 0;
}

void IMdlPreloadDestroyAll() {}

void IMdlPreloadFrame() {
    CallTraceNote("IMdlPreloadFrame");
}

void ModelSetEffectModelType(CModel *model, u32 type) {
    CallTraceNote("ModelSetEffectModelType");
    model->m_effectModelType = type;
}

void ModelRebuildEffectModel(CModel *model) {
    (void)model;
    CallTraceNote("ModelRebuildEffectModel");
}
