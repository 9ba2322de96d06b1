// The game's look of push buttons, check boxes and radio buttons, of a
// button in a tip panel, of the small expand toggle, of bullet images, of
// section headings and of the plain panel background pushed on many frames.
// Each is a frame procedure without an object over an engine control: it
// answers the control's paint and metric requests with the game's art and
// passes everything else on.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/framemsg.h"

// Class flags of UiCtlBtnProc.
enum : u32 {
    UICTLBTN_CLASS_COMPACT = 0x1,   // the compact art and insets
    UICTLBTN_CLASS_MIN_100 = 0x2,   // at least 100 wide (wins over 0x4)
    UICTLBTN_CLASS_MIN_120 = 0x4,   // at least 120 wide
};

// Frame styles of UiCtlBtnProc.
enum : u32 {
    UICTLBTN_STYLE_ART = 0x20000,          // the background art and insets
    UICTLBTN_STYLE_EMPHASIS = 0x404000,    // either bit picks the emphasised art
};

// Class flags of UiCtlPanelProc, tested in the order OVERLAY, FRAMED,
// LIGHT, STRONG, BLUE.
enum : u32 {
    UICTLPANEL_CLASS_OVERLAY = 0x1,
    UICTLPANEL_CLASS_LIGHT = 0x2,
    UICTLPANEL_CLASS_STRONG = 0x4,
    UICTLPANEL_CLASS_FRAMED = 0x8,
    UICTLPANEL_CLASS_BLUE = 0x10,
    UICTLPANEL_CLASS_TINTED = 0x20, // half transparent
};

// Text colours of the skins.
constexpr u32 UICTL_COLOR_WHITE = 0xFFFFFFFF;
constexpr u32 UICTL_COLOR_TEXT = 0xFFF0F0F0;
constexpr u32 UICTL_COLOR_SELECTED = 0xFFFFEAB8;
constexpr u32 UICTL_COLOR_DISABLED = 0xFFA0A0A0;

// Own message of UiCtlBulletProc: on (value 1) or off (0).
constexpr u32 UICTLBULLET_MSG_SET = 74;

int UiCtlBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlTipBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlBtnExpandProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlBulletProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlHeadingProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlPanelProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The framed game button: the game tip panel around an art button labelled
// by the text id in the create value. A click reaches the owner as
// notification UICTL_PANEL_BUTTON_NOTIFY_CLICKED; disabling the frame
// disables the button inside. It measures as its button.
constexpr u32 UICTL_PANEL_BUTTON_NOTIFY_CLICKED = 6;
constexpr i32 UICTL_PANEL_BUTTON_CHILD = 0;
int UiCtlPanelButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The button's background art file for its state; `emphasis` when a style
// bit of UICTLBTN_STYLE_EMPHASIS is set.
u32 UiCtlBtnBackgroundArt(bool enabled, bool down, bool emphasis, bool compact);
// The check image: 2 x checked + pushed when enabled, 4 (checked) or 5
// (unchecked) when disabled.
u32 UiCtlBtnCheckImage(bool enabled, bool checked, bool pushed);
// The client insets (left, bottom, right, top) of an art button.
MathRect UiCtlBtnInsets(bool compact, bool down);

// The panel's art for its class flags: file id, art mode, insets and the
// paint layer; 0 as file id when it draws nothing.
struct UiCtlPanelArt {
    u32 fileId;
    u32 mode;
    u32 paintFlag; // the paint flag it draws on
    u32 layer;
    bool insets;   // answers its insets (else passes the query on)
    MathRect margins;
};
UiCtlPanelArt UiCtlPanelArtOf(u32 classFlags);
