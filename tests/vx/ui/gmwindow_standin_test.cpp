// The stand-ins of the game's windows: a floating window and the party
// window note what the game view asks them and tell it when they are
// closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "tests/support/frame_fixture.h"
#include "vx/ui/game/window/gmwindow_standin.h"

namespace gmwindow_test {
namespace {

class GameWindowStandin : public FrameFixture {};

// The notifications the parent heard, in order, but for every frame's
// creation and destruction.
std::vector<u32> s_notified;
int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const u32 id = ((const FrameMsgNotify *)msg)->notifyId;
        if (id != FRAME_NOTIFY_CREATED && id != FRAME_NOTIFY_DESTROYING)
            s_notified.push_back(id);
    }
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(GameWindowStandin, WindowsNoteWhatTheyAreAskedAndTellTheirParentWhenClosed) {
    const struct {
        FrameProc proc;
        const void *param;
        const char *name;
        std::vector<u32> closed;
    } rows[] = {
        {GmFloatingDialogProc, u"Inventory", "GmFloatingDialog", {FRAME_NOTIFY_CLOSE_QUERY}},
        {GmPartyFrameProc, nullptr, "Party", {GM_PARTY_NOTIFY_CLOSED, FRAME_NOTIFY_CLOSE_QUERY}},
        {ObRedirectDlgProc, nullptr, "ObRedirectDlg", {FRAME_NOTIFY_CLOSE_QUERY}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_notified.clear();
        const FrameId view = FrameCreate(0, 0, 1, Parent, nullptr, nullptr);
        CallTraceEnable(true);
        const FrameId f = FrameCreate(view, 0, 89, row.proc, (void *)row.param, nullptr);
        ASSERT_NE(f, 0u);
        FrameSetRect(f, {10, 10}, {200, 40});
        for (u32 msgId : {71u, 72u, 73u})
            FrameSendMessage(f, msgId, nullptr, nullptr);
        Pass(16);
        FrameClose(f);
        EXPECT_FALSE(FrameIsValid(f));
        CArray<char> trace;
        CallTraceGet(&trace);
        CallTraceEnable(false);
        const std::string n = row.name;
        EXPECT_EQ(std::string(trace.m_data, trace.Count()).find(n + " create " + n + " 47 " + n + " 48 " + n + " 49 "),
                  0u)
            << trace.m_data;
        EXPECT_EQ(s_notified, row.closed);
        FrameDestroy(view);
    }
}

} // namespace
} // namespace gmwindow_test
