// The gold split and item split dialogs (see gmsplit.h).
#include "vx/ui/game/gmsplit.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/game/gmgoldedit.h"

namespace gm_split {
namespace {

// The dialogs' lower class, with its flags.
constexpr u32 DIALOG_BASE_FLAGS = 0x30;
constexpr u32 TEXT_CANCEL = 24;
// The maximum buttons: the count of a stack, the gold of an amount.
constexpr u32 TEXT_MAX_COUNT = 962, TEXT_MAX_GOLD = 963;
constexpr u32 GOLD_TEXT_WITH_PLATINUM = 1;
// Buttons: the art look; the confirm button is clicked by Enter, the
// cancel button by Escape. The item split's buttons are wider.
constexpr u32 BTN_STYLES = UICTLBTN_STYLE_ART;
constexpr u32 BTN_OK_STYLES = (u32)UICTLBTN_STYLE_ART | CTLBTN_STYLE_DEFAULT;
constexpr u32 BTN_CANCEL_STYLES = (u32)UICTLBTN_STYLE_ART | CTLBTN_STYLE_CANCEL;
constexpr u32 ITEM_BTN_WIDTH = 0x200000;
constexpr u32 COUNT_FIELD_STYLES = CTL_EDIT_STYLE_NUMERIC;
// Seven characters hold a decimal count up to 9999999, well inside the buffers of
// COUNT_TEXT_CHARS.
constexpr u32 COUNT_FIELD_CHARS = 7;
// Includes the terminator; the longest text "%d" can give has 11 characters, so a printed count
// fits.
constexpr u32 COUNT_TEXT_CHARS = 16;

// The dialogs' forms, unless the forms file brings its own.
constexpr i32 GOLD_FORM_SIZE[2] = {280, 112};
// Each row is the child code, left, top, width, height and anchors. The button row fills the 280
// units with margins of 10: the maximum button ends at 134, confirm runs from 140 to 202, cancel
// from 208 to 270.
constexpr FrameFormCtl GOLD_FORM[] = {
    {GM_GOLD_SPLIT_CHILD_PROMPT, 10, 8, 260, 20, FORM_LEFT | FORM_RIGHT | FORM_TOP, 0, 0},
    {GM_GOLD_SPLIT_CHILD_EDIT, 10, 36, 196, 24, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_SPLIT_CHILD_MAX, 10, 70, 124, 28, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_SPLIT_CHILD_OK, 140, 70, 62, 28, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_SPLIT_CHILD_CANCEL, 208, 70, 62, 28, FORM_LEFT | FORM_TOP, 0, 0},
};
constexpr i32 ITEM_FORM_SIZE[2] = {280, 112};
// The same frame and button row as the gold form; the count field ends at 90 and the spinner takes
// 92 to 106 beside it.
constexpr FrameFormCtl ITEM_FORM[] = {
    {GM_ITEM_SPLIT_CHILD_PROMPT, 10, 8, 260, 20, FORM_LEFT | FORM_RIGHT | FORM_TOP, 0, 0},
    {GM_ITEM_SPLIT_CHILD_VALUE, 10, 36, 80, 24, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_ITEM_SPLIT_CHILD_SPINNER, 92, 36, 14, 24, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_ITEM_SPLIT_CHILD_MAX, 10, 70, 124, 28, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_ITEM_SPLIT_CHILD_OK, 140, 70, 62, 28, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_ITEM_SPLIT_CHILD_CANCEL, 208, 70, 62, 28, FORM_LEFT | FORM_TOP, 0, 0},
};

// Shared by both dialogs, so that messages they pass on to their base class arrive in
// CtlDefDlgProc.
int AnswerBase(void *msg) {
    FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
    *q.baseProc = CtlDefDlgProc;
    *q.baseFlags = DIALOG_BASE_FLAGS;
    return 0;
}

// --- Gold split -----------------------------------------------------------------------

class CGmGoldSplitFrame : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }
    // Asks the gold edit for one number, the message id choosing which (the amount or the
    // maximum). The result stays 0 when nothing writes to it, which the callers treat as no
    // amount.
    u32 EditValue(u32 msgId) const {
        u32 value = 0;
        FrameSendMessage(Child(GM_GOLD_SPLIT_CHILD_EDIT), msgId, nullptr, &value);
        return value;
    }
    void ShowMax(u32 upper);
};

