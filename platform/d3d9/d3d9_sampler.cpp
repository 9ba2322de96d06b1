#include "platform/d3d9/d3d9_sampler.h"

#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/d3d9/d3d9_resource.h"

namespace {

// Lowest level of detail reported for a zero footprint (always magnifies).
constexpr float SAMPLE_LOD_MIN = -1000.0f;

// A texel index of a level under an addressing mode; -1 selects the border
// colour.
int64_t AddressTexel(int64_t i, int64_t n, uint32_t mode) {
    switch (mode) {
    case D3DTADDRESS_MIRROR: {
        int64_t m = i % (2 * n);
        if (m < 0)
            m += 2 * n;
        return m < n ? m : 2 * n - 1 - m;
    }
    case D3DTADDRESS_CLAMP:
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case D3DTADDRESS_BORDER:
        return (i < 0 || i >= n) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE:
        if (i < 0)
            i = -i - 1;
        return i >= n ? n - 1 : i;
    default: { // wrap, and unknown modes
        int64_t m = i % n;
        return m < 0 ? m + n : m;
    }
    }
}

// floor(x) as an integer, safe for NaN and huge values: coordinates that far
// out address the same texels as any other under every mode but border.
// (No std::floor call: without SSE4.1 that is a library call per texel.)
int64_t FloorToInt(double x) {
    if (!(x == x))
        return 0;
    if (x > 1e15)
        x = 1e15;
    if (x < -1e15)
        x = -1e15;
    int64_t i = (int64_t)x;  // towards zero
    return (double)i > x ? i - 1 : i;
}

// The texel indices i and i + 1 along an axis of n texels; -1 selects the
// border colour. Wrapping a power-of-two size is a mask.
inline void AddressPair(int64_t i, uint32_t n, uint32_t mode, int64_t *a, int64_t *b) {
    if (mode == D3DTADDRESS_WRAP && (n & (n - 1)) == 0) {
        *a = i & (int64_t)(n - 1);
        *b = (i + 1) & (int64_t)(n - 1);
        return;
    }
    *a = AddressTexel(i, n, mode);
    *b = AddressTexel(i + 1, n, mode);
}

// (float)i * (1.0f / 255.0f) for every byte i: a table read is cheaper than
// the conversion, and gives the same floats.
struct ByteFloats {
    float value[256] = {};
    constexpr ByteFloats() {
        for (int i = 0; i < 256; ++i)
            value[i] = (float)i * (1.0f / 255.0f);
    }
};
constexpr ByteFloats s_byteFloats;

inline void Unpack(uint32_t argb, float out[4]) {
    out[0] = s_byteFloats.value[(argb >> 16) & 0xFF];
    out[1] = s_byteFloats.value[(argb >> 8) & 0xFF];
    out[2] = s_byteFloats.value[argb & 0xFF];
    out[3] = s_byteFloats.value[argb >> 24];
}

inline uint32_t Texel(const D3d9SampleLevel &level, const D3d9SamplerState &state, int64_t ix, int64_t iy) {
    if (ix < 0 || iy < 0)
        return state.borderColor;
    return level.texels[(size_t)iy * level.pitch + (size_t)ix];
}

// Bilinear blend of the texels at columns ix0, ix1 and rows iy0, iy1 (-1:
// the border colour) with weights ax, ay.
inline void Bilerp(const D3d9SampleLevel &level, const D3d9SamplerState &state, int64_t ix0, int64_t ix1,
                   int64_t iy0, int64_t iy1, float ax, float ay, float out[4]) {
#ifdef __SSE2__
    // The same operations four channels at a time: bytes convert to the
    // floats of s_byteFloats exactly (one rounded product each), and the
    // channels stay in memory order (b, g, r, a) until the end.
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
    auto unpack = [&](uint32_t texel) {
        __m128i b = _mm_cvtsi32_si128((int)texel);
        b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero);
        return _mm_mul_ps(_mm_cvtepi32_ps(b), scale);
    };
    __m128 c00 = unpack(Texel(level, state, ix0, iy0)), c10 = unpack(Texel(level, state, ix1, iy0));
    __m128 c01 = unpack(Texel(level, state, ix0, iy1)), c11 = unpack(Texel(level, state, ix1, iy1));
    __m128 vx = _mm_set1_ps(ax), vy = _mm_set1_ps(ay);
    __m128 top = _mm_add_ps(c00, _mm_mul_ps(_mm_sub_ps(c10, c00), vx));
    __m128 bottom = _mm_add_ps(c01, _mm_mul_ps(_mm_sub_ps(c11, c01), vx));
    __m128 bgra = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vy));
    _mm_storeu_ps(out, _mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2)));
