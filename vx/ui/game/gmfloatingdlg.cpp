// The game view's floating dialogs (see gmfloatingdlg.h).
#include "vx/ui/game/gmfloatingdlg.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/types.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framenc.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclipet.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/window/gmherocommander.h"
#include "vx/ui/game/window/gmtrade.h"
#include "vx/ui/game/window/gmwindow_standin.h"

namespace {

// The windows themselves are their subsystems' (one labelled stand-in
// serves every row until they are built).
constexpr FrameProc WINDOW = GmFloatingDialogProc;
// These short names keep the table below in columns. Each one marks a row as having no title text,
// no toggle key, no start menu item or no preference slot, and the code tests for it before using
// the field.
constexpr u32 NT = FLOATING_NO_TITLE;
constexpr u32 NK = FLOATING_NO_KEY;
constexpr u32 NM = FLOATING_NO_MENU_ITEM;
constexpr u32 NP = FLOATING_NO_PREF;

// A dialog's number is its row here, and its control code is derived from that number, so the rows
// must stay in the order of the DLG_ constants. DialogOpen writes the open state through
// windowPref without testing for NP, so a row that is to be remembered needs a real slot. The
// start menu item numbers must agree with s_startMenuDialogs: Quest holds 15, and entry 15 there
// is DLG_QUEST.
const FloatingDialogDef s_floatingDialogs[FLOATING_DIALOGS] = {
    {WINDOW, u"AgentCommander0", 0x63, 0x20, 1, NT, 220, NM, 51},
    {WINDOW, u"AgentCommander1", 0x63, 0x20, 1, NT, 221, NM, 52},
    {WINDOW, u"AgentCommander2", 0x63, 0x20, 1, NT, 222, NM, 53},
    {WINDOW, u"AgentCommander3", 0x63, 0x20, 1, NT, 294, NM, 94},
    {WINDOW, u"AgentCommander4", 0x63, 0x20, 1, NT, 295, NM, 95},
    {WINDOW, u"AgentCommander5", 0x63, 0x20, 1, NT, 296, NM, 96},
    {WINDOW, u"AgentCommander6", 0x63, 0x20, 1, NT, 297, NM, 97},
    {WINDOW, u"Announcement", 0x59, 0x20, 0, 823, NK, NM, NP},
    {WINDOW, u"Attributes", 0x59, 0x20, 1, 706, 138, 1, 54},
    {WINDOW, u"AutoTourn", 0x59, 0x20, 0, NT, NK, NM, 55},
    {WINDOW, u"DeckBuilder", 0x59, 0x20, 1, NT, 143, 2, 56},
    {WINDOW, u"Dye", 0x59, 0x20, 0, 56399, NK, NM, 57},
    {WINDOW, u"FeatBoard", 0x59, 0x20, 0, NT, NK, NM, NP},
    {WINDOW, u"Friends", 0x59, 0x20, 1, 1343, 185, 4, 58},
    {WINDOW, u"Guild", 0x59, 0x20, 1, 1344, 186, 5, 59},
    {WINDOW, u"HairStyle", 0x41, 0x20, 0, 84433, NK, NM, 60},
    {WINDOW, u"HelpGuide", 0x59, 0x20, 1, 69097, 228, 6, 61},
    {WINDOW, u"Inventory", 0x41, 0x20, 1, NT, 139, 7, 62},
    {WINDOW, u"InvAccount", 0x41, 0x20, 0, 795, NK, NM, 63},
    {WINDOW, u"InvAggregate", 0x59, 0x20, 1, 843, 184, 0, 64},
    {WINDOW, u"InvAuxiliary", 0x41, 0, 0, 802, NK, NM, 65},
    {WINDOW, u"InvEquipSet", 0x41, 0x20, 0, 1161, NK, NM, NP},
    {WINDOW, u"InvUpgrade", 0x41, 0x30, 0, 39909, NK, NM, 91},
    {WINDOW, u"MapWindow", 0x59, 0x20, 1, NT, 182, 9, 66},
    {WINDOW, u"MercenaryRoster", 0x41, 0x20, 0, 93655, NK, NM, NP},
    {WINDOW, u"NPCInteract", 0x01, 0x20, 0, NT, NK, NM, NP},
    {WINDOW, u"ObserveSelect", 0x59, 0x20, 1, 827, 194, 10, 68},
    {WINDOW, u"PartyBattle", 0x59, 0x20, 0, NT, NK, NM, 71},
    {WINDOW, u"PartyMinions", 0x59, 0x20, 3, 88052, 253, NM, 93},
    {WINDOW, u"PartySearch", 0x59, 0x20, 1, 52266, 191, 14, 73},
    {WINDOW, u"PetCommanderPlayer", 0x63, 0x20, 0, NT, 223, NM, 74},
    {WINDOW, u"PetCommanderHero0", 0x63, 0x20, 0, NT, 224, NM, 75},
    {WINDOW, u"PetCommanderHero1", 0x63, 0x20, 0, NT, 225, NM, 76},
    {WINDOW, u"PetCommanderHero2", 0x63, 0x20, 0, NT, 226, NM, 77},
    {WINDOW, u"PetCommanderHero3", 0x63, 0x20, 0, NT, 254, NM, 98},
    {WINDOW, u"PetCommanderHero4", 0x63, 0x20, 0, NT, 255, NM, 99},
    {WINDOW, u"PetCommanderHero5", 0x63, 0x20, 0, NT, 256, NM, 100},
    {WINDOW, u"PetCommanderHero6", 0x63, 0x20, 0, NT, 257, NM, 101},
    {WINDOW, u"PvpItemCreate", 0x59, 0x20, 0, 50515, 218, NM, 78},
    {WINDOW, u"Quest", 0x59, 0x20, 1, 1116, 142, 15, 79},
    {WINDOW, u"Salvage", 0x41, 0x30, 0, 38526, NK, NM, 80},
    {WINDOW, u"ScoreChart", 0x59, 0x20, 1, 1151, 189, 16, 81},
    {WINDOW, u"SelectMission", 0x59, 0x20, 0, 836, NK, NM, 83},
    {WINDOW, u"DlgSkillCapture", 0x59, 0x20, 0, 860, NK, NM, NP},
    {WINDOW, u"DlgSkillPlace", 0x01, 0x20, 0, NT, NK, NM, NP},
    {WINDOW, u"SkillTome", 0x59, 0x20, 0, NT, NK, NM, 84},
    {WINDOW, u"TempltCodeEquip", 0x41, 0x20, 0, 50525, 209, NM, NP},
    {WINDOW, u"TempltCodeSkill", 0x41, 0x20, 0, 50526, 210, NM, NP},
    {WINDOW, u"TempltLoadEquip", 0x59, 0x20, 0, 50525, 209, NM, 85},
    {WINDOW, u"TempltLoadSkill", 0x59, 0x20, 0, 50526, 210, NM, 85},
    {WINDOW, u"TempltManage", 0x59, 0x20, 0, 54203, 211, NM, 87},
    {WINDOW, u"TempltSaveEquip", 0x59, 0x20, 0, 50530, 212, NM, 88},
    {WINDOW, u"TempltSaveSkill", 0x59, 0x20, 0, 50531, 213, NM, 89},
    {GmTradeProc, u"DlgTrade", 0x41, 0x20, 0, NT, NK, NM, 90},
    {WINDOW, u"Vendor", 0x59, 0x20, 0, NT, NK, NM, NP},
    {WINDOW, u"NPCInteract", 0x41, 0x20, 0, NT, NK, NM, NP},
    {WINDOW, u"Vote", 0x00, 0x30, 0, NT, NK, NM, NP},
};

// The template windows' dialogs: code equipment, code skill, load
// equipment, load skill, manage, save equipment, save skill.
constexpr u32 templateToDialogMap[TEMPLATES_DIALOGS] = {
    DLG_TEMPLATES_CODE_EQUIP, DLG_TEMPLATES_CODE_SKILL, DLG_TEMPLATES_LOAD_EQUIP, DLG_TEMPLATES_LOAD_SKILL,
    DLG_TEMPLATES_MANAGE,     DLG_TEMPLATES_SAVE_EQUIP, DLG_TEMPLATES_SAVE_SKILL,
};

// The interaction windows of agents: a person's and a vendor's.
constexpr u32 s_npcDialogs[] = {DLG_NPC_INTERACT, DLG_VENDOR_INTERACT};

// What the start-menu items toggle; FLOATING_DIALOGS where an item does
// something else.
constexpr u32 s_startMenuDialogs[START_MENU_ITEMS] = {
    DLG_INVENTORY_AGGREGATE, DLG_ATTRIBUTES,   DLG_DECK_BUILDER,   FLOATING_DIALOGS, DLG_FRIENDS,    DLG_GUILD,
    DLG_HELP_GUIDE,    DLG_INVENTORY,    FLOATING_DIALOGS,   DLG_MAP_WINDOW,   DLG_OBSERVE_SELECT,
    FLOATING_DIALOGS,  FLOATING_DIALOGS, FLOATING_DIALOGS,   DLG_PARTY_SEARCH, DLG_QUEST,      DLG_SCORE_CHART,
};

// Notifications of single windows, and the children they reach.
enum : u32 {
    // The ids have a meaning only together with the window that sends them: 3 comes from both the
    // aggregate and the mission selection, and 6 from both the map and the mission selection.
    // GmViewOnDialogNotify therefore switches on the dialog first.
    INVENTORY_NOTIFY_CLOSE_AGGREGATE = 7,
    INVENTORY_NOTIFY_QUERY_AGGREGATE = 8,
    INVENTORY_NOTIFY_TOGGLE_EQUIP_SET = 9,
    AGGREGATE_NOTIFY_INVENTORY_A = 2,
    AGGREGATE_NOTIFY_INVENTORY_B = 3,
    MAP_WINDOW_NOTIFY_COMPASS = 6,
    INVENTORY_NOTIFY_TOGGLE_PVP_ITEMS = 10,
    SELECT_MISSION_NOTIFY_PARTY = 3,
    SELECT_MISSION_NOTIFY_PARTY_VALUES = 6,
};
constexpr i32 CONTROL_VIEW_INVENTORY = 35;
constexpr i32 CONTROL_VIEW_COMPASS = 13;
constexpr u32 CHILD_MSG_A = 70;
constexpr u32 CHILD_MSG_B = 71;

// Makes no range check; callers pass a valid row. GmViewOnDialogNotify and
// GmViewOnDialogPlacementChanged subtract the same base to get the row back.
i32 ControlCode(u32 dialog) {
    return CONTROL_FLOATING_DIALOG_FIRST + (i32)dialog;
}

// Vendor kinds: a person's window, and the big vendors.
constexpr u32 VENDOR_KIND_PERSON = 6;
constexpr u32 VENDOR_KIND_BIG_A = 8;
constexpr u32 VENDOR_KIND_BIG_B = 9;
constexpr u32 TEXT_NO_NAME = 3;
// The select-mission window's code, whose presence the party window is told.
constexpr i32 CONTROL_SELECT_MISSION = CONTROL_FLOATING_DIALOG_FIRST + (i32)DLG_SELECT_MISSION;
constexpr u32 MAP_KIND_OUTPOST = 0;
constexpr u32 MAP_KIND_GAME = 1;

// The one piece of changing state kept in this code; it starts at 0. GmViewOpenVendor sets it for
// pending records, and the setter below lets other code do so.
u32 s_lastInteractionAgent;

bool IsBigVendor(u32 kind) {
    return kind == VENDOR_KIND_BIG_A || kind == VENDOR_KIND_BIG_B;
}

// A vendor or person window takes the agent's name as its title, then the
// record.
void NameVendorWindow(FrameId frame, const CharUiDialog *record) {
    // A record without an agent, or an agent without a name, gets the fallback text, so the title
    // is set in every case.
    const char16_t *name = record->agent ? CharCliGetName(record->agent) : nullptr;
    FrameSetTitle(frame, name ? name : TextEncodeId(TEXT_NO_NAME));
    FrameSendMessage(frame, FLOATING_MSG_VENDOR_RECORD, (void *)record, nullptr);
}

// The template row of a type: equipment or skill.
u32 TemplateRow(u32 type, u32 equipment, u32 skill) {
    if (type == TEMPLATE_TYPE_EQUIPMENT)
        return equipment;
    // Anything but the two known types is a caller's error and asserts.
    if (type != TEMPLATE_TYPE_SKILL)
        AssertFail("type == TEMPLATE_TYPE_SKILL", __FILE__, __LINE__);
    return skill;
}

} // namespace

