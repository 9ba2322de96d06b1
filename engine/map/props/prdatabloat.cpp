// Bloating a stripped props chunk: the compact records become 48-byte
// records with their vectors and scale decoded, their outlines in world
// coordinates, and the collision outlines for path finding are built and
// written after them.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/mapstage.h"
#include "engine/map/props/props.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/mspathpack.h"

namespace {

// One step of an angle byte: 2 pi / 256, in single precision.
constexpr float PROPS_ANGLE_UNIT = 0.024543693f;

// A reader of the stripped stream.
struct Reader {
    // The next unread byte; it never moves past end, which keeps the differences below from going
    // negative.
    const u8 *at;
    const u8 *end;

    // Takes all the bytes or none: on failure neither the output nor the position changes.
    bool Take(void *out, u32 bytes) {
        if ((size_t)(end - at) < bytes)
            return false;
        memcpy(out, at, bytes);
        at += bytes;
        return true;
    }
    bool Has(u64 bytes) const { return (u64)(end - at) >= bytes; }
    bool Tag(u32 tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &at, end, tag) != 0; }
};

// Writes the raw bytes of the value without padding, so the argument's type decides the width in
// the chunk, and changing a variable's type changes the format.
template <class T>
void Put(CArray<u8> *buffer, const T &value) {
    ArrayAddRange(*buffer, (const u8 *)&value, sizeof(T));
}

// Hands back an offset and not a pointer, because the buffer can move as the contents are added
// before EndSection uses it.
u32 BeginSection(u32 tag, CArray<u8> *buffer) {
    u32 sizeOffset = 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &sizeOffset, buffer);
    return sizeOffset;
}

void EndSection(u32 sizeOffset, CArray<u8> *buffer) {
    MsChunkEndTag(MAP_STAGE_BLOAT, sizeOffset, buffer);
}

// On failure the buffer keeps what was written so far; PropsChunkConvert cuts it off again.
bool BloatProps(Reader *in, const char16_t *names, CArray<u8> *buffer, MsProgress *progress, u16 *count,
                CArray<IProps::CollisionPoint> *points, CArray<u16> *owners, CArray<IProps::Point2> *portals) {
    u16 n = 0;
    if (!in->Tag(0) || !in->Take(&n, 2))
        return false;
    *count = n;
    const u32 section = BeginSection(0, buffer);
    Put(buffer, n);
    // With no props the section holds just the count, and the collision lists stay empty.
    if (!n) {
        EndSection(section, buffer);
        return true;
    }
    CArray<u32> nameIndex;
    PathPackIndex(names, &nameIndex);
    const u32 firstRecord = buffer->Count();
    for (u32 i = 0; i < n; ++i) {
        u8 record[PROPS_STRIP_RECORD_BYTES];
        if (!in->Take(record, PROPS_STRIP_RECORD_BYTES))
            return false;
        u16 name;
        memcpy(&name, record, 2);
        const u32 k = record[19];
        // The whole outline is checked to be there before it is read, so the Take calls in the
        // loop below cannot run short.
        if (name >= nameIndex.Count() || !in->Has(4ull * k))
            return false;
        MathVec3 position, forward, up;
        memcpy(&position, record + 2, 12);
        // A NaN or infinite position would spread into all the world coordinates derived from it.
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
            return false;
        PropsAnglesToVectors(record[14], record[15], record[16], &forward, &up);
        const float scale = PropsScaleFromCode(record[17]);
        const float radius = 0;
        // The order of these writes fixes the offsets PropsBuildCollision reads: name 0, position
        // 2, up 14, forward 26, scale 38, radius 42, then single bytes at 46 and 47. Note that up
        // precedes forward.
        Put(buffer, name);
        Put(buffer, position);
        Put(buffer, up);
        Put(buffer, forward);
        Put(buffer, scale);
        Put(buffer, radius);
        Put(buffer, record[18]);
        Put(buffer, record[19]);
        for (u32 p = 0; p < k; ++p) {
            // Outline points are stored as whole-unit offsets from the prop: x 100.5 with an
            // offset of -20 gives 80.5. Each grows from 4 bytes to 8.
            i16 d[2];
            in->Take(d, 4);
            const float xy[2] = {position.x + (float)d[0], position.y + (float)d[1]};
            Put(buffer, xy);
        }
    }
    CArray<MathVec3> pairs;
    // Runs once all records are in the buffer, since the pointer passed here would not survive
    // further appends. It also fills in the radius fields.
    if (!PropsBuildCollision(n, buffer->Count() - firstRecord, buffer->m_data + firstRecord, names, progress, points,
                             owners, &pairs))
        return false;
    // Portal ends keep only x and y; two entries in a row form one edge.
    for (const MathVec3 &p : pairs)
        ArrayAdd(*portals, IProps::Point2{p.x, p.y});
    EndSection(section, buffer);
    return true;
}

template <class T>
void WriteArray(u32 tag, const CArray<T> &items, CArray<u8> *buffer) {
    const u32 section = BeginSection(tag, buffer);
    // The count is written even when it is 0, so an empty list still gives a complete section.
    Put(buffer, items.Count());
    ArrayAddRange(*buffer, (const u8 *)items.m_data, items.Count() * (u32)sizeof(T));
    EndSection(section, buffer);
}

