// The name creator: the modes and rule lines each home region offers, the
// validation of the typed name (marks, status line, lights, validity and the
// parent's notification), and a reviewed picture of the control.
#include "vx/ui/uinamecreator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctldrop.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/net/cli/gclogin.h"

namespace {

using ui_screen::ScreenFixture;

// How often the name creator told its page of a change.
u32 g_changes;

// The page that holds the name creator.
int PageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The count goes up only for the name creator's own change notice, and the message goes on to
    // the base procedure either way, so the page otherwise behaves as a plain frame. The counter
    // is a global because a frame procedure is a free function with no way to the fixture.
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == NAMECREATOR_NOTIFY_CHANGED)
        ++g_changes;
    return FrameCallBaseProc(hdr, msg, out);
}

// Holds one page the size of the screen and puts each name creator on it, so that the creator's
// notices have a parent to count them. The static helpers read the creator's state through its
// child frames and messages, addressing children by control code. Most of them compare coded
// texts, which are there without waiting for string files; only the picture needs the decoded
// ones.
class UiNameCreator : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The counter outlives a single test, so each test starts it from zero.
        g_changes = 0;
        m_page = FrameCreate(0, 0, 1, PageProc, nullptr, nullptr);
        FrameSetRectEx(m_page, {0, 0}, {(float)ui_screen::W, (float)ui_screen::H},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        // The page goes while the frame system set up by the base fixture still stands. The home
        // region is global state too and is put back to 0, or the next test would inherit it.
        FrameDestroy(m_page);
        GcTestSetHomeRegion(0);
        ScreenFixture::TearDown();
    }

    FrameId Create(i32 region, u32 creatorType) {
        // The region has to be set before the frame is created, because the modes expected of a
        // new creator depend on it.
        GcTestSetHomeRegion(region);
        // The type travels as a number inside the creation pointer; it is not an address and must
        // not be dereferenced.
        const FrameId f = FrameCreate(m_page, 0, 1, UiNameCreatorProc, (void *)(unsigned_ptr)creatorType, nullptr);
        FrameSetRectEx(f, {20, 20}, {400, 320}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }
    static FrameId Child(FrameId f, i32 code) { return FrameGetChild(f, code); }

    // The modes the drop list offers.
    static std::vector<u32> Modes(FrameId f) {
        // The list's own order is kept, so comparing the result also checks which mode comes
        // first.
        const FrameId modes = Child(f, NAME_CREATOR_CHILD_MODES);
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(modes); ++i)
            out.push_back(CtlDropListGetItemData(modes, i));
        return out;
    }
    // The rule checks of the shown rule lines, in sibling order.
    static std::vector<u32> Rules(FrameId f) {
        std::vector<u32> out;
        // Walks the siblings instead of counting through the control codes, because the order of
        // the lines is part of what is tested: {0, 1, 4, 2} is not in numeric order.
        for (FrameId c = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, c)) {
            const i32 code = FrameGetControlCode(c);
            // Keeps only children whose code lies in the rule range, upper bound excluded, and
            // leaves out hidden lines, since a line that a mode does not use can remain as a
            // hidden child.
            if (code >= NAME_CREATOR_CHILD_RULE_FIRST && code < CHILD_RULES_CHECK_TERM && FrameIsShown(c))
                out.push_back((u32)(code - NAME_CREATOR_CHILD_RULE_FIRST));
        }
        return out;
    }
    // The coded text can be compared directly with what TextEncodeId returns. The two text classes
    // answer different messages for it, so the class is asked first; a text with nothing set gives
    // an empty string.
    static std::u16string Coded(FrameId text) {
        CArray<char16_t> coded;
        if (FrameHasClass(text, CtlTextMlProc))
            FrameSendMessage(text, CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        else
            FrameSendMessage(text, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.m_data) : std::u16string();
    }
    // A rule line's control code is the first rule code plus the number of its check, and its text
    // is a child of that line, hence the two lookups.
    static std::u16string RuleText(FrameId f, u32 check) {
        return Coded(Child(Child(f, NAME_CREATOR_CHILD_RULE_FIRST + (i32)check), NAMERULE_CHILD_TEXT));
    }
    static u32 Light(FrameId f, u32 check) {
        // Starts as no index, so a query that fills in nothing is not mistaken for a light.
        u32 index = CTLIMAGELIST_NO_INDEX;
        CtlImageListGetImage(Child(Child(f, NAME_CREATOR_CHILD_RULE_FIRST + (i32)check), NAMERULE_CHILD_LIGHT),
                             nullptr, &index);
        return index;
    }
    // One number per character of the edit box, in text order: in the cases below 0 is an unmarked
    // character and 1 a marked one.
    static std::vector<u32> Marks(FrameId f) {
        const CCtlEdit *edit = CtlEditGet(Child(f, NAME_CREATOR_CHILD_EDIT));
        return std::vector<u32>(edit->m_charAttributes.m_data,
                                edit->m_charAttributes.m_data + edit->m_charAttributes.Count());
    }
    static u32 IsValid(FrameId f) {
        // 7 is neither of the answers the tests expect, so a message nobody answers fails the
        // comparison with 0 as well as with 1.
        u32 valid = 7;
        FrameSendMessage(f, NAMECREATOR_MSG_IS_VALID, nullptr, &valid);
        return valid;
    }
    // Types the last character of the text after the others were set, as
    // the player's typing ends.
    static void Type(FrameId edit, const std::u16string &text) {
        // The text needs at least one character, since the last one is taken off and sent as a
        // key. "Ab C3d" is set as "Ab C3" and then gets a typed "d". The validation test expects
        // exactly one change notice for the whole call.
        CtlEditSetText(edit, text.substr(0, text.size() - 1).c_str());
        FrameMsgChar ch = {text.back(), 0, 0};
        IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
    }
    static std::u16string Param(u32 id, u32 n) { return TextEncodeIdParams(id, TEXT_PARAM_NUM1, n, 0); }
    static std::u16string Id(u32 id) { return TextEncodeId(id); }

    FrameId m_page = 0;
};

