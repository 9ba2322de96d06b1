// Forms: file parsing and its warnings, registered forms, binding, and the
// integer position and size rules of the anchoring letters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"

namespace frameform_test {

namespace {

using file_test::Bytes;
using file_test::TempDir;
using file_test::WriteHost;

// Two names that hash alike (found by search; the hash ignores case).
const char16_t *const COLLIDE_A = u"Form27854";
const char16_t *const COLLIDE_B = u"Form73037";

// A file-level list, because the log handler is a plain function with no context argument. SetUp
// empties it, so each test sees only its own lines.
std::vector<std::u16string> s_log;

void CaptureLog(int, const char16_t *text) {
    s_log.push_back(text);
}

// The handler for every frame made here. It answers 0 to everything, so placement comes from the
// forms and not from the frames.
int PlainProc(const FrameMsgHdr &, void *, void *) {
    return 0;
}

// Looks for a part of a line, so a short text such as "Control 'Low'" used with EXPECT_FALSE rules
// out every line that mentions that control.
bool Logged(const std::u16string &text) {
    for (const std::u16string &line : s_log)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

// Writes the byte order mark and then each character low byte first, which is UTF-16 little
// endian: the mark becomes FF FE and the letter A becomes 41 00.
void WriteUtf16(const std::string &path, const std::u16string &text) {
    Bytes bytes;
    for (char16_t ch : u"\xFEFF" + text) {
        bytes.push_back((u8)ch);
        bytes.push_back((u8)(ch >> 8));
    }
    WriteHost(path, bytes);
}

// Hooks the log in around each test. The handler is added after the frame system starts and
// removed before it stops, so start-up and shutdown lines stay out of s_log.
class FrameForms : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_log.clear();
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        FrameFixture::TearDown();
    }
    FrameId Create(FrameId parent, i32 code, const char16_t *name = nullptr) {
        return FrameCreate(parent, 0, code, PlainProc, nullptr, name);
    }
    void Load(const std::u16string &text) {
        WriteUtf16(m_dir.Host("forms.ini"), text);
        FrameLoadForms(m_dir.Path("forms.ini").c_str());
    }
    TempDir m_dir;
};

struct Placed {
    float x, y, w, h;
};

// The form's answers for a control in a parent of the given size.
Placed Place(FrameId child, float parentW, float parentH, float ownW, float ownH) {
    const Frame *frame = IFrameFromId(child);
    // With the origin at zero, the position comes back relative to the parent's corner.
    float origin[2] = {0, 0};
    float parent[2] = {parentW, parentH};
    float own[2] = {ownW, ownH};
    float pos[2], size[2];
    // The control's current size goes into the position only. The size is worked out from the form
    // and the parent's size alone, so a case has to supply an own size that agrees with the size
    // it expects.
    FrameFormGetPosition(frame, origin, parent, own, pos);
    FrameFormGetSize(frame, parent, size);
    return {pos[0], pos[1], size[0], size[1]};
}

TEST_F(FrameForms, LettersPlaceControlsByTheirEdgesOrCentre) {
    struct Case {
        const char *what;
        // The fields are the child's code, x, y, width, height, the anchoring letters, and the
        // minimum width and height. The child is created with code 1 and no name, so the code is
        // what ties it to the entry.
        FrameFormCtl ctl;
        float parentW, parentH, ownW, ownH;
        Placed expected;
    };
    // The size the form was designed for. Stretching and shifting come from the difference to the
    // actual parent: LR at 500 wide gives 100 + 500 - 400 = 200, and TB at 250 high gives 100 +
    // 250 - 300 = 50.
    const i32 def[2] = {400, 300};
    const Case cases[] = {
        // Left and right: the width grows with the parent.
        {"LR", {1, 10, 20, 100, 30, FORM_LEFT | FORM_RIGHT | FORM_TOP, 0, 0}, 500, 300, 100, 30, {10, 20, 200, 30}},
        // No letters: the centre keeps its offset, 25 + 300 + 100 - 200 - 25.
        {"centred", {1, 100, 0, 50, 20, 0, 0, 0}, 600, 500, 50, 20, {200, 100, 50, 20}},
        // Right alone: the right edge keeps its distance, 300 + 80 + 500 - 400 - 80.
        {"R", {1, 300, 5, 80, 20, FORM_RIGHT | FORM_TOP, 0, 0}, 500, 300, 80, 20, {400, 5, 80, 20}},
        // Bottom alone, and top with bottom stretching the height.
        {"B", {1, 0, 250, 10, 30, FORM_LEFT | FORM_BOTTOM, 0, 0}, 400, 500, 10, 30, {0, 450, 10, 30}},
        {"TB", {1, 0, 7, 10, 100, FORM_LEFT | FORM_TOP | FORM_BOTTOM, 0, 0}, 400, 250, 10, 50, {0, 7, 10, 50}},
        // A stretched extent never falls below 1; a zero one stays 0 (measured).
        {"LR shrunk", {1, 0, 0, 100, 0, FORM_LEFT | FORM_RIGHT | FORM_TOP | FORM_BOTTOM, 0, 0}, 100, 100, 1, 0,
         {0, 0, 1, 0}},
        // Integer halves: 25 + 300 - 200 - 25, 10 + 151 - 150 - 10.
        {"centred odd", {1, 0, 0, 51, 21, 0, 0, 0}, 601, 303, 51, 21, {100, 1, 51, 21}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a form name of its own, LettersA, LettersB and so on. A name that is
        // already registered would bind the earlier case's form and ignore the new control.
        std::u16string name = u"Letters" + std::u16string(1, (char16_t)(u'A' + n++));
        FrameId parent = Create(0, 100 + n);
        FrameId child = Create(parent, 1);
        FrameRegisterForm(parent, name.c_str(), def, 1, &c.ctl);
        Placed p = Place(child, c.parentW, c.parentH, c.ownW, c.ownH);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.w, c.expected.w);
        EXPECT_EQ(p.h, c.expected.h);
        FrameDestroy(parent);
    }
}

TEST_F(FrameForms, ScreenControlsMeasureAgainstTheScreen) {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const i32 def[2] = {400, 300};
    FrameFormCtl ctl = {1, 10, 20, 100, 50, FORM_SCREEN | FORM_RIGHT | FORM_BOTTOM, 0, 0};
    FrameId parent = Create(0, 2);
    FrameId child = Create(parent, 1);
    FrameRegisterForm(parent, u"Screen", def, 1, &ctl);
    // The parent's size has no part in the expected values. Only its origin does, taken off at the
    // end to turn a screen position into one relative to the parent.
    float origin[2] = {30, 40}, parentSize[2] = {200, 100}, own[2] = {100, 50}, pos[2];
    FrameFormGetPosition(IFrameFromId(child), origin, parentSize, own, pos);
    // For a screen of 1024 by 768 this would be 10 + 100 + 1024 - 400 - 100 - 30 = 604, and the
    // line below 20 + 50 + 768 - 300 - 50 - 40 = 448.
    EXPECT_EQ(pos[0], 10 + 100 + (i32)std::nearbyint(screen.x) - 400 - 100 - 30);
    EXPECT_EQ(pos[1], 20 + 50 + (i32)std::nearbyint(screen.y) - 300 - 50 - 40);
}

TEST_F(FrameForms, BindingPlacesTheNamedChildrenThroughLayout) {
    // The case of names and letters is varied on purpose: the child "wide" must find the key Wide,
    // "DIALOG" the section Dialog, and lrt must count as LRT.
    Load(u"[Dialog]\r\nDefSize = 400, 300\r\n"
         u"Wide = 10, 20, 100, 30, lrt, 60, 15\r\n"
         u"Corner = 300, 5, 80, 20, RtX\r\n");
    FrameId parent = Create(0, 1);
    // The parent is 100 wider than DefSize and just as high, so every horizontal change checked
    // below is 100 and nothing changes vertically.
    FrameSetRect(parent, {0, 0}, {500, 300});
    FrameId wide = Create(parent, 1, u"wide");
    FrameId corner = Create(parent, 2, u"Corner");
    FrameId other = Create(parent, 3, u"Other");
    FrameSetForm(parent, u"DIALOG");
    // Binding alone does not move the children. The rectangles read below are those set by this
    // layout pass.
    IFrameLayoutPass();

    i32 def[2];
    FrameFormGetDefSize(IFrameFromId(parent), def);
    EXPECT_EQ(def[0], 400);
    EXPECT_EQ(def[1], 300);
    i32 min[2];
    FrameFormGetMinSize(IFrameFromId(wide), min);
    EXPECT_EQ(min[0], 60);
    EXPECT_EQ(min[1], 15);
    // A child whose name has no key in the form stays without a control, even though its parent is
    // bound.
    EXPECT_FALSE(FrameFormHasControl(IFrameFromId(other)));

    MathRect client, rect;
    FrameGetClientRect(&client, parent);
    FrameGetFrameRect(&rect, wide);
    EXPECT_FLOAT_EQ(rect.x0 - client.x0, 10);
    EXPECT_FLOAT_EQ(client.y1 - rect.y1, 20); // y is measured downward from the top
    // Anchored left and right, the control grows from 100 to 200. Corner, anchored right only,
    // keeps its width of 80 and moves from 300 to 400 instead.
    EXPECT_FLOAT_EQ(rect.x1 - rect.x0, 200);
    EXPECT_FLOAT_EQ(rect.y1 - rect.y0, 30);
    FrameGetFrameRect(&rect, corner);
    EXPECT_FLOAT_EQ(rect.x0 - client.x0, 400);
    EXPECT_FLOAT_EQ(rect.x1 - rect.x0, 80);

    // An unknown form binds nothing.
    FrameId lone = Create(0, 4);
    // def still holds 400 and 300 from the first form, so the zeros below show that the call
    // writes a result for an unbound frame too.
    FrameSetForm(lone, u"Missing");
    FrameFormGetDefSize(IFrameFromId(lone), def);
    EXPECT_EQ(def[0], 0);
    EXPECT_EQ(def[1], 0);
}

TEST_F(FrameForms, FileProblemsAreLoggedAndSkipped) {
    std::u16string a(COLLIDE_A), b(COLLIDE_B);
    // The colliding names are used twice: as two keys in the first section and as two section
    // names. The DefSize width of 0 is there to provoke the warning for controls that need a
    // width.
    Load(u"[" + a + u"]\r\nDefSize = 0, 200\r\n"
         u"Free = 1, 2, 3, 4, T\r\n"       // needs a DefSize width
         u"Low = 1, 2, 3, 4, L\r\n"        // left and top-less: needs a height, which is there
         u"Edge = 1, 2, 3, 4, LT\r\n"      // needs nothing
         u"Anywhere = 1, 2, 3, 4, S\r\n" + // on the screen: needs nothing
         a + u" = 1, 2, 3, 4, LT\r\n" + b + u" = 5, 6, 7, 8, LT\r\n"
         u"[" + b + u"]\r\nDefSize = 10, 10\r\nFree = 1, 2, 3, 4, LT\r\n"
         u"[Big]\r\nDefSize = 40000, -3\r\nHuge = -40000, 40000, 70000, -1, LT, 65536, 7\r\n");

    // Free has only T, so it is centred horizontally, and that calculation needs the design width.
    // Low has only L and needs the height instead, which is 200, so it gives no warning.
    EXPECT_TRUE(Logged(u"Control 'Free' in form '" + a + u"' requires a non-zero 'DefSize' width value"));
    EXPECT_FALSE(Logged(u"Control 'Low'"));
    EXPECT_FALSE(Logged(u"Control 'Edge'"));
    EXPECT_FALSE(Logged(u"Control 'Anywhere'"));
    EXPECT_FALSE(Logged(u"height value"));
    EXPECT_TRUE(Logged(u"Frame: Control key '" + b + u"' in form '" + a +
                       u"' hashes to the same value as another key in the same section."));
    EXPECT_TRUE(Logged(u"Frame: Form '" + b + u"' hashes to same value as an existing form."));

    // The colliding section is skipped: binding by its name binds the first.
    FrameId parent = Create(0, 1);
    FrameId free = Create(parent, 1, u"Free");
    // Binds by the name of the skipped section. The two names hash alike, so the first section
    // answers, with its size of 0 by 200 and not 10 by 10.
    FrameSetForm(parent, b.c_str());
    i32 def[2];
    FrameFormGetDefSize(IFrameFromId(parent), def);
    EXPECT_EQ(def[0], 0);
    EXPECT_EQ(def[1], 200);
    Placed p = Place(free, 500, 500, 3, 4);
    EXPECT_EQ(p.w, 3); // the first section's control, not the skipped one's

    // Values outside their fields are clamped, each with a log line.
    FrameId big = Create(0, 2);
    FrameId huge = Create(big, 1, u"Huge");
    FrameSetForm(big, u"Big");
    FrameFormGetDefSize(IFrameFromId(big), def);
    // 40000 is cut to the largest signed 16-bit value, and the height of -3 is raised to 0.
    EXPECT_EQ(def[0], 32767);
    EXPECT_EQ(def[1], 0);
    p = Place(huge, 100, 100, 0, 0);
    // Positions are held to -32768 up to 32767, while widths and minimum sizes may go up to 65535.
    // Huge is anchored LT, so the parent's size does not change the values read here.
    EXPECT_EQ(p.x, -32768);
    EXPECT_EQ(p.y, 32767);
    EXPECT_EQ(p.w, 65535);
    EXPECT_EQ(p.h, 0);
    i32 min[2];
    FrameFormGetMinSize(IFrameFromId(huge), min);
    // 65536 is one past the limit and is cut to 65535. The 7 is within range, so it is kept and
    // not logged.
    EXPECT_EQ(min[0], 65535);
    EXPECT_EQ(min[1], 7);
    // One line is expected for each of the seven values that were clamped, naming the field and
    // the number as written in the file, not the clamped result.
    for (const char16_t *what : {u"DefSize width 40000", u"DefSize height -3", u"x -40000", u"y 40000",
                                 u"width 70000", u"height -1", u"minimum width 65536"})
        EXPECT_TRUE(Logged(u"Frame: Form 'Big' value " + std::u16string(what) + u" is out of range")) << (int)s_log.size();
}

TEST_F(FrameForms, MissingFileIsLogged) {
    // The file is never written, so the load must report the path and return normally.
    FrameLoadForms(m_dir.Path("absent.ini").c_str());
    EXPECT_TRUE(Logged(u"Frame: Failed to load form file " + m_dir.Path("absent.ini")));
}

TEST_F(FrameForms, RegisteringAnExistingNameBindsTheExistingFormAndLogs) {
    const i32 def[2] = {400, 300};
    const FrameFormCtl first = {1, 11, 0, 50, 20, FORM_LEFT | FORM_TOP, 0, 0};
    const FrameFormCtl second = {1, 99, 0, 50, 20, FORM_LEFT | FORM_TOP, 0, 0};
    FrameId one = Create(0, 1);
    FrameId oneChild = Create(one, 1);
    // FrameRegisterForm adds the form and binds the frame to it in one call. The name is new at
    // this point, so nothing may be logged.
    FrameRegisterForm(one, COLLIDE_A, def, 1, &first);
    EXPECT_TRUE(s_log.empty());

    const i32 otherDef[2] = {100, 100};
    FrameId two = Create(0, 2);
    FrameId twoChild = Create(two, 1);
    // The name differs from the first but hashes the same. The frame is bound to the form already
    // there, so the size stays 400 and x is 11, and the new values 100 and 99 are dropped.
    FrameRegisterForm(two, COLLIDE_B, otherDef, 1, &second);
    EXPECT_TRUE(Logged(u"Frame: Form '" + std::u16string(COLLIDE_B) + u"' is already registered or hashes to same "
                                                                       u"value as an existing form."));
    i32 got[2];
    FrameFormGetDefSize(IFrameFromId(two), got);
    EXPECT_EQ(got[0], 400);
    EXPECT_EQ(Place(twoChild, 500, 500, 50, 20).x, 11);
    EXPECT_EQ(Place(oneChild, 500, 500, 50, 20).x, 11);
}

// Forms end with the frame system: after a restart a name binds nothing
// until it is loaded or registered again, and registering it anew takes the
// new values.
TEST_F(FrameForms, ARestartForgetsEveryForm) {
    Load(u"[Options]\nDefSize = 400, 300\nOk = 10, 20, 80, 24, LT\n");
    const i32 def[2] = {200, 100};
    const FrameFormCtl ctl = {1, 11, 0, 50, 20, FORM_LEFT | FORM_TOP, 0, 0};
    FrameRegisterForm(Create(0, 1), COLLIDE_A, def, 1, &ctl);
    // Calls the base class versions directly, so only the frame system restarts: the log handler
    // is not added a second time and s_log is not emptied.
    FrameFixture::TearDown();
    FrameFixture::SetUp();

    const FrameId dialog = Create(0, 1);
    const FrameId ok = Create(dialog, 2, u"Ok");
    FrameSetForm(dialog, u"Options");
    // The -1 values make a written 0 distinct from an array that was left untouched.
    i32 got[2] = {-1, -1};
    FrameFormGetDefSize(IFrameFromId(dialog), got);
    EXPECT_EQ(got[0], 0) << "the loaded form is gone";
    EXPECT_EQ(got[1], 0);
    EXPECT_FALSE(FrameFormHasControl(IFrameFromId(ok)));

    const i32 newDef[2] = {640, 480};
    const FrameFormCtl moved = {1, 33, 0, 50, 20, FORM_LEFT | FORM_TOP, 0, 0};
    const FrameId two = Create(0, 2);
    const FrameId child = Create(two, 1);
    // Drops whatever was logged up to here, including by binding the unknown form above, so the
    // check below concerns the registration alone.
    s_log.clear();
    // The same name as before the restart, with other values. If the old form were still known,
    // this would log a duplicate and give 200 by 100 with x at 11, not 640 by 480 with x at 33.
    FrameRegisterForm(two, COLLIDE_A, newDef, 1, &moved);
    EXPECT_TRUE(s_log.empty()) << "taken for the form of the earlier start";
    FrameFormGetDefSize(IFrameFromId(two), got);
    EXPECT_EQ(got[0], 640);
    EXPECT_EQ(got[1], 480);
    EXPECT_EQ(Place(child, 500, 500, 50, 20).x, 33);
}

} // namespace

} // namespace frameform_test
