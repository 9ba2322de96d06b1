// The animated selection border: a textured ring around a frame whose
// texture runs along it.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemsg.h"

// The ring's texture file and its speed in texture lengths per second.
constexpr u32 UICTLANIMSEL_TEXTURE_FILE = 164397;
constexpr float UICTLANIMSEL_SPEED = 0.5f;
constexpr float UICTLANIMSEL_SPEED_THIN = 0.2f;
// Frame style: the thin ring, moving slower.
constexpr u32 UICTLANIMSEL_STYLE_THIN = 0x1000;
// Ring thickness as a share of the unit square.
constexpr float UICTLANIMSEL_THICKNESS = 10.0f / 77.0f;
constexpr float UICTLANIMSEL_THICKNESS_THIN = 4.0f / 77.0f;
constexpr u32 UICTLANIMSEL_LAYER = 9;

constexpr u32 UICTLANIMSEL_VERTICES = 10;
constexpr u32 UICTLANIMSEL_INDICES = 24;
// The ring of the unit square: outer corners top-left, top-right,
// bottom-right, bottom-left, top-left (u 0 to 1 along them), then the inner
// corners in the same order; v on the outer and on the inner edge.
void UiCtlAnimSelectionBuildRing(float thickness, float vOuter, float vInner,
                                 FrameModelVertex vertices[UICTLANIMSEL_VERTICES]);
// The four quads, top, right, bottom and left.
extern const u16 UICTLANIMSEL_RING_INDICES[UICTLANIMSEL_INDICES];
// The texture offset after `elapsed` seconds: (offset + speed x elapsed)
// modulo 1.
float UiCtlAnimSelectionAdvance(float offset, float speed, float elapsed);

int UiCtlAnimSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests ------------------------------------------------------------------------------
float IUiCtlAnimSelectionGetOffset(FrameId frameId);
float IUiCtlAnimSelectionGetSpeed(FrameId frameId);
