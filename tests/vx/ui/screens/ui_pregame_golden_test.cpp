// The pregame scene with three character slots and the character type page
// on the asset pack, as golden frames; the card-select control's keys,
// clicks and fade through its messages on the software device.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex.h"
#include "engine/sound/soundplay.h"
#include "engine/event/event.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/snd_test_device.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assets_root.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/char/chardata.h"
#include "vx/composite/composite.h"
#include "vx/mission/missionsummary.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uichselector.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uichartype.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/uipregame.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

// Notifications a test parent received: {id, p1, p2}.
std::vector<std::vector<unsigned_ptr>> s_notes;
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        s_notes.push_back({n.notifyId, n.param1, n.param2});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

std::u16string ArchiveName(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return name;
}

// Sound frames without time until no sound waits for its file any more (the
// archive reads on the file system's threads).
void SettleSounds() {
    for (u32 i = 0; i < 5000; ++i) {
        SoundUpdate();
        bool waiting = false;
        for (const SoundTestSound &sound : SndLiveSounds())
            waiting = waiting || !sound.started;
        if (!waiting)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "sounds never started";
}

// Times the archive file's sound started on the mute device.
u32 Plays(u32 fileId) {
    SettleSounds();
    return SoundTestCountStarts(ArchiveName(fileId).c_str());
}

class PregameGolden : public ScreenFixture {
protected:
    explicit PregameGolden(u32 width = W, u32 height = H) : ScreenFixture(width, height) {}

    void SetUp() override {
        ScreenFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
        // The select screen reads its sort mode and order: the preferences
        // start from their defaults, kept in memory.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        // The pack's composite set builds the characters.
        CompositeInit();
        s_notes.clear();
        // The interface's sounds play on the mute device, in the pack's
        // categories.
        m_sound = std::make_unique<SndMuteSession>(ArchiveName(assetpack::SOUND_CATEGORIES_FILE_ID).c_str());
    }
    void TearDown() override {
        m_sound.reset();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    static void Fill(FrameId f) { FillScreen(f); }
    static bool Decoded(FrameId text) {
        CArray<char16_t> decoded;
        if (text)
            CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    // A card-select control under a parent that records notifications,
    // with cards of plain colour, enabled as given.
    FrameId Cards(std::initializer_list<u32> enabled) {
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        Fill(m_parent);
        UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};
        const FrameId cards = FrameCreate(m_parent, 0, 2, UiCardSelectProc, &params, nullptr);
        Fill(cards);
        for (u32 on : enabled) {
            UiCardSelectAddCard add = {on, GrBuildColorMaterial(on ? 0xFF40A060 : 0xFF806040), 0, 0, 1, 1};
            FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
            HandleRelease(add.picture);
        }
        Frame(0);
        return cards;
    }
    // Frames of `ms` each with the animation step a drawn frame makes and
    // the sound system's update.
    void Frames(u32 count, u32 ms) {
        for (u32 i = 0; i < count; ++i) {
            float seconds = (float)ms / 1000.0f;
            IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
            Frame(ms);
            SoundUpdate();
        }
    }
    // The card-select's choice notifications alone (the mouse over a card
    // tells too, and the frame system tells the parent of every press).
    static std::vector<std::vector<unsigned_ptr>> CardNotes() {
        std::vector<std::vector<unsigned_ptr>> notes;
        for (const std::vector<unsigned_ptr> &note : s_notes)
            if (note[0] == CARDSELECT_NOTIFY_SELECT || note[0] == CARDSELECT_NOTIFY_DISABLED_CLICK)
                notes.push_back(note);
        return notes;
    }
    static i32 Selection(FrameId cards) {
        i32 selected = -2;
        FrameSendMessage(cards, CARDSELECT_MSG_GET_SELECTION, nullptr, &selected);
        return selected;
    }
    static void Key(FrameId cards, u32 key) {
        FrameMsgKey msg = {key, 0, 0};
        IFrameSendMessage(FrameGetPointer(cards), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    // A left click through the frame system's mouse events at a point of
    // the screen (fractions, y up): the mouse moves there, a frame that
    // takes no time passes, and it presses and lets go; the press a double
    // click's second when asked.
    void ClickAt(float u, float v, bool doubleClick) {
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
        Frames(1, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1, doubleClick ? EVENT_MOUSE_FLAG_DOUBLE_CLICK : 0);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
    }

    FrameId m_parent = 0;
    std::unique_ptr<SndMuteSession> m_sound;
};

// The whole pregame scene on the 800 x 600 screen its select form is laid
// out for: on a smaller one the form's panels and buttons crowd each other.
class PregameScreenGolden : public PregameGolden {
protected:
    PregameScreenGolden() : PregameGolden(800, 600) {}
};

TEST_F(PregameScreenGolden, PregameWithThreeSlots) {
    // The account's characters, which the select screen lists when the
    // pregame shows it.
    const char16_t *names[3] = {u"Brom Kettle", u"Ysolde Marr", u"Tamsin Reed"};
    GcClearAccountData();
    ArrayClear(GcGetAccountState()->characters);
    for (const char16_t *name : names) {
        GcCharacterInfo *info = GcFindOrAddCharacter(name);
        MissionCliSummary summary = {};
        summary.appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, 1);
        summary.chapter = 1;
        CArray<u8> blob;
        MissionCliSummaryEncode(summary, &blob);
        memcpy(info->summary, blob.m_data, blob.Count());
        info->summaryBytes = blob.Count();
    }
    // One slot bought beside those every account has: the three fill them.
    GcAccountValue slots = {CHAR_SELECT_ACCOUNT_VALUE_SLOTS, 3 - CHAR_SELECT_BASE_SLOTS};
    ArrayAdd(GcGetAccountState()->values, slots);
    const FrameId pregame = FrameCreate(0, 0, 5, UiPregameProc, nullptr, u"UiPregame");
    ASSERT_TRUE(FrameIsValid(pregame));
    Fill(pregame);
    const FrameId select = FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT);
    ASSERT_NE(select, 0u);
    UiPregameCamera camera = {};
    ASSERT_TRUE(UiPregameTestGetCamera(&camera));
    EXPECT_EQ(camera.slotCount, 3u);
    FrameNotifyParent(select, 15, (unsigned_ptr)names[1], 0);
    // The scene's textures are read by the file system's threads: frames that
    // take no time wait for them, so that every model fades in during the
    // frames below however quick the reads were.
    SettleUntil([] { return IGrTextureFileGetPendingCount() == 0; });
    // The camera's springs come to rest on character select.
    Frames(60, 100);
    ASSERT_TRUE(UiPregameTestGetCamera(&camera));
    // The screen lists the characters by name: Ysolde Marr comes last.
    EXPECT_EQ(camera.highlighted, 2);
    EXPECT_NEAR(camera.pitch.value, camera.pitch.target, 1e-3f);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("pregame_three_slots", picture));
    // Clicks through the window's mouse events choose the card under the
    // mouse, on its figure or on its rim (the places are those of the
    // reviewed picture, in its pixels, y down); a click beside the cards
    // chooses none.
    const FrameId selector = FrameGetChild(select, UI_CHAR_SELECT_CHILD_SELECTOR);
    ASSERT_NE(selector, 0u);
    const struct {
        float x, y;
        i32 card;
    } clicks[] = {
        {285, 433, 0}, // the first card's figure
        {364, 438, 1}, // the second card's left rim
        {515, 398, 2}, // the third card's top rim
        {343, 438, 2}, // between the first two cards
        {323, 448, 0}, // the first card's right rim
    };
    for (const auto &click : clicks) {
        SCOPED_TRACE(testing::Message() << "at " << click.x << ", " << click.y);
        ClickAt(click.x / 800.0f, 1 - click.y / 600.0f, false);
        i32 current = -2;
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_CURRENT, nullptr, &current);
        EXPECT_EQ(current, click.card);
    }
    FrameDestroy(pregame);
    Frame(0);
    EXPECT_EQ(IUiChModelGetLiveCount(), 0u) << "the slots' models went with the scene";
    GcClearAccountData();
    ArrayClear(GcGetAccountState()->characters);
}

