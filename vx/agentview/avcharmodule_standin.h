// Stand-in of the character view module's start and stop until it is
// built: the health bar's material (texture 95099) and the pointer model
// over a selected character (texture 104587) are made when the views start,
// the pointer's bobbing phase advances every frame, the interface
// mannequin is a bare character view, and no effect model waits for its
// file.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"

class CAgentView;

// Makes the shared resources (once) and the mannequin view.
void AvCreateMannequin();
CAgentView *AvGetMannequin();
// Releases the mannequin, the shared resources and the character data.
void AvCharViewShutdown();
HGrMaterial AvCharViewGetMaterial();
HGrModel AvCharViewGetPointerModel();
// The pointer's phase advances by 8 radians a second, modulo 2 pi.
void AdvancePointerPhase(float seconds);
float AvCharViewGetPointerPhase();
// The effect models waiting for their files: none.
void AvUpdatePendingEffectModels();

// --- Tests only ----------------------------------------------------------------
// The pointer's phase back to 0.
void AvCharModuleStandinResetPhase();
