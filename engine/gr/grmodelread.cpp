// What the back end reads of models by id (callbacks 19 and 39 to 43, and the
// world rows), and the vertical cylinder around a set of models.
//
// Each read that hands out an array returns a pointer into a scratch array of
// its own, valid until the next call of the same function.
#include <cmath>
#include <cstring>

#include "base/rtl/mathutil.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grmodel.h"

namespace {

// One array per read lets a caller hold the results of two different reads at once, for example
// world matrices and texture matrices for the same draw.
CArray<float> s_depthPlanes(64);
CArray<float> s_worldMatrices(256);
CArray<float> s_perturbation(64);
CArray<float> s_textureMatrices(256);
CArray<float> s_worldRows(192);

CIGrModel *ModelById(u32 id) {
    return static_cast<CIGrModel *>(IGrIdGet(DDI_ID_MODEL, id));
}

// The scratch array sized to count floats; new floats start at zero.
float *Scratch(CArray<float> &arr, u32 count) {
    // The old count must be read before the resize, because only the floats past it are cleared.
    // Floats below it keep what the previous call wrote.
    const u32 old = arr.Count();
    ArraySetCount(arr, count);
    if (count > old)
        memset(arr.m_data + old, 0, (size_t)(count - old) * sizeof(float));
    // Read after the resize, since growing may move the storage.
    return arr.m_data;
}

// Entry `index` of a transform array; -1 selects none.
const GrMatrix *Select(u32 index, u32 transformCount, const GrMatrix *transforms) {
    // Tested before the mask below, which would otherwise turn -1 into entry 255.
    if (index == 0xFFFFFFFFu)
        return nullptr;
    // Only the low byte picks the entry, so 0x102 selects entry 2. The range check applies to the
    // masked value.
    index &= 0xFF;
    if (!(index < transformCount))
        AssertFail("index < transformCount", __FILE__, __LINE__);
    return &transforms[index];
}

bool Register() {
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->modelGetTag = IGrModelGetTag;
    callbacks->modelGetDepthPlanes = IGrModelGetDepthPlanes;
    callbacks->modelGetWorldTransforms = IGrModelGetWorldTransforms;
    callbacks->modelGetWorldMatrices = IGrModelGetWorldMatrices;
    callbacks->modelGetPerturbationTransforms = IGrModelGetPerturbationTransforms;
    callbacks->modelGetTextureMatrices = IGrModelGetTextureMatrices;
    return true;
}

// Initialising this constant runs Register during static initialisation, after the scratch arrays
// above it in this file have been constructed.
const bool s_modelReadRegistered = Register();

} // namespace

// Gives one plane per combined transform of the submodel. The dot product of a plane with a
// model-space point (x, y, z, 1) is that point's clip-space z.
void IGrModelGetDepthPlanes(u32 frustumId, u32 modelId, u32 submodel, const float **planes) {
    const CIGrFrustum *frustum = static_cast<CIGrFrustum *>(IGrIdGet(DDI_ID_FRUSTUM, frustumId));
    CIGrModel *model = ModelById(modelId);
    const float(*P)[4] = frustum->m_projection.m;
    const float(*V)[4] = frustum->m_view.m;
    float e[4];
    // Row 2 of projection times view. The view is stored as three rows with an implied fourth row
    // (0, 0, 0, 1), so the projection's own offset is added separately below.
    for (u32 j = 0; j < 4; ++j)
        e[j] = P[2][0] * V[0][j] + P[2][1] * V[1][j] + P[2][2] * V[2][j];
    e[3] += P[2][3];

    u32 count = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetCombinedTransforms(model, submodel, &count, &transforms);
    float *out = Scratch(s_depthPlanes, 4 * count);
    for (u32 t = 0; t < count; ++t) {
        const float(*M)[4] = transforms[t].m;
        float *plane = out + 4 * t;
        // The same affine product with the world transform. With e = (0, 0, 1, -1) and a pure
        // translation of 5 in z, the plane becomes (0, 0, 1, 4), so the model's origin gets depth
        // 4.
        for (u32 j = 0; j < 4; ++j)
            plane[j] = e[0] * M[0][j] + e[1] * M[1][j] + e[2] * M[2][j];
        plane[3] += e[3];
    }
    *planes = out;
}

// Passes on the pointer from IGrModelGetCombinedTransforms without copying to scratch. The count
// is dropped, so the caller has to know how many transforms the submodel has.
void IGrModelGetWorldTransforms(u32 modelId, u32 submodel, const GrMatrix **transforms) {
    u32 count = 0;
    IGrModelGetCombinedTransforms(ModelById(modelId), submodel, &count, transforms);
}

