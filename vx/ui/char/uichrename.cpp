// The character rename dialogs (see uichrename.h).
#include "vx/ui/char/uichrename.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/char/uiconfirmname.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uinamecreator.h"

namespace {
namespace ch_rename {

// Two dialogs, one free and one paid, ask for a new character name, send the request and wait for
// its result. The common base keeps the old name, the button states, the wait and the reply; each
// dialog adds its rows, its test for a usable name and its way of starting the request. Send
// disables the dialog and puts a wait child on it, and the matching net event ends that state:
// success notifies the parent and destroys the dialog, a failure enables it again for another try.
// The paid dialog also needs a rename credit, the old name typed again and a confirmation. Its
// marks come from one image list that lives as long as the frame class is registered.
constexpr u32 CANCEL_STYLES = 0x222300;
constexpr u32 RENAME_STYLES = 0x224300;
constexpr u32 CHILD_STYLES = 0x300;
constexpr u32 EDIT_STYLES = 0x2C300;
constexpr u32 STATE_STYLES = 0x20300;
constexpr u32 ASK_STYLES = 0x254000;
constexpr u32 WAIT_CANCELLED = 7;
// The message box's button 6, which the paid dialog captions as its yes button.
constexpr u32 CONFIRMED = DLG_MSG_NOTIFY_BTN_6;
constexpr float ROW_GAP = 6;
// The marks' art: four 32 x 32 images of a 64 x 64 picture.
constexpr u32 FILE_MARKS = NAMERULE_FILE_LIGHTS;

// One list of the marks for every paid rename dialog.
HFrameImageList sm_imageList;

// A missing child measures as zero, so its place in a row collapses and the layout goes on.
MathVec2 Measure(FrameId parent, i32 code, float width) {
    MathVec2 size = {0, 0};
    if (const FrameId child = FrameGetChild(parent, code))
        FrameMeasure(&size, child, MathVec2{width, 0});
    return size;
}

// The dialogs' common part: the old name, the buttons, the request and its
// result.
class RenameBase : public UiCtlBase {
public:
    // Send and OnNetEvent switch the whole dialog off and on, and the buttons have to follow. Both
    // dialogs override this to pass the state on to their name creator too.
    void OnEnable(u32) override { UpdateButtons(); }

    void OnDestroy() override { FrameUnsubscribe(m_frameId, FRAME_MSG_NET_EVENT); }

    void OnNotify(const FrameMsgNotify *notify) override {
        const u32 id = notify->notifyId;
        switch (notify->childCode) {
        case UI_CH_RENAME_CHILD_CANCEL:
            if (id == CTLBTN_NOTIFY_CLICKED) {
                // The parent is told first, while the dialog's frame still exists.
                FrameNotifyParent(m_frameId, UI_CH_RENAME_NOTIFY_CANCELLED, 0, 0);
                FrameDestroy(m_frameId);
            }
            return;
        case UI_CH_RENAME_CHILD_RENAME:
            if (id == CTLBTN_NOTIFY_CLICKED)
                OnRenamePressed();
            return;
        case UI_CH_RENAME_CHILD_WAIT:
            // Cancelling the wait does not end it. The dialog stays disabled with m_waiting set
            // until a matching reply arrives; disabling the wait child keeps the player from
            // cancelling twice.
            if (id == WAIT_CANCELLED) {
                FrameEnable(notify->childId, 0);
                GcCancelRequests(GC_KIND_RENAME_CHARACTER);
            }
            return;
        // Named here so that the error child's notifications do not reach OnChildNotify.
        case UI_CH_RENAME_CHILD_ERROR:
            return;
        default:
            OnChildNotify(*notify);
            return;
        }
    }

