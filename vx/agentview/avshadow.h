// Character shadows, laid on the ground as map overlays. Near the camera a
// few characters get a detailed shadow: every frame their model is drawn as a
// flat silhouette, seen from the sun, into a pooled render-target texture
// that the overlay stretches over the ground where the shadow falls. Every
// other character gets a round blob. The shadow quality sizes the pool; as
// the camera moves, the nearest characters take the detailed textures over
// through a short cross-fade.
//
// The character view owns each character's HShadow and updates it every
// frame; the per-frame update of the agent views finishes the cross-fades.
// Event thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapoverlay.h"
#include "engine/model/model.h"

HANDLE_DECLARE(HShadow);

// The highest shadow quality; 0 and 1 give blobs only.
constexpr u32 AV_SHADOW_QUALITY_MAX = 4;

void AvShadowInit();
void AvShadowShutdown();
// 0..4; the same value again changes nothing.
void AvShadowSetQuality(u32 quality);
// The shadow quality, 0..4; 2 at first.
u32 AvShadowGetQuality();
// How far from the camera shadows are shown: farther with the best shadow
// preference (the module's own quality stands in before the preferences
// are loaded).
float AvShadowGetDistanceMax();
// A shadow for the model at the position; the always-detailed one (the focus
// character's) takes its detailed texture at once.
HShadow AvShadowCreate(HModel model, const MathVec3 &position, bool alwaysDetailed);
// The shadow's frame: the model at the position on the ground layer, the
// frame's seconds and animation speed, the camera distance. *drawn tells
// whether the silhouette was drawn (the model was advanced by the frame).
void AvShadowUpdate(HShadow shadow, HModel model, const MathVec3 &position, u32 layer, float seconds, float speed,
                    float distance, bool *drawn);
// The shadow fades out over the seconds (0: shown fully again).
void AvShadowFadeOut(HShadow shadow, float seconds);
// The nearest characters to the agent's view take the detailed textures,
// through a cross-fade; nothing while one is running.
void AvShadowReassign(u32 agentId);
// Finishes the cross-fades whose fading out is done.
void AvShadowUpdateTransitions();

// What a shadow is showing, for tests and diagnostics.
struct AvShadowInfo {
    i32 group;        // -1: a blob
    i32 textureIndex; // in the pool; -1 none
    i32 targetGroup;  // in a cross-fade: the group it moves to; -1 none
    float transitionAlpha;
    float transitionRate;
    float size, height;
    bool registered;
    bool inTransition;
    HMapOverlay overlay;
};
void AvShadowGetInfo(HShadow shadow, AvShadowInfo *out);
// The render-target textures of the pool.
u32 AvShadowGetPoolCount();
HGrTexture AvShadowGetPoolTexture(u32 index);
