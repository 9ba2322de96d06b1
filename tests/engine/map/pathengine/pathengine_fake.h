// A stand-in of the outside path-finding library for tests: registered in
// the module table as "PathEngine.dll" with its entry at ordinal 1 while a
// FakePathEngine lives. Its mesh is one convex polygon (vertices counter-
// clockwise) at one height: a position inside or on it has cell 0; the first
// collision of a move is the first edge it leaves the polygon by; the
// shortest path goes along x first, then along y, and the smoothed one
// straight from start to goal.
//
// The stored mesh: u32 vertex count, then {i32 x, i32 y} per vertex, then
// f32 height. Other bytes are refused through the error handler.
#pragma once

#include <cstring>
#include <vector>

#include "platform/pathengine/pathengine.h"
#include "platform/win32/module.h"

namespace pe_fake {

// What the adapter did with the library.
struct Calls {
    int shapes = 0;
    std::vector<int32_t> shape;
    int meshes = 0;
    int prepared = 0;
    int releases = 0;
    int smoothed = 0;
    float smoothArgs[6] = {};
    int liveObjects = 0; // paths and collision records not yet deleted
};

inline Calls &State() {
    static Calls s_calls;
    return s_calls;
}

struct Polygon {
    std::vector<pe::Point> vertices;
    float height = 0;
};

class Shape : public pe::IShape {};

class Collision : public pe::ICollision {
public:
    explicit Collision(const int32_t edge[4]) {
        memcpy(m_edge, edge, sizeof(m_edge));
        ++State().liveObjects;
    }
    ~Collision() override { --State().liveObjects; }
    void GetBlockingEdge(int32_t edge[4]) override { memcpy(edge, m_edge, sizeof(m_edge)); }

private:
    int32_t m_edge[4];
};

class Path : public pe::IPath {
public:
    explicit Path(std::vector<pe::Position> points) : m_points(std::move(points)) { ++State().liveObjects; }
    ~Path() override { --State().liveObjects; }
    uint32_t Size() const override { return (uint32_t)m_points.size(); }
    const pe::Position *Points() const override { return m_points.data(); }

private:
    std::vector<pe::Position> m_points;
};

class Mesh : public pe::IMesh {
public:
    explicit Mesh(Polygon polygon) : m_polygon(std::move(polygon)) {}

    void PositionFor(pe::Position *out, const pe::Point &p) override {
        *out = {p.x, p.y, Inside(p.x, p.y) ? 0 : pe::CELL_NONE};
    }
    float HeightAt(const pe::Position &) override { return m_polygon.height; }
    void PrepareCollision(pe::IShape *, const void *) override { ++State().prepared; }
    void PreparePathfinding(pe::IShape *, const void *) override { ++State().prepared; }
    pe::ICollision *FirstCollision(pe::IShape *, const void *, const pe::Position &start, int32_t tx, int32_t ty,
                                   int32_t *cell) override {
        *cell = Inside(tx, ty) ? 0 : pe::CELL_NONE;
        double best = 2;
        int32_t edge[4] = {};
        const size_t n = m_polygon.vertices.size();
        for (size_t i = 0; i < n; ++i) {
            const pe::Point &a = m_polygon.vertices[i], &b = m_polygon.vertices[(i + 1) % n];
            if (Side(a, b, tx, ty) >= 0 || Side(a, b, start.x, start.y) < 0)
                continue; // the move does not leave by this edge's line
            const double ex = b.x - a.x, ey = b.y - a.y, mx = tx - start.x, my = ty - start.y;
            const double h = mx * ey - my * ex;
            if (h == 0)
                continue;
            const double s = ((a.x - start.x) * ey - (a.y - start.y) * ex) / h;
            const double t = ((a.x - start.x) * my - (a.y - start.y) * mx) / h;
            if (t >= 0 && t <= 1 && s < best) {
                best = s;
                const int32_t found[4] = {a.x, a.y, b.x, b.y};
                memcpy(edge, found, sizeof(edge));
            }
        }
        return best <= 1 ? new Collision(edge) : nullptr;
    }
    pe::IPath *ShortestPath(pe::IShape *, const void *, const pe::Position &start,
                            const pe::Position &goal) override {
        return new Path({start, {goal.x, start.y, 0}, goal});
    }
    pe::IPath *SmoothedPath(pe::IShape *, pe::IPath *path, int32_t a, int32_t b, int32_t c, int32_t d, float e,
                            float f) override {
        ++State().smoothed;
        const float args[6] = {(float)a, (float)b, (float)c, (float)d, e, f};
        memcpy(State().smoothArgs, args, sizeof(args));
        const pe::Position *points = path->Points();
        return new Path({points[0], points[path->Size() - 1]});
    }

private:
    // Positive on the inner (left) side of the edge a-b.
    static double Side(const pe::Point &a, const pe::Point &b, int32_t x, int32_t y) {
        return (double)(b.x - a.x) * (y - a.y) - (double)(b.y - a.y) * (x - a.x);
    }
    bool Inside(int32_t x, int32_t y) const {
        const size_t n = m_polygon.vertices.size();
        for (size_t i = 0; i < n; ++i)
            if (Side(m_polygon.vertices[i], m_polygon.vertices[(i + 1) % n], x, y) < 0)
                return false;
        return n >= 3;
    }

