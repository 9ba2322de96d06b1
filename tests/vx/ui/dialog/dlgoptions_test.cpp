// The options dialog (pages, the remembered page, its saved positions) and
// its general page (check boxes, lists, sliders and the two language lists).
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/rtl/log.h"
#include "tests/vx/ui/dialog/dlgoptions_fixture.h"
#include "vx/net/cli/gclogin.h"

namespace {

using dlg_options::H;
using dlg_options::OptionsFixture;

// Opens real options dialogs through the shared fixture, acts on them with clicks, notifications
// and frame messages, and reads the outcome back from the preferences, the camera, the language
// settings and the child frames. The remembered page and the saved window records outlive a
// dialog, so several tests close one and open another to see what carried over. Broadcasts collect
// in s_heard, which a test clears right before the steps whose messages it counts. State that a
// page reads while it is built, such as flags or the home region, has to be set before Open.
class DlgOptions : public OptionsFixture {
protected:
    // The home region is global and would leak into the next test. Resetting it here also covers a
    // test that an ASSERT ended early.
    void TearDown() override {
        GcTestSetHomeRegion(0);
        OptionsFixture::TearDown();
    }
    FrameId General(FrameId dialog) { return DlgOptionsGetPage(dialog, DLG_OPTIONS_PAGE_GENERAL); }
    // Every native language name arrives at the page.
    static void ArriveNames(FrameId page, u32 count = 11) {
        // The names are sent to the page directly, so a test decides when they are in: a count of
        // 10 sends indices 0 to 9 and keeps index 10 back.
        for (u32 n = 0; n < count; ++n) {
            // The tests compare item data, not captions, so the strings need not fit their
            // languages; one of them carries a non-ASCII letter.
            FrameMsgTextReady ready = {n, n == 3 ? u"Fran\u00e7ais" : u"Native"};
            IFrameSendMessage(IFrameFromId(page), FRAME_MSG_TEXT_READY, &ready, nullptr);
        }
    }
};

TEST_F(DlgOptions, PregameDisablesKeyAndCustomizePages) {
    struct Case {
        u32 styles;
        bool later;
    } cases[] = {{DLG_OPTIONS_STYLE_BASE, true}, {DLG_OPTIONS_STYLE_BASE | DLG_OPTIONS_STYLE_PREGAME, false}};
    for (const Case &c : cases) {
        const FrameId dialog = Open(c.styles);
        ASSERT_TRUE(FrameIsValid(dialog));
        for (i32 page = 0; page < DLG_OPTIONS_PAGES; ++page) {
            // Pages below DLG_OPTIONS_PAGE_KEYS are open in both states; that page and the ones
            // after it need the dialog without the pregame style.
            const bool enabled = page < DLG_OPTIONS_PAGE_KEYS || c.later;
            EXPECT_EQ(CtlPageIsPageEnabled(Pages(dialog), page), enabled) << c.styles << " page " << page;
            // A disabled page has no frame to hand out: DlgOptionsGetPage gives 0 for it, so
            // callers must check before using the id.
            EXPECT_EQ(DlgOptionsGetPage(dialog, page) != 0, enabled) << c.styles << " page " << page;
        }
        EXPECT_TRUE(FrameHasClass(DlgOptionsGetPage(dialog, DLG_OPTIONS_PAGE_GENERAL), DlgOptGeneralProc));
        EXPECT_TRUE(FrameHasClass(DlgOptionsGetPage(dialog, DLG_OPTIONS_PAGE_GRAPHICS), DlgOptGrProc));
        EXPECT_TRUE(FrameHasClass(DlgOptionsGetPage(dialog, DLG_OPTIONS_PAGE_SOUND), DlgOptSoundProc));
        FrameDestroy(dialog);
    }
}

TEST_F(DlgOptions, RemembersTheLastPageExceptWhenOpenedForCustomizing) {
    FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
    ClickTab(dialog, DLG_OPTIONS_PAGE_SOUND);
    EXPECT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_PAGE_SOUND);
    FrameDestroy(dialog);
    // Drops what the first dialog broadcast, so that the count below covers the reopening alone.
    s_heard.clear();
    dialog = Open(DLG_OPTIONS_STYLE_BASE);
    EXPECT_EQ(Selected(dialog), DLG_OPTIONS_PAGE_SOUND);
    // Opening on an ordinary page still broadcasts once, with value 0, which tells listeners that
    // customising is off.
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].msgId, UI_MSG_CUSTOMIZE_SHOW);
    EXPECT_EQ(s_heard[0].value, 0u);
    FrameDestroy(dialog);

    // Opened by the customisation key: page 4, and switching pages leaves
    // the remembered page alone.
    s_heard.clear();
    dialog = Open(DLG_OPTIONS_STYLE_BASE | DLG_OPTIONS_STYLE_CUSTOMIZE);
    EXPECT_EQ(Selected(dialog), DLG_OPTIONS_PAGE_CUSTOMIZE);
    ClickTab(dialog, DLG_OPTIONS_PAGE_GENERAL);
    EXPECT_EQ(DlgOptionsGetLastPage(), DLG_OPTIONS_PAGE_SOUND);
    // One message from opening on the customise page (1) and one from leaving it for the general
    // page (0), in that order.
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[0].value, 1u);
    EXPECT_EQ(s_heard[1].value, 0u);
    FrameDestroy(dialog);

    // The remembered page is disabled before the game: the dialog keeps its first.
    dialog = Open(DLG_OPTIONS_STYLE_BASE);
    // The keys page is enabled here, so it becomes the remembered one; the pregame dialog opened
    // next has it disabled and must fall back.
    ClickTab(dialog, DLG_OPTIONS_PAGE_KEYS);
    FrameDestroy(dialog);
    dialog = Open(DLG_OPTIONS_STYLE_BASE | DLG_OPTIONS_STYLE_PREGAME);
    EXPECT_EQ(Selected(dialog), DLG_OPTIONS_PAGE_GENERAL);
    FrameDestroy(dialog);
}

