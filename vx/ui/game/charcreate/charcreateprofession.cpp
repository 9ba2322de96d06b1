// The profession page of character creation (see charcreateprofession.h).
#include "vx/ui/game/charcreate/charcreateprofession.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uicardselect.h"

namespace {

// Card pictures and description texts by profession.
constexpr u32 s_professionPicture[CR_PROFESSIONS] = {0,      164455, 164451, 164447, 164449, 164445,
                                                     164443, 164441, 164453, 205464, 205462};
// Indexed by profession. The 0 in the first row means no text, and SetTexts stops on it.
constexpr u32 s_professionDescription[CR_PROFESSIONS] = {0, 425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
constexpr u32 DESCRIPTION_STYLES = 0x24100;
constexpr u32 NAME_STYLES = 0x24000;
constexpr u32 PROFESSION_CARDS_STYLES = 128;
constexpr u32 PROFESSION_CARDS_TEXT_STYLE = 9;
// Cards along the row: the first chapter offers fewer professions.
constexpr u32 CARDS_VISIBLE_CHAPTER_1 = 8, CARDS_VISIBLE = 10;
// Tall narrow cards on a path that bends far back in its middle, so that a
// row of eight or ten stands inside the page with its ends close in front.
constexpr float CARD_WIDTH = 0.33296f, CARD_HEIGHT = 1.3f;
constexpr float CARD_PATH_DEPTH = 0, CARD_FRONT_DEPTH = 0.98899f;

// Text languages whose profession cards do not carry the name: the page
// shows it apart.
bool LanguageShowsName(u32 language) {
    return language == 1 || language == 6 || language == 7 || language == 8;
}

// Offers the available professions as cards and shows the texts of the one held by the context.
// Card indices and profession numbers differ, so m_cardProfession translates between them. A
// chosen card is written to the context, and the texts follow when the message about the changed
// profession arrives.
class CrProfessionPage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        if (const FrameId description = FrameCreate(m_frameId, DESCRIPTION_STYLES, CR_PROFESSION_CHILD_DESCRIPTION,
                                                    CtlTextProc, nullptr, u"Description"))
            CtlTextSetColor(description, &UICTL_COLOR_TEXT);
        if (const FrameId name =
                FrameCreate(m_frameId, NAME_STYLES, CR_PROFESSION_CHILD_NAME, CtlTextProc, nullptr, u"Name")) {
            FrameSetTextStyle(name, CR_LABEL_TEXT_STYLE);
            CtlTextSetColor(name, &UICTL_COLOR_TEXT);
        }
        // Comes after the label and description are created, because SetTexts looks those children
        // up and fills them.
        BuildCards();
        SetTexts();
        const u32 heard[] = {CR_MSG_CHAPTER_CHANGED, CR_MSG_PROFESSION_CHANGED, CR_MSG_SEX_CHANGED,
                             FRAME_MSG_LANGUAGE_CHANGED};
        for (u32 msgId : heard)
            FrameSubscribe(m_frameId, msgId);
        // The language message reports changes, so the language in use at creation has to be
        // applied once by hand.
        ApplyLanguage(TextGetLanguage());
        FrameSetForm(m_frameId, u"CharCreate-Profession");
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_MSG_CHAPTER_CHANGED:
        case CR_MSG_SEX_CHANGED:
            // The chapter decides both the length of the row and the professions offered, so the
            // cards are built anew rather than adjusted.
            BuildCards();
            SetTexts();
            break;
        case CR_MSG_PROFESSION_CHANGED:
            // The cards stay as they are, so a choice made on them does not tear down the frame
            // that reported it.
            SetTexts();
            break;
        case FRAME_MSG_LANGUAGE_CHANGED:
            ApplyLanguage(((const FrameMsgLanguageChanged *)msg)->language);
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
        if (const FrameId old = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_CARDS))
            FrameDestroy(old);
        // Reset before the new frame is created: if that fails, OnNotify rejects any card index
        // instead of using the old mapping.
        m_cardCount = 0;
        const UiCardSelectParams params = {
            CARD_WIDTH,       CARD_HEIGHT, CARD_PATH_DEPTH,
            CARD_FRONT_DEPTH, 1.0f,        CrContextGetChapter(m_context) == 1 ? CARDS_VISIBLE_CHAPTER_1 : CARDS_VISIBLE};
        const FrameId cards = FrameCreate(m_frameId, PROFESSION_CARDS_STYLES, CR_PROFESSION_CHILD_CARDS,
                                          UiCardSelectProc, (void *)&params, u"Cards");
        if (!cards)
            return;
        FrameSetTextStyle(cards, PROFESSION_CARDS_TEXT_STYLE);
        const u32 current = CrContextGetProfession(m_context);
        // Stays at the first card when the context's profession is not among those offered.
        u32 selected = 0;
        for (u32 profession = 1; profession < CR_PROFESSIONS; ++profession) {
            // Skipped professions leave no gap in the card indices. If 1, 2, 3 and 5 were
            // available, card 3 would stand for profession 5.
            if (!CrContextIsProfessionAvailable(m_context, profession))
                continue;
            // The context's profession keeps its card when the cards are
            // built again; profession 1 is every chapter's first.
            if (profession == current)
                selected = m_cardCount;
            // The loop runs from 1, so at most CR_PROFESSIONS - 1 cards are added and the array
            // cannot overflow.
            m_cardProfession[m_cardCount] = profession;
            UiCardSelectAddCard add = {1, UiCardSelectPictureMaterial(s_professionPicture[profession], false),
                                       0, 0, 1, 1};
            FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
            // The handle is held until the card message has been sent, then released here; a
            // picture that could not be had is null and is skipped.
            if (add.picture)
                HandleRelease(add.picture);
            // A card is labelled with the profession's name text.
            UiCardSelectSetText text = {m_cardCount, 0, 0, TextEncodeId(ConstCharGetProfessionName(profession))};
            FrameSendMessage(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
            // Raised last, because both the mapping and the text message need the index of the
            // card just added.
            ++m_cardCount;
        }
        // Sent once the row is complete, since the selected index refers to cards that must
        // already exist. An empty row gets no selection.
        if (m_cardCount)
            FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)selected, nullptr);
    }

    void SetTexts() {
        const u32 profession = CrContextGetProfession(m_context);
        // The range test must come first, as it guards the table index. For a profession without a
        // description the texts shown before remain.
        if (!(profession < CR_PROFESSIONS) || !s_professionDescription[profession])
            return;
        const u32 nameText = ConstCharGetProfessionName(profession);
        // The name is set even while it is hidden, so a language change has nothing to do but show
        // it.
        if (const FrameId name = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
            CtlTextSetCodedText(name, TextEncodeId(nameText));
        // The encoded name goes in as a parameter, so the description text can contain the
        // profession's name.
        if (const FrameId description = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION))
            CtlTextSetCodedText(description, TextEncodeIdParams(s_professionDescription[profession], TEXT_PARAM_CODED1,
                                                           TextEncodeId(nameText), 0));
    }

    void ApplyLanguage(u32 language) {
        if (const FrameId name = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
            FrameShow(name, LanguageShowsName(language));
    }

    void OnNotify(const FrameMsgNotify &notify) {
        if (notify.childCode != CR_PROFESSION_CHILD_CARDS || notify.notifyId != CARDSELECT_NOTIFY_SELECT)
            return;
        const u32 index = (u32)notify.param2;
        // Guards the mapping: entries from m_cardCount on are zero or left over from an earlier,
        // longer row.
        if (index >= m_cardCount) {
            LogMsg(2, "Character creation: profession card %u of %u chosen; ignored", index, m_cardCount);
            return;
        }
        // Set before the parent is notified, so that the choice is in the context when the parent
        // moves on.
        CrContextSetProfession(m_context, m_cardProfession[index]);
        // A nonzero param1 asks for the next page as well; with 0 the card is selected and the
        // page stays.
        if (notify.param1)
            FrameNotifyParent(m_frameId, CR_PAGE_NOTIFY_NEXT, 0, 0);
    }

    CrContext *m_context = nullptr;
    // The profession of each card by card index; the first m_cardCount entries are valid.
    u32 m_cardProfession[CR_PROFESSIONS] = {};
    u32 m_cardCount = 0;
};

} // namespace

int CrProfessionPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrProfessionPage>(hdr, msg, out);
}
