// Core actions: the default world action of an agent, doing a world action,
// and the core action button's menu.
#include "vx/ui/game/gmcoreaction.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/charagentpools.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uidropmenu.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/game/hud/gmwalk_standin.h"

namespace {

// Kinds of the agents without a character view (AvGetKind).
constexpr u32 CA_KIND_GADGET = 512, CA_KIND_ITEM = 1024;
// Allegiances: 1..6 are known; 2 and 3 may be attacked, 6 followed; the
// player's enemies (3) are never offered a trade.
constexpr u32 CA_ALLEGIANCE_FIRST = 1, CA_ALLEGIANCE_LAST = 6;
// Allegiance 2 is attacked like 3 but is not excluded from trading; it appears as a bare 2 in the
// tests below.
constexpr u32 CA_ALLEGIANCE_ENEMY = 3, CA_ALLEGIANCE_FOLLOW = 6;
// The weapon test: the item in equipment slot 0 carries this data flag.
constexpr u32 CA_WEAPON_SLOT = 0;
constexpr u32 CA_ITEM_DATA_FLAG_WEAPON = 0x2000000;
// Callout kinds: a target; a dead target; a target the player walks to.
constexpr u32 CA_CALLOUT_TARGET = 10, CA_CALLOUT_DEAD = 0, CA_CALLOUT_INTERACT = 3;
// Menu texts of the world actions 0..5, action 1 for a living character,
// the callout and the disabled line.
constexpr u32 CA_TEXT_WORLD[WORLD_ACTIONS] = {38887, 38891, 38892, 38893, 38894, 38895};
constexpr u32 CA_TEXT_INTERACT_LIVING = 38890, CA_TEXT_CALLOUT = 38888, CA_TEXT_NOTHING = 38889;
// The order in which the menu lists the world actions after the default.
constexpr u32 CA_DISPLAY_ORDER[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// The button's drop menu.
constexpr u32 CA_MENU_STYLES = 0x80;
// The flat looks of the menu button (prepaint elements 1..5) and their
// material.
constexpr u32 CA_LOOK_COLORS[] = {0xFF404040, 0xFF808080, 0x80FFFFFF, 0x808080FF, 0x8080FF80};
constexpr u32 CA_LOOK_MATERIAL_FLAGS = 0x3E0;

bool CoreActionIsDead(u32 agent) {
    return (AvGetCharFlags(agent) & CHAR_STATUS_DEAD) != 0;
}

bool CoreActionOnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// The player may attack: a weapon in hand and nothing carried. Before the
// server has sent the player's inventory there is no weapon.
bool CoreActionWeaponTest() {
    if (!ItemCliHasInventory())
        return false;
    const u32 item = ItemCliGetEquippedItem(ItemCliGetInventoryId(), CA_WEAPON_SLOT, nullptr);
    if (!item)
        return false;
    const ItemData *data = ItemCliGetData(item);
    if (!data || !(data->dataFlags & CA_ITEM_DATA_FLAG_WEAPON))
        return false;
    const u32 controlled = CharCliAgentGetControlled();
    // Without a controlled agent nothing can be carried, so the weapon alone decides.
    return !controlled || !CharCliAgentGetCarried(controlled);
}

// Friends (allegiance 1, 4, 5) are followed outside game maps when their
// class has flag 0x10; otherwise the player talks to them.
bool CoreActionFollowsFriend(u32 agent) {
    // On a game map the answer is no whatever the class flag, so friends there get action 1, not
    // 2.
    return !CoreActionOnGameMap() && AvHasClassFlag10(agent);
}

bool CoreActionHasCharacter(u32 agent) {
    return AvGetCharView(agent) != nullptr;
}

// The world actions that apply to `agent`, as a bit set.
u32 CoreActionWorldActionSet(u32 agent) {
    // Bit n stands for world action n, and bit 1 is in every set built here. Dead characters and
    // unknown allegiances start from it alone; for 2 and 3 the weapon test adds action 0.
    // GmCoreActionGetDefault uses the same tests, so a change to one needs the other changed as
    // well.
    u32 set = 0;
    if (!CoreActionHasCharacter(agent)) {
        const u32 kind = AvGetKind(agent);
        // For example, a gadget gives binary 100010, actions 1 and 5, and an item 1010, actions 1
        // and 3.
        set = kind == CA_KIND_GADGET ? (1u << 1 | 1u << 5) : kind == CA_KIND_ITEM ? (1u << 1 | 1u << 3) : 1u << 1;
        return set;
    }
    const u32 allegiance = AvGetAllegiance(agent);
    if (CoreActionIsDead(agent) || allegiance < CA_ALLEGIANCE_FIRST || allegiance > CA_ALLEGIANCE_LAST)
        set = 1u << 1;
    else if (allegiance == 2 || allegiance == CA_ALLEGIANCE_ENEMY)
        set = CoreActionWeaponTest() ? (1u << 0 | 1u << 1) : 1u << 1;
    else if (allegiance == CA_ALLEGIANCE_FOLLOW)
        set = 1u << 1 | 1u << 2;
    else
        set = CoreActionFollowsFriend(agent) ? (1u << 1 | 1u << 2) : 1u << 1;
    // Trading is added on top and depends on neither life nor weapon: a living player of
    // allegiance 6 ends with actions 1, 2 and 4, a dead one with 1 and 4.
    if (AvGetPlayerId(agent) && allegiance != CA_ALLEGIANCE_ENEMY)
        set |= 1u << 4;
    return set;
}

// The callout of a target: dead or not.
void CoreActionSendTargetCallout(u32 agent) {
    // Flags are asked for only when the agent has data; without data it is called out as a living
    // target.
    const bool dead = AvHasData(agent) && CoreActionIsDead(agent);
    CharCliSendCallout(dead ? CA_CALLOUT_DEAD : CA_CALLOUT_TARGET, agent);
}

void CoreActionWalkTo(u32 agent) {
    AgentPoint position;
    AgentGetPosition(&position, agent);
    GmWalkMoveToPoint({position.position.x, position.position.y, position.plane, 0});
}

// --- The button -------------------------------------------------------------------------

// The menu's button: flat looks.
class GmCoreActionMenuBtn : public UiDropMenuBtn {
public:
    void OnPrepaint(const FrameMsgPrepaint *prepaint, int *handled) {
        const u32 element = prepaint->element;
        // Elements count from 1 and the colours from 0, so element 3 draws CA_LOOK_COLORS[2].
        // Others leave handled at 0 and go to the base control.
        if (element < 1 || element > sizeof(CA_LOOK_COLORS) / sizeof(CA_LOOK_COLORS[0]))
            return;
        if (HGrMaterial fill = GrBuildColorMaterialEx(CA_LOOK_COLORS[element - 1], CA_LOOK_MATERIAL_FLAGS, 0)) {
            FrameAddTexture(m_frameId, prepaint->rect, fill, MathVec2{1, 1}, MathVec2{0, 0}, prepaint->layer,
                            prepaint->model);
            GrMaterialRelease(fill);
        }
        *handled = 1;
    }
};

int GmCoreActionMenuBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The slot must hold an instance before it is fetched; a prepaint without one goes straight to
    // UiCtlInstance, as does an element that OnPrepaint declined.
    if (hdr.msgId == FRAME_MSG_PREPAINT && hdr.param && *hdr.param) {
        int handled = 0;
        UiCtlInstanceGet<GmCoreActionMenuBtn>(hdr)->OnPrepaint((const FrameMsgPrepaint *)msg, &handled);
        if (handled)
            return 1;
    }
    return UiCtlInstance<GmCoreActionMenuBtn>(hdr, msg, out);
}

// The target: an agent, a player's name or two other values; one at a time.
struct CoreActionTarget {
    // OnOwnMessage clears the whole record before it stores a value, which keeps at most one of
    // the four set.
    u32 agentId;
    char16_t decodedName[GM_CORE_ACTION_NAME_CHARS];
    u32 valueA;
    u32 valueB;
};

class GmCoreActionButton : public UiCtlBase {
public:
    void OnCreate(void *) override {
        const UiDropMenuCreate create = {GmCoreActionMenuBtnProc, nullptr};
        FrameCreate(m_frameId, CA_MENU_STYLES, GM_CORE_ACTION_CHILD_MENU, UiDropMenuListProc, (void *)&create,
                    nullptr);
    }
    void OnLayout(const FrameMsgLayout *layout) override {
        if (const FrameId menu = FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU))
            FrameSetRect(menu, {0, 0}, {layout->clientWidth, layout->clientHeight});
    }
    void OnMeasure(const FrameMsgMeasure *msg) override {
        FrameMsgMeasure *m = const_cast<FrameMsgMeasure *>(msg);
        MathVec2 size = {0, 0};
        if (const FrameId menu = FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU))
            FrameMeasure(&size, menu, {m->availWidth, m->availHeight});
        m->size[0] = size.x;
        m->size[1] = size.y;
    }
    void OnNotify(const FrameMsgNotify *notify) override {
        if (notify->childCode != GM_CORE_ACTION_CHILD_MENU)
            return;
        // The entries are built at each fill, not at creation, so they follow the state of the
        // target at that time. A choice comes back with the code that Fill put into the entry.
        if (notify->notifyId == UIDROPMENU_NOTIFY_FILL)
            Fill(notify->childId);
        else if (notify->notifyId == UIDROPMENU_NOTIFY_CHOSEN)
            Run((u32)notify->param1);
    }

    static bool OwnsMessage(u32 msgId) {
        // A range test: the ids that OnOwnMessage switches on must all lie between these two.
        return msgId >= GM_CORE_ACTION_MSG_SET_AGENT && msgId <= GM_CORE_ACTION_MSG_SET_VALUE_B;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
        // Cleared first, so a zero or an empty name leaves the button without a target. The menu
        // is refreshed only when a new target was set.
        m_target = {};
        bool set = false;
        switch (hdr.msgId) {
        case GM_CORE_ACTION_MSG_SET_AGENT: {
            const u32 agent = FrameMsgValue(msg);
            if (agent && !AvValidate(agent))
                AssertFail("AvValidate(agentId)", __FILE__, __LINE__);
            m_target.agentId = agent;
            set = agent != 0;
            break;
        }
        case GM_CORE_ACTION_MSG_SET_NAME: {
            const char16_t *name = (const char16_t *)msg;
            if (name && name[0]) {
                if (!(StrLen(name) < GM_CORE_ACTION_NAME_CHARS))
                    AssertFail("StrLen(decodedName) < arrsize(m_target.decodedName)", __FILE__, __LINE__);
                StrCopy(m_target.decodedName, name, GM_CORE_ACTION_NAME_CHARS);
                set = true;
            }
            break;
        }
        case GM_CORE_ACTION_MSG_SET_VALUE_A:
            m_target.valueA = FrameMsgValue(msg);
            set = m_target.valueA != 0;
            break;
        case GM_CORE_ACTION_MSG_SET_VALUE_B:
            m_target.valueB = FrameMsgValue(msg);
            set = m_target.valueB != 0;
            break;
        }
        if (set)
            if (const FrameId menu = FrameGetChild(m_frameId, GM_CORE_ACTION_CHILD_MENU))
                FrameSendMessage(menu, UIDROPMENU_MSG_REFRESH, nullptr, nullptr);
        return 0;
    }

