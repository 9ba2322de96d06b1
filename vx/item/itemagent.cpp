// Items lying in the world: agents of the item definition, bound to the
// item record of their id, with the item's agent view.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "vx/agentview/agentview.h"
#include "vx/item/itemcli.h"

using ItemClient::CItem;

namespace {

// What binds an agent to its item.
struct ItemAgentBinding {
    u32 agentId; // 0 until the create event
    u32 itemId;
};

} // namespace

void ItemAgentProc(const AgentNotification *notification) {
    ItemAgentBinding *binding = (ItemAgentBinding *)notification->targetClassData;
    if (!binding)
        return;
    ItemCliContext *context = ItemCliGetContext();
    if (notification->code == NOTIFY_CREATE) {
        binding->agentId = notification->targetAgent;
        CItem *item = context->itemTable.Get(binding->itemId);
        if (!item) {
            // The server announced the agent of an item it never described.
            LOG_MSG_ONCE(2, "Item agent %u: item %u unknown; no view", binding->agentId, binding->itemId);
            return;
        }
        item->agentId = binding->agentId;
        AvCreateItemView(binding->agentId, binding->itemId);
        if (item->IsAssigned()) {
            ItemAssignment *ptr = ItemAssignmentFind(binding->itemId);
            if (!ptr)
                AssertFail("ptr", __FILE__, __LINE__);
            AvItemSetAssignment(binding->agentId, ptr->value);
        }
    } else if (notification->code == NOTIFY_DESTROY) {
        CItem *item = context->itemTable.Get(binding->itemId);
        if (item && item->agentId == binding->agentId)
            item->agentId = 0;
        AvItemRemove(binding->agentId);
        MEM_FREE(binding);
    }
}

void ItemAgentFactory(u32 agent, u32 itemId, u32 serverData, AgentNotifyFunc *notifyFunc, void **classData,
                      float *, u32 *) {
    // Item agents carry no server data; data sent all the same is left unused.
    if (serverData)
        LOG_MSG_ONCE(2, "Item agent %u carries server data %u; ignored", agent, serverData);
    ItemAgentBinding *binding = (ItemAgentBinding *)MEM_ALLOC(sizeof(ItemAgentBinding), 0);
    binding->agentId = 0;
    binding->itemId = itemId;
    *notifyFunc = ItemAgentProc;
    *classData = binding;
}

void ItemAgentRegister() {
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentRegisterDef(VX_AGENTDEF_ITEM, ItemAgentFactory);
}