// The loader refuses ids and textures that name no prop or no name, so the
// bloat refuses them too rather than write a chunk that cannot load.
bool PairsValid(const u8 *pairs, u32 count, u32 propAt, u32 props, u32 names) {
    for (u32 i = 0; i < count; ++i) {
        // propAt tells which half of the pair is the prop index: the second for ids, the first for
        // textures. The other half is checked against names, unless that is 0xFFFFFFFF, as it is
        // for ids, which may have any value.
        u16 pair[2];
        memcpy(pair, pairs + 4 * i, 4);
        if (pair[propAt] >= props || (names != (u32)-1 && pair[1 - propAt] >= names))
            return false;
    }
    return true;
}

bool CopyIds(Reader *in, u32 props, CArray<u8> *buffer) {
    u16 count = 0;
    // The order of the tests matters: the count must be read before the length check, and the
    // length must hold before PairsValid reads 4 bytes per pair.
    if (!in->Tag(4) || !in->Take(&count, 2) || !in->Has(4ull * count) || !PairsValid(in->at, count, 1, props, (u32)-1))
        return false;
    const u32 section = BeginSection(4, buffer);
    Put(buffer, count);
    ArrayAddRange(*buffer, in->at, 4u * count);
    in->at += 4u * count;
    EndSection(section, buffer);
    return true;
}

bool CopyTextures(Reader *in, u32 props, const char16_t *names, CArray<u8> *buffer) {
    // The texture section is optional. Without it nothing is read or written, and the caller goes
    // on to expect the end tag.
    if (in->at == in->end || *in->at != 6)
        return true;
    ++in->at;
    u8 zero = 1;
    u16 count = 0;
    if (!in->Take(&zero, 1) || zero || !in->Take(&count, 2) || !in->Has(4ull * count))
        return false;
    CArray<u32> nameIndex;
    PathPackIndex(names, &nameIndex);
    // Checked before the section is begun, so a refused list writes none of its pairs.
    if (!PairsValid(in->at, count, 0, props, nameIndex.Count()))
        return false;
    const u32 section = BeginSection(6, buffer);
    Put(buffer, zero);
    Put(buffer, count);
    ArrayAddRange(*buffer, in->at, 4u * count);
    in->at += 4u * count;
    EndSection(section, buffer);
    return true;
}

} // namespace

// A full turn is 256 steps, so 64 is a quarter turn. All zeros give forward (0,1,0) and up
// (0,0,-1); with c at 64 forward becomes (1,0,0), to float precision. The two vectors are unit
// length and at right angles.
void PropsAnglesToVectors(u8 a, u8 b, u8 c, MathVec3 *forward, MathVec3 *up) {
    const float fa = a * PROPS_ANGLE_UNIT, fb = b * PROPS_ANGLE_UNIT, fc = c * PROPS_ANGLE_UNIT;
    const float cA = cosf(fa), sA = sinf(fa), cB = cosf(fb), sB = sinf(fb), cC = cosf(fc), sC = sinf(fc);
    *forward = {sC * cB - cC * sA * sB, cC * cA, -sC * sB - cC * sA * cB};
    *up = {-sB * cA, -sA, -cB * cA};
}

// The added 1/128 keeps the scale above zero: code 0 gives 0.0078125, 128 gives about 1.0039 and
// 255 about 1.9922.
float PropsScaleFromCode(u8 code) {
    return (float)code * (1.9921875f / 256.0f) + 1.0f / 128.0f;
}

u32 PropsBloat(u32 dataBytes, const void *data, const char16_t *names, CArray<u8> *buffer, MsProgress *progress) {
    if (!dataBytes)
        AssertFail("dataBytes", __FILE__, __LINE__);
    if (!data)
        AssertFail("data", __FILE__, __LINE__);
    if (!buffer)
        AssertFail("buffer", __FILE__, __LINE__);
    Reader in = {(const u8 *)data, (const u8 *)data + dataBytes};
    u32 magic = 0;
    u8 version = 0;
    // Either version is accepted as input, but the output below carries PROPS_CHUNK_VERSION in
    // both cases.
    if (!in.Take(&magic, 4) || !in.Take(&version, 1) || magic != PROPS_CHUNK_MAGIC ||
        (version != PROPS_CHUNK_VERSION && version != PROPS_CHUNK_VERSION_NEW))
        return 0;
    Put(buffer, magic);
    Put(buffer, PROPS_CHUNK_VERSION);
    CArray<IProps::CollisionPoint> points(65536);
    CArray<u16> owners(65536);
    CArray<IProps::Point2> portals(65536);
    u16 props = 0;
    if (!BloatProps(&in, names, buffer, progress, &props, &points, &owners, &portals))
        return 0;
    // Sections 1 to 3 are built here and have no source in the stripped stream, where tag 4
    // follows tag 0 directly.
    WriteArray(1, points, buffer);
    WriteArray(2, owners, buffer);
    WriteArray(3, portals, buffer);
    // The stream is read in a fixed order: ids, textures if there are any, then the end tag. Each
    // call continues where the last one left the reader, so these cannot be swapped.
    if (!CopyIds(&in, props, buffer) || !CopyTextures(&in, props, names, buffer) || !in.Tag(255))
        return 0;
    MsChunkWriteTag(MAP_STAGE_BLOAT, 255, 0, nullptr, buffer);
    return 1;
}
