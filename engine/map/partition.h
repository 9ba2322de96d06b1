// The map's spatial partition: a 2-D grid of cells over a world rectangle
// that files objects under every cell their square covers, so that a query
// meets only the objects near a place. Light zones keep their attenuated omni
// lights in one.
//
// A filed object carries an IPartition::Fields record at an offset the user
// names once (SetFieldsOffset): the chain of its tags and a query stamp by
// which a caller meets an object filed under several cells only once per
// query. Tags come from a pool, one per object and cell.
//
// The partition belongs to the thread that owns its objects.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"

// A cell side is chunkTilesXy terrain tiles of MAP_TILE_SIZE world units;
// chunkTilesXy is a power of two from MAP_VIS_TILES_PER_BIT_XY up to, not
// including, 1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS).
constexpr float MAP_TILE_SIZE = 96.0f;
constexpr u32 MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr u32 MAP_VIS_TILES_PER_BIT_XY = 1u << MAP_VIS_TILES_PER_BIT_XY_LOG2;
constexpr u32 MAP_VIS_MIP_LEVELS = 5;
constexpr u32 MAP_PARTITION_MAX_DIM = 256; // cells per axis, exclusive

class IPartition {
public:
    // One filing of an object under one cell: on the cell's list and on the
    // object's chain.
    struct Tag {
        void *object;
        Tag *cellNext;
        Tag *cellPrev;
        Tag *objectNext;
        u32 cell;
    };
    // What the partition keeps inside every object it files.
    struct Fields {
        Tag *tags = nullptr; // chain of the object's tags
        i32 stamp = -1;      // query stamp of the last query that met the object
        i32 word0 = 0;
        i32 word1 = -1;
    };
    // Inclusive cell range; empty when x0 > x1 or y0 > y1.
    struct CellRange {
        i32 x0, y0, x1, y1;
    };
};

class CPartition : public IPartition {
public:
    CPartition() = default;
    ~CPartition() { Destroy(); }
    CPartition(const CPartition &) = delete;
    CPartition &operator=(const CPartition &) = delete;

    // Where the Fields record lies in every object filed; set before the
    // first filing.
    void SetFieldsOffset(i32 offset) { m_fieldsOffset = offset; }

    // Builds the grid of round((x1 - x0) / cell) by round((y1 - y0) / cell)
    // cells; an existing grid is destroyed first.
    void Create(const MathRect &rect, u32 chunkTilesXy);
    // Frees every tag and the grid; Create may run again.
    void Destroy();
    bool IsCreated() const { return m_created; }

    // Files the object under every cell the square about the centre touches,
    // moving it when it was filed before.
    void UpdateCircle(void *object, const MathVec2 &center, float radius);
    // Takes every tag of the object out of the grid.
    void Remove(void *object);

    // Cells a world rectangle covers, clamped to the grid (may be empty).
    CellRange GetTileRange(const MathRect &rect) const;
    // Fills the result array with the non-empty cells of the range and starts
    // a new query stamp.
    void QueryRect(const CellRange &range);
    u32 GetResultCount() const { return m_result.Count(); }
    // First tag of a result cell; follow Tag::cellNext.
    Tag *GetResultTags(u32 index) const { return m_cells[m_result[index]]; }
    // Whether the object is met for the first time in the current query;
    // marks it met.
    bool VisitOnce(void *object);

    const MathRect &GetRect() const { return m_rect; }
    u32 GetChunkTiles() const { return m_chunkTiles; }
    u32 GetDimX() const { return m_dimX; }
    u32 GetDimY() const { return m_dimY; }
    Fields *FieldsOf(void *object) const;

private:
    bool m_created = false;
    i32 m_fieldsOffset = 0;
    MathRect m_rect{};
    u32 m_chunkTiles = 0;
    float m_cellSize = 0;
    u32 m_dimX = 0;
    u32 m_dimY = 0;
    i32 m_stamp = 0;
    CArrayExact<Tag *> m_cells;
    CArray<u32> m_result;
    CPool m_tagPool;
};
