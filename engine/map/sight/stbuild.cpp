// The line-of-sight build, run once when a map is bloated: every placed
// prop and ground-cover model with collision plane sets becomes a blocker,
// its 2-D bounds come from the corners of its convex solids, and the
// placements are sorted into a kd-tree that halves the map alternately in x
// and y. The tree, placement and model bytes are then written in the form
// the queries read.
#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "engine/map/zones/zones.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlload.h"
#include "engine/model/model.h"

namespace {

// Turns placed models into the three byte arrays that queries read. SightBuild feeds placements to
// a CSightBuilder; AddPlacement finds or makes the shared model record, and Build then works in a
// fixed order: bounds and tree insertion, models, placements, nodes, child offsets. The later
// steps use offsets and indices set by the earlier ones, with (u32)-1 marking a value not yet
// assigned. The builder owns nodes, placements and models; nodes only point at placements, so
// several nodes may list the same one.
constexpr u32 PLACEMENT_GROWTH = 16384;
// A leaf holding this many splits when the next small enough placement arrives, here the sixth.
constexpr u32 NODE_SPLIT_COUNT = 5;
// With unit normals the determinant nears 0 as planes become parallel or share a direction; below
// this the corner would be too inexact to use.
constexpr float CORNER_DET_MIN = 0.01f;
// Slack for rounding: a computed corner may lie slightly outside the very planes that made it.
constexpr float CORNER_TOLERANCE = 0.01f;
constexpr float INVERT_DET_MIN = 1e-8f;

// Objects made here have to go back through Delete, which pairs the destructor with MEM_FREE.
template <class T>
T *New() {
    return new (MEM_ALLOC(sizeof(T), 2)) T();
}

template <class T>
void Delete(T *object) {
    object->~T();
    MEM_FREE(object);
}

struct SightBuildSolid {
    u32 flags = 0;
    CArray<MathPlane> planes{16};
    CArray<MathVec3> corners{21};
};

// One record per file name, shared by the placements that use it, so planes are read and corners
// computed once.
struct SightBuildModel {
    // Borrowed, not copied: the string has to stay valid while FindModel still compares names.
    const char16_t *fileName = nullptr;
    u32 byteOffset = (u32)-1;
    CArray<SightBuildSolid *> solids{7};
    bool cornersDone = false;
    CArray<MathVec3> corners{21}; // of all solids; empty when a solid has none
    CHashLink link;
};

// The bounds are in world space and stay empty until Build calls Bounds.
struct SightBuildPlacement {
    u32 index = (u32)-1;
    SightBuildModel *model = nullptr;
    MathRect bounds = {};
    MathVec3 position = {}, forward = {}, up = {};
    float scale = 1;
    u32 propId = (u32)-1;
};

// Has both children or neither. The split is an x or a y according to the depth, and rect is the
// part of the map the node covers.
struct SightNode {
    SightNode *children[2] = {};
    u32 byteOffset = (u32)-1;
    float split = 0;
    MathRect rect = {};
    CArray<SightBuildPlacement *> models{64};
};

class CSightBuilder {
public:
    CSightBuilder() : m_models(&SightBuildModel::link) {}
    ~CSightBuilder();

    void AddPlacement(const char16_t *fileName, const MathVec3 &position, const MathVec3 &forward, const MathVec3 &up,
                      float scale, u32 propId);
    void Build(const MathRect &mapRect, CArray<u8> *tree, CArray<u8> *placements, CArray<u8> *models);

private:
    SightBuildModel *FindModel(const char16_t *fileName);
    bool Bounds(SightBuildPlacement *placement);
    void Insert(SightNode *node, SightBuildPlacement *placement, u32 axis, u32 depth);
    void Split(SightNode *node, u32 axis, u32 depth);
    void PushDown(SightBuildPlacement *placement, SightNode *node, u32 axis, u32 depth);
    void Collect(SightNode *node, CArray<SightNode *> *order);
    void FreeNode(SightNode *node);

