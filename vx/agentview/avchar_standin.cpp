// Stand-in of the character view forwarders (see avchar_standin.h).
#include "vx/agentview/avchar_standin.h"

#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "vx/agentview/avchardata_standin.h"

namespace {

void NoteView(const char *name, u32 agent) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u", name, agent);
    CallTraceNote(text);
}

void NoteView(const char *name, u32 agent, u32 a) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %#x", name, agent, a);
    CallTraceNote(text);
}

void NoteView(const char *name, u32 agent, u32 a, u32 b) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %#x %u", name, agent, a, b);
    CallTraceNote(text);
}

} // namespace

void AvSetProfessions(u32 agent, u32 primary, u32 secondary) {
    NoteView("AvSetProfessions", agent, primary, secondary);
    if (IAgentView::CCharData *data = AvCharDataGet(agent)) {
        data->profession[0] = primary;
        data->profession[1] = secondary;
    }
}

void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary) {
    ASSERT(primary && secondary);
    const IAgentView::CCharData *data = AvCharDataGet(agent);
    *primary = data ? data->profession[0] : 0;
    *secondary = data ? data->profession[1] : 0;
}

void AvCharTransform(u32 agent, u32 classValue) {
    NoteView("AvCharTransform", agent, classValue);
}

void AvCharUntransform(u32 agent) {
    NoteView("AvCharUntransform", agent);
}

void AvCharEffect8(u32 agent, u32 allegiance) {
    NoteView("AvCharEffect8", agent, allegiance);
}

void AvResetCharData(u32 agent) {
    NoteView("AvResetCharData", agent);
    if (IAgentView::CCharData *data = AvCharDataGet(agent))
        AvCharDataSetUnknown(data);
}