TEST_F(DlgOptions, PositionIsSavedPerStateAndRestored) {
    FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE | DLG_OPTIONS_STYLE_PREGAME);
    FrameSetRectEx(dialog, {40, 30}, MathVec2{300, 250}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Frame(0);
    // The end of a move is what stores the position. No mouse drag takes place here, so the
    // message is sent by hand after a frame has applied the rectangle.
    IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_MOVE_END, nullptr, nullptr);
    PrefWindow saved, other;
    PrefGetWindow(DLG_OPTIONS_PREF_WINDOW_PREGAME, &saved);
    PrefGetWindow(DLG_OPTIONS_PREF_WINDOW_GAME, &other);
    // The open bit is masked out because it can change independently of the placement.
    EXPECT_EQ(saved.flags & ~PREF_WINDOW_OPEN, DLG_OPTIONS_WINDOW_FLAGS);
    EXPECT_FLOAT_EQ(saved.coord[0], 40);
    // Frame coordinates run upwards and the record's run down from the top of the screen. The
    // dialog spans y 30 to 30 + 250 = 280, so its top edge is stored as H - 280 and its bottom
    // edge as H - 30; the order is left, top, right, bottom.
    EXPECT_FLOAT_EQ(saved.coord[1], H - 280.0f);
    EXPECT_FLOAT_EQ(saved.coord[2], 340);
    EXPECT_FLOAT_EQ(saved.coord[3], H - 30.0f);
    // The in-game record is kept apart, and a move before the game must not write to it.
    EXPECT_NE(other.flags & ~PREF_WINDOW_OPEN, DLG_OPTIONS_WINDOW_FLAGS);
    FrameDestroy(dialog);

    // Opened again before the game it stands where it was left.
    dialog = Open(DLG_OPTIONS_STYLE_BASE | DLG_OPTIONS_STYLE_PREGAME);
    Frame(0);
    MathRect rect;
    FrameGetFrameRect(&rect, dialog);
    EXPECT_NEAR(rect.x0, 40, 0.5);
    EXPECT_NEAR(rect.y0, 30, 0.5);
    EXPECT_NEAR(rect.x1, 340, 0.5);
    EXPECT_NEAR(rect.y1, 280, 0.5);
    FrameDestroy(dialog);

    // A record with other flags, or with edges no screen has (a damaged
    // profile), leaves the place to the form, with a log line for the
    // damage: inverted edges are the dialog's to refuse; edges that are not
    // numbers or lie far out never get into the record (the previous one,
    // here the inverted one, stays).
    PrefWindow otherFlags = saved;
    // The edges stay as valid as in the saved record; only the flags differ, and that alone must
    // keep the dialog from using them.
    otherFlags.flags = PREF_WINDOW_LEFT | PREF_WINDOW_TOP;
    PrefWindow inverted = saved;
    // Left becomes 340 and right 40, both plausible numbers on their own, so only comparing them
    // shows the damage.
    std::swap(inverted.coord[0], inverted.coord[2]);
    PrefWindow damaged = saved;
    damaged.coord[1] = std::numeric_limits<float>::quiet_NaN();
    PrefWindow huge = saved;
    // Still a finite float, just below the type's maximum of about 3.4e38, so a test for NaN and
    // infinity alone would let it through.
    huge.coord[2] = 3e38f;
    // The order of the rows matters. The last two records are refused when set, so the inverted
    // one from the row before stays in force; were the good record still there, the dialog would
    // open at 40, 30 and the check below would fail.
    const struct {
        PrefWindow record;
        const char16_t *logged;
    } rows[] = {{otherFlags, nullptr},
                {inverted, u"Options window position ignored: inverted edges"},
                {damaged, u"keeps its position"},
                {huge, u"keeps its position"}};
    // Static, because the lambda has to convert to a plain handler pointer and so cannot capture a
    // local.
    static std::vector<std::u16string> s_lines;
    const LogHandler capture = [](int, const char16_t *text) { s_lines.push_back(text); };
    LogHandlerAdd(capture);
    for (const auto &row : rows) {
        // Cleared before PrefSetWindow and not just before Open, since the refusal of a bad record
        // may be logged by either step.
        s_lines.clear();
        PrefSetWindow(DLG_OPTIONS_PREF_WINDOW_PREGAME, &row.record);
        dialog = Open(DLG_OPTIONS_STYLE_BASE | DLG_OPTIONS_STYLE_PREGAME);
        Frame(0);
        FrameGetFrameRect(&rect, dialog);
        // Comparisons with NaN are false, so the next check would pass on a NaN position;
        // finiteness is tested separately for that reason.
        EXPECT_TRUE(std::isfinite(rect.x0) && std::isfinite(rect.y1));
        EXPECT_FALSE(std::abs(rect.x0 - 40) < 0.5f && std::abs(rect.y0 - 30) < 0.5f);
        FrameDestroy(dialog);
        bool logged = false;
        for (const std::u16string &line : s_lines)
            logged = logged || (row.logged && line.find(row.logged) != std::u16string::npos);
        EXPECT_EQ(logged, row.logged != nullptr) << (&row - rows);
    }
    LogHandlerRemove(capture);
}

