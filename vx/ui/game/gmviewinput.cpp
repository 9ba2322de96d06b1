// The game view's input (see gmviewinput.h).
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/gmviewmsg.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/event/event.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerelation.h"
#include "engine/map/map.h"
#include "engine/map/mapvis.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/chat/chatedit.h"
#include "vx/comm/commcli.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemrequest.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmcoreaction.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmcamctl.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmstartmenu.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/game/gmstartmenuicon.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/hud/gmdev_standin.h"
#include "vx/ui/game/hud/gmviewmsg_standin.h"
#include "vx/ui/game/gmwalk.h"
#include "vx/ui/game/window/gmherocommander.h"
#include "vx/ui/uigame.h"

namespace {

// The controlled character's status bit that takes its actions away.
constexpr u32 CHAR_STATUS_NO_ACTIONS = 0x10;
// Allegiances of allied characters, which a single click only selects.
constexpr u32 ALLIED_ALLEGIANCES = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5);
// The one value from 1 to 5 that ALLIED_ALLEGIANCES leaves out. GmViewCanTradeWith refuses an
// agent of this allegiance.
constexpr u32 ALLEGIANCE_FOE = 3;
// World actions: the primary one, and those that only a full request keeps.
constexpr u32 ACTION_PRIMARY = 1;
// GmViewSelect counts this action towards the click hint. A primary-only request has turned it
// into ACTION_PRIMARY by then, so key 204 does not add to the count.
constexpr u32 ACTION_MOVE = 0;
// Callout kinds: a character with data that cannot act, any other target.
constexpr u32 CALLOUT_DEAD = 0;
constexpr u32 CALLOUT_TARGET = 10;

// Clicks that did nothing on the maps where the player is taught to click:
// at the fifth within the counter's fall the hint is queued.
constexpr u32 HINT_MAP_TYPE_A = 7;
constexpr u32 HINT_MAP_TYPE_B = 11;
constexpr u32 HINT_MAP_FLAG_NO_HINT = 0x40000;
// A float because it is compared with a counter that falls by fractions between clicks.
constexpr float HINT_CLICKS = 5;
// The hint queued: its id, text, value, time shown and kind.
constexpr u32 CLICK_HINT_ID = 0x10000000;
constexpr u32 CLICK_HINT_TEXT = 2243;
constexpr u32 CLICK_HINT_MS = 15000;
constexpr u32 CLICK_HINT_KIND = 18;

// Rises by one in InputNoteIdleClick and falls by one for each second given to GmViewInputTick,
// down to 0. Clicks 0.1 s apart leave it at 1, 1.9, 2.8, 3.7, 4.6 and 5.5, so the sixth of them
// reaches HINT_CLICKS; only clicks with no tick between them get there at the fifth.
float s_clickHints;
// The developer's post-processing preset: -1 for none.
i32 s_devPreset = -1;
// The start point of the map the developer walked to last: -1 for none;
// the start points of this type are stepped through.
i32 s_devStartPoint = -1;
// The mouse's last point over the view.
float s_mouseX, s_mouseY;
constexpr u32 DEV_START_POINT_TYPE = 1;
// How far the developer's ray looks for props.
constexpr float DEV_RAY_LENGTH = 25000.0f;
// The developer's hold on full animation without impostors for all models.
bool s_devFullAnimation;
// The frame style of the developer's sound dialog.
constexpr u32 DEV_SOUND_STYLE = 32;

bool InputObserving() {
    return MissionCliIsObserver() != 0;
}

// The controlled character's view lacks its actions (or there is none).
bool InputControlledCannotAct(u32 controlled) {
    return !controlled || (AvGetCharFlags(controlled) & CHAR_STATUS_NO_ACTIONS) != 0;
}

// Called by GmViewSelect when the chosen action is ACTION_MOVE. Other map types, and maps with the
// no-hint flag, return before the counter changes, so nothing accumulates there.
void InputNoteIdleClick() {
    const u32 type = MissionCliGetMapType();
    if ((type != HINT_MAP_TYPE_A && type != HINT_MAP_TYPE_B) || (MissionCliGetMapFlags() & HINT_MAP_FLAG_NO_HINT))
        return;
    s_clickHints += 1;
    if (s_clickHints < HINT_CLICKS)
        return;
    // Cleared before the preference is looked at, so a player who has hidden the hint also starts
    // again from zero instead of passing the threshold at each further click.
    s_clickHints = 0;
    // Only the preference reason counts here, bit 3, so the mask is 8. A hint child hidden for the
    // game state, a cinematic or the world map still gets its hint queued.
    if (GmViewGetHideBits(CONTROL_GMVIEW_HINT) & (1u << GMVIEW_SHOW_PREFERENCE))
        return;
    UiMsgHint hint = {CLICK_HINT_ID, TextEncodeId(CLICK_HINT_TEXT), 0, CLICK_HINT_MS, CLICK_HINT_KIND};
    FrameBroadcast(UI_MSG_HINT_ADD, &hint, nullptr);
}


// --- Keys -----------------------------------------------------------------------

// Key commands by range, first and last.
struct InputKeyRange {
    // Both ends are inclusive: {175, 175} is a single key and {129, 132} is four.
    u32 first, last;
};
// The play commands, registered unless observing.
constexpr InputKeyRange PLAY_KEYS[] = {
    {175, 175}, {204, 205}, {129, 132}, {178, 181}, {134, 134}, {142, 143}, {138, 139}, {194, 194},
    {253, 253}, {202, 203}, {184, 184}, {301, 301}, {164, 171}, {229, 252}, {262, 293},
};
// The commands every player and observer has.
constexpr InputKeyRange COMMON_KEYS[] = {
    {128, 128}, {176, 176}, {206, 207}, {133, 133}, {140, 140}, {185, 186}, {228, 228}, {194, 194},
    {191, 191}, {189, 189}, {182, 182}, {302, 303}, {209, 213}, {144, 144}, {208, 208}, {218, 218},
    {136, 137}, {190, 190}, {161, 161}, {148, 148}, {304, 304}, {150, 157}, {198, 201}, {147, 147},
    {188, 188}, {195, 195}, {149, 149}, {227, 227}, {158, 158}, {196, 197}, {159, 160}, {300, 300},
    {305, 306}, {214, 217}, {258, 261}, {219, 226}, {294, 297}, {254, 257},
};
// The game master's engine keys (see GmViewDevCommand).
constexpr InputKeyRange DEV_KEYS[] = {
    {65, 65}, {68, 70}, {75, 76}, {79, 80}, {82, 84}, {86, 86}, {90, 90}, {33, 42}, {26, 27},
};
// The {68, 70} row of DEV_KEYS covers this key, so it is first registered with GMVIEW_KEYS_DEV.
// While the toggle is engaged it is registered with GMVIEW_KEYS_TOGGLE instead. Each change must
// unregister it with the flags it holds at that moment.
constexpr u32 DEV_KEY_CONCISE = 68;
// Handled in GmViewOnKeyCommand before InputPlayCommand is reached, which is why the switch there
// has no case for it.
constexpr u32 KEY_WORLD_MAP = 140;
constexpr u32 DEV_KEY_FREE_CAMERA = 70;

// Agent kinds the cycling commands pick.
constexpr u32 FOES_MASK_GAME = 0x2008;
constexpr u32 FOES_MASK_OTHER = 0x2000001;
constexpr u32 ITEMS_MASK = 0x1000600;
constexpr u32 NEAREST_MASK_GAME = 0xa000093;
// NEAREST_MASK_GAME without the bit 0x2000000.
constexpr u32 NEAREST_MASK_GAME_OBSERVER = 0x8000093;
constexpr u32 NEAREST_MASK_OTHER = 0xa0;

// Flag preferences the keys read and flip.
constexpr u32 PREF_FLAG_HELD_CONCISE = 50;
constexpr u32 PREF_FLAG_HELD_ALLIES = 89;
constexpr u32 PREF_FLAG_HELD_FOES = 90;

// Messages the view sends its children.
constexpr u32 MSG_WEAPON_SET = 70;
constexpr u32 MSG_WEAPON_CYCLE = 71;
constexpr u32 MSG_INVENTORY_BAG = 72;
constexpr u32 MSG_COMPASS_FLAG = 74;
constexpr u32 MSG_COMPASS_CANCEL = 75;
// One past the eight single flags 0..7, which GmViewCompassFlag derives from keys 214..217 and
// 258..261. The stop key 175 sends it.
constexpr u32 COMPASS_FLAGS = 8;
// No hero in a commander slot.
constexpr u32 HERO_NONE = 38;
// The templates dialogs of keys 209..213 and whether they need a PvP
// character.
struct InputTemplateKeyRow {
    // The dialog's number as the query and close broadcasts expect it. `message` is the broadcast
    // that opens the dialog, and `type` is the first word that broadcast carries.
    u32 templatesDialog;
    u32 message;
    u32 type;
    bool pvpOnly;
};
// Indexed by key - 209, so the order of the rows is the key assignment: 209 is the first row and
// 213 the last. A new row needs the range in InputPlayCommand widened with it.
constexpr InputTemplateKeyRow TEMPLATE_KEYS[] = {
    {2, UI_MSG_OPEN_TEMPLATES_LOAD, TEMPLATE_TYPE_EQUIPMENT, true},
    {3, UI_MSG_OPEN_TEMPLATES_LOAD, TEMPLATE_TYPE_SKILL, false},
    {4, UI_MSG_OPEN_TEMPLATES_MANAGE, 2, false},
    {5, UI_MSG_OPEN_TEMPLATES_SAVE, TEMPLATE_TYPE_EQUIPMENT, true},
    {6, UI_MSG_OPEN_TEMPLATES_SAVE, TEMPLATE_TYPE_SKILL, false},
};
// The commands that toggle a floating dialog.
struct InputToggleKey {
    u32 key;
    u32 dialog;
};
// InputPlayCommand searches this table first and returns on a match, so a key listed here does not
// reach the ranges or the switch further down.
constexpr InputToggleKey TOGGLE_KEYS[] = {
    {138, DLG_ATTRIBUTES}, {139, DLG_INVENTORY},     {142, DLG_QUEST},   {143, DLG_DECK_BUILDER},
    {182, DLG_MAP_WINDOW}, {184, DLG_INVENTORY_AGGREGATE}, {185, DLG_FRIENDS}, {186, DLG_GUILD},
    {189, DLG_SCORE_CHART}, {228, DLG_HELP_GUIDE},   {253, DLG_PARTY_MINIONS},
};

