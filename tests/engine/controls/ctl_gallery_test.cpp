// The controls gallery driven by a script of clicks, keys, wheel turns and
// frames: what the dialog hears after each step is compared with a reviewed
// trace stored beside the test.
#include "tests/engine/controls/ctl_gallery_fixture.h"

namespace ctl_gallery {
namespace {

// Two tests drive the same kind of gallery through the fixture's clicks, keys, wheel turns and
// frames. The first asks controls for their state after an input, pushes the answers into the
// trace the dialog's notifications also land in, and compares the whole log once at the end. The
// second compares three drawn pictures and checks the message dialog's layout by its rectangles.
// Inputs build on the state left by earlier ones, so moving or adding one changes the expected
// results after it.
class CtlGallery : public GalleryFixture {
protected:
    // Shared edges count as inside, but an empty or inverted rectangle fails: 0,0 to 0,0 lies on
    // the screen yet x0 < x1 is false, so a frame without a size cannot pass.
    static bool Within(const MathRect &r, const MathRect &outer) {
        return r.x0 >= outer.x0 && r.y0 >= outer.y0 && r.x1 <= outer.x1 && r.y1 <= outer.y1 && r.x0 < r.x1 &&
               r.y0 < r.y1;
    }
    // Strict comparisons let neighbours touch: if a ends at x 50 and b starts at 50, 50 < 50 is
    // false and they do not overlap.
    static bool Overlap(const MathRect &a, const MathRect &b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    }
    static std::string RectText(const MathRect &r) { return Format("%g,%g to %g,%g", r.x0, r.y0, r.x1, r.y1); }
    void Note(const std::string &line) { g_trace.push_back(line); }
    // The answer comes back through the out pointer; a message that writes nothing reads as 0.
    u32 ListValue(u32 msgId) {
        u32 v = 0;
        FrameSendMessage(m_list, msgId, nullptr, &v);
        return v;
    }
    std::string FruitOrderText() {
        std::string order;
        FrameId item = 0;
        i32 code = 0;
        CtlFrameListGetItem(m_fruit, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            CArray<char16_t> text;
            CtlTextGetDecodedText(item, &text);
            order += (order.empty() ? "" : ", ") + Narrow(text.m_data);
            // The search position is copied because the same call takes code as its output.
            const i32 at = code;
            // Cleared so that a call finding no further item ends the loop instead of repeating
            // the last one.
            item = 0;
            CtlFrameListGetItem(m_fruit, CTL_FRAMELIST_REL_AFTER, at, &item, &code);
        }
        return order;
    }
};

TEST_F(CtlGallery, ScriptedSessionMatchesTheReviewedTrace) {
    Build();
    Note("fruit " + FruitOrderText());
    // The floated image at the markup's top left corner, and the text beside it.
    MathRect image = {}, linkRect = {};
    FrameGetFrameRect(&image, FrameGetChild(m_markup, CTLTEXT_ML_CODE_IMAGE));
    FrameGetFrameRect(&linkRect, FrameGetChild(m_markup, CTLTEXT_ML_CODE_LINK));
    Note(Format("markup image %g,%g to %g,%g; link %g,%g to %g,%g", image.x0, image.y0, image.x1, image.y1, linkRect.x0,
                linkRect.y0, linkRect.x1, linkRect.y1));
    Step("open");

    ClickOn(FrameGetChild(m_gallery, CODE_SOUND));
    ClickOn(FrameGetChild(m_gallery, CODE_SOUND));
    ClickOn(FrameGetChild(m_gallery, CODE_MUSIC));
    Step("check boxes: sound twice, music once");

    ClickOn(FrameGetChild(m_gallery, CODE_HIGH));
    // Both buttons are read, so the trace also shows what choosing one did to the other.
    Note(Format("low %u high %u", CtlQueryValue72(FrameGetChild(m_gallery, CODE_LOW)),
                CtlQueryValue72(FrameGetChild(m_gallery, CODE_HIGH))));
    Step("radio: high");

    MathRect list;
    FrameGetFrameRect(&list, m_list);
    // Frame coordinates grow upward, so y1 is the top edge and the click lands 15 units below it.
    Click(list.x0 + 20, list.y1 - 15);
    Step("click the second visible row");

    Key(KEY_DOWN);
    Key(KEY_DOWN);
    Key(KEY_UP);
    Note(Format("selection %u", ListValue(CTL_LIST_MSG_GET_SELECTION)));
    Step("keys: down, down, up");

    Wheel(list.x0 + 20, (list.y0 + list.y1) / 2, -120);
    Wheel(list.x0 + 20, (list.y0 + list.y1) / 2, -120);
    Note(Format("top %u", ListValue(CTL_LIST_MSG_GET_TOP)));
    Step("wheel down twice");

    MathRect bar;
    FrameGetFrameRect(&bar, FrameGetChild(m_list, CTL_LIST_CHILD_SCROLL));
    Click((bar.x0 + bar.x1) / 2, bar.y0 + 4);
    Note(Format("top %u", ListValue(CTL_LIST_MSG_GET_TOP)));
    Step("scroll bar: lower arrow");

    // The second tab is found under code ~1, which is -2, the complement of its page index 1.
    ClickOn(FrameGetChild(m_pages, ~1));
    // Starting at -1 keeps an unanswered query from looking like page 0.
    i32 selected = -1;
    FrameSendMessage(m_pages, CTL_PAGE_MSG_GET_SELECTED, nullptr, &selected);
    Note(Format("page %d", selected));
    Step("second tab");

    const FrameId link = FrameGetChild(m_markup, CTLTEXT_ML_CODE_LINK);
    ASSERT_NE(link, 0u) << "the markup's link piece";
    ClickOn(link);
    Step("the markup's link");

    MathRect slider;
    FrameGetFrameRect(&slider, m_slider);
    Click(slider.x1 - 2, (slider.y0 + slider.y1) / 2);
    Key(KEY_LEFT);
    Key(KEY_LEFT);
    i32 value = -1;
    FrameSendMessage(m_slider, CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
    Note(Format("slider %d", value));
    Step("slider: track, left, left");

    // The message takes the rate by address. At 4 a second, each 250 ms frame is worth 4 x 0.25 =
    // 1, and reading after every frame shows each advance.
    const float rate = 4;
    FrameSendMessage(m_progress, CTL_PROGRESS_MSG_SET_RATE, (void *)&rate, nullptr);
    for (int i = 0; i < 6; ++i) {
        Frame(250);
        u32 current = 0;
        FrameSendMessage(m_progress, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
        Note(Format("progress %u", current));
    }
    Step("progress: six quarter seconds at four a second");

    Key(KEY_ENTER);
    Key(KEY_ESCAPE);
    Step("enter and escape");

    OpenMessage();
    Key(KEY_ESCAPE);
    // The dialog is looked up again by its code, as a stored handle alone would not show whether
    // it closed.
    Note(m_message && FrameGetChild(m_gallery, CODE_MESSAGE) ? "message open" : "message closed");
    Step("message dialog: escape");

    OpenMessage();
    Key(KEY_ENTER);
    Note(FrameGetChild(m_gallery, CODE_MESSAGE) ? "message open" : "message closed");
    Step("message dialog: enter");

    EXPECT_TRUE(golden::MatchText("gallery_trace", m_log));
}

TEST_F(CtlGallery, FramesMatchTheReviewedPictures) {
    Build();
    golden::Image picture;
    // A frame of zero time draws the picture without advancing the clock.
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("gallery_open", picture));

    // Checked boxes, the second radio button, a selected row after the
    // list scrolled, the second page, a moved slider and a bar two fifths full.
    ClickOn(FrameGetChild(m_gallery, CODE_SOUND));
    ClickOn(FrameGetChild(m_gallery, CODE_HIGH));
    MathRect list;
    FrameGetFrameRect(&list, m_list);
    // Scrolling comes before the click, so the row picked depends on the new top row.
    Wheel(list.x0 + 20, (list.y0 + list.y1) / 2, -120);
    Click(list.x0 + 20, list.y1 - 15);
    Key(KEY_DOWN);
    ClickOn(FrameGetChild(m_pages, ~1));
    ClickOn(m_slider);
    Key(KEY_RIGHT);
    const float rate = 4;
    FrameSendMessage(m_progress, CTL_PROGRESS_MSG_SET_RATE, (void *)&rate, nullptr);
    for (int i = 0; i < 3; ++i)
        Frame(250);
    // Moves the pointer off the slider, towards the bottom left corner, so the picture does not
    // show it hovering there.
    Mouse(EVENT_MOUSE_MOVE, 0, 2, 2, 0);
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("gallery_used", picture));

    // The message dialog in the middle of the screen on its skin's panel,
    // the screen behind it dimmed: its text above two buttons in the lower
    // right corner, everything inside the screen, nothing over another.
    OpenMessage();
    const MathRect screen = {0, 0, (float)W, (float)H};
    MathRect dialog;
    FrameGetFrameRect(&dialog, m_message);
    EXPECT_TRUE(Within(dialog, screen)) << RectText(dialog);
    const i32 parts[3] = {DLG_MSG_CHILD_TEXT, DLG_MSG_CHILD_BTN_5, DLG_MSG_CHILD_BTN_2};
    MathRect rects[3];
    for (u32 i = 0; i < 3; ++i) {
        FrameGetFrameRect(&rects[i], FrameGetChild(m_message, parts[i]));
        EXPECT_TRUE(Within(rects[i], dialog)) << "child " << parts[i] << " " << RectText(rects[i]);
        // Comparing only with earlier children tests each pair once: 1 with 0, then 2 with 0 and
        // 1.
        for (u32 j = 0; j < i; ++j)
            EXPECT_FALSE(Overlap(rects[i], rects[j])) << "children " << parts[j] << " and " << parts[i];
    }
    // With y upward, the text's lower edge must be at or over the first button's upper edge.
    EXPECT_GE(rects[0].y0, rects[1].y1) << "the text above the buttons";
    // Half a second passes in two frames, and only the second is kept as the picture.
    Frame(250);
    Frame(250, &picture);
    EXPECT_TRUE(golden::Match("gallery_message", picture));
}

} // namespace
} // namespace ctl_gallery
