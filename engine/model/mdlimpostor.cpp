// The impostor manager (see mdlimpostor.h).
#include "engine/model/mdlimpostor.h"

#include <cmath>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexsheet.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"

namespace {

// Device capability: render targets with alpha exist.
constexpr u32 IMP_CAPS_RENDER_TARGET_ALPHA = 0x100000;
// Device capability: pixel shaders, so that the glow effect can be drawn
// into the picture.
constexpr u32 IMP_CAPS_PIXEL_SHADERS = 0x8000;
// The model creation flag a target set keeps apart.
constexpr u32 IMP_SET_FLAGS = 0x40;
// Creation flags of the model a picture is rendered from: never an
// impostor, no sounds, full detail, textures ready.
constexpr u32 IMP_RENDER_CREATE_FLAGS = 0x36;
// The render layer of the quads.
constexpr u32 IMP_QUAD_LAYER = 3;
// Texture coordinates are pulled in by this much so that a picture never
// samples its neighbours on the sheet.
constexpr float IMP_TEX_INSET = 0.006f;
// cos 15 degrees: how far out the picture cameras stand, as a share of the
// impostor distance.
constexpr float IMP_EYE_SCALE = 0.9659258f;
// The picture camera stands this far above the model's origin and looks at
// a point this far above it.
constexpr float IMP_LOOK_HEIGHT = 76.0f;
// 205.4 in all. Up is negative z here, so the users of both heights subtract them from z.
constexpr float IMP_EYE_HEIGHT = 76.0f + 129.4f;

// The viewing directions of the eight pictures: cos 15 deg x (cos t, sin t)
// with t = -22.5 - 45 k degrees.
const float s_eyeDir[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.892399f, -0.369644f}, {0.369644f, -0.892399f}, {-0.369644f, -0.892399f}, {-0.892399f, -0.369644f},
    {-0.892399f, 0.369644f}, {-0.369644f, 0.892399f}, {0.369644f, 0.892399f},   {0.892399f, 0.369644f},
};

// One picture of a set. AllocatePicture gives it a sheet rectangle, a render target and the
// allocated status together, and ReleasePicture takes them back together. The material comes
// later, from RenderPicture, and exists only while the picture has been drawn.
struct ImpTarget {
    MathVec3 eye;
    // Model clock of the latest request, -1 before the first. `requests` and `strongestFade` count
    // only for this clock value; the first request at a new one restarts both.
    i32 lastRequest;
    u32 requests;
    u32 width, height;
    HGrMaterial mtl;
    HGrTexture renderTarget;
    u32 status;
    MathRect texRect;
    i32 strongestFade;
    u32 renders;
};

// The pictures shared by the impostors that agree in geometry, skeleton, facing octant and flags.
// Its index is the id that records hold. When the last reference goes the object stays in its
// array slot and the id waits in m_freeSets for reuse.
struct ImpTargetSet {
    CHashLink hashLink;
    u32 hash;
    CModelGeom *geom;
    CModelSkel *skel;
    u32 octant;
    u32 flags;
    u32 binaryOnly;
    u32 count; // references
    u32 index;
    u32 numAngles;
    // Place and facing of the impostor that made the set. Each picture is rendered there, and the
    // other impostors sharing the set reuse the result.
    MathVec3 position;
    MathVec2 facing;
    // The rectangle is measured at `nearDist`; the two belong together and one pair serves all
    // eight angles.
    MathRect frustum;
    float nearDist;
    ImpTarget targets[MODEL_IMPOSTOR_ANGLES];
};

// One impostor instance. The quad can be missing while there are no sheets and is then made on
// demand. `mtl` is borrowed, from the set's picture or the white material, and is not released
// through the record.
struct ImpRecord {
    HGrModel quad;
    HGrMaterial mtl; // the material the quad shows now
    u32 numAngles;
    u32 alpha;
    // 0 marks a destroyed record whose id waits for reuse; shutdown relies on this to find live
    // ones.
    u32 targetId;
    MathVec3 position;
    i32 lastDecision;
    // -1 until the first decision, then 0 (the model alone) to MODEL_IMPOSTOR_FADE_TICKS (the
    // picture alone).
    i32 fade;
    MathVec4 q0, q1;
    u32 index;
};

// A sheet sits on exactly one of the manager's two lists. Pictures are allocated only from the
// free list.
struct ImpSheet {
    HGrTextureSheet sheet;
    CLink link;
};

using SheetList = CListDecl<ImpSheet, &ImpSheet::link>;

// Holds all shared state. Ids are array indices, slot 0 of both arrays is a null placeholder so
// that id 0 can mean none, and slots are not removed before shutdown. The two sheet counts must be
// changed together with the lists they mirror.
struct CImpostorManager {
    u32 m_freeSheetCount = 0;
    u32 m_fullSheetCount = 0;
    // The on switch: nonzero while impostors may be drawn. ReleaseAll clears it.
    u32 m_sheetsCreated = 0;
    // Set when a picture is allocated, as room may have run out; makes the next due frame check
    // whether to rebalance.
    u32 m_pending = 0;
    u32 m_resetCount = 0;
    i32 m_lastRun = 0;
    u32 m_budgetAsked = 0;
    u32 m_targetCount = 0; // allocated pictures
    u32 m_renders = 0;
    SheetList m_freeSheets;
    SheetList m_fullSheets;
    CArray<ImpRecord *> m_impostors{64};
    CArray<ImpTargetSet *> m_targetSetRef{64};
    CHash<ImpTargetSet> m_setHash{&ImpTargetSet::hashLink};
    CArray<u32> m_freeImpostors;
    CArray<u32> m_freeSets;
};

CImpostorManager s_mgr VX_INIT_PRIORITY(VX_INIT_ENGINE);
HGrMaterial s_dummyMtl;
// Scratch list for RenderPicture, kept between calls and emptied before and after each use.
CArray<HGrModel> s_modelArray VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Resolves an id to its record. A destroyed id still finds its record, because the object stays in
// the array for reuse.
ImpRecord *Record(u32 impostorId) {
    if (!impostorId)
        AssertFail("impostorId", __FILE__, __LINE__);
    if (!(impostorId < s_mgr.m_impostors.m_count))
        AssertFail("impostorId < m_impostors.Count()", __FILE__, __LINE__);
    return s_mgr.m_impostors[impostorId];
}

ImpTargetSet *Set(u32 targetId) {
    if (!targetId)
        AssertFail("targetId", __FILE__, __LINE__);
    if (!(targetId < s_mgr.m_targetSetRef.m_count))
        AssertFail("targetId < m_targetSetRef.Count()", __FILE__, __LINE__);
    return s_mgr.m_targetSetRef[targetId];
}

