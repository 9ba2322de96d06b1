// The appearance page and its pickers over a creation context with six
// hair styles and four faces: the grid keys wrap as the grid's columns
// say, the previews are filled one per 1/32 second on the frame timers
// (another property starts the filling again, the picker's own does not),
// the mouse decides which picker is active and takes the keys, a click on
// a preview chooses it, and the page stacks its pickers by their rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositedata.h"
#include "vx/ui/game/charcreate/charcreateappearance.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/gmdoll.h"

namespace charcreate_appearance_test {

constexpr u32 HAIR_STYLES = 6, FACES = 4;
// Composite types of the sex-0 faces and hair styles.
constexpr u32 FACE_TYPE = 11, HAIR_TYPE = 13;

class AppearancePickers : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        LoadComposites();
        m_context = CrContextCreate(5);
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
        CrContextOnProfessionConfirmed(m_context, 1);
        CrContextSetSex(m_context, 0);
        CrContextSetState(m_context, CR_STATE_APPEARANCE);
        m_server.Sent();
    }
    void TearDown() override {
        if (m_page)
            FrameDestroy(m_page);
        CreationFixture::TearDown();
    }

    // Race 0, profession 1: six hair styles and four faces of sex 0.
    static void LoadComposites() {
        CwData data;
        data.raceCount = 1;
        u32 id = 1;
        for (auto [type, count] : {std::pair{FACE_TYPE, FACES}, std::pair{HAIR_TYPE, HAIR_STYLES}}) {
            CwList list{0, 1, type, {}};
            for (u32 n = 0; n < count; ++n) {
                CwRecord record;
                record.flags = CwFlags(type, 1);
                record.files[0] = 500 + id;
                CwSetRecord(&data, id, record);
                list.ids.push_back((uint16_t)id++);
            }
            data.lists.push_back(list);
        }
        const std::vector<uint8_t> bytes = CwWrite(data);
        ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()));
    }

    void CreatePage() {
        m_page = FrameCreate(0, 0, 1, CrAppearancePageProc, m_context, u"Appearance");
        ASSERT_NE(m_page, 0u);
        FrameSetRect(m_page, {0, 0}, {1024, 768});
        Tick(0);
    }
    void AfterContext() override { CompositeDataClear(); }
    FrameId Pick(i32 code) const { return FrameGetChild(m_page, code); }
    static FrameId Preview(FrameId pick, u32 choice) {
        return FrameGetChild(pick, CR_APPEARANCE_PICK_CHILD_PREVIEW + (i32)choice);
    }
    // One drawn frame after `seconds`: timers, layout, fades.
    static void Tick(float seconds) {
        if (seconds > 0)
            IFrameAdvanceTimers(seconds);
        IFrameLayoutPass();
        FrameContentUpdate(seconds);
        IFrameLayoutPass();
    }
    static void Press(u32 key) {
        EventKey ev = {key, 0, 0};
        int stop = 0;
        EventHdr down = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&down, &ev);
        EventHdr up = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&up, &ev);
    }
    // The mouse moves onto the frame's middle (frame rectangles have y
    // upward, as the mouse events).
    static MathVec2 Middle(FrameId frame) {
        MathRect rect = {};
        FrameGetFrameRect(&rect, frame);
        MathVec2 screen = {};
        FrameGetScreenSize(&screen);
        return {(rect.x0 + rect.x1) / 2 / screen.x, (rect.y0 + rect.y1) / 2 / screen.y};
    }
    static void Hover(FrameId frame) {
        const MathVec2 at = Middle(frame);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
    }
    // The buttons held are noted as the event loop notes them before the
    // frames hear the press: the preview's doll asks for the relative mouse
    // on a press.
    static void Click(FrameId frame) {
        const MathVec2 at = Middle(frame);
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, at.x, at.y, 0);
        for (auto [id, buttons] : {std::pair{EVENT_MOUSE_DOWN, 1u}, std::pair{EVENT_MOUSE_UP, 0u}}) {
            const EventMouse evt = {0, 0, at.x, at.y, buttons, 0};
            EventNoteInput(id, &evt);
            FrameTestRaiseMouse(id, 0, at.x, at.y, buttons);
        }
    }
    u32 Choice(u32 property) const {
        return CrValueToChoice(property, 0, 0, 1, CrContextGetAppearance(m_context, property));
    }
    static MathVec2 Pos(FrameId frame) {
        MathVec2 pos = {}, size = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(frame, &pos, &size, &parent, &anchor);
        return pos;
    }
    static MathVec2 Size(FrameId frame) {
        MathVec2 pos = {}, size = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(frame, &pos, &size, &parent, &anchor);
        return size;
    }
    // The appearance word each hair style preview's doll holds, in hex;
    // "-" for a preview not filled yet.
    static std::vector<std::string> Words(FrameId pick) {
        std::vector<std::string> out;
        for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i) {
            GmDollState state = {};
            EXPECT_TRUE(IGmDollGetState(Preview(pick, i), &state)) << i;
            char text[16];
            std::snprintf(text, sizeof(text), "%x", state.appearance);
            out.push_back(state.appearance ? text : "-");
        }
        return out;
    }
    // The word a hair style preview shows: the current word with the
    // style and every height bit set.
    std::string HairWord(u32 choice) const {
        u32 word = CrContextGetAppearanceWord(m_context);
        word = (word & ~CharDataAppearancePack(CR_APPEARANCE_HAIR_STYLE, (u32)-1)) |
               CharDataAppearancePack(CR_APPEARANCE_HAIR_STYLE,
                                      CrChoiceToValue(CR_APPEARANCE_HAIR_STYLE, 0, 0, 1, choice)) |
               CharDataAppearancePack(CR_APPEARANCE_HEIGHT, (u32)-1);
        char text[16];
        std::snprintf(text, sizeof(text), "%x", word);
        return text;
    }
    // The expected words: the first `filled` styles, then `rest` for the
    // other styles, and nothing past the styles.
    std::vector<std::string> Expect(u32 filled, const std::vector<std::string> &rest = {}) const {
        std::vector<std::string> out;
        for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i)
            out.push_back(i < filled ? HairWord(i) : i < HAIR_STYLES && i < rest.size() ? rest[i] : "-");
        return out;
    }

    FrameId m_page = 0;
};