TEST_F(UiNameCreator, ModesAndRuleLinesPerHomeRegion) {
    using T = u32;
    struct Case {
        i32 region;
        T type;
        std::vector<u32> modes;
        std::vector<u32> rules; // of the first mode, in order
        bool hint;
    } cases[] = {
        {0, NAME_CREATOR_TYPE_CHARACTER, {2}, {0, 1, 4, 2}, true},
        {1, NAME_CREATOR_TYPE_CHARACTER, {4, 2}, {0, 1, 3, 2}, true},
        {2, NAME_CREATOR_TYPE_GUILD, {2}, {0, 1, 4, 2}, true},
        {3, NAME_CREATOR_TYPE_CHARACTER, {1, 2}, {0, 1, 3, 5, 2}, true},
        {4, NAME_CREATOR_TYPE_GUILD, {3, 2}, {0, 1, 3, 5, 2}, true},
        {5, NAME_CREATOR_TYPE_CHARACTER, {0, 2}, {0, 1, 3, 5, 2}, false},
        {6, NAME_CREATOR_TYPE_GUILD, {0, 2}, {0, 1, 3, 5, 2}, false},
        {7, NAME_CREATOR_TYPE_CHARACTER, {2}, {0, 1, 4, 2}, true},  // counts as 0
        {-1, NAME_CREATOR_TYPE_CHARACTER, {2}, {0, 1, 4, 2}, true}, // likewise
        {1, NAME_CREATOR_TYPE_GUILD_TAG, {4}, {0, 1, 5, 2}, false},
        {3, NAME_CREATOR_TYPE_GUILD_TAG, {1}, {0, 1, 5, 2}, false},
        {6, NAME_CREATOR_TYPE_GUILD_TAG, {0}, {0, 1, 5, 2}, false},
    };
    for (const Case &c : cases) {
        const std::string what = "region " + std::to_string(c.region) + ", type " + std::to_string(c.type);
        const FrameId f = Create(c.region, c.type);
        EXPECT_EQ(Modes(f), c.modes) << what;
        const bool single = c.modes.size() == 1;
        // The mode list and its label show only where there is a choice, that is, with two modes.
        EXPECT_EQ(FrameIsShown(Child(f, NAME_CREATOR_CHILD_MODES)), !single) << what;
        EXPECT_EQ(FrameIsShown(Child(f, NAME_CREATOR_CHILD_MODE_LABEL)), !single) << what;
        // A single mode: the edit box is the first row.
        IFrameLayoutPass();
        MathRect frame, edit;
        FrameGetFrameRect(&frame, f);
        FrameGetFrameRect(&edit, Child(f, NAME_CREATOR_CHILD_EDIT));
        EXPECT_EQ(edit.y1 == frame.y1, single) << what << ": edit top " << edit.y1 << ", frame top " << frame.y1;
        EXPECT_EQ(Rules(f), c.rules) << what;
        EXPECT_EQ(FrameIsShown(Child(f, NAME_CREATOR_CHILD_HINT)), c.hint) << what;
        if (c.hint) {
            // The hint's text id is the first hint id plus the mode number: region 1 starts in
            // mode 4, so its hint is the first id plus 4.
            EXPECT_EQ(Coded(Child(f, NAME_CREATOR_CHILD_HINT)), Id(NAME_CREATOR_TEXT_HINT_FIRST + c.modes[0])) << what;
        }
        // Destroyed inside the loop because every creator takes control code 1 on the same page.
        FrameDestroy(f);
    }
}

