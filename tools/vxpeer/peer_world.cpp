// The test peer's world (see peer_world.h).
#include "tools/vxpeer/peer_world.h"

#include "net/msg/msgconn.h"
#include "vx/net/cli/gcgame.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The server's agent messages as the peer writes them. Field words: integers
// of 4, 2 and 1 bytes, and one or two raw 32-bit words.
constexpr u32 W_U32 = 0x404;
constexpr u32 W_U16 = 0x204;
constexpr u32 W_U8 = 0x104;
constexpr u32 W_RAW = 0x21;
constexpr u32 W_RAW_PLAIN = 0x1;
constexpr u32 W_PAIR = 0x12;
constexpr u32 W_PAIR_PLAIN = 0x2;

const u32 ROW_31[] = {31, W_U32};
const u32 ROW_32[] = {32, W_U32};
const u32 ROW_33[] = {33,          W_U32, W_U32, W_U8,  W_U8,  W_PAIR, W_U16, W_PAIR_PLAIN, W_U8,
                      W_RAW,       W_RAW_PLAIN,  W_U32, W_U32, W_U32,  W_U32, W_U32,        W_U32,
                      W_U32,       W_PAIR_PLAIN, W_PAIR, W_U16, W_U32, W_PAIR, W_U16};
const u32 ROW_34[] = {34, W_U32};
const u32 ROW_35[] = {35, W_U32, W_U32};
const u32 ROW_36[] = {36, W_U32, W_U32};
const u32 ROW_37[] = {37, W_U32, W_U32};
const u32 ROW_38[] = {38, W_U32, W_PAIR_PLAIN, W_U8};
const u32 ROW_39[] = {39, W_U32, W_U8};
const u32 ROW_40[] = {40, W_U32, W_RAW};
const u32 ROW_41[] = {41, W_U32};
const u32 ROW_42[] = {42, W_U32, W_PAIR, W_U16, W_U16};
const u32 ROW_43[] = {43, W_U32, W_PAIR, W_U16, W_U16, W_U32};
const u32 ROW_44[] = {44, W_U32, W_RAW_PLAIN, W_U8};
const u32 ROW_45[] = {45, W_U32, W_PAIR, W_U16};
const u32 ROW_46[] = {46, W_U32};
const u32 ROW_47[] = {47, W_U32, W_U32, W_U32};
const u32 ROW_48[] = {48, W_U32, W_U32};

// Each row with what its words hold, one letter per word: 'u' an integer,
// 'f' a float's bit pattern.
struct WorldRow {
    const u32 *cmds;
    u32 count;
    const char *words;
};
#define WORLD_ROW(row, words) {(row), (u32)(sizeof(row) / sizeof((row)[0])), (words)}
const WorldRow WORLD_ROWS[] = {
    WORLD_ROW(ROW_31, "u"),
    WORLD_ROW(ROW_32, "u"),
    // agent, class, definition, flags, x y, plane, facing x y, mode, base
    // speed, move speed, radius, team token, team radius, stop time,
    // rotation end, state time, detours, move x y, target x y, target plane,
    // target agent, segment x y, segment plane
    WORLD_ROW(ROW_33, "uuuuffuffufffufuuuuffffuuffu"),
    WORLD_ROW(ROW_34, "u"),
    WORLD_ROW(ROW_35, "uu"),
    WORLD_ROW(ROW_36, "uu"),
    WORLD_ROW(ROW_37, "uu"),
    WORLD_ROW(ROW_38, "uffu"),
    WORLD_ROW(ROW_39, "uu"),
    WORLD_ROW(ROW_40, "uf"),
    WORLD_ROW(ROW_41, "u"),
    WORLD_ROW(ROW_42, "uffuu"),
    WORLD_ROW(ROW_43, "uffuuu"),
    WORLD_ROW(ROW_44, "ufu"),
    WORLD_ROW(ROW_45, "uffu"),
    WORLD_ROW(ROW_46, "u"),
    WORLD_ROW(ROW_47, "uff"),
    WORLD_ROW(ROW_48, "uu"),
};
constexpr u32 WORLD_ROW_COUNT = sizeof(WORLD_ROWS) / sizeof(WORLD_ROWS[0]);

const WorldRow *FindRow(u32 id) {
    for (const WorldRow &row : WORLD_ROWS) {
        if (row.cmds[0] == id)
            return &row;
    }
    return nullptr;
}

// The client's lead reports, without fields.
const u32 ROW_12[] = {12};
const u32 ROW_13[] = {13};

const int s_gameKey = 0;

u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

float Float(u32 bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

std::string ShowFloat(float value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)value);
    return text;
}

