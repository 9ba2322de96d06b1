// The model writer's compressed stage: the description in the form the file
// servers deliver (chunks 3000 to 3009), with the encoders of its compact
// codes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdldecomp.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlformat.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <class T>
void Put(Bytes &out, T value) {
    uint8_t raw[sizeof(T)];
    memcpy(raw, &value, sizeof(T));
    out.insert(out.end(), raw, raw + sizeof(T));
}

void U8(Bytes &out, uint32_t v) { Put<uint8_t>(out, (uint8_t)v); }
void U16(Bytes &out, uint32_t v) { Put<uint16_t>(out, (uint16_t)v); }
void U32(Bytes &out, uint32_t v) { Put<uint32_t>(out, v); }
void Vec(Bytes &out, const MwVec3 &v) {
    Put<float>(out, v.x);
    Put<float>(out, v.y);
    Put<float>(out, v.z);
}
void Raw(Bytes &out, const Bytes &data) { out.insert(out.end(), data.begin(), data.end()); }

// The bytes of one section of a loadable chunk: from its mark to the next
// mark (or the chunk's end).
Bytes Slice(const Bytes &chunk, const MwLayout &layout, const char *name) {
    auto it = layout.sections.find(name);
    if (it == layout.sections.end())
        return {};
    uint32_t end = layout.bytes;
    for (const auto &other : layout.sections)
        if (other.second > it->second && other.second < end)
            end = other.second;
    return Bytes(chunk.begin() + it->second, chunk.begin() + end);
}

// One compressed cloth record: a 31-byte header, then the A and B words
// (none), the per-vertex values, the vertices, the indices, the 36-byte
// records (zero-filled) and the weight records.
void WriteCompressedCloth(const MwCloth &c, Bytes &out) {
    const bool mesh = !c.positions.empty();
    const uint32_t vertices = mesh ? (uint32_t)c.positions.size() : c.vertices;
    const uint32_t indices = mesh ? (uint32_t)c.triangles.size() : c.indices;
    const uint32_t perVertex = (c.flags & MDL_CLOTH_SOFT_LOCKS) ? vertices : c.locked;
    U32(out, 0); // A
    U32(out, 0); // B
    U32(out, c.material);
    U8(out, c.flags);
    Put<float>(out, c.weight);
    U8(out, c.rigidness);
    U8(out, c.bend);
    U8(out, c.texCoordSets);
    U16(out, vertices);
    U32(out, indices);
    U16(out, c.locked);
    U8(out, c.anchors);
    U16(out, (uint32_t)c.weights.size());
    for (uint32_t i = 0; i < perVertex; ++i)
        U32(out, i < c.perVertex.size() ? c.perVertex[i] : 0);
    for (uint32_t v = 0; v < vertices; ++v) {
        Vec(out, mesh ? c.positions[v] : MwVec3{});
        for (uint32_t set = 0; set < c.texCoordSets; ++set) {
            const bool given = v < c.texCoords.size();
            Put<float>(out, given ? c.texCoords[v][0] : 0.0f);
            Put<float>(out, given ? c.texCoords[v][1] : 0.0f);
        }
    }
    for (uint32_t i = 0; i < indices; ++i)
        U16(out, mesh ? c.triangles[i] : (vertices ? i % vertices : 0));
    out.insert(out.end(), (size_t)MDL_CLOTH_ANCHOR_BYTES * c.anchors, 0);
    for (const auto &w : c.weights) {
        U16(out, w.first);
        U8(out, w.second);
    }
}

MwVec3 UnpackVector(const std::array<uint16_t, 2> &packed) {
    uint8_t raw[4];
    memcpy(raw, &packed[0], 2);
    memcpy(raw + 2, &packed[1], 2);
    float v[3];
    MdlDecompPackedVectors(1, raw, v);
    return {v[0], v[1], v[2]};
}

float UnquantiseCoord(int16_t offset, uint16_t fraction) {
    const float scale = 1.0f / 65535.0f;
    return (float)fraction * scale + (float)offset;
}

