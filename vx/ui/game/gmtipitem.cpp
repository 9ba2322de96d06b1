// Item tooltips (see gmtipitem.h).
#include "vx/ui/game/gmtipitem.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/text/text.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avcharview.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/inventory/gmitem.h"

namespace gm_tip_item {

// What a tooltip shows; one kind per procedure.
enum class Kind : u32 { ELEMENT, ITEM, PVP, UNLOCK, PARAM, PAIR, STACK };

// The record in the tooltip's class parameter slot. `second` is the pair's
// second item, the stack size or the count parameter.
struct GmTipItem {
    FrameId frame;
    u32 item;
    u32 second;
    u32 flags;
    Kind kind;
};

// Style and mouse of every text child.
constexpr u32 TEXT_STYLES = 768;
// Top-left, taking the used height off the rectangle.
constexpr u32 PLACE_FLAGS = FrameMargins::TOP | FrameMargins::LEFT | FrameMargins::CONSUME_V;

GmTipItem *Get(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmTipItem *)*hdr.param : nullptr;
}

void SetText(FrameId tip, i32 code, const char16_t *codedText) {
    CtlTextMlSetCodedText(FrameGetChild(tip, code), codedText ? codedText : TextEncodeId(1));
}

bool Detailed(u32 item) {
    return ItemCliValidate(item) && ItemCliGetItem(item)->IsDetailHigh();
}

// The level the item is described at: that of the character carrying it,
// when that character is in view.
u32 CarrierLevel(const GmTipItem &tip) {
    if (tip.kind != Kind::ITEM || !FrameTestStyles(tip.frame, GM_TIP_ITEM_STYLE_LEVEL))
        return 0;
    // An item lying in no inventory (on the ground, in a trade) has no carrier.
    const u32 inventory = ItemCliGetItemInventoryId(tip.item);
    const u32 agent = inventory ? GmItemGetInventoryAgent(inventory) : 0;
    const CCharView *view = agent ? AvGetCharView(agent) : nullptr;
    return view ? view->m_dataVisible.level : 0;
}

void ItemTexts(FrameId frame, u32 item, u32 flags, u32 count, u32 level, i32 nameCode, i32 descriptionCode) {
    const char16_t *name = nullptr, *description = nullptr;
    // The mouse may rest on an item whose details have not arrived: its
    // lines stay empty until the item's change message brings them.
    if (Detailed(item))
        ItemCliGetTexts(item, flags, count, level, &name, &description);
    SetText(frame, nameCode, name);
    SetText(frame, descriptionCode, description);
}

// Fetches every text, at creation and when the item changed.
void Refresh(const GmTipItem &tip) {
    const FrameId frame = tip.frame;
    const char16_t *name = nullptr, *description = nullptr;
    switch (tip.kind) {
    case Kind::ELEMENT: {
        const bool known = tip.item < ITEM_ELEMENTS;
        SetText(frame, GM_TIP_ITEM_CHILD_NAME, known ? ItemCliGetElementText(tip.item) : nullptr);
        const bool flagged = known && (ConstItemGetElement(tip.item)->value & 1);
        SetText(frame, GM_TIP_ITEM_CHILD_DESCRIPTION,
                TextEncodeId(flagged ? GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED : GM_TIP_ITEM_TEXT_ELEMENT));
        return;
    }
    case Kind::ITEM:
    case Kind::PARAM:
        ItemTexts(frame, tip.item, tip.flags, tip.kind == Kind::PARAM ? tip.second : 0, CarrierLevel(tip),
                  GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION);
        return;
    case Kind::PVP:
        ItemCliGetPvpItemName(tip.item, tip.flags, &name, &description);
        break;
    case Kind::UNLOCK:
        AccountCliGetUnlockTexts(tip.item, tip.flags, &name, &description);
        break;
    case Kind::PAIR:
        ItemTexts(frame, tip.item, tip.flags, 0, 0, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION);
        ItemTexts(frame, tip.second, tip.flags, 0, 0, GM_TIP_ITEM_CHILD_SECOND_NAME, GM_TIP_ITEM_CHILD_SECOND);
        return;
    case Kind::STACK: {
        ItemTexts(frame, tip.item, tip.flags, 0, 0, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION);
        if (!Detailed(tip.item)) {
            SetText(frame, GM_TIP_ITEM_CHILD_SECOND, nullptr);
            return;
        }
        const u32 stacks = ItemCliGetQuantity(tip.item) / tip.second;
        const char16_t *line =
            stacks >= 1
                ? TextEncodeIdParams(GM_TIP_ITEM_TEXT_STACKS, TEXT_PARAM_CODED1,
                                     ItemCliGetName(tip.item, tip.flags, tip.second), TEXT_PARAM_NUM1, stacks,
                                     TEXT_PARAM_NUM1 + 1, tip.second, 0)
                : TextEncodeIdParams(GM_TIP_ITEM_TEXT_STACK_SIZE, TEXT_PARAM_CODED1,
                                     ItemCliGetName(tip.item, tip.flags, 0), TEXT_PARAM_NUM1, tip.second, 0);
        SetText(frame, GM_TIP_ITEM_CHILD_SECOND, line);
        return;
    }
    }
    SetText(frame, GM_TIP_ITEM_CHILD_NAME, name);
    SetText(frame, GM_TIP_ITEM_CHILD_DESCRIPTION, description);
}