// Builds the children first, then registers the form that places them, then fills in the maximum,
// which needs both the edit and the button. The create record's texts are handed on here and not
// kept, as they need not outlive the creation.
void CGmGoldSplitFrame::OnCreate(void *createParam) {
    const GmGoldSplitCreate *create = (const GmGoldSplitCreate *)createParam;
    if (!create)
        AssertFail("createParam", __FILE__, __LINE__);
    FrameCreate(m_frameId, 0, GM_GOLD_SPLIT_CHILD_PROMPT, CtlTextProc, (void *)create->prompt, u"TxtPrompt");
    // The edit enforces the limit; the dialog just translates its own style into the edit's.
    // Deposit is tested first and wins if both styles are set.
    u32 limit = GM_GOLD_EDIT_STYLE_CHARACTER;
    if (FrameTestStyles(m_frameId, GM_GOLD_SPLIT_STYLE_DEPOSIT))
        limit = GM_GOLD_EDIT_STYLE_DEPOSIT;
    else if (FrameTestStyles(m_frameId, GM_GOLD_SPLIT_STYLE_WITHDRAW))
        limit = GM_GOLD_EDIT_STYLE_WITHDRAW;
    const FrameId edit = FrameCreate(m_frameId, limit, GM_GOLD_SPLIT_CHILD_EDIT, GmGoldEditProc, nullptr, u"GoldEdit");
    FrameCreate(m_frameId, BTN_STYLES, GM_GOLD_SPLIT_CHILD_MAX, UiCtlBtnProc, nullptr, u"BtnMax");
    const FrameId ok =
        FrameCreate(m_frameId, BTN_OK_STYLES, GM_GOLD_SPLIT_CHILD_OK, UiCtlBtnProc, (void *)create->confirm, u"BtnOk");
    // Confirm stays off until the edit reports an amount other than 0 or the maximum button sets
    // one.
    FrameEnable(ok, 0);
    FrameCreate(m_frameId, BTN_CANCEL_STYLES, GM_GOLD_SPLIT_CHILD_CANCEL, UiCtlBtnProc,
                (void *)TextEncodeId(TEXT_CANCEL), u"BtnCancel");
    FrameRegisterForm(m_frameId, u"GmGoldSplit", GOLD_FORM_SIZE, sizeof(GOLD_FORM) / sizeof(GOLD_FORM[0]),
                      GOLD_FORM);
    // The first maximum is fetched here; later ones come with the edit's GM_GOLD_EDIT_NOTIFY_MAX.
    ShowMax(EditValue(GM_GOLD_EDIT_MSG_GET_MAX));
    if (const FrameId field = FrameGetChild(edit, GM_GOLD_EDIT_CHILD_GOLD))
        FrameSetFocus(field);
}

// The edit is created before the button, so a maximum reported in between finds no button and is
// dropped; the call at the end of OnCreate makes up for it.
void CGmGoldSplitFrame::ShowMax(u32 upper) {
    if (const FrameId max = Child(GM_GOLD_SPLIT_CHILD_MAX))
        CtlBtnSetCodedText(max, TextEncodeIdParams(TEXT_MAX_GOLD, TEXT_PARAM_STR1,
                                                   ItemCliFormatGold(upper, GOLD_TEXT_WITH_PLATINUM), 0));
}

