// The peer's skill bars (see peer_world.h): the world-skills lines, the
// client's edits of a bar and its skill uses, answered with the cast, the
// end of the use and the recharge the skill's row gives, each at its time on
// the world clock.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "tools/vxpeer/peer_world.h"
#include "vx/const/const.h"

namespace {

constexpr u32 KEYS = 8;
// Agent values and floats the client shows as a cast: the next cast's
// duration (float seconds), then the cast on the source agent (0: the
// caster itself) of the skill given as the value.
constexpr u32 VALUE_CAST = 60, FLOAT_CAST_DURATION = 61;
// The recharge of a skill that never recharges.
constexpr u32 RECHARGE_NEVER = 0x7FFFFFFF;

u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

u32 Word(const void *msg, u32 index) {
    u32 value;
    memcpy(&value, (const u8 *)msg + 4 * index, 4);
    return value;
}

bool ReadNumber(std::istream &words, u32 *value) {
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    const unsigned long long number = strtoull(text.c_str(), &end, 0);
    *value = (u32)number;
    return !*end && number <= 0xFFFFFFFFull && text[0] != '-';
}

// The copy of each key's skill: how many keys before it hold the same one.
void Copies(const u32 skills[KEYS], u32 copies[KEYS]) {
    for (u32 i = 0; i < KEYS; ++i) {
        copies[i] = 0;
        for (u32 j = 0; skills[i] && j < i; ++j)
            copies[i] += skills[j] == skills[i];
    }
}

} // namespace

int PeerWorldSkillSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    PeerWorldLine line;
    std::string rest;
    if (key == "world-skills") {
        line.kind = PeerWorldLine::SKILLS;
        if (!ReadNumber(words, &line.agent) || !line.agent)
            return -1;
        u32 skill;
        while (ReadNumber(words, &skill) && skill < CONST_SKILLS)
            line.words.push_back(skill);
        if (!words.eof() || line.words.size() != KEYS)
            return -1;
    } else if (key == "world-skills-disabled") {
        u32 mask;
        line.kind = PeerWorldLine::SEND;
        if (!ReadNumber(words, &line.agent) || !line.agent || !ReadNumber(words, &mask) || mask > 0xFF ||
            (words >> rest))
            return -1;
        line.words = {101, line.agent, mask};
    } else {
        return 0;
    }
    world->lines.push_back(line);
    return 1;
}

void PeerWorld::PlaySkillLine(const PeerWorldLine &line) {
    SkillBar bar = {line.agent, {}, {}};
    for (u32 i = 0; i < KEYS; ++i)
        bar.skills[i] = line.words[i];
    Copies(bar.skills, bar.copies);
    bool known = false;
    for (SkillBar &held : m_skillBars) {
        if (held.agent == bar.agent) {
            held = bar;
            known = true;
        }
    }
    if (!known)
        m_skillBars.push_back(bar);
    std::vector<u32> block(bar.skills, bar.skills + KEYS);
    block.insert(block.end(), bar.copies, bar.copies + KEYS);
    Send({219, bar.agent, KEYS, 0, KEYS, 0, 1}, {}, block);
}

void PeerWorld::SendDue() {
    // In the order they were made: a recharge's end follows its start.
    for (size_t i = 0; i < m_due.size();) {
        if ((i32)(m_elapsed - m_due[i].at) < 0) {
            ++i;
            continue;
        }
        const std::vector<u32> words = m_due[i].words;
        m_due.erase(m_due.begin() + (std::ptrdiff_t)i);
        Send(words);
    }
}

void PeerWorld::OnSkillRequest(u32 id, const void *msg) {
    SkillBar *bar = nullptr;
    const u32 agent = id == 46 || id == 77 ? m_controlled : Word(msg, 1);
    for (SkillBar &held : m_skillBars)
        bar = held.agent == agent ? &held : bar;
    switch (id) {
    case 99: { // {agent, key, skill, copy}
        const u32 hotKey = Word(msg, 2);
        if (bar && hotKey < KEYS) {
            bar->skills[hotKey] = Word(msg, 3);
            bar->copies[hotKey] = Word(msg, 4);
        }
        return;
    }
    case 100: { // {agent, count, skills}
        const u32 count = Word(msg, 2);
        if (!bar || count > KEYS)
            return;
        for (u32 i = 0; i < KEYS; ++i)
            bar->skills[i] = i < count ? Word(msg, 3 + i) : 0;
        Copies(bar->skills, bar->copies);
        return;
    }
    case 101:   // {agent, skill 1, copy 1, skill 2, copy 2}: the two swap
    case 102: { // {agent, skill, copy, key}: the skill moves to the empty key
        if (!bar)
            return;
        u32 from = KEYS, to = KEYS;
        for (u32 i = 0; i < KEYS; ++i) {
            if (bar->skills[i] == Word(msg, 2) && bar->copies[i] == Word(msg, 3))
                from = i;
            if (id == 101 && bar->skills[i] == Word(msg, 4) && bar->copies[i] == Word(msg, 5))
                to = i;
        }
        if (id == 102)
            to = Word(msg, 4);
        if (from < KEYS && to < KEYS) {
            std::swap(bar->skills[from], bar->skills[to]);
            std::swap(bar->copies[from], bar->copies[to]);
        }
        return;
    }
    case 46:
    case 77:
        break;
    default:
        return;
    }

    // A use: {skill, copy, target, flag}.
    const u32 skill = Word(msg, 1), copy = Word(msg, 2), target = Word(msg, 3);
    bool held = false;
    for (u32 i = 0; bar && i < KEYS; ++i)
        held = held || (bar->skills[i] == skill && bar->copies[i] == copy);
    if (!held || skill >= CONST_SKILLS) {
        m_log("-- skill " + std::to_string(skill) + " copy " + std::to_string(copy) + " is not on the bar of agent " +
              std::to_string(agent));
        Send({228, agent, skill, copy});
        return;
    }
    const ConstSkill *row = ConstSkillGetData(skill);
    const float activation = row->activation > 0 ? row->activation : 0.0f;
    Send({104, agent, skill, copy});
    Send({163, FLOAT_CAST_DURATION, agent, Bits(activation)});
    if (target)
        Send({161, VALUE_CAST, agent, target, skill});
    else
        Send({160, VALUE_CAST, agent, skill});
    const u32 ended = m_elapsed + (u32)std::lround(activation * 1000.0f);
    m_due.push_back({ended, {105, agent}});
    m_due.push_back({ended, {227, agent, skill, copy}});
    if (row->recharge >= RECHARGE_NEVER) {
        m_due.push_back({ended, {232, agent, skill, copy}});
    } else if (row->recharge) {
        m_due.push_back({ended, {233, agent, skill, copy, row->recharge, Bits((float)row->recharge)}});
        m_due.push_back({ended + row->recharge * 1000, {231, agent, skill, copy}});
    }
}
