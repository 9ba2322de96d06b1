// The skill image control through its messages: the icon's cache
// references as the skill changes (ids from the server beyond the table
// included), the overlays that messages turn on and off and which of them
// shows, the recharge sweep that removes itself, the waiting mark of an icon
// whose file has not arrived, and a picture of images in their looks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/uiart.h"

namespace skill_image_test {

using namespace Controls::SkillImage;

// Skill rows of the game data (vx/const/data/skill.inc) and their icons.
constexpr u32 PLAIN = 1, ELITE = 2, NO_ICON = 3;
// The tests look up reference counts in the shared cache under these ids, so they must stay the
// icon files of skill rows 1 and 2.
constexpr u32 PLAIN_ICON = 210001, ELITE_ICON = 210002;
constexpr u32 SIDE = 56;

std::vector<std::string> s_log;
// Narrows each UTF-16 unit to one char by a plain cast. That loses anything beyond ASCII but is
// enough for the substring search in Logged.
void Collect(int, const char16_t *text) {
    std::string line;
    for (const char16_t *c = text; *c; ++c)
        line += (char)*c;
    s_log.push_back(line);
}

// Keeps one hold on the shared icon cache for the whole test, so a count of 0 in a test means that
// no image refers to the icon, not that the cache is gone. Frames made through Image are
// remembered and destroyed at the end.
class SkillImage : public ui_skin::UiSkinFixture {
protected:
    void SetUp() override {
        ui_skin::UiSkinFixture::SetUp();
        MissionStateReset();
        MissionStateSetAltContent(0); // kept by the mission state across resets
        s_log.clear();
        LogHandlerAdd(Collect);
        CacheAddRef(); // the game frame's hold: the cache outlives the images
    }
    void TearDown() override {
        // Images that a test destroyed itself are skipped by the validity check. The others have
        // to go before CacheRelease, because an image holds a reference on its icon and the cache
        // faults when it is destroyed with a record still referenced.
        for (FrameId f : m_images)
            if (FrameIsValid(f))
                FrameDestroy(f);
        Settle();
        CacheRelease();
        LogHandlerRemove(Collect);
        ui_skin::UiSkinFixture::TearDown();
    }
    // With skill 0 no message is sent at all, so the image stays as creation left it. Looks uses
    // that for its empty slot.
    FrameId Image(u32 skill, u32 styles = 0, float x = 40, float y = 40) {
        const FrameId f = Create(0, styles, SkillImageProc, nullptr, {x, y, (float)SIDE, (float)SIDE});
        m_images.push_back(f);
        if (skill)
            Send(f, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill);
        return f;
    }
    // The number itself travels in the pointer argument, widened to pointer size first. Messages
    // that read a structure or a float through the pointer need SendPtr instead.
    static void Send(FrameId f, u32 msgId, u32 value) { FrameSendMessage(f, msgId, (void *)(unsigned_ptr)value, nullptr); }
    static void SendPtr(FrameId f, u32 msgId, const void *arg) { FrameSendMessage(f, msgId, (void *)arg, nullptr); }
    static i32 Layer(FrameId f) { return IFrameGetLayer(IFrameFromId(f)); }
    static bool Has(FrameId f, u32 child) { return FrameGetChild(f, (i32)child) != 0; }
    // False both for a child that does not exist and for one that exists but is hidden. Where the
    // difference matters a test has to ask Has as well.
    static bool Visible(FrameId f, u32 child) {
        const FrameId c = FrameGetChild(f, (i32)child);
        return c && FrameIsShown(c);
    }
    // Reads through the shared cache pointer, which is set only while somebody holds the cache;
    // the hold taken in SetUp guarantees that here.
    static u32 Refs(u32 fileId) { return s_iconTextureCache->GetReferenceCount(fileId); }
    static void Tick(float seconds) {
        FrameMsgTick tick = {seconds, seconds};
        IFrameBroadcast(FRAME_MSG_TICK, &tick, nullptr);
    }
    // Draws frames until the art files' textures have arrived.
    void SettleTextures(std::initializer_list<u32> fileIds) {
        // The probes are texture handles of the test's own for the same files, so readiness can be
        // asked without reaching into the images. Each one is released again below.
        std::vector<HGrTexture> probes;
        for (u32 id : fileIds)
            probes.push_back(GrTextureCreateFromFile(UiArtName(id), 0));
        const auto ready = [&] {
            for (HGrTexture probe : probes)
                if (!IGrTextureIsReady(IGrTextureFromHandle(probe)))
                    return false;
            return true;
        };
        // The deadline keeps a texture that never arrives from hanging the run. The check after
        // the loop is an EXPECT, not an ASSERT, so the probes are still released when it fails.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!ready() && std::chrono::steady_clock::now() < giveUp) {
            Settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(ready());
        for (HGrTexture probe : probes)
            HandleRelease(probe);
        // A texture can become ready during the sleep, after the last drawn frame, so one more
        // round is drawn with all of them present.
        Settle();
    }
    // Searches every line collected since SetUp cleared the log, so a match does not tell which
    // message of the test caused it.
    static bool Logged(const std::string &part) {
        for (const std::string &line : s_log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<FrameId> m_images;
};

TEST_F(SkillImage, TheIconsReferenceFollowsTheSkill) {
    const FrameId image = Image(PLAIN);
    EXPECT_EQ(Refs(PLAIN_ICON), 1u);
    Settle();
    EXPECT_EQ(LayerModels(image, 5), 1u) << "the framed icon";
    // If the message took a new reference without comparing skills or giving back the old one, the
    // count would be 2 here.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN);
    EXPECT_EQ(Refs(PLAIN_ICON), 1u) << "the same skill again changes nothing";
    EXPECT_EQ(LayerModels(image, 5), 1u) << "nor is the icon drawn anew";

    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, ELITE);
    EXPECT_EQ(Refs(PLAIN_ICON), 0u);
    EXPECT_EQ(Refs(ELITE_ICON), 1u);
    EXPECT_TRUE(s_iconTextureCache->Contains(PLAIN_ICON)) << "released, still loaded";

    // Skill 0: the empty slot, and no icon held.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, 0);
    // The cache would fault on a release below 0, so a count of exactly 0 shows that the reference
    // was given back once.
    EXPECT_EQ(Refs(ELITE_ICON), 0u);
    Settle();
    EXPECT_EQ(LayerModels(image, 5), 1u) << "the empty slot's icon";

    // A skill row without an icon file shows the empty slot's icon too.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, NO_ICON);
    Settle();
    EXPECT_EQ(LayerModels(image, 5), 1u);

    // A second image shares the texture; destroying an image releases it.
    const FrameId other = Image(PLAIN);
    // The image holds no skill icon after NO_ICON, so this takes a reference of its own: one from
    // the other image plus this one makes 2, and destroying the other leaves 1.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN);
    EXPECT_EQ(Refs(PLAIN_ICON), 2u);
    FrameDestroy(other);
    EXPECT_EQ(Refs(PLAIN_ICON), 1u);
}

TEST_F(SkillImage, OtherControlsDrawTheIconWithItsModelsAndQuads) {
    const FrameId image = Image(PLAIN);
    // The rectangle is filled with 9s beforehand, so the 0, 0, 1, 1 checked below can only have
    // been written by the message.
    SkillImageModel answer = {nullptr, {9, 9, 9, 9}};
    FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &answer);
    ASSERT_NE(answer.model, nullptr);
    EXPECT_EQ(answer.rect[0], 0);
    EXPECT_EQ(answer.rect[1], 0);
    EXPECT_EQ(answer.rect[2], 1);
    EXPECT_EQ(answer.rect[3], 1);
    // The answer comes with a model handle that the asker has to release.
    HandleRelease(answer.model);
    EXPECT_DEATH(FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, nullptr), "iconModel");

