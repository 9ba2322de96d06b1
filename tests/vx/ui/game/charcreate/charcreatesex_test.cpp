// The sex page over written composite data: each sex's model wears that
// sex's appearance word of the chosen profession and the starting
// equipment of the chosen chapter (a PvP character's race's), follows a
// profession change, and the page holds the shared lighting while it
// lives; a card chosen sets the sex, a double click moves on.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/char/chardata.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatesex.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uicharmodel.h"

namespace charcreate_sex_test {

std::vector<u32> s_notified;

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        s_notified.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

class SexPage : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        // One face of each sex, so that every appearance word builds.
        CwData data;
        data.raceCount = 1;
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            const u32 type = 11 + sex;
            CwRecord record;
            record.flags = CwFlags(type, 1);
            record.files[0] = 600 + sex;
            CwSetRecord(&data, sex + 1, record);
            data.lists.push_back(CwList{0, 1, type, {(uint16_t)(sex + 1)}});
        }
        const std::vector<uint8_t> bytes = CwWrite(data);
        ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
        m_context = CrContextCreate(0);
        // Every race, sex and profession its own word.
        for (u32 race = 0; race < CR_RACES; ++race)
            for (u32 sex = 0; sex < CR_SEXES; ++sex)
                for (u32 profession = 0; profession < CR_PROFESSIONS; ++profession)
                    m_context->appearance[race][sex][profession] =
                        CharDataAppearancePack(CHAR_APPEARANCE_SLOT_SEX, sex) |
                        CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, profession) |
                        CharDataAppearancePack(CR_APPEARANCE_HEIGHT, race);
        s_notified.clear();
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        CreationFixture::TearDown();
    }
    void AfterContext() override {
        CompositeReleaseAll();
        CompositeDataClear();
    }
    void CreatePage() {
        m_parent = FrameCreate(0, 0, 1, Parent, nullptr, nullptr);
        m_page = FrameCreate(m_parent, 0, 8, CrSexPageProc, m_context, u"Sex");
        ASSERT_NE(m_page, 0u);
    }
    void Choose(u32 index, u32 doubleClick) {
        FrameNotifyParent(FrameGetChild(m_page, CR_SEX_CHILD_CARDS), CARDSELECT_NOTIFY_SELECT, doubleClick, index);
    }
    // Both models wear their sex's word and the chapter's equipment.
    void ExpectModels(u32 chapter) {
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            SCOPED_TRACE(sex);
            u32 word = 0, starters = 0;
            ASSERT_TRUE(ICrSexPageGetModel(m_page, sex, &word, &starters));
            EXPECT_EQ(word, CrContextGetAppearanceWordOfSex(m_context, sex));
            EXPECT_EQ(starters, chapter);
        }
    }

    FrameId m_parent = 0, m_page = 0;
};

TEST_F(SexPage, ModelsWearEachSexAndTheChaptersEquipment) {
    const struct {
        u32 pvp, race, chapter, starters;
    } rows[] = {
        {0, 0, 2, 2}, {0, 0, 0, 1}, // no chapter yet: the first's
        {1, 2, 1, 3},               // a PvP character: its race's
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "pvp " << r.pvp << " race " << r.race << " chapter " << r.chapter);
        CrContextStart(m_context, r.pvp);
        m_context->race = r.race;
        m_context->chapter = r.chapter;
        EXPECT_EQ(IUiCharLightGetRefCount(), 0u);
        CreatePage();
        EXPECT_EQ(IUiCharLightGetRefCount(), 1u) << "the page holds the lighting";
        ExpectModels(r.starters);
        FrameDestroy(m_parent);
        m_parent = m_page = 0;
        EXPECT_EQ(IUiCharLightGetRefCount(), 0u) << "and lets it go";
    }
}

TEST_F(SexPage, ModelsFollowTheProfession) {
    CrContextStart(m_context, 0);
    CrContextSetChapter(m_context, 1);
    CreatePage();
    const u32 before = CrContextGetAppearanceWordOfSex(m_context, 1);
    CrContextOnProfessionConfirmed(m_context, 2);
    ASSERT_NE(CrContextGetAppearanceWordOfSex(m_context, 1), before);
    ExpectModels(1);
}

TEST_F(SexPage, AChosenCardSetsTheSexAndADoubleClickMovesOn) {
    CrContextStart(m_context, 0);
    CreatePage();
    const u32 sex = CrContextGetSex(m_context);
    i32 selection = -1;
    FrameSendMessage(FrameGetChild(m_page, CR_SEX_CHILD_CARDS), CARDSELECT_MSG_GET_SELECTION, nullptr, &selection);
    EXPECT_EQ(selection, (i32)sex) << "the context's sex is selected";

    Choose(1 - sex, 0);
    EXPECT_EQ(CrContextGetSex(m_context), 1 - sex);
    EXPECT_TRUE(s_notified.empty()) << "a single click stays";
    Choose(sex, 1);
    EXPECT_EQ(CrContextGetSex(m_context), sex);
    EXPECT_EQ(s_notified, (std::vector<u32>{CR_PAGE_NOTIFY_NEXT}));
    Choose(5, 1); // no such card
    EXPECT_EQ(CrContextGetSex(m_context), sex);
    EXPECT_EQ(s_notified.size(), 1u);
}

// No form places the card row: it fills the page, wherever the creation
// frame puts the page.
TEST_F(SexPage, TheCardsFillThePage) {
    CreatePage();
    FrameSetRect(m_page, {10, 20}, {640, 400});
    IFrameLayoutPass();
    MathVec2 pos = {}, size = {}, parent = {};
    u32 anchor = 0;
    FrameGetRects(FrameGetChild(m_page, CR_SEX_CHILD_CARDS), &pos, &size, &parent, &anchor);
    EXPECT_FLOAT_EQ(pos.x, 0);
    EXPECT_FLOAT_EQ(pos.y, 0);
    EXPECT_FLOAT_EQ(size.x, 640);
    EXPECT_FLOAT_EQ(size.y, 400);
}

} // namespace charcreate_sex_test
