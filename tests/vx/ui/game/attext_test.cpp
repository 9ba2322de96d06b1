// Texts over agents without a game view: the avoid pass on placed
// rectangles, the edge clamps and projection bounds, the child codes, the
// floaters' lifetimes and curves, the number glyphs, the speech bubble's
// text and times, and the names' fade.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "vx/ui/game/atbase.h"
#include "vx/ui/game/atfloat.h"
#include "vx/ui/game/atmonolog.h"
#include "vx/ui/game/atname.h"

namespace {

// Checks the on-screen texts by building them directly and comparing the rectangles, opacities,
// times and strings they hold with hand-computed values. The avoid tests feed fixed anchors
// through AtAvoidUpdate and read back the moved rectangles and the sorted list. The floater tests
// drive Tick by hand in fixed steps, and the bubble tests hand decoded text straight to OnDecoded.
// Several tests share module state such as the text lists, the floater list and the chat filter,
// so each of those has to leave it empty or reset for the next one.
constexpr float VIEW_WIDTH = 640;

// An avoiding text whose projection the test sets: shown at `anchor` with
// `size`, or off screen.
class PlacedText : public AtAvoid {
public:
    PlacedText(const MathVec2 &anchor, const MathVec2 &size) : AtAvoid(1, 0), m_at(anchor), m_size(size) {}
    // Stands in for the camera: a test flips m_visible or picks m_at, and the next AtAvoidUpdate
    // sees the result. The return value tells whether the text has a rectangle this frame.
    bool UpdatePlacement() override {
        // Reported before the early return, so that a text going off screen still gets
        // AT_FLAG_HIDDEN and one coming back loses it.
        SetProjected(m_visible, {0, 0});
        if (!m_visible)
            return false;
        m_anchor = m_at;
        // The rectangle is centred on the anchor: {100, 100} with a size of 60 x 20 gives x 70 to
        // 130 and y 90 to 110. Offset 0 leaves any upward move to the avoid pass.
        Place(m_size, 0, VIEW_WIDTH);
        return true;
    }
    MathVec2 m_at;
    MathVec2 m_size;
    bool m_visible = true;
};

// Brackets each test with AtInit and AtShutdown. Texts made by Add are raw pointers that the tests
// mostly leave alone, so the zero count after AtShutdown shows that none stays registered for the
// next test.
class AtAvoidTest : public testing::Test {
protected:
    void SetUp() override { AtInit(); }
    void TearDown() override {
        AtShutdown();
        EXPECT_EQ(AtAvoidGetCount(), 0u);
    }
    PlacedText *Add(MathVec2 anchor, MathVec2 size = {60, 20}) { return new PlacedText(anchor, size); }
    // Walks the links from the head, giving the order the avoid pass keeps; comparing pointers
    // then checks membership and order at once.
    std::vector<AtAvoid *> Sorted() {
        std::vector<AtAvoid *> out;
        for (AtAvoid *t = AtAvoidGetSorted(); t; t = t->m_sortNext)
            out.push_back(t);
        return out;
    }
};

TEST_F(AtAvoidTest, TextsAtOnePointStackInTheOrderTheyWereMade) {
    // All three rectangles overlap at the start: the first two span y 90 to 110, the third y 95 to
    // 105. Heights on screen grow upwards, so "up" means a larger y.
    PlacedText *first = Add({100, 100}, {60, 20});
    PlacedText *second = Add({100, 100}, {60, 20});
    PlacedText *third = Add({100, 100}, {40, 10});
    for (int frame = 0; frame < 2; ++frame) {
        // Every frame starts again from the projection: the same result.
        AtAvoidUpdate();
        EXPECT_FLOAT_EQ(first->m_rect.y0, 90) << "the first keeps its place";
        EXPECT_FLOAT_EQ(second->m_rect.y0, 110) << "moved up by exactly the first one's height";
        // The position has to follow the rectangle: were only the rectangle moved, the text would
        // be drawn where it was before the pass.
        EXPECT_FLOAT_EQ(second->m_position.y, 110);
        EXPECT_FLOAT_EQ(second->m_rect.x0, 70) << "never sideways";
        // The third clears the second where that one ended up, 110 + 20 = 130, not where it was
        // projected.
        EXPECT_FLOAT_EQ(third->m_rect.y0, 130) << "above both";
        // Equal anchor heights keep the order of creation, which is what stops texts at one point
        // from swapping places between frames.
        EXPECT_EQ(Sorted(), (std::vector<AtAvoid *>{first, second, third}));
    }
}

TEST_F(AtAvoidTest, ALowerTextStaysAndOnlyOverlappingOnesMove) {
    // Made first but anchored higher, so height must win over creation order. It spans y 105 to
    // 125 and the low one y 90 to 110; they share 5 units of height, and the push goes to 110.
    PlacedText *high = Add({100, 115});
    PlacedText *low = Add({110, 100});
    PlacedText *aside = Add({300, 100});
    AtAvoidUpdate();
    EXPECT_EQ(Sorted().front(), low) << "sorted by height on screen";
    EXPECT_FLOAT_EQ(low->m_rect.y0, 90);
    EXPECT_FLOAT_EQ(high->m_rect.y0, 110) << "pushed up to the lower one's top";
    EXPECT_FLOAT_EQ(aside->m_rect.y0, 90) << "no overlap, no move";

    // A chain: a text pushed into a third one moves above that one too.
    PlacedText *top = Add({100, 135});
    AtAvoidUpdate();
    // Projected at y 125 to 145, it would only touch the high text's projected top of 125. It
    // overlaps because that text now ends at 110 + 20 = 130, so the pass must compare with
    // rectangles already moved.
    EXPECT_FLOAT_EQ(top->m_rect.y0, 130);
}

TEST_F(AtAvoidTest, AHiddenTextLeavesTheSortedListAndComesBackInPlace) {
    PlacedText *first = Add({100, 100});
    PlacedText *second = Add({100, 100});
    AtAvoidUpdate();
    ASSERT_FLOAT_EQ(second->m_rect.y0, 110);

    first->m_visible = false; // its agent walked behind the camera
    AtAvoidUpdate();
    EXPECT_TRUE(first->m_flags & AT_FLAG_HIDDEN);
    // A hidden text must leave the sorted list, or its old rectangle would go on pushing the
    // second one up.
    EXPECT_EQ(Sorted(), (std::vector<AtAvoid *>{second}));
    EXPECT_FLOAT_EQ(second->m_rect.y0, 90) << "nothing below it any more";

    first->m_visible = true;
    AtAvoidUpdate();
    EXPECT_FALSE(first->m_flags & AT_FLAG_HIDDEN);
    // Back in front of the second, although it rejoined the list later: at equal heights the order
    // of creation decides, not the order of return.
    EXPECT_EQ(Sorted(), (std::vector<AtAvoid *>{first, second}));
    EXPECT_FLOAT_EQ(first->m_rect.y0, 90);
    EXPECT_FLOAT_EQ(second->m_rect.y0, 110);

    // A text destroyed between frames leaves both lists.
    delete first;
    AtAvoidUpdate();
    EXPECT_EQ(Sorted(), (std::vector<AtAvoid *>{second}));
    EXPECT_EQ(AtAvoidGetCount(), 1u);
}

TEST(AtPlaceTest, TextsStayInsideTheViewHorizontallyOnly) {
    struct Case {
        MathVec2 anchor, offset;
        MathRect want;
    } cases[] = {
        {{320, 240}, {0, 0}, {290, 230, 350, 250}},
        {{320, 240}, {10, -15}, {300, 215, 360, 235}},
        {{5, 240}, {0, 0}, {1, 230, 61, 250}},          // left edge at 1
        {{-200, 240}, {0, 0}, {1, 230, 61, 250}},
        {{635, 240}, {0, 0}, {579, 230, 639, 250}},     // right edge at width - 1
        {{320, 475}, {0, 0}, {290, 465, 350, 485}},     // not clamped vertically
        {{320, -5}, {0, 0}, {290, -15, 350, 5}},
    };
    for (const Case &c : cases) {
        MathRect rect;
        // Half the size is 30 x 10. Anchor {320, 240} with offset {10, -15} gives x 320 - 30 + 10
        // = 300 and y 240 - 10 - 15 = 215. Anchor x 635 would span 605 to 665, so the whole
        // rectangle slides left to 579 to 639 and keeps its width.
        AtPlaceRect(c.anchor, c.offset, {60, 20}, VIEW_WIDTH, &rect);
        SCOPED_TRACE(testing::Message() << c.anchor.x << "," << c.anchor.y);
        EXPECT_FLOAT_EQ(rect.x0, c.want.x0);
        EXPECT_FLOAT_EQ(rect.y0, c.want.y0);
        EXPECT_FLOAT_EQ(rect.x1, c.want.x1);
        EXPECT_FLOAT_EQ(rect.y1, c.want.y1);
    }
}

// The point is divided by its z: {2, 1, 4} gives {0.5, 0.25}. The bounds of -1 and 1 belong to the
// screen, so {5, -5, 5} still counts, while {6, 0, 5} at 1.2 does not. A z of 0 or below must be
// refused before the sign or the division can mislead.
TEST(AtPlaceTest, OnlyPointsInFrontAndOnScreenProject) {
    struct Case {
        MathVec3 clip;
        bool visible;
        MathVec2 normalized;
    } cases[] = {
        {{0, 0, 5}, true, {0, 0}},
        {{5, -5, 5}, true, {1, -1}},
        {{2, 1, 4}, true, {0.5f, 0.25f}},
        {{0, 0, -5}, false, {}},   // behind the eye
        {{1, 1, -0.5f}, false, {}},
        {{6, 0, 5}, false, {}},    // off to the right
        {{0, -5.5f, 5}, false, {}},
        {{0, 0, 0}, false, {}},
    };
    for (const Case &c : cases) {
        // Starts out of range, so that a visible point whose result was never written fails the
        // comparison.
        MathVec2 normalized = {9, 9};
        EXPECT_EQ(AtProjectClip(c.clip, &normalized), c.visible) << c.clip.x << "," << c.clip.y << "," << c.clip.z;
        if (c.visible) {
            EXPECT_FLOAT_EQ(normalized.x, c.normalized.x);
            EXPECT_FLOAT_EQ(normalized.y, c.normalized.y);
        }
    }
}

// A child code packs the kind above the low 24 bits, which hold the agent id: 0x2A under
// AT_CODE_NAME becomes 0x300002A. An id of 0x1000000 would spill into the kind and name another
// sort of text, hence the refusal.
TEST(AtChildCodeTest, AgentIdsBeyondTheRangeGetNoTextAndALogLine) {
    // Catches the log lines raised below, so that the test can read them back.
    LogQueue *log = LogQueueCreate(0);
    i32 code = 0;
    EXPECT_TRUE(AtChildCode(AT_CODE_NAME, 0x2A, &code));
    EXPECT_EQ(code, 0x300002A);
    EXPECT_TRUE(AtChildCode(AT_CODE_PARTY, 0xFFFFFF, &code));
    EXPECT_EQ(code, 0x4FFFFFF);
    int severity = 0;
    // Ids that fit, up to 0xFFFFFF, must not log anything.
    EXPECT_EQ(LogQueueNext(log, &severity), nullptr);

    // A marker value: a refused id must leave the caller's code as it was.
    code = 7;
    EXPECT_FALSE(AtChildCode(AT_CODE_MONOLOG, 0x1000000, &code));
    EXPECT_EQ(code, 7);
    const char16_t *line = LogQueueNext(log, &severity);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(severity, 2);
    // The line names the refused id in decimal: 0x1000000 is 16777216.
    EXPECT_NE(std::u16string(line).find(u"16777216"), std::u16string::npos);
    EXPECT_FALSE(AtChildCode(AT_CODE_NAME, 0xFFFFFFFF, &code));
    LogQueueDestroy(log);
}

// --- Floaters ---------------------------------------------------------------------------
constexpr float STEP = 0.125f; // exact in binary: the times add up exactly

// Seconds a floater lives when ticked in STEPs (the last tick it survived).
template <class T>
float Lifetime(T *floater) {
    float seconds = 0;
    // The tick that returns false is not counted. A floater of 1.25 s survives ten ticks, the
    // tenth landing exactly on 1.25, and ends on the eleventh.
    while (floater->Tick(STEP))
        seconds += STEP;
    return seconds;
}

TEST(AtFloatTest, TextFloatersRiseForTheirRowsTimeAndFade) {
    struct Case {
        u32 row;
        float lifetime;
    } cases[] = {{0, 1.25f}, {1, 2.0f}};
    for (const Case &c : cases) {
        AtFloat floater(1, 0, 0xFF336699, c.row);
        EXPECT_FLOAT_EQ(Lifetime(&floater), c.lifetime) << "row " << c.row;
        // Ticking rewrites the alpha in the top byte for the fade; the other 24 bits must come
        // through unchanged.
        EXPECT_EQ(floater.m_colour & 0xFFFFFF, 0x336699u);
    }

    // The alpha over the rise: in, full, out.
    struct Alpha {
        u32 row;
        float fraction;
        u32 alpha;
    } alphas[] = {
        {1, 0, 0}, {1, 0.125f, 128}, {1, 0.25f, 255}, {1, 0.5f, 255}, {1, 0.875f, 128}, {1, 1, 0},
        {0, 0.025f, 128}, {0, 0.05f, 255}, {0, 0.75f, 128},
    };
    // Row 1 rises over the first quarter: a fraction of 0.125 is half way, 127.5, rounded to 128.
    // Row 0 is already full at 0.05 and back to half at 0.75, so the rows do not share one fade.
    for (const Alpha &a : alphas)
        EXPECT_EQ(AtFloatAlpha(a.row, a.fraction), a.alpha) << a.row << " " << a.fraction;
}

TEST(AtFloatTest, CurvesPassThroughTheirKeysAndHoldBeyondThem) {
    for (u32 s = 0; s < FLOATER_SPLINES; ++s) {
        const AtCurveSet &set = AtCurveGetSet(s);
        EXPECT_FLOAT_EQ(AtCurveSetDuration(set), 1.25f) << "set " << s;
        for (const AtCurve *curve : {&set.size, &set.opacity, &set.height}) {
            for (u32 k = 0; k < curve->count; ++k)
                EXPECT_NEAR(AtCurveEval(*curve, curve->keys[k].time), curve->keys[k].value, 1e-5f);
            EXPECT_FLOAT_EQ(AtCurveEval(*curve, -1), curve->keys[0].value);
            EXPECT_FLOAT_EQ(AtCurveEval(*curve, 5), curve->keys[curve->count - 1].value);
        }
    }
    // Linear: halfway; cubic with the end keys repeated: the Catmull-Rom
    // value 0.5 (p1 + p2) + 0.0625 (p1 + p2 - p0 - p3).
    const AtCurveKey keys[] = {{0, 0}, {1, 10}, {2, 30}, {3, 40}};
    EXPECT_FLOAT_EQ(AtCurveEval({keys, 4, false}, 1.5f), 20);
    // The neighbours 0 and 40 balance the inner keys 10 and 30, so the cubic gives 20 here, the
    // same as the linear curve.
    EXPECT_FLOAT_EQ(AtCurveEval({keys, 4, true}, 1.5f), 0.5f * 40 + 0.0625f * (40 - 0 - 40));
    // In the first segment the missing key before it is the first key again: p0 = 0, p1 = 0, p2 =
    // 10, p3 = 30, so 5 - 1.25 = 3.75. The linear value would be 5, which tells the two kinds
    // apart.
    EXPECT_FLOAT_EQ(AtCurveEval({keys, 4, true}, 0.5f), 0.5f * 10 + 0.0625f * (10 - 0 - 30));
    // A curve without keys gives 0 and must not reach for a first or last key.
    EXPECT_FLOAT_EQ(AtCurveEval({keys, 0, true}, 0.5f), 0);
}

TEST(AtFloatTest, ModelFloatersEndWithTheirCurves) {
    for (u32 s = 0; s < FLOATER_SPLINES; ++s) {
        AtModelFloat floater(1, 0, s, {32, 52}, 1.0f);
        // Tick works from m_saved, the place the floater starts from, and adds the curve's height
        // to it, so it has to be set before the first tick.
        floater.m_saved = floater.m_offset;
        // Shown until the opacity reaches 0 at the last key (1.25 s; a
        // cubic's rounding may leave a trace there), gone right after.
        const float lifetime = Lifetime(&floater);
        // One step of slack: the tick at exactly 1.25 s survives or not depending on the rounding
        // of the last opacity.
        EXPECT_GE(lifetime, 1.125f) << "set " << s;
        EXPECT_LE(lifetime, 1.25f) << "set " << s;
    }
    AtModelFloat number(1, 0, 1, {32, 52}, 2.0f);
    number.m_saved = {0, -20};
    ASSERT_TRUE(number.Tick(STEP));
    // The factor of 2 scales the curve's height and size but not the starting offset of -20, nor
    // the opacity.
    EXPECT_FLOAT_EQ(number.m_offset.y, -20 + 2.0f * AtCurveEval(AtCurveGetSet(1).height, STEP));
    EXPECT_FLOAT_EQ(number.m_size, 2.0f * AtCurveEval(AtCurveGetSet(1).size, STEP));
    EXPECT_FLOAT_EQ(number.m_opacity, 1);
}

TEST(AtFloatTest, ATextModelKeepsItsTextsInOneBufferAndDropsTheCurrentOne) {
    AtModelText model(1, 0, 3, 16, 8, 0, 1.0f);
    EXPECT_EQ(model.m_spline, 2u) << "text models take curve set 2";
    // The text is read with its count because the buffer holds the texts back to back with no
    // terminator between them.
    auto current = [&] {
        u32 count = 0;
        const char16_t *text = model.CurrentText(&count);
        return text ? std::u16string(text, count) : std::u16string(u"(none)");
    };
    EXPECT_EQ(current(), u"(none)");
    model.SetText(u"Hit");
    model.SetText(u"Dodge");
    EXPECT_EQ(current(), u"Dodge");
    // Setting a text appends it; the earlier one stays in the buffer and only the current one
    // moves on.
    EXPECT_EQ(std::u16string(model.m_buffer.m_data, model.m_buffer.Count()), u"HitDodge");
    // A decode without text drops the current text: the buffer ends where
    // it ended before it.
    model.SetText(nullptr);
    EXPECT_EQ(current(), u"(none)");
    EXPECT_EQ(std::u16string(model.m_buffer.m_data, model.m_buffer.Count()), u"Hit");
    // With no current text left there is nothing to cut, so the count stays at 3 and "Hit"
    // survives a second empty decode.
    model.SetText(nullptr);
    EXPECT_EQ(model.m_buffer.Count(), 3u);
}

// Digits beyond the fifth are cut from the front: 123456 shows +23456. Zero gets no sign. INT_MIN
// has no positive counterpart in an i32, so its digits 83648 check that the magnitude is taken
// without overflowing.
TEST(AtFloatTest, NumbersShowTheSignAndTheLowestFiveDigits) {
    struct Case {
        i32 value;
        std::vector<u32> glyphs;
    } cases[] = {
        {0, {0}},
        {-7, {AT_GLYPH_MINUS, 7}},
        {7, {AT_GLYPH_PLUS, 7}},
        {123456, {AT_GLYPH_PLUS, 2, 3, 4, 5, 6}},
        {-10, {AT_GLYPH_MINUS, 1, 0}},
        {INT_MIN, {AT_GLYPH_MINUS, 8, 3, 6, 4, 8}},
    };
    for (const Case &c : cases) {
        u32 glyphs[AT_NUMBER_MAX_GLYPHS];
        const u32 count = AtNumberGlyphs(c.value, glyphs);
        EXPECT_EQ(std::vector<u32>(glyphs, glyphs + count), c.glyphs) << c.value;
    }

    // Quads side by side around x 0, each with its cell of the 4 x 4 grid.
    AtGlyphQuad quads[AT_NUMBER_MAX_GLYPHS];
    MathVec2 size;
    ASSERT_EQ(AtNumberQuads(-7, quads, &size), 2u);
    EXPECT_FLOAT_EQ(size.x, 32);
    EXPECT_FLOAT_EQ(size.y, 52);
    // The two glyphs start at -16 and 0, a step of 16, while each quad is 32 wide; neighbours
    // therefore overlap by half, and the measured width of 32 counts steps rather than quads.
    EXPECT_FLOAT_EQ(quads[0].x0, -16);
    EXPECT_FLOAT_EQ(quads[0].x1, 16);
    EXPECT_FLOAT_EQ(quads[1].x0, 0);
    EXPECT_FLOAT_EQ(quads[1].y1, 32);
    EXPECT_FLOAT_EQ(quads[0].u0, 0.5f); // glyph 10: column 2, row 2
    EXPECT_FLOAT_EQ(quads[0].v0, 0.5f);
    EXPECT_FLOAT_EQ(quads[1].u0, 0.75f); // glyph 7: column 3, row 1
    EXPECT_FLOAT_EQ(quads[1].v0, 0.25f);
    EXPECT_FLOAT_EQ(quads[1].v1, 0.5f);

    struct Material {
        u32 kind;
        i32 value;
        AtColourAgent agent;
        u32 material;
    } materials[] = {
        {0, 5, AT_COLOUR_NONE, 0},  {0, 5, AT_COLOUR_OTHER, 0}, {0, 0, AT_COLOUR_NONE, 3},
        {0, -5, AT_COLOUR_OTHER, 4}, {2, -5, AT_COLOUR_OTHER, 1}, {1, 5, AT_COLOUR_NONE, 2},
        {7, -5, AT_COLOUR_NONE, 2},
    };
    // For kind 0 the value chooses: 5 gives 0, 0 gives 3 and -5 on another agent gives 4. Kind 2
    // gives 1 for that same -5, and kind 7 lands on the same material as kind 1.
    for (const Material &m : materials)
        EXPECT_EQ(AtNumberMaterial(m.kind, m.value, m.agent), m.material) << m.kind << " " << m.value;
}

TEST(AtFloatTest, NewFloatersStepRightThenLeftOutOfTheWay) {
    // StepAside looks at the floaters already listed, so any left from an earlier test would shift
    // the results.
    AtFloatEndAll();
    std::vector<std::unique_ptr<AtFloat>> floaters;
    for (int i = 0; i < 4; ++i) {
        floaters.push_back(std::make_unique<AtFloat>(1, 0, 0xFFFFFFFF, 0));
        AtFloat *f = floaters.back().get();
        // Set by hand in place of a projection: all four start on the same spot, each 40 wide. The
        // earlier ones stay owned by the vector, since a destroyed floater would no longer be in
        // the way.
        f->m_rect = {100, 50, 140, 70};
        f->m_position = {100, 50};
        f->StepAside(4);
    }
    EXPECT_FLOAT_EQ(floaters[0]->m_rect.x0, 100);
    EXPECT_FLOAT_EQ(floaters[1]->m_rect.x0, 144) << "right, by its width and the gap";
    // The sideways step is also kept in the offset, 40 + 4 = 44.
    EXPECT_FLOAT_EQ(floaters[1]->m_offset.x, 44);
    EXPECT_FLOAT_EQ(floaters[2]->m_rect.x0, 56) << "left";
    // Right past the second: each shift counts from the other's left edge,
    // so a partial overlap on the right moves it by more than the overlap.
    EXPECT_FLOAT_EQ(floaters[3]->m_rect.x0, 252);
    EXPECT_FLOAT_EQ(floaters[3]->m_position.x, 252);
    // Whatever path the steps take, no two rectangles may share any width at the end.
    for (size_t i = 0; i < floaters.size(); ++i)
        for (size_t j = i + 1; j < floaters.size(); ++j)
            EXPECT_TRUE(floaters[i]->m_rect.x1 <= floaters[j]->m_rect.x0 ||
                        floaters[j]->m_rect.x1 <= floaters[i]->m_rect.x0);
    floaters.clear();
    // Destroying a floater must unlink it from the list, or the list would point at freed memory.
    EXPECT_EQ(AtFloatGetList(), nullptr);
}

TEST(AtFloatTest, TheSizeFactorFollowsFontSizePreferenceAndDistance) {
    EXPECT_FLOAT_EQ(AtModelFloatFactor(1, 50, -1), 1.1f);
    EXPECT_FLOAT_EQ(AtModelFloatFactor(0.5f, 50, -1), 1.1f) << "never above 1 for the font";
    EXPECT_FLOAT_EQ(AtModelFloatFactor(2, 100, -1), 0.75f);
    EXPECT_FLOAT_EQ(AtModelFloatFactor(1, 0, 0), 0.77f);
    EXPECT_FLOAT_EQ(AtModelFloatFactor(1, 0, 3000000), 0.56f);
    // The factor shrinks as the last argument grows, 0.77 at 0 and 0.56 at 3000000.
    EXPECT_FLOAT_EQ(AtModelFloatFactor(1, 0, 9000000), 0.5f);
}

// --- Speech bubbles ----------------------------------------------------------------------
std::u16string Prepared(const std::u16string &text, bool shorten = false, u32 level = 0) {
    CArray<char16_t> out;
    AtMonologPrepare(text.data(), (u32)text.size(), shorten, level, &out);
    return std::u16string(out.m_data, out.Count());
}

// Level 1 masks "darn", level 2 and up drops it.
u32 TestFilter(char16_t *text, u32 count, u32 level) {
    std::u16string s(text, count);
    // Level 0 stops the loop before any search. Both replacements remove the word they matched, so
    // searching again from the start comes to an end.
    for (size_t at; level && (at = s.find(u"darn")) != std::u16string::npos;)
        s.replace(at, 4, level == 1 ? u"****" : u"");
    // Fits in the caller's buffer because a replacement is never longer than the four characters
    // it takes out.
    std::copy(s.begin(), s.end(), text);
    return (u32)s.size();
}

TEST(AtMonologTest, TextsLoseLinkDataAndParagraphTagsAndAreShortened) {
    struct Case {
        std::u16string text;
        bool shorten;
        std::u16string want;
    } cases[] = {
        {u"see [Iron Sword;4711] now", false, u"see [Iron Sword] now"},
        {u"[a;1][b;2]", false, u"[a][b]"},
        {u"x [;5] [b;2]", false, u"x [;5] [b;2]"},   // empty name: the rest stays
        {u"x [a;] [b;2]", false, u"x [a;] [b;2]"},   // empty data
        {u"[a;1] [b", false, u"[a] [b"},
        {u"[a] [b;2]", false, u"[a] [b;2]"},         // no ";": the scan ends
        {u"one<p>two<p>", false, u"onetwo"},
        {u"<<p>p>", false, u"<p>"},
        {u"0123456789012345678901234567890", true, u"0123456789012345678901234567890"},
        {u"01234567890123456789012345678901", true, u"0123456789012345678901234567..."},
        {u"01234567890123456789012345678901", false, u"01234567890123456789012345678901"},
        {u"", true, u""},
    };
    // Shortening starts above 31 characters: 31 stay whole, 32 become the first 28 and three dots,
    // again 31. Tags are cut in one pass, so "<<p>p>" leaves the "<p>" that the cut itself puts
    // together.
    for (const Case &c : cases)
        EXPECT_EQ(Prepared(c.text, c.shorten), c.want) << std::string(c.text.begin(), c.text.end());
}

TEST(AtMonologTest, DisplayTimesGrowWithTheTextShown) {
    AtInit();
    {
        // The bubbles live in an inner block so that they are destroyed before AtShutdown runs.
        AtMonolog byLength(1, 0, 0, false);
        const std::u16string text = u"twenty characters!!!";
        ASSERT_EQ(text.size(), 20u);
        byLength.OnDecoded(text.data(), (u32)text.size(), 0);
        // One second and 0.075 s per character: 1 + 20 x 0.075 = 2.5.
        EXPECT_FLOAT_EQ(byLength.m_displaySeconds, 2.5f);
        EXPECT_TRUE(byLength.m_decoded) << "shown from the next placement";

        AtMonolog shortened(1, 0, 0, true);
        const std::u16string longText(40, u'a');
        shortened.OnDecoded(longText.data(), 40, 0);
        // The 40 characters are cut to 31 before the time is worked out, giving 3.325 s rather
        // than 4.
        EXPECT_FLOAT_EQ(shortened.m_displaySeconds, 1 + 0.075f * 31) << "the shown text's length";

        AtMonolog given(1, 0, 3000, false);
        given.OnDecoded(text.data(), (u32)text.size(), 0);
        // A time given at construction, in milliseconds, replaces the one worked out from the
        // length.
        EXPECT_FLOAT_EQ(given.m_displaySeconds, 3);
        EXPECT_TRUE(given.m_flags & AT_FLAG_CLASS);
    }
    AtShutdown();
}

TEST(AtMonologTest, AFilterLevelChangeFiltersAgainFromTheOriginal) {
    AtInit();
    AtMonologSetChatFilter(TestFilter);
    {
        AtMonolog bubble(1, 0, 0, false);
        const std::u16string text = u"oh darn [it;9]";
        bubble.OnDecoded(text.data(), (u32)text.size(), 1);
        auto shown = [&] { return std::u16string(bubble.m_text.m_data, bubble.m_text.Count()); };
        EXPECT_EQ(shown(), u"oh **** [it]");
        // Starting from the shown text would find only "****" and drop nothing; the two spaces
        // left show that the word itself was removed from the original.
        bubble.OnFilterLevel(2);
        EXPECT_EQ(shown(), u"oh  [it]");
        bubble.OnFilterLevel(0);
        EXPECT_EQ(shown(), u"oh darn [it]") << "lowering the level restores the word";
    }
    // The hook is shared by all bubbles, so it is cleared once this one is gone and before other
    // tests run.
    AtMonologSetChatFilter(nullptr);
    AtShutdown();
}

TEST(AtMonologTest, TheTailPointsAtTheAgentWithinTheBubble) {
    // Text rectangle 100 wide: the tail keeps 4 from the left, 12 from the right.
    EXPECT_FLOAT_EQ(AtMonologTailX(-30, 104, 2, 102), 4);
    EXPECT_FLOAT_EQ(AtMonologTailX(6, 104, 2, 102), 4);
    // The tail lands 4 left of the agent, half of the 8 it spans in the grid below, and so is
    // centred on it. At x 6 the same step gives 2, which is raised to the minimum of 4.
    EXPECT_FLOAT_EQ(AtMonologTailX(54, 104, 2, 102), 50);
    EXPECT_FLOAT_EQ(AtMonologTailX(500, 104, 2, 102), 88);

    AtBubbleVertex grid[AT_BUBBLE_COLUMNS * AT_BUBBLE_ROWS];
    AtMonologBubbleGrid({10, 20, 110, 60}, 50, grid);
    // The columns are the left edge, a border of 4, the tail from 10 + 50 = 60 to 68, then the
    // right border and edge. The rows run from the top, y 60, down to the tail's tip at y 20, and
    // the vertices are stored row by row.
    const float xs[] = {10, 14, 60, 68, 106, 110};
    const float ys[] = {60, 56, 30, 20};
    for (u32 r = 0; r < AT_BUBBLE_ROWS; ++r)
        for (u32 c = 0; c < AT_BUBBLE_COLUMNS; ++c) {
            EXPECT_FLOAT_EQ(grid[r * AT_BUBBLE_COLUMNS + c].x, xs[c]);
            EXPECT_FLOAT_EQ(grid[r * AT_BUBBLE_COLUMNS + c].y, ys[r]);
        }
    EXPECT_FLOAT_EQ(grid[2].u, 0.4375f);
    EXPECT_FLOAT_EQ(grid[3 * AT_BUBBLE_COLUMNS].v, 1);
}

// --- Names ----------------------------------------------------------------------------------
TEST(AtNameTest, NamesFadeWithDistanceAndMeasureTheirLines) {
    struct Case {
        float distance, opacity;
    } cases[] = {{0, 1}, {1000, 1}, {2000, 0.55f + 0.45f * (1 - 3.0f / 8)}, {3000, 0.55f}, {9000, 0.55f}};
    // The function takes the squared distance and fades evenly in the square: 2000 squared is 4
    // million, 3/8 of the way from 1 to 9 million, which gives about 0.831.
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(AtNameFadeOpacity(c.distance * c.distance), c.opacity) << c.distance;

    const MathVec2 alone = AtNameMeasure({80, 16}, {0, 0});
    EXPECT_FLOAT_EQ(alone.x, 82);
    EXPECT_FLOAT_EQ(alone.y, 17) << "no gap without a description";
    const MathVec2 both = AtNameMeasure({80, 16}, {120, 12});
    // The wider line sets the width, 120 + 2. The heights add up to 28, and the remaining 5 are
    // the 1 a lone name also gets plus a gap of 4 between the lines.
    EXPECT_FLOAT_EQ(both.x, 122);
    EXPECT_FLOAT_EQ(both.y, 33);

    const MathVec2 icon = AtPartyMeasure({10, 12}, true);
    EXPECT_FLOAT_EQ(icon.x, 31);
    EXPECT_FLOAT_EQ(icon.y, 20);
    EXPECT_FALSE(AtPartyShowsIcon(1));
    EXPECT_TRUE(AtPartyShowsIcon(2));
}

} // namespace
