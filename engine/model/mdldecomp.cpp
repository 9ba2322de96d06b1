// Model file decompression codecs and the record decoders built on them.
#include "engine/model/mdldecomp.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlformat.h"
#include "engine/services/meshreduce.h"

namespace {

// The next `bytes` bytes of the cursor, or null when they run past the end.
const u8 *Take(const u8 **cursor, const u8 *end, u64 bytes) {
    // The size is 64-bit so that a count times a record size does not wrap before this test. On
    // failure the cursor stays put, so a later, smaller Take could still succeed: callers have to
    // check each result.
    if (bytes > (u64)(end - *cursor))
        return nullptr;
    const u8 *at = *cursor;
    *cursor += bytes;
    return at;
}

// Appends `bytes` bytes to `dest` and returns where they start.
u8 *Append(CArray<u8> *dest, u64 bytes) {
    ASSERT(bytes < 0x7FFFFFFF);
    // The pointer holds until dest next grows; keep an offset across further appends.
    return ArrayAddCount(*dest, (u32)bytes);
}

// Appends a copy of `bytes` bytes.
void AppendBytes(CArray<u8> *dest, const void *source, u64 bytes) {
    if (bytes)
        memcpy(Append(dest, bytes), source, bytes);
}

// The angle of a word, as the code defines it: the word times 2 pi / 65535
// and minus pi, both constants rounded to single.
constexpr float ANGLE_STEP = 9.5875264e-05f;
constexpr float ANGLE_PI = 3.1415927f;

// Appends `count` key times (delta-of-delta code) to `out`.
bool DecodeTimes(const u8 **cursor, const u8 *end, u8 *out, u32 count) {
    // A local cursor moves here, so callers step over the 4 * count bytes themselves.
    u8 *at = out;
    return ExpandUnsignedDeltaDeltaVLEToDword(&at, cursor, end, count) != 0;
}

// Decodes one bone's keys after its record: P times and positions, R
// rotation keys, S times and scales, into the loadable track at `track`
// (the three counts already stored).
bool DecodeBoneKeys(const u8 **cursor, const u8 *end, u8 *track, u32 p, u32 r, u32 s) {
    // The track is three 16-bit counts, then p times, p positions, r times, r quaternions, s times
    // and s scales. The caller has sized it for these counts, so nothing here grows the
    // destination and the pointer stays valid.
    u8 *out = track + 6;
    if (!DecodeTimes(cursor, end, out, p))
        return false;
    out += 4 * p;
    const u8 *positions = Take(cursor, end, 12ull * p);
    if (!positions)
        return false;
    memcpy(out, positions, 12ull * p);
    out += 12 * p;
    if (!MdlDecompRotationKeys(&out, cursor, end, r))
        return false;
    if (!DecodeTimes(cursor, end, out, s))
        return false;
    out += 4 * s;
    const u8 *scales = Take(cursor, end, 12ull * s);
    if (!scales)
        return false;
    memcpy(out, scales, 12ull * s);
    return true;
}

} // namespace

