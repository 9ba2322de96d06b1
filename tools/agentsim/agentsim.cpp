// The agent simulator (see agentsim.h).
#include "tools/agentsim/agentsim.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/path/path.h"
#include "engine/map/services/msprogress.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

// One parsed "agent" or "at" statement. Agents keep time 0; the line is stored because errors
// found while the simulation runs must still name the statement that caused them.
struct Command {
    uint32_t time;
    uint32_t line;
    std::string verb;
    uint32_t agent;
    std::vector<float> values;
    std::map<std::string, float> options;
};

// Where Print writes. The notification callback has no argument for it, so it is a global, set
// only while AgentSimRun simulates; Print must not be called outside that span, and two runs
// cannot overlap.
std::string *s_trace;

// The table is indexed by notification code, so its order must match the codes 0 to 7.
const char *CodeName(uint32_t code) {
    static const char *const names[] = {"CREATE",    "DESTROY",      "VALUE",          "TEAM",
                                        "MOVE_STOPPED", "MOVE_DONE", "ROTATE_STOPPED", "ROTATE_DONE"};
    return code < 8 ? names[code] : "?";
}

// The attribute makes the compiler check arguments against the format; it stands on a separate
// declaration because GCC does not accept it there on a definition.
void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off, so a long trace line has to be printed in pieces, as
    // Notify does.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    *s_trace += line;
}

uint32_t AsyncTime() {
    return IAgent::IAgentGetContext()->world[WORLD_ASYNC].timerQueue.GetTime();
}

// Writes one trace line for each notification. Another agent or a cookie is named only when
// nonzero, so cookie 0 looks the same as none.
void Notify(const AgentNotification *n) {
    Print("t=%u agent %u %s", AsyncTime(), n->targetAgent, CodeName(n->code));
    if (n->otherAgent)
        Print(" other %u", n->otherAgent);
    if (n->cookie)
        Print(" cookie %u", n->cookie);
    // The position is asked for only while the agent can still be looked up, and is left out for
    // creation and destruction.
    if (n->code != NOTIFY_DESTROY && n->code != NOTIFY_CREATE && AgentIsValid(n->targetAgent)) {
        AgentPoint point;
        AgentGetPosition(&point, n->targetAgent);
        Print(" at %.1f %.1f", point.position.x, point.position.y);
    }
    Print("\n");
}

// Serves every definition alike: notifications go to Notify, and the visibility outputs keep
// whatever the caller put in them.
void Factory(u32 agent, u32 classValue, u32 serverData, AgentNotifyFunc *func, void **classData,
             float *visibilityRadius, u32 *visibilityDefMask) {
    *func = Notify;
    *classData = nullptr;
}

// Reads "key value" pairs from the rest of a line.
bool Options(std::istringstream &in, std::map<std::string, float> *options) {
    // Fails when a key is not followed by a number, as in "speed" alone. An empty rest is fine,
    // and a repeated key keeps its last value.
    std::string key;
    while (in >> key) {
        float value;
        if (!(in >> value))
            return false;
        (*options)[key] = value;
    }
    return true;
}

float Option(const std::map<std::string, float> &options, const char *key, float fallback) {
    const auto found = options.find(key);
    return found == options.end() ? fallback : found->second;
}