    CHash<SightBuildModel> m_models;
    CArray<SightBuildPlacement *> m_placements{PLACEMENT_GROWTH};
    SightNode *m_root = nullptr;
};

// Nodes go without touching the placements they list; those are deleted once each from
// m_placements, however many nodes named them.
CSightBuilder::~CSightBuilder() {
    if (m_root)
        FreeNode(m_root);
    for (SightBuildPlacement *placement : m_placements)
        Delete(placement);
    // The loop relies on a deleted model leaving the hash through its link, so that Head moves on.
    while (SightBuildModel *model = m_models.Head()) {
        for (SightBuildSolid *solid : model->solids)
            Delete(solid);
        Delete(model);
    }
}

void CSightBuilder::FreeNode(SightNode *node) {
    for (SightNode *child : node->children)
        if (child)
            FreeNode(child);
    Delete(node);
}

// The model record of a file, made on first use with the solids of the
// file's collision plane sets (none when the file has no collision data).
SightBuildModel *CSightBuilder::FindModel(const char16_t *fileName) {
    // The lookup ignores case, so the record is added below under the matching StrHashI key.
    if (SightBuildModel *model = m_models.HashFindStringI(fileName, &SightBuildModel::fileName))
        return model;
    SightBuildModel *model = New<SightBuildModel>();
    model->fileName = fileName;
    // Added before the file is opened, so a file without collision data is remembered as an empty
    // model and not opened again.
    m_models.HashAdd(model, StrHashI(fileName));
    u32 error = 0;
    HFile file = ModelOpenCollisionData(fileName, &error);
    if (!file)
        return model;
    CArray<u32> flags, planeCounts;
    CArray<MathPlane> planes;
    ModelReadCollisionPlanes(file, &flags, &planeCounts, &planes);
    FileClose(file);
    if (flags.Count() != planeCounts.Count())
        AssertFail("flags.Count() == planeCounts.Count()", __FILE__, __LINE__);
    // The planes of all solids lie in one run, and next is where the current solid starts: with
    // counts 6 and 8 the solids start at 0 and 6.
    u32 next = 0;
    for (u32 s = 0; s < flags.Count(); ++s) {
        SightBuildSolid *solid = New<SightBuildSolid>();
        // The low four bits are the SIGHT_SOLID flags; the rest is dropped.
        solid->flags = flags[s] & 0xF;
        ArrayAddRange(solid->planes, planes.m_data + next, planeCounts[s]);
        next += planeCounts[s];
        ArrayAdd(model->solids, solid);
    }
    return model;
}

// The point common to three planes; false when they meet in no single point.
bool SightPlaneCorner(const MathPlane &p, const MathPlane &q, const MathPlane &r, MathVec3 *corner) {
    // The triple product of the normals, which is also the divisor below.
    const float det = p.a * (q.b * r.c - q.c * r.b) - p.b * (q.a * r.c - q.c * r.a) + p.c * (q.a * r.b - q.b * r.a);
    if (fabsf(det) < CORNER_DET_MIN)
        return false;
    // Cramer's rule on n . x = -d.
    const float dp = -p.d, dq = -q.d, dr = -r.d;
    corner->x = (dp * (q.b * r.c - q.c * r.b) - p.b * (dq * r.c - q.c * dr) + p.c * (dq * r.b - q.b * dr)) / det;
    corner->y = (p.a * (dq * r.c - q.c * dr) - dp * (q.a * r.c - q.c * r.a) + p.c * (q.a * dr - dq * r.a)) / det;
    corner->z = (p.a * (q.b * dr - dq * r.b) - p.b * (q.a * dr - dq * r.a) + dp * (q.a * r.b - q.b * r.a)) / det;
    return true;
}

// Tries each set of three planes and keeps the meeting points that no other plane cuts off. A box
// has 6 planes and 20 such sets, of which 8 give corners. The work grows with about the fourth
// power of the plane count. Where more than three planes meet, a corner is added repeatedly, which
// does not change the bounds.
void SolidCorners(const SightBuildSolid &solid, CArray<MathVec3> *corners) {
    const CArray<MathPlane> &planes = solid.planes;
    const u32 n = planes.Count();
    for (u32 i = 0; i < n; ++i)
        for (u32 j = i + 1; j < n; ++j)
            for (u32 k = j + 1; k < n; ++k) {
                MathVec3 c;
                if (!SightPlaneCorner(planes[i], planes[j], planes[k], &c))
                    continue;
                bool inside = true;
                // Normals point outward, so the inside of a plane is where the expression is
                // negative.
                for (u32 m = 0; m < n && inside; ++m)
                    inside = planes[m].a * c.x + planes[m].b * c.y + planes[m].c * c.z + planes[m].d <= CORNER_TOLERANCE;
                if (inside)
                    ArrayAdd(*corners, c);
            }
}

// Returns false for a placement that must stay out of the tree. Corners are worked out in model
// space on the model's first placement; each placement then transforms them by its own position,
// axes and scale.
bool CSightBuilder::Bounds(SightBuildPlacement *placement) {
    SightBuildModel *model = placement->model;
    if (!model->cornersDone) {
        // Set before the work, so a model that yields no corners is not tried again.
        model->cornersDone = true;
        for (SightBuildSolid *solid : model->solids) {
            SolidCorners(*solid, &solid->corners);
            // One solid without corners drops the whole model, since bounds from the others would
            // not cover it. This also keeps a solid without planes from reaching the assertion in
            // WriteModel.
            if (!solid->corners.Count()) {
                ArrayClear(model->corners);
                break;
            }
            ArrayAddRange(model->corners, solid->corners.m_data, solid->corners.Count());
        }
    }
    if (!model->corners.Count())
        return false;
    MathVec4 rows[3];
    ModelGetTransformVectors(placement->position, placement->forward, placement->up, placement->scale, rows);
    // Starts inside out, so the first corner sets all four sides.
    MathRect b = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const MathVec3 &c : model->corners) {
        // Only x and y are needed, because the tree divides the ground plane; height enters
        // through the rotation terms.
        const float x = rows[0].x * c.x + rows[0].y * c.y + rows[0].z * c.z + rows[0].w;
        const float y = rows[1].x * c.x + rows[1].y * c.y + rows[1].z * c.z + rows[1].w;
        b = {MathMin(b.x0, x), MathMin(b.y0, y), MathMax(b.x1, x), MathMax(b.y1, y)};
    }
    // A placement whose bounds are not finite (a damaged transform) blocks
    // nothing.
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1))
        return false;
    placement->bounds = b;
    return true;
}

