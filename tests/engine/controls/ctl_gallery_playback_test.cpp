// The controls gallery recorded and played back: the scripted session runs in
// a context that records it, every frame read back live. Its playback must
// draw every frame as the live run did and hear the same notifications, with
// no render check differing; played back with captures (at the capture size)
// it writes one capture per frame, each the frame it drew.
#include "tests/engine/controls/ctl_gallery_session.h"

#include <algorithm>

namespace ctl_gallery {
namespace {

class CtlGalleryPlayback : public GallerySession {};

TEST_F(CtlGalleryPlayback, EveryPlayedBackFrameEqualsTheLiveOne) {
    ASSERT_TRUE(Open(false));
    Script();
    Close();
    ASSERT_EQ(EventContextGetCount(), 0u);
    const std::vector<Picture> live = g_run.frames;
    const std::vector<std::string> heard = g_trace;
    ASSERT_GE(live.size(), 20u);
    // The script changed what the gallery shows and the gallery heard it.
    EXPECT_TRUE(std::any_of(live.begin(), live.end(), [&](const Picture &p) { return p != live.front(); }));
    EXPECT_NE(std::find(heard.begin(), heard.end(), "button 2 checked"), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), "pages select 1"), heard.end());

    // Played back on the window's device: the live frames, bit for bit.
    ASSERT_TRUE(Open(true));
    Script();
    RunOut();
    EXPECT_EQ(EventContextGetCount(), 0u);
    EXPECT_TRUE(g_run.mismatches.empty());
    EXPECT_EQ(g_trace, heard);
    ASSERT_EQ(g_run.frames.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(g_run.frames[i] == live[i]);
    }

    // Played back with captures: the device draws at the capture size and
    // every frame's capture is the frame drawn, nothing past the last.
    ASSERT_EQ(mkdir(m_capture.c_str(), 0700), 0);
    g_run.width = FRAME_CAPTURE_WIDTH;
    g_run.height = FRAME_CAPTURE_HEIGHT;
    ASSERT_TRUE(Open(true));
    Script();
    RunOut();
    EXPECT_EQ(EventContextGetCount(), 0u);
    EXPECT_TRUE(g_run.mismatches.empty());
    EXPECT_EQ(g_trace, heard);
    ASSERT_EQ(g_run.frames.size(), live.size());
    for (size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        char name[32];
        snprintf(name, sizeof(name), "/%08u.bmp", (unsigned)i);
        EXPECT_TRUE(ReadCapture(m_capture + name, FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT) ==
                    Opaque(g_run.frames[i]));
    }
    char after[32];
    snprintf(after, sizeof(after), "/%08u.bmp", (unsigned)live.size());
    EXPECT_NE(access((m_capture + after).c_str(), F_OK), 0);
}

} // namespace
} // namespace ctl_gallery