TEST_F(UiNameCreator, RuleLinesShowTheModesLimits) {
    // An empty name: too short, and nothing else fails.
    struct Case {
        i32 region;
        u32 type;
        u32 maxLength, minLength;
        u32 allowedText;
    } cases[] = {
        {0, NAME_CREATOR_TYPE_CHARACTER, 19, 3, 1197},
        {2, NAME_CREATOR_TYPE_GUILD, 31, 3, 1197},
        {5, NAME_CREATOR_TYPE_CHARACTER, 16, 4, 1193},
        {1, NAME_CREATOR_TYPE_CHARACTER, 19, 3, 1201},
        // A guild tag: 2 to 4 characters in every mode.
        {3, NAME_CREATOR_TYPE_GUILD_TAG, 4, 2, 1195},
        {1, NAME_CREATOR_TYPE_GUILD_TAG, 4, 2, 1203},
    };
    for (const Case &c : cases) {
        const std::string what = "region " + std::to_string(c.region) + ", type " + std::to_string(c.type);
        const FrameId f = Create(c.region, c.type);
        // Each rule has a pair of texts, the base id while the check fails and the next id while
        // it passes. With an empty name the maximum passes (1179 + 1 = 1180), the minimum fails
        // (1181 + 0) and the allowed characters pass (1197 + 1 = 1198 for the first case).
        EXPECT_EQ(RuleText(f, RULE_CHECK_MAXIMUM_LENGTH), Param(1179 + 1, c.maxLength)) << what;
        EXPECT_EQ(RuleText(f, RULE_CHECK_MINIMUM_LENGTH), Param(1181 + 0, c.minLength)) << what;
        EXPECT_EQ(Light(f, RULE_CHECK_MINIMUM_LENGTH), (u32)NAMERULE_IMAGE_FAILED) << what;
        EXPECT_EQ(Light(f, RULE_CHECK_MAXIMUM_LENGTH), (u32)NAMERULE_IMAGE_PASSED) << what;
        EXPECT_EQ(RuleText(f, RULE_CHECK_ALLOWED_CHARS), Id(c.allowedText + 1)) << what;
        EXPECT_EQ(IsValid(f), 0u) << what;
        FrameDestroy(f);
    }
}

TEST_F(UiNameCreator, ChangingTheModeRebuildsTheRuleLines) {
    const FrameId f = Create(3, NAME_CREATOR_TYPE_CHARACTER); // modes 1 and 2
    EXPECT_EQ(RuleText(f, RULE_CHECK_NATIVE_CHARS), Id(1185 + 0));
    const FrameId modes = Child(f, NAME_CREATOR_CHILD_MODES);
    CtlDropListSelect(modes, 1);
    // Cleared after the selection, so that the single change expected below is the one caused by
    // the notification.
    g_changes = 0;
    FrameNotifyParent(modes, CTL_DROPLIST_NOTIFY_SELECT, 1, 0); // as the user's choice does
    EXPECT_EQ(Rules(f), (std::vector<u32>{0, 1, 4, 2}));
    EXPECT_FALSE(FrameIsShown(Child(f, NAME_CREATOR_CHILD_RULE_FIRST + (i32)RULE_CHECK_NATIVE_CHARS)));
    EXPECT_EQ(RuleText(f, RULE_CHECK_MAXIMUM_LENGTH), Param(1179 + 1, 19));
    EXPECT_EQ(Coded(Child(f, NAME_CREATOR_CHILD_HINT)), Id(NAME_CREATOR_TEXT_HINT_FIRST + (u32)NAME_MODE_ENGLISH));
    EXPECT_EQ(g_changes, 1u);
    // Back: the hidden line is shown again, moved behind the others.
    CtlDropListSelect(modes, 0);
    FrameNotifyParent(modes, CTL_DROPLIST_NOTIFY_SELECT, 0, 0);
    // After the way back the order is the same as in a newly created creator for region 3: checks
    // 3 and 5 return before 2, and 4 is gone.
    EXPECT_EQ(Rules(f), (std::vector<u32>{0, 1, 3, 5, 2}));
    FrameDestroy(f);
}