// The pregame greets with its intro, decoded whole, then starts its music,
// which is above 256 KiB and streams from the archive through its own ring;
// both play on the mute device.
TEST_F(PregameGolden, IntroAndStreamedMusicPlay) {
    const FrameId pregame = FrameCreate(0, 0, 5, UiPregameProc, nullptr, u"UiPregame");
    ASSERT_TRUE(FrameIsValid(pregame));
    Fill(pregame);
    // The music's timer fires at the first tick.
    Frames(2, 100);
    EXPECT_EQ(Plays(assetpack::SOUND_INTRO_FILE_ID), 1u);
    EXPECT_EQ(Plays(assetpack::SOUND_MUSIC_FILE_ID), 1u);
    EXPECT_EQ(SoundGetStat(1), 1u) << "one sound streams";
    SndMuteTestSound mute[64];
    const u32 count = SndMuteTestGetSounds(mute, 64);
    u32 rings = 0, decoded = 0;
    for (u32 i = 0; i < count && i < 64; ++i) {
        if (!mute[i].playing)
            continue;
        if (mute[i].flags & SND_FLAG_STREAMING)
            ++rings;
        else
            ++decoded;
    }
    EXPECT_EQ(rings, 1u) << "the music's ring plays";
    EXPECT_GE(decoded, 1u) << "the intro plays";
    FrameDestroy(pregame);
    Frame(0);
}

