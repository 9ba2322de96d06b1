// The log-in dialog, its page container, the log-in control and the
// account-name edit (see actdlglogin.h).
#include "vx/ui/account/actdlglogin.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/sound/soundplay.h"
#include "engine/text/text.h"
#include "net/diaglib/diaglib.h"
#include "net/gamelib/gmname.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/controls/uictlurl.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/ui.h"
#include "vx/ui/uierror.h"

namespace {

// Text languages the suffix and the territory follow.
constexpr u32 LOGIN_LANG_KOREAN = 1;
constexpr u32 LOGIN_LANG_TRADITIONAL_CHINESE = 6;
constexpr u32 LOGIN_LANG_SIMPLIFIED_CHINESE = 7;
constexpr u32 LOGIN_LANG_JAPANESE = 8;

// Territories of the drop-list rows and the installation.
constexpr u32 LOGIN_TERRITORY_CHINA_FIRST = 5;
constexpr u32 LOGIN_TERRITORY_CHINA_SECOND = 6;
// Does two jobs: LoginServerTerritory returns it when the session has no territory, and the first
// row below carries it, so a session without a territory lands on row 0 in
// LoginDialogSelectTerritory.
constexpr u32 LOGIN_TERRITORY_KIND_NONE = 7;

// Each row holds two numberings that must not be mixed. The territory (5, 6 or 7) is matched
// against the session in LoginDialogSelectTerritory; the value (0, 1 or 2) is the drop-list item
// data and travels with LOGIN_CTL_MSG_SET_TERRITORY to the account edit. Row 1, for instance, is
// found by territory 5 but sends 1, which LoginSuffixKindFor turns into LOGIN_SUFFIX_CHINA_FIRST.
constexpr LoginTerritoryRow LOGIN_ROWS[LOGIN_TERRITORY_ROWS] = {
    {47369, LOGIN_TERRITORY_KIND_NONE, 0},
    {47368, LOGIN_TERRITORY_CHINA_FIRST, 1},
    {47759, LOGIN_TERRITORY_CHINA_SECOND, 2},
};

constexpr u32 LOGIN_LINK_COLOR = 0xFFFFEAB8;
constexpr u32 LOGIN_LINK_HOVER_COLOR = 0xFFFFF5DF;
constexpr u32 LOGIN_BTN_STYLES = 0x224002;
constexpr u32 LOGIN_BTN_TEXT_STYLE = 1;
constexpr float LOGIN_LIST_WIDTH = 100.0f;
constexpr u32 LOGIN_BAD_ACCOUNT_SIZE = 500;
// The backslash option is the one LoginMarkCharacters passes for single characters; keep the two
// in step, or the edit marks characters by another rule than the one StartLogin checks the whole
// name with.
constexpr u32 LOGIN_EMAIL_OPTIONS = EMAIL_OPTION_NO_DOT | EMAIL_OPTION_BACKSLASH;
constexpr u32 LOGIN_NET_DIAG_FADE_MS = 100;
constexpr u32 LOGIN_PATH_CHARS = 260;

// The control's children.
constexpr u32 LOGIN_LABEL_STYLES = 0x20000;
constexpr u32 LOGIN_LABEL_TEXT_STYLE = 8;
constexpr u32 LOGIN_DESC_TEXT_STYLE = 0;
constexpr u32 LOGIN_PASSWORD_STYLES = CTL_EDIT_STYLE_PASSWORD;
constexpr u32 LOGIN_SECURITY_STYLES = 0x92E000;
constexpr u32 LOGIN_REMEMBER_STYLES = CTLBTN_STYLE_CHECK;
enum : u32 {
    LOGIN_TEXT_ACCOUNT = 171,
    LOGIN_TEXT_PASSWORD = 172,
    LOGIN_TEXT_SECURITY_TITLE = 89049,
    LOGIN_TEXT_SECURITY_DESC = 89050,
    LOGIN_TEXT_REMEMBER = 89051,
};
// The account edit's characters: the suffix text's style.
constexpr u32 LOGIN_SUFFIX_STYLES = 0x20100;
constexpr float LOGIN_SUFFIX_GAP = 4.0f;
// Flags of the characters an account name may hold.
constexpr u32 LOGIN_CHAR_ACCEPTED = 1;
constexpr u32 LOGIN_CHAR_REJECTED = 0;

constexpr u32 LOGIN_PAGES_STYLES = 0x22300;
// The dialog's own message behind LoginDialogOnAccountLogin.
constexpr u32 LOGIN_MSG_ON_ACCOUNT_LOGIN = LOGIN_DIALOG_MSG_GET_CREDENTIALS + 1;

// Indexed by suffix kind, so the order is fixed by the LOGIN_SUFFIX_ numbers. A null entry is a
// kind without a suffix: LoginSuffixText asserts on it and LoginAccountEditGetSuffix steps over
// it.
const char16_t *const LOGIN_SUFFIX_TEXTS[] = {
    nullptr, u"@korea.vx", nullptr, u"@taiwan.vx", u"@japan.vx", u"@east.vx-china", u"@west.vx-china",
};

// --- The account-name edit -------------------------------------------------------------

struct AccountEdit {
    // The value of a drop-list row (0 to 2), or LOGIN_TERRITORY_NONE until the first
    // LOGIN_ACCOUNT_MSG_SET_TERRITORY. It is not the 5 or 6 by which the session and the
    // installation name a territory.
    u32 territory;
    u32 suffix; // the kind the suffix child shows, LOGIN_SUFFIX_NONE without one
};

// Valid between the edit's create and destroy messages, while the frame's slot holds the record;
// outside that span it asserts.
AccountEdit *LoginAccountEditOf(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param && *hdr.param);
    return (AccountEdit *)*hdr.param;
}

u32 LoginServerTerritory() {
    // Starts at -1 so that a call which succeeds without giving a territory also ends as "none".
    i32 value = -1;
    if (GcGetSessionValue(&value) != 0)
        return LOGIN_TERRITORY_KIND_NONE;
    return value < 0 ? LOGIN_TERRITORY_KIND_NONE : (u32)value;
}

// Picks the suffix by falling priority: the chosen territory row, then the text language, then the
// session's territory. With row value 1 and Japanese text the result is LOGIN_SUFFIX_CHINA_FIRST;
// with row value 0 and Japanese text it is LOGIN_SUFFIX_JAPAN. Simplified Chinese has no case of
// its own, so there the row or the session decides.
u32 LoginSuffixKindFor(u32 territory) {
    if (territory == 2)
        return LOGIN_SUFFIX_CHINA_SECOND;
    if (territory == 1)
        return LOGIN_SUFFIX_CHINA_FIRST;
    switch (TextGetLanguage()) {
    case LOGIN_LANG_KOREAN:
        return LOGIN_SUFFIX_KOREA;
    case LOGIN_LANG_TRADITIONAL_CHINESE:
        return LOGIN_SUFFIX_TAIWAN;
    case LOGIN_LANG_JAPANESE:
        return LOGIN_SUFFIX_JAPAN;
    default:
        break;
    }
    const u32 server = LoginServerTerritory();
    // The session's territory is returned as a suffix kind without conversion, which works because
    // the two numberings agree for these three. Other territories are filtered out here, so a
    // number without a suffix text cannot reach LoginSuffixText.
    if (server == LOGIN_SUFFIX_KOREA || server == LOGIN_SUFFIX_TAIWAN || server == LOGIN_SUFFIX_JAPAN)
        return server;
    return LOGIN_SUFFIX_NONE;
}

bool LoginHasChar(const char16_t *text, char16_t ch) {
    for (; *text; ++text)
        if (*text == ch)
            return true;
    return false;
}

