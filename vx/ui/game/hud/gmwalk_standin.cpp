// Stand-ins of movement and core actions (see gmwalk_standin.h).
#include "vx/ui/game/hud/gmwalk_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

u32 s_defaultAction = GM_CORE_ACTION_NONE;

void Note(const char *format, double a = 0, double b = 0, double c = 0) {
    char line[96];
    std::snprintf(line, sizeof(line), format, a, b, c);
    CallTraceNote(line);
}

} // namespace

void GmWalkSetAgent(u32 playerId) {
    Note("GmWalkSetAgent %g", playerId);
}

void GmWalkRegisterKeys(FrameId) {
    CallTraceNote("GmWalkRegisterKeys");
}

u32 GmWalkOnKeyDown(u32 key) {
    Note("GmWalkOnKeyDown %g", key);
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

u32 GmCoreActionGetDefault(u32) {
    return s_defaultAction;
}

void GmCoreActionDo(u32 action, u32 agent, u32 singleClick) {
    Note("GmCoreActionDo %g %g %g", action, agent, singleClick);
}

void GmWalkTestSetDefaultAction(u32 action) {
    s_defaultAction = action;
}
