// Tooltips: the width limits of the tooltip styles, and the factory tooltip
// shown through a frame's tip, re-reading its content's text on the UI
// messages it names and on its own frame messages, and freeing the content
// with the tooltip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frametip.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/uitip.h"

namespace {

using ui_skin::UiSkinFixture;

constexpr u32 UI_MSG_TEST_CHANGED = FRAME_MSG_UI + 0x7001;
constexpr u32 UI_MSG_TEST_OTHER = FRAME_MSG_UI + 0x7002;
constexpr u32 MSG_TEST_OWN = FRAME_MSG_EX + 5;

class UiTip : public UiSkinFixture {
protected:
    static FrameId Text(FrameId tip) { return FrameGetChild(tip, UI_TIP_CHILD_TEXT); }
    static std::u16string CodedText(FrameId tip) {
        CArray<char16_t> coded;
        FrameSendMessage(Text(tip), CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        std::u16string text(coded.m_data, coded.Count());
        return text.substr(0, text.find(u'\0'));
    }
    static FrameId Tooltip() { return FrameGetChild(0, FRAME_CODE_TOOLTIP); }
    static void Activate(FrameId owner) { IFrameSetActiveTip(owner ? &IFrameFromId(owner)->tip : nullptr); }
};

// A content whose text is "<data>:<reads>"; it re-reads on the UI message it
// names, and on the own test message of its frame when told to.
struct Journal {
    u32 created = 0;
    u32 deleted = 0;
    u32 data = 0;
    bool subscribe = true;
    std::vector<u32> seen;
};
Journal *s_journal;

class CountingContent : public UiTipContent {
public:
    ~CountingContent() override { ++s_journal->deleted; }
    const char16_t *GetText() override {
        m_text = TextEncodeIdParams(UI_TEXT_TEST, TEXT_PARAM_NUM1, s_journal->data, TEXT_PARAM_NUM1 + 1, ++m_reads, 0);
        return m_text.c_str();
    }
    u32 OnMessage(const FrameMsgHdr &hdr, void *, void *) override {
        s_journal->seen.push_back(hdr.msgId);
        return hdr.msgId == UI_MSG_TEST_CHANGED || hdr.msgId == MSG_TEST_OWN;
    }
    void GetSubscriptions(CArray<u32> *ids) override {
        if (s_journal->subscribe)
            ArrayAdd(*ids, UI_MSG_TEST_CHANGED);
    }
    static UiTipContent *Make(const UiTipFactoryParam *param) {
        ++s_journal->created;
        s_journal->data = param->data;
        return new CountingContent;
    }
    static constexpr u32 UI_TEXT_TEST = 4242;
    u32 m_reads = 0;
    std::u16string m_text;
};

std::u16string Expected(u32 data, u32 reads) {
    return TextEncodeIdParams(CountingContent::UI_TEXT_TEST, TEXT_PARAM_NUM1, data, TEXT_PARAM_NUM1 + 1, reads, 0);
}

// The text is laid out inside the style's limit, or inside the offered
// width when that is smaller; the panel's insets come on top.
TEST_F(UiTip, WidthLimitOfTheStyles) {
    std::u16string words;
    for (u32 i = 0; i < 150; ++i)
        words += u"word ";
    struct Case {
        u32 styles;
        float offered; // client width offered to the text
        float limit;
    } cases[] = {
        {0, 900, 400},
        {UI_TIP_STYLE_NARROW, 900, 200},
        {UI_TIP_STYLE_WIDE, 900, 600},
        {UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, 900, 200},
        {0, 150, 150},
        {UI_TIP_STYLE_WIDE, 150, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "styles " << c.styles << " offered " << c.offered);
        const FrameId tip = FrameCreate(0, c.styles, 1, UiTipProc, (void *)TextEncodeId(3), nullptr);
        ASSERT_TRUE(tip);
        Arrive(Text(tip), 0, words.c_str());
        const MathRect insets = Insets(tip);
        EXPECT_EQ(insets.x0, 7);
        EXPECT_EQ(insets.x1, 7);
        MathVec2 size = {0, 0};
        FrameMeasure(&size, tip, {c.offered + insets.x0 + insets.x1, 2000});
        const float text = size.x - insets.x0 - insets.x1;
        EXPECT_LE(text, c.limit + 0.5f) << "within a rounding of the limit";
        EXPECT_GT(text, c.limit - 40) << "the text fills its lines up to the limit";
        EXPECT_GT(size.y, 40) << "the text wraps";
        FrameDestroy(tip);
    }
}

// The fixed tooltip shows the coded text it was given.
TEST_F(UiTip, FixedTextThroughTheOwnersTip) {
    const FrameId owner = Create(0, 0, CtlDefProc, nullptr, {10, 10, 50, 20});
    const char16_t *coded = TextEncodeIdParams(47339, TEXT_PARAM_NUM1, 12, 0);
    const std::u16string expected = coded;
    FrameSetTip(owner, 0, UiTipProc, (void *)coded, (expected.size() + 1) * sizeof(char16_t));
    Activate(owner);
    ASSERT_TRUE(Tooltip());
    EXPECT_TRUE(FrameHasClass(Tooltip(), UiTipProc));
    EXPECT_EQ(CodedText(Tooltip()), expected);
    Activate(0);
    EXPECT_FALSE(Tooltip());
    FrameDestroy(owner);
}

TEST_F(UiTip, FactoryContentFollowsItsMessagesAndDiesWithTheTooltip) {
    for (const bool subscribe : {true, false}) {
        SCOPED_TRACE(subscribe ? "subscribed" : "no subscriptions");
        Journal journal;
        journal.subscribe = subscribe;
        s_journal = &journal;
        const FrameId owner = Create(0, 0, CtlDefProc, nullptr, {10, 10, 50, 20});
        UiTipFactoryParam param = {CountingContent::Make, 77};
        FrameSetTip(owner, UI_TIP_STYLE_NARROW, UiTipFactoryProc, &param, sizeof(param));
        param.data = 0; // the tip keeps its own copy
        EXPECT_EQ(journal.created, 0u) << "content is made only when the tooltip opens";

        Activate(owner);
        const FrameId tip = Tooltip();
        ASSERT_TRUE(tip);
        EXPECT_EQ(journal.created, 1u);
        EXPECT_EQ(journal.data, 77u);
        EXPECT_EQ(CodedText(tip), Expected(77, 1));

        // The named UI message reaches the content only when subscribed.
        FrameBroadcast(UI_MSG_TEST_CHANGED, nullptr, nullptr);
        EXPECT_EQ(CodedText(tip), Expected(77, subscribe ? 2 : 1));
        // A message nobody named does not arrive; a message of the frame
        // does, and is read again at once each time the content asks.
        FrameBroadcast(UI_MSG_TEST_OTHER, nullptr, nullptr);
        const u32 before = subscribe ? 2 : 1;
        EXPECT_EQ(CodedText(tip), Expected(77, before));
        FrameSendMessage(tip, MSG_TEST_OWN, nullptr, nullptr);
        EXPECT_EQ(CodedText(tip), Expected(77, before + 1));
        FrameSendMessage(tip, MSG_TEST_OWN, nullptr, nullptr);
        EXPECT_EQ(CodedText(tip), Expected(77, before + 2));
        EXPECT_EQ(std::count(journal.seen.begin(), journal.seen.end(), UI_MSG_TEST_OTHER), 0);
        EXPECT_EQ(std::count(journal.seen.begin(), journal.seen.end(), MSG_TEST_OWN), 2);
        // The panel still answers as the game's tip skin.
        EXPECT_EQ(Insets(tip).y1, 9);

        EXPECT_EQ(journal.deleted, 0u);
        Activate(0);
        EXPECT_FALSE(Tooltip());
        EXPECT_EQ(journal.deleted, 1u) << "the content goes with its tooltip";
        FrameDestroy(owner);
        s_journal = nullptr;
    }
}

} // namespace