void AddText(FrameId frame, i32 code, bool isName) {
    const FrameId child = FrameCreate(frame, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFF);
    if (isName)
        FrameSetTextStyle(child, GM_TIP_ITEM_NAME_STYLE);
}

void Create(const FrameMsgHdr &hdr, void *msg, Kind kind) {
    if (Get(hdr))
        AssertFail("!obj", __FILE__, __LINE__);
    const u32 *param = *(const u32 **)msg;
    if (!param)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    GmTipItem *tip = new GmTipItem{hdr.frameId, param[0], 0, 0, kind};
    switch (kind) {
    case Kind::ELEMENT:
        break;
    case Kind::ITEM:
    case Kind::PVP:
    case Kind::UNLOCK:
        tip->flags = param[1];
        break;
    case Kind::PARAM:
        tip->flags = param[1];
        tip->second = param[2];
        break;
    case Kind::PAIR:
    case Kind::STACK:
        tip->second = param[1];
        tip->flags = param[2];
        break;
    }
    if ((kind == Kind::ITEM || kind == Kind::PARAM || kind == Kind::PAIR || kind == Kind::STACK) && !tip->item)
        AssertFail("itemId", __FILE__, __LINE__);
    if (kind == Kind::STACK && !tip->second)
        AssertFail("m_stackSize", __FILE__, __LINE__);
    *hdr.param = (unsigned_ptr)tip;
    AddText(hdr.frameId, GM_TIP_ITEM_CHILD_DESCRIPTION, false);
    AddText(hdr.frameId, GM_TIP_ITEM_CHILD_NAME, true);
    if (kind == Kind::PAIR) {
        AddText(hdr.frameId, GM_TIP_ITEM_CHILD_SECOND, false);
        AddText(hdr.frameId, GM_TIP_ITEM_CHILD_SECOND_NAME, true);
    } else if (kind == Kind::STACK) {
        AddText(hdr.frameId, GM_TIP_ITEM_CHILD_SECOND, false);
    }
    if (kind != Kind::ELEMENT)
        FrameSubscribe(hdr.frameId, UI_MSG_ITEM_CHANGED);
    Refresh(*tip);
}

MathVec2 MeasureChild(FrameId frame, i32 code, float width, float height) {
    MathVec2 size = {0, 0};
    FrameMeasure(&size, FrameGetChild(frame, code), {width, height > 0 ? height : 0});
    return size;
}

float Min(float a, float b) {
    return a < b ? a : b;
}
float Max(float a, float b) {
    return a > b ? a : b;
}

// A name above its description within the available size.
MathVec2 MeasureBlock(FrameId frame, i32 nameCode, i32 descriptionCode, float width, float height) {
    const MathVec2 name = MeasureChild(frame, nameCode, width, height);
    MathVec2 block = {Min(name.x, width), Min(name.y, height)};
    const MathVec2 description = MeasureChild(frame, descriptionCode, width, height - block.y);
    float total = block.y + description.y;
    if (description.y > 0)
        total = Min(total + GM_TIP_ITEM_SPACING, height);
    block.x = Min(Max(block.x, description.x), width);
    block.y = Min(total, height);
    return block;
}

