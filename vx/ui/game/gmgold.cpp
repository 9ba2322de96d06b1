// The gold display and its coin icons (see gmgold.h).
#include "vx/ui/game/gmgold.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uitip.h"

namespace gm_gold {
namespace {

// The amount's text: one numeric parameter.
constexpr u32 TEXT_NUMBER = 4;
// The gold-only display's label, the coins' tooltips.
constexpr u32 TEXT_LABEL = 31685;
// The amount texts: one line, vertically centred, right-aligned, text style 3.
constexpr u32 TEXT_STYLES = 0xA8300;
// Goes to each text as the payload of CTLTEXT_MSG_SET_FONT_FLAGS, so it is a set of flags and not
// a font handle.
constexpr u32 TEXT_FONT = 16;
// The gap between the platinum and the gold part.
constexpr float PART_GAP = 4.0f;
// The coin's content layer.
constexpr u32 COIN_LAYER = 5;
// Mouse input a coin takes: button 0 and hover.
constexpr u32 COIN_MOUSE_FLAGS = 0x11;
// Cursors: the hand over a coin with gold to take, the drag over a target
// that takes the gold, and elsewhere the arrow with the refusal sign.
constexpr u32 CURSOR_GRAB = 134684;
constexpr int CURSOR_GRAB_HOT[2] = {7, 14};
constexpr u32 CURSOR_ACCEPT = 9075, CURSOR_REFUSED = 8957, CURSOR_REFUSED_SIGN = 89820;
constexpr int CURSOR_DRAG_HOT[2] = {0, 0};
constexpr u32 SYSTEM_CURSOR_ARROW = 0;

// A text frame that was not made, or a null coded string, leaves things as they are, so callers
// can pass on the result of FrameCreate, Child or TextEncodeId unchecked.
void SetCodedText(FrameId text, const char16_t *coded) {
    if (text && coded)
        CtlTextSetCodedText(text, coded);
}

void SetNumber(FrameId text, u32 value) {
    SetCodedText(text, TextEncodeIdParams(TEXT_NUMBER, TEXT_PARAM_NUM1, value, 0));
}

void SetColor(FrameId text, u32 color) {
    if (text)
        CtlTextSetColor(text, &color);
}

// The gold a coin of the icon's style lets the player take.
u32 IconGold(u32 styles) {
    // The character style is tested first and wins if both are set; IconMouseDown picks the drag
    // kind in the same order, so the two must agree.
    if (styles & GM_GOLD_ICON_STYLE_CHARACTER)
        return GmGoldCarried();
    if (styles & GM_GOLD_ICON_STYLE_STORAGE)
        return GmGoldStored();
    // A coin of neither style reports no gold, which also keeps it from starting a drag.
    return 0;
}

// Whether a gold message is about the player's own inventory; anything
// else (a short payload, another inventory) is logged and left alone.
bool OwnGoldMessage(u32 msgId, const void *msg, u32 *amount) {
    const u32 *words = (const u32 *)msg;
    if (!words) {
        LogMsgOnce(2, __FILE__, __LINE__, "Gold display: message %x without a payload ignored", msgId);
        return false;
    }
    // Without an inventory, or with another inventory's id in the first word, the message is
    // dropped silently; the log is only for a null payload. The second word is the new amount, and
    // *amount is written only when the result is true.
    if (!ItemCliHasInventory() || words[0] != ItemCliGetInventoryId())
        return false;
    *amount = words[1];
    return true;
}

// --- Coin icon ------------------------------------------------------------------------------

// A coin: its image and, while a drag out of it is under way, the frame
// that shows the dragged coin.
struct GmGoldIcon {
    // Nonzero only from IconMouseDown to IconDragEnd. IconDestroy uses it to tell whether a drag
    // still has to be ended.
    FrameId m_dragImage;
    FrameId m_frameId;
    u32 m_imageIndex;
    // The icon's own reference, taken in IconCreate and released in IconDestroy. It may be null,
    // and then nothing is painted.
    HFrameImageList m_imageList;
};

// Null before IconCreate has stored the icon and after IconDestroy has cleared the slot, so
// handlers that can run at such times test the result.
GmGoldIcon *IconOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmGoldIcon *)*hdr.param : nullptr;
}

// Asks for the gold afresh at each call, so it must be called again whenever the gold may have
// changed or a drag has replaced the cursor.
void IconRefreshCursor(const GmGoldIcon &icon, u32 styles) {
    if (IconGold(styles))
        FrameSetCursorArt(icon.m_frameId, UiArtName(CURSOR_GRAB), CURSOR_GRAB_HOT);
    else
        FrameSetSystemCursor(icon.m_frameId, SYSTEM_CURSOR_ARROW);
}

