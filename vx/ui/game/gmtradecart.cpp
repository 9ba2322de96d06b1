// The trade cart (see gmtradecart.h).
#include "vx/ui/game/gmtradecart.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmctlitemimage.h"
#include "vx/ui/game/gmsplit.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uiicon.h"

// A named namespace: the game windows are built as one unit, and the skill
// bar's slots use the same short names.
namespace gm_trade_cart {

// Header and list of a cart: multi-line text and a plain container, both
// without frames of their own.
constexpr u32 HEADER_STYLES = 0x300;
constexpr u32 LIST_STYLES = 0x300;

// Item-data flag that keeps an item out of any trade.
constexpr u32 ITEM_DATA_FLAG_NO_TRADE = 0x100;
// Item-name request of the header: the full name for the quantity.
constexpr u32 HEADER_NAME_REQUEST = 255;

// Slot flags.
enum : u32 {
    SLOT_ARMED = 0x1,    // a left press may become a drag
    SLOT_DRAGGING = 0x2, // the slot's item is being dragged
};

// State of one cart, allocated by CartCreate and freed on FRAME_MSG_DESTROY. The items and their
// quantities are not kept here: they live in the slots' image controls and are asked for with
// SlotItem and SlotQuantity, so `used` has to be kept in step with what those controls hold.
struct GmTradeCart {
    // GM_TRADE_CART_FLAG_UNCONFIRMED marks the last slot as the player's addition that can still
    // be undone. GM_TRADE_CART_FLAG_FROZEN makes CartEmptySlot do nothing.
    u32 flags;
    FrameId frameId;
    // Kept as exactly 0 or 1, because CartSetDisabled compares it to detect a change.
    u32 disabled;
    u32 used; // slots 0 .. used-1 hold items
};

// State of one slot frame, apart from the image control beneath it, which holds the item and the
// count. A slot does not change the cart itself: it asks through SlotAsk and the cart decides.
struct GmTradeSlot {
    FrameId frameId;
    // Where the left button went down; meaningful only while SLOT_ARMED is set.
    float pressX, pressY;
    u32 flags;
    // The styles last sent to the image control, kept so that single bits can be switched and
    // unchanged styles are not sent again.
    u32 imageStyles;
};

// --- Slots seen from the cart ---------------------------------------------------------------

FrameId SlotFrame(const GmTradeCart &cart, u32 index) {
    // The slots are children of the list and not of the cart, with their index as control code, so
    // the lookup takes two steps.
    return FrameGetChild(FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_LIST), (i32)index);
}

// The result starts at 0, so a missing slot reads as an empty one.
u32 SlotItem(FrameId slot) {
    u32 item = 0;
    if (slot)
        FrameSendMessage(slot, GM_CTL_ITEM_MSG_GET_ITEM, nullptr, &item);
    return item;
}

u32 SlotQuantity(FrameId slot) {
    u32 quantity = 0;
    if (slot)
        FrameSendMessage(slot, GM_CTL_ITEM_MSG_GET_COUNT, nullptr, &quantity);
    return quantity;
}