// (3, 4) becomes (0.6, 0.8). A vector without length, such as the forward of a model that points
// straight up, gets (0, 1) instead of a division by zero.
MathVec2 Facing(float x, float y) {
    const float length = sqrtf(x * x + y * y);
    if (!(length > 0))
        return {0, 1};
    return {x / length, y / length};
}

// Hashes the two addresses, not the objects behind them. Different keys can still share a hash, so
// AcquireSet compares the fields as well.
u32 SetHash(const CModelGeom *geom, const CModelSkel *skel, u32 octant, u32 flags) {
    u32 hash = HashBytes(&geom, sizeof(geom));
    hash = HashBytes(&skel, sizeof(skel), hash);
    hash = HashBytes(&octant, 4, hash);
    return HashBytes(&flags, 4, hash);
}

// Sheets: from the free list to the full one when they are full, and back
// when they have room again.
void MoveFullSheets() {
    for (ImpSheet *node = s_mgr.m_freeSheets.Head(); node;) {
        // Fetched before the node moves, because adding it to the other list rewrites its link.
        ImpSheet *next = s_mgr.m_freeSheets.Next(node);
        if (GrTextureSheetIsFull(node->sheet)) {
            s_mgr.m_fullSheets.ListAddTail(node);
            --s_mgr.m_freeSheetCount;
            ++s_mgr.m_fullSheetCount;
        }
        node = next;
    }
}

void MoveFreedSheets() {
    for (ImpSheet *node = s_mgr.m_fullSheets.Head(); node;) {
        ImpSheet *next = s_mgr.m_fullSheets.Next(node);
        if (!GrTextureSheetIsFull(node->sheet)) {
            s_mgr.m_freeSheets.ListAddTail(node);
            ++s_mgr.m_freeSheetCount;
            --s_mgr.m_fullSheetCount;
        }
        node = next;
    }
}

// Looks at the free list only. A sheet that has regained room counts after MoveFreedSheets has
// brought it back.
bool CanFit(u32 width, u32 height) {
    for (ImpSheet *node = s_mgr.m_freeSheets.Head(); node; node = s_mgr.m_freeSheets.Next(node))
        if (GrTextureSheetCanFit(node->sheet, {width, height}))
            return true;
    return false;
}

// Adds to the free list without looking for older sheets, so callers make sure that there are
// none. The texture handles are gathered only for the preload and released after it.
void CreateSheets() {
    CArray<HGrTexture> textures;
    for (u32 i = 0; i < MODEL_IMPOSTOR_SHEETS; ++i) {
        ImpSheet *node = new ImpSheet;
        node->sheet = GrTextureSheetCreate({MODEL_IMPOSTOR_SHEET_SIZE, MODEL_IMPOSTOR_SHEET_SIZE});
        s_mgr.m_freeSheets.ListAddTail(node);
        ++s_mgr.m_freeSheetCount;
        ArrayAdd(textures, GrTextureSheetGetTexture(node->sheet));
    }
    GrDevicePreloadTextures(nullptr, textures.m_count, textures.m_data);
    for (HGrTexture texture : textures)
        HandleRelease(texture);
}

// Unlinking the head before deleting it is what moves the loop on. The counts are left to the
// caller.
void DestroySheets(SheetList &list) {
    while (ImpSheet *node = list.Head()) {
        node->link.Unlink();
        GrTextureSheetRelease(node->sheet);
        delete node;
    }
}

// The device test comes first so that no capability is asked for without a device.
bool DeviceCanRenderPictures() {
    return GrDeviceIsCreated() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & IMP_CAPS_RENDER_TARGET_ALPHA);
}

HGrMaterial CreatePictureMaterial(HGrTexture texture, bool textureTransform) {
    // The picture times the quad's colour, blended by its alpha.
    const u32 op = GR_TEXOP_BLEND;
    // Clamping keeps coordinates at the quad's edge from wrapping round. The transform flag is set
    // for pictures, which cover a part of a sheet, and not for the plain white material.
    const u32 flags = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT |
                      GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V | (textureTransform ? GR_TEXFLAG_TRANSFORM : 0u);
    const i32 transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform,
                                            GR_MATERIAL_DISABLE_CULLING, GR_SORT_TRANSLUCENT);
    if (!material)
        AssertFail("mtl", __FILE__, __LINE__);
    return material;
}

// Can be called repeatedly. The white material is what a quad shows while it has no picture, and
// comparing with it tells whether a quad must be switched back.
void EnsureDummyMaterial() {
    if (s_dummyMtl)
        return;
    HGrTexture white = GrBuildColorTexture(0xFFFFFFFF);
    s_dummyMtl = CreatePictureMaterial(white, false);
    HandleRelease(white);
}

// Picture size from the first axis reference r and extent d.
void PictureSize(float r, float d, u32 *width, u32 *height) {
    // r is half the width and d the height. 40 and 80 give 32 x 32; 100 and 40 give 64 x 32, as
    // 100 > 80; 20 and 100 give 32 x 64, as 100 > 80.
    if (r <= 45.0f && d <= 90.0f) {
        *width = *height = 32;
        return;
    }
    *width = *height = 64;
    if (r > 2 * d)
        *height = 32;
    if (d > 4 * r)
        *width = 32;
}

