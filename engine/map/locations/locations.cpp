// Locations: the chunk reader and its conversion to the bloated stage.
#include "engine/map/locations/locations.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"

namespace {

// Signature and version, four bytes each; the first chunk tag follows directly.
constexpr u32 HEADER_BYTES = 8;

u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// Built from single bytes, so p needs no alignment; BloatList reads from offset 9 of a record.
u32 ReadU16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}

// The length test comes first, so a short buffer is rejected before either word is read.
bool HeaderValid(u32 bytes, const u8 *p) {
    return bytes >= HEADER_BYTES && p && ReadU32(p) == LOCATIONS_SIGNATURE && ReadU32(p + 4) == LOCATIONS_VERSION;
}

// Reads the bloated records of one list; false when they do not fit.
bool ReadList(const u8 **cursor, const u8 *end, CArray<LocationEntry> *list) {
    if (end - *cursor < 2)
        return false;
    const u32 count = ReadU16(*cursor);
    *cursor += 2;
    // Checked before any record is read. The division rounds down: with two and a half records
    // left it gives 2, so a count of 3 fails.
    if ((u32)(end - *cursor) / LOCATIONS_BLOATED_BYTES < count)
        return false;
    ArrayReserve(*list, count);
    for (u32 i = 0; i < count; ++i, *cursor += LOCATIONS_BLOATED_BYTES) {
        LocationEntry entry;
        memcpy(&entry, *cursor, LOCATIONS_BLOATED_BYTES);
        ArrayAdd(*list, entry);
    }
    return true;
}

// Converts the stripped records of one list into `output`; false when they
// do not fit.
bool BloatList(const u8 **cursor, const u8 *end, CArray<u8> *output) {
    if (end - *cursor < 2)
        return false;
    const u32 count = ReadU16(*cursor);
    // The count passes through unchanged because each stripped record yields one bloated record.
    ArrayAddRange(*output, *cursor, 2);
    *cursor += 2;
    if ((u32)(end - *cursor) / LOCATIONS_STRIPPED_BYTES < count)
        return false;
    for (u32 i = 0; i < count; ++i, *cursor += LOCATIONS_STRIPPED_BYTES) {
        // Stripped layout: x and y in bytes 0 to 7, the angle in byte 8, the value in bytes 9 and
        // 10.
        const u8 *r = *cursor;
        const float angle = (float)r[8] * LOCATIONS_ANGLE_SCALE + 0.0f;
        const float value = (float)ReadU16(r + 9) * LOCATIONS_VALUE_SCALE + 0.0f;
        // The append order is the bloated layout, 8 + 4 + 4 bytes, which ReadList copies straight
        // into a LocationEntry.
        ArrayAddRange(*output, r, 8); // x and y, bit for bit
        ArrayAddRange(*output, (const u8 *)&angle, 4);
        ArrayAddRange(*output, (const u8 *)&value, 4);
    }
    return true;
}

} // namespace

LocationsData *LocationsCreate() {
    return new (MEM_ALLOC(sizeof(LocationsData), 0)) LocationsData;
}

// Reads the bloated stage. Success needs an end tag; the caller then owns the result and releases
// it with LocationsDestroy.
LocationsData *LocationsLoad(u32 bytes, const void *data) {
    const u8 *p = (const u8 *)data;
    if (!HeaderValid(bytes, p))
        return nullptr;
    LocationsData *locations = LocationsCreate();
    const u8 *cursor = p + HEADER_BYTES;
    const u8 *end = p + bytes;
    for (;;) {
        u32 tag = 0;
        if (!MsChunkReadAnyTag(MAP_STAGE_BLOAT, &cursor, end, &tag))
            break;
        if (tag == LOCATIONS_TAG_END)
            return locations;
        // The range test guards the index into lists, and comes after the end tag test because the
        // end tag names no list.
        if (tag >= LOCATIONS_LISTS || !ReadList(&cursor, end, &locations->lists[tag]))
            break;
    }
    // Every failure inside the loop lands here, so partly filled lists are released too.
    LocationsDestroy(locations);
    return nullptr;
}

// Returns 1 once the end tag is written, otherwise 0. A failure midway leaves the bytes already
// appended in output.
u32 LocationsBloat(u32 bytes, const void *data, CArray<u8> *output) {
    ASSERT(output);
    const u8 *p = (const u8 *)data;
    if (!HeaderValid(bytes, p))
        return 0;
    ArrayAddRange(*output, p, HEADER_BYTES);
    const u8 *cursor = p + HEADER_BYTES;
    const u8 *end = p + bytes;
    for (;;) {
        u32 tag = 0;
        if (!MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, end, &tag))
            return 0;
        if (tag >= LOCATIONS_LISTS && tag != LOCATIONS_TAG_END)
            return 0;
        u32 sizeOffset = 0;
        MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &sizeOffset, output);
        if (tag == LOCATIONS_TAG_END)
            return 1;
        // The list is written between the tag and MsChunkEndTag, which takes the sizeOffset
        // obtained with the tag.
        if (!BloatList(&cursor, end, output))
            return 0;
        MsChunkEndTag(MAP_STAGE_BLOAT, sizeOffset, output);
    }
}

void LocationsDestroy(LocationsData *locations) {
    if (!locations)
        AssertFail("locations", __FILE__, __LINE__);
    // Placement new in LocationsCreate calls for an explicit destructor, run before the memory is
    // freed.
    locations->~LocationsData();
    MEM_FREE(locations);
}