const FloatingDialogDef *GmViewGetFloatingDialogs() {
    return s_floatingDialogs;
}

FrameId DialogGetFrame(FrameId view, u32 dialog) {
    if (!(dialog < arrsize(s_floatingDialogs)))
        AssertFail("dialog < arrsize(s_floatingDialogs)", __FILE__, __LINE__);
    // Gives 0 while the dialog is closed. The presence of the child frame is the open state; no
    // separate flag is kept.
    return FrameGetChild(view, ControlCode(dialog));
}

namespace {

// A floating dialog's title and the name of the key that toggles it.
void DialogSetTitle(FrameId frame, const FloatingDialogDef &def) {
    // Rows without a title text leave the frame's title alone, so one set elsewhere, such as a
    // vendor's name, survives a change of key bindings.
    if (def.titleText < FLOATING_NO_TITLE)
        FrameSetTitle(frame, TextEncodeId(def.titleText));
    if (def.keyCommand != FLOATING_NO_KEY) {
        u32 enumIndex = 0, osKey = 0;
        // The enumeration starts at index 0 and is asked once, so a command with several keys
        // shows just the first one found. With no key bound, the hotkey text is not touched.
        if (FrameEnumOsKey(def.keyCommand, &enumIndex, &osKey))
            FrameSetHotkeyText(frame, ConstKeyGetName(osKey));
    }
}

} // namespace