// The version line's string file may still be on its way when the dialog is
// laid out: once the text lands, the pages make room for the line.
TEST_F(DlgOptions, VersionLineDecodedAfterTheLayoutIsNotCovered) {
    // The string file holding the version text is held back.
    const u32 fileId = assetpack::STRING_FILE_ID_BASE + DLG_OPTIONS_TEXT_VERSION / TEXT_STRINGS_PER_FILE;
    // A copy of its own, as the locked bytes cannot be relied on after the unlock and the file
    // itself is deleted below.
    std::vector<u8> held;
    {
        HFile file = FileOpenById(fileId, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        u32 bytes = 0;
        const u8 *data = (const u8 *)FileLock(file, &bytes);
        held.assign(data, data + bytes);
        FileUnlock(file, data);
        FileClose(file);
    }
    // With nothing held there would be nothing to put back, and the wait for the text further down
    // could not succeed.
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(FileDelete(nullptr, fileId));

    const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
    FrameSetRectEx(dialog, {4, 6}, MathVec2{472, 340}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // A few rounds let the other texts arrive and the dialog lay itself out while the version text
    // cannot.
    for (u32 i = 0; i < 4; ++i) {
        TextUpdate(100);
        Frame(0);
    }
    const FrameId version = FrameGetChild(dialog, DLG_OPTIONS_CHILD_VERSION);
    // Precondition of the whole test: if the text were already decoded, the late arrival would not
    // be exercised.
    ASSERT_FALSE(Decoded(version)) << "the text arrived before the layout";
    MathRect pages, line;
    FrameGetFrameRect(&pages, Pages(dialog));
    // Pages with a real height show that a layout has run without the version line.
    ASSERT_GT(pages.y1 - pages.y0, 100.0f) << "the dialog was not laid out";

    // Writing the bytes back under the same id lets the pending text decode at last.
    HFile file = FileOpenById(fileId, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(FileWrite(file, held.data(), (u32)held.size()));
    FileClose(file);
    SettleUntil([&] { return Decoded(version); });
    // One more frame after the decode, so that the rectangles read next come from the new layout.
    Frame(0);
    FrameGetFrameRect(&line, version);
    FrameGetFrameRect(&pages, Pages(dialog));
    EXPECT_GT(line.y1 - line.y0, 0.0f);
    // With y running upwards, the bottom of the pages must lie at or above the top of the line.
    EXPECT_GE(pages.y0, line.y1) << "the pages cover the version line";
    FrameDestroy(dialog);
}

TEST_F(DlgOptions, CheckBoxesShowAndWriteTheirFlags) {
    // Region 1 is the one that has the ratings box, so the loop below finds a child for each entry
    // of the table.
    GcTestSetHomeRegion(1);
    // Alternating values make a box that is wired to its neighbour's flag show up.
    for (u32 i = 0; i < DLG_OPT_GENERAL_CHECK_COUNT; ++i)
        PrefSetFlag(DLG_OPT_GENERAL_CHECKS[i].flag, i % 2);
    const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
    const FrameId page = General(dialog);
    ASSERT_TRUE(page);
    for (u32 i = 0; i < DLG_OPT_GENERAL_CHECK_COUNT; ++i) {
        const DlgOptGeneralCheck &c = DLG_OPT_GENERAL_CHECKS[i];
        ASSERT_TRUE(FrameGetChild(page, c.code)) << c.code;
        // An inverted box shows the opposite of its flag: with the flag at 1 it is unchecked, 1 ^
        // 1 = 0.
        EXPECT_EQ(Checked(page, c.code), (i % 2) ^ c.inverted) << c.code;
        for (u32 checked : {1u, 0u}) {
            Click(page, c.code, checked);
            // The same inversion applies on the way back: checking an inverted box stores 0,
            // unchecking it stores 1.
            EXPECT_EQ(PrefGetFlag(c.flag), checked ^ c.inverted) << c.code << " checked " << checked;
        }
    }
    FrameDestroy(dialog);
    // Outside home region 1 the ratings box is not there; region 5 locks the filter.
    GcTestSetHomeRegion(5);
    const FrameId other = Open(DLG_OPTIONS_STYLE_BASE);
    EXPECT_FALSE(FrameGetChild(General(other), 9));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(General(other), DLG_OPT_GENERAL_FILTER)));
    FrameDestroy(other);
}

TEST_F(DlgOptions, ListsAndSlidersApplyAtOnce) {
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 70);
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
    const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
    const FrameId page = General(dialog);
    EXPECT_EQ(SliderValue(page, DLG_OPT_GENERAL_CAMERA_FOV), 70);
    EXPECT_EQ(Selection(page, DLG_OPT_GENERAL_CLOCK), 2);
    EXPECT_EQ(Selection(page, DLG_OPT_GENERAL_FILTER), (i32)PrefGetChatFilterLevel());

    Choose(page, DLG_OPT_GENERAL_CLOCK, 1);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 1u);
    // The clock choice above is done by now, so the two messages counted below belong to the two
    // filter choices.
    s_heard.clear();
    Choose(page, DLG_OPT_GENERAL_FILTER, 2);
    EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
    Choose(page, DLG_OPT_GENERAL_FILTER, 0);
    EXPECT_EQ(PrefGetChatFilterLevel(), 0u);
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[0].msgId, UI_MSG_CHAT_FILTER_CHANGED);
    EXPECT_EQ(s_heard[0].value, 2u);
    EXPECT_EQ(s_heard[1].value, 0u);

    // Sliders apply when released.
    Notify(page, DLG_OPT_GENERAL_CAMERA_FOV, CTL_SLIDER_NOTIFY_CHANGE, 90);
    // Dragging only notifies a change; the preference keeps its old 70 until the release.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 70u);
    Notify(page, DLG_OPT_GENERAL_CAMERA_FOV, CTL_SLIDER_NOTIFY_RELEASE, 90);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 90u);
    // The camera holds radians, so the setting is turned back into degrees: 90 degrees is about
    // 1.5708.
    EXPECT_NEAR(GmCamGetFovSetting() * 180 / 3.14159265f, 90.0f, 1e-4);
    Notify(page, DLG_OPT_GENERAL_CAMERA_ROTATE, CTL_SLIDER_NOTIFY_RELEASE, 150);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 150u);
    // The preference is a percentage and the camera takes a factor: 150 becomes 1.5.
    EXPECT_FLOAT_EQ(GmCamGetRotateSpeed(), 1.5f);
    Notify(page, DLG_OPT_GENERAL_FLOATER_SCALE, CTL_SLIDER_NOTIFY_RELEASE, 30);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FLOATER_SCALE), 30u);
    FrameDestroy(dialog);
}

