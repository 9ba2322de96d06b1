// View frustums.
#include "engine/gr/grcull.h"

#include <math.h>

#include "base/rtl/initorder.h"
#include "base/rtl/mem.h"
#include "engine/gr/grtrans.h"

namespace {

// The current frustum and the recycled ones. Nothing may be left at exit:
// the last device's destruction empties both.
struct GrFrustumState {
    CIGrFrustum *m_current = nullptr;
    CListDecl<CIGrFrustum, &CIGrFrustum::m_link> m_spareList;

    ~GrFrustumState() {
        ASSERT(!m_current);
        ASSERT(!m_spareList.Head());
    }
};

GrFrustumState s_frustums VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Clip-space corners: the apex, then the far rectangle.
const MathVec3 s_clipPoints[GR_FRUSTUM_POINTS] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
// The near rectangle of an orthographic view.
const MathVec3 s_clipNearPoints[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// The side planes through points (u, t, v) of the snapshot.
const u32 s_sidePlanes[4][2] = {{1, 4}, {2, 1}, {3, 2}, {4, 3}};
// The centre of the near plane in clip space.
constexpr float GR_CLIP_NEAR = 1.0f / 1024.0f;

MathVec3 Apply(const GrMatrix &m, const MathVec3 &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// A clip-space point in the world: through the projection's inverse, then
// back through the view.
MathVec3 ClipToWorld(const GrMatrix &view, const GrMatrix &projectionInverse, const MathVec3 &clip) {
    MathVec3 world;
    GrMatrixInverseTransformPoint(&world, view, Apply(projectionInverse, clip));
    return world;
}

void Negate(MathPlane *plane) {
    *plane = {-plane->a, -plane->b, -plane->c, -plane->d};
}

// The determinant of the 3x3 part.
float Determinant(const GrMatrix &m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

void Build(CIGrFrustum *frustum) {
    ASSERT(frustum->m_id == DDI_INVALID_ID);
    ASSERT(frustum->m_type == DDI_IDS);
    frustum->m_id = (i32)IdMgrAlloc(IdMgrTable(DDI_ID_FRUSTUM), frustum);
    frustum->m_type = DDI_ID_FRUSTUM;
    frustum->m_view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    frustum->m_projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    const GrMatrix &view = frustum->m_view;
    const GrMatrix &inverse = *IGrTransformGetInverseProjection();

    MathVec3 *p = frustum->m_points;
    for (u32 i = 0; i < GR_FRUSTUM_POINTS; ++i)
        p[i] = ClipToWorld(view, inverse, s_clipPoints[i]);

    if (!(frustum->m_projection.flags & GR_MATRIX_ORTHO)) {
        // Four sides through the apex and the far plane; no near plane.
        for (u32 i = 0; i < 4; ++i)
            GrPlaneFromPoints(&frustum->m_planes[i], p[s_sidePlanes[i][0]], p[s_sidePlanes[i][1]], p[0]);
        GrPlaneFromPoints(&frustum->m_planes[4], p[1], p[2], p[3]);
    } else {
        MathVec3 q[4];
        for (u32 i = 0; i < 4; ++i)
            q[i] = ClipToWorld(view, inverse, s_clipNearPoints[i]);
        // Side i runs from far corner u back to the near corner behind t.
        static const u32 s_nearPoint[4] = {3, 0, 1, 2};
        for (u32 i = 0; i < 4; ++i)
            GrPlaneFromPoints(&frustum->m_planes[i], p[s_sidePlanes[i][0]], p[s_sidePlanes[i][1]],
                              q[s_nearPoint[i]]);
        GrPlaneFromPoints(&frustum->m_planes[4], p[3], p[4], p[1]);
    }
    // The corners come round the other way in a mirrored view (or
    // projection), which would turn every normal inwards and cull all.
    if ((Determinant(view) < 0) != (Determinant(frustum->m_projection) < 0)) {
        for (MathPlane &plane : frustum->m_planes)
            Negate(&plane);
    }

    MathVec3 farCentre = {(p[1].x + p[2].x + p[3].x + p[4].x) * 0.25f, (p[1].y + p[2].y + p[3].y + p[4].y) * 0.25f,
                          (p[1].z + p[2].z + p[3].z + p[4].z) * 0.25f};
    MathVec3 nearCentre = ClipToWorld(view, inverse, {0, 0, GR_CLIP_NEAR});
    MathVec3 span;
    MathVec3Sub(&span, farCentre, nearCentre);
    frustum->m_depth = sqrtf(MathVec3LengthSq(span));
}

// Recycles a frustum whose caller holds the last reference.
void Recycle(CIGrFrustum *frustum) {
    ASSERT(frustum->m_id != DDI_INVALID_ID);
    ASSERT(frustum->m_type < DDI_IDS);
    IGrIdReleaseDevices(frustum->m_type, (u32)frustum->m_id);
    IdMgrFree(IdMgrTable(frustum->m_type), (u32)frustum->m_id);
    frustum->m_id = DDI_INVALID_ID;
    frustum->m_type = DDI_IDS;
    frustum->m_occluders.m_count = 0;
    s_frustums.m_spareList.ListAddTail(frustum);
}

void ShutdownHook(u32) {
    IGrTransformShutdown();
}

// The back end's read of frustum matrices, and the clean-up when the last
// device goes.
struct GrFrustumRegistration {
    GrFrustumRegistration() {
        IGrCallbacksEdit()->frustumGetMatrices = IGrFrustumGetMatrices;
        IGrDeviceSetHook(GR_HOOK_LAST_DEVICE, ShutdownHook);
    }
} s_registration VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace

CIGrFrustum::CIGrFrustum() : IGrIdObject(DDI_IDS) {
    GrMatrixSetIdentity(&m_view);
    GrMatrixSetIdentity(&m_projection);
    MemZero(m_planes, sizeof(m_planes));
    MemZero(m_points, sizeof(m_points));
}

CIGrFrustum::~CIGrFrustum() {
    m_link.Unlink();
}

CIGrFrustum *IGrFrustumGetCurrent() {
    if (s_frustums.m_current)
        return s_frustums.m_current;
    ASSERT(IGrDeviceGetCount());
    CIGrFrustum *frustum = s_frustums.m_spareList.Head();
    if (frustum) {
        // A spare frustum keeps the one reference it had when recycled.
        frustum->m_link.Unlink();
    } else {
        frustum = new CIGrFrustum;
        IGrRefAdd(frustum);
    }
    s_frustums.m_current = frustum;
    ASSERT(s_frustums.m_current->GetRefCount() == 1);
    Build(frustum);
    return frustum;
}

void IGrFrustumRelease(CIGrFrustum *frustum) {
    ASSERT(frustum);
    if (frustum->GetRefCount() == 1)
        Recycle(frustum);
    else
        IGrRefRelease(frustum);
}

void IGrFrustumReleaseCurrent() {
    CIGrFrustum *current = s_frustums.m_current;
    if (!current)
        return;
    s_frustums.m_current = nullptr;
    IGrFrustumRelease(current);
}

void GrTransformSetOccluders(u32 count, const MathVec3 *quads) {
    ASSERT(count <= 0xFFFFFFFFu / GR_OCCLUDER_PLANES);
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    MathVec3 eye;
    GrMatrixInverseTransformPoint(&eye, frustum->m_view, {0, 0, 0});
    CArray<MathPlane> &planes = frustum->m_occluders;
    ArraySetCount(planes, GR_OCCLUDER_PLANES * count);
    for (u32 i = 0; i < count; ++i) {
        const MathVec3 *q = quads + 4 * i;
        MathPlane *out = &planes[GR_OCCLUDER_PLANES * i];
        // The quad's own plane, facing the eye; the quad's winding may be
        // either way round.
        GrPlaneFromPoints(&out[0], q[0], q[1], q[2]);
        MathVec3 toEye;
        MathVec3Sub(&toEye, eye, q[0]);
        bool flipped = out[0].a * toEye.x + out[0].b * toEye.y + out[0].c * toEye.z < 0;
        if (flipped)
            Negate(&out[0]);
        // One plane through the eye and each edge.
        for (u32 k = 0; k < 4; ++k) {
            GrPlaneFromPoints(&out[1 + k], eye, q[k], q[(k + 1) & 3]);
            if (flipped)
                Negate(&out[1 + k]);
        }
    }
}

void IGrFrustumGetCullData(const CIGrFrustum *frustum, i32 *id, const MathPlane **planes, float *depth,
                           u32 *occluderPlaneCount, const MathPlane **occluderPlanes) {
    *id = frustum->m_id;
    *planes = frustum->m_planes;
    *depth = frustum->m_depth;
    *occluderPlaneCount = frustum->m_occluders.Count();
    *occluderPlanes = frustum->m_occluders.m_data;
}

void IGrFrustumGetPlanesAndPoints(const CIGrFrustum *frustum, const MathPlane **planes, const MathVec3 **points) {
    *planes = frustum->m_planes;
    *points = frustum->m_points;
}

const GrMatrix *IGrFrustumGetView(const CIGrFrustum *frustum) {
    return &frustum->m_view;
}

void IGrFrustumGetMatrices(u32 frustumId, float *view, float *projection, float *eye) {
    const CIGrFrustum *frustum = (const CIGrFrustum *)IGrIdGet(DDI_ID_FRUSTUM, frustumId);
    IGrMatrixTo4x4(frustum->m_view, view);
    MathVec3 eyePoint;
    GrMatrixInverseTransformPoint(&eyePoint, frustum->m_view, {0, 0, 0});
    eye[0] = eyePoint.x;
    eye[1] = eyePoint.y;
    eye[2] = eyePoint.z;
    if (frustum->m_projection.flags & GR_MATRIX_ORTHO)
        IGrMatrixTo4x4(frustum->m_projection, projection);
    else
        IGrPerspectiveTo4x4(frustum->m_projection, projection);
}

void IGrTransformShutdown() {
    IGrFrustumReleaseCurrent();
    while (CIGrFrustum *curr = s_frustums.m_spareList.Head()) {
        ASSERT(curr->GetId() == DDI_INVALID_ID);
        ASSERT(curr->GetType() == DDI_IDS);
        ASSERT(curr->GetRefCount() == 1);
        IGrRefRelease(curr);
        ASSERT(curr != s_frustums.m_spareList.Head());
    }
}
