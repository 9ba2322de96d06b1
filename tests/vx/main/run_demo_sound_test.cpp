// The demo heard through a sound server: run-demo, headless, on a private
// PulseAudio server's null sink, plays the pregame's sound there, through
// the FMOD device of a normal start and through the DirectSound device of
// -dsound, and through a server found as a desktop's is (in the player's
// runtime folder, which the demo replaces with its own). Skipped, with the
// reason, where no server starts.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pulse_server.h"

namespace run_demo_sound_test {
namespace {

namespace fs = std::filesystem;

// Frames of sound, not silence, the pregame must have played.
constexpr uint32_t HEARD_FRAMES = 44100 / 4;

uint32_t NonSilentFrames(const std::vector<int16_t> &stereo) {
    uint32_t count = 0;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2)
        count += stereo[i] != 0 || stereo[i + 1] != 0;
    return count;
}

// Runs the demo with the switch (null: none) and expects the pregame heard,
// on a server found by its address or as a desktop's.
void ExpectPregameHeard(const char *soundSwitch, bool desktop = false) {
    PulseServer server;
    const std::string why = desktop ? server.StartAsDesktop() : server.Start();
    if (!why.empty())
        GTEST_SKIP() << "no private sound server: " << why;
    ASSERT_TRUE(server.StartRecording());

    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-run-demo-sound-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    const fs::path build = root / "build";
    fs::create_directories(build / "tools");
    fs::create_symlink(VX_PROGRAM, build / "Vx");
    // The demo's tools, built beside the test peer.
    const fs::path tools = fs::path(VX_PEER_PROGRAM).parent_path();
    for (const char *tool : {"vxpeer", "vx-assetpack", "vx-depwrite", "vx-mapwrite", "vx-archive"})
        fs::create_symlink(tools / tool, build / "tools" / tool);

    std::vector<std::string> env = {"VX_DISPLAY=headless", "VX_AUDIO=pulse", "DEMO_SECONDS=600",
                                    "HOME=" + (root / "home").string()};
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("VX_DISPLAY=", 0) != 0 &&
            entry.rfind("VX_AUDIO=", 0) != 0 && entry.rfind("HOME=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = VX_RUN_DEMO, folder = build.string(), extra = soundSwitch ? soundSwitch : "";
    char *argv[] = {program.data(), folder.data(), soundSwitch ? extra.data() : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (root / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t demo = -1;
    ASSERT_EQ(posix_spawn(&demo, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The demo runs until the sink has heard enough, or the client is well
    // past the pregame (5 s after it entered the game server), or it ends.
    int status = 0;
    bool ended = false;
    uint32_t heard = 0;
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    bool entered = false;
    while (!ended && heard < HEARD_FRAMES && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ended = waitpid(demo, &status, WNOHANG) == demo;
        heard = NonSilentFrames(server.Recorded());
        // The demo's folder is demo, or demo-N when another demo holds the
        // first address pair.
        for (const char *name : {"demo", "demo-2", "demo-3", "demo-4", "demo-5", "demo-6", "demo-7", "demo-8"}) {
            if (entered)
                break;
            std::ifstream log(build / name / "peer.log");
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            if (text.find("\n-- game keyed\n") != std::string::npos) {
                entered = true;
                giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            }
        }
    }
    if (!ended) {
        kill(demo, SIGTERM); // handed on to the client, which shuts down
        while (waitpid(demo, &status, 0) < 0 && errno == EINTR) {
        }
    }
    server.StopRecording();
    heard = NonSilentFrames(server.Recorded());
    std::ifstream err(root / "stderr.txt");
    const std::string stderrText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_GE(heard, HEARD_FRAMES) << "frames of sound the server heard\n" << stderrText;
    EXPECT_EQ(stderrText.find("A serious sound error occurred"), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.find("audio: "), std::string::npos) << "no fall-back of the output\n" << stderrText;
    std::error_code error;
    fs::remove_all(root, error);
}

TEST(RunDemoSound, PregameIsHeardThroughTheSoundServer) {
    ExpectPregameHeard("-dsound");
}

TEST(RunDemoSound, PregameIsHeardWithoutSwitches) {
    ExpectPregameHeard(nullptr);
}

TEST(RunDemoSound, PregameIsHeardThroughTheDesktopsServer) {
    ExpectPregameHeard(nullptr, true);
}

} // namespace
} // namespace run_demo_sound_test