// The grid keys through the frame system's key routing to the active
// (hair style) picker; six styles make a full row and a row of two.
TEST_F(AppearancePickers, GridKeysWrapByColumns) {
    CreatePage();
    ASSERT_EQ(CrChoiceCount(CR_APPEARANCE_HAIR_STYLE, 0, 0, 1), HAIR_STYLES);
    const struct {
        u32 from, key, to;
    } rows[] = {
        {5, CR_APPEARANCE_KEY_FOUR_ON, 1},   // past the end: the first row's cell of the column
        {1, CR_APPEARANCE_KEY_FOUR_ON, 5},   //
        {2, CR_APPEARANCE_KEY_FOUR_ON, 2},   // the column has one cell
        {1, CR_APPEARANCE_KEY_FOUR_BACK, 5}, // below the first row: the last row
        {3, CR_APPEARANCE_KEY_FOUR_BACK, 3}, // its last-row cell is empty
        {5, CR_APPEARANCE_KEY_FOUR_BACK, 1},
        {0, CR_APPEARANCE_KEY_BACK, 5},
        {5, CR_APPEARANCE_KEY_ON, 0},
        {2, CR_APPEARANCE_KEY_ON, 3},
        {3, CR_APPEARANCE_KEY_BACK, 2},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "from " << r.from << " key " << r.key);
        CrContextSetAppearance(m_context, CR_APPEARANCE_HAIR_STYLE, r.from);
        Press(r.key);
        EXPECT_EQ(Choice(CR_APPEARANCE_HAIR_STYLE), r.to);
    }
    // A full grid of sixteen and a single choice.
    EXPECT_EQ(CrAppearancePickMove(CR_APPEARANCE_KEY_FOUR_BACK, 2, 16), 14u);
    EXPECT_EQ(CrAppearancePickMove(CR_APPEARANCE_KEY_FOUR_ON, 14, 16), 2u);
    for (u32 key = CR_APPEARANCE_KEY_FOUR_ON; key <= CR_APPEARANCE_KEY_FOUR_BACK; ++key)
        EXPECT_EQ(CrAppearancePickMove(key, 0, 1), 0u) << key;
}

