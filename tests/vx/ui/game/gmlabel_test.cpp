// Screen labels, cinematic effects, notify texts and the blurb box over the
// game view: the map-name label by kind of map, one label at a time, the
// labels' whole-second times; the letterbox's bars by screen shape, the
// cinematic's start and end as the server's messages drive the cinematic
// client, its skip button and count; notify lines in turn for their
// reading time; the blurb box's lines, sound and dismissal; and the
// pictures of the map-name label and of the demo's cinematic frame with
// its caption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/event/event.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/sound/soundplay.h"
#include "base/rtl/file.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/cinescript/cinescript_asm.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmcinematiceffects.h"
#include "vx/ui/game/gmblurb.h"
#include "vx/ui/game/gmlabel.h"
#include "vx/ui/game/gmnotifytext.h"
#include "vx/mission/missiondisplay.h"
#include "engine/frame/framedispatch.h"
#include "vx/ui/game/gmview.h"

namespace gmlabel_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
// The demo's map, an outpost.
constexpr u32 DEMO_MAP = 1;
// A text of the pack that is its first parameter alone.
constexpr u32 LITERAL_TEXT = 2729;

class LabelView : public ui_screen::ScreenFixture {
protected:
    LabelView() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
    }
    void TearDown() override {
        CinematicCliReset();
        if (m_view)
            FrameDestroy(m_view);
        m_view = 0;
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void Enter(u32 mapId, u32 mapKind) {
        if (m_view)
            FrameDestroy(m_view);
        MissionStateSetMap(mapId, mapKind);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    // Frames of `ms` each until `total` ms of the frame clock went by.
    void Run(u32 total, u32 ms = 50) {
        for (u32 t = 0; t < total; t += ms)
            Frame(ms);
    }
    FrameId Effects() const { return FrameGetChild(m_view, CONTROL_GMVIEW_LETTERBOX); }
    FrameId EffectsChild(i32 code) const { return FrameGetChild(Effects(), code); }
    // The bars' height on this screen (in the frame system's units).
    static float BarHeight() {
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        return GmCinematicBarHeight(screen.x, screen.y);
    }
    static float Opacity(FrameId f) { return f ? FrameGetOpacity(f) : -1.0f; }
    static FrameId Text(FrameId label, i32 code) { return FrameGetChild(label, code); }
    static u32 TextStyle(FrameId f) { return f ? FrameGetTextStyleIndex(f) : 0; }
    // The map of the table whose label shows as `displayType`.
    static u32 MapOfDisplayType(u32 displayType) {
        for (u32 map = 1; map < CONST_MAPS; ++map) {
            const ConstMissionClientData *row = ConstMissionGetClientData(map);
            if (row && map != GM_LABEL_MAP_UNNAMED && !row->guildHall &&
                GmApiGetMapDisplayType(map) == displayType)
                return map;
        }
        return 0;
    }
    // The script of an assembler text.
    static std::vector<u8> Assemble(const std::string &text) {
        std::string error;
        std::vector<u8> bytes = CineAsmBytes(text, &error);
        EXPECT_TRUE(error.empty()) << error;
        return bytes;
    }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_server.Receive(wire), 1u); }
    // The server plays a script of group 1: its transfer, start and group.
    void Play(const std::string &text) {
        const std::vector<u8> bytes = Assemble("group 1\n" + text);
        for (size_t at = 0; at < bytes.size(); at += CINE_SCRIPT_PIECE_BYTES) {
            const size_t n = bytes.size() - at < CINE_SCRIPT_PIECE_BYTES ? bytes.size() - at : CINE_SCRIPT_PIECE_BYTES;
            GameWire wire = GameWire().U16(262).U16((u32)n);
            for (size_t i = 0; i < n; ++i)
                wire.U8(bytes[at + i]);
            Receive(wire);
        }
        Receive(GameWire().U16(262).U16(0));
        Receive(GameWire().U16(261));
        Receive(GameWire().U16(258).U8(1));
    }
    // The game camera's frame of the cinematic: the script moves on.
    static u32 Advance(float seconds) {
        MathVec3 eye, at;
        float fov;
        u32 flags = 0;
        CinematicCliUpdate(seconds, &eye, &at, &fov, &flags);
        return flags;
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

// The map's name by kind of map and display type: an explorable map of
// display type 0 shows none, its outpost shows one with the outpost's
// sub-text; a type that always names itself does so in a game map too.
// The label waits three seconds before its text fades in.
TEST_F(LabelView, TheMapNameShowsByKindOfMapAndDisplayType) {
    const u32 plain = MapOfDisplayType(0), always = MapOfDisplayType(2);
    ASSERT_NE(plain, 0u);
    struct Case {
        const char *what;
        u32 map, kind;
        bool shown;
    } cases[] = {
        {"explorable map of display type 0", plain, MISSION_MAP_GAME, false},
        {"outpost of display type 0", plain, MISSION_MAP_OUTPOST, true},
        {"explorable map of display type 2", always, MISSION_MAP_GAME, true},
        {"the map that never names itself", GM_LABEL_MAP_UNNAMED, MISSION_MAP_OUTPOST, false},
        {"a map beyond the table", CONST_MAPS + 5, MISSION_MAP_OUTPOST, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.map)
            continue; // the table holds no such map
        Enter(c.map, c.kind);
        ASSERT_EQ(GmLabelTestCount(), c.shown ? 1u : 0u);
        if (!c.shown)
            continue;
        const FrameId label = GmLabelTestGet(0);
        EXPECT_EQ(FrameGetParent(label), m_view);
        EXPECT_EQ(TextStyle(Text(label, GM_LABEL_CHILD_SUB_TEXT)), GM_LABEL_SUB_TEXT_STYLE);
        Run(2900);
        EXPECT_EQ(Opacity(Text(label, GM_LABEL_CHILD_TEXT)), 0.0f) << "it waits three seconds";
        Run(1200);
        EXPECT_GT(Opacity(Text(label, GM_LABEL_CHILD_TEXT)), 0.0f);
    }
}

// A label's life: its text fades in over two seconds, the sub-text a second
// later, and after its seconds the whole label fades out over two seconds
// and goes. A label shown while another is up fades the old one out over
// one second; one label is listed at a time.
TEST_F(LabelView, ALabelFadesInStaysAndASecondFadesTheFirstOut) {
    Enter(MapOfDisplayType(0), MISSION_MAP_GAME);
    GmLabelShow(m_view, 0, {TextEncodeId(819), TextEncodeId(755), 1, 5.0f, 0xFF00FF00});
    ASSERT_EQ(GmLabelTestCount(), 1u);
    const FrameId first = GmLabelTestGet(0);
    EXPECT_EQ(TextStyle(Text(first, GM_LABEL_CHILD_SUB_TEXT)), GM_LABEL_SUB_TEXT_STYLE_EMPHASIS);
    Run(1000);
    const float text = Opacity(Text(first, GM_LABEL_CHILD_TEXT));
    EXPECT_GT(text, 0.3f);
    EXPECT_LT(text, 0.7f);
    EXPECT_LT(Opacity(Text(first, GM_LABEL_CHILD_SUB_TEXT)), 0.1f) << "a second behind";
    Run(1500);
    EXPECT_EQ(Opacity(Text(first, GM_LABEL_CHILD_TEXT)), 1.0f);
    EXPECT_EQ(Opacity(first), 1.0f);

    GmLabelShow(m_view, 0, {TextEncodeId(47340), nullptr, 1, 0, 0});
    ASSERT_EQ(GmLabelTestCount(), 1u);
    const FrameId second = GmLabelTestGet(0);
    EXPECT_NE(second, first);
    EXPECT_EQ(TextStyle(Text(second, GM_LABEL_CHILD_SUB_TEXT)), GM_LABEL_SUB_TEXT_STYLE) << "no sub-text to stress";
    Run(500);
    EXPECT_GT(Opacity(first), 0.3f);
    EXPECT_LT(Opacity(first), 0.7f);
    Run(600);
    EXPECT_FALSE(FrameIsValid(first)) << "gone after a second";
    // The second's default four seconds, then its two-second fade.
    Run(5000);
    EXPECT_TRUE(FrameIsValid(second));
    EXPECT_LT(Opacity(second), 1.0f);
    Run(1500);
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_EQ(GmLabelTestCount(), 0u);

    // Clearing fades every label out.
    GmLabelShow(m_view, 0, {TextEncodeId(819), nullptr, 0, 10.0f, 0});
    GmLabelClear();
    EXPECT_EQ(GmLabelTestCount(), 0u);
    Run(1100);
    EXPECT_EQ(FrameGetChild(m_view, 0), 0u);
}

// Times are kept in whole seconds: 2.6 rounds to 3, and a label made with
// that fade takes three seconds to bring its text in.
TEST_F(LabelView, FadeTimesRoundToWholeSeconds) {
    EXPECT_EQ(GmLabelPackTimes(6.0f, 2.6f), (6u << 16) | 3u);
    EXPECT_EQ(GmLabelPackTimes(2.4f, 0), 2u << 16);
    EXPECT_EQ(GmLabelPackTimes(1e9f, -1.0f), 0xFFFFu << 16);
    Enter(MapOfDisplayType(0), MISSION_MAP_GAME);
    const GmLabelRecord record = {TextEncodeId(819), nullptr, GM_LABEL_SUB_TEXT_STYLE, 0, 0, 10.0f, 2.6f};
    const FrameId label = FrameCreate(m_view, FRAME_STYLE_PARENT_RECT, 0, GmLabelProc, (void *)&record, nullptr);
    Run(2000);
    EXPECT_GT(Opacity(Text(label, GM_LABEL_CHILD_TEXT)), 0.6f);
    EXPECT_LT(Opacity(Text(label, GM_LABEL_CHILD_TEXT)), 0.75f) << "two of three seconds";
    Run(1200);
    EXPECT_EQ(Opacity(Text(label, GM_LABEL_CHILD_TEXT)), 1.0f);
    FrameDestroy(label);
    EXPECT_EQ(GmLabelTestCount(), 0u);
}

// The bars' height: the picture between them 1.85 times as wide as high,
// the two at least an eighth of the screen's height and at most half.
TEST(CinematicBars, HeightFollowsTheScreensShape) {
    const struct {
        float w, h, bar;
    } cases[] = {
        {1920, 1080, 67.5f},   // 42.2 raised to an eighth
        {1280, 1024, 166.05f}, // 332.1 halved
        {800, 1600, 400.0f},   // capped at half
    };
    for (const auto &c : cases)
        EXPECT_NEAR(GmCinematicBarHeight(c.w, c.h), c.bar, 0.01f) << c.w << " x " << c.h;
}

// A cinematic without statements (the server's 259) puts up the bars, the
// skip button and the black screen with its waiting title; its finish
// (256) takes them away with the title. The skip count shows only while
// someone has voted; the skip button can be pressed once.
TEST_F(LabelView, ACinematicWithoutStatementsWaitsOnBlackAndSkipsOnce) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    ASSERT_NE(Effects(), 0u);
    Receive(GameWire().U16(259).U8(0));
    Frame(0);
    const FrameId bottom = EffectsChild(GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM);
    const FrameId top = EffectsChild(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP);
    ASSERT_NE(bottom, 0u);
    ASSERT_NE(top, 0u);
    MathRect r;
    FrameGetFrameRect(&r, top);
    EXPECT_NEAR(r.y1 - r.y0, BarHeight(), 0.01f);
    EXPECT_NEAR(r.y1, (float)SCREEN_H, 0.01f);
    FrameGetFrameRect(&r, bottom);
    EXPECT_NEAR(r.y0, 0.0f, 0.01f);
    EXPECT_EQ(Opacity(EffectsChild(GM_CINEMATIC_CHILD_OVERLAY)), 1.0f) << "black at once";
    ASSERT_EQ(GmLabelTestCount(), 1u);
    EXPECT_EQ(FrameGetParent(GmLabelTestGet(0)), Effects()) << "the waiting title";
    const FrameId count = EffectsChild(GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT);
    ASSERT_NE(count, 0u);
    EXPECT_FALSE(FrameIsShown(count));

    // Votes: the count shows while nonzero.
    Receive(GameWire().U16(257).U8(2).U8(5));
    EXPECT_TRUE(FrameIsShown(count));
    Receive(GameWire().U16(257).U8(0).U8(5));
    EXPECT_FALSE(FrameIsShown(count));

    // The skip button: one click sends one request and disables it.
    const FrameId skip = EffectsChild(GM_CINEMATIC_CHILD_BUTTON_SKIP);
    ASSERT_NE(skip, 0u);
    Run(200);
    FrameGetFrameRect(&r, skip);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const MathVec2 at = {(r.x0 + r.x1) / 2 / screen.x, (r.y0 + r.y1) / 2 / screen.y};
    m_server.Sent();
    for (int i = 0; i < 2; ++i) {
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, at.x, at.y, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, at.x, at.y, 0);
        Frame(0);
    }
    EXPECT_EQ(m_server.Sent(), GameWire().U16(CINE_MSG_SKIP).bytes) << "one request";
    EXPECT_FALSE(FrameIsEnabled(skip));

    // The finish (at the camera's next frame): bars, button and count go, the black screen fades.
    Receive(GameWire().U16(256));
    Advance(0.1f);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT), 0u);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP), 0u);
    EXPECT_EQ(GmLabelTestCount(), 0u) << "the waiting title went with it";
    Run(600);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_OVERLAY), 0u);
}

