// The controlled character's walking state as the camera sees it: the
// direction the player last asked it to walk in (its move goal), and whether
// the camera has made it invisible by coming too close.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// The move goal: the direction last set for the controlled character, or,
// while none is set for it, the character's facing ((1, 0) without a
// character or view).
void CharCliGetMoveGoal(MathVec2 *out);
// The player asks the controlled character to walk in `direction`.
void CharCliSetMoveGoal(const MathVec2 &direction);
// 1 when a goal was set for the current controlled character (another
// character, or none, forgets it).
u32 CharCliMoveGoalIsRecent();
// 1 while the controlled character walks: its agent moves, or points of
// its path are still ahead.
u32 CharCliIsMoving();
// The camera hides the controlled character (1) or shows it again (0).
void CharCliSetHiddenByCamera(u32 hidden);
u32 CharCliIsHiddenByCamera();
// Forgets the goal and the hiding (a new game).
void CharCliMoveReset();