// The mouse entering a picker makes it the active one: its previews show,
// its background lights, and the keys move its property; the others dim.
TEST_F(AppearancePickers, TheHoveredPickerIsActiveAndTakesTheKeys) {
    CreatePage();
    const FrameId hair = Pick(CR_APPEARANCE_PICK_HAIR_STYLE), face = Pick(CR_APPEARANCE_PICK_FACE);
    ASSERT_NE(hair, 0u);
    ASSERT_NE(face, 0u);
    Tick(0.6f);
    for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i)
        EXPECT_EQ(FrameIsShown(Preview(hair, i)), i < HAIR_STYLES) << i;
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(hair, CR_APPEARANCE_PICK_CHILD_BACKGROUND)), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(face, CR_APPEARANCE_PICK_CHILD_BACKGROUND)),
                    CR_APPEARANCE_DIM_OPACITY);
    EXPECT_FALSE(FrameIsShown(Preview(face, 0)));

    CrContextSetAppearance(m_context, CR_APPEARANCE_FACE, 0);
    Hover(FrameGetChild(face, CR_APPEARANCE_PICK_CHILD_BACKGROUND));
    Tick(0.6f);
    for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i)
        EXPECT_EQ(FrameIsShown(Preview(face, i)), i < FACES) << i;
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(face, CR_APPEARANCE_PICK_CHILD_BACKGROUND)), 1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(hair, CR_APPEARANCE_PICK_CHILD_BACKGROUND)),
                    CR_APPEARANCE_DIM_OPACITY);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Preview(hair, 0)), 0.0f);

    const u32 hairBefore = Choice(CR_APPEARANCE_HAIR_STYLE);
    Press(CR_APPEARANCE_KEY_BACK);
    EXPECT_EQ(Choice(CR_APPEARANCE_FACE), FACES - 1);
    EXPECT_EQ(Choice(CR_APPEARANCE_HAIR_STYLE), hairBefore) << "the dimmed picker ignores the keys";
}

// A click on a preview chooses it; the selection covers its cell and the
// chosen preview stands above the others.
TEST_F(AppearancePickers, AClickedPreviewIsChosenAndFramed) {
    CreatePage();
    const FrameId hair = Pick(CR_APPEARANCE_PICK_HAIR_STYLE);
    Tick(0.6f);
    Click(Preview(hair, 4));
    EXPECT_EQ(Choice(CR_APPEARANCE_HAIR_STYLE), 4u);
    Tick(0);
    const MathVec2 cell = Pos(Preview(hair, 4));
    const float height = CrAppearancePickHeight(HAIR_STYLES);
    EXPECT_FLOAT_EQ(cell.x, CR_APPEARANCE_PICK_LEFT);
    EXPECT_FLOAT_EQ(cell.y, height - 2 * CR_APPEARANCE_PICK_CELL - CR_APPEARANCE_PICK_BOTTOM);
    const FrameId selection = FrameGetChild(hair, CR_APPEARANCE_PICK_CHILD_SELECTION);
    EXPECT_NEAR(Pos(selection).x, cell.x - CR_APPEARANCE_SELECTION_LEFT, 1e-4);
    EXPECT_NEAR(Pos(selection).y, cell.y - CR_APPEARANCE_SELECTION_TOP, 1e-4);
    EXPECT_FLOAT_EQ(Size(selection).x, CR_APPEARANCE_SELECTION_SIZE);
    EXPECT_EQ(IFrameGetLayer(IFrameFromId(Preview(hair, 4))), CR_APPEARANCE_PREVIEW_LAYER_RAISED);
    EXPECT_EQ(IFrameGetLayer(IFrameFromId(Preview(hair, 3))), CR_APPEARANCE_PREVIEW_LAYER);
}