float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Needs a vector with length; a zero vector would divide by zero.
MathVec3 Unit(const MathVec3 &v) {
    const float length = sqrtf(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

MathVec3 Cross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The rectangle the model's box covers at the near distance of a picture
// camera standing `distance` out, and that near distance.
void PictureFrustum(const CModelSkel *skel, float distance, MathRect *rect, float *nearDist) {
    // The model is placed at the origin with the camera on the +x side, so the result depends on
    // the skeleton alone and not on where an instance stands. The distance must be above 0,
    // otherwise the view runs parallel to the up axis and `s` has no length.
    const MathVec3 eye = {distance * IMP_EYE_SCALE, 0, -IMP_EYE_HEIGHT};
    const MathVec3 target = {0, 0, -IMP_LOOK_HEIGHT};
    const MathVec3 f = Unit({target.x - eye.x, target.y - eye.y, target.z - eye.z});
    const MathVec3 s = Unit(Cross({0, 0, -1}, f));
    const MathVec3 u = Unit(Cross(f, s));
    // The bounds count height upwards, and the negation turns them into z values.
    const float r = skel->m_axisBounds[0][0], top = -skel->m_axisBounds[0][1], bottom = -skel->m_axisBounds[0][2];
    MathVec3 corners[8];
    // The bits of i choose the corner: i = 5 gives x = r, y = -r, z = top. Each corner is stored
    // as across, up and depth in camera axes.
    for (u32 i = 0; i < 8; ++i) {
        const MathVec3 p = {(i & 1) ? r : -r, (i & 2) ? r : -r, (i & 4) ? top : bottom};
        const MathVec3 d = {p.x - eye.x, p.y - eye.y, p.z - eye.z};
        corners[i] = {Dot(s, d), Dot(u, d), Dot(f, d)};
    }
    float nearest = corners[0].z;
    for (const MathVec3 &c : corners)
        nearest = c.z < nearest ? c.z : nearest;
    if (!(nearest > 1.0f))
        nearest = 1.0f; // a model wider than its impostor distance
    *nearDist = nearest;
    // Starts inside out so that the first corner sets all four sides. Each corner is projected
    // onto the plane at `nearest`: x = 40 at depth 200 with nearest 100 counts as 20.
    MathRect out = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const MathVec3 &c : corners) {
        const float x = c.x * nearest / c.z, y = c.y * nearest / c.z;
        out.x0 = x < out.x0 ? x : out.x0;
        out.y0 = y < out.y0 ? y : out.y0;
        out.x1 = x > out.x1 ? x : out.x1;
        out.y1 = y > out.y1 ? y : out.y1;
    }
    *rect = out;
}

// The tilt of a model whose up is not straight up, as two quaternions the
// placement blends between by the camera's side.
void Tilt(const MathVec3 &up, const MathVec2 &facing, MathVec4 *q0, MathVec4 *q1) {
    // e is the lean to the side of the facing and g the lean along it; multiplying by the absolute
    // value squares them and keeps the sign.
    float e = facing.y * up.x - up.y * facing.x;
    float g = up.x * facing.x + facing.y * up.y;
    float f = e * fabsf(e), h = g * fabsf(g);
    float l = -1, m = -1;
    // An upside-down model swaps the roles of y and w. In both branches one of each pair is -1, so
    // the lengths below are at least 1. Up (0, 0, -1) yields (0, 0, 0, -1), no rotation; up (0, 0,
    // 1) yields (0, -1, 0, 0), a half turn about y.
    if (up.z > 0) {
        l = h;
        m = f;
        f = h = -1;
    }
    const float n0 = sqrtf(f * f + m * m), n1 = sqrtf(h * h + l * l);
    *q0 = {0, f / n0, 0, m / n0};
    *q1 = {0, h / n1, 0, l / n1};
}

// Builds the quad in model space from the set's rectangle, so record->targetId must be valid
// first. It starts with the white material; IMdlImpostorDecide puts the picture on.
void CreateQuad(ImpRecord *record) {
    const ImpTargetSet *set = Set(record->targetId);
    const CModelSkel *skel = set->skel;
    // Carries the rectangle from the near distance out to the model: with a near distance of 800
    // and the model 1000 away, each side grows by 1.25.
    const float s = skel->m_impostorDistance * IMP_EYE_SCALE / set->nearDist;
    // c is the z of the middle of the box and h half the quad's height. As up is negative z, c - h
    // is the top edge.
    const float c = -(skel->m_axisBounds[0][1] + skel->m_axisBounds[0][2]) / 2;
    const float h = s * (set->frustum.y1 - set->frustum.y0) / 2;
    // The quad's +x runs to the left of a camera that faces it, the
    // picture's to the right: u grows towards -x. v = 0 is the bottom.
    struct Vertex {
        float x, y, z, u, v;
    };
    const Vertex vertices[4] = {
        {s * set->frustum.x1, 0, c - h, 0, 1},
        {s * set->frustum.x0, 0, c - h, 1, 1},
        {s * set->frustum.x1, 0, c + h, 0, 0},
        {s * set->frustum.x0, 0, c + h, 1, 0},
    };
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    EnsureDummyMaterial();
    const void *geometry = geoset;
    record->quad = GrModelCreate(1, &geometry, &s_dummyMtl, nullptr, nullptr);
    GrGeosetRelease(geoset);
    if (!record->quad)
        AssertFail("grImpostor", __FILE__, __LINE__);
    record->mtl = s_dummyMtl;
    // Matches the colour of a new quad, so that IMdlImpostorCrossFade sends the alpha again when
    // it differs.
    record->alpha = 255;
    GrModelSetLayer(record->quad, IMP_QUAD_LAYER);
    GrModelSetTag(record->quad, ExtractArchiveFileId(skel->m_fileName) | 0xC0000000);
}

// Only the quad is owned. The material pointer is cleared without a release, as its picture or the
// manager holds it.
void ReleaseQuad(ImpRecord *record) {
    if (record->quad)
        HandleRelease(record->quad);
    record->quad = nullptr;
    record->mtl = nullptr;
}

// Returns the id of a set for this key and adds one reference, which ReleaseSet gives back. The
// record's position and angle count must be filled in before the call, as a new set copies them.
u32 AcquireSet(u32 impostorId, CModelGeom *geom, CModelSkel *skel, const MathVec2 &facing, u32 flags) {
    const u32 octant = IMdlImpostorOctant(facing.x, facing.y);
    const u32 hash = SetHash(geom, skel, octant, flags);
    ImpTargetSet *existing = s_mgr.m_setHash.HashFind(hash, [&](const ImpTargetSet *set) {
        return set->geom == geom && set->skel == skel && set->octant == octant && set->flags == flags;
    });
    if (existing) {
        if (!existing->count)
            AssertFail("existing->count", __FILE__, __LINE__);
        if (existing->skel != skel)
            AssertFail("existing->skel == skel", __FILE__, __LINE__);
        ++existing->count;
        return existing->index;
    }
    ImpTargetSet *set;
    // Reuses a released slot before growing the arrays, so ids stay dense. A reused set was
    // unlinked from the hash when it was released and can be added again below.
    if (s_mgr.m_freeSets.m_count) {
        set = s_mgr.m_targetSetRef[s_mgr.m_freeSets.Top()];
        --s_mgr.m_freeSets.m_count;
    } else {
        set = new ImpTargetSet;
        set->index = s_mgr.m_targetSetRef.m_count;
        ArrayAdd(s_mgr.m_targetSetRef, set);
    }
    const u32 index = set->index;
    // Clears what a former user left and the unset memory of a new set. AllocatePicture then
    // relies on zero reading as IMP_STATUS_NOT_AVAILABLE.
    memset(set->targets, 0, sizeof(set->targets));
    const ImpRecord *record = s_mgr.m_impostors[impostorId];
    if (!record->numAngles)
        AssertFail("m_impostors[impostorId]->numAngles", __FILE__, __LINE__);
    set->hash = hash;
    set->geom = geom;
    set->skel = skel;
    set->octant = octant;
    set->flags = flags;
    // Without ordinary materials RenderPicture can leave out its plain pass when it draws the
    // glow.
    set->binaryOnly = geom->m_mtlCount == 0;
    set->count = 1;
    set->numAngles = record->numAngles;
    set->position = record->position;
    set->facing = facing;
    PictureFrustum(skel, skel->m_impostorDistance, &set->frustum, &set->nearDist);
    u32 width, height;
    PictureSize(skel->m_axisBounds[0][0], fabsf(skel->m_axisBounds[0][1] - skel->m_axisBounds[0][2]), &width,
                &height);
    const float m = skel->m_impostorDistance;
    for (u32 k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
        ImpTarget &t = set->targets[k];
        t.width = width;
        t.height = height;
        // Not 0, since a first request at clock 0 would otherwise look like a repeated one.
        t.lastRequest = -1;
        // The directions already contain the cos 15 factor, so the full distance is used: at 1000,
        // angle 0 stands at about (+892, -370) from the model and 205.4 above it.
        t.eye = {set->position.x + m * s_eyeDir[k][0], set->position.y + m * s_eyeDir[k][1],
                 set->position.z - IMP_EYE_HEIGHT};
    }
    s_mgr.m_setHash.HashAdd(set, hash);
    return index;
}

// Releases a picture: quads showing it go back to the white material.
void ReleasePicture(u32 targetId, u32 angle) {
    ImpTarget &t = Set(targetId)->targets[angle];
    if (!t.renderTarget)
        AssertFail("m_targetSetRef[targetId]->targets[angle].renderTarget", __FILE__, __LINE__);
    if (!s_mgr.m_targetCount)
        AssertFail("s_perfCounts[IMP_COUNTER_TARGETS]", __FILE__, __LINE__);
    if (!s_dummyMtl)
        AssertFail("s_dummyMtl", __FILE__, __LINE__);
    // Every quad of the set turns white, also one showing another angle; it gets its picture back
    // at its next decision. This happens before the handles go, so no quad is left on a released
    // material.
    for (u32 i = 1; i < s_mgr.m_impostors.m_count; ++i) {
        ImpRecord *record = s_mgr.m_impostors[i];
        if (record->targetId == targetId && record->quad && record->mtl != s_dummyMtl) {
            GrModelSetMaterial(record->quad, s_dummyMtl);
            record->mtl = s_dummyMtl;
        }
    }
    if (t.mtl)
        HandleRelease(t.mtl);
    HandleRelease(t.renderTarget);
    t.mtl = nullptr;
    t.renderTarget = nullptr;
    t.status = IMP_STATUS_NOT_AVAILABLE;
    t.requests = 0;
    // The freed room is not offered yet: callers that keep the sheets run MoveFreedSheets next.
    --s_mgr.m_targetCount;
}

// Drops one reference. With the last one the pictures go first, so that MoveFreedSheets sees the
// room, then the hash link, so that no lookup finds the set, and at last the id is offered for
// reuse.
void ReleaseSet(u32 targetId) {
    ImpTargetSet *set = Set(targetId);
    if (!set->count)
        AssertFail("count", __FILE__, __LINE__);
    if (--set->count)
        return;
    for (u32 k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
        if (set->targets[k].renderTarget)
            ReleasePicture(targetId, k);
    MoveFreedSheets();
    set->hashLink.Unlink();
    set->geom = nullptr;
    set->skel = nullptr;
    ArrayAdd(s_mgr.m_freeSets, targetId);
}

// Takes the first free-list sheet with room and stores the rectangle as fractions of the sheet. On
// false nothing has changed. A sheet filled by this stays on the free list until MoveFullSheets
// runs.
bool AllocatePicture(u32 targetId, u32 angle) {
    ImpTarget &t = Set(targetId)->targets[angle];
    if (t.status != IMP_STATUS_NOT_AVAILABLE)
        AssertFail("m_targetSetRef[id]->targets[angle].status == IMP_STATUS_NOT_AVAILABLE", __FILE__, __LINE__);
    for (ImpSheet *node = s_mgr.m_freeSheets.Head(); node; node = s_mgr.m_freeSheets.Next(node)) {
        ImgRect rect;
        HGrTexture texture = GrTextureSheetAllocate(node->sheet, {t.width, t.height}, &rect);
        if (!texture)
            continue;
        if (t.renderTarget)
            AssertFail("!impostor->renderTarget", __FILE__, __LINE__);
        t.renderTarget = texture;
        const float size = (float)MODEL_IMPOSTOR_SHEET_SIZE;
        t.texRect = {rect.x0 / size, rect.y0 / size, rect.x1 / size, rect.y1 / size};
        t.status = IMP_STATUS_ALLOCATED;
        ++s_mgr.m_targetCount;
        s_mgr.m_pending = 1;
        return true;
    }
    return false;
}

// Renders the picture of one angle of a set into its sheet rectangle.
void RenderPicture(u32 targetId, u32 angle) {
    // Needs an allocated picture without a material. Builds a temporary model at the set's place,
    // draws it into the picture's rectangle and leaves a new material in `t.mtl`. The matrix
    // stacks, fog and debug mode are put back at the end.
    if (!targetId)
        AssertFail("targetId != 0", __FILE__, __LINE__);
    ImpTargetSet *set = Set(targetId);
    ImpTarget &t = set->targets[angle];
    if (t.status == IMP_STATUS_NOT_AVAILABLE)
        AssertFail("m_targetSetRef[targetId]->targets[angle].status != IMP_STATUS_NOT_AVAILABLE", __FILE__,
                   __LINE__);
    CModel *object = new CModel(set->skel, set->geom, IMP_RENDER_CREATE_FLAGS | (set->flags & IMP_SET_FLAGS),
                                set->position);
    IModelBuild(object);
    HModel model = IModelHandle(object);
    ModelSetPosition(model, set->position, {set->facing.x, set->facing.y, 0}, {0, 0, -1});
    IModelPlaySequenceId(object, MODEL_IMPOSTOR_SEQUENCE, 2);

    const MathVec3 look = {set->position.x, set->position.y, set->position.z - IMP_LOOK_HEIGHT};
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // The renderer's frustum takes its rectangle at the far plane: the
    // rectangle at the near distance is carried out to twice the farthest
    // depth the model can reach.
    const float reach = set->skel->m_axisBounds[0][0] + fabsf(set->skel->m_axisBounds[0][1]);
    // With a near distance of 900 and a reach of 100 the far plane is 2 * (900 + 400) = 2600. k is
    // then about 2.89 and carries a side of 45 out to 130, which keeps the same angle of view.
    const float farDist = 2 * (set->nearDist + 4 * reach);
    const float k = farDist / set->nearDist;
    const MathRect farRect = {set->frustum.x0 * k, set->frustum.y0 * k, set->frustum.x1 * k, set->frustum.y1 * k};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, farRect, farDist);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, t.eye, look, {0, 0, -1});

    ArraySetCount(s_modelArray, 0);
    // Fills the scratch list with the renderer models that the draws below submit.
    ModelUpdate(model, 0, &s_modelArray, 0);
    if (!(s_modelArray.m_count > 0))
        AssertFail("s_modelArray.Count() > 0", __FILE__, __LINE__);
    GrModelsSetFrustum(s_modelArray.m_count, s_modelArray.m_data);

    GrDeviceSetRenderTarget(nullptr, t.renderTarget, true);
    // Fog and haze of the scene must not tint the picture; the push keeps the old fog for the pop
    // below.
    GrDevicePushFog(nullptr);
    const u32 black = 0;
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    const u32 debugMode = GrDeviceGetDebugMode(nullptr);
    // Mode 1 stays in force for the picture; others are switched to 0 while it is drawn and
    // restored afterwards.
    if (debugMode != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // The viewport counts rows from the bottom; the rectangle from the top.
    GrDeviceSetViewport(nullptr, {t.texRect.x0, 1 - t.texRect.y1, t.texRect.x1, 1 - t.texRect.y0});
    GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
    const bool glow = (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & IMP_CAPS_PIXEL_SHADERS) != 0;
    // With pixel shaders the plain model is drawn first and the effect version over it. The flush
    // sends the plain draw off before the effect is added to the same model. Without pixel shaders
    // only the single draw below runs, with no effect.
    if (glow && !set->binaryOnly) {
        GrDeviceDrawModels(nullptr, s_modelArray.m_count, s_modelArray.m_data, 0);
        GrDeviceFlush(nullptr);
    }
    if (glow)
        ModelAddEffect(model, 2);
    GrDeviceDrawModels(nullptr, s_modelArray.m_count, s_modelArray.m_data, 0);
    GrDeviceFlush(nullptr);
    // Back to the default target and the whole viewport, so that later drawing does not land on
    // the sheet.
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
    GrDevicePopFog(nullptr);
    GrDeviceSetDebugMode(nullptr, debugMode);

    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    // The list is emptied before the temporary model is released, so it keeps no entries of a
    // model that is gone.
    ArraySetCount(s_modelArray, 0);
    HandleRelease(model);
    if (t.mtl)
        AssertFail("!m_targetSetRef[targetId]->targets[angle].mtl", __FILE__, __LINE__);
    t.mtl = CreatePictureMaterial(t.renderTarget, true);
    ++t.renders;
    ++s_mgr.m_renders;
}

// One candidate of the rebalancing: a picture and how much it is wanted.
struct ImpEntry {
    u32 setId;
    u32 angle;
    // Number of requests at the current clock, 0 for a picture not asked for at that clock.
    u32 priority;
};

void SortEntries(CArray<ImpEntry> &entries) {
    // Insertion sort, highest priority first; the lists are short.
    for (u32 i = 1; i < entries.m_count; ++i) {
        const ImpEntry e = entries[i];
        u32 j = i;
        // The strict comparison leaves entries of equal priority in set and angle order.
        for (; j > 0 && entries[j - 1].priority < e.priority; --j)
            entries[j] = entries[j - 1];
        entries[j] = e;
    }
}

// Moves pictures to the angles wanted most. `now` must be the clock used by the latest decisions,
// because requests stored under another clock count as 0.
void Rebalance(i32 now) {
    CArray<ImpEntry> entries;
    for (u32 id = 1; id < s_mgr.m_targetSetRef.m_count; ++id) {
        const ImpTargetSet *set = s_mgr.m_targetSetRef[id];
        if (!set->count)
            continue; // a free set holds no pictures
        if (set->numAngles != MODEL_IMPOSTOR_ANGLES)
            AssertFail("(*imp)->numAngles == MODEL_IMPOSTOR_ANGLES", __FILE__, __LINE__);
        for (u32 k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
            const ImpTarget &t = set->targets[k];
            ArrayAdd(entries, {id, k, t.lastRequest == now ? t.requests : 0u});
        }
    }
    SortEntries(entries);
    if (!entries.m_count)
        return;
    // r is the last index that would hold a picture if the existing number went to the highest
    // priorities. It is fixed here and does not follow the releases below.
    const i32 r = (i32)s_mgr.m_targetCount - 1;
    i32 i = (i32)entries.m_count - 1;
    // Frees unwanted pictures from the low end. With 3 pictures, 2 sets and 2 requested angles, r
    // = 2 and entries 15 down to 3 are visited; i ends at r and nothing needs to be swapped.
    while (i > r && entries[i].priority == 0) {
        const ImpEntry &e = entries[i];
        if (s_mgr.m_targetSetRef[e.setId]->targets[e.angle].renderTarget)
            ReleasePicture(e.setId, e.angle);
        --i;
    }
    MoveFreedSheets();
    if (i == r || r < 1)
        return;
    // Reached when requested angles remain beyond r. With 3 pictures and 5 requested angles, i
    // stays at 4, and entries 0 and 1 may take over the pictures of entries 4 and 3.
    for (i32 k = 0; k < r; ++k) {
        const ImpEntry &wanted = entries[k];
        if (!wanted.setId || s_mgr.m_targetSetRef[wanted.setId]->targets[wanted.angle].renderTarget)
            continue;
        bool placed = false;
        // Gives up victims from the lowest priority until the wanted picture fits. One may not do,
        // as picture sizes differ between sets.
        for (i32 j = i; j > r && !placed; --j) {
            const ImpEntry &victim = entries[j];
            if (!s_mgr.m_targetSetRef[victim.setId]->targets[victim.angle].renderTarget)
                continue;
            ReleasePicture(victim.setId, victim.angle);
            // AllocatePicture searches the free list only, so a sheet that was full has to return
            // there first.
            MoveFreedSheets();
            if (AllocatePicture(wanted.setId, wanted.angle)) {
                RenderPicture(wanted.setId, wanted.angle);
                MoveFullSheets();
                placed = true;
            }
            // The next wanted entry goes on below this victim, so no entry is tried twice.
            i = j - 1;
        }
        if (!placed)
            return;
    }
}

// Everything goes: pictures, quads, sheets and the white material.
void ReleaseAll() {
    // The order matters: ReleasePicture needs the white material and the sheets' textures, so
    // pictures go first, then quads and sheets, and the white material last. Records and sets
    // survive with their ids, so live instances stay valid.
    for (u32 id = 1; id < s_mgr.m_targetSetRef.m_count; ++id) {
        ImpTargetSet *set = s_mgr.m_targetSetRef[id];
        for (u32 k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k)
            if (set->targets[k].renderTarget)
                ReleasePicture(id, k);
    }
    for (u32 i = 1; i < s_mgr.m_impostors.m_count; ++i)
        ReleaseQuad(s_mgr.m_impostors[i]);
    DestroySheets(s_mgr.m_freeSheets);
    DestroySheets(s_mgr.m_fullSheets);
    s_mgr.m_freeSheetCount = s_mgr.m_fullSheetCount = 0;
    if (s_dummyMtl)
        HandleRelease(s_dummyMtl);
    s_dummyMtl = nullptr;
    s_mgr.m_sheetsCreated = 0;
    s_mgr.m_pending = 0;
}

// A reset loses what was drawn, so each held picture is rendered again into the rectangle it
// already has. If the device can no longer do this, everything is released and impostors stay off
// until a budget is set again.
void HandleDeviceReset() {
    if (!DeviceCanRenderPictures()) {
        ReleaseAll();
        return;
    }
    if (!s_mgr.m_freeSheetCount && !s_mgr.m_fullSheetCount && s_mgr.m_sheetsCreated)
        CreateSheets();
    for (u32 id = 1; id < s_mgr.m_targetSetRef.m_count; ++id) {
        ImpTargetSet *set = s_mgr.m_targetSetRef[id];
        for (u32 k = 0; k < MODEL_IMPOSTOR_ANGLES; ++k) {
            ImpTarget &t = set->targets[k];
            if (!t.renderTarget)
                continue;
            if (!t.mtl)
                AssertFail("m_targetSetRef[id]->targets[angle].mtl", __FILE__, __LINE__);
            // Quads showing the old material take the new one at their next
            // decision.
            for (u32 i = 1; i < s_mgr.m_impostors.m_count; ++i) {
                ImpRecord *record = s_mgr.m_impostors[i];
                // Compared while t.mtl is still held; after its release the handle could not be
                // matched to the quads.
                if (record->quad && record->mtl == t.mtl) {
                    GrModelSetMaterial(record->quad, s_dummyMtl);
                    record->mtl = s_dummyMtl;
                }
            }
            HandleRelease(t.mtl);
            t.mtl = nullptr;
            RenderPicture(id, k);
        }
    }
}

} // namespace

