// The agent simulator's trace of its scripted world (two agents meeting, a
// detour round a ground-cover circle, a target agent reached, a turn) is
// kept as a golden file; scripts it does not understand are refused by line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/agentsim/agentsim.h"

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AgentSim, TheScriptedWorldsTraceEqualsItsGoldenFile) {
    const std::string dir = VX_GOLDEN_DIR;
    const std::string script = ReadFile(dir + "/agentsim_world.txt");
    ASSERT_FALSE(script.empty());
    std::string trace, error;
    ASSERT_TRUE(AgentSimRun(script, &trace, &error)) << error;
    const std::string golden = dir + "/agentsim_world.trace";
    if (std::getenv("VX_GOLDEN_UPDATE")) {
        std::ofstream(golden, std::ios::binary) << trace;
        GTEST_SKIP() << "wrote " << golden;
    }
    EXPECT_EQ(trace, ReadFile(golden));
    // The same script runs to the same trace again.
    std::string again;
    ASSERT_TRUE(AgentSimRun(script, &again, &error));
    EXPECT_EQ(again, trace);
}

TEST(AgentSim, ScriptsItDoesNotUnderstandAreRefusedByLine) {
    struct Row {
        const char *script;
        const char *error;
    } rows[] = {
        {"agent 1 0 0\nwalk 1\n", "line 2: unknown statement"},
        {"agent 1 0 0\nat 5 fly 1\n", "line 2: unknown command"},
        {"agent 1 99999 0\nrun 10\n", "line 1: agent refused (id, definition, place or radii)"},
        {"agent 70000 0 0\nrun 10\n", "line 1: agent refused (id, definition, place or radii)"},
        {"agent 1 0 0 def 9\nrun 10\n", "line 1: agent refused (id, definition, place or radii)"},
        {"agent 1 0 0\nat 0 move 2 5 5\nrun 10\n", "line 2: no such agent"},
        {"agent 1 0 0\nat 0 move 1 5 5 speed 2\nrun 10\n", "line 2: move outside the map or speed outside 0.01 .. 1"},
        {"circle 0 0 -1\n", "line 1: circle X Y RADIUS"},
    };
    for (const Row &row : rows) {
        std::string trace, error;
        EXPECT_FALSE(AgentSimRun(row.script, &trace, &error)) << row.script;
        EXPECT_EQ(error, row.error) << row.script;
    }
}

} // namespace