void InputRegisterRanges(FrameId view, const InputKeyRange *ranges, u32 count, u32 flags) {
    for (u32 i = 0; i < count; ++i)
        for (u32 key = ranges[i].first; key <= ranges[i].last; ++key)
            FrameRegisterKey(view, key, flags);
}

bool InputOnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

u32 InputFoesMask() {
    return InputOnGameMap() ? FOES_MASK_GAME : FOES_MASK_OTHER;
}

FrameId InputChild(FrameId view, i32 code) {
    return FrameGetChild(view, code);
}

// `value` travels in the message pointer itself, so it may be a plain number or the address of a
// string, as the receiving message wants. The result is 0 both when the child does not exist and
// when it answers 0. GmViewDropItem relies on that: with no trade window there is no trade in
// progress.
u32 InputSendChild(FrameId view, i32 code, u32 msgId, unsigned_ptr value = 0) {
    u32 answer = 0;
    if (const FrameId child = InputChild(view, code))
        FrameSendMessage(child, msgId, (void *)value, &answer);
    return answer;
}

// The start-menu items bound to the command are all unavailable now: the
// key is swallowed. A key bound to no item passes.
bool InputStartMenuBlocks(u32 key) {
    // The cursor GmStartMenuItemFromKey keeps between calls. Several items may share a key, so the
    // loop goes on until an item number of START_MENU_ITEMS or more ends it. One available item is
    // enough to let the key through.
    u32 counter = 0;
    bool bound = false;
    for (u32 item = GmStartMenuItemFromKey(key, &counter); item < START_MENU_ITEMS;
         item = GmStartMenuItemFromKey(key, &counter)) {
        if (GmStartMenuItemIsAvailable(item))
            return false;
        bound = true;
    }
    return bound;
}

// While held, the names of one kind show opposite to the preference.
void InputHoldNames(u32 flag, u32 pref, bool held) {
    // With the preference off, holding gives on and letting go gives off; with it on, holding
    // gives off and letting go gives on. The release reads the preference again, so a change made
    // during the hold takes effect then.
    const bool on = held ? !PrefGetFlag(pref) : PrefGetFlag(pref) != 0;
    GmViewChangeFlags(on ? flag : 0, on ? 0 : flag);
    // Has to follow the flag change, because the name masks are built from these view flags.
    GmViewApplyNameMasks();
}

// The agent of the hero in commander slot `slot`, 0 for none.
u32 InputCommanderAgent(u32 slot) {
    // Three cases give 0: the slot has no commander, the commander has no hero, or the hero is not
    // found by its id. The callers treat them alike and do nothing.
    const GmHeroCommander *commander = GmHeroCommanderGet(slot);
    if (!commander || commander->heroId == HERO_NONE)
        return 0;
    const CharHeroPoolEntry *hero = CharCliFindHeroById(commander->heroId);
    return hero ? hero->agent : 0;
}

u32 InputPetOf(u32 owner) {
    if (!owner)
        return 0;
    // Filled anew by each step of the enumeration. The first pet whose owner matches is taken, and
    // an owner of 0 is turned away earlier so that it cannot match a pet without one.
    CharPet pet;
    for (u32 cursor = 0; CharCliEnumPets(&cursor, &pet);)
        if (pet.owner == owner)
            return pet.agent;
    return 0;
}

void InputTemplateKey(u32 index) {
    const InputTemplateKeyRow &row = TEMPLATE_KEYS[index];
    if (row.pvpOnly && !CharCliIsPvpCharacter())
        return;
    u32 dialog = row.templatesDialog, shown = 0;
    // Asks whichever frame shows this dialog. When none answers, `shown` stays 0 and the key opens
    // the dialog; otherwise the same key closes it.
    FrameBroadcast(UI_MSG_QUERY_TEMPLATES_DIALOG, &dialog, &shown);
    if (shown) {
        FrameBroadcast(UI_MSG_CLOSE_TEMPLATES_DIALOG, &dialog, nullptr);
        return;
    }
    // The open messages take two words: the template type and the agent the templates are for,
    // here the controlled character.
    u32 words[2] = {row.type, CharCliAgentGetControlled()};
    FrameBroadcast(row.message, words, nullptr);
}

// Command 300: the next foe when the manual target is one, the automatic
// target made manual when that is one, else the nearest.
void InputCycleFoes() {
    const u32 mask = InputFoesMask();
    const u32 manual = AvSelectGetManualTarget();
    const u32 automatic = AvSelectGetAutoTarget();
    if (manual && AvMatches(manual, mask))
        AvTargetNext(mask);
    else if (automatic && AvMatches(automatic, mask))
        AvSelectSetManualTarget(automatic);
    else
        AvTargetNearest(mask);
}

void InputWhisper(FrameId view) {
    // Nothing is sent without a target, for a target that belongs to no player, or for a player
    // whose account name is missing or empty.
    const u32 target = AvSelectGetTarget();
    const u32 player = target ? AvGetPlayerId(target) : 0;
    const char16_t *name = player ? CharCliPlayerGetAccountName(player) : nullptr;
    if (name && *name)
        InputSendChild(view, CONTROL_GMVIEW_CHAT, GMVIEW_CHAT_MSG_WHISPER, (unsigned_ptr)name);
}