// Opens or closes one dialog and returns its frame, or 0 after closing. Opening an open dialog
// without a create parameter just activates it; with one, the window is destroyed and built again,
// because the parameter is handed over only at creation. Closing a closed dialog changes nothing
// but the remembered state.
FrameId DialogOpen(FrameId view, u32 dialog, bool open, void *createParam) {
    if (!(dialog < arrsize(s_floatingDialogs)))
        AssertFail("dialog < arrsize(s_floatingDialogs)", __FILE__, __LINE__);
    const FloatingDialogDef &def = s_floatingDialogs[dialog];
    // Recorded before looking at the frame, so the preference follows the request even when the
    // window is already in the wanted state. GmViewRestoreDialogs reads it back.
    if (def.flags & FLOATING_FLAG_REMEMBER)
        PrefSetWindowOpen(def.windowPref, open ? 1 : 0);
    const i32 controlCode = ControlCode(dialog);
    FrameId frame = FrameGetChild(view, controlCode);
    if (!open) {
        if (frame)
            FrameDestroy(frame);
        return 0;
    }
    if (frame) {
        if (!createParam) {
            FrameActivate(frame);
            return frame;
        }
        FrameDestroy(frame);
    }
    // The control code must stay below the limit of the directly mapped range; a table grown past
    // it stops here.
    if (!(controlCode < CONTROL_FLOATING_DIRECT_TERM))
        AssertFail("controlCode < CONTROL_DIRECTLY_MAPPED_TERM", __FILE__, __LINE__);
    CallTraceNote("DialogOpen");
    // The order counts: the frame must exist before it is subclassed and titled, and the saved
    // placement comes after the form so that it is the last position applied.
    frame = FrameCreate(view, def.frameStyles, controlCode, def.proc, createParam, def.name);
    FrameSubclass(frame, UiCtlDlgProc, def.dialogStyle);
    DialogSetTitle(frame, def);
    FrameSetForm(view, u"GmView-Dialog");
    // Rows without a slot keep the place the form gives them. The row's dialog style decides
    // whether the saved width and height are used as well.
    if (def.windowPref < FLOATING_NO_PREF)
        GmViewRestoreDialogPlacement(frame, (def.dialogStyle & FLOATING_STYLE_RESTORE_WIDTH) != 0,
                                     (def.dialogStyle & FLOATING_STYLE_RESTORE_HEIGHT) != 0, def.windowPref);
    return frame;
}