TEST_F(DlgOptions, LanguageListsWaitForEveryNativeName) {
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
    const FrameId page = General(dialog);
    const FrameId text = FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES);
    const FrameId audio = FrameGetChild(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES);
    EXPECT_FALSE(FrameIsEnabled(text));
    ArriveNames(page, 10);
    EXPECT_FALSE(FrameIsEnabled(text));
    EXPECT_FALSE(FrameIsEnabled(audio));
    // Sends all eleven, so indices 0 to 9 arrive a second time; the repeats must do no harm and
    // index 10 completes the set.
    ArriveNames(page);
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_TRUE(FrameIsEnabled(audio));
    // Text: every allowed language but 7; audio: "as text", then 0..5.
    EXPECT_EQ(ItemData(page, DLG_OPT_GENERAL_LANGUAGES), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}));
    EXPECT_EQ(ItemData(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES),
              (std::vector<u32>{DLG_OPT_GENERAL_AUDIO_MATCH, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(SelectedData(page, DLG_OPT_GENERAL_LANGUAGES), 0u);
    // Position 0 is the "as text" entry, selected because the matching flag was set before
    // opening.
    EXPECT_EQ(Selection(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES), 0);
    FrameDestroy(dialog);
}

// The last native name may be served while the lists are being filled (an
// item's decode serves texts that were waiting): the lists then hold each
// language once.
int s_lastNamePage;
// Stands in front of a list's own procedure and delivers the missing name just before the item
// with data 3 is added. The interrupted add then goes on to the base procedure, so the outer fill
// resumes on a list that the name may already have caused to be filled.
int ServeLastNameOnAdd(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == CTL_DROPLIST_MSG_ADD_ITEM && s_lastNamePage &&
        ((const CtlDropListAddItemMsg *)msg)->data == 3) {
        const FrameId page = (FrameId)s_lastNamePage;
        // Cleared before the send: a nested fill adds item 3 again, and a page still set would
        // send the name again without end.
        s_lastNamePage = 0;
        FrameMsgTextReady ready = {10, u"Native"};
        IFrameSendMessage(IFrameFromId(page), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(DlgOptions, NameServedDuringAFillListsEachLanguageOnce) {
    // Each list gets the hook in turn, as the name can land during the fill of either one.
    for (i32 code : {DLG_OPT_GENERAL_LANGUAGES, DLG_OPT_GENERAL_AUDIO_LANGUAGES}) {
        SCOPED_TRACE(code);
        const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
        const FrameId page = General(dialog);
        ArriveNames(page, 10);
        // The hook goes in after the ten names and before the language change, so that the fill it
        // interrupts is the one that message starts.
        FrameSubclass(FrameGetChild(page, code), ServeLastNameOnAdd, 0);
        s_lastNamePage = (int)page;
        FrameMsgLanguageChanged changed = {0, 0};
        IFrameSendMessage(IFrameFromId(page), FRAME_MSG_LANGUAGE_CHANGED, &changed, nullptr);
        // The hook clears this when it fires; a value left over would mean the case under test
        // never happened.
        EXPECT_EQ(s_lastNamePage, 0) << "the name was served during the fill";
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_GENERAL_LANGUAGES)));
        EXPECT_EQ(ItemData(page, DLG_OPT_GENERAL_LANGUAGES),
                  (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}));
        EXPECT_EQ(ItemData(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES),
                  (std::vector<u32>{DLG_OPT_GENERAL_AUDIO_MATCH, 0, 1, 2, 3, 4, 5}));
        FrameDestroy(dialog);
    }
}

