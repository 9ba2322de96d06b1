// The map's position record: what path, altitude and walkability queries
// take and return and what agents carry.
#pragma once

#include "base/rtl/types.h"

// A position on the map: plane 0 is the ground, any other plane the path
// plane of a prop surface. The cell word is the path planner's (the
// trapezoid it located the point in, numbered from 1; 0 none); callers pass
// it through.
struct MapPoint {
    float x, y;
    u32 plane;
    u32 cell;
};