FrameId DialogToggle(FrameId view, u32 dialog, void *createParam) {
    // The create parameter matters only when this opens the dialog; the closing path returns
    // before using it.
    return DialogOpen(view, dialog, !DialogGetFrame(view, dialog), createParam);
}

u32 GmViewTemplatesDialog(u32 templatesDialog) {
    if (!(templatesDialog < arrsize(templateToDialogMap)))
        AssertFail("templatesDialog < arrsize(templateToDialogMap)", __FILE__, __LINE__);
    return templateToDialogMap[templatesDialog];
}

// Closes the person and vendor interaction windows, but not DLG_VENDOR, which GmViewOpenVendor
// replaces itself. It destroys the frames directly and clears the remembered state for rows that
// keep one.
void GmViewCloseNpcDialogs(FrameId view) {
    for (u32 dialog : s_npcDialogs) {
        const FloatingDialogDef &def = s_floatingDialogs[dialog];
        if (def.flags & FLOATING_FLAG_REMEMBER)
            PrefSetWindowOpen(def.windowPref, 0);
        if (const FrameId frame = DialogGetFrame(view, dialog))
            FrameDestroy(frame);
    }
}

void GmViewCloseAllDialogs(FrameId view) {
    for (u32 dialog = 0; dialog < FLOATING_DIALOGS; ++dialog) {
        // The trade window is left open; it is the one dialog this loop passes over.
        if (dialog == DLG_TRADE)
            continue;
        if (const FrameId frame = DialogGetFrame(view, dialog))
            FrameClose(frame);
    }
    // The chat window stays as well and is sent a message instead of being closed.
    if (const FrameId chat = FrameGetChild(view, CONTROL_FLOATING_CHAT))
        FrameSendMessage(chat, FLOATING_MSG_CHAT_LEAVE_ENTRY, nullptr, nullptr);
}

void GmViewSaveDialogPlacement(FrameId frame, u32 windowPref) {
    FramePlacement placement;
    FrameGetPosition(frame, &placement);
    PrefWindow record;
    // The placement is turned into a preference record before it is stored;
    // GmViewRestoreDialogPlacement does the reverse conversion.
    PrefWindowFromPlacement(windowPref, &placement, &record);
    PrefSetWindow(windowPref, &record);
}

void GmViewRestoreDialogPlacement(FrameId frame, bool restoreWidth, bool restoreHeight, u32 windowPref) {
    PrefWindow record;
    PrefGetWindow(windowPref, &record);
    FramePlacement placement;
    PrefWindowToPlacement(&record, &placement);
    FrameSetPlacement(frame, placement);
    // These must follow FrameSetPlacement, which applies the whole saved placement: a size that is
    // not to be restored is then replaced by 0. The party window, for example, restores its width
    // but not its height.
    if (!restoreWidth)
        FrameSetWidth(frame, 0);
    if (!restoreHeight)
        FrameSetHeight(frame, 0);
}

// Reopens the dialogs that were open when last recorded. Both the row's remember flag and the
// stored state must be set before the menu test below is made.
void GmViewRestoreDialogs(FrameId view) {
    for (u32 dialog = 0; dialog < FLOATING_DIALOGS; ++dialog) {
        const FloatingDialogDef &def = s_floatingDialogs[dialog];
        if (!(def.flags & FLOATING_FLAG_REMEMBER) || !PrefIsWindowOpen(def.windowPref))
            continue;
        // A dialog with a start menu item comes back only if that item is available now, so Quest
        // depends on item 15. One without an item, such as PartyMinions, needs the flag
        // FLOATING_FLAG_RESTORE_ALWAYS.
        if (def.startMenuItem == FLOATING_NO_MENU_ITEM ? !(def.flags & FLOATING_FLAG_RESTORE_ALWAYS)
                                                       : !GmStartMenuItemIsAvailable(def.startMenuItem))
            continue;
        DialogOpen(view, dialog, true, nullptr);
    }
}