// Gives the map path data of one open ground plane with the circles.
void GiveMap(const std::vector<MapwPathCircle> &circles) {
    MapData *map = MapGetCurrent();
    const MathRect r = map->params.rect;
    const float rect[4] = {r.x0, r.y0, r.x1, r.y1};
    // Cells are 1024 units square and rounded up, so a map 3000 wide gets 3 columns, the last
    // reaching past the edge. Rows count downwards from the top edge y1.
    const uint32_t columns = (uint32_t)std::ceil((r.x1 - r.x0) / 1024),
                   rows = (uint32_t)std::ceil((r.y1 - r.y0) / 1024);
    std::vector<std::vector<MapwPathCircle>> cells(columns * rows);
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            const float x0 = r.x0 + column * 1024.0f, y1 = r.y1 - row * 1024.0f;
            for (const MapwPathCircle &c : circles) {
                // A circle goes into every cell its bounding square touches, borders included.
                // With x0 at 0, one at x 1000 with radius 40 spans 960 to 1040 and lands in
                // columns 0 and 1.
                if (c.x + c.radius >= x0 && c.x - c.radius <= x0 + 1024 && c.y + c.radius >= y1 - 1024 &&
                    c.y - c.radius <= y1)
                    cells[row * columns + column].push_back(c);
            }
        }
    }
    MapwPath path;
    path.present = true;
    path.grid = MapwPathGridOf(rect, cells);
    const std::vector<uint8_t> bytes = MapwPathBloated(path, rect);
    MsProgress progress;
    IPath::PathState *loaded = PathBloatData(r, (u32)bytes.size(), bytes.data(), &progress);
    // The old path data is destroyed only once the new data has loaded; on failure the map keeps
    // what it had.
    if (loaded) {
        PathDestroy(map->path);
        map->path = loaded;
    }
}

} // namespace

