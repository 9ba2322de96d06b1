// The e-mail page of the account creation (see actcremail.h).
#include "vx/ui/account/actcremail.h"

#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "net/gamelib/gmname.h"
#include "vx/ui/account/actpageart.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/uiart.h"

namespace {
namespace cremail {

// Builds the page's labels, edits and check rows from three tables and keeps the markers in step
// with what is typed. A change in an edit leads from OnNotify to Validate, which rereads all four
// fields, has ActCrEmailValidate turn them into a bit mask, sets each marker from its bit and
// reports the verdict to the parent. The marker images belong to the frame class, not to a page:
// ActCrEmailProc creates them on registration and releases them on unregistration, so pages only
// borrow the list.
constexpr u32 TEXT_EXPLAIN = 31429;
constexpr u32 TEXT_POLICY = 54;
constexpr u32 TEXT_EMAIL = 55;
constexpr u32 TEXT_EMAIL_VERIFY = 56;
constexpr u32 TEXT_PASSWORD = 172;
constexpr u32 TEXT_PASSWORD_VERIFY = 57;
constexpr u32 POLICY_TEXT_STYLE = 8;
constexpr u32 ERROR_TEXT_STYLES = 0x2000;
// Must agree with the sizes given when the list is created: art 256 wide cut into pictures 64 wide
// gives 4, so the image indices run from 0 to 3.
constexpr u32 IMAGE_COUNT = 4;

struct Label {
    i32 code;
    u32 textId;
    const char16_t *name;
};
const Label LABELS[] = {
    {ACT_CR_EMAIL_EXPLAIN, TEXT_EXPLAIN, u"EmailExplain"},
    {ACT_CR_EMAIL_POLICY, TEXT_POLICY, u"EmailPolicyText"},
    {ACT_CR_EMAIL_TEXT, TEXT_EMAIL, u"EmailText"},
    {ACT_CR_EMAIL_VERIFY_TEXT, TEXT_EMAIL_VERIFY, u"EmailVerifyText"},
    {ACT_CR_PASSWORD_TEXT, TEXT_PASSWORD, u"PasswordText"},
    {ACT_CR_PASSWORD_VERIFY_TEXT, TEXT_PASSWORD_VERIFY, u"PasswordVerifyText"},
};

// One edit of the page. OnNotify also uses this table to decide which children's changes rerun the
// checks, so an edit missing from it would never be validated.
struct Edit {
    i32 code;
    u32 styles;
    u32 maxChars; // the terminator included
    const char16_t *name;
};
const Edit EDITS[] = {
    {ACT_CR_EMAIL_EDIT, 0, ACT_CR_EMAIL_CHARS, u"EmailEdit"},
    {ACT_CR_EMAIL_VERIFY_EDIT, 0, ACT_CR_EMAIL_CHARS, u"EmailVerifyEdit"},
    {ACT_CR_PASSWORD_EDIT, CTL_EDIT_STYLE_PASSWORD, ACT_CR_PASSWORD_CHARS, u"PasswordEdit"},
    {ACT_CR_PASSWORD_VERIFY_EDIT, CTL_EDIT_STYLE_PASSWORD, ACT_CR_PASSWORD_CHARS, u"PasswordVerifyEdit"},
};

// The rows of the checks: error text, its image, and the edit a click on the
// error text focuses.
struct Check {
    const char16_t *errorName;
    const char16_t *imageName;
    i32 focus;
};
// The index is the check number: it also selects the text in ErrorText, the offset of both child
// codes and the bit in the result mask. The rows must therefore stay in the order of the
// ACT_CR_CHECK values.
const Check CHECKS[ACT_CR_CHECKS] = {
    {u"ErrorEmail", u"ErrorEmailImg", ACT_CR_EMAIL_EDIT},
    {u"ErrorEmailVerify", u"ErrorEmailVerifyImg", ACT_CR_EMAIL_VERIFY_EDIT},
    {u"ErrorPassword", u"ErrorPasswordImg", ACT_CR_PASSWORD_EDIT},
    {u"ErrorPasswordVerify", u"ErrorPasswordVerifyImg", ACT_CR_PASSWORD_VERIFY_EDIT},
};

const char16_t *ErrorText(u32 check) {
    switch (check) {
    case ACT_CR_CHECK_EMAIL:
        return TextEncodeId(52);
    case ACT_CR_CHECK_EMAIL_VERIFY:
        return TextEncodeId(129);
    case ACT_CR_CHECK_PASSWORD:
        // The limit itself is refused, so the text names the shortest accepted length: 6 + 1 = 7.
        return TextEncodeIdParams(297, TEXT_PARAM_NUM1, ACT_CR_PASSWORD_MIN_EXCLUSIVE + 1, 0);
    // Only ACT_CR_CHECK_PASSWORD_VERIFY reaches this when the loop over the checks calls it; a new
    // check would need its own case or it would show this text.
    default:
        return TextEncodeId(53);
    }
}

// The marker images, shared by every e-mail page while the class is known.
HFrameImageList s_imageList;

class EmailPage : public UiCtlBase {
public:
    // Markers start as invalid because the edits start empty. No notification goes out here, so
    // the parent hears a verdict only after the first change.
    void OnCreate(void *) override {
        for (const Label &l : LABELS)
            if (const FrameId text = FrameCreate(m_frameId, 0, l.code, CtlTextProc, (void *)TextEncodeId(l.textId), l.name))
                if (l.code == ACT_CR_EMAIL_POLICY)
                    FrameSetTextStyle(text, POLICY_TEXT_STYLE);
        for (const Edit &e : EDITS)
            if (const FrameId edit = FrameCreate(m_frameId, e.styles, e.code, UiCtlEditProc, nullptr, e.name))
                FrameSendMessage(edit, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)e.maxChars, nullptr);
        if (const FrameId border = FrameCreate(m_frameId, 0, ACT_CR_EMAIL_BORDER, CtlTextProc, nullptr, u"Border")) {
            FrameSubclass(border, UiArtPanelProc, 0);
            FrameSetLayer(border, -1);
        }
        for (u32 i = 0; i < ACT_CR_CHECKS; ++i) {
            FrameCreate(m_frameId, ERROR_TEXT_STYLES, ACT_CR_EMAIL_ERROR_TEXT_FIRST + (i32)i, CtlTextProc,
                        (void *)ErrorText(i), CHECKS[i].errorName);
            if (const FrameId image = FrameCreate(m_frameId, 0, ACT_CR_EMAIL_ERROR_IMAGE_FIRST + (i32)i,
                                                  CtlImageListProc, nullptr, CHECKS[i].imageName))
                if (s_imageList)
                    CtlImageListSetImage(image, s_imageList, ACT_CR_IMAGE_INVALID);
        }
        FrameSubclass(m_frameId, PagePanelArtProc, PAGE_ART_EMAIL);
        FrameSetForm(m_frameId, u"ActCrEmail");
    }

