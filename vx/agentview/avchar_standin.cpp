// Stand-in of the character view forwarders (see avchar_standin.h).
#include "vx/agentview/avchar_standin.h"

#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"

namespace {

// snprintf cuts a text that does not fit the 80 characters and still terminates it, so a long name
// loses its tail and cannot overrun the buffer.
void NoteView(const char *name, u32 agent) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u", name, agent);
    CallTraceNote(text);
}

// The value is written in hex with its prefix: agent 7 with value 26 gives "<name> 7 0x1a". A
// value of zero prints as a plain 0, without the prefix.
void NoteView(const char *name, u32 agent, u32 a) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %#x", name, agent, a);
    CallTraceNote(text);
}

// The first value is in hex and the second in decimal, so professions 10 and 3 of agent 7 read
// "AvSetProfessions 7 0xa 3".
void NoteView(const char *name, u32 agent, u32 a, u32 b) {
    char text[80];
    std::snprintf(text, sizeof(text), "%s %u %#x %u", name, agent, a, b);
    CallTraceNote(text);
}

// Agent id 0 names no character: a server's message that carries it is
// logged and changes nothing.
bool Named(const char *name, u32 agent) {
    if (agent)
        return true;
    LogMsg(2, "%s (agent 0): No agent", name);
    return false;
}

// The views and the cache keep energy and health only.
bool KnownStat(const char *name, u32 agent, u32 stat) {
    // The comparison is unsigned, so a negative number that arrived as a u32 is refused as well.
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsg(2, "%s (agent %u, stat %u): No such stat", name, agent, stat);
    return false;
}

// Level and team colour are bytes of the character data.
bool Byte(const char *name, u32 agent, u32 value) {
    // The callers test here before they cast to u8. Without the test a value of 256 would be
    // stored as 0.
    if (value <= 0xFF)
        return true;
    LogMsg(2, "%s (agent %u, %u): Value out of range", name, agent, value);
    return false;
}

} // namespace

// Either the view or the cache is told, not both: the view's operation writes the cached level
// itself, so a second write here would be redundant.
void AvCharSetLevel(u32 agent, u32 level) {
    if (!Byte("AvCharSetLevel", agent, level))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->SetLevel((u8)level);
    else
        AvCharDataSetLevel(agent, (u8)level);
}

// With a view the level goes through EffectLevel, which shows the change as an effect. Without one
// there is nothing to show, and the result is the same cache write as in AvCharSetLevel.
void AvCharEffect6(u32 agent, u32 level) {
    if (!Byte("AvCharEffect6", agent, level))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectLevel(level);
    else
        AvCharDataSetLevel(agent, (u8)level);
}

// The checks run from left to right and stop at the first failure, so a message with agent 0 and a
// bad stat logs one line only.
void AvCharSetStatFraction(u32 agent, u32 stat, float fraction) {
    if (!Named("AvCharSetStatFraction", agent) || !KnownStat("AvCharSetStatFraction", agent, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->SetStatCurrent(stat, fraction);
    else
        AvCharDataSetStatCurrent(agent, stat, fraction);
}

// The skill matters to the view alone. The cache path drops it and keeps the source, the amount
// and the flags.
void AvCharEffect2(u32 agent, u32 source, float amount, u32 skill, u32 flags) {
    if (!Named("AvCharEffect2", agent))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectDamage(source, amount, skill, flags);
    else
        AvCharDataAddHealth(agent, source, amount, flags);
}

// Mind the order of the numbers: source comes before stat here, and both targets take them in that
// same order. The skill is again passed to the view only.
void AvCharEffect11(u32 agent, u32 source, u32 stat, float amount, u32 skill, u32 flags) {
    if (!Named("AvCharEffect11", agent) || !KnownStat("AvCharEffect11", agent, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectStat(source, stat, amount, skill, flags);
    else
        AvCharDataAddStat(agent, source, stat, amount, flags);
}

void AvCharEffect12(u32 agent, u32 stat, float limit, float rate) {
    if (!Named("AvCharEffect12", agent) || !KnownStat("AvCharEffect12", agent, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectStatLimit(stat, limit, rate);
    else
        AvCharDataSetStatLimit(agent, stat, limit, rate);
}

void AvCharEffect14(u32 agent, u32 stat, u32 maximum) {
    if (!Named("AvCharEffect14", agent) || !KnownStat("AvCharEffect14", agent, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectStatMax(stat, maximum);
    else
        AvCharDataSetStatMax(agent, stat, maximum);
}

void AvCharEffect15(u32 agent, u32 stat, float rate) {
    if (!Named("AvCharEffect15", agent) || !KnownStat("AvCharEffect15", agent, stat))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectStatRate(stat, rate);
    else
        AvCharDataSetStatRate(agent, stat, rate);
}

void AvCharEffect16(u32 agent, u32 stat, float amount) {
    if (!Named("AvCharEffect16", agent))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectEnergy(stat, amount);
    else
        AvCharDataAddEnergy(agent, stat, amount);
}

void AvCharEffect17(u32 agent, u32 status) {
    if (!Named("AvCharEffect17", agent))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectStatus(status);
    else
        AvCharDataSetStatus(agent, status, true);
}

void AvCharEffect18(u32 agent, u32 status) {
    if (!Named("AvCharEffect18", agent))
        return;
    if (CCharView *view = ManagerFindCharAgent(agent))
        view->EffectChangeStatus(status);
    else
        AvCharDataChangeStatus(agent, status, true);
}

void AvCharSetTeamColour(u32 agent, u32 colour) {
    if (!Named("AvCharSetTeamColour", agent) || !Byte("AvCharSetTeamColour", agent, colour))
        return;
    // The view's tint in the new colour is the character model's, still a
    // stand-in.
    if (ManagerFindCharAgent(agent))
        NoteView("AvCharSetTeamColour", agent, colour);
    // This stands outside the test for a view because the view is not handed the colour above. The
    // cache write is needed with and without a view.
    AvCharDataSetTeamColour(agent, (u8)colour);
}

void AvSetProfessions(u32 agent, u32 primary, u32 secondary) {
    // The trace takes the values as they were passed, before the casts below narrow them to bytes.
    NoteView("AvSetProfessions", agent, primary, secondary);
    AvCharDataSetProfessions(agent, (u8)primary, (u8)secondary);
}

void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary) {
    // Both results are required and both are written on each call; index 0 of the cached data is
    // the primary profession, index 1 the secondary.
    ASSERT(primary && secondary);
    *primary = AvCharDataGetProfession(agent, 0);
    *secondary = AvCharDataGetProfession(agent, 1);
}

// The call leaves a note and touches no cached data, so AvGetProfessions answers the same before
// and after it.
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
