// The test peer's cinematic line against the client's cinematic client, both
// in this process: the peer sends an assembled script in pieces with its
// bindings, start, groups and end through its own tables, the client reads
// and plays it on a stepped clock, and the client's skip request reaches
// the peer's transcript.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tools/cinescript/cinescript_asm.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/net/cli/gcgame.h"

namespace peer_cinematic_test {
namespace {

const u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};

// A file of the text; removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string &text) {
        const int fd = mkstemp(m_path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
        close(fd);
    }
    ~TempFile() { remove(m_path); }
    const char *Path() const { return m_path; }

private:
    char m_path[32] = "/tmp/peer_cine_XXXXXX";
};

class PeerCinematic : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetRealTime(TimeFromSeconds(1000), 1000);
        AgentSetWorldBounds({0, 0, 4096, 4096});
        AgentMsgRegister();
        CinematicCliRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        // The skip request goes out on the game connection.
        GcGameTestAdopt(m_client);
        m_link.log = [this](const std::string &line) { m_transcript.push_back(line); };
    }
    void TearDown() override {
        CinematicCliReset();
        GcGameTestAdopt(nullptr);
        AgentClearAll(1);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    // Frames of `frameMs` for `ms`: the peer catches up, its bytes reach the
    // client, the game camera takes a frame of a started cinematic, and the
    // client's bytes reach the peer. `each` runs after every frame.
    template <class F>
    void Run(const PeerWorldScenario &scenario, u32 ms, u32 frameMs, F each) {
        PeerWorld world(scenario, m_server, m_link.log);
        for (u32 now = 0; now <= ms; now += frameMs) {
            world.Advance(now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
            const CinematicScript *script = CinematicCliGetContext()->script;
            if (script && (script->flags & 0x8)) {
                MathVec3 eye, lookAt;
                float fov;
                u32 flags;
                CinematicCliUpdate((float)frameMs / 1000.0f, &eye, &lookAt, &fov, &flags);
            }
            each(now);
            MsgConnFlush(m_client);
            if (!m_toPeer.empty()) {
                ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
                m_toPeer.clear();
            }
        }
    }

    u32 Count(const std::string &prefix) const {
        u32 seen = 0;
        for (const std::string &line : m_transcript)
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }

    PropContext *m_context = nullptr;
    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::vector<std::string> m_transcript;
};

TEST_F(PeerCinematic, TheScriptArrivesInPiecesAndPlaysToItsEnd) {
    // Enough captions for two pieces and a bit.
    std::string text = "bind 4 12 \"Ada\"\nrun 1 1000\nrun 2\ngroup 1\n";
    for (int i = 0; i < 40; ++i)
        text += "@" + std::to_string(i * 20) + " Caption \"A caption long enough to fill\" 1\n";
    text += "group 2\n@500 Hold 1\n";
    std::string error;
    CineAsmScript assembled;
    ASSERT_TRUE(CineAsmAssemble(text, &assembled, &error)) << error;
    ASSERT_GT(assembled.bytes.size(), 2048u);
    ASSERT_LT(assembled.bytes.size(), 3072u);
    const TempFile file(text);

    PeerWorldScenario scenario;
    std::istringstream words(std::string(file.Path()));
    scenario.clockMs = 100;
    ASSERT_EQ(PeerWorldSetting("world-cinematic", words, &scenario), 1);

    bool sawScript = false, skipped = false;
    Run(scenario, 3000, 100, [&](u32) {
        const CinematicScript *script = CinematicCliGetContext()->script;
        if (!script || !(script->flags & 0x8))
            return;
        if (!sawScript) {
            sawScript = true;
            EXPECT_EQ(script->statements.Count(), 41u);
            const CineCharToken *bound = CineScriptFindCharacter(script, 4);
            ASSERT_TRUE(bound);
            EXPECT_EQ(bound->agent, 12u);
            EXPECT_EQ(std::u16string(CineScriptText(script, bound->nameOffset)), CineAsmCodedLiteral(u"Ada"));
        }
        if (!skipped) {
            skipped = true;
            CinematicCliRequestSkip();
        }
    });
    EXPECT_TRUE(sawScript);
    EXPECT_EQ(Count("game S>C 262 1024 [1024 bytes]"), 2u);
    EXPECT_EQ(Count("game S>C 262 0 [0 bytes]"), 1u);
    EXPECT_EQ(Count("game S>C 260 4 12"), 1u);
    EXPECT_EQ(Count("game S>C 261"), 1u);
    EXPECT_EQ(Count("game S>C 258 1"), 1u);
    EXPECT_EQ(Count("game S>C 258 2"), 1u);
    EXPECT_EQ(Count("game S>C 263"), 1u);
    EXPECT_EQ(Count("game C>S 106"), 1u);
    // Group 2's Hold ran half a second after the second run: the end came.
    EXPECT_FALSE(CinematicCliIsRunning());
}

// The demo's scenario ends with its cinematic, read beside the scenario
// whatever the current folder.
TEST(PeerCinematicLine, TheDemoEndsWithItsCinematic) {
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(VX_GOLDEN_DIR "/../../../../tools/demo/demo.scenario", &scenario, &error)) << error;
    const std::vector<PeerWorldLine> &lines = scenario.world.lines;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.back().words, std::vector<u32>{263});
    size_t pieces = 0, starts = 0;
    for (const PeerWorldLine &line : lines) {
        pieces += line.kind == PeerWorldLine::SEND && line.words[0] == 262;
        starts += line.kind == PeerWorldLine::SEND && line.words[0] == 261;
    }
    EXPECT_EQ(pieces, 2u);
    EXPECT_EQ(starts, 1u);
    PeerWorldSetFolder("");
}

TEST(PeerCinematicLine, BadFilesAreRefused) {
    const TempFile bad("@0 NoSuchStatement 1\n");
    for (const std::string &line : {std::string("/nonexistent/cinematic.txt"), std::string(bad.Path()),
                                    std::string(bad.Path()) + " extra"}) {
        SCOPED_TRACE(line);
        std::istringstream words(line);
        PeerWorldScenario world;
        EXPECT_EQ(PeerWorldSetting("world-cinematic", words, &world), -1);
        EXPECT_TRUE(world.lines.empty());
    }
}

} // namespace
} // namespace peer_cinematic_test