// Key times and rotations of one bone in the compressed codes.
void EncodeRotationKeys(const std::vector<MwKey<std::array<float, 4>>> &keys, Bytes &out) {
    std::vector<uint32_t> times;
    for (const auto &k : keys)
        times.push_back((uint32_t)k.time);
    MwEncodeDeltaDelta(times, out);
    std::array<uint16_t, 3> previous = {0, 0, 0};
    for (const auto &k : keys) {
        const std::array<uint16_t, 3> words = MwEncodeRotation(k.value);
        for (int i = 0; i < 3; ++i)
            MwEncodeSignedDelta(words[i], previous[i], out);
        previous = words;
    }
}

template <class V>
void EncodeTimes(const std::vector<MwKey<V>> &keys, Bytes &out) {
    std::vector<uint32_t> times;
    for (const auto &k : keys)
        times.push_back((uint32_t)k.time);
    MwEncodeDeltaDelta(times, out);
}

// One offset list of the texture coordinates: runs of equal offsets.
void OffsetRuns(const std::vector<int16_t> &offsets, Bytes &runs, Bytes &values) {
    for (size_t i = 0; i < offsets.size();) {
        size_t j = i;
        while (j < offsets.size() && offsets[j] == offsets[i] && j - i < 0xFFFF)
            ++j;
        U16(runs, (uint32_t)(j - i));
        Put<int16_t>(values, offsets[i]);
        i = j;
    }
}

void WriteCompressedSubmodel(const MwSubmodel &s, const float lodErrors[2], Bytes &out) {
    const uint32_t n = (uint32_t)s.positions.size();
    const uint32_t t = (uint32_t)s.texCoords.size();
    uint32_t flags = (lodErrors[0] != 0 ? 0u : (uint32_t)MDL_COMP_SUBMODEL_NO_LOD1) |
                     (lodErrors[1] != 0 ? 0u : (uint32_t)MDL_COMP_SUBMODEL_NO_LOD2);
    if (s.flags & 1)
        flags |= MDL_COMP_SUBMODEL_FLAG0;
    if (!s.tangents.empty())
        flags |= MDL_COMP_SUBMODEL_TANGENTS;
    if (!s.bitangents.empty())
        flags |= MDL_COMP_SUBMODEL_BITANGENTS;
    U32(out, flags);
    U16(out, s.material);
    U16(out, 0);
    U32(out, (uint32_t)s.indices.size());
    U32(out, n);
    U32(out, t);
    U32(out, (uint32_t)s.groupValues.size());
    U32(out, (uint32_t)s.groupData.size());
    U32(out, (uint32_t)s.locked.size());
    for (uint16_t i : s.indices)
        U16(out, i);
    for (const MwVec3 &p : s.positions)
        Vec(out, p);
    for (const auto *vectors : {&s.normals, &s.tangents, &s.bitangents}) {
        if (vectors->empty() && vectors != &s.normals)
            continue;
        for (uint32_t i = 0; i < n; ++i) {
            const MwVec3 v = i < vectors->size() ? (*vectors)[i] : MwVec3{0, 0, -1};
            const std::array<uint16_t, 2> packed = MwPackVector(v);
            U16(out, packed[0]);
            U16(out, packed[1]);
        }
    }
    std::vector<int16_t> uOffsets, vOffsets;
    std::vector<uint16_t> fractions;
    for (const auto &set : s.texCoords)
        for (const auto &uv : set) {
            int16_t offset;
            uint16_t fraction;
            MwQuantiseCoord(uv[0], &offset, &fraction);
            uOffsets.push_back(offset);
            fractions.push_back(fraction);
            MwQuantiseCoord(uv[1], &offset, &fraction);
            vOffsets.push_back(offset);
            fractions.push_back(fraction);
        }
    Bytes uRuns, vRuns, uValues, vValues;
    OffsetRuns(uOffsets, uRuns, uValues);
    OffsetRuns(vOffsets, vRuns, vValues);
    U16(out, (uint32_t)uRuns.size() / 2);
    U16(out, (uint32_t)vRuns.size() / 2);
    Raw(out, uRuns);
    Raw(out, vRuns);
    Raw(out, uValues);
    Raw(out, vValues);
    for (uint16_t f : fractions)
        U16(out, f);
    for (size_t g = 0; g < s.groupValues.size(); ++g)
        U16(out, g < s.groupRuns.size() ? s.groupRuns[g] : 0);
    for (uint32_t v : s.groupValues)
        U8(out, v);
    for (uint32_t v : s.groupData)
        U8(out, v);
    for (const auto &rec : s.locked)
        for (uint32_t w : rec)
            U32(out, w);
}

} // namespace

