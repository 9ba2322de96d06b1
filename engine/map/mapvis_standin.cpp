// Stand-in of the map's visibility (see mapvis_standin.h).
#include "engine/map/mapvis_standin.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Answers visibility requests with a uniform bit map, all ones or all zeros according to the
// kind's current setting, and counts the requests.
constexpr u32 WINDOW_WORDS = 13 * 400; // the finest level's rows and words
u32 s_windows[MAP_VIS_KINDS][WINDOW_WORDS];
u32 s_visible[MAP_VIS_KINDS] = {1, 0};
u32 s_requests = 0;

} // namespace

const u32 *MapVisGetLevel(u32 kind, u32 level) {
    ASSERT(kind < MAP_VIS_KINDS);
    ASSERT(level <= 4);
    ++s_requests;
    // Refilled on each request, so a changed setting shows from the next call; the level doesn't
    // alter the contents.
    memset(s_windows[kind], s_visible[kind] ? 0xFF : 0, sizeof(s_windows[kind]));
    return s_windows[kind];
}

void MapVisStandinSet(u32 kind, u32 visible) {
    ASSERT(kind < MAP_VIS_KINDS);
    s_visible[kind] = visible;
}

u32 MapVisStandinGetRequests() {
    return s_requests;
}

void MapVisStandinReset() {
    s_visible[MAP_VIS_NORMAL] = 1;
    s_visible[MAP_VIS_REFLECT] = 0;
    s_requests = 0;
}
