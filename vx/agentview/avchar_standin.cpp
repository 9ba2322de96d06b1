// Stand-in of the character view forwarders (see avchar_standin.h).
#include "vx/agentview/avchar_standin.h"

#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "vx/agentview/avchardata.h"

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
    AvCharDataSetProfessions(agent, (u8)primary, (u8)secondary);
}

void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary) {
    ASSERT(primary && secondary);
    *primary = AvCharDataGetProfession(agent, 0);
    *secondary = AvCharDataGetProfession(agent, 1);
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
    AvCharDataReset(agent);
}