TEST_F(PregameGolden, CharacterTypePageWithPvpChaptersOnly) {
    MissionStateSetChapters(0, 1);
    m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    Fill(m_parent);
    const FrameId page = FrameCreate(m_parent, 0x80, 2, UiCharTypePageProc, nullptr, u"CharType");
    ASSERT_TRUE(FrameIsValid(page));
    Fill(page);
    const FrameId cards = FrameGetChild(page, UI_CHAR_TYPE_CARDS);
    ASSERT_NE(cards, 0u);
    EXPECT_EQ(Selection(cards), 1) << "the PvP card is preselected";
    // The cards flip up one after another.
    Frames(30, 100);
    // Hovering the role-playing card, which the account lacks, explains why.
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_HIGHLIGHT, 1, 0);
    const FrameId restrict = FrameGetChild(page, UI_CHAR_TYPE_PVM_RESTRICT);
    ASSERT_NE(restrict, 0u);
    EXPECT_EQ(FrameGetChild(page, UI_CHAR_TYPE_PVP_RESTRICT), 0u);
    SettleUntil([&] { return Decoded(restrict); });
    Frames(10, 100);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("chartype_pvp_only", picture));

    // Next confirms the selection; Back disables the page and notifies 6.
    s_notes.clear();
    FrameNotifyParent(FrameGetChild(page, UI_CHAR_TYPE_NEXT), CTL_NOTIFY_FIRST, 0, 0);
    FrameNotifyParent(FrameGetChild(page, UI_CHAR_TYPE_BACK), CTL_NOTIFY_FIRST, 0, 0);
    ASSERT_EQ(s_notes.size(), 2u);
    EXPECT_EQ(s_notes[0], (std::vector<unsigned_ptr>{7, 1, 0}));
    EXPECT_EQ(s_notes[1], (std::vector<unsigned_ptr>{6, 0, 0}));
    EXPECT_FALSE(FrameIsEnabled(page));
    FrameDestroy(m_parent);
}

TEST_F(PregameGolden, CharacterTypePageWithoutChaptersConfirmsNothing) {
    MissionStateSetChapters(0, 0);
    m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    const FrameId page = FrameCreate(m_parent, 0x80, 2, UiCharTypePageProc, nullptr, u"CharType");
    const FrameId cards = FrameGetChild(page, UI_CHAR_TYPE_CARDS);
    EXPECT_EQ(Selection(cards), -1);
    // A card whose kind has chapters explains nothing; these have none.
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_HIGHLIGHT, 1, 1);
    EXPECT_NE(FrameGetChild(page, UI_CHAR_TYPE_PVP_RESTRICT), 0u);
    s_notes.clear();
    FrameNotifyParent(FrameGetChild(page, UI_CHAR_TYPE_NEXT), CTL_NOTIFY_FIRST, 0, 0);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ((i32)(i64)s_notes[0][1], -1);
    // A double click on a card confirms at once, a single one does not.
    s_notes.clear();
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, 0, 1);
    EXPECT_TRUE(s_notes.empty());
    FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, 1, 1);
    EXPECT_EQ(s_notes.size(), 1u);
    FrameDestroy(m_parent);
}