    // Half of the texture along each axis, in contrast to the full 0 to 1 rectangle the image
    // reports for its icon.
    const float texture[4] = {0, 0, 0.5f, 0.5f};
    HGrMaterial material = GrBuildColorMaterialEx(0xFF808080, 992, 0);
    HGrModel quad = CreateMaterialQuad(texture, material, {4, 4}, {16, 16});
    EXPECT_NE(quad, nullptr);
    HandleRelease(quad);
    GrMaterialRelease(material);
    EXPECT_DEATH(CreateMaterialQuad(texture, nullptr, {4, 4}, {16, 16}), "material");
}

TEST_F(SkillImage, ASkillIdBeyondTheTableShowsTheEmptySlotAndIsLogged) {
    const FrameId image = Image(PLAIN);
    // The first id past the end, the one after it, and the largest u32, which would show up a
    // check that overflows or treats the id as signed.
    for (u32 bad : {CONST_SKILLS, CONST_SKILLS + 1, 0xFFFFFFFFu}) {
        Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, bad);
        EXPECT_EQ(Refs(PLAIN_ICON), 0u) << bad;
        Settle();
        EXPECT_EQ(LayerModels(image, 5), 1u) << bad;
        // Going back to a valid skill gives the next round an icon to release; without it the
        // count would already be 0 and the check would prove nothing.
        Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, PLAIN);
    }
    // The number is written out, so this text is tied to the size of the skill table and has to
    // change along with it.
    EXPECT_TRUE(Logged("skill id 3422"));
}

