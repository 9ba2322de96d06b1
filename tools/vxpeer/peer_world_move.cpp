// The game server's side of the player's walking (see peer_world.h): the
// controlled character goes where the player's requests send it (the
// server's move, as a map without a path map gives the client no way of its
// own), and the scenario's walk of it waits until the player has let it
// stand a while.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vxpeer/peer_world.h"

namespace {

// How long the character stands after the player's last request before the
// scenario walks it on.
constexpr u32 PLAYER_HOLD_MS = 5000;

u32 MoveWord(const void *msg, u32 index) {
    u32 value;
    memcpy(&value, (const u8 *)msg + 4 * index, 4);
    return value;
}

float MoveReal(const void *msg, u32 index) {
    const u32 bits = MoveWord(msg, index);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

} // namespace

void PeerWorld::OnMoveRequest(u32 id, const void *msg) {
    if (id != 68 && id != 69 && id != 78 && id != 79)
        return;
    Agent *agent = Find(m_controlled);
    if (!agent)
        return;
    const float x = MoveReal(msg, 1), y = MoveReal(msg, 2);
    if (!std::isfinite(x) || !std::isfinite(y)) {
        m_log("-- world move " + std::to_string(id) + " to no point");
        return;
    }
    // The scenario's walk waits; the player has the character now.
    if (!agent->route.empty()) {
        m_heldRoute = agent->route;
        m_heldCorner = agent->corner;
    }
    m_playerHolds = true;
    m_playerLastMs = m_serverTime;
    Halt(agent);
    agent->x = id == 69 || id == 79 ? agent->x : x;
    agent->y = id == 69 || id == 79 ? agent->y : y;
    switch (id) {
    case 68: { // {point, plane, vector, facing}: on to the point plus the vector
        const float vx = MoveReal(msg, 4), vy = MoveReal(msg, 5);
        if (std::isfinite(vx) && std::isfinite(vy))
            Walk(agent, x + vx, y + vy);
        break;
    }
    case 69: // {point, plane}: a click's point
    case 79: // {point, plane}: a point the server is asked to walk it to
        Walk(agent, x, y);
        break;
    case 78: // {point, plane}: it stands here
        Send({41, agent->id});
        break;
    default:
        break;
    }
}

bool PeerWorld::PlayerHoldsLine(const PeerWorldLine &line) {
    if (!m_playerHolds || line.agent != m_controlled)
        return false;
    if (line.kind == PeerWorldLine::ROUTE) {
        m_heldRoute = line.points;
        m_heldCorner = 0;
        return true;
    }
    if (line.kind == PeerWorldLine::STOP) {
        m_heldRoute.clear();
        return true;
    }
    return false;
}

void PeerWorld::ResumeScenarioWalk() {
    Agent *agent = Find(m_controlled);
    if (!m_playerHolds || !agent || agent->moving || m_serverTime - m_playerLastMs < PLAYER_HOLD_MS)
        return;
    m_playerHolds = false;
    if (m_heldRoute.size() < 2)
        return;
    agent->route = m_heldRoute;
    agent->corner = m_heldCorner < agent->route.size() / 2 ? m_heldCorner : 0;
    m_heldRoute.clear();
    m_log("-- world the scenario walks the character on");
    Walk(agent, agent->route[2 * agent->corner], agent->route[2 * agent->corner + 1]);
}