// Puts an item and its count into a slot; item 0 empties it.
void SlotSet(FrameId slot, u32 item, u32 quantity) {
    if (!slot)
        return;
    // The count is set separately after the item. An empty slot gets GM_CTL_ITEM_COUNT_NONE and
    // not 0, whatever quantity was passed.
    GmCtlItemImageItem record = {0, item, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMessage(slot, GM_CTL_ITEM_MSG_SET_ITEM, &record, nullptr);
    FrameSendMessage(slot, GM_CTL_ITEM_MSG_SET_COUNT,
                     (void *)(unsigned_ptr)(item ? quantity : GM_CTL_ITEM_COUNT_NONE), nullptr);
}

// An item the item client holds with its details: only those can be named
// and shown.
bool ItemIsKnown(u32 item) {
    // The order matters: the id is validated before ItemCliGetItem's result is dereferenced.
    return item && ItemCliValidate(item) && ItemCliGetItem(item)->IsDetailHigh();
}

// The index of the first slot holding the item, or GM_TRADE_CART_SLOTS.
u32 CartFind(const GmTradeCart &cart, u32 item) {
    // Looks only at the occupied slots, which relies on them being the first ones.
    // GM_TRADE_CART_SLOTS is never a valid index, so callers test for it as "not found".
    for (u32 i = 0; i < cart.used; ++i) {
        if (SlotItem(SlotFrame(cart, i)) == item)
            return i;
    }
    return GM_TRADE_CART_SLOTS;
}

// The header names every item in slot order, a single item wrapped in its
// own text, names joined with ". ".
void CartRebuildHeader(const GmTradeCart &cart) {
    // The whole text is rebuilt from the slots each time, so it has to run after any change to an
    // item, a quantity or `used`.
    const char16_t *text = TextEncodeId(GM_TRADE_TEXT_HEADER);
    bool first = true;
    for (u32 i = 0; i < cart.used; ++i) {
        const FrameId slot = SlotFrame(cart, i);
        const u32 item = SlotItem(slot);
        // Items without details are left out of the text but stay in their slots.
        if (!ItemIsKnown(item))
            continue;
        const u32 quantity = SlotQuantity(slot);
        const char16_t *name = nullptr;
        ItemCliGetTexts(item, HEADER_NAME_REQUEST, quantity, 0, &name, nullptr);
        if (!name)
            continue;
        if (quantity == 1)
            name = TextEncodeIdParams(GM_TRADE_TEXT_SINGLE, TEXT_PARAM_CODED1, name, 0);
        // The separator goes in front of a name, and `first` is cleared only once a name has been
        // added, so skipped items leave no stray separator. One A and five B give the header, A in
        // its single-item text, ". " and then B's name for five.
        if (!first)
            text = TextConcatIdParams(text, GM_TRADE_TEXT_JOIN, TEXT_PARAM_STR1, u". ", 0);
        text = TextConcatCoded(text, name);
        first = false;
    }
    if (const FrameId header = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_HEADER))
        FrameDecodeText(header, text, 0);
}

void CartNotify(const GmTradeCart &cart, u32 notifyId, u32 item, u32 quantity) {
    // The entry lives on the stack and the owner gets its address, so a receiver must copy what it
    // wants to keep.
    GmTradeCartEntry entry = {item, quantity};
    FrameNotifyParent(cart.frameId, notifyId, (unsigned_ptr)&entry, 0);
}

// Adds an item at the first free slot. A player's stack of more than one
// asks the amount first and comes back here with it.
void CartAdd(GmTradeCart *cart, u32 item, u32 quantity, bool playerAdded) {
    // Both callers that pass playerAdded, CartAnswerSlot and CartOnNotify, check `disabled` first.
    // Items put in by GM_TRADE_CART_MSG_SHOW_ITEM may enter a disabled cart.
    if (playerAdded && cart->disabled)
        AssertFail("!playerAdded || !m_isDisabled", __FILE__, __LINE__);
    // Tested before the amount is asked, so a full cart opens no dialog.
    if (cart->used >= GM_TRADE_CART_SLOTS)
        return;
    // Quantity 0 means "not yet chosen". An item whose quantity is 1 goes straight in; for a
    // larger stack this call ends after opening the dialog, with nothing added. The chosen amount
    // comes back through CartOnNotify as a nonzero quantity and skips this block.
    if (!quantity) {
        quantity = ItemCliGetQuantity(item);
        if (quantity > 1) {
            // An earlier dialog is destroyed first, so one question is open at a time and the
            // control code stays unique.
            if (FrameId old = FrameGetChild(cart->frameId, GM_TRADE_CART_CHILD_SPLIT))
                FrameDestroy(old);
            GmItemSplitCreate split = {item, TextEncodeId(GM_TRADE_TEXT_SPLIT_OK),
                                       TextEncodeId(GM_TRADE_TEXT_SPLIT_ASK)};
            if (const FrameId dialog =
                    FrameCreate(cart->frameId, 0, GM_TRADE_CART_CHILD_SPLIT, GmItemSplitProc, &split, u"GmItemSplit"))
                FrameSubclass(dialog, UiCtlDlgProc, 0);
            return;
        }
    }
    if (playerAdded)
        cart->flags |= GM_TRADE_CART_FLAG_UNCONFIRMED;
    // `used` is the index of the first free slot until it is raised. The owner is told after both
    // steps, when the cart already counts the new item.
    SlotSet(SlotFrame(*cart, cart->used), item, quantity);
    ++cart->used;
    if (playerAdded)
        CartNotify(*cart, GM_TRADE_CART_NOTIFY_ADDED, item, quantity);
    CartRebuildHeader(*cart);
}