    Polygon m_polygon;
};

class Engine : public pe::IEngine {
public:
    explicit Engine(pe::IErrorHandler *handler) : m_handler(handler) {}
    pe::IShape *CreateShape(uint32_t count, const int32_t *coordinates) override {
        ++State().shapes;
        State().shape.assign(coordinates, coordinates + 2 * count);
        m_shapes.push_back(new Shape());
        return m_shapes.back();
    }
    pe::IMesh *LoadMesh(const char *format, uint32_t bytes, const void *data, const void *) override {
        ++State().meshes;
        Polygon polygon;
        uint32_t count = 0;
        if (strcmp(format, pe::MESH_FORMAT) != 0 || bytes < 4 || (memcpy(&count, data, 4), bytes != 8 + 8 * count)) {
            m_handler->Handle("LoadMesh", "the mesh is not one of mine", nullptr);
            return nullptr;
        }
        const uint8_t *at = (const uint8_t *)data + 4;
        for (uint32_t i = 0; i < count; ++i, at += 8) {
            pe::Point p = {0, 0, 0};
            memcpy(&p.x, at, 4);
            memcpy(&p.y, at + 4, 4);
            polygon.vertices.push_back(p);
        }
        memcpy(&polygon.height, at, 4);
        m_meshes.push_back(new Mesh(polygon));
        return m_meshes.back();
    }
    void Release() override {
        ++State().releases;
        for (Mesh *m : m_meshes)
            delete m;
        for (Shape *s : m_shapes)
            delete s;
        delete this;
    }

private:
    pe::IErrorHandler *m_handler;
    std::vector<Mesh *> m_meshes;
    std::vector<Shape *> m_shapes;
};

inline pe::IEngine *Entry(pe::IErrorHandler *handler) {
    return new Engine(handler);
}

// The stored form of a polygon mesh.
inline std::vector<uint8_t> MeshBytes(const std::vector<std::pair<int32_t, int32_t>> &vertices, float height) {
    std::vector<uint8_t> out(8 + 8 * vertices.size());
    const uint32_t count = (uint32_t)vertices.size();
    memcpy(out.data(), &count, 4);
    for (size_t i = 0; i < vertices.size(); ++i) {
        memcpy(&out[4 + 8 * i], &vertices[i].first, 4);
        memcpy(&out[8 + 8 * i], &vertices[i].second, 4);
    }
    memcpy(&out[4 + 8 * vertices.size()], &height, 4);
    return out;
}

// The library in the module table while it lives.
class FakePathEngine {
public:
    FakePathEngine() {
        State() = Calls();
        m_exports[0] = {nullptr, pe::ENTRY_ORDINAL, PlatformExportAddress(Entry)};
        m_module = {pe::LIBRARY_NAME, m_exports, 1, nullptr, 0};
        PlatformModuleRegister(&m_module);
    }
    ~FakePathEngine() { PlatformModuleUnregister(&m_module); }
    FakePathEngine(const FakePathEngine &) = delete;
    FakePathEngine &operator=(const FakePathEngine &) = delete;
    // Loads not yet freed.
    uint32_t Loads() const { return m_module.loads; }

private:
    PlatformExport m_exports[1];
    PlatformModule m_module;
};

} // namespace pe_fake