// A script that plays (a resumed cinematic) shows the bars and the skip
// button without the black screen; its title card stays when it ends, and
// a second start keeps one skip button. Its caption sits in the lower bar
// and goes after its seconds. Skip votes without a cinematic change
// nothing.
TEST_F(LabelView, AScriptShowsBarsWithoutBlackAndItsEndKeepsTheTitle) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    Receive(GameWire().U16(257).U8(1).U8(3));
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT), 0u);
    Play("@0 Caption \"Dusk over the lake\" 2\n@0 TitleCard \"Title\" \"Sub\" 8000\n@20000 Hold 1\n");
    Advance(0.1f);
    Frame(0);
    EXPECT_NE(EffectsChild(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP), 0u);
    EXPECT_NE(EffectsChild(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_OVERLAY), 0u) << "no black screen";
    const FrameId caption = EffectsChild(GM_CINEMATIC_CHILD_CAPTION);
    ASSERT_NE(caption, 0u);
    MathRect r;
    FrameGetFrameRect(&r, caption);
    EXPECT_LT(r.y1, BarHeight() + 0.01f) << "in the lower bar";
    ASSERT_EQ(GmLabelTestCount(), 1u);
    const FrameId title = GmLabelTestGet(0);

    // A second start while the first shows.
    CineUiStart again = {1};
    FrameBroadcast(UI_MSG_CINEMATIC_START, &again, nullptr);
    u32 buttons = 0;
    for (FrameId c = FrameGetRelative(Effects(), FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(Effects(), FRAME_RELATION_NEXT_SIBLING, c))
        buttons += FrameGetControlCode(c) == GM_CINEMATIC_CHILD_BUTTON_SKIP;
    EXPECT_EQ(buttons, 1u);
    // Bars off without bars does nothing; on again makes one pair.
    CineUiBars off = {0}, on = {1};
    FrameBroadcast(UI_MSG_CINEMATIC_BARS, &off, nullptr);
    FrameBroadcast(UI_MSG_CINEMATIC_BARS, &off, nullptr);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP), 0u);
    FrameBroadcast(UI_MSG_CINEMATIC_BARS, &on, nullptr);
    EXPECT_NE(EffectsChild(GM_CINEMATIC_CHILD_IMAGE_BAR_TOP), 0u);

    Run(2100);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_CAPTION), 0u) << "two seconds";
    Receive(GameWire().U16(256));
    Advance(0.1f);
    EXPECT_EQ(EffectsChild(GM_CINEMATIC_CHILD_BUTTON_SKIP), 0u);
    EXPECT_TRUE(FrameIsValid(title)) << "the title card stays";
}