void IconCreate(const FrameMsgHdr &hdr, const GmGoldIconCreate *create) {
    if (!create)
        AssertFail("createParam", __FILE__, __LINE__);
    // The frame's parameter slot holds the icon; a second create would lose the first one and its
    // image reference.
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    GmGoldIcon *icon = (GmGoldIcon *)MEM_ALLOC(sizeof(GmGoldIcon), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)icon;
    icon->m_frameId = hdr.frameId;
    icon->m_imageIndex = create->imageIndex;
    // The create record and its image list belong to the caller, which may drop both as soon as
    // FrameCreate returns. The index is copied and the list gets a reference of its own for that
    // reason.
    icon->m_imageList = create->imageList ? (HFrameImageList)HandleDuplicate(create->imageList) : nullptr;
    FrameSetMouseFlags(hdr.frameId, COIN_MOUSE_FLAGS, 0);
    // A coin without a gold source is only a picture: it is disabled and leaves before the
    // subscriptions, since its cursor never depends on the gold.
    if (!(hdr.styles & (GM_GOLD_ICON_STYLE_CHARACTER | GM_GOLD_ICON_STYLE_STORAGE))) {
        FrameEnable(hdr.frameId, 0);
        return;
    }
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_GOLD_CHANGED);
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_STORAGE_GOLD_CHANGED);
    IconRefreshCursor(*icon, hdr.styles);
}

void IconDestroy(const FrameMsgHdr &hdr) {
    GmGoldIcon *icon = IconOf(hdr);
    if (!icon)
        return;
    // A coin destroyed in mid-drag gets no later chance to end it, so the drag ends here, before
    // the icon's image list is released.
    if (icon->m_dragImage)
        FrameDragEnd();
    if (icon->m_imageList)
        HandleRelease(icon->m_imageList);
    MemFree(icon);
    *hdr.param = 0;
}

// Button 0 on a coin with gold of its kind picks the gold up: the coin
// follows the pointer where it was taken.
void IconMouseDown(GmGoldIcon *icon, u32 styles, const FrameMsgMouse &mouse) {
    if (mouse.button != 0 || !(styles & (GM_GOLD_ICON_STYLE_CHARACTER | GM_GOLD_ICON_STYLE_STORAGE)))
        return;
    // An empty purse gives nothing to pick up, matching the arrow cursor IconRefreshCursor shows
    // in that case.
    if (!IconGold(styles))
        return;
    if (icon->m_dragImage)
        AssertFail("!m_dragModel", __FILE__, __LINE__);
    const CtlImageListImage image = {icon->m_imageList, icon->m_imageIndex};
    icon->m_dragImage = FrameDragBegin(0, CtlImageListProc, (void *)&image,
                                       {GM_GOLD_COIN_SIZE, GM_GOLD_COIN_SIZE}, {mouse.x, mouse.y});
    // The kind tells the drop target which purse the gold comes from; no amount goes along with
    // the drag.
    const u32 kind = (styles & GM_GOLD_ICON_STYLE_CHARACTER) ? GM_GOLD_DRAG_CHARACTER : GM_GOLD_DRAG_STORAGE;
    FrameDragStart(icon->m_frameId, 0, 0, kind, nullptr, 0);
}

void IconDragEnd(GmGoldIcon *icon, u32 styles, const FrameMsgDrag &drag) {
    // FRAME_MSG_DRAG_MOVE has put an accept or refuse cursor on this frame, so the resting cursor
    // has to be set again.
    IconRefreshCursor(*icon, styles);
    FrameDragEnd();
    if (!icon->m_dragImage)
        AssertFail("m_dragModel", __FILE__, __LINE__);
    // Cleared before the parent is told: should its handler destroy this coin, IconDestroy must
    // not end the drag a second time. Nothing reads the icon after the notification.
    icon->m_dragImage = 0;
    FrameNotifyParent(icon->m_frameId, GM_GOLD_NOTIFY_DRAG_END, (unsigned_ptr)&drag, 0);
}

// --- Display --------------------------------------------------------------------------------