TEST_F(UiNameCreator, TypedNamesAreValidated) {
    // The status counts the room left of 19 characters: "Ab Cd" has 5 and leaves 14, "Ab C3d" has
    // 6 and leaves 13, "Abcd" leaves 15. A name can be invalid with no character marked, as the
    // single word shows. The long name has 24 characters, so 19 are unmarked and 5 marked.
    struct Case {
        const char *what;
        const char16_t *text;
        std::vector<u32> marks;
        u32 valid;
        std::u16string status;
        std::vector<u32> failedChecks;
    } cases[] = {
        {"a valid name", u"Ab Cd", {0, 0, 0, 0, 0}, 1, Param(NAME_CREATOR_TEXT_LATIN_FREE, 14), {}},
        {"a digit is marked", u"Ab C3d", {0, 0, 0, 0, 1, 0}, 0, Param(NAME_CREATOR_TEXT_LATIN_FREE, 13), {2}},
        {"one word", u"Abcd", {0, 0, 0, 0}, 0, Param(NAME_CREATOR_TEXT_LATIN_FREE, 15), {4}},
        // The rules' copy ends at the 20th character: everything past it is
        // marked, and a name too long says so whatever room is left.
        {"too long", u"Abcdefghij Klmnopqrstuvw",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, 0, Id(NAME_CREATOR_TEXT_TOO_LONG),
         {0}},
    };
    // One creator serves all the cases in turn, so marks and lights left by one name must be gone
    // after the next: "Abcd" expects no marks right after the digit was marked.
    const FrameId f = Create(0, NAME_CREATOR_TYPE_CHARACTER); // Latin names
    const FrameId edit = Child(f, NAME_CREATOR_CHILD_EDIT);
    for (const Case &c : cases) {
        g_changes = 0;
        Type(edit, c.text);
        EXPECT_EQ(Marks(f), c.marks) << c.what;
        EXPECT_EQ(IsValid(f), c.valid) << c.what;
        EXPECT_EQ(Coded(Child(f, NAME_CREATOR_CHILD_STATUS)), c.status) << c.what;
        // Every shown line is checked, not just the failing ones, so a light that fails without
        // cause is caught too.
        for (u32 check : Rules(f)) {
            const bool failed = std::find(c.failedChecks.begin(), c.failedChecks.end(), check) != c.failedChecks.end();
            EXPECT_EQ(Light(f, check), failed ? (u32)NAMERULE_IMAGE_FAILED : (u32)NAMERULE_IMAGE_PASSED)
                << c.what << ", check " << check;
        }
        EXPECT_EQ(g_changes, 1u) << c.what;
        // The parent reads the name back.
        u32 length = 99;
        FrameSendMessage(f, NAMECREATOR_MSG_GET_TEXT_LENGTH, nullptr, &length);
        EXPECT_EQ(length, std::u16string(c.text).size()) << c.what;
        char16_t buffer[40] = {};
        // The buffer's capacity goes in as a number in the parameter's place and the text comes
        // back through the out pointer. 40 leaves room for the longest case, 24 characters and the
        // terminator.
        FrameSendMessage(f, NAMECREATOR_MSG_GET_TEXT, (void *)(unsigned_ptr)40, buffer);
        EXPECT_EQ(std::u16string(buffer), std::u16string(c.text)) << c.what;
    }
    FrameDestroy(f);
}

