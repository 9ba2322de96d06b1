// Tooltips: the frames the frame system shows while the mouse rests on a
// frame that carries a tip (FrameSetTip). UiTipProc shows a fixed coded
// text given as the create parameter; UiTipFactoryProc asks a factory for a
// content object when the tooltip opens and keeps the text current while it
// is shown, re-reading it whenever one of the UI messages the content names
// (or any message of the tooltip frame) makes the content say so. Both draw
// as the game's tip panel (UiCtlTipProc) with a markup text inside.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Styles of the tooltip frame (FrameSetTip) choosing its text width limit:
// narrow 200, wide 600, else 400; narrow wins when both are set.
enum : u32 {
    UI_TIP_STYLE_NARROW = 0x1000,
    UI_TIP_STYLE_WIDE = 0x2000,
};
constexpr float UI_TIP_WIDTH_NARROW = 200;
constexpr float UI_TIP_WIDTH_WIDE = 600;
constexpr float UI_TIP_WIDTH_DEFAULT = 400;

// Control code and styles of the text child of both tooltips.
constexpr i32 UI_TIP_CHILD_TEXT = 0;
constexpr u32 UI_TIP_TEXT_STYLES = 0x280;

// What a factory tooltip shows. The object lives exactly as long as its
// tooltip frame, so it may hold state of the moment.
class UiTipContent {
public:
    virtual ~UiTipContent() = default;
    // The coded text to show now; valid until the next call.
    virtual const char16_t *GetText() = 0;
    // Offered every message of the tooltip frame other than its own life,
    // measure and base-class messages (the subscribed UI messages among
    // them); nonzero when the text must be read again.
    virtual u32 OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) = 0;
    // Appends the UI messages the tooltip frame is to subscribe to.
    virtual void GetSubscriptions(CArray<u32> *msgIds) = 0;
};

// The create parameter of UiTipFactoryProc (FrameSetTip copies it): the
// factory is called with the copy's address and returns a new content
// object (new UiTipContentOfMine(...)); the tooltip deletes it.
struct UiTipFactoryParam {
    UiTipContent *(*factory)(const UiTipFactoryParam *param);
    u32 data; // the caller's value
};

int UiTipProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiTipFactoryProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The width a tooltip of `styles` offers its text out of `offered`.
float UiTipTextWidth(u32 styles, float offered);