private:
    // The open list anew; a refresh while the menu is closed has nothing to
    // fill.
    void Fill(FrameId menu) {
        if (!FrameGetChild(menu, UIDROPMENU_CHILD_LIST))
            return;
        // Room for one entry per core action. GmCoreActionListBuild lists an action at most once,
        // so it cannot write past the end.
        u32 actions[CORE_ACTIONS];
        // No agent means no actions, and the list then shows the one disabled line.
        const u32 count = m_target.agentId ? GmCoreActionListBuild(m_target.agentId, actions) : 0;
        for (u32 i = 0; i < count; ++i) {
            const UiDropMenuEntry entry = {actions[i], nullptr, nullptr, nullptr, TextEncodeId(TextOf(actions[i]))};
            FrameSendMessage(menu, UIDROPMENU_MSG_ADD, (void *)&entry, nullptr);
        }
        if (!count) {
            const UiDropMenuEntry entry = {CORE_ACTION_DISABLED, nullptr, nullptr, nullptr,
                                           TextEncodeId(CA_TEXT_NOTHING)};
            FrameSendMessage(menu, UIDROPMENU_MSG_ADD_DISABLED, (void *)&entry, nullptr);
        }
    }
    // Takes the callout or a world action; the subtraction turns the code into an index of
    // CA_TEXT_WORLD. Action 1 has a second text for living characters, matching the split in
    // GmCoreActionDo.
    u32 TextOf(u32 action) const {
        if (action == CORE_ACTION_CALLOUT)
            return CA_TEXT_CALLOUT;
        const u32 world = action - CORE_ACTION_WORLD_FIRST;
        if (world == 1 && CoreActionHasCharacter(m_target.agentId) && !CoreActionIsDead(m_target.agentId))
            return CA_TEXT_INTERACT_LIVING;
        return CA_TEXT_WORLD[world];
    }
    void Run(u32 action) {
        if (!(action < CORE_ACTIONS))
            AssertFail("action < CORE_ACTIONS", __FILE__, __LINE__);
        if (action == CORE_ACTION_CALLOUT) {
            if (m_target.agentId && AvValidate(m_target.agentId))
                CoreActionSendTargetCallout(m_target.agentId);
            return;
        }
        if (action < CORE_ACTION_WORLD_FIRST || action >= CORE_ACTION_WORLD_TERM)
            AssertFail("action is a core action the menu offers", __FILE__, __LINE__);
        // The agent may have left between the menu's opening and the choice.
        if (!AvValidate(m_target.agentId))
            return;
        // The 0 says this was no single click, so a held callout key counts.
        GmCoreActionDo(action - CORE_ACTION_WORLD_FIRST, m_target.agentId, 0);
    }

    CoreActionTarget m_target;
};

} // namespace

