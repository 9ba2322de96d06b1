// The log-in frame (see actfrlogin.h).
#include "vx/ui/account/actfrlogin.h"

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framenc.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/pref/pref.h"
#include "vx/ui/account/actctlchangeemail.h"
#include "vx/ui/account/actdlgchooseacct.h"
#include "vx/ui/account/actdlgeula.h"
#include "vx/ui/account/actdlglogin.h"
#include "vx/ui/account/actdlgsecondaryauth.h"
#include "vx/ui/account/actdlgvalidationerror.h"
#include "vx/ui/account/actmatrixcard.h"
#include "vx/ui/account/actmotd.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictlhideui.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uigame.h"

namespace {

// Notifications of the children.
constexpr u32 NOTIFY_OK = 6;
// The children share these numbers, and the sender decides what they mean: 7 from the validation
// dialog cancels the log-in, while 7 from the log-in dialog asks to create an account.
// LoginFrameOnDialogResult therefore looks at the child first.
constexpr u32 NOTIFY_SECOND = 7;
constexpr u32 NOTIFY_THIRD = 8;
constexpr u32 NOTIFY_FOURTH = 9;
constexpr u32 NOTIFY_FIFTH = 10;

constexpr u32 OPTIONS_STYLES = 0x20000;
constexpr u32 RATING_TEXT_STYLES = CTLTEXT_STYLE_CENTER_H | CTLTEXT_STYLE_CENTER_V;
constexpr u32 RATING_TEXT_FONT_FLAGS = 8;
constexpr u32 RATING_TEXT_STYLE = 7;
constexpr u32 RATING_BORDER_MODE = 7;
constexpr i32 KOREA = 1;
constexpr u32 CANCEL_LOGIN_REQUESTS = 1;
constexpr u32 NAME_CHARS = 64;

// Indexed by the DLG_ constants, so the order here must be theirs.
const LoginDialogEntry DIALOGS[] = {
    {ActDlgEulaProc, u"Eula", 0, 292},
    {ActDlgLoginProc, u"Login", 0, 173},
    {ActMatrixCardProc, u"MatrixCard", 0, 58760},
    {ActCtlChangeEmailProc, u"Rename", 0, 311},
    {ActDlgValidationErrorProc, u"ValidationError", 0, 333},
    {ActDlgChooseAcctProc, u"ChooseAccount", 0, 1},
    {ActDlgSecondaryAuthProc, nullptr, 0, 1},
};
// Catches a missing or extra entry when compiling, but not two entries in the wrong order.
static_assert(arrsize(DIALOGS) == LOGIN_DIALOG_COUNT);

// LoginFrameGetLogo picks an entry by its position. The last value moves the art along y: a
// negative one towards 0, a positive one past the frame's height.
const LoginFrameLogo LOGOS[] = {
    {134737, 512, 128, -18.0f},
    {164309, 512, 256, 0.0f},
    {199311, 512, 256, 26.0f},
};

// The result of an e-mail change: {error, old address, new address}.
struct EmailChange {
    u32 error;
    char16_t oldAddress[NAME_CHARS];
    char16_t newAddress[NAME_CHARS];
};

// The frame's own message that answers its record (LoginFrameRecord **).
constexpr u32 MSG_GET_RECORD = 80;

// Most functions here get only the frame's id, while the record hangs on the frame's own
// parameter, so it is fetched with a message. The class check comes first because another class
// could give message 80 a different meaning. A frame without a record yields null and is asserted.
LoginFrameRecord *Record(FrameId frame) {
    LoginFrameRecord *rec = nullptr;
    if (frame && FrameHasClass(frame, ActFrLoginProc))
        FrameSendMessage(frame, MSG_GET_RECORD, nullptr, &rec);
    if (!rec)
        AssertFail("rec", __FILE__, __LINE__);
    return rec;
}

// A constant expression, so that it can serve as a case label in LoginFrameOnDialogResult.
constexpr i32 Code(u32 dialog) {
    return (i32)dialog + LOGIN_FRAME_DIALOG_FIRST;
}

FrameId GetDialog(FrameId frame, u32 dialog) {
    return FrameGetChild(frame, (i32)dialog + LOGIN_FRAME_DIALOG_FIRST);
}

void DestroyDialog(FrameId frame, u32 dialog) {
    if (const FrameId d = GetDialog(frame, dialog))
        FrameDestroy(d);
}

// The log-in dialog is hidden, not destroyed, so that LoginFrameShowLoginDialog can bring it back
// on each way out of the later steps.
void HideLoginDialog(FrameId frame) {
    const FrameId login = GetDialog(frame, DLG_LOGIN);
    if (!login)
        AssertFail("GetDialog(frame, DLG_LOGIN)", __FILE__, __LINE__);
    FrameShow(login, 0);
}

void HideMotd(FrameId frame) {
    if (const FrameId motd = FrameGetChild(frame, LOGIN_FRAME_CHILD_MOTD))
        FrameShow(motd, 0);
}

// The message of the day, made when missing; hidden while the secondary
// authentication is asked for.
void EnsureMotd(FrameId frame) {
    if (FrameGetChild(frame, LOGIN_FRAME_CHILD_MOTD))
        return;
    const FrameId motd = FrameCreate(frame, 0, LOGIN_FRAME_CHILD_MOTD, MotdProc, nullptr, u"Motd");
    if (motd && GetDialog(frame, DLG_SECONDARY_AUTH))
        FrameShow(motd, 0);
}

void Finish(FrameId frame) {
    LoginFrameRecord *rec = Record(frame);
    // Disabled before the parent hears of it, so no further input reaches the dialogs. The pointer
    // handed over leads into the frame's record, which is wiped and freed with the frame; the
    // parent must not keep it longer than that.
    FrameEnable(frame, 0);
    FrameNotifyParent(frame, LOGIN_FRAME_NOTIFY_LOGGED_IN, (unsigned_ptr)&rec->reply, 0);
}

// Every way back to the log-in dialog that ends the log-in.
void LogoutAndRestore(FrameId frame) {
    GcLogout();
    LoginFrameShowLoginDialog(frame);
}

void OnLoggedIn(FrameId frame, const LoginDialogResult *result) {
    LoginFrameRecord *rec = Record(frame);
    if (!result || !result->reply)
        AssertFail("result && result->reply", __FILE__, __LINE__);
    // The reply is copied because the later steps, licence, matrix card and finish, read it long
    // after this notification is over.
    memcpy(&rec->reply, result->reply, sizeof(rec->reply));
    rec->emailStatus = result->emailStatus;
    DestroyDialog(frame, DLG_SECONDARY_AUTH);
    if (rec->emailStatus == NET_MAIL_VALIDATION_RETURNED || rec->emailStatus == NET_MAIL_VALIDATION_REJECTED) {
        HideLoginDialog(frame);
        // The small record is a local, which is enough because the validation dialog reads it only
        // while being created. Its reply pointer leads to the frame's own copy.
        LoginDialogResult stored = {&rec->reply, rec->emailStatus};
        LoginFrameCreateDialog(frame, DLG_VALIDATION_ERROR, 0, &stored);
        return;
    }
    LoginFrameCheckEula(frame);
}

// Net event payloads come from the server: one too short is dropped.
bool PayloadFits(const FrameMsgNetEvent &event, u32 bytes) {
    if (event.header[2] >= bytes && event.data)
        return true;
    LogMsg(2, "Log-in frame: net event %u has %u bytes, fewer than its %u; dropped", event.header[0],
           event.header[2], bytes);
    return false;
}

void OnNetEvent(FrameId frame, const FrameMsgNetEvent &event) {
    LoginFrameRecord *rec = Record(frame);
    switch (event.header[0]) {
    case GC_EVENT_SESSION: {
        if (!PayloadFits(event, sizeof(u32)))
            return;
        u32 territory;
        // Copying the bytes works for a payload at any address, where reading it through a cast
        // pointer would need proper alignment.
        memcpy(&territory, event.data, sizeof(territory));
        rec->serverTerritory = (i32)territory;
        // The server's territory replaces the guess from the locale, so a notice already on screen
        // may have to go or a missing one to appear.
        LoginFrameUpdateRatingNotice(frame);
        break;
    }
    case GC_EVENT_SERVER_FILE:
        EnsureMotd(frame);
        break;
    case GC_EVENT_CODE_SENT: {
        // Only the matrix card sends a code from here: a result while it is
        // not open completes nothing.
        const FrameId card = GetDialog(frame, DLG_MATRIX_CARD);
        if (!card || !PayloadFits(event, sizeof(u32)))
            return;
        // The card was disabled when its code was sent; the answer, good or bad, ends that.
        FrameEnable(card, 1);
        u32 error;
        memcpy(&error, event.data, sizeof(error));
        if (!error) {
            FrameDestroy(card);
            Finish(frame);
        } else if (!FrameGetChild(frame, LOGIN_FRAME_CHILD_MATRIX_ERROR)) {
            UiErrorFrameCreate(frame, LOGIN_FRAME_CHILD_MATRIX_ERROR, GC_EVENT_CODE_SENT, event.data);
        }
        break;
    }
    default:
        break;
    }
}

void OnCreate(const FrameMsgHdr &hdr, void *createParam) {
    const FrameId frame = hdr.frameId;
    // The slot must exist and still be empty, or a second creation would lose the first record.
    if (!hdr.param || *hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    // The record is stored in the slot before any child is made, because the calls below reach it
    // through Record. Zeroed memory gives the fields their start values, apart from the territory,
    // where 0 would count as known.
    LoginFrameRecord *rec = (LoginFrameRecord *)MEM_ALLOC(sizeof(LoginFrameRecord), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)rec;

    const FrameId hide = FrameCreate(frame, 0, LOGIN_FRAME_CHILD_HIDE_UI, UiCtlHideUiProc, nullptr, u"HideUi");
    if (hide && PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI)) {
        FrameSendMessage(hide, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)1, nullptr);
        FrameSendMessage(hide, UICTLHIDEUI_MSG_SET_ACTIVE, (void *)(unsigned_ptr)1, nullptr);
    }
    LoginFrameCreateDialog(frame, DLG_LOGIN, 0, createParam);
    FrameCreate(frame, OPTIONS_STYLES, LOGIN_FRAME_CHILD_OPTIONS, UiCtlBtnProc,
                (void *)TextEncodeId(LOGIN_FRAME_TEXT_OPTIONS), u"OptionsBtn");
    if (const FrameId bar =
            FrameCreate(frame, 0, LOGIN_FRAME_CHILD_BOTTOM_BAR, BottomBarProc, nullptr, u"BottomBar"))
        FrameSetLayer(bar, -1);

