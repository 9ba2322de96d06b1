// Stand-ins of movement and core actions (see gmwalk_standin.h).
#include "vx/ui/game/hud/gmwalk_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

// Turns each movement call into one line of the call trace and keeps no state. Calls with
// arguments are formatted here, where three doubles go to snprintf whatever the format uses and
// the line is cut to 95 characters; the others note a fixed string.
void Note(const char *format, double a = 0, double b = 0, double c = 0) {
    char line[96];
    std::snprintf(line, sizeof(line), format, a, b, c);
    CallTraceNote(line);
}

} // namespace

void GmWalkSetAgent(u32 playerId) {
    // Integers travel as doubles, so formats need %g, which keeps six significant digits: 4321
    // prints in full, 1234567 as 1.23457e+06.
    Note("GmWalkSetAgent %g", playerId);
}

void GmWalkRegisterKeys(FrameId) {
    CallTraceNote("GmWalkRegisterKeys");
}

u32 GmWalkOnKeyDown(u32 key) {
    Note("GmWalkOnKeyDown %g", key);
    // 0 reports the key command as not taken.
    return 0;
}

void GmWalkOnKeyUp(u32 key) {
    Note("GmWalkOnKeyUp %g", key);
}

void GmWalkStop() {
    CallTraceNote("GmWalkStop");
}

void GmWalkBeginMouseMove(float x, float y) {
    Note("GmWalkBeginMouseMove %g %g", x, y);
}

void GmWalkShutdown() {
    CallTraceNote("GmWalkShutdown");
}

void GmWalkMouseButtonDown() {
    CallTraceNote("GmWalkMouseButtonDown");
}

void GmWalkMouseButtonUp() {
    CallTraceNote("GmWalkMouseButtonUp");
}

void GmWalkMouseButtons(u32 held, u32 down) {
    Note("GmWalkMouseButtons %g %g", held, down);
}

void GmWalkMouseMove(float x, float y) {
    Note("GmWalkMouseMove %g %g", x, y);
}

void GmWalkClickToMove() {
    CallTraceNote("GmWalkClickToMove");
}

void GmWalkMoveToMapPoint(float x, float y) {
    Note("GmWalkMoveToMapPoint %g %g", x, y);
}

void GmWalkMoveToPoint(const CharMapPosition &point) {
    Note("GmWalkMoveToPoint %g %g %g", point.x, point.y, point.plane);
}