// Notify texts wait in the "NotifyText" queue and show one at a time: a
// line of 10 characters (1.75 s to read) stays the minimum 4 seconds, one
// of 60 characters 1 + 0.075 x 60 + 1 = 6.5 seconds. An empty text is
// dropped; at most 64 lines wait, the oldest going first.
TEST_F(LabelView, NotifyTextsShowInTurnForTheirReadingTime) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    const FrameId queue = FrameGetChild(m_view, CONTROL_GMVIEW_NOTIFY_TEXT);
    ASSERT_NE(queue, 0u);
    const auto notify = [](const std::u16string &line) {
        FrameBroadcast(UI_MSG_NOTIFY_TEXT, (void *)TextEncodeIdParams(LITERAL_TEXT, TEXT_PARAM_STR1, line.c_str(), 0),
                       nullptr);
    };
    FrameBroadcast(UI_MSG_NOTIFY_TEXT, (void *)u"", nullptr);
    EXPECT_EQ(FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0), 0u) << "an empty text";
    notify(std::u16string(10, u'a'));
    notify(std::u16string(60, u'b'));
    const FrameId first = FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0);
    const FrameId second = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, first);
    ASSERT_NE(second, 0u);
    const auto decoded = [](FrameId line) {
        CArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(line, GM_NOTIFY_TEXT_CHILD_TEXT), &text);
        return text.Count() > 1;
    };
    SettleUntil([&] { return decoded(first) && decoded(second); });
    EXPECT_TRUE(FrameIsShown(first));
    EXPECT_FALSE(FrameIsShown(second));
    Run(3900);
    EXPECT_EQ(Opacity(first), 1.0f);
    EXPECT_FALSE(FrameIsShown(second));
    Run(200);
    EXPECT_LT(Opacity(first), 1.0f) << "four seconds";
    EXPECT_TRUE(FrameIsShown(second));
    Run(1000);
    EXPECT_FALSE(FrameIsValid(first));
    Run(5300);
    EXPECT_EQ(Opacity(second), 1.0f);
    Run(300);
    EXPECT_LT(Opacity(second), 1.0f) << "six and a half seconds";

    // A flood: the oldest waiting lines go.
    for (u32 i = 0; i < GM_NOTIFY_TEXT_WAITING_MAX + 6; ++i)
        notify(u"line " + std::u16string(1, (char16_t)(u'A' + i % 26)));
    u32 waiting = 0;
    for (FrameId c = FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, c))
        waiting += !FrameIsShown(c);
    EXPECT_EQ(waiting, GM_NOTIFY_TEXT_WAITING_MAX);
}