class GmGoldDisplay : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;
    void OnLayout(const FrameMsgLayout *layout) override;

    // Must stay in step with OnOwnMessage, which takes whatever is neither GM_GOLD_MSG_SET_VALUE
    // nor UI_MSG_ITEM_GOLD_CHANGED for a storage message.
    static bool OwnsMessage(u32 msgId) {
        return msgId == GM_GOLD_MSG_SET_VALUE || msgId == UI_MSG_ITEM_GOLD_CHANGED ||
               msgId == UI_MSG_ITEM_STORAGE_GOLD_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // The whole amount in gold, before the split into platinum and gold. Recolor compares it with
    // what the player has.
    u32 m_value;

private:
    // OnCreate and Recolor pass both afford flags in one call and rely on a nonzero result when
    // just one of them is set.
    bool Styled(u32 style) const { return FrameTestStyles(m_frameId, style) != 0; }
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }
    void CreateIcons();
    void Show(u32 value);
    void Recolor();
    MathVec2 TextSize(i32 code, float height) const;
};

// The children are made first and Show runs last, because Show and Recolor find the texts and
// coins by their child codes. The create parameter is not used.
void GmGoldDisplay::OnCreate(void *) {
    if (Styled(GM_GOLD_STYLE_AFFORD) && Styled(GM_GOLD_STYLE_AFFORD_ACCOUNT))
        AssertFail("!(showAffordability && showAffordabilityWithAccount)", __FILE__, __LINE__);
    // No flags are set here, where IconCreate passes COIN_MOUSE_FLAGS: the coins take the mouse,
    // not the display around them.
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    const i32 codes[] = {GM_GOLD_CHILD_PLATINUM_TEXT, GM_GOLD_CHILD_GOLD_TEXT, GM_GOLD_CHILD_LABEL};
    const char16_t *names[] = {u"TxtPlat", u"TxtGold", u"TxtLabel"};
    for (u32 i = 0; i < 3; ++i) {
        // The label exists only in the gold-only style. In the others Child returns no frame for
        // its code, which SetColor, TextSize and OnLayout allow for.
        if (codes[i] == GM_GOLD_CHILD_LABEL && !Styled(GM_GOLD_STYLE_GOLD_ONLY))
            continue;
        const FrameId text = FrameCreate(m_frameId, TEXT_STYLES, codes[i], CtlTextProc, nullptr, names[i]);
        FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)TEXT_FONT, nullptr);
        SetColor(text, GM_GOLD_COLOR_AMOUNT);
        if (codes[i] == GM_GOLD_CHILD_LABEL)
            SetCodedText(text, TextEncodeId(TEXT_LABEL));
    }
    CreateIcons();
    // The character style wins over the storage style, and OnOwnMessage repeats that order. A
    // display with neither follows no purse and gets its amount through GM_GOLD_MSG_SET_VALUE.
    if (Styled(GM_GOLD_STYLE_CHARACTER)) {
        FrameSubscribe(m_frameId, UI_MSG_ITEM_GOLD_CHANGED);
        m_value = GmGoldCarried();
    } else if (Styled(GM_GOLD_STYLE_STORAGE)) {
        FrameSubscribe(m_frameId, UI_MSG_ITEM_STORAGE_GOLD_CHANGED);
        m_value = GmGoldStored();
    }
    // These subscriptions serve the colour: a fixed price must turn red or back when the player's
    // gold changes, though the price itself stays.
    if (Styled(GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT))
        FrameSubscribe(m_frameId, UI_MSG_ITEM_GOLD_CHANGED);
    if (Styled(GM_GOLD_STYLE_AFFORD_ACCOUNT))
        FrameSubscribe(m_frameId, UI_MSG_ITEM_STORAGE_GOLD_CHANGED);
    Show(m_value);
}

