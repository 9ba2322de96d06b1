// The spatial partition: a grid of square tiles over a world rectangle that
// files objects under every tile their rectangle or circle covers, and
// answers which objects lie in given tiles. Light zones, the environment,
// the ground cover, the props and the agent views each keep one.
//
// Rows count downwards from the top (largest y) edge; a tile side is
// chunkTilesXy terrain vertex steps of 96 world units. Every filed object
// embeds an IPartition::Entry at an offset its owner sets once
// (m_entryOffset); the entry lists the object's tags (one per tile) and
// carries the query stamps by which a collection takes the object once.
// Tags come from the partition's pool. A partition belongs to the thread
// that owns its objects.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"

constexpr float MAP_TILE_SIZE = 96.0f; // world units of one terrain vertex step
constexpr u32 MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr u32 MAP_VIS_TILES_PER_BIT_XY = 1u << MAP_VIS_TILES_PER_BIT_XY_LOG2;
constexpr u32 MAP_VIS_MIP_LEVELS = 5;

class IPartition {
public:
    // One filing of an object under one tile.
    struct Tag {
        void *m_object;
        u8 m_x, m_y;
        CLink m_objectLink;
        CLink m_cellLink;
    };
    struct Cell {
        CList<Tag> m_tags{&Tag::m_cellLink};
        MathRect m_rect{};
        u32 m_visFlags = 0; // 1 first visibility window, 2 second (QueryNear)
    };
    // What the partition keeps inside every object it files. The owner
    // constructs it before the object is first filed.
    struct Entry {
        CList<Tag> m_tags{&Tag::m_objectLink};
        u8 m_tileRect[4] = {}; // x0, y0, x1, y1 (x1, y1 exclusive); zero when filed nowhere
        u32 m_queryStamp = (u32)-1;
        u32 m_queryStamp2 = (u32)-1;
    };
    // A tile range, x1 and y1 exclusive.
    struct TileRange {
        u32 x0, y0, x1, y1;
    };
};

class CPartition : public IPartition {
public:
    CPartition() = default;
    ~CPartition();
    CPartition(const CPartition &) = delete;
    CPartition &operator=(const CPartition &) = delete;

    // Builds the grid over `rect` (a whole number of tiles) with tiles of
    // chunkTilesXy vertex steps (2 to 32, a power of two); objects filed
    // before are removed.
    void Create(const MathRect &rect, u32 chunkTilesXy);
    // Removes every object; the grid stays.
    void Destroy();
    bool IsCreated() const { return m_created != 0; }

    TileRange GetTileRange(const MathRect &rect) const;
    // Fills m_results with the non-empty tiles of the range, top row first.
    void QueryRect(const TileRange &range);
    // Fills m_results with the non-empty tiles within m_viewRange tiles of
    // the point whose bit is set in either visibility window (25 x 25
    // terrain chunks about the point's chunk, rows of
    // ((400 >> m_visMipShift) + 31) / 32 words), and their m_visFlags.
    void QueryNear(const MathVec2 &point, const u32 *window0, const u32 *window1);
    // Appends the distinct objects of the tiles in m_results, each once.
    template <class T>
    void CollectObjects(CArray<T *> *out) {
        ++m_queryStamp;
        for (Cell *cell : m_results)
            for (Tag *tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
                Entry *entry = EntryOf(tag->m_object);
                if (entry->m_queryStamp == m_queryStamp)
                    continue;
                entry->m_queryStamp = m_queryStamp;
                ArrayAdd(*out, (T *)tag->m_object);
            }
    }

    // Files the object under exactly the tiles its rect covers (clamped to
    // the grid), touching only the tiles that change; a rect outside the
    // partition or of no area unfiles it.
    void Update(void *object, const MathRect &rect);
    void UpdateCircle(void *object, const MathVec2 &centre, float radius);
    void Remove(void *object);

    Entry *EntryOf(void *object) const { return (Entry *)((u8 *)object + m_entryOffset); }
    Cell *GetCell(u32 x, u32 y) const;

    u32 m_created = 0;
    struct {
        u32 x, y;
    } m_dims{};
    float m_tileScale = 0;
    TileRange m_tileLimit{};
    MathRect m_rect{};
    CArrayExact<Cell *> m_cells; // row-major, row 0 at the top
    CPool m_tagPool;
    u32 m_entryOffset = 0;
    CArray<Cell *> m_results{64};
    u32 m_queryStamp = 0;
    u32 m_viewRange = 0;   // QueryNear: tiles about the point
    u32 m_visMipShift = 0; // QueryNear: the visibility mip level of one tile

private:
    void AddTags(void *object, Entry *entry, const TileRange &range);
    void RemoveTags(Entry *entry, const TileRange &range);
};

// Releases the partition's storage; its objects were removed first.
void PartitionClear(CPartition *partition);