// Brings the suffix child and the record's suffix into line with the typed text, the territory and
// the language. The record matters as much as the child, since LOGIN_ACCOUNT_MSG_GET_TEXT appends
// by the record. With force the text is set again even when the kind has not changed.
void LoginUpdateSuffix(FrameId edit, AccountEdit *rec, bool force) {
    char16_t typed[LOGIN_ACCOUNT_CHARS + 1];
    CtlEditGetText(edit, LOGIN_ACCOUNT_CHARS + 1, typed);
    FrameId child = FrameGetChild(edit, LOGIN_ACCOUNT_CHILD_SUFFIX);
    // A typed "@" means the player gives the whole address, so the suffix goes, whatever the
    // territory; it comes back on the next update after the "@" is deleted.
    const u32 kind = LoginHasChar(typed, u'@') ? LOGIN_SUFFIX_NONE : LoginSuffixKindFor(rec->territory);
    if (kind == LOGIN_SUFFIX_NONE) {
        if (child)
            FrameDestroy(child);
        rec->suffix = LOGIN_SUFFIX_NONE;
        return;
    }
    if (!child) {
        child = FrameCreate(edit, LOGIN_SUFFIX_STYLES, LOGIN_ACCOUNT_CHILD_SUFFIX, CtlTextProc, nullptr, nullptr);
        if (!child)
            return;
        const u32 color = LOGIN_ACCOUNT_SUFFIX_COLOR;
        CtlTextSetColor(child, &color);
        // A new child shows no text yet. Resetting the record makes the comparison below fail, so
        // the text is set even if the record still named the same kind.
        rec->suffix = LOGIN_SUFFIX_NONE;
    }
    if (rec->suffix == kind && !force)
        return;
    CtlTextSetText(child, LoginSuffixText(kind));
    rec->suffix = kind;
    // The layout message that follows places the child through LoginPlaceSuffix; a new child has
    // no rectangle until then.
    FrameInvalidateLayout(edit);
}

// Marks each typed character by whether an account name may hold it, so
// that the edit draws the rejected ones apart.
void LoginMarkCharacters(FrameId edit) {
    const u32 length = CtlEditGetTextLength(edit);
    CArray<char16_t> text;
    // One more than the length, for the terminating zero that CtlEditGetText writes.
    ArraySetCount(text, length + 1);
    CtlEditGetText(edit, length + 1, text.m_data);
    CArray<u32> flags;
    ArraySetCount(flags, length + 1);
    // The attribute array begins with the number of characters, so the flag of character i stands
    // at i + 1. Two accepted characters give {2, 1, 1}.
    flags[0] = length;
    bool ended = false;
    for (u32 i = 0; i < length; ++i) {
        char16_t ch = text[i];
        // A pasted zero ends what can be read; what follows counts as rejected.
        ended = ended || ch == 0;
        // Folds A to Z for the check alone. The copy in ch changes, not the edit's text, so
        // capitals are judged like their small letters and stay as typed.
        if (ch >= u'A' && ch <= u'Z')
            ch = (char16_t)(ch - u'A' + u'a');
        const bool accepted = !ended && ValidateEmailChar(ch, EMAIL_OPTION_BACKSLASH);
        flags[i + 1] = accepted ? LOGIN_CHAR_ACCEPTED : LOGIN_CHAR_REJECTED;
    }
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_ATTRIBUTES, flags.m_data, nullptr);
}

// Puts the suffix right behind the typed text. The position depends on the width of that text, so
// it has to run again after each change; the edit's procedure gets this by invalidating the layout
// when its text changes.
void LoginPlaceSuffix(FrameId edit, const FrameMsgLayout &layout) {
    const FrameId child = FrameGetChild(edit, LOGIN_ACCOUNT_CHILD_SUFFIX);
    if (!child)
        return;
    char16_t typed[LOGIN_ACCOUNT_CHARS + 1];
    CtlEditGetText(edit, LOGIN_ACCOUNT_CHARS + 1, typed);
    const u32 count = StrLen(typed);
    float width = 0;
    // With nothing typed the measuring is skipped and the width stays 0, which leaves the suffix
    // at the gap alone, x = 4.
    if (count) {
        const float rect[4] = {0, 0, 100000.0f, FRAME_TEXT_UNBOUNDED_HEIGHT};
        width = FrameMeasureText(edit, typed, count, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                                 nullptr)
                    .x;
    }
    const float x = width + LOGIN_SUFFIX_GAP;
    // Clamped because long text can push the suffix past the edge. In a client area 200 wide, text
    // of 50 gives x = 54 and room 146; text of 198 gives x = 202 and room 0 instead of -2.
    const float room = layout.clientWidth > x ? layout.clientWidth - x : 0;
    FrameSetRect(child, MathVec2{x, 0}, MathVec2{room, layout.clientHeight});
}

// --- Shared helpers ----------------------------------------------------------------------

void LoginLinkLook(FrameId f) {
    // Callers pass the result of FrameCreate straight in, so a failed creation arrives here as 0
    // and is ignored.
    if (!f)
        return;
    // The colour itself travels in the message pointer; it is not an address.
    FrameSendMessage(f, CTL_TEXTBTN_MSG_SET_COLOR, (void *)(unsigned_ptr)LOGIN_LINK_COLOR, nullptr);
    FrameSendMessage(f, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, (void *)(unsigned_ptr)LOGIN_LINK_HOVER_COLOR, nullptr);
}

// Creates a child whose create parameter is an encoded text id and then sets its text style. The
// procedure is the caller's choice, so the log-in button is made this way too. Returns 0 when the
// creation failed.
FrameId LoginLabel(FrameId parent, i32 code, u32 styles, FrameProc proc, u32 textId, u32 textStyle,
                   const char16_t *name) {
    const FrameId f = FrameCreate(parent, styles, code, proc, (void *)TextEncodeId(textId), name);
    if (f)
        FrameSetTextStyle(f, textStyle);
    return f;
}

u32 LoginContainerCanLogIn(FrameId container) {
    // Starts at 0 because a container without a current page answers nothing and leaves the
    // variable alone; that then reads as "cannot log in".
    u32 can = 0;
    if (container)
        FrameSendMessage(container, LOGIN_CTL_MSG_CAN_LOG_IN, nullptr, &can);
    return can;
}

// --- The log-in control ---------------------------------------------------------------

