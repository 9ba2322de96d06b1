/*
 * Runs the markup engine without frames or real fonts, feeding it tagged text and checking what it
 * hands to its two callbacks. Markup passes a base style, a rectangle and made-up image handles to
 * CtlTextMlMarkup. The engine offers stretches of text to LayRun, which breaks them into
 * fixed-pitch lines, and hands images to PlaceImage. Both record into one Layout per run, which
 * the tests compare with positions worked out by hand. Rectangles are left, bottom, right, top
 * with y growing upwards, so later lines have smaller values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ctl_log_capture.h"
#include "engine/controls/ctltextml.h"
#include "engine/gr/grbuild.h"

namespace {

// A run handler with a fixed-pitch font: every character 6 wide, lines 12
// high, 14 apart, wrapped at any character. It records what it is offered
// and every line piece it lays, and grows the step's box by the pieces.
struct Layout {
    // One piece of one line. Its position is absolute, with top being the upper edge of the line,
    // and the style values are those in force when it was laid.
    struct Piece {
        std::u16string text;
        float x, top;
        u32 color, fontFlags;
    };
    // The rectangle of each call, in order. It shows how the engine divides the space around
    // images, even where no text was laid in it.
    std::vector<std::vector<float>> offered;
    std::vector<Piece> pieces;
    std::vector<CtlTextMlImagePlacement> images;
};

// The advance exceeds the line height by 2, so expected values reveal which of the two the engine
// used for a step.
constexpr float kChar = 6, kLine = 12, kAdvance = 14;

// Lays as much of the run as fits and returns the number of characters used, so the engine can
// offer the rest in another rectangle. pen->y is relative to the rectangle's top and becomes
// negative further down. If nothing fits, the box stays untouched and the pen keeps its height.
u32 LayRun(const char16_t *text, u32 count, const CtlTextMlStyle &style, const float rect[4], FrameTextCursor *pen,
           float box[4], void *control) {
    Layout *layout = (Layout *)control;
    layout->offered.push_back({rect[0], rect[1], rect[2], rect[3]});
    float x = pen->x;
    float top = rect[3] + pen->y;
    float lastTop = top;
    bool any = false;
    u32 used = 0;
    while (used < count) {
        // Whole characters left on this line: from x = 0 in a rectangle from 32 to 200 that is 168
        // / 6 = 28.
        u32 room = (u32)((rect[2] - rect[0] - x) / kChar);
        if (!room) {
            // At the start of a line no room means that the rectangle is narrower than one
            // character. Moving to the next line wouldn't help, so the loop has to stop here.
            if (x == 0)
                break;
            x = 0;
            top -= kAdvance;
            continue;
        }
        // A line must fit with its full height. With a bottom of 58, a line at top 72 ends at 60
        // and is laid; the next at 58 would end at 46 and is left to the caller.
        if (top - kLine < rect[1])
            break;
        u32 n = room < count - used ? room : count - used;
        layout->pieces.push_back({std::u16string(text + used, n), rect[0] + x, top, style.color, style.fontFlags});
        float piece[4] = {rect[0] + x, top - kLine, rect[0] + x + n * kChar, top};
        // The first piece sets the box instead of widening it, so whatever values the caller
        // passed in don't count. Later pieces can't lie higher, which is why the top edge isn't
        // updated below.
        if (!any) {
            for (int i = 0; i < 4; ++i)
                box[i] = piece[i];
        } else {
            box[0] = std::min(box[0], piece[0]);
            box[1] = std::min(box[1], piece[1]);
            box[2] = std::max(box[2], piece[2]);
        }
        any = true;
        lastTop = top;
        used += n;
        x += n * kChar;
    }
    pen->x = x;
    // Refers to the last line that received text, not to a line that was begun and then found not
    // to fit.
    pen->y = lastTop - rect[3];
    return used;
}

void PlaceImage(const CtlTextMlStyle &, const CtlTextMlImagePlacement &image, void *control) {
    ((Layout *)control)->images.push_back(image);
}

struct Pass {
    Layout layout;
    // Starts at -1 so that bounds the engine didn't fill stand out in a comparison.
    float bounds[4] = {-1, -1, -1, -1};
};

void Markup(Pass *run, const std::u16string &text, const float rect[4], u32 imageCount = 1) {
    CtlTextMlStyle base;
    CtlTextMlStyleInit(&base);
    CArray<HGrMaterial> images;
    // The handles are made-up numbers from 0x1000 on. The callbacks here just store them, so they
    // serve to tell which image was chosen and must not be dereferenced.
    for (u32 i = 0; i < imageCount; ++i)
        ArrayAdd(images, (HGrMaterial)(unsigned_ptr)(0x1000 + i));
    CtlTextMlMarkupArgs args = {&base, kLine, {rect[0], rect[1], rect[2], rect[3]}, run->bounds, text.c_str(),
                                &images, PlaceImage, LayRun, &run->layout};
    CtlTextMlMarkup(args);
}

using Rect = std::vector<float>;

TEST(CtlTextMlEngine, TextFlowsBesideALeftImageThenAtFullWidth) {
    // 100 characters: 3 lines of 28 beside the 32-wide image, the rest below.
    std::u16string body(100, u'x');
    const float rect[4] = {0, 0, 200, 100};
    Pass run;
    Markup(&run, u"<img=0 size=(32,32)>" + body, rect);
    ASSERT_EQ(run.layout.images.size(), 1u);
    const CtlTextMlImagePlacement &image = run.layout.images[0];
    EXPECT_EQ(image.material, (HGrMaterial)(unsigned_ptr)0x1000);
    EXPECT_EQ(image.position.x, 0);
    // The image hangs from the top of the rectangle and its position is its lower edge: 100 - 32 =
    // 68.
    EXPECT_EQ(image.position.y, 68);
    EXPECT_EQ(image.size.x, 32);
    EXPECT_EQ(image.artSize.y, 32);
    EXPECT_EQ(image.viewSize.x, 32);
    EXPECT_EQ(image.viewPos.x, 0);
    // Beside the image: three line advances, 42 high, the last below the image.
    ASSERT_EQ(run.layout.offered.size(), 2u);
    // The image's 32 units are rounded up to three advances of 14, so the rectangle's bottom is
    // 100 - 42 = 58.
    EXPECT_EQ(run.layout.offered[0], (Rect{32, 58, 200, 100}));
    // Then the full width from the line below the third.
    EXPECT_EQ(run.layout.offered[1], (Rect{0, -12, 200, 58}));
    ASSERT_EQ(run.layout.pieces.size(), 4u);
    EXPECT_EQ(run.layout.pieces[0].x, 32);
    EXPECT_EQ(run.layout.pieces[2].top, 72);
    EXPECT_EQ(run.layout.pieces[2].text.size(), 28u);
    EXPECT_EQ(run.layout.pieces[3].x, 0);
    EXPECT_EQ(run.layout.pieces[3].top, 58);
    // Three lines of 28 use 84 of the 100 characters, which leaves 16.
    EXPECT_EQ(run.layout.pieces[3].text.size(), 16u);
    // The union of image and text: the last line gives the bottom, 58 - 12 = 46, and the lines
    // beside the image give the right edge, 32 + 28 * 6 = 200.
    EXPECT_EQ(std::vector<float>(run.bounds, run.bounds + 4), (Rect{0, 46, 200, 100}));
}

TEST(CtlTextMlEngine, ImagePlacementsAndConsumedHeight) {
    // A right-aligned image sits at 200 - 32 = 168 and text runs to its left. A centred one sits
    // at (200 - 32) / 2 = 84 and has no text at its sides, so the first run starts below it at 68,
    // as it does with consumeV.
    struct Case {
        const char *name;
        std::u16string text;
        float imageX;
        Rect firstRun;
    } cases[] = {
        {"consumeV", u"<img=0 size=(32,32) consumeV=1>abc", 0, {0, -2, 200, 68}},
        {"right", u"<img=0 size=(32,32) halign=right>abc", 168, {0, 58, 168, 100}},
        {"center", u"<img=0 size=(32,32) halign=center>abc", 84, {0, -2, 200, 68}},
        {"after text", u"ab<img=0 size=(32,32)>c", 0, {0, -12, 200, 100}},
    };
    for (const Case &c : cases) {
        const float rect[4] = {0, 0, 200, 100};
        Pass run;
        Markup(&run, c.text, rect);
        ASSERT_EQ(run.layout.images.size(), 1u) << c.name;
        EXPECT_EQ(run.layout.images[0].position.x, c.imageX) << c.name;
        ASSERT_FALSE(run.layout.offered.empty()) << c.name;
        EXPECT_EQ(run.layout.offered[0], c.firstRun) << c.name;
    }
    // An image after text starts below that text's line.
    Pass run;
    const float rect[4] = {0, 0, 200, 100};
    Markup(&run, u"ab<img=0 size=(32,32)>c", rect);
    EXPECT_EQ(run.layout.images[0].position.y, 100 - 14 - 32);
    // Text resumes at the image's top, 100 - 14 = 86, to the right of it, and again gets three
    // advances: 86 - 42 = 44.
    EXPECT_EQ(run.layout.offered[1], (Rect{32, 44, 200, 86}));
}

TEST(CtlTextMlEngine, TextBeyondTheBottomIsCutAfterOneAdvance) {
    std::u16string body(50, u'y');
    // A height of 30 is rounded up to three advances. The lines have their tops at 30, 16 and 2,
    // so the third reaches down to -10 and the last 20 characters are dropped. With a height of
    // 1000 all five lines fit, the last ending at 944 - 12 = 932.
    struct Case {
        float height;
        size_t shown;
        Rect bounds;
    } cases[] = {
        {30, 30, {0, -10, 60, 30}},   // three lines of ten, the last reaching below the bottom
        {1000, 50, {0, 932, 60, 1000}}, // all of it when the room is there
    };
    for (const Case &c : cases) {
        const float rect[4] = {0, 0, 60, c.height};
        Pass run;
        Markup(&run, body, rect);
        size_t shown = 0;
        for (const Layout::Piece &piece : run.layout.pieces)
            shown += piece.text.size();
        EXPECT_EQ(shown, c.shown) << c.height;
        EXPECT_EQ(std::vector<float>(run.bounds, run.bounds + 4), c.bounds) << c.height;
    }
}

TEST(CtlTextMlEngine, SpansBreaksAndQuotes) {
    struct Case {
        // Tags needn't be nested: </b> ends bold inside a colour that stays open. A closing tag
        // without an opening one has no effect. A quote takes the given number of characters
        // literally, so quote=4 shows "<b>x"; without a number, or with one beyond the end, it
        // covers the rest of the text.
        std::u16string text;
        std::vector<std::u16string> pieces;
        // 0 is the base style's colour. A colour written with six digits gets full alpha, <c>
        // without a value gives white, and each </c> returns to the colour that was in force
        // before its opening tag.
        std::vector<u32> colors;
        // Flags combine: 0x180 while both underlying tags, <u> and <s>, are open, and 0x80 once
        // </u> has removed its own bit.
        std::vector<u32> flags;
        // Breaks step by line height, not by the advance of 14: <br> moves down 12, <p> two lines
        // or 24, and <brx> one and a half or 18, which gives 100, 88, 64 and 46.
        std::vector<float> tops;
    } cases[] = {
        {u"<b><c=#ff0000>x</b>y</c>z", {u"x", u"y", u"z"}, {0xFFFF0000, 0xFFFF0000, 0}, {1, 0, 0}, {100, 100, 100}},
        {u"</b>a<B>b<bold>c", {u"a", u"b", u"c"}, {0, 0, 0}, {0, 1, 1}, {100, 100, 100}},
        {u"<u><s>a</u>b</s>", {u"a", u"b"}, {0, 0}, {0x180, 0x80}, {100, 100}},
        {u"<quote=4><b>x</b>y", {u"<b>x", u"y"}, {0, 0}, {0, 0}, {100, 100}},
        {u"<quote>a<b>", {u"a<b>"}, {0}, {0}, {100}},
        {u"<quote=1000>ab", {u"ab"}, {0}, {0}, {100}},
        {u"a<br>b<p>c<brx>d", {u"a", u"b", u"c", u"d"}, {0, 0, 0, 0}, {0, 0, 0, 0}, {100, 88, 64, 46}},
        {u"<c=@Quest>a<c>b</c>c</c>d", {u"a", u"b", u"c", u"d"}, {0xFF00FF00, 0xFFFFFFFF, 0xFF00FF00, 0},
         {0, 0, 0, 0}, {100, 100, 100, 100}},
    };
    for (const Case &c : cases) {
        ctl_log::Scope log;
        const float rect[4] = {0, 0, 200, 100};
        Pass run;
        Markup(&run, c.text, rect);
        std::vector<std::u16string> pieces;
        std::vector<u32> colors, flags;
        std::vector<float> tops;
        for (const Layout::Piece &piece : run.layout.pieces) {
            pieces.push_back(piece.text);
            colors.push_back(piece.color);
            flags.push_back(piece.fontFlags);
            tops.push_back(piece.top);
        }
        std::string name(c.text.begin(), c.text.end());
        EXPECT_EQ(pieces, c.pieces) << name;
        EXPECT_EQ(colors, c.colors) << name;
        EXPECT_EQ(flags, c.flags) << name;
        EXPECT_EQ(tops, c.tops) << name;
    }
}

TEST(CtlTextMlEngine, IndentMovesTheLeftEdge) {
    const float rect[4] = {0, 0, 400, 100};
    Pass run;
    // Each break starts its line at the indent then in force. One level is three line heights, 36,
    // so two open levels give 72, and closing them goes back the same way.
    Markup(&run, u"a<indent><br>b<indent><br>c</indent><br>d</indent><br>e", rect);
    std::vector<float> xs;
    for (const Layout::Piece &piece : run.layout.pieces)
        xs.push_back(piece.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 36, 72, 36, 0}));
}

// Past an image inside an open list, the text goes back to the list's
// indent (not the frame's left edge), and so does the next item's bullet.
TEST(CtlTextMlEngine, TextBelowAnImageKeepsTheListIndent) {
    // The bullet belongs to the engine as a whole and not to one call, so it is set back to null
    // after the run; otherwise lists in other tests would place bullets as well.
    CtlTextMlSetBulletMaterial(GrBuildColorMaterialEx(0xFFE0C040, 992, 0), {6, 6}, {0, 0}, {6, 6}, {0, 0});
    const float rect[4] = {0, 0, 200, 200};
    Pass run;
    Markup(&run, u"<indent><img=0 size=(32,32)>" + std::u16string(100, u'x') + u"<li>y", rect);
    CtlTextMlSetBulletMaterial(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
    // The indent is 36 (three line heights); the image sits at it.
    ASSERT_EQ(run.layout.images.size(), 2u);
    EXPECT_EQ(run.layout.images[0].position.x, 36);
    std::vector<float> xs;
    for (const Layout::Piece &piece : run.layout.pieces)
        xs.push_back(piece.x);
    // Three lines beside the image, the rest below it at the indent, then the
    // item one indent further.
    EXPECT_EQ(xs, (std::vector<float>{68, 68, 68, 36, 36, 72}));
    // The bullet lies left of its item's text, inside the list: the item's
    // left edge less the bullet and half a line.
    EXPECT_EQ(run.layout.images[1].position.x, 72 - 6 - 6);
}

TEST(CtlTextMlEngine, ImageFaultsAreLoggedAndDrawNothing) {
    const std::string warn = "2 CtlTextMl::MarkupTagImage() WARNING: ";
    const std::string err = "2 CtlTextMl::MarkupTagImage() ERROR: ";
    // An error drops the image, while a warning still places it, as the image counts show. The
    // tests supply two images, so index 2 is the first one out of range.
    struct Case {
        std::u16string text;
        std::vector<std::string> log;
        size_t images;
    } cases[] = {
        {u"<img=2 size=(4,4)>",
         {err + "The image index of an image tag is 2, but only 2 image filenames have been specified (max image "
                "index = 1). Context: \"<img=2 size=(4,4)>"},
         0},
        {u"<img fileId=0 size=(16,16)>",
         {err + "The image file specified using file ID 0 does not exist in this client's archive. Context: "
                "\"<img fileId=0 size=(16,16)>"},
         0},
        {u"<img size=(4,4)>",
         {err + "Either the image index or file ID of an image tag must be specified. Examples: \"img=3\" or \"img "
                "fileId=1337\". Context: \"<img size=(4,4)>"},
         0},
        {u"<img=0>",
         {err + "The placement size of an image tag must be specified. Example: \"size=(32,32)\" Context: \"<img=0>"},
         0},
        {u"<img=0 size=(0,4)>",
         {err + "All size parameters must have dimensions greater than zero. Context: \"<img=0 size=(0,4)>"}, 0},
        {u"<img=1 size=(4,4) viewSize=(2,2)>",
         {warn + "It does not make sense to specify a view size without also specifying the artwork size. Context: "
                 "\"<img=1 size=(4,4) viewSize=(2,2)>"},
         1},
        {u"<img=1 fileId=3 size=(4,4)>",
         {warn + "It does not make sense to specify both an image index and a file ID. Only one will be used. "
                 "Context: \"<img=1 fileId=3 size=(4,4)>"},
         1},
        {u"<x=1>a", {"2 CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<x=1>"}, 0},
    };
    for (const Case &c : cases) {
        ctl_log::Scope log;
        const float rect[4] = {0, 0, 200, 100};
        Pass run;
        Markup(&run, c.text, rect, 2);
        std::string name(c.text.begin(), c.text.end());
        // The whole log is compared, so a faulty tag must produce its one line and no follow-up
        // messages.
        EXPECT_EQ(ctl_log::s_lines, c.log) << name;
        EXPECT_EQ(run.layout.images.size(), c.images) << name;
    }
    // Without an image handler images are skipped silently.
    ctl_log::Scope log;
    CtlTextMlStyle base;
    CtlTextMlStyleInit(&base);
    Layout layout;
    // Neither images nor an image callback are given, and the bounds may be null too. The tag has
    // no size, which was logged as an error above, yet here it passes without a message and the
    // text after it is laid.
    CtlTextMlMarkupArgs args = {&base, kLine, {0, 0, 200, 100}, nullptr, u"<img=9>a", nullptr, nullptr, LayRun, &layout};
    CtlTextMlMarkup(args);
    EXPECT_TRUE(ctl_log::s_lines.empty());
    ASSERT_EQ(layout.pieces.size(), 1u);
    EXPECT_EQ(layout.pieces[0].text, u"a");
}

} // namespace