TEST_F(SkillImage, MessagesTurnTheOverlaysOnAndOff) {
    const FrameId image = Image(PLAIN, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME);
    // Adrenaline: below what the skill needs a fill, at it none.
    SkillImageAdrenaline adrenaline = {50, 100};
    // The pair is what the skill has and what it needs. 50 of 100 creates the fill child, while
    // 100 of 100 further down removes it again.
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    EXPECT_TRUE(Has(image, SKILL_IMAGE_CHILD_ADRENALINE));
    const float decay = 2;
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, &decay);
    adrenaline = {100, 100};
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_ADRENALINE));
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, &decay); // no fill: nothing to tell
    // A null argument is allowed here and read as {0, 0}. Since 0 is not below 0, no fill is made.
    // The decay message has no such default and faults on null.
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, nullptr);
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_ADRENALINE)) << "none counts as {0, 0}";
    EXPECT_DEATH(SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, nullptr), "msg");

    // The sweep and the duration bar go at a remaining time of 0.
    const SkillImageTime running = {5, 10}, over = {0, 10};
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &running);
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, &running);
    EXPECT_TRUE(Has(image, SKILL_IMAGE_CHILD_RECHARGE));
    EXPECT_TRUE(Has(image, SKILL_IMAGE_CHILD_DURATION));
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &over);
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, &over);
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_RECHARGE));
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_DURATION));

    // The hot key: 117 is none, above it a fault.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY, 49);
    EXPECT_TRUE(Has(image, SKILL_IMAGE_CHILD_HOT_KEY));
    Settle();
    // Read after Settle so that the new child has been laid out. The image spans 40 to 96, so a
    // glyph 24 wide covers 72 to 96. The y axis grows upwards, which makes y0 the lower edge.
    const MathRect glyph = CtlFrameRect(FrameGetChild(image, SKILL_IMAGE_CHILD_HOT_KEY));
    EXPECT_EQ(glyph.x1, 40 + SIDE) << "the glyph sits at the right";
    EXPECT_EQ(glyph.y0, 40) << "and at the bottom";
    EXPECT_EQ(glyph.x1 - glyph.x0, 24);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY, GM_CTL_SKILL_IMAGE_KEYS);
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_HOT_KEY));
    EXPECT_DEATH(Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY, GM_CTL_SKILL_IMAGE_KEYS + 1), "key <= KEYS");

    // The plain switches, each with its child and its drawing layer.
    const struct {
        u32 msgId, child;
        // The seven layers all differ, so a child made with another one's layer is caught.
        i32 layer;
    } toggles[] = {
        {GM_CTL_SKILL_IMAGE_MSG_SET_FLAG_MARK, SKILL_IMAGE_CHILD_FLAG_MARK, 8},
        {GM_CTL_SKILL_IMAGE_MSG_SET_OVERLAY, SKILL_IMAGE_CHILD_OVERLAY, 12},
        {GM_CTL_SKILL_IMAGE_MSG_SET_GLOW, SKILL_IMAGE_CHILD_GLOW, 13},
        {GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_MARK, SKILL_IMAGE_CHILD_ACTIVE_MARK, 9},
        {GM_CTL_SKILL_IMAGE_MSG_SET_OUTLINE, SKILL_IMAGE_CHILD_OUTLINE, 5},
        {GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE, SKILL_IMAGE_CHILD_UNUSABLE, 11},
        {GM_CTL_SKILL_IMAGE_MSG_SET_PULSE, SKILL_IMAGE_CHILD_PULSE, 6},
    };
    for (const auto &t : toggles) {
        Send(image, t.msgId, 1);
        // An ASSERT, because the next line looks up the layer of this child and needs it to exist.
        ASSERT_TRUE(Has(image, t.child)) << t.child;
        EXPECT_EQ(Layer(FrameGetChild(image, (i32)t.child)), t.layer) << t.child;
        Send(image, t.msgId, 0);
        EXPECT_FALSE(Has(image, t.child)) << t.child;
    }

    // The capture flash ends itself.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_CAPTURE_FLASH, 0);
    EXPECT_TRUE(Has(image, SKILL_IMAGE_CHILD_CAPTURE));
    // Just past the three seconds the flash lasts, so a single animation step takes it to its end.
    // No message switches it off.
    float seconds = 3.1f;
    IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_CAPTURE));
}

