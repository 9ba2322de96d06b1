/*
 * Turns clicks on a toggle button into an open or closed list, and a click on an entry into a
 * value for the menu's parent. The button reports 7 when pressed open and 6 when pressed closed,
 * and the menu creates or destroys the list child to match. A new list is empty, so the menu
 * notifies UIDROPMENU_NOTIFY_FILL and the parent adds entries by message while the list exists. A
 * close comes back as the list's destroying notification, where the button is reset. The button's
 * frame user data marks a list closed in this frame; the list's counts its items.
 */
#include "vx/ui/controls/uidropmenu.h"

#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltext.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 BUTTON_STYLES = 0x80;
constexpr u32 LIST_STYLES = 0x4028;
constexpr u32 LIST_ANCHORS = 0x12;
constexpr u32 ICON_STYLES = 0x1300, TEXT_STYLES = 0xA0200, TEXT_FONT = 0x40;
// Sent to an entry's icon with 1 or 0 by Recolour, so an icon procedure passed in UiDropMenuEntry
// must expect message 70.
constexpr u32 ICON_MSG_HOVER = 70;
constexpr float BUTTON_MAX = 24.0f, ENTRY_SIDE = 2.0f, ICON_GAP = 4.0f;
constexpr u32 PLACE_ICON = 0x86, PLACE_TEXT = 0x60;
constexpr i32 ENTRY_ICON = 0, ENTRY_TEXT = 1;
// NextCode starts above this code: the first item of a list gets 2.
constexpr i32 SEPARATOR_CODE = 1;
constexpr u32 LEFT_BUTTON = 0;

void Redraw(FrameId f) {
    FrameClearContent(f);
}

FrameId Button(FrameId menu) {
    return FrameGetChild(menu, UIDROPMENU_CHILD_BUTTON);
}

FrameId List(FrameId menu) {
    return FrameGetChild(menu, UIDROPMENU_CHILD_LIST);
}

// Sets the button's flag from the menu's side. The button answers with a repaint and no
// notification, so this cannot loop back into the open and close handling below.
void SetButtonOpen(FrameId menu, u32 open) {
    if (const FrameId b = Button(menu))
        FrameSendMessage(b, UIDROPMENUBTN_MSG_SET_OPEN, (void *)(unsigned_ptr)open, nullptr);
}

