// The shared body of the screens' stand-ins notes what it is asked.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/calltrace.h"
#include "tests/support/frame_fixture.h"
#include "vx/ui/uistandin.h"

namespace {

// Puts one frame running the shared panel procedure through creation, a direct message, a
// broadcast before and after subscribing, and destruction, then compares the whole call trace.
class ScreenStandin : public FrameFixture {};

int ScreenProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "Screen");
}

TEST_F(ScreenStandin, ScreensNoteTheirLifeAndTheMessagesTheyAreAsked) {
    const struct {
        FrameProc proc;
        const char *name;
    } rows[] = {
        {ScreenProc, "Screen"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CallTraceEnable(true);
        const FrameId f = FrameCreate(0, 0, 1, row.proc, nullptr, nullptr);
        FrameSetRect(f, {10, 10}, {200, 40});
        FrameSendMessage(f, 0x46, nullptr, nullptr);
        // Sent before the frame subscribes, so it must leave no note; only the second broadcast
        // accounts for the single 10000143 expected.
        FrameBroadcast(0x10000143, nullptr, nullptr);
        FrameSubscribe(f, 0x10000143);
        FrameBroadcast(0x10000143, nullptr, nullptr);
        Pass(16);
        FrameDestroy(f);
        CArray<char> trace;
        CallTraceGet(&trace);
        CallTraceEnable(false);
        const std::string n = row.name;
        // The whole trace is compared, so an extra note from the resize or the pass would fail
        // too. Message ids appear in hex without a prefix.
        EXPECT_EQ(std::string(trace.m_data), n + " create " + n + " 46 " + n + " 10000143 " + n + " destroy ");
    }
}

} // namespace