// The order of precedence is the unusable veil, then the recharge sweep, then the pulse. The
// adrenaline fill is hidden by the veil and by the pulse but not by the sweep, so it reappears
// once the sweep has hidden the pulse. Hidden overlays keep their child frames, and show again
// when what covers them goes.
TEST_F(SkillImage, TheVeilTheSweepAndThePulseShareTheIcon) {
    const FrameId image = Image(PLAIN);
    const SkillImageTime sweep = {5, 10};
    const SkillImageAdrenaline fill = {10, 100};
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, &fill);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_PULSE, 1);
    EXPECT_TRUE(Visible(image, SKILL_IMAGE_CHILD_PULSE));
    EXPECT_FALSE(Visible(image, SKILL_IMAGE_CHILD_ADRENALINE)) << "the pulse hides the fill";
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &sweep);
    EXPECT_TRUE(Visible(image, SKILL_IMAGE_CHILD_RECHARGE));
    EXPECT_FALSE(Visible(image, SKILL_IMAGE_CHILD_PULSE));
    EXPECT_TRUE(Visible(image, SKILL_IMAGE_CHILD_ADRENALINE)) << "the fill shows beside the sweep";
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE, 1);
    EXPECT_TRUE(Visible(image, SKILL_IMAGE_CHILD_UNUSABLE));
    EXPECT_FALSE(Visible(image, SKILL_IMAGE_CHILD_RECHARGE));
    EXPECT_FALSE(Visible(image, SKILL_IMAGE_CHILD_ADRENALINE));

    // The highlight only over an icon nothing covers.
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, 1);
    // The request is remembered although no child is made: the highlight appears later, when the
    // sweep ends, without a second message.
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_HIGHLIGHT));
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE, 0);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_PULSE, 0);
    SendPtr(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, nullptr);
    EXPECT_TRUE(Visible(image, SKILL_IMAGE_CHILD_RECHARGE));
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_HIGHLIGHT)) << "the sweep still covers it";

    // The sweep runs out by itself: the image removes it and lights up.
    for (u32 i = 0; i < 24; ++i)
        Tick(0.25f);
    // The sweep had 5 of 10 seconds left and the loop ticked 24 times 0.25, which is 6 seconds. No
    // message with a remaining time of 0 was sent, so the removal comes from the sweep's own end.
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_RECHARGE));
    EXPECT_TRUE(Has(image, SKILL_IMAGE_CHILD_HIGHLIGHT));
    EXPECT_EQ(Layer(FrameGetChild(image, SKILL_IMAGE_CHILD_HIGHLIGHT)), 7);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, 0);
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_HIGHLIGHT));
}

