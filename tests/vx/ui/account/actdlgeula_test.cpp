// The licence agreement dialog: which file a territory and language read,
// the text laid out as one item per line with the byte-order mark skipped,
// a missing text (empty list, Accept disabled, logged) and the retry when
// the language changes, and the two answers it sends its parent.
#include "vx/ui/account/actdlgeula.h"

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "vx/ui/controls/uictldlg.h"

namespace ui_skin {
namespace {

std::vector<std::pair<u32, u32>> s_eulaHeard;

int EulaParent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId == EULA_NOTIFY_ACCEPTED || n.notifyId == EULA_NOTIFY_DECLINED)
            s_eulaHeard.push_back({n.notifyId, (u32)n.param1});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class EulaTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        s_eulaHeard.clear();
        m_language = TextGetLanguage();
        dialog_parent::LoadForms();
        m_parent = FrameCreate(0, 0, 80, EulaParent, nullptr, nullptr);
        FrameSetRect(m_parent, MathVec2{0, 0}, MathVec2{(float)W, (float)H});
    }
    void TearDown() override {
        TextSetLanguage(m_language);
        UiSkinFixture::TearDown();
    }
    // The dialog as the log-in frame makes it: a child with the window look.
    FrameId Dialog(u32 territory) {
        const FrameId dialog =
            FrameCreate(m_parent, 0, 10, ActDlgEulaProc, (void *)(unsigned_ptr)territory, u"Eula");
        FrameSubclass(dialog, UiCtlDlgProc, 0);
        FrameSetRect(dialog, MathVec2{20, 10}, MathVec2{440, 340});
        Layout();
        return dialog;
    }
    // The layout passes of a few drawn frames.
    static void Layout() {
        for (u32 i = 0; i < 3; ++i)
            IFrameLayoutPass();
    }
    static FrameId List(FrameId dialog) { return CtlViewGetPage(FrameGetChild(dialog, EULA_CHILD_TEXT)); }
    // The laid-out lines, in list order.
    static std::vector<std::u16string> Lines(FrameId dialog) {
        std::vector<std::u16string> lines;
        FrameId item = 0;
        i32 code = 0;
        CtlFrameListGetItem(List(dialog), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            const FrameTextLine *line = nullptr;
            FrameSendMessage(item, EULA_LINE_MSG_GET, nullptr, &line);
            lines.push_back(line ? std::u16string(line->text, line->drawnChars) : u"?");
            FrameId next = 0;
            CtlFrameListGetItem(List(dialog), CTL_FRAMELIST_REL_AFTER, code, &next, &code);
            item = next;
        }
        return lines;
    }
    static bool AcceptEnabled(FrameId dialog) { return FrameIsEnabled(FrameGetChild(dialog, EULA_CHILD_ACCEPT)); }
    static void ChangeLanguage(FrameId dialog, u32 language) {
        TextSetLanguage(language);
        FrameMsgLanguageChanged change = {language, 0};
        IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
        Layout();
    }
    FrameId m_parent = 0;
    u32 m_language = 0;
};

// The pack holds the English agreements of territories 0 to 3; languages
// 11 and above read the file of language 0.
TEST_F(EulaTest, TerritoryAndLanguageChooseTheText) {
    struct Row {
        u32 territory, language;
        const char16_t *heading; // null: no text
    } rows[] = {
        {0, 0, u"KESTRANE LICENCE AGREEMENT (America)"},
        {2, 0, u"KESTRANE LICENCE AGREEMENT (Europe)"},
        {3, 12, u"KESTRANE LICENCE AGREEMENT (Taiwan)"},
        {0, 11, u"KESTRANE LICENCE AGREEMENT (America)"},
        {1, 3, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.territory << " " << row.language);
        TextSetLanguage(row.language);
        const FrameId dialog = Dialog(row.territory);
        const std::vector<std::u16string> lines = Lines(dialog);
        if (row.heading) {
            ASSERT_GT(lines.size(), 5u);
            // The byte-order mark is not part of the first line.
            EXPECT_EQ(lines[0], row.heading);
            EXPECT_EQ(lines.back(), u"By choosing Accept you agree to these terms.");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(AcceptEnabled(dialog), row.heading != nullptr);
        FrameDestroy(dialog);
    }
}

// Lines wrap within the list's width less the margin, and a narrower
// dialog lays the text out again.
TEST_F(EulaTest, LinesFitTheListWidth) {
    TextSetLanguage(0);
    const FrameId dialog = Dialog(0);
    const size_t wide = Lines(dialog).size();
    MathVec2 pos, view, parent;
    u32 anchors;
    FrameGetRects(FrameGetChild(dialog, EULA_CHILD_TEXT), &pos, &view, &parent, &anchors);
    FrameId item = 0;
    i32 code = 0;
    for (CtlFrameListGetItem(List(dialog), CTL_FRAMELIST_REL_FIRST, 0, &item, &code); item;) {
        const FrameTextLine *line = nullptr;
        FrameSendMessage(item, EULA_LINE_MSG_GET, nullptr, &line);
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->rect[2] - line->rect[0], view.x - EULA_TEXT_MARGIN + 0.5f);
        FrameId next = 0;
        CtlFrameListGetItem(List(dialog), CTL_FRAMELIST_REL_AFTER, code, &next, &code);
        item = next;
    }
    FrameSetRect(dialog, MathVec2{20, 10}, MathVec2{300, 340});
    Layout();
    EXPECT_GT(Lines(dialog).size(), wide);
}

// A text that cannot be had leaves the list empty and says so; the next
// language tries again, and the answers carry the row's version.
TEST_F(EulaTest, MissingTextThenLanguageChangeAndAnswers) {
    TextSetLanguage(5);
    LogQueue *queue = LogQueueCreate(0);
    const FrameId dialog = Dialog(2);
    EXPECT_TRUE(Lines(dialog).empty());
    EXPECT_FALSE(AcceptEnabled(dialog));
    int severity;
    u32 logged = 0;
    while (const char16_t *line = LogQueueNext(queue, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        logged += std::u16string(line).find(u"Licence agreement of territory 2, language 5") != std::u16string::npos;
    }
    EXPECT_EQ(logged, 1u);
    LogQueueDestroy(queue);

    ChangeLanguage(dialog, 0);
    EXPECT_FALSE(Lines(dialog).empty());
    EXPECT_TRUE(AcceptEnabled(dialog));
    ChangeLanguage(dialog, 4);
    EXPECT_TRUE(Lines(dialog).empty());
    EXPECT_FALSE(AcceptEnabled(dialog));
    ChangeLanguage(dialog, 0);

    FrameSendMessage(FrameGetChild(dialog, EULA_CHILD_ACCEPT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_eulaHeard, (std::vector<std::pair<u32, u32>>{{EULA_NOTIFY_ACCEPTED, ConstEulaGet(2)->version}}));
    EXPECT_EQ(ConstEulaGet(2)->version, 23u);
    // Both buttons are done after the first answer.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, EULA_CHILD_ACCEPT)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, EULA_CHILD_DECLINE)));
    FrameDestroy(dialog);

    s_eulaHeard.clear();
    const FrameId again = Dialog(0);
    FrameSendMessage(FrameGetChild(again, EULA_CHILD_DECLINE), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_eulaHeard, (std::vector<std::pair<u32, u32>>{{EULA_NOTIFY_DECLINED, 0}}));
}

using EulaDeathTest = EulaTest;

TEST_F(EulaDeathTest, TerritoryOutsideTheTableAsserts) {
    EXPECT_DEATH(Dialog(TERRITORIES), "m_territory < TERRITORIES");
}

} // namespace
} // namespace ui_skin