class LoginControl : public UiCtlBase {
public:
    // Builds the fields and fills them from the LoginAccountNames in the create parameter. That
    // struct is a local of LoginDialog::OnCreate, so it must be used here and not kept. The
    // parameter itself and either name in it may be null, which leaves the field empty.
    void OnCreate(void *createParam) override {
        const LoginAccountNames *names = (const LoginAccountNames *)createParam;
        Caption(LOGIN_CTL_TXT_ACCOUNT, CtlTextProc, LOGIN_TEXT_ACCOUNT, LOGIN_LABEL_TEXT_STYLE, u"TxtAccount");
        const FrameId account =
            FrameCreate(m_frameId, 0, LOGIN_CTL_EDIT_ACCOUNT, LoginAccountEditProc, nullptr, u"EditAccount");
        if (account) {
            if (names && names->account)
                CtlEditSetText(account, names->account);
            if (FrameTestStyles(m_frameId, LOGIN_CTL_STYLE_ACCOUNT_FIXED))
                FrameEnable(account, 0);
        }
        if (!FrameTestStyles(m_frameId, LOGIN_CTL_STYLE_NO_REMEMBER)) {
            const FrameId remember = FrameCreate(m_frameId, LOGIN_REMEMBER_STYLES, LOGIN_CTL_BTN_REMEMBER, UiCtlBtnProc,
                                                 (void *)TextEncodeId(LOGIN_TEXT_REMEMBER), u"BtnRemember");
            // The box starts from the stored preference, and OnNotify writes each click straight
            // back to it, so the preference and the box stay the same without a separate saving
            // step.
            const u32 checked = PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS) ? 1 : 0;
            if (remember)
                FrameSendMessage(remember, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)checked, nullptr);
        }
        Caption(LOGIN_CTL_TXT_PASSWORD, CtlTextProc, LOGIN_TEXT_PASSWORD, LOGIN_LABEL_TEXT_STYLE, u"TxtPassword");
        const FrameId password = FrameCreate(m_frameId, LOGIN_PASSWORD_STYLES, LOGIN_CTL_EDIT_PASSWORD, UiCtlEditProc,
                                             nullptr, u"EditPassword");
        // The same count as the buffer in ReadCredentials; change the two together, or what can be
        // typed and what is read no longer agree.
        if (password)
            FrameSendMessage(password, CTL_EDIT_MSG_SET_MAX_CHARS,
                             (void *)(unsigned_ptr)(LOGIN_PASSWORD_EDIT_CHARS + 1), nullptr);
        Caption(LOGIN_CTL_TXT_SECURITY_TITLE, CtlTextProc, LOGIN_TEXT_SECURITY_TITLE, LOGIN_LABEL_TEXT_STYLE,
                u"TxtSecurityTitle");
        Caption(LOGIN_CTL_TXT_SECURITY_DESC, CtlTextMlProc, LOGIN_TEXT_SECURITY_DESC, LOGIN_DESC_TEXT_STYLE,
                u"TxtSecurityDesc");
        const FrameId security = FrameCreate(m_frameId, LOGIN_SECURITY_STYLES, LOGIN_CTL_EDIT_SECURITY, UiCtlEditProc,
                                             nullptr, u"EditSecurity");
        if (security) {
            FrameSendMessage(security, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)LOGIN_SECURITY_CHARS,
                             nullptr);
            if (names && names->security)
                CtlEditSetText(security, names->security);
            // A fixed field is disabled here and kept so by OnEnable, which repeats this style
            // test whenever the control is enabled again.
            if (FrameTestStyles(m_frameId, LOGIN_CTL_STYLE_SECURITY_FIXED))
                FrameEnable(security, 0);
        }
    }

    // The range rests on consecutive message numbers. A message added to the switch below needs a
    // number inside it, and LoginContainer::OwnsMessage has the same bounds because it forwards
    // these messages to this control.
    static bool OwnsMessage(u32 msgId) {
        return msgId >= LOGIN_CTL_MSG_GET_CREDENTIALS && msgId <= LOGIN_CTL_MSG_SET_TERRITORY;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case LOGIN_CTL_MSG_GET_CREDENTIALS:
            ASSERT(out);
            ReadCredentials((LoginCredentials *)out);
            break;
        // Empties the password and the account but leaves the security field. The parent is told
        // after both are empty, so it gets the final state.
        case LOGIN_CTL_MSG_CLEAR:
            SetEditText(LOGIN_CTL_EDIT_PASSWORD, u"");
            SetEditText(LOGIN_CTL_EDIT_ACCOUNT, u"");
            NotifyCanLogIn();
            Focus(LOGIN_CTL_EDIT_ACCOUNT);
            break;
        case LOGIN_CTL_MSG_CLEAR_PASSWORD:
            SetEditText(LOGIN_CTL_EDIT_PASSWORD, u"");
            NotifyCanLogIn();
            break;
        case LOGIN_CTL_MSG_CAN_LOG_IN:
            ASSERT(out);
            *(u32 *)out = CanLogIn() ? 1 : 0;
            break;
        case LOGIN_CTL_MSG_FOCUS_ACCOUNT:
            Focus(LOGIN_CTL_EDIT_ACCOUNT);
            break;
        case LOGIN_CTL_MSG_FOCUS_FIRST:
            FocusFirst();
            break;
        // The territory is a value carried in msg and is handed on untouched. Since the account
        // name as sent includes the suffix, the parent gets a fresh answer afterwards.
        case LOGIN_CTL_MSG_SET_TERRITORY:
            if (const FrameId account = FrameGetChild(m_frameId, LOGIN_CTL_EDIT_ACCOUNT))
                FrameSendMessage(account, LOGIN_ACCOUNT_MSG_SET_TERRITORY, msg, nullptr);
            NotifyCanLogIn();
            break;
        default:
            break;
        }
        return 0;
    }

    void OnNotify(const FrameMsgNotify *n) override {
        // A caption whose text arrived (string files are read on the file
        // system's threads) moves everything under it.
        if (n->notifyId == FRAME_NOTIFY_SIZE_CHANGED) {
            FrameInvalidateLayout(m_frameId);
            return;
        }
        switch (n->childCode) {
        case LOGIN_CTL_EDIT_ACCOUNT:
        case LOGIN_CTL_EDIT_PASSWORD:
        case LOGIN_CTL_EDIT_SECURITY:
            // Moving on and reporting a change are separate notices of the edits. For the account
            // edit, CTL_EDIT_NOTIFY_CHANGED is also handled in LoginAccountEditProc, which updates
            // marks and suffix.
            if (n->notifyId == CTL_EDIT_NOTIFY_TAB)
                FocusNext(n->childCode);
            else if (n->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                NotifyCanLogIn();
            break;
        case LOGIN_CTL_BTN_REMEMBER:
            // Stored at the click, not at the log-in. LoginDialog::Remember reads the preference
            // when the reply arrives, so the state of the box at that moment decides what is kept.
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                PrefSetFlag(PREF_FLAG_EMAIL_ADDRESS, n->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0);
            break;
        case LOGIN_CTL_TXT_SECURITY_DESC:
            if (n->notifyId == CTLTEXT_ML_NOTIFY_LINK && n->param1 == 1)
                UiOpenUrlId(LOGIN_URL_SECURITY);
            break;
        default:
            break;
        }
    }

    // Reached when the dialog locks the form for a log-in and when it opens it again. Fixed fields
    // stay disabled in both cases. On enabling, the caret goes to the account if it is empty,
    // otherwise to the password.
    void OnEnable(u32 enabled) override {
        const bool on = enabled != 0;
        Enable(LOGIN_CTL_EDIT_ACCOUNT, on && !FrameTestStyles(m_frameId, LOGIN_CTL_STYLE_ACCOUNT_FIXED));
        Enable(LOGIN_CTL_EDIT_PASSWORD, on);
        Enable(LOGIN_CTL_EDIT_SECURITY, on && !FrameTestStyles(m_frameId, LOGIN_CTL_STYLE_SECURITY_FIXED));
        if (on) {
            const FrameId account = FrameGetChild(m_frameId, LOGIN_CTL_EDIT_ACCOUNT);
            Focus(account && !CtlEditGetTextLength(account) ? LOGIN_CTL_EDIT_ACCOUNT : LOGIN_CTL_EDIT_PASSWORD);
        } else {
            const FrameId focus = FrameGetFocus();
            // Gives up the focus only if it lies on this control or one of its direct children, so
            // that a frame elsewhere which already took it keeps it.
            if (focus && (focus == m_frameId || FrameGetParent(focus) == m_frameId))
                FrameSetFocus(0);
        }
    }

    // A column: each label over its field, the remember box under the
    // account, the description over the security field.
    void OnLayout(const FrameMsgLayout *layout) override {
        const float w = layout->clientWidth;
        const float gap = FrameGetFontHeight(m_frameId) / 2;
        // y counts upwards from the bottom, so the column starts at the client height and works
        // down. The loop runs by control code, which makes the order of the codes the order on the
        // screen.
        float y = layout->clientHeight;
        for (i32 code = LOGIN_CTL_TXT_ACCOUNT; code <= LOGIN_CTL_EDIT_SECURITY; ++code) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            MathVec2 size = {0, 0};
            FrameMeasure(&size, child, MathVec2{w, 0});
            y -= size.y;
            FrameSetRect(child, MathVec2{0, y}, MathVec2{w, size.y});
            // With a font height of 16 the gap is 8: 16 units follow the remember box and the
            // password, 4 the other children. In a height of 300 a first label 20 high sits at y =
            // 280 and the next child is laid out down from 276. OnMeasure adds up the same gaps,
            // so a change here belongs there too.
            y -= code == LOGIN_CTL_BTN_REMEMBER || code == LOGIN_CTL_EDIT_PASSWORD ? 2 * gap : gap / 2;
        }
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        // A width of 0 or less means that the caller sets none; 240 is used then. The width
        // matters for the height, as each child is measured within it.
        const float w = measure->size[0] > 0 ? measure->size[0] : 240.0f;
        const float gap = FrameGetFontHeight(m_frameId) / 2;
        float h = 0;
        for (i32 code = LOGIN_CTL_TXT_ACCOUNT; code <= LOGIN_CTL_EDIT_SECURITY; ++code) {
            if (const FrameId child = FrameGetChild(m_frameId, code)) {
                MathVec2 size = {0, 0};
                FrameMeasure(&size, child, MathVec2{w, 0});
                // Must follow the spacing of OnLayout exactly, or the column no longer fits the
                // height reported here. The gap after the last child is counted as well.
                h += size.y + (code == LOGIN_CTL_BTN_REMEMBER || code == LOGIN_CTL_EDIT_PASSWORD ? 2 * gap : gap / 2);
            }
        }
        measure->size[0] = w;
        measure->size[1] = h;
    }

