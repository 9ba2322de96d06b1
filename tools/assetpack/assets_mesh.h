// The asset pack's model builder (see assetpack.h): models of textured
// triangles put together from discs, boxes, bands, domes and gems, stored in
// the compressed form the file servers deliver.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "tools/assetpack/assetpack.h"
#include "tools/modelwrite/modelwrite.h"

namespace assetpack {

constexpr float PI = 3.14159265f;
// Bits 8 to 12 of a bone's flags: how many action points sit on it.
constexpr uint32_t BONE_POINTS_SHIFT = 8;

// Builds the geometry of one model: submodels of textured triangles.
class Mesh {
public:
    explicit Mesh(std::vector<uint32_t> textures) {
        for (uint32_t id : textures) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(id, name);
            m_model.textureNames.push_back(name);
            MwMaterial material;
            MwTexture texture;
            texture.fileIndex = (uint8_t)(m_model.textureNames.size() - 1);
            material.textures.push_back(texture);
            m_model.geometry.materials.push_back(material);
        }
        m_model.skeleton.sequences[0].id = 1;
    }

    // Starts a submodel of material `material` (the index of its texture).
    void Begin(uint16_t material) {
        MwSubmodel s;
        s.material = material;
        s.texCoords.resize(1);
        m_model.geometry.submodels.push_back(s);
    }
    uint16_t Vertex(MwVec3 p, MwVec3 normal, float u, float v) {
        MwSubmodel &s = m_model.geometry.submodels.back();
        s.positions.push_back(p);
        s.normals.push_back(normal);
        s.texCoords[0].push_back({u, v});
        return (uint16_t)(s.positions.size() - 1);
    }
    // A triangle facing its vertices' normal (front faces turn their
    // clockwise side to the viewer).
    void Triangle(uint16_t a, uint16_t b, uint16_t c) {
        MwSubmodel &s = m_model.geometry.submodels.back();
        const MwVec3 &p = s.positions[a], &q = s.positions[b], &r = s.positions[c], &n = s.normals[a];
        const MwVec3 e = {q.x - p.x, q.y - p.y, q.z - p.z}, f = {r.x - p.x, r.y - p.y, r.z - p.z};
        const MwVec3 cross = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
        if (cross.x * n.x + cross.y * n.y + cross.z * n.z > 0)
            std::swap(b, c);
        s.indices.insert(s.indices.end(), {a, b, c});
    }
    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }

    // A flat disc facing up at height z, textured `tile` units a repeat.
    void Disc(MwVec3 centre, float radius, uint32_t segments, float tile) {
        const MwVec3 up = {0, 0, -1};
        const uint16_t middle = Vertex(centre, up, centre.x / tile, centre.y / tile);
        std::vector<uint16_t> rim;
        for (uint32_t i = 0; i < segments; ++i) {
            const float a = 2 * PI * (float)i / (float)segments;
            const MwVec3 p = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
            rim.push_back(Vertex(p, up, p.x / tile, p.y / tile));
        }
        for (uint32_t i = 0; i < segments; ++i)
            Triangle(middle, rim[i], rim[(i + 1) % segments]);
    }
    // A box: the centre of its footprint (whose z is the footprint's height,
    // up being -z), half sizes along x and y, its height, turned by `turn`
    // about the vertical.
    void Box(MwVec3 base, float halfX, float halfY, float height, float turn, float tile) {
        const float c = std::cos(turn), s = std::sin(turn);
        auto at = [&](float x, float y, float z) {
            return MwVec3{base.x + x * c - y * s, base.y + x * s + y * c, base.z - z};
        };
        auto turned = [&](float x, float y) { return MwVec3{x * c - y * s, x * s + y * c, 0}; };
        const float xs[4] = {-halfX, halfX, halfX, -halfX}, ys[4] = {-halfY, -halfY, halfY, halfY};
        float along = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t j = (i + 1) % 4;
            const float mx = (xs[i] + xs[j]) / 2, my = (ys[i] + ys[j]) / 2;
            const float length = std::hypot(xs[j] - xs[i], ys[j] - ys[i]);
            const MwVec3 n = turned(mx == 0 ? 0 : mx / std::fabs(mx), my == 0 ? 0 : my / std::fabs(my));
            const uint16_t a = Vertex(at(xs[i], ys[i], 0), n, along / tile, 0);
            const uint16_t b = Vertex(at(xs[j], ys[j], 0), n, (along + length) / tile, 0);
            const uint16_t d = Vertex(at(xs[j], ys[j], height), n, (along + length) / tile, height / tile);
            const uint16_t e = Vertex(at(xs[i], ys[i], height), n, along / tile, height / tile);
            Quad(a, b, d, e);
            along += length;
        }
        const MwVec3 up = {0, 0, -1};
        uint16_t top[4];
        for (uint32_t i = 0; i < 4; ++i)
            top[i] = Vertex(at(xs[i], ys[i], height), up, (xs[i] + halfX) / tile, (ys[i] + halfY) / tile);
        Quad(top[0], top[1], top[2], top[3]);
    }
    // A band around the vertical axis facing inwards: from the floor up to
    // a height that rises and falls around it (texture v 0 at the top).
    void Band(float radius, uint32_t segments, float low, float high) {
        std::vector<uint16_t> bottom, top;
        for (uint32_t i = 0; i <= segments; ++i) {
            const float a = 2 * PI * (float)i / (float)segments;
            const float wave = 0.5f + 0.3f * std::sin(3 * a + 0.7f) + 0.2f * std::sin(7 * a + 2.1f);
            const float height = low + (high - low) * wave;
            const MwVec3 n = {-std::cos(a), -std::sin(a), 0};
            const float u = 8 * (float)i / (float)segments;
            bottom.push_back(Vertex({radius * std::cos(a), radius * std::sin(a), 0}, n, u, 1));
            top.push_back(Vertex({radius * std::cos(a), radius * std::sin(a), -height}, n, u, 0));
        }
        for (uint32_t i = 0; i < segments; ++i)
            Quad(bottom[i], bottom[i + 1], top[i + 1], top[i]);
    }
    // The upper half of a sphere seen from inside (texture v 0 overhead, 1 at
    // the horizon, which it reaches a little below the floor).
    void Dome(float radius, uint32_t segments, uint32_t rings) {
        std::vector<std::vector<uint16_t>> grid(rings + 1);
        for (uint32_t r = 0; r <= rings; ++r) {
            const float elevation = PI / 2 - (PI / 2 + 0.1f) * (float)r / (float)rings;
            for (uint32_t i = 0; i <= segments; ++i) {
                const float a = 2 * PI * (float)i / (float)segments;
                const MwVec3 p = {radius * std::cos(elevation) * std::cos(a), radius * std::cos(elevation) * std::sin(a),
                                  -radius * std::sin(elevation)};
                grid[r].push_back(Vertex(p, {-p.x / radius, -p.y / radius, -p.z / radius}, (float)i / (float)segments,
                                         (float)r / (float)rings));
            }
        }
        for (uint32_t r = 0; r < rings; ++r)
            for (uint32_t i = 0; i < segments; ++i)
                Quad(grid[r][i], grid[r][i + 1], grid[r + 1][i + 1], grid[r + 1][i]);
    }

    // A gem of eight faces around a vertical axis through `centre`: a square
    // of `radius` at its height, points `half` above and below it.
    void Gem(MwVec3 centre, float radius, float half) {
        const MwVec3 top = {centre.x, centre.y, centre.z - half}, bottom = {centre.x, centre.y, centre.z + half};
        for (uint32_t i = 0; i < 4; ++i) {
            const float a = PI / 2 * (float)i, b = PI / 2 * (float)(i + 1), mid = (a + b) / 2;
            const MwVec3 p = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
            const MwVec3 q = {centre.x + radius * std::cos(b), centre.y + radius * std::sin(b), centre.z};
            for (const MwVec3 &tip : {top, bottom}) {
                // Outwards between the face's rim corners, tilted to its tip.
                const float tilt = tip.z < centre.z ? -0.7f : 0.7f;
                const MwVec3 n = {std::cos(mid) * 0.7f, std::sin(mid) * 0.7f, tilt};
                const float v = tip.z < centre.z ? 0 : 1;
                Triangle(Vertex(tip, n, 0.5f, v), Vertex(p, n, 0, 0.5f), Vertex(q, n, 1, 0.5f));
            }
        }
    }

    // An action point on the model's one bone, whose flags count the points
    // the pose places there.
    void ActionPoint(uint32_t id, MwVec3 at) {
        MwActionPoint point;
        point.id = id;
        point.offset = at;
        m_model.skeleton.actionPoints.push_back(point);
        m_model.skeleton.bones[0].flags += 1u << BONE_POINTS_SHIFT;
    }

    void Store(const Sink &sink, uint32_t fileId) const {
        const std::vector<uint8_t> bytes = MwWriteCompressed(MwQuantise(m_model));
        sink.add(sink.ctx, fileId, bytes.data(), (uint32_t)bytes.size());
    }

    // The description itself, for what the helpers above do not set.
    MwModel &Model() { return m_model; }

private:
    MwModel m_model;
};

} // namespace assetpack