void CGmGoldSplitFrame::OnNotify(const FrameMsgNotify *notify) {
    // A copy, because the parent may destroy the dialog while it handles the chosen amount, and
    // m_frameId could then no longer be read.
    const FrameId self = m_frameId;
    switch (notify->childCode) {
    case GM_GOLD_SPLIT_CHILD_EDIT:
        // The edit drives the dialog: its amount switches the confirm button, its maximum relabels
        // the maximum button, and its crossed notification closes the dialog without reporting an
        // amount.
        if (notify->notifyId == GM_GOLD_EDIT_NOTIFY_VALUE)
            FrameEnable(Child(GM_GOLD_SPLIT_CHILD_OK), notify->param1 != 0);
        else if (notify->notifyId == GM_GOLD_EDIT_NOTIFY_MAX)
            ShowMax((u32)notify->param1);
        else if (notify->notifyId == GM_GOLD_EDIT_NOTIFY_CROSSED)
            FrameDestroy(self);
        return;
    case GM_GOLD_SPLIT_CHILD_MAX:
        if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // The edit works out the maximum itself, so the amount is read back from it rather than
        // taken from the button's text.
        FrameSendMessage(Child(GM_GOLD_SPLIT_CHILD_EDIT), GM_GOLD_EDIT_MSG_SET_TO_MAX, nullptr, nullptr);
        // With nothing to take, the confirm button stays off: an amount of
        // 0 is no amount.
        FrameEnable(Child(GM_GOLD_SPLIT_CHILD_OK), EditValue(GM_GOLD_EDIT_MSG_GET_VALUE) != 0);
        return;
    case GM_GOLD_SPLIT_CHILD_OK: {
        if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // Read at the click, so what is reported is what the edit holds now. An amount of 0 is not
        // reported, but the dialog still closes.
        const u32 value = EditValue(GM_GOLD_EDIT_MSG_GET_VALUE);
        if (value)
            FrameNotifyParent(self, GM_SPLIT_NOTIFY_CHOSEN, value, 0);
        // The parent may already have destroyed the dialog in answer to the notification;
        // destroying it again must be avoided.
        if (FrameIsValid(self))
            FrameDestroy(self);
        return;
    }
    case GM_GOLD_SPLIT_CHILD_CANCEL:
        if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
            FrameDestroy(self);
        return;
    default:
        return;
    }
}

// --- Item split -----------------------------------------------------------------------

constexpr u32 NO_MAXIMUM = 0xFFFFFFFF;

// The dialog's record: the stack, the count chosen, the stack's size (none
// until read) and the place the creator keeps with it.
struct GmItemSplit {
    u32 itemId;
    // From 0 to maxCount once the size is read; 0 stands for an empty field and keeps the confirm
    // button off.
    u32 value;
    // Starts as NO_MAXIMUM, so the first ReadMaximum sees a difference and labels the button.
    u32 maxCount;
    // The dialog does nothing with it but store and return it through the two slot messages; zero
    // until it is set.
    u32 inventorySlot[2];
};

// Null before the record is made and after it is freed, so callers test the result before they use
// it.
GmItemSplit *SplitOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmItemSplit *)*hdr.param : nullptr;
}

// The one place where the count changes after creation, so the record, the field's text and the
// confirm button stay in step. Typing, spinning, the maximum button and a shrinking stack all end
// here.
void SetValue(FrameId frame, GmItemSplit *split, u32 value) {
    split->value = value;
    char16_t text[COUNT_TEXT_CHARS] = {};
    // A count of 0 leaves the text empty instead of showing "0", so a field cleared by the user
    // stays clear.
    if (value)
        StrPrintf(text, COUNT_TEXT_CHARS, u"%d", (int)value);
    const FrameId field = FrameGetChild(frame, GM_ITEM_SPLIT_CHILD_VALUE);
    char16_t shown[COUNT_TEXT_CHARS] = {};
    CtlEditGetText(field, COUNT_TEXT_CHARS, shown);
    // Rewriting only a differing text ends the loop that could arise if setting it is reported as
    // a change: ItemSplitTyped would call back here, find the same text and stop. A text that is
    // not the plain decimal form is replaced, so "012" becomes "10".
    if (StrCmp(shown, text))
        CtlEditSetText(field, text);
    FrameEnable(FrameGetChild(frame, GM_ITEM_SPLIT_CHILD_OK), value != 0);
}

