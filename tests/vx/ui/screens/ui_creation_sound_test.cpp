// Character creation's start as the player hears it: the type page's two
// cards flip up while character select's row of four waits hidden behind
// it, and the first frame that counts for the fade is a long one (the one
// creation's models load in), so that the cards of a row start together.
// The sound system plays on its default device into the capture, mixed on
// the stepped clock: the hidden row adds no sounds, and nothing that is
// handed out reaches full scale.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundplay.h"
#include "platform/audio/audio.h"
#include "platform/control/audio_control.h"
#include "platform/control/platform_control.h"
#include "platform/win32/user32.h"
#include "tests/support/mission_state.h"
#include "tests/support/snd_test_device.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assets_root.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uichartype.h"

namespace ui_creation_sound_test {
namespace {

std::u16string ArchiveName(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return name;
}

int PlainProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// The sound system on its default device (FMOD's, for software 3-D) into
// the capture, with the pack's categories and a window for the device,
// decoding inline; back to the program's start when it goes.
class CaptureOutput {
public:
    CaptureOutput() {
        AudioControlReset();
        AudioControlSetSink("capture");
        SoundTestReset();
        static const ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.lpszClassName = u"TestCreationSound";
            return RegisterClassW(&wc);
        }();
        EXPECT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestCreationSound", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                                   nullptr);
        SoundSetWindow(m_window);
        SoundDecodeTestSetInline(true);
        SoundLoadCategories(ArchiveName(assetpack::SOUND_CATEGORIES_FILE_ID).c_str());
        SoundSetDevicePref(SND_DEVICE_AUTO);
        SoundInitialize(1);
        AudioControlSync();
    }
    ~CaptureOutput() {
        SoundTestReset();
        SoundSetWindow(nullptr);
        if (m_window)
            DestroyWindow(m_window);
        AudioControlReset();
    }
    CaptureOutput(const CaptureOutput &) = delete;
    CaptureOutput &operator=(const CaptureOutput &) = delete;

private:
    HWND m_window = nullptr;
};

class CreationSound : public ui_screen::ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
    }
    void TearDown() override {
        MissionStateReset();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }

    // Frames until no sound waits for its file any more (the archive reads
    // on the file system's threads), the clock standing still.
    static void SettleSounds() {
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
    // A frame of the client's loop on the stepped clock; the sounds it
    // started have their files before the output mixes on.
    void Step(u32 ms) {
        PlatformClockAdvance(ms);
        float seconds = (float)ms / 1000.0f;
        IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
        Frame(ms);
        SettleSounds();
        AudioControlSync();
    }
};

TEST_F(CreationSound, TheFirstSecondsDoNotClip) {
    CaptureOutput output;
    ASSERT_EQ(AudioSinkGet(), AUDIO_SINK_CAPTURE);

    const FrameId select = FrameCreate(0, 0, 3, PlainProc, nullptr, nullptr);
    FillScreen(select);
    const UiCardSelectParams rowParams = {0.4f, 0.4f, 0, 1.0f, 1.0f, 8};
    const FrameId row = FrameCreate(select, 0, 2, UiCardSelectProc, (void *)&rowParams, nullptr);
    FillScreen(row);
    for (u32 i = 0; i < 4; ++i) {
        UiCardSelectAddCard add = {1, GrBuildColorMaterial(0xFF40A060), 0, 0, 1, 1};
        FrameSendMessage(row, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
        HandleRelease(add.picture);
    }
    FrameSendMessage(row, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)0, nullptr);
    FrameShow(select, 0);
    MissionStateSetChapters(1, 1);
    const FrameId parent = FrameCreate(0, 0, 1, PlainProc, nullptr, nullptr);
    FillScreen(parent);
    const FrameId page = FrameCreate(parent, 0x80, 2, UiCharTypePageProc, nullptr, u"CharType");
    ASSERT_TRUE(FrameIsValid(page));
    FillScreen(page);

    Step(50);
    Step(50);
    Step(700);
    for (u32 i = 0; i < 26; ++i)
        Step(50);
    std::vector<int16_t> heard(2 * AUDIO_RATE * 3);
    heard.resize(2 * AudioControlCaptureRead(heard.data(), AUDIO_RATE * 3));
    ASSERT_GE(heard.size(), 2u * AUDIO_RATE * 2) << "two seconds mixed";
    u32 fullScale = 0, sounding = 0;
    for (int16_t sample : heard) {
        fullScale += sample == 32767 || sample == -32768;
        sounding += sample != 0;
    }
    EXPECT_GT(sounding, AUDIO_RATE / 4) << "the cards' sounds are heard";
    EXPECT_EQ(fullScale, 0u) << "full-scale samples of " << heard.size();
    FrameDestroy(select);
    FrameDestroy(parent);
    Frame(0);
}

} // namespace
} // namespace ui_creation_sound_test