// Splits the plane into eight sectors of 45 degrees. For a camera pass the model's position minus
// the eye: an eye at direction 0, (0.89, -0.37), gives (-0.89, 0.37), which is sector 0. Diagonals
// belong to the first branch, so (1, 1) is 2, and (0, 0) gives 5.
u32 IMdlImpostorOctant(float x, float y) {
    if (fabsf(x) <= fabsf(y)) {
        if (y > 0)
            return x >= 0 ? 2 : 1;
        return x >= 0 ? 5 : 6;
    }
    if (y > 0)
        return x >= 0 ? 3 : 0;
    return x >= 0 ? 4 : 7;
}

void ModelImpostorsSetBudget() {
    CallTraceNote("ModelImpostorsSetBudget");
    // Noted before the device check, so IMdlImpostorsBudgetAsked reports the wish even when the
    // device cannot render pictures.
    s_mgr.m_budgetAsked = 1;
    if (s_mgr.m_freeSheetCount)
        AssertFail("!m_freeSheetCount", __FILE__, __LINE__);
    if (!DeviceCanRenderPictures())
        return;
    CreateSheets();
    EnsureDummyMaterial();
    s_mgr.m_sheetsCreated = 1;
    s_mgr.m_pending = 1;
    // Remembers the present count so that earlier resets do not make the first frame render
    // pictures again.
    s_mgr.m_resetCount = GrDeviceGetResetCount(nullptr);
}

