// The autocomplete edit over a friend-name list: completion with the rest
// selected, filtering, Up and Down through the shown names, replacing the
// candidate set, choosing a name, the show-all style and where the list
// goes. The names' texts are delivered by the tests, as the text system
// would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlautocomplete.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctlautocomplete_test {

namespace {

using Names = std::vector<std::u16string>;

u32 g_changed = 0; // CTL_EDIT_NOTIFY_CHANGED seen by the parent

// Counts the change notification and still passes it to the base procedure, like any other
// message, so that counting does not alter how the parent behaves.
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == CTL_EDIT_NOTIFY_CHANGED)
        ++g_changed;
    return FrameCallBaseProc(hdr, msg, out);
}

// A skin for the placement: it moves the list and supplies a list that
// measures a fixed size.
CtlEditAutoCompleteQueryList g_query;
// The room offered in the latest measure message that ListProc answered; the placement test reads
// it after a layout pass.
MathVec2 g_listAvailable;

// A list procedure built on CtlViewProc that takes the full width on offer and is always 40 high,
// so the expected rectangles do not depend on any items.
int ListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlViewProc;
        return 0;
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        g_listAvailable = {m->availWidth, m->availHeight};
        m->size[0] = m->availWidth;
        m->size[1] = 40;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Builds on the autocomplete procedure and answers its list query with g_query. The query is read