#else
    float c00[4], c10[4], c01[4], c11[4];
    Unpack(Texel(level, state, ix0, iy0), c00);
    Unpack(Texel(level, state, ix1, iy0), c10);
    Unpack(Texel(level, state, ix0, iy1), c01);
    Unpack(Texel(level, state, ix1, iy1), c11);
    for (int i = 0; i < 4; ++i) {
        float top = c00[i] + (c10[i] - c00[i]) * ax;
        float bottom = c01[i] + (c11[i] - c01[i]) * ax;
        out[i] = top + (bottom - top) * ay;
    }
#endif
}

bool IsLinear(uint32_t filter) {
    return filter != D3DTEXF_NONE && filter != D3DTEXF_POINT;
}

void SampleLevel(const D3d9SampleLevel &level, const D3d9SamplerState &state, bool linear, float u, float v,
                 float out[4]) {
    if (!level.texels || !level.width || !level.height) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    double fx = (double)u * level.width;
    double fy = (double)v * level.height;
    if (!linear) {
        int64_t ix, iy, unused;
        AddressPair(FloorToInt(fx), level.width, state.addressU, &ix, &unused);
        AddressPair(FloorToInt(fy), level.height, state.addressV, &iy, &unused);
        Unpack(Texel(level, state, ix, iy), out);
        return;
    }
    fx -= 0.5;
    fy -= 0.5;
    int64_t x0 = FloorToInt(fx);
    int64_t y0 = FloorToInt(fy);
    float ax = (fx == fx) ? (float)(fx - (double)x0) : 0.0f;
    float ay = (fy == fy) ? (float)(fy - (double)y0) : 0.0f;
    if (ax < 0.0f || ax > 1.0f)
        ax = 0.0f; // clamped huge coordinates
    if (ay < 0.0f || ay > 1.0f)
        ay = 0.0f;
    int64_t ix0, ix1, iy0, iy1;
    AddressPair(x0, level.width, state.addressU, &ix0, &ix1);
    AddressPair(y0, level.height, state.addressV, &iy0, &iy1);
    Bilerp(level, state, ix0, ix1, iy0, iy1, ax, ay, out);
}

// Coordinates within this many texels of the origin take the short path of
// a wrapped power-of-two level; beyond (and NaN), the general one.
constexpr double SAMPLE_SHORT_RANGE = 1e9;

// SampleLevel for a level wrapped on both axes with power-of-two sides, the
// common texture: the same arithmetic without the addressing dispatch and
// the range checks, falling back to SampleLevel for far coordinates.
inline void SampleWrapPow2(const D3d9SampleLevel &level, const D3d9SamplerState &state, bool linear, float u,
                           float v, float out[4]) {
    const int64_t maskX = (int64_t)level.width - 1, maskY = (int64_t)level.height - 1;
    double fx = (double)u * level.width;
    double fy = (double)v * level.height;
    if (!(std::fabs(fx) < SAMPLE_SHORT_RANGE && std::fabs(fy) < SAMPLE_SHORT_RANGE)) {
        SampleLevel(level, state, linear, u, v, out);
        return;
    }
    if (!linear) {
        int64_t ix = (int64_t)fx, iy = (int64_t)fy;
        ix -= (double)ix > fx;
        iy -= (double)iy > fy;
        Unpack(level.texels[(size_t)(iy & maskY) * level.pitch + (size_t)(ix & maskX)], out);
        return;
    }
    fx -= 0.5;
    fy -= 0.5;
    int64_t x0 = (int64_t)fx, y0 = (int64_t)fy;
    x0 -= (double)x0 > fx;
    y0 -= (double)y0 > fy;
    // In range the weights lie in 0..1 (1 only by rounding), as SampleLevel keeps them.
    float ax = (float)(fx - (double)x0);
    float ay = (float)(fy - (double)y0);
    Bilerp(level, state, x0 & maskX, (x0 + 1) & maskX, y0 & maskY, (y0 + 1) & maskY, ax, ay, out);
}

