// The character type page (see uichartype.h).
#include "vx/ui/uichartype.h"

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uicardselect.h"

namespace {

// Builds a page with two cards, a title and two buttons, and reports the player's choice to the
// parent frame. The card index ties everything together: it picks the chapter mask, picture and
// caption in OnCreate, the restriction text on hover, and the value sent on confirmation. Input
// from the children arrives in OnNotify, which hands hovering to OnHighlight and a choice to
// Confirm. The page stores no selection itself; Confirm asks the card control for it, and
// OnHighlight reads the chapter masks afresh.
constexpr u32 TEXT_TITLE = 379;
constexpr u32 TEXT_BACK = 27;
constexpr u32 TEXT_NEXT = 28;
constexpr u32 TEXT_CARD_PVM = 380;
constexpr u32 TEXT_CARD_PVP = 382;
constexpr u32 TEXT_PVM_RESTRICT = 384;
constexpr u32 TEXT_PVP_RESTRICT = 85988;
constexpr u32 FILE_CARD_PVM = 164471;
constexpr u32 FILE_CARD_PVP = 164473;
constexpr u32 SOUND_PAGE = 175328;
constexpr u32 CARD_TEXT_STYLE = 9;
constexpr float FADE_SECONDS = 0.5f;
constexpr u32 FADE_FIRST_SHOW = 4;
constexpr UiCardSelectParams CARDS = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};

void PlayPageSound() {
    // The handle is dropped at once because nothing here controls the sound after it starts.
    if (HSound sound = UiSoundPlay(SOUND_PAGE, 0))
        HandleRelease(sound);
}

class UiCharTypePage : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        // Indexed by card; a zero mask means that the kind cannot be chosen.
        const u32 masks[2] = {MissionCliGetChapters(), MissionCliGetChaptersPvp()};
        const FrameId back =
            FrameCreate(m_frameId, 0x22000, UI_CHAR_TYPE_BACK, UiCtlBtnProc, (void *)TextEncodeId(TEXT_BACK), u"Back");
        FrameCreate(m_frameId, 0x24000, UI_CHAR_TYPE_NEXT, UiCtlBtnProc, (void *)TextEncodeId(TEXT_NEXT), u"Next");
        const FrameId title = FrameCreate(m_frameId, 0x24000, UI_CHAR_TYPE_TITLE, UiCtlHeadingProc,
                                          (void *)TextEncodeId(TEXT_TITLE), u"Title");
        if (title)
            FrameSetLayer(title, 1);
        (void)back;
        // The create parameter is passed as a non-const pointer, so the constant is copied into a
        // local first.
        UiCardSelectParams params = CARDS;
        const FrameId cards = FrameCreate(m_frameId, 128, UI_CHAR_TYPE_CARDS, UiCardSelectProc, &params, u"Cards");
        if (cards) {
            FrameSetLayer(cards, -1);
            FrameSetTextStyle(cards, CARD_TEXT_STYLE);
            const u32 files[2] = {FILE_CARD_PVM, FILE_CARD_PVP};
            const u32 texts[2] = {TEXT_CARD_PVM, TEXT_CARD_PVP};
            for (u32 i = 0; i < 2; ++i) {
                // The enabled flag and the greyed picture come from the same mask, so they always
                // agree. The rectangle 0, 0 to 1, 1 shows the whole texture.
                UiCardSelectAddCard add = {masks[i] ? 1u : 0u, UiCardSelectPictureMaterial(files[i], masks[i] == 0),
                                           0, 0, 1, 1};
                FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
                // Drops the reference made for this loop. A picture that failed to load is null,
                // and its card is added all the same.
                if (add.picture)
                    HandleRelease(add.picture);
                // The caption is addressed by index, so the card has to be added first.
                UiCardSelectSetText text = {i, 0, 0, TextEncodeId(texts[i])};
                FrameSendMessage(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
            }
            // Card 0 is preferred: masks of 3 and 1 give 0, masks of 0 and 1 give 1, and two zero
            // masks give -1, which selects nothing.
            const i32 preselect = masks[0] ? 0 : masks[1] ? 1 : -1;
            if (preselect >= 0)
                FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)preselect, nullptr);
        }
        FrameSetForm(m_frameId, u"CharCreate-PvpPvm");
    }

    void OnPaint(const FrameMsgPaint *paint) override {
        if (paint->layers & 1)
            UiArtAddTopBand(m_frameId, paint->width, 0);
    }

    void OnShow(u32 shown) override {
        if (!shown)
            return;
        if (const FrameId cards = FrameGetChild(m_frameId, UI_CHAR_TYPE_CARDS))
            FrameSendMessage(cards, CARDSELECT_MSG_RESTART_FADE, nullptr, nullptr);
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        // A select notification confirms only when its first parameter marks a double click. A
        // single click just changes the selection, which Next reads later through Confirm.
        switch (notify->childCode) {
        case UI_CHAR_TYPE_CARDS:
            if (notify->notifyId == CARDSELECT_NOTIFY_HIGHLIGHT)
                OnHighlight((u32)notify->param1, (u32)notify->param2);
            else if (notify->notifyId == CARDSELECT_NOTIFY_SELECT && notify->param1)
                Confirm();
            break;
        case UI_CHAR_TYPE_BACK:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                // Back disables the page before the parent hears of it, so no further input
                // reaches the page meanwhile. Confirm leaves the page enabled.
                FrameEnable(m_frameId, 0);
                FrameNotifyParent(m_frameId, 6, 0, 0);
                PlayPageSound();
            }
            break;
        case UI_CHAR_TYPE_NEXT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                Confirm();
                PlayPageSound();
            }
            break;
        default:
            break;
        }
    }