// The stack's size, read again: the maximum button shows it, and a count
// above it comes down to it.
void ReadMaximum(FrameId frame, GmItemSplit *split) {
    // An item that is no longer valid counts as a stack of 0, which brings the count to 0 and
    // turns the confirm button off.
    const u32 quantity = ItemCliValidate(split->itemId) ? ItemCliGetQuantity(split->itemId) : 0;
    if (quantity == split->maxCount)
        return;
    split->maxCount = quantity;
    CtlBtnSetCodedText(FrameGetChild(frame, GM_ITEM_SPLIT_CHILD_MAX),
                       TextEncodeIdParams(TEXT_MAX_COUNT, TEXT_PARAM_NUM1, quantity, 0));
    // The count is only ever lowered here: 30 chosen of 40 becomes 12 when the stack shrinks to
    // 12, but stays 30 when the stack grows to 60.
    if (split->value > quantity)
        SetValue(frame, split, quantity);
}

// Runs in a fixed order: the record first, because ReadMaximum and SetValue work on it, then the
// children they write to, then the stack's size, and last the starting count of 1. The item must
// be a stack of at least two, else there is nothing to split.
void ItemSplitCreate(const FrameMsgHdr &hdr, const GmItemSplitCreate *create) {
    if (!create || !create->itemId)
        AssertFail("param->itemId", __FILE__, __LINE__);
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // Zeroed memory gives the inventory place a defined value for a creator that asks before
    // setting it. MemFree in ItemSplitProc is its counterpart.
    GmItemSplit *split = (GmItemSplit *)MEM_ALLOC(sizeof(GmItemSplit), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)split;
    split->itemId = create->itemId;
    split->value = 1;
    split->maxCount = NO_MAXIMUM;
    const FrameId frame = hdr.frameId;
    FrameCreate(frame, 0, GM_ITEM_SPLIT_CHILD_PROMPT, CtlTextProc, (void *)create->prompt, u"TxtPrompt");
    const FrameId field =
        FrameCreate(frame, COUNT_FIELD_STYLES, GM_ITEM_SPLIT_CHILD_VALUE, UiCtlEditProc, nullptr, u"EditValue");
    FrameSendMessage(field, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)COUNT_FIELD_CHARS, nullptr);
    const FrameId spinner =
        FrameCreate(frame, CTL_SCROLL_STYLE_ARROWS_ONLY, GM_ITEM_SPLIT_CHILD_SPINNER, UiCtlScrollProc, nullptr, u"Spinner");
    // The spinner is used for its arrow notifications alone; the count lives in the record, so the
    // range carries no meaning for it.
    const CtlScrollRange step = {0, 1};
    FrameSendMessage(spinner, CTL_SCROLL_MSG_SET_RANGE, (void *)&step, nullptr);
    const struct {
        i32 code;
        u32 styles;
        const char16_t *text;
        const char16_t *name;
    } buttons[] = {
        {GM_ITEM_SPLIT_CHILD_OK, BTN_OK_STYLES | ITEM_BTN_WIDTH, create->confirm, u"BtnOk"},
        {GM_ITEM_SPLIT_CHILD_MAX, BTN_STYLES | ITEM_BTN_WIDTH, nullptr, u"BtnMax"},
        {GM_ITEM_SPLIT_CHILD_CANCEL, BTN_CANCEL_STYLES | ITEM_BTN_WIDTH, TextEncodeId(TEXT_CANCEL), u"BtnCancel"},
    };
    // The maximum button is created without a text; ReadMaximum below supplies it.
    for (const auto &b : buttons)
        FrameCreate(frame, b.styles, b.code, UiCtlBtnProc, (void *)b.text, b.name);
    FrameRegisterForm(frame, u"GmItemSplit", ITEM_FORM_SIZE, sizeof(ITEM_FORM) / sizeof(ITEM_FORM[0]), ITEM_FORM);
    FrameSubscribe(frame, UI_MSG_ITEM_CHANGED);
    FrameSubscribe(frame, UI_MSG_ITEM_REMOVED);
    // Replaces NO_MAXIMUM by the real size, which the check below relies on.
    ReadMaximum(frame, split);
    if (!(split->maxCount > 1) || split->maxCount == NO_MAXIMUM)
        AssertFail("(*data)->maxCount > 1", __FILE__, __LINE__);
    // The record already holds 1; this call puts it into the field and enables the confirm button.
    SetValue(frame, split, 1);
    FrameSetFocus(field);
}

