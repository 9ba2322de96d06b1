// The obstacle grid of a converted Path chunk: the ground cover's plants,
// each a circle, listed in the 1024-unit cells they come near, in the order
// the ground cover hands them out.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace {

// How far beyond its radius a circle is listed: a mover of up to this
// radius meets the circle only in cells that list it.
constexpr float OBSTACLE_MARGIN = 100.0f;
// The stored form's limits: a u8 count per cell, u16 circle indices.
constexpr u32 OBSTACLES_PER_CELL = 255;
constexpr u32 OBSTACLES_PER_GRID = 65535;

template <class T>
void PutObstacleValue(CArray<u8> *out, T value) {
    ArrayAddRange(*out, (const u8 *)&value, sizeof(T));
}

u32 SmallerCount(u32 a, u32 b) {
    return a < b ? a : b;
}

struct ObstacleCellList {
    Obstacle *head, *tail;
    u32 count;
};

} // namespace

void PathBuildObstacleGrid(const MathRect &mapRect, u32 count, const IZones::PlacementInfo *placements,
                           CArray<u8> *out) {
    ASSERT(out && (placements || !count));
    constexpr float PER_CELL = 1.0f / OBSTACLE_CELL;
    const u32 columns = (u32)std::ceil((mapRect.x1 - mapRect.x0) / OBSTACLE_CELL);
    const u32 rows = (u32)std::ceil((mapRect.y1 - mapRect.y0) / OBSTACLE_CELL);
    CArray<ObstacleCellList> cells(64);
    ArraySetCount(cells, columns * rows);
    for (ObstacleCellList &cell : cells)
        cell = {nullptr, nullptr, 0};
    CPool pool;
    u32 total = 0, fullCells = 0, overGrid = 0, badRadii = 0;
    for (u32 i = 0; i < count; ++i) {
        const IZones::PlacementInfo &p = placements[i];
        const float x = p.position.x, y = p.position.y, radius = p.radius;
        if (radius == 0.0f)
            continue;
        if (!(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(x) || !std::isfinite(y)) {
            ++badRadii;
            continue;
        }
        const float reach = radius + OBSTACLE_MARGIN;
        const MathRect box = {std::fmax(x - reach, mapRect.x0), std::fmax(y - reach, mapRect.y0),
                              std::fmin(x + reach, mapRect.x1), std::fmin(y + reach, mapRect.y1)};
        // A plant whose reach lies wholly outside the map, or touches it only
        // along an edge, is in no cell.
        if (!MathRectIsValid(box) || box.x0 == box.x1 || box.y0 == box.y1)
            continue;
        const u32 c0 = (u32)std::floor((box.x0 - mapRect.x0) * PER_CELL);
        const u32 c1 = SmallerCount((u32)std::ceil((box.x1 - mapRect.x0) * PER_CELL), columns);
        const u32 r0 = (u32)std::floor((mapRect.y1 - box.y1) * PER_CELL);
        const u32 r1 = SmallerCount((u32)std::ceil((mapRect.y1 - box.y0) * PER_CELL), rows);
        for (u32 row = r0; row < r1; ++row) {
            for (u32 column = c0; column < c1; ++column) {
                ObstacleCellList &cell = cells[row * columns + column];
                if (cell.count == OBSTACLES_PER_CELL) {
                    if (++cell.count == OBSTACLES_PER_CELL + 1)
                        ++fullCells;
                    continue;
                }
                if (cell.count > OBSTACLES_PER_CELL)
                    continue;
                if (total == OBSTACLES_PER_GRID) {
                    ++overGrid;
                    continue;
                }
                Obstacle *o = (Obstacle *)pool.PoolAlloc(sizeof(Obstacle), "IPath::IBuild::Obstacle");
                *o = {x, y, radius, nullptr};
                if (cell.tail)
                    cell.tail->next = o;
                else
                    cell.head = o;
                cell.tail = o;
                ++cell.count;
                ++total;
            }
        }
    }
    if (badRadii)
        LogMsg(1, "Path obstacles: %u ground-cover plants with a negative or invalid radius or position left out",
               badRadii);
    if (fullCells)
        LogMsg(1, "Path obstacles: %u cells reach more than %u plants and keep their first %u", fullCells,
               OBSTACLES_PER_CELL, OBSTACLES_PER_CELL);
    if (overGrid)
        LogMsg(1, "Path obstacles: %u plant listings beyond the grid's %u circles left out", overGrid,
               OBSTACLES_PER_GRID);

    PutObstacleValue(out, (u16)columns);
    PutObstacleValue(out, (u16)rows);
    PutObstacleValue(out, (u16)total);
    u32 first = 0;
    for (const ObstacleCellList &cell : cells) {
        const u32 kept = SmallerCount(cell.count, OBSTACLES_PER_CELL);
        PutObstacleValue(out, (u8)kept);
        PutObstacleValue(out, (u16)first);
        first += kept;
    }
    for (const ObstacleCellList &cell : cells) {
        for (Obstacle *o = cell.head; o;) {
            Obstacle *next = o->next;
            PutObstacleValue(out, o->x);
            PutObstacleValue(out, o->y);
            PutObstacleValue(out, o->radius);
            pool.PoolFree(o);
            o = next;
        }
    }
}