void GmViewOpenStartMenuItem(FrameId view, u32 item) {
    // The range test comes first because the item indexes the table below. Items that are not
    // available do nothing.
    if (item >= START_MENU_ITEMS || !GmStartMenuItemIsAvailable(item))
        return;
    // Item 15 maps to DLG_QUEST and is toggled here. Item 3 maps to FLOATING_DIALOGS, which is no
    // dialog, and goes on to the switch.
    if (s_startMenuDialogs[item] < FLOATING_DIALOGS) {
        DialogToggle(view, s_startMenuDialogs[item], nullptr);
        return;
    }
    switch (item) {
    case START_MENU_ITEM_ANNOUNCE_A:
        FrameBroadcast(UI_MSG_START_MENU_ITEM_3, nullptr, nullptr);
        break;
    case START_MENU_ITEM_ANNOUNCE_B:
        FrameBroadcast(UI_MSG_START_MENU_ITEM_12, nullptr, nullptr);
        break;
    case START_MENU_ITEM_WORLD_MAP:
        GmViewToggleWorldMap(view);
        break;
    case START_MENU_ITEM_LEAVE_OBSERVING:
        GmViewAskLeaveObserving(view);
        break;
    default:
        // The party window is the game view's own.
        break;
    }
}

void GmViewOnDialogPlacementChanged(FrameId view, FrameId frame) {
    // Only direct children of the view have a slot here; a frame nested inside a dialog is
    // ignored.
    if (!frame || FrameGetParent(frame) != view)
        return;
    const i32 code = FrameGetControlCode(frame);
    // The vendor's and the party window's places have slots of their own.
    if (code == CONTROL_FLOATING_VENDOR) {
        // The Vendor row has no slot in the table, so its place goes to the slot that
        // GmViewOpenVendor restores from.
        GmViewSaveDialogPlacement(frame, FLOATING_VENDOR_PREF);
        return;
    }
    if (code == CONTROL_FLOATING_PARTY) {
        GmViewSaveDialogPlacement(frame, FLOATING_PARTY_PREF);
        return;
    }
    if (code < CONTROL_FLOATING_DIALOG_FIRST || code > CONTROL_FLOATING_DIALOG_LAST)
        return;
    const u32 dialog = (u32)(code - CONTROL_FLOATING_DIALOG_FIRST);
    if (s_floatingDialogs[dialog].windowPref < FLOATING_NO_PREF)
        GmViewSaveDialogPlacement(frame, s_floatingDialogs[dialog].windowPref);
}

// Returns true for each notification from a floating dialog's code, even one that nothing below
// acts on, and false for other children, so that the caller can offer it elsewhere.
bool GmViewOnDialogNotify(FrameId view, const FrameMsgNotify &notify) {
    if (notify.childCode < CONTROL_FLOATING_DIALOG_FIRST || notify.childCode > CONTROL_FLOATING_DIALOG_LAST)
        return false;
    const u32 dialog = (u32)(notify.childCode - CONTROL_FLOATING_DIALOG_FIRST);
    // Tested before the switch so that closing works alike for all the dialogs and goes through
    // DialogOpen, which also records the closed state.
    if (notify.notifyId == FLOATING_NOTIFY_CLOSE) {
        DialogOpen(view, dialog, false, nullptr);
        return true;
    }
    switch (dialog) {
    case DLG_INVENTORY:
        if (notify.notifyId == INVENTORY_NOTIFY_CLOSE_AGGREGATE) {
            DialogOpen(view, DLG_INVENTORY_AGGREGATE, false, nullptr);
        } else if (notify.notifyId == INVENTORY_NOTIFY_QUERY_AGGREGATE) {
            // The answer goes through the pointer in param1; a null pointer is skipped.
            if (u32 *isOpen = (u32 *)notify.param1)
                *isOpen = DialogGetFrame(view, DLG_INVENTORY_AGGREGATE) ? 1 : 0;
        } else if (notify.notifyId == INVENTORY_NOTIFY_TOGGLE_EQUIP_SET) {
            DialogToggle(view, DLG_INV_EQUIP_SET, nullptr);
        } else if (notify.notifyId == INVENTORY_NOTIFY_TOGGLE_PVP_ITEMS) {
            // The item creation window is toggled only when the mission is PvP and the map is an
            // outpost; elsewhere the request is dropped but still counts as handled.
            if (MissionCliIsPvp() && MissionCliGetMap() == MAP_KIND_OUTPOST)
                DialogToggle(view, DLG_PVP_ITEM_CREATE, nullptr);
        }
        break;
    case DLG_SELECT_MISSION:
        // Without a party window both notifications are dropped. GmViewShowParty makes up for this
        // by telling a new party window that the selection is open.
        if (const FrameId party = FrameGetChild(view, CONTROL_FLOATING_PARTY)) {
            if (notify.notifyId == SELECT_MISSION_NOTIFY_PARTY)
                FrameSendMessage(party, FLOATING_MSG_PARTY_SELECT_MISSION, (void *)notify.param1, nullptr);
            else if (notify.notifyId == SELECT_MISSION_NOTIFY_PARTY_VALUES) {
                // Packs both parameters into one array, which lives only until the send returns.
                u32 words[2] = {(u32)notify.param1, (u32)notify.param2};
                FrameSendMessage(party, CHILD_MSG_B, words, nullptr);
            }
        }
        break;
    case DLG_INVENTORY_AGGREGATE:
        if (notify.notifyId == AGGREGATE_NOTIFY_INVENTORY_A || notify.notifyId == AGGREGATE_NOTIFY_INVENTORY_B) {
            // Looked up by its own control code, 35, and not through DialogGetFrame. Notification
            // 2 becomes message 70 and notification 3 becomes message 71, with param1 passed on
            // unchanged.
            if (const FrameId inventory = FrameGetChild(view, CONTROL_VIEW_INVENTORY))
                FrameSendMessage(inventory, notify.notifyId == AGGREGATE_NOTIFY_INVENTORY_A ? CHILD_MSG_A : CHILD_MSG_B,
                                 (void *)notify.param1, nullptr);
        }
        break;
    case DLG_MAP_WINDOW:
        if (notify.notifyId == MAP_WINDOW_NOTIFY_COMPASS) {
            if (const FrameId compass = FrameGetChild(view, CONTROL_VIEW_COMPASS))
                FrameSendMessage(compass, CHILD_MSG_B, (void *)notify.param1, nullptr);
        }
        break;
    default:
        break;
    }
    return true;
}

