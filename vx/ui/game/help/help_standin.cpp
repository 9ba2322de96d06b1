// Stand-in of the help guide's context (see help_standin.h).
#include "vx/ui/game/help/help_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/types.h"

namespace {

// A flag records whether the context exists, and creating it again before a destroy fails the
// assertion.
bool s_helpGuide;
u32 s_missionEntries;

} // namespace

void HelpGuideCreate() {
    if (s_helpGuide)
        AssertFail("!HelpGuide::s_context", __FILE__, __LINE__);
    s_helpGuide = true;
}

void HelpGuideDestroy() {
    s_helpGuide = false;
}

void HelpGuideInvalidate() {}

bool HelpGuideExists() {
    return s_helpGuide;
}

u32 HelpGuideGetMissionEntry(u32 mapId, u32 mapKind) {
    (void)mapId;
    (void)mapKind;
    CallTraceNote("HelpGuideGetMissionEntry");
    // The first call returns 1; neither destroy nor invalidate resets the count, so a new context
    // continues the numbering.
    return ++s_missionEntries;
}
