// The portal library's notifications reach a handler registered inside the
// client's event context, during that context's own run: the interactive
// context pumps the thread's window messages, which carry them. No other
// message loop runs on this thread.
#include "base/rtl/clock.h"
#include "engine/event/event.h"
#include "platform/control/platform_control.h"
#include "platform/portal/portal.h"
#include "tools/vxpeer/peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace portal_context_threads_test {

// The portal library's names, not the client's own portal records of the
// same names.
using vxlogin::PORTAL_NOTIFY_GAME_ACCOUNTS;
using vxlogin::PORTAL_NOTIFY_LOGIN;
using vxlogin::PORTAL_STATUS_OK;
using vxlogin::PortalDestroy;
using vxlogin::PortalInitializeWithParams;
using vxlogin::PortalListGameAccounts;
using vxlogin::PortalLogin;
using vxlogin::PortalNotifyRecord;
using vxlogin::PortalRegisterNotify;
using vxlogin::PortalServerAddress;
using vxlogin::PortalStartCleanup;

namespace {

std::vector<uint32_t> s_codes;
bool s_inContext;
bool s_deliveredInContext = true;
uint16_t s_port;

void OnNotify(uint32_t code, void *, const PortalNotifyRecord *record) {
    s_deliveredInContext = s_deliveredInContext && s_inContext;
    s_codes.push_back(code);
    if (code == PORTAL_NOTIFY_LOGIN && record->status == PORTAL_STATUS_OK)
        PortalListGameAccounts(u"vx1");
}

void Start(const EventHdr *, const void *) {
    PortalServerAddress address = {};
    address.family = 2;
    address.port = htons(s_port);
    address.address = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(PortalInitializeWithParams(1, 0, &address, 0, u"vx1"), PORTAL_STATUS_OK);
    EXPECT_EQ(PortalRegisterNotify(OnNotify, nullptr), PORTAL_STATUS_OK);
    EXPECT_EQ(PortalLogin(u"player", u"secret", "en"), PORTAL_STATUS_OK);
}

TEST(PortalContextTest, NotificationsArriveThroughTheClientContextsRun) {
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    PeerScenario scenario;
    scenario.gameAccounts = 2;
    VxPeer peer(scenario);
    ASSERT_TRUE(peer.Start(0));
    s_port = peer.Port();
    EventContextCreate(Start, 0, nullptr, nullptr);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::find(s_codes.begin(), s_codes.end(), PORTAL_NOTIFY_GAME_ACCOUNTS) == s_codes.end() &&
           std::chrono::steady_clock::now() < giveUp) {
        PlatformClockAdvance(16);
        s_inContext = true;
        EventRunContexts(TimeGetSystemMs(), 1);
        s_inContext = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Log-in, then the list the handler asked for from inside its call.
    EXPECT_NE(std::find(s_codes.begin(), s_codes.end(), PORTAL_NOTIFY_LOGIN), s_codes.end());
    EXPECT_NE(std::find(s_codes.begin(), s_codes.end(), PORTAL_NOTIFY_GAME_ACCOUNTS), s_codes.end());
    EXPECT_TRUE(s_deliveredInContext);
    PortalStartCleanup();
    PortalDestroy();
    EventQuitAll();
    for (int i = 0; i < 20 && EventContextGetCount(); ++i) {
        PlatformClockAdvance(16);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    EXPECT_EQ(EventContextGetCount(), 0u);
    PlatformClockLive();
}

} // namespace

} // namespace portal_context_threads_test