    void OnNetEvent(const FrameMsgNetEvent *event) override {
        // Net events go to every subscriber, so other kinds are dropped, as is a result that comes
        // when no request is open.
        if (event->header[0] != m_event || !m_waiting)
            return;
        GcRenameRecord rename = {};
        if (event->header[2] < sizeof(rename) || !event->data) {
            // A short reply is a lost one: the wait ends with the error.
            LogMsg(2, "Rename reply of %u bytes is short", event->header[2]);
            rename.error = GC_ERROR_CONNECTION_LOST;
            // The dialog's own names are filled in so that this made-up result passes the name
            // check below and the wait really ends.
            StrCopy(rename.oldCharacterName, m_oldCharacterName, GC_CHARACTER_NAME_CHARS);
            StrCopy(rename.newCharacterName, m_newCharacterName, GC_CHARACTER_NAME_CHARS);
        } else {
            MemCopy(&rename, event->data, sizeof(rename));
            // The names come from the network data; ending them here keeps the compares and copies
            // below inside the arrays.
            rename.oldCharacterName[GC_CHARACTER_NAME_CHARS - 1] = 0;
            rename.newCharacterName[GC_CHARACTER_NAME_CHARS - 1] = 0;
        }
        // The result must be this dialog's request; another one's (or one the
        // server garbled) is none of its business.
        if (StrCmp(m_oldCharacterName, rename.oldCharacterName) ||
            StrCmp(m_newCharacterName, rename.newCharacterName)) {
            LogMsg(2, "Rename result for other names ignored");
            return;
        }
        // From here the request is over: the flag, the wait child and the disabled state are all
        // undone before the result is handled, so that a failure leaves a dialog ready for another
        // try.
        m_waiting = false;
        if (const FrameId wait = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_WAIT))
            FrameDestroy(wait);
        FrameEnable(m_frameId, 1);
        if (rename.error == 0) {
            // Runs before the parent is told, so the paid dialog's bookkeeping is done by the time
            // the parent reacts.
            OnRenamed();
            UiChRenamed renamed;
            StrCopy(renamed.oldName, m_oldCharacterName, GC_CHARACTER_NAME_CHARS);
            // Taken from the reply, since m_newCharacterName is refilled by ReadNewName whenever
            // the buttons are updated on an enabled dialog.
            StrCopy(renamed.newName, rename.newCharacterName, GC_CHARACTER_NAME_CHARS);
            // The record lives on this stack frame, so its pointer is good only during the call; a
            // parent that needs the names later must copy them.
            FrameNotifyParent(m_frameId, UI_CH_RENAME_NOTIFY_RENAMED, (unsigned_ptr)&renamed, 0);
            FrameDestroy(m_frameId);
        } else if (rename.error != GC_ERROR_CANCELLED) {
            // The error frame has a fixed child code, so an earlier one is removed before the next
            // is created.
            if (const FrameId old = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_ERROR))
                FrameDestroy(old);
            UiErrorFrameCreate(m_frameId, UI_CH_RENAME_CHILD_ERROR, m_event, &rename);
        }
    }

protected:
    // Must be the first step of a dialog's OnCreate, because the labels made afterward use the old
    // name stored here. The create parameter is the address of a pointer to the name, and an empty
    // name is refused.
    void Begin(void *createParam, u32 event) {
        const char16_t *const *address = (const char16_t *const *)createParam;
        if (!address || !*address || !(*address)[0])
            AssertFail("characterName", __FILE__, __LINE__);
        // Copied, so the dialog does not depend on the caller's string while it is open.
        StrCopy(m_oldCharacterName, *address, GC_CHARACTER_NAME_CHARS);
        m_event = event;
        // Paired with the unsubscribe in OnDestroy.
        FrameSubscribe(m_frameId, FRAME_MSG_NET_EVENT);
        FrameCreate(m_frameId, CANCEL_STYLES, UI_CH_RENAME_CHILD_CANCEL, UiCtlBtnProc,
                    (void *)TextEncodeId(UI_CH_RENAME_TEXT_CANCEL), nullptr);
        FrameCreate(m_frameId, RENAME_STYLES, UI_CH_RENAME_CHILD_RENAME, UiCtlBtnProc,
                    (void *)TextEncodeId(UI_CH_RENAME_TEXT_RENAME), nullptr);
    }