// Face coordinates of dir on a given face (major axis component ma).
void FaceCoords(uint32_t face, const float dir[3], float *s, float *t) {
    float x = dir[0], y = dir[1], z = dir[2];
    float sc, tc, ma;
    switch (face) {
    case D3DCUBEMAP_FACE_POSITIVE_X: sc = -z; tc = -y; ma = x; break;
    case D3DCUBEMAP_FACE_NEGATIVE_X: sc = z; tc = -y; ma = -x; break;
    case D3DCUBEMAP_FACE_POSITIVE_Y: sc = x; tc = z; ma = y; break;
    case D3DCUBEMAP_FACE_NEGATIVE_Y: sc = x; tc = -z; ma = -y; break;
    case D3DCUBEMAP_FACE_POSITIVE_Z: sc = x; tc = -y; ma = z; break;
    default: sc = -x; tc = -y; ma = -z; break;
    }
    if (!(ma > 0.0f)) {
        *s = *t = 0.5f;
        return;
    }
    *s = (sc / ma + 1.0f) * 0.5f;
    *t = (tc / ma + 1.0f) * 0.5f;
}

#ifdef __SSE2__
// Texel columns (or rows) and weights of four coordinates along an axis of n
// texels, n a power of two, as SampleWrapPow2 computes them one at a time
// (the doubles two per register); inRange: bit i set when coordinate i may
// take this path.
inline void AxisQuad(const float c[4], uint32_t n, int32_t i0[4], int32_t i1[4], float weight[4],
                     uint32_t *inRange) {
    const __m128 cf = _mm_loadu_ps(c);
    const __m128d size = _mm_set1_pd((double)n), half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
    const __m128d range = _mm_set1_pd(SAMPLE_SHORT_RANGE);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    __m128i idx[2];
    __m128 w[2];
    uint32_t ok = 0;
    for (int h = 0; h < 2; ++h) {
        __m128d f = _mm_mul_pd(_mm_cvtps_pd(h ? _mm_movehl_ps(cf, cf) : cf), size);
        ok |= (uint32_t)_mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(f, absMask), range)) << (2 * h);
        f = _mm_sub_pd(f, half);
        __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(f));          // towards zero
        t = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, f), one));    // floor
        idx[h] = _mm_cvttpd_epi32(t);
        w[h] = _mm_cvtpd_ps(_mm_sub_pd(f, t));
    }
    const __m128i first = _mm_unpacklo_epi64(idx[0], idx[1]);
    const __m128i m = _mm_set1_epi32((int32_t)(n - 1));
    _mm_storeu_si128((__m128i *)i0, _mm_and_si128(first, m));
    _mm_storeu_si128((__m128i *)i1, _mm_and_si128(_mm_add_epi32(first, _mm_set1_epi32(1)), m));
    _mm_storeu_ps(weight, _mm_movelh_ps(w[0], w[1]));
    *inRange = ok;
}

// Bilinear SampleWrapPow2 at up to four points, the coordinate arithmetic
// done for all four at once.
void SampleQuadWrapPow2Linear(const D3d9SampleLevel &level, const D3d9SamplerState &state, const float u[4],
                              const float v[4], uint32_t mask, float out[4][4]) {
    int32_t x0[4], x1[4], y0[4], y1[4];
    float ax[4], ay[4];
    uint32_t okX, okY;
    AxisQuad(u, level.width, x0, x1, ax, &okX);
    AxisQuad(v, level.height, y0, y1, ay, &okY);
    for (int i = 0; i < 4; ++i) {
        if (!(mask & (1u << i)))
            continue;
        if (okX & okY & (1u << i))
            Bilerp(level, state, x0[i], x1[i], y0[i], y1[i], ax[i], ay[i], out[i]);
        else
            SampleLevel(level, state, true, u[i], v[i], out[i]);
    }
}
#endif

} // namespace

void D3d9SamplerStateInit(D3d9SamplerState *state) {
    state->addressU = state->addressV = state->addressW = D3DTADDRESS_WRAP;
    state->borderColor = 0;
    state->magFilter = D3DTEXF_POINT;
    state->minFilter = D3DTEXF_POINT;
    state->mipFilter = D3DTEXF_NONE;
    state->mipLodBias = 0.0f;
    state->maxMipLevel = 0;
}

void D3d9SamplerStateFromValues(D3d9SamplerState *state, const DWORD values[D3D9_SAMPLER_STATE_COUNT]) {
    state->addressU = values[D3DSAMP_ADDRESSU];
    state->addressV = values[D3DSAMP_ADDRESSV];
    state->addressW = values[D3DSAMP_ADDRESSW];
    state->borderColor = values[D3DSAMP_BORDERCOLOR];
    state->magFilter = values[D3DSAMP_MAGFILTER];
    state->minFilter = values[D3DSAMP_MINFILTER];
    state->mipFilter = values[D3DSAMP_MIPFILTER];
    uint32_t bits = values[D3DSAMP_MIPMAPLODBIAS];
    std::memcpy(&state->mipLodBias, &bits, sizeof(float));
    if (!std::isfinite(state->mipLodBias))
        state->mipLodBias = 0.0f;
    state->maxMipLevel = values[D3DSAMP_MAXMIPLEVEL];
}