private:
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }

    void Caption(i32 code, FrameProc proc, u32 textId, u32 textStyle, const char16_t *name) {
        LoginLabel(m_frameId, code, LOGIN_LABEL_STYLES, proc, textId, textStyle, name);
    }

    void SetEditText(i32 code, const char16_t *text) {
        if (const FrameId edit = Child(code))
            CtlEditSetText(edit, text);
    }
    void Enable(i32 code, bool on) {
        if (const FrameId f = Child(code))
            FrameEnable(f, on ? 1 : 0);
    }
    void Focus(i32 code) {
        if (const FrameId f = Child(code))
            FrameSetFocus(f);
    }
    // True for a field that exists and is enabled. FocusNext needs this because the account and
    // security fields may be fixed, and a fixed field cannot be typed in.
    bool Usable(i32 code) const {
        const FrameId f = Child(code);
        return f && FrameIsEnabled(f);
    }

    // The account name as it would be sent: the typed text and its suffix.
    void AccountWithSuffix(char16_t *buffer, u32 chars) const {
        // Set first so that the caller gets an empty string, not stack contents, when there is no
        // account edit to answer.
        buffer[0] = 0;
        LoginAccountText request = {chars, buffer};
        if (const FrameId account = Child(LOGIN_CTL_EDIT_ACCOUNT))
            FrameSendMessage(account, LOGIN_ACCOUNT_MSG_GET_TEXT, &request, nullptr);
    }

    // Needs typed account text; the suffix alone does not count, because the length is that of the
    // edit's own text. Then either a typed password or a backslash in the name is enough. The
    // security field plays no part.
    bool CanLogIn() const {
        const FrameId account = Child(LOGIN_CTL_EDIT_ACCOUNT);
        if (!account || !CtlEditGetTextLength(account))
            return false;
        const FrameId password = Child(LOGIN_CTL_EDIT_PASSWORD);
        if (password && CtlEditGetTextLength(password))
            return true;
        // An account name with a backslash may go without a password: the
        // server decides.
        char16_t name[LOGIN_ACCOUNT_CHARS];
        AccountWithSuffix(name, LOGIN_ACCOUNT_CHARS);
        return LoginHasChar(name, u'\\');
    }

    void NotifyCanLogIn() { FrameNotifyParent(m_frameId, LOGIN_CTL_NOTIFY_CAN_LOG_IN, CanLogIn() ? 1 : 0, 0); }

    // Fills the caller's struct with the account including its suffix, the password and the
    // security text. The struct then holds the password in plain text, so the caller has to wipe
    // it after use, as both callers in LoginDialog do.
    void ReadCredentials(LoginCredentials *credentials) const {
        // Wiped before reading so that a field whose edit does not exist comes out as an empty
        // string.
        MemWipe(credentials, sizeof(*credentials));
        AccountWithSuffix(credentials->account, LOGIN_ACCOUNT_CHARS);
        if (const FrameId password = Child(LOGIN_CTL_EDIT_PASSWORD)) {
            char16_t typed[LOGIN_PASSWORD_EDIT_CHARS + 1];
            CtlEditGetText(password, LOGIN_PASSWORD_EDIT_CHARS + 1, typed);
            // Typing and sending have separate limits: the local buffer takes the whole edit text,
            // and this copy is bounded by the size of the password field in the credentials.
            StrCopy(credentials->password, typed, LOGIN_PASSWORD_CHARS + 1);
            // The local copy would otherwise leave the password on the stack after the return.
            MemWipe(typed, sizeof(typed));
        }
        if (const FrameId security = Child(LOGIN_CTL_EDIT_SECURITY))
            CtlEditGetText(security, LOGIN_SECURITY_CHARS, credentials->security);
    }

    // Chooses the account only when it is both enabled and empty; a remembered or fixed account
    // sends the caret to the password, the next thing to type.
    void FocusFirst() {
        const FrameId account = Child(LOGIN_CTL_EDIT_ACCOUNT);
        if (account && FrameIsEnabled(account) && !CtlEditGetTextLength(account))
            FrameSetFocus(account);
        else
            Focus(LOGIN_CTL_EDIT_PASSWORD);
    }

    // The next-field key: account to password; password to security, else
    // to account; security to account, else to password.
    void FocusNext(i32 from) {
        switch (from) {
        case LOGIN_CTL_EDIT_ACCOUNT:
            Focus(LOGIN_CTL_EDIT_PASSWORD);
            break;
        case LOGIN_CTL_EDIT_PASSWORD:
            // If neither the security nor the account field can be used, no focus call is made and
            // the caret stays in the password.
            if (Usable(LOGIN_CTL_EDIT_SECURITY))
                Focus(LOGIN_CTL_EDIT_SECURITY);
            else if (Usable(LOGIN_CTL_EDIT_ACCOUNT))
                Focus(LOGIN_CTL_EDIT_ACCOUNT);
            break;
        case LOGIN_CTL_EDIT_SECURITY:
            Focus(Usable(LOGIN_CTL_EDIT_ACCOUNT) ? LOGIN_CTL_EDIT_ACCOUNT : LOGIN_CTL_EDIT_PASSWORD);
            break;
        default:
            break;
        }
    }
};

// --- The page container -----------------------------------------------------------------

constexpr i32 LOGIN_CONTAINER_PAGES = 0;
// The same number as LOGIN_CONTAINER_PAGES but on another level: that one is the page control's
// code in the container, this one the page's code within the page control.
constexpr i32 LOGIN_CONTAINER_PAGE = 0;