void OpenList(FrameId menu) {
    if (List(menu))
        AssertFail("!listFrame", __FILE__, __LINE__);
    const FrameId list = FrameCreate(menu, LIST_STYLES, UIDROPMENU_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSubclass(list, UiCtlTipProc, 0);
    FrameSetRectEx(list, {0, 0}, {0, 0}, LIST_ANCHORS);
    // Comes last because the parent answers with the add messages, and those look the list up as a
    // child of the menu.
    FrameNotifyParent(menu, UIDROPMENU_NOTIFY_FILL, 0, 0);
}

// The next item code of the open list (its user data counts the items).
i32 NextCode(FrameId list) {
    // The count is read before it is raised, so codes run 2, 3, 4 and so on; entries and
    // separators share the sequence.
    const unsigned_ptr count = FrameGetUserData(list);
    FrameSetUserData(list, count + 1);
    return (i32)count + SEPARATOR_CODE + 1;
}

void AddEntry(FrameId menu, const UiDropMenuEntry *entry, bool enabled) {
    ASSERT(entry);
    const FrameId list = List(menu);
    if (!list)
        AssertFail("listFrame", __FILE__, __LINE__);
    const i32 code = NextCode(list);
    // The create value is the address of the entry's second field, which UiDropMenuEntryProc reads
    // as an EntryParts. The fields after `value` must therefore keep the same order and types in
    // both structs.
    const FrameId item = CtlFrameListAddItem(list, enabled ? 0u : (u32)FRAME_STYLE_DISABLED, code,
                                             entry->entryProc ? entry->entryProc : UiDropMenuEntryProc,
                                             (void *)&entry->entryProc);
    // The value is stored after the item is created, so an entry procedure cannot read it yet
    // while it handles its create message. The menu reads it back when the entry is chosen.
    FrameSetUserData(item, entry->value);
}

// The entry's parts.
struct EntryParts {
    FrameProc entryProc;
    FrameProc iconProc;
    void *iconParam;
    const char16_t *codedText;
};

// Brings the text colour and the icon's hover state in line with the entry's present state. A
// disabled entry under the mouse keeps the disabled colour and its icon gets 0.
void Recolour(FrameId entry) {
    const bool enabled = FrameIsEnabledInTree(entry);
    const bool hovered = FrameIsMouseOver(entry);
    if (const FrameId text = FrameGetChild(entry, ENTRY_TEXT)) {
        const u32 color = UiDropMenuEntryColor(enabled, hovered);
        CtlTextSetColor(text, &color);
    }
    if (const FrameId icon = FrameGetChild(entry, ENTRY_ICON))
        FrameSendMessage(icon, ICON_MSG_HOVER, (void *)(unsigned_ptr)(hovered && enabled ? 1 : 0), nullptr);
    Redraw(entry);
}

// Lays the icon and the text out in `rect`, or only measures them.
MathVec2 EntryLayout(FrameId entry, MathRect rect, bool place) {
    rect.x0 += ENTRY_SIDE;
    rect.x1 -= ENTRY_SIDE;
    MathVec2 used = {0, 0};
    if (const FrameId icon = FrameGetChild(entry, ENTRY_ICON)) {
        if (place)
            FramePlace(icon, PLACE_ICON, &rect, nullptr);
        else
            FramePlaceOccupy(icon, PLACE_ICON, &rect, &used, nullptr);
        rect.x0 += ICON_GAP;
        used.x += ICON_GAP;
    }
    if (const FrameId text = FrameGetChild(entry, ENTRY_TEXT)) {
        if (place)
            FramePlace(text, PLACE_TEXT, &rect, nullptr);
        else
            FramePlaceOccupy(text, PLACE_TEXT | FrameMargins::CONSUME_H, &rect, &used, nullptr);
    }
    // The insets taken from both sides of `rect` are added back, 2 + 2 = 4, so the entry asks for
    // its parts and its side gaps.
    used.x += 2 * ENTRY_SIDE;
    return used;
}

} // namespace

void UiDropMenuBtn::OnCreate(void *createParam) {
    // The create value is the number itself carried in the pointer, not an address to read from.
    m_value = (u32)(unsigned_ptr)createParam;
    if (FrameTestStyles(m_frameId, UIDROPMENUBTN_STYLE_NO_MOUSE))
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
}

void UiDropMenuBtn::OnMouseDown(const FrameMsgMouse *msg) {
    const FrameMsgMouse &mouse = *msg;
    if (mouse.button != LEFT_BUTTON || !mouse.over)
        return;
    // The flag flips before the parent hears of it, so the notification tells the new state: 7 for
    // open, 6 for closed. The menu may still refuse an opening by sending
    // UIDROPMENUBTN_MSG_SET_OPEN with 0.
    m_flags ^= UIDROPMENUBTN_FLAG_OPEN;
    Redraw(m_frameId);
    FrameNotifyParent(m_frameId, (m_flags & UIDROPMENUBTN_FLAG_OPEN) ? 7 : 6, 0, 0);
}

void UiDropMenuBtn::OnMouseHover(u32 entered) {
    if (entered)
        m_flags |= UIDROPMENUBTN_FLAG_HIGHLIGHT;
    Redraw(m_frameId);
}

void UiDropMenuBtn::OnMeasure(const FrameMsgMeasure *msg) {
    FrameMsgMeasure *m = const_cast<FrameMsgMeasure *>(msg);
    // The button is a square no larger than 24: a space of 100 by 20 gives 20, and 100 by 40 gives
    // 24. The answer goes into the message itself, hence the cast.
    const float side = MathMin(MathMin(m->availWidth, m->availHeight), BUTTON_MAX);
    m->size[0] = side;
    m->size[1] = side;
}