u32 GmCoreActionGetDefault(u32 agent) {
    // An agent that left between the click and the question has none.
    if (!AvValidate(agent))
        return GM_CORE_ACTION_NONE;
    // Kinds other than gadget and item have no default, although action 1 is in their set.
    if (!CoreActionHasCharacter(agent)) {
        const u32 kind = AvGetKind(agent);
        return kind == CA_KIND_GADGET ? 5u : kind == CA_KIND_ITEM ? 3u : (u32)GM_CORE_ACTION_NONE;
    }
    // Death is tested before allegiance, so a dead enemy is walked to and not attacked.
    if (CoreActionIsDead(agent))
        return 1;
    const u32 allegiance = AvGetAllegiance(agent);
    // A living character of unknown allegiance has no default, and the menu then lists action 1 in
    // its usual place.
    if (allegiance < CA_ALLEGIANCE_FIRST || allegiance > CA_ALLEGIANCE_LAST)
        return GM_CORE_ACTION_NONE;
    if (allegiance == 2 || allegiance == CA_ALLEGIANCE_ENEMY)
        return CoreActionWeaponTest() ? 0 : 1;
    if (allegiance == CA_ALLEGIANCE_FOLLOW)
        return 2;
    return CoreActionFollowsFriend(agent) ? 2 : 1;
}