// Wraps a single log-in control in a page control and stands between it and the dialog. Messages
// go down to the current page unchanged, and the page's notifications come up wrapped by the page
// control and are unwrapped here, so the dialog can treat the container as if it were the log-in
// control.
class LoginContainer : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        const FrameId pages =
            FrameCreate(m_frameId, LOGIN_PAGES_STYLES, LOGIN_CONTAINER_PAGES, UiCtlPageProc, nullptr, nullptr);
        if (!pages)
            return;
        // The container's own log-in styles are handed to the page, because LoginControl tests
        // them on its own frame and not on its parent.
        const u32 pageStyles = FrameTestStyles(m_frameId, LOGIN_CTL_STYLE_MASK);
        const CtlPageItem item = {(void *)TextEncodeId(LOGIN_CONTAINER_TAB_TEXT), pageStyles, LOGIN_CONTAINER_PAGE,
                                  ActCtlLoginProc, createParam};
        CtlPageAddPage(pages, item);
    }

    static bool OwnsMessage(u32 msgId) {
        return msgId >= LOGIN_CTL_MSG_GET_CREDENTIALS && msgId <= LOGIN_CTL_MSG_SET_TERRITORY;
    }
    // Without a page the result is 0 and out is not written. Callers therefore prepare their
    // output first: LoginContainerCanLogIn starts from 0 and LoginDialog::ReadCredentials from a
    // wiped struct.
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (const FrameId page = CurrentPage())
            return FrameSendMessage(page, hdr.msgId, msg, out);
        return 0;
    }

    void OnNotify(const FrameMsgNotify *n) override {
        if (n->childCode != LOGIN_CONTAINER_PAGES)
            return;
        if (n->notifyId == CTL_PAGE_NOTIFY_SELECT) {
            const FrameId page = CurrentPage();
            if (!page)
                return;
            // The password is cleared before the question below, so the answer passed to the
            // dialog already counts it as empty.
            FrameSendMessage(page, LOGIN_CTL_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            u32 can = 0;
            FrameSendMessage(page, LOGIN_CTL_MSG_CAN_LOG_IN, nullptr, &can);
            FrameNotifyParent(m_frameId, LOGIN_CTL_NOTIFY_CAN_LOG_IN, can, 0);
        } else if (n->notifyId == CTL_PAGE_NOTIFY_PAGE && n->param1) {
            // Here param1 is a pointer to the page's original notification. Ids up to 5 stop at
            // the container; 6 and above are repeated to the dialog under their own id with their
            // first parameter, and the second is sent as 0.
            const CtlPageNotify &page = *(const CtlPageNotify *)n->param1;
            if (page.notifyId > 5)
                FrameNotifyParent(m_frameId, page.notifyId, page.param1, 0);
        }
    }

    void OnEnable(u32 enabled) override {
        if (const FrameId page = CurrentPage())
            FrameEnable(page, enabled ? 1 : 0);
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        if (const FrameId pages = FrameGetChild(m_frameId, LOGIN_CONTAINER_PAGES))
            FrameSetRect(pages, MathVec2{0, 0}, MathVec2{layout->clientWidth, layout->clientHeight});
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        if (const FrameId pages = FrameGetChild(m_frameId, LOGIN_CONTAINER_PAGES)) {
            MathVec2 size = {0, 0};
            FrameMeasure(&size, pages, MathVec2{measure->size[0], measure->size[1]});
            measure->size[0] = size.x;
            measure->size[1] = size.y;
        }
    }

private:
    FrameId CurrentPage() const {
        const FrameId pages = FrameGetChild(m_frameId, LOGIN_CONTAINER_PAGES);
        if (!pages)
            return 0;
        // Stays -1 if the page control has no selection to report, and then the first page is
        // taken.
        i32 selected = -1;
        FrameSendMessage(pages, CTL_PAGE_MSG_GET_SELECTED, nullptr, &selected);
        return CtlPageGetPageFrame(pages, selected < 0 ? LOGIN_CONTAINER_PAGE : selected);
    }
};

// --- The dialog -----------------------------------------------------------------------------

class LoginDialog : public UiCtlBase {
public:
    // The order matters: the container and the drop-list must exist before
    // LoginDialogSelectTerritory, which sets both, and the button before EnableLoginButton at the
    // end. The email status is 0 until GC_EVENT_EMAIL_STATUS brings one.
    void OnCreate(void *createParam) override {
        m_emailStatus = 0;
        // The "email" switch, then the parent's name, then the remembered one.
        LoginAccountNames names = LoginGetRememberedAccount();
        const char16_t *given = (const char16_t *)createParam;
        // LoginGetRememberedAccount has already put a non-empty PARAM_STRING_EMAIL into the names.
        // The parent's name may therefore replace a remembered account but not one given by the
        // parameter.
        if (given && given[0] && !ParamGetString(PARAM_STRING_EMAIL)[0])
            names.account = given;
        if (const FrameId container =
                FrameCreate(m_frameId, 0, LOGIN_CHILD_CONTAINER, LoginPageContainerProc, &names, u"Login"))
            FrameSetLayer(container, -1);
        LoginLabel(m_frameId, LOGIN_CHILD_BTN_LOGIN, LOGIN_BTN_STYLES, UiCtlBtnProc, LOGIN_TEXT_BTN_LOGIN,
              LOGIN_BTN_TEXT_STYLE, u"BtnLogin");
        LoginLinkLook(FrameCreate(m_frameId, 0, LOGIN_CHILD_BTN_CREATE, CtlTextBtnProc,
                             (void *)TextEncodeId(LOGIN_TEXT_BTN_CREATE), u"BtnCreate"));
        if (const FrameId drop =
                FrameCreate(m_frameId, 0, LOGIN_CHILD_DRP_TERRITORY, UiCtlDropListProc, nullptr, u"DrpTerritory")) {
            FrameSetLayer(drop, 1);
            // Added in table order, so that a drop-list row and an index into LOGIN_ROWS are the
            // same number; LoginDialogSelectTerritory selects by that index.
            for (const LoginTerritoryRow &row : LOGIN_ROWS)
                CtlDropListAddItem(drop, TextEncodeId(row.textId), row.value);
            CtlDropListSetListWidth(drop, LOGIN_LIST_WIDTH);
        }
        if (const FrameId label = FrameCreate(m_frameId, 0, LOGIN_CHILD_TXT_TERRITORY, CtlTextProc,
                                              (void *)TextEncodeId(LOGIN_TEXT_TERRITORY), u"TxtTerritory"))
            FrameSetLayer(label, 1);
        LoginLinkLook(FrameCreate(m_frameId, 0, LOGIN_CHILD_BTN_FORGOT, CtlTextBtnProc,
                             (void *)TextEncodeId(LOGIN_TEXT_BTN_FORGOT), u"BtnForgot"));
        LoginLinkLook(FrameCreate(m_frameId, 0, LOGIN_CHILD_URL_SUPPORT, UiCtlUrlProc,
                             (void *)(unsigned_ptr)LOGIN_URL_SUPPORT_ROW, u"UrlSupport"));
        LoginLinkLook(FrameCreate(m_frameId, 0, LOGIN_CHILD_BTN_NET_DIAG, CtlTextBtnProc,
                             (void *)TextEncodeId(LOGIN_TEXT_BTN_NET_DIAG), u"BtnNetDiag"));
        LoginDialogSelectTerritory(m_frameId, TextGetLanguage());
        FrameSetForm(m_frameId, u"ActDlgLogin");
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        EnableLoginButton();
    }