TEST_F(SkillImage, AnIconNotYetDownloadedWaitsAndIsShownWhenItArrives) {
    const FrameId image = Image(PLAIN);
    Settle();
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_PENDING)) << "the icon is in the archive";

    // Skill 2's alternate icon, not downloaded yet.
    ASSERT_TRUE(FileDelete(nullptr, 210003));
    // Set before the skill is sent, so that the alternate file is the one chosen. The value
    // survives a mission state reset, which is why SetUp puts it back to 0 for the next test.
    MissionStateSetAltContent(1);
    Send(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, ELITE);
    Settle();
    const FrameId pending = FrameGetChild(image, SKILL_IMAGE_CHILD_PENDING);
    ASSERT_NE(pending, 0u) << "the waiting mark";
    EXPECT_EQ(Layer(pending), 0);
    // Time alone must not end the wait as long as the file is absent.
    Pass(3000);
    Settle();
    EXPECT_TRUE(FrameIsValid(pending)) << "still waiting";

    HFile out = FileOpenById(210003, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(out, nullptr);
    // Sixteen zero bytes are enough, because the mark waits for the file to be present and not for
    // a picture that can be drawn.
    const u8 bytes[16] = {};
    ASSERT_TRUE(FileWrite(out, bytes, sizeof(bytes)));
    FileClose(out);
    // Time goes on in small steps with frames settled between them, so that the mark can first
    // notice the file, then fade and remove itself.
    for (u32 i = 0; i < 40; ++i) {
        Pass(100);
        Settle();
    }
    EXPECT_FALSE(FrameIsValid(pending)) << "faded out once the file was there";
    Settle();
    EXPECT_FALSE(Has(image, SKILL_IMAGE_CHILD_PENDING)) << "and not made again";
}

// --- Picture ---------------------------------------------------------------------------------

TEST_F(SkillImage, Looks) {
    // A row of images: a plain skill, an elite one framed by its type, the
    // empty slot, the plain skill greyed, with its hot key, half recharged,
    // with a third of its adrenaline and with the veil.
    struct Look {
        u32 skill, styles;
        // A plain function pointer, so the lambdas below cannot capture anything and reach the
        // image only through their argument and the static Send helpers. Null leaves the image as
        // created.
        void (*dress)(FrameId);
    } const looks[] = {
        {PLAIN, 0, nullptr},
        {ELITE, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, nullptr},
        {0, 0, nullptr},
        {PLAIN, 0, [](FrameId f) { Send(f, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, 1); }},
        {PLAIN, 0, [](FrameId f) { Send(f, GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY, 51); }},
        {PLAIN, 0,
         [](FrameId f) {
             const SkillImageTime t = {7.5f, 10};
             SendPtr(f, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &t);
         }},
        {PLAIN, 0,
         [](FrameId f) {
             const SkillImageAdrenaline a = {1, 3};
             SendPtr(f, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, &a);
         }},
        {PLAIN, 0, [](FrameId f) { Send(f, GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE, 1); }},
    };
    float x = 4;
    for (const Look &look : looks) {
        const FrameId f = Image(look.skill, look.styles, x, 8);
        if (look.dress)
            look.dress(f);
        x += SIDE + 2;
    }
    // The picture is compared with a stored one, so it must not be taken while an icon or an
    // overlay texture is still loading.
    SettleTextures({PLAIN_ICON, ELITE_ICON, 265556, 265559, 143772, 143032, 122685});
    golden::Image screen;
    Frame(&screen);
    golden::Image cut;
    // Eight images 58 apart starting at 4 leave x at 468, so the cut is 470 wide. The last image
    // ends at 466, which leaves the same margin of 4 on both sides.
    cut.width = (u32)x + 2;
    // A cut wider than the screen would run on into the pixels of the next row.
    ASSERT_LE(cut.width, ui_skin::W);
    cut.height = SIDE + 16;
    // Pixel rows are stored from the top while frames are placed from the bottom. The lowest 72
    // rows therefore hold the images, which lie at 8 to 64.
    for (u32 y = ui_skin::H - cut.height; y < ui_skin::H; ++y)
        for (u32 i = 0; i < cut.width; ++i)
            cut.argb.push_back(screen.argb[y * screen.width + i]);
    EXPECT_TRUE(golden::Match("skill_image_looks", cut));
}

} // namespace skill_image_test
