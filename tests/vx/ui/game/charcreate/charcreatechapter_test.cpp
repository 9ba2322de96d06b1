// The chapter page over the account's chapters as the game server reports
// them: the card it starts on (and sets in the creation context) by the
// account's and a PvP character's chapters, the cards built again when the
// chapters change, a chosen card, a double click moving on, and a greyed
// card opening the advertisement for its chapter.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/ui/game/charcreate/charcreatechapter.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uicardselect.h"

namespace charcreate_chapter_test {

std::vector<u32> s_notified;

// The creation frame's stand-in: notes its page's notifications.
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        s_notified.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

class ChapterPage : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        m_context = CrContextCreate(5);
        s_notified.clear();
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        CreationFixture::TearDown();
    }
    // The server's chapter masks: the account's own, a PvP character's, and
    // those it may reach besides (bit c = chapter c).
    void Chapters(u8 owned, u8 pvp, u8 extra) {
        ASSERT_EQ(m_server.Receive(GameWire().U16(386).U8(owned).U8(pvp).U8(extra).U8(0)), 1u);
    }
    void CreatePage(u32 pvp) {
        CrContextStart(m_context, pvp);
        m_parent = FrameCreate(0, 0, 1, Parent, nullptr, nullptr);
        m_page = FrameCreate(m_parent, 0, 3, CrChapterPageProc, m_context, u"Chapter");
        ASSERT_NE(m_page, 0u);
    }
    FrameId Cards() const { return FrameGetChild(m_page, CR_CHAPTER_CHILD_CARDS); }
    i32 Selection() const {
        i32 selection = -2;
        FrameSendMessage(Cards(), CARDSELECT_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }

    FrameId m_parent = 0, m_page = 0;
};

TEST_F(ChapterPage, StartsOnTheLatestChapterTheCharacterMayHave) {
    const struct {
        u8 owned, pvp, extra;
        u32 pvpCharacter, chapter;
    } rows[] = {
        {0x6, 0x0, 0x0, 0, 2}, // chapters 1 and 2
        {0x2, 0x0, 0x8, 0, 3}, // chapter 3 reachable besides
        {0x2, 0x0, 0x0, 0, 1},
        {0x0, 0x0, 0x0, 0, 1}, // none: the first card
        {0x2, 0x8, 0x0, 1, 3}, // a PvP character goes by its own chapters
        {0xE, 0x2, 0x0, 1, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "owned " << (u32)r.owned << " pvp " << (u32)r.pvp << " extra "
                                        << (u32)r.extra << " pvp character " << r.pvpCharacter);
        Chapters(r.owned, r.pvp, r.extra);
        CreatePage(r.pvpCharacter);
        EXPECT_EQ(Selection(), (i32)r.chapter - 1);
        EXPECT_EQ(CrContextGetChapter(m_context), r.chapter);
        FrameDestroy(m_parent);
        m_parent = m_page = 0;
    }
}

TEST_F(ChapterPage, CardsFollowTheAccountAndAGreyedCardOpensItsAdvertisement) {
    Chapters(0x2, 0, 0);
    CreatePage(0);
    EXPECT_EQ(CrContextGetChapter(m_context), 1u);
    Chapters(0x6, 0, 0);
    EXPECT_EQ(Selection(), 1) << "built again with chapter 2";
    EXPECT_EQ(CrContextGetChapter(m_context), 2u);

    FrameNotifyParent(Cards(), CARDSELECT_NOTIFY_SELECT, 0, 0);
    EXPECT_EQ(CrContextGetChapter(m_context), 1u);
    EXPECT_TRUE(s_notified.empty()) << "a single click stays";
    FrameNotifyParent(Cards(), CARDSELECT_NOTIFY_SELECT, 1, 1);
    EXPECT_EQ(CrContextGetChapter(m_context), 2u);
    EXPECT_EQ(s_notified, (std::vector<u32>{CR_PAGE_NOTIFY_NEXT}));

    EXPECT_EQ(FrameGetChild(m_page, CR_CHAPTER_CHILD_ADVERT), 0u);
    FrameNotifyParent(Cards(), CARDSELECT_NOTIFY_DISABLED_CLICK, 2, 0);
    EXPECT_NE(FrameGetChild(m_page, CR_CHAPTER_CHILD_ADVERT), 0u);
    EXPECT_EQ(CrContextGetChapter(m_context), 2u) << "the greyed chapter is not chosen";
    FrameNotifyParent(Cards(), CARDSELECT_NOTIFY_DISABLED_CLICK, 7, 0); // no such card
}

} // namespace charcreate_chapter_test
