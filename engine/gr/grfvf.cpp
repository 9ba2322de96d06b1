// Vertex formats and conversion.
//
// One walk over a vertex's components serves both the per-vertex path and
// the fast paths: the walk is a template over a format description whose
// flags are either run-time values (the per-vertex path) or constants (a fast
// path, where the compiler drops every test and leaves a straight-line loop).
// Both therefore produce the same bytes by construction.
#include "engine/gr/grfvf.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "engine/gr/grint.h"

namespace {

// Sizes by bits 0..3 (position, group, normal, diffuse), by bits 4..6
// (tangent, bitangent, tangent frame) and by a nibble of texture sets.
constexpr u32 s_sizeLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
// Adding the tables gives the size of a format: 0x0341 is 12 (position) + 12 (tangent frame) + 16
// (texture sets 0 and 1) = 40 bytes.
constexpr u32 s_sizeMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
constexpr u32 s_sizeTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

// The static converters further down add themselves to these tables from their constructors, so
// both tables have to be constructed before them; hence the explicit initialisation priority.
CHashDecl<FvfFastPath, &FvfFastPath::m_link> s_fastPaths VX_INIT_PRIORITY(VX_INIT_ENGINE - 1);
CHashDecl<FvfStreamInterleaver, &FvfStreamInterleaver::m_link> s_interleavers VX_INIT_PRIORITY(VX_INIT_ENGINE - 1);

// Debug trace of conversions without a fast path; does nothing in this build.
void FvfTrace(const char *format, u32 sourceFvf, u32 destFvf, const char *transform) {
    (void)format;
    (void)sourceFvf;
    (void)destFvf;
    (void)transform;
}

// Going through memcpy puts no alignment demand on the vertex bytes and avoids reading a u8 array
// through a float pointer.
inline float LoadFloat(const u8 *p) {
    float f;
    memcpy(&f, p, sizeof(f));
    return f;
}

inline void StoreFloat(u8 *p, float f) {
    memcpy(p, &f, sizeof(f));
}

inline u32 LoadU32(const u8 *p) {
    u32 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Column 3 is the translation. out and in must be different arrays, since out[0] is written before
// the later rows read in[0].
inline void TransformPoint(float out[3], const GrMatrix &m, const float in[3]) {
    for (u32 r = 0; r < 3; ++r)
        out[r] = m.m[r][0] * in[0] + m.m[r][1] * in[1] + m.m[r][2] * in[2] + m.m[r][3];
}

// Leaves out the translation column, which must not shift a direction. The result is not
// renormalised, so a scaling matrix changes its length.
inline void TransformVector(float out[3], const GrMatrix &m, const float in[3]) {
    for (u32 r = 0; r < 3; ++r)
        out[r] = m.m[r][0] * in[0] + m.m[r][1] * in[1] + m.m[r][2] * in[2];
}

// Format of a conversion known only at run time.
struct FvfRuntime {
    u32 dest;
    u32 source;
    u32 transform;
};

// Format of a conversion fixed at compile time.
template <u32 DEST, u32 SOURCE, u32 TRANSFORM>
struct FvfStatic {
    // The members carry the same names as those of FvfRuntime, so ConvertVertices compiles against
    // either.
    static constexpr u32 dest = DEST;
    static constexpr u32 source = SOURCE;
    static constexpr u32 transform = TRANSFORM;
};

// A 3-float component: transformed as a point or vector, copied, or zeroed.
// Returns the (possibly transformed) value for the tangent frame.
template <class F, bool POINT>
inline void ConvertVec3(const F &f, u32 bit, u8 *&out, const u8 *&in, const GrMatrix *m, float value[3]) {
    // The value is worked out even when the destination lacks the component, because the packed
    // tangent frame may need it. When the source lacks it, value keeps the zeros the caller put
    // there.
    if (f.source & bit) {
        float v[3] = {LoadFloat(in), LoadFloat(in + 4), LoadFloat(in + 8)};
        if (f.transform) {
            if (POINT)
                TransformPoint(value, *m, v);
            else
                TransformVector(value, *m, v);
        } else {
            value[0] = v[0];
            value[1] = v[1];
            value[2] = v[2];
        }
        if (f.dest & bit) {
            if (f.transform) {
                StoreFloat(out, value[0]);
                StoreFloat(out + 4, value[1]);
                StoreFloat(out + 8, value[2]);
            } else {
                // Untransformed floats are copied as bytes, so their bit patterns arrive
                // unchanged.
                memcpy(out, in, 12);
            }
        }
        in += 12;
    } else if (f.dest & bit) {
        memset(out, 0, 12);
    }
    // out moves by the destination format and in by the source format, independently. Skipping
    // either step would misplace every later component of the array.
    if (f.dest & bit)
        out += 12;
}

// A component copied bit for bit or zeroed.
template <class F, u32 BYTES>
inline void ConvertCopy(const F &f, u32 bit, u8 *&out, const u8 *&in) {
    if (f.dest & bit) {
        if (f.source & bit)
            memcpy(out, in, BYTES);
        else
            memset(out, 0, BYTES);
        out += BYTES;
    }
    if (f.source & bit)
        in += BYTES;
}

// Walks both formats in flag-bit order, which is also the memory order, so two running cursors
// replace per-component offsets. Each step must advance them by exactly what its format holds; the
// next vertex starts where they stop.
template <class F>
void ConvertVertices(const F &f, u8 *out, const u8 *in, u32 count, const GrMatrix *matrices) {
    constexpr u32 FRAME_SOURCES = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    for (u32 i = 0; i < count; ++i) {
        const GrMatrix *m = nullptr;
        // The index is read before the cursor moves, at byte 12, right behind the position, so a
        // grouped source must also have a position. Only the low 8 bits select a matrix, limiting
        // a call to 256 of them; an ungrouped source uses matrix 0.
        if (f.transform)
            m = &matrices[(f.source & GR_FVF_GROUP) ? (LoadU32(in + 12) & 0xFF) : 0];
        float position[3] = {}, normal[3] = {}, tangent[3] = {}, bitangent[3] = {};
        ConvertVec3<F, true>(f, GR_FVF_POSITION, out, in, m, position);
        ConvertCopy<F, 4>(f, GR_FVF_GROUP, out, in);
        ConvertVec3<F, false>(f, GR_FVF_NORMAL, out, in, m, normal);
        ConvertCopy<F, 4>(f, GR_FVF_DIFFUSE, out, in);
        ConvertVec3<F, false>(f, GR_FVF_TANGENT, out, in, m, tangent);
        ConvertVec3<F, false>(f, GR_FVF_BITANGENT, out, in, m, bitangent);
        // A frame the source does not have is packed from its normal, tangent and bitangent, after
        // any transform. If even one of the three is missing, all three words are zero.
        if ((f.dest & GR_FVF_TANGENT_FRAME) && !(f.source & GR_FVF_TANGENT_FRAME)) {
            u32 frame[3] = {0, 0, 0};
            if ((f.source & FRAME_SOURCES) == FRAME_SOURCES) {
                frame[0] = GrFvfPackUnitVector(normal);
                frame[1] = GrFvfPackUnitVector(tangent);
                frame[2] = GrFvfPackUnitVector(bitangent);
            }
            memcpy(out, frame, 12);
            out += 12;
        } else {
            ConvertCopy<F, 12>(f, GR_FVF_TANGENT_FRAME, out, in);
        }
        // Sets match by index and are never moved to another slot: going from 0x0105 to 0x0705
        // copies set 0 and zeroes sets 1 and 2.
        for (u32 set = 0; set < GR_FVF_TEXCOORD_SETS; ++set)
            ConvertCopy<F, 8>(f, GR_FVF_TEXCOORD0 << set, out, in);
    }
}

// Runs the shared walk with all three format words as constants. Constructing an object registers
// it under its key through the base class, so a static instance is all a new fast path needs.
template <u32 DEST, u32 SOURCE, u32 TRANSFORM>
class CFvfFastPath : public FvfFastPath {
public:
    CFvfFastPath() : FvfFastPath(DEST, SOURCE, TRANSFORM) {}

    void Convert(void *dest, void *destEnd, const void *source, u32 count,
                 const GrMatrix *matrices) const override {
        ConvertVertices(FvfStatic<DEST, SOURCE, TRANSFORM>(), (u8 *)dest, (const u8 *)source, count, matrices);
        // The caller computes destEnd from its own idea of the vertex size; the comparison after
        // the loop catches a disagreement with this path's format.
        u8 *destTerm = (u8 *)dest + (size_t)count * s_size;
        if (destEnd != destTerm)
            AssertFail("dest == destTerm", __FILE__, __LINE__);
    }

private:
    // The same sum as GrFvfGetVertexSize, repeated because that function is not constexpr.
    static constexpr u32 s_size = s_sizeLow[DEST & 0xF] + s_sizeMid[(DEST >> 4) & 7] + s_sizeTex[(DEST >> 8) & 0xF] +
                                  s_sizeTex[(DEST >> 12) & 0xF];
};

// The registered fast paths.
const CFvfFastPath<0x0001, 0x0005, 0> s_fp0;
const CFvfFastPath<0x0005, 0x0001, 0> s_fp1;
// Pairs that drop the group index are registered with transform 1, since ConvertFvf forces the
// transform for them.
const CFvfFastPath<0x0005, 0x0007, 1> s_fp2;
const CFvfFastPath<0x0101, 0x0105, 0> s_fp3;
const CFvfFastPath<0x0105, 0x0101, 0> s_fp4;
// Equal formats appear only with transform 1; without a transform ConvertFvf copies the bytes and
// looks up no path.
const CFvfFastPath<0x0105, 0x0105, 1> s_fp5;
const CFvfFastPath<0x0101, 0x0103, 1> s_fp6;
const CFvfFastPath<0x0105, 0x0107, 1> s_fp7;
const CFvfFastPath<0x0301, 0x0305, 0> s_fp8;
const CFvfFastPath<0x0701, 0x0705, 0> s_fp9;
const CFvfFastPath<0x0F01, 0x0F05, 0> s_fp10;
const CFvfFastPath<0x0305, 0x0301, 0> s_fp11;
const CFvfFastPath<0x0705, 0x0701, 0> s_fp12;
const CFvfFastPath<0x0F05, 0x0F01, 0> s_fp13;
const CFvfFastPath<0x0305, 0x0305, 1> s_fp14;
const CFvfFastPath<0x0705, 0x0705, 1> s_fp15;
const CFvfFastPath<0x0F05, 0x0F05, 1> s_fp16;
const CFvfFastPath<0x0305, 0x0307, 1> s_fp17;
const CFvfFastPath<0x0705, 0x0707, 1> s_fp18;
const CFvfFastPath<0x0F05, 0x0F07, 1> s_fp19;
const CFvfFastPath<0x0005, 0x0105, 0> s_fp20;
const CFvfFastPath<0x0005, 0x0305, 0> s_fp21;
const CFvfFastPath<0x0005, 0x0705, 0> s_fp22;
const CFvfFastPath<0x0005, 0x0F05, 0> s_fp23;
const CFvfFastPath<0x0005, 0x0107, 1> s_fp24;
const CFvfFastPath<0x0005, 0x0307, 1> s_fp25;
const CFvfFastPath<0x0005, 0x0707, 1> s_fp26;
const CFvfFastPath<0x0005, 0x0F07, 1> s_fp27;
const CFvfFastPath<0x0705, 0x0105, 0> s_fp28;
const CFvfFastPath<0x0705, 0x0305, 0> s_fp29;
const CFvfFastPath<0x0105, 0x0305, 0> s_fp30;
const CFvfFastPath<0x0705, 0x0105, 1> s_fp31;
const CFvfFastPath<0x0705, 0x0305, 1> s_fp32;
const CFvfFastPath<0x0105, 0x0305, 1> s_fp33;
// Here separate vectors become a packed frame: 0x0135 takes 24 + 24 + 8 = 56 bytes a vertex,
// 0x0141 takes 12 + 12 + 8 = 32.
const CFvfFastPath<0x0141, 0x0135, 0> s_fp34;
const CFvfFastPath<0x0341, 0x0335, 0> s_fp35;
const CFvfFastPath<0x0341, 0x0337, 1> s_fp36;
// Keeping the group index means no transform: the frame is packed from the vectors as stored,
// whereas the path before it applies the group's matrix first.
const CFvfFastPath<0x0343, 0x0337, 0> s_fp37;
const CFvfFastPath<0x0741, 0x0735, 0> s_fp38;
const CFvfFastPath<0x0741, 0x0737, 1> s_fp39;
const CFvfFastPath<0x0743, 0x0737, 0> s_fp40;
const CFvfFastPath<0x0F41, 0x0F37, 1> s_fp41;
const CFvfFastPath<0x0F43, 0x0F37, 0> s_fp42;
const CFvfFastPath<0x0F41, 0x0F35, 0> s_fp43;

// Writes 6 + 2 * SETS floats per vertex. With SETS = 2 that is 10 floats, and vertex 3 takes its
// pairs from texCoords[12] onwards.
template <u32 SETS, u32 NEGATE>
class CFvfStreamInterleaver : public FvfStreamInterleaver {
public:
    CFvfStreamInterleaver() : FvfStreamInterleaver(SETS, NEGATE) {}

    void Interleave(void *dest, const MathVec3 *positions, const MathVec3 *normals, const float *texCoords,
                    u32 count) const override {
        float *out = (float *)dest;
        for (u32 i = 0; i < count; ++i) {
            out[0] = positions[i].x;
            out[1] = positions[i].y;
            out[2] = positions[i].z;
            if (NEGATE) {
                // Subtracting from 0 turns a zero component into +0, where a unary minus would
                // give -0.
                out[3] = 0 - normals[i].x;
                out[4] = 0 - normals[i].y;
                out[5] = 0 - normals[i].z;
            } else {
                out[3] = normals[i].x;
                out[4] = normals[i].y;
                out[5] = normals[i].z;
            }
            memcpy(out + 6, texCoords + (size_t)i * SETS * 2, SETS * 2 * sizeof(float));
            out += 6 + SETS * 2;
        }
    }
};

const CFvfStreamInterleaver<1, 0> s_il0;
const CFvfStreamInterleaver<2, 0> s_il1;
const CFvfStreamInterleaver<3, 0> s_il2;
const CFvfStreamInterleaver<4, 0> s_il3;
const CFvfStreamInterleaver<1, 1> s_il4;
const CFvfStreamInterleaver<2, 1> s_il5;
const CFvfStreamInterleaver<3, 1> s_il6;
const CFvfStreamInterleaver<4, 1> s_il7;

// The return value exists only so that a static constant can be initialised with it, which makes
// the call run during start-up.
bool RegisterCallbacks() {
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->fvfPlaneDistances = IGrFvfPlaneDistances;
    callbacks->convertFvf = IGrConvertFvf;
    return true;
}

const bool s_fvfRegistered = RegisterCallbacks();

} // namespace

// Bit 7 and the bits above 15 have no table entry and add nothing to the size.
u32 GrFvfGetVertexSize(u32 fvf) {
    return s_sizeLow[fvf & 0xF] + s_sizeMid[(fvf >> 4) & 7] + s_sizeTex[(fvf >> 8) & 0xF] +
           s_sizeTex[(fvf >> 12) & 0xF];
}

// Masks off the component and everything above it, then measures the rest. Set 1 of 0x0305 leaves
// 0x0105, so its offset is 24 + 8 = 32. component must be a single non-zero bit.
u32 GrFvfGetOffset(u32 fvf, u32 component) {
    return GrFvfGetVertexSize(fvf & (component - 1));
}

// texCoordSets may be at most 8, or the mask runs past the texture bits. Normals, 2 sets and 3
// groups give 0x0307 with 28 + 16 = 44 bytes.
void GrFvfBuild(bool normals, u32 texCoordSets, u32 groupCount, u32 *fvf, u32 *vertexSize) {
    u32 word = GR_FVF_POSITION | GR_FVF_TEXCOORDS(texCoordSets);
    if (normals)
        word |= GR_FVF_NORMAL;
    if (groupCount > 1)
        word |= GR_FVF_GROUP;
    *fvf = word;
    *vertexSize = GrFvfGetVertexSize(word);
}

// Maps -1..1 into the range just above 1 to just below 2, where the exponent is constant and the
// top 8 mantissa bits are the result: -1 gives 0, 0 gives 128, 1 gives 255. The factor stays
// slightly under 0.5 because reaching 2.0 would wrap the byte to 0, so components must not exceed
// unit length. (0, 0, 1) packs to 0x8080FF.
u32 GrFvfPackUnitVector(const float v[3]) {
    u32 word = 0;
    for (u32 i = 0; i < 3; ++i) {
        float f = v[i] * 0.49999952f + 1.5f;
        u32 bits;
        memcpy(&bits, &f, sizeof(bits));
        word = (word << 8) | ((bits >> 15) & 0xFF);
    }
    return word;
}

// transform is reduced to 0 or 1 because lookups compare it for equality.
FvfFastPath::FvfFastPath(u32 destFvf, u32 sourceFvf, u32 transform)
    : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform ? 1 : 0) {
    if (!(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)))
        AssertFail("transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)", __FILE__, __LINE__);
    s_fastPaths.HashAdd(this, HashKey(destFvf, sourceFvf, m_transform));
}

