// The spatial partition (see partition.h).
#include "engine/services/partition.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Ranges are half-open, and an inverted one also counts as empty, so callers can intersect with
// plain min and max and test once afterwards.
bool RangeEmpty(const IPartition::TileRange &r) {
    return r.x1 <= r.x0 || r.y1 <= r.y0;
}

// Zero, negative and NaN values give 0; converting a negative float to u32 would be undefined.
u32 FloorIndex(float value) {
    return value > 0 ? (u32)std::floor(value) : 0;
}

// Gives an exclusive end: 2.0 stays 2 and 2.1 becomes 3, so a rect that stops exactly on a tile
// border does not reach into the next tile.
u32 CeilIndex(float value) {
    return value > 0 ? (u32)std::ceil(value) : 0;
}

// The all-zero rect is an empty range, which Update reads as "in no cell". Tags are not touched
// here; callers unlink them.
void ResetEntry(IPartition::Entry *entry) {
    entry->m_tileRect[0] = entry->m_tileRect[1] = entry->m_tileRect[2] = entry->m_tileRect[3] = 0;
    entry->m_queryStamp = (u32)-1;
    entry->m_queryStamp2 = (u32)-1;
}

// A null window and positions outside the bits x bits square read as clear. Within a row the
// lowest bit comes first: x = 37 is bit 5 of word 1.
bool WindowBit(const u32 *window, u32 rowWords, u32 bits, u32 x, u32 y) {
    if (!window || x >= bits || y >= bits)
        return false;
    return (window[y * rowWords + x / 32] >> (x % 32)) & 1;
}

} // namespace

CPartition::~CPartition() {
    Destroy();
    PartitionClear(this);
}

IPartition::Cell *CPartition::GetCell(u32 x, u32 y) const {
    ASSERT(x < m_dims.x && y < m_dims.y);
    return m_cells[x + y * m_dims.x];
}