    // The hooks below are where the two dialogs differ. The base calls them from OnNotify,
    // OnNetEvent and UpdateButtons, and their defaults do nothing.
    virtual void OnChildNotify(const FrameMsgNotify &notify) {}
    virtual void OnRenamePressed() {}
    virtual void OnRenamed() {}
    // Whether the rename button may be pressed. Overrides also have effects: they refill
    // m_newCharacterName, and the paid one refreshes its match mark.
    virtual bool CanRename() { return false; }

    void UpdateButtons() {
        const bool enabled = FrameIsEnabled(m_frameId);
        if (const FrameId cancel = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_CANCEL))
            FrameEnable(cancel, enabled ? 1 : 0);
        // The order of this test matters. While a request is pending the dialog is disabled, so
        // CanRename is not called and m_newCharacterName keeps the name that was sent, which
        // OnNetEvent compares with the reply.
        const bool rename = enabled && CanRename();
        if (const FrameId button = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_RENAME))
            FrameEnable(button, rename ? 1 : 0);
    }

    // The name creator's name into m_newCharacterName when it holds a valid
    // one that differs from the old name.
    bool ReadNewName(i32 code) {
        // Cleared first, so a failed read does not leave an earlier name behind.
        m_newCharacterName[0] = 0;
        const FrameId creator = FrameGetChild(m_frameId, code);
        if (!creator)
            return false;
        // Stays 0 if the creator does not answer, which counts as not valid.
        u32 valid = 0;
        FrameSendMessage(creator, NAMECREATOR_MSG_IS_VALID, nullptr, &valid);
        if (!valid)
            return false;
        char16_t name[NAME_CREATOR_TEXT_CHARS] = {};
        FrameSendMessage(creator, NAMECREATOR_MSG_GET_TEXT, (void *)(unsigned_ptr)GC_CHARACTER_NAME_CHARS, name);
        name[GC_CHARACTER_NAME_CHARS - 1] = 0;
        StrCopy(m_newCharacterName, name, GC_CHARACTER_NAME_CHARS);
        // A name equal to the old one is refused although m_newCharacterName already holds it, so
        // callers must go by the return value and not by the buffer.
        return name[0] && StrCmp(name, m_oldCharacterName);
    }

    // Disables the dialog behind the wait and sends the request.
    void Send(i32 creatorCode, bool paid) {
        // The flag stops a second request while one is open. The name is read again here, because
        // it may have changed since the buttons were last updated, for instance before the paid
        // dialog's confirmation came.
        if (m_waiting || !ReadNewName(creatorCode))
            return;
        if (const FrameId old = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_ERROR))
            FrameDestroy(old);
        FrameEnable(m_frameId, 0);
        FrameCreate(m_frameId, 0, UI_CH_RENAME_CHILD_WAIT, DlgNetCancelProc, nullptr, nullptr);
        // Set before the request goes out, since OnNetEvent drops a result while the flag is
        // clear.
        m_waiting = true;
        if (paid)
            GcRenameCharacterPaid(m_oldCharacterName, m_newCharacterName);
        else
            GcRenameCharacter(m_oldCharacterName, m_newCharacterName);
    }

    // Lays the rows out from the top (a second code of -1: the first child
    // takes the whole row; a mark takes the image column beside its text)
    // and the buttons at the bottom. Returns the height used.
    float Stack(const i32 (*rows)[2], u32 rowCount, float width, float height, bool place) {
        // The y axis points up: rows are taken downward from the full height, while the buttons
        // sit at 0.
        float top = height;
        for (u32 r = 0; r < rowCount; ++r) {
            const i32 first = rows[r][0], second = rows[r][1];
            // The event tells which dialog this is, so the free dialog's child codes are not
            // mistaken for the paid dialog's marks.
            const bool image = m_event == GC_EVENT_CHARACTER_RENAMED_PAID &&
                               (first == UI_CH_PAID_RENAME_CHILD_CREDIT_MARK ||
                                first == UI_CH_PAID_RENAME_CHILD_MATCH_MARK);
            float firstWidth = 0;
            if (second < 0)
                firstWidth = width;
            else if (image)
                firstWidth = UI_CH_PAID_RENAME_IMAGE_OFFSET + UI_CH_PAID_RENAME_IMAGE_SIZE;
            else
                firstWidth = MathMax(0.0f, width - UI_CH_PAID_RENAME_EDIT_MIN_WIDTH);
            const float secondWidth = MathMax(0.0f, width - firstWidth);
            const MathVec2 a = image ? MathVec2{UI_CH_PAID_RENAME_IMAGE_SIZE, UI_CH_PAID_RENAME_IMAGE_SIZE}
                                     : Measure(m_frameId, first, firstWidth);
            const MathVec2 b = second >= 0 ? Measure(m_frameId, second, secondWidth) : MathVec2{0, 0};
            // Both children get the taller one's height, which keeps them level.
            const float rowHeight = MathMax(a.y, b.y);
            top -= rowHeight;
            if (place) {
                if (const FrameId child = FrameGetChild(m_frameId, first))
                    FrameSetRect(child, MathVec2{image ? UI_CH_PAID_RENAME_IMAGE_OFFSET : 0, top},
                                 MathVec2{image ? a.x : firstWidth, rowHeight});
                if (second >= 0)
                    if (const FrameId child = FrameGetChild(m_frameId, second))
                        FrameSetRect(child, MathVec2{firstWidth, top}, MathVec2{secondWidth, rowHeight});
            }
            // Added after the last row too, which leaves the gap above the buttons.
            top -= ROW_GAP;
        }
        const MathVec2 cancel = Measure(m_frameId, UI_CH_RENAME_CHILD_CANCEL, width);
        const MathVec2 rename = Measure(m_frameId, UI_CH_RENAME_CHILD_RENAME, width);
        // Both buttons share one width, that of the wider caption but at least the minimum.
        const float button = MathMax(UI_CH_RENAME_BUTTON_MIN_WIDTH, MathMax(cancel.x, rename.x));
        const float buttonHeight = MathMax(cancel.y, rename.y);
        if (place) {
            if (const FrameId child = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_CANCEL))
                FrameSetRect(child, MathVec2{0, 0}, MathVec2{button, buttonHeight});
            if (const FrameId child = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_RENAME))
                FrameSetRect(child, MathVec2{MathMax(0.0f, width - button), 0}, MathVec2{button, buttonHeight});
        }
        // The height used does not depend on the starting height, so measuring can pass 0. With
        // rows of 20 and 30, gaps of 6 and buttons of 24, top ends at -62 and the result is 62 +
        // 24 = 86.
        return height - top + buttonHeight;
    }

    // Written once in Begin; requests, reply checks and the tests of typed names all compare
    // against it.
    char16_t m_oldCharacterName[GC_CHARACTER_NAME_CHARS];
    // Working buffer of ReadNewName. From Send until the reply it holds the requested name and
    // must not change.
    char16_t m_newCharacterName[GC_CHARACTER_NAME_CHARS];
    // The net event this dialog answers to. It is also passed on to the error frame and tells
    // Stack which dialog it lays out.
    u32 m_event;
    // True from Send until the matching result; OnNetEvent is the place that ends it.
    bool m_waiting;
};

