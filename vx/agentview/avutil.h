// Small services the agent views share: action points of models, angle and
// ray geometry, the choice of model sequences with their fallbacks, two log
// functions, and the map context the views read (the kind of the current map
// and its mission row). Nothing here keeps per-view state; everything runs
// on the client's event thread.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/model/model.h"

// A sequence key has up to this many fallback keys.
constexpr u32 SEQ_FALLBACKS = 2;
// No sequence.
constexpr i32 SEQ_INDEX_UNDEFINED = -1;
// "None" in the fallback table.
constexpr u32 SEQ_KEY_NONE = 0xFFFFFFFF;

// --- Action points and geometry -------------------------------------------------------
// The first action point of the kind on the model: true, or false and the
// origin when it has none.
bool AvGetActionPoint(HModel model, u32 kind, MathVec3 *out);
// The first n action points of the kind: false (out untouched) when the
// model has fewer.
bool AvGetActionPoints(HModel model, u32 kind, u32 n, MathVec3 *out);
// Frees the action-point scratch storage (the agent views stop).
void AvActionPointsShutdown();
// One step of 2 pi into [-pi, pi].
void AvNormalizeAngle(float *angle);
// The ray against the upright cylinder around centre from z = top to
// z = bottom (top < bottom: z grows downwards): on a hit *distance becomes
// the ray parameter of the nearer crossing of the side. A ray without a
// horizontal part never hits, nor one whose crossings both lie beyond
// *distance.
bool AvRayHitCylinder(const MathVec2 &centre, float radius, float top, float bottom, const MathVec3 &origin,
                      const MathVec3 &direction, float *distance);

// --- Sequences ---------------------------------------------------------------------
// The model's sequence of the key: -1 when it has none; of several, variant
// v > 0 picks (v - 1) mod n, variant 0 a random one.
i32 FindSequence(HModel model, u32 key, u32 variant);
// The time of the sequence's first event of the type; +infinity for none
// or for index -1.
float SequenceEventTime(HModel model, i32 index, u32 eventType);
// The sequence's length in seconds; 1.0 for index -1.
float SequenceDuration(HModel model, i32 index);
// Attempt 0: the key itself; 1 and 2: its first and second fallback
// (SEQ_KEY_NONE for a key without a row). Attempts above SEQ_FALLBACKS
// assert.
u32 SequenceFallback(u32 key, u32 attempt);
// The model sequence id of a key in the style of a weapon letter.
u32 AvSequenceLetteredId(u32 key, char letter);
// Hands the models the lettered fallbacks of every row with a model
// fallback, once at start-up.
void AvSequenceRegisterFallbacks();

// --- Logging ---------------------------------------------------------------------
void AvLogPrintf(int severity, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Logs the line after the agent's name (coded text) once the text is
// decoded.
void AvLogAgent(int severity, const char16_t *nameText, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// --- Map context -----------------------------------------------------------------
// The agent-view map kinds: an outpost, a game map; 2 while the views are
// stopped.
constexpr u32 AV_MAP_OUTPOST = 0;
constexpr u32 AV_MAP_GAME = 1;
constexpr u32 AV_MAP_NONE = 2;

// Records the map kind and the current map's mission row.
void AvMapInit();
void AvMapShutdown();
u32 AvMapGetKind();
// The mission row's flag word and type word (0 without a row).
u32 AvMapGetRowValue16();
u32 AvMapGetRowType();
// (x, y, the ground's altitude there on the plane).
void AvMapGroundPoint(MathVec3 *out, const MathVec2 &point, u32 plane);