void MwEncodeDeltaDelta(const std::vector<uint32_t> &values, std::vector<uint8_t> &out) {
    uint32_t last1 = 0, last2 = 0;
    for (uint32_t v : values) {
        const uint32_t predicted = last1 + (last1 - last2);
        const int32_t d = (int32_t)(v - predicted);
        const bool plus = d >= 0;
        uint32_t magnitude = plus ? (uint32_t)d : 0u - (uint32_t)d;
        uint8_t b = (uint8_t)((magnitude & 0x3F) | (plus ? 0x40 : 0));
        magnitude >>= 6;
        for (int level = 0; magnitude; ++level) {
            out.push_back(b | 0x80);
            if (level == 3) {
                b = (uint8_t)magnitude; // bits 27-31
                magnitude = 0;
                break;
            }
            b = (uint8_t)(magnitude & 0x7F);
            magnitude >>= 7;
        }
        out.push_back(b);
        last2 = last1;
        last1 = v;
    }
}

void MwEncodeSignedDelta(uint16_t word, uint16_t previous, std::vector<uint8_t> &out) {
    const uint16_t d = (uint16_t)(word - previous);
    const bool minus = d > 0x7FFF;
    uint32_t magnitude = minus ? 0x10000u - d : d;
    uint8_t b = (uint8_t)((magnitude & 0x3F) | (minus ? 0x40 : 0));
    magnitude >>= 6;
    if (magnitude) {
        out.push_back(b | 0x80);
        b = (uint8_t)(magnitude & 0x7F);
        magnitude >>= 7;
        if (magnitude) {
            out.push_back(b | 0x80);
            b = (uint8_t)magnitude;
        }
    }
    out.push_back(b);
}

std::array<uint16_t, 3> MwEncodeRotation(const std::array<float, 4> &quat) {
    double x = quat[0], y = quat[1], z = quat[2], w = quat[3];
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length > 0) {
        x /= length;
        y /= length;
        z /= length;
        w /= length;
    } else {
        w = 1;
    }
    // The rows of the decoder's matrix Rx * Ry * Rz of this rotation.
    const double m00 = 1 - 2 * (y * y + z * z);
    const double m01 = 2 * (x * y + z * w);
    const double m02 = 2 * (x * z - y * w);
    const double m12 = 2 * (y * z + x * w);
    const double m22 = 1 - 2 * (x * x + y * y);
    const double pi = 3.14159265358979323846;
    const double angles[3] = {std::atan2(m12, m22), std::asin(std::clamp(-m02, -1.0, 1.0)), std::atan2(m01, m00)};
    std::array<uint16_t, 3> nearest;
    for (int i = 0; i < 3; ++i)
        nearest[i] = (uint16_t)std::clamp(std::lround((angles[i] + pi) * 65535.0 / (2 * pi)), 0l, 65535l);
    // The rounded angles need not be the words that decode closest to the
    // rotation: an angle next to the wrap between -pi and +pi may come out
    // on either side, and the two decode into quaternions whose near-zero
    // parts differ in sign. So the neighbours of each word, and its partner
    // across the wrap, are tried through the decoder, and the triple that
    // decodes nearest (either sign) wins. A decoded rotation thus encodes
    // back into words that decode into it exactly, which keeps a quantised
    // description a fixed point of quantising.
    auto distance = [&](const std::array<uint16_t, 3> &words) {
        float q[4];
        MdlDecompAnglesToQuat(words.data(), q);
        double same = 0, opposite = 0;
        const double input[4] = {x, y, z, w};
        for (int i = 0; i < 4; ++i) {
            same += (input[i] - q[i]) * (input[i] - q[i]);
            opposite += (input[i] + q[i]) * (input[i] + q[i]);
        }
        return std::min(same, opposite);
    };
    std::vector<uint16_t> choices[3];
    for (int i = 0; i < 3; ++i) {
        for (int step = -1; step <= 1; ++step) {
            const int word = nearest[i] + step;
            if (word >= 0 && word <= 65535)
                choices[i].push_back((uint16_t)word);
        }
        if (nearest[i] <= 1)
            choices[i].push_back(65535);
        if (nearest[i] >= 65534)
            choices[i].push_back(0);
    }
    std::array<uint16_t, 3> best = nearest;
    double bestDistance = distance(nearest);
    for (uint16_t a : choices[0])
        for (uint16_t b : choices[1])
            for (uint16_t c : choices[2]) {
                const std::array<uint16_t, 3> words = {a, b, c};
                const double d = distance(words);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = words;
                }
            }
    return best;
}