void ModelImpostorsReset() {
    CallTraceNote("ModelImpostorsReset");
    s_mgr.m_budgetAsked = 0;
    ReleaseAll();
}

// Returns an id that is never 0; IMdlImpostorDestroy must get it back. Works without sheets too:
// the record and its set reference are made, and only the quad waits.
u32 IMdlImpostorCreate(CModelGeom *geom, CModelSkel *skel, const MathVec3 &position, const MathVec3 &forward,
                       const MathVec3 &up, u32 angles, u32 flags) {
    const MathVec2 facing = Facing(forward.x, forward.y);
    if (!s_mgr.m_impostors.m_count)
        ArrayAdd(s_mgr.m_impostors, (ImpRecord *)nullptr); // id 0 is none
    if (!s_mgr.m_targetSetRef.m_count)
        ArrayAdd(s_mgr.m_targetSetRef, (ImpTargetSet *)nullptr);
    ImpRecord *record;
    // Takes the id freed last. The record keeps its index from its first creation, so only the
    // other fields are set again.
    if (s_mgr.m_freeImpostors.m_count) {
        record = s_mgr.m_impostors[s_mgr.m_freeImpostors.Top()];
        --s_mgr.m_freeImpostors.m_count;
    } else {
        const u32 newIndex = s_mgr.m_impostors.m_count;
        if (!newIndex)
            AssertFail("newIndex", __FILE__, __LINE__);
        record = new ImpRecord;
        record->index = newIndex;
        ArrayAdd(s_mgr.m_impostors, record);
    }
    record->numAngles = angles;
    record->quad = nullptr;
    record->mtl = nullptr;
    record->alpha = 255;
    record->position = position;
    record->lastDecision = -1;
    // Tells IMdlImpostorDecide to start fully faded one way or the other, so a new instance does
    // not blend in.
    record->fade = -1;
    Tilt(up, facing, &record->q0, &record->q1);
    // Comes after position and angle count, which AcquireSet reads from the record. Only the
    // IMP_SET_FLAGS bit separates sets; other flags do not stop sharing.
    record->targetId = AcquireSet(record->index, geom, skel, facing, flags & IMP_SET_FLAGS);
    if (s_mgr.m_sheetsCreated)
        CreateQuad(record);
    return record->index;
}

