// Renderer matrix products, inverses and frustum culling, each beside a plain
// reference loop doing the same work the textbook way (4x4 products, a
// Gauss-Jordan inverse, spheres tested in clip space). The renderer's cost per
// draw must stay small next to the device's.
#include "engine/gr/grcull.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtrans.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The product benchmarks pair each matrix with its successor, so they make 1023 products from
// these 1024 inputs, while the inverse benchmarks handle all 1024.
constexpr u32 BENCH_MATRICES = 1024;
constexpr u32 BENCH_SPHERES = 4096;

struct Sphere {
    MathVec3 centre;
    float radius;
};

// Deterministic inputs: rotations about a wandering axis, scales and shifts,
// every fourth one mirrored.
void MakeMatrices(GrMatrix *out, u32 count) {
    u32 seed = 12345;
    auto next = [&seed] {
        // The unsigned arithmetic wraps modulo 2^32, so the fixed start value gives the same
        // sequence on each call and each benchmark works on equal inputs.
        seed = seed * 1664525 + 1013904223;
        // Keeps the top 24 bits, which a float holds exactly, so the result lies in [0, 1): a seed
        // of 0x80000000 gives 8388608 / 16777216 = 0.5.
        return (float)(seed >> 8) / (float)(1 << 24);
    };
    for (u32 i = 0; i < count; ++i) {
        float a = next() * 6.2831853f, c = std::cos(a), s = std::sin(a);
        float k = 0.5f + next() * 2;
        float mirror = i % 4 == 3 ? -1.0f : 1.0f;
        GrMatrixFromRows(&out[i], {k * c * mirror, -k * s, 0, next() * 100}, {k * s, k * c, 0.1f, next() * 100},
                         {0, 0.2f, k, next() * 100});
    }
}

void MakeSpheres(Sphere *out, u32 count) {
    u32 seed = 777;
    auto next = [&seed] {
        seed = seed * 1664525 + 1013904223;
        return (float)(seed >> 8) / (float)(1 << 24);
    };
    // Centres fall in [-10000, 10000) for x and y and [-1000, 11000) for z, with radii in [10,
    // 210). The braced list is evaluated left to right, so x, y, z and radius take their draws in
    // that order.
    for (u32 i = 0; i < count; ++i)
        out[i] = {{(next() - 0.5f) * 20000, (next() - 0.5f) * 20000, next() * 12000 - 1000}, 10 + next() * 200};
}

// ---------------------------------------------------------------------------
// Reference: 4x4 row-major products and a pivoting Gauss-Jordan inverse.

struct Ref4 {
    float m[4][4];
};

// Widens the three stored rows to a full 4x4, with the translation left in column 3.
Ref4 ToRef(const GrMatrix &g) {
    Ref4 r = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = g.m[i][j];
    // With the zeros from the initialiser this makes the last row 0, 0, 0, 1, which lets the
    // general product and inverse carry the translation correctly.
    r.m[3][3] = 1;
    return r;
}

// The output must not be either input: elements are written while later sums still read a and b.
void RefMultiply(Ref4 *out, const Ref4 &a, const Ref4 &b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            out->m[i][j] = sum;
        }
}

// Reduces the left half of [M | I] to the identity, which turns the right half into the inverse.
// The work is done in a local copy, so a singular input returns false with *m unchanged.
bool RefInvert(Ref4 *m) {
    float a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m->m[i][j];
            a[i][j + 4] = i == j ? 1.0f : 0.0f;
        }
    for (int col = 0; col < 4; ++col) {
        // Taking the largest remaining entry of the column keeps the divisor away from zero and
        // limits rounding error; a zero on the diagonal alone does not end the inversion.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        // The pivot is the largest magnitude left, so zero here means that the column has nothing
        // to divide by and the matrix is singular.
        if (a[pivot][col] == 0)
            return false;
        // All eight columns are swapped, so the right half records the exchange and needs no
        // reordering at the end.
        if (pivot != col)
            for (int j = 0; j < 8; ++j)
                std::swap(a[pivot][j], a[col][j]);
        // Read before the loop, which overwrites a[col][col] with 1 on its way along the row.
        float inv = 1 / a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            // The factor needs its own copy because the loop clears a[r][col]. With a factor of 4
            // and a pivot of 1 that entry becomes 4 - 4 * 1 = 0, and reading it again would leave
            // the later columns unreduced.
            float f = a[r][col];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m->m[i][j] = a[i][j + 4];
    return true;
}

