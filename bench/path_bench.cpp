// The path planner's search against Boost.Graph's astar_search on the same
// graph: a maze of about 2,000 trapezoids (rows of bricks, each row offset
// by half a brick, with one brick in seven missing), searched from a corner
// to the far corner. Search only: the points are located once, and the
// funnel that turns the corridor into points is not run.
//
// The graph Boost searches has the trapezoids as vertices and their above
// and below links as edges, weighted by the distance between the bricks'
// centres, and the planner's heuristic: the distance from the goal to the
// nearer of the trapezoid's top and bottom edges. BM_PathSearchVsBoostAstar
// times both on the same maze in turn and prints "vs_boost_astar", Boost's
// fastest run over ours (above 1: ours is faster), each one's fastest run
// in microseconds, the nodes our search made and the vertices Boost
// examined.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/map/path/pathdata.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

constexpr uint32_t ROWS = 46, COLUMNS = 46;
constexpr float BRICK = 100.0f;
const float s_rect[4] = {-200, -200, 5000, 5000};

struct Maze {
    MapwPathPlane plane;
    std::vector<int32_t> index; // per row and column, -1 where the brick is missing
};

// Bricks present but one in seven (by a fixed generator), except in the
// first and last rows; links to the overlapping bricks of the neighbouring
// rows.
Maze MakeMaze() {
    Maze maze;
    maze.index.assign(ROWS * COLUMNS, -1);
    uint32_t state = 12345;
    for (uint32_t r = 0; r < ROWS; ++r)
        for (uint32_t c = 0; c < COLUMNS; ++c) {
            state = state * 1664525u + 1013904223u;
            if (r && r + 1 < ROWS && (state >> 16) % 7 == 0)
                continue;
            const float x = (float)c * BRICK + (r % 2 ? BRICK / 2 : 0), y = (float)r * BRICK;
            MapwPathTrapezoid t;
            t.bottomY = y;
            t.topY = y + BRICK;
            t.bottomLeftX = t.topLeftX = x;
            t.bottomRightX = t.topRightX = x + BRICK;
            maze.index[r * COLUMNS + c] = (int32_t)maze.plane.trapezoids.size();
            maze.plane.trapezoids.push_back(t);
        }
    // In an odd row a brick lies over bricks c and c + 1 of the rows beside
    // it; in an even row over c - 1 and c.
    auto neighbours = [&](uint32_t r, uint32_t c, uint32_t other, uint32_t out[2]) {
        uint32_t n = 0;
        const int32_t first = r % 2 ? (int32_t)c : (int32_t)c - 1;
        for (int32_t k = first; k <= first + 1; ++k)
            if (k >= 0 && k < (int32_t)COLUMNS && maze.index[other * COLUMNS + (uint32_t)k] >= 0)
                out[n++] = (uint32_t)maze.index[other * COLUMNS + (uint32_t)k];
        return n;
    };
    for (uint32_t r = 0; r < ROWS; ++r)
        for (uint32_t c = 0; c < COLUMNS; ++c) {
            const int32_t i = maze.index[r * COLUMNS + c];
            if (i < 0)
                continue;
            MapwPathTrapezoid &t = maze.plane.trapezoids[(uint32_t)i];
            uint32_t found[2];
            if (r + 1 < ROWS)
                for (uint32_t k = 0, n = neighbours(r, c, r + 1, found); k < n; ++k)
                    t.above[k] = found[k];
            if (r)
                for (uint32_t k = 0, n = neighbours(r, c, r - 1, found); k < n; ++k)
                    t.below[k] = found[k];
        }
    return maze;
}

