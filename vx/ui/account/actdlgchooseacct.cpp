// The choice among portal game accounts (see actdlgchooseacct.h).
#include "vx/ui/account/actdlgchooseacct.h"

#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclichat.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/portal.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/inventory/vninventory_standin.h"
#include "vx/ui/game/skill/gmctlselection.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"

namespace {
namespace choose_account {

constexpr u32 TEXT_INTRO = 88097;
constexpr u32 TEXT_OK = 173;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 INTRO_STYLES = 0x100;
constexpr u32 BUTTON_STYLES = 0x20100;
constexpr u32 VIEW_STYLES = 0x20000;
constexpr u32 LIST_STYLES = 0x18000;
constexpr u32 NAME_STYLES = 0x20300;
constexpr u32 NAME_FONT_FLAGS = 64;
constexpr u32 URL_ACCOUNTS = 10;
// Set by Issue once a choice has gone to the parent. No code in the dialog clears it, so one
// dialog reports at most one choice.
constexpr u32 FLAG_TRANSACTION_ISSUED = 0x2;
// Counts the terminator: a name has at most NAME_CHARS - 1 characters.
constexpr u32 NAME_CHARS = PORTAL_ACCOUNT_NAME_CHARS;
constexpr u32 PANEL_ART_MODE = 7;
constexpr float ITEM_TEXT_LEFT = 8;
constexpr float DIALOG_WIDTH = 320;
constexpr float LIST_HEIGHT = 160;

// Cuts a longer name to NAME_CHARS - 1 characters and terminates the result in every case; a null
// source gives an empty name.
void CopyName(char16_t (&dst)[NAME_CHARS], const char16_t *src) {
    u32 n = 0;
    // The bound is tested before src[n] is read, so a source without a terminator is not read past
    // the characters that fit.
    for (; src && n + 1 < NAME_CHARS && src[n]; ++n)
        dst[n] = src[n];
    dst[n] = 0;
}

// --- An account ----------------------------------------------------------------------------

class AccountItem : public UiCtlBase {
public:
    // The name is copied because the create parameter points to a buffer local to one pass of the
    // loop in the dialog's OnCreate, which is gone once the item has been added.
    void OnCreate(void *createParam) override {
        CopyName(m_name, (const char16_t *)createParam);
        FrameCreate(m_frameId, 0, CHOOSE_ACCT_ITEM_HIGHLIGHT, GmCtlSelectionProc, nullptr, nullptr);
        if (const FrameId text = FrameCreate(m_frameId, NAME_STYLES, CHOOSE_ACCT_ITEM_NAME, CtlTextProc, nullptr, nullptr)) {
            FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)NAME_FONT_FLAGS, nullptr);
            CtlTextSetText(text, m_name);
            CtlTextSetColor(text, &CHOOSE_ACCT_COLOR_NAME);
        }
    }

    // Both kinds of press go to the list as item notifications. The dialog itself acts on the
    // double click alone, by clicking OK.
    void OnMouseDown(const FrameMsgMouse *mouse) override {
        FrameNotifyParent(m_frameId,
                          mouse->doubleClick ? CHOOSE_ACCT_ITEM_NOTIFY_DOUBLE_CLICK : CHOOSE_ACCT_ITEM_NOTIFY_SELECT, 0, 0);
    }

    void OnMouseHover(u32 entered) override {
        if (const FrameId highlight = FrameGetChild(m_frameId, CHOOSE_ACCT_ITEM_HIGHLIGHT))
            FrameSendMessage(highlight, GM_CTL_SELECTION_MSG_HOVER, (void *)(unsigned_ptr)entered, nullptr);
    }

    // The text starts 8 from the left and is narrowed by the same 8, so it ends at the item's
    // right edge: an item 300 wide gives a text from 8 to 300. The highlight covers the whole
    // item.
    void OnLayout(const FrameMsgLayout *layout) override {
        if (const FrameId highlight = FrameGetChild(m_frameId, CHOOSE_ACCT_ITEM_HIGHLIGHT))
            FrameSetRect(highlight, MathVec2{0, 0}, MathVec2{layout->clientWidth, layout->clientHeight});
        if (const FrameId text = FrameGetChild(m_frameId, CHOOSE_ACCT_ITEM_NAME))
            FrameSetRect(text, MathVec2{ITEM_TEXT_LEFT, 0},
                         MathVec2{layout->clientWidth - ITEM_TEXT_LEFT, layout->clientHeight});
    }