    // Handles two events: a mouse press on an error text, which moves the focus to the edit at
    // fault, and a change of an edit. Other notifications are ignored.
    void OnNotify(const FrameMsgNotify *notify) override {
        const i32 code = notify->childCode;
        if (notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN && code >= ACT_CR_EMAIL_ERROR_TEXT_FIRST &&
            code < ACT_CR_EMAIL_ERROR_TEXT_FIRST + (i32)ACT_CR_CHECKS) {
            // The offset from the first error text is the check number: child 18 gives 18 - 16 =
            // 2, the password check, whose focus is the password edit.
            if (const FrameId edit = FrameGetChild(m_frameId, CHECKS[code - ACT_CR_EMAIL_ERROR_TEXT_FIRST].focus))
                FrameSetFocus(edit);
            return;
        }
        if (notify->notifyId != CTL_EDIT_NOTIFY_CHANGED)
            return;
        for (const Edit &e : EDITS)
            if (e.code == code)
                Validate();
    }

    static bool OwnsMessage(u32 msgId) { return msgId == ACT_CR_EMAIL_MSG_GET_RECORD; }
    // Does not look at the message id, since OwnsMessage admits just one. The fields are returned
    // as typed, whether or not the checks pass, so a caller that needs valid input has to go by
    // the last notification.
    int OnOwnMessage(const FrameMsgHdr &, void *, void *out) {
        if (!out)
            AssertFail("out", __FILE__, __LINE__);
        ActCrEmailRecord &record = *(ActCrEmailRecord *)out;
        // Clears the whole record, so the bytes behind each terminator do not carry old memory to
        // the caller.
        MemZero(&record, sizeof(record));
        Text(ACT_CR_EMAIL_EDIT, ACT_CR_EMAIL_CHARS, record.email);
        Text(ACT_CR_PASSWORD_EDIT, ACT_CR_PASSWORD_CHARS, record.password);
        return 0;
    }

private:
    // Reads one edit into a buffer of `chars` elements, terminator included. The buffer is emptied
    // first, so a missing edit reads as an empty string and then fails its check.
    void Text(i32 code, u32 chars, char16_t *buffer) const {
        buffer[0] = 0;
        if (const FrameId edit = FrameGetChild(m_frameId, code))
            CtlEditGetText(edit, chars, buffer);
    }