std::array<uint16_t, 2> MwPackVector(const MwVec3 &v) {
    const long px = std::clamp(std::lround(((double)v.x + 1) * 65535.0 / 2), 0l, 65535l);
    const long py = std::clamp(std::lround(((double)v.y + 1) * 32767.0 / 2), 0l, 32767l);
    return {(uint16_t)px, (uint16_t)(py | (std::signbit(v.z) ? 0x8000 : 0))};
}

void MwQuantiseCoord(float value, int16_t *offset, uint16_t *fraction) {
    const double whole = std::clamp(std::floor((double)value), -32768.0, 32767.0);
    *offset = (int16_t)whole;
    *fraction = (uint16_t)std::clamp(std::lround(((double)value - whole) * 65535.0), 0l, 65534l);
}

MwModel MwQuantise(const MwModel &source) {
    MwModel m = source;
    m.geometry.lodErrors[0] = m.geometry.lodErrors[1] = 0;
    for (MwSubmodel &s : m.geometry.submodels) {
        const size_t n = s.positions.size();
        s.flags &= 1;
        s.lod1.clear();
        s.lod2.clear();
        s.vertexCountOverride = -1;
        s.formatOverride = -1;
        s.normals.resize(n, MwVec3{0, 0, -1});
        for (auto *vectors : {&s.normals, &s.tangents, &s.bitangents})
            for (MwVec3 &v : *vectors)
                v = UnpackVector(MwPackVector(v));
        for (auto &set : s.texCoords)
            for (auto &uv : set)
                for (float &c : uv) {
                    int16_t offset;
                    uint16_t fraction;
                    MwQuantiseCoord(c, &offset, &fraction);
                    c = UnquantiseCoord(offset, fraction);
                }
        if (s.groupRuns.empty())
            s.groupRuns = {(uint32_t)n};
        s.groupRuns.resize(s.groupValues.size(), 0);
        for (uint32_t &r : s.groupRuns)
            r &= 0xFFFF;
        for (uint32_t &v : s.groupValues)
            v &= 0xFF;
        for (uint32_t &v : s.groupData)
            v &= 0xFF;
    }
    MwSkeleton &k = m.skeleton;
    for (MwSequence &q : k.sequences)
        q.lineage = 0;
    for (MwBone &b : k.bones) {
        Bytes code;
        EncodeRotationKeys(b.rotations, code);
        std::vector<uint8_t> decoded(20 * b.rotations.size() + 4);
        const u8 *cursor = code.data();
        u8 *out = decoded.data();
        if (MdlDecompRotationKeys(&out, &cursor, code.data() + code.size(), (u32)b.rotations.size()))
            for (size_t i = 0; i < b.rotations.size(); ++i)
                memcpy(b.rotations[i].value.data(), decoded.data() + 4 * b.rotations.size() + 16 * i, 16);
    }
    if (k.bones.empty())
        k.animWord = 0;
    if (k.texAnims.empty())
        k.texAnimWord = 0;
    // Sound-effect keys: only those a sequence takes, in their loadable order.
    std::vector<MwSoundKey> keys;
    for (MwSoundKey key : k.soundKeys) {
        if (key.sequenceIndex >= k.sequences.size() && key.sequenceIndex != MDL_SOUND_KEY_NO_SEQUENCE)
            continue;
        key.sound &= 0xFF;
        keys.push_back(key);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const MwSoundKey &a, const MwSoundKey &b) {
        return a.sequenceIndex != b.sequenceIndex ? a.sequenceIndex < b.sequenceIndex : a.time < b.time;
    });
    k.soundKeys = keys;
    for (MwModelEvent &e : k.modelEvents) {
        e.kind &= 0xFF;
        e.nameIndex &= 0xFF;
    }
    uint32_t sections = 0;
    const std::pair<uint32_t, bool> present[] = {
        {0x8, !k.actionPoints.empty()},   {0x10, !k.bones.empty()},
        {0x20, !k.texAnims.empty()},      {0x40, !k.colorTracks.empty()},
        {0x80, !k.visTracks.empty()},     {0x100, !k.events.empty()},
        {0x200, !k.soundKeys.empty() || !k.fileRefs.empty()},
        {0x400, !k.scaleAnims.empty()},   {0x800, !k.scalarTracks.empty()},
        {0x1000, !k.vectorTracks.empty()}, {0x2000, !k.byteTracks.empty()},
        {0x4000, !k.deformerLists.empty()}, {0x8000, !k.modelEvents.empty()},
    };
    for (const auto &p : present)
        if (p.second)
            sections |= p.first;
    k.flags = (k.flags & ~0xFFF8u) | sections;
    return m;
}