// Works in three stages: the toggle table, which returns on a match, then the key ranges, then the
// switch over single keys. The range chain does not return, so the switch runs after it as well.
// At present no key is in both; a key added to both would act twice.
void InputPlayCommand(FrameId view, u32 key, u32 modifiers) {
    const bool reverse = (modifiers & GMVIEW_MOD_REVERSE) != 0;
    for (const InputToggleKey &row : TOGGLE_KEYS) {
        if (row.key == key) {
            DialogToggle(view, row.dialog, nullptr);
            return;
        }
    }
    if (key >= 129 && key <= 132) {
        InputSendChild(view, CONTROL_GMVIEW_WEAPON_BAR, MSG_WEAPON_SET, key - 129);
    } else if (key >= 150 && key <= 157) {
        GmViewSelectPartySlot(key - 150);
    } else if (key >= 198 && key <= 201) {
        // Continues the slots of keys 150..157, which give 0..7: keys 198..201 give 8..11.
        GmViewSelectPartySlot(key - 198 + 8);
    } else if (key >= 164 && key <= 171) {
        // Only the controlled character's own bar has hot keys.
        if (const u32 agent = CharCliAgentGetControlled())
            GmSkillUseHotkey(agent, key - 164);
    } else if (key >= 178 && key <= 181) {
        // The bag message follows only an opening made here. With the inventory already open these
        // keys do nothing.
        if (!DialogGetFrame(view, DLG_INVENTORY) && !MissionCliMapIsChapter5()) {
            DialogOpen(view, DLG_INVENTORY, true, nullptr);
            // Floating dialogs are children at CONTROL_GMVIEW_FLOATING_FIRST plus their dialog
            // number. Keys 178..181 name the bags 0..3.
            InputSendChild(view, CONTROL_GMVIEW_FLOATING_FIRST + (i32)DLG_INVENTORY, MSG_INVENTORY_BAG, key - 178);
        }
    } else if (key >= 209 && key <= 213) {
        InputTemplateKey(key - 209);
    } else if ((key >= 214 && key <= 217) || (key >= 258 && key <= 261) || key == 219) {
        GmViewCompassFlag(view, key);
    } else if ((key >= 220 && key <= 222) || (key >= 294 && key <= 297)) {
        // The seven commander slots lie in two separate key ranges: 220..222 give slots 0..2 and
        // 294..297 give 3..6. Key 295, for example, is 295 - 294 + 3 = 4.
        const GmHeroCommander *commander = GmHeroCommanderGet(key <= 222 ? key - 220 : key - 294 + 3);
        if (commander && commander->heroId != HERO_NONE) {
            u32 hero = commander->heroId;
            FrameBroadcast(UI_MSG_TOGGLE_HERO_COMMANDER, &hero, nullptr);
        }
    } else if (key == 223 || (key >= 224 && key <= 226) || (key >= 254 && key <= 257)) {
        // Key 223 means the player's own pet and has to be told apart first, because 223 - 224
        // would wrap in unsigned arithmetic. Keys 224..226 give commander slots 0..2 and 254..257
        // give 3..6.
        const u32 owner =
            key == 223 ? CharCliAgentGetControlled() : InputCommanderAgent(key <= 226 ? key - 224 : key - 254 + 3);
        if (u32 pet = InputPetOf(owner))
            FrameBroadcast(UI_MSG_TOGGLE_PET_COMMANDER, &pet, nullptr);
    } else if (key >= 229 && key <= 252) {
        // Eight keys a hero for slots 0..2. Key 240 is 11 past the start: 11 / 8 is slot 1 and 11
        // % 8 is skill 3.
        GmViewHeroUseSkill((key - 229) / 8, (key - 229) % 8);
    } else if (key >= 262 && key <= 293) {
        // The same layout for slots 3..6: key 293 is 31 past the start, which gives slot 3 + 3 = 6
        // and skill 7.
        GmViewHeroUseSkill(3 + (key - 262) / 8, (key - 262) % 8);
    }
    switch (key) {
    case 128:
        // Without click flags this is not a single click, so an allied target is acted on too,
        // which one mouse click would only select.
        GmViewSelect(AvSelectGetTarget(), 0, 0);
        break;
    case 133:
        GmViewCloseAllDialogs(view);
        break;
    case 134:
        InputSendChild(view, CONTROL_GMVIEW_WEAPON_BAR, MSG_WEAPON_CYCLE, reverse ? 0 : 1);
        break;
    case 136:
        if (modifiers & GMVIEW_MOD_ALTERNATE) {
            InputWhisper(view);
        } else {
            // The line is opened for typing before it is given the focus; both messages reach
            // nothing when the chat child is absent.
            InputSendChild(view, CONTROL_GMVIEW_CHAT, GM_CHAT_MSG_OPEN_TYPING);
            InputSendChild(view, CONTROL_GMVIEW_CHAT, GM_CHAT_MSG_FOCUS);
        }
        break;
    case 137:
        InputHoldNames(GMVIEW_FLAG_NAMES_ALLIES, PREF_FLAG_HELD_ALLIES, true);
        break;
    case 144:
        GmCamSetLookBehind(1);
        break;
    case 147:
        AvTargetNearest(InputFoesMask());
        break;
    case 148:
        InputHoldNames(GMVIEW_FLAG_NAMES_FOES, PREF_FLAG_HELD_FOES, true);
        break;
    case 149:
        reverse ? AvTargetPrevious(InputFoesMask()) : AvTargetNext(InputFoesMask());
        break;
    case 158:
        reverse ? AvTargetNext(InputFoesMask()) : AvTargetPrevious(InputFoesMask());
        break;
    case 159:
        if (const PartyPlayer *called = PartyCliGetCalledPlayer(0)) {
            // FLAG_NO_INTERACT makes the called player the target without starting an action on
            // it.
            UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, called->playerId};
            FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
        }
        break;
    case 160:
        AvSelectSetManualTarget(CharCliAgentGetControlled());
        break;
    case 161:
        // Opens the closed window with its tabs, closes an open one.
        InputSendChild(view, CONTROL_GMVIEW_CHAT,
                       InputSendChild(view, CONTROL_GMVIEW_CHAT, GM_CHAT_MSG_IS_CLOSED) ? GM_CHAT_MSG_OPEN
                                                                                      : GM_CHAT_MSG_CLOSE);
        break;
    case 175:
        // The stop request: the character halts where it stands and the
        // server hears that place (nothing goes out when it has not moved
        // since the last report).
        CharCliSendPosition();
        GmWalkStop();
        GmViewCompassFlag(view, key);
        break;
    case 176:
        GmCamSetFreeLook(1);
        break;
    case 188:
        AvTargetNearest(InputOnGameMap() ? (InputObserving() ? NEAREST_MASK_GAME_OBSERVER : NEAREST_MASK_GAME)
                                  : NEAREST_MASK_OTHER);
        break;
    case 190: {
        InputSendChild(view, CONTROL_GMVIEW_CHAT, GM_CHAT_MSG_OPEN_TYPING);
        CArray<char16_t> fragment;
        u32 hadFocus = 0;
        ChatEditGetMessageFragment(&fragment, &hadFocus);
        if (fragment.Count() > 1)
            InputSendChild(view, CONTROL_GMVIEW_CHAT, GMVIEW_CHAT_MSG_WHISPER, (unsigned_ptr)fragment.begin());
        break;
    }
    case 191:
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
            DialogToggle(view, DLG_PARTY_SEARCH, nullptr);
        else
            GmViewToggleParty(view);
        break;
    case 194:
        if (InputObserving())
            GmViewAskLeaveObserving(view);
        else
            DialogToggle(view, DLG_OBSERVE_SELECT, nullptr);
        break;
    case 195:
        AvTargetNearest(ITEMS_MASK);
        break;
    case 196:
        reverse ? AvTargetPrevious(ITEMS_MASK) : AvTargetNext(ITEMS_MASK);
        break;
    case 197:
        reverse ? AvTargetNext(ITEMS_MASK) : AvTargetPrevious(ITEMS_MASK);
        break;
    case 202:
        GmViewSelectPartyNext(!reverse);
        break;
    case 203:
        GmViewSelectPartyNext(reverse);
        break;
    case 204:
        // Primary only: GmViewSelect replaces most other default actions with ACTION_PRIMARY.
        GmViewSelect(AvSelectGetTarget(), 1, 0);
        break;
    case 205:
        CharCliRequestDropCarried();
        break;
    case 206:
        GmCamWheel(1);
        break;
    case 207:
        GmCamWheel(-1);
        break;
    case 208:
        // Holds until the key goes up in GmViewOnKeyUp. Meanwhile GmViewSelect chooses no action,
        // a click on the ground does not walk and hero skills are not used; picking a target still
        // works.
        GmViewChangeFlags(GMVIEW_FLAG_SUPPRESS_ACTIONS, 0);
        break;
    case 218:
        if (CharCliIsPvpCharacter() && MissionCliGetMap() == MISSION_MAP_OUTPOST)
            DialogToggle(view, DLG_PVP_ITEM_CREATE, nullptr);
        break;
    case 227:
        AvSelectSetManualTarget(0);
        break;
    case 300:
        InputCycleFoes();
        break;
    case 301: {
        // The automatic target is promoted to a manual one before the camera locks on it, so the
        // lock and the selection name the same agent. With neither target, 0 goes to both calls.
        u32 manual = AvSelectGetManualTarget();
        if (!manual) {
            manual = AvSelectGetAutoTarget();
            AvSelectSetManualTarget(manual);
        }
        GmCamSetLockAgent(manual);
        break;
    }
    case 302:
        // Works in steps: the first press only clears the manual target, and the next one, with
        // none left, closes the dialogs.
        if (AvSelectGetManualTarget())
            AvSelectSetManualTarget(0);
        else
            GmViewCloseAllDialogs(view);
        break;
    case 303:
        if (const FrameId bar = InputChild(view, CONTROL_GMVIEW_START_MENU_BAR))
            GmStartMenuToggle(bar);
        break;
    case 304:
        InputHoldNames(GMVIEW_FLAG_NAMES_ALLIES, PREF_FLAG_HELD_ALLIES, true);
        InputHoldNames(GMVIEW_FLAG_NAMES_FOES, PREF_FLAG_HELD_FOES, true);
        break;
    case 305:
        AvTargetRight(InputFoesMask());
        break;
    case 306:
        AvTargetLeft(InputFoesMask());
        break;
    default:
        break;
    }
}

// The developer's windows: made when absent (true), else closed.
bool InputToggleDevWindow(FrameId view, i32 code, FrameProc proc, u32 style) {
    // An existing window is closed and false returned. The true result tells the caller that the
    // window is new, and key 37 applies the form only then.
    if (const FrameId window = InputChild(view, code)) {
        FrameDestroy(window);
        return false;
    }
    return FrameCreate(view, style, code, proc, nullptr, nullptr) != 0;
}

void InputDisengageConcise(FrameId view) {
    LogMsg(2, "Disengaging quick-toggle of concise skill descriptions.");
    // Flips the current value instead of restoring a saved one, so it has to run exactly once for
    // each engagement. GmViewOnKeyUp ensures that by testing GMVIEW_FLAG_CONCISE_TOGGLE, which is
    // cleared next.
    PrefSetFlag(PREF_FLAG_HELD_CONCISE, PrefGetFlag(PREF_FLAG_HELD_CONCISE) ? 0 : 1);
    GmViewChangeFlags(0, GMVIEW_FLAG_CONCISE_TOGGLE);
    FrameUnregisterKey(view, DEV_KEY_CONCISE, GMVIEW_KEYS_TOGGLE);
    FrameRegisterKey(view, DEV_KEY_CONCISE, GMVIEW_KEYS_DEV);
}

// The skill-use texts go to the chat while the skill log is on.
constexpr u32 UI_MSG_SKILL_LOG_FIRST = 0x10000023;
// Inclusive: five consecutive messages, subscribed and unsubscribed together by developer key 76.
constexpr u32 UI_MSG_SKILL_LOG_LAST = 0x10000027;

} // namespace

// Starts from no keys at all and rebuilds the set from the current state: observing or playing,
// game master, free camera. It can therefore be called again after any of these changes, as the
// free camera's key does. An observer gets no play or walking keys.
void GmViewRegisterKeys(FrameId view) {
    FrameUnregisterAllKeys(view);
    if (!InputObserving()) {
        InputRegisterRanges(view, PLAY_KEYS, arrsize(PLAY_KEYS), GMVIEW_KEYS_PLAY);
        GmWalkRegisterKeys(view);
    }
    InputRegisterRanges(view, COMMON_KEYS, arrsize(COMMON_KEYS), GMVIEW_KEYS_PLAY);
    if (MissionCliIsGameMaster())
        GmViewRegisterDevKeys(view);
    if (GmCamGetModeValue(GMCAM_MODE_FREE)) {
        u32 count = 0;
        const u32 *keys = GmCamFreeKeys(&count);
        for (u32 i = 0; i < count; ++i)
            FrameRegisterKey(view, keys[i], GMVIEW_KEYS_PLAY);
    }
}