// A typed count: one above the stack keeps the count there was.
void ItemSplitTyped(FrameId frame, GmItemSplit *split) {
    char16_t text[COUNT_TEXT_CHARS] = {};
    CtlEditGetText(FrameGetChild(frame, GM_ITEM_SPLIT_CHILD_VALUE), COUNT_TEXT_CHARS, text);
    u32 value = GmItemSplitParseCount(text);
    // A number too large for the type parses as 0xFFFFFFFF and is caught here as well.
    if (value > split->maxCount)
        value = split->value;
    SetValue(frame, split, value);
}

void ItemSplitSpin(FrameId frame, GmItemSplit *split, i32 delta) {
    if (delta != 1 && delta != -1)
        AssertFail("MathAbs(delta) == 1", __FILE__, __LINE__);
    // Unsigned wrapping makes the step down work: 5 + 0xFFFFFFFF is 4. From 1 it gives 0, and from
    // an empty field's 0 it gives 0xFFFFFFFF; both fail the test below, so the count stays between
    // 1 and the maximum.
    const u32 next = split->value + (u32)delta;
    if (next && next <= split->maxCount)
        SetValue(frame, split, next);
}

void ItemSplitNotify(FrameId frame, GmItemSplit *split, const FrameMsgNotify &notify) {
    switch (notify.childCode) {
    case GM_ITEM_SPLIT_CHILD_VALUE:
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
            ItemSplitTyped(frame, split);
        return;
    case GM_ITEM_SPLIT_CHILD_SPINNER:
        // The spinner's previous-line arrow raises the count and its next-line arrow lowers it.
        if (notify.notifyId == CTL_SCROLL_NOTIFY_LINE_PREV)
            ItemSplitSpin(frame, split, 1);
        else if (notify.notifyId == CTL_SCROLL_NOTIFY_LINE_NEXT)
            ItemSplitSpin(frame, split, -1);
        return;
    case GM_ITEM_SPLIT_CHILD_OK: {
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // Copied to the stack before the notification, since the parent may destroy the dialog and
        // free the record. The pointer it gets is good only during the call, so a parent that
        // needs the values later has to copy them.
        const GmItemSplitChosen chosen = {split->itemId, split->value};
        if (chosen.quantity)
            FrameNotifyParent(frame, GM_SPLIT_NOTIFY_CHOSEN, (unsigned_ptr)&chosen, 0);
        if (FrameIsValid(frame))
            FrameDestroy(frame);
        return;
    }
    case GM_ITEM_SPLIT_CHILD_MAX:
        if (notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
            SetValue(frame, split, split->maxCount);
            // Puts the focus back into the field, so that the count can be typed over after the
            // click.
            FrameSetFocus(FrameGetChild(frame, GM_ITEM_SPLIT_CHILD_VALUE));
        }
        return;
    case GM_ITEM_SPLIT_CHILD_CANCEL:
        if (notify.notifyId == CTLBTN_NOTIFY_CLICKED)
            FrameDestroy(frame);
        return;
    default:
        return;
    }
}

// The item messages name the stack: its change re-reads the size, its
// leaving the bag closes the dialog.
void ItemSplitOnItem(FrameId frame, GmItemSplit *split, u32 msgId, const u32 *words) {
    if (!words) {
        LogMsgOnce(2, __FILE__, __LINE__, "Item split: message %x without a payload ignored", msgId);
        return;
    }
    // The item's id sits in a different word of each message: the first of a change, the second of
    // a removal.
    if (msgId == UI_MSG_ITEM_CHANGED && words[0] == split->itemId)
        ReadMaximum(frame, split);
    else if (msgId == UI_MSG_ITEM_REMOVED && words[1] == split->itemId)
        FrameDestroy(frame);
}