TEST_F(PregameGolden, CardKeysSkipDisabledCardsAndWrap) {
    const FrameId cards = Cards({1, 0, 1, 1});
    const struct {
        u32 key;
        i32 selected;
    } steps[] = {
        {30, 0}, // right from nothing: the first card
        {30, 2}, // the disabled card is skipped
        {31, 3}, // down as right
        {30, 0}, // wraps
        {28, 3}, // left wraps back
        {29, 2}, // up as left
    };
    for (const auto &step : steps) {
        s_notes.clear();
        Key(cards, step.key);
        EXPECT_EQ(Selection(cards), step.selected) << step.key;
        ASSERT_EQ(s_notes.size(), 1u);
        EXPECT_EQ(s_notes[0], (std::vector<unsigned_ptr>{CARDSELECT_NOTIFY_SELECT, 0, (unsigned_ptr)step.selected}));
    }
    // Disabling the selected card selects the next enabled one after it.
    FrameSendMessage(cards, CARDSELECT_MSG_DISABLE_CARD, (void *)(unsigned_ptr)2, nullptr);
    EXPECT_EQ(Selection(cards), 3);
    FrameDestroy(m_parent);

    // Without an enabled card the keys do nothing.
    const FrameId none = Cards({0, 0});
    s_notes.clear();
    Key(none, 30);
    Key(none, 28);
    EXPECT_EQ(Selection(none), -1);
    EXPECT_TRUE(s_notes.empty());
    FrameDestroy(m_parent);
}

