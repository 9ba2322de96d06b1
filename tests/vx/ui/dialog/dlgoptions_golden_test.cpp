// Reviewed golden frames of the options dialog on its general, graphics and
// sound pages, drawn from the asset pack's art and texts.
#include <chrono>
#include <thread>

#include "engine/sound/artistry/artistry.h"
#include "tests/support/snd_test_device.h"
#include "tests/vx/ui/dialog/dlgoptions_fixture.h"

namespace {

using dlg_options::OptionsFixture;

class DlgOptionsGolden : public OptionsFixture {
protected:
    // The dialog on one page, once its texts arrived.
    void Shoot(i32 page, i32 labelCode, const char *name) {
        const FrameId dialog = Open(DLG_OPTIONS_STYLE_BASE);
        ASSERT_TRUE(FrameIsValid(dialog));
        FrameSetRectEx(dialog, {4, 6}, MathVec2{472, 340}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        ClickTab(dialog, page);
        const FrameId content = DlgOptionsGetPage(dialog, page);
        ASSERT_TRUE(content);
        if (page == DLG_OPTIONS_PAGE_GENERAL) {
            const char16_t *names[11] = {u"English", u"Hangugeo", u"Fran\u00e7ais", u"Deutsch", u"Italiano",
                                         u"Espa\u00f1ol", u"Zhongwen", u"Test", u"Nihongo", u"Polski", u"Russkiy"};
            for (u32 n = 0; n < 11; ++n) {
                FrameMsgTextReady ready = {n, names[n]};
                IFrameSendMessage(IFrameFromId(content), FRAME_MSG_TEXT_READY, &ready, nullptr);
            }
        }
        SettleUntil([&] {
            return Decoded(FrameGetChild(dialog, DLG_OPTIONS_CHILD_VERSION)) &&
                   Decoded(FrameGetChild(content, labelCode));
        });
        // Labels measured once their texts arrived lay out again on the next
        // timed frames, and what moved meanwhile (slider thumbs, fades)
        // comes to rest within a second, however late the texts came.
        for (u32 i = 0; i < 60; ++i)
            Frame(16);
        // Texts other than the two waited for may still be on their way on a
        // busy machine; each one that lands lays the page out again and fades
        // in. The picture is taken once a further half second changes nothing.
        golden::Image picture, later;
        Frame(0, &picture);
        for (u32 round = 0; round < 200; ++round) {
            for (u32 i = 0; i < 30; ++i) {
                TextUpdate(100);
                Frame(16);
            }
            Frame(0, &later);
            if (later.argb == picture.argb)
                break;
            picture = later;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(golden::Match(name, picture));
        FrameDestroy(dialog);
    }
};

TEST_F(DlgOptionsGolden, GeneralPage) {
    Shoot(DLG_OPTIONS_PAGE_GENERAL, 0, "options_general");
}

TEST_F(DlgOptionsGolden, GraphicsPage) {
    Shoot(DLG_OPTIONS_PAGE_GRAPHICS, 1, "options_graphics");
}

TEST_F(DlgOptionsGolden, SoundPage) {
    // A device with hardware 3-D channels and EAX on surround speakers, a
    // music plug-in that is installed but cannot be used, every type at full
    // volume.
    SndTestDevice device;
    device.m_hw2d = 32;
    device.m_hw3d = 32;
    device.m_eaxLevel = 1;
    device.m_speakerMode = SND_SPEAKERS_SURROUND;
    SndTestSession session(&device);
    ArtistryTestSetPluginStatus(1);
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SoundSetTypeVolume(type, 1.0f);
    Shoot(DLG_OPTIONS_PAGE_SOUND, 1, "options_sound");
}

} // namespace