void Measure(const FrameMsgHdr &hdr, const GmTipItem &tip, FrameMsgMeasure *m) {
    const float width = Min(m->availWidth, GM_TIP_ITEM_MAX_WIDTH);
    const float height = m->availHeight;
    MathVec2 size =
        MeasureBlock(hdr.frameId, GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, width, height);
    const float line = FrameGetFontHeight(hdr.frameId);
    if (tip.kind == Kind::PAIR) {
        const float gap = line / 2;
        const MathVec2 second = MeasureBlock(hdr.frameId, GM_TIP_ITEM_CHILD_SECOND_NAME, GM_TIP_ITEM_CHILD_SECOND,
                                             width, height - size.y - gap);
        size.x = Max(size.x, second.x);
        size.y = Min(size.y + gap + second.y, height);
    } else if (tip.kind == Kind::STACK) {
        const MathVec2 stack = MeasureChild(hdr.frameId, GM_TIP_ITEM_CHILD_SECOND, width, height - size.y - line);
        size.x = Min(Max(size.x, stack.x), width);
        size.y = Min(size.y + line + stack.y, height);
    }
    m->size[0] = size.x;
    m->size[1] = size.y;
}

void Layout(const FrameMsgHdr &hdr, const GmTipItem &tip, const FrameMsgLayout *l) {
    const FrameId frame = hdr.frameId;
    MathRect rect = {0, 0, l->clientWidth, l->clientHeight};
    FramePlace(FrameGetChild(frame, GM_TIP_ITEM_CHILD_NAME), PLACE_FLAGS, &rect, nullptr);
    FrameMarginsAdjust(GM_TIP_ITEM_SPACING, FrameMargins::TOP, &rect);
    FramePlace(FrameGetChild(frame, GM_TIP_ITEM_CHILD_DESCRIPTION), PLACE_FLAGS, &rect, nullptr);
    const float line = FrameGetFontHeight(frame);
    if (tip.kind == Kind::PAIR) {
        FrameMarginsAdjust(line / 2, FrameMargins::TOP, &rect);
        FramePlace(FrameGetChild(frame, GM_TIP_ITEM_CHILD_SECOND_NAME), PLACE_FLAGS, &rect, nullptr);
        FrameMarginsAdjust(GM_TIP_ITEM_SPACING, FrameMargins::TOP, &rect);
        FramePlace(FrameGetChild(frame, GM_TIP_ITEM_CHILD_SECOND), PLACE_FLAGS, &rect, nullptr);
    } else if (tip.kind == Kind::STACK) {
        FrameMarginsAdjust(line, FrameMargins::TOP, &rect);
        FramePlace(FrameGetChild(frame, GM_TIP_ITEM_CHILD_SECOND), PLACE_FLAGS, &rect, nullptr);
    }
}

void OnItemChanged(const GmTipItem &tip, const u32 *words) {
    if (!words)
        return;
    const bool mine = words[0] == tip.item || (tip.kind == Kind::PAIR && words[0] == tip.second);
    if (mine)
        Refresh(tip);
}

int Proc(const FrameMsgHdr &hdr, void *msg, void *out, Kind kind) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr, msg, kind);
        break;
    case FRAME_MSG_DESTROY:
        if (GmTipItem *tip = Get(hdr)) {
            delete tip;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_MEASURE:
        if (const GmTipItem *tip = Get(hdr)) {
            Measure(hdr, *tip, (FrameMsgMeasure *)msg);
            return 0;
        }
        break;
    case FRAME_MSG_LAYOUT:
        if (const GmTipItem *tip = Get(hdr))
            Layout(hdr, *tip, (const FrameMsgLayout *)msg);
        break;
    case UI_MSG_ITEM_CHANGED:
        if (const GmTipItem *tip = Get(hdr); tip && tip->kind != Kind::ELEMENT)
            OnItemChanged(*tip, (const u32 *)msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace gm_tip_item

int GmTipItemElementProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::ELEMENT);
}
int GmTipItemProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::ITEM);
}
int GmTipItemPvpProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::PVP);
}
int GmTipItemUnlockProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::UNLOCK);
}
int GmTipItemParamProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::PARAM);
}
int GmTipItemPairProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::PAIR);
}
int GmTipItemStackProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return gm_tip_item::Proc(hdr, msg, out, gm_tip_item::Kind::STACK);
}