// --- Free rename -------------------------------------------------------------------

constexpr i32 RENAME_ROWS[][2] = {
    {UI_CH_RENAME_CHILD_LABEL, -1},
    {UI_CH_RENAME_CHILD_NAME, -1},
};

class Rename final : public RenameBase {
public:
    void OnCreate(void *createParam) override {
        Begin(createParam, GC_EVENT_CHARACTER_RENAMED);
        const FrameId creator = FrameCreate(m_frameId, CHILD_STYLES, UI_CH_RENAME_CHILD_NAME, UiNameCreatorProc,
                                            (void *)(unsigned_ptr)NAME_CREATOR_TYPE_CHARACTER, nullptr);
        FrameCreate(m_frameId, CHILD_STYLES, UI_CH_RENAME_CHILD_LABEL, CtlTextProc,
                    (void *)TextEncodeIdParams(UI_CH_RENAME_TEXT_OLD_NAME, TEXT_PARAM_STR1, m_oldCharacterName, 0),
                    nullptr);
        // The focus goes to the edit inside the name creator so that the player can type at once,
        // or to the creator itself if it has no such child.
        if (creator)
            FrameSetFocus(FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT) ? FrameGetChild(creator, NAME_CREATOR_CHILD_EDIT)
                                                                           : creator);
        // Comes last, since the button state depends on the name creator's content.
        UpdateButtons();
    }

    void OnEnable(u32 enabled) override {
        // Keeps the name from being edited while a request is open; the buttons follow after.
        if (const FrameId creator = FrameGetChild(m_frameId, UI_CH_RENAME_CHILD_NAME))
            FrameEnable(creator, enabled);
        UpdateButtons();
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        Stack(RENAME_ROWS, 2, MathMin(layout->clientWidth, UI_CH_RENAME_MAX_WIDTH), layout->clientHeight, true);
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        // An available width of 0 or less counts as no limit and gives the maximum width; a larger
        // one is cut to that maximum, as in OnLayout.
        const float width = MathMin(measure->availWidth > 0 ? measure->availWidth : UI_CH_RENAME_MAX_WIDTH,
                                    UI_CH_RENAME_MAX_WIDTH);
        measure->size[0] = width;
        measure->size[1] = Stack(RENAME_ROWS, 2, width, 0, false);
    }

