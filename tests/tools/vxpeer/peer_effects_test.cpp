// The test peer's effect line: world-effect AGENT SKILL SECONDS becomes the
// server's timed effect (66) with a buff id of its own, and bad values are
// refused.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vxpeer/peer_world.h"

namespace peer_effects_test {

int Parse(const char *text, PeerWorldScenario *scenario) {
    std::istringstream words(text);
    std::string key;
    words >> key;
    return PeerWorldSetting(key, words, scenario);
}

u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// Each line one timed effect, its buff id one more than the last effect's.
TEST(PeerEffectLines, EachEffectIsATimedBuffOfItsOwn) {
    PeerWorldScenario scenario;
    ASSERT_EQ(Parse("world-effect 1 302 30", &scenario), 1);
    ASSERT_EQ(Parse("world-wait 1000", &scenario), 1);
    ASSERT_EQ(Parse("world-effect 2 301 2.5", &scenario), 1);
    std::vector<std::vector<u32>> sent;
    for (const PeerWorldLine &line : scenario.lines) {
        if (line.kind == PeerWorldLine::SEND)
            sent.push_back(line.words);
    }
    EXPECT_EQ(sent, (std::vector<std::vector<u32>>{{66, 1, 302, 0, 1, Bits(30)}, {66, 2, 301, 0, 2, Bits(2.5f)}}));
}

TEST(PeerEffectLines, BadEffectLinesAreRefused) {
    const struct {
        const char *line;
        int result;
    } cases[] = {
        {"world-effect 1 302 30", 1},     {"world-effect 0 302 30", -1},    {"world-effect 1 0 30", -1},
        {"world-effect 1 3422 30", -1},   {"world-effect 1 302 0", -1},     {"world-effect 1 302 -4", -1},
        {"world-effect 1 302 nan", -1},   {"world-effect 1 302", -1},       {"world-effect 1 302 30 7", -1},
        {"world-effect x 302 30", -1},
    };
    for (const auto &c : cases) {
        PeerWorldScenario scenario;
        EXPECT_EQ(Parse(c.line, &scenario), c.result) << c.line;
    }
}

} // namespace peer_effects_test
