// Bloating the line-of-sight chunk: the stripped chunk holds only its
// header and end; the tree, placements and models are built from the map's
// props and ground cover.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/sight/sight.h"

namespace {

// Turns a stripped chunk into a bloated one: SightBloat checks the input, has SightBuild fill
// three arrays, and passes each here to be written as a tag with its byte count followed by the
// bytes.
void WriteSection(u32 tag, const CArray<u8> &bytes, CArray<u8> *buffer) {
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, bytes.Count(), nullptr, buffer);
    ArrayAddRange(*buffer, bytes.m_data, bytes.Count());
}

} // namespace

// The failure returns come before the first write, so a result of 0 leaves the buffer as it was.
u32 SightBloat(const MathRect &mapRect, u32 stripDataLength, const void *stripData, const Props *props,
               ZonesData *zones, MsProgress *progress, CArray<u8> *buffer) {
    (void)progress;
    if (!stripData && stripDataLength)
        AssertFail("stripData || !stripDataLength", __FILE__, __LINE__);
    if (!buffer)
        AssertFail("buffer", __FILE__, __LINE__);
    if (!props)
        return 0;
    const u8 *cursor = (const u8 *)stripData;
    const u8 *end = cursor + stripDataLength;
    u32 header[2];
    if (stripDataLength < 8)
        return 0;
    memcpy(header, cursor, 8);
    cursor += 8;
    // The header must match and be followed by a readable end tag, 255.
    if (header[0] != SIGHT_CHUNK_MAGIC || header[1] != SIGHT_CHUNK_VERSION ||
        !MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, 255))
        return 0;
    // Built apart from the output, because each section's length is written ahead of its bytes.
    CArray<u8> tree(4096), placements(4096), models(4096);
    SightBuild(props, zones, mapRect, &tree, &placements, &models);
    ArrayAddRange(*buffer, (const u8 *)header, 8);
    WriteSection(0, tree, buffer);
    WriteSection(1, placements, buffer);
    WriteSection(2, models, buffer);
    // Closes the chunk with an empty section.
    MsChunkWriteTag(MAP_STAGE_BLOAT, 255, 0, nullptr, buffer);
    return 1;
}