protected:
    void OnChildNotify(const FrameMsgNotify &notify) override {
        if (notify.childCode == UI_CH_RENAME_CHILD_NAME && notify.notifyId == NAMECREATOR_NOTIFY_CHANGED)
            UpdateButtons();
    }
    void OnRenamePressed() override { Send(UI_CH_RENAME_CHILD_NAME, false); }
    // Reading the name is the whole test here: it succeeds for a valid name that differs from the
    // old one.
    bool CanRename() override { return ReadNewName(UI_CH_RENAME_CHILD_NAME); }
};

// --- Paid rename -------------------------------------------------------------------

constexpr i32 PAID_ROWS[][2] = {
    {UI_CH_PAID_RENAME_CHILD_CREDITS, -1},
    {UI_CH_PAID_RENAME_CHILD_CREDIT_MARK, UI_CH_PAID_RENAME_CHILD_CREDIT_TEXT},
    {UI_CH_PAID_RENAME_CHILD_CONFIRM_LABEL, UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT},
    {UI_CH_PAID_RENAME_CHILD_MATCH_MARK, UI_CH_PAID_RENAME_CHILD_MATCH_TEXT},
    {UI_CH_PAID_RENAME_CHILD_NAME_LABEL, UI_CH_PAID_RENAME_CHILD_NAME},
};
constexpr u32 PAID_ROW_COUNT = sizeof(PAID_ROWS) / sizeof(PAID_ROWS[0]);