const FvfFastPath *FvfFindFastPath(u32 destFvf, u32 sourceFvf, u32 transform) {
    u32 t = transform ? 1 : 0;
    // Different formats can share a hash key, so the match compares all three fields.
    return s_fastPaths.HashFind(FvfFastPath::HashKey(destFvf, sourceFvf, t), [&](const FvfFastPath *path) {
        return path->m_destFvf == destFvf && path->m_sourceFvf == sourceFvf && path->m_transform == t;
    });
}

const FvfFastPath *FvfFirstFastPath() {
    return s_fastPaths.Head();
}

const FvfFastPath *FvfNextFastPath(const FvfFastPath *path) {
    return s_fastPaths.Next(path);
}

// Keys overlap: one set negated and two sets plain both hash to 2. The lookup therefore compares
// both fields as well.
FvfStreamInterleaver::FvfStreamInterleaver(u32 texCoordSets, u32 negateNormals)
    : m_texCoordSets(texCoordSets), m_negateNormals(negateNormals ? 1 : 0) {
    s_interleavers.HashAdd(this, m_negateNormals ? texCoordSets << 1 : texCoordSets);
}

const FvfStreamInterleaver *FvfFindStreamInterleaver(u32 texCoordSets, u32 negateNormals) {
    u32 negate = negateNormals ? 1 : 0;
    return s_interleavers.HashFind(negate ? texCoordSets << 1 : texCoordSets, [&](const FvfStreamInterleaver *il) {
        return il->m_texCoordSets == texCoordSets && il->m_negateNormals == negate;
    });
}

