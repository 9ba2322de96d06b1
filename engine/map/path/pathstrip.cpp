// The conversion of a stripped Path chunk into the bloated form (see
// pathchunk.h): the header and start points are carried over, the planes,
// prop list and obstacle grid are built, and the checksum of what was built
// is compared with the one the map's producer stored.
//
// Until the path map build exists, the planes are the ground alone, one open
// trapezoid over the map rect with its point-location structure, and the
// obstacle grid holds no circles.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/crc.h"
#include "engine/map/mapstage.h"
#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/mschunk.h"

namespace IPath {

namespace {

template <class T>
void Put(CArray<u8> *out, T value) {
    ArrayAddRange(*out, (const u8 *)&value, sizeof(T));
}

// The conversion's reading side and its running checksum.
struct StripState {
    const u8 *cursor;
    const u8 *end;
    u32 checksum;
    u16 propCount;

    bool Bytes(void *out, u32 count) {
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
    SizedTag(u32 tag, CArray<u8> *out) : m_out(out) {
        MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &m_sizeOffset, out);
    }
    void End() { MsChunkEndTag(MAP_STAGE_BLOAT, m_sizeOffset, m_out); }
    // The data bytes written since the header.
    u32 Crc() const {
        const u32 start = m_sizeOffset + 4;
        return CrcCompute(0, m_out->m_data + start, m_out->Count() - start);
    }

    CArray<u8> *m_out;
    u32 m_sizeOffset = 0;
};

void PutTag(u32 tag, u32 bytes, CArray<u8> *out) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, bytes, nullptr, out);
}

// The ground plane as one open trapezoid over the rect: the Y nodes of its
// top and bottom lines, the X nodes of its left and right edges, one sink.
void WriteOpenPlane(const MathRect &r, CArray<u8> *out) {
    PutTag(PATH_TAG_COUNTS, PATH_COUNTS_BYTES, out);
    const u32 counts[8] = {0, 4, 1, 2, 2, 1, 0, 0};
    for (u32 c : counts)
        Put(out, c);
    PutTag(PATH_TAG_POINTS, 0, out);
    // Vertices: top left, bottom left, bottom right, top right.
    const float vertices[8] = {r.x0, r.y1, r.x0, r.y0, r.x1, r.y0, r.x1, r.y1};
    PutTag(PATH_TAG_VERTICES, sizeof(vertices), out);
    for (float v : vertices)
        Put(out, v);
    PutTag(PATH_TAG_TRAPEZOIDS, PATH_TRAPEZOID_BYTES, out);
    for (u32 i = 0; i < 4; ++i)
        Put(out, TRAPEZOID_INDEX_NONE);
    Put(out, PORTAL_NONE);
    Put(out, PORTAL_NONE);
    const float shape[6] = {r.y1, r.y0, r.x0, r.x1, r.x0, r.x1};
    for (float f : shape)
        Put(out, f);
    PutTag(PATH_TAG_ROOT, 1, out);
    Put(out, (u8)Y_NODE);
    // X 0: the left edge, bottom to top; right of it X 1. X 1: the right
    // edge; left of it the trapezoid.
    const u32 xNodes[8] = {1, 0, FIRST_X_NODE_INDEX + 1, NODE_INDEX_NONE,
                           2, 3, NODE_INDEX_NONE, FIRST_SINK_NODE_INDEX};
    PutTag(PATH_TAG_X_NODES, sizeof(xNodes), out);
    for (u32 v : xNodes)
        Put(out, v);
    // Y 0: the top line, nothing above; Y 1: the bottom line, the edges
    // above it.
    const u32 yNodes[6] = {0, NODE_INDEX_NONE, FIRST_Y_NODE_INDEX + 1, 1, FIRST_X_NODE_INDEX, NODE_INDEX_NONE};
    PutTag(PATH_TAG_Y_NODES, sizeof(yNodes), out);
    for (u32 v : yNodes)
        Put(out, v);
    PutTag(PATH_TAG_SINK_NODES, PATH_SINK_NODE_BYTES, out);
    Put(out, (u32)0);
    PutTag(PATH_TAG_TRAPEZOID_LISTS, 0, out);
    PutTag(PATH_TAG_PORTALS, 0, out);
}

bool StripHeader(StripState *state, CArray<u8> *out) {
    u8 header[PATH_STRIP_HEADER_BYTES];
    if (!state->Bytes(header, sizeof(header)))
        return false;
    u32 signature, sequence;
    memcpy(&signature, header, 4);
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
    if ((u64)(state->end - state->cursor) < bytes)
        return false;
    PutTag(PATH_TAG_START_POINTS, 2 + bytes, out);
    Put(out, count);
    ArrayAddRange(*out, state->cursor, bytes);
    state->cursor += bytes;
    return true;
}

bool StripPlanes(StripState *state, const MathRect &rect, MsProgress *progress, CArray<u8> *out) {
    progress->PushTask(0.2f);
    progress->PopTask();
    SizedTag maps(PATH_TAG_MAPS, out);
    progress->PushTask(0.8f);
    Put(out, (u32)1);
    WriteOpenPlane(rect, out);
    progress->PopTask();
    maps.End();
    state->checksum ^= maps.Crc();
    state->propCount = 1;
    return true;
}

void StripProps(const StripState &state, CArray<u8> *out) {
    PutTag(PATH_TAG_PROPS, 2 + 2 * state.propCount, out);
    Put(out, state.propCount);
    for (u32 i = 0; i < state.propCount; ++i)
        Put(out, (u16)0);
}

// The grid of 1024-unit cells over the rect, without circles.
void StripObstacles(StripState *state, const MathRect &rect, CArray<u8> *out) {
    const u16 columns = (u16)std::ceil((rect.x1 - rect.x0) / OBSTACLE_CELL);
    const u16 rows = (u16)std::ceil((rect.y1 - rect.y0) / OBSTACLE_CELL);
    SizedTag obstacles(PATH_TAG_OBSTACLES, out);
    Put(out, columns);
    Put(out, rows);
    Put(out, (u16)0);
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

bool PathStripData(u32 mapType, const MathRect &mapRect, u32 mapCode, u32 stripDataLength, const void *stripData,
                   const TerrainData *terrain, const void *props, const void *zones, const void *collision,
                   MsProgress *progress, CArray<u8> *buffer) {
    (void)mapType, (void)mapCode, (void)terrain, (void)props, (void)zones, (void)collision;
    if (!(stripData || !stripDataLength))
        AssertFail("stripData || !stripDataLength", __FILE__, __LINE__);
    if (!buffer)
        AssertFail("buffer", __FILE__, __LINE__);
    ASSERT(progress);
    if (!stripData)
        return false;
    const u32 start = buffer->Count();
    StripState state = {(const u8 *)stripData, (const u8 *)stripData + stripDataLength, 0, 0};
    bool ok = StripHeader(&state, buffer) && StripStartPoints(&state, buffer) && StripPlanes(&state, mapRect, progress, buffer);
    if (ok) {
        StripProps(state, buffer);
        StripObstacles(&state, mapRect, buffer);
        ok = StripChecksum(&state, buffer) && StripEnd(&state, buffer);
    }
    if (!ok)
        ArrayTruncate(*buffer, start);
    return ok;
}