// Parses the whole script before touching the engine, so syntax errors can return at once with
// nothing to undo. From the context's creation on, errors only clear ok and fall through to the
// shared teardown; the trace then keeps what was printed up to the error.
bool AgentSimRun(const std::string &script, std::string *trace, std::string *error) {
    trace->clear();
    std::vector<MapwPathCircle> circles;
    std::vector<Command> agents, commands;
    std::vector<std::pair<uint32_t, uint32_t>> runs; // (until, step)
    std::istringstream lines(script);
    std::string text;
    uint32_t number = 0;
    // Returns false so that it serves both "return fail" and "ok = fail". It reads number at the
    // time of the call, which is why later steps load a statement's line into number first.
    auto fail = [&](const char *what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, text)) {
        ++number;
        // Without a '#', find gives npos and the whole line stays. Blank and comment lines were
        // already counted, so error numbers match the script.
        text = text.substr(0, text.find('#'));
        std::istringstream in(text);
        std::string verb;
        if (!(in >> verb))
            continue;
        if (verb == "circle") {
            MapwPathCircle c;
            if (!(in >> c.x >> c.y >> c.radius) || c.radius <= 0)
                return fail("circle X Y RADIUS");
            circles.push_back(c);
        } else if (verb == "agent") {
            // The two zeros give values its size; the reads below write into existing elements.
            Command c = {0, number, verb, 0, {0, 0}, {}};
            if (!(in >> c.agent >> c.values[0] >> c.values[1]) || !Options(in, &c.options))
                return fail("agent ID X Y [key value]...");
            agents.push_back(c);
        } else if (verb == "at") {
            Command c = {0, number, "", 0, {}, {}};
            if (!(in >> c.time >> c.verb >> c.agent))
                return fail("at MS VERB ID ...");
            // Runs parallel to verbs, entry by entry: "move" takes 2 values, "stop" none. A new
            // verb needs an entry in both and a larger loop bound; 99 marks a verb that was not
            // found.
            const size_t counts[] = {2, 0, 2, 2, 1};
            const char *verbs[] = {"move", "stop", "rotate", "teleport", "flags"};
            size_t want = 99;
            for (size_t i = 0; i < 5; ++i) {
                if (c.verb == verbs[i])
                    want = counts[i];
            }
            if (want == 99)
                return fail("unknown command");
            c.values.resize(want);
            for (float &value : c.values) {
                if (!(in >> value))
                    return fail("missing value");
            }
            if (!Options(in, &c.options))
                return fail("options are key value pairs");
            commands.push_back(c);
        } else if (verb == "run") {
            uint32_t until = 0;
            std::map<std::string, float> options;
            if (!(in >> until) || !Options(in, &options))
                return fail("run MS [step MS]");
            const float step = Option(options, "step", 16);
            // Checked before the cast drops the fraction, so the step is never 0, which would keep
            // the clock from reaching the end of the run. The negated form refuses NaN as well.
            if (!(step >= 1))
                return fail("the step is at least 1 ms");
            runs.push_back({until, (uint32_t)step});
        } else {
            return fail("unknown statement");
        }
    }
    // Stable, so commands for the same moment keep their script order. The loop below stops at the
    // first command that is not yet due and therefore needs ascending times.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const Command &a, const Command &b) { return a.time < b.time; });

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    s_trace = trace;
    // The map's creation asks for a device (its lights and textures).
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0);
    // GiveMap works on the current map, so it follows MapCreate; agents are created later and find
    // the circles in place.
    GiveMap(circles);
    MathRect rect;
    MapGetRect(&rect);
    Print("map %.0f %.0f %.0f %.0f, %zu circle(s)\n", rect.x0, rect.y0, rect.x1, rect.y1, circles.size());
    for (uint32_t def = 1; def < AGENT_MAX_DEF_COUNT; ++def)
        AgentRegisterDef(def, Factory);
    AgentSetWorldBounds(rect);

    bool ok = true;
    std::vector<uint32_t> ids;
    // All agents are created before the clock starts, wherever their lines stand among the
    // commands.
    for (const Command &a : agents) {
        IAgent::AgentCreateParams p = {};
        p.agent = a.agent;
        p.agentDef = (u32)Option(a.options, "def", 1);
        p.flags = (u32)Option(a.options, "flags", AGENT_FLAG_COLLIDE);
        p.point = {{a.values[0], a.values[1]}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = Option(a.options, "speed", 100);
        p.moveSpeed = 1;
        p.boundingRadius = Option(a.options, "radius", 20);
        p.teamToken = (u32)Option(a.options, "team", 0);
        p.teamRadius = Option(a.options, "teamradius", 0);
        p.targetPoint = p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        const bool inside = a.values[0] >= rect.x0 && a.values[0] <= rect.x1 && a.values[1] >= rect.y0 &&
                            a.values[1] <= rect.y1;
        // Creation comes last in the chain, so it is tried only with values that passed. A
        // teamradius equal to the radius is accepted: with the default radius 20, 20 passes and 25
        // is refused.
        if (!p.agentDef || p.agentDef >= AGENT_MAX_DEF_COUNT || !inside || p.teamRadius > p.boundingRadius ||
            !IAgent::IAgentCreateInWorlds(p)) {
            number = a.line;
            ok = fail("agent refused (id, definition, place or radii)");
            break;
        }
        ids.push_back(a.agent);
    }
    // Both carry over from run to run, as "run" names an absolute time: "run 100" and then "run
    // 250" adds 150 ms. A run ending at or before now does nothing.
    size_t next = 0;
    uint32_t now = 0;
    std::map<uint32_t, MathVec2> detours;
    for (const auto &run : runs) {
        if (!ok)
            break;
        while (now < run.first) {
            // Commands take effect on step boundaries: with steps of 16, one for 20 ms is carried
            // out when now is 32. One timed at the end of the last run is not carried out, because
            // the outer loop has ended by then.
            while (ok && next < commands.size() && commands[next].time <= now) {
                const Command &c = commands[next++];
                number = c.line;
                if (!AgentIsValid(c.agent)) {
                    ok = fail("no such agent");
                    break;
                }
                const u32 cookie = (u32)Option(c.options, "cookie", 0);
                IAgent::CAgent *agent = IAgent::IAgentGet(c.agent);
                if (c.verb == "move") {
                    const float speed = Option(c.options, "speed", 1);
                    const u32 target = (u32)Option(c.options, "target", 0);
                    if (!(speed >= AGENT_MIN_MOVE_SPEED && speed <= AGENT_MAX_MOVE_SPEED) ||
                        !(c.values[0] >= rect.x0 && c.values[0] <= rect.x1 && c.values[1] >= rect.y0 &&
                          c.values[1] <= rect.y1)) {
                        ok = fail("move outside the map or speed outside 0.01 .. 1");
                        break;
                    }
                    const AgentPoint point = {{c.values[0], c.values[1]}, 0, 0};
                    if (target) {
                        // Heading for an agent: meeting it finishes the movement.
                        if (agent->m_moveSpeed != speed || agent->m_facingMode != 1)
                            agent->SetMoveSpeed(speed, 1);
                        // Set by hand because this path does not pass through AgentMoveToPoint,
                        // which takes the cookie as an argument. It is stored before MoveTo so
                        // that the movement has it from its start.
                        agent->m_movementCookie = cookie;
                        agent->MoveTo(point, target, -1);
                    } else {
                        AgentMoveToPoint(c.agent, point, speed, 1, cookie);
                    }
                } else if (c.verb == "stop") {
                    AgentStopMove(c.agent, cookie);
                } else if (c.verb == "rotate") {
                    const bool angle = std::isinf(c.values[0]) || std::fabs(c.values[0]) <= IAgent::AGENT_PI;
                    if (!angle || !(c.values[1] > 0)) {
                        ok = fail("rotate ANGLE (-pi .. pi) RATE (> 0)");
                        break;
                    }
                    AgentRotateTo(c.agent, c.values[0], c.values[1], cookie);
                } else if (c.verb == "teleport") {
                    agent->Teleport({{c.values[0], c.values[1]}, 0, 0});
                } else if (c.verb == "flags") {
                    if (agent->IsMoving()) {
                        ok = fail("flags change while moving");
                        break;
                    }
                    // The sync world holds its own copy of the agent, so the flags are written to
                    // both; otherwise the worlds would disagree about them.
                    agent->SetFlags((u32)c.values[0]);
                    IAgent::IAgentFind(WORLD_SYNC, c.agent)->SetFlags((u32)c.values[0]);
                }
            }
            // The breaks above leave only the command loop; this one ends the run, and the check
            // on ok at the top skips the runs after it.
            if (!ok)
                break;
            // The last step is shortened to end exactly on time: 100 ms in steps of 16 is six full
            // steps and one of 4.
            const uint32_t step = std::min(run.second, run.first - now);
            // The server steps with every frame: the shown clock keeps real time.
            IAgent::IAgentGetContext()->lead = 0;
            AgentAdvanceTime((i32)step);
            IAgent::IAgentAdvanceSync(step);
            now += step;
            // Detours as the frames see them: a new detour point.
            for (uint32_t id : ids) {
                const IAgent::CAgent *agent = IAgent::IAgentFind(WORLD_ASYNC, id);
                MathVec2 &seen = detours[id];
                if (!agent || !(agent->m_flags & INTERNAL_FLAG_DETOUR) || !agent->IsMoving()) {
                    // Forgetting the point when a detour ends lets a later detour to the same
                    // place be printed again, while an unchanged point is printed once and not at
                    // every step.
                    seen = AGENT_INVALID_POSITION;
                    continue;
                }
                if (AgentPositionEquals(seen, agent->m_segmentPoint.position))
                    continue;
                seen = agent->m_segmentPoint.position;
                Print("t=%u agent %u detour to %.1f %.1f\n", now, id, seen.x, seen.y);
            }
        }
    }
    if (ok) {
        for (uint32_t id : ids) {
            AgentPoint point;
            AgentGetPosition(&point, id);
            MathVec2 facing;
            AgentGetFacing(&facing, id);
            // The facing is an angle in radians: the starting direction (1, 0) prints as 0.000,
            // and (0, 1) as 1.571.
            Print("end agent %u at %.1f %.1f facing %.3f\n", id, point.position.x, point.position.y,
                  std::atan2(facing.y, facing.x));
        }
    }
    // Success and simulation errors both end here. Agents and map go while s_trace is still set,
    // since removing agents can send notifications that print; the context they ran under goes
    // last.
    AgentClearAll(1);
    MapDestroy();
    HandleRelease(device);
    s_trace = nullptr;
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return ok;
}