void IGrModelGetWorldMatrices(u32 modelId, u32 submodel, u32 *count, const float **matrices) {
    const GrMatrix *transforms = nullptr;
    IGrModelGetCombinedTransforms(ModelById(modelId), submodel, count, &transforms);
    // The count was filled in by the call above, so it must not be null. Three transforms take 48
    // floats, the third starting at float 32.
    float *out = Scratch(s_worldMatrices, 16 * *count);
    for (u32 t = 0; t < *count; ++t)
        IGrMatrixTo4x4(transforms[t], out + 16 * t);
    *matrices = out;
}

void IGrModelGetPerturbationTransforms(u32 modelId, u32 indexCount, const u32 *indices, const float **out) {
    u32 transformCount = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetPerturbationTransformArray(ModelById(modelId), &transformCount, &transforms);
    float *dest = Scratch(s_perturbation, 4 * indexCount);
    for (u32 i = 0; i < indexCount; ++i) {
        const GrMatrix *m = Select(indices[i], transformCount, transforms);
        // A -1 index writes nothing but still takes up its slot, so slot i always belongs to
        // indices[i].
        if (!m)
            continue;
        float *slot = dest + 4 * i;
        // Only the upper-left 2x2 part is handed out, column by column; translation is left out.
        slot[0] = m->m[0][0];
        slot[1] = m->m[1][0];
        slot[2] = m->m[0][1];
        slot[3] = m->m[1][1];
    }
    *out = dest;
}

void IGrModelGetTextureMatrices(u32 modelId, u32 indexCount, const u32 *indices, const u32 *flags3d,
                                const float **out) {
    u32 transformCount = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetTextureTransformArray(ModelById(modelId), &transformCount, &transforms);
    float *dest = Scratch(s_textureMatrices, 16 * indexCount);
    for (u32 i = 0; i < indexCount; ++i) {
        const GrMatrix *m = Select(indices[i], transformCount, transforms);
        if (!m)
            continue;
        float *slot = dest + 16 * i;
        if (flags3d[i]) {
            IGrMatrixTo4x4(*m, slot);
            continue;
        }
        // The 2D form is transposed and moves the translation from column 3 to the third row, so a
        // row vector (u, v, 1, 0) picks it up. With a u scale of 2 and a u offset of 0.5, u = 1
        // becomes 2.5.
        const float form[16] = {m->m[0][0], m->m[1][0], 0, 0, m->m[0][1], m->m[1][1], 0, 0,
                                m->m[0][3], m->m[1][3], 1, 0, 0,          0,          0, 1};
        memcpy(slot, form, sizeof(form));
    }
    *out = dest;
}

void IGrModelGetWorldRows(u32 modelId, u32 submodel, u32 *count, const float **rows) {
    const GrMatrix *transforms = nullptr;
    IGrModelGetCombinedTransforms(ModelById(modelId), submodel, count, &transforms);
    float *out = Scratch(s_worldRows, 12 * *count);
    // The rows are copied untransposed, 12 floats per transform, so translation sits at floats 3,
    // 7 and 11 of each.
    for (u32 t = 0; t < *count; ++t)
        memcpy(out + 12 * t, transforms[t].m, 12 * sizeof(float));
    *rows = out;
}

void GrBoundOfModels(u32 count, const HGrModel *models, const MathVec2 &point, float *radius, float zRange[2]) {
    *radius = 0;
    // An inverted range lets the first sphere set both ends. If no sphere counts, the radius stays
    // 0 and the minimum stays above the maximum, which callers can test for.
    zRange[0] = INFINITY;
    zRange[1] = -INFINITY;
    for (u32 i = 0; i < count; ++i) {
        CIGrModel *model = static_cast<CIGrModel *>(IGrIdFromHandle(models[i], GR_KEY_MODEL, DDI_ID_MODEL));
        u32 sphereCount = 0;
        const GrSphere *spheres = nullptr;
        IGrModelGetBounds(model, &sphereCount, &spheres);
        for (u32 s = 0; s < sphereCount; ++s) {
            const GrSphere &sphere = spheres[s];
            // A zero radius marks a sphere that adds nothing; its centre must not stretch the
            // cylinder.
            if (sphere.radius == 0)
                continue;
            const float dx = sphere.x - point.x, dy = sphere.y - point.y;
            float distance = dx * dx + dy * dy;
            MathFastSqrt(&distance);
            // The far edge of the sphere seen from the axis. For the point (0, 0) and a sphere at
            // (3, 4, 10) with radius 2, this is about 5 + 2 = 7, and the z range is 8 to 12.
            distance += sphere.radius;
            *radius = distance > *radius ? distance : *radius;
            zRange[0] = MathMin(zRange[0], sphere.z - sphere.radius);
            zRange[1] = MathMax(zRange[1], sphere.z + sphere.radius);
        }
    }
}