// from and written to `out`, not `msg`.
int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlEditAutoCompleteProc;
        return 0;
    case CTL_EDITAUTOCOMPLETE_MSG_QUERY_LIST: {
        CtlEditAutoCompleteQueryList *query = (CtlEditAutoCompleteQueryList *)out;
        // The query arrives with an item procedure already in it. Copying g_query replaces the
        // whole struct, so that procedure is saved first and put back afterwards.
        const FrameProc itemProc = query->itemProc;
        *query = g_query;
        query->itemProc = itemProc;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class CtlAutoComplete : public CtlFixture {
protected:
    // The base fixture is set up first, before text and frame calls are made. g_changed is a
    // global and would otherwise carry its count from one test into the next.
    void SetUp() override {
        CtlFixture::SetUp();
        g_changed = 0;
        // The download callback does nothing, so a requested name stays without its text until a
        // test sends it through Ready.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        // The parent sits at the origin, so a box's position inside it is also its absolute
        // position, which the placement test relies on.
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }

    // Each box is created under m_parent with code 2 and a size of 200 x 20. A test that needs
    // several boxes destroys one before it creates the next.
    FrameId Box(u32 styles = 0, FrameProc proc = CtlEditAutoCompleteProc, MathVec2 pos = {100, 300}) {
        FrameId box = FrameCreate(m_parent, styles, 2, proc, nullptr, nullptr);
        FrameSetRect(box, pos, {200, 20});
        return box;
    }
    // A name as coded text: a string with the name as its literal parameter.
    static std::u16string Coded(const std::u16string &name) { return TextEncodeIdParams(5, 7u, name.c_str(), 0u); }
    // The block of message 82: the names' coded texts, each terminated.
    static std::vector<char16_t> Block(const Names &names) {
        std::vector<char16_t> block;
        for (const std::u16string &name : names) {
            const std::u16string coded = Coded(name);
            block.insert(block.end(), coded.begin(), coded.end());
            block.push_back(0);
        }
        return block;
    }
    // The block is freed when this helper returns, so the control cannot go on reading from it
    // after the call. The size passed counts the terminators too.
    static void SetCandidates(FrameId box, const Names &names) {
        const std::vector<char16_t> block = Block(names);
        CtlEditAutoCompleteSetCandidates(box, block.data(), (u32)block.size());
    }
    static FrameId List(FrameId box) { return FrameGetChild(box, CCtlEditAutoComplete::CHILD_CANDIDATE_LIST); }
    // Delivers the decoded name of the candidate with the given code.
    static void Ready(FrameId box, i32 code, const char16_t *name) {
        // Codes number the entries, not the rows shown. The assertion below leaves this helper
        // only; the calling test carries on after the failure.
        FrameId item = CtlFrameListGetItemFrameId(List(box), code);
        ASSERT_NE(item, 0u) << "no item " << code;
        FrameMsgTextReady ready = {0, name};
        IFrameSendMessage(IFrameFromId(item), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    // Takes a name's index as its code. That holds for a first set without duplicates; after a
    // replacement, codes no longer match indexes and Ready has to be called with the code itself.
    static void ReadyAll(FrameId box, const Names &names) {
        for (u32 i = 0; i < names.size(); ++i)
            Ready(box, (i32)i, names[i].c_str());
    }
    // Building a string from m_data needs a terminated text to be there, so an empty array is
    // answered with an empty string.
    static std::u16string ItemText(FrameId item) {
        CArray<char16_t> text{32};
        CtlTextSelectableGetText(item, &text);
        return text.Count() ? text.m_data : u"";
    }
    // The names the list shows, in its order.
    static Names Shown(FrameId box) {
        // An empty result can mean a closed list or a list that shows nothing, so tests that care
        // check List as well.
        Names names;
        FrameId list = List(box);
        if (!list)
            return names;
        FrameId item = 0;
        i32 code = 0;
        CtlFrameListGetShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        // The code of the item just read is where the next search starts, and the same variables
        // receive the answer. The walk ends when the item comes back as 0.
        while (item) {
            names.push_back(ItemText(item));
            CtlFrameListGetShownItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return names;
    }
    // Gives an empty string when nothing is selected, and also when the selected item has no text
    // yet.
    static std::u16string Selected(FrameId box) {
        i32 code = 0;
        if (!CtlFrameListGetSelection(List(box), &code))
            return u"";
        return ItemText(CtlFrameListGetItemFrameId(List(box), code));
    }
    static std::u16string Text(FrameId box) {
        char16_t text[128];
        CtlEditGetText(box, 128, text);
        return text;
    }
    // The caret comes first, then the other end of the selection. {7, 2} on "Brannoc" is a caret
    // behind the last letter with "annoc" selected; equal numbers mean nothing is selected.
    static std::pair<u32, u32> Selection(FrameId box) {
        return {CtlEditGet(box)->m_cursorIndex, CtlEditGet(box)->m_selectionTermIndex};
    }
    // Sends one message per UTF-16 unit straight to the box. The focus is not consulted on the
    // way, so tests that need it must set it first.
    static void Type(FrameId box, const char16_t *chars) {
        for (; *chars; ++chars) {
            FrameMsgChar ch = {*chars, 0, 0};
            IFrameSendMessage(IFrameFromId(box), FRAME_MSG_CHAR, &ch, nullptr);
        }
    }
    // Also goes straight to the box, which lets a test press a key on a box that has lost the
    // focus.
    static void Key(FrameId box, u32 key) {
        FrameMsgKey msg = {key, 0, 0};
        IFrameSendMessage(IFrameFromId(box), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }

    // In a first set these get the codes 0 to 3. Three share "Br", two share "Bre" and one starts
    // with "C", so each further letter narrows the list in a known way.
    const Names m_friends = {u"Brannoc", u"Bree Ashdown", u"Brielle", u"Calla Moor"};
    FrameId m_parent = 0;
};

TEST_F(CtlAutoComplete, TypingCompletesWithTheFirstShownNameAndBackspaceOnlyFilters) {
    FrameId box = Box();
    SetCandidates(box, m_friends);
    FrameSetFocus(box);
    Type(box, u"b");
    ASSERT_NE(List(box), 0u) << "text in a focused box opens the list";
    EXPECT_EQ(Shown(box), Names{}) << "names show as their texts arrive";
    EXPECT_EQ(Text(box), u"b");
    ReadyAll(box, m_friends);
    EXPECT_EQ(Shown(box), (Names{u"Brannoc", u"Bree Ashdown", u"Brielle"}));

    struct Step {
        const char16_t *typed; // characters, or null for Backspace
        std::u16string text;
        std::pair<u32, u32> selection; // caret, selection end
        Names shown;
    };
    // Each step starts from the text the one before it left. "r" makes "br" and completes to
    // "Brannoc" with 2 to 7 selected; "E" replaces that selection, giving "brE", which fits only
    // "Bree Ashdown". The first Backspace removes the selected rest and leaves "Bre", the second
    // leaves "Br", and "i" then completes to "Brielle".
    const Step steps[] = {
        {u"r", u"Brannoc", {7, 2}, {u"Brannoc", u"Bree Ashdown", u"Brielle"}},
        {u"E", u"Bree Ashdown", {12, 3}, {u"Bree Ashdown"}},
        // The completion goes and nothing completes again; the text keeps the
        // name's case.
        {nullptr, u"Bre", {3, 3}, {u"Bree Ashdown"}},
        {nullptr, u"Br", {2, 2}, {u"Brannoc", u"Bree Ashdown", u"Brielle"}},
        {u"i", u"Brielle", {7, 3}, {u"Brielle"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.typed ? std::string(1, (char)step.typed[0]) : std::string("backspace"));
        if (step.typed)
            Type(box, step.typed);
        else
            Key(box, CTL_EDIT_KEY_BACKSPACE);
        EXPECT_EQ(Text(box), step.text);
        EXPECT_EQ(Selection(box), step.selection);
        EXPECT_EQ(Shown(box), step.shown);
        EXPECT_EQ(Selected(box), u"") << "typing leaves the list without a selection";
    }
    EXPECT_GT(g_changed, 0u) << "the box's changes still reach the parent";
    for (int i = 0; i < 4; ++i) // the completion, then "Bri"
        Key(box, CTL_EDIT_KEY_BACKSPACE);
    EXPECT_EQ(Text(box), u"");
    EXPECT_EQ(List(box), 0u) << "an empty box closes the list";
}

TEST_F(CtlAutoComplete, UpAndDownWalkTheShownNamesAndComeBackToWhatWasTyped) {
    FrameId box = Box();
    SetCandidates(box, m_friends);
    FrameSetFocus(box);
    Type(box, u"b");
    ReadyAll(box, m_friends);
    // The box now reads "Brannoc", but only "br" was typed. The walk has to remember those two
    // letters apart from the completed text to be able to return to them.
    Type(box, u"r");
    struct Step {
        u32 key;
        std::u16string text;
        std::u16string selected;
    };
    // The typed text acts as one more stop between the last name and the first, so three names
    // make a ring of four. Down leaves it at the first name and Up at the last.
    const Step steps[] = {
        {CTL_EDIT_KEY_DOWN, u"Brannoc", u"Brannoc"},
        {CTL_EDIT_KEY_DOWN, u"Bree Ashdown", u"Bree Ashdown"},
        {CTL_EDIT_KEY_DOWN, u"Brielle", u"Brielle"},
        {CTL_EDIT_KEY_DOWN, u"br", u""}, // past the last: exactly what was typed
        {CTL_EDIT_KEY_UP, u"Brielle", u"Brielle"},
        {CTL_EDIT_KEY_UP, u"Bree Ashdown", u"Bree Ashdown"},
        {CTL_EDIT_KEY_UP, u"Brannoc", u"Brannoc"},
        {CTL_EDIT_KEY_UP, u"br", u""},
    };
    for (const Step &step : steps) {
        Key(box, step.key);
        EXPECT_EQ(Text(box), step.text);
        EXPECT_EQ(Selected(box), step.selected);
    }
    EXPECT_NE(List(box), 0u);
    FrameSetFocus(0);
    EXPECT_EQ(List(box), 0u) << "losing the focus closes the list";
    Key(box, CTL_EDIT_KEY_DOWN);
    EXPECT_EQ(Text(box), u"br") << "Down with no list does nothing";
}

TEST_F(CtlAutoComplete, DownScrollsTheChosenNameIntoView) {
    Names names;
    // Twenty names, "Friend a" to "Friend t", which all match the single letter typed below.
    for (char16_t c = u'a'; c <= u't'; ++c)
        names.push_back(std::u16string(u"Friend ") + c);
    FrameId box = Box();
    SetCandidates(box, names);
    FrameSetFocus(box);
    Type(box, u"f");
    ReadyAll(box, names);
    IFrameLayoutPass();
    CtlViewScrollData before = {};
    CtlViewGetScrollData3(List(box), &before);
    // The first Down selects the first name, so twenty presses end on the twentieth. A layout pass
    // follows each key so that scrolling is settled before the next one.
    for (u32 i = 0; i < names.size(); ++i) {
        Key(box, CTL_EDIT_KEY_DOWN);
        IFrameLayoutPass();
    }
    EXPECT_EQ(Text(box), u"Friend t");
    CtlViewScrollData after = {};
    CtlViewGetScrollData3(List(box), &after);
    ASSERT_GT(before.max - before.min, before.page) << "twenty names do not fit";
    EXPECT_EQ(before.position, 0);
    // The position is that of the top of the visible page, so its largest value is the maximum
    // less one page.
    EXPECT_EQ(after.position, after.max - after.page) << "scrolled to the end, where the last name is";
    // Starts at 1 because nineteen presses lead from the last name to the first; a twentieth would
    // return to the typed "f".
    for (u32 i = 1; i < names.size(); ++i) {
        Key(box, CTL_EDIT_KEY_UP);
        IFrameLayoutPass();
    }
    EXPECT_EQ(Text(box), u"Friend a");
    CtlViewGetScrollData3(List(box), &after);
    EXPECT_EQ(after.position, 0) << "and back to the first";
}

TEST_F(CtlAutoComplete, NewCandidateSetsKeepMatchingEntriesIgnoringCase) {
    FrameId box = Box();
    SetCandidates(box, {u"Bree", u"BREE", u"Calla"});
    FrameSetFocus(box);
    // No name begins with "x". The letter is there to open the list, whose items can be looked up
    // by code even while none is shown.
    Type(box, u"x");
    FrameId list = List(box);
    ASSERT_NE(list, 0u);
    // One entry per name whatever its case: codes 0 (Bree) and 1 (Calla).
    EXPECT_NE(CtlFrameListGetItemFrameId(list, 0), 0u);
    const FrameId calla = CtlFrameListGetItemFrameId(list, 1);
    EXPECT_NE(calla, 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 2), 0u);

    // Names in both sets keep their code and item, so "calla" stays at 1. Code 0 is not given out
    // again: "Dorran" gets 2, the next unused number.
    SetCandidates(box, {u"calla", u"Dorran"});
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 0), 0u) << "Bree is gone";
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 1), calla) << "Calla keeps its item";
    const FrameId dorran = CtlFrameListGetItemFrameId(list, 2);
    EXPECT_NE(dorran, 0u) << "Dorran is new";

    // A block whose last text lacks its terminator ends at the block's end.
    std::vector<char16_t> block = Block({u"Calla", u"Dorran", u"Eshe"});
    block.pop_back();
    // After pop_back the old terminator may still lie in memory just behind the block, and a read
    // past the end would find it and go unnoticed. The copy holds only the elements themselves.
    std::vector<char16_t> exact(block.begin(), block.end()); // no room past the end
    CtlEditAutoCompleteSetCandidates(box, exact.data(), (u32)exact.size());
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 2), dorran);
    const FrameId eshe = CtlFrameListGetItemFrameId(list, 3);
    ASSERT_NE(eshe, 0u);
    Ready(box, 3, u"Eshe");
    EXPECT_EQ(ItemText(eshe), u"Eshe");
    // Empty texts are skipped; an empty set removes every entry.
    const char16_t empties[3] = {0, 0, 0};
    CtlEditAutoCompleteSetCandidates(box, empties, 3);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 1), 0u);
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 3), 0u);
}