// The coins share one image list; each icon keeps a reference of its own.
void GmGoldDisplay::CreateIcons() {
    HFrameImageList images = GmGoldCreateCoinImages();
    // Stays 0 with the no-drag style or without a purse style, and IconCreate then disables both
    // coins.
    u32 iconStyle = 0;
    if (!Styled(GM_GOLD_STYLE_NO_DRAG)) {
        if (Styled(GM_GOLD_STYLE_CHARACTER))
            iconStyle = GM_GOLD_ICON_STYLE_CHARACTER;
        else if (Styled(GM_GOLD_STYLE_STORAGE))
            iconStyle = GM_GOLD_ICON_STYLE_STORAGE;
    }
    const GmGoldIconCreate platinum = {GM_GOLD_IMAGE_PLATINUM, images};
    const GmGoldIconCreate gold = {GM_GOLD_IMAGE_GOLD, images};
    const FrameId platinumIcon = FrameCreate(m_frameId, iconStyle, GM_GOLD_CHILD_PLATINUM_ICON, GmGoldIconProc,
                                             (void *)&platinum, u"IconPlat");
    const FrameId goldIcon =
        FrameCreate(m_frameId, iconStyle, GM_GOLD_CHILD_GOLD_ICON, GmGoldIconProc, (void *)&gold, u"IconGold");
    const struct {
        FrameId icon;
        u32 textId;
    } tips[] = {{platinumIcon, GM_GOLD_TEXT_TIP_PLATINUM}, {goldIcon, GM_GOLD_TEXT_TIP_GOLD}};
    for (const auto &tip : tips) {
        const char16_t *coded = TextEncodeId(tip.textId);
        // The size is in bytes and includes the terminating zero: a coded text of 5 units gives (5
        // + 1) * 2 = 12. A coin that was not made, or a text that could not be encoded, gets no
        // tip.
        if (tip.icon && coded)
            FrameSetTip(tip.icon, 0, UiTipProc, (void *)coded, (TextCodedLength(coded) + 1) * sizeof(char16_t));
    }
    if (images)
        HandleRelease(images);
}

// Every change of the amount goes through here, so that the texts, the colour and the layout stay
// in agreement.
void GmGoldDisplay::Show(u32 value) {
    m_value = value;
    const FrameId platinumText = Child(GM_GOLD_CHILD_PLATINUM_TEXT);
    const FrameId platinumIcon = Child(GM_GOLD_CHILD_PLATINUM_ICON);
    const FrameId goldText = Child(GM_GOLD_CHILD_GOLD_TEXT);
    if (Styled(GM_GOLD_STYLE_GOLD_ONLY)) {
        FrameShow(platinumText, 0);
        FrameShow(platinumIcon, 0);
        FrameShow(goldText, 1);
        FrameShow(Child(GM_GOLD_CHILD_GOLD_ICON), 1);
        // The gold-only style shows the whole amount unsplit, however large it is.
        SetNumber(goldText, value);
    } else {
        // An amount of exactly GM_GOLD_PER_PLATINUM already counts as platinum and reads 1 and 0.
        // Below that the platinum part is hidden, unless the style asks for it always, and then it
        // reads 0.
        const bool platinum = value >= GM_GOLD_PER_PLATINUM || Styled(GM_GOLD_STYLE_ALWAYS_PLATINUM);
        FrameShow(platinumText, platinum);
        FrameShow(platinumIcon, platinum);
        SetNumber(goldText, value % GM_GOLD_PER_PLATINUM);
        if (platinum)
            SetNumber(platinumText, value / GM_GOLD_PER_PLATINUM);
    }
    // Needs the new m_value, which is why it is stored at the top.
    Recolor();
    // A new number may be wider or narrower, and the platinum part may have come or gone, so the
    // row has to be placed again.
    FrameInvalidateLayout(m_frameId);
}

// Red while the player's gold (with the storage's for the account style)
// is below the amount.
void GmGoldDisplay::Recolor() {
    if (!Styled(GM_GOLD_STYLE_AFFORD | GM_GOLD_STYLE_AFFORD_ACCOUNT))
        return;
    // Summed in 64 bits, as two u32 amounts can exceed the u32 range: 4,000,000,000 carried and
    // 1,000,000,000 stored make 5,000,000,000, where a 32-bit sum would wrap to 705,032,704 and
    // could turn an affordable price red.
    u64 available = GmGoldCarried();
    if (Styled(GM_GOLD_STYLE_AFFORD_ACCOUNT))
        available += GmGoldStored();
    // Having exactly the amount is enough; only less turns it red.
    const u32 color = available < m_value ? GM_GOLD_COLOR_UNAFFORDABLE : GM_GOLD_COLOR_AMOUNT;
    for (i32 code : {GM_GOLD_CHILD_GOLD_TEXT, GM_GOLD_CHILD_PLATINUM_TEXT, GM_GOLD_CHILD_LABEL})
        SetColor(Child(code), color);
}

// Passes a coin's drag end on under the display's own frame, so the owner hears from the display
// and need not know its coins. The parameter is still the pointer to the drag record that
// IconDragEnd sent.
void GmGoldDisplay::OnNotify(const FrameMsgNotify *notify) {
    const bool coin =
        notify->childCode == GM_GOLD_CHILD_GOLD_ICON || notify->childCode == GM_GOLD_CHILD_PLATINUM_ICON;
    if (coin && notify->notifyId == GM_GOLD_NOTIFY_DRAG_END)
        FrameNotifyParent(m_frameId, GM_GOLD_NOTIFY_DRAG_END, notify->param1, 0);
}