// --- Vendors ------------------------------------------------------------------------

u32 GmViewGetLastInteractionAgent() {
    return s_lastInteractionAgent;
}

void GmViewSetLastInteractionAgent(u32 agent) {
    s_lastInteractionAgent = agent;
}

// Shows a record in one of two windows: kind 6 uses the person's window, the other kinds share
// DLG_VENDOR, which has a normal and a big form. An open window is reused where its form will do,
// and the record is sent to the window after it is opened or chosen.
void GmViewOpenVendor(FrameId view, const CharUiDialog *record) {
    if (!record)
        AssertFail("record", __FILE__, __LINE__);
    const u32 dialog = record->kind == VENDOR_KIND_PERSON ? DLG_VENDOR_INTERACT : DLG_VENDOR;
    // A pending record starts afresh: the old window of its sort is destroyed and the interaction
    // windows are closed, so the lookups below find no leftover. The agent is noted for
    // GmViewGetLastInteractionAgent.
    if (record->pending) {
        if (const FrameId old = DialogGetFrame(view, dialog))
            FrameDestroy(old);
        s_lastInteractionAgent = record->agent;
        GmViewCloseNpcDialogs(view);
    }
    if (record->kind == VENDOR_KIND_PERSON) {
        // Opening without a create parameter keeps an existing window, which is then renamed and
        // given the new record.
        NameVendorWindow(DialogOpen(view, DLG_VENDOR_INTERACT, true, nullptr), record);
        return;
    }
    const bool big = IsBigVendor(record->kind);
    FrameId frame = DialogGetFrame(view, DLG_VENDOR);
    // User data 1 marks a window already in the big form. That one serves both sorts of vendor,
    // and a normal window serves normal ones; only a normal window that must turn big goes on from
    // here.
    if (frame && (FrameGetUserData(frame) == 1 || !big)) {
        FrameSendMessage(frame, FLOATING_MSG_VENDOR_RECORD, (void *)record, nullptr);
        return;
    }
    // True past this point only for a normal window about to become big, since the other cases
    // with a window have returned.
    const bool existed = frame != 0;
    if (!frame)
        frame = DialogOpen(view, DLG_VENDOR, true, nullptr);
    // The mark must be set for the next record, whose reuse test above reads it.
    FrameSetUserData(frame, big ? 1 : 0);
    if (big) {
        // Replaces the form that DialogOpen has just applied to a new window. The big form
        // restores no saved placement, while the normal one below does.
        FrameSetForm(view, u"GmView-Vendor-Big");
        FrameSetClassFlags(frame, UiCtlDlgProc, UICTLDLG_CLASS_BIG_VENDOR, 0);
    } else {
        FrameSetForm(view, u"GmView-Vendor");
        GmViewRestoreDialogPlacement(frame, true, true, FLOATING_VENDOR_PREF);
    }
    // A window that is changing form keeps its title and gets just the record; a new one is named
    // first.
    if (existed)
        FrameSendMessage(frame, FLOATING_MSG_VENDOR_RECORD, (void *)record, nullptr);
    else
        NameVendorWindow(frame, record);
}

// --- The party window ----------------------------------------------------------------

void GmViewShowParty(FrameId view, bool show) {
    // Showing needs something to show: an observer must have a requested map, a player a party id
    // other than 0. Hiding skips this test, so the window can be removed after the party is gone.
    if (show && !(MissionCliIsObserver() ? PartyCliIsMapRequested() : PartyCliGetPartyId() != 0))
        return;
    FrameId party = FrameGetChild(view, CONTROL_FLOATING_PARTY);
    if (party) {
        if (show)
            FrameActivate(party);
        else
            FrameDestroy(party);
        return;
    }
    if (!show)
        return;
    party = FrameCreate(view, 0x20, CONTROL_FLOATING_PARTY, GmPartyFrameProc, nullptr, u"Party");
    // The mission selection may have been opened first, and its notifications to the party window
    // were dropped then, so the new window is told here.
    if (FrameGetChild(view, CONTROL_SELECT_MISSION)) {
        u32 open = 1;
        FrameSendMessage(party, FLOATING_MSG_PARTY_SELECT_MISSION, &open, nullptr);
    }
    FrameSetForm(view, u"GmView-Party");
    // Width is restored but height is not, so the saved height is replaced by 0.
    GmViewRestoreDialogPlacement(party, true, false, FLOATING_PARTY_PREF);
}