// Empties slot n; nothing while frozen or for an empty slot.
void CartEmptySlot(GmTradeCart *cart, u32 n, bool notify) {
    if (cart->flags & GM_TRADE_CART_FLAG_FROZEN)
        return;
    const FrameId slot = SlotFrame(*cart, n);
    // Item and quantity are read before the slot is cleared, because the notification has to name
    // what was removed.
    const u32 item = SlotItem(slot);
    if (!item)
        return;
    const u32 quantity = SlotQuantity(slot);
    SlotSet(slot, 0, 0);
    // The player's unconfirmed addition is the last slot: once it is gone
    // there is nothing left to undo.
    if (n + 1 == cart->used)
        cart->flags &= ~GM_TRADE_CART_FLAG_UNCONFIRMED;
    // The count drops by one wherever n lies, so removing from the middle leaves a hole that the
    // caller has to close. CartEmptyAndPack does so; CartEmptyAll and the undo case remove from
    // the end and leave none.
    --cart->used;
    if (notify)
        CartNotify(*cart, GM_TRADE_CART_NOTIFY_REMOVED, item, quantity);
    CartRebuildHeader(*cart);
}

// Empties slot n (the owner told) and moves the following items one place
// forward, so the occupied slots stay the first ones.
void CartEmptyAndPack(GmTradeCart *cart, u32 n) {
    if (n >= GM_TRADE_CART_SLOTS || !SlotItem(SlotFrame(*cart, n)))
        return;
    CartEmptySlot(cart, n, true);
    if (SlotItem(SlotFrame(*cart, n)))
        return; // frozen: nothing moved
    // Runs to the first empty slot and not to `used`, which CartEmptySlot has already lowered.
    // With A, B, C and n = 0, `used` is 2 while C still sits in slot 2: B moves to 0, then C to 1,
    // and slot 2 ends up empty.
    for (u32 i = n + 1; i < GM_TRADE_CART_SLOTS; ++i) {
        const FrameId from = SlotFrame(*cart, i);
        const u32 item = SlotItem(from);
        if (!item)
            break;
        // Copied before the source is cleared, because the source slot is the only place that
        // holds the quantity.
        SlotSet(SlotFrame(*cart, i - 1), item, SlotQuantity(from));
        SlotSet(from, 0, 0);
    }
    // The rebuild inside CartEmptySlot ran while the hole was open and `used` was already lowered,
    // so it missed the last item. This one sees the packed slots.
    CartRebuildHeader(*cart);
}

void CartEmptyAll(GmTradeCart *cart) {
    // Going from the last slot down keeps the occupied slots the first ones after each step, so
    // nothing has to be packed. The owner gets one notification per item, and a frozen cart keeps
    // them all.
    for (u32 i = GM_TRADE_CART_SLOTS; i-- > 0;)
        CartEmptySlot(cart, i, true);
}

void CartSetDisabled(GmTradeCart *cart, u32 disabled) {
    // Reduced to 0 or 1 so that two different nonzero values do not count as a change.
    disabled = disabled ? 1 : 0;
    if (disabled == cart->disabled)
        return;
    cart->disabled = disabled;
    // Clears the veil's layer so it is painted again; the mask is the one CartPaint tests.
    FrameClearContentLayers(cart->frameId, 1u << GM_TRADE_CART_DIM_LAYER);
}

// A slot's question (a frame-list item notification).
int CartAnswerSlot(GmTradeCart *cart, const CtlFrameListItemNotify &ask) {
    switch (ask.notifyId) {
    case GM_TRADE_SLOT_ASK_DISABLED:
        return cart->disabled ? 1 : 0;
    case GM_TRADE_SLOT_ASK_IS_NEW:
        // A result of 1 means the item is not in the cart yet.
        return CartFind(*cart, (u32)ask.param1) == GM_TRADE_CART_SLOTS ? 1 : 0;
    case GM_TRADE_SLOT_ASK_SET:
        // The slot also asks about this beforehand, but the cart decides here, and CartAdd would
        // assert on a disabled cart.
        if (cart->disabled)
            return 0;
        // A nonzero item is added at the first free slot, not at the slot it was dropped on. Item
        // 0 means "empty the slot that asks", whose index is the control code.
        if (ask.param1)
            CartAdd(cart, (u32)ask.param1, 0, true);
        else if (ask.code >= 0)
            CartEmptyAndPack(cart, (u32)ask.code);
        return 0;
    default:
        return 0;
    }
}