    // Rechecks everything on each change, because editing one field can alter the result of its
    // partner: changing the first address can break a repetition that matched before.
    void Validate() {
        char16_t email[ACT_CR_EMAIL_CHARS], emailVerify[ACT_CR_EMAIL_CHARS];
        char16_t password[ACT_CR_PASSWORD_CHARS], passwordVerify[ACT_CR_PASSWORD_CHARS];
        Text(ACT_CR_EMAIL_EDIT, ACT_CR_EMAIL_CHARS, email);
        Text(ACT_CR_EMAIL_VERIFY_EDIT, ACT_CR_EMAIL_CHARS, emailVerify);
        Text(ACT_CR_PASSWORD_EDIT, ACT_CR_PASSWORD_CHARS, password);
        Text(ACT_CR_PASSWORD_VERIFY_EDIT, ACT_CR_PASSWORD_CHARS, passwordVerify);
        const u32 passed = ActCrEmailValidate(email, emailVerify, password, passwordVerify);
        // The copies of the passwords are needed only for the comparison, so they are wiped before
        // the frame calls below run other code.
        MemWipe(password, sizeof(password));
        MemWipe(passwordVerify, sizeof(passwordVerify));
        for (u32 i = 0; i < ACT_CR_CHECKS; ++i)
            if (const FrameId image = FrameGetChild(m_frameId, ACT_CR_EMAIL_ERROR_IMAGE_FIRST + (i32)i))
                if (s_imageList)
                    CtlImageListSetImage(image, s_imageList,
                                         (passed >> i) & 1 ? ACT_CR_IMAGE_VALID : ACT_CR_IMAGE_INVALID);
        // Sent even when the verdict is the same as before. A single clear bit makes the page
        // invalid: a mask of 7 means that only the repeated password is wrong.
        FrameNotifyParent(m_frameId, passed == ACT_CR_CHECKS_ALL ? ACT_CR_EMAIL_NOTIFY_VALID : ACT_CR_EMAIL_NOTIFY_INVALID,
                          0, 0);
    }
};

} // namespace cremail
} // namespace

// Each repetition counts only if the field it repeats has passed. With a good address typed twice
// and "abc" as both passwords, bits 0 and 1 are set, 3 > 6 fails, and the result is 3 although the
// passwords match.
u32 ActCrEmailValidate(const char16_t *email, const char16_t *emailVerify, const char16_t *password,
                       const char16_t *passwordVerify) {
    if (!email || !emailVerify || !password || !passwordVerify)
        AssertFail("email && emailVerify && password && passwordVerify", __FILE__, __LINE__);
    u32 passed = 0;
    char16_t clean[ACT_CR_EMAIL_CHARS];
    // Only the verdict is used; the text written to `clean` is dropped, and the comparison below
    // works on the address as typed.
    if (GmNameValidateEmail(clean, email, ACT_CR_EMAIL_CHARS, 0) == NAME_RESULT_OK)
        passed |= 1u << ACT_CR_CHECK_EMAIL;
    // Without the test of the first bit, two empty address fields would compare equal and mark the
    // repetition as valid.
    if ((passed & (1u << ACT_CR_CHECK_EMAIL)) && !StrCmp(email, emailVerify, ACT_CR_EMAIL_CHARS))
        passed |= 1u << ACT_CR_CHECK_EMAIL_VERIFY;
    if (StrLen(password) > ACT_CR_PASSWORD_MIN_EXCLUSIVE)
        passed |= 1u << ACT_CR_CHECK_PASSWORD;
    if ((passed & (1u << ACT_CR_CHECK_PASSWORD)) && !StrCmp(password, passwordVerify, ACT_CR_PASSWORD_CHARS))
        passed |= 1u << ACT_CR_CHECK_PASSWORD_VERIFY;
    return passed;
}

// Messages about the frame class are answered here because they concern the shared image list and
// the base procedure; the rest go to the page object.
int ActCrEmailProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
        // The list must not exist yet: overwriting the handle would lose the only reference this
        // code holds to the earlier list.
        if (cremail::s_imageList)
            AssertFail("!sm_imageList", __FILE__, __LINE__);
        cremail::s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {64, 64}, {256, 64},
                                                  UiArtName(ACT_CR_IMAGE_FILE), cremail::IMAGE_COUNT);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case FRAME_MSG_CLASS_UNREGISTER:
        if (!cremail::s_imageList)
            AssertFail("sm_imageList", __FILE__, __LINE__);
        HandleRelease(cremail::s_imageList);
        // Cleared so that a later registration passes its check and OnCreate and Validate, which
        // test the handle, do not use a released list.
        cremail::s_imageList = nullptr;
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = CtlDefDlgProc;
        return 0;
    }
    default:
        return UiCtlInstance<cremail::EmailPage>(hdr, msg, out);
    }
}