    // -1 means that the server has not named a territory. An unknown country group becomes 0
    // instead, so LoginFrameGetTerritory never passes on -1 from the locale.
    rec->serverTerritory = -1;
    const int locale = OsGetCountryGroup();
    rec->localeTerritory = locale == -1 ? 0 : locale;
    // Subscribed before the session value is read: a value already there is picked up by the call,
    // and a later one arrives as an event.
    FrameSubscribe(frame, FRAME_MSG_NET_EVENT);
    i32 territory = -1;
    GcGetSessionValue(&territory);
    if (territory != -1)
        rec->serverTerritory = territory;

    LoginFrameUpdateRatingNotice(frame);
    rec->emailStatus = 0;
    LoginFrameShowLoginDialog(frame);
    EnsureMotd(frame);
    FrameSetForm(frame, u"ActFrLogin");
    FrameSubscribe(frame, FRAME_MSG_LANGUAGE_CHANGED);
}

void OnPaint(FrameId frame, const FrameMsgPaint &paint) {
    // The shift binds tighter than the &, so this tests the single bit of the background layer.
    if (!(paint.layers & 1u << FRAME_LAYER_BACKGROUND))
        return;
    const LoginFrameLogo &logo = LoginFrameGetLogo(TextGetLanguage(), OsGetUserLanguage());
    const float w = paint.width, h = paint.height;
    // Centres the logo across the frame and hangs it from y = h, moved by its offset. In a frame
    // of 1024 by 768, a logo of 512 by 128 with offset -18 covers x 256 to 768 and y 622 to 750.
    const float rect[4] = {w / 2 - logo.width / 2, logo.offset + h - logo.height, w / 2 + logo.width / 2,
                           h + logo.offset};
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(logo.fileId, name);
    if (HGrMaterial art = FrameArtMaterial(name, GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS)) {
        FrameAddTexture(frame, rect, art, {1, 1}, {0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
        // Releases the reference this function got from FrameArtMaterial; each successful fetch
        // needs one release.
        GrMaterialRelease(art);
    }
}

// The rating strip: the rating art's two halves side by side.
int RatingStripProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_HIT_TEST:
        *((FrameMsgHitTest *)msg)->result = FRAME_HIT_NONE;
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (!(paint.layers & 1u << FRAME_LAYER_BACKGROUND))
            break;
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(LOGIN_FRAME_FILE_RATING, name);
        if (HGrMaterial art = FrameArtMaterial(name, GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS)) {
            // In a strip 200 wide, the left piece covers x 0 to 100 with the art from 0 to 0.5,
            // and the right piece x 100 to 200 with the art from 0.5 to 1.
            const float half = paint.width / 2;
            const float left[4] = {0, 0, half, paint.height}, right[4] = {half, 0, paint.width, paint.height};
            FrameAddTexture(hdr.frameId, left, art, {0.5f, 1}, {0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
            FrameAddTexture(hdr.frameId, right, art, {0.5f, 1}, {0.5f, 0}, FRAME_LAYER_BACKGROUND, nullptr);
            GrMaterialRelease(art);
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace

// The strip along the bottom edge: the bottom-bar art, deaf to the mouse.
int BottomBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_HIT_TEST:
        *((FrameMsgHitTest *)msg)->result = FRAME_HIT_NONE;
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & 1u << FRAME_LAYER_BACKGROUND)
            UiDrawBottomBarArt(hdr.frameId, paint.frameRect, FRAME_LAYER_BACKGROUND);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Either language is enough to choose a special logo, and 6 is tested first: text language 7 with
// user language 6 gives LOGOS[1]. Other pairs fall back to LOGOS[0].
const LoginFrameLogo &LoginFrameGetLogo(u32 textLanguage, u32 userLanguage) {
    if (textLanguage == 6 || userLanguage == 6)
        return LOGOS[1];
    if (textLanguage == 7 || userLanguage == 7)
        return LOGOS[2];
    return LOGOS[0];
}

const LoginDialogEntry &LoginFrameGetDialogEntry(u32 dialog) {
    if (dialog >= LOGIN_DIALOG_COUNT)
        AssertFail("dialog < DIALOGS", __FILE__, __LINE__);
    return DIALOGS[dialog];
}

// Makes a child from its table entry and adds the common dialog behaviour on top of its own
// procedure. A dialog may exist only once, so callers destroy the old one or check for it
// beforehand. The result is 0 when creation fails.
FrameId LoginFrameCreateDialog(FrameId frame, u32 dialog, u32 styles, void *createParam) {
    const LoginDialogEntry &entry = LoginFrameGetDialogEntry(dialog);
    const i32 code = (i32)dialog + LOGIN_FRAME_DIALOG_FIRST;
    if (FrameGetChild(frame, code))
        AssertFail("!FrameGetChild(frame, code)", __FILE__, __LINE__);
    const FrameId d = FrameCreate(frame, styles, code, entry.proc, createParam, entry.name);
    if (!d)
        return 0;
    FrameSubclass(d, UiCtlDlgProc, entry.dialogStyle);
    // Title ids from LOGIN_FRAME_TITLE_NONE upwards stand for no title and must not reach the text
    // lookup.
    if (entry.titleId < LOGIN_FRAME_TITLE_NONE)
        FrameSetTitle(d, TextEncodeId(entry.titleId));
    // The form is set on the frame again because the new child was not there when it was last
    // applied.
    FrameSetForm(frame, u"ActFrLogin");
    return d;
}

void LoginFrameSubmit(FrameId loginFrame, const char16_t *password) {
    if (const FrameId login = GetDialog(loginFrame, DLG_LOGIN))
        FrameSendMessage(login, LOGIN_DIALOG_MSG_LOGIN, (void *)password, nullptr);
}

// The common way back to the start. It undoes hiding and disabling together, as the callers may
// have done either, and shows the message of the day that the other dialogs hide. It neither logs
// out nor destroys a dialog; callers do that first where needed.
void LoginFrameShowLoginDialog(FrameId frame) {
    if (const FrameId login = GetDialog(frame, DLG_LOGIN)) {
        FrameShow(login, 1);
        FrameEnable(login, 1);
        FrameSetFocus(login);
    }
    if (const FrameId motd = FrameGetChild(frame, LOGIN_FRAME_CHILD_MOTD))
        FrameShow(motd, 1);
}

// First of the two checks between a log-in and Finish; the matrix card check follows. Each check
// either passes straight on or opens a dialog and returns, and the dialog's notification later
// resumes the chain at the next check.
void LoginFrameCheckEula(FrameId frame) {
    LoginFrameRecord *rec = Record(frame);
    const i32 home = GcGetHomeRegion();
    if (home != -1) {
        // The region is used as a table index below, so a value outside the table is logged and
        // skipped, and the log-in goes on without an agreement.
        if (home < 0 || home >= (i32)CONST_TERRITORIES) {
            LogMsg(2, "Log-in frame: home territory %d has no licence agreement; none asked for", home);
        } else {
            const ConstEula *row = ConstEulaGet((u32)home);
            // Version 0 means there is nothing to agree to. Otherwise the agreement is shown when
            // its version differs from the reply's byte: 3 against 2 asks, 3 against 3 does not.
            if (row->version && row->version != rec->reply.loginByte) {
                HideLoginDialog(frame);
                HideMotd(frame);
                LoginFrameCreateDialog(frame, DLG_EULA, 0, (void *)(unsigned_ptr)home);
                return;
            }
        }
    }
    LoginFrameCheckMatrixCard(frame);
}

// Last check of the chain. A reply without extra data needs no card and finishes the log-in at
// once; otherwise the three cells in it are checked before the card dialog gets them.
void LoginFrameCheckMatrixCard(FrameId frame) {
    LoginFrameRecord *rec = Record(frame);
    if (!rec->reply.extraPresent) {
        Finish(frame);
        return;
    }
    HideLoginDialog(frame);
    HideMotd(frame);
    if (!MatrixCardCellsValid(rec->reply.extra)) {
        // The server asked for cells the printed card does not have: nobody
        // could answer, so the log-in ends here.
        LogMsg(2, "Log-in frame: the server asked for matrix cells %u, %u, %u, outside the card; log-in ended",
               rec->reply.extra[0], rec->reply.extra[1], rec->reply.extra[2]);
        // The session ends now, but the log-in dialog stays hidden until the player closes the
        // error. That close runs the LOGIN_FRAME_CHILD_MATRIX_ERROR case, which copes with a card
        // that was never opened and restores the log-in dialog.
        GcLogout();
        const u32 error = LOGIN_FRAME_ERROR_MATRIX_CELLS;
        if (!FrameGetChild(frame, LOGIN_FRAME_CHILD_MATRIX_ERROR))
            UiErrorFrameCreate(frame, LOGIN_FRAME_CHILD_MATRIX_ERROR, GC_EVENT_CODE_SENT, &error);
        return;
    }
    LoginFrameCreateDialog(frame, DLG_MATRIX_CARD, 0, rec->reply.extra);
}

// The junction of the log-in flow: each child reports here, and the pair of child and notification
// decides which dialog goes, which comes next and whether the session ends. As a rule the sender
// is destroyed before the next dialog opens, which keeps LoginFrameCreateDialog from finding its
// code taken.
void LoginFrameOnDialogResult(FrameId frame, i32 childCode, u32 notifyId, unsigned_ptr param) {
    LoginFrameRecord *rec = Record(frame);
    switch (childCode) {
    case LOGIN_FRAME_CHILD_HIDE_UI:
        if (notifyId == CTLBTN_NOTIFY_CHECKED || notifyId == CTLBTN_NOTIFY_UNCHECKED)
            PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0);
        break;
    case LOGIN_FRAME_CHILD_OPTIONS:
        if (notifyId == CTLBTN_NOTIFY_CLICKED)
            FrameBroadcast(UI_MSG_KEY_OPTIONS, nullptr, nullptr);
        break;
    case LOGIN_FRAME_CHILD_NOTICE:
        // This notice follows a resent validation mail. Closing it resumes the same log-in at the
        // licence check, with no new log-in needed.
        if (notifyId == NOTIFY_OK)
            LoginFrameCheckEula(frame);
        break;
    case LOGIN_FRAME_CHILD_MATRIX_ERROR:
        // The error frame goes by itself once it told its close.
        if (notifyId == NOTIFY_OK) {
            DestroyDialog(frame, DLG_MATRIX_CARD);
            LogoutAndRestore(frame);
        }
        break;
    case Code(DLG_EULA):
        if (notifyId == NOTIFY_OK) {
            // The choice travels as the low byte of the parameter itself, not through a pointer,
            // and is sent before the matrix card check can finish the log-in.
            GcSendChoice((u32)(u8)param);
            DestroyDialog(frame, DLG_EULA);
            LoginFrameCheckMatrixCard(frame);
        } else if (notifyId == NOTIFY_SECOND) {
            DestroyDialog(frame, DLG_EULA);
            LogoutAndRestore(frame);
        }
        break;
    case Code(DLG_LOGIN):
        if (notifyId == NOTIFY_OK) {
            // The parameter is the log-in dialog's result record; OnLoggedIn copies what the later
            // steps need.
            OnLoggedIn(frame, (const LoginDialogResult *)param);
        } else if (notifyId == NOTIFY_SECOND) {
            FrameNotifyParent(frame, LOGIN_FRAME_NOTIFY_CREATE_ACCOUNT, (unsigned_ptr)LoginFrameGetTerritory(frame),
                              0);
        } else if (notifyId == NOTIFY_THIRD) {
            FrameNotifyParent(frame, LOGIN_FRAME_NOTIFY_FORWARD, 0, 0);
        } else if (notifyId == NOTIFY_FOURTH) {
            HideLoginDialog(frame);
            HideMotd(frame);
            // Choosing an account takes the place of a code request that may still be open.
            DestroyDialog(frame, DLG_SECONDARY_AUTH);
            LoginFrameCreateDialog(frame, DLG_CHOOSE_ACCOUNT, 0, nullptr);
        } else if (notifyId == NOTIFY_FIFTH) {
            HideLoginDialog(frame);
            HideMotd(frame);
            // The portal can ask again while the dialog is open. The open one is then kept, as a
            // second child under the same code would be asserted.
            if (!GetDialog(frame, DLG_SECONDARY_AUTH))
                LoginFrameCreateDialog(frame, DLG_SECONDARY_AUTH, 0, (void *)param);
        }
        break;
    case Code(DLG_MATRIX_CARD):
        if (notifyId == NOTIFY_SECOND) {
            GcSendCode((const char16_t *)param);
            // Disabled until GC_EVENT_CODE_SENT answers, which keeps the player from sending a
            // second code meanwhile.
            if (const FrameId card = GetDialog(frame, DLG_MATRIX_CARD))
                FrameEnable(card, 0);
        } else if (notifyId == NOTIFY_OK) {
            DestroyDialog(frame, DLG_MATRIX_CARD);
            LogoutAndRestore(frame);
        }
        break;
    case Code(DLG_RENAME):
        if (notifyId == NOTIFY_OK) {
            const EmailChange *change = (const EmailChange *)param;
            DestroyDialog(frame, DLG_RENAME);
            GcLogout();
            if (const FrameId login = GetDialog(frame, DLG_LOGIN))
                FrameSendMessage(login, LOGIN_DIALOG_MSG_CLEAR, nullptr, nullptr);
            LoginFrameShowLoginDialog(frame);
            if (change && !FrameGetChild(frame, LOGIN_FRAME_CHILD_EMAIL_CHANGED))
                UiMessageFrameCreate(frame, LOGIN_FRAME_CHILD_EMAIL_CHANGED,
                                     TextEncodeIdParams(LOGIN_FRAME_TEXT_EMAIL_CHANGED, TEXT_PARAM_STR1,
                                                        change->oldAddress, TEXT_PARAM_STR1 + 1, change->newAddress,
                                                        0),
                                     0, 0);
        } else if (notifyId == NOTIFY_SECOND) {
            DestroyDialog(frame, DLG_RENAME);
            LogoutAndRestore(frame);
        }
        break;
    case Code(DLG_VALIDATION_ERROR):
        if (notifyId == NOTIFY_OK) {
            // The player wants to change the address: the rename dialog follows, and the session
            // stays open for it.
            DestroyDialog(frame, DLG_VALIDATION_ERROR);
            HideLoginDialog(frame);
            LoginFrameCreateDialog(frame, DLG_RENAME, 0, nullptr);
        } else if (notifyId == NOTIFY_SECOND) {
            DestroyDialog(frame, DLG_VALIDATION_ERROR);
            LogoutAndRestore(frame);
        } else if (notifyId == NOTIFY_THIRD) {
            DestroyDialog(frame, DLG_VALIDATION_ERROR);
            LoginFrameCheckEula(frame);
        } else if (notifyId == NOTIFY_FOURTH) {
            DestroyDialog(frame, DLG_VALIDATION_ERROR);
            // The mail is on its way, so the log-in dialog returns behind a notice. No logout
            // happens here, because closing the notice carries on with the reply stored in the
            // record.
            LoginFrameShowLoginDialog(frame);
            if (!FrameGetChild(frame, LOGIN_FRAME_CHILD_NOTICE)) {
                char16_t account[GC_ACCOUNT_NAME_CHARS + 1];
                StrCopy(account, rec->reply.accountName, GC_ACCOUNT_NAME_CHARS + 1);
                UiMessageFrameCreate(frame, LOGIN_FRAME_CHILD_NOTICE,
                                     TextEncodeIdParams(LOGIN_FRAME_TEXT_MAIL_SENT, TEXT_PARAM_STR1, account, 0), 0,
                                     0);
            }
        }
        break;
    case Code(DLG_CHOOSE_ACCOUNT):
        if (notifyId == NOTIFY_OK) {
            // The name comes from the dialog, so it is handed on before that dialog is destroyed.
            GcLoginGameAccount((const char16_t *)param);
            DestroyDialog(frame, DLG_CHOOSE_ACCOUNT);
            LoginFrameShowLoginDialog(frame);
        } else if (notifyId == NOTIFY_SECOND) {
            DestroyDialog(frame, DLG_CHOOSE_ACCOUNT);
            // The log-in is still waiting for a choice of account, so its request is cancelled
            // rather than an open session logged out.
            GcCancelRequests(CANCEL_LOGIN_REQUESTS);
            LoginFrameShowLoginDialog(frame);
        }
        break;
    case Code(DLG_SECONDARY_AUTH):
        // Comes when the player cancels or the log-in has ended. After a success OnLoggedIn has
        // already destroyed this dialog.
        if (notifyId == NOTIFY_OK) {
            DestroyDialog(frame, DLG_SECONDARY_AUTH);
            GcCancelRequests(CANCEL_LOGIN_REQUESTS);
            LoginFrameShowLoginDialog(frame);
        }
        break;
    default:
        break;
    }
}

// The server's word counts once there is one; until then the locale's territory stands in. With
// the server at -1 and the locale at 1 the result is 1; a later 0 from the server makes it 0.
i32 LoginFrameGetTerritory(FrameId frame) {
    const LoginFrameRecord *rec = Record(frame);
    return rec->serverTerritory != -1 ? rec->serverTerritory : rec->localeTerritory;
}

// Safe to call whenever the territory may have changed, since it does nothing when the notice
// already fits. For example, a locale of 1 shows the notice at creation, and a session event with
// 0 then removes all three parts.
void LoginFrameUpdateRatingNotice(FrameId frame) {
    const i32 territory = LoginFrameGetTerritory(frame);
    const FrameId strip = FrameGetChild(frame, LOGIN_FRAME_CHILD_RATING);
    // The strip carries the territory it was made for as its user data, so it alone tells whether
    // the whole notice is up to date.
    if (strip && (i32)FrameGetUserData(strip) == territory)
        return;
    // The parts are created separately, so some may exist without the strip. Removing all that are
    // left keeps the creation below from meeting a code in use.
    for (i32 code : {LOGIN_FRAME_CHILD_RATING, LOGIN_FRAME_CHILD_RATING_REASON, LOGIN_FRAME_CHILD_RATING_TEXT})
        if (const FrameId child = FrameGetChild(frame, code))
            FrameDestroy(child);
    if (territory != KOREA)
        return;
    FrameCreate(frame, 0, LOGIN_FRAME_CHILD_RATING_REASON, RatingNoticeReasonProc, nullptr, u"RatingKoreaReason");
    if (const FrameId made = FrameCreate(frame, 0, LOGIN_FRAME_CHILD_RATING, RatingStripProc, nullptr, u"RatingKorea"))
        FrameSetUserData(made, (unsigned_ptr)KOREA);
    if (const FrameId text = FrameCreate(frame, RATING_TEXT_STYLES, LOGIN_FRAME_CHILD_RATING_TEXT, CtlTextProc,
                                         (void *)TextEncodeId(LOGIN_FRAME_TEXT_RATING), u"RatingKoreaTxt")) {
        FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)RATING_TEXT_FONT_FLAGS, nullptr);
        FrameSetTextStyle(text, RATING_TEXT_STYLE);
    }
    FrameSetForm(frame, u"ActFrLogin");
}

int RatingNoticeReasonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_HIT_TEST:
        *((FrameMsgHitTest *)msg)->result = FRAME_HIT_NONE;
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (!(paint.layers & 1u << FRAME_LAYER_BACKGROUND))
            break;
        FrameAddArtFrame(hdr.frameId, paint.frameRect, UiArtName(UIART_FILE_PANEL), UIART_PANEL_DIMS, RATING_BORDER_MODE,
                         0, 0, nullptr);
        const float inset = 8;
        const float rect[4] = {inset, inset, paint.width - inset, paint.height - inset};
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(LOGIN_FRAME_FILE_RATING, name);
        // A frame of 16 or less in width or height has no room inside the inset of 8 on each side;
        // it gets its border but no art.
        if (rect[2] > rect[0] && rect[3] > rect[1])
            if (HGrMaterial art = FrameArtMaterial(name, GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS)) {
                FrameAddTexture(hdr.frameId, rect, art, {1, 1}, {0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
                GrMaterialRelease(art);
            }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Frame procedure of the log-in. Most messages do their own work and then go on to the base
// procedure, CtlDefDlgProc as named in the query; only the query and the request for the record
// end here.
int ActFrLoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frame = hdr.frameId;
    // True between creation and destruction. Notifications, net events and showing are skipped
    // without a record, because their handlers call Record, which asserts that there is one.
    const bool made = hdr.param && *hdr.param;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = CtlDefDlgProc;
        return 0;
    }
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msg ? *(void **)msg : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        if (made) {
            LoginFrameRecord *rec = (LoginFrameRecord *)*hdr.param;
            // The record holds the log-in reply, so it is cleared before its memory goes back to
            // the heap. Zeroing the slot afterwards makes later messages see that there is no
            // record.
            MemWipe(rec, sizeof(*rec));
            MEM_FREE(rec);
            *hdr.param = 0;
        }
        break;
    case MSG_GET_RECORD:
        if (out)
            *(LoginFrameRecord **)out = made ? (LoginFrameRecord *)*hdr.param : nullptr;
        return 0;
    case FRAME_MSG_PAINT:
        OnPaint(frame, *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (made)
            LoginFrameOnDialogResult(frame, n.childCode, n.notifyId, n.param1);
        break;
    }
    case FRAME_MSG_SHOW:
        // Whenever the frame is shown again, the log-in dialog is visible, enabled and focused
        // with it.
        if (FrameMsgValue(msg) && made)
            LoginFrameShowLoginDialog(frame);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // OnPaint picks the logo by language, so the content drawn for the old language has to go.
        FrameClearContent(frame);
        break;
    case FRAME_MSG_NET_EVENT:
        if (made)
            OnNetEvent(frame, *(const FrameMsgNetEvent *)msg);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
