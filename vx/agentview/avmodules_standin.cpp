// Stand-ins of the agent-view modules not built yet (see avmodules_standin.h).
#include "vx/agentview/avmodules_standin.h"

#include <cstdio>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/mem.h"

namespace {

// Keeps what the mannequin calls were told in a table of 64 records, so that tests can read it
// back, and notes the accepted Set, Clear and Place calls in the call trace. Dressing and placing
// fill separate parts of a record and may come in either order. The other hooks do nothing.
AvMannequinStandin s_mannequins[AV_MANNEQUIN_MAX];

} // namespace

void AvFlagShutdown() {}
void AvItemPendingShutdown() {}
void AvGadgetItemListShutdown() {}

void AvMannequinShutdown() {
    // All bytes zero is the empty record: not dressed, not placed.
    MemZero(s_mannequins, sizeof(s_mannequins));
}

void AvMannequinCollect(CArray<HGrModel> *) {}

void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 itemIds[], const u32 colours[],
                    const u32 colourBytes[]) {
    if (!(index < AV_MANNEQUIN_MAX))
        AssertFail("index < 64", __FILE__, __LINE__);
    AvMannequinStandin &m = s_mannequins[index];
    m.dressed = true;
    m.appearance = appearance;
    m.count = count;
    // Keeps at most eight items but the full count: of 10 items the first 8 are stored and count
    // stays 10; with 3, slots 3..7 become 0, so nothing of an earlier dressing remains.
    for (u32 i = 0; i < AV_MANNEQUIN_STANDIN_ITEMS; ++i) {
        const bool given = i < count;
        m.items[i] = given ? itemIds[i] : 0;
        m.colours[i] = given ? colours[i] : 0;
        m.colourBytes[i] = given ? colourBytes[i] : 0;
    }
    char text[80];
    std::snprintf(text, sizeof(text), "AvMannequinSet %u %u %u", index, appearance, count);
    CallTraceNote(text);
}

void AvMannequinClear(u32 index) {
    // Unlike Set and Place, an index out of range is ignored here, without a trace note.
    if (index >= AV_MANNEQUIN_MAX)
        return;
    // The appearance, items and place stay readable.
    s_mannequins[index].dressed = false;
    char text[80];
    std::snprintf(text, sizeof(text), "AvMannequinClear %u", index);
    CallTraceNote(text);
}

void AvMannequinPlace(u32 index, const float position[3], const float facing[2]) {
    if (!(index < AV_MANNEQUIN_MAX))
        AssertFail("index < 64", __FILE__, __LINE__);
    AvMannequinStandin &m = s_mannequins[index];
    m.placed = true;
    for (u32 i = 0; i < 3; ++i)
        m.position[i] = position[i];
    m.facing[0] = facing[0];
    m.facing[1] = facing[1];
    char text[80];
    // %g keeps six significant digits, so 1234.5678 is traced as 1234.57; the facing is stored but
    // not traced.
    std::snprintf(text, sizeof(text), "AvMannequinPlace %u %g %g %g", index, (double)position[0],
                  (double)position[1], (double)position[2]);
    CallTraceNote(text);
}

const AvMannequinStandin *AvMannequinStandinGet(u32 index) {
    if (!(index < AV_MANNEQUIN_MAX))
        AssertFail("index < AV_MANNEQUIN_MAX", __FILE__, __LINE__);
    return &s_mannequins[index];
}
