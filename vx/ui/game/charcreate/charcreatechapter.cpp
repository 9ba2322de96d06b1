// The chapter page of character creation (see charcreatechapter.h).
#include "vx/ui/game/charcreate/charcreatechapter.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatepanels.h"
#include "vx/ui/uicardselect.h"

namespace {

// Indexed by card, and card i stands for chapter i + 1.
constexpr u32 s_chapterPicture[CR_CHAPTER_CARDS] = {164429, 164431, 205456};
constexpr u32 CARDS_STYLES = 128;
constexpr u32 CARDS_TEXT_STYLE = 9;
// The chapters' row: room for five cards on a path bending back in its
// middle, so that the three stand inside the page side by side.
constexpr u32 CHAPTER_CARDS_VISIBLE = 5;
constexpr UiCardSelectParams CHAPTER_CARDS = {0.5f, 0.5f, 0, 0.5f, 1.0f, CHAPTER_CARDS_VISIBLE};

// Turns the account's chapter bits into a row of cards and the chosen card into the context's
// chapter. BuildCards runs at creation and again on UI_MSG_CHAPTERS_CHANGED; each run also resets
// the choice. After that, OnNotify handles the clicks: a selection goes to the context, a click on
// a greyed card to OpenAdvert.
class CrChapterPage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        FrameSubscribe(m_frameId, UI_MSG_CHAPTERS_CHANGED);
        BuildCards();
        FrameSetForm(m_frameId, u"CharCreate-Chapter");
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case UI_MSG_CHAPTERS_CHANGED:
            BuildCards();
            break;
        case FRAME_MSG_SHOW:
            if (FrameMsgValue(msg))
                if (const FrameId cards = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_CARDS))
                    FrameSendMessage(cards, CARDSELECT_MSG_RESTART_FADE, nullptr, nullptr);
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        default:
            break;
        }
    }

private:
    void BuildCards() {
        // The old row goes first because the new one takes the same child code, by which the other
        // methods find it.
        if (const FrameId old = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_CARDS))
            FrameDestroy(old);
        UiCardSelectParams params = CHAPTER_CARDS;
        const FrameId cards =
            FrameCreate(m_frameId, CARDS_STYLES, CR_CHAPTER_CHILD_CARDS, UiCardSelectProc, &params, u"Cards");
        if (!cards)
            return;
        FrameSetTextStyle(cards, CARDS_TEXT_STYLE);
        // Bit n of the mask stands for chapter n, and bit 0 is not read. With a mask of 10 (binary
        // 1010), chapters 1 and 3 are available: cards 0 and 2 are enabled, card 1 is greyed, and
        // selected ends as 2, the last enabled card. With none of the three bits set it stays 0.
        const u32 chapters = CrContextIsPvp(m_context) ? MissionCliGetChaptersPvp() : MissionCliGetChapters();
        u32 selected = 0;
        for (u32 i = 0; i < CR_CHAPTER_CARDS; ++i) {
            const u32 chapter = i + 1;
            const bool available = (chapters >> chapter) & 1;
            if (available)
                selected = i;
            UiCardSelectAddCard add = {available ? 1u : 0u,
                                       UiCardSelectPictureMaterial(s_chapterPicture[i], !available), 0, 0, 1, 1};
            FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
            // The reference to the picture is held here, so it is dropped once the add message has
            // returned; otherwise each rebuild would leak one per card.
            if (add.picture)
                HandleRelease(add.picture);
            UiCardSelectSetText text = {i, 0, 0, TextEncodeId(ConstChapterGetValue(chapter))};
            FrameSendMessage(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
        }
        FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)selected, nullptr);
        // Set directly, so the context has a chapter even if the player never touches a card.
        CrContextSetChapter(m_context, selected + 1);
    }

    void OnNotify(const FrameMsgNotify &notify) {
        if (notify.childCode != CR_CHAPTER_CHILD_CARDS)
            return;
        // A selection carries the card index in param2 and the double click in param1, whereas a
        // click on a disabled card carries the index in param1.
        const i32 index = (i32)notify.param2;
        if (notify.notifyId == CARDSELECT_NOTIFY_SELECT) {
            if (index < 0 || index >= (i32)CR_CHAPTER_CARDS)
                AssertFail("chapter", __FILE__, __LINE__);
            // The context is updated before the parent is told to move on, so the next state
            // already sees the chosen chapter.
            CrContextSetChapter(m_context, (u32)index + 1);
            if (notify.param1)
                FrameNotifyParent(m_frameId, CR_PAGE_NOTIFY_NEXT, 0, 0);
        } else if (notify.notifyId == CARDSELECT_NOTIFY_DISABLED_CLICK) {
            OpenAdvert((u32)notify.param1);
        }
    }

    void OpenAdvert(u32 index) {
        // The index arrives cast to unsigned, so a negative one becomes a huge number and is
        // caught here too. Unlike a bad selection, it is logged and dropped rather than asserted.
        if (index >= CR_CHAPTER_CARDS) {
            LogMsg(2, "Character creation: card %u is no chapter; no advertisement", index);
            return;
        }
        if (const FrameId old = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_ADVERT))
            FrameDestroy(old);
        // Passes the address of this function's own parameter, so the advertisement page has to
        // read the index while it is being created.
        FrameCreate(m_frameId, 0, CR_CHAPTER_CHILD_ADVERT, CrAdvertProc, &index, u"Advertisement");
        FrameSetForm(m_frameId, u"CharCreate-Chapter");
    }

    CrContext *m_context = nullptr;
};

} // namespace

int CrChapterPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrChapterPage>(hdr, msg, out);
}