u32 IMdlImpostorDestroy(u32 impostorId) {
    if (!impostorId)
        return 0;
    ImpRecord *record = Record(impostorId);
    if (record->index != impostorId)
        AssertFail("m_impostors[impostorId]->index == impostorId", __FILE__, __LINE__);
    // Runs while the record still names its set and has its quad, so that ReleasePicture can take
    // the quad off the picture material before it is released.
    ReleaseSet(record->targetId);
    record->targetId = 0;
    ReleaseQuad(record);
    ArrayAdd(s_mgr.m_freeImpostors, impostorId);
    return 1;
}

void IMdlImpostorSetPosition(u32 impostorId, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up) {
    if (!impostorId)
        return;
    ImpRecord *record = Record(impostorId);
    record->position = position;
    const MathVec2 facing = Facing(forward.x, forward.y);
    ImpTargetSet *set = Set(record->targetId);
    // Within the same octant the pictures still fit, and the new position alone is enough.
    if (IMdlImpostorOctant(facing.x, facing.y) == set->octant)
        return;
    // Copied out first: if this was the last reference, ReleaseSet clears both pointers and
    // AcquireSet may reuse the same slot.
    CModelGeom *geom = set->geom;
    CModelSkel *skel = set->skel;
    const u32 flags = set->flags;
    ReleaseSet(record->targetId);
    record->targetId = AcquireSet(impostorId, geom, skel, facing, flags);
    Tilt(up, facing, &record->q0, &record->q1);
    // The quad's size belongs to the set; a new set may differ only in
    // octant, so the quad stays, showing white until the next decision.
    if (record->quad && record->mtl != s_dummyMtl) {
        GrModelSetMaterial(record->quad, s_dummyMtl);
        record->mtl = s_dummyMtl;
    }
}

