// Stand-in of the composite character models' item slots.
#include "vx/composite/compositechar_standin.h"

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"

namespace {

// Keeps per slot the item and dye last set, plus one running count of settings for the whole
// composite. Everything starts at 0, so a slot never set reads as item 0.
class CCompositeStandin : public CRefObject {
public:
    u32 m_items[ITEM_EQUIP_SLOTS] = {};
    u32 m_dyes[ITEM_EQUIP_SLOTS] = {};
    u32 m_sets = 0;
};

// Turns a handle into its object under COMPOSITE_KEY, the same key CompositeStandinCreate
// registers with. A handle that finds nothing ends in the assertion.
CCompositeStandin *Find(HComposite composite) {
    CCompositeStandin *object = static_cast<CCompositeStandin *>(HandleFind(composite, COMPOSITE_KEY));
    if (!object)
        AssertFail("composite", __FILE__, __LINE__);
    return object;
}

void CheckSlot(u32 slot) {
    if (slot >= ITEM_EQUIP_SLOTS)
        AssertFail("equipSlot < ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
}

} // namespace

// Counts every call, even one that repeats the item and dye already there, so tests can tell a
// repeated setting from none.
void CompositeSetSlotItem(HComposite composite, u32 slot, u32 itemId, u32 dye) {
    CallTraceNote("CompositeSetSlotItem");
    CCompositeStandin *object = Find(composite);
    CheckSlot(slot);
    object->m_items[slot] = itemId;
    object->m_dyes[slot] = dye;
    ++object->m_sets;
}

u32 CompositeGetSlotItem(HComposite composite, u32 slot) {
    CCompositeStandin *object = Find(composite);
    CheckSlot(slot);
    return object->m_items[slot];
}

HComposite CompositeStandinCreate() {
    return (HComposite)HandleCreate(new CCompositeStandin, "HCompositePlayer", COMPOSITE_KEY, nullptr, nullptr);
}

u32 CompositeStandinGetSlotDye(HComposite composite, u32 slot) {
    CheckSlot(slot);
    return Find(composite)->m_dyes[slot];
}

u32 CompositeStandinGetSetCount(HComposite composite) {
    return Find(composite)->m_sets;
}