// Reads one signed step of one to three bytes and adds it to previous, modulo 65536. The first
// byte holds a continuation bit (0x80), a minus bit (0x40) and six low bits; the next bytes add
// seven and three bits. Bytes C5 02 give minus (5 + (2 << 6)) = -133, so a previous 200 becomes
// 67. On failure *out is 0 and the cursor does not move.
u32 ExpandSignedDeltaVLEToWord(const u8 **cursor, const u8 *end, u16 *out, u16 previous) {
    ASSERT(cursor && out);
    const u8 *p = *cursor;
    // These are declared ahead of the first goto because C++ does not let a jump enter the scope
    // of an initialised variable.
    u32 level = 0;
    u32 magnitude = 0;
    bool minus = false;
    if (p >= end)
        goto fail;
    minus = (*p & 0x40) != 0;
    magnitude = *p & 0x3F;
    if (*p++ & 0x80) {
        level = 1;
        if (p >= end)
            goto fail;
        magnitude |= (u32)(*p & 0x7F) << 6;
        if (*p++ & 0x80) {
            level = 2;
            if (p >= end)
                goto fail;
            // 13 bits are already filled, so the last byte has room for three: 7 << 13 plus 8191
            // is 65535.
            if (*p > 7) {
                level = 3;
                goto fail;
            }
            magnitude |= (u32)*p++ << 13;
        }
    }
    *out = (u16)(minus ? previous - magnitude : previous + magnitude);
    *cursor = p;
    return 1;
fail:
    LogMsg(2, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", (int)level);
    *out = 0;
    return 0;
}

// Each value is predicted by repeating the last step, and the coded magnitude corrects the
// prediction. Here 0x40 means plus, the reverse of the signed word code. Bytes 40 61 40 give 0,
// then 0 + 33 = 33, then 33 + 33 + 0 = 66. Both cursors move only on success, though a failure may
// already have written some values to the output.
u32 ExpandUnsignedDeltaDeltaVLEToDword(u8 **outCursor, const u8 **cursor, const u8 *end, u32 count) {
    ASSERT(outCursor && cursor);
    const u8 *p = *cursor;
    u8 *out = *outCursor;
    u32 last1 = 0;
    u32 last2 = 0;
    for (u32 i = 0; i < count; ++i) {
        if (p >= end)
            return 0;
        const bool plus = (*p & 0x40) != 0;
        u32 magnitude = *p & 0x3F;
        bool more = (*p++ & 0x80) != 0;
        for (u32 level = 0; more; ++level) {
            if (p >= end) {
                LogMsg(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", (int)level);
                return 0;
            }
            if (level == 3) {
                // The earlier bytes fill 27 bits (6 + 7 + 7 + 7), which leaves five for this one.
                if (*p > 31) {
                    LogMsg(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 4);
                    return 0;
                }
                magnitude |= (u32)*p++ << 27;
                break;
            }
            magnitude |= (u32)(*p & 0x7F) << (6 + 7 * level);
            more = (*p++ & 0x80) != 0;
        }
        // This holds because a value below last1 is refused further down.
        if (!(last1 >= last2))
            AssertFail("last1>=last2", __FILE__, __LINE__);
        const u32 predicted = last1 + (last1 - last2);
        const u32 value = plus ? predicted + magnitude : predicted - magnitude;
        // Values may repeat but not fall. A correction that wraps to a value below last1 is caught
        // here too.
        if (value < last1) {
            LogMsg(2, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", value, last1, last2, magnitude);
            LogMsg(2, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
            return 0;
        }
        MdlStore<u32>(out, value);
        out += 4;
        last2 = last1;
        last1 = value;
    }
    *cursor = p;
    *outCursor = out;
    return 1;
}

// Worked out in double and rounded once at the end. Word 0 gives -pi and 65535 about +pi; no word
// gives exactly zero, since 32767 and 32768 fall on either side of it.
float MdlDecompAngle(u16 word) {
    return (float)((double)word * (double)ANGLE_STEP - (double)ANGLE_PI);
}

// Multiplies the X, Y and Z rotations in that order, in row-vector form, and turns the matrix into
// a quaternion stored as x, y, z, w. Its sign is whatever the chosen branch yields;
// MdlDecompRotationKeys settles the sign between keys.
void MdlDecompAnglesToQuat(const u16 words[3], float quat[4]) {
    float c[3], s[3];
    for (u32 i = 0; i < 3; ++i) {
        const float a = MdlDecompAngle(words[i]);
        c[i] = cosf(a);
        s[i] = sinf(a);
    }
    const float rx[3][3] = {{1, 0, 0}, {0, c[0], s[0]}, {0, -s[0], c[0]}};
    const float ry[3][3] = {{c[1], 0, -s[1]}, {0, 1, 0}, {s[1], 0, c[1]}};
    const float rz[3][3] = {{c[2], s[2], 0}, {-s[2], c[2], 0}, {0, 0, 1}};
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto *r : {&rx, &ry, &rz}) {
        float product[3][3];
        for (u32 row = 0; row < 3; ++row)
            for (u32 col = 0; col < 3; ++col)
                product[row][col] = m[row][0] * (*r)[0][col] + m[row][1] * (*r)[1][col] + m[row][2] * (*r)[2][col];
        memcpy(m, product, sizeof(m));
    }
    float x, y, z, w;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // With a positive trace t is above 1, so the division needs no zero test. The other branches
    // start from the largest diagonal element to avoid dividing by a tiny root.
    if (trace > 0) {
        const float t = sqrtf(trace + 1.0f);
        w = t * 0.5f;
        const float k = 0.5f / t;
        x = (m[1][2] - m[2][1]) * k;
        y = (m[2][0] - m[0][2]) * k;
        z = (m[0][1] - m[1][0]) * k;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const float t = sqrtf(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        x = t * 0.5f;
        const float k = t != 0 ? 0.5f / t : t;
        w = (m[1][2] - m[2][1]) * k;
        y = (m[1][0] + m[0][1]) * k;
        z = (m[2][0] + m[0][2]) * k;
    } else if (m[1][1] > m[2][2]) {
        const float t = sqrtf(m[1][1] - (m[0][0] + m[2][2]) + 1.0f);
        y = t * 0.5f;
        const float k = t != 0 ? 0.5f / t : t;
        w = (m[2][0] - m[0][2]) * k;
        z = (m[2][1] + m[1][2]) * k;
        x = (m[1][0] + m[0][1]) * k;
    } else {
        const float t = sqrtf(m[2][2] - (m[0][0] + m[1][1]) + 1.0f);
        z = t * 0.5f;
        const float k = t != 0 ? 0.5f / t : t;
        w = (m[0][1] - m[1][0]) * k;
        x = (m[2][0] + m[0][2]) * k;
        y = (m[2][1] + m[1][2]) * k;
    }
    const float magSq = x * x + y * y + z * z + w * w;
    // Written as a negated comparison so that a NaN also trips it. The quaternion is checked but
    // not normalised.
    if (!(fabsf(1.0f - magSq) <= 0.1f))
        AssertFail("fabs(1.0f-magSq) <= 0.1f", __FILE__, __LINE__);
    quat[0] = x;
    quat[1] = y;
    quat[2] = z;
    quat[3] = w;
}

// Writes count times followed by count quaternions of 16 bytes. In the input, the times come
// first, then three word steps per key, each axis predicted from its own previous word. On failure
// *outCursor is unchanged, but *cursor may have advanced.
u32 MdlDecompRotationKeys(u8 **outCursor, const u8 **cursor, const u8 *end, u32 count) {
    ASSERT(outCursor && cursor);
    u8 *out = *outCursor;
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&out, cursor, end, count))
        return 0;
    u16 previous[3] = {0, 0, 0};
    float last[4] = {0, 0, 0, 0};
    for (u32 i = 0; i < count; ++i) {
        u16 words[3];
        for (u32 j = 0; j < 3; ++j) {
            if (!ExpandSignedDeltaVLEToWord(cursor, end, &words[j], previous[j]))
                return 0;
            previous[j] = words[j];
        }
        float q[4];
        MdlDecompAnglesToQuat(words, q);
        // q and -q are the same rotation. The first key is stored with w not negative, and later
        // ones on the same side as the key before, so that interpolation between neighbours takes
        // the short way round.
        const bool flip = i == 0 ? q[3] < 0 : q[0] * last[0] + q[1] * last[1] + q[2] * last[2] + q[3] * last[3] < 0;
        if (flip)
            for (float &c : q)
                c = -c;
        memcpy(out, q, 16);
        memcpy(last, q, 16);
        out += 16;
    }
    *outCursor = out;
    return 1;
}

// Unpacks 4 bytes to a unit vector: 16 bits of x, 15 bits of y, and the sign of z in the top bit
// of the second word. The size of z follows from the unit length. Words 0x8000 and 0xC000 give
// nearly (0, 0, -1).
void MdlDecompPackedVectors(u32 count, const u8 *packed, float *out) {
    ASSERT(packed || !count);
    ASSERT(out || !count);
    const float xScale = 2.0f / 65535.0f;
    const float yScale = 2.0f / 32767.0f;
    for (u32 i = 0; i < count; ++i) {
        const u16 px = MdlLoad<u16>(packed + 4 * i);
        const u16 py = MdlLoad<u16>(packed + 4 * i + 2);
        const float x = (float)px * xScale - 1.0f;
        const float y = (float)(py & 0x7FFF) * yScale - 1.0f;
        float s = x * x + y * y;
        // x and y can lie outside the unit circle, as at (1, 1) where s is 2; without the clamp
        // the root below would be NaN. x and y themselves are stored unscaled.
        if (s > 1.0f)
            s = 1.0f;
        float z = sqrtf(1.0f - s);
        if (py & 0x8000)
            z = -z;
        // Taken with the clamped s: it holds for any pair of words.
        const float magXyzSq = s + z * z;
        if (!(fabsf(magXyzSq - 1.0f) < 0.14f))
            AssertFail("fabs(magXyzSq - 1.0f) < 0.14f", __FILE__, __LINE__);
        out[3 * i] = x;
        out[3 * i + 1] = y;
        out[3 * i + 2] = z;
    }
}

// Whether a reduced list that will be stored stays below the level-of-detail
// index limit; logs the list that does not. A list that reduced too little
// to be stored is never held to the limit: a large mesh keeps its full list.
static bool MdlDecompLodFits(u32 level, u32 count) {
    if (count < MDLEXP_GEOSET_MAX_TRIS)
        return true;
    LogMsg(2, "Model Decomp: level of detail %u holds %u indices, more than %u", level, count,
           MDLEXP_GEOSET_MAX_TRIS - 1);
    return false;
}

// Both levels are reduced from the full list, not one from the other. A reduced list counts only
// when it falls below about nine tenths of the full one; otherwise the level takes the count of
// the level before. With 3000 indices, reductions to 2100 and 2800 give counts of 2100 and 2100.
// The arrays may still hold a rejected list, so callers have to go by the counts. Returns 0 when a
// list that would be stored is too long.
u32 MdlDecompSubmodelLods(float lodError1, float lodError2, u32 vertexCount, u32 grFvf, u32 stride,
                          const u8 *vertices, const u16 *indices, u32 indexCount, CArray<u16> *lod1,
                          CArray<u16> *lod2, u32 *lod1Count, u32 *lod2Count, const u8 *locked, u32 lockedCount) {
    ASSERT(lod1 && lod2 && lod1Count && lod2Count);
    ArrayClear(*lod1);
    ArrayClear(*lod2);
    *lod1Count = indexCount;
    *lod2Count = indexCount;
    // A list that is not whole triangles is drawn as it is at every level.
    if ((lodError1 == 0 && lodError2 == 0) || indexCount % 3 || !indexCount)
        return 1;
    CArray<u16> lockedList;
    for (u32 i = 0; i < lockedCount; ++i) {
        u16 v;
        // Each locked record is 12 bytes and starts with its vertex index; memcpy copes with an
        // unaligned source.
        memcpy(&v, locked + 12 * i, 2);
        ArrayAdd(lockedList, v);
    }
    // Built once and shared by both reductions.
    MeshReduceAdjacency adjacency;
    MeshReduceBuildAdjacency(stride, vertexCount, vertices, indexCount, indices, 0.1f, &adjacency);
    const double keep = (double)0.9f * indexCount;
    if (lodError1 != 0) {
        MeshReduceToError(grFvf, vertexCount, vertices, indexCount, indices, lockedList.m_count, lockedList.m_data,
                          adjacency, lodError1, 100.0f, 100.0f, lod1);
        if ((double)lod1->m_count < keep) {
            if (!MdlDecompLodFits(1, lod1->m_count))
                return 0;
            *lod1Count = lod1->m_count;
        }
    }
    *lod2Count = *lod1Count;
    if (lodError2 != 0) {
        MeshReduceToError(grFvf, vertexCount, vertices, indexCount, indices, lockedList.m_count, lockedList.m_data,
                          adjacency, lodError2, 100.0f, 100.0f, lod2);
        if ((double)lod2->m_count < keep) {
            if (!MdlDecompLodFits(2, lod2->m_count))
                return 0;
            *lod2Count = lod2->m_count;
        }
    }
    return 1;
}

// Checks the whole compressed record before writing anything, then decodes the separate streams,
// interleaves them into vertices, builds the detail levels and appends the loadable record. On
// failure dest keeps the length it had on entry, but the cursor may have moved.
u32 MdlDecompSubmodel(const u8 **cursor, const u8 *end, CArray<u8> *dest, u32 skinned, float lodError1,
                      float lodError2) {
    ASSERT(cursor && dest);
    const u8 *header = Take(cursor, end, MDL_COMP_SUBMODEL_HEADER_BYTES);
    if (!header)
        return 0;
    const u32 flags = MdlLoad<u32>(header);
    const u16 material = MdlLoad<u16>(header + 4);
    const u32 indexCount = MdlLoad<u32>(header + 8);
    const u32 n = MdlLoad<u32>(header + 12);
    const u32 t = MdlLoad<u32>(header + 16);
    const u32 k = MdlLoad<u32>(header + 20);
    const u32 l = MdlLoad<u32>(header + 24);
    const u32 m = MdlLoad<u32>(header + 28);
    // Counts the loadable record and the renderer can hold: indices and
    // vertices are 16-bit, at most eight texture sets.
    // Every vertex lies in a group below k (those past the last run in
    // group 0): a record without groups or group data is refused, as the
    // loader would refuse it.
    if (!indexCount || !n || n > 65536 || t > GR_FVF_TEXCOORD_SETS || indexCount >= 0x40000000 || !k || !l)
        return 0;
    const u32 hasTangents = (flags & MDL_COMP_SUBMODEL_TANGENTS) != 0;
    const u32 hasBitangents = (flags & MDL_COMP_SUBMODEL_BITANGENTS) != 0;
    // These point into the input and copy nothing. From the positions on, most streams are taken
    // only if the one before succeeded, because a failed Take leaves the cursor in place and the
    // next would read the wrong bytes.
    const u8 *indexBytes = Take(cursor, end, 2ull * indexCount);
    const u8 *positions = Take(cursor, end, 12ull * n);
    const u8 *normals = positions ? Take(cursor, end, 4ull * n) : nullptr;
    const u8 *tangents = normals && hasTangents ? Take(cursor, end, 4ull * n) : nullptr;
    const u8 *bitangents = normals && hasBitangents ? Take(cursor, end, 4ull * n) : nullptr;
    const u8 *runHeader = Take(cursor, end, 4);
    if (!indexBytes || !positions || !normals || (hasTangents && !tangents) || (hasBitangents && !bitangents) ||
        !runHeader)
        return 0;
    // The counts of the u runs and the v runs. A run gives one whole-number offset to several
    // coordinates in a row.
    const u32 c1 = MdlLoad<u16>(runHeader);
    const u32 c2 = MdlLoad<u16>(runHeader + 2);
    const u8 *uRuns = Take(cursor, end, 2ull * c1);
    const u8 *vRuns = uRuns ? Take(cursor, end, 2ull * c2) : nullptr;
    const u8 *uOffsets = vRuns ? Take(cursor, end, 2ull * c1) : nullptr;
    const u8 *vOffsets = uOffsets ? Take(cursor, end, 2ull * c2) : nullptr;
    const u8 *coords = vOffsets ? Take(cursor, end, 4ull * t * n) : nullptr;
    const u8 *groupRuns = coords ? Take(cursor, end, 2ull * k) : nullptr;
    const u8 *groupValues = groupRuns ? Take(cursor, end, k) : nullptr;
    const u8 *groupData = groupValues ? Take(cursor, end, l) : nullptr;
    const u8 *locked = groupData ? Take(cursor, end, 12ull * m) : nullptr;
    if (!locked)
        return 0;
    // Indices and locked vertices must name vertices of this submodel.
    for (u32 i = 0; i < indexCount; ++i)
        if (MdlLoad<u16>(indexBytes + 2 * i) >= n)
            return 0;
    for (u32 i = 0; i < m; ++i)
        if (MdlLoad<u16>(locked + 12 * i) >= n)
            return 0;
    // The runs of each offset list cover the coordinates exactly, each run at
    // least one coordinate long.
    for (const auto &runs : {std::make_pair(uRuns, c1), std::make_pair(vRuns, c2)}) {
        // The decoding loop below steps to the next run without a bounds test and depends on this
        // total. With one set of five vertices, runs of 3 and 2 pass and runs of 3 and 1 do not;
        // with no sets there can be no runs.
        u64 total = 0;
        for (u32 i = 0; i < runs.second; ++i) {
            const u16 run = MdlLoad<u16>(runs.first + 2 * i);
            if (!run)
                return 0;
            total += run;
        }
        if (total != (u64)t * n)
            return 0;
    }

    u32 modelFvf = 0;
    u32 mdlVertexStride = 0;
    MdlFvfFromStreams(1, hasTangents, hasBitangents, skinned, t, k, &modelFvf, &mdlVertexStride);
    const u32 grFvf = MdlFvfToGrFvf(modelFvf);
    const u32 grVertexStride = GrFvfGetVertexSize(grFvf);
    // The vertices are laid out with the renderer's stride while the record stores the model's
    // format, so the two have to agree.
    if (mdlVertexStride != grVertexStride)
        AssertFail("mdlVertexStride==grVertexStride", __FILE__, __LINE__);

    // Kept as an offset because dest may move as it grows. The two detail counts at bytes 8 and 12
    // are filled in once the reductions are done.
    const u32 headerAt = dest->m_count;
    u8 *out = Append(dest, MDL_SUBMODEL_HEADER_BYTES);
    MdlStore<u16>(out, material);
    MdlStore<u16>(out + 2, (u16)((flags & MDL_COMP_SUBMODEL_FLAG0) ? 1 : 0));
    MdlStore<u32>(out + 4, indexCount);
    MdlStore<u32>(out + 16, n);
    MdlStore<u32>(out + 20, modelFvf);
    MdlStore<u32>(out + 24, k);
    MdlStore<u32>(out + 28, l);
    MdlStore<u32>(out + 32, m);

    // The separate streams, decoded.
    CArray<float> floats;
    const u32 vectorSets = 2 + hasTangents + hasBitangents;
    // One block holds every decoded stream. An absent tangent or bitangent stream takes no room,
    // and the pointer after it starts at the same place.
    ArraySetCount(floats, 3 * n * vectorSets + 2 * t * n);
    float *pos = floats.m_data;
    float *nrm = pos + 3 * n;
    float *tan = nrm + 3 * n;
    float *bit = tan + 3 * n * hasTangents;
    float *uv = bit + 3 * n * hasBitangents;
    memcpy(pos, positions, 12ull * n);
    MdlDecompPackedVectors(n, normals, nrm);
    if (hasTangents)
        MdlDecompPackedVectors(n, tangents, tan);
    if (hasBitangents)
        MdlDecompPackedVectors(n, bitangents, bit);
    const float coordScale = 1.0f / 65535.0f;
    u32 uRun = 0, uLeft = c1 ? MdlLoad<u16>(uRuns) : 0;
    u32 vRun = 0, vLeft = c2 ? MdlLoad<u16>(vRuns) : 0;
    // Coordinates come set by set, n for each, and a run may cross from one set into the next.
    // With runs of 3 and 2, coordinates 0 to 2 use the first offset and 3 and 4 the second.
    for (u32 i = 0; i < t * n; ++i) {
        if (!uLeft)
            uLeft = MdlLoad<u16>(uRuns + 2 * ++uRun);
        if (!vLeft)
            vLeft = MdlLoad<u16>(vRuns + 2 * ++vRun);
        --uLeft;
        --vLeft;
        // The word is a fraction from 0 to 1 and the run's offset the whole part: word 32768 with
        // offset 2 gives about 2.5, and with offset -1 about -0.5.
        uv[2 * i] = (float)MdlLoad<u16>(coords + 4 * i) * coordScale + (float)MdlLoad<i16>(uOffsets + 2 * uRun);
        uv[2 * i + 1] = (float)MdlLoad<u16>(coords + 4 * i + 2) * coordScale + (float)MdlLoad<i16>(vOffsets + 2 * vRun);
    }
    const float *sets[GR_FVF_TEXCOORD_SETS];
    for (u32 i = 0; i < t; ++i)
        sets[i] = uv + 2ull * n * i;
    CArray<u32> runs;
    ArraySetCount(runs, k);
    for (u32 i = 0; i < k; ++i)
        runs[i] = MdlLoad<u16>(groupRuns + 2 * i);

    CArray<u8> vertices;
    ArraySetCount(vertices, n * grVertexStride);
    // Zeroed first, so a byte the interleave does not write is 0 in the output.
    MemZero(vertices.m_data, vertices.m_count);
    MdlFvfInterleave(vertices.m_data, grFvf, grVertexStride, n, pos, nrm, hasTangents ? tan : nullptr,
                     hasBitangents ? bit : nullptr, sets, k, runs.m_data);

    CArray<u16> indices;
    ArraySetCount(indices, indexCount);
    // Copied into a real u16 array because the input bytes may not be aligned.
    memcpy(indices.m_data, indexBytes, 2ull * indexCount);
    CArray<u16> lod1, lod2;
    u32 lod1Count = indexCount, lod2Count = indexCount;
    // An error of 0 turns a level off, which is how the two flags suppress a reduction.
    if (!MdlDecompSubmodelLods((flags & MDL_COMP_SUBMODEL_NO_LOD1) ? 0.0f : lodError1,
                               (flags & MDL_COMP_SUBMODEL_NO_LOD2) ? 0.0f : lodError2, n, grFvf, grVertexStride,
                               vertices.m_data, indices.m_data, indexCount, &lod1, &lod2, &lod1Count, &lod2Count,
                               locked, m)) {
        // Drops the header appended above, so the caller sees no half-written record.
        ArrayTruncate(*dest, headerAt);
        return 0;
    }
    out = dest->m_data + headerAt;
    MdlStore<u32>(out + 8, lod1Count);
    MdlStore<u32>(out + 12, lod2Count);
    AppendBytes(dest, indexBytes, 2ull * indexCount);
    // A level's list is stored only when its count differs from that of the level before, so equal
    // counts share one list.
    if (lod1Count != indexCount)
        AppendBytes(dest, lod1.m_data, 2ull * lod1Count);
    if (lod2Count != lod1Count)
        AppendBytes(dest, lod2Count == indexCount ? indices.m_data : lod2.m_data, 2ull * lod2Count);
    AppendBytes(dest, vertices.m_data, vertices.m_count);
    // The group values and then the group data widen from bytes to dwords: with k = 2 and l = 3
    // this writes 20 bytes.
    for (u32 i = 0; i < k + l; ++i)
        MdlStore<u32>(Append(dest, 4), i < k ? groupValues[i] : groupData[i - k]);
    AppendBytes(dest, locked, 12ull * m);
    return 1;
}

// Writes a block of n bone headers followed by one key track per bone. skelHeader is filled last,
// after dest has grown, so it must not point into dest. On failure skelHeader is untouched, but
// dest keeps what was appended and the caller has to discard it.
u32 MdlDecompAnimations(const u8 **cursor, const u8 *end, CArray<u8> *dest, u8 *skelHeader) {
    ASSERT(cursor && dest && skelHeader);
    const u8 *head = Take(cursor, end, 8);
    if (!head)
        return 0;
    const u32 n = MdlLoad<u32>(head);
    const i32 word = MdlLoad<i32>(head + 4);
    // Every record takes its 22 bytes: a larger count cannot fit.
    if (n > (u64)(end - *cursor) / MDL_COMP_ANIMATION_BYTES)
        return 0;
    const u32 headersAt = dest->m_count;
    Append(dest, (u64)MDL_BONE_HEADER_BYTES * n);
    for (u32 i = 0; i < n; ++i) {
        const u8 *record = Take(cursor, end, MDL_COMP_ANIMATION_BYTES);
        if (!record)
            return 0;
        memcpy(dest->m_data + headersAt + MDL_BONE_HEADER_BYTES * i, record, MDL_BONE_HEADER_BYTES);
        const u32 p = MdlLoad<u16>(record + 16);
        const u32 r = MdlLoad<u16>(record + 18);
        const u32 s = MdlLoad<u16>(record + 20);
        // The least each key takes (a time byte and its value): keys beyond
        // what is left cannot be there.
        if (13ull * p + 4ull * r + 13ull * s > (u64)(end - *cursor))
            return 0;
        const u32 trackAt = dest->m_count;
        // Three counts take 6 bytes, each position or scale key 4 + 12 and each rotation key 4 +
        // 16. With p = 2, r = 1 and s = 0 the track takes 58 bytes.
        u8 *track = Append(dest, 6ull + 16ull * p + 20ull * r + 16ull * s);
        memcpy(track, record + 16, 6);
        if (!DecodeBoneKeys(cursor, end, dest->m_data + trackAt, p, r, s))
            return 0;
    }
    MdlStore<u32>(skelHeader + MDL_SKEL_OFS_ANIMATIONS, n);
    MdlStore<i32>(skelHeader + MDL_SKEL_OFS_ANIM_WORD, word);
    return 1;
}

// Works like MdlDecompAnimations, with the same rules for skelHeader and for a failure, but each
// record has two key lists, both of times and 12-byte values.
u32 MdlDecompTextureAnimations(const u8 **cursor, const u8 *end, CArray<u8> *dest, u8 *skelHeader) {
    ASSERT(cursor && dest && skelHeader);
    const u8 *head = Take(cursor, end, 8);
    if (!head)
        return 0;
    const u32 n = MdlLoad<u32>(head);
    const u32 word = MdlLoad<u32>(head + 4);
    if (n > (u64)(end - *cursor) / MDL_COMP_TEX_ANIM_BYTES)
        return 0;
    const u32 headersAt = dest->m_count;
    Append(dest, (u64)MDL_TEX_ANIM_HEADER_BYTES * n);
    for (u32 i = 0; i < n; ++i) {
        const u8 *record = Take(cursor, end, MDL_COMP_TEX_ANIM_BYTES);
        if (!record)
            return 0;
        memcpy(dest->m_data + headersAt + MDL_TEX_ANIM_HEADER_BYTES * i, record, MDL_TEX_ANIM_HEADER_BYTES);
        const u32 c = MdlLoad<u16>(record + 20);
        const u32 d = MdlLoad<u16>(record + 22);
        // A key needs at least one time byte and 12 value bytes. Testing this before the append
        // stops a short input from claiming a large block.
        if (13ull * (c + d) > (u64)(end - *cursor))
            return 0;
        const u32 keysAt = dest->m_count;
        // The whole block is reserved at once, so out stays valid while both lists are decoded.
        // With c = 1 and d = 2 it takes 4 + 48 = 52 bytes.
        Append(dest, 4ull + 16ull * (c + d));
        u8 *out = dest->m_data + keysAt;
        memcpy(out, record + 20, 4);
        out += 4;
        // Each list is stored as its times and then its values, the c list before the d list.
        for (u32 count : {c, d}) {
            if (!DecodeTimes(cursor, end, out, count))
                return 0;
            out += 4 * count;
            const u8 *values = Take(cursor, end, 12ull * count);
            if (!values)
                return 0;
            memcpy(out, values, 12ull * count);
            out += 12 * count;
        }
    }
    MdlStore<u32>(skelHeader + MDL_SKEL_OFS_TEX_ANIMS, n);
    MdlStore<u32>(skelHeader + MDL_SKEL_OFS_TEX_ANIM_WORD, word);
    return 1;
}

// Each byte is mixed with itself shifted left by two, XORed into the sum, and the sum is doubled
// modulo 2^32. A single byte 1 gives 1 ^ 4 = 5, so the sum goes from a20b56f5 to a20b56f0 and
// doubles to 4416ade0. Empty input returns the starting value.
u32 MdlDecompChecksum(const void *data, u32 bytes) {
    ASSERT(data || !bytes);
    const u8 *p = (const u8 *)data;
    u32 c = 0xa20b56f5;
    for (u32 i = 0; i < bytes; ++i)
        c = (c ^ (p[i] ^ ((u32)p[i] << 2))) * 2;
    return c;
}