float Area(const MathRect &rect) {
    if (!MathRectIsValid(rect))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    return (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

// Placements stay at a node of the deepest level even when small: a run of
// placements smaller than any node (of no area, or many in one spot) would
// otherwise split without end.
void CSightBuilder::Insert(SightNode *node, SightBuildPlacement *placement, u32 axis, u32 depth) {
    // A placement goes down only if its bounds cover at most a quarter of the node: in a 100 by
    // 100 node, up to 2500. Larger ones stay here and can take the list past the split count.
    const float a = Area(node->rect), b = Area(placement->bounds);
    // The root has depth 0, so the deepest node that can be made has depth SIGHT_MAX_DEPTH - 1.
    if ((node->children[0] || node->models.Count() >= NODE_SPLIT_COUNT) && b <= 0.25f * a &&
        depth + 1 < SIGHT_MAX_DEPTH) {
        if (!node->children[0])
            Split(node, axis, depth);
        PushDown(placement, node, axis, depth);
        return;
    }
    ArrayAdd(node->models, placement);
}

// Halves the node at the split its parent, or Build for the root, gave it. Everything listed so
// far moves down, even placements too large to pass the area test in Insert.
void CSightBuilder::Split(SightNode *node, u32 axis, u32 depth) {
    const float s = node->split;
    const MathRect &r = node->rect;
    SightNode *c0 = New<SightNode>(), *c1 = New<SightNode>();
    if (axis == 0) {
        c0->rect = {r.x0, r.y0, s, r.y1};
        c1->rect = {s, r.y0, r.x1, r.y1};
        // The children divide along the other axis, where both have the same range and therefore
        // the same middle.
        c0->split = c1->split = (r.y0 + r.y1) * 0.5f;
    } else {
        c0->rect = {r.x0, r.y0, r.x1, s};
        c1->rect = {r.x0, s, r.x1, r.y1};
        c0->split = c1->split = (r.x0 + r.x1) * 0.5f;
    }
    // Linked before the placements move, because PushDown asserts that both children exist.
    node->children[0] = c0;
    node->children[1] = c1;
    CArray<SightBuildPlacement *> listed(64);
    ArrayAddRange(listed, node->models.m_data, node->models.Count());
    ArrayClear(node->models);
    for (SightBuildPlacement *placement : listed)
        PushDown(placement, node, axis, depth);
}

// Sorts by the placement's extent on the node's axis. With a split at 50, bounds of 50 to 60 go to
// child 1 only, 40 to 50 to child 0 only, and 40 to 60 to both.
void CSightBuilder::PushDown(SightBuildPlacement *placement, SightNode *node, u32 axis, u32 depth) {
    if (!(node->children[0] && node->children[1]))
        AssertFail("node->children[0] && node->children[1]", __FILE__, __LINE__);
    const float s = node->split;
    const float lo = axis ? placement->bounds.y0 : placement->bounds.x0;
    const float hi = axis ? placement->bounds.y1 : placement->bounds.x1;
    if (s <= lo) {
        // Flipping the axis at each level keeps x at even depth and y at odd depth, as StNode has
        // it.
        Insert(node->children[1], placement, axis ^ 1, depth + 1);
        return;
    }
    Insert(node->children[0], placement, axis ^ 1, depth + 1);
    if (s < hi)
        Insert(node->children[1], placement, axis ^ 1, depth + 1);
}

// Every node before its children, child 0's subtree first.
void CSightBuilder::Collect(SightNode *node, CArray<SightNode *> *order) {
    // The order fixes the layout of the output: models and placements are numbered as first met in
    // it, and the root comes first.
    ArrayAdd(*order, node);
    if (node->children[0] && !node->children[1])
        AssertFail("m_ptr->children[1]", __FILE__, __LINE__);
    for (SightNode *child : node->children)
        if (child)
            Collect(child, order);
}

template <class T>
void Put(CArray<u8> *buffer, const T &value) {
    ArrayAddRange(*buffer, (const u8 *)&value, sizeof(T));
}

// Takes an offset because the buffer may move in memory as it grows.
void PutAt(CArray<u8> *buffer, u32 offset, u32 value) {
    memcpy(buffer->m_data + offset, &value, 4);
}

// Layout: solid count, table of solid offsets, then flags, plane count and planes for each solid.
// Table entries count from the start of the model bytes, not of the model. For a first model with
// two six-plane solids, the table lies at 4, the solids at 12 and 116.
void WriteModel(SightBuildModel *model, CArray<u8> *buffer) {
    if (!model->solids.Count())
        AssertFail("model.solids.Count()", __FILE__, __LINE__);
    model->byteOffset = buffer->Count();
    Put(buffer, model->solids.Count());
    const u32 table = buffer->Count();
    // Reserves the table first; each entry is filled once its solid's position is known.
    ArrayAddCount(*buffer, 4 * model->solids.Count());
    for (u32 s = 0; s < model->solids.Count(); ++s) {
        const SightBuildSolid &solid = *model->solids[s];
        PutAt(buffer, table + 4 * s, buffer->Count());
        Put(buffer, solid.flags);
        if (!solid.planes.Count())
            AssertFail("solid.planes.Count()", __FILE__, __LINE__);
        Put(buffer, solid.planes.Count());
        ArrayAddRange(*buffer, (const u8 *)solid.planes.m_data, solid.planes.Count() * (u32)sizeof(MathPlane));
    }
}

// The world-to-model transform of a placement: the inverse of its world
// transform, or that transform itself when it cannot be inverted.
void SightInvert(const MathVec4 m[3], float out[3][4]) {
    const float a = m[0].x, b = m[0].y, c = m[0].z, d = m[1].x, e = m[1].y, f = m[1].z, g = m[2].x, h = m[2].y,
                i = m[2].z;
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // A rotation scaled by s has determinant s cubed, so a scale of 0.002 gives 8e-9 and is copied
    // as it is instead of being divided by almost nothing.
    if (det <= INVERT_DET_MIN) {
        for (u32 r = 0; r < 3; ++r) {
            out[r][0] = m[r].x;
            out[r][1] = m[r].y;
            out[r][2] = m[r].z;
            out[r][3] = m[r].w;
        }
        return;
    }
    const float inv = 1.0f / det;
    // The transposed cofactors over the determinant, which also undoes the scale.
    const float r[3][3] = {{(e * i - f * h) * inv, (c * h - b * i) * inv, (b * f - c * e) * inv},
                           {(f * g - d * i) * inv, (a * i - c * g) * inv, (c * d - a * f) * inv},
                           {(d * h - e * g) * inv, (b * g - a * h) * inv, (a * e - b * d) * inv}};
    const float t[3] = {m[0].w, m[1].w, m[2].w};
    for (u32 row = 0; row < 3; ++row) {
        out[row][0] = r[row][0];
        out[row][1] = r[row][1];
        out[row][2] = r[row][2];
        // Undoing x' = R x + t gives R inverse x' minus R inverse t. With scale 2 and t.x = 10 the
        // first row is {0.5, 0, 0, -5}, and world x = 14 becomes 2.
        out[row][3] = -(r[row][0] * t[0] + r[row][1] * t[1] + r[row][2] * t[2]);
    }
}

} // namespace

// Reads the model's file if its name is new. Placements without solids are recorded too and passed
// over in Build.
void CSightBuilder::AddPlacement(const char16_t *fileName, const MathVec3 &position, const MathVec3 &forward,
                                 const MathVec3 &up, float scale, u32 propId) {
    SightBuildPlacement *placement = New<SightBuildPlacement>();
    placement->model = FindModel(fileName);
    placement->position = position;
    placement->forward = forward;
    placement->up = up;
    placement->scale = scale;
    placement->propId = propId;
    ArrayAdd(m_placements, placement);
}

// Expects an empty tree buffer, so that the root lies at offset 0; no child can have that offset,
// which frees 0 to mean no child.
void CSightBuilder::Build(const MathRect &mapRect, CArray<u8> *tree, CArray<u8> *placements, CArray<u8> *models) {
    m_root = New<SightNode>();
    m_root->rect = mapRect;
    m_root->split = (mapRect.x0 + mapRect.x1) * 0.5f;
    for (SightBuildPlacement *placement : m_placements)
        if (placement->model->solids.Count() && Bounds(placement))
            Insert(m_root, placement, 0, 0);
    CArray<SightNode *> order(256);
    Collect(m_root, &order);
    // Only models with a placement in the tree are written, each at its first appearance.
    for (SightNode *node : order)
        for (SightBuildPlacement *placement : node->models)
            if (placement->model->byteOffset == (u32)-1)
                WriteModel(placement->model, models);
    for (SightNode *node : order)
        for (SightBuildPlacement *placement : node->models) {
            // A placement that straddles a split is listed by several nodes but written once; the
            // others repeat its index.
            if (placement->index != (u32)-1)
                continue;
            if (placements->Count() % sizeof(StPlacement))
                AssertFail("buffer->Count() % sizeof(StPlacement) == 0", __FILE__, __LINE__);
            placement->index = placements->Count() / (u32)sizeof(StPlacement);
            if (placement->model->byteOffset == (u32)-1)
                AssertFail("placement.model->byteOffset != (unsigned)-1", __FILE__, __LINE__);
            StPlacement out;
            out.model = placement->model->byteOffset;
            MathVec4 rows[3];
            ModelGetTransformVectors(placement->position, placement->forward, placement->up, placement->scale, rows);
            SightInvert(rows, out.transform);
            out.propId = placement->propId;
            Put(placements, out);
        }
    for (SightNode *node : order) {
        if (node->byteOffset != (u32)-1)
            AssertFail("node->byteOffset == (unsigned)-1", __FILE__, __LINE__);
        node->byteOffset = tree->Count();
        // Child offsets are left 0 for now, as children follow their parent in the order. A node
        // takes 16 bytes plus 4 per placement: after a root with three, the next node starts at
        // 28.
        Put(tree, StNode{{0, 0}, node->split, node->models.Count()});
        for (SightBuildPlacement *placement : node->models) {
            if (placement->index == (u32)-1)
                AssertFail("node.models[i]->index != (unsigned)-1", __FILE__, __LINE__);
            Put(tree, placement->index);
        }
    }
    // Every node has its offset by now, so the links can be filled in.
    for (SightNode *node : order) {
        if (node->byteOffset == (u32)-1)
            AssertFail("node->byteOffset != (unsigned)-1", __FILE__, __LINE__);
        // The children array opens StNode, so child c sits 4 * c bytes into the node.
        for (u32 c = 0; c < 2; ++c)
            PutAt(tree, node->byteOffset + 4 * c, node->children[c] ? node->children[c]->byteOffset : 0);
    }
}

// With neither props nor zones the result is a lone root node and empty placement and model bytes.
void SightBuild(const Props *props, ZonesData *zones, const MathRect &mapRect, CArray<u8> *treeBytes,
                CArray<u8> *placementBytes, CArray<u8> *modelBytes) {
    CSightBuilder builder;
    if (props) {
        CArray<IProps::Placement> placements(PLACEMENT_GROWTH);
        PropsGetPlacements(props, &placements);
        for (const IProps::Placement &p : placements)
            if (!(p.flags & PROP_FLAG_NO_SIGHT))
                builder.AddPlacement(p.fileName, p.position, p.forward, p.up, p.scale, p.propId);
    }
    if (zones) {
        CArray<IZones::PlacementInfo> placements(PLACEMENT_GROWTH);
        ZonesGetPlacements(zones, 1, 1, &placements);
        for (const IZones::PlacementInfo &p : placements)
            builder.AddPlacement(p.fileName, p.position, p.forward, p.up, p.scale, (u32)-1);
    }
    builder.Build(mapRect, treeBytes, placementBytes, modelBytes);
}
