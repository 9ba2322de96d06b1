// Stand-in of the gadget client's lookups until it is built: no agent is a
// known gadget unless a test sets its type row.
#pragma once

#include "base/rtl/types.h"

// A gadget's type row: its model file, its flag word (bits 0x2 and 0x4 make
// it selectable) and its scale in percent (from an 8-bit field).
struct GadgetData {
    u32 modelFileId;
    u32 flags;
    u32 scale;
};

// The gadget's type row, or null when the agent is no known gadget.
const GadgetData *GadgetCliGetData(u32 agent);
// The gadget's coded name, or null.
const char16_t *GadgetCliGetName(u32 agent);

// --- Tests only ----------------------------------------------------------------
// The type row and coded name (kept by pointer) of a gadget agent.
void GadgetStandinSet(u32 agent, const GadgetData &data, const char16_t *name);
void GadgetStandinReset();
