// Fixed-function transform and lighting of the software device.
#include "platform/d3d9/d3d9_ffvertex.h"

#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Clearing the whole matrix first leaves just the four diagonal entries to set; the rest must be
// zero.
void Identity(D3DMATRIX *m) {
    std::memset(m, 0, sizeof(*m));
    m->m[0][0] = m->m[1][1] = m->m[2][2] = m->m[3][3] = 1.0f;
}

// a × b for row vectors: a applies first.
D3DMATRIX Multiply(const D3DMATRIX &a, const D3DMATRIX &b) {
    // The product is built in a local, so the caller may assign the result over either operand.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

// Inverse transpose of the upper 3 × 3 (normals are row vectors too: n' = n × N).
void NormalMatrix(const D3DMATRIX &m, float out[9]) {
    // Only the 3 × 3 part is read, so translation in row 3 has no effect on normals. Under a scale
    // of (2, 1, 1) the cofactor diagonal is (1, 2, 2) and the determinant 2, giving (0.5, 1, 1): a
    // normal shrinks along the axis in which the surface stretches and so stays perpendicular to
    // it.
    float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    float g = m.m[2][0], h = m.m[2][1], k = m.m[2][2];
    // Cofactor matrix divided by the determinant is the inverse transpose.
    float c00 = e * k - f * h, c01 = f * g - d * k, c02 = d * h - e * g;
    float c10 = c * h - b * k, c11 = a * k - c * g, c12 = b * g - a * h;
    float c20 = b * f - c * e, c21 = c * d - a * f, c22 = a * e - b * d;
    // Expanding along the first row reuses three cofactors already computed. The determinant keeps
    // its sign, so a mirroring matrix negates the cofactors in the division below.
    float det = a * c00 + b * c01 + c * c02;
    // A singular matrix has no inverse; its cofactors still give the normal's
    // direction, which is what lighting needs after normalisation.
    float s = det != 0.0f ? 1.0f / det : 1.0f;
    out[0] = c00 * s, out[1] = c01 * s, out[2] = c02 * s;
    out[3] = c10 * s, out[4] = c11 * s, out[5] = c12 * s;
    out[6] = c20 * s, out[7] = c21 * s, out[8] = c22 * s;
}

// Maps each byte to 0..1 and moves alpha from the top byte to the last float: 0x80FF0000 gives {1,
// 0, 0, 128/255}, about 0.502 alpha. The last shift needs no mask because argb is unsigned and 32
// bits wide.
void ColorFromArgb(uint32_t argb, float out[4]) {
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// ColorFromArgb's four floats, written to out: the same conversions and
// divisions, the four at once.
inline void StoreColor(uint32_t argb, float *out) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    // Bytes b, g, r, a to words, then to dwords, then in r, g, b, a order.
    const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)argb), zero), zero);
    // Lanes arrive as b, g, r, a from the lowest up. The shuffle swaps lanes 0 and 2 and leaves g
    // and a in place, matching the order ColorFromArgb writes.
    const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
    // The store is the unaligned form because out is a plain float pointer with no alignment
    // promised.
    _mm_storeu_ps(out, _mm_div_ps(_mm_cvtepi32_ps(rgba), _mm_set1_ps(255.0f)));
#else
    ColorFromArgb(argb, out);
#endif
}

// A zero vector is left as it is instead of being divided by zero. Light relies on this when the
// half vector cancels out or a vertex lies at the eye, and so do vertices without a normal.
void Normalize3(float v[3]) {
    float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (len2 > 0.0f) {
        float inv = 1.0f / std::sqrt(len2);
        v[0] *= inv, v[1] *= inv, v[2] *= inv;
    }
}

float Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float Saturate(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Layout of one vertex of an FVF.
struct Layout {
    // Total bytes of the fields the format names; the stride between vertices may be larger but
    // not smaller.
    uint32_t size;
    // Position is already in screen space with rhw as its fourth float, which sends the draw to
    // ProcessScreenVertices.
    bool rhw;
    // Excludes the index word when there is one, so that word starts at byte 12 + 4 × weights.
    uint32_t weights;       // blend weights stored (floats)
    bool lastBetaIndices;   // the last beta is a packed index word
    bool lastBetaColor;     // ... in D3DCOLOR order
    int normal, diffuse, specular;  // offsets, -1 absent
    uint32_t texCount;
    int tex[8];
    // Floats stored per set, 1 to 4.
    uint32_t texDim[8];
};

// Walks the fields in the fixed order an FVF stores them, adding each size to a running offset.
// Position, normal and one two-float texture set give normal 12, tex[0] 24 and size 32. On false
// the layout may be half filled, so callers must not use it.
bool MakeLayout(uint32_t fvf, Layout *l) {
    std::memset(l, 0, sizeof(*l));
    l->normal = l->diffuse = l->specular = -1;
    uint32_t position = fvf & D3DFVF_POSITION_MASK;
    uint32_t offset;
    uint32_t betas = 0;
    switch (position) {
    case D3DFVF_XYZ:
        offset = 12;
        break;
    case D3DFVF_XYZRHW:
        offset = 16;
        l->rhw = true;
        break;
    case D3DFVF_XYZW:
        offset = 16;  // w is read and ignored: the position is (x, y, z, 1)
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        // The beta formats are two apart, so XYZB4 (12) gives (12 - 4) / 2 = 4 betas and the next
        // field starts at byte 28.
        betas = (position - D3DFVF_XYZRHW) / 2;  // XYZB1 = 6 carries one
        offset = 12 + 4 * betas;
        break;
    default:
        return false;
    }
    // The two flags name different byte orders for the same word, so a format with both has no
    // single meaning.
    if ((fvf & D3DFVF_LASTBETA_UBYTE4) && (fvf & D3DFVF_LASTBETA_D3DCOLOR))
        return false;
    // The index word takes the place of the last beta, so a format without betas has nowhere to
    // hold it. XYZB4 with either flag leaves three weights at bytes 12..23 and the indices at 24.
    if (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) {
        if (!betas)
            return false;
        l->lastBetaIndices = true;
        l->lastBetaColor = (fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0;
        l->weights = betas - 1;
    } else {
        l->weights = betas;
    }
    if (fvf & D3DFVF_NORMAL) {
        l->normal = int(offset);
        offset += 12;
    }
    // Point size is skipped over: it gets no offset in the layout but still moves every later
    // field by four bytes.
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l->diffuse = int(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        l->specular = int(offset);
        offset += 4;
    }
    // The count field is four bits wide and can say up to 15; the test below keeps the loop inside
    // tex[8] and texDim[8].
    l->texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (l->texCount > 8)
        return false;
    for (uint32_t i = 0; i < l->texCount; ++i) {
        // Indexed by the set's two-bit size code, in which 0 means two floats. A format that
        // leaves these bits clear therefore has two-component coordinates.
        static const uint32_t dims[4] = {2, 3, 4, 1};
        l->tex[i] = int(offset);
        l->texDim[i] = dims[(fvf >> (16 + 2 * i)) & 3];
        offset += 4 * l->texDim[i];
    }
    l->size = offset;
    return true;
}

// The copy works at any byte address, which matters because neither the stride nor the data
// pointer has to be a multiple of four.
float ReadFloat(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

uint32_t ReadU32(const uint8_t *p) {
    uint32_t u;
    std::memcpy(&u, p, 4);
    return u;
}

// Row vector (x, y, z, 1) × m.
void TransformPoint(const D3DMATRIX &m, const float p[3], float out[4]) {
    // Out must not overlap p, since p is read again for each output component. The fourth
    // component is kept because the projection's w is needed later.
    for (int j = 0; j < 4; ++j)
        out[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
}

void TransformNormal(const float n9[9], const float n[3], float out[3]) {
    // As in TransformPoint, out must be separate from n. The result is not normalised here; that
    // waits until blending has summed the normals.
    for (int j = 0; j < 3; ++j)
        out[j] = n[0] * n9[j] + n[1] * n9[3 + j] + n[2] * n9[6 + j];
}

// Result of Light, both colours as {r, g, b, a}, already clamped to 0..1.
struct Colors {
    float diffuse[4], specular[4];
};

// Works wholly in camera space: pos and normal must already be there, as lightPos and lightDir
// are. A null colour pointer means the vertex has no such colour. The normal is used at the length
// given, so a scaled one scales the diffuse term too.
void Light(const D3d9FfPipeline &pipe, const float pos[3], const float normal[3],
           const float *vDiffuse, const float *vSpecular, Colors *out) {
    const D3d9FfState &st = pipe.state;
    // Falls back to the material when vertex colours are off, when the state names the material,
    // or when the named colour is absent. It returns the very pointer passed in for a vertex
    // colour, which the specular alpha test at the end compares against.
    auto source = [&](uint32_t which, const D3DCOLORVALUE &material) -> const float * {
        if (st.colorVertex) {
            if (which == D3DMCS_COLOR1 && vDiffuse)
                return vDiffuse;
            if (which == D3DMCS_COLOR2 && vSpecular)
                return vSpecular;
        }
        return &material.r;
    };
    const float *md = source(st.diffuseSource, st.material.Diffuse);
    const float *ms = source(st.specularSource, st.material.Specular);
    const float *ma = source(st.ambientSource, st.material.Ambient);
    const float *me = source(st.emissiveSource, st.material.Emissive);

    float diffuse[3], ambient[3] = {0, 0, 0}, specular[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c)
        diffuse[c] = 0.0f;
    // The camera sits at the origin of this space, so the direction to the eye is just the negated
    // position. Without a local viewer one fixed direction serves every vertex.
    float toEye[3] = {0.0f, 0.0f, -1.0f};
    if (st.localViewer) {
        toEye[0] = -pos[0], toEye[1] = -pos[1], toEye[2] = -pos[2];
        Normalize3(toEye);
    }
    for (uint32_t i = 0; i < st.lightCount; ++i) {
        const D3DLIGHT9 &light = st.lights[i];
        float toLight[3];
        float att = 1.0f, spot = 1.0f;
        if (light.Type == D3DLIGHT_DIRECTIONAL) {
            // lightDir points the way the light travels, while N·L needs the way back to the
            // light.
            toLight[0] = -pipe.lightDir[i][0];
            toLight[1] = -pipe.lightDir[i][1];
            toLight[2] = -pipe.lightDir[i][2];
        } else {
            toLight[0] = pipe.lightPos[i][0] - pos[0];
            toLight[1] = pipe.lightPos[i][1] - pos[1];
            toLight[2] = pipe.lightPos[i][2] - pos[2];
            float d = std::sqrt(Dot3(toLight, toLight));
            // Leaving here drops the whole light, its ambient part included.
            if (d > light.Range)
                continue;
            float denom = light.Attenuation0 + light.Attenuation1 * d +
                          light.Attenuation2 * d * d;
            // With attenuation 1, 0, 0.25 and d = 2 the divisor is 1 + 0 + 1 = 2, so att is 0.5. A
            // divisor of zero or less leaves the light at full strength, which also covers a light
            // whose factors are all zero.
            att = denom > 0.0f ? 1.0f / denom : 1.0f;
            // A vertex exactly at the light keeps a zero direction; it then gets the light's
            // ambient but fails the N·L test.
            if (d > 0.0f) {
                toLight[0] /= d, toLight[1] /= d, toLight[2] /= d;
            }
            if (light.Type == D3DLIGHT_SPOT) {
                // Cosine of the angle between the spot's axis and the ray from light to vertex. It
                // is a true cosine only because both vectors are unit length, lightDir having been
                // normalised in D3d9FfPipelineBuild.
                float rho = -Dot3(toLight, pipe.lightDir[i]);
                float cosTheta = std::cos(light.Theta * 0.5f);
                float cosPhi = std::cos(light.Phi * 0.5f);
                if (rho <= cosPhi)
                    spot = 0.0f;
                else if (rho <= cosTheta) {
                    // Reaching this line means cosPhi < rho <= cosTheta, so the divisor is above
                    // zero even for cones set equal. With half angles of 30° and 60° the cosines
                    // are 0.866 and 0.5; rho = 0.683 gives t = 0.5, and a falloff of 2 makes it
                    // 0.25.
                    float t = (rho - cosPhi) / (cosTheta - cosPhi);
                    spot = light.Falloff == 1.0f ? t : std::pow(t, light.Falloff);
                }
            }
        }
        float k = att * spot;
        if (k == 0.0f)
            continue;
        // Ambient is added before the facing test, so surfaces turned away from the light still
        // receive it.
        for (int c = 0; c < 3; ++c)
            ambient[c] += k * (&light.Ambient.r)[c];
        float nDotL = Dot3(normal, toLight);
        if (nDotL <= 0.0f)
            continue;
        for (int c = 0; c < 3; ++c)
            diffuse[c] += k * nDotL * (&light.Diffuse.r)[c];
        if (st.specularEnable) {
            // The half vector is the sum of two directions, normalised next so that N·H does not
            // depend on how far apart they are.
            float h[3] = {toLight[0] + toEye[0], toLight[1] + toEye[1], toLight[2] + toEye[2]};
            Normalize3(h);
            float nDotH = Dot3(normal, h);
            if (nDotH > 0.0f) {
                // A power of zero makes the highlight a constant 1 wherever N·H is positive, with
                // no call to pow.
                float p = st.material.Power == 0.0f ? 1.0f : std::pow(nDotH, st.material.Power);
                for (int c = 0; c < 3; ++c)
                    specular[c] += k * p * (&light.Specular.r)[c];
            }
        }
    }
    // Material colours multiply the sums once, after all lights are gathered. Clamping also comes
    // last, so several dim lights can add up to full brightness: 0.1 + 0.2 + 0.9 becomes 1.
    for (int c = 0; c < 3; ++c) {
        out->diffuse[c] = Saturate(me[c] + pipe.globalAmbient[c] * ma[c] + ambient[c] * ma[c] +
                                   diffuse[c] * md[c]);
        out->specular[c] = Saturate(specular[c] * ms[c]);
    }
    out->diffuse[3] = Saturate(md[3]);
    // Comparing pointers tells whether the specular source resolved to the vertex colour. A null
    // vSpecular cannot match, because source returns the material in that case.
    out->specular[3] = (st.specularEnable && ms == vSpecular) ? Saturate(ms[3]) : 0.0f;
    if (!st.specularEnable)
        out->specular[0] = out->specular[1] = out->specular[2] = 0.0f;
}

// Returns 1 for no fog and 0 for full fog.
float FogFactor(const D3d9FfState &st, float distance) {
    float f;
    switch (st.fogVertexMode) {
    case D3DFOG_LINEAR:
        // From start 10 to end 50, a distance of 20 gives (50 - 20) / 40 = 0.75. Equal start and
        // end would divide by zero, so that case is a hard step: clear before the end, fully
        // fogged from it on.
        f = st.fogEnd == st.fogStart ? (distance < st.fogEnd ? 1.0f : 0.0f)
                                     : (st.fogEnd - distance) / (st.fogEnd - st.fogStart);
        break;
    case D3DFOG_EXP:
        f = std::exp(-st.fogDensity * distance);
        break;
    case D3DFOG_EXP2: {
        float x = st.fogDensity * distance;
        f = std::exp(-x * x);
        break;
    }
    default:
        f = 1.0f;
        break;
    }
    return Saturate(f);
}

}  // namespace

void D3d9FfStateInit(D3d9FfState *state) {
    // Zeroing covers every default that is 0 or false, among them lightCount, the material,
    // blending, both fog modes and the texture transform flags. It has to come before the
    // assignments below, which it would otherwise wipe out.
    std::memset(state, 0, sizeof(*state));
    for (D3DMATRIX &m : state->world)
        Identity(&m);
    Identity(&state->view);
    Identity(&state->projection);
    for (D3DMATRIX &m : state->texture)
        Identity(&m);
    state->lighting = true;
    state->colorVertex = true;
    state->diffuseSource = D3DMCS_COLOR1;
    state->specularSource = D3DMCS_COLOR2;
    state->ambientSource = D3DMCS_MATERIAL;
    state->emissiveSource = D3DMCS_MATERIAL;
    state->localViewer = true;
    state->fogEnd = 1.0f;
    state->fogDensity = 1.0f;
    // A plain index has a zero upper half, which is the passthrough mode, so each stage reads its
    // own set.
    for (uint32_t i = 0; i < 8; ++i)
        state->texCoordIndex[i] = i;
}

void D3d9FfPipelineBuild(const D3d9FfState &state, D3d9FfPipeline *pipe) {
    pipe->state = state;
    // The limit is applied to the copy, leaving the caller's state alone. Light and the loop below
    // both use this count to index arrays of D3D9_FF_MAX_LIGHTS entries.
    if (pipe->state.lightCount > D3D9_FF_MAX_LIGHTS)
        pipe->state.lightCount = D3D9_FF_MAX_LIGHTS;
    // Shared by all four world matrices, which saves one product for each of them.
    D3DMATRIX viewProj = Multiply(state.view, state.projection);
    for (int i = 0; i < 4; ++i) {
        pipe->worldView[i] = Multiply(state.world[i], state.view);
        pipe->worldViewProj[i] = Multiply(state.world[i], viewProj);
        // Taken from worldView rather than the full product, because lighting needs normals in
        // camera space, before projection.
        NormalMatrix(pipe->worldView[i], pipe->normalMatrix[i]);
    }
    for (uint32_t i = 0; i < pipe->state.lightCount; ++i) {
        const D3DLIGHT9 &light = state.lights[i];
        const float pos[3] = {light.Position.x, light.Position.y, light.Position.z};
        float p[4];
        TransformPoint(state.view, pos, p);
        // Copies the three floats lightPos holds and drops w.
        std::memcpy(pipe->lightPos[i], p, sizeof(pipe->lightPos[i]));
        // Directions take the view's rotation only.
        const float dir[3] = {light.Direction.x, light.Direction.y, light.Direction.z};
        for (int j = 0; j < 3; ++j)
            pipe->lightDir[i][j] =
                dir[0] * state.view.m[0][j] + dir[1] * state.view.m[1][j] + dir[2] * state.view.m[2][j];
        // Unit length is needed by the N·L and cone tests in Light. A zero direction stays zero.
        Normalize3(pipe->lightDir[i]);
    }
    ColorFromArgb(state.ambient, pipe->globalAmbient);
}

uint32_t D3d9FfVertexSize(uint32_t fvf) {
    Layout l;
    // MakeLayout decides which formats are readable, so this and D3d9FfProcess accept the same
    // ones.
    return MakeLayout(fvf, &l) ? l.size : 0;
}

namespace {

// The vertex stage of pre-transformed vertices (Layout::rhw): positions as
// given, the colours converted, the texture sets the pixel stage reads
// (texOut) and the fog factor (fogOut) copied, every field of every vertex
// written. Which set each output takes is worked out once for the draw.
void ProcessScreenVertices(const D3d9FfState &st, const Layout &l, const uint8_t *base, uint32_t stride,
                           uint32_t count, D3d9RasterVertex *out, bool fogOut, uint32_t texOut) {
    // Per output set: its source (byte offset and floats read), or none.
    struct TexPlan {
        uint32_t target;
        int source;  // byte offset in the vertex, -1: none (0, 0, 0, 1)
        uint32_t dim;
    } plan[8];
    // Holds the requested sets packed together, so the inner loop over vertices skips the others
    // without testing a bit.
    uint32_t planCount = 0;
    for (uint32_t t = 0; t < 8; ++t) {
        if (!(texOut >> t & 1))
            continue;
        // The upper half of the state, which picks generated coordinates, is masked off: a
        // pre-transformed vertex has no camera-space data to generate from.
        const uint32_t set = st.texCoordIndex[t] & 0xFFFF;
        // With stage 1 set to read set 0, the entry is target 1 with the offset of tex[0]. A set
        // beyond those in the format gets source -1 and keeps the default written for each vertex.
        plan[planCount++] = {t, set < l.texCount ? l.tex[set] : -1, set < l.texCount ? l.texDim[set] : 0};
    }
    static const float NO_SPECULAR[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t v = 0; v < count; ++v) {
        // Widening before the multiply keeps a large vertex number times stride from wrapping at
        // 32 bits where size_t is wider.
        const uint8_t *src = base + size_t(v) * stride;
        D3d9RasterVertex &o = out[v];
        // The four floats x, y, z, rhw sit at the start of the vertex and go through unchanged.
        std::memcpy(o.pos, src, sizeof(o.pos));
        if (l.diffuse >= 0) {
            StoreColor(ReadU32(src + l.diffuse), o.v.diffuse);
        } else {
            for (int c = 0; c < 4; ++c)
                o.v.diffuse[c] = 1.0f;
        }
        if (l.specular >= 0)
            StoreColor(ReadU32(src + l.specular), o.v.specular);
        else
            std::memcpy(o.v.specular, NO_SPECULAR, sizeof(o.v.specular));
        // Must follow the specular conversion, since it takes the alpha just written to the
        // output.
        if (fogOut)
            o.v.fog = l.specular >= 0 ? o.v.specular[3] : 1.0f;
        for (uint32_t i = 0; i < planCount; ++i) {
            float *set = o.v.tex[plan[i].target];
            // The defaults go in first, so a shorter set keeps them in its tail: two floats (u, v)
            // become (u, v, 0, 1).
            set[0] = set[1] = set[2] = 0.0f;
            set[3] = 1.0f;
            if (plan[i].source < 0)
                continue;
            // Copies of a known size, done in line (a vertex's last set
            // may end its buffer: nothing past the set is read).
            const uint8_t *from = src + plan[i].source;
            switch (plan[i].dim) {
            case 1: std::memcpy(set, from, 4); break;
            case 2: std::memcpy(set, from, 8); break;
            case 3: std::memcpy(set, from, 12); break;
            default: std::memcpy(set, from, 16); break;
            }
        }
    }
}

}  // namespace

bool D3d9FfProcess(const D3d9FfPipeline &pipe, uint32_t fvf, const void *data, uint32_t stride,
                   uint32_t count, D3d9RasterVertex *out, uint32_t varyings) {
    Layout l;
    // All checks come before the first write. A null data pointer is accepted with a count of
    // zero, and the call then succeeds without doing anything.
    if (!MakeLayout(fvf, &l) || stride < l.size || (count && !data))
        return false;
    const D3d9FfState &st = pipe.state;
    // Blending: matrices used and whether weights come from the vertex.
    uint32_t matrices = 1;
    // N weights drive N + 1 matrices, but no more than the vertex can supply: a state of 2 weights
    // on a vertex storing 1 gives min(3, 2) = 2. This bound keeps the weight reads below within
    // the stored betas.
    if (!l.rhw && st.vertexBlend != D3DVBF_DISABLE) {
        if (st.vertexBlend == D3DVBF_0WEIGHTS)
            matrices = 1;
        else if (st.vertexBlend >= 1 && st.vertexBlend <= 3)
            matrices = st.vertexBlend + 1 < l.weights + 1 ? st.vertexBlend + 1 : l.weights + 1;
    }
    // Needs both the render state and an index word in the format; otherwise matrix i simply goes
    // with weight i.
    bool indexed = st.indexedVertexBlend && l.lastBetaIndices && !l.rhw;
    // The texture sets and fog written: a vertex is 180 bytes, and a large
    // draw's vertices do not stay in the cache, so the sets nobody reads
    // are neither worked out nor written.
    const bool fogOut = varyings & D3D9_RASTER_VARY_FOG;
    uint32_t texOut = 0;
    // Turns the varying bits into a compact mask with bit t for output set t, which both vertex
    // paths test.
    for (uint32_t t = 0; t < 8; ++t)
        texOut |= varyings & D3d9RasterVaryTex(t) ? 1u << t : 0u;

    const uint8_t *base = static_cast<const uint8_t *>(data);
    // Screen-space vertices skip blending, lighting and texture transforms altogether, so they
    // take their own shorter loop.
    if (l.rhw) {
        ProcessScreenVertices(st, l, base, stride, count, out, fogOut, texOut);
        return true;
    }
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t *src = base + size_t(v) * stride;
        // Both forms below write every field of the vertex.
        D3d9RasterVertex &o = out[v];
        // Filled only if the format has the colour; later reads check the same offsets or pass a
        // null pointer.
        float vDiffuse[4], vSpecular[4];
        if (l.diffuse >= 0)
            ColorFromArgb(ReadU32(src + l.diffuse), vDiffuse);
        if (l.specular >= 0)
            ColorFromArgb(ReadU32(src + l.specular), vSpecular);
        // Sets are unpacked once per vertex because several stages may read the same one.
        // Components missing from the format read as 0, and as 1 in w.
        float texIn[8][4];
        for (uint32_t t = 0; t < l.texCount; ++t) {
            texIn[t][0] = 0, texIn[t][1] = 0, texIn[t][2] = 0, texIn[t][3] = 1;
            for (uint32_t c = 0; c < l.texDim[t]; ++c)
                texIn[t][c] = ReadFloat(src + l.tex[t] + 4 * c);
        }

        if (l.rhw) {
            for (int c = 0; c < 4; ++c)
                o.pos[c] = ReadFloat(src + 4 * c);
            for (int c = 0; c < 4; ++c) {
                o.v.diffuse[c] = l.diffuse >= 0 ? vDiffuse[c] : 1.0f;
                o.v.specular[c] = l.specular >= 0 ? vSpecular[c] : 0.0f;
            }
            if (fogOut)
                o.v.fog = l.specular >= 0 ? vSpecular[3] : 1.0f;
            for (uint32_t t = 0; t < 8; ++t) {
                if (!(texOut >> t & 1))
                    continue;
                uint32_t set = st.texCoordIndex[t] & 0xFFFF;
                if (set < l.texCount) {
                    std::memcpy(o.v.tex[t], texIn[set], sizeof(o.v.tex[t]));
                } else {
                    o.v.tex[t][0] = o.v.tex[t][1] = o.v.tex[t][2] = 0.0f;
                    o.v.tex[t][3] = 1.0f;
                }
            }
            continue;
        }

        const float p[3] = {ReadFloat(src), ReadFloat(src + 4), ReadFloat(src + 8)};
        // A format without a normal keeps this zero vector. It stays zero through the matrices and
        // Normalize3, so lights then add only their ambient part.
        float n[3] = {0, 0, 0};
        if (l.normal >= 0)
            n[0] = ReadFloat(src + l.normal), n[1] = ReadFloat(src + l.normal + 4),
            n[2] = ReadFloat(src + l.normal + 8);

        // Weights and matrix indices of the blend.
        float weights[4] = {1, 0, 0, 0};
        uint32_t index[4] = {0, 1, 2, 3};
        if (matrices > 1) {
            float sum = 0.0f;
            for (uint32_t i = 0; i + 1 < matrices; ++i) {
                weights[i] = ReadFloat(src + 12 + 4 * i);
                sum += weights[i];
            }
            // The last weight is derived, not read, so the weights sum to 1: stored 0.5 and 0.3
            // with three matrices leave 0.2.
            weights[matrices - 1] = 1.0f - sum;
        }
        if (indexed) {
            // The word follows the real weights; with three of them it is at byte 12 + 12 = 24.
            // The lowest byte is the index for the first weight.
            uint32_t packed = ReadU32(src + 12 + 4 * l.weights);
            for (uint32_t i = 0; i < 4; ++i)
                index[i] = (packed >> (8 * i)) & 0xFF;
            if (l.lastBetaColor) {
                // D3DCOLOR order: the first index is the red byte.
                uint32_t b0 = index[0];
                // Bytes 0 and 2 trade places: a word of 0x00020100 gives 0, 1, 2 before the swap
                // and 2, 1, 0 after it.
                index[0] = index[2];
                index[2] = b0;
            }
        }

        // Sums start at zero because each matrix adds its weighted result. The point is
        // transformed by every matrix and the results are blended, so no blended matrix has to be
        // built per vertex.
        float clip[4] = {0, 0, 0, 0}, view[4] = {0, 0, 0, 0}, viewN[3] = {0, 0, 0};
        for (uint32_t i = 0; i < matrices; ++i) {
            // Only world matrices 0..3 are kept; other indices use matrix 0.
            uint32_t m = index[i] < 4 ? index[i] : 0;
            float c[4], e[4], nn[3];
            TransformPoint(pipe.worldViewProj[m], p, c);
            TransformPoint(pipe.worldView[m], p, e);
            TransformNormal(pipe.normalMatrix[m], n, nn);
            for (int k = 0; k < 4; ++k) {
                clip[k] += weights[i] * c[k];
                view[k] += weights[i] * e[k];
            }
            for (int k = 0; k < 3; ++k)
                viewN[k] += weights[i] * nn[k];
        }
        // Stored as homogeneous clip coordinates, with no division by w at this stage.
        std::memcpy(o.pos, clip, sizeof(o.pos));
        // Done after blending, since a weighted sum of unit normals pointing different ways is
        // shorter than one.
        if (st.normalizeNormals)
            Normalize3(viewN);

        if (st.lighting) {
            // Lit colours replace the vertex's own in the output; vDiffuse and vSpecular stay
            // unchanged, which the fog step below depends on for its alpha.
            Colors lit;
            Light(pipe, view, viewN, l.diffuse >= 0 ? vDiffuse : nullptr,
                  l.specular >= 0 ? vSpecular : nullptr, &lit);
            std::memcpy(o.v.diffuse, lit.diffuse, sizeof(o.v.diffuse));
            std::memcpy(o.v.specular, lit.specular, sizeof(o.v.specular));
        } else {
            for (int c = 0; c < 4; ++c) {
                o.v.diffuse[c] = l.diffuse >= 0 ? vDiffuse[c] : 1.0f;
                o.v.specular[c] = l.specular >= 0 ? vSpecular[c] : 0.0f;
            }
        }

        // Per-pixel (table) fog is not offered: the vertex mode decides even
        // when a table mode is set.
        if (fogOut && st.fogEnable && st.fogVertexMode != D3DFOG_NONE) {
            // The eye is at the origin, so the length of the camera-space position is the range;
            // plain z ignores sideways offset. At (3, 0, 4) range gives 5 and depth gives 4.
            float distance = st.rangeFogEnable ? std::sqrt(Dot3(view, view)) : view[2];
            o.v.fog = FogFactor(st, distance);
        } else if (fogOut && st.fogVertexMode == D3DFOG_NONE && l.specular >= 0) {
            // Reads the raw vertex alpha rather than o.v.specular, whose alpha lighting may have
            // set to 0.
            o.v.fog = vSpecular[3];
        } else if (fogOut) {
            o.v.fog = 1.0f;
        }

        for (uint32_t t = 0; t < 8; ++t) {
            if (!(texOut >> t & 1))
                continue;
            // The low half selects a vertex set and the high half how the coordinate is made; the
            // generated modes below ignore the set number.
            uint32_t tci = st.texCoordIndex[t];
            uint32_t set = tci & 0xFFFF;
            float in[4] = {0, 0, 0, 1};
            // Stays 0 when there is no usable input, which makes the transform step pass the
            // default through.
            uint32_t dim = 0;  // components of the input
            switch (tci & 0xFFFF0000u) {
            case D3DTSS_TCI_PASSTHRU:
                if (set < l.texCount) {
                    std::memcpy(in, texIn[set], sizeof(in));
                    dim = l.texDim[set];
                }
                break;
            case D3DTSS_TCI_CAMERASPACENORMAL:
                in[0] = viewN[0], in[1] = viewN[1], in[2] = viewN[2];
                dim = 3;
                break;
            case D3DTSS_TCI_CAMERASPACEPOSITION:
                in[0] = view[0], in[1] = view[1], in[2] = view[2];
                dim = 3;
                break;
            case D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
                // Reflection of the eye vector about the normal: R = 2(N·E)N − E,
                // E the unit vector from the vertex to the eye (or (0, 0, -1)).
                float e[3] = {0.0f, 0.0f, -1.0f};
                if (st.localViewer) {
                    e[0] = -view[0], e[1] = -view[1], e[2] = -view[2];
                    Normalize3(e);
                }
                // Normalised in a copy, because the formula needs unit length while viewN must
                // keep its own length for other stages. With N = (0, 0, -1) and E = (0.6, 0,
                // -0.8), d is 1.6 and the result (-0.6, 0, -0.8).
                float nn[3] = {viewN[0], viewN[1], viewN[2]};
                Normalize3(nn);
                float d = 2.0f * Dot3(nn, e);
                for (int k = 0; k < 3; ++k)
                    in[k] = d * nn[k] - e[k];
                dim = 3;
                break;
            }
            default:
                break;  // sphere maps and unknown modes read as (0, 0, 0, 1)
            }
            uint32_t flags = st.textureTransformFlags[t];
            // The low byte is the component count; masking removes the projected flag, so a count
            // of 3 with projection (259) still gives 3.
            uint32_t outCount = flags & 0xFF;
            // No count, a count above four or a missing input bypasses the matrix, and the
            // coordinate goes out as it was read or generated.
            if (outCount == D3DTTFF_DISABLE || outCount > 4 || dim == 0) {
                std::memcpy(o.v.tex[t], in, sizeof(in));
                continue;
            }
            // The input is widened with 1 after its last component and 0s
            // beyond, so a two-component coordinate takes row 2 as its
            // translation and a three-component one row 3.
            float x[4] = {0, 0, 0, 0};
            // A two-component input becomes (u, v, 1, 0), so a matrix with 0.25 at row 2, column 0
            // shifts u by 0.25. A full four-component input has no room for the added 1 and keeps
            // its own w.
            for (uint32_t c = 0; c < dim && c < 4; ++c)
                x[c] = in[c];
            if (dim < 4)
                x[dim] = 1.0f;
            const D3DMATRIX &m = st.texture[t];
            // All four results are computed before any is stored; with a count of 2 the output is
            // (r[0], r[1], 0, 1).
            float r[4];
            for (int j = 0; j < 4; ++j)
                r[j] = x[0] * m.m[0][j] + x[1] * m.m[1][j] + x[2] * m.m[2][j] + x[3] * m.m[3][j];
            // Components past the count are not produced; the last produced
            // one is the divisor of a projected lookup.
            for (uint32_t c = 0; c < 4; ++c)
                o.v.tex[t][c] = c < outCount ? r[c] : (c == 3 ? 1.0f : 0.0f);
        }
    }
    return true;
}
