// Stand-ins of the model parts built later (see mdllater_standin.h).
#include "engine/model/mdllater_standin.h"

#include "base/rtl/calltrace.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlint.h"

u32 ModelStandinImpostorsBudgeted() {
    return IMdlImpostorsBudgetAsked();
}

void ModelStandinResetShell() {
    IMdlImpostorsResetForTests();
}

void MdlCombineModels(CModelGeom *target, u32 partCount, CModelGeom *const *parts, CModelSkel *skel,
                      const HGrTexture *blitTextures, u32 *words) {
    (void)skel;
    (void)blitTextures;
    CallTraceNote("MdlCombineModels");
    for (u32 i = 0; i < partCount; ++i)
        words[i] = 0;
    if (partCount)
        IModelGeomReadFile(target, parts[0]->m_fileName);
}