// The blurb box, the "Blurb" queue's one item, fed by the server's blurb
// lines (186 {text, flags}) and their clearing (187).
class BlurbBox : public LabelView {
protected:
    void SetUp() override {
        LabelView::SetUp();
        s_sounds = 0;
        SoundTestObservePlays(Heard);
    }
    void TearDown() override {
        SoundTestObservePlays(nullptr);
        LabelView::TearDown();
    }
    void Line(const std::u16string &text, u32 flags) {
        const std::u16string coded(TextEncodeIdParams(LITERAL_TEXT, TEXT_PARAM_STR1, text.c_str(), 0));
        Receive(GameWire().U16(186).Text(coded).U32(flags));
    }
    FrameId Box() const {
        return FrameGetRelative(FrameGetChild(m_view, CONTROL_GMVIEW_BLURB), FRAME_RELATION_FIRST_CHILD, 0);
    }
    u32 Lines() const {
        u32 n = 0;
        const FrameId list = FrameGetChild(Box(), GM_BLURB_CHILD_LIST);
        for (FrameId c = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, c))
            ++n;
        return n;
    }
    static void Heard(const char16_t *fileName, const SoundInfo &) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(GM_BLURB_SOUND_FILE, name);
        s_sounds += std::u16string(fileName) == name;
    }
    static inline u32 s_sounds;
};