bool D3d9SampleViewFromTexture(IDirect3DBaseTexture9 *texture, D3d9SampleView *view) {
    D3d9TextureStores stores;
    if (!texture || !D3d9TextureGetStores(texture, &stores))
        return false;
    if (stores.faces != 1 && stores.faces != D3D9_CUBE_FACES)
        return false;
    if (stores.levels == 0 || stores.levels > D3D9_SAMPLE_MAX_LEVELS)
        return false;
    std::memset(view, 0, sizeof(*view));
    view->faces = stores.faces;
    view->levels = stores.levels;
    view->lod = stores.lod;
    for (uint32_t f = 0; f < stores.faces; ++f) {
        for (uint32_t l = 0; l < stores.levels; ++l) {
            D3d9SurfaceStore *store = stores.stores[f][l];
            if (!store)
                return false;
            const u32 *texels = D3d9SurfaceStoreArgb(store);
            if (!texels)
                return false;
            view->level[f][l] = {store->width, store->height, store->width, texels};
            if (store->format == D3DFMT_V8U8)
                view->signedUV = true;
        }
    }
    return true;
}

float D3d9SampleLod(const D3d9SampleView &view, const D3d9SamplerState &state, float dudx, float dvdx,
                    float dudy, float dvdy) {
    double w = view.level[0][0].width, h = view.level[0][0].height;
    double ux = dudx * w, vx = dvdx * h, uy = dudy * w, vy = dvdy * h;
    double rho2 = ux * ux + vx * vx;
    double rhoY2 = uy * uy + vy * vy;
    if (rhoY2 > rho2)
        rho2 = rhoY2;
    if (!(rho2 > 0.0) || !std::isfinite(rho2))
        return SAMPLE_LOD_MIN + state.mipLodBias;
    return (float)(0.5 * std::log2(rho2)) + state.mipLodBias;
}

void D3d9SampleResolve(const D3d9SampleView &view, const D3d9SamplerState &state, uint32_t face, float lod,
                       D3d9SampleLookup *out) {
    out->first = out->second = nullptr;
    out->frac = 0.0f;
    out->linear = false;
    if (face >= view.faces || view.levels == 0)
        return;
    int32_t last = (int32_t)view.levels - 1;
    int32_t base = (int32_t)(view.lod > state.maxMipLevel ? view.lod : state.maxMipLevel);
    if (base > last || base < 0)
        base = last;
    bool magnify = !(lod > 0.0f);
    out->linear = IsLinear(magnify ? state.magFilter : state.minFilter);
    const D3d9SampleLevel *chain = view.level[face];
    if (magnify || state.mipFilter == D3DTEXF_NONE) {
        out->first = &chain[base];
        return;
    }
    if (lod > 64.0f)
        lod = 64.0f;
    if (state.mipFilter == D3DTEXF_POINT) {
        int32_t level = (int32_t)std::floor(lod + 0.5f);
        level = level < base ? base : (level > last ? last : level);
        out->first = &chain[level];
        return;
    }
    int32_t l0 = (int32_t)std::floor(lod);
    int32_t a = l0 < base ? base : (l0 > last ? last : l0);
    int32_t b = l0 + 1 < base ? base : (l0 + 1 > last ? last : l0 + 1);
    out->first = &chain[a];
    if (a != b) {
        out->second = &chain[b];
        out->frac = lod - (float)l0;
    }
}

void D3d9SampleResolved(const D3d9SampleLookup &lookup, const D3d9SamplerState &state, float u, float v,
                        float out[4]) {
    if (!lookup.first) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    SampleLevel(*lookup.first, state, lookup.linear, u, v, out);
    if (!lookup.second)
        return;
    float second[4];
    SampleLevel(*lookup.second, state, lookup.linear, u, v, second);
    for (int i = 0; i < 4; ++i)
        out[i] += (second[i] - out[i]) * lookup.frac;
}

void D3d9SampleResolvedQuad(const D3d9SampleLookup &lookup, const D3d9SamplerState &state, const float u[4],
                            const float v[4], uint32_t mask, float out[4][4]) {
    const D3d9SampleLevel *level = lookup.first;
    if (level && !lookup.second && level->texels && level->width && level->height &&
        state.addressU == D3DTADDRESS_WRAP && state.addressV == D3DTADDRESS_WRAP &&
        (level->width & (level->width - 1)) == 0 && (level->height & (level->height - 1)) == 0) {
#ifdef __SSE2__
        if (lookup.linear) {
            SampleQuadWrapPow2Linear(*level, state, u, v, mask, out);
            return;
        }
#endif
        for (int i = 0; i < 4; ++i)
            if (mask & (1u << i))
                SampleWrapPow2(*level, state, lookup.linear, u[i], v[i], out[i]);
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i))
            D3d9SampleResolved(lookup, state, u[i], v[i], out[i]);
}

