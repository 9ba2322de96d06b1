// Stand-in of the game view's interface until it is built: a skill's
// description in the game's style, the mapping
// tables of the four mapped value preferences (0, 16, 17 and 18), each a
// short table of pairs {client value, stored value} in which some values
// are stored under another number, so that both forms stay distinct; and the
// camera's placement at a map point, as the camera will place itself there
// (noted in the call trace, base/rtl/calltrace.h).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// The mapping table of `kind` (a value preference index): `*table` points at
// `*pairs` pairs of 32-bit words; none (null, 0) for any other kind.
void GmApiGetTypeIcons(u32 kind, const u32 **table, u32 *pairs);

// Coded text describing a skill in the style the game shows skills in:
// the concise description when `parameter` is 1, the full one when 0
// (the skill's own row chooses the wording style).
const char16_t *GmApiGetSkillDescription(u32 skill, u32 parameter);

// The camera looking at the map point (on the current map) from behind along
// `heading` (radians): the target 80 units over the ground there, the eye
// 400 units back and somewhat above. Changes no camera state.
void GmApiCamPlaceAtMapPoint(const MathVec2 &point, float heading, MathVec3 *eye, MathVec3 *target);

// How much longer a text is shown for its length: 1 + 0.075 for each of its
// characters (a speech bubble of 20 characters stays 2.5 seconds).
float GmApiGetTextScale(const char16_t *text);
