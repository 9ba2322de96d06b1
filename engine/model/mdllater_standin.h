// Stand-ins of the model parts that later work builds, called where the
// real ones will be: the impostor manager, the preload cache and the
// diagnostic effect model. The per-frame steps note their call in the call
// trace (base/rtl/calltrace.h); none changes anything.
#pragma once

#include "base/rtl/types.h"
#include "base/rtl/array.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"

class CModel;
class CModelGeom;
class CModelSkel;

// --- Impostors -----------------------------------------------------------------
// 0: no impostor record is made.
u32 IMdlImpostorCreate(CModelGeom *geom, CModelSkel *skel, const MathVec3 &position, const MathVec3 &forward,
                       const MathVec3 &up, u32 angles, u32 flags);
void IMdlImpostorDestroy(u32 impostorId);
void IMdlImpostorSetPosition(u32 impostorId, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up);
// The manager's frame step with the model clock of the frame before.
void IMdlImpostorsFrame(i32 modelClock);
// Whether the manager has its sheets (0: no model is drawn as its impostor).
u32 IMdlImpostorsEnabled();
// Whether only the impostor is drawn this frame (appended to the list).
u32 IMdlImpostorDecide(u32 impostorId, float distanceSq, i32 modelClock, CArray<HGrModel> *list, u32 renderFlags);

// The sheets of the impostor pictures, made at the interface's start and
// released at its end; here a flag for tests.
void ModelImpostorsSetBudget();
void ModelImpostorsReset();

// --- Tests only ------------------------------------------------------------------
// Whether the impostor sheets are made.
u32 ModelStandinImpostorsBudgeted();
void ModelStandinResetShell();

// --- Preload cache ---------------------------------------------------------------
void IMdlPreloadFrame();
void IMdlPreloadDestroyAll();

// --- The effect model ---------------------------------------------------------------
// Replaces the effect model by one of the type (none is built here).
void ModelSetEffectModelType(CModel *model, u32 type);
void ModelRebuildEffectModel(CModel *model);
