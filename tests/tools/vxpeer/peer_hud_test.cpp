// The mission HUD's world lines of the test peer: a mission meter, a weapon
// set's items, experience gained and a bundle taken up and put down, each
// as the game server's message on the peer's transcript, and the lines the
// peer refuses.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/msg/msgconn.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer_world.h"

namespace peer_hud_test {

constexpr u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

class PeerHud : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        PeerGameRegister();
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Discard, nullptr);
        ASSERT_NE(m_server, nullptr);
    }
    void TearDown() override {
        // The peer's channel stays registered: it is registered once for
        // the process, and the other tests' connections use it.
        MsgConnDestroy(m_server, false, 0);
        CharFrameFixture::TearDown();
    }
    static void Discard(void *, const void *, u32) {}

    // What the peer sends for the lines, as its transcript shows it.
    std::vector<std::string> Play(const std::vector<std::string> &lines) {
        PeerWorldScenario scenario;
        for (const std::string &text : lines) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            EXPECT_EQ(PeerWorldSetting(key, words, &scenario), 1) << text;
        }
        std::vector<std::string> sent;
        PeerWorld world(scenario, m_server, [&](const std::string &line) {
            if (line.rfind("game S>C ", 0) == 0 && line.rfind("game S>C 31 ", 0) != 0 &&
                line.rfind("game S>C 32 ", 0) != 0)
                sent.push_back(line);
        });
        world.Advance(100);
        MsgConnFlush(m_server);
        return sent;
    }

    MsgConn *m_server = nullptr;
};

TEST_F(PeerHud, TheLinesBecomeTheServersMessages) {
    const std::vector<std::string> sent =
        Play({"world-clock 100", "world-progress 4 0.25 0.5 Shrines held", "world-weapon-set 1 102 0",
              "world-experience 250", "world-bundle 10 900", "world-bundle 10 0"});
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].rfind("game S>C 422 4 ", 0), 0u) << sent[0];
    EXPECT_NE(sent[0].find("Shrines held"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find(" 4281368800 4292927712 1056964608 1048576000"), std::string::npos)
        << "colours, rate 0.5 and fraction 0.25 as bits: " << sent[0];
    EXPECT_EQ(sent[1], "game S>C 330 1 1 102 0");
    EXPECT_EQ(sent[2], "game S>C 239 0 250");
    EXPECT_EQ(sent[3].rfind("game S>C 357 900 0 6 ", 0), 0u) << "a carried item: " << sent[3];
    EXPECT_EQ(sent[4], "game S>C 111 10 0 900");
    EXPECT_EQ(sent[5], "game S>C 111 10 0 0");
}

TEST(PeerHudLines, BadLinesAreRefused) {
    const struct {
        const char *line;
        int result;
    } cases[] = {
        {"world-progress 31 1 0", 1},
        {"world-progress 32 0.5 0", -1},
        {"world-progress 1 1.5 0", -1},
        {"world-progress 1 -0.1 0", -1},
        {"world-progress 1 0.5 nan", -1},
        {"world-progress 1 0.5", -1},
        {"world-weapon-set 3 1 2", 1},
        {"world-weapon-set 4 1 2", -1},
        {"world-weapon-set 0 1", -1},
        {"world-experience 0", -1},
        {"world-experience 10 20", -1},
        {"world-bundle 0 5", -1},
        {"world-bundle 5 1048576", -1},
        {"world-bundle 5", -1},
    };
    for (const auto &c : cases) {
        PeerWorldScenario scenario;
        std::istringstream words(c.line);
        std::string key;
        words >> key;
        EXPECT_EQ(PeerWorldSetting(key, words, &scenario), c.result) << c.line;
    }
}

} // namespace peer_hud_test