std::vector<uint8_t> MwWriteCompressedGeometry(const MwModel &model) {
    const MwGeometry &g = model.geometry;
    MwLayout layout;
    const Bytes loadable = MwWriteGeometry(model, &layout);
    Bytes out(loadable.begin(), loadable.begin() + MDL_COMP_GEOM_HEADER_BYTES);
    if (!g.lights.empty()) {
        U32(out, (uint32_t)g.lights.size());
        Raw(out, Slice(loadable, layout, "lights"));
    }
    if (!g.lightAnims.empty()) {
        U32(out, (uint32_t)g.lightAnims.size());
        Raw(out, Slice(loadable, layout, "lightAnims"));
    }
    if (!g.materials.empty())
        Raw(out, Slice(loadable, layout, "materials"));
    if (!g.cloths.empty()) {
        Bytes records;
        for (const MwCloth &c : g.cloths)
            WriteCompressedCloth(c, records);
        U32(out, (uint32_t)records.size());
        U32(out, (uint32_t)g.cloths.size());
        Raw(out, records);
    }
    if (!g.lightnings.empty()) {
        uint32_t sources = 0, targets = 0;
        for (const MwLightning &l : g.lightnings) {
            sources += l.sources;
            targets += l.targets;
        }
        U32(out, (uint32_t)g.lightnings.size());
        U32(out, sources);
        U32(out, targets);
        Raw(out, Slice(loadable, layout, "lightnings"));
    }
    if (!g.submodels.empty()) {
        U32(out, (uint32_t)g.submodels.size());
        for (const MwSubmodel &s : g.submodels)
            WriteCompressedSubmodel(s, g.lodErrors, out);
    }
    if (!g.collisionGeosets.empty()) {
        U32(out, (uint32_t)g.collisionGeosets.size());
        Raw(out, Slice(loadable, layout, "collision"));
    }
    if (!g.streaks.empty()) {
        U32(out, loadable[MDL_GEOM_OFS_STREAKS]);
        U32(out, loadable[MDL_GEOM_OFS_STREAK_EMITTERS]);
        Raw(out, Slice(loadable, layout, "streaks"));
    }
    if (!g.visGroups.empty()) {
        U32(out, (uint32_t)g.visGroups.size());
        Raw(out, Slice(loadable, layout, "visGroups"));
    }
    if (!g.clouds.empty()) {
        const Bytes clouds = Slice(loadable, layout, "clouds");
        U32(out, (uint32_t)clouds.size());
        U32(out, (uint32_t)g.clouds.size());
        U32(out, (uint32_t)g.emitters.size());
        U32(out, (uint32_t)g.obstacles.size());
        Raw(out, clouds);
    }
    return out;
}