// The planner's heuristic, with the library's square root: the distance
// from the goal to the nearer of the top and bottom edges, 0.01 less when
// the goal lies within the trapezoid's height.
float Heuristic(const IPath::Trapezoid &t, float gx, float gy) {
    const float bx = gx - std::min(std::max(gx, t.bottomLeftX), t.bottomRightX), by = gy - t.bottomY;
    const float tx = gx - std::min(std::max(gx, t.topLeftX), t.topRightX), ty = gy - t.topY;
    const float h = std::sqrt(std::min(bx * bx + by * by, tx * tx + ty * ty));
    return t.bottomY <= gy && gy <= t.topY ? h - 0.01f : h;
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

struct Found {};

class GoalVisitor : public boost::default_astar_visitor {
public:
    explicit GoalVisitor(Vertex goal) : m_goal(goal) {}
    void examine_vertex(Vertex v, const Graph &) const {
        ++*m_examined;
        if (v == m_goal)
            throw Found();
    }
    u32 *m_examined = nullptr;

private:
    Vertex m_goal;
};

class TrapezoidHeuristic : public boost::astar_heuristic<Graph, float> {
public:
    TrapezoidHeuristic(const IPath::PathMap *plane, float gx, float gy) : m_plane(plane), m_gx(gx), m_gy(gy) {}
    float operator()(Vertex v) const { return Heuristic(m_plane->trapezoids[v], m_gx, m_gy); }

private:
    const IPath::PathMap *m_plane;
    float m_gx, m_gy;
};

template <typename Fn>
std::chrono::steady_clock::duration Time(Fn fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::steady_clock::now() - start;
}

void BM_PathSearchVsBoostAstar(benchmark::State &state) {
    const Maze maze = MakeMaze();
    MapwPath path;
    path.present = true;
    path.planes = {maze.plane};
    const std::vector<uint8_t> bytes = MapwPathBloated(path, s_rect);
    MsProgress progress;
    IPath::PathState *data = PathBloatData({s_rect[0], s_rect[1], s_rect[2], s_rect[3]}, (u32)bytes.size(),
                                           bytes.data(), &progress);
    if (!data) {
        state.SkipWithError("the maze did not load");
        return;
    }
    const IPath::PathMap &plane = data->staticData->map[0];
    const IPath::Trapezoid &first = plane.trapezoids[0];
    const IPath::Trapezoid &last = plane.trapezoids[plane.trapezoidCount - 1];
    const PathPoint start = {first.bottomLeftX + 10, first.bottomY + 10, 0, &first};
    const PathPoint goal = {last.topRightX - 10, last.topY - 10, 0, &last};

    Graph graph(plane.trapezoidCount);
    for (u32 i = 0; i < plane.trapezoidCount; ++i) {
        const IPath::Trapezoid &t = plane.trapezoids[i];
        for (const IPath::Trapezoid *n : t.above)
            if (n) {
                const float dx = (n->bottomLeftX + n->bottomRightX - t.bottomLeftX - t.bottomRightX) / 2;
                boost::add_edge(i, n->index, std::hypot(dx, BRICK), graph);
            }
    }
    std::vector<Vertex> predecessor(plane.trapezoidCount);
    std::vector<float> distance(plane.trapezoidCount);

    using Duration = std::chrono::steady_clock::duration;
    Duration ours = Duration::max(), boostTime = Duration::max();
    bool reached = true, boostReached = true;
    u32 examined = 0, nodes = 0;
    GoalVisitor visitor(last.index);
    visitor.m_examined = &examined;
    for (auto _ : state) {
        ours = std::min(ours, Time([&] {
                            reached = IPath::PathSearchCorridor(data, start, goal, 1e9f);
                            nodes = data->nodeList.Count();
                            IPath::PathSearchRelease(data);
                        }));
        examined = 0;
        boostTime = std::min(boostTime, Time([&] {
                                 boostReached = false;
                                 try {
                                     boost::astar_search(
                                         graph, first.index, TrapezoidHeuristic(&plane, goal.x, goal.y),
                                         boost::predecessor_map(predecessor.data())
                                             .distance_map(distance.data())
                                             .visitor(visitor));
                                 } catch (const Found &) {
                                     boostReached = true;
                                 }
                             }));
    }
    if (!reached || !boostReached)
        state.SkipWithError("the goal was not reached");
    state.counters["trapezoids"] = plane.trapezoidCount;
    state.counters["ours_nodes"] = nodes;
    state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count();
    state.counters["boost_us"] = std::chrono::duration<double, std::micro>(boostTime).count();
    state.counters["boost_examined"] = examined;
    state.counters["vs_boost_astar"] = (double)boostTime.count() / (double)ours.count();
    PathDestroy(data);
}

BENCHMARK(BM_PathSearchVsBoostAstar)->Iterations(200);

} // namespace