    // Takes all the width on offer and a fixed height, so every row is equally high whatever its
    // name.
    void OnMeasure(const FrameMsgMeasure *measure) override {
        measure->size[0] = measure->availWidth;
        measure->size[1] = CHOOSE_ACCT_ITEM_HEIGHT;
    }

    // Keep this list in step with OnOwnMessage, which handles any id other than the name query and
    // SELECTED as a deselection. An id added here without a branch there would recolour the item.
    static bool OwnsMessage(u32 msgId) {
        return msgId == CTL_FRAMELIST_ITEM_MSG_DESELECTED || msgId == CTL_FRAMELIST_ITEM_MSG_SELECTED ||
               msgId == VN_NAME_ITEM_MSG_GET_NAME;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == VN_NAME_ITEM_MSG_GET_NAME) {
            const VnNameItemGetName *name = (const VnNameItemGetName *)msg;
            if (!name || !name->buffer)
                AssertFail("name", __FILE__, __LINE__);
            // The limit is the capacity the caller gave with the buffer, not the size of m_name;
            // ReadName passes NAME_CHARS, which holds any name kept here.
            StrCopy(name->buffer, m_name, name->chars);
            return 0;
        }
        // Both selection messages share this path, so the text colour and the highlight change
        // together in either direction.
        const bool selected = hdr.msgId == CTL_FRAMELIST_ITEM_MSG_SELECTED;
        if (const FrameId text = FrameGetChild(m_frameId, CHOOSE_ACCT_ITEM_NAME))
            CtlTextSetColor(text, selected ? &CHOOSE_ACCT_COLOR_SELECTED : &CHOOSE_ACCT_COLOR_NAME);
        if (const FrameId highlight = FrameGetChild(m_frameId, CHOOSE_ACCT_ITEM_HIGHLIGHT))
            FrameSendMessage(highlight, GM_CTL_SELECTION_MSG_SELECTED, (void *)(unsigned_ptr)(selected ? 1 : 0), nullptr);
        return 0;
    }

    // The item's own terminated copy. The sort and the dialog's ReadName get it by message, so the
    // dialog needs no table from item codes to names.
    char16_t m_name[NAME_CHARS];
};

// --- The dialog ----------------------------------------------------------------------------