// Draws nothing itself but asks for up to three elements, one for each layer bit: the open or
// closed look, the look of the value with m_value as its argument, and the highlight. The
// highlight is left out while the menu is open.
void UiDropMenuBtn::OnPaint(const FrameMsgPaint *msg) {
    const FrameMsgPaint &p = *msg;
    const bool open = m_flags & UIDROPMENUBTN_FLAG_OPEN;
    const FrameId f = m_frameId;
    if ((p.layers & 0x1) && !FrameTestStyles(f, UIDROPMENUBTN_STYLE_NO_MOUSE))
        FrameRequestPrepaint(f, open ? UIDROPMENUBTN_KIND_OPEN : UIDROPMENUBTN_KIND_CLOSED, 0, p.frameRect, 0,
                             nullptr);
    if ((p.layers & 0x2) && FrameIsValid(f))
        FrameRequestPrepaint(f, open ? UIDROPMENUBTN_KIND_VALUE_OPEN : UIDROPMENUBTN_KIND_VALUE_CLOSED, m_value,
                             p.frameRect, 1, nullptr);
    if ((p.layers & 0x4) && !open && ((m_flags & UIDROPMENUBTN_FLAG_HIGHLIGHT) || FrameIsMouseOver(f)) &&
        FrameIsValid(f))
        FrameRequestPrepaint(f, UIDROPMENUBTN_KIND_HIGHLIGHT, 0, p.frameRect, 2, nullptr);
}

bool UiDropMenuBtn::OwnsMessage(u32 msgId) {
    return msgId >= UIDROPMENUBTN_MSG_SET_HIGHLIGHT && msgId <= UIDROPMENUBTN_MSG_SET_OPEN;
}

int UiDropMenuBtn::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
    const u32 value = FrameMsgValue(msg);
    // Old and new state are compared so that a message that changes nothing causes no repaint.
    // With flags 1, SET_OPEN with 1 gives before 1 and after 3; sending it again gives 3 and 3.
    u32 before = 0, after = 0;
    if (hdr.msgId == UIDROPMENUBTN_MSG_SET_VALUE) {
        before = m_value;
        m_value = after = value;
    } else {
        const u32 bit =
            hdr.msgId == UIDROPMENUBTN_MSG_SET_HIGHLIGHT ? UIDROPMENUBTN_FLAG_HIGHLIGHT : UIDROPMENUBTN_FLAG_OPEN;
        before = m_flags;
        m_flags = after = value ? (before | bit) : (before & ~bit);
    }
    if (before != after)
        Redraw(m_frameId);
    return 0;
}

int UiDropMenuBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiDropMenuBtn>(hdr, msg, out);
}

int UiDropMenuListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const UiDropMenuCreate *create = msg ? *(const UiDropMenuCreate *const *)msg : nullptr;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        FrameCreate(f, BUTTON_STYLES, UIDROPMENU_CHILD_BUTTON, create->buttonProc, create->buttonParam, nullptr);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.childCode == UIDROPMENU_CHILD_BUTTON) {
            if (n.notifyId == 7) {
                // Non-zero user data means the list closed earlier in this frame. A press on the
                // button of an open menu can first close the list, which clears the open flag, and
                // then flip the flag to open again; the menu answers by clearing it once more
                // instead of opening a new list.
                if (FrameGetUserData(n.childId) == 0)
                    OpenList(f);
                else
                    SetButtonOpen(f, 0);
            } else if (n.notifyId == 6) {
                if (const FrameId list = List(f))
                    FrameDestroy(list);
            }
            return 0;
        }
        if (n.childCode == UIDROPMENU_CHILD_LIST) {
            if (n.notifyId == FRAME_NOTIFY_DESTROYING) {
                // The list goes: the click that closed it must not reopen it
                // in the same frame.
                if (const FrameId b = Button(f))
                    FrameSetUserData(b, 1);
                FrameSubscribe(f, FRAME_MSG_UPDATE);
                SetButtonOpen(f, 0);
            } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
                const CtlFrameListItemNotify &item = *(const CtlFrameListItemNotify *)n.param1;
                if (item.notifyId == 6) {
                    // The value is copied out before the list is destroyed, since the item goes
                    // with it. The parent is told last, when the menu is already closed.
                    const u32 value = (u32)FrameGetUserData(item.itemId);
                    FrameDestroy(n.childId);
                    FrameNotifyParent(f, UIDROPMENU_NOTIFY_CHOSEN, value, 0);
                }
            }
            return 0;
        }
        break;
    }
    // Runs once after a close: it lifts the mark on the button so that the next press can open the
    // list, then drops the subscription.
    case FRAME_MSG_UPDATE:
        if (const FrameId b = Button(f))
            FrameSetUserData(b, 0);
        FrameUnsubscribe(f, FRAME_MSG_UPDATE);
        break;
    case UIDROPMENU_MSG_ADD:
    case UIDROPMENU_MSG_ADD_DISABLED:
        AddEntry(f, (const UiDropMenuEntry *)msg, hdr.msgId == UIDROPMENU_MSG_ADD);
        return 0;
    case UIDROPMENU_MSG_ADD_SEPARATOR: {
        const FrameId list = List(f);
        if (!list)
            AssertFail("listFrame", __FILE__, __LINE__);
        // The argument is the procedure itself, not a pointer to one. The separator takes an item
        // code like an entry but gets no value.
        const FrameProc proc = msg ? (FrameProc)msg : UiCtlDividerProc;
        CtlFrameListAddItem(list, 0, NextCode(list), proc, nullptr);
        return 0;
    }
    case UIDROPMENU_MSG_GET_BUTTON:
        ASSERT(out);
        *(FrameId *)out = Button(f);
        return 0;
    case UIDROPMENU_MSG_REFRESH:
        if (const FrameId list = List(f)) {
            // The old items go before the count returns to 0, because the new ones reuse the codes
            // from 2 on.
            FrameDestroyChildren(list);
            FrameSetUserData(list, 0);
        }
        FrameNotifyParent(f, UIDROPMENU_NOTIFY_FILL, 0, 0);
        return 0;
    case UIDROPMENU_MSG_SET_VALUE:
        if (const FrameId b = Button(f))
            FrameSendMessage(b, UIDROPMENUBTN_MSG_SET_VALUE, msg, nullptr);
        return 0;
    case FRAME_MSG_ENABLE: {
        const u32 enable = FrameMsgValue(msg);
        // A disabled menu must not keep its list open, as entries in it could still be chosen.
        if (!enable)
            if (const FrameId list = List(f))
                FrameDestroy(list);
        if (const FrameId b = Button(f))
            FrameEnable(b, enable ? 1 : 0);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        if (const FrameId b = Button(f))
            FrameSetRectEx(b, {0, 0}, {l.clientWidth, l.clientHeight}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        MathVec2 size = {0, 0};
        // Only the button decides the menu's size; an open list adds nothing to it.
        if (const FrameId b = Button(f))
            FrameMeasure(&size, b, {m->availWidth, m->availHeight});
        m->size[0] = size.x;
        m->size[1] = size.y;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

u32 UiDropMenuEntryColor(bool enabled, bool hovered) {
    return !enabled ? UICTL_COLOR_DISABLED : hovered ? UICTL_COLOR_SELECTED : UICTL_COLOR_TEXT;
}

int UiDropMenuEntryProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const EntryParts *parts = msg ? *(const EntryParts *const *)msg : nullptr;
        if (!parts)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        if (parts->iconProc)
            FrameCreate(f, ICON_STYLES, ENTRY_ICON, parts->iconProc, parts->iconParam, nullptr);
        // The text child exists even when the entry has no coded text. Both children must be in
        // place before Recolour looks them up.
        const FrameId text = FrameCreate(f, TEXT_STYLES, ENTRY_TEXT, CtlTextProc, nullptr, nullptr);
        FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)TEXT_FONT, nullptr);
        if (parts->codedText)
            CtlTextSetCodedText(text, parts->codedText);
        Recolour(f);
        break;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_HOVER:
        Recolour(f);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        if ((p.layers & 0x1) && FrameIsMouseOver(f))
            UiArtPaintHighlight(f, p.frameRect, 0, 0, 1, 0);
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        ASSERT(out);
        *(MathRect *)out = MathRect{0, 2, 0, 2};
        return 1;
    case FRAME_MSG_MOUSE_UP: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == LEFT_BUTTON && mouse.over)
            FrameNotifyParent(f, 6, 0, 0);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        EntryLayout(f, MathRect{0, 0, l.clientWidth, l.clientHeight}, true);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        const MathVec2 used = EntryLayout(f, MathRect{0, 0, m->availWidth, m->availHeight}, false);
        m->size[0] = used.x;
        m->size[1] = used.y;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