// An item the cart holds changed or left: still in an inventory, its slot
// is emptied (the owner told); otherwise it only repaints.
void CartOnItemChanged(GmTradeCart *cart, u32 item) {
    const u32 n = CartFind(*cart, item);
    if (n == GM_TRADE_CART_SLOTS)
        return;
    if (ItemCliValidate(item) && ItemCliIsInInventory(item)) {
        CartEmptyAndPack(cart, n);
    } else {
        const FrameId slot = SlotFrame(*cart, n);
        const u32 quantity = SlotQuantity(slot);
        // Sending the same item and count again makes the image control take them up anew; the
        // cart's contents and `used` stay as they were.
        SlotSet(slot, item, quantity);
    }
    CartRebuildHeader(*cart);
}

// Rows of the list: one row left to right, each slot at its measured size.
void ListLayout(const CArray<FrameId> &items, const FrameMsgLayout &layout) {
    // Y grows upwards in these frames, so clientHeight - size.y lines the slots up along the top
    // edge. X advances by the measured width, giving a row without gaps.
    float x = 0;
    for (FrameId item : items) {
        MathVec2 size;
        FrameMeasure(&size, item, MathVec2{layout.clientWidth, layout.clientHeight});
        FrameSetRect(item, MathVec2{x, layout.clientHeight - size.y}, size);
        x += size.x;
    }
}

// Width is the sum and height the maximum of the slots, matching the single row that ListLayout
// places.
void ListMeasure(const CArray<FrameId> &items, const FrameMsgMeasure &measure) {
    float width = 0, height = 0;
    for (FrameId item : items) {
        MathVec2 size;
        FrameMeasure(&size, item, MathVec2{measure.availWidth, measure.availHeight});
        width += size.x;
        height = size.y > height ? size.y : height;
    }
    measure.size[0] = width;
    measure.size[1] = height;
}

void CartCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // Zeroed memory gives a cart with no flags set and no slot in use.
    GmTradeCart *cart = (GmTradeCart *)MEM_ALLOC(sizeof(GmTradeCart), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)cart;
    cart->frameId = hdr.frameId;
    cart->disabled = (hdr.styles & GM_TRADE_CART_STYLE_DISABLED) ? 1 : 0;
    if (const FrameId header =
            FrameCreate(hdr.frameId, HEADER_STYLES, GM_TRADE_CART_CHILD_HEADER, CtlTextMlProc, nullptr, nullptr))
        FrameSetLayer(header, GM_TRADE_CART_HEADER_LAYER);
    const FrameId list = FrameCreate(hdr.frameId, LIST_STYLES, GM_TRADE_CART_CHILD_LIST, CtlFrameListProc, nullptr,
                                     nullptr);
    if (list) {
        // Both handlers are set before the slots are added, so the list has them from its first
        // slot on.
        FrameSendMessage(list, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, (void *)&ListLayout, nullptr);
        CtlFrameListSetMeasureHandler(list, ListMeasure);
        for (u32 i = 0; i < GM_TRADE_CART_SLOTS; ++i) {
            const GmCtlItemImageCreate image = {GM_TRADE_SLOT_IMAGE_STYLES, 0, 0, GM_CTL_ITEM_TYPE_ITEM};
            const FrameId slot = CtlFrameListAddItem(list, 0, (i32)i, GmCtlItemImageProc, (void *)&image);
            // The slot procedure sits on top of the item image: the image keeps the item and draws
            // it, while the slot procedure adds pressing, dragging and dropping.
            if (slot)
                FrameSubclass(slot, GmTradeSlotProc, 0);
        }
    }
    FrameSubscribe(hdr.frameId, UI_MSG_MODEL_ICON_RELEASED);
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_CHANGED);
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_REMOVED);
    cart->used = GM_TRADE_CART_SLOTS;
    // An explicit SlotSet gives each slot item 0 and the "no count" value, the same state
    // CartEmptySlot leaves behind.
    for (u32 i = 0; i < GM_TRADE_CART_SLOTS; ++i)
        SlotSet(SlotFrame(*cart, i), 0, 0);
    cart->used = 0;
    CartRebuildHeader(*cart);
}

// Half the cart's font height: its margins and gaps.
float CartGap(FrameId frameId) {
    return FrameGetFontHeight(frameId) / 2;
}