TEST_F(DlgOptions, ChoosingLanguages) {
    // Audio starts out following text, the state the first two choices depend on.
    PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1);
    const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
    const FrameId page = General(dialog);
    // A text language while audio follows it: both change.
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, 2);
    // Index 0 is the text language and index 1 the audio language. Choose takes a list position:
    // in the text list positions 0 to 6 equal the language ids, while the audio list is shifted by
    // one because of its "as text" entry.
    EXPECT_EQ(UiLanguageGet(0), 2u);
    EXPECT_EQ(UiLanguageGet(1), 2u);
    // "As text" again while matching changes nothing.
    Choose(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES, 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(1), 2u);
    // A language of its own: matching ends first, then it applies.
    Choose(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES, 5); // language 4
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
    EXPECT_EQ(UiLanguageGet(1), 4u);
    Choose(page, DLG_OPT_GENERAL_LANGUAGES, 1);
    EXPECT_EQ(UiLanguageGet(0), 1u);
    // With matching off, the change of the text language to 1 leaves audio at 4.
    EXPECT_EQ(UiLanguageGet(1), 4u);
    // Back to "as text": audio takes the text language.
    Choose(page, DLG_OPT_GENERAL_AUDIO_LANGUAGES, 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
    EXPECT_EQ(UiLanguageGet(1), 1u);
    FrameDestroy(dialog);
}

} // namespace
