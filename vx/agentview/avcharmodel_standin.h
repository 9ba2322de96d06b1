// Stand-in of the character's composite model until composites are built:
// every character gets a plain model from one generated model file, the
// player characters' or the monsters'. The files are game data (the asset
// pack writes its first two character figures there); a missing file gives
// a view without a model.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/model/model.h"

constexpr u32 AV_STANDIN_PLAYER_MODEL_FILE = 302000;
constexpr u32 AV_STANDIN_MONSTER_MODEL_FILE = 302001;

// The character model of a class at the position (a new reference), or
// null when the file cannot be read.
HModel AvCharModelStandinCreate(u32 charClass, const MathVec3 &position);