// Places from the top edge down, with y growing upwards: a gap, the header at its measured height,
// a gap, then the list down to the bottom gap. With a client height of 100, a gap of 6 and a
// header of 20, the header covers 74 to 94 and the list 6 to 68. CartMeasure must add up the same
// pieces.
void CartLayout(const GmTradeCart &cart, const FrameMsgLayout &layout) {
    const float g = CartGap(cart.frameId);
    const float width = layout.clientWidth - 2 * g;
    float top = layout.clientHeight - g;
    if (const FrameId header = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_HEADER)) {
        MathVec2 size;
        FrameMeasure(&size, header, MathVec2{width, 0});
        top -= size.y;
        FrameSetRect(header, MathVec2{g, top}, MathVec2{width, size.y});
    }
    top -= g;
    if (const FrameId list = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_LIST)) {
        // A cart too low for its header gets a list of height 0 instead of a negative one.
        const float height = top - g > 0 ? top - g : 0;
        FrameSetRect(list, MathVec2{g, g}, MathVec2{width, height});
    }
}

void CartMeasure(const GmTradeCart &cart, const FrameMsgMeasure &measure) {
    const float g = CartGap(cart.frameId);
    MathVec2 list = {0, 0}, header = {0, 0};
    if (const FrameId frame = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_LIST))
        FrameMeasure(&list, frame, MathVec2{measure.availWidth, measure.availHeight});
    // Measured after the list, because the header wraps at the list's width: the slots set the
    // cart's width and a long header only adds height.
    if (const FrameId frame = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_HEADER))
        FrameMeasure(&header, frame, MathVec2{list.x, 0});
    measure.size[0] = list.x + 2 * g;
    // Three gaps: above the header, between header and list, and below the list. A list of 62, a
    // header of 20 and gaps of 6 make 62 + 20 + 18 = 100, the height CartLayout divides up again.
    measure.size[1] = list.y + header.y + 3 * g;
}

// A read-only cart is veiled from its bottom edge up to its header.
void CartPaint(const GmTradeCart &cart, const FrameMsgPaint &paint) {
    if (!cart.disabled || !(paint.layers & (1u << GM_TRADE_CART_DIM_LAYER)))
        return;
    float headerHeight = 0;
    if (const FrameId header = FrameGetChild(cart.frameId, GM_TRADE_CART_CHILD_HEADER)) {
        MathVec2 pos, size, parentSize;
        u32 anchors;
        FrameGetRects(header, &pos, &size, &parentSize, &anchors);
        headerHeight = size.y;
    }
    // One gap lies above the header, so this is the header's lower edge: 100 - 20 - 6 = 74 in a
    // cart 100 high. The header itself stays unveiled.
    const float top = paint.height - headerHeight - CartGap(cart.frameId);
    if (top <= 0)
        return;
    const float rect[4] = {0, 0, paint.width, top};
    if (const HGrMaterial material =
            GrBuildColorMaterialEx(GM_TRADE_CART_DIM_COLOUR, GM_TRADE_CART_DIM_MATERIAL_FLAGS, 0)) {
        FrameAddTexture(cart.frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, GM_TRADE_CART_DIM_LAYER,
                        nullptr);
        // The handle built here is this function's own and has to be released after use; otherwise
        // each paint of the veil would leave one behind.
        HandleRelease(material);
    }
}

// Two sources are handled: questions from the slots, forwarded by the list as item notifications,
// and the amount chosen in the split dialog. The slot's answer travels back as the return value.
int CartOnNotify(GmTradeCart *cart, const FrameMsgNotify &notify) {
    if (notify.childCode == GM_TRADE_CART_CHILD_LIST && notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && notify.param1)
        return CartAnswerSlot(cart, *(const CtlFrameListItemNotify *)notify.param1);
    if (notify.childCode == GM_TRADE_CART_CHILD_SPLIT && notify.notifyId == GM_SPLIT_NOTIFY_CHOSEN && notify.param1) {
        const GmItemSplitChosen chosen = *(const GmItemSplitChosen *)notify.param1;
        // The cart may have been disabled while the dialog was open, and CartAdd asserts on that.
        // An amount of 0 has to be dropped too, because CartAdd would take it as "not yet chosen"
        // and ask again.
        if (!cart->disabled && chosen.itemId && chosen.quantity)
            CartAdd(cart, chosen.itemId, chosen.quantity, true);
    }
    return 0;
}

GmTradeCart *CartOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmTradeCart *)*hdr.param : nullptr;
}

// --- Slots ---------------------------------------------------------------------------------

GmTradeSlot *SlotOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmTradeSlot *)*hdr.param : nullptr;
}

// Asks the cart through the frame list.
int SlotAsk(const GmTradeSlot &slot, u32 question, u32 item) {
    // The slot's parent is the list, which passes the question on to the cart as
    // CTL_FRAMELIST_NOTIFY_ITEM with the slot's control code; CartAnswerSlot gives the answer.
    return FrameNotifyParent(slot.frameId, question, item, 0);
}

