// The profession page: the professions its cards offer in each chapter
// (read back by choosing every card while the chapter's request is out,
// so that each choice waits as the context's pending profession), cards
// built again on a chapter change, a double click moving on, and the name
// line shown only in the languages whose cards do not carry it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreateprofession.h"
#include "vx/ui/uicardselect.h"

namespace charcreate_profession_test {

std::vector<u32> s_notified;

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        s_notified.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

class ProfessionPage : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        m_context = CrContextCreate(5);
        CrContextStart(m_context, 0);
        s_notified.clear();
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        CreationFixture::TearDown();
    }
    void CreatePage() {
        m_parent = FrameCreate(0, 0, 1, Parent, nullptr, nullptr);
        m_page = FrameCreate(m_parent, 0, 7, CrProfessionPageProc, m_context, u"Profession");
        ASSERT_NE(m_page, 0u);
    }
    void Choose(u32 index, u32 doubleClick = 0) {
        FrameNotifyParent(FrameGetChild(m_page, CR_PROFESSION_CHILD_CARDS), CARDSELECT_NOTIFY_SELECT, doubleClick,
                          index);
    }
    // The professions of the cards in order: each card chosen in turn
    // while the chapter's request is out; a card past the last changes
    // nothing.
    std::vector<u32> CardProfessions() {
        std::vector<u32> out;
        for (u32 index = 0; index < CR_PROFESSIONS; ++index) {
            m_context->pendingProfession = CR_PROFESSION_NONE;
            Choose(index);
            if (m_context->pendingProfession == CR_PROFESSION_NONE)
                break;
            out.push_back(m_context->pendingProfession);
        }
        return out;
    }

    FrameId m_parent = 0, m_page = 0;
};

TEST_F(ProfessionPage, CardsOfferTheChaptersProfessions) {
    CrContextSetChapter(m_context, 1);
    CreatePage();
    EXPECT_EQ(CardProfessions(), (std::vector<u32>{1, 2, 3, 4, 5, 6}));
    const struct {
        u32 chapter;
        std::vector<u32> professions;
    } rows[] = {
        {2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}},
        {1, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.chapter);
        CrContextSetChapter(m_context, r.chapter);
        EXPECT_EQ(CardProfessions(), r.professions);
    }
    // Cards built again (a sex change) stay on the context's profession.
    CrContextOnProfessionConfirmed(m_context, 4);
    CrContextSetSex(m_context, 1 - CrContextGetSex(m_context));
    i32 selection = -1;
    FrameSendMessage(FrameGetChild(m_page, CR_PROFESSION_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTION, nullptr,
                     &selection);
    EXPECT_EQ(selection, 3);

    EXPECT_TRUE(s_notified.empty());
    Choose(2, 1);
    EXPECT_EQ(m_context->pendingProfession, 3u);
    EXPECT_EQ(s_notified, (std::vector<u32>{CR_PAGE_NOTIFY_NEXT}));
}

TEST_F(ProfessionPage, TheNameLineShowsInTheLanguagesWhoseCardsLackIt) {
    CrContextSetChapter(m_context, 1);
    CreatePage();
    const FrameId name = FrameGetChild(m_page, CR_PROFESSION_CHILD_NAME);
    ASSERT_NE(name, 0u);
    const struct {
        u32 language;
        bool shown;
    } rows[] = {{1, true}, {0, false}, {6, true}, {7, true}, {2, false}, {8, true}, {0, false}};
    for (const auto &r : rows) {
        FrameMsgLanguageChanged changed = {r.language, 0};
        IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &changed, nullptr);
        EXPECT_EQ(FrameIsShown(name), r.shown) << r.language;
    }
}

} // namespace charcreate_profession_test