void GmViewRegisterDevKeys(FrameId view) {
    // The ranges register the concise key with the developer flags in any case, so an engaged
    // toggle has to be swapped in afterwards, not before.
    InputRegisterRanges(view, DEV_KEYS, arrsize(DEV_KEYS), GMVIEW_KEYS_DEV);
    // An engaged concise toggle keeps the registration its release needs.
    if (GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE) {
        FrameUnregisterKey(view, DEV_KEY_CONCISE, GMVIEW_KEYS_DEV);
        FrameRegisterKey(view, DEV_KEY_CONCISE, GMVIEW_KEYS_TOGGLE);
    }
}

// Offers the key in a fixed order: developer commands, free camera, world map, walking, then the
// play commands. The first taker ends the search with 1; 0 means the view leaves the key alone. A
// key that gets as far as InputPlayCommand counts as taken even if no command there matches it.
u32 GmViewOnKeyCommand(FrameId view, const FrameMsgKey &key) {
    if (MissionCliIsGameMaster() && GmViewDevCommand(view, key.key, key.modifiers))
        return 1;
    const bool freeCamera = GmCamGetModeValue(GMCAM_MODE_FREE) != 0;
    if (freeCamera && GmCamFreeKeyDown(key.key))
        return 1;
    // Comes after the developer and free camera keys, so those two keep working during a
    // cinematic.
    if (CinematicCliIsRunning() || InputStartMenuBlocks(key.key))
        return 0;
    // Tested ahead of the full-map check below, otherwise the key that opened the world map could
    // not close it again.
    if (key.key == KEY_WORLD_MAP) {
        GmViewToggleWorldMap(view);
        return 1;
    }
    if (GmViewIsWorldMapFull())
        return 0;
    // With the free camera on, walking keys are not offered to the walking logic, so the character
    // stays while the camera moves. A key the walking logic takes also closes the NPC dialogs.
    if (!InputObserving() && !freeCamera && GmWalkOnKeyDown(key.key)) {
        GmViewCloseNpcDialogs(view);
        return 1;
    }
    InputPlayCommand(view, key.key, key.modifiers);
    return 1;
}

// Unlike the key-down path, this does not test for a cinematic or the full world map. A hold begun
// before either of them still ends when its key is let go.
u32 GmViewOnKeyUp(FrameId view, const FrameMsgKey &key) {
    // The modifiers are not compared, so the toggle also ends when they were let go before the key
    // itself.
    if (key.key == DEV_KEY_CONCISE && MissionCliIsGameMaster() && (GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE))
        InputDisengageConcise(view);
    switch (key.key) {
    case 137:
        InputHoldNames(GMVIEW_FLAG_NAMES_ALLIES, PREF_FLAG_HELD_ALLIES, false);
        break;
    case 148:
        InputHoldNames(GMVIEW_FLAG_NAMES_FOES, PREF_FLAG_HELD_FOES, false);
        break;
    case 304:
        InputHoldNames(GMVIEW_FLAG_NAMES_ALLIES, PREF_FLAG_HELD_ALLIES, false);
        InputHoldNames(GMVIEW_FLAG_NAMES_FOES, PREF_FLAG_HELD_FOES, false);
        break;
    case 144:
        GmCamSetLookBehind(0);
        break;
    case 176:
        GmCamSetFreeLook(0);
        break;
    case 208:
        GmViewChangeFlags(0, GMVIEW_FLAG_SUPPRESS_ACTIONS);
        break;
    default:
        break;
    }
    // Passed on whatever mode the camera is in now, so a camera key still down when the mode was
    // switched off is released as well.
    GmCamFreeKeyUp(key.key);
    if (!InputObserving())
        GmWalkOnKeyUp(key.key);
    return 1;
}

namespace {

// Logs the prop the ray under the mouse meets first, before the ground and
// within the developer's reach.
void DevPropUnderMouse() {
    MathVec3 origin, direction;
    // Carries the search limit from step to step: it starts at the developer's reach, and the
    // terrain test may shorten it to the ground.
    float distance = DEV_RAY_LENGTH;
    u32 prop = 0;
    bool hit = false;
    if (GmViewGetMouseRay(&origin, &direction)) {
        MapIntersectTerrain(origin, direction, &distance);
        distance = MathMin(distance, DEV_RAY_LENGTH);
        // Only props nearer than the limit count, which keeps a prop behind a hill from being
        // reported.
        hit = MapIntersectProps(origin, direction, &distance, &prop) != 0;
    }
    if (!hit) {
        LogMsg(2, "No prop intersection found");
        return;
    }
    const char16_t *name = MapGetPropName(prop);
    // A name that encodes an archive file number is logged as that number, any other as text. A
    // null name skips the extraction and is logged as an empty string.
    if (const u32 fileId = name ? ExtractArchiveFileId(name) : 0)
        LogMsg(2, "Intersection with prop file 0x%x found", fileId);
    else
        LogMsg(2, u"Intersection with prop file \"%s\" found", name ? name : u"");
}

} // namespace

// Returns 1 when the key is used up, even if there was nothing to do, and 0 when
// GmViewOnKeyCommand should go on with it as an ordinary key. The caller checks for a game master
// first; the assertion holds other callers to that.
u32 GmViewDevCommand(FrameId view, u32 key, u32 modifiers) {
    if (!MissionCliIsGameMaster())
        AssertFail("MissionCliIsGameMaster()", __FILE__, __LINE__);
    // An exact comparison: a missing or an additional modifier makes the key an ordinary one.
    if (modifiers != GMVIEW_DEV_MODIFIERS)
        return 0;
    switch (key) {
    case 26:
    case 27: {
        // The previous or next start point, round the map's list.
        const i32 count = MapIsCreated() ? (i32)MapGetMissionStartCount(DEV_START_POINT_TYPE) : 0;
        if (!count)
            return 1;
        // With three points and -1 to begin with, key 27 gives 0, 1, 2 and then 0 again. Key 26
        // counts both -1 and 0 as 3 before subtracting, so it gives 2, 1, 0 and then 2.
        s_devStartPoint = key == 27 ? (s_devStartPoint + 1) % count
                                    : (s_devStartPoint <= 0 ? count : s_devStartPoint) - 1;
        // Catches a stored index from a longer list: from 5, with three points now, key 26 gives
        // 4, which becomes 0.
        if (s_devStartPoint >= count)
            s_devStartPoint = 0;
        GmWalkMoveToMapPoint((u32)s_devStartPoint);
        return 1;
    }
    case 33:
        MapDebugVisReset();
        return 1;
    case 34:
        // Counted switches: the view holds one of each while it is on.
        s_devFullAnimation = !s_devFullAnimation;
        ModelForceFullAnimation(s_devFullAnimation);
        ModelSuppressImpostors(s_devFullAnimation);
        return 1;
    case 35:
        ModelToggleDebugFlag();
        return 1;
    case 36:
        InputToggleDevWindow(view, CONTROL_GMVIEW_DEV_SOUND, GmDevSoundProc, DEV_SOUND_STYLE);
        return 1;
    case 37:
        if (InputToggleDevWindow(view, CONTROL_GMVIEW_DEV_TEXT, GmDevTextProc, 0))
            FrameSetForm(view, u"GmView-Dialog");
        return 1;
    case 38:
        // The presets in turn, then none.
        if (++s_devPreset < (i32)GMVIEW_POSTPROC_PRESETS) {
            // From -1, nine presses go through presets 0..8. The tenth reaches
            // GMVIEW_POSTPROC_PRESETS and resets, since an intensity of 0 turns the effect off.
            GmViewApplyPostProcPreset((u32)s_devPreset, 1.0f);
        } else {
            s_devPreset = -1;
            GmViewApplyPostProcPreset(0, 0.0f);
        }
        return 1;
    case 39:
        MapPropsCycleVisMode();
        return 1;
    case 41:
        CommCliSendChat(u"/.write", 0);
        return 1;
    case 42:
        DevPropUnderMouse();
        return 1;
    case 65:
        AvSaveLog(u"AvError.log");
        return 1;
    case DEV_KEY_CONCISE:
        // A further key-down while the toggle is engaged must not flip the preference a second
        // time, or the release would leave it reversed.
        if (GmViewGetFlags() & GMVIEW_FLAG_CONCISE_TOGGLE)
            return 1;
        LogMsg(2, "Engaging quick-toggle of concise skill descriptions.");
        PrefSetFlag(PREF_FLAG_HELD_CONCISE, PrefGetFlag(PREF_FLAG_HELD_CONCISE) ? 0 : 1);
        GmViewChangeFlags(GMVIEW_FLAG_CONCISE_TOGGLE, 0);
        FrameUnregisterKey(view, DEV_KEY_CONCISE, GMVIEW_KEYS_DEV);
        FrameRegisterKey(view, DEV_KEY_CONCISE, GMVIEW_KEYS_TOGGLE);
        return 1;
    case 69:
        return 1;
    case DEV_KEY_FREE_CAMERA:
        GmCamSetMode(GMCAM_MODE_FREE, GmCamGetModeValue(GMCAM_MODE_FREE) ? 0 : 1);
        // The free camera has keys of its own, registered only while its mode is on, so the whole
        // set is rebuilt after the mode has changed.
        GmViewRegisterKeys(view);
        return 1;
    case 75:
        MapDebugTerrain(1);
        return 1;
    case 76: {
        const bool on = !(GmViewGetFlags() & GMVIEW_FLAG_SKILL_LOG);
        // The flag and the subscriptions change together; the flag is what tells the next press
        // whether to subscribe or unsubscribe.
        GmViewChangeFlags(on ? (u32)GMVIEW_FLAG_SKILL_LOG : 0, on ? 0 : (u32)GMVIEW_FLAG_SKILL_LOG);
        for (u32 msgId = UI_MSG_SKILL_LOG_FIRST; msgId <= UI_MSG_SKILL_LOG_LAST; ++msgId) {
            if (on)
                FrameSubscribe(view, msgId);
            else
                FrameUnsubscribe(view, msgId);
        }
        return 1;
    }
    case 79:
        MapDebugDrawPathTiles();
        return 1;
    case 80:
        MapPathDebugDraw(1);
        return 1;
    case 83:
        AgentResyncAll();
        return 1;
    case 84:
        // Uses the last stored mouse point, because a key message brings none.
        GmWalkClickToMove(s_mouseX, s_mouseY);
        return 1;
    case 86:
        MapDebugSound();
        return 1;
    case 90:
        CommCliSendChat(u"/.hotkey 1 4", 0);
        return 1;
    default:
        return 0;
    }
}