// A caption whose text arrives after the row has stopped moving stands on
// its card at once, where one that arrived before the row moved stands:
// no animation step follows to place it.
TEST_F(PregameGolden, ALateCaptionStandsWhereAnEarlyOneDoes) {
    const auto caption = [](FrameId cards) {
        UiCardSelectSetText text = {0, 0, 0, TextEncodeId(348)};
        FrameSendMessage(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
    };
    const auto picture = [this, &caption](bool late) {
        const FrameId cards = Cards({1, 1});
        if (!late)
            caption(cards);
        Frames(40, 50);
        if (late)
            caption(cards);
        SettleUntil([] { return IFrameTextPendingDecodes() == 0; });
        golden::Image shot;
        Frame(0, &shot);
        FrameDestroy(m_parent);
        return shot.argb;
    };
    const std::vector<u32> plain = [this] {
        Cards({1, 1});
        Frames(40, 50);
        golden::Image shot;
        Frame(0, &shot);
        FrameDestroy(m_parent);
        return shot.argb;
    }();
    const std::vector<u32> early = picture(false);
    EXPECT_TRUE(early != plain) << "the caption is drawn";
    EXPECT_TRUE(picture(true) == early) << "the late caption stands elsewhere";
}

TEST_F(PregameGolden, CardClicksAndTheFadeSound) {
    const struct {
        u32 enabled;
        u32 doubleClick;
        std::vector<unsigned_ptr> note;
        i32 selected;
    } rows[] = {
        {0, 0, {CARDSELECT_NOTIFY_DISABLED_CLICK, 0, 0}, -1},
        {1, 1, {CARDSELECT_NOTIFY_SELECT, 1, 0}, 0},
        {1, 0, {CARDSELECT_NOTIFY_SELECT, 0, 0}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "enabled " << row.enabled << " double " << row.doubleClick);
        const u32 before = Plays(175326);
        const FrameId cards = Cards({row.enabled});
        // The lone card stands up in the middle, its appear sound once.
        Frames(30, 100);
        EXPECT_EQ(Plays(175326), before + 1);
        u32 visible = 0;
        FrameSendMessage(cards, CARDSELECT_MSG_IS_CARD_VISIBLE, (void *)0, &visible);
        EXPECT_EQ(visible, 1u);
        s_notes.clear();
        ClickAt(0.5f, 0.5f, row.doubleClick != 0);
        EXPECT_EQ(CardNotes(), (std::vector<std::vector<unsigned_ptr>>{row.note}));
        EXPECT_EQ(Selection(cards), row.selected);
        // Flipping the cards up again plays the sound again.
        FrameSendMessage(cards, CARDSELECT_MSG_RESTART_FADE, nullptr, nullptr);
        Frames(10, 100);
        EXPECT_EQ(Plays(175326), before + 2);
        FrameDestroy(m_parent);
    }
}

// A click anywhere on a card chooses it: just inside each edge of the card
// as drawn (its rim, beside the picture) and in its middle; a second click
// of a double click is told as one; a click beside the cards chooses none.
TEST_F(PregameGolden, ACardIsChosenByAClickAnywhereOnIt) {
    const FrameId cards = Cards({1, 1, 1});
    Frames(30, 100);
    golden::Image picture;
    Frame(0, &picture);
    const auto drawn = [&picture](u32 x, u32 y) { return picture.argb[y * W + x] != 0xFF202830; };
    // The cards' runs along the middle row, and each one's height at its
    // middle.
    struct Box {
        u32 x0, x1, y0, y1;
    };
    std::vector<Box> boxes;
    for (u32 x = 0; x < W; ++x) {
        if (!drawn(x, H / 2))
            continue;
        Box box = {x, x, 0, 0};
        while (box.x1 + 1 < W && drawn(box.x1 + 1, H / 2))
            ++box.x1;
        x = box.x1;
        const u32 mid = (box.x0 + box.x1) / 2;
        box.y0 = box.y1 = H / 2;
        while (box.y0 > 0 && drawn(mid, box.y0 - 1))
            --box.y0;
        while (box.y1 + 1 < H && drawn(mid, box.y1 + 1))
            ++box.y1;
        boxes.push_back(box);
    }
    ASSERT_EQ(boxes.size(), 3u) << "three cards stand apart";
    const auto at = [](float x, float y) { return std::make_pair(x / W, 1 - y / H); };
    for (i32 card : {1, 0, 2}) {
        const Box &b = boxes[(u32)card];
        ASSERT_GT(b.x1 - b.x0, 20u);
        ASSERT_GT(b.y1 - b.y0, 20u);
        const float mx = (b.x0 + b.x1) / 2.0f, my = (b.y0 + b.y1) / 2.0f;
        const std::pair<float, float> points[] = {
            at(b.x0 + 1.5f, my), at(b.x1 - 1.0f, my), at(mx, b.y0 + 1.5f), at(mx, b.y1 - 1.0f), at(mx, my),
        };
        for (const auto &[u, v] : points) {
            SCOPED_TRACE(testing::Message() << "card " << card << " at " << u * W << ", " << (1 - v) * H);
            // Away first, so that every click chooses anew.
            FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)-1, nullptr);
            s_notes.clear();
            ClickAt(u, v, false);
            EXPECT_EQ(CardNotes(),
                      (std::vector<std::vector<unsigned_ptr>>{{CARDSELECT_NOTIFY_SELECT, 0, (unsigned_ptr)card}}));
            EXPECT_EQ(Selection(cards), card);
        }
        s_notes.clear();
        ClickAt(mx / W, 1 - my / H, true);
        EXPECT_EQ(CardNotes(),
                  (std::vector<std::vector<unsigned_ptr>>{{CARDSELECT_NOTIFY_SELECT, 1, (unsigned_ptr)card}}));
    }
    // Above the middle card, and between the first two.
    FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)1, nullptr);
    s_notes.clear();
    const Box &middle = boxes[1];
    ClickAt((middle.x0 + middle.x1) / 2.0f / W, 1 - (middle.y0 - 4.0f) / H, false);
    ClickAt((boxes[0].x1 + middle.x0) / 2.0f / W, 0.5f, false);
    EXPECT_TRUE(CardNotes().empty());
    EXPECT_EQ(Selection(cards), 1);
    FrameDestroy(m_parent);
}

} // namespace