TEST_F(CtlAutoComplete, ChoosingANameTakesItWhollySelectedAndClosesTheList) {
    FrameId box = Box();
    SetCandidates(box, m_friends);
    FrameSetFocus(box);
    Type(box, u"c");
    ReadyAll(box, m_friends);
    ASSERT_EQ(Shown(box), Names{u"Calla Moor"});
    // Code 3 is the place of "Calla Moor" in m_friends, although it is the first and only row
    // shown.
    FrameId item = CtlFrameListGetItemFrameId(List(box), 3);
    // Sends the notification an item gives its parent when it is activated, without going through
    // mouse or key input.
    FrameNotifyParent(item, CTL_TEXTSEL_NOTIFY_ACTIVATE, 0, 0);
    EXPECT_EQ(Text(box), u"Calla Moor");
    // "Calla Moor" has ten characters, so the caret is at the end and the selection reaches back
    // to the start.
    EXPECT_EQ(Selection(box), std::make_pair(10u, 0u));
    EXPECT_EQ(List(box), 0u);
}

TEST_F(CtlAutoComplete, ShowAllOpensOnFocusWithEveryName) {
    FrameId box = Box(CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL);
    SetCandidates(box, m_friends);
    EXPECT_EQ(List(box), 0u);
    // The box is still empty here: with this style the focus alone opens the list, where a plain
    // box waits for text.
    FrameSetFocus(box);
    ASSERT_NE(List(box), 0u);
    ReadyAll(box, m_friends);
    EXPECT_EQ(Shown(box), m_friends);
    Type(box, u"C");
    EXPECT_EQ(Shown(box), Names{u"Calla Moor"});
    Key(box, CTL_EDIT_KEY_BACKSPACE); // removes the completion
    Key(box, CTL_EDIT_KEY_BACKSPACE);
    EXPECT_EQ(Text(box), u"");
    EXPECT_EQ(Shown(box), m_friends) << "an empty box shows every name";
}