void GmViewCompassFlag(FrameId view, u32 key) {
    // Each accepted key sets `value`: 214..217 give 0..3, 258..261 give 4..7, 175 gives
    // COMPASS_FLAGS, and 219 gives 0 with the cancel message. A key outside these is a caller's
    // error and asserts, so a new flag key needs a branch here.
    u32 msgId = MSG_COMPASS_FLAG, value;
    if (key >= 214 && key <= 217)
        value = key - 214;
    else if (key >= 258 && key <= 261)
        value = key - 258 + 4;
    else if (key == 175)
        value = COMPASS_FLAGS;
    else if (key == 219)
        msgId = MSG_COMPASS_CANCEL, value = 0;
    else
        AssertFail("key", __FILE__, __LINE__);
    InputSendChild(view, CONTROL_GMVIEW_COMPASS, msgId, value);
}

void GmViewHeroUseSkill(u32 slot, u32 skill) {
    const u32 agent = InputCommanderAgent(slot);
    if (!agent)
        return;
    u32 skillId = 0, copy = 0;
    // Turns the bar position into a skill; an id of 0 means the position is empty and ends the
    // command before anything is sent.
    CharSkillGetHotKey(agent, skill, &skillId, &copy);
    if (!skillId)
        return;
    // The skill is aimed at the player's current target, not one of the hero's own, and goes out
    // only on a game map.
    if (!(GmViewGetFlags() & GMVIEW_FLAG_SUPPRESS_ACTIONS) && InputOnGameMap())
        CharSkillUse(agent, skill, AvSelectGetTarget());
}

// --- Mouse, drags and notifications ------------------------------------------------

