// Stand-in of the guild client's emblem records: a short table set by tests.
#include "vx/comm/guildcli_standin.h"

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"

namespace {

struct Entry {
    u32 guildId;
    GuildEmblem emblem;
};
CArray<Entry> s_emblems;

} // namespace

const GuildEmblem *GuildCliGetGuildEmblem(u32 guildId) {
    CallTraceNote("GuildCliGetGuildEmblem");
    for (const Entry &e : s_emblems)
        if (e.guildId == guildId)
            return &e.emblem;
    return nullptr;
}

void GuildStandinSetEmblem(u32 guildId, const GuildEmblem *emblem) {
    for (u32 i = 0; i < s_emblems.Count(); ++i)
        if (s_emblems[i].guildId == guildId) {
            if (emblem)
                s_emblems[i].emblem = *emblem;
            else
                ArrayRemoveOrdered(s_emblems, i);
            return;
        }
    if (emblem)
        ArrayAdd(s_emblems, Entry{guildId, *emblem});
}

void GuildStandinReset() {
    ArrayClear(s_emblems);
}