void SlotSetImageStyles(GmTradeSlot *slot, u32 styles) {
    if (styles == slot->imageStyles)
        return;
    slot->imageStyles = styles;
    FrameSendMessage(slot->frameId, GM_CTL_ITEM_MSG_SET_STYLES, (void *)(unsigned_ptr)styles, nullptr);
}

// The item a drag carries (its first word), 0 for none.
u32 DraggedItem(const FrameMsgDrag &drag) {
    return drag.data ? *(const u32 *)drag.data : 0;
}

// Whether a dragged item may go into the cart: an item from a carried bag
// (or a bag not in use), tradeable, not yet in the cart, into a cart the
// player fills.
bool SlotAccepts(const GmTradeSlot &slot, const FrameMsgDrag &drag) {
    // The cheap tests on the drag come first, and the id is validated before the item client is
    // asked about its bag, data or contents.
    if (drag.kind != GMVIEW_DRAG_ITEM && drag.kind != GMVIEW_DRAG_BAG)
        return false;
    if (SlotAsk(slot, GM_TRADE_SLOT_ASK_DISABLED, 0))
        return false;
    const u32 item = DraggedItem(drag);
    if (!item || !ItemCliValidate(item))
        return false;
    if (ItemCliGetContainerBagSlot(item) >= ITEM_BAG_SLOT_SPECIAL)
        return false;
    if (ItemCliGetData(item)->dataFlags & ITEM_DATA_FLAG_NO_TRADE)
        return false;
    if (drag.kind == GMVIEW_DRAG_BAG) {
        u32 bagSlot = 0, count = 0;
        // A bag that occupies a bag slot is in use and refused; ITEM_BAG_SLOT_NONE means it is
        // not.
        ItemCliGetBagInfo(item, &bagSlot, &count);
        if (bagSlot != ITEM_BAG_SLOT_NONE)
            return false;
    }
    return SlotAsk(slot, GM_TRADE_SLOT_ASK_IS_NEW, item) != 0;
}

// The drag image: the item and its count, under the pointer's hot spot.
void SlotStartDrag(GmTradeSlot *slot, u32 item) {
    // The drag image is a second item image with the same base styles. It receives the item at
    // creation, but its count has to be sent separately afterwards.
    const GmCtlItemImageCreate image = {GM_TRADE_SLOT_IMAGE_STYLES, 0, item, GM_CTL_ITEM_TYPE_ITEM};
    const FrameId drag =
        FrameDragBegin(0, GmCtlItemImageProc, (void *)&image, {GM_TRADE_DRAG_IMAGE_WIDTH, GM_TRADE_DRAG_IMAGE_HEIGHT},
                       {GM_TRADE_DRAG_HOT_X, GM_TRADE_DRAG_HOT_Y});
    if (drag)
        FrameSendMessage(drag, GM_CTL_ITEM_MSG_SET_COUNT, (void *)(unsigned_ptr)SlotQuantity(slot->frameId), nullptr);
    // Set before the drag starts, so further mouse moves cannot start a second one. SlotOnDragEnd
    // undoes both the flag and the style.
    slot->flags |= SLOT_DRAGGING;
    SlotSetImageStyles(slot, slot->imageStyles | GM_TRADE_SLOT_IMAGE_DRAGGED);
    // The item id is the whole payload, in the first word, where DraggedItem reads it.
    FrameDragStart(slot->frameId, 0, 0, GM_TRADE_DRAG_CART_ITEM, &item, sizeof(item));
}

void SlotOnMouseDown(GmTradeSlot *slot, const FrameMsgMouse &mouse) {
    if (mouse.button != 0 || SlotAsk(*slot, GM_TRADE_SLOT_ASK_DISABLED, 0))
        return;
    if (mouse.doubleClick) {
        // Item 0 asks the cart to empty this slot, so a double click takes the item out. It
        // returns without arming the slot, so the same press cannot also start a drag.
        SlotAsk(*slot, GM_TRADE_SLOT_ASK_SET, 0);
        return;
    }
    slot->flags |= SLOT_ARMED;
    slot->pressX = mouse.x;
    slot->pressY = mouse.y;
}