void GmViewToggleParty(FrameId view) {
    if (MissionCliIsObserver())
        return; // the observer's party frames are the game view's
    const FrameId party = FrameGetChild(view, CONTROL_FLOATING_PARTY);
    // In an outpost this does not close the window: an open one is activated, and a missing one is
    // not created.
    if (MissionCliGetMap() == MAP_KIND_OUTPOST) {
        if (party)
            FrameActivate(party);
        return;
    }
    // A missing party window is requested, an open one destroyed. GmViewShowParty may still refuse
    // to create it.
    GmViewShowParty(view, !party);
}

// --- Template dialogs ---------------------------------------------------------------------

bool GmViewOnTemplatesMessage(FrameId view, u32 msgId, void *msg, void *out) {
    // The payload is read as words whose layout depends on the message: the load and save messages
    // carry the template type in word 0, the code message in word 1, and the close and query
    // messages carry an index into templateToDialogMap in word 0.
    const u32 *words = (const u32 *)msg;
    switch (msgId) {
    case UI_MSG_CLOSE_TEMPLATES_DIALOG: {
        const u32 dialog = GmViewTemplatesDialog(words[0]);
        // Closing a template dialog that is not open is a caller's error, unlike DialogOpen's
        // quiet handling of the same case. Callers can ask first with the query message.
        if (!DialogGetFrame(view, dialog))
            AssertFail("DialogGetFrame(frame, dialog)", __FILE__, __LINE__);
        DialogOpen(view, dialog, false, nullptr);
        return true;
    }
    case UI_MSG_QUERY_TEMPLATES_DIALOG: {
        u32 *isShown = (u32 *)out;
        if (!isShown)
            AssertFail("isShown", __FILE__, __LINE__);
        *isShown = DialogGetFrame(view, GmViewTemplatesDialog(words[0])) ? 1 : 0;
        return true;
    }
    case UI_MSG_OPEN_TEMPLATES_LOAD: {
        // Loading is not offered on a game map, yet the message counts as handled.
        if (MissionCliGetMap() == MAP_KIND_GAME)
            return true;
        const u32 dialog = TemplateRow(words[0], DLG_TEMPLATES_LOAD_EQUIP, DLG_TEMPLATES_LOAD_SKILL);
        // The test keeps an open window as it is. Calling DialogOpen with the message as create
        // parameter would destroy it and build it again.
        if (!DialogGetFrame(view, dialog))
            DialogOpen(view, dialog, true, msg);
        return true;
    }
    case UI_MSG_OPEN_TEMPLATES_MANAGE:
        if (DialogGetFrame(view, DLG_TEMPLATES_MANAGE))
            AssertFail("!DialogGetFrame(frame, DLG_TEMPLATES_MANAGE)", __FILE__, __LINE__);
        DialogOpen(view, DLG_TEMPLATES_MANAGE, true, msg);
        return true;
    case UI_MSG_OPEN_TEMPLATES_SAVE: {
        const u32 dialog = TemplateRow(words[0], DLG_TEMPLATES_SAVE_EQUIP, DLG_TEMPLATES_SAVE_SKILL);
        if (!DialogGetFrame(view, dialog))
            DialogOpen(view, dialog, true, msg);
        return true;
    }
    case UI_MSG_OPEN_TEMPLATES_CODE: {
        const u32 dialog = TemplateRow(words[1], DLG_TEMPLATES_CODE_EQUIP, DLG_TEMPLATES_CODE_SKILL);
        // Closed first on purpose, unlike load and save: the window is built anew, so it takes its
        // content from this message.
        DialogOpen(view, dialog, false, nullptr);
        DialogOpen(view, dialog, true, msg);
        return true;
    }
    default:
        return false;
    }
}

// --- Hero commanders ---------------------------------------------------------------------

