// Error, message and reconnect frames: how every screen reports a failed
// request, a refused log-in, a lost connection or a plain notice.
//
// Error texts are coded texts built from an error kind (the id of the
// completion event whose record is passed) and that record, whose first word
// is always the error code. The shown text is text id 1240 wrapping the
// error's text and the code written with three digits; where the server's
// address is known it is added. Names and addresses from the server go in as
// literal parameters, which the text system escapes, so they can open no
// markup.
//
// The frames destroy themselves after they told their parent the player
// closed them (notification 6; the two-button frame 7 for its first button),
// so a parent must not destroy them again. The reconnect dialog stays until
// its parent destroys it.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frameimagelist.h"

// Error codes with a frame of their own.
constexpr u32 UI_ERROR_LOGIN_RETRY = 14;  // the log-in dialog again, no text
constexpr u32 UI_ERROR_TWO_BUTTONS = 104; // a question with two buttons
constexpr u32 UI_ERROR_WIDE = 227;        // a wide message box

// Error kinds without a network event of their own.
constexpr u32 UI_ERROR_KIND_ADDRESS = 22; // {code, 24-byte address}
// Text ids.
constexpr u32 UI_TEXT_ERROR_FRAME = 1240;     // %str1% [%str2%]
constexpr u32 UI_TEXT_ERROR_ADDRESS = 1241;   // text and one address
constexpr u32 UI_TEXT_ERROR_ADDRESSES = 38864; // text and two addresses
constexpr u32 UI_TEXT_ERROR_UNKNOWN = 1272;
constexpr u32 UI_TEXT_LITERAL = 8; // a piece that shows its literal parameter
constexpr u32 UI_TEXT_COUNTDOWN = 1130;

// Frame styles of the message frame.
enum : u32 {
    UI_ERROR_FRAME_STYLES = 0xA0,
    UI_ERROR_FRAME_STYLE_PLAIN = 0x1000, // the message box without its icon
    UI_ERROR_FRAME_STYLE_WIDE = 0x2000,  // the wide message box
};

// Notifications to the parent.
enum : u32 {
    UI_ERROR_NOTIFY_CLOSED = 6, // closed; the two-button frame's second button; reconnect "BtnYes"
    UI_ERROR_NOTIFY_FIRST = 7,  // the two-button frame's first button; reconnect "BtnNo"
};

// Create parameter of the reconnect dialog.
struct UiReconnectCreate {
    u32 countdown; // non-zero: "BtnYes" waits three seconds
    const char16_t *codedText;
};

// Children of the reconnect dialog, by control code.
enum : i32 {
    UI_RECONNECT_ICON = 0,
    UI_RECONNECT_MESSAGE = 1,
    UI_RECONNECT_TIMER = 2,
    UI_RECONNECT_YES = 3,
    UI_RECONNECT_NO = 4,
};
constexpr u32 UI_RECONNECT_ICON_FILE = 144535;

// --- Texts ------------------------------------------------------------------------

// Coded text of an error code from the code table (1272 for a code no table
// knows). The table never shows the address, so *outFlag (when given) is
// cleared; the address is accepted for callers that pass what they have.
const char16_t *UiErrorCodeText(u32 errorCode, const ExeSockAddr *address, u32 *outFlag);
// Coded text of a failed request: kind and completion record. *outCode is
// the code the suffix shows (the record's code, or code * 10000 + sub-code
// for the store's detailed codes).
const char16_t *UiErrorText(u32 kind, const void *record, u32 *outCode);
// The text with the server address(es): error code 7 adds the saved
// reconnect record's game server when it differs. No address (all 24 bytes
// zero, or null): the text unchanged.
const char16_t *UiErrorAddAddress(u32 errorCode, const ExeSockAddr *address, const char16_t *text);
// The suspension text of a refused log-in (error 45) from the duration in
// seconds and the reason.
const char16_t *UiErrorSuspensionText(u32 duration, u32 reason);
// Text id of a store sub-code, 0 when the table does not know it.
u32 UiErrorStoreSubCodeText(u32 subCode);

// --- Frames ------------------------------------------------------------------------

FrameId UiMessageFrameCreate(FrameId parent, i32 code, const char16_t *codedText, u32 flagA, u32 flagB);
FrameId UiErrorFrameCreate(FrameId parent, i32 code, u32 kind, const void *record);
FrameId UiErrorFrameCreateByCode(FrameId parent, i32 code, u32 errorCode);
FrameId UiErrorFrameCreateWithParam(FrameId parent, i32 code, u32 errorCode, const char16_t *literal);
FrameId UiLoginRetryFrameCreate(FrameId parent, i32 code);
// Shows a composed error text: the log-in retry frame for error 14, else the
// text inside text id 1240 with the code suffix, in the two-button frame for
// error 104 and the message frame otherwise.
FrameId UiErrorFrameFromText(FrameId parent, i32 code, const char16_t *text, u32 errorCode);

int UiErrorFrameProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiErrorTwoButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiLoginRetryProc(const FrameMsgHdr &hdr, void *msg, void *out);

// URL id a link number of an error text opens, 0 for none.
u32 UiErrorLinkUrlId(u32 linkNumber);

// --- Reconnect dialog -------------------------------------------------------------

// "DlgReconnect": offers to rejoin the game. With the countdown flag "BtnYes"
// is enabled after three seconds of frame time, while "TxtTimer" counts.
class UiReconnectDlg : public CtlInstance {
public:
    static void OnClassRegister();
    static void OnClassUnregister();
    void OnCreate(void *createParam);
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out);
    void BuildLayout(Ui::CLayout *layout) override;

    float m_countdown = 0;

    static HFrameImageList s_imageList;
};
int UiReconnectDlgProc(const FrameMsgHdr &hdr, void *msg, void *out);
