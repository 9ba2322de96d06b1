// The conversion of a stripped Path chunk into the bloated form (see
// pathchunk.h): the header and start points are carried over, the planes,
// prop list and obstacle grid are built, and the checksum of what was built
// is compared with the one the map's producer stored.
//
// The planes come from the path map build (pathbuildmap.cpp) over the
// map's terrain, collision polygons and pathable props.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "engine/map/mapstage.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/mschunk.h"

namespace IPath {

namespace {

// Borrowed pointers to the map's data, copied field by field into the build context. Only the
// terrain is tested for null before the build.
struct PathBuildInputs {
    MathRect mapRect;
    u32 mapCode;
    const TerrainData *terrain;
    const CollisionData *collision;
    const Props *props;
};

// Appends the value's bytes as they lie in memory, so the type of the argument fixes the width in
// the chunk: (u16)0 adds two bytes, a bare 0 would add four.
template <class T>
void Put(CArray<u8> *out, T value) {
    ArrayAddRange(*out, (const u8 *)&value, sizeof(T));
}

// The conversion's reading side and its running checksum.
struct StripState {
    const u8 *cursor;
    const u8 *end;
    // Starts at 0, is carried through the plane build, then has the obstacle grid's CRC folded in
    // by XOR. StripChecksum compares it, so it must run after both.
    u32 checksum;
    CArray<PathPoint2> starts{16};
    CArray<u16> pathableProps{8};

    bool Bytes(void *out, u32 count) {
        // The length test comes before the copy, so a short read fails with the cursor unmoved.
        if ((u64)(end - cursor) < count)
            return false;
        memcpy(out, cursor, count);
        cursor += count;
        return true;
    }
    bool Tag(u32 tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, tag); }
};

// Writes a sized sub-chunk header whose size is patched when `End` is
// called.
struct SizedTag {
    // The size goes in as 0 and its place is kept as an offset, not a pointer, which stays valid
    // if the array's storage moves while it grows.
    SizedTag(u32 tag, CArray<u8> *out) : m_out(out) {
        MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &m_sizeOffset, out);
    }
    void End() { MsChunkEndTag(MAP_STAGE_BLOAT, m_sizeOffset, m_out); }
    // The data bytes written since the header.
    u32 Crc() const {
        // Skips the four-byte size field, so patching the size does not alter the result. The
        // range runs to the end of the array: take the CRC before appending anything else.
        const u32 start = m_sizeOffset + 4;
        return CrcCompute(0, m_out->m_data + start, m_out->Count() - start);
    }

    CArray<u8> *m_out;
    u32 m_sizeOffset = 0;
};

// For sub-chunks whose size is known beforehand; nothing is patched later, so `bytes` must equal
// what the caller then writes.
void PutTag(u32 tag, u32 bytes, CArray<u8> *out) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, bytes, nullptr, out);
}

bool StripHeader(StripState *state, CArray<u8> *out) {
    u8 header[PATH_STRIP_HEADER_BYTES];
    if (!state->Bytes(header, sizeof(header)))
        return false;
    u32 signature, sequence;
    memcpy(&signature, header, 4);
    // The sequence follows the one-byte version at offset 4, so it is unaligned and has to be
    // copied out.
    memcpy(&sequence, header + 5, 4);
    if (signature != PATH_DATA_SIGNATURE || header[4] != PATH_DATA_VERSION)
        return false;
    Put(out, PATH_DATA_SIGNATURE);
    Put(out, PATH_DATA_VERSION);
    Put(out, sequence);
    return true;
}

bool StripStartPoints(StripState *state, CArray<u8> *out) {
    u16 count = 0;
    if (!state->Tag(PATH_TAG_START_POINTS) || !state->Bytes(&count, sizeof(count)))
        return false;
    const u32 bytes = count * PATH_POINT_BYTES;
    // Checked before any output or copy, since the count comes from the input.
    if ((u64)(state->end - state->cursor) < bytes)
        return false;
    PutTag(PATH_TAG_START_POINTS, 2 + bytes, out);
    Put(out, count);
    ArrayAddRange(*out, state->cursor, bytes);
    ArraySetCount(state->starts, count);
    // The raw copy needs PathPoint2 to match the chunk's point layout of PATH_POINT_BYTES.
    if (count)
        memcpy(state->starts.m_data, state->cursor, bytes);
    state->cursor += bytes;
    return true;
}