// ---------------------------------------------------------------------------
// Products and inverses

void BM_GrMatrixMultiply(benchmark::State &state) {
    static GrMatrix in[BENCH_MATRICES], out[BENCH_MATRICES];
    MakeMatrices(in, BENCH_MATRICES);
    for (auto _ : state) {
        for (u32 i = 0; i + 1 < BENCH_MATRICES; ++i)
            GrMatrixMultiply(&out[i], in[i], in[i + 1]);
        // Together with the memory clobber, this makes the compiler treat the stored results as
        // used, so the products cannot be dropped.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (BENCH_MATRICES - 1));
}
BENCHMARK(BM_GrMatrixMultiply);

void BM_ReferenceMultiply4x4(benchmark::State &state) {
    static GrMatrix source[BENCH_MATRICES];
    // Each array takes 64 KiB (1024 matrices of 16 floats), so static storage keeps them off the
    // stack.
    static Ref4 in[BENCH_MATRICES], out[BENCH_MATRICES];
    MakeMatrices(source, BENCH_MATRICES);
    // Converted before the timed loop, so only the products are measured.
    for (u32 i = 0; i < BENCH_MATRICES; ++i)
        in[i] = ToRef(source[i]);
    for (auto _ : state) {
        for (u32 i = 0; i + 1 < BENCH_MATRICES; ++i)
            RefMultiply(&out[i], in[i], in[i + 1]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (BENCH_MATRICES - 1));
}
BENCHMARK(BM_ReferenceMultiply4x4);

void BM_GrMatrixInvert(benchmark::State &state) {
    static GrMatrix in[BENCH_MATRICES], out[BENCH_MATRICES];
    MakeMatrices(in, BENCH_MATRICES);
    for (auto _ : state) {
        for (u32 i = 0; i < BENCH_MATRICES; ++i) {
            // The inverse works in place, so each pass starts from a fresh copy and the inputs
            // stay intact; the copy is part of the measured time, here as in the other inverse
            // benchmarks.
            out[i] = in[i];
            GrMatrixInvert(&out[i]);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BENCH_MATRICES);
}
BENCHMARK(BM_GrMatrixInvert);

void BM_GrMatrixInvertRigid(benchmark::State &state) {
    static GrMatrix in[BENCH_MATRICES], out[BENCH_MATRICES];
    MakeMatrices(in, BENCH_MATRICES);
    // Only flag bits are cleared; the elements stay as MakeMatrices wrote them, so the call is
    // timed on the same numbers as the general inverse.
    for (GrMatrix &m : in)
        m.flags &= ~(GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR);
    for (auto _ : state) {
        for (u32 i = 0; i < BENCH_MATRICES; ++i) {
            out[i] = in[i];
            GrMatrixInvertRigid(&out[i]);
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BENCH_MATRICES);
}
BENCHMARK(BM_GrMatrixInvertRigid);

void BM_ReferenceInvertGaussJordan(benchmark::State &state) {
    static GrMatrix source[BENCH_MATRICES];
    static Ref4 in[BENCH_MATRICES], out[BENCH_MATRICES];
    MakeMatrices(source, BENCH_MATRICES);
    for (u32 i = 0; i < BENCH_MATRICES; ++i)
        in[i] = ToRef(source[i]);
    for (auto _ : state) {
        for (u32 i = 0; i < BENCH_MATRICES; ++i) {
            out[i] = in[i];
            benchmark::DoNotOptimize(RefInvert(&out[i]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BENCH_MATRICES);
}
BENCHMARK(BM_ReferenceInvertGaussJordan);

// ---------------------------------------------------------------------------
// Frustum snapshots and culling

u32 AcceptAll(u32, u32, const void *) {
    // Reports success without reading the records, so no drawing work is done for the device.
    return DDI_RESULT_OK;
}

// A device on a back end that accepts everything, a perspective projection
// and a view, for as long as a benchmark runs.
class BenchView {
public:
    // The back end is swapped in before the device is created, and the previous one is kept for
    // the destructor to restore.
    BenchView() {
        m_previous = IGrDeviceSetInterface(GR_INTERFACE_DX9, AcceptAll);
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.308997f, 10000, 16.0f / 9, GR_PERSPECTIVE_DIAGONAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -500}, {100, 200, 5000}, {0, -1, 0});
    }
    // The transforms are set without naming a device, so they are reset here for whatever runs
    // next. The device is released while AcceptAll is still installed, and only then does the
    // earlier back end return.
    ~BenchView() {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        HandleRelease(m_device);
        IGrDeviceSetInterface(GR_INTERFACE_DX9, m_previous);
    }

private:
    DdiExecuteProc m_previous;
    HGrDevice m_device;
};

void BM_GrFrustumSnapshot(benchmark::State &state) {
    BenchView view;
    for (auto _ : state) {
        GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, 0}); // a change in place: the next request rebuilds
        benchmark::DoNotOptimize(IGrFrustumGetCurrent());
    }
}
BENCHMARK(BM_GrFrustumSnapshot);

void BM_GrFrustumCullSpheres(benchmark::State &state) {
    BenchView view;
    static Sphere spheres[BENCH_SPHERES];
    MakeSpheres(spheres, BENCH_SPHERES);
    const MathPlane *planes;
    const MathVec3 *points;
    // Fetched once, ahead of the timed loop, so the cost of building the snapshot is left out;
    // nothing in the loop changes the transforms.
    IGrFrustumGetPlanesAndPoints(IGrFrustumGetCurrent(), &planes, &points);
    u32 visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const Sphere &s : spheres) {
            bool in = true;
            // Plane normals point out of the frustum, so a sphere is dropped once its centre lies
            // further outside a plane than its radius: at distance 150, radius 200 stays and
            // radius 100 goes. The loop stops at the first plane that rejects.
            for (u32 p = 0; p < GR_FRUSTUM_PLANES && in; ++p)
                in = planes[p].a * s.centre.x + planes[p].b * s.centre.y + planes[p].c * s.centre.z + planes[p].d <=
                     s.radius;
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * BENCH_SPHERES);
    // The count restarts on each pass, so this reports one pass over the spheres and not a running
    // total.
    state.counters["visible"] = visible;
}
BENCHMARK(BM_GrFrustumCullSpheres);

// The same spheres through the view-projection 4x4 into clip space, against
// the planes of the clip volume scaled by the clip w of a unit offset.
void BM_ReferenceClipSpaceCull(benchmark::State &state) {
    BenchView view;
    static Sphere spheres[BENCH_SPHERES];
    MakeSpheres(spheres, BENCH_SPHERES);
    float v[16], p[16];
    IGrMatrixTo4x4(*GrTransformGetMatrix(GR_TRANSFORM_VIEW), v);
    IGrPerspectiveTo4x4(*GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), p);
    float vp[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += v[4 * i + k] * p[4 * k + j];
            // Points multiply from the left as row vectors, so view comes before projection and
            // each clip coordinate is a column of vp.
            vp[4 * i + j] = sum;
        }
    // Clip planes x <= w, -x <= w, y <= w, -y <= w, z <= w as rows of the
    // transposed matrix, normalised in world units.
    float planes[5][4];
    // Read in pairs: entry 3 has axis 1 and sign -1, which gives -y <= w. With five entries, z is
    // bounded on one side only.
    const int axis[5] = {0, 0, 1, 1, 2};
    const float sign[5] = {1, -1, 1, -1, 1};
    for (int n = 0; n < 5; ++n) {
        // Moves w to the left, so x <= w becomes x - w <= 0 and positive values lie outside, the
        // same convention as the renderer's planes.
        for (int i = 0; i < 4; ++i)
            planes[n][i] = sign[n] * vp[4 * i + axis[n]] - vp[4 * i + 3];
        // The length covers the normal alone, but all four terms are divided by it, so the result
        // is a distance comparable with a radius: (0, 3, 4, 10) has length 5 and becomes (0, 0.6,
        // 0.8, 2).
        float len = std::sqrt(planes[n][0] * planes[n][0] + planes[n][1] * planes[n][1] + planes[n][2] * planes[n][2]);
        for (float &x : planes[n])
            x /= len;
    }
    u32 visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const Sphere &s : spheres) {
            bool in = true;
            for (int n = 0; n < 5 && in; ++n)
                in = planes[n][0] * s.centre.x + planes[n][1] * s.centre.y + planes[n][2] * s.centre.z +
                         planes[n][3] <=
                     s.radius;
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * BENCH_SPHERES);
    // MakeSpheres yields the same spheres here as in BM_GrFrustumCullSpheres, so the two visible
    // counts can be compared.
    state.counters["visible"] = visible;
}
BENCHMARK(BM_ReferenceClipSpaceCull);

} // namespace