// A line with flag 0x2 clears the box's earlier lines; after the server
// clears the blurb, the next line starts a new list too. The first line
// shows its bullet only once there is a second.
TEST_F(BlurbBox, ANewBlurbClearsTheEarlierLines) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    ASSERT_NE(Box(), 0u);
    EXPECT_FALSE(FrameIsShown(Box())) << "no lines yet";
    Line(u"First", 0);
    Line(u"Second", 0);
    EXPECT_EQ(Lines(), 2u);
    EXPECT_TRUE(FrameIsShown(Box()));
    const FrameId list = FrameGetChild(Box(), GM_BLURB_CHILD_LIST);
    const FrameId first = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(first, GM_BLURB_LINE_CHILD_BULLET)));
    Line(u"Fresh", GM_BLURB_LINE_NEW_BLURB);
    EXPECT_EQ(Lines(), 1u);
    const FrameId fresh = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(fresh, GM_BLURB_LINE_CHILD_BULLET))) << "a single line";
    Line(u"Heading", GM_BLURB_LINE_HEADING);
    EXPECT_EQ(Lines(), 2u);
    Receive(GameWire().U16(187));
    Line(u"After", 0);
    EXPECT_EQ(Lines(), 1u);
    // A line without text changes nothing.
    Receive(GameWire().U16(186).Text(u"").U32(0));
    EXPECT_EQ(Lines(), 1u);
    // The box holds 64 lines at most.
    for (u32 i = 0; i < GM_BLURB_LINES_MAX + 3; ++i)
        Line(u"More", 0);
    EXPECT_EQ(Lines(), GM_BLURB_LINES_MAX);
}