class PaidRename final : public RenameBase {
public:
    void OnCreate(void *createParam) override {
        Begin(createParam, GC_EVENT_CHARACTER_RENAMED_PAID);
        const FrameId edit =
            FrameCreate(m_frameId, EDIT_STYLES, UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT, UiCtlEditProc, nullptr, nullptr);
        FrameCreate(m_frameId, CHILD_STYLES, UI_CH_PAID_RENAME_CHILD_NAME, UiNameCreatorProc,
                    (void *)(unsigned_ptr)NAME_CREATOR_TYPE_CHARACTER, nullptr);
        if (const FrameId credits =
                FrameCreate(m_frameId, 0, UI_CH_PAID_RENAME_CHILD_CREDITS, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(credits, TextEncodeIdParams(UI_CH_PAID_RENAME_TEXT_CREDITS, TEXT_PARAM_STR1,
                                                              m_oldCharacterName, TEXT_PARAM_NUM1,
                                                              UiChRenameCredits(), 0));
        FrameCreate(m_frameId, CHILD_STYLES, UI_CH_PAID_RENAME_CHILD_CONFIRM_LABEL, CtlTextProc,
                    (void *)TextEncodeId(UI_CH_PAID_RENAME_TEXT_CONFIRM), nullptr);
        FrameCreate(m_frameId, CHILD_STYLES, UI_CH_PAID_RENAME_CHILD_NAME_LABEL, CtlTextProc,
                    (void *)TextEncodeId(UI_CH_PAID_RENAME_TEXT_NEW_NAME), nullptr);
        // The credit mark and its text are set once, from the credits at creation. CanRename asks
        // for the credits again each time.
        const bool credit = UiChRenameCredits() != 0;
        if (const FrameId mark =
                FrameCreate(m_frameId, 0, UI_CH_PAID_RENAME_CHILD_CREDIT_MARK, CtlImageListProc, nullptr, nullptr))
            CtlImageListSetImage(mark, sm_imageList, credit ? UI_CH_PAID_RENAME_IMAGE_YES : UI_CH_PAID_RENAME_IMAGE_NO);
        FrameCreate(m_frameId, STATE_STYLES, UI_CH_PAID_RENAME_CHILD_CREDIT_TEXT, CtlTextProc,
                    (void *)TextEncodeId(credit ? UI_CH_PAID_RENAME_TEXT_CREDIT : UI_CH_PAID_RENAME_TEXT_NO_CREDIT),
                    nullptr);
        // Created without an image. CanRename, reached through UpdateButtons, gives the mark its
        // picture and replaces the caption of the text beside it.
        FrameCreate(m_frameId, 0, UI_CH_PAID_RENAME_CHILD_MATCH_MARK, CtlImageListProc, nullptr, nullptr);
        FrameCreate(m_frameId, STATE_STYLES, UI_CH_PAID_RENAME_CHILD_MATCH_TEXT, CtlTextProc,
                    (void *)TextEncodeId(UI_CH_PAID_RENAME_TEXT_NEW_NAME), nullptr);
        if (edit)
            FrameSetFocus(edit);
        UpdateButtons();
    }

    void OnEnable(u32 enabled) override {
        if (const FrameId creator = FrameGetChild(m_frameId, UI_CH_PAID_RENAME_CHILD_NAME))
            FrameEnable(creator, enabled);
        UpdateButtons();
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        Stack(PAID_ROWS, PAID_ROW_COUNT, MathMin(layout->clientWidth, UI_CH_RENAME_MAX_WIDTH), layout->clientHeight,
              true);
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        const float width = MathMin(measure->availWidth > 0 ? measure->availWidth : UI_CH_RENAME_MAX_WIDTH,
                                    UI_CH_RENAME_MAX_WIDTH);
        measure->size[0] = width;
        measure->size[1] = Stack(PAID_ROWS, PAID_ROW_COUNT, width, 0, false);
    }

protected:
    void OnChildNotify(const FrameMsgNotify &notify) override {
        switch (notify.childCode) {
        case UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT:
            if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED)
                UpdateButtons();
            break;
        case UI_CH_PAID_RENAME_CHILD_NAME:
            if (notify.notifyId == NAMECREATOR_NOTIFY_CHANGED)
                UpdateButtons();
            break;
        // Only the yes answer sends the request; other notifications of the box have no effect
        // here.
        case UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX:
            if (notify.notifyId == CONFIRMED)
                Send(UI_CH_PAID_RENAME_CHILD_NAME, true);
            break;
        default:
            break;
        }
    }

    void OnRenamePressed() override {
        // One confirmation at a time: pressing the button again while the box is open does
        // nothing.
        if (FrameGetChild(m_frameId, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX))
            return;
        DlgMsgCreate create = {TextEncodeId(UI_CH_PAID_RENAME_TEXT_ASK)};
        const FrameId box =
            FrameCreate(m_frameId, ASK_STYLES, UI_CH_PAID_RENAME_CHILD_CONFIRM_BOX, UiCtlMsgBoxProc, &create, nullptr);
        if (!box)
            return;
        FrameSubclass(box, UiCtlDlgProc, 0);
        // Button 6 must be the yes button, because CONFIRMED is its notification; button 4 becomes
        // the no button.
        FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_6, (void *)TextEncodeId(UI_CH_PAID_RENAME_TEXT_YES), nullptr);
        FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(UI_CH_PAID_RENAME_TEXT_NO), nullptr);
    }

    void OnRenamed() override { GcAddRenameUsed(); }

    // Besides giving the answer, this brings the match mark and its text up to date, so it has to
    // run after each change of either input.
    bool CanRename() override {
        const bool match = NameTypedAgain();
        if (const FrameId mark = FrameGetChild(m_frameId, UI_CH_PAID_RENAME_CHILD_MATCH_MARK))
            CtlImageListSetImage(mark, sm_imageList, match ? UI_CH_PAID_RENAME_IMAGE_YES : UI_CH_PAID_RENAME_IMAGE_NO);
        if (const FrameId text = FrameGetChild(m_frameId, UI_CH_PAID_RENAME_CHILD_MATCH_TEXT))
            CtlTextSetCodedText(text, TextEncodeId(match ? UI_CH_PAID_RENAME_TEXT_MATCH : UI_CH_PAID_RENAME_TEXT_NO_MATCH));
        // Read into a variable first, so that m_newCharacterName is refreshed even when the old
        // name does not match yet.
        const bool named = ReadNewName(UI_CH_PAID_RENAME_CHILD_NAME);
        return match && named && UiChRenameCredits() != 0;
    }