// Item messages and handled notifications stop here; creation, destruction and the rest go on to
// the base dialog procedure. Cases that need the record look it up through SplitOf and do nothing
// without it.
int ItemSplitProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return AnswerBase(msg);
    case FRAME_MSG_CREATE:
        // msg points to the create parameter, which is itself the pointer to the create record,
        // hence the double indirection.
        ItemSplitCreate(hdr, *(const GmItemSplitCreate *const *)msg);
        break;
    case FRAME_MSG_DESTROY:
        if (GmItemSplit *split = SplitOf(hdr)) {
            MemFree(split);
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (GmItemSplit *split = SplitOf(hdr)) {
            ItemSplitNotify(hdr.frameId, split, *(const FrameMsgNotify *)msg);
            return 1;
        }
        break;
    case GM_ITEM_SPLIT_MSG_GET_SLOT:
        if (!out)
            AssertFail("inventorySlot", __FILE__, __LINE__);
        // Without a record the caller's two words are left untouched, though the message still
        // returns 1.
        if (const GmItemSplit *split = SplitOf(hdr)) {
            ((u32 *)out)[0] = split->inventorySlot[0];
            ((u32 *)out)[1] = split->inventorySlot[1];
        }
        return 1;
    case GM_ITEM_SPLIT_MSG_SET_SLOT:
        if (GmItemSplit *split = SplitOf(hdr); split && msg) {
            split->inventorySlot[0] = ((const u32 *)msg)[0];
            split->inventorySlot[1] = ((const u32 *)msg)[1];
        }
        return 1;
    default:
        if (hdr.msgId == UI_MSG_ITEM_CHANGED || hdr.msgId == UI_MSG_ITEM_REMOVED) {
            if (GmItemSplit *split = SplitOf(hdr))
                ItemSplitOnItem(hdr.frameId, split, hdr.msgId, (const u32 *)msg);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace
} // namespace gm_split

// Reads digits until the first character that is not one in the base, so trailing text is ignored.
// "0x1F" gives 31, "017" gives 15, "12ab" gives 12 and "089" gives 0, as 8 is no octal digit.
// Spaces and signs are not skipped: " 12" and "-5" give 0. The text must be terminated and not
// null.
u32 GmItemSplitParseCount(const char16_t *text) {
    u32 base = 10;
    const char16_t *c = text;
    // The second character is looked at only after a "0", so an empty text is not read past its
    // end.
    if (c[0] == u'0' && (c[1] == u'x' || c[1] == u'X')) {
        base = 16;
        c += 2;
    } else if (c[0] == u'0') {
        base = 8;
    }
    // Wider than the result so the overflow test works: n is at most 0xFFFFFFFF before a step, and
    // sixteen times that plus 15 still fits.
    u64 n = 0;
    for (;; ++c) {
        u32 digit;
        if (*c >= u'0' && *c <= u'9')
            digit = (u32)(*c - u'0');
        else if (*c >= u'a' && *c <= u'f')
            digit = (u32)(*c - u'a') + 10;
        else if (*c >= u'A' && *c <= u'F')
            digit = (u32)(*c - u'A') + 10;
        else
            break;
        // Letters are decoded whatever the base, and this test rejects them, as well as 8 and 9 in
        // octal.
        if (digit >= base)
            break;
        n = n * base + digit;
        if (n > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return (u32)n;
}

// The base class is answered before UiCtlInstance is involved, so the class object plays no part
// in that query.
int GmGoldSplitProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        return gm_split::AnswerBase(msg);
    return UiCtlInstance<gm_split::CGmGoldSplitFrame>(hdr, msg, out);
}

int GmItemSplitProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_split::ItemSplitProc(hdr, msg, out);
}
