// Stand-in of the shore until it is built: a map has no shore and draws no
// foam or waves; the water level it is given is kept for tests to read back,
// and the per-frame calls are noted in the call trace (base/rtl/calltrace.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapparams.h"

struct IShore;

IShore *ShoreCreate(const MapParams &params);
void ShoreDestroy(IShore *shore);
void ShoreSetWaterLevel(IShore *shore, float dt, float waterLevel, const MathVec3 &eye);
void ShoreUpdate(IShore *shore, const MathVec3 &lightDirection, const u8 lightColor[3], float lightScale,
                 const u8 ambientColor[3], float ambientScale);
void ShoreQueueModels(IShore *shore, CArray<HGrModel> *models);

// --- Tests only ----------------------------------------------------------------
// The last water level the shore was given.
float ShoreStandinGetWaterLevel(const IShore *shore);