private:
    bool NameTypedAgain() const {
        const FrameId edit = FrameGetChild(m_frameId, UI_CH_PAID_RENAME_CHILD_CONFIRM_EDIT);
        // Longer input is rejected outright, because the buffer below could hold only part of it
        // and a cut-off text might match. Twice the name length leaves room for extra characters
        // that UiConfirmNameMatches gets to judge.
        if (!edit || CtlEditGetTextLength(edit) > 2 * GC_CHARACTER_NAME_CHARS)
            return false;
        char16_t typed[2 * GC_CHARACTER_NAME_CHARS + 1] = {};
        CtlEditGetText(edit, 2 * GC_CHARACTER_NAME_CHARS + 1, typed);
        return UiConfirmNameMatches(typed, m_oldCharacterName);
    }
};

} // namespace ch_rename
} // namespace

u32 UiChRenameCredits() {
    const u32 bought = GcGetAccountValue(UI_CH_RENAME_ACCOUNT_VALUE_CREDITS);
    const u32 used = GcGetRenamesUsed();
    // Both counts are unsigned, so using more than were bought must not wrap around: 3 bought and
    // 1 used leaves 2, while 2 bought and 3 used gives 0.
    return used > bought ? 0 : bought - used;
}

int UiChRenameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<ch_rename::Rename>(hdr, msg, out);
}

int UiChPaidRenameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // The list is made when the class is registered, before any paid dialog can be created, so the
    // dialogs can use it without a check. The assertion guards against a second registration that
    // would lose the first handle.
    case FRAME_MSG_CLASS_REGISTER: {
        ASSERT(!ch_rename::sm_imageList);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(ch_rename::FILE_MARKS, name);
        ch_rename::sm_imageList =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 26, {32, 32}, {64, 64}, name, 4);
        break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
        ASSERT(ch_rename::sm_imageList);
        HandleRelease(ch_rename::sm_imageList);
        // Cleared so that the class can be registered again without tripping the assertion above.
        ch_rename::sm_imageList = nullptr;
        break;
    default:
        break;
    }
    // The register and unregister messages are passed on as well; the image list is handled in
    // addition to the normal class work.
    return UiCtlInstance<ch_rename::PaidRename>(hdr, msg, out);
}