TEST_F(CtlAutoComplete, ListHangsBelowTheBoxOrGoesAboveWhenItWouldLeaveTheScreen) {
    // Seen in the expected rectangles: the list starts 6 right of the box and ends 20 past its
    // right edge, so it is 200 - 6 + 20 = 214 wide. It overlaps the box's top edge by 2 when above
    // and its bottom edge by 3 when below, and is offered a height of 80.
    g_query = {nullptr, ListProc, 6, 20, -2, 3, 80};
    struct Case {
        float boxY;
        MathRect list; // absolute; the box is 200 x 20 at x 100, the list 40 high
    };
    // Y grows upwards. A box at 300 has its list from 263 to 303, below it. At 30 the list would
    // start at 30 + 3 - 40 = -7, off the screen, so it goes above and spans 48 to 88.
    const Case cases[] = {
        {300, {106, 300 + 3 - 40, 106 + 214, 300 + 3}},
        {30, {106, 30 + 20 - 2, 106 + 214, 30 + 20 - 2 + 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boxY);
        FrameId box = Box(CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL, SkinProc, {100, c.boxY});
        // No candidates were set, yet the show-all style still opens the list, so its placement
        // can be tested without names.
        FrameSetFocus(box);
        ASSERT_NE(List(box), 0u);
        IFrameLayoutPass();
        CtlExpectRect(CtlFrameRect(List(box)), c.list);
        EXPECT_FLOAT_EQ(g_listAvailable.x, 214);
        EXPECT_FLOAT_EQ(g_listAvailable.y, 80);
        FrameDestroy(box);
    }
}

} // namespace

} // namespace ctlautocomplete_test