u32 IMdlImpostorsEnabled() {
    return s_mgr.m_sheetsCreated;
}

// Call once the frame's decisions have been made, with the same clock, as Rebalance counts only
// requests of that clock.
void IMdlImpostorsFrame(i32 modelClock) {
    CallTraceNote("IMdlImpostorsFrame");
    if (!s_mgr.m_sheetsCreated)
        return;
    if (GrDeviceIsCreated()) {
        const u32 resets = GrDeviceGetResetCount(nullptr);
        // Checked before the time limit below, so that lost pictures are rendered again at once
        // and not at the next rebalancing.
        if (resets != s_mgr.m_resetCount) {
            s_mgr.m_resetCount = resets;
            HandleDeviceReset();
            if (!s_mgr.m_sheetsCreated)
                return;
        }
    }
    if (modelClock <= s_mgr.m_lastRun + MODEL_IMPOSTOR_REBALANCE_TICKS)
        return;
    s_mgr.m_lastRun = modelClock;
    if (!s_mgr.m_pending)
        return;
    // CanFit sees the free list only, so both lists are brought up to date before it is asked.
    MoveFullSheets();
    MoveFreedSheets();
    // 32 x 32 is the smallest picture size. While one still fits, nothing is moved, and the check
    // rests until another picture is allocated.
    if (CanFit(32, 32)) {
        s_mgr.m_pending = 0;
        return;
    }
    Rebalance(modelClock);
    // Cleared after Rebalance, whose own allocations set it again and would otherwise cause
    // another run.
    s_mgr.m_pending = 0;
}