bool StripPlanes(StripState *state, const PathBuildInputs &inputs, MsProgress *progress, CArray<u8> *out) {
    if (!inputs.terrain) {
        LogMsg(2, "Path conversion: the map has no terrain to build the path maps on");
        return false;
    }
    PathBuildContext context;
    context.mapRect = inputs.mapRect;
    context.mapCode = inputs.mapCode;
    context.startCount = state->starts.Count();
    context.startPoints = state->starts.m_data;
    context.terrain = inputs.terrain;
    context.collision = inputs.collision;
    context.props = inputs.props;
    context.progress = progress;
    // The build continues from the running checksum, and its result is taken back only on success.
    context.crc = state->checksum;
    if (!PathBuildMapChunk(&context, out))
        return false;
    state->checksum = context.crc;
    // Copied because the context, which holds the list, ends with this function.
    ArrayAssign(state->pathableProps, context.pathableProps.m_data, context.pathableProps.Count());
    return true;
}

// The prop of each plane; entry 0 stands for the ground.
void StripProps(const StripState &state, CArray<u8> *out) {
    // An empty list still yields the ground entry, written as 0. With three entries the sub-chunk
    // holds 2 + 2 * 3 = 8 bytes.
    const u16 count = state.pathableProps.Count() ? (u16)state.pathableProps.Count() : 1;
    PutTag(PATH_TAG_PROPS, 2 + 2 * count, out);
    Put(out, count);
    for (u32 i = 0; i < count; ++i)
        Put(out, i < state.pathableProps.Count() ? state.pathableProps[i] : (u16)0);
}

// The grid of 1024-unit cells over the rect, without circles.
void StripObstacles(StripState *state, const MathRect &rect, CArray<u8> *out) {
    // A partial cell counts as a whole one: a width of 1500 gives ceil(1.46) = 2 columns.
    const u16 columns = (u16)std::ceil((rect.x1 - rect.x0) / OBSTACLE_CELL);
    const u16 rows = (u16)std::ceil((rect.y1 - rect.y0) / OBSTACLE_CELL);
    SizedTag obstacles(PATH_TAG_OBSTACLES, out);
    Put(out, columns);
    Put(out, rows);
    Put(out, (u16)0);
    // The cast keeps the product unsigned; two large u16 values would otherwise multiply as int
    // and could overflow. Each cell takes three bytes, so a 2 by 3 grid writes 18 after the six
    // leading ones.
    for (u32 i = 0; i < (u32)columns * rows; ++i) {
        Put(out, (u8)0);
        Put(out, (u16)0);
    }
    obstacles.End();
    state->checksum ^= obstacles.Crc();
}

bool StripChecksum(StripState *state, CArray<u8> *out) {
    u32 stored = 0;
    u8 unused = 0;
    if (!state->Tag(PATH_TAG_CHECKSUM) || !state->Bytes(&stored, 4) || !state->Bytes(&unused, 1))
        return false;
    PutTag(PATH_TAG_CHECKSUM, PATH_CHECKSUM_BYTES, out);
    Put(out, stored);
    // The input's fifth byte is dropped and this flag takes its place: 1 on a mismatch, 0 when
    // equal. A mismatch does not fail the conversion.
    Put(out, (u8)(state->checksum != stored));
    return true;
}

bool StripEnd(StripState *state, CArray<u8> *out) {
    if (!state->Tag(PATH_TAG_END))
        return false;
    PutTag(PATH_TAG_END, 0, out);
    return true;
}

} // namespace

} // namespace IPath

using namespace IPath;

// Appends the converted chunk to whatever the buffer already holds. The steps share one cursor, so
// they must run in the order of the input's sub-chunks.
bool PathStripData(u32 mapType, const MathRect &mapRect, u32 mapCode, u32 stripDataLength, const void *stripData,
                   const TerrainData *terrain, const void *props, const void *zones, const void *collision,
                   MsProgress *progress, CArray<u8> *buffer) {
    (void)mapType, (void)zones;
    if (!(stripData || !stripDataLength))
        AssertFail("stripData || !stripDataLength", __FILE__, __LINE__);
    if (!buffer)
        AssertFail("buffer", __FILE__, __LINE__);
    ASSERT(progress);
    // Null data with zero length passes the assertion but is still a failure, with nothing
    // appended.
    if (!stripData)
        return false;
    const u32 start = buffer->Count();
    StripState state;
    state.cursor = (const u8 *)stripData;
    state.end = (const u8 *)stripData + stripDataLength;
    state.checksum = 0;
    const PathBuildInputs inputs = {mapRect, mapCode, terrain, (const CollisionData *)collision, (const Props *)props};
    bool ok = StripHeader(&state, buffer) && StripStartPoints(&state, buffer) &&
              StripPlanes(&state, inputs, progress, buffer);
    // These two read no input. They need the prop list from the plane build, and the grid's CRC
    // must be in before the checksum is compared.
    if (ok) {
        StripProps(state, buffer);
        StripObstacles(&state, mapRect, buffer);
        ok = StripChecksum(&state, buffer) && StripEnd(&state, buffer);
    }
    // Drops the partial output of a failed step and leaves the caller's earlier contents.
    if (!ok)
        ArrayTruncate(*buffer, start);
    return ok;
}
