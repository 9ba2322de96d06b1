// The peer's effects (see peer_world.h): the world-effect line, a timed
// effect of a skill on an agent as the server puts one on (66).
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>

#include "tools/vxpeer/peer_world.h"
#include "vx/const/const.h"

namespace {

// The server's message of a timed effect on an agent.
constexpr u32 MSG_EFFECT_TIMED = 66;

bool ReadNumber(std::istream &words, u32 *value) {
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    const unsigned long long number = strtoull(text.c_str(), &end, 0);
    *value = (u32)number;
    return !*end && number <= 0xFFFFFFFFull && text[0] != '-';
}

u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

int PeerWorldEffectSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    if (key != "world-effect")
        return 0;
    PeerWorldLine line;
    line.kind = PeerWorldLine::SEND;
    u32 skill = 0;
    float seconds = 0;
    std::string rest;
    if (!ReadNumber(words, &line.agent) || !line.agent || !ReadNumber(words, &skill) || !skill ||
        skill >= CONST_SKILLS || !(words >> seconds) || !(seconds > 0) || (words >> rest))
        return -1;
    // Each effect its own buff id: one more than the effects before it.
    u32 buffId = 1;
    for (const PeerWorldLine &earlier : world->lines)
        buffId += earlier.kind == PeerWorldLine::SEND && !earlier.words.empty() && earlier.words[0] == MSG_EFFECT_TIMED;
    line.words = {MSG_EFFECT_TIMED, line.agent, skill, 0, buffId, Bits(seconds)};
    world->lines.push_back(line);
    return 1;
}