u32 OnClientMessage(const void *msg, void *param) {
    const PeerGameLink *link = (const PeerGameLink *)param;
    u32 id;
    memcpy(&id, msg, 4);
    std::string line = "game C>S " + std::to_string(id);
    if (id == GC_GAME_CLI_FRAME_TIME) {
        u32 ms;
        memcpy(&ms, (const u8 *)msg + 4, 4);
        line += " " + std::to_string(ms);
    }
    link->log(line);
    if (link->onMessage)
        link->onMessage(id);
    return 1;
}

} // namespace

void PeerGameRegister() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        static MsgRecvEntry s_recvRows[8];
        for (u32 i = 0; i < GC_GAME_CLIENT_DEF_COUNT; ++i)
            s_recvRows[i] = {GC_GAME_CLIENT_DEFS[i].cmds, GC_GAME_CLIENT_DEFS[i].count, OnClientMessage};
        MsgChannelRegister(GC_GAME_CHANNEL, &s_gameKey, GC_GAME_SERVER_DEFS, GC_GAME_SERVER_DEF_COUNT, s_recvRows,
                           GC_GAME_CLIENT_DEF_COUNT);
        static MsgSendEntry s_worldSend[WORLD_ROW_COUNT];
        for (u32 i = 0; i < WORLD_ROW_COUNT; ++i)
            s_worldSend[i] = {WORLD_ROWS[i].cmds, WORLD_ROWS[i].count};
        static const MsgRecvEntry s_worldRecv[] = {{ROW_12, 1, OnClientMessage}, {ROW_13, 1, OnClientMessage}};
        MsgChannelRegister(GC_GAME_CHANNEL, &s_gameKey, s_worldSend, WORLD_ROW_COUNT, s_worldRecv, 2);
    });
}

const void *PeerGameOwnerKey() {
    return &s_gameKey;
}

int PeerWorldSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    PeerWorldLine line;
    if (key == "world-clock") {
        if (!(words >> world->clockMs) || !world->clockMs)
            return -1;
        return 1;
    }
    if (key == "world-agent") {
        float x, y;
        line.kind = PeerWorldLine::AGENT;
        if (!(words >> line.agent >> line.player >> x >> y >> line.speed) || !line.agent || !(line.speed > 0))
            return -1;
        line.points = {x, y};
    } else if (key == "world-route") {
        line.kind = PeerWorldLine::ROUTE;
        if (!(words >> line.agent))
            return -1;
        float value;
        while (words >> value)
            line.points.push_back(value);
        if (line.points.empty() || line.points.size() % 2 || !words.eof())
            return -1;
    } else if (key == "world-stop" || key == "world-remove") {
        line.kind = key == "world-stop" ? PeerWorldLine::STOP : PeerWorldLine::REMOVE;
        if (!(words >> line.agent))
            return -1;
    } else if (key == "world-teleport") {
        float x, y;
        line.kind = PeerWorldLine::TELEPORT;
        if (!(words >> line.agent >> x >> y))
            return -1;
        line.points = {x, y};
    } else if (key == "world-wait") {
        line.kind = PeerWorldLine::WAIT;
        if (!(words >> line.ms))
            return -1;
    } else if (key == "game-send") {
        line.kind = PeerWorldLine::SEND;
        u32 id;
        if (!(words >> id))
            return -1;
        const WorldRow *row = FindRow(id);
        if (!row)
            return -1;
        line.words.push_back(id);
        std::string text;
        for (const char *kind = row->words; *kind; ++kind) {
            if (!(words >> text))
                return -1;
            char *end = nullptr;
            if (*kind == 'f') {
                const float value = strtof(text.c_str(), &end);
                line.words.push_back(Bits(value));
            } else {
                const long long value = strtoll(text.c_str(), &end, 0);
                line.words.push_back((u32)value);
            }
            if (*end)
                return -1;
        }
        if (words >> text)
            return -1;
    } else {
        return 0;
    }
    world->lines.push_back(line);
    return 1;
}

PeerWorld::PeerWorld(const PeerWorldScenario &scenario, MsgConn *conn, std::function<void(const std::string &)> log)
    : m_scenario(scenario), m_conn(conn), m_log(std::move(log)) {}

PeerWorld::Agent *PeerWorld::Find(u32 id) {
    for (Agent &agent : m_agents) {
        if (agent.id == id)
            return &agent;
    }
    return nullptr;
}

void PeerWorld::Send(const std::vector<u32> &words) {
    std::vector<unsigned_ptr> message(words.begin(), words.end());
    MsgConnSendDwords(m_conn, message.data(), (u32)message.size());
    const WorldRow *row = FindRow(words[0]);
    std::string line = "game S>C " + std::to_string(words[0]);
    for (size_t i = 1; i < words.size(); ++i)
        line += " " + (row->words[i - 1] == 'f' ? ShowFloat(Float(words[i])) : std::to_string(words[i]));
    m_log(line);
}

