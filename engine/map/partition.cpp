// The map's spatial partition.
#include "engine/map/partition.h"

namespace {

// Cell index along one axis of a world coordinate, clamped to [0, dim - 1].
i32 CellOf(float coord, float origin, float cellSize, u32 dim) {
    float f = (coord - origin) / cellSize;
    if (!(f >= 0)) // also NaN
        return 0;
    // Tested as a float, before the cast, because converting an out-of-range float to an integer
    // is undefined. A coordinate on the far edge lands in the last cell.
    if (f >= (float)dim)
        return (i32)dim - 1;
    return (i32)f;
}

} // namespace

// Drops any earlier grid first, so it can be called again on a live partition; objects then have
// to be entered anew.
void CPartition::Create(const MathRect &rect, u32 chunkTilesXy) {
    Destroy();
    if (!MathIsPow2(chunkTilesXy))
        AssertFail("MathIsPow2(chunkTilesXy)", __FILE__, __LINE__);
    if (!(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY))
        AssertFail("chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY", __FILE__, __LINE__);
    if (!(chunkTilesXy < (1u << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))))
        AssertFail("chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS))", __FILE__, __LINE__);
    m_rect = rect;
    m_chunkTiles = chunkTilesXy;
    m_cellSize = (float)chunkTilesXy * MAP_TILE_SIZE;
    float dimX = (rect.x1 - rect.x0) / m_cellSize;
    float dimY = (rect.y1 - rect.y0) / m_cellSize;
    // A rectangle that is inverted, not finite or too large for the grid.
    if (!(dimX >= 0 && dimX < (float)MAP_PARTITION_MAX_DIM))
        AssertFail("m_dims.x < 256", __FILE__, __LINE__);
    if (!(dimY >= 0 && dimY < (float)MAP_PARTITION_MAX_DIM))
        AssertFail("m_dims.y < 256", __FILE__, __LINE__);
    m_dimX = (u32)MathRoundToInt(dimX);
    m_dimY = (u32)MathRoundToInt(dimY);
    // A span just below the limit passes the test above and can still round up to it, so the
    // rounded value is tested again.
    if (m_dimX >= MAP_PARTITION_MAX_DIM)
        AssertFail("m_dims.x < 256", __FILE__, __LINE__);
    if (m_dimY >= MAP_PARTITION_MAX_DIM)
        AssertFail("m_dims.y < 256", __FILE__, __LINE__);
    const u32 cells = m_dimX * m_dimY;
    ArraySetCountExact(m_cells, cells);
    for (u32 i = 0; i < cells; ++i)
        m_cells[i] = nullptr;
    m_created = true;
}

// Reaches into each object that still has a tag, so an object must be removed before its memory is
// freed.
void CPartition::Destroy() {
    // Objects may outlive the grid: clear their chains before the tags go.
    for (u32 i = 0; i < m_cells.Count(); ++i)
        for (Tag *tag = m_cells[i]; tag; tag = tag->cellNext)
            FieldsOf(tag->object)->tags = nullptr;
    ArrayClear(m_cells);
    ArraySetCount(m_result, 0);
    // Releases the tags together instead of one by one, then readies the pool for the next Create.
    m_tagPool.PoolDestroy();
    m_tagPool.PoolInit();
    m_dimX = m_dimY = 0;
    m_created = false;
}

// The partition's fields are embedded in the object, m_fieldsOffset bytes from its start, so
// objects of one partition must share that layout.
IPartition::Fields *CPartition::FieldsOf(void *object) const {
    return (Fields *)((u8 *)object + m_fieldsOffset);
}