TEST_F(UiNameCreator, FocusAndEnablingReachTheChildren) {
    // Region 1 offers two modes, so the mode list is in use here.
    const FrameId f = Create(1, NAME_CREATOR_TYPE_CHARACTER);
    FrameSetFocus(f);
    EXPECT_TRUE(FrameHasFocus(Child(f, NAME_CREATOR_CHILD_EDIT)));
    FrameEnable(f, 0);
    for (i32 code : {NAME_CREATOR_CHILD_MODES, NAME_CREATOR_CHILD_EDIT, NAME_CREATOR_CHILD_STATUS,
                     NAME_CREATOR_CHILD_RULE_FIRST})
        EXPECT_FALSE(FrameIsEnabled(Child(f, code))) << code;
    FrameEnable(f, 1);
    EXPECT_TRUE(FrameIsEnabled(Child(f, NAME_CREATOR_CHILD_EDIT)));
    FrameDestroy(f);
}

// Whether a text child shows its decoded text.
bool Decoded(FrameId text) {
    CArray<char16_t> decoded;
    if (FrameHasClass(text, CtlTextMlProc))
        FrameSendMessage(text, CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
    else
        CtlTextGetDecodedText(text, &decoded);
    // The count includes the terminator, so more than 1 means at least one character. An empty
    // text never counts as decoded, and waiting for one would run until the settling gives up.
    return decoded.Count() > 1 && decoded.m_data[0];
}

TEST_F(UiNameCreator, Picture) {
    // Two modes offered, the Latin one chosen, a name with a digit typed.
    const FrameId f = Create(3, NAME_CREATOR_TYPE_CHARACTER);
    const FrameId modes = Child(f, NAME_CREATOR_CHILD_MODES);
    CtlDropListSelect(modes, 1);
    FrameNotifyParent(modes, CTL_DROPLIST_NOTIFY_SELECT, 1, 0);
    Type(Child(f, NAME_CREATOR_CHILD_EDIT), u"Ab C3d");
    SettleUntil([&] {
        for (i32 code : {NAME_CREATOR_CHILD_MODE_LABEL, NAME_CREATOR_CHILD_HINT, NAME_CREATOR_CHILD_STATUS})
            if (!Decoded(Child(f, code)))
                return false;
        // The shown lines are looked up anew on each call; hidden ones are left out, so the wait
        // does not depend on texts that are not in the picture.
        for (u32 check : Rules(f))
            if (!Decoded(Child(Child(f, NAME_CREATOR_CHILD_RULE_FIRST + (i32)check), NAMERULE_CHILD_TEXT)))
                return false;
        return true;
    });
    // At the size it asks for with its texts in, below the screen's top.
    MathVec2 size = {0, 0};
    // Measured only after the texts are in, because the height depends on them.
    FrameMeasure(&size, f, {300, 320});
    // y runs upwards, so the bottom edge is computed from the height: a control 200 high would
    // start at 360 - 20 - 200 = 140 and end at 340, 20 below the top.
    FrameSetRectEx(f, {20, (float)ui_screen::H - 20 - size.y}, {300, size.y}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // This frame lays out and draws the new rectangle; the picture is taken from the one after it.
    Frame(0);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("name_creator", picture));
    FrameDestroy(f);
}

TEST_F(UiNameCreator, TooLittleRoomCutsTheLastRows) {
    const FrameId f = Create(3, NAME_CREATOR_TYPE_CHARACTER);
    // 40 is less than the rows need, and with two modes the edit box is not the first row. The
    // check is that it does not stick out above the frame's top.
    FrameSetRectEx(f, {20, 20}, {300, 40}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    IFrameLayoutPass();
    MathRect frame, edit;
    FrameGetFrameRect(&frame, f);
    FrameGetFrameRect(&edit, Child(f, NAME_CREATOR_CHILD_EDIT));
    EXPECT_LE(edit.y1, frame.y1);
    FrameDestroy(f);
}

TEST_F(UiNameCreator, WrongCreationAsserts) {
    GcTestSetHomeRegion(0);
    // A type of 3 fails the range check named in the pattern. Death tests run the statement in a
    // child process, so the page here is untouched and can still be destroyed at the end.
    EXPECT_DEATH(FrameCreate(m_page, 0, 1, UiNameCreatorProc, (void *)(unsigned_ptr)3, nullptr),
                 "m_creatorType < NAME_CREATOR_TYPES");
    // A rule line cannot be created without its creation parameter.
    EXPECT_DEATH(FrameCreate(m_page, 0, 1, UiNameCreatorRuleProc, nullptr, nullptr), "msg.createParam");
}

} // namespace