class ChooseAccount : public UiCtlBase {
public:
    // The buttons are created before the list is filled, because the selection made at the end and
    // UpdateOk both concern the OK button, which must exist by then.
    void OnCreate(void *) override {
        if (const FrameId intro = FrameCreate(m_frameId, INTRO_STYLES, CHOOSE_ACCT_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(intro, TextEncodeId(TEXT_INTRO));
        FrameCreate(m_frameId, BUTTON_STYLES, CHOOSE_ACCT_CHILD_OK, UiCtlBtnProc, (void *)TextEncodeId(TEXT_OK), nullptr);
        FrameCreate(m_frameId, BUTTON_STYLES, CHOOSE_ACCT_CHILD_CANCEL, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CANCEL),
                    nullptr);
        const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, CHOOSE_ACCT_CHILD_LIST, UiCtlViewProc, nullptr, nullptr);
        // The list is the page of the view and not a direct child of the dialog; List() therefore
        // reaches it through the view.
        if (view) {
            const CtlViewPageSpec page = {LIST_STYLES, CtlFrameListSelectProc, nullptr};
            CtlViewSetPageContent(view, page);
        }
        if (const FrameId list = view ? CtlViewGetPage(view) : 0) {
            PortalAccountList accounts;
            GcGetPortalAccounts(&accounts);
            // An item's code is its index in the portal's list, and sorting does not renumber it.
            // With "Zed" and "Ann" the codes are 0 and 1, and after the sort "Ann" comes first
            // with code 1. That is why the first item's code is asked for below instead of taking
            // 0.
            for (u32 i = 0; accounts.names && i < accounts.count; ++i) {
                // The portal's names: at most their field, terminated here.
                char16_t name[NAME_CHARS];
                u32 n = 0;
                for (; n + 1 < NAME_CHARS && accounts.names[i][n]; ++n)
                    name[n] = accounts.names[i][n];
                name[n] = 0;
                CtlFrameListAddItem(list, 0, (i32)i, ActDlgChooseAcctItemProc, name);
            }
            CtlFrameListSetSortHandler(list, VnAccountNameSort);
            CtlFrameListSort(list);
            FrameId first = 0;
            i32 firstCode = 0;
            CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &firstCode);
            // With no accounts, first stays 0 and nothing is selected; UpdateOk then leaves OK
            // disabled.
            if (first)
                CtlFrameListSelect(list, firstCode);
        }
        UpdateOk();
    }

    void OnPaint(const FrameMsgPaint *paint) override {
        const FrameId view = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_LIST);
        if (!view || !(paint->layers & 1))
            return;
        MathVec2 pos, size, parent;
        u32 anchors;
        FrameGetRects(view, &pos, &size, &parent, &anchors);
        // Turns position and size into two corners: position (0, 32) with size (320, 168) becomes
        // {0, 32, 320, 200}.
        const float rect[4] = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
        FrameAddArtFrame(m_frameId, rect, UiArtName(UIART_FILE_PANEL), UIART_PANEL_DIMS, PANEL_ART_MODE, 0, 0, nullptr);
    }

    // Heights count from the bottom: the buttons stand at 0, the intro hangs from the top and the
    // list takes what is left. With a height of 248, a font height of 16, an intro of 40 and
    // buttons of 24, the intro goes to 208, top ends at 200, bottom is 32 and the list gets 168.
    void OnLayout(const FrameMsgLayout *layout) override {
        const float w = layout->clientWidth, h = layout->clientHeight, half = FrameGetFontHeight(m_frameId) / 2;
        float top = h;
        if (const FrameId intro = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_TEXT)) {
            MathVec2 size;
            FrameMeasure(&size, intro, MathVec2{w, 0});
            top -= size.y;
            FrameSetRect(intro, MathVec2{0, top}, MathVec2{w, size.y});
            top -= half;
        }
        float right = w, buttonHeight = 0;
        // Placed from the right edge leftwards, so the order of the codes is the order on screen.
        // At width 320 with half = 8, a Cancel of 80 goes to 240 and an OK of 60 to 172.
        for (i32 code : {CHOOSE_ACCT_CHILD_CANCEL, CHOOSE_ACCT_CHILD_OK}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            if (!button)
                continue;
            MathVec2 size;
            FrameMeasure(&size, button, MathVec2{w, 0});
            right -= size.x;
            FrameSetRect(button, MathVec2{right, 0}, size);
            right -= half;
            buttonHeight = size.y > buttonHeight ? size.y : buttonHeight;
        }
        const float bottom = buttonHeight + half;
        // In a dialog too low for its parts the list shrinks to height 0 instead of getting a
        // negative one.
        if (const FrameId view = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_LIST))
            FrameSetRect(view, MathVec2{0, bottom}, MathVec2{w, top > bottom ? top - bottom : 0});
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        MathVec2 intro = {0, 0};
        if (const FrameId f = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_TEXT))
            FrameMeasure(&intro, f, MathVec2{DIALOG_WIDTH, 0});
        measure->size[0] = DIALOG_WIDTH;
        // Of the three font heights, OnLayout uses one for its two half-height gaps, which leaves
        // two for the buttons. Buttons of another height change the list's share, not the dialog's
        // size.
        measure->size[1] = intro.y + LIST_HEIGHT + 3 * FrameGetFontHeight(m_frameId);
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        switch (notify->childCode) {
        case CHOOSE_ACCT_CHILD_TEXT:
            if (notify->notifyId == CTLTEXT_ML_NOTIFY_LINK && notify->param1 == 1)
                UiOpenUrlId(URL_ACCOUNTS);
            break;
        case CHOOSE_ACCT_CHILD_LIST:
            // A new selection may be the account in use, so OK is decided afresh.
            if (notify->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
                UpdateOk();
            } else if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && notify->param1) {
                // param1 carries the address of the item's own notification, hence the test for 0
                // before it is read.
                const CtlFrameListItemNotify &item = *(const CtlFrameListItemNotify *)notify->param1;
                // A double click goes through the OK button, so the choice reaches Issue by the
                // same clicked notification as a press on OK.
                if (item.notifyId == CHOOSE_ACCT_ITEM_NOTIFY_DOUBLE_CLICK)
                    if (const FrameId ok = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_OK))
                        FrameSendMessage(ok, CTLBTN_MSG_CLICK, nullptr, nullptr);
            }
            break;
        case CHOOSE_ACCT_CHILD_CANCEL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, CHOOSE_ACCT_NOTIFY_CANCELLED, 0, 0);
            break;
        case CHOOSE_ACCT_CHILD_OK:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Issue();
            break;
        default:
            break;
        }
    }

