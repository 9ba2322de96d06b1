// Sound scripts assembled from text: the interpreter's rules one run at a
// time (waits, stops, the stack, random choices, the context values, the
// 500-command limit, cut-off and unknown code), and script sounds on the
// stepped clock (their end, their children, a handleless script's loops).
#include "tests/engine/sound/script_fixture.h"

#include <set>

#include "engine/sound/sndscript.h"

namespace sound_test {
namespace {

// A script's code and context from its text, run by the test.
class Script {
public:
    explicit Script(const std::string &text) {
        std::string error;
        const std::vector<uint8_t> file = SsAssembleFile(text, &error);
        EXPECT_FALSE(file.empty()) << error;
        HRiff riff = RiffOpen(0, (u32)file.size(), file.data());
        EXPECT_NE(riff, nullptr);
        m_code = SndScriptCodeCreate(u"scripts/test.scr", riff);
        HandleRelease(riff);
        m_context = SndScriptContextCreate(m_code, MathVec3{}, 0.0f, 0);
    }
    ~Script() {
        HandleRelease(m_context);
        HandleRelease(m_code);
    }
    u32 Run() { return SndScriptRun(m_context); }
    i32 Pc() const { return SndScriptGetProgramCounter(m_context); }

    HSndScriptCode m_code;
    HSndScriptContext m_context;
};

using ScriptRuns = SoundWorld;

// One run of each script: what it returns, whether it stopped, and the
// value it left under key 1 (0 when it never set it).
TEST_F(ScriptRuns, CommandsOfOneRun) {
    const struct {
        const char *name;
        const char *text;
        u32 returns;
        bool stopped;
        i32 value;
    } rows[] = {
        {"a wait", "push 500\nwait\npush 3\npush 1\nset_value\nend", 500, false, 0},
        {"a wait of 0 stops", "push 0\nwait\npush 3\npush 1\nset_value", 1, true, 0},
        {"a wait beyond 300 s stops", "push 300001\nwait\npush 3\npush 1\nset_value", 1, true, 0},
        {"a pan of 150 goes on", "push 150\npan\npush 3\npush 1\nset_value\nend", 0, true, 3},
        {"a pop from the empty stack reads its lowest entry",
         "push 5\ndrop\npush 1\nset_value\nend", 0, true, 1},
        {"a local beyond 31 is local 0", "push 4\nstore 40\ndrop\nload 0\npush 1\nset_value\nend", 0, true, 4},
        {"arithmetic and comparisons",
         "push 7\npush 9\nsub\npush -2\nequal\npush 2\nless\npush 1\nset_value\nend", 0, true, 1},
        {"jumps", "push 0\njump_if_zero over\npush 99\npush 1\nset_value\nend\nover:\npush 42\npush 1\n"
                  "set_value\nend", 0, true, 42},
        {"an operand cut off by the end of the code", "push 8\npush 1\nset_value\nbyte 2 1 0", 0, true, 8},
        {"an unknown command", "byte 48\npush 8\npush 1\nset_value", 0, true, 0},
        {"a fade of type 7 is ignored", "push 1000\npush 50\npush 7\nfade_type\npush 6\npush 1\nset_value\nend",
         0, true, 6},
        {"a fade to level 150 is ignored",
         "push 1000\npush 150\npush 2\nfade_type\npush 6\npush 1\nset_value\nend", 0, true, 6},
        {"waiting for no children goes on", "wait_children\npush 2\npush 1\nset_value\nend", 0, true, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SoundSetValue(1, 0);
        Script script(row.text);
        EXPECT_EQ(script.Run(), row.returns);
        EXPECT_EQ(script.Pc() == -1, row.stopped);
        EXPECT_EQ(SoundGetValue(1), row.value);
    }
}

// A run executes at most 499 commands: four before an endless loop of seven
// whose sixth counts, so the 500th command would be the 71st count.
TEST_F(ScriptRuns, EndlessLoopStopsAfter499Commands) {
    SoundSetValue(77, 0);
    Script script("push 0\ndrop\npush 0\ndrop\n"
                  "again:\npush 77\nget_value\npush 1\nadd\npush 77\nset_value\njump again");
    EXPECT_EQ(script.Run(), 0u);
    EXPECT_EQ(script.Pc(), -1);
    EXPECT_EQ(SoundGetValue(77), 70);
}

TEST_F(ScriptRuns, RandomChoicesAndContextValues) {
    std::set<i32> seen;
    for (u32 i = 0; i < 300; ++i) {
        Script script("push 2\npush 3\npush 1\nrandom_except\npush 1\nset_value\nend");
        script.Run();
        seen.insert(SoundGetValue(1));
    }
    EXPECT_EQ(seen, (std::set<i32>{1, 3})) << "1..3 without 2";
    Script same("push 5\npush 5\npush 5\nrandom_except\npush 1\nset_value\nend");
    same.Run();
    EXPECT_EQ(SoundGetValue(1), 5);
    seen.clear();
    for (u32 i = 0; i < 300; ++i) {
        Script script("push 4\npush -2\nrandom\npush 1\nset_value\nend");
        script.Run();
        seen.insert(SoundGetValue(1));
    }
    EXPECT_EQ(seen, (std::set<i32>{-2, -1, 0, 1, 2, 3, 4}));

    SoundSetContextValues(7, 9);
    Script context("push_context_a\npush 1\nset_value\npush 3\ntest_context_b\npush 2\nset_value\n"
                   "push 11\nset_context\npush_context_b\npush 3\nset_value\nend");
    context.Run();
    EXPECT_EQ(SoundGetValue(1), 7);
    EXPECT_EQ(SoundGetValue(2), 8);
    EXPECT_EQ(SoundGetContextValue(), 11);
    EXPECT_EQ(SoundGetValue(3), 0) << "set_context clears the second value";
    EXPECT_EQ(SoundGetMusicState()->m_values[1], 11);

    // Local values are the script's own; callbacks are called by key.
    Script locals("push 5\npush 9\nset_local_value\npush 9\nget_local_value\npush 1\nset_value\n"
                  "push 9\nget_value\npush 2\nset_value\npush 321\ncallback\npush 322\ncallback\nend");
    int calls = 0;
    SoundRegisterCallback([](void *user) { ++*(int *)user; }, 321, &calls);
    SoundSetValue(9, 13);
    locals.Run();
    EXPECT_EQ(SoundGetValue(1), 5);
    EXPECT_EQ(SoundGetValue(2), 13);
    EXPECT_EQ(calls, 1);
    SoundUnregisterCallback(321);
    SoundCallCallback(321);
    EXPECT_EQ(calls, 1);
}

TEST(ScriptAssembler, CodeAndErrors) {
    std::vector<uint8_t> code;
    std::vector<std::u16string> names;
    std::string error;
    ASSERT_TRUE(SsAssemble("name \"a.mp3\" ; first\nstart:\n push -2\n load 3\n jump_if_not_zero start\n"
                           "play\nbyte 200 1",
                           &code, &names, &error))
        << error;
    EXPECT_EQ(code, (std::vector<uint8_t>{SNDCMD_PUSH, 0xFE, 0xFF, 0xFF, 0xFF, SNDCMD_LOAD, 3,
                                          SNDCMD_JUMP_IF_NOT_ZERO, 0, 0, SNDCMD_PLAY, 200, 1}));
    EXPECT_EQ(names, std::vector<std::u16string>{u"a.mp3"});
    const struct {
        const char *text;
        const char *error;
    } rows[] = {
        {"end\nfly", "line 2: unknown command 'fly'"},
        {"push", "line 1: push takes one operand"},
        {"wait 3", "line 1: wait takes no operand"},
        {"store 256", "line 1: index '256' is not 0..255"},
        {"push 4294967296", "line 1: value '4294967296' is not a 32-bit integer"},
        {"jump nowhere", "line 1: unknown label 'nowhere'"},
        {"a:\na:", "line 2: label 'a' defined twice"},
        {"name a.mp3", "line 1: name takes one quoted file name"},
        {"name \"a.mp3", "line 1: unterminated name"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_FALSE(SsAssemble(row.text, &code, &names, &error));
        EXPECT_EQ(error, row.error);
    }
}

TEST_F(ScriptSounds, AWaitingScriptEndsAtItsNextRun) {
    const std::u16string script = ScriptFile("wait.scr", "push 500\nwait\nend");
    HSound sound = SoundPlay(script.c_str(), 0);
    Settle();
    Step(0); // its first run, due when it started
    EXPECT_EQ(SoundIsPlaying(sound), 1);
    EXPECT_EQ(SoundGetScriptQueueCount(), 1u);
    Step(499);
    EXPECT_EQ(SoundIsPlaying(sound), 1);
    Step(1);
    EXPECT_EQ(SoundIsPlaying(sound), 0);
    EXPECT_EQ(Live().size(), 0u) << "it played nothing";
    HandleRelease(sound);
}

// A script that plays and ends lives as long as its children: a one-shot's
// end ends it; looping children keep it until it is stopped.
TEST_F(ScriptSounds, ChildrenKeepTheScriptSound) {
    Tone("one.mp3", 10); // 261 ms
    Tone("loop.mp3", 10);
    const std::u16string once = ScriptFile("once.scr", "name \"one.mp3\"\npush 0\nplay\nend");
    HSound sound = PlayScript(once, 0);
    ASSERT_EQ(Live().size(), 2u) << "the script sound and its child";
    Step(200);
    EXPECT_EQ(SoundIsPlaying(sound), 1);
    for (u32 i = 0; i < 5; ++i)
        Step(100);
    EXPECT_EQ(SoundIsPlaying(sound), 0);
    EXPECT_EQ(Live().size(), 0u);
    HandleRelease(sound);

    const std::u16string loops = ScriptFile("loops.scr", "name \"loop.mp3\"\npush 0\nloop\npush 0\nplay\nend");
    sound = PlayScript(loops, 0);
    for (u32 i = 0; i < 20; ++i)
        Step(100);
    EXPECT_EQ(SoundIsPlaying(sound), 1);
    std::vector<SoundTestSound> live = Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_NE(live[1].flags & SND_FLAG_LOOPING, 0u);
    SoundStop(sound, 0);
    EXPECT_EQ(Live().size(), 0u) << "a stop stops the children";
    HandleRelease(sound);

    // Played without a handle, the script cannot make a child loop for ever.
    Tone("other.mp3", 10);
    const std::u16string other = ScriptFile("other.scr", "name \"other.mp3\"\npush 0\nloop\npush 0\nplay\nend");
    PlayScript(other, SND_FLAG_NO_HANDLE);
    live = Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].flags & SND_FLAG_LOOPING, 0u);
    for (u32 i = 0; i < 6; ++i)
        Step(100);
    EXPECT_EQ(Live().size(), 0u);
}

// Moving the script sound moves its children, and its volume is theirs.
TEST_F(ScriptSounds, PositionAndVolumeReachTheChildren) {
    Tone("near.mp3", 10);
    const std::u16string script =
        ScriptFile("moves.scr", "name \"near.mp3\"\npush 2\nmode_3d\npush 1\nloop\npush 0\nplay\nend");
    HSound sound = SoundPlay3d(script.c_str(), SND_FLAG_MOVABLE, MathVec3{10, 0, 0}, 0.0f);
    Settle();
    Step(0);
    Settle();
    std::vector<SoundTestSound> live = Live();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[1].position.x, 10.0f);
    EXPECT_NE(live[1].flags & SND_FLAG_MOVABLE, 0u);
    EXPECT_EQ(SoundSetPosition(sound, MathVec3{500, 40, 0}), 1);
    SoundSetVolume(sound, 0.5f);
    live = Live();
    EXPECT_EQ(live[1].position.x, 500.0f);
    EXPECT_EQ(live[1].position.y, 40.0f);
    EXPECT_EQ(live[1].volume, SoundVolumeToAttenuation(0.5f));
    SoundStop(sound, 0);
    HandleRelease(sound);
}

// A script sound's level is its metered child's; a child without a meter
// has none.
TEST_F(ScriptSounds, LevelIsTheMeteredChilds) {
    Tone("tone.mp3", 100);
    Tone("other.mp3", 100);
    const std::u16string metered = ScriptFile("metered.scr", "name \"tone.mp3\"\nlevel\npush 0\nplay\nend");
    const std::u16string plain = ScriptFile("plain.scr", "name \"other.mp3\"\npush 0\nplay\nend");
    HSound withMeter = PlayScript(metered, 0);
    HSound without = PlayScript(plain, 0);
    for (u32 i = 0; i < 5; ++i)
        Step(100);
    EXPECT_GT(SoundGetLevel(withMeter), 0.0f);
    EXPECT_EQ(SoundGetLevel(without), 0.0f);
    HandleRelease(withMeter);
    HandleRelease(without);
}

} // namespace
} // namespace sound_test