// May be called again: existing cells are reused, but every object loses its tags and needs a new
// Update.
void CPartition::Create(const MathRect &rect, u32 chunkTilesXy) {
    ASSERT(MathIsPow2(chunkTilesXy));
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    ASSERT(chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    const float tile = (float)chunkTilesXy * MAP_TILE_SIZE;
    if (m_created)
        Destroy();
    else
        m_created = 1;
    m_rect = rect;
    m_tileScale = 1.0f / tile;
    // Rounds to the nearest whole tile, so a rect 10.4 tiles wide gets 10 columns and a strip
    // without cells. An inverted rect gives 0.
    m_dims.x = (u32)std::lround(std::max(0.0f, (rect.x1 - rect.x0) * m_tileScale));
    m_dims.y = (u32)std::lround(std::max(0.0f, (rect.y1 - rect.y0) * m_tileScale));
    m_tileLimit = {0, 0, m_dims.x, m_dims.y};
    // Tags and entries store tile coordinates in u8, and an exclusive end can equal the dimension
    // itself.
    ASSERT(m_dims.x < 256);
    ASSERT(m_dims.y < 256);
    const u32 count = m_dims.x * m_dims.y;
    // Surplus cells are deleted before the array shrinks, while their pointers are still
    // reachable.
    for (u32 i = m_cells.Count(); i-- > count;)
        delete m_cells[i];
    const u32 old = std::min(m_cells.Count(), count);
    ArraySetCountExact(m_cells, count);
    for (u32 i = old; i < count; ++i)
        m_cells[i] = new Cell;
    // Row 0 lies at the top (y1) and rows run towards smaller y; GetTileRange flips y the same
    // way.
    float y = rect.y1;
    for (u32 row = 0; row < m_dims.y; ++row, y -= tile) {
        float x = rect.x0;
        for (u32 col = 0; col < m_dims.x; ++col, x += tile) {
            Cell *cell = m_cells[col + row * m_dims.x];
            cell->m_rect = {x, y - tile, x + tile, y};
            cell->m_visFlags = 0;
        }
    }
}

// Empties the grid but keeps the cells. Every tag sits in both a cell's and an entry's list, so
// draining the cells also empties the entries, whose objects must still exist.
void CPartition::Destroy() {
    if (!m_created)
        return;
    for (Cell *cell : m_cells)
        while (Tag *tag = cell->m_tags.Head()) {
            ResetEntry(EntryOf(tag->m_object));
            tag->~Tag(); // unlinks both links
            m_tagPool.PoolFree(tag);
        }
    ArrayClear(m_results);
}

// Resets no entries, so tags must be returned beforehand, as the destructor does through Destroy.
void PartitionClear(CPartition *partition) {
    ASSERT(partition);
    partition->m_results.SetCapacity(0);
    partition->m_results.m_count = 0;
    for (u32 i = partition->m_cells.Count(); i-- > 0;)
        delete partition->m_cells[i];
    ArraySetCountExact(partition->m_cells, 0, 0);
    partition->m_tagPool.PoolDestroy();
    partition->m_tagPool.PoolInit();
}

// Clips to m_rect and covers every tile touched, even partly. With 32-unit tiles and m_rect from 0
// to 128 on both axes, {10, 40, 64, 70} gives columns 0 to 2 and rows 1 to 3, ends exclusive.
IPartition::TileRange CPartition::GetTileRange(const MathRect &rect) const {
    const float x0 = std::max(rect.x0, m_rect.x0), y0 = std::max(rect.y0, m_rect.y0);
    const float x1 = std::min(rect.x1, m_rect.x1), y1 = std::min(rect.y1, m_rect.y1);
    // The negated comparisons also catch NaN, which would pass a plain x1 <= x0 test.
    if (!(x1 > x0) || !(y1 > y0))
        return {0, 0, 0, 0};
    const float s = m_tileScale;
    return {FloorIndex((x0 - m_rect.x0) * s), FloorIndex((m_rect.y1 - y1) * s), CeilIndex((x1 - m_rect.x0) * s),
            CeilIndex((m_rect.y1 - y0) * s)};
}

// Collects the non-empty cells row by row. An object spanning several cells is reachable through
// each, and m_visFlags is left as it was.
void CPartition::QueryRect(const TileRange &in) {
    ASSERT(m_created);
    TileRange r = {std::max(in.x0, m_tileLimit.x0), std::max(in.y0, m_tileLimit.y0), std::min(in.x1, m_tileLimit.x1),
                   std::min(in.y1, m_tileLimit.y1)};
    ArrayClear(m_results);
    if (RangeEmpty(r))
        return;
    for (u32 y = r.y0; y < r.y1; ++y)
        for (u32 x = r.x0; x < r.x1; ++x) {
            Cell *cell = m_cells[x + y * m_dims.x];
            if (!cell->m_tags.IsEmpty())
                ArrayAdd(m_results, cell);
        }
}

// Collects non-empty cells around the point whose bit is set in at least one window.
void CPartition::QueryNear(const MathVec2 &point, const u32 *window0, const u32 *window1) {
    ASSERT(this->IsCreated());
    ArrayClear(m_results);
    const float px = std::min(std::max(point.x, m_rect.x0), m_rect.x1 - 1);
    const float py = std::min(std::max(point.y, m_rect.y0), m_rect.y1 - 1);
    const u32 vx = FloorIndex((px - m_rect.x0) / MAP_TILE_SIZE);
    const u32 vy = FloorIndex((m_rect.y1 - py) / MAP_TILE_SIZE);
    const i32 chunkX = (i32)(vx / 32), chunkY = (i32)(vy / 32);
    // Converts map tiles to cells, which matches the grid only if it was created with chunkTilesXy
    // equal to 2 << m_visMipShift.
    const u32 tx = vx >> (m_visMipShift + 1), ty = vy >> (m_visMipShift + 1);
    // The comparisons keep the unsigned subtraction from wrapping. The end is exclusive: tx 5 with
    // range 3 gives 2 to 7.
    TileRange r = {tx <= m_viewRange ? 0 : tx - m_viewRange, ty <= m_viewRange ? 0 : ty - m_viewRange,
                   std::min(tx + m_viewRange, m_dims.x), std::min(ty + m_viewRange, m_dims.y)};
    r = {std::max(r.x0, m_tileLimit.x0), std::max(r.y0, m_tileLimit.y0), std::min(r.x1, m_tileLimit.x1),
         std::min(r.y1, m_tileLimit.y1)};
    if (RangeEmpty(r))
        return;
    ASSERT(m_visMipShift <= 4);
    // A chunk of 32 map tiles holds 1 << k cells per side, and a window spans 25 chunks with the
    // point's chunk at index 12.
    const u32 k = 4 - m_visMipShift;
    const u32 bits = 400u >> m_visMipShift;
    const u32 rowWords = (bits + 31) / 32;
    const i32 span = 1 << k;
    // Window column of r.x0. For shift 2, vx 200 and range 10: chunkX is 6, r.x0 is 15, and 3 + (3
    // - 6 + 12) * 4 = 39.
    const i32 wx = std::max(0, (i32)(r.x0 % (u32)span) + ((i32)(r.x0 >> k) - chunkX + 12) * span);
    const i32 wy = std::max(0, (i32)(r.y0 % (u32)span) + ((i32)(r.y0 >> k) - chunkY + 12) * span);
    for (u32 y = r.y0, by = (u32)wy; y < r.y1; ++y, ++by)
        for (u32 x = r.x0, bx = (u32)wx; x < r.x1; ++x, ++bx) {
            const u32 flags = (WindowBit(window0, rowWords, bits, bx, by) ? 1u : 0u) |
                              (WindowBit(window1, rowWords, bits, bx, by) ? 2u : 0u);
            Cell *cell = m_cells[x + y * m_dims.x];
            if (!flags || cell->m_tags.IsEmpty())
                continue;
            // Written only for cells that are returned; others keep flags from earlier queries.
            cell->m_visFlags = flags;
            ArrayAdd(m_results, cell);
        }
}

// Does not look for existing tags, so the range must not overlap cells the entry already holds.
// The caller stores m_tileRect.
void CPartition::AddTags(void *object, Entry *entry, const TileRange &range) {
    for (u32 y = range.y0; y < range.y1; ++y)
        for (u32 x = range.x0; x < range.x1; ++x) {
            Tag *tag = new (m_tagPool.PoolAlloc(sizeof(Tag), "IPartition::Tag")) Tag;
            tag->m_object = object;
            tag->m_x = (u8)x;
            tag->m_y = (u8)y;
            entry->m_tags.ListAddTail(tag);
            m_cells[x + y * m_dims.x]->m_tags.ListAddTail(tag);
        }
}

void CPartition::RemoveTags(Entry *entry, const TileRange &range) {
    if (RangeEmpty(range))
        return;
    for (Tag *tag = entry->m_tags.Head(); tag;) {
        // Fetched first, because the destructor unlinks the tag.
        Tag *next = entry->m_tags.Next(tag);
        if (tag->m_x >= range.x0 && tag->m_x < range.x1 && tag->m_y >= range.y0 && tag->m_y < range.y1) {
            tag->~Tag();
            m_tagPool.PoolFree(tag);
        }
        tag = next;
    }
    if (entry->m_tags.IsEmpty())
        ResetEntry(entry);
}

void CPartition::Remove(void *object) {
    ASSERT(m_created);
    Entry *entry = EntryOf(object);
    ResetEntry(entry);
    while (Tag *tag = entry->m_tags.Head()) {
        tag->~Tag();
        m_tagPool.PoolFree(tag);
    }
}

// Moves the object to the cells under the rect, touching only the difference where it can; a rect
// outside the grid removes it.
void CPartition::Update(void *object, const MathRect &rect) {
    ASSERT(m_created);
    const float x0 = std::max(rect.x0, m_rect.x0), y0 = std::max(rect.y0, m_rect.y0);
    const float x1 = std::min(rect.x1, m_rect.x1), y1 = std::min(rect.y1, m_rect.y1);
    if (!(x0 < x1) || !(y0 < y1)) {
        Remove(object);
        return;
    }
    // The range is clamped to the grid, so that a rect that is not a whole
    // number of tiles never reaches past it.
    TileRange n = GetTileRange({x0, y0, x1, y1});
    n = {std::min(n.x0, m_tileLimit.x1), std::min(n.y0, m_tileLimit.y1), std::min(n.x1, m_tileLimit.x1),
         std::min(n.y1, m_tileLimit.y1)};
    // Happens for a rect lying wholly beyond the last column or row, where rounding in Create left
    // no cells.
    if (RangeEmpty(n)) {
        Remove(object);
        return;
    }
    Entry *entry = EntryOf(object);
    const TileRange o = {entry->m_tileRect[0], entry->m_tileRect[1], entry->m_tileRect[2], entry->m_tileRect[3]};
    if (n.x0 == o.x0 && n.y0 == o.y0 && n.x1 == o.x1 && n.y1 == o.y1)
        return;
    const TileRange i = {std::max(n.x0, o.x0), std::max(n.y0, o.y0), std::min(n.x1, o.x1), std::min(n.y1, o.y1)};
    const bool oInsideN = !RangeEmpty(i) && i.x0 == o.x0 && i.y0 == o.y0 && i.x1 == o.x1 && i.y1 == o.y1;
    // A first insertion, a jump to separate cells or growth around the old range retags
    // everything.
    if (RangeEmpty(i) || oInsideN) {
        if (!RangeEmpty(o))
            Remove(object);
        AddTags(object, entry, n);
    } else {
        // The parts of a range outside i, as strips: left and right of i
        // over all the range's rows, then above and below i within i's
        // columns.
        auto strips = [&i](const TileRange &r, TileRange out[4]) {
            out[0] = {r.x0, r.y0, i.x0, r.y1};
            out[1] = {i.x1, r.y0, r.x1, r.y1};
            out[2] = {i.x0, r.y0, i.x1, i.y0};
            out[3] = {i.x0, i.y1, i.x1, r.y1};
        };
        // Moving from {2, 2, 5, 5} to {3, 3, 6, 6} keeps the 4 shared cells, drops 5 and adds 5.
        // The strips never overlap, so no cell is tagged twice.
        TileRange parts[4];
        strips(o, parts);
        for (const TileRange &p : parts)
            RemoveTags(entry, p);
        strips(n, parts);
        for (const TileRange &p : parts)
            if (!RangeEmpty(p))
                AddTags(object, entry, p);
    }
    // Stored last, since Remove above zeroes the rect.
    entry->m_tileRect[0] = (u8)n.x0;
    entry->m_tileRect[1] = (u8)n.y0;
    entry->m_tileRect[2] = (u8)n.x1;
    entry->m_tileRect[3] = (u8)n.y1;
}

// Uses the bounding square, so corner cells outside the circle are tagged too.
void CPartition::UpdateCircle(void *object, const MathVec2 &centre, float radius) {
    Update(object, {centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
}