std::vector<uint8_t> MwWriteCompressedSkeleton(const MwModel &model) {
    const MwSkeleton &s = model.skeleton;
    MwLayout layout;
    const Bytes loadable = MwWriteSkeleton(model, &layout);
    Bytes out(loadable.begin(), loadable.begin() + MDL_COMP_SKEL_HEADER_BYTES);
    Raw(out, Slice(loadable, layout, "cylinders"));
    if (!s.actionPoints.empty()) {
        U32(out, (uint32_t)s.actionPoints.size());
        Raw(out, Slice(loadable, layout, "actionPoints"));
    }
    if (!s.bones.empty()) {
        U32(out, (uint32_t)s.bones.size());
        Put<int32_t>(out, s.animWord);
        for (const MwBone &b : s.bones) {
            Vec(out, b.pivot);
            U32(out, b.flags);
            U16(out, (uint32_t)b.positions.size());
            U16(out, (uint32_t)b.rotations.size());
            U16(out, (uint32_t)b.scales.size());
            EncodeTimes(b.positions, out);
            for (const auto &k : b.positions)
                Vec(out, k.value);
            EncodeRotationKeys(b.rotations, out);
            EncodeTimes(b.scales, out);
            for (const auto &k : b.scales)
                Vec(out, k.value);
        }
    }
    if (!s.events.empty()) {
        U32(out, (uint32_t)s.events.size());
        Raw(out, Slice(loadable, layout, "events"));
    }
    for (const MwSequence &q : s.sequences) {
        U32(out, q.id);
        Put<int32_t>(out, q.start);
        Put<int32_t>(out, q.end);
        U8(out, q.firstEvent);
        U8(out, q.endEvent);
        Put<float>(out, q.speed);
        U32(out, q.loopStart);
    }
    if (!s.deformerLists.empty()) {
        U32(out, (uint32_t)s.deformerLists.size());
        Raw(out, Slice(loadable, layout, "deformerLists"));
    }
    if (!s.soundKeys.empty() || !s.fileRefs.empty()) {
        U32(out, (uint32_t)s.soundKeys.size() & 0xFFFF);
        U32(out, (uint32_t)s.fileRefs.size());
        for (const MwSoundKey &k : s.soundKeys) {
            uint32_t id = MDL_SEQUENCE_NONE, variant = 0;
            if (k.sequenceIndex < s.sequences.size()) {
                id = s.sequences[k.sequenceIndex].id;
                uint32_t first = k.sequenceIndex;
                while (first > 0 && s.sequences[first - 1].id == id)
                    --first;
                variant = k.sequenceIndex - first;
            }
            Put<int32_t>(out, k.time);
            U32(out, id);
            U8(out, variant);
            U8(out, k.sound);
            Put<float>(out, k.volume);
            for (int16_t c : k.offset)
                Put<int16_t>(out, c);
        }
        for (const MwFileRef &r : s.fileRefs) {
            U32(out, r.nameIndex);
            U32(out, r.word);
            U32(out, r.key);
        }
    }
    if (!s.colorTracks.empty()) {
        U32(out, (uint32_t)s.colorTracks.size());
        Raw(out, Slice(loadable, layout, "colorTracks"));
    }
    if (!s.texAnims.empty()) {
        U32(out, (uint32_t)s.texAnims.size());
        U32(out, s.texAnimWord);
        for (const MwTexAnim &a : s.texAnims) {
            Vec(out, a.base);
            U32(out, a.flags);
            U32(out, a.hash);
            U16(out, (uint32_t)a.translations.size());
            U16(out, (uint32_t)a.scales.size());
            for (const auto *keys : {&a.translations, &a.scales}) {
                EncodeTimes(*keys, out);
                for (const auto &k : *keys)
                    Vec(out, k.value);
            }
        }
    }
    const std::pair<const char *, const std::vector<MwTrack> *> tracks[] = {
        {"scalarTracks", &s.scalarTracks}, {"byteTracks", &s.byteTracks}, {"vectorTracks", &s.vectorTracks}};
    for (const auto &t : tracks) {
        if (t.second->empty())
            continue;
        U32(out, (uint32_t)t.second->size());
        Raw(out, Slice(loadable, layout, t.first));
    }
    if (!s.modelEvents.empty()) {
        U32(out, (uint32_t)s.modelEvents.size());
        for (const MwModelEvent &e : s.modelEvents)
            U32(out, e.time);
        for (const MwModelEvent &e : s.modelEvents)
            U8(out, e.kind);
        for (const MwModelEvent &e : s.modelEvents)
            U8(out, e.nameIndex);
    }
    if (!s.visTracks.empty()) {
        U32(out, (uint32_t)s.visTracks.size());
        Raw(out, Slice(loadable, layout, "visTracks"));
    }
    if (!s.scaleAnims.empty()) {
        U32(out, (uint32_t)s.scaleAnims.size());
        Raw(out, Slice(loadable, layout, "scaleAnims"));
    }
    return out;
}

