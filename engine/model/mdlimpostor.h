// Impostors: far models drawn as one camera-facing quad that shows a picture
// of the model rendered earlier into a rectangle of a shared render-target
// sheet. Instances of one model facing the same way share their pictures
// (a target set per facing octant, a picture per viewing octant); pictures
// are rendered on demand, re-rendered after a device reset and, when the
// sheets are full, handed to the most requested pictures.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

class CModelGeom;
class CModelSkel;

constexpr u32 MODEL_IMPOSTOR_ANGLES = 8;
constexpr u32 MODEL_IMPOSTOR_SHEETS = 14;
constexpr u32 MODEL_IMPOSTOR_SHEET_SIZE = 256;
// Ticks of model time over which a model and its impostor cross-fade.
constexpr i32 MODEL_IMPOSTOR_FADE_TICKS = 150000;
// The manager rebalances its sheets at most this often.
constexpr i32 MODEL_IMPOSTOR_REBALANCE_TICKS = 50000;
// Target status: no sheet rectangle / a rectangle is allocated.
constexpr u32 IMP_STATUS_NOT_AVAILABLE = 0;
constexpr u32 IMP_STATUS_ALLOCATED = 1;
// The sequence a picture is taken with.
constexpr u32 MODEL_IMPOSTOR_SEQUENCE = 0x8985FC36;

// The octant (0..7) of a 2-D direction; the picture for octant k is seen by a
// camera looking at the model along a direction of octant k.
u32 IMdlImpostorOctant(float x, float y);

// Creates the 14 sheets when the device can render into textures with alpha;
// impostors stay off otherwise.
void ModelImpostorsSetBudget();
// Releases every picture, quad and sheet; impostors are off until the next
// ModelImpostorsSetBudget.
void ModelImpostorsReset();

// A new impostor record for an instance at `position` facing `forward`.
u32 IMdlImpostorCreate(CModelGeom *geom, CModelSkel *skel, const MathVec3 &position, const MathVec3 &forward,
                       const MathVec3 &up, u32 angles, u32 flags);
// 0 for id 0; otherwise releases the record and returns 1.
u32 IMdlImpostorDestroy(u32 impostorId);
// Follows the instance's placement; a new facing octant moves it to another
// target set.
void IMdlImpostorSetPosition(u32 impostorId, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up);
// Whether the sheets exist.
u32 IMdlImpostorsEnabled();
// The frame step with the model clock of the frame before: device resets,
// sheet bookkeeping and rebalancing.
void IMdlImpostorsFrame(i32 modelClock);
// Whether the impostor can be drawn this frame for a camera at `eye`; moves
// the fade, requests the picture and renders it when it has room.
// *considered is set once the request was made.
u32 IMdlImpostorDecide(u32 impostorId, const MathVec3 &eye, float distanceSq, i32 modelClock, u32 renderFlags,
                       u32 *considered);
// The fade in ticks (0..MODEL_IMPOSTOR_FADE_TICKS; -1 before the first
// decision).
i32 IMdlImpostorGetFade(u32 impostorId);
HGrModel IMdlImpostorGetModel(u32 impostorId);
// Stores the quad's world transform: the spherical billboard rows at the
// record's position, the tilt and the model's scale.
void IMdlImpostorPlace(u32 impostorId, const float billboard[3][4], const MathVec2 &cameraDir, float scale);
// Gives the quad its share of `opacity` and *modelAlpha the model's; true
// once the impostor is fully shown.
bool IMdlImpostorCrossFade(u32 impostorId, u32 opacity, u32 *modelAlpha);

// Releases everything at the model system's shut-down; the records of
// instances that are gone are freed.
void IMdlImpostorsShutdown();

// --- Tests ---------------------------------------------------------------------
struct ModelImpostorTarget {
    u32 status;
    u32 width, height;
    u32 requests;
    i32 lastRequest;
    MathRect texRect; // in sheet texture coordinates
    u32 renders;      // pictures rendered into its rectangle
    HGrMaterial mtl;
};
struct ModelImpostorStats {
    u32 sheetsCreated;
    u32 freeSheets, fullSheets;
    u32 targets; // allocated pictures
    u32 sets;    // target sets with references
    u32 renders; // pictures rendered since the last reset of the manager
};
void IMdlImpostorsGetStats(ModelImpostorStats *stats);
// The target set id of a record and its facing octant.
u32 IMdlImpostorGetSet(u32 impostorId, u32 *octant);
void IMdlImpostorGetTarget(u32 setId, u32 angle, ModelImpostorTarget *target);
// The picture size for a first axis reference r and extent d.
void IMdlImpostorPictureSize(float r, float d, u32 *width, u32 *height);
// Whether ModelImpostorsSetBudget was asked since the last reset (with or
// without a device able to take it).
u32 IMdlImpostorsBudgetAsked();
// Everything released and the asked flag cleared.
void IMdlImpostorsResetForTests();
