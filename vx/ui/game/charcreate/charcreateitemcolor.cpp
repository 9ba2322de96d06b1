// The equipment colour page of character creation (see charcreateitemcolor.h).
#include "vx/ui/game/charcreate/charcreateitemcolor.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/gmctlcolorpick.h"
#include "vx/ui/game/gmctlitemimage.h"
#include "vx/ui/ui.h"

namespace {

// Lets the player dye the creation character's equipment and decide whether the head item is
// shown. The page makes a picker and a label for each slot it offers and pushes the context's
// colour and item into the picker; the picker sends a choice back up as a dye row, which the page
// turns into a packed colour for the context. The context's broadcasts then make the page refresh
// its pickers. One number serves as creation slot, row of s_slots and child code of the picker,
// and has to stay the same in all three uses.
constexpr u32 SHOW_HEAD_TEXT = 409;
// The game connection closed: the creation character's items are gone.
constexpr u32 UI_MSG_GAME_CONNECTION_CLOSED = 0x1000010e;
// Professions whose helms take no dye.
constexpr u32 PROFESSION_UNDYED_HELM_A = 6, PROFESSION_UNDYED_HELM_B = 9;

constexpr u32 SLOT_HEAD = 0, SLOT_TORSO = 1;

// Frame names of a slot's picker and label, and the text id of the label.
struct SlotRow {
    const char16_t *name;
    const char16_t *labelName;
    u32 labelText;
};
// Indexed by creation slot, so the order is fixed: row 0 must be the head and row 1 the torso to
// agree with SLOT_HEAD and SLOT_TORSO. Slot 3, for example, gets the picker "Hands" and label text
// 388.
constexpr SlotRow s_slots[CR_ITEM_COLOR_PICKS] = {
    {u"Head", u"HeadLabel", 385},   {u"Torso", u"TorsoLabel", 386}, {u"Legs", u"LegsLabel", 387},
    {u"Hands", u"HandsLabel", 388}, {u"Feet", u"FeetLabel", 389},
};

// Asked with two different professions: the picker passes that of the helm item it shows, the page
// the one chosen in the context.
bool HelmTakesNoDye(u32 profession) {
    return profession == PROFESSION_UNDYED_HELM_A || profession == PROFESSION_UNDYED_HELM_B;
}

// The profession of the creation character's helm. The server tells an
// item's profession apart from its details, and the item client's reader
// insists on the details, so a helm whose details are still on the way is
// read from its record; an item the client does not hold has none.
u32 HelmProfession(u32 itemId) {
    // An empty slot is an ordinary case and returns before the validation, so it writes no log
    // line.
    if (!itemId)
        return ITEM_PROFESSION_NONE;
    if (!ItemCliValidate(itemId)) {
        LogMsg(2, "Character creation: the head slot's item %u is unknown; shown as dyeable", itemId);
        return ITEM_PROFESSION_NONE;
    }
    const ItemClient::CItem *item = ItemCliGetItem(itemId);
    return item->IsDetailHigh() ? ItemCliGetProfession(itemId) : item->profession;
}

// The dye row of a packed dye colour, CR_ITEM_COLOR_DYES for none.
u32 DyeRowOf(u32 color) {
    for (u32 row = 0; row < CR_ITEM_COLOR_DYES; ++row)
        if (ConstItemColorFromIndex(row) == color)
            return row;
    return CR_ITEM_COLOR_DYES;
}

// --- Picker --------------------------------------------------------------------------------

class CrItemColorPick : public CtlInstance {
public:
    void OnCreate(void *param) {
        // The parameter carries the slot number itself, not an address. Slot 0, the head,
        // therefore arrives as a null pointer, which is why there is no null test here as there is
        // in the page.
        m_slot = (u32)(unsigned_ptr)param;
        if (!(m_slot < EQUIPMENT_SLOTS))
            AssertFail("m_slot < EQUIPMENT_SLOTS", __FILE__, __LINE__);
        GmCtlItemImageCreate none = {0, 0, 0, GM_CTL_ITEM_TYPE_ITEM};
        FrameCreate(m_frameId, 0, CR_ITEM_COLOR_PICK_CHILD_ICON, GmCtlItemImageProc, &none, u"ItemIcon");
        u32 dyes[CR_ITEM_COLOR_DYES];
        // The colours are laid out in dye row order, so an index in the colour control is also a
        // dye row. SetColor and OnNotify both rely on this and pass the index on unchanged.
        for (u32 row = 0; row < CR_ITEM_COLOR_DYES; ++row)
            dyes[row] = ConstItemColorFromIndex(row);
        GmCtlColorPickCreate colors = {dyes, 0, nullptr, CR_ITEM_COLOR_DYES, 1, GM_CTL_COLOR_NO_SELECTION};
        FrameCreate(m_frameId, 0, CR_ITEM_COLOR_PICK_CHILD_COLORS, GmCtlColorPickProc, &colors, u"Colors");
        // Only the head picker gets the check box; the other code that looks this child up also
        // runs for the head slot alone.
        if (m_slot == SLOT_HEAD) {
            if (const FrameId showHead = FrameCreate(m_frameId, CTLBTN_STYLE_CHECK, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD,
                                                     UiCtlBtnProc, (void *)TextEncodeId(SHOW_HEAD_TEXT),
                                                     u"ShowHead"))
                FrameSetTextStyle(showHead, CR_LABEL_TEXT_STYLE);
        }
        FrameSetForm(m_frameId, m_slot == SLOT_HEAD ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick");
        FrameSubscribe(m_frameId, UI_MSG_GAME_CONNECTION_CLOSED);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_ITEM_COLOR_PICK_MSG_SET_ITEM:
            SetItem(FrameMsgValue(msg));
            break;
        case CR_ITEM_COLOR_PICK_MSG_SET_COLOR:
            SetColor(FrameMsgValue(msg));
            break;
        // Takes the same path as an emptied slot, so the icon drops an item that no longer exists
        // and the head picker chooses its form again.
        case UI_MSG_GAME_CONNECTION_CLOSED:
            SetItem(0);
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        default:
            break;
        }
    }

private:
    // Shows the item and, for the head, fits the picker to it. The other slots return after the
    // icon is set and keep the form given in OnCreate. For the head both the colours' visibility
    // and the form are set on each call, so changing from an undyed helm to a dyeable one brings
    // the colours back.
    void SetItem(u32 itemId) {
        const FrameId icon = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_ICON);
        if (!icon)
            AssertFail("itemIcon", __FILE__, __LINE__);
        GmCtlItemImageItem item = {0, itemId, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMessage(icon, GM_CTL_ITEM_MSG_SET_ITEM, &item, nullptr);
        if (m_slot != SLOT_HEAD)
            return;
        // A helm that takes no dye offers no colours.
        const bool undyed = HelmTakesNoDye(HelmProfession(itemId));
        if (const FrameId colors = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_COLORS))
            FrameShow(colors, !undyed);
        FrameSetForm(m_frameId, undyed ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead");
    }

