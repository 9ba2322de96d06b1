// The peer's answers to the client's world actions (see peer_world.h): the
// controlled character goes to the agent acted on and, for an attack, fights
// it as the scenario's attack lines do, blow by blow on the world clock,
// until it falls.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vxpeer/peer_world.h"

namespace {

// The world actions' requests: attack {agent, flag}, talk {agent}, follow,
// pick up and use {agent, flag}.
constexpr u32 ACTION_ATTACK = 45, ACTION_TALK = 58, ACTION_FOLLOW = 64, ACTION_PICK_UP = 70, ACTION_USE = 88;
// How far short of the agent acted on the character stops.
constexpr float ACTION_REACH = 60.0f;
// The fight: a blow every 1.25 s (the character's attack interval in the
// demo), each taking a quarter of the agent's health; the fourth kills.
constexpr u32 FIGHT_BLOW_MS = 1250, FIGHT_BLOWS = 4;
constexpr float FIGHT_DAMAGE = -0.25f;
// Agent values and floats of a blow: the attacker's target (source: the
// agent struck), its swing, the damage to the agent struck (source: the
// attacker), and the dead status.
constexpr u32 VALUE_ATTACK_TARGET = 4, VALUE_SWING = 1, FLOAT_DAMAGE = 16;
constexpr u32 STATUS_DEAD = 16;

u32 ActionWord(const void *msg, u32 index) {
    u32 value;
    memcpy(&value, (const u8 *)msg + 4 * index, 4);
    return value;
}

u32 ActionBits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

void PeerWorld::OnWorldActionRequest(u32 id, const void *msg) {
    if (id != ACTION_ATTACK && id != ACTION_TALK && id != ACTION_FOLLOW && id != ACTION_PICK_UP && id != ACTION_USE)
        return;
    const u32 target = ActionWord(msg, 1);
    Agent *character = Find(m_controlled);
    const Agent *acted = Find(target);
    if (!character || !acted || target == m_controlled) {
        m_log("-- world action " + std::to_string(id) + " on agent " + std::to_string(target) + ": no such agent");
        return;
    }
    // An agent already fought to its fall is not attacked again.
    if (id == ACTION_ATTACK) {
        for (u32 fallen : m_fallen) {
            if (fallen == target)
                return;
        }
    }
    // To the agent, stopping short of it.
    Halt(character);
    const float dx = acted->x - character->x, dy = acted->y - character->y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    u32 arrive = m_elapsed;
    if (distance > ACTION_REACH) {
        const float keep = (distance - ACTION_REACH) / distance;
        Walk(character, character->x + dx * keep, character->y + dy * keep);
        arrive += character->arriveTime - m_serverTime;
    }
    if (id != ACTION_ATTACK)
        return;
    for (u32 blow = 0; blow < FIGHT_BLOWS; ++blow) {
        const u32 at = arrive + blow * FIGHT_BLOW_MS;
        const bool last = blow + 1 == FIGHT_BLOWS;
        m_due.push_back({at, {161, VALUE_ATTACK_TARGET, m_controlled, target, 0}});
        m_due.push_back({at, {160, VALUE_SWING, m_controlled, 0}});
        m_due.push_back({at, {164, FLOAT_DAMAGE, target, m_controlled, ActionBits(FIGHT_DAMAGE)}});
        if (last)
            m_due.push_back({at, {241, target, STATUS_DEAD}});
    }
    m_fallen.push_back(target);
}
