// The offer of concise skill texts: its window look, the two examples of
// the same skill, and each choice setting the text style, ending the offer
// and closing the dialog.
#include "vx/ui/account/actdlgconciseskilltextoffer.h"

#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltextml.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmapi.h"

namespace ui_skin {
namespace {

using dialog_parent::Ids;

// Exercises the concise skill text offer through its child frames, the preferences and the
// notifications its parent receives. SetUp starts from fresh parameters and preferences and
// creates the parent; Dialog then places an offer under it. One test compares the coded texts of
// the examples with the skill's own descriptions, and the other clicks each button and reads back
// the flags, the notification and whether the dialog is gone.
class ConciseOfferTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        ParamReset();
        PrefTestReset();
        // The switch is parsed before PrefInitialize so that it is already in place when the
        // preferences start.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        m_parent = dialog_parent::Create();
        FrameSetRect(m_parent, MathVec2{0, 0}, MathVec2{(float)W, (float)H});
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }
    FrameId Dialog() {
        const FrameId dialog = FrameCreate(m_parent, 0, 7, ActDlgConciseSkillTextOfferProc, nullptr, nullptr);
        FrameSetRect(dialog, MathVec2{20, 20}, MathVec2{440, 320});
        return dialog;
    }
    // Returns the text in coded form, a text id with its arguments in braces, so the checks don't
    // depend on the wording. A child without text gives an empty string.
    static std::string Coded(FrameId dialog, i32 code) {
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(dialog, code), CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? coded_dump::Dump(coded.m_data) : "";
    }
    FrameId m_parent = 0;
};

TEST_F(ConciseOfferTest, OneSkillInBothStyles) {
    const FrameId dialog = Dialog();
    EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
    // Comparing with the whole mask requires every style bit, where a plain truth test might pass
    // on one.
    EXPECT_EQ(FrameTestStyles(dialog, CONCISE_OFFER_STYLES), CONCISE_OFFER_STYLES);
    const ConstSkill *skill = ConstSkillGetData(CONCISE_OFFER_SKILL);
    const std::string name = "c1:" + std::to_string(skill->nameText);
    // Each example is the skill's description line in its style: the concise
    // or the full text with the skill's numbers.
    const std::string concise = coded_dump::Dump(GmApiGetSkillDescription(CONCISE_OFFER_SKILL, 1));
    const std::string full = coded_dump::Dump(GmApiGetSkillDescription(CONCISE_OFFER_SKILL, 0));
    // The brace ends the number, so id 123 would not match inside 1234{.
    EXPECT_NE(concise.find(std::to_string(skill->conciseText) + "{"), std::string::npos) << concise;
    EXPECT_NE(full.find(std::to_string(skill->descText) + "{"), std::string::npos) << full;
    // c1 is the skill's name by text id, and c2 nests the whole description in parentheses.
    EXPECT_EQ(Coded(dialog, CONCISE_OFFER_CHILD_CONCISE_EXAMPLE), "81868{" + name + " c2:(" + concise + ")}");
    EXPECT_EQ(Coded(dialog, CONCISE_OFFER_CHILD_FULL_EXAMPLE), "81869{" + name + " c2:(" + full + ")}");
    EXPECT_EQ(Coded(dialog, CONCISE_OFFER_CHILD_INTRO), "81867");
    // At least its narrowest width, and tall enough for all five children.
    MathVec2 size;
    FrameMeasure(&size, dialog, MathVec2{0, 0});
    EXPECT_GE(size.x, CONCISE_OFFER_MIN_WIDTH);
    EXPECT_GT(size.y, 6 * FrameGetFontHeight(dialog));
}

TEST_F(ConciseOfferTest, EachChoiceSetsTheStyleEndsTheOfferAndCloses) {
    struct Row {
        i32 button;
        u32 concise;
        u32 told;
    } rows[] = {
        {CONCISE_OFFER_CHILD_CONCISE, 1, CONCISE_OFFER_NOTIFY_CONCISE},
        {CONCISE_OFFER_CHILD_FULL, 0, CONCISE_OFFER_NOTIFY_FULL},
    };
    for (const Row &row : rows) {
        dialog_parent::s_heard.clear();
        PrefSetFlag(CONCISE_OFFER_PREF_PENDING, 1);
        // The flag starts at the opposite of the expected value, 0 for the concise button and 1
        // for the full one, so the click itself has to change it.
        PrefSetFlag(CONCISE_OFFER_PREF_CONCISE, 1 - row.concise);
        const FrameId dialog = Dialog();
        FrameSendMessage(FrameGetChild(dialog, row.button), CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(Ids(), std::vector<u32>{row.told});
        EXPECT_EQ(PrefGetFlag(CONCISE_OFFER_PREF_CONCISE), row.concise);
        EXPECT_EQ(PrefGetFlag(CONCISE_OFFER_PREF_PENDING), 0u);
        EXPECT_FALSE(FrameIsValid(dialog));
    }
    // A parent that closes the dialog itself on the notification.
    dialog_parent::s_onNotify = [](const FrameMsgNotify &n) { FrameDestroy(n.childId); };
    const FrameId dialog = Dialog();
    // The hook destroys the dialog while the click is still being handled, so the dialog's own
    // closing must cope with a frame that is already gone.
    FrameSendMessage(FrameGetChild(dialog, CONCISE_OFFER_CHILD_FULL), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(dialog));
    // The hook is static and TearDown doesn't clear it; left set, it would destroy the sender of
    // any later notification.
    dialog_parent::s_onNotify = nullptr;
}

} // namespace
} // namespace ui_skin