// Two columns 20 units from the edges, hanging 36 below the top edge (frames
// count y upward from the bottom); a picker is as tall as its rows, and 40
// units stand between the two of a column.
TEST_F(AppearancePickers, PageStacksPickersByTheirRows) {
    CreatePage();
    const float hairHeight = CrAppearancePickHeight(HAIR_STYLES);
    EXPECT_FLOAT_EQ(hairHeight, 2 * CR_APPEARANCE_PICK_CELL + CR_APPEARANCE_PICK_TOP_EXTRA);
    const float right = 1024 - 20 - CR_APPEARANCE_PICK_WIDTH, top = 768 - 36;
    const struct {
        i32 code;
        float x, top;
    } rows[] = {
        {CR_APPEARANCE_PICK_HAIR_STYLE, 20, top},
        {CR_APPEARANCE_PICK_HAIR_COLOR, 20, top - hairHeight - 40},
        {CR_APPEARANCE_PICK_FACE, right, top},
        {CR_APPEARANCE_PICK_SKIN_COLOR, right, top - CrAppearancePickHeight(FACES) - 40},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_FLOAT_EQ(Pos(Pick(r.code)).x, r.x);
        EXPECT_FLOAT_EQ(Pos(Pick(r.code)).y + Size(Pick(r.code)).y, r.top);
    }
    EXPECT_FLOAT_EQ(Size(Pick(CR_APPEARANCE_PICK_HAIR_STYLE)).y, hairHeight);
    EXPECT_FLOAT_EQ(Size(Pick(CR_APPEARANCE_PICK_FACE)).y, CrAppearancePickHeight(FACES));
}

// One preview per 1/32 second from the first choice up; a face change
// starts again from the first, a hair style or height change does not.
TEST_F(AppearancePickers, PreviewsFillOnePerTickAndRestartOnOtherProperties) {
    const CrAppearancePickCreate create = {m_context, CR_APPEARANCE_HAIR_STYLE, 5};
    m_page = FrameCreate(0, 0, 1, CrAppearancePickProc, (void *)&create, u"HairStyle");
    ASSERT_NE(m_page, 0u);
    EXPECT_EQ(Words(m_page), Expect(0)) << "nothing is built at creation";
    Tick(CR_APPEARANCE_FILL_SECONDS);
    EXPECT_EQ(Words(m_page), Expect(1));
    Tick(CR_APPEARANCE_FILL_SECONDS);
    Tick(CR_APPEARANCE_FILL_SECONDS);
    EXPECT_EQ(Words(m_page), Expect(3));

    // The picker's own property and the height leave every preview's word
    // as it is: the filling goes on.
    CrContextSetAppearance(m_context, CR_APPEARANCE_HAIR_STYLE, 3);
    CrContextSetAppearance(m_context, CR_APPEARANCE_HEIGHT, (u32)-2);
    Tick(CR_APPEARANCE_FILL_SECONDS);
    EXPECT_EQ(Words(m_page), Expect(4));

    const std::vector<std::string> oldFace = Words(m_page);
    CrContextSetAppearance(m_context, CR_APPEARANCE_FACE, 2);
    ASSERT_NE(HairWord(0), oldFace[0]);
    Tick(CR_APPEARANCE_FILL_SECONDS);
    EXPECT_EQ(Words(m_page), Expect(1, oldFace)) << "from the first again with the new face";
    for (int tick = 0; tick < 10; ++tick)
        Tick(CR_APPEARANCE_FILL_SECONDS);
    EXPECT_EQ(Words(m_page), Expect(HAIR_STYLES)) << "every style, and no further";
}

} // namespace charcreate_appearance_test