namespace {

constexpr u32 BUTTON_LEFT = 0;
// Bits of `buttons`, the buttons held, while `button` is the number of the one that changed. Each
// bit is 1 shifted by that number: 0 left, 1 right, 2 middle.
constexpr u32 HELD_LEFT = 0x1;
constexpr u32 HELD_RIGHT = 0x2;
constexpr u32 HELD_MIDDLE = 0x4;
// A developer's click with every modifier makes the camera follow the
// character clicked.
constexpr u32 MODIFIERS_ALL = 7;
// The map where a click on the ground never walks.
constexpr u32 MAP_NO_CLICK_WALK = 467;
constexpr i32 WHEEL_NOTCH = 120;
// Gadget flag of the gadgets that take a dragged thing.
constexpr u32 GADGET_FLAG_TAKES_DROPS = 0x4;
constexpr u32 ITEM_DATA_FLAG_NO_DROP = 0x100;
// Drag kinds the world takes without a condition.
constexpr u32 DRAG_KIND_7 = 7;
constexpr u32 ACCEPT_NONE = 0, ACCEPT_COMPASS = 1, ACCEPT_DROP = 5;
// The same number as MSG_WEAPON_SET and MSG_MISSION_STATUS_SLOT. These numbers have a meaning only
// for the child they are sent to, so the control code and the message must match.
constexpr u32 MSG_COMPASS_DROP = 70;

// Notifications of the view's children.
constexpr i32 CONTROL_MESSAGE_FRAME = 6;
constexpr i32 CONTROL_LEAVE_OBSERVING = 87;
constexpr i32 CONTROL_START_MENU_ICON_LAST = CONTROL_GMVIEW_START_MENU_ICON_FIRST + (i32)START_MENU_ITEMS - 1;
constexpr u32 NOTIFY_ACTIVATE = 6;
constexpr u32 NOTIFY_OK = 11;
constexpr u32 MSG_MISSION_STATUS_SLOT = 70;

// The start menu bar: an item dragged out of the menu is pinned where it
// was let go; a chosen item is opened.
bool InputOnStartMenuBarNotify(FrameId view, const FrameMsgNotify &notify) {
    const u32 item = (u32)notify.param1;
    // Other notifications are turned away before the range assertion, because their first
    // parameter need not be an item.
    if (notify.notifyId != GM_START_MENU_BAR_NOTIFY_PIN && notify.notifyId != GM_START_MENU_BAR_NOTIFY_CHOSEN)
        return false;
    if (item >= START_MENU_ITEMS)
        AssertFail("item < START_MENU_ITEMS", __FILE__, __LINE__);
    switch (notify.notifyId) {
    case GM_START_MENU_BAR_NOTIFY_PIN:
        GmStartMenuCreateButton(item, view, CONTROL_GMVIEW_START_MENU_ICON_FIRST + (i32)item,
                                *(const MathVec2 *)notify.param2);
        return true;
    case GM_START_MENU_BAR_NOTIFY_CHOSEN:
        GmViewOpenStartMenuItem(view, item);
        return true;
    default:
        return false;
    }
}

// A pinned icon: a click opens its item, a move to the bar unpins it, a
// move elsewhere pins it at the new place.
bool InputOnStartMenuIconNotify(FrameId view, u32 item, const FrameMsgNotify &notify) {
    const i32 code = CONTROL_GMVIEW_START_MENU_ICON_FIRST + (i32)item;
    switch (notify.notifyId) {
    case GM_START_MENU_ICON_NOTIFY_CLICKED:
        GmViewOpenStartMenuItem(view, item);
        return true;
    case GM_START_MENU_ICON_NOTIFY_UNPIN:
        FrameDestroy(notify.childId);
        GmStartMenuRemoveIcon(item, view, code);
        return true;
    case GM_START_MENU_ICON_NOTIFY_MOVED: {
        // Copied before the icon is destroyed, so nothing is read through the notification's
        // pointer afterwards. The old icon has to go first, since the new one takes the same
        // control code.
        const MathVec2 point = *(const MathVec2 *)notify.param1;
        FrameDestroy(notify.childId);
        GmStartMenuCreateButton(item, view, code, point);
        return true;
    }
    default:
        return false;
    }
}

// Stops mouse presses and the wheel. Button releases and moves are not tested against it, so a
// hold can end under the world map.
bool InputIsBlocked() {
    return GmViewIsWorldMapFull() || CinematicCliIsRunning();
}

bool InputDropsAllowed() {
    return InputOnGameMap() && !CinematicCliIsRunning();
}

// The texts and styles of the boxes and split dialogs that ask before a
// drop, and the trade window's question whether a trade is under way.
constexpr u32 TEXT_GOLD_SPLIT_CONFIRM = 809, TEXT_GOLD_SPLIT = 808;
constexpr u32 TEXT_ITEM_SPLIT_CONFIRM = 806, TEXT_ITEM_SPLIT = 807;
constexpr u32 TEXT_DROP_DURING_TRADE = 1111, TEXT_DROP_AFTER_TRADE = 1112;
constexpr u32 TEXT_LEAVE_OBSERVING = 830;
constexpr u32 STYLE_ITEM_SPLIT = 48;
constexpr u32 STYLE_DROP_CONFIRM = 0x94000;
constexpr u32 STYLE_LEAVE_OBSERVING = 0x254000;
constexpr u32 MSG_TRADE_IN_PROGRESS = 71;

void InputDestroyChild(FrameId view, i32 code) {
    if (const FrameId child = InputChild(view, code))
        FrameDestroy(child);
}

// The largest count one drop request carries (a byte on the wire).
constexpr u32 DROP_COUNT_MAX = 0xFF;

// Drops a count of an item on a game map (the character client's drop
// request); elsewhere nothing falls.
void InputDropAtOnce(u32 item, u32 count) {
    if (!InputOnGameMap())
        return;
    // Accepts 1 to 255. A larger count, 300 for example, is logged and nothing falls; it is not
    // cut down to 255.
    if (!count || count > DROP_COUNT_MAX) {
        LogMsg(2, "Game view: %u of item %u cannot be dropped at once", count, item);
        return;
    }
    CharCliSend51(item, count);
}

// Gold dragged to the ground: a single coin falls at once, more asks how
// much.
void InputDropGold(FrameId view) {
    // Without an inventory the amount is taken as 0, and the drag ends without a request.
    const u32 gold = ItemCliHasInventory() ? ItemCliGetGold() : 0;
    if (!gold)
        return;
    if (gold < 2) {
        CharCliSend54(1);
        return;
    }
    // A second drag of gold replaces the earlier question, so there is at most one child with this
    // code.
    InputDestroyChild(view, CONTROL_GMVIEW_GOLD_SPLIT);
    GmGoldSplitCreate create = {TextEncodeId(TEXT_GOLD_SPLIT), TextEncodeId(TEXT_GOLD_SPLIT_CONFIRM)};
    if (const FrameId split = FrameCreate(view, 0, CONTROL_GMVIEW_GOLD_SPLIT, GmGoldSplitProc, &create, u"GmGoldSplit"))
        FrameSubclass(split, UiCtlDlgProc, 0);
}

// The answers of the drop confirmation box and of the split dialogs; false
// for any other notification.
bool InputOnDropNotify(FrameId view, const FrameMsgNotify &notify) {
    switch (notify.childCode) {
    case CONTROL_GMVIEW_DROP_CONFIRM: {
        if (notify.notifyId != GMVIEW_BOX_NOTIFY_YES && notify.notifyId != GMVIEW_BOX_NOTIFY_NO)
            return false;
        // The box itself does not know the item; GmViewDropItem stored its id in the box's user
        // data. It is read here, before the box is destroyed.
        const u32 item = notify.childId ? (u32)FrameGetUserData(notify.childId) : 0;
        if (notify.notifyId == GMVIEW_BOX_NOTIFY_YES) {
            // The item may have gone while the box was up.
            if (ItemCliValidate(item))
                InputDropAtOnce(item, 1);
            else
                LogMsg(2, "Game view: the item %u to drop is no longer held", item);
        }
        InputDestroyChild(view, CONTROL_GMVIEW_DROP_CONFIRM);
        return true;
    }
    case CONTROL_GMVIEW_GOLD_SPLIT:
        if (notify.notifyId != GMVIEW_SPLIT_NOTIFY_CHOSEN)
            return false;
        // The parameter is the chosen amount itself, not a pointer, and the dialog is expected not
        // to report 0.
        if (!notify.param1)
            AssertFail("param.notifyData", __FILE__, __LINE__);
        CharCliSend54((u32)notify.param1);
        InputDestroyChild(view, CONTROL_GMVIEW_GOLD_SPLIT);
        return true;
    case CONTROL_GMVIEW_ITEM_SPLIT:
    case CONTROL_GMVIEW_SPLIT: {
        if (notify.notifyId != GMVIEW_SPLIT_NOTIFY_CHOSEN)
            return false;
        const GmItemSplitChosen *chosen = (const GmItemSplitChosen *)notify.param1;
        if (!chosen || !chosen->itemId)
            AssertFail("notify.itemId", __FILE__, __LINE__);
        // Id and quantity are copied out of the dialog's record before any request is made or the
        // dialog is destroyed.
        const u32 item = chosen->itemId;
        u32 count = chosen->quantity;
        // The stack may have shrunk since the count was chosen: no more
        // than it holds goes.
        if (ItemCliValidate(item) && count > ItemCliGetQuantity(item)) {
            // With 8 chosen from 10 and only 5 left by now, the count becomes 5, and the whole
            // stack is then dropped or moved.
            LogMsg(2, "Game view: %u of item %u asked, %u held; the stack goes", count, item,
                   ItemCliGetQuantity(item));
            count = ItemCliGetQuantity(item);
        }
        if (!ItemCliValidate(item) || !count) {
            LogMsg(2, "Game view: %u of item %u, which is not held so, stays", count, item);
        } else if (notify.childCode == CONTROL_GMVIEW_ITEM_SPLIT) {
            // One answer serves two dialogs. CONTROL_GMVIEW_ITEM_SPLIT drops on the ground, while
            // CONTROL_GMVIEW_SPLIT moves to the bag and slot that GmViewAskMoveItem stored in the
            // dialog.
            InputDropAtOnce(item, count);
        } else {
            u32 target[2] = {0, 0};
            FrameSendMessage(notify.childId, GM_ITEM_SPLIT_MSG_GET_SLOT, nullptr, target);
            // The whole stack is a plain move; only a part of it needs a split request with a
            // count.
            if (count == ItemCliGetQuantity(item))
                ItemCliRequestMove(item, target[0], target[1]);
            else
                ItemCliRequestSplit(item, count, target[0], target[1]);
        }
        // Comes last, because the target slot above is still read from this dialog.
        InputDestroyChild(view, notify.childCode);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void GmViewOnMouseDown(FrameId view, const FrameMsgMouse &mouse) {
    if (InputIsBlocked())
        return;
    const bool observing = InputObserving();
    // Whichever of the right and middle buttons goes down first takes the camera. With the other
    // one already held this branch is skipped, so the relative mouse stays with the first button.
    if ((mouse.button == 1 && !(mouse.buttons & HELD_MIDDLE)) || (mouse.button == 2 && !(mouse.buttons & HELD_RIGHT))) {
        GmCamSetMode(GMCAM_MODE_MOUSE_HELD, 1);
        FrameSetRelativeMouse(mouse.button);
    } else if (mouse.button == BUTTON_LEFT && mouse.buttons == HELD_LEFT) {
        if (std::isfinite(mouse.x) && std::isfinite(mouse.y)) {
            GmViewCloseNpcDialogs(view);
            // Takes the focus from the frame that has it, such as a text entry, when the player
            // clicks into the world.
            FrameSetFocus(0);
            // The result of the view's last pick, which is made every fourth frame and not at the
            // click itself, so it can be a few frames old.
            const u32 picked = GmViewGetPicked();
            // This combination does not fall through: with nothing under the mouse the click does
            // nothing, neither selecting nor walking.
            if (MissionCliIsDeveloper() && mouse.modifiers == MODIFIERS_ALL) {
                if (picked)
                    GmCamSetAgent(picked);
            } else if (picked) {
                // Broadcast instead of called directly, so other subscribers hear of the selection
                // too. GmViewOnGameSelect carries it out, with the double-click flag added to the
                // click flag and not in place of it.
                UiMsgGameSelect select = {UiMsgGameSelect::FLAG_DUE_TO_CLICK |
                                              (mouse.doubleClick ? (u32)UiMsgGameSelect::FLAG_DBL_CLICK : 0),
                                          picked};
                FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
            } else if (!observing &&
                       !(GmViewGetFlags() & (GMVIEW_FLAG_NO_CLICK_MOVE | GMVIEW_FLAG_SUPPRESS_ACTIONS)) &&
                       MissionCliGetMapId() != MAP_NO_CLICK_WALK) {
                // Reached only with no agent picked, by a player who is not observing, with
                // neither blocking view flag set and outside the one excluded map.
                GmCamNoteSelect();
                GmWalkBeginMouseMove(mouse.x, mouse.y);
            }
        }
    } else if (mouse.button == BUTTON_LEFT && !observing) {
        // Left pressed while another button is already down: no pick and no walk to a point. The
        // walking logic is only told of the button.
        GmViewCloseNpcDialogs(view);
        GmWalkMouseButtonDown();
    }
    if (!observing)
        GmWalkMouseButtons(mouse.buttons, 1);
}

// Not stopped by the world map or a cinematic, so a camera hold or a mouse walk begun earlier is
// still ended. Releasing either the right or the middle button ends the camera hold.
void GmViewOnMouseUp(FrameId, const FrameMsgMouse &mouse) {
    const bool observing = InputObserving();
    if (mouse.button == BUTTON_LEFT && !observing)
        GmWalkMouseButtonUp();
    if (mouse.button == 1 || mouse.button == 2)
        GmCamSetMode(GMCAM_MODE_MOUSE_HELD, 0);
    if (!observing)
        GmWalkMouseButtons(mouse.buttons, 0);
}

void GmViewOnMouseMove(FrameId, const FrameMsgMouse &mouse) {
    const bool moved = mouse.x != s_mouseX || mouse.y != s_mouseY;
    s_mouseX = mouse.x;
    s_mouseY = mouse.y;
    // An unchanged position asks for no new pick. GMVIEW_FLAG_DRAG_OVER is cleared because an
    // ordinary move means no gadget drag is over the view.
    u32 set = moved ? (u32)GMVIEW_FLAG_PICK_PENDING : 0, clear = GMVIEW_FLAG_DRAG_OVER;
    if (mouse.over)
        set |= GMVIEW_FLAG_MOUSE_IN_WORLD;
    else
        clear |= GMVIEW_FLAG_MOUSE_IN_WORLD;
    GmViewChangeFlags(set, clear);
    if (!InputObserving())
        GmWalkMouseMove(mouse.x, mouse.y);
}

void GmViewOnMouseRelative(FrameId, const FrameMsgMouse &mouse) {
    GmCamInput(GMCAM_INPUT_ROTATE, {mouse.x, mouse.y});
}

void GmViewOnMouseWheel(FrameId, const FrameMsgMouse &mouse) {
    // The wheel message brings its distance in `button`, read as signed: 240 is two notches and
    // -120 is one backwards. The division drops the rest, so 60 gives 0.
    if (!InputIsBlocked())
        GmCamWheel((i32)mouse.button / WHEEL_NOTCH);
}

void GmViewOnDragOver(const FrameMsgDrag &drag) {
    // While dragging, this field holds the address the answer goes to. In GmViewOnDrop the same
    // field holds the answer itself and is compared with the ACCEPT values.
    u32 *accept = (u32 *)drag.accept;
    if (!accept)
        AssertFail("accept", __FILE__, __LINE__);
    switch (drag.kind) {
    case GMVIEW_DRAG_COMPASS:
        *accept = ACCEPT_COMPASS;
        break;
    case GMVIEW_DRAG_GOLD:
        *accept = InputDropsAllowed() ? ACCEPT_DROP : ACCEPT_NONE;
        break;
    case GMVIEW_DRAG_ITEM: {
        const u32 item = drag.data ? *(const u32 *)drag.data : 0;
        const ItemData *data = item && ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
        *accept = InputDropsAllowed() && data && !(data->dataFlags & ITEM_DATA_FLAG_NO_DROP) ? ACCEPT_DROP : ACCEPT_NONE;
        break;
    }
    case GMVIEW_DRAG_BAG: {
        // Only a bag that holds nothing goes to the ground.
        const u32 item = drag.data ? *(const u32 *)drag.data : 0;
        // Starts as no bag, so an item that is not held, or for which no bag slot is reported, is
        // refused below.
        u32 bagSlot = ITEM_BAG_SLOT_NONE, held = 0;
        if (item && ItemCliValidate(item))
            ItemCliGetBagInfo(item, &bagSlot, &held);
        *accept = InputDropsAllowed() && bagSlot != ITEM_BAG_SLOT_NONE && !held ? ACCEPT_DROP : ACCEPT_NONE;
        break;
    }
    case DRAG_KIND_7:
        *accept = ACCEPT_DROP;
        break;
    // When the condition fails, `*accept` is left as the sender set it, unlike the default case,
    // which writes ACCEPT_NONE. The third word of the drag data is what tells a skill taken from a
    // bar slot from one without a slot.
    case MOUSE_OP_DRAG_SKILL:
        // In an outpost a skill dragged off its bar slot leaves the bar.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST &&
            !(drag.data && ((const u32 *)drag.data)[2] == MOUSE_OP_DRAG_SKILL_NO_SLOT))
            *accept = ACCEPT_DROP;
        break;
    case MOUSE_OP_DRAG_MENU_ITEM:
    case MOUSE_OP_DRAG_MENU_ICON:
        // A start-menu item or icon dropped on the world pins its icon there.
        *accept = drag.kind;
        break;
    case GMVIEW_DRAG_GADGET: {
        // Does the work of GmViewOnMouseMove for this drag: the gadget under the mouse comes from
        // the view's pick, which needs the new point and the pending flag.
        const bool moved = drag.x != s_mouseX || drag.y != s_mouseY;
        s_mouseX = drag.x;
        s_mouseY = drag.y;
        GmViewChangeFlags((moved ? (u32)GMVIEW_FLAG_PICK_PENDING : 0) | GMVIEW_FLAG_MOUSE_IN_WORLD |
                              GMVIEW_FLAG_DRAG_OVER,
                          0);
        // The accept value is the drag kind itself, and GmViewOnDrop checks for just that before
        // it sends anything.
        const u32 hover = GmViewGetPicked();
        *accept = hover && AvGadgetHasView(hover) && (AvGadgetGetFlags(hover) & GADGET_FLAG_TAKES_DROPS)
                      ? GMVIEW_DRAG_GADGET
                      : ACCEPT_NONE;
        break;
    }
    default:
        *accept = ACCEPT_NONE;
        break;
    }
}

void GmViewOnDrop(FrameId view, const FrameMsgDrag &drag) {
    // Items, bags and gadget drags carry an item id as the first word of their data; the other
    // kinds ignore this value.
    const u32 first = drag.data ? *(const u32 *)drag.data : 0;
    switch (drag.kind) {
    case GMVIEW_DRAG_COMPASS:
        if (const FrameId compass = InputChild(view, CONTROL_GMVIEW_COMPASS))
            FrameSendMessage(compass, MSG_COMPASS_DROP, (void *)&drag, nullptr);
        break;
    case GMVIEW_DRAG_GOLD:
        if (drag.accept == ACCEPT_DROP)
            InputDropGold(view);
        break;
    case GMVIEW_DRAG_ITEM:
    case GMVIEW_DRAG_BAG:
        if (drag.accept == ACCEPT_DROP)
            GmViewDropItem(view, first);
        break;
    case GMVIEW_DRAG_GADGET:
        if (drag.accept == GMVIEW_DRAG_GADGET) {
            // Read again at the drop, because the agent under the mouse may have changed since the
            // last answer; with none the drop is ignored.
            if (const u32 gadget = GmViewGetPicked())
                CharCliSend89(gadget, first);
        }
        break;
    default:
        break;
    }
}

void GmViewDropItem(FrameId view, u32 item) {
    // The item may have gone since the drag began.
    if (!item || !ItemCliValidate(item)) {
        LogMsg(2, "GmViewDropItem: item %u is not held", item);
        return;
    }
    // A stack asks for a count and returns here, so the questions about a trade below concern
    // single items only. InputOnDropNotify finishes the drop once a count is chosen.
    if (ItemCliGetQuantity(item) > 1) {
        InputDestroyChild(view, CONTROL_GMVIEW_ITEM_SPLIT);
        GmItemSplitCreate create = {item, TextEncodeId(TEXT_ITEM_SPLIT_CONFIRM), TextEncodeId(TEXT_ITEM_SPLIT)};
        if (const FrameId split =
                FrameCreate(view, STYLE_ITEM_SPLIT, CONTROL_GMVIEW_ITEM_SPLIT, GmItemSplitProc, &create, u"GmItemSplit"))
            FrameSubclass(split, UiCtlDlgProc, 0);
        return;
    }
    u32 text = 0;
    if (InputSendChild(view, CONTROL_GMVIEW_FLOATING_FIRST + (i32)DLG_TRADE, MSG_TRADE_IN_PROGRESS))
        text = TEXT_DROP_DURING_TRADE;
    else if (TimeGetMs() - GmViewGetLastTradeCompletion() < GMVIEW_DROP_AFTER_TRADE_MS)
        text = TEXT_DROP_AFTER_TRADE;
    if (!text) {
        InputDropAtOnce(item, 1);
        return;
    }
    InputDestroyChild(view, CONTROL_GMVIEW_DROP_CONFIRM);
    // Only the question asked during a trade is given the item's name; the one after a trade gets
    // none.
    GmSalvageBoxCreate create = {text, text == TEXT_DROP_DURING_TRADE ? ItemCliGetName(item, 0, 0) : nullptr,
                                 STYLE_DROP_CONFIRM, GMVIEW_SALVAGE_BUTTON_YES, GMVIEW_SALVAGE_BUTTON_NO};
    // The box keeps the item id as its user data, where InputOnDropNotify finds it when the player
    // answers. If the box cannot be created, nothing is dropped.
    if (const FrameId box = FrameCreate(view, 0, CONTROL_GMVIEW_DROP_CONFIRM, GmSalvageBoxProc, &create, nullptr))
        FrameSetUserData(box, item);
}

void GmViewAskMoveItem(FrameId view, u32 item, u32 bag, u32 slot) {
    // Done before any check, so an earlier question about another item disappears even when this
    // request ends without a dialog.
    InputDestroyChild(view, CONTROL_GMVIEW_SPLIT);
    // Only a stack asks how many: a single item moves at once.
    if (!item || !ItemCliValidate(item)) {
        LogMsg(2, "GmViewAskMoveItem: item %u is not held", item);
        return;
    }
    if (ItemCliGetQuantity(item) < 2) {
        ItemCliRequestMove(item, bag, slot);
        return;
    }
    GmItemSplitCreate create = {item, TextEncodeId(GMVIEW_SPLIT_TITLE), TextEncodeId(GMVIEW_SPLIT_TEXT)};
    const FrameId split = FrameCreate(view, 0, CONTROL_GMVIEW_SPLIT, GmItemSplitProc, &create, u"GmItemSplit");
    if (!split)
        return;
    FrameSubclass(split, UiCtlDlgProc, 0);
    // Stored in the dialog as bag, then slot. InputOnDropNotify reads the pair back in the same
    // order once a count is chosen.
    u32 target[2] = {bag, slot};
    FrameSendMessage(split, GM_ITEM_SPLIT_MSG_SET_SLOT, target, nullptr);
}

void GmViewAskLeaveObserving(FrameId view) {
    // An open box is kept, not replaced as the split dialogs are, so repeating the key does not
    // restart the question.
    if (InputChild(view, CONTROL_GMVIEW_LEAVE_OBSERVING))
        return;
    GmSalvageBoxCreate create = {TEXT_LEAVE_OBSERVING, nullptr, STYLE_LEAVE_OBSERVING, GMVIEW_SALVAGE_BUTTON_YES,
                                 GMVIEW_SALVAGE_BUTTON_NO};
    FrameCreate(view, 0, CONTROL_GMVIEW_LEAVE_OBSERVING, GmSalvageBoxProc, &create, nullptr);
}

// Asks the handlers in turn and returns 1 as soon as one takes the notification. Codes 18 to 74
// belong to the floating dialogs alone: their answer is final, and such a code does not reach the
// checks below.
u32 GmViewOnNotify(FrameId view, const FrameMsgNotify &notify) {
    const i32 code = notify.childCode;
    if (code >= CONTROL_GMVIEW_FLOATING_FIRST && code <= CONTROL_GMVIEW_FLOATING_LAST)
        return GmViewOnDialogNotify(view, notify) ? 1 : 0;
    if (GmViewOnPartyNotify(view, notify))
        return 1;
    if (code == CONTROL_MESSAGE_FRAME && notify.notifyId == NOTIFY_ACTIVATE) {
        // An activation is taken in any case, but only a party locked by the server gets a
        // reaction: its leader gets the battle dialog, and every member the mission status
        // message.
        if (PartyCliIsServerLocked()) {
            if (PartyCliIsLeader())
                DialogOpen(view, DLG_PARTY_BATTLE, true, nullptr);
            InputSendChild(view, CONTROL_GMVIEW_MISSION_STATUS, MSG_MISSION_STATUS_SLOT, 1);
        }
        return 1;
    }
    if (code == CONTROL_GMVIEW_LEVEL_PROGRESS && notify.notifyId == NOTIFY_ACTIVATE) {
        DialogOpen(view, DLG_DECK_BUILDER, true, nullptr);
        return 1;
    }
    if (code == CONTROL_LEAVE_OBSERVING && notify.notifyId == NOTIFY_OK) {
        FrameBroadcast(UI_MSG_TRAVEL_TO_OWN_MAP, nullptr, nullptr);
        return 1;
    }
    if (InputOnDropNotify(view, notify))
        return 1;
    if (code == CONTROL_GMVIEW_NOTIFY_TEXT && notify.notifyId == NOTIFY_OK) {
        EventQuitAll();
        return 1;
    }
    if (code == CONTROL_GMVIEW_START_MENU_BAR && InputOnStartMenuBarNotify(view, notify))
        return 1;
    if (code == CONTROL_GMVIEW_TRADE_BUTTON && notify.notifyId == NOTIFY_ACTIVATE) {
        u32 target = AvSelectGetTarget();
        FrameBroadcast(UI_MSG_TRADE_REQUEST, &target, nullptr);
        return 1;
    }
    if (code >= CONTROL_GMVIEW_START_MENU_ICON_FIRST && code <= CONTROL_START_MENU_ICON_LAST &&
        InputOnStartMenuIconNotify(view, (u32)(code - CONTROL_GMVIEW_START_MENU_ICON_FIRST), notify))
        return 1;
    return 0;
}

void GmViewGetMousePosition(float *x, float *y) {
    ASSERT(x && y);
    *x = s_mouseX;
    *y = s_mouseY;
}

// --- Selection ------------------------------------------------------------------

void GmViewSelect(u32 agent, u32 primaryOnly, u32 selectFlags) {
    // FLAG_NO_INTERACT means selecting without acting, so callers have to stop before this point,
    // as GmViewSelectAgent does.
    if (selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)
        AssertFail("!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)", __FILE__, __LINE__);
    if ((selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK))
        AssertFail("!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
                   "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )",
                   __FILE__, __LINE__);
    if (!agent || !AvValidate(agent) || InputObserving())
        return;
    // A selection made by key has no click flag and so does not count as a single click, just like
    // a double click. Both may act on allies and send callouts.
    const bool singleClick =
        (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK) && !(selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK);
    const u32 viewFlags = GmViewGetFlags();
    const u32 controlled = CharCliAgentGetControlled();

    u32 action = GM_CORE_ACTION_NONE;
    // The action stays at none while actions are suppressed, for a single click when clicks may
    // not act, when the controlled character is absent or cannot act, and for the character
    // itself.
    if (!(viewFlags & GMVIEW_FLAG_SUPPRESS_ACTIONS) && !(singleClick && (viewFlags & GMVIEW_FLAG_NO_CLICK_ACTION)) &&
        !InputControlledCannotAct(controlled) && agent != controlled) {
        const u32 allegiance = AvGetAllegiance(agent);
        // The range test keeps the shift defined: shifting a 32-bit one by 32 or more is not
        // allowed. Larger values count as not allied.
        const bool allied = allegiance < 32 && (ALLIED_ALLEGIANCES & (1u << allegiance)) != 0;
        if (!(singleClick && allied)) {
            action = GmCoreActionGetDefault(agent);
            // For a primary-only request 0 becomes 1, for example, while 1, 4 and none stay as
            // they are.
            if (primaryOnly && action != ACTION_PRIMARY && action != 4 && action != GM_CORE_ACTION_NONE)
                action = ACTION_PRIMARY;
        }
    }

    if (action == GM_CORE_ACTION_NONE) {
        if (singleClick)
            return;
        // With no action possible, a double click or a key becomes a callout to the agent, but
        // only while the callout key is held.
        if (GmIsCalloutKeyHeld()) {
            const bool dead = AvHasData(agent) && (AvGetCharFlags(agent) & CHAR_STATUS_NO_ACTIONS);
            CharCliSendCallout(dead ? CALLOUT_DEAD : CALLOUT_TARGET, agent);
        }
        return;
    }
    if (action == ACTION_MOVE)
        InputNoteIdleClick();
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        GmCamNoteSelect();
    GmCoreActionDo(action, agent, singleClick ? 1 : 0);
}

// Sets the target first and then interacts, unless FLAG_NO_INTERACT is given. An agent of 0, such
// as a player with no agent here, leaves the old target in place, and GmViewSelect ignores it as
// well.
void GmViewSelectAgent(u32 agent, u32, u32 selectFlags) {
    if (agent && AvValidate(agent))
        AvSelectSetManualTarget(agent);
    if (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK)
        GmCamNoteClick();
    if (!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT))
        GmViewSelect(agent, 0, selectFlags);
}

void GmViewOnGameSelect(u32 msgId, const UiMsgGameSelect &select) {
    // The two messages share one structure but not the meaning of `id`: a player id here, which
    // must be turned into an agent, and an agent id in the other one.
    if (msgId == UI_MSG_GAME_SELECT)
        GmViewSelectAgent(CharCliPlayerGetAgent(select.id), select.id, select.flags);
    else
        GmViewSelectAgent(select.id, 0, select.flags);
}

void GmViewSelectPartySlot(u32 slot) {
    const PartyRosterEntry *entry = PartyCliGetRosterEntry(0, slot);
    if (!entry)
        return;
    // The key is a player id or an agent id depending on the entry's kind, so the message sent
    // below has to match the kind.
    UiMsgGameSelect select = {UiMsgGameSelect::FLAG_NO_INTERACT, entry->key};
    if (entry->kind == PARTY_ROSTER_PLAYER)
        FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
    else if (entry->kind == PARTY_ROSTER_AGENT)
        FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
}

void GmViewSelectPartyNext(bool forward) {
    u32 count = 0;
    // The roster is counted by asking until no entry comes back, so its positions are taken to run
    // from 0 without gaps.
    while (PartyCliGetRosterEntry(0, count))
        ++count;
    if (!count)
        return;
    const u32 controlled = CharCliAgentGetControlled();
    // Members without an agent in sight count only for a player who cannot
    // act (and so looks through the party's eyes).
    const bool anyEntry = InputControlledCannotAct(controlled);
    // A player who cannot act steps on from the agent the camera follows, any other from the
    // current target.
    const u32 current = anyEntry ? AvGetFocusAgent() : AvSelectGetTarget();
    // Chosen so that the first step lands on an end of the list. With four members and no current
    // one, forward starts at 3 and steps to 0, and backward starts at 0 and steps to 3. A current
    // agent outside the party is treated the same way.
    u32 position = count - 1;
    if (current) {
        const u32 player = AvGetPlayerId(current);
        const PartyRosterEntry *at =
            player ? PartyCliFindRosterPlayer(0, player) : PartyCliFindRosterAgent(0, current);
        if (at)
            position = at->position;
        else if (!forward)
            position = 0;
    } else if (!forward) {
        position = 0;
    }
    for (u32 step = 0; step < count; ++step) {
        // Adding count - 1 steps back without going below zero: from 0 of 4 it is 3 % 4 = 3. The
        // loop makes at most `count` steps, so the last one returns to the starting position, and
        // a lone valid member is selected again.
        position = forward ? (position + 1) % count : (position + count - 1) % count;
        const PartyRosterEntry *entry = PartyCliGetRosterEntry(0, position);
        const u32 agent = entry->kind == PARTY_ROSTER_PLAYER ? CharCliPlayerGetAgent(entry->key) : entry->key;
        if (anyEntry || (agent && AvValidate(agent))) {
            GmViewSelectPartySlot(position);
            return;
        }
    }
}

bool GmViewIsPartyPlayer(u32 playerId) {
    // Everyone counts for an observer, and the player's own id counts at any time. Other members
    // count only while the controlled character has lost its actions.
    if (InputObserving() || (playerId && playerId == MissionCliGetPlayerId()))
        return true;
    const u32 controlled = CharCliAgentGetControlled();
    return controlled && (AvGetCharFlags(controlled) & CHAR_STATUS_NO_ACTIONS) && PartyCliFindPlayer(0, playerId);
}

bool GmViewIsPartyAgent(u32 agent) {
    const u32 controlled = CharCliAgentGetControlled();
    if (InputObserving() || (agent && agent == controlled))
        return true;
    // An agent with a player behind it is judged by the player rule. What remains can belong to
    // the party only as a henchman or a hero, under the same condition that the controlled
    // character cannot act.
    if (const u32 player = AvGetPlayerId(agent))
        return GmViewIsPartyPlayer(player);
    return controlled && (AvGetCharFlags(controlled) & CHAR_STATUS_NO_ACTIONS) &&
           (PartyCliFindHenchman(0, agent) || PartyCliFindHero(0, agent));
}

bool GmViewCanTradeWith(u32 agent) {
    const u32 player = AvGetPlayerId(agent);
    // An agent without a player gives 0 and is refused, as are the player's own character and
    // foes.
    return player && player != MissionCliGetPlayerId() && AvGetAllegiance(agent) != ALLEGIANCE_FOE;
}

void GmViewInputTick(float seconds) {
    // Compared before subtracting so the counter cannot go negative: 0.4 left and a tick of 0.5 s
    // end at 0.
    s_clickHints = s_clickHints > seconds ? s_clickHints - seconds : 0;
}

void GmViewInputReset() {
    s_clickHints = 0;
    s_devPreset = -1;
    // Starts the stepping over: the next key 27 goes to the first start point and key 26 to the
    // last.
    s_devStartPoint = -1;
    // A hold the last view kept ends with it.
    if (s_devFullAnimation) {
        // Released only when this module holds them, because the switches are counted and an
        // unmatched release would upset the count.
        ModelForceFullAnimation(0);
        ModelSuppressImpostors(0);
        s_devFullAnimation = false;
    }
    s_mouseX = s_mouseY = 0;
}

float GmViewGetClickHintCounter() {
    return s_clickHints;
}