// A missing or hidden text measures 0 by 0, so OnMeasure and OnLayout can add its width without
// asking whether it is there.
MathVec2 GmGoldDisplay::TextSize(i32 code, float height) const {
    MathVec2 size = {0, 0};
    const FrameId text = Child(code);
    if (text && FrameIsShown(text))
        FrameMeasureUnconstrained(&size, text);
    size.x = fmaxf(size.x, 0);
    (void)height;
    return size;
}

// Must add up the same widths as OnLayout, or the row will not fit the size it asked for. With
// side 16, a gold text of 30, a platinum text of 12 and no label: 16 + 30 + 16 + 4 + 12 = 78.
void GmGoldDisplay::OnMeasure(const FrameMsgMeasure *measure) {
    const float side = fminf(measure->availHeight, GM_GOLD_COIN_SIZE);
    const MathVec2 gold = TextSize(GM_GOLD_CHILD_GOLD_TEXT, side);
    const MathVec2 platinum = TextSize(GM_GOLD_CHILD_PLATINUM_TEXT, side);
    const MathVec2 label = TextSize(GM_GOLD_CHILD_LABEL, side);
    float width = side + gold.x + label.x;
    const FrameId platinumText = Child(GM_GOLD_CHILD_PLATINUM_TEXT);
    // A hidden platinum text already counts as 0 wide, but its coin and the gap do not, so they
    // are added only while it is shown.
    if (platinumText && FrameIsShown(platinumText))
        width += side + PART_GAP + platinum.x;
    measure->size[0] = width;
    measure->size[1] = fmaxf(side, fmaxf(gold.y, fmaxf(platinum.y, label.y)));
}

// One row: platinum text, platinum coin, a gap, gold text, gold coin,
// label; from the left edge or ending at the right one.
void GmGoldDisplay::OnLayout(const FrameMsgLayout *layout) {
    const float side = fminf(layout->clientHeight, GM_GOLD_COIN_SIZE);
    const FrameId platinumText = Child(GM_GOLD_CHILD_PLATINUM_TEXT);
    const bool platinum = platinumText && FrameIsShown(platinumText);
    // One piece of the row, in order from left to right. Five is the most there can be: two for
    // platinum, two for gold and the label.
    struct Part {
        i32 code;
        float width;
        float gapAfter;
        bool text;
    } parts[5];
    u32 count = 0;
    if (platinum) {
        parts[count++] = {GM_GOLD_CHILD_PLATINUM_TEXT, TextSize(GM_GOLD_CHILD_PLATINUM_TEXT, side).x, 0, true};
        parts[count++] = {GM_GOLD_CHILD_PLATINUM_ICON, side, PART_GAP, false};
    }
    parts[count++] = {GM_GOLD_CHILD_GOLD_TEXT, TextSize(GM_GOLD_CHILD_GOLD_TEXT, side).x, 0, true};
    parts[count++] = {GM_GOLD_CHILD_GOLD_ICON, side, 0, false};
    if (Child(GM_GOLD_CHILD_LABEL))
        parts[count++] = {GM_GOLD_CHILD_LABEL, TextSize(GM_GOLD_CHILD_LABEL, side).x, 0, true};
    float total = 0;
    for (u32 i = 0; i < count; ++i)
        total += parts[i].width + parts[i].gapAfter;
    // Right-aligned, the row ends at the client edge: 78 wide in a client of 100 starts at 22, and
    // the gold coin spans 84 to 100. A row wider than the client starts at a negative x and runs
    // out on the left.
    float x = Styled(GM_GOLD_STYLE_LEFT) ? 0 : layout->clientWidth - total;
    // Centres the row vertically: a client height of 20 and side 16 give a base of 2, with the
    // texts one unit off the coins, at 1.
    const float base = fmaxf((layout->clientHeight - side) / 2, 0);
    for (u32 i = 0; i < count; ++i) {
        if (const FrameId child = Child(parts[i].code))
            FrameSetRectEx(child, {x, base + (parts[i].text ? -1.0f : 0.0f)}, {parts[i].width, side},
                           FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        x += parts[i].width + parts[i].gapAfter;
    }
}

int GmGoldDisplay::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == GM_GOLD_MSG_SET_VALUE) {
        // The message pointer is the amount itself and must not be dereferenced.
        Show((u32)(unsigned_ptr)msg);
        return 1;
    }
    u32 amount = 0;
    // Gold messages count as handled even when they concern another inventory.
    if (!OwnGoldMessage(hdr.msgId, msg, &amount))
        return 1;
    // Only the purse the display stands for may change its number. Other gold messages lead to
    // Recolor, which reads the item client and not the message's amount, and does nothing without
    // an afford style.
    const bool follows = hdr.msgId == UI_MSG_ITEM_GOLD_CHANGED ? Styled(GM_GOLD_STYLE_CHARACTER)
                                                               : Styled(GM_GOLD_STYLE_STORAGE) &&
                                                                     !Styled(GM_GOLD_STYLE_CHARACTER);
    if (follows)
        Show(amount);
    else
        Recolor();
    return 1;
}


int DisplayProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // No background of its own: the coins and the amounts are all it shows.
    if (hdr.msgId == FRAME_MSG_PREPAINT)
        return 0;
    return UiCtlInstance<GmGoldDisplay>(hdr, msg, out);
}

// Create, destroy and paint go on to FrameDefProc after the coin's own work; the mouse, drag,
// measure and gold messages end here.
int IconProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The message holds a pointer to the create parameter, hence the double indirection;
        // IconCreate checks the inner pointer for null.
        IconCreate(hdr, *(const GmGoldIconCreate *const *)msg);
        break;
    case FRAME_MSG_DESTROY:
        IconDestroy(hdr);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        const GmGoldIcon *icon = IconOf(hdr);
        // The layers are a bit mask, so layer 5 is bit 0x20; the image is added only in a pass
        // that asks for that layer.
        if (icon && icon->m_imageList && (paint.layers & (1u << COIN_LAYER)))
            FrameAddImage(hdr.frameId, paint.frameRect, icon->m_imageList, icon->m_imageIndex, COIN_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (GmGoldIcon *icon = IconOf(hdr))
            IconMouseDown(icon, hdr.styles, *(const FrameMsgMouse *)msg);
        return 0;
    case FRAME_MSG_DRAG_MOVE: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        // Read as a signed number: only a value above 0 is an acceptance, while 0 and negative
        // values show the refusal.
        if ((intptr_t)drag.accept > 0) {
            FrameSetCursorArt(hdr.frameId, UiArtName(CURSOR_ACCEPT), CURSOR_DRAG_HOT);
        } else {
            FrameSetCursorArt(hdr.frameId, UiArtName(CURSOR_REFUSED), CURSOR_DRAG_HOT);
            FrameSetCursorFile(hdr.frameId, UiArtName(CURSOR_REFUSED_SIGN));
        }
        return 0;
    }
    case FRAME_MSG_DRAG_END:
        if (GmGoldIcon *icon = IconOf(hdr))
            IconDragEnd(icon, hdr.styles, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = GM_GOLD_COIN_SIZE;
        measure.size[1] = GM_GOLD_COIN_SIZE;
        return 1;
    }
    default:
        // The payload is not read, because IconRefreshCursor asks for the gold again. This turns
        // the hand into the arrow when the last gold goes, and back when some arrives.
        if (hdr.msgId == UI_MSG_ITEM_GOLD_CHANGED || hdr.msgId == UI_MSG_ITEM_STORAGE_GOLD_CHANGED) {
            if (const GmGoldIcon *icon = IconOf(hdr))
                IconRefreshCursor(*icon, hdr.styles);
            return 0;
        }
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

} // namespace
} // namespace gm_gold

// Reads 0 while there is no inventory, so displays and coins can be made before one exists.
u32 GmGoldCarried() {
    return ItemCliHasInventory() ? ItemCliGetGold() : 0;
}

u32 GmGoldStored() {
    return ItemCliHasInventory() ? ItemCliGetGoldStorage() : 0;
}

// Two coins of 32 by 32 side by side in art of 64 by 32, picked by GM_GOLD_IMAGE_PLATINUM and
// GM_GOLD_IMAGE_GOLD. The caller owns the returned handle and releases it, as CreateIcons does
// after a null check.
HFrameImageList GmGoldCreateCoinImages() {
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {32, 32}, {64, 32},
                                       UiArtName(GM_GOLD_COIN_ART), 2);
}

int GmGoldProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_gold::DisplayProc(hdr, msg, out);
}

int GmGoldIconProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_gold::IconProc(hdr, msg, out);
}