    // Reaches one past the public messages to take in LOGIN_MSG_ON_ACCOUNT_LOGIN, which is
    // numbered directly behind LOGIN_DIALOG_MSG_GET_CREDENTIALS.
    static bool OwnsMessage(u32 msgId) {
        return msgId >= LOGIN_DIALOG_MSG_LOGIN && msgId <= LOGIN_MSG_ON_ACCOUNT_LOGIN;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        const FrameId container = Child(LOGIN_CHILD_CONTAINER);
        switch (hdr.msgId) {
        // Logs in with a password supplied by the sender: msg points at it, and null counts as an
        // empty one. Account and security text still come from the fields, and a typed password is
        // ignored.
        case LOGIN_DIALOG_MSG_LOGIN: {
            LoginCredentials credentials;
            ReadCredentials(&credentials);
            const char16_t *password = (const char16_t *)msg;
            StartLogin(credentials.account, password ? password : u"", credentials.security);
            MemWipe(&credentials, sizeof(credentials));
            break;
        }
        case LOGIN_DIALOG_MSG_CLEAR:
            if (container)
                FrameSendMessage(container, LOGIN_CTL_MSG_CLEAR, nullptr, nullptr);
            break;
        case LOGIN_DIALOG_MSG_CLEAR_PASSWORD:
            if (container)
                FrameSendMessage(container, LOGIN_CTL_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            break;
        case LOGIN_DIALOG_MSG_GET_CREDENTIALS:
            ASSERT(out);
            ReadCredentials((LoginCredentials *)out);
            break;
        case LOGIN_MSG_ON_ACCOUNT_LOGIN:
            OnResult((const GcLoginRecord *)msg);
            break;
        default:
            break;
        }
        return 0;
    }

    void OnNotify(const FrameMsgNotify *n) override {
        switch (n->childCode) {
        case LOGIN_CHILD_CONTAINER:
            if (n->notifyId == LOGIN_CTL_NOTIFY_CAN_LOG_IN)
                EnableLoginButton(n->param1 != 0);
            break;
        case LOGIN_CHILD_BTN_LOGIN:
            if (n->notifyId == CTLBTN_NOTIFY_CLICKED) {
                LoginCredentials credentials;
                ReadCredentials(&credentials);
                StartLogin(credentials.account, credentials.password, credentials.security);
                // Has to come after StartLogin, which is handed pointers into this struct.
                MemWipe(&credentials, sizeof(credentials));
            }
            break;
        case LOGIN_CHILD_BTN_CREATE:
            if (n->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
                FrameNotifyParent(m_frameId, LOGIN_DIALOG_NOTIFY_CREATE, 0, 0);
            break;
        case LOGIN_CHILD_DRP_TERRITORY:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                const FrameId drop = Child(LOGIN_CHILD_DRP_TERRITORY);
                const u32 row = (u32)n->param1;
                // The row is checked against the list before its data is read. What goes to the
                // container is the item data (0 to 2), not the row number or the territory.
                if (drop && row < CtlDropListGetCount(drop)) {
                    const u32 value = CtlDropListGetItemData(drop, row);
                    if (const FrameId container = Child(LOGIN_CHILD_CONTAINER))
                        FrameSendMessage(container, LOGIN_CTL_MSG_SET_TERRITORY, (void *)(unsigned_ptr)value, nullptr);
                }
            }
            break;
        case LOGIN_CHILD_BTN_FORGOT:
            if (n->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
                UiOpenUrlId(LOGIN_URL_FORGOT);
            break;
        case LOGIN_CHILD_BTN_NET_DIAG:
            if (n->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
                RunNetDiagnostics();
            break;
        case LOGIN_CHILD_NET_WAIT:
            // Cancelling only disables the wait frame. It is destroyed in OnResult when the reply
            // comes, where GC_ERROR_CANCELLED opens the form again without an error message. The
            // frame is looked up after the cancel, so one already gone by then is left alone.
            if (n->notifyId == 7) {
                GcCancelRequests(GC_KIND_LOGIN);
                if (const FrameId wait = Child(LOGIN_CHILD_NET_WAIT))
                    FrameEnable(wait, 0);
            }
            break;
        case LOGIN_CHILD_ERROR:
            // Serves both the rejected account name from StartLogin and the errors from OnResult,
            // as both use LOGIN_CHILD_ERROR. The dialog has been disabled since StartLogin, and
            // this is where it becomes usable again.
            if (n->notifyId == UI_ERROR_NOTIFY_CLOSED) {
                if (const FrameId error = Child(LOGIN_CHILD_ERROR))
                    FrameDestroy(error);
                ReEnable();
            }
            break;
        default:
            break;
        }
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        const u32 kind = event->header[0], bytes = event->header[2];
        switch (kind) {
        case GC_EVENT_LOGIN: {
            // A shorter payload cannot fill the record and is dropped; of a longer one the part
            // beyond the record is ignored.
            if (bytes < sizeof(GcLoginRecord)) {
                LogMsg(2, "Log-in reply of %u bytes is too short; dropped", bytes);
                break;
            }
            GcLoginRecord reply;
            memcpy(&reply, event->data, sizeof(reply));
            // Sent as a message to the dialog itself, so a reply from the network and one handed
            // in from outside run through the same OnResult.
            LoginDialogOnAccountLogin(m_frameId, &reply);
            break;
        }
        case GC_EVENT_EMAIL_STATUS:
            // Kept until the log-in succeeds, when OnResult passes it to the parent with the
            // reply. OnResult also ends the subscription, so a status has to arrive before the
            // log-in reply to be seen.
            if (bytes >= sizeof(u32))
                memcpy(&m_emailStatus, event->data, sizeof(u32));
            break;
        // Passes the request number to the parent and leaves the log-in running: the wait frame
        // and the subscription remain until a log-in reply arrives.
        case GC_EVENT_PORTAL_SECOND_AUTH:
            if (bytes >= sizeof(u32)) {
                u32 request = 0;
                memcpy(&request, event->data, sizeof(request));
                FrameNotifyParent(m_frameId, LOGIN_DIALOG_NOTIFY_SECOND_AUTH, request, 0);
            }
            break;
        default:
            break;
        }
    }

    void OnLanguageChanged(const FrameMsgLanguageChanged *change) override {
        LoginDialogSelectTerritory(m_frameId, change->language);
    }

    // Focus and showing: nothing while a log-in runs; losing either clears
    // the password, gaining either puts the caret where typing goes on.
    void OnFocusOrShow(u32 value) {
        if (Child(LOGIN_CHILD_NET_WAIT))
            return;
        const FrameId container = Child(LOGIN_CHILD_CONTAINER);
        if (!container)
            return;
        if (!value) {
            // Clearing makes the control report whether it can log in, so the button follows
            // through OnNotify and needs no call here.
            FrameSendMessage(container, LOGIN_CTL_MSG_CLEAR_PASSWORD, nullptr, nullptr);
            return;
        }
        FrameSendMessage(container, LOGIN_CTL_MSG_FOCUS_FIRST, nullptr, nullptr);
        EnableLoginButton();
    }

    void OnResult(const GcLoginRecord *reply) {
        // First, because OnFocusOrShow does nothing while this child exists; the focus changes
        // that ReEnable causes should find the log-in finished. The unsubscribing below is the
        // counterpart of StartLogin.
        if (const FrameId wait = Child(LOGIN_CHILD_NET_WAIT))
            FrameDestroy(wait);
        FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        if (reply->error)
            LogMsg(0, "OnAccountLogin err=%u", reply->error);
        switch (reply->error) {
        case 0: {
            Remember(reply);
            MissionCliInvalidateChapters();
            // The result is a local that points at the caller's reply, so the parent has to take
            // what it needs during the notification.
            const LoginDialogResult result = {reply, m_emailStatus};
            FrameNotifyParent(m_frameId, LOGIN_DIALOG_NOTIFY_LOGGED_IN, (unsigned_ptr)&result, 0);
            break;
        }
        case GC_ERROR_CANCELLED:
            ReEnable();
            break;
        case LOGIN_ERROR_SERVER_BUSY: {
            // The error number is changed in a copy, as the reply belongs to the caller and is
            // const. The message has its own child code, which OnNotify does not handle, so the
            // form is opened again at once instead of on closing.
            GcLoginRecord shown = *reply;
            shown.error = LOGIN_ERROR_SHOWN_BUSY;
            UiErrorFrameCreate(m_frameId, LOGIN_CHILD_ERROR_BUSY, GC_EVENT_LOGIN, &shown);
            ReEnable();
            break;
        }
        case LOGIN_ERROR_LOGOUT:
            // Ends the session before the error is shown; the message and the locked form are then
            // the same as for other errors.
            GcLogout();
            [[fallthrough]];
        default:
            // The dialog stays disabled until the player confirms the error.
            UiErrorFrameCreate(m_frameId, LOGIN_CHILD_ERROR, GC_EVENT_LOGIN, reply);
            break;
        }
    }

    u32 m_emailStatus;

private:
    // Counts a frame that is being destroyed as absent. A wait or error frame may still be found
    // by its code after FrameDestroy, and without this test OnFocusOrShow could take a finished
    // log-in for a running one.
    FrameId Child(i32 code) const {
        const FrameId f = FrameGetChild(m_frameId, code);
        return f && !FrameIsDestroying(f) ? f : 0;
    }

    void ReadCredentials(LoginCredentials *credentials) const {
        MemWipe(credentials, sizeof(*credentials));
        if (const FrameId container = Child(LOGIN_CHILD_CONTAINER))
            FrameSendMessage(container, LOGIN_CTL_MSG_GET_CREDENTIALS, nullptr, credentials);
    }

    // Asks the container for the current state; the overload below takes an answer that came with
    // a notification.
    void EnableLoginButton() { EnableLoginButton(LoginContainerCanLogIn(Child(LOGIN_CHILD_CONTAINER)) != 0); }
    void EnableLoginButton(bool on) {
        if (const FrameId button = Child(LOGIN_CHILD_BTN_LOGIN))
            FrameEnable(button, on ? 1 : 0);
    }

    // Locks the form, checks the name and sends the request. Callers read the credentials
    // beforehand. Each way out leaves the dialog disabled: after a bad name it opens again when
    // the message is closed, after a request when OnResult has the reply.
    void StartLogin(const char16_t *account, const char16_t *password, const char16_t *security) {
        const FrameId container = Child(LOGIN_CHILD_CONTAINER);
        FrameEnable(m_frameId, 0);
        // Disabling the container reaches LoginControl::OnEnable, which gives up the focus, so
        // typing cannot change the fields while the log-in runs.
        if (container)
            FrameEnable(container, 0);
        char16_t checked[LOGIN_ACCOUNT_CHARS];
        if (GmNameValidateEmail(checked, account, LOGIN_ACCOUNT_CHARS, LOGIN_EMAIL_OPTIONS) != NAME_RESULT_OK) {
            // The name never reaches the network: the player sees it with
            // the characters it cannot hold marked.
            const char16_t *text = TextEncodeIdParams(LOGIN_TEXT_BAD_ACCOUNT, TEXT_PARAM_STR1, checked, 0);
            if (const FrameId message = UiMessageFrameCreate(m_frameId, LOGIN_CHILD_ERROR, text, 0, 0))
                FrameSetRect(message, MathVec2{0, 0}, MathVec2{LOGIN_BAD_ACCOUNT_SIZE, LOGIN_BAD_ACCOUNT_SIZE});
            return;
        }
        FrameCreate(m_frameId, 0, LOGIN_CHILD_NET_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // The wait frame and the subscription are in place before the request goes out, so that a
        // reply finds the dialog listening and OnResult has a frame to remove.
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        GcLogin(account, password, ParamGetString(PARAM_STRING_CHARACTER), security);
    }

    // Undoes StartLogin in order: the dialog first, then the container, whose control sets a focus
    // of its own on enabling. The password is cleared after that, and the caret is placed last,
    // when the fields have their final contents.
    void ReEnable() {
        FrameEnable(m_frameId, 1);
        const FrameId container = Child(LOGIN_CHILD_CONTAINER);
        if (!container)
            AssertFail("loginId", __FILE__, __LINE__);
        FrameEnable(container, 1);
        EnableLoginButton();
        FrameSendMessage(container, LOGIN_CTL_MSG_CLEAR_PASSWORD, nullptr, nullptr);
        FrameSendMessage(container, LOGIN_CTL_MSG_FOCUS_FIRST, nullptr, nullptr);
    }

    // The account is remembered only after a log-in that succeeded, and
    // only when the player asked for it; otherwise what was stored goes.
    static void Remember(const GcLoginRecord *reply) {
        char16_t account[GC_ACCOUNT_NAME_CHARS + 1];
        char16_t security[GC_CHARACTER_NAME_CHARS + 1];
        // Both stay empty when the preference is off, and storing the empty strings below is what
        // erases an earlier account.
        account[0] = security[0] = 0;
        if (PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS)) {
            // The reply's names need not end within their fields.
            StrCopy(account, reply->accountName, GC_ACCOUNT_NAME_CHARS + 1);
            StrCopy(security, reply->loginExtra, GC_CHARACTER_NAME_CHARS + 1);
        }
        PrefSetString(PREF_STRING_EMAIL, account);
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, security);
    }

    // Stops the sounds with a short fade, then makes sure that the user data folder exists before
    // DiagLibRun is given the path of a log inside it. Uses nothing of the dialog, hence static.
    static void RunNetDiagnostics() {
        SoundStopAll(LOGIN_NET_DIAG_FADE_MS);
        char16_t folder[LOGIN_PATH_CHARS];
        InInstallGetUserDataPath(folder, LOGIN_PATH_CHARS);
        PathCreateDirectory(folder, PATH_CREATE_ALL);
        char16_t log[LOGIN_PATH_CHARS];
        PathCombine(log, folder, DiagGetLogName(), LOGIN_PATH_CHARS);
        DiagLibRun(log);
    }
};

} // namespace

// Takes a row of the drop-list (0 to 2), not a territory number; a row outside the table asserts.
const LoginTerritoryRow &LoginGetTerritoryRow(u32 row) {
    if (!(row < LOGIN_TERRITORY_ROWS))
        AssertFail("row < LOGIN_TERRITORY_ROWS", __FILE__, __LINE__);
    return LOGIN_ROWS[row];
}

// Accepts only kinds with a text. LOGIN_SUFFIX_NONE has to be ruled out by the caller, as
// LoginUpdateSuffix and the edit's GET_TEXT do.
const char16_t *LoginSuffixText(u32 kind) {
    if (kind >= arrsize(LOGIN_SUFFIX_TEXTS) || !LOGIN_SUFFIX_TEXTS[kind])
        AssertFail("No valid case for switch variable", __FILE__, __LINE__);
    return LOGIN_SUFFIX_TEXTS[kind];
}

// Account and security name are settled separately: a non-empty parameter wins over the stored
// preference, so one may come from each source. With the preference off and no parameter a name
// stays null. The pointers are those the preference and parameter calls return, not copies.
LoginAccountNames LoginGetRememberedAccount() {
    LoginAccountNames names = {nullptr, nullptr};
    if (PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS)) {
        names.account = PrefGetString(PREF_STRING_EMAIL);
        names.security = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
    }
    const char16_t *email = ParamGetString(PARAM_STRING_EMAIL);
    if (email[0])
        names.account = email;
    const char16_t *character = ParamGetString(PARAM_STRING_CHARACTER);
    if (character[0])
        names.security = character;
    return names;
}

