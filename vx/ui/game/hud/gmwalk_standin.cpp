// Stand-ins of the core actions (see gmwalk_standin.h).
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

u32 GmCoreActionGetDefault(u32) {
    return s_defaultAction;
}

void GmCoreActionDo(u32 action, u32 agent, u32 singleClick) {
    Note("GmCoreActionDo %g %g %g", action, agent, singleClick);
}

void GmWalkTestSetDefaultAction(u32 action) {
    s_defaultAction = action;
}
