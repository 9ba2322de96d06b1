// The log-in frame: the layer of the pre-game screen while nobody is logged
// in. It holds the logo, the message of the day, the options button, the
// hide-interface check box, the bottom bar and (for Korea) the rating
// notice, and owns the log-in dialog and the dialogs that may follow a
// log-in the server accepted: the e-mail validation notice, the licence
// agreement and the matrix card. Once those are through it tells its parent
// the log-in is complete. Every way out of a follow-up dialog that does not
// complete the log-in logs out, so that the next attempt starts clean, and
// shows the log-in dialog again.
//
// Server data is checked before use: a net event too short for its record is
// logged and dropped, a home territory outside the agreement table is logged
// and asks for no agreement, and matrix cells outside the printed card end
// the log-in with the matrix error and a log-out.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "vx/net/cli/gclogin.h"

// The dialogs, by index; dialog n is child n + LOGIN_FRAME_DIALOG_FIRST.
enum : u32 {
    DLG_EULA = 0,
    DLG_LOGIN = 1,
    DLG_MATRIX_CARD = 2,
    DLG_RENAME = 3,
    DLG_VALIDATION_ERROR = 4,
    DLG_CHOOSE_ACCOUNT = 5,
    DLG_SECONDARY_AUTH = 6,
    LOGIN_DIALOG_COUNT = 7,
};
constexpr i32 LOGIN_FRAME_DIALOG_FIRST = 10;

// The frame's other children, by control code.
enum : i32 {
    LOGIN_FRAME_CHILD_BOTTOM_BAR = 0,
    LOGIN_FRAME_CHILD_HIDE_UI = 1,
    LOGIN_FRAME_CHILD_RATING = 2,
    LOGIN_FRAME_CHILD_RATING_REASON = 3,
    LOGIN_FRAME_CHILD_MOTD = 4,
    LOGIN_FRAME_CHILD_OPTIONS = 5,
    LOGIN_FRAME_CHILD_NOTICE = 6,       // the message after a validation mail was sent again
    LOGIN_FRAME_CHILD_MATRIX_ERROR = 7, // the error of a refused matrix-card answer
    LOGIN_FRAME_CHILD_EMAIL_CHANGED = 8, // the message after the e-mail address changed
    LOGIN_FRAME_CHILD_RATING_TEXT = 9,
};

// Notifications to the parent.
enum : u32 {
    LOGIN_FRAME_NOTIFY_LOGGED_IN = 6,      // const GcLoginRecord *, the stored log-in reply
    LOGIN_FRAME_NOTIFY_CREATE_ACCOUNT = 7, // i32 the display territory
    LOGIN_FRAME_NOTIFY_FORWARD = 8,        // passed on from the log-in dialog
};

// The error the matrix error frame shows when the server asked for cells
// the printed card does not have.
constexpr u32 LOGIN_FRAME_ERROR_MATRIX_CELLS = 251;
// The texts and art of the frame.
constexpr u32 LOGIN_FRAME_TEXT_OPTIONS = 1345;
constexpr u32 LOGIN_FRAME_TEXT_EMAIL_CHANGED = 315;
constexpr u32 LOGIN_FRAME_TEXT_MAIL_SENT = 338;
constexpr u32 LOGIN_FRAME_TEXT_RATING = 73187;
constexpr u32 LOGIN_FRAME_FILE_RATING = 106033;
// Title ids at or above this one are no texts (the row sets no title).
constexpr u32 LOGIN_FRAME_TITLE_NONE = 100298;

// The frame's record, kept in its parameter slot.
struct LoginFrameRecord {
    i32 serverTerritory; // -1 until the server told it
    i32 localeTerritory; // from the user's locale; 0 when unknown
    GcLoginRecord reply; // the accepted log-in's reply
    u32 emailStatus;     // its e-mail validation status
};
static_assert(sizeof(LoginFrameRecord) == 360, "the log-in frame's record is 360 bytes");

// A row of the dialog table.
struct LoginDialogEntry {
    FrameProc proc;
    const char16_t *name;
    u32 dialogStyle; // the class flags of UiCtlDlgProc
    u32 titleId;
};

// The logo art: file, size and its offset from the top edge.
struct LoginFrameLogo {
    u32 fileId;
    float width;
    float height;
    float offset;
};
// The logo for a text language and the system's user language: Traditional
// Chinese (6), then Simplified Chinese (7) in either, else the first.
const LoginFrameLogo &LoginFrameGetLogo(u32 textLanguage, u32 userLanguage);

// The row of a dialog (asserts the index).
const LoginDialogEntry &LoginFrameGetDialogEntry(u32 dialog);

// The frame (form "ActFrLogin"): the create parameter is the account name
// the log-in dialog starts with (may be null).
int ActFrLoginProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The strip along a screen's bottom edge that paints the bottom-bar art and
// lets the mouse through; the account screens use it too.
int BottomBarProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Creates dialog `dialog` as child dialog + LOGIN_FRAME_DIALOG_FIRST, in the
// window look of its row, titled by its row, and places the frame's
// children again. Asserts the index and that the dialog is not open.
FrameId LoginFrameCreateDialog(FrameId frame, u32 dialog, u32 styles, void *createParam);
// Starts the log-in with what the log-in dialog holds and this password.
void LoginFrameSubmit(FrameId loginFrame, const char16_t *password);
// Shows, enables and focuses the log-in dialog, and shows the message of the
// day again.
void LoginFrameShowLoginDialog(FrameId frame);
// The steps of the sequence after the log-in: the licence agreement of the
// account's home territory when the account has not accepted its current
// version, then the matrix card when the reply asks for one, then done.
void LoginFrameCheckEula(FrameId frame);
void LoginFrameCheckMatrixCard(FrameId frame);
// What a child's notification does (unlisted combinations nothing).
void LoginFrameOnDialogResult(FrameId frame, i32 childCode, u32 notifyId, unsigned_ptr param);
// Brings the rating notice in line with the display territory: shown for
// Korea (1) only.
void LoginFrameUpdateRatingNotice(FrameId frame);
// The display territory: the server's, else the locale's.
i32 LoginFrameGetTerritory(FrameId frame);

// The rating notice's picture with its border.
int RatingNoticeReasonProc(const FrameMsgHdr &hdr, void *msg, void *out);