// The box shows for 21 seconds and fades over one; one that has to wait
// for another queue's item plays its sound only when it finally shows.
TEST_F(BlurbBox, AWaitingBoxPlaysItsSoundWhenItShows) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    Line(u"At once", 0);
    EXPECT_EQ(s_sounds, 1u) << "shown at once, with its sound";
    Run(20900);
    EXPECT_EQ(Opacity(Box()), 1.0f);
    Run(1200);
    EXPECT_FALSE(FrameIsShown(Box())) << "21 seconds and the fade";

    // A notify line shows first; the blurb waits for it.
    FrameBroadcast(UI_MSG_NOTIFY_TEXT,
                   (void *)TextEncodeIdParams(LITERAL_TEXT, TEXT_PARAM_STR1, u"A notice first", 0), nullptr);
    const FrameId notice =
        FrameGetRelative(FrameGetChild(m_view, CONTROL_GMVIEW_NOTIFY_TEXT), FRAME_RELATION_FIRST_CHILD, 0);
    SettleUntil([&] {
        CArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(notice, GM_NOTIFY_TEXT_CHILD_TEXT), &text);
        return text.Count() > 1;
    });
    Line(u"Later", GM_BLURB_LINE_NEW_BLURB);
    EXPECT_FALSE(FrameIsShown(Box()));
    EXPECT_EQ(s_sounds, 1u) << "not yet";
    Run(5000);
    EXPECT_TRUE(FrameIsShown(Box()));
    EXPECT_EQ(s_sounds, 2u) << "when it shows";
}

// A double click dismisses the box at once.
TEST_F(BlurbBox, ADoubleClickDismissesTheBox) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    Line(u"Click me away", 0);
    Run(1500);
    ASSERT_EQ(Opacity(Box()), 1.0f);
    MathRect r;
    FrameGetFrameRect(&r, Box());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float u = (r.x0 + r.x1) / 2 / screen.x, v = (r.y0 + r.y1) / 2 / screen.y;
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
    EXPECT_EQ(Opacity(Box()), 1.0f) << "a single click leaves it";
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1, EVENT_MOUSE_FLAG_DOUBLE_CLICK);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
    Frame(0);
    EXPECT_FALSE(FrameIsShown(Box()));
}

// The demo's map-name label in the game view, and one frame of its closing
// cinematic: the bars, the skip button and the caption in the lower bar.
class LabelGolden : public LabelView {};

TEST_F(LabelGolden, TheMapNameAndTheCinematicsFrame) {
    Enter(DEMO_MAP, MISSION_MAP_OUTPOST);
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.5f, 0.5f, 0);
    Run(6000, 100);
    SettleUntil([] { return true; });
    FrameUntilTexturesArrive();
    golden::Image picture;
    Frame(0, &picture);
    // The label and a margin round it (the HUD's bars below it draw a step
    // apart after some earlier tests in the process).
    ASSERT_NE(GmLabelTestCount(), 0u);
    MathRect r;
    FrameGetFrameRect(&r, FrameGetChild(GmLabelTestGet(0), GM_LABEL_CHILD_TEXT));
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float sy = (float)picture.height / screen.y;
    const u32 top = (u32)((screen.y - (r.y1 + 12)) * sy), bottom = (u32)((screen.y - (r.y0 - 40)) * sy);
    ASSERT_LT(bottom, picture.height);
    // A hundred and twenty pixels either side of its middle, clear of the
    // HUD's boxes beside it.
    const u32 middle = (u32)((r.x0 + r.x1) / 2 * (float)picture.width / screen.x);
    ASSERT_GT(middle, 120u);
    golden::Image band;
    band.width = 240;
    band.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = middle - 120; x < middle + 120; ++x)
            band.argb.push_back(picture.argb[y * picture.width + x]);
    EXPECT_TRUE(golden::Match("map_name_label", band));

    // The label gone, the cinematic's caption up.
    Run(3000, 100);
    Play("@0 Caption \"Dusk over the lake\" 4\n@20000 Hold 1\n");
    Advance(0.1f);
    Run(1000, 100);
    SettleUntil([] { return true; });
    FrameUntilTexturesArrive();
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("cinematic_letterbox", picture));
}

} // namespace gmlabel_test
