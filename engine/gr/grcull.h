// View frustums: immutable snapshots of the view and projection tops with
// what culling needs (world corner points, five bounding planes, the depth of
// the view volume and the occluder planes registered for the view).
//
// There is one current frustum, built on demand and dropped by every change
// to the projection or view stack. Models hold references to it; the back end
// reads its matrices by id (DDI id type 3, callback 38). A frustum whose last
// holder lets go is recycled: its id is released from the devices and freed,
// and the object waits on a spare list (keeping one reference) for the next
// snapshot, so that no frustum is allocated in steady state. The spare list
// is emptied when the last device goes.
//
// Planes are {n, d} with n . p + d = 0 on the plane and n pointing out of the
// volume; a perspective frustum has no near plane.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grint.h"
#include "engine/gr/grmatrix.h"

constexpr u32 GR_FRUSTUM_PLANES = 5;
constexpr u32 GR_FRUSTUM_POINTS = 5;      // 0 the apex (eye), 1 to 4 the far corners
constexpr u32 GR_OCCLUDER_PLANES = 5;     // per occluder quad
constexpr u32 GR_OCCLUDER_CHUNK = 16;     // growth chunk of the occluder planes

class CIGrFrustum : public IGrIdObject {
public:
    CIGrFrustum();
    ~CIGrFrustum() override;

    i32 GetId() const { return m_id; }
    u32 GetType() const { return m_type; }
    i32 GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    float m_depth = 0;    // from the centre of the near plane to the centre of the far rectangle
    GrMatrix m_view;       // the view's top when built
    GrMatrix m_projection; // the projection's top when built
    MathPlane m_planes[GR_FRUSTUM_PLANES];
    MathVec3 m_points[GR_FRUSTUM_POINTS];
    CArray<MathPlane> m_occluders{GR_OCCLUDER_CHUNK}; // five per occluder quad
    CLink m_link;                                     // on the spare list
};

// The current frustum, built when there is none; a device must exist. The
// caller that keeps it adds its own reference (IGrRefAdd).
CIGrFrustum *IGrFrustumGetCurrent();
// Drops one reference; the last one recycles the frustum.
void IGrFrustumRelease(CIGrFrustum *frustum);
// Drops the current frustum, if any, so that the next request builds anew.
void IGrFrustumReleaseCurrent();

// Occluder quads (four points each) of the current frustum; replaces earlier
// ones. A sphere on the negative side of all five planes of a quad lies
// behind it, as seen from the eye.
void GrTransformSetOccluders(u32 count, const MathVec3 *quads);

void IGrFrustumGetCullData(const CIGrFrustum *frustum, i32 *id, const MathPlane **planes, float *depth,
                           u32 *occluderPlaneCount, const MathPlane **occluderPlanes);
void IGrFrustumGetPlanesAndPoints(const CIGrFrustum *frustum, const MathPlane **planes, const MathVec3 **points);
const GrMatrix *IGrFrustumGetView(const CIGrFrustum *frustum);

// Back-end read by id: the view and projection in 4x4 form and the eye point.
void IGrFrustumGetMatrices(u32 frustumId, float *view, float *projection, float *eye);

// Releases the current frustum and destroys every spare one; runs when the
// last device is destroyed.
void IGrTransformShutdown();
