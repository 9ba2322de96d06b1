// The road into the demo's world for the programs that play the demo
// against the test peer in this process: the demo's map written as the
// demo writes it and stored in the archive, the demo's scenario cut before
// the fight, and whether the game view shows an agent's name over it.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/ui/game/atbase.h"

#if !defined(VX_MAPWRITE_PROGRAM) || !defined(VX_DEMO_DIR)
#error "VX_MAPWRITE_PROGRAM names the map tool and VX_DEMO_DIR the demo's folder"
#endif

// The demo's map as the demo writes it (the same map tool arguments: hills
// of 8 x 8 chunks, the three texture tiles, the lake with its foam and
// meadows, the environment with the asset pack's sky, the ambience), written
// in `dir` and stored in the default archive under the files the demo's
// scenario names. False when the tool failed or a file could not be stored.
inline bool DemoStoreMap(const std::string &dir) {
    const std::string tiles = "300101", lake = "300111", ambience = "175334", sky = "300121";
    const std::string stripped = dir + "/map.stripped", bloated = dir + "/map.bloated";
    const char *argv[] = {VX_MAPWRITE_PROGRAM, "-terrain", "hills", "-tiles", tiles.c_str(), dir.c_str(),
                          "-lake", lake.c_str(), dir.c_str(), "-environment", "-sky", sky.c_str(),
                          "-sound", ambience.c_str(), "8", "8", stripped.c_str(), bloated.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, VX_MAPWRITE_PROGRAM, nullptr, nullptr, (char *const *)argv, environ) != 0)
        return false;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    const std::pair<u32, const char *> files[] = {
        {300001, "map.stripped"}, {300101, "tile0.dds"}, {300102, "tile1.dds"}, {300103, "tile2.dds"},
        {300111, "foam.dds"},     {300112, "tree.mdl"},  {300113, "grass.mdl"}, {300114, "tree.dds"},
        {300115, "grass.dds"}};
    for (const auto &[id, name] : files) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        HFile out = FileOpenInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
        if (bytes.empty() || !out) {
            if (out)
                FileClose(out);
            return false;
        }
        const bool written = FileWrite(out, bytes.data(), (u32)bytes.size());
        FileClose(out);
        if (!written)
            return false;
    }
    return true;
}

// The demo's own scenario cut before its first wait, before the fight: the
// world comes in and then nothing moves but the idle animations. False
// with `why` set when it could not be read or has no wait.
inline bool DemoBeforeTheFight(PeerScenario *scenario, std::string *why) {
    if (!PeerScenarioLoad(VX_DEMO_DIR "/demo.scenario", scenario, why))
        return false;
    std::vector<PeerWorldLine> &lines = scenario->world.lines;
    const auto wait = std::find_if(lines.begin(), lines.end(),
                                   [](const PeerWorldLine &line) { return line.kind == PeerWorldLine::WAIT; });
    if (wait == lines.end()) {
        *why = "the demo's scenario has no wait";
        return false;
    }
    lines.erase(wait, lines.end());
    return true;
}

// Whether the game view `view` shows the agent's name over it with a text.
inline bool DemoNameShown(FrameId view, u32 agent) {
    i32 code = 0;
    const FrameId name = view && AtChildCode(AT_CODE_NAME, agent, &code) ? FrameGetChild(view, code) : 0;
    MathVec2 size = {};
    if (name)
        FrameMeasureUnconstrained(&size, name);
    return name && FrameIsShown(name) && size.x > 20;
}
