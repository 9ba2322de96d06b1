// Stand-in of the gadget and item views until they are built: a view of the
// agent's kind without a model, placed and picked by its default bounds.
#pragma once

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "vx/agentview/avview.h"

class CGadgetView : public CAgentView {
public:
    CGadgetView(u32 agentId, u32 gadgetId) : CAgentView(agentId, AV_KIND_GADGET), m_gadgetId(gadgetId) {}
    bool AnimateAndCollect(bool, float, CArray<HGrModel> *) override { return false; }

    u32 m_gadgetId;
};

class CItemView : public CAgentView {
public:
    CItemView(u32 agentId, u32 itemId) : CAgentView(agentId, AV_KIND_ITEM), m_itemId(itemId) {}
    bool AnimateAndCollect(bool, float, CArray<HGrModel> *) override { return false; }
    // The item dropped by a character shows once its owner has died; the
    // reveal is noted in the call trace as "CItemView::Reveal <agent> <drop
    // effect>".
    void Reveal(bool dropEffect) {
        char text[64];
        std::snprintf(text, sizeof(text), "CItemView::Reveal %u %u", m_agentId, dropEffect ? 1u : 0u);
        CallTraceNote(text);
    }

    u32 m_itemId;
};