void PeerWorld::Walk(Agent *agent, float x, float y) {
    const float dx = x - agent->x, dy = y - agent->y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    agent->moving = true;
    agent->tx = x;
    agent->ty = y;
    agent->startTime = m_serverTime;
    agent->arriveTime = m_serverTime + (u32)std::ceil(distance * 1000.0f / agent->speed);
    Send({42, agent->id, Bits(x), Bits(y), 0, 0});
}

// Where a walking agent is at the server clock, kept as its standing point.
void PeerWorld::Halt(Agent *agent) {
    if (agent->moving) {
        const u32 span = agent->arriveTime - agent->startTime;
        const u32 gone = m_serverTime - agent->startTime;
        const float t = span && gone < span ? (float)gone / (float)span : 1.0f;
        agent->x += (agent->tx - agent->x) * t;
        agent->y += (agent->ty - agent->y) * t;
    }
    agent->moving = false;
    agent->route.clear();
}

void PeerWorld::PlayLines() {
    while (m_next < m_scenario.lines.size() && (i32)(m_elapsed - m_resumeAt) >= 0) {
        const PeerWorldLine &line = m_scenario.lines[m_next++];
        Agent *agent = Find(line.agent);
        switch (line.kind) {
        case PeerWorldLine::WAIT:
            m_resumeAt = m_elapsed + line.ms;
            break;
        case PeerWorldLine::SEND:
            Send(line.words);
            break;
        case PeerWorldLine::AGENT: {
            if (agent) {
                m_log("-- world agent " + std::to_string(line.agent) + " exists");
                break;
            }
            const float x = line.points[0], y = line.points[1];
            m_agents.push_back({line.agent, x, y, line.speed, false, x, y, 0, 0, {}, 0});
            // A standing character: definition 1, colliding, facing +x.
            Send({33,        line.agent, 0x30000000u + line.player,
                  1,         1,          Bits(x),
                  Bits(y),   0,          Bits(1.0f),
                  Bits(0.0f), 1,         Bits(line.speed),
                  Bits(1.0f), Bits(PEER_WORLD_AGENT_RADIUS), 0,
                  Bits(0.0f), 0,         0,
                  m_serverTime, 0,       Bits(0.0f),
                  Bits(0.0f), Bits(x),   Bits(y),
                  0,         0,          Bits(x),
                  Bits(y),   0});
            break;
        }
        default:
            if (!agent) {
                m_log("-- world agent " + std::to_string(line.agent) + " unknown");
                break;
            }
            Halt(agent);
            if (line.kind == PeerWorldLine::ROUTE) {
                agent->route = line.points;
                agent->corner = 0;
                Walk(agent, line.points[0], line.points[1]);
            } else if (line.kind == PeerWorldLine::STOP) {
                Send({41, agent->id});
            } else if (line.kind == PeerWorldLine::TELEPORT) {
                agent->x = line.points[0];
                agent->y = line.points[1];
                Send({45, agent->id, Bits(agent->x), Bits(agent->y), 0});
            } else {
                Send({34, agent->id});
                m_agents.erase(m_agents.begin() + (agent - m_agents.data()));
            }
            break;
        }
    }
}

// One step of the server clock: the time step, the corners reached, then
// the scenario lines that fall due.
void PeerWorld::Step() {
    m_serverTime += m_scenario.clockMs;
    Send({31, m_scenario.clockMs});
    for (Agent &agent : m_agents) {
        if (!agent.moving || (i32)(m_serverTime - agent.arriveTime) < 0)
            continue;
        agent.x = agent.tx;
        agent.y = agent.ty;
        agent.moving = false;
        // A route of one corner ends there.
        if (agent.route.size() <= 2) {
            agent.route.clear();
            continue;
        }
        agent.corner = (agent.corner + 1) % (u32)(agent.route.size() / 2);
        Walk(&agent, agent.route[2 * agent.corner], agent.route[2 * agent.corner + 1]);
    }
    PlayLines();
}

void PeerWorld::Advance(u32 elapsedMs) {
    if (!m_scenario.clockMs)
        return;
    if (!m_started) {
        m_started = true;
        m_serverTime = PEER_WORLD_CLOCK_START;
        Send({32, m_serverTime});
        PlayLines();
    }
    while ((i32)(elapsedMs - (m_elapsed + m_scenario.clockMs)) >= 0) {
        m_elapsed += m_scenario.clockMs;
        Step();
    }
}

u32 PeerWorld::NextDue() const {
    return m_started ? m_elapsed + m_scenario.clockMs : 0;
}