void IGrConvertFvfGeneric(void *dest, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                          const GrMatrix *matrices, u32 transform) {
    if (transform) {
        // A transform uses up the group index, so the destination may not keep one; otherwise a
        // later conversion could apply the matrices twice.
        ASSERT(!(destFvf & GR_FVF_GROUP));
        ASSERT(matrices);
    }
    ConvertVertices(FvfRuntime{destFvf, sourceFvf, transform ? 1u : 0u}, (u8 *)dest, (const u8 *)source, count,
                    matrices);
}

void ConvertFvf(void *dest, u32 destFirst, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                const GrMatrix *matrices, u32 transform) {
    u32 size = GrFvfGetVertexSize(destFvf);
    u8 *out = (u8 *)dest + (size_t)destFirst * size;
    u8 *destEnd = out + (size_t)count * size;
    // memmove lets the two arrays overlap; the paths below copy with memcpy and do not allow for
    // that.
    if (!transform && destFvf == sourceFvf) {
        if (count)
            memmove(out, source, (size_t)count * size);
        return;
    }

    // Dropping the group index loses the link to the matrix, so it has to be applied now: 0x0107
    // to 0x0105 transforms even when the caller passes 0, and matrices must then be given.
    u32 effective = (transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP))) ? 1 : 0;
    if (effective && (destFvf & GR_FVF_GROUP))
        AssertFail("!transform || !(destFvf & GR_FVF_GROUP)", __FILE__, __LINE__);
    if (effective)
        ASSERT(matrices);

    if (const FvfFastPath *path = FvfFindFastPath(destFvf, sourceFvf, effective)) {
        path->Convert(out, destEnd, source, count, matrices);
        return;
    }
    FvfTrace("ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", sourceFvf, destFvf,
             effective ? "true" : "false");
    if (!count)
        return;
    IGrConvertFvfGeneric(out, destFvf, source, sourceFvf, count, matrices, effective);
}

