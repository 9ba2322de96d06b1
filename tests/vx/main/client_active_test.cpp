// Frame pacing by activity: inactive (the state at start) the client runs
// at most 60 frames a second on every tick; the first focus gain lifts the
// cap on the same event; in a window, activation events change nothing.
#include "tests/vx/main/client_fixture.h"

namespace client_test {
namespace {

// The preferences are up before the client's context starts, as in the
// program: the cap reads the frame-rate preference.
class ClientActiveTest : public ClientWorld {
protected:
    void SetUp() override {
        ClientWorld::SetUp();
        PrefInitialize();
    }
};

void Tick() {
    u32 elapsed = 16;
    EventHdr hdr = {0, EVENT_TICK, sizeof(elapsed), nullptr, nullptr};
    ClientOnTick(&hdr, &elapsed);
}

void Activate(u32 active) {
    EventHdr hdr = {0, EVENT_APP_ACTIVATE, sizeof(active), nullptr, nullptr};
    ClientOnActivate(&hdr, &active);
}

void Focus(bool gained) {
    EventHdr hdr = {0, gained ? EVENT_FOCUS_GAINED : EVENT_FOCUS_LOST, 0, nullptr, nullptr};
    if (gained)
        ClientOnFocusGained(&hdr, nullptr);
    else
        ClientOnFocusLost(&hdr, nullptr);
}

TEST_F(ClientActiveTest, FocusDecidesInAWindow) {
    Tick();
    EXPECT_EQ(UiTestGetFrameRateLimit(), 60u);
    // Activation alone counts only in full screen.
    Activate(1);
    Tick();
    EXPECT_EQ(ClientIsActive(), 0);
    EXPECT_EQ(UiTestGetFrameRateLimit(), 60u);

    Focus(true);
    EXPECT_EQ(ClientIsActive(), 1);
    EXPECT_EQ(UiTestGetFrameRateLimit(), UI_FRAME_RATE_MAX);
    Tick();
    EXPECT_EQ(UiTestGetFrameRateLimit(), UI_FRAME_RATE_MAX);
    Focus(true);
    Activate(0);
    EXPECT_EQ(ClientIsActive(), 1);

    Focus(false);
    EXPECT_EQ(ClientIsActive(), 0);
    EXPECT_EQ(UiTestGetFrameRateLimit(), 60u);
    Focus(false);
    // The sound system hears of each change once.
    EXPECT_EQ(Trace(), "SoundActive SoundInactive ");
}

// The "fps" switch lowers the cap of both states, within 15..400.
TEST_F(ClientActiveTest, FpsSwitchTable) {
    struct Row {
        const char *arguments;
        u32 cap;
        u32 inactiveCap;
    };
    const Row rows[] = {{"", 400, 60}, {"-fps=30", 30, 30}, {"-fps=5", 15, 15}, {"-fps=1000", 400, 60}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.arguments);
        ParamReset();
        ClientTestReset();
        ParamParseArguments(Wide(row.arguments).c_str());
        Focus(true);
        EXPECT_EQ(UiTestGetFrameRateLimit(), row.cap);
        Focus(false);
        EXPECT_EQ(UiTestGetFrameRateLimit(), row.inactiveCap);
    }
}

} // namespace
} // namespace client_test
