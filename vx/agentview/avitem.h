// The item view: the agent view of an item lying in the world. It shows up
// with a drop sound and a ground marker, may come out of a chest or a dead
// character when that source's animation reaches its moment, may be
// reserved for one player, and goes with a pick-up sound when a character's
// pick-up animation reaches its event. The item client creates and removes
// it through the agent-view API (agentview.h). The module keeps three lists
// between the views: the items to be created hidden because a source will
// reveal them, the items waiting for a gadget's activation, and the items
// waiting for a character's pick-up. Client event thread only.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/model/model.h"
#include "vx/agentview/avtrigger.h"
#include "vx/agentview/avview.h"

// View flags of an item view (AV_FLAG_NO_NEAR_NAME is the base's).
enum : u32 {
    AV_FLAG_ITEM_SHOWN = 0x8000,
    AV_FLAG_ITEM_PICKUP = 0x10000,
};

// The item picked up by the focus character; the payload is the item id
// itself.
constexpr u32 UI_MSG_ITEM_PICKED_UP = 0x100000f4;

// Archive files of the item views: the ground marker and the drop effect,
// whose action point ITEM_POINT_HANG holds the item while it plays.
constexpr u32 ITEM_FILE_MARKER = 23098;
constexpr u32 ITEM_FILE_DROP_EFFECT = 84584;
constexpr u32 ITEM_POINT_HANG = 0x8ebf;
// The resting sequence of an item's model.
constexpr u32 ITEM_SEQ_REST = 0x303e5306;
// The trigger that ends the drop effect.
constexpr u32 ITEM_TRIGGER_DROP_END = 20;
// Filter bit: only items free for the focus character pass.
constexpr u32 AV_FILTER_ITEM_MINE = 0x1000000;

class CItemView : public CAgentView {
public:
    // Shown at once with its drop, or hidden when a source is to reveal it.
    CItemView(u32 agentId, u32 itemId);
    ~CItemView() override;

    void SelectStyle(bool selected, AvSelectStyle *out) override;
    void GetLabels(AvLabel *name, AvLabel *description) override;
    void Update(float seconds) override;
    bool HitTest(const MathVec3 &origin, const MathVec3 &direction, float *distance) override;
    bool AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) override;
    u32 MatchFlags(u32 mask, float *score) override;
    void OnTrigger(IAgentView::CTrigger *trigger) override;

    // Shows a hidden item, out of the drop effect when asked.
    void Reveal(bool withEffect);
    void SetOwner(u32 owner);
    // The proximity name tag is off for items that never show it and for
    // items reserved for someone other than the focus character.
    void RefreshOwnerTag();
    // The item's dye or look changed: a new model.
    void ReloadModel();
    // A character takes the item: the view stays, frozen and unselectable,
    // until the picker's pick-up event.
    void BeginPickUp(u32 picker);

    u32 m_owner = 0;
    u32 m_itemId;
    HModel m_effectModel = nullptr;
    HModel m_markerModel = nullptr;

private:
    void CreateModel();
    // The marker, the drop sound and the owner's tag.
    void ShowDrop();

    // The end of the drop effect while it plays (its only trigger): the view
    // takes it with it when it goes, so that it never reaches a later view
    // of the agent.
    CList<IAgentView::CTrigger> m_triggerList{&IAgentView::CTrigger::m_ownerLink};
};

// A gadget's activation event: the items waiting for it show, out of the
// drop effect.
void AvItemRevealFromGadget(u32 gadgetAgent);
// The views' focus changed: every item's proximity tag follows.
void AvItemFocusChanged();
// Frees the three lists (the agent views stop).
void AvItemShutdown();

// --- Tests only ---------------------------------------------------------------
// The lengths of the spawn-pending, gadget spawn and pick-up lists.
u32 AvItemPendingCount();
u32 AvItemGadgetSpawnCount();
u32 AvItemPickUpCount();
