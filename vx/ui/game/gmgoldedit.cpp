// The gold and platinum edit (see gmgoldedit.h).
#include "vx/ui/game/gmgoldedit.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/text/text.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/game/gmgold.h"
#include "vx/ui/uitip.h"

namespace gm_gold_edit {
namespace {

// The fields take digits only: three for gold, four for platinum (the
// counts include the terminator).
constexpr u32 FIELD_STYLES = CTL_EDIT_STYLE_NUMERIC;
// With the terminator counted, 4 characters admit 0 to 999, exactly one platinum's worth of gold,
// so typed gold can never carry into the platinum part; 5 characters admit up to 9999 platinum.
constexpr u32 GOLD_FIELD_CHARS = 4, PLATINUM_FIELD_CHARS = 5;
// The spins: only the two arrows, a range of one step.
constexpr u32 SPIN_STYLES = CTL_SCROLL_STYLE_ARROWS_ONLY;
constexpr u32 COIN_HOVER = 0x10;
// The longest text read back from a field.
constexpr u32 FIELD_READ_CHARS = 16;

// The form of the edit, unless the forms file brings its own: platinum
// field, spin and coin, then gold field, spin and coin, in one row.
constexpr i32 FORM_SIZE[2] = {196, 24};
// The numbers after each code are left, top, width and height. The last coin ends at 174 + 22 =
// 196, the form's full width, so widening one control means moving those after it and FORM_SIZE
// too.
constexpr FrameFormCtl FORM_CONTROLS[] = {
    {GM_GOLD_EDIT_CHILD_PLATINUM, 0, 1, 52, 22, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_EDIT_CHILD_PLATINUM_SPIN, 53, 1, 14, 22, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_EDIT_CHILD_PLATINUM_ICON, 69, 1, 22, 22, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_EDIT_CHILD_GOLD, 98, 1, 60, 22, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_EDIT_CHILD_GOLD_SPIN, 159, 1, 14, 22, FORM_LEFT | FORM_TOP, 0, 0},
    {GM_GOLD_EDIT_CHILD_GOLD_ICON, 174, 1, 22, 22, FORM_LEFT | FORM_TOP, 0, 0},
};

// What the field's text says as an amount: its leading decimal digits; an
// empty or non-numeric text is 0, and digits past the type's range stop at
// its end.
u32 ParseAmount(const char16_t *text) {
    // 64 bits hold the step past the limit: n is at most 0xFFFFFFFF before each multiplication, so
    // n * 10 + 9 cannot wrap before the test sees it.
    u64 n = 0;
    for (const char16_t *c = text; *c >= u'0' && *c <= u'9'; ++c) {
        n = n * 10 + (u32)(*c - u'0');
        if (n > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return (u32)n;
}

// Takes 64 bits so that sums and products past the 32-bit range arrive here unwrapped. The upper
// limit is applied first and the lower one last: with limits 100 and 40, a value of 70 becomes 40
// and then 100.
u32 Clamp(u64 value, u32 lower, u32 upper) {
    const u64 low = value < upper ? value : upper;
    return (u32)(low > lower ? low : lower);
}

// Holds the amount as one number; the two fields are only views of its quotient and remainder by
// 1000. Typing, spins, messages and gold changes each alter m_value within the limits, then bring
// the fields into line. Only typing, spins and gold changes notify the owner.
class CGmGoldEditFrame : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnEnable(u32 enabled) override;
    void OnNotify(const FrameMsgNotify *notify) override;

    // The range test relies on the edit's message ids being contiguous from FOLLOW to SET_MIN. An
    // id added inside it needs its own case in OnOwnMessage, or the default branch would read its
    // value as a pointer to a gold payload.
    static bool OwnsMessage(u32 msgId) {
        return (msgId >= GM_GOLD_EDIT_MSG_FOLLOW && msgId <= GM_GOLD_EDIT_MSG_SET_MIN) ||
               msgId == UI_MSG_ITEM_GOLD_CHANGED || msgId == UI_MSG_ITEM_STORAGE_GOLD_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // The whole amount in gold, both fields together: 2500 shows as 2 platinum and 500 gold.
    u32 m_value;
    u32 m_upper;
    u32 m_lower;

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }
    u32 LimitStyle() const { return FrameTestStyles(m_frameId, GM_GOLD_EDIT_LIMIT_STYLES); }
    void Follow(bool on);
    // Only computes; the caller stores the result, so OnGoldChanged can compare it with the old
    // limit first.
    u32 ComputeUpper() const;
    void SetValue(u64 value);
    void ShowValue(bool force);
    void ShowField(i32 code, u32 number, bool force);
    void OnTyped(i32 code);
    void OnSpin(i32 code, u32 notifyId);
    void OnGoldChanged();
};

void CGmGoldEditFrame::OnCreate(void *) {
    const FrameId gold = FrameCreate(m_frameId, FIELD_STYLES, GM_GOLD_EDIT_CHILD_GOLD, UiCtlEditProc, nullptr,
                                     u"EditGold");
    FrameSendMessage(gold, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)GOLD_FIELD_CHARS, nullptr);
    const FrameId platinum = FrameCreate(m_frameId, FIELD_STYLES, GM_GOLD_EDIT_CHILD_PLATINUM, UiCtlEditProc,
                                         nullptr, u"EditPlat");
    FrameSendMessage(platinum, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)PLATINUM_FIELD_CHARS, nullptr);
    const CtlScrollRange step = {0, 1};
    for (i32 code : {GM_GOLD_EDIT_CHILD_GOLD_SPIN, GM_GOLD_EDIT_CHILD_PLATINUM_SPIN}) {
        const FrameId spin = FrameCreate(m_frameId, SPIN_STYLES, code, UiCtlScrollProc, nullptr,
                                         code == GM_GOLD_EDIT_CHILD_GOLD_SPIN ? u"SpinGold" : u"SpinPlat");
        FrameSendMessage(spin, CTL_SCROLL_MSG_SET_RANGE, (void *)&step, nullptr);
    }
    // This reference belongs to this method and is released below, once both icons are created. It
    // is null when the art cannot be read; the icons are then created without an image record but
    // still get their tooltips.
    HFrameImageList images = GmGoldCreateCoinImages();
    const struct {
        i32 code;
        u32 image;
        u32 tip;
        const char16_t *name;
    } coins[] = {{GM_GOLD_EDIT_CHILD_GOLD_ICON, GM_GOLD_IMAGE_GOLD, GM_GOLD_TEXT_TIP_GOLD, u"IconGold"},
                 {GM_GOLD_EDIT_CHILD_PLATINUM_ICON, GM_GOLD_IMAGE_PLATINUM, GM_GOLD_TEXT_TIP_PLATINUM, u"IconPlat"}};
    for (const auto &coin : coins) {
        const CtlImageListImage image = {images, coin.image};
        const FrameId icon =
            FrameCreate(m_frameId, 0, coin.code, CtlImageListProc, images ? (void *)&image : nullptr, coin.name);
        FrameSetMouseFlags(icon, COIN_HOVER, 0);
        // The size is in bytes and includes the terminator, hence the + 1 before the
        // multiplication.
        if (const char16_t *tip = TextEncodeId(coin.tip))
            FrameSetTip(icon, 0, UiTipProc, (void *)tip, (TextCodedLength(tip) + 1) * sizeof(char16_t));
    }
    if (images)
        HandleRelease(images);
    FrameRegisterForm(m_frameId, u"GmGoldEdit", FORM_SIZE, sizeof(FORM_CONTROLS) / sizeof(FORM_CONTROLS[0]),
                      FORM_CONTROLS);
    // Subscribing does not compute the limit, so the starting limit is fetched here. Without a
    // limit style the limit comes from GM_GOLD_EDIT_MSG_SET_MAX alone.
    if (LimitStyle()) {
        Follow(true);
        m_upper = ComputeUpper();
    }
    // Forced, because the remembered number of a field not yet written says nothing about its
    // text.
    ShowValue(true);
}

// Subscribes the gold messages the limit style follows, or lets go of them
// (the limit then stays as it is).
void CGmGoldEditFrame::Follow(bool on) {
    const u32 style = LimitStyle();
    if (!style)
        return;
    // Deposits and withdrawals depend on both amounts: the gold at the source and the room left at
    // the destination. The character style needs the character's gold alone.
    const bool storage = (style & (GM_GOLD_EDIT_STYLE_DEPOSIT | GM_GOLD_EDIT_STYLE_WITHDRAW)) != 0;
    if (on) {
        FrameSubscribe(m_frameId, UI_MSG_ITEM_GOLD_CHANGED);
        if (storage)
            FrameSubscribe(m_frameId, UI_MSG_ITEM_STORAGE_GOLD_CHANGED);
    } else {
        FrameUnsubscribe(m_frameId, UI_MSG_ITEM_GOLD_CHANGED);
        FrameUnsubscribe(m_frameId, UI_MSG_ITEM_STORAGE_GOLD_CHANGED);
    }
}

u32 CGmGoldEditFrame::ComputeUpper() const {
    const u32 style = LimitStyle();
    // The styles are tested in this order, so deposit would win over withdraw, and withdraw over
    // character, if a creator gave several.
    if (style & GM_GOLD_EDIT_STYLE_DEPOSIT)
        return GmGoldGetMaxDeposit();
    if (style & GM_GOLD_EDIT_STYLE_WITHDRAW)
        return GmGoldGetMaxWithdraw();
    if (style & GM_GOLD_EDIT_STYLE_CHARACTER)
        return GmGoldCarried();
    // No limit style: the present limit is returned, which OnGoldChanged takes as no change.
    return m_upper;
}

void CGmGoldEditFrame::SetValue(u64 value) {
    m_value = Clamp(value, m_lower, m_upper);
}

// A field remembers the number it shows (its user data) and is rewritten
// only when that differs, or when forced.
void CGmGoldEditFrame::ShowField(i32 code, u32 number, bool force) {
    const FrameId field = Child(code);
    if (!field)
        AssertFail("field", __FILE__, __LINE__);
    // Skipping equal numbers leaves the player's own text alone, such as "007" for 7 or an emptied
    // field for 0.
    if (!force && (u32)FrameGetUserData(field) == number)
        return;
    FrameSetUserData(field, number);
    char16_t text[FIELD_READ_CHARS];
    StrPrintf(text, FIELD_READ_CHARS, u"%u", number);
    CtlEditSetText(field, text);
}

void CGmGoldEditFrame::ShowValue(bool force) {
    ShowField(GM_GOLD_EDIT_CHILD_PLATINUM, m_value / GM_GOLD_PER_PLATINUM, force);
    ShowField(GM_GOLD_EDIT_CHILD_GOLD, m_value % GM_GOLD_PER_PLATINUM, force);
}

// A typed number replaces its field's part of the value; one that leaves
// the limits is refused and both fields show the value again.
void CGmGoldEditFrame::OnTyped(i32 code) {
    // Works from the field's text and the other field's part of m_value. With 2500, typing 4 as
    // platinum gives 4 * 1000 + 500 = 4500; typing 75 as gold gives 2 * 1000 + 75 = 2075.
    char16_t text[FIELD_READ_CHARS] = {};
    CtlEditGetText(Child(code), FIELD_READ_CHARS, text);
    const u64 n = ParseAmount(text);
    const u64 candidate = code == GM_GOLD_EDIT_CHILD_PLATINUM
                              ? n * GM_GOLD_PER_PLATINUM + m_value % GM_GOLD_PER_PLATINUM
                              : (u64)(m_value / GM_GOLD_PER_PLATINUM) * GM_GOLD_PER_PLATINUM + n;
    // Any candidate the clamp would alter is refused, not adjusted: at 2500 with an upper limit of
    // 3000, typing 3 platinum means 3500, so the fields return to 2 and 500. The rewrite must be
    // forced, since the field still remembers 2 while its text says 3.
    if (Clamp(candidate, m_lower, m_upper) != candidate) {
        ShowValue(true);
        return;
    }
    const u32 before = m_value;
    m_value = (u32)candidate;
    // Records the typed number as already shown, so a later unforced ShowValue does not rewrite
    // the text under the player's cursor.
    FrameSetUserData(Child(code), code == GM_GOLD_EDIT_CHILD_PLATINUM ? m_value / GM_GOLD_PER_PLATINUM
                                                                      : m_value % GM_GOLD_PER_PLATINUM);
    if (m_value != before)
        FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
}

// A step up that would pass the type's range gives the upper limit; a step
// down below 0 does nothing at all.
void CGmGoldEditFrame::OnSpin(i32 code, u32 notifyId) {
    // The step applies to the whole amount, so the gold spin carries: 1999 plus 1 shows as 2
    // platinum and 0 gold. Unlike typing, a step past a limit stops at it: 2500 plus 1000 with an
    // upper limit of 3000 gives 3000.
    const u32 step = code == GM_GOLD_EDIT_CHILD_PLATINUM_SPIN ? GM_GOLD_PER_PLATINUM : 1;
    u64 next;
    if (notifyId == CTL_SCROLL_NOTIFY_LINE_PREV) {
        next = (u64)m_value + step;
        if (next > 0xFFFFFFFFu)
            next = m_upper;
    } else {
        // Tested before subtracting, because the unsigned difference would wrap to a huge number
        // and be clamped to the upper limit. With 500, a platinum step down leaves 500.
        if (step > m_value)
            return;
        next = m_value - step;
    }
    const u32 before = m_value;
    SetValue(next);
    ShowValue(false);
    if (m_value != before)
        FrameNotifyParent(m_frameId, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
}

void CGmGoldEditFrame::OnGoldChanged() {
    const u32 upper = ComputeUpper();
    if (upper == m_upper)
        return;
    // The id is copied because the notifications below may destroy the frame, and this object with
    // it; after each one, members may be read only once FrameIsValid has confirmed the frame.
    const FrameId self = m_frameId;
    const u32 before = m_value;
    m_upper = upper;
    // Fits the value to the new limit before the owner hears of it. If 5000 meets a limit fallen
    // to 3000, the owner gets VALUE 3000, then MAX 3000. With a lower limit of 4000 the value
    // becomes 4000 instead, and CROSSED follows MAX.
    SetValue(m_value);
    ShowValue(false);
    // The owner may close the edit on any of these.
    if (m_value != before)
        FrameNotifyParent(self, GM_GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
    if (!FrameIsValid(self))
        return;
    FrameNotifyParent(self, GM_GOLD_EDIT_NOTIFY_MAX, upper, 0);
    if (FrameIsValid(self) && upper < m_lower)
        FrameNotifyParent(self, GM_GOLD_EDIT_NOTIFY_CROSSED, 0, 0);
}

void CGmGoldEditFrame::OnEnable(u32 enabled) {
    if (enabled)
        return;
    // A disabled edit must not keep the keyboard, but focus held by any frame other than its two
    // fields is left alone.
    const FrameId focus = FrameGetFocus();
    if (focus && (focus == Child(GM_GOLD_EDIT_CHILD_GOLD) || focus == Child(GM_GOLD_EDIT_CHILD_PLATINUM)))
        FrameSetFocus(0);
}

void CGmGoldEditFrame::OnNotify(const FrameMsgNotify *notify) {
    const i32 code = notify->childCode;
    if (code == GM_GOLD_EDIT_CHILD_GOLD || code == GM_GOLD_EDIT_CHILD_PLATINUM) {
        if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
            OnTyped(code);
        else if (notify->notifyId == CTL_EDIT_NOTIFY_ENTER || notify->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
            FrameSetFocus(0);
    } else if (code == GM_GOLD_EDIT_CHILD_GOLD_SPIN || code == GM_GOLD_EDIT_CHILD_PLATINUM_SPIN) {
        if (notify->notifyId == CTL_SCROLL_NOTIFY_LINE_NEXT || notify->notifyId == CTL_SCROLL_NOTIFY_LINE_PREV)
            OnSpin(code, notify->notifyId);
    }
}

int CGmGoldEditFrame::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The setters and FOLLOW carry their number in the pointer itself; only the gold messages, in
    // the default branch, use msg as an address.
    const u32 value = (u32)(unsigned_ptr)msg;
    switch (hdr.msgId) {
    case GM_GOLD_EDIT_MSG_FOLLOW:
        Follow(value != 0);
        return 1;
    case GM_GOLD_EDIT_MSG_GET_VALUE:
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        *(u32 *)out = m_value;
        return 1;
    case GM_GOLD_EDIT_MSG_GET_MAX:
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        *(u32 *)out = m_upper;
        return 1;
    case GM_GOLD_EDIT_MSG_SET_VALUE:
        SetValue(value);
        break;
    case GM_GOLD_EDIT_MSG_SET_TO_MAX:
        SetValue(m_upper);
        break;
    case GM_GOLD_EDIT_MSG_SET_MAX:
        // Clamping again can only move the value as far as the limits demand; raising the limit
        // later does not bring back an amount cut earlier.
        m_upper = value;
        SetValue(m_value);
        break;
    case GM_GOLD_EDIT_MSG_SET_MIN:
        m_lower = value;
        SetValue(m_value);
        break;
    default:
        // A gold message: only the player's own inventory moves the limit.
        if (!msg) {
            LogMsgOnce(2, __FILE__, __LINE__, "Gold edit: message %x without a payload ignored", hdr.msgId);
            return 1;
        }
        // The payload's first u32 is the id of the inventory that changed. The new amount is not
        // taken from the payload: OnGoldChanged asks for the current gold itself.
        if (ItemCliHasInventory() && ((const u32 *)msg)[0] == ItemCliGetInventoryId())
            OnGoldChanged();
        return 1;
    }
    // Reached by the four setters alone; the other cases return above. Unforced, so a field whose
    // number stayed the same is not rewritten.
    ShowValue(false);
    return 1;
}


} // namespace
} // namespace gm_gold_edit

u32 GmGoldGetMaxDeposit() {
    const u32 stored = GmGoldStored();
    // Returning here also keeps the subtraction below from wrapping. With 999500 stored there is
    // room for 500, so a character carrying 2000 may deposit 500.
    if (stored >= GM_GOLD_STORAGE_MAX)
        return 0;
    const u32 room = GM_GOLD_STORAGE_MAX - stored, carried = GmGoldCarried();
    return carried < room ? carried : room;
}

u32 GmGoldGetMaxWithdraw() {
    const u32 carried = GmGoldCarried();
    // The same guard with the roles exchanged: carrying 99000 leaves room for 1000, so 5000 in
    // storage allows a withdrawal of 1000.
    if (carried >= GM_GOLD_CARRIED_MAX)
        return 0;
    const u32 room = GM_GOLD_CARRIED_MAX - carried, stored = GmGoldStored();
    return stored < room ? stored : room;
}

int GmGoldEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Prepaint is answered with 0 here and does not reach the class; every other message goes
    // through UiCtlInstance.
    if (hdr.msgId == FRAME_MSG_PREPAINT)
        return 0;
    return UiCtlInstance<gm_gold_edit::CGmGoldEditFrame>(hdr, msg, out);
}