// Chooses the row and passes its value to the account edit. Simplified Chinese takes territory 5
// without asking the session; otherwise the session decides. Session territory 6 selects row 2 and
// sends 2, while session territory 3 counts as none, selects row 0 and sends 0.
void LoginDialogSelectTerritory(FrameId dialog, u32 language) {
    u32 wanted = LOGIN_TERRITORY_CHINA_FIRST;
    if (language != LOGIN_LANG_SIMPLIFIED_CHINESE) {
        wanted = LoginServerTerritory();
        if (wanted != LOGIN_TERRITORY_CHINA_FIRST && wanted != LOGIN_TERRITORY_CHINA_SECOND)
            wanted = LOGIN_TERRITORY_KIND_NONE;
    }
    const FrameId drop = FrameGetChild(dialog, LOGIN_CHILD_DRP_TERRITORY);
    const FrameId container = FrameGetChild(dialog, LOGIN_CHILD_CONTAINER);
    u32 row = 0;
    while (row < LOGIN_TERRITORY_ROWS && LOGIN_ROWS[row].territory != wanted)
        ++row;
    if (row < LOGIN_TERRITORY_ROWS) {
        if (drop)
            CtlDropListSelect(drop, (i32)row);
        // Sent directly as well, so the account edit gets its territory even without a drop-list
        // or a selection notice from it.
        if (container)
            FrameSendMessage(container, LOGIN_CTL_MSG_SET_TERRITORY, (void *)(unsigned_ptr)LOGIN_ROWS[row].value,
                             nullptr);
    } else if (drop) {
        CtlDropListSelect(drop, 0);
    }
    // Showing the list is a separate question from the selection: it depends on the installation
    // and the language, not the session. With an installation of territory 1, English text and a
    // session in territory 5, row 1 is selected and its suffix used while the list is hidden.
    const int installed = InInstallGetTerritory();
    const int shown = installed == (int)LOGIN_TERRITORY_CHINA_FIRST || installed == (int)LOGIN_TERRITORY_CHINA_SECOND ||
                      language == LOGIN_LANG_SIMPLIFIED_CHINESE;
    if (drop)
        FrameShow(drop, shown);
    if (const FrameId label = FrameGetChild(dialog, LOGIN_CHILD_TXT_TERRITORY))
        FrameShow(label, shown);
}