// Returns 1 when the quad carries a finished picture for this eye, rendering it on the spot if
// needed. `considered` is written only on the paths that pass the distance test, so the caller
// must set it beforehand.
u32 IMdlImpostorDecide(u32 impostorId, const MathVec3 &eye, float distanceSq, i32 modelClock, u32 renderFlags,
                       u32 *considered) {
    ImpRecord *record = Record(impostorId);
    const MathVec3 &p = record->position;
    const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const u32 angle = IMdlImpostorOctant(dx, dy);
    const u32 targetId = record->targetId;
    ImpTarget &t = Set(targetId)->targets[angle];
    const bool canFit = CanFit(t.width, t.height);
    // The picture is wanted beyond the switching distance, but only if it exists or can still be
    // placed; otherwise the fade runs back to the model.
    const bool use = d2 >= distanceSq && (t.status == IMP_STATUS_ALLOCATED || canFit);
    // The first decision jumps straight to one end; later ones move by elapsed time.
    if (record->fade == -1) {
        record->lastDecision = modelClock;
        record->fade = use ? MODEL_IMPOSTOR_FADE_TICKS : 0;
    }
    if (!(renderFlags & MODEL_RENDER_KEEP_DETAIL)) {
        // A fade of 100 after 30 ticks becomes 130, held at MODEL_IMPOSTOR_FADE_TICKS, or 70 when
        // the picture is not wanted. A second call at the same clock has step 0 and changes
        // nothing. The 64-bit sum cannot overflow before it is clamped.
        const i64 step = (i64)modelClock - record->lastDecision;
        i64 fade = record->fade + (use ? step : -step);
        fade = fade < 0 ? 0 : fade > MODEL_IMPOSTOR_FADE_TICKS ? MODEL_IMPOSTOR_FADE_TICKS : fade;
        record->fade = (i32)fade;
        record->lastDecision = modelClock;
    }
    if ((renderFlags & MODEL_RENDER_IMPOSTOR) && d2 < distanceSq)
        return 0;
    // Instances still fading count as well, so their picture is not taken away while it is
    // visible. With MODEL_RENDER_KEEP_DETAIL neither the fade nor the requests change.
    if (!(renderFlags & MODEL_RENDER_KEEP_DETAIL) && (d2 >= distanceSq || record->fade != 0)) {
        if (t.lastRequest == modelClock) {
            ++t.requests;
        } else {
            t.lastRequest = modelClock;
            t.strongestFade = 0;
            t.requests = 1;
        }
        t.strongestFade = record->fade > t.strongestFade ? record->fade : t.strongestFade;
    }
    *considered = 1;
    // The request has been counted by now, so Rebalance can still win a place for this angle.
    if (!t.renderTarget && !canFit)
        return 0;
    if (!record->quad)
        CreateQuad(record);
    if (!t.renderTarget) {
        if (!AllocatePicture(targetId, angle))
            return 0;
        RenderPicture(targetId, angle);
    }
    if (!t.mtl)
        AssertFail("mtl", __FILE__, __LINE__);
    // A new material means a new rectangle, so the texture transform is set only then.
    if (t.mtl != record->mtl) {
        GrModelSetSubmodelMaterial(record->quad, 0, t.mtl);
        record->mtl = t.mtl;
        const float a0 = t.texRect.x0 + IMP_TEX_INSET, b0 = t.texRect.y0 + IMP_TEX_INSET;
        const float a1 = t.texRect.x1 - IMP_TEX_INSET, b1 = t.texRect.y1 - IMP_TEX_INSET;
        // v = 0 is the picture's bottom row.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Maps u from 0..1 to a0..a1 and v from 0..1 to b1..b0. For a rectangle from 0.25 to 0.5
        // the inset leaves 0.256 to 0.494, and the quad's top edge, v = 1, lands on 0.256.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {a0, b1, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {a1 - a0, -(b1 - b0), 1});
        GrModelSetTextureTransform(record->quad, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return 1;
}

i32 IMdlImpostorGetFade(u32 impostorId) {
    return Record(impostorId)->fade;
}

HGrModel IMdlImpostorGetModel(u32 impostorId) {
    return Record(impostorId)->quad;
}

// Sets the quad's world transform from the billboard axes, the position, the tilt and the scale,
// in that order. The previous world matrix is back on return.
void IMdlImpostorPlace(u32 impostorId, const float billboard[3][4], const MathVec2 &cameraDir, float scale) {
    ImpRecord *record = Record(impostorId);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const MathVec3 &p = record->position;
    GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, {billboard[0][0], billboard[0][1], billboard[0][2], p.x},
                             {billboard[1][0], billboard[1][1], billboard[1][2], p.y},
                             {billboard[2][0], billboard[2][1], billboard[2][2], p.z});
    // The square is the blend weight, the same for both sides of the model; the side itself enters
    // through the sign of q0.y.
    const float e = cameraDir.y;
    MathVec4 q0 = record->q0;
    if (e > 0)
        q0.y = -q0.y;
    const MathVec4 q = ModelQuatNlerp(record->q1, q0, e * e);
    // An upright model has (0, 0, 0, -1) in both quaternions and needs no tilt. Otherwise the unit
    // quaternion is written out as a rotation matrix.
    if (!(q.x == 0 && q.y == 0 && q.z == 0)) {
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        GrTransformMultiplyRigid(GR_TRANSFORM_WORLD,
                                 {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0},
                                 {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0},
                                 {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0});
    }
    if (scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    if (!record->quad)
        CreateQuad(record);
    GrModelSetWorldTransform(record->quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Shares the opacity between quad and model, after IMdlImpostorDecide has replaced the starting
// fade of -1. True means the fade is complete and the model's share is 0.
bool IMdlImpostorCrossFade(u32 impostorId, u32 opacity, u32 *modelAlpha) {
    ImpRecord *record = Record(impostorId);
    const float c = (float)record->fade / (float)MODEL_IMPOSTOR_FADE_TICKS;
    // Rounded down, with the rest going to the model, so both always add up to the opacity: 255 at
    // half fade gives 127 and 128.
    const u32 a = (u32)((float)opacity * c);
    *modelAlpha = (u32)((float)opacity - (float)a);
    // The stored alpha mirrors the quad's colour, so the renderer is called only on a change.
    if (a != record->alpha) {
        record->alpha = a;
        if (record->quad)
            GrModelSetSubmodelColor(record->quad, 0, a << 24 | 0xFFFFFF);
    }
    return record->fade >= MODEL_IMPOSTOR_FADE_TICKS;
}

void IMdlImpostorsGetStats(ModelImpostorStats *stats) {
    stats->sheetsCreated = s_mgr.m_sheetsCreated;
    stats->freeSheets = s_mgr.m_freeSheetCount;
    stats->fullSheets = s_mgr.m_fullSheetCount;
    stats->targets = s_mgr.m_targetCount;
    stats->renders = s_mgr.m_renders;
    stats->sets = 0;
    // Released sets stay in the array with a count of 0 and are left out.
    for (u32 id = 1; id < s_mgr.m_targetSetRef.m_count; ++id)
        stats->sets += s_mgr.m_targetSetRef[id]->count != 0;
}

u32 IMdlImpostorGetSet(u32 impostorId, u32 *octant) {
    const ImpRecord *record = Record(impostorId);
    if (octant)
        *octant = Set(record->targetId)->octant;
    return record->targetId;
}

// Copies the state of one picture. The material is passed on without a reference of its own, so it
// must not be released by the caller.
void IMdlImpostorGetTarget(u32 setId, u32 angle, ModelImpostorTarget *target) {
    const ImpTarget &t = Set(setId)->targets[angle];
    target->status = t.status;
    target->width = t.width;
    target->height = t.height;
    target->requests = t.requests;
    target->lastRequest = t.lastRequest;
    target->texRect = t.texRect;
    target->renders = t.renders;
    target->mtl = t.mtl;
}

void IMdlImpostorPictureSize(float r, float d, u32 *width, u32 *height) {
    PictureSize(r, d, width, height);
}

u32 IMdlImpostorsBudgetAsked() {
    return s_mgr.m_budgetAsked;
}

void IMdlImpostorsShutdown() {
    ReleaseAll();
    // Records and sets still in use belong to live instances; the others go.
    bool live = false;
    for (u32 i = 1; i < s_mgr.m_impostors.m_count; ++i)
        live = live || s_mgr.m_impostors[i]->targetId;
    // One live record keeps every record and set, as its id must still resolve.
    if (live)
        return;
    for (u32 i = 1; i < s_mgr.m_impostors.m_count; ++i)
        delete s_mgr.m_impostors[i];
    // With no live record each set has lost its last reference and was unlinked from the hash, so
    // deleting it leaves nothing behind there. The emptied arrays get their null slot 0 again at
    // the next IMdlImpostorCreate.
    for (u32 i = 1; i < s_mgr.m_targetSetRef.m_count; ++i)
        delete s_mgr.m_targetSetRef[i];
    ArrayClear(s_mgr.m_impostors);
    ArrayClear(s_mgr.m_targetSetRef);
    ArrayClear(s_mgr.m_freeImpostors);
    ArrayClear(s_mgr.m_freeSets);
    ArrayClear(s_modelArray);
}

void IMdlImpostorsResetForTests() {
    IMdlImpostorsShutdown();
    // These survive a plain shutdown and would carry over from one test to the next.
    s_mgr.m_budgetAsked = 0;
    s_mgr.m_lastRun = 0;
    s_mgr.m_renders = 0;
}