namespace {

void ClosePetCommanders(FrameId view, u32 petAgent) {
    // Walks the player's row and the hero rows as one range, so these must stay next to each other
    // in the table.
    for (u32 dialog = DLG_PET_COMMANDER_PLAYER; dialog < DLG_PET_COMMANDER_HERO_FIRST + DLG_AGENT_COMMANDERS;
         ++dialog) {
        const FrameId frame = DialogGetFrame(view, dialog);
        if (!frame)
            continue;
        // Each open window is asked which pet it shows. The word starts at 0, so a window that
        // does not answer is not taken for a pet with a real id.
        u32 shown = 0;
        FrameSendMessage(frame, FLOATING_MSG_COMMANDER_PET, nullptr, &shown);
        if (shown == petAgent)
            FrameClose(frame);
    }
}

void OpenPetCommander(FrameId view, u32 petAgent) {
    CharPet pet = {};
    if (!CharCliFindPet(petAgent, &pet)) {
        LogMsg(2, "GmViewOnPetCommanderMessage (pet %u): no such pet", petAgent);
        return;
    }
    // Picks the window by the pet's owner: the controlled character has the player's row, and a
    // hero has the row of its commander's slot, so slot 2 opens PetCommanderHero2.
    u32 dialog = DLG_PET_COMMANDER_PLAYER;
    if (pet.owner != CharCliAgentGetControlled()) {
        const CharHeroActive *hero = CharCliFindHero(pet.owner);
        const GmHeroCommander *commander = hero ? GmHeroCommanderFind(hero->hero) : nullptr;
        // The slot is tested before it is added to the first hero row; a larger one would open
        // some unrelated dialog. An owner without a usable commander is logged and ignored.
        if (!commander || commander->slot >= DLG_AGENT_COMMANDERS) {
            LogMsg(2, "GmViewOnPetCommanderMessage (pet %u): its owner %u has no commander", petAgent, pet.owner);
            return;
        }
        dialog = DLG_PET_COMMANDER_HERO_FIRST + commander->slot;
    }
    // The agent id itself travels in the pointer, not an address. As it is not null, DialogOpen
    // replaces an open window in that row instead of just activating it.
    DialogOpen(view, dialog, true, (void *)(unsigned_ptr)petAgent);
}

} // namespace

bool GmViewOnPetCommanderMessage(FrameId view, u32 msgId, u32 petAgent) {
    switch (msgId) {
    case UI_MSG_OPEN_PET_COMMANDER:
        OpenPetCommander(view, petAgent);
        return true;
    case UI_MSG_CLOSE_PET_COMMANDER:
        ClosePetCommanders(view, petAgent);
        return true;
    case UI_MSG_TOGGLE_PET_COMMANDER: {
        u32 close = 0;
        // The answer comes back in the word passed with the broadcast. It stays 0 if no frame
        // answers, and the commander is then opened.
        FrameBroadcast(UI_MSG_QUERY_PET_COMMANDER, nullptr, &close);
        if (close)
            ClosePetCommanders(view, petAgent);
        else
            OpenPetCommander(view, petAgent);
        return true;
    }
    default:
        return false;
    }
}

bool GmViewOnHeroCommanderMessage(FrameId view, u32 msgId, u32 heroId) {
    if (msgId != UI_MSG_CLOSE_HERO_COMMANDER && msgId != UI_MSG_OPEN_HERO_COMMANDER &&
        msgId != UI_MSG_TOGGLE_HERO_COMMANDER)
        return false;
    const GmHeroCommander *commander = GmHeroCommanderFind(heroId);
    // The hero ids come from the server: one without a commander is
    // ignored.
    if (!commander) {
        LogMsg(2, "GmViewOnHeroCommanderMessage (%#x): hero %u has no commander", msgId, heroId);
        return true;
    }
    // Guards the row computed below: a slot out of range would reach into the rows that follow the
    // agent commanders.
    if (!(commander->slot < DLG_AGENT_COMMANDERS))
        AssertFail("commander->slotIndex < DLG_AGENT_COMMANDERS", __FILE__, __LINE__);
    const u32 dialog = DLG_AGENT_COMMANDER_FIRST + commander->slot;
    const FrameId open = DialogGetFrame(view, dialog);
    // A toggle closes when the window is open and otherwise goes on to open it. Closing is settled
    // before the agent lookup, so a window can be closed even when its hero has left the world.
    if (msgId == UI_MSG_CLOSE_HERO_COMMANDER || (msgId == UI_MSG_TOGGLE_HERO_COMMANDER && open)) {
        if (open)
            FrameClose(open);
        return true;
    }
    const CharHeroPoolEntry *heroData = CharCliFindHeroById(heroId);
    if (!heroData || !heroData->agent) {
        LogMsg(2, "GmViewOnHeroCommanderMessage (%#x): hero %u is not in the world", msgId, heroId);
        return true;
    }
    u32 agent = heroData->agent;
    // The agent is sent as a message and not as a create parameter, so an open commander is
    // activated and pointed at the agent without being rebuilt.
    FrameSendMessage(DialogOpen(view, dialog, true, nullptr), FLOATING_MSG_COMMANDER_AGENT, &agent, nullptr);
    return true;
}

bool GmViewOnPartyNotify(FrameId view, const FrameMsgNotify &notify) {
    if (notify.childCode != CONTROL_FLOATING_PARTY)
        return false;
    // param1 becomes the create parameter: a value other than 0 rebuilds an open mission
    // selection, while 0 just activates it. Other party notifications are taken as handled without
    // effect.
    if (notify.notifyId == FLOATING_PARTY_NOTIFY_SELECT_MISSION)
        DialogOpen(view, DLG_SELECT_MISSION, true, (void *)notify.param1);
    return true;
}

void GmViewOnKeyBindingsChanged(FrameId view) {
    for (u32 dialog = 0; dialog < FLOATING_DIALOGS; ++dialog) {
        // Closed dialogs need nothing, because DialogOpen sets the title and key name each time it
        // creates a window.
        if (const FrameId frame = DialogGetFrame(view, dialog))
            DialogSetTitle(frame, s_floatingDialogs[dialog]);
    }
}