// Hands a reply to the dialog as if it had come from the network. The class is checked because the
// message number has its meaning only for this dialog. The reply need last no longer than the
// call; OnNetEvent passes a local.
void LoginDialogOnAccountLogin(FrameId dialog, const GcLoginRecord *reply) {
    if (!FrameHasClass(dialog, ActDlgLoginProc))
        AssertFail("FrameHasClass(dialog, ActDlgLoginProc)", __FILE__, __LINE__);
    ASSERT(reply);
    FrameSendMessage(dialog, LOGIN_MSG_ON_ACCOUNT_LOGIN, (void *)reply, nullptr);
}

int ActDlgLoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Handled ahead of the normal dispatch, which still gets the message afterwards. The slot test
    // skips messages that arrive while no instance exists.
    if ((hdr.msgId == FRAME_MSG_FOCUS || hdr.msgId == FRAME_MSG_SHOW) && hdr.param && *hdr.param)
        UiCtlInstanceGet<LoginDialog>(hdr)->OnFocusOrShow(FrameMsgValue(msg));
    return UiCtlInstance<LoginDialog>(hdr, msg, out);
}

int LoginPageContainerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<LoginContainer>(hdr, msg, out);
}

int ActCtlLoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<LoginControl>(hdr, msg, out);
}

// Adds the suffix, the marking of characters and the territory to the ordinary edit. Cases that
// need the edit's new state call the base first and then do their own part; those that end in
// break do their part and go on to the base at the bottom.
int LoginAccountEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId edit = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = UiCtlEditProc;
        if (q.styles)
            *q.styles |= CTL_EDIT_STYLE_NO_WHITESPACE;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The slot must be there and still empty, otherwise an existing record would be
        // overwritten and lost.
        if (!hdr.param || *hdr.param)
            AssertFail("!obj", __FILE__, __LINE__);
        AccountEdit *rec = (AccountEdit *)MEM_ALLOC(sizeof(AccountEdit), 0);
        rec->territory = LOGIN_TERRITORY_NONE;
        rec->suffix = LOGIN_SUFFIX_NONE;
        *hdr.param = (unsigned_ptr)rec;
        // The record is in the slot before the base creates the edit, since messages sent during
        // creation come back to this procedure and need it. The suffix waits until after the call
        // because it reads the edit's text.
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)LOGIN_ACCOUNT_CHARS, nullptr);
        LoginUpdateSuffix(edit, rec, false);
        FrameSubscribe(edit, FRAME_MSG_LANGUAGE_CHANGED);
        return result;
    }
    case FRAME_MSG_DESTROY:
        // The slot is zeroed with the record gone, so a later use asserts in LoginAccountEditOf
        // instead of reading freed memory. The base still gets the message.
        if (hdr.param && *hdr.param) {
            MEM_FREE((void *)*hdr.param);
            *hdr.param = 0;
        }
        break;
    case LOGIN_ACCOUNT_MSG_GET_TEXT: {
        const LoginAccountText *request = (const LoginAccountText *)msg;
        ASSERT(request && request->buffer && request->chars);
        CtlEditGetText(edit, request->chars, request->buffer);
        const AccountEdit *rec = LoginAccountEditOf(hdr);
        if (rec->suffix != LOGIN_SUFFIX_NONE) {
            const u32 used = StrLen(request->buffer);
            StrCopy(request->buffer + used, LoginSuffixText(rec->suffix), request->chars - used);
        }
        return 0;
    }
    case LOGIN_ACCOUNT_MSG_SET_TERRITORY: {
        // The number is carried in the message itself and is a row value. It is kept in the
        // record, so later changes of text or language still go by it.
        const u32 territory = FrameMsgValue(msg);
        if (!(territory < LOGIN_TERRITORIES))
            AssertFail("territory < LOGIN_TERRITORIES", __FILE__, __LINE__);
        AccountEdit *rec = LoginAccountEditOf(hdr);
        rec->territory = territory;
        LoginUpdateSuffix(edit, rec, true);
        return 0;
    }
    case CTL_EDIT_MSG_SET_TEXT: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        // Setting the text sends notifications, and a handler may destroy the edit; its record is
        // then freed and must not be touched.
        if (FrameIsValid(edit))
            LoginUpdateSuffix(edit, LoginAccountEditOf(hdr), false);
        return result;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        // The language is one of the inputs of LoginSuffixKindFor, so the suffix may change
        // although the text has not.
        LoginUpdateSuffix(edit, LoginAccountEditOf(hdr), false);
        break;
    case FRAME_MSG_NOTIFY_SELF: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // The code comparison keeps to notices of the edit itself and leaves out those of its
        // children, such as the suffix.
        if (n.childCode == FrameGetControlCode(edit) && n.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            LoginMarkCharacters(edit);
            LoginUpdateSuffix(edit, LoginAccountEditOf(hdr), false);
            // Needed even when the suffix kind stays the same, as LoginUpdateSuffix then returns
            // early while the typed text has a new width and the suffix must move with it.
            FrameInvalidateLayout(edit);
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        // The base lays out the edit first; the suffix is then placed over that result.
        const int result = FrameCallBaseProc(hdr, msg, out);
        LoginPlaceSuffix(edit, *(const FrameMsgLayout *)msg);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Answers by the text the suffix child really shows, compared with the table, and not by the
// record. No child, an empty text or one that is not in the table gives LOGIN_SUFFIX_NONE.
u32 LoginAccountEditGetSuffix(FrameId edit) {
    if (!FrameHasClass(edit, LoginAccountEditProc))
        AssertFail("FrameHasClass(edit, LoginAccountEditProc)", __FILE__, __LINE__);
    const FrameId child = FrameGetChild(edit, LOGIN_ACCOUNT_CHILD_SUFFIX);
    if (!child)
        return LOGIN_SUFFIX_NONE;
    CArray<char16_t> text;
    CtlTextGetDecodedText(child, &text);
    for (u32 kind = 0; kind < arrsize(LOGIN_SUFFIX_TEXTS); ++kind)
        if (LOGIN_SUFFIX_TEXTS[kind] && text.Count() && StrCmp(text.m_data, LOGIN_SUFFIX_TEXTS[kind]) == 0)
            return kind;
    return LOGIN_SUFFIX_NONE;
}