void D3d9SampleFaceLod(const D3d9SampleView &view, const D3d9SamplerState &state, uint32_t face, float u,
                       float v, float lod, float out[4]) {
    D3d9SampleLookup lookup;
    D3d9SampleResolve(view, state, face, lod, &lookup);
    D3d9SampleResolved(lookup, state, u, v, out);
}

bool D3d9SampleNeedsLod(const D3d9SampleView &view, const D3d9SamplerState &state) {
    if (IsLinear(state.magFilter) != IsLinear(state.minFilter))
        return true;  // the level of detail picks the filter
    if (state.mipFilter == D3DTEXF_NONE)
        return false;
    // Mip filtering with a single usable level always reads that level.
    uint32_t last = view.levels ? view.levels - 1 : 0;
    uint32_t base = view.lod > state.maxMipLevel ? view.lod : state.maxMipLevel;
    return base < last;
}

void D3d9Sample2D(const D3d9SampleView &view, const D3d9SamplerState &state, float u, float v, float dudx,
                  float dvdx, float dudy, float dvdy, float out[4]) {
    float lod = D3d9SampleNeedsLod(view, state) ? D3d9SampleLod(view, state, dudx, dvdx, dudy, dvdy) : 0.0f;
    D3d9SampleFaceLod(view, state, 0, u, v, lod, out);
}

uint32_t D3d9CubeFace(const float dir[3], float *s, float *t) {
    float ax = std::fabs(dir[0]), ay = std::fabs(dir[1]), az = std::fabs(dir[2]);
    uint32_t face;
    if (ax >= ay && ax >= az)
        face = dir[0] < 0.0f ? D3DCUBEMAP_FACE_NEGATIVE_X : D3DCUBEMAP_FACE_POSITIVE_X;
    else if (ay >= az)
        face = dir[1] < 0.0f ? D3DCUBEMAP_FACE_NEGATIVE_Y : D3DCUBEMAP_FACE_POSITIVE_Y;
    else
        face = dir[2] < 0.0f ? D3DCUBEMAP_FACE_NEGATIVE_Z : D3DCUBEMAP_FACE_POSITIVE_Z;
    if (!(ax >= ay && ax >= az) && !(ay >= az) && !(az > 0.0f))
        face = D3DCUBEMAP_FACE_POSITIVE_X; // NaN components
    FaceCoords(face, dir, s, t);
    return face;
}

void D3d9SampleCube(const D3d9SampleView &view, const D3d9SamplerState &state, const float dir[3],
                    const float ddx[3], const float ddy[3], float out[4]) {
    float s, t;
    uint32_t face = D3d9CubeFace(dir, &s, &t);
    // Faces do not wrap into each other: clamp within the face.
    D3d9SamplerState faceState = state;
    faceState.addressU = faceState.addressV = D3DTADDRESS_CLAMP;
    if (!D3d9SampleNeedsLod(view, state)) {
        D3d9SampleFaceLod(view, faceState, face, s, t, 0.0f, out);
        return;
    }
    // Footprint: the neighbours' directions projected on the same face.
    float nx[3] = {dir[0] + ddx[0], dir[1] + ddx[1], dir[2] + ddx[2]};
    float ny[3] = {dir[0] + ddy[0], dir[1] + ddy[1], dir[2] + ddy[2]};
    float sx, tx, sy, ty;
    FaceCoords(face, nx, &sx, &tx);
    FaceCoords(face, ny, &sy, &ty);
    float lod = D3d9SampleLod(view, state, sx - s, tx - t, sy - s, ty - t);
    D3d9SampleFaceLod(view, faceState, face, s, t, lod, out);
}

void D3d9SampleProject(uint32_t transformFlags, float coord[4]) {
    if (!(transformFlags & D3DTTFF_PROJECTED))
        return;
    uint32_t count = transformFlags & 0xFF;
    uint32_t last = (count >= 2 && count <= 4) ? count - 1 : 3;
    float q = coord[last];
    if (q == 0.0f || !(q == q))
        return;
    float inv = 1.0f / q;
    for (uint32_t i = 0; i < last; ++i)
        coord[i] *= inv;
}