// Enters the object in each cell its bounding square touches, corners included. With cells of 100
// from origin 0, a circle at (100, 50) of radius 10 spans x 90 to 110 and gets two tags, in cells
// 0 and 1 of row 0. Outside the grid it gets none.
void CPartition::UpdateCircle(void *object, const MathVec2 &center, float radius) {
    ASSERT(m_created);
    Remove(object);
    const CellRange range =
        GetTileRange({center.x - radius, center.y - radius, center.x + radius, center.y + radius});
    Fields *fields = FieldsOf(object);
    for (i32 y = range.y0; y <= range.y1; ++y) {
        for (i32 x = range.x0; x <= range.x1; ++x) {
            const u32 cell = (u32)y * m_dimX + (u32)x;
            Tag *tag = (Tag *)m_tagPool.PoolAlloc(sizeof(Tag), "IPartition::Tag");
            tag->object = object;
            tag->cell = cell;
            tag->cellPrev = nullptr;
            tag->cellNext = m_cells[cell];
            if (tag->cellNext)
                tag->cellNext->cellPrev = tag;
            m_cells[cell] = tag;
            tag->objectNext = fields->tags;
            fields->tags = tag;
        }
    }
}

// Each tag sits in two lists, the cell's, linked both ways, and the object's, linked forward.
// Following the object's list finds its tags without searching cells; an object with none is left
// unchanged.
void CPartition::Remove(void *object) {
    Fields *fields = FieldsOf(object);
    Tag *tag = fields->tags;
    while (tag) {
        // Read before the tag returns to the pool.
        Tag *next = tag->objectNext;
        // A tag without a predecessor is the head of its cell, so the cell's own pointer must move
        // on.
        if (tag->cellPrev)
            tag->cellPrev->cellNext = tag->cellNext;
        else
            m_cells[tag->cell] = tag->cellNext;
        if (tag->cellNext)
            tag->cellNext->cellPrev = tag->cellPrev;
        m_tagPool.PoolFree(tag);
        tag = next;
    }
    fields->tags = nullptr;
}

IPartition::CellRange CPartition::GetTileRange(const MathRect &rect) const {
    // The bounds are inclusive, so an end of -1 makes the callers' loops run zero times.
    CellRange range{0, 0, -1, -1};
    if (!m_created || !m_dimX || !m_dimY)
        return range;
    // Outside the grid, or not a rectangle at all (NaN fails every test).
    if (!(rect.x1 >= m_rect.x0 && rect.x0 <= m_rect.x1 && rect.y1 >= m_rect.y0 && rect.y0 <= m_rect.y1))
        return range;
    range.x0 = CellOf(rect.x0, m_rect.x0, m_cellSize, m_dimX);
    range.y0 = CellOf(rect.y0, m_rect.y0, m_cellSize, m_dimY);
    range.x1 = CellOf(rect.x1, m_rect.x0, m_cellSize, m_dimX);
    range.y1 = CellOf(rect.y1, m_rect.y0, m_cellSize, m_dimY);
    return range;
}

// Gathers the indices of occupied cells, not objects. An object spanning several cells turns up in
// each, and the new stamp lets VisitOnce accept it once per query.
void CPartition::QueryRect(const CellRange &range) {
    if (!m_created)
        AssertFail("m_created", __FILE__, __LINE__);
    ArraySetCount(m_result, 0);
    ++m_stamp;
    if (m_stamp < 0) // -1 marks an object never met
        m_stamp = 0;
    // Clamped because a caller may pass a range reaching past the grid; an empty range stays
    // empty.
    const i32 x0 = range.x0 < 0 ? 0 : range.x0;
    const i32 y0 = range.y0 < 0 ? 0 : range.y0;
    const i32 x1 = range.x1 >= (i32)m_dimX ? (i32)m_dimX - 1 : range.x1;
    const i32 y1 = range.y1 >= (i32)m_dimY ? (i32)m_dimY - 1 : range.y1;
    for (i32 y = y0; y <= y1; ++y)
        for (i32 x = x0; x <= x1; ++x) {
            const u32 cell = (u32)y * m_dimX + (u32)x;
            if (m_cells[cell])
                ArrayAdd(m_result, cell);
        }
}

// True on the first meeting since the last QueryRect and false on repeats. A new query changes the
// stamp, which makes earlier visits count as unseen without resetting the objects.
bool CPartition::VisitOnce(void *object) {
    Fields *fields = FieldsOf(object);
    if (fields->stamp == m_stamp)
        return false;
    fields->stamp = m_stamp;
    return true;
}