private:
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_LIST);
        return view ? CtlViewGetPage(view) : 0;
    }

    // The selected item's frame, 0 for none.
    FrameId Selected() const {
        // Code 0 is a real item, so whether something is selected is told by the return value and
        // not by the code.
        const FrameId list = List();
        i32 code = 0;
        if (!list || !CtlFrameListGetSelection(list, &code))
            return 0;
        return CtlFrameListGetItemFrameId(list, code);
    }

    // The name is emptied first, so an item that does not answer the message leaves an empty
    // string and not stack contents.
    static void ReadName(FrameId item, char16_t (&name)[NAME_CHARS]) {
        name[0] = 0;
        VnNameItemGetName get = {name, NAME_CHARS};
        FrameSendMessage(item, VN_NAME_ITEM_MSG_GET_NAME, &get, nullptr);
    }

    // Sets OK from the current state alone, so it can be called after any change: off once a
    // choice was issued or while nothing is selected, otherwise decided by the account in use.
    void UpdateOk() {
        bool enable = false;
        if (!(m_flags & FLAG_TRANSACTION_ISSUED)) {
            if (const FrameId item = Selected()) {
                char16_t name[NAME_CHARS];
                ReadName(item, name);
                const CharAccountInfo *info = CharCliGetAccountInfo();
                // Without account data, or with no name in it, there is nothing to compare with
                // and any selected account may be confirmed.
                enable = !info || !info->name || !info->name[0] || StrCmp(name, info->name, StrLen(name)) != 0;
            }
        }
        if (const FrameId ok = FrameGetChild(m_frameId, CHOOSE_ACCT_CHILD_OK))
            FrameEnable(ok, enable ? 1 : 0);
    }

    // Expects a selection and no earlier choice, and asserts both; UpdateOk keeps OK disabled in
    // those states.
    void Issue() {
        if (m_flags & FLAG_TRANSACTION_ISSUED)
            AssertFail("!(m_flags & FLAG_TRANSACTION_ISSUED)", __FILE__, __LINE__);
        const FrameId list = List();
        i32 code = 0;
        const int selected = list ? CtlFrameListGetSelection(list, &code) : 0;
        if (!selected)
            AssertFail("selected", __FILE__, __LINE__);
        const FrameId nameFrame = CtlFrameListGetItemFrameId(list, code);
        if (!nameFrame)
            AssertFail("nameFrame", __FILE__, __LINE__);
        ReadName(nameFrame, m_chosen);
        // Set before UpdateOk, which reads it to switch OK off, and before the parent is told, so
        // OK is already disabled while the parent handles the choice.
        m_flags |= FLAG_TRANSACTION_ISSUED;
        UpdateOk();
        // Comes last and passes the address of a member: nothing of the dialog is used after the
        // call, and the parent must copy the name if it needs it beyond the dialog.
        FrameNotifyParent(m_frameId, CHOOSE_ACCT_NOTIFY_CHOSEN, (unsigned_ptr)m_chosen, 0);
    }

    u32 m_flags;
    // A member and not a local of Issue, so the name lasts as long as the dialog does.
    char16_t m_chosen[NAME_CHARS];
};

} // namespace choose_account
} // namespace

int ActDlgChooseAcctProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<choose_account::ChooseAccount>(hdr, msg, out);
}

int ActDlgChooseAcctItemProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<choose_account::AccountItem>(hdr, msg, out);
}