std::vector<uint8_t> MwWriteCompressed(const MwModel &model) {
    std::vector<std::pair<uint32_t, Bytes>> chunks;
    if (model.geometry.present)
        chunks.push_back({MDL_CHUNK_COMP_GEOMETRY, MwWriteCompressedGeometry(model)});
    if (model.skeleton.present)
        chunks.push_back({MDL_CHUNK_COMP_SKELETON, MwWriteCompressedSkeleton(model)});
    const std::pair<uint32_t, const std::vector<std::u16string> *> lists[] = {
        {MDL_CHUNK_COMP_TEXTURE_NAMES, &model.textureNames},
        {MDL_CHUNK_COMP_FILE_NAMES, &model.fileNames},
        {MDL_CHUNK_COMP_BINARY_MATERIAL_NAMES, &model.binaryMaterialNames},
        {MDL_CHUNK_COMP_ATTACHMENT_NAMES, &model.attachmentNames},
    };
    for (const auto &list : lists) {
        if (list.second->empty())
            continue;
        Bytes tagged;
        U32(tagged, 1);
        Raw(tagged, MwWriteNames(*list.second));
        chunks.push_back({list.first, tagged});
    }
    if (!model.carried.empty()) {
        Bytes tagged;
        U32(tagged, 1);
        Raw(tagged, model.carried);
        chunks.push_back({MDL_CHUNK_COMP_CARRIED, tagged});
    }
    if (!model.animationFiles.empty()) {
        Bytes list;
        U32(list, 1);
        Raw(list, MwWriteNames(model.animationFiles));
        chunks.push_back({MDL_CHUNK_COMP_ANIMATION_FILES, list});
    }
    // Collision shapes and planes: the bytes of their loadable chunks.
    const Bytes collision = MwWriteCollision(model);
    HRiff riff = RiffOpen(0, (u32)collision.size(), collision.data());
    const std::pair<uint32_t, uint32_t> copied[] = {{MDL_CHUNK_COLLISION_SHAPES, MDL_CHUNK_COMP_COLLISION_SHAPES},
                                                    {MDL_CHUNK_COLLISION_PLANES, MDL_CHUNK_COMP_COLLISION_PLANES}};
    for (const auto &c : copied) {
        u32 bytes = 0;
        if (const u8 *data = (const u8 *)RiffChunkLock(riff, c.first, &bytes)) {
            chunks.push_back({c.second, Bytes(data, data + bytes)});
            RiffChunkUnlock(riff, c.first);
        }
    }
    HandleRelease(riff);
    if (!model.uiImage.empty())
        chunks.push_back({MDL_CHUNK_UI_IMAGE, model.uiImage});
    if (!model.uiImage2.empty())
        chunks.push_back({MDL_CHUNK_UI_IMAGE2, model.uiImage2});
    return MwWriteContainer(model.type, chunks);
}