void GmCoreActionDo(u32 action, u32 agent, u32 singleClick) {
    if (!(action < WORLD_ACTIONS))
        AssertFail("action < WORLD_ACTIONS", __FILE__, __LINE__);
    // A world action on an agent that is gone does nothing.
    if (!AvValidate(agent))
        return;
    // 1 only when the callout key is held and this was not a single click. Actions 0, 2, 3 and 5
    // pass it on with their call, action 1 sends the callout itself and action 4 makes none.
    const u32 callout = !singleClick && GmIsCalloutKeyHeld() ? 1 : 0;
    switch (action) {
    case 0:
        // A nonzero result ends the action. Otherwise an agent that is the automatic but not the
        // manual target becomes the manual one.
        if (CharCliSend45(agent, callout))
            return;
        if (AvSelectGetAutoTarget() == agent && AvSelectGetManualTarget() != agent)
            AvSelectSetManualTarget(agent);
        return;
    case 1:
        // An agent without a character, or a dead one, is walked to; CharCliSend58 is for living
        // characters. The callout follows in either case, since neither call takes it.
        if (!CoreActionHasCharacter(agent) || CoreActionIsDead(agent)) {
            CoreActionWalkTo(agent);
        } else {
            CharCliSend58(agent);
        }
        if (callout)
            CharCliSendCallout(CA_CALLOUT_INTERACT, agent);
        return;
    case 2:
        CharCliSend64(agent, callout);
        return;
    case 3:
        CharCliSend70(agent, callout);
        return;
    case 4: {
        u32 target = agent;
        // The payload points to a local variable, so it is valid only during the broadcast.
        FrameBroadcast(UI_MSG_TRADE_REQUEST, &target, nullptr);
        return;
    }
    case 5:
        CharCliSend88(agent, callout);
        return;
    }
}

u32 GmCoreActionListBuild(u32 agent, u32 *actions) {
    ASSERT(actions);
    // An observer or a missing agent gets an empty list, without even the callout.
    if (!agent || !AvValidate(agent) || MissionCliIsObserver())
        return 0;
    u32 count = 0;
    const u32 controlled = CharCliAgentGetControlled();
    // No world actions on the player's own agent or while the player's agent is dead; the callout
    // is still listed. With no controlled agent at all the world actions stay.
    if (agent != controlled && !(controlled && AvValidate(controlled) && CoreActionIsDead(controlled))) {
        u32 set = CoreActionWorldActionSet(agent);
        const u32 first = GmCoreActionGetDefault(agent);
        // The bound is tested before the shift, since shifting by the type's width or more is
        // undefined.
        if (first < WORLD_ACTIONS && (set & (1u << first))) {
            actions[count++] = CORE_ACTION_WORLD_FIRST + first;
            // The default is taken out of the set so that the loop does not list it twice.
            set &= ~(1u << first);
        }
        // Example: a living player of allegiance 6 has the set 1, 2 and 4 with default 2. The
        // default comes first, then the display order gives 1 and 4, and the callout closes the
        // list: 2, 1, 4, callout.
        for (u32 index = 0; index < WORLD_ACTIONS; ++index) {
            const u32 action = CA_DISPLAY_ORDER[index];
            if (!(set & (1u << action)))
                continue;
            if (!(action < (CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST)))
                AssertFail("action < (CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST)", __FILE__, __LINE__);
            actions[count++] = CORE_ACTION_WORLD_FIRST + action;
        }
    }
    // Last in every list that is not empty, so the count returned from here is at least 1.
    actions[count++] = CORE_ACTION_CALLOUT;
    return count;
}

int GmCoreActionButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<GmCoreActionButton>(hdr, msg, out);
}
