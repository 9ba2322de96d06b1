// Stand-in of the gadget client's lookups.
#include "vx/item/gadgetcli_standin.h"

#include "base/rtl/array.h"

namespace {

struct Gadget {
    u32 agent;
    GadgetData data;
    const char16_t *name;
};
CArray<Gadget> s_gadgets;

// Searches in array order and stops at the first match. Agent 0 never matches, even if a row was
// set for it.
const Gadget *FindGadget(u32 agent) {
    for (const Gadget &g : s_gadgets)
        if (agent && g.agent == agent)
            return &g;
    return nullptr;
}

} // namespace

// The pointer leads into s_gadgets, so don't keep it across GadgetStandinSet or
// GadgetStandinReset.
const GadgetData *GadgetCliGetData(u32 agent) {
    const Gadget *g = FindGadget(agent);
    return g ? &g->data : nullptr;
}

const char16_t *GadgetCliGetName(u32 agent) {
    const Gadget *g = FindGadget(agent);
    return g ? g->name : nullptr;
}

void GadgetStandinSet(u32 agent, const GadgetData &data, const char16_t *name) {
    ArrayAdd(s_gadgets, Gadget{agent, data, name});
}

void GadgetStandinReset() {
    ArrayClear(s_gadgets);
}
