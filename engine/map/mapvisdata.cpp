// The visibility heights of a map (see mapvisdata.h).
#include "engine/map/mapvisdata.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

namespace {

// Parses a table of run-length coded heights and applies a chunk's entry to a caller's array by
// taking minimums. Loading copies the table and walks each entry without output, rejecting the
// whole record if one is malformed. Queries then repeat the same walk with an output array, so
// checking and decoding cannot disagree.
constexpr u32 HEADER_BYTES = 16;
constexpr u32 ENTRY_HEADER_BYTES = 8;
constexpr u32 NO_ENTRY = 0xFFFFFFFF;
constexpr u32 PREV_NONE = 0x100; // a value no byte can have

// Walks one entry; `apply` lowers the heights, or null only checks it.
// False when the entry runs past the table or does not end at 256 heights.
bool WalkEntry(const CArray<u8> &table, u32 offset, float *apply) {
    const u32 size = table.Count();
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (offset >= size || size - offset < ENTRY_HEADER_BYTES)
        return false;
    float base, scale;
    memcpy(&base, table.m_data + offset, 4);
    memcpy(&scale, table.m_data + offset + 4, 4);
    u32 at = offset + ENTRY_HEADER_BYTES;
    u32 prev = PREV_NONE;
    u32 height = 0;
    const u32 heightTerm = MAP_VISDATA_HEIGHTS;
    while (height < heightTerm) {
        if (at >= size)
            return false;
        const u32 b = table.m_data[at++];
        const float v = (float)((double)b * scale + base);
        // Byte 0 means no stored height: it uses up a position but leaves the caller's value
        // alone.
        if (apply && b && apply[height] > v)
            apply[height] = v;
        ++height;
        // Two equal bytes in a row are followed by a count of further repeats: 7 7 3 gives five
        // heights, and 7 7 0 just two.
        if (b == prev) {
            if (at >= size)
                return false;
            const u32 count = table.m_data[at++];
            // Checked before the writes below, so a run cannot pass the end of the caller's 256
            // floats.
            if (height + count > heightTerm)
                return false;
            if (apply && b)
                for (u32 i = 0; i < count; ++i)
                    if (apply[height + i] > v)
                        apply[height + i] = v;
            height += count;
            // Forgetting the value makes a 7 straight after 7 7 3 start afresh instead of reading
            // another count.
            prev = PREV_NONE;
        } else {
            prev = b;
        }
    }
    return height == heightTerm;
}

} // namespace

MapVisData *MapVisDataLoad(const MapParams &params, u32 bytes, const void *data) {
    const u8 *at = (const u8 *)data;
    if (!at || bytes < HEADER_BYTES)
        return nullptr;
    u32 signature, version, n;
    float offset;
    memcpy(&signature, at, 4);
    memcpy(&version, at + 4, 4);
    memcpy(&offset, at + 8, 4);
    memcpy(&n, at + 12, 4);
    // The subtraction cannot wrap, since shorter data was refused above.
    if (signature != MAP_VISDATA_SIGNATURE || version != 0 || n > bytes - HEADER_BYTES)
        return nullptr;
    const u32 cx = (u32)std::ceil((params.rect.x1 - params.rect.x0) / MAP_CHUNK_DIMS);
    const u32 cy = (u32)std::ceil((params.rect.y1 - params.rect.y0) / MAP_CHUNK_DIMS);
    auto *vis = new MapVisData;
    vis->cx = cx;
    vis->cy = cy;
    vis->heightOffset = offset;
    ArrayAddRange(vis->heights, at + HEADER_BYTES, n);
    // The offsets must all be present and every entry well formed.
    bool valid = (u64)cx * cy * 4 <= n;
    // Runs only if the offset table fits within n; that 64-bit test also keeps this 32-bit product
    // from overflowing.
    for (u32 i = 0; valid && i < cx * cy; ++i) {
        u32 entry;
        memcpy(&entry, vis->heights.m_data + 4 * i, 4);
        if (entry != NO_ENTRY)
            valid = WalkEntry(vis->heights, entry, nullptr);
    }
    if (!valid) {
        delete vis;
        return nullptr;
    }
    return vis;
}

void MapVisDataGetHeights(const MapVisData *vis, u32 x, u32 y, float heights[MAP_VISDATA_HEIGHTS]) {
    ASSERT(vis && heights);
    if (x >= vis->cx || y >= vis->cy)
        return;
    u32 offset;
    memcpy(&offset, vis->heights.m_data + 4 * (x + vis->cx * y), 4);
    if (offset == NO_ENTRY)
        return;
    ASSERT(offset < vis->heights.Count());
    const bool walked = WalkEntry(vis->heights, offset, heights);
    ASSERT(walked);
}

void MapVisDataDestroy(MapVisData *vis) {
    delete vis;
}