    // Moves the selection to the context's colour. A colour that matches no dye row leaves the
    // selection as it was.
    void SetColor(u32 color) {
        const u32 row = DyeRowOf(color);
        if (row == CR_ITEM_COLOR_DYES)
            return;
        // The colour control reports a selection made from here as a choice;
        // showing the context's colour is not the player's choice.
        if (const FrameId colors = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_COLORS)) {
            // The flag covers just the time in which the control handles the message; a change
            // reported then is dropped in OnNotify. Without it a refresh from the context would go
            // back to the context as a new choice.
            m_showingColor = true;
            FrameSendMessage(colors, GM_CTL_COLOR_MSG_SELECT, (void *)(unsigned_ptr)row, nullptr);
            m_showingColor = false;
        }
    }

    // Turns the reports of the two children into notifications for the page. A colour goes up as
    // slot and dye row, the check box as 1 or 0 in the first parameter.
    void OnNotify(const FrameMsgNotify &notify) {
        if (notify.childCode == CR_ITEM_COLOR_PICK_CHILD_COLORS && notify.notifyId == GM_CTL_COLOR_NOTIFY_CHANGED) {
            if (m_showingColor)
                return;
            FrameNotifyParent(m_frameId, CR_ITEM_COLOR_NOTIFY_COLOR, m_slot, notify.param1);
            // A dyed helm is worn, so that the player sees its colour. The
            // button says nothing when checked from here, so the page hears
            // of it from the picker.
            if (m_slot == SLOT_HEAD)
                if (const FrameId showHead = FrameGetChild(m_frameId, CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD)) {
                    // The old state is read before the box is checked, so that the page hears of
                    // it only when it changes. With the box unchecked, checked stays 0 and the
                    // page is told 1; with it already checked nothing more is sent.
                    u32 checked = 0;
                    FrameSendMessage(showHead, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
                    FrameSendMessage(showHead, CTLBTN_MSG_SET_CHECKED, (void *)1, nullptr);
                    if (!checked)
                        FrameNotifyParent(m_frameId, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, 1, 0);
                }
        } else if (notify.childCode == CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD &&
                   (notify.notifyId == CTLBTN_NOTIFY_CHECKED || notify.notifyId == CTLBTN_NOTIFY_UNCHECKED)) {
            // The click for the check box is sounded here, while the click for a colour is left to
            // the page, which knows the screen state.
            CrPlayClickSound();
            FrameNotifyParent(m_frameId, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, notify.notifyId == CTLBTN_NOTIFY_CHECKED,
                              0);
        }
    }

    u32 m_slot = 0;
    // True only while SetColor is selecting a row in the colour control.
    bool m_showingColor = false;
};

// --- Page ----------------------------------------------------------------------------------

class CrItemColorPage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("m_context", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot) {
            // The slot number is passed twice, as the child code by which the page finds the
            // picker again and as the picker's create parameter. Labels use codes starting at
            // CR_ITEM_COLOR_CHILD_LABEL to keep apart from the pickers.
            FrameCreate(m_frameId, 0, (i32)slot, CrItemColorPickProc, (void *)(unsigned_ptr)slot, s_slots[slot].name);
            if (const FrameId label = FrameCreate(m_frameId, 0, CR_ITEM_COLOR_CHILD_LABEL + (i32)slot, CtlTextProc,
                                                  (void *)TextEncodeId(s_slots[slot].labelText),
                                                  s_slots[slot].labelName)) {
                FrameSetTextStyle(label, CR_LABEL_TEXT_STYLE);
                CtlTextSetColor(label, &UICTL_COLOR_TEXT);
            }
            // Fills the new picker from the context at once, since the broadcasts subscribed to
            // below only tell of later changes.
            RefreshSlot(slot);
        }
        const u32 heard[] = {CR_MSG_SEX_CHANGED, CR_MSG_SLOT_ITEM_CHANGED, CR_MSG_PROFESSION_CHANGED,
                             FRAME_MSG_MOUSE_OVER_CHANGED};
        for (u32 msgId : heard)
            FrameSubscribe(m_frameId, msgId);
        Emphasize(DefaultEmphasis());
        SetForm();
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const FrameMsgMouseOverChanged &changed = *(const FrameMsgMouseOverChanged *)msg;
            for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot) {
                const FrameId pick = FrameGetChild(m_frameId, (i32)slot);
                // True only when the mouse enters the picker from outside it. Moving between two
                // children of one picker does not start the fade again, and leaving the pickers
                // for another place keeps the last emphasis.
                if (pick && changed.newFrame && FrameIsDescendant(pick, changed.newFrame) &&
                    !(changed.oldFrame && FrameIsDescendant(pick, changed.oldFrame)))
                    Emphasize(slot);
            }
            break;
        }
        case CR_MSG_SLOT_ITEM_CHANGED: {
            const u32 slot = *(const u32 *)msg;
            // The broadcast covers all creation slots; one without a picker on this page is
            // ignored.
            if (slot < CR_ITEM_COLOR_PICKS)
                RefreshSlot(slot);
            break;
        }
        case CR_MSG_PROFESSION_CHANGED:
            // Form and default emphasis depend on the profession, so they are chosen anew here,
            // while a change of sex below only needs the pickers refreshed.
            RefreshAll();
            Emphasize(DefaultEmphasis());
            SetForm();
            break;
        case CR_MSG_SEX_CHANGED:
            RefreshAll();
            break;
        default:
            break;
        }
    }

