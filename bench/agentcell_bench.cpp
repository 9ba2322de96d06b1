// The agents' cell grid against Box2D's dynamic AABB tree (b2DynamicTree)
// answering the same neighbour queries: 100, 1,000 and 5,000 agents on a map
// 4096 units wide (the agents' world 6144 wide), each step every agent moves
// 40 units on its own heading (turning back at the edges), is re-filed, and
// asks for the agents in the rectangle of the cells its circle covers.
//
// The grid re-files an agent only when its cell rectangle changes, and
// answers with the agents filed in those cells; the tree moves the agent's
// box (Box2D's fattened AABB keeps most moves free) and answers with the
// boxes that overlap the same rectangle. BM_AgentCellsVsBox2d times both on
// the same moves in turn and prints "vs_box2d", the tree's fastest step
// over ours (above 1: ours is faster), and each side's fastest step in
// microseconds.
#include <benchmark/benchmark.h>

#include <box2d/b2_dynamic_tree.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "engine/agent/agentlocal.h"

namespace {

constexpr float WORLD_MIN = -1024.0f, WORLD_MAX = 5120.0f;
constexpr float STEP = 40.0f;
// The cell radius of an agent of radius 20 with the default definition's.
constexpr float CELL_RADIUS = 48.0f;

struct Mover {
    MathVec2 at, heading;
    IAgent::CellRect cells;
    int32 proxy;
};

struct TreeCounter {
    u32 found = 0;
    bool QueryCallback(int32) {
        ++found;
        return true;
    }
};

void Advance(Mover *m) {
    for (float *axis : {&m->at.x, &m->at.y}) {
        const size_t i = axis == &m->at.x ? 0 : 1;
        float &h = i ? m->heading.y : m->heading.x;
        *axis += h * STEP;
        if (*axis < WORLD_MIN + 100 || *axis > WORLD_MAX - 100) {
            h = -h;
            *axis += 2 * h * STEP;
        }
    }
}

b2AABB Box(const IAgent::CellRect &r) {
    b2AABB box;
    box.lowerBound.Set(r.x0 * IAgent::CELL_SIZE, r.y0 * IAgent::CELL_SIZE);
    box.upperBound.Set(r.x1 * IAgent::CELL_SIZE, r.y1 * IAgent::CELL_SIZE);
    return box;
}

b2AABB CircleBox(const MathVec2 &at) {
    b2AABB box;
    box.lowerBound.Set(at.x - CELL_RADIUS, at.y - CELL_RADIUS);
    box.upperBound.Set(at.x + CELL_RADIUS, at.y + CELL_RADIUS);
    return box;
}

template <class F>
std::chrono::steady_clock::duration Time(F &&fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::steady_clock::now() - start;
}

void BM_AgentCellsVsBox2d(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::mt19937 random(7);
    std::vector<Mover> start(count);
    for (Mover &m : start) {
        m.at = {WORLD_MIN + 200 + (float)(random() % 5700), WORLD_MIN + 200 + (float)(random() % 5700)};
        const float angle = (float)(random() % 6283) / 1000;
        m.heading = {std::cos(angle), std::sin(angle)};
    }

    IAgent::CCellGrid grid;
    grid.SetDims({-1, -1, 3, 3});
    std::vector<Mover> ours = start, theirs = start;
    for (u32 i = 0; i < count; ++i) {
        ours[i].cells = {};
        IAgent::CellRect rect;
        IAgent::CCellGrid::CircleRect(&rect, ours[i].at, CELL_RADIUS);
        grid.Move(0, i + 1, &ours[i].cells, rect);
    }
    b2DynamicTree tree;
    for (u32 i = 0; i < count; ++i)
        theirs[i].proxy = tree.CreateProxy(CircleBox(theirs[i].at), nullptr);

    CBitArray found;
    using Duration = std::chrono::steady_clock::duration;
    Duration oursTime = Duration::max(), theirTime = Duration::max();
    u64 ourFound = 0, theirFound = 0;
    for (auto _ : state) {
        oursTime = std::min(oursTime, Time([&] {
                                for (u32 i = 0; i < count; ++i) {
                                    Mover &m = ours[i];
                                    Advance(&m);
                                    IAgent::CellRect rect;
                                    IAgent::CCellGrid::CircleRect(&rect, m.at, CELL_RADIUS);
                                    grid.Move(0, i + 1, &m.cells, rect);
                                    grid.Query(&found, 0, m.cells);
                                    for (int id = found.FindNextSet(0, ~0u); id >= 0;
                                         id = found.FindNextSetAfter((u32)id))
                                        ++ourFound;
                                }
                            }));
        theirTime = std::min(theirTime, Time([&] {
                                 for (u32 i = 0; i < count; ++i) {
                                     Mover &m = theirs[i];
                                     const MathVec2 from = m.at;
                                     Advance(&m);
                                     tree.MoveProxy(m.proxy, CircleBox(m.at),
                                                    b2Vec2(m.at.x - from.x, m.at.y - from.y));
                                     IAgent::CellRect rect;
                                     IAgent::CCellGrid::CircleRect(&rect, m.at, CELL_RADIUS);
                                     grid.Clip(&rect);
                                     TreeCounter counter;
                                     tree.Query(&counter, Box(rect));
                                     theirFound += counter.found;
                                 }
                             }));
    }
    benchmark::DoNotOptimize(ourFound);
    benchmark::DoNotOptimize(theirFound);
    state.counters["agents"] = count;
    state.counters["ours_us"] = std::chrono::duration<double, std::micro>(oursTime).count();
    state.counters["box2d_us"] = std::chrono::duration<double, std::micro>(theirTime).count();
    state.counters["vs_box2d"] = (double)theirTime.count() / (double)oursTime.count();
}
BENCHMARK(BM_AgentCellsVsBox2d)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