void SlotOnMouseMove(GmTradeSlot *slot, const FrameMsgMouse &mouse) {
    if (!(slot->flags & SLOT_ARMED) || (slot->flags & SLOT_DRAGGING))
        return;
    const float dx = mouse.x - slot->pressX, dy = mouse.y - slot->pressY;
    // Compares squared distances, which saves the root: a move of 3 and 4 gives 25. Until the
    // threshold is reached the press still counts as a click.
    if (dx * dx + dy * dy < GM_TRADE_DRAG_START_DISTANCE_SQ)
        return;
    const u32 item = SlotItem(slot->frameId);
    if (item)
        SlotStartDrag(slot, item);
}

// Ends the drag and restores cursor, flags and image before it asks the cart for anything, because
// emptying the slot may move the next item into it. Unless the target reports GM_TRADE_DROP_TAKEN,
// the item stays in the cart.
void SlotOnDragEnd(GmTradeSlot *slot, const FrameMsgDrag &drag) {
    FrameDragEnd();
    FrameClearCursor(slot->frameId);
    slot->flags &= ~(SLOT_DRAGGING | SLOT_ARMED);
    SlotSetImageStyles(slot, slot->imageStyles & ~GM_TRADE_SLOT_IMAGE_DRAGGED);
    if (drag.accept == GM_TRADE_DROP_TAKEN)
        SlotAsk(*slot, GM_TRADE_SLOT_ASK_SET, 0);
}

void SlotOnDragMove(const GmTradeSlot &slot, const FrameMsgDrag &drag) {
    const int hotSpot[2] = {0, 0};
    // In this message `accept` is a plain signed value: above zero means the target under the
    // pointer takes the item, while zero and negative values show the refusing cursor.
    if ((intptr_t)drag.accept > 0) {
        FrameSetCursorArt(slot.frameId, UiArtName(GM_TRADE_FILE_CURSOR_ACCEPT), hotSpot);
        return;
    }
    FrameSetCursorArt(slot.frameId, UiArtName(GM_TRADE_FILE_CURSOR_REFUSE), hotSpot);
    FrameSetCursorFile(slot.frameId, UiArtName(GM_TRADE_FILE_CURSOR_REFUSE_FILE));
}

void SlotOnDrop(GmTradeSlot *slot, const FrameMsgDrag &drag) {
    // The checks are made again at the drop and do not rely on the answer given while hovering.
    if (SlotAccepts(*slot, drag)) {
        const u32 item = DraggedItem(drag);
        if (item != SlotItem(slot->frameId))
            SlotAsk(*slot, GM_TRADE_SLOT_ASK_SET, item);
    }
    // Done whether or not the item was taken, so the hover look does not outlast the drop.
    SlotSetImageStyles(slot, slot->imageStyles & ~GM_TRADE_SLOT_IMAGE_HOVER);
}

void SlotCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    GmTradeSlot *slot = (GmTradeSlot *)MEM_ALLOC(sizeof(GmTradeSlot), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)slot;
    slot->frameId = hdr.frameId;
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    // A value unlike the real styles, so the first SlotSetImageStyles call sees a difference and
    // sends them.
    slot->imageStyles = ~0u;
    SlotSetImageStyles(slot, GM_TRADE_SLOT_IMAGE_STYLES);
}

int CartProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        CartCreate(hdr);
        return FrameDefProc(hdr, msg, out);
    }
    // Messages that arrive before creation or after destruction find no state and get the default
    // handling.
    GmTradeCart *cart = CartOf(hdr);
    if (!cart)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MEM_FREE(cart);
        *hdr.param = 0;
        break;
    case GM_TRADE_CART_MSG_SHOW_ITEM: {
        const GmTradeCartEntry *entry = (const GmTradeCartEntry *)msg;
        // The owner must show only items the client holds with details; this asserts instead of
        // skipping the item.
        if (!entry || !ItemIsKnown(entry->item))
            AssertFail("entry && ItemIsKnown(entry->item)", __FILE__, __LINE__);
        CartAdd(cart, entry->item, entry->quantity, false);
        return 0;
    }
    case GM_TRADE_CART_MSG_CONFIRM:
        if (cart->used)
            cart->flags &= ~GM_TRADE_CART_FLAG_UNCONFIRMED;
        return 0;
    case GM_TRADE_CART_MSG_EMPTY:
        CartEmptyAll(cart);
        return 0;
    case GM_TRADE_CART_MSG_UNDO:
        // Only the player's own unconfirmed addition is taken back: had it
        // left the cart meanwhile, the last slot holds another item.
        if (cart->used && (cart->flags & GM_TRADE_CART_FLAG_UNCONFIRMED)) {
            // The addition is the last occupied slot, hence used - 1. Passing false for notify
            // means the owner gets no removal message for an undo.
            cart->flags &= ~GM_TRADE_CART_FLAG_UNCONFIRMED;
            CartEmptySlot(cart, cart->used - 1, false);
        }
        return 0;
    case GM_TRADE_CART_MSG_SET_DISABLED:
        CartSetDisabled(cart, FrameMsgValue(msg));
        return 0;
    case GM_TRADE_CART_MSG_FREEZE:
        if (FrameMsgValue(msg))
            cart->flags |= GM_TRADE_CART_FLAG_FROZEN;
        else
            cart->flags &= ~GM_TRADE_CART_FLAG_FROZEN;
        return 0;
    case UI_MSG_MODEL_ICON_RELEASED:
        CartOnItemChanged(cart, (u32)(unsigned_ptr)msg);
        return 0;
    case UI_MSG_ITEM_CHANGED:
        if (msg)
            CartOnItemChanged(cart, *(const u32 *)msg);
        return 0;
    case UI_MSG_ITEM_REMOVED:
        if (msg) {
            // The item id is the second word of this message, whereas UI_MSG_ITEM_CHANGED carries
            // it in the first.
            const u32 n = CartFind(*cart, ((const u32 *)msg)[1]);
            if (n < GM_TRADE_CART_SLOTS)
                CartEmptyAndPack(cart, n);
        }
        return 0;
    case FRAME_MSG_NOTIFY:
        return CartOnNotify(cart, *(const FrameMsgNotify *)msg);
    case FRAME_MSG_LAYOUT:
        CartLayout(*cart, *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_MEASURE:
        CartMeasure(*cart, *(const FrameMsgMeasure *)msg);
        // Measuring returns 1 to report that the sizes were filled in; the other handled messages
        // return 0 or the slot's answer.
        return 1;
    case FRAME_MSG_PAINT:
        CartPaint(*cart, *(const FrameMsgPaint *)msg);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int SlotProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        SlotCreate(hdr);
        // Not passed on: CtlFrameListAddItem had already created the image control when
        // FrameSubclass put this procedure on top.
        return 0;
    }
    GmTradeSlot *slot = SlotOf(hdr);
    if (!slot)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MEM_FREE(slot);
        *hdr.param = 0;
        return 0;
    case FRAME_MSG_MOUSE_DOWN:
        SlotOnMouseDown(slot, *(const FrameMsgMouse *)msg);
        return 0;
    case FRAME_MSG_MOUSE_MOVE:
        SlotOnMouseMove(slot, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_UP:
        // A release before the threshold disarms the slot, so later moves without a button do not
        // start a drag. A running drag keeps SLOT_DRAGGING until FRAME_MSG_DRAG_END.
        slot->flags &= ~SLOT_ARMED;
        break;
    case FRAME_MSG_DRAG_END:
        SlotOnDragEnd(slot, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_DRAG_MOVE:
        SlotOnDragMove(*slot, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_DRAG_HOVER: {
        // A nonzero value means the drag has come over the slot. A disabled cart shows no hover
        // look, and leaving removes it in either case.
        const bool entering = FrameMsgValue(msg) && !SlotAsk(*slot, GM_TRADE_SLOT_ASK_DISABLED, 0);
        SlotSetImageStyles(slot, entering ? slot->imageStyles | GM_TRADE_SLOT_IMAGE_HOVER
                                          : slot->imageStyles & ~GM_TRADE_SLOT_IMAGE_HOVER);
        return 0;
    }
    case FRAME_MSG_DRAG_OVER: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        // In this message `accept` holds the address of an int for the answer, unlike the plain
        // values in the drag-move and drag-end messages.
        if (int *accept = (int *)drag.accept)
            *accept = SlotAccepts(*slot, drag) ? (int)GM_TRADE_DROP_ACCEPTED : 0;
        return 0;
    }
    case FRAME_MSG_DROP:
        SlotOnDrop(slot, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // A fixed size, whatever room is offered and whether or not the slot holds an item, so the
        // cart's width does not change as items come and go.
        measure.size[0] = GM_TRADE_SLOT_WIDTH;
        measure.size[1] = GM_TRADE_SLOT_HEIGHT;
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace gm_trade_cart

int GmTradeCartProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_trade_cart::CartProc(hdr, msg, out);
}

int GmTradeSlotProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_trade_cart::SlotProc(hdr, msg, out);
}