// Passing transform 0 does not rule out a transform: a grouped source with an ungrouped
// destination still needs matrices.
void IGrConvertFvf(void *dest, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                   const GrMatrix *matrices) {
    ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, matrices, 0);
}

void IGrFvfPlaneDistances(float *distances, const void *vertices, u32 fvf, u32 count, const float *planes) {
    u32 stride = GrFvfGetVertexSize(fvf);
    const u8 *v = (const u8 *)vertices;
    for (u32 i = 0; i < count; ++i, v += stride) {
        // Assumes the position at byte 0 and the group index at byte 12. Group 2 uses the plane
        // starting at planes[8]; the index is not masked, so planes must cover every group that
        // occurs.
        const float *p = planes + 4 * (size_t)((fvf & GR_FVF_GROUP) ? LoadU32(v + 12) : 0);
        distances[i] = p[0] * LoadFloat(v) + p[1] * LoadFloat(v + 4) + p[2] * LoadFloat(v + 8) + p[3];
    }
}

void GrFvfTransformTexCoords(void *vertices, u32 first, u32 fvf, u32 texCoord, u32 count, const GrMatrix &matrix) {
    u32 destFvf = fvf;
    ASSERT(texCoord < GR_FVF_TEXCOORD_COUNT(destFvf));
    u32 stride = GrFvfGetVertexSize(fvf);
    if (!count || !stride)
        return;
    const u32 c = matrix.flags;
    const float (*m)[4] = matrix.m;
    // No flags means the matrix is at most a translation; with both offsets zero as well, the
    // coordinates would not change.
    if (!c && m[0][3] == 0 && m[1][3] == 0)
        return;
    // The masked size is where the texture sets begin. Adding 8 bytes per earlier set relies on
    // all of those being present: set 1 of 0x0305 lies at 24 + 8 = 32.
    u8 *p = (u8 *)vertices + (size_t)first * stride + GrFvfGetVertexSize(fvf & 0xFF) + 8 * texCoord;
    for (u32 i = 0; i < count; ++i, p += stride) {
        // Both coordinates are loaded before either is stored, since the general case needs the
        // old u and v for each result.
        float u = LoadFloat(p), v = LoadFloat(p + 4);
        float nu, nv;
        if (!c) {
            nu = u + m[0][3];
            nv = v + m[1][3];
        } else if (c == GR_MATRIX_SCALE) {
            nu = m[0][0] * u + m[0][3];
            nv = m[1][1] * v + m[1][3];
        } else {
            nu = m[0][0] * u + m[0][1] * v + m[0][3];
            nv = m[1][0] * u + m[1][1] * v + m[1][3];
        }
        StoreFloat(p, nu);
        StoreFloat(p + 4, nv);
    }
}