private:
    void Confirm() {
        // Stays -1 when the card control does not exist. The parent is notified even then, so it
        // must handle -1.
        i32 selection = -1;
        if (const FrameId cards = FrameGetChild(m_frameId, UI_CHAR_TYPE_CARDS))
            FrameSendMessage(cards, CARDSELECT_MSG_GET_SELECTION, nullptr, &selection);
        // Widening through i64 keeps the sign, so -1 arrives with all bits set in a 64-bit
        // parameter too.
        FrameNotifyParent(m_frameId, 7, (unsigned_ptr)(i64)selection, 0);
    }

    // The restriction text of a card whose kind has no chapter fades in
    // while the mouse is over the card and out when it leaves.
    void OnHighlight(u32 over, u32 index) {
        // An index other than 0 or 1 gets a nonzero mask and so never shows a text.
        const u32 mask = index == 0 ? MissionCliGetChapters() : index == 1 ? MissionCliGetChaptersPvp() : 1;
        if (mask)
            return;
        const i32 code = index == 0 ? UI_CHAR_TYPE_PVM_RESTRICT : UI_CHAR_TYPE_PVP_RESTRICT;
        FrameId text = FrameGetChild(m_frameId, code);
        u32 fadeFlags = 0;
        // The text is created on the first hover and then kept. A leave that comes before it
        // exists has nothing to fade.
        if (!text) {
            if (!over)
                return;
            text = FrameCreate(m_frameId, 0x24000, code, CtlTextProc, nullptr,
                               code == UI_CHAR_TYPE_PVM_RESTRICT ? u"TxtPvmRestrict" : u"TxtPvpRestrict");
            if (!text)
                return;
            FrameSubclass(text, UiCtlTipProc, 0);
            CtlTextSetCodedText(text,
                                TextEncodeId(code == UI_CHAR_TYPE_PVM_RESTRICT ? TEXT_PVM_RESTRICT : TEXT_PVP_RESTRICT));
            // OnCreate set the form before this child existed, hence the second call.
            FrameSetForm(m_frameId, u"CharCreate-PvpPvm");
            fadeFlags = FADE_FIRST_SHOW;
        }
        // A new text starts from 0, a later one from its present opacity, so re-entering halfway
        // through a fade-out at 0.4 rises from 0.4 without a jump.
        if (over)
            FrameFade(text, fadeFlags ? 0 : FrameGetOpacity(text), 1.0f, FADE_SECONDS, fadeFlags);
        else
            FrameFade(text, FrameGetOpacity(text), 0, FADE_SECONDS, 0);
    }
};

} // namespace

int UiCharTypePageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiCharTypePage>(hdr, msg, out);
}