private:
    u32 DefaultEmphasis() const {
        return CrContextGetProfession(m_context) == PROFESSION_UNDYED_HELM_A ? SLOT_TORSO : SLOT_HEAD;
    }

    // Goes by the profession chosen in the context, whereas the head picker goes by the helm it
    // holds. The two can differ until the new profession's helm has arrived.
    void SetForm() {
        FrameSetForm(m_frameId, HelmTakesNoDye(CrContextGetProfession(m_context))
                                    ? u"CharCreate-ItemColorGroupNoHelmColor"
                                    : u"CharCreate-ItemColorGroup");
    }

    // Fades the chosen picker to full opacity and the others to the dim one. Each fade starts from
    // the picker's present opacity, so a new choice in the middle of a fade causes no jump.
    void Emphasize(u32 chosen) {
        for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot)
            if (const FrameId pick = FrameGetChild(m_frameId, (i32)slot))
                FrameFade(pick, FrameGetOpacity(pick), slot == chosen ? 1 : CR_ITEM_COLOR_DIM_OPACITY,
                          CR_ITEM_COLOR_FADE_SECONDS, 0);
    }

    // Pushes the context's colour and item into one picker. Both travel as values in the message
    // pointer, and item 0 stands for an empty slot.
    void RefreshSlot(u32 slot) {
        const FrameId pick = FrameGetChild(m_frameId, (i32)slot);
        if (!pick)
            return;
        FrameSendMessage(pick, CR_ITEM_COLOR_PICK_MSG_SET_COLOR,
                         (void *)(unsigned_ptr)CrContextGetSlotColor(m_context, slot), nullptr);
        FrameSendMessage(pick, CR_ITEM_COLOR_PICK_MSG_SET_ITEM,
                         (void *)(unsigned_ptr)CrContextGetSlotItem(m_context, slot), nullptr);
    }

    void RefreshAll() {
        for (u32 slot = 0; slot < CR_ITEM_COLOR_PICKS; ++slot)
            RefreshSlot(slot);
    }

    // Handles what the pickers send up. The colour branch takes the slot from the first parameter,
    // while the show-head branch checks the child code, which for a picker is its slot.
    void OnNotify(const FrameMsgNotify &notify) {
        if (notify.notifyId == CR_ITEM_COLOR_NOTIFY_COLOR) {
            const u32 slot = (u32)notify.param1, row = (u32)notify.param2;
            // Both numbers are checked before use, because the slot goes on to the context and the
            // row to the colour table.
            if (slot >= CR_ITEM_COLOR_PICKS || row >= CR_ITEM_COLOR_DYES) {
                LogMsg(2, "Character creation: colour %u of slot %u is not offered; ignored", row, slot);
                return;
            }
            // The context keeps packed colours, not rows, so the row is converted here; DyeRowOf
            // makes the way back when the colour is shown again.
            CrContextSetSlotColor(m_context, slot, ConstItemColorFromIndex(row));
            // The colour is stored in whatever state the screen is, but the click is heard only in
            // the body state.
            if (CrContextGetState(m_context) == CR_STATE_BODY)
                CrPlayClickSound();
        } else if (notify.notifyId == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD && notify.childCode == (i32)SLOT_HEAD) {
            // The page only sets or clears the flag. The doll listens for CR_MSG_FLAGS_CHANGED and
            // puts the head item on or takes it off.
            if (notify.param1)
                CrContextSetFlags(m_context, CR_FLAG_SHOW_HEAD);
            else
                CrContextClearFlags(m_context, CR_FLAG_SHOW_HEAD);
        }
    }

    // Borrowed from the creator of the page; it must outlive the page, which does not destroy it.
    CrContext *m_context = nullptr;
};

} // namespace

int CrItemColorPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrItemColorPage>(hdr, msg, out);
}

int CrItemColorPickProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrItemColorPick>(hdr, msg, out);
}
