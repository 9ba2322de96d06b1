// Item moves of the game's windows (see gmitem.h).
#include "vx/ui/game/inventory/gmitem.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/ui/ui.h"

bool GmItemGiveToAgent(u32 itemId, u32 agentId) {
    if (!itemId)
        AssertFail("sourceItemId", __FILE__, __LINE__);
    if (!agentId)
        AssertFail("targetAgentId", __FILE__, __LINE__);
    const bool controlled = agentId == CharCliAgentGetControlled();
    if (!controlled && !CharCliFindHero(agentId)) {
        LogMsg(2, "GmItemGiveToAgent: agent %u is neither the player's character nor a hero; item %u not given",
               agentId, itemId);
        return false;
    }
    if (HSound played = UiSoundPlay(GM_ITEM_GIVE_SOUND, 0))
        HandleRelease(played);
    if (controlled)
        CharCliSend55(itemId);
    else
        CharCliSend56(agentId, itemId); // {hero agent, item}
    return true;
}
