// The model writer: logical model description to loadable containers.
#include "tools/modelwrite/modelwrite.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/rtl/file.h"
#include "base/services/riff.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlformat.h"

namespace {

// Little-endian byte output with patching of earlier fields.
class Out {
public:
    // The template argument fixes the width of the field, so the callers name it explicitly or go
    // through the helpers below. Fields are appended back to back, with no alignment padding.
    template <class T>
    void Put(T value) {
        uint8_t raw[sizeof(T)];
        memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    // Keeps the low eight bits, so a count of 256 would go out as 0. Lists whose count is written
    // this way must stay at 255 entries or fewer.
    void U8(uint32_t v) { Put<uint8_t>((uint8_t)v); }
    // Keeps the low sixteen bits, which limits the counts written through it to 65535.
    void U16(uint32_t v) { Put<uint16_t>((uint16_t)v); }
    void U32(uint32_t v) { Put<uint32_t>(v); }
    void I32(int32_t v) { Put<int32_t>(v); }
    void F32(float v) { Put<float>(v); }
    void Vec(const MwVec3 &v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void Raw(const std::vector<uint8_t> &data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    template <class T>
    void Patch(size_t offset, T value) {
        memcpy(bytes.data() + offset, &value, sizeof(T));
    }
    uint32_t Size() const { return (uint32_t)bytes.size(); }
    std::vector<uint8_t> bytes;
};

// Must be called before the first byte of a section is written, because it records the current
// size as the section's start. A null layout means the caller does not want the positions.
void Mark(MwLayout *layout, const char *name, const Out &out) {
    if (layout)
        layout->sections[name] = out.Size();
}

void WriteLights(const MwGeometry &g, Out &out) {
    for (const MwLight &l : g.lights) {
        out.U8(l.type);
        for (uint8_t c : l.color)
            out.U8(c);
        out.F32(l.intensity);
        out.F32(l.nearDistance);
        out.F32(l.farDistance);
        out.Vec(l.position);
    }
}

// Per animation: the light, a zero word, four key counts, then the keys. Times and values are
// stored as separate runs, so the counts must come first for a reader to know where a run ends.
void WriteLightAnims(const MwGeometry &g, Out &out) {
    for (const MwLightAnim &a : g.lightAnims) {
        out.U32(a.light);
        out.U32(0);
        out.U32((uint32_t)a.colors.size());
        out.U32((uint32_t)a.intensities.size());
        out.U32((uint32_t)a.nears.size());
        out.U32((uint32_t)a.fars.size());
        for (const auto &k : a.colors)
            out.F32(k.first);
        for (const auto &k : a.colors)
            for (uint8_t c : k.second)
                out.U8(c);
        // The three scalar tracks share one shape: all times of a track, then all its values. Two
        // intensity keys give two floats of time followed by two floats of intensity, before the
        // near distances start.
        for (const auto *track : {&a.intensities, &a.nears, &a.fars}) {
            for (const auto &k : *track)
                out.F32(k.first);
            for (const auto &k : *track)
                out.F32(k.second);
        }
    }
}

// Writes a short record per material, then the texture attributes as columns that run across all
// materials. The textures are gathered in material order first, so that the columns agree on which
// texture stands at which position.
void WriteMaterials(const MwGeometry &g, Out &out) {
    std::vector<const MwTexture *> textures;
    for (const MwMaterial &m : g.materials) {
        out.U8(m.flags);
        out.U8(m.blend);
        out.U32(m.nameHash);
        out.U8(m.pixelShader);
        // This count is what divides the shared columns again. With materials of two and one
        // textures, the first two entries of a column belong to the first material and the third
        // to the second.
        out.U8((uint32_t)m.textures.size());
        for (const MwTexture &t : m.textures)
            textures.push_back(&t);
    }
    // For three textures the columns take 6 bytes of flags, 3 of array, 12 of transform hashes, 3
    // of operations and 3 of file indices.
    for (const MwTexture *t : textures)
        out.U16(t->flags);
    for (const MwTexture *t : textures)
        out.Put<int8_t>(t->array);
    for (const MwTexture *t : textures)
        out.U32(t->transformHash);
    for (const MwTexture *t : textures)
        out.U8(t->operation);
    for (const MwTexture *t : textures)
        out.U8(t->fileIndex);
    // The address mode column exists only when this header word is nonzero. The word itself is
    // written in MwWriteGeometry, and both must come from the same field or the following data
    // would be read from the wrong place.
    if (g.textureVariant)
        for (const MwTexture *t : textures)
            out.U8(t->addressMode);
}

// Same scheme as WriteMaterials: fixed records with three counts, then columns over the layers,
// the constants and the transforms of all binary materials, in that order.
void WriteBinaryMaterials(const MwGeometry &g, Out &out) {
    std::vector<const MwBinaryMaterial::Layer *> layers;
    std::vector<const MwBinaryMaterial::Constant *> constants;
    std::vector<const MwBinaryMaterial::Transform *> transforms;
    for (const MwBinaryMaterial &m : g.binaryMaterials) {
        out.U8(m.flags);
        out.U8(m.nameIndex);
        out.U32(m.nameHash);
        out.U8((uint32_t)m.layers.size());
        out.U8((uint32_t)m.constants.size());
        out.U8((uint32_t)m.transforms.size());
        for (const auto &l : m.layers)
            layers.push_back(&l);
        for (const auto &c : m.constants)
            constants.push_back(&c);
        for (const auto &t : m.transforms)
            transforms.push_back(&t);
    }
    for (const auto *l : layers)
        out.U16(l->flags);
    for (const auto *l : layers)
        out.U8(l->fileIndex);
    if (g.textureVariant)
        for (const auto *l : layers)
            out.U8(l->addressMode);
    for (const auto *c : constants)
        out.U32(c->flags);
    for (const auto *c : constants)
        out.U32(c->hash);
    // Names have no stored length. They follow one another and are told apart by their closing
    // zero byte, so a name must not contain a zero itself.
    for (const auto *c : constants) {
        for (char ch : c->name)
            out.U8((uint8_t)ch);
        out.U8(0);
    }
    for (const auto *t : transforms)
        out.U32(t->flags);
    for (const auto *t : transforms)
        out.U32(t->hash);
}

void WriteCloths(const MwGeometry &g, Out &out) {
    // Cloths go to a buffer of their own because their total byte size stands before them in the
    // file and is known only when the last one is written.
    Out cloths;
    for (const MwCloth &c : g.cloths) {
        // Three floats of position plus two floats per texture coordinate set; two sets make 28
        // bytes a vertex.
        const uint32_t vertexBytes = 12 + 8u * c.texCoordSets;
        // A list of anchor bones takes precedence over the plain count. With a count alone, the
        // records are still written, with bone 0.
        const uint32_t anchors = c.anchorBones.empty() ? c.anchors : (uint32_t)c.anchorBones.size();
        cloths.U32((uint32_t)c.groupCounts.size()); // A
        cloths.U32((uint32_t)c.groupBones.size());  // B
        cloths.U32(c.material);
        cloths.U8(c.flags);
        cloths.F32(c.weight);
        cloths.U8(c.rigidness);
        cloths.U8(0);
        cloths.U8(c.texCoordSets);
        cloths.U16(c.vertices);
        cloths.U32(c.indices);
        cloths.U32(c.locked);
        cloths.U32(anchors); // 36-byte records
        cloths.U16(0);         // weights
        cloths.U16(0); // rest lengths, full mesh
        cloths.U16(0); // rest lengths, reduced mesh
        cloths.U16(c.vertices);
        cloths.U32(0);
        for (uint32_t n : c.groupCounts)
            cloths.U32(n);
        for (uint32_t bone : c.groupBones)
            cloths.U32(bone);
        // The locked values and the vertices are zero-filled to the sizes the counts above
        // promise, so the indices after them land at the right offset.
        cloths.Zeros(4u * c.locked);              // per-vertex values of the locked vertices
        cloths.Zeros((size_t)vertexBytes * c.vertices);
        // Indices run through the vertices in a cycle, which keeps them in range: three vertices
        // and six indices give 0 1 2 0 1 2. The test avoids a division by zero when the cloth has
        // no vertices.
        for (uint32_t i = 0; i < c.indices; ++i)
            cloths.U16(c.vertices ? i % c.vertices : 0);
        for (uint32_t r = 0; r < anchors; ++r) {
            cloths.U32(r < c.anchorBones.size() ? c.anchorBones[r] : 0);
            // The bone takes the first four bytes of the record, and zeros fill the rest up to its
            // fixed size.
            cloths.Zeros(MDL_CLOTH_ANCHOR_BYTES - 4);
        }
    }
    out.U32(cloths.Size());
    out.U32((uint32_t)g.cloths.size());
    out.Raw(cloths.bytes);
}

// Three runs: the records of all lightnings, then all their sources, then all their targets. The
// source and target counts in a record tell how many entries of the later runs belong to it.
void WriteLightnings(const MwGeometry &g, Out &out) {
    for (const MwLightning &l : g.lightnings) {
        out.U32(l.flags);
        out.F32(l.lifetime[0]);
        out.F32(l.lifetime[1]);
        out.F32(10);  // frequency
        out.U32(l.segments);
        out.F32(0);   // scroll speed
        out.F32(100); // texture length
        out.F32(4);   // width
        out.F32(10);  // amplitude
        out.U32(l.material);
        out.U32(l.sources);
        out.U32(l.targets);
    }
    // The sources of one lightning are identical copies, since the model holds a single kind and
    // point for them. The targets below are handled the same way.
    for (const MwLightning &l : g.lightnings)
        for (uint32_t i = 0; i < l.sources; ++i) {
            out.U32(l.sourceKind);
            out.F32(0.1f); // period
            out.F32(1);    // size
            out.F32(2);
            out.U32(0xFFFFFFFF); // every target
            out.U32(l.sourcePoint);
        }
    for (const MwLightning &l : g.lightnings)
        for (uint32_t i = 0; i < l.targets; ++i) {
            out.U32(l.targetKind);
            out.F32(1);
            out.F32(2);
            out.U32(l.targetPoint);
        }
}

// Writes a header of counts, the index lists, the interleaved vertices and the trailing arrays.
// The vertex format is derived from the streams that are filled, and the vertex loop follows the
// same format bits, so header and data agree unless an override is set.
void WriteSubmodel(const MwGeometry &g, const MwSubmodel &s, Out &out) {
    const uint32_t n = (uint32_t)s.positions.size();
    const uint32_t t = (uint32_t)s.texCoords.size();
    const uint32_t k = (uint32_t)s.groupValues.size();
    u32 fvf = 0, vertexSize = 0;
    MdlFvfFromStreams(1, !s.tangents.empty(), !s.bitangents.empty(), g.skinned, t, k, &fvf, &vertexSize);
    // An empty reduced list falls back to the next finer one: lod1 to the full indices, lod2 to
    // lod1.
    const std::vector<uint16_t> &lod1 = s.lod1.empty() ? s.indices : s.lod1;
    const std::vector<uint16_t> &lod2 = s.lod2.empty() ? lod1 : s.lod2;
    out.U16(s.material);
    out.U16(s.flags);
    out.U32((uint32_t)s.indices.size());
    out.U32((uint32_t)lod1.size());
    out.U32((uint32_t)lod2.size());
    // A negative override means none. An override changes the header field alone; the loop below
    // still writes one vertex per position.
    out.U32(s.vertexCountOverride >= 0 ? (uint32_t)s.vertexCountOverride : n);
    // Like the count above, this replaces only the stored format. The layout of the vertex data
    // keeps following the computed one.
    out.U32(s.formatOverride >= 0 ? (uint32_t)s.formatOverride : fvf);
    out.U32(k);
    out.U32((uint32_t)s.groupData.size());
    out.U32((uint32_t)s.locked.size());
    for (uint16_t i : s.indices)
        out.U16(i);
    // An equal count marks a list as shared with the one before it, and the list is then left out.
    // Lengths are compared, not contents. With 6 full indices, 3 in lod1 and an empty lod2 the
    // counts are 6, 3, 3, and just the full list and lod1 are written.
    if (lod1.size() != s.indices.size())
        for (uint16_t i : lod1)
            out.U16(i);
    // Compared with lod1, not with the full list, so a lod2 of 6 after a lod1 of 3 is written out
    // even when the full list also has 6.
    if (lod2.size() != lod1.size())
        for (uint16_t i : lod2)
            out.U16(i);
    // Expands run lengths into a group number per vertex: runs of 2 and 3 give 0 0 1 1 1. Vertices
    // past the last run stay in group 0, and runs that reach beyond the vertices are cut off.
    std::vector<uint32_t> groupOf(n, 0);
    uint32_t v = 0;
    for (uint32_t gi = 0; gi < s.groupRuns.size(); ++gi)
        for (uint32_t r = 0; r < s.groupRuns[gi] && v < n; ++r)
            groupOf[v++] = gi;
    for (uint32_t i = 0; i < n; ++i) {
        out.Vec(s.positions[i]);
        if (fvf & MDL_FVF_GROUP)
            out.U32(groupOf[i]);
        // Vertices without a normal of their own get one that points along negative z.
        out.Vec(i < s.normals.size() ? s.normals[i] : MwVec3{0, 0, -1});
        // A stream that is present at all must cover every position, as it is indexed here without
        // a length check. The same holds for the bitangents and for each texture coordinate set.
        if (fvf & MDL_FVF_TANGENT)
            out.Vec(s.tangents[i]);
        if (fvf & MDL_FVF_BITANGENT)
            out.Vec(s.bitangents[i]);
        for (uint32_t set = 0; set < t; ++set) {
            out.F32(s.texCoords[set][i][0]);
            out.F32(s.texCoords[set][i][1]);
        }
    }
    for (uint32_t value : s.groupValues)
        out.U32(value);
    for (uint32_t value : s.groupData)
        out.U32(value);
    for (const auto &rec : s.locked)
        for (uint32_t w : rec)
            out.U32(w);
}

// Writes cloud records, emitters and obstacles into the buffer it is given. MwWriteGeometry passes
// a separate one, because the header needs the size of this block before the block itself is
// placed.
void WriteClouds(const MwGeometry &g, Out &out) {
    for (const MwCloud &c : g.clouds) {
        const size_t start = out.Size();
        out.U32(c.scaleAnim);
        out.I32(c.bone);
        out.U32(c.material);
        out.U32(c.flags);
        out.F32(c.scale);
        out.Vec({0, 0, 0}); // force
        out.Vec({0, 0, 0}); // acceleration
        out.F32(0);         // drag
        out.F32(c.lifetime[0]);
        out.F32(c.lifetime[1]);
        for (uint8_t b : c.flipbook)
            out.U8(b);
        out.F32(c.flipbookFps);
        // Pads the record so that the two counts stand at offsets 80 and 84. The fields above must
        // not exceed 80 bytes in total: the subtraction is unsigned and would wrap to a huge fill.
        out.Zeros(80 - (out.Size() - start));
        out.U32(c.emitters);
        out.U32(c.obstacles);
    }
    // Emitters form one flat list behind the cloud records. The counts in those records must add
    // up to its length, which is not checked here; the obstacles work the same way.
    for (const MwEmitter &e : g.emitters) {
        out.I32(e.bone);
        out.Vec(e.offset);
        out.U32(e.actionPoint);
        out.U32(e.shape);
        out.F32(e.period);
        out.F32(e.size[0]);
        out.F32(e.size[1]);
        out.Vec({0, 0, 0}); // base velocity
        out.Zeros(4 * 6);   // inherit, outward and random velocity ranges
        out.F32(e.mass[0]);
        out.F32(e.mass[1]);
    }
    // Obstacles are stored as columns: the planes of all of them, then the drag words, then the
    // shapes.
    for (const MwObstacle &o : g.obstacles)
        for (float f : o.plane)
            out.F32(f);
    for (const MwObstacle &o : g.obstacles)
        out.U32(o.drag);
    for (const MwObstacle &o : g.obstacles)
        out.U32(o.shape);
}

// The values arrive as encoded bytes and are copied unchanged. Only the number of times is stored,
// so the caller must supply values for exactly that many keys in the width the track kind expects.
void WriteTrack(const MwTrack &t, Out &out) {
    out.U32(t.hash);
    out.U32((uint32_t)t.times.size());
    for (int32_t time : t.times)
        out.I32(time);
    out.Raw(t.values);
}

} // namespace

// Builds the geometry chunk: a section mask, a header that holds the counts, then the section
// bodies in a fixed order. The bodies carry no tags, so their order and the counts are what
// locates them. A given layout receives the start of each written section and the total size.
std::vector<uint8_t> MwWriteGeometry(const MwModel &model, MwLayout *layout) {
    const MwGeometry &g = model.geometry;
    Out out;
    // A bit is set under the same test that later decides whether the body is written. Change one
    // of the two and the mask no longer describes the data. Materials and binary materials have no
    // bit here; their header counts alone announce them.
    uint32_t sections = 0;
    if (g.skinned)
        sections |= MDL_GEOM_SECTION_SKINNED;
    if (!g.lights.empty())
        sections |= MDL_GEOM_SECTION_LIGHTS;
    if (!g.clouds.empty())
        sections |= MDL_GEOM_SECTION_CLOUDS;
    if (!g.submodels.empty())
        sections |= MDL_GEOM_SECTION_SUBMODELS;
    if (!g.collisionGeosets.empty())
        sections |= MDL_GEOM_SECTION_COLLISION;
    if (!g.cloths.empty())
        sections |= MDL_GEOM_SECTION_CLOTHS;
    if (!g.lightAnims.empty())
        sections |= MDL_GEOM_SECTION_LIGHT_ANIMS;
    if (!g.lightnings.empty())
        sections |= MDL_GEOM_SECTION_LIGHTNINGS;
    if (!g.visGroups.empty())
        sections |= MDL_GEOM_SECTION_VIS_GROUPS;
    if (!g.streaks.empty())
        sections |= MDL_GEOM_SECTION_STREAKS;
    // The total over all materials, matching the length of the texture columns in WriteMaterials.
    uint32_t textures = 0;
    for (const MwMaterial &m : g.materials)
        textures += (uint32_t)m.textures.size();

    Mark(layout, "header", out);
    out.U32(MDL_VERSION);
    out.U32(g.word4);
    out.U32(sections);
    out.U32(g.word12);
    out.U32(g.word16);
    out.U32(g.word20);
    // Totals again, for the layer, constant and transform columns in WriteBinaryMaterials.
    uint32_t binaryLayers = 0, binaryConstants = 0, binaryTransforms = 0;
    for (const MwBinaryMaterial &m : g.binaryMaterials) {
        binaryLayers += (uint32_t)m.layers.size();
        binaryConstants += (uint32_t)m.constants.size();
        binaryTransforms += (uint32_t)m.transforms.size();
    }
    out.U8((uint32_t)g.materials.size());
    out.U8((uint32_t)g.binaryMaterials.size());
    out.U16(binaryConstants);
    out.U8(textures);
    out.U8(binaryLayers);
    out.U16(binaryTransforms);
    out.U32(g.textureVariant);
    out.U32(g.classFlags);
    out.F32(g.lodErrors[0]);
    out.F32(g.lodErrors[1]);
    out.U8((uint32_t)g.lights.size());
    out.U8((uint32_t)g.streaks.size());
    // Explicit emitter definitions take precedence over the bare number. The body below follows
    // the same choice, so the count and the records agree.
    const uint32_t streakEmitters =
        g.streakEmitterDefs.empty() ? g.streakEmitters : (uint32_t)g.streakEmitterDefs.size();
    // Emitters are written inside the streak section, so without streaks their count has to be 0.
    out.U8(g.streaks.empty() ? 0 : streakEmitters);
    out.U8(0);
    // Written early to learn its size for the header; the bytes are appended as the last section.
    Out clouds;
    WriteClouds(g, clouds);
    // WriteClouds also emits emitters and obstacles when there are no clouds. The size is forced
    // to 0 in that case because the block is then not appended.
    out.U32(g.clouds.empty() ? 0 : clouds.Size());
    out.U32((uint32_t)g.clouds.size());
    out.U32((uint32_t)g.emitters.size());
    out.U32((uint32_t)g.obstacles.size());
    out.U32((uint32_t)g.submodels.size());
    out.U32((uint32_t)g.visGroups.size());
    out.U16((uint32_t)g.collisionGeosets.size());
    out.U16(0);
    out.U16((uint32_t)g.lightAnims.size());
    out.U16((uint32_t)g.lightnings.size());

    if (!g.lights.empty()) {
        Mark(layout, "lights", out);
        WriteLights(g, out);
    }
    if (!g.lightAnims.empty()) {
        Mark(layout, "lightAnims", out);
        WriteLightAnims(g, out);
    }
    if (!g.materials.empty()) {
        Mark(layout, "materials", out);
        WriteMaterials(g, out);
    }
    if (!g.binaryMaterials.empty()) {
        Mark(layout, "binaryMaterials", out);
        WriteBinaryMaterials(g, out);
    }
    if (!g.cloths.empty()) {
        Mark(layout, "cloths", out);
        WriteCloths(g, out);
    }
    if (!g.lightnings.empty()) {
        Mark(layout, "lightnings", out);
        WriteLightnings(g, out);
    }
    if (!g.submodels.empty()) {
        Mark(layout, "submodels", out);
        for (const MwSubmodel &s : g.submodels)
            WriteSubmodel(g, s, out);
    }
    if (!g.collisionGeosets.empty()) {
        Mark(layout, "collision", out);
        // A geoset is self-contained: both of its counts, its indices, then its positions, before
        // the next geoset starts.
        for (const MwCollisionGeoset &c : g.collisionGeosets) {
            out.U32((uint32_t)c.indices.size());
            out.U32((uint32_t)c.positions.size());
            for (uint16_t i : c.indices)
                out.U16(i);
            for (const MwVec3 &p : c.positions)
                out.Vec(p);
        }
    }
    if (!g.streaks.empty()) {
        Mark(layout, "streaks", out);
        for (int32_t transform : g.streaks) {
            out.U32(0); // material
            out.U32(0);
            out.I32(transform);
            out.U32(0);
        }
        std::vector<MwStreakEmitter> defs = g.streakEmitterDefs;
        // With only a number given, that many default emitters are written, which keeps the
        // section as long as the header says.
        if (defs.empty())
            defs.resize(g.streakEmitters);
        for (const MwStreakEmitter &e : defs) {
            const size_t start = out.Size();
            out.U32(e.streak);
            out.F32(e.life);
            out.F32(e.period);
            out.F32(e.textureScale);
            out.U32(e.flags);
            out.U32(e.colorTrack);
            for (const MwVec3 &point : e.points) {
                out.F32(point.x);
                out.F32(point.y);
                out.F32(point.z);
            }
            out.U32(e.pointA);
            out.U32(e.pointB);
            // Fills the record up to its fixed size. The fields above must fit into it, since the
            // unsigned difference would wrap otherwise.
            out.Zeros(MDL_STREAK_EMITTER_BYTES - (out.Size() - start));
        }
    }
    if (!g.visGroups.empty()) {
        Mark(layout, "visGroups", out);
        // Groups vary in length, so each one starts with its own number of objects, followed by
        // the pairs.
        for (const auto &group : g.visGroups) {
            out.U32((uint32_t)group.size());
            for (const auto &object : group) {
                out.U32(object.first);
                out.U32(object.second);
            }
        }
    }
    if (!g.clouds.empty()) {
        Mark(layout, "clouds", out);
        out.Raw(clouds.bytes);
    }
    if (layout)
        layout->bytes = out.Size();
    return out.bytes;
}

// Builds the skeleton chunk in the manner of MwWriteGeometry, but without a section mask: a body
// is present when its count in the header is nonzero. The order of the blocks below is part of the
// format, as nothing in the data names them.
std::vector<uint8_t> MwWriteSkeleton(const MwModel &model, MwLayout *layout) {
    const MwSkeleton &s = model.skeleton;
    Out out;
    uint32_t soundKeys = (uint32_t)s.soundKeys.size();
    Mark(layout, "header", out);
    out.U32(MDL_VERSION);
    out.U32(s.word4);
    out.U32(s.flags);
    out.U32(s.word12);
    out.U32(s.word16);
    out.U32((uint32_t)s.cylinders.size());
    out.U32((uint32_t)s.sequences.size());
    out.U32(s.classFlags);
    out.F32(s.impostorDistance);
    out.U32(s.attachPoint);
    out.F32(s.scale);
    out.U32((uint32_t)s.bones.size());
    out.I32(s.animWord);
    out.U32((uint32_t)s.actionPoints.size());
    out.U32((uint32_t)s.visTracks.size());
    // Counts narrow from here on: 16 bits for the two event lists, and further down 16 or 8 bits
    // for the track lists. Larger lists would be cut to the low bits while their bodies are
    // written in full.
    out.U16((uint32_t)s.events.size());
    out.U16((uint32_t)s.modelEvents.size());
    out.U32(soundKeys);
    out.U32((uint32_t)s.fileRefs.size());
    out.U32((uint32_t)s.texAnims.size());
    out.U32(s.texAnimWord);
    out.U16((uint32_t)s.colorTracks.size());
    out.U16((uint32_t)s.deformerLists.size());
    out.U8((uint32_t)s.scaleAnims.size());
    out.U8((uint32_t)s.scalarTracks.size());
    out.U8((uint32_t)s.byteTracks.size());
    out.U8((uint32_t)s.vectorTracks.size());

    if (!s.cylinders.empty()) {
        Mark(layout, "cylinders", out);
        for (const MwCylinder &c : s.cylinders) {
            out.U32(c.axis);
            out.F32(c.reference);
            out.F32(c.maximum);
            out.F32(c.minimum);
        }
    }
    if (!s.actionPoints.empty()) {
        Mark(layout, "actionPoints", out);
        for (const MwActionPoint &a : s.actionPoints) {
            out.U32(a.id);
            out.Vec(a.offset);
            out.U32(a.bone);
            out.U32(a.visibility);
        }
    }
    if (!s.bones.empty()) {
        Mark(layout, "animations", out);
        // Pivots and flags of all bones come first as a fixed-size table; the key data of varying
        // length follows in the same bone order.
        for (const MwBone &b : s.bones) {
            out.Vec(b.pivot);
            out.U32(b.flags);
        }
        for (const MwBone &b : s.bones) {
            // The three counts precede the keys of this bone. A bone without keys still takes
            // these six bytes. Within a kind, the times come before the values.
            out.U16((uint32_t)b.positions.size());
            out.U16((uint32_t)b.rotations.size());
            out.U16((uint32_t)b.scales.size());
            for (const auto &k : b.positions)
                out.I32(k.time);
            for (const auto &k : b.positions)
                out.Vec(k.value);
            for (const auto &k : b.rotations)
                out.I32(k.time);
            for (const auto &k : b.rotations)
                for (float f : k.value)
                    out.F32(f);
            for (const auto &k : b.scales)
                out.I32(k.time);
            for (const auto &k : b.scales)
                out.Vec(k.value);
        }
    }
    if (!s.visTracks.empty()) {
        Mark(layout, "visTracks", out);
        for (const MwVisTrack &v : s.visTracks) {
            out.U32(v.gateBit);
            out.U32((uint32_t)v.times.size());
            // The state before the first time. The times carry no value of their own.
            out.U32(v.initial);
            for (int32_t t : v.times)
                out.I32(t);
        }
    }
    if (!s.events.empty()) {
        Mark(layout, "events", out);
        // The times of all events, then the codes: three events take 12 bytes and then 3. What
        // follows is therefore not necessarily aligned.
        for (const MwEvent &e : s.events)
            out.U32(e.time);
        for (const MwEvent &e : s.events)
            out.U8(e.code);
    }
    if (!s.sequences.empty()) {
        Mark(layout, "sequences", out);
        // The fields are packed without padding, 23 bytes a sequence, so the record cannot be
        // written as an ordinary aligned struct.
        for (const MwSequence &q : s.sequences) {
            out.U8(q.lineage);
            out.U32(q.id);
            out.I32(q.start);
            out.I32(q.end);
            out.U8(q.firstEvent);
            out.U8(q.endEvent);
            out.U32(q.loopStart);
            out.F32(q.speed);
        }
    }
    if (!s.deformerLists.empty()) {
        Mark(layout, "deformerLists", out);
        // The bone count ends the fixed part of a list, and that many bone words follow directly.
        for (const MwDeformerList &d : s.deformerLists) {
            out.U32(d.word0);
            out.U32(d.sequenceId);
            out.U32(d.key);
            out.U32((uint32_t)d.bones.size());
            for (uint32_t b : d.bones)
                out.U32(b);
        }
    }
    // Sound keys and file references share this block, so it is marked when either list has
    // entries, even if there are no sound keys.
    if (soundKeys || !s.fileRefs.empty()) {
        Mark(layout, "soundKeys", out);
        // The sequence indices of all keys are split off to the front; the remaining fields follow
        // as one record per key, in the same order.
        for (const MwSoundKey &k : s.soundKeys)
            out.U32(k.sequenceIndex);
        for (const MwSoundKey &k : s.soundKeys) {
            out.I32(k.time);
            out.U32(k.sound);
            out.F32(k.volume);
            for (int16_t c : k.offset)
                out.Put<int16_t>(c);
        }
        for (const MwFileRef &r : s.fileRefs) {
            out.U32(r.nameIndex);
            out.U32(r.word);
            out.U32(r.key);
        }
    }
    if (!s.texAnims.empty()) {
        Mark(layout, "texAnims", out);
        for (const MwTexAnim &a : s.texAnims) {
            out.Vec(a.base);
            out.U32(a.flags);
            out.U32(a.hash);
        }
        // As with the bones, the fixed table comes first and the keys follow per animation,
        // translations before scales.
        for (const MwTexAnim &a : s.texAnims) {
            out.U16((uint32_t)a.translations.size());
            out.U16((uint32_t)a.scales.size());
            for (const auto *keys : {&a.translations, &a.scales}) {
                for (const auto &k : *keys)
                    out.I32(k.time);
                for (const auto &k : *keys)
                    out.Vec(k.value);
            }
        }
    }
    // The five kinds share one encoding and differ in their values. The row order is the order in
    // the file, so a new row must go where a reader expects it; the name becomes the layout entry.
    const std::pair<const char *, const std::vector<MwTrack> *> tracks[] = {
        {"colorTracks", &s.colorTracks},   {"scaleAnims", &s.scaleAnims},     {"scalarTracks", &s.scalarTracks},
        {"byteTracks", &s.byteTracks},     {"vectorTracks", &s.vectorTracks},
    };
    for (const auto &kind : tracks) {
        if (kind.second->empty())
            continue;
        Mark(layout, kind.first, out);
        for (const MwTrack &t : *kind.second)
            WriteTrack(t, out);
    }
    // These follow the tracks, although their count sits beside that of the other events in the
    // header. The times come first, then kind and name index in pairs.
    if (!s.modelEvents.empty()) {
        Mark(layout, "modelEvents", out);
        for (const MwModelEvent &e : s.modelEvents)
            out.U32(e.time);
        for (const MwModelEvent &e : s.modelEvents) {
            out.U32(e.kind);
            out.U32(e.nameIndex);
        }
    }
    if (layout)
        layout->bytes = out.Size();
    return out.bytes;
}

// A count, then the names as 16-bit units, each closed by a zero unit. An empty name is a lone
// zero and still takes up its index, so the position in the list is preserved for whatever refers
// to it.
std::vector<uint8_t> MwWriteNames(const std::vector<std::u16string> &names) {
    Out out;
    out.U32((uint32_t)names.size());
    for (const std::u16string &name : names) {
        for (char16_t c : name)
            out.U16(c);
        out.U16(0);
    }
    return out.bytes;
}

// Wraps the chunks in a container of the given type and returns the serialized bytes.
std::vector<uint8_t> MwWriteContainer(uint8_t type,
                                      const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &chunks) {
    HRiff riff = RiffCreate(type);
    for (const auto &chunk : chunks) {
        // A chunk without data is left out entirely instead of being stored with length zero.
        if (chunk.second.empty())
            continue;
        // The array belongs to the container and may be filled only between lock and unlock, so
        // both calls have to stay around the assignment.
        CArray<u8> *data = RiffChunkLockWrite(riff, chunk.first);
        ArrayAssign(*data, chunk.second.data(), (u32)chunk.second.size());
        RiffChunkUnlockWrite(riff, chunk.first);
    }
    CArray<u8> image;
    // Serializing needs the live handle, so the release comes after it. The returned vector is
    // made from the separate image array.
    RiffSerialize(riff, &image);
    HandleRelease(riff);
    return std::vector<uint8_t>(image.begin(), image.end());
}

// Lists the chunks as pairs of id and bytes without wrapping them, so a caller can inspect or
// change them before MwWriteContainer. Geometry and skeleton depend on their present flags, the
// rest on being non-empty.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> MwLoadableChunks(const MwModel &model) {
    // In the order the conversion writes them.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    if (model.geometry.present)
        chunks.push_back({MDL_CHUNK_GEOMETRY, MwWriteGeometry(model, nullptr)});
    const std::pair<uint32_t, const std::vector<std::u16string> *> lists[] = {
        {MDL_CHUNK_TEXTURE_NAMES, &model.textureNames},
        {MDL_CHUNK_FILE_NAMES, &model.fileNames},
        {MDL_CHUNK_BINARY_MATERIAL_NAMES, &model.binaryMaterialNames},
        {MDL_CHUNK_ATTACHMENT_NAMES, &model.attachmentNames},
    };
    // An empty list gives no chunk; MwWriteNames would otherwise produce four bytes holding a
    // count of 0, which MwWriteContainer would keep.
    for (const auto &list : lists)
        if (!list.second->empty())
            chunks.push_back({list.first, MwWriteNames(*list.second)});
    if (!model.carried.empty()) {
        Out carried;
        // A leading word of 1 stands before the carried bytes, which are otherwise passed through
        // unchanged.
        carried.U32(1);
        carried.Raw(model.carried);
        chunks.push_back({MDL_CHUNK_CARRIED, carried.bytes});
    }
    if (model.skeleton.present)
        chunks.push_back({MDL_CHUNK_SKELETON, MwWriteSkeleton(model, nullptr)});
    if (!model.lineage.empty())
        chunks.push_back({MDL_CHUNK_LINEAGE, MwWriteNames(model.lineage)});
    return chunks;
}

std::vector<uint8_t> MwWriteLoadable(const MwModel &model) {
    return MwWriteContainer(model.type, MwLoadableChunks(model));
}

// Writes the collision container of the same model. The class flags chunk is written in every
// case; shapes, cylinders and planes appear only when the model has them.
std::vector<uint8_t> MwWriteCollision(const MwModel &model) {
    // In the order the conversion writes them: class flags first.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
    Out flags;
    flags.U32(MDL_COLLISION_TAG);
    // An absent part contributes 0, whatever its flags field holds.
    flags.U32(model.geometry.present ? model.geometry.classFlags : 0);
    flags.U32(model.skeleton.present ? model.skeleton.classFlags : 0);
    chunks.push_back({MDL_CHUNK_CLASS_FLAGS, flags.bytes});
    if (!model.shapes.empty()) {
        Out out;
        out.U32(MDL_COLLISION_SHAPES_TAG);
        out.U32((uint32_t)model.shapes.size());
        for (const MwShape &s : model.shapes) {
            out.U8(s.polygon);
            out.U8(s.flags);
            out.U8(s.portal);
            out.U8(s.partner);
            out.Vec(s.position);
        }
        chunks.push_back({MDL_CHUNK_COLLISION_SHAPES, out.bytes});
    }
    if (model.skeleton.present && !model.skeleton.cylinders.empty()) {
        Out out;
        out.U32(MDL_COLLISION_TAG);
        out.U32((uint32_t)model.skeleton.cylinders.size());
        // The same four fields in the same order as in MwWriteSkeleton, but behind a tag and a
        // count of their own.
        for (const MwCylinder &c : model.skeleton.cylinders) {
            out.U32(c.axis);
            out.F32(c.reference);
            out.F32(c.maximum);
            out.F32(c.minimum);
        }
        chunks.push_back({MDL_CHUNK_CYLINDERS, out.bytes});
    }
    if (!model.planeSets.empty()) {
        Out out;
        out.U32(MDL_COLLISION_TAG);
        out.U32((uint32_t)model.planeSets.size());
        // Sets differ in size, so each states its kind and its number of planes before the plane
        // floats.
        for (const MwPlaneSet &set : model.planeSets) {
            out.U32(set.kind);
            out.U32((uint32_t)set.planes.size());
            for (const auto &plane : set.planes)
                for (float f : plane)
                    out.F32(f);
        }
        chunks.push_back({MDL_CHUNK_COLLISION_PLANES, out.bytes});
    }
    return MwWriteContainer(MDL_FILE_TYPE, chunks);
}

// Builds a textured square in the plane z = 0, centred on the origin. A size of 2 puts the corners
// at -1 and 1.
MwModel MwSquareModel(float size) {
    MwModel model;
    MwMaterial material;
    material.textures.push_back(MwTexture());
    model.geometry.materials.push_back(material);
    MwSubmodel s;
    const float h = size / 2;
    s.positions = {{-h, -h, 0}, {h, -h, 0}, {-h, h, 0}, {h, h, 0}};
    s.normals.assign(4, MwVec3{0, 0, -1});
    s.texCoords = {{{0, 1}, {1, 1}, {0, 0}, {1, 0}}};
    // Two triangles that share the edge between vertices 1 and 2. The repeated edge has the order
    // 1, 2 in the first and 2, 1 in the second, so both wind the same way.
    s.indices = {0, 1, 2, 2, 1, 3};
    model.geometry.submodels.push_back(s);
    // Relies on a default model starting out with at least one sequence.
    model.skeleton.sequences[0].id = 1;
    return model;
}

// Takes the material, submodel and sequence from MwSquareModel and replaces the vertices with an
// upright rectangle, adding the texture name the material refers to.
MwModel MwClusterModel(float width, float height, const std::u16string &texture) {
    MwModel model = MwSquareModel(width);
    model.textureNames = {texture};
    MwMaterial &material = model.geometry.materials[0];
    material.flags = 0x01;                // culling off
    material.textures[0].operation = 4;   // the file code of operation 7
    material.textures[0].flags = 0x20;    // the file code of flag 0x40000
    MwSubmodel &s = model.geometry.submodels[0];
    const float h = width / 2;
    // The rectangle stands in the plane y = 0 and reaches from z = 0 to -height. Width 4 and
    // height 3 give x from -2 to 2 and z from 0 to -3; the texture's v runs from 1 at z = 0 to 0
    // at the far edge.
    s.positions = {{-h, 0, 0}, {-h, 0, -height}, {h, 0, 0}, {h, 0, -height}};
    s.normals.assign(4, MwVec3{0, -1, 0});
    s.texCoords = {{{0, 1}, {0, 0}, {1, 1}, {1, 0}}};
    s.indices = {0, 1, 2, 2, 1, 3};
    return model;
}

// Reads one statement per line into a fresh model. On failure it returns false with the line in
// the error text and leaves the model partly filled, so the result must be used only after true.
// The error string is not touched on success.
bool MwParseDescription(const std::string &text, MwModel *model, std::string *error) {
    *model = MwModel();
    std::istringstream lines(text);
    std::string line;
    uint32_t lineNumber = 0;
    bool sequenceGiven = false, bonesGiven = false;
    // Returns false so that a statement can report and leave in one step. The checks after the
    // loop use it too; their message carries the number of the last line read.
    auto fail = [&](const std::string &message) {
        *error = "line " + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        // Without a '#', find yields npos and substr keeps the whole line.
        const std::string body = line.substr(0, line.find('#'));
        std::istringstream in(body);
        std::string word;
        // Blank lines and pure comment lines are skipped after being counted, so reported numbers
        // match the text.
        if (!(in >> word))
            continue;
        std::vector<MwSubmodel> &submodels = model->geometry.submodels;
        if (word == "texture") {
            std::string name;
            if (!(in >> name))
                return fail("texture needs a name");
            // A leading '@' gives an archive file id instead of a name. Base 0 lets strtoul take
            // decimal, hexadecimal and octal: "@0x10" is 16 and "@010" is 8.
            if (name[0] == '@') {
                char *end = nullptr;
                unsigned long id = strtoul(name.c_str() + 1, &end, 0);
                // Rejects a bare '@', trailing characters such as in "@12x", the id 0 and numbers
                // above 32 bits.
                if (!*(name.c_str() + 1) || *end || !id || id > 0xFFFFFFFFul)
                    return fail("bad archive file id " + name);
                char16_t pseudo[ARCHIVE_FILE_NAME_CHARS];
                FormatArchiveFileId((u32)id, pseudo);
                model->textureNames.push_back(pseudo);
            } else {
                // Widens one char at a time without decoding, which is right for plain ASCII
                // names.
                model->textureNames.push_back(std::u16string(name.begin(), name.end()));
            }
        } else if (word == "material") {
            // The blend is optional and stays 0 when the line ends after the index. The index is
            // compared with the texture list after the loop, so a material may precede its
            // texture.
            unsigned index = 0, blend = 0;
            if (!(in >> index))
                return fail("material needs a texture index");
            in >> blend;
            MwMaterial m;
            m.blend = (uint8_t)blend;
            MwTexture t;
            t.fileIndex = (uint8_t)index;
            m.textures.push_back(t);
            model->geometry.materials.push_back(m);
        } else if (word == "submodel") {
            unsigned material = 0;
            if (!(in >> material))
                return fail("submodel needs a material index");
            MwSubmodel s;
            s.material = (uint16_t)material;
            // Creates the one texture coordinate set that the vertex statement appends to.
            s.texCoords.resize(1);
            submodels.push_back(s);
        } else if (word == "vertex") {
            float f[8];
            for (float &value : f)
                if (!(in >> value))
                    return fail("vertex needs eight numbers");
            if (submodels.empty())
                return fail("vertex outside a submodel");
            // Position, normal and texture coordinate grow together, which keeps the streams at
            // the equal length WriteSubmodel relies on.
            submodels.back().positions.push_back({f[0], f[1], f[2]});
            submodels.back().normals.push_back({f[3], f[4], f[5]});
            submodels.back().texCoords[0].push_back({f[6], f[7]});
        } else if (word == "triangle") {
            unsigned a, b, c;
            if (!(in >> a >> b >> c))
                return fail("triangle needs three indices");
            if (submodels.empty())
                return fail("triangle outside a submodel");
            // The indices may refer only to vertices already given: after four vertices, 0 to 3
            // are accepted. Triangles therefore come after the vertices they use.
            for (unsigned i : {a, b, c}) {
                if (i >= submodels.back().positions.size())
                    return fail("index " + std::to_string(i) + " beyond the vertices");
                submodels.back().indices.push_back((uint16_t)i);
            }
        } else if (word == "sequence") {
            MwSequence q;
            // The speed after these three is optional and keeps its default when the line ends
            // here.
            if (!(in >> q.id >> q.start >> q.end))
                return fail("sequence needs an id, a start and an end");
            in >> q.speed;
            // The first sequence statement throws away the sequences of the default model; later
            // ones append. A description without any keeps the defaults.
            if (!sequenceGiven)
                model->skeleton.sequences.clear();
            sequenceGiven = true;
            model->skeleton.sequences.push_back(q);
        } else if (word == "bone") {
            MwBone bone;
            if (!(in >> bone.pivot.x >> bone.pivot.y >> bone.pivot.z))
                return fail("bone needs a pivot");
            in >> bone.flags;
            // Same rule as for sequences: the first bone replaces the default bones.
            if (!bonesGiven)
                model->skeleton.bones.clear();
            bonesGiven = true;
            model->skeleton.bones.push_back(bone);
        } else if (word == "key") {
            std::string kind;
            int32_t time = 0;
            float v[4] = {0, 0, 0, 0};
            if (!(in >> kind >> time >> v[0] >> v[1] >> v[2]))
                return fail("key needs a kind, a time and a value");
            // Keys attach to the most recent bone statement. Default bones do not count, and once
            // the flag is set the list holds at least one bone, so back() is valid.
            if (!bonesGiven)
                return fail("key outside a bone");
            MwBone &bone = model->skeleton.bones.back();
            if (kind == "position") {
                bone.positions.push_back({time, {v[0], v[1], v[2]}});
            } else if (kind == "scale") {
                bone.scales.push_back({time, {v[0], v[1], v[2]}});
            } else if (kind == "rotation") {
                // Only a rotation reads a fourth number; the other kinds ignore whatever follows
                // the third.
                if (!(in >> v[3]))
                    return fail("a rotation key needs four numbers");
                bone.rotations.push_back({time, {v[0], v[1], v[2], v[3]}});
            } else {
                return fail("key kind '" + kind + "' is none of position, rotation, scale");
            }
        } else if (word == "plane") {
            MwPlaneSet set;
            std::array<float, 4> plane;
            if (!(in >> set.kind >> plane[0] >> plane[1] >> plane[2] >> plane[3]))
                return fail("plane needs a kind and four numbers");
            if (set.kind >= MDL_COLLISION_PLANE_KINDS)
                return fail("plane kind beyond 4");
            // Each statement makes a set of its own with a single plane; planes of the same kind
            // are not merged.
            set.planes.push_back(plane);
            model->planeSets.push_back(set);
        } else if (word == "impostors") {
            model->skeleton.flags |= 0x2;
        } else {
            return fail("unknown statement '" + word + "'");
        }
    }
    // These checks wait until the whole text is read because they concern finished lists. A
    // description without submodels passes.
    for (const MwSubmodel &s : model->geometry.submodels)
        if (s.indices.empty() || s.positions.empty())
            return fail("a submodel needs vertices and triangles");
    for (const MwMaterial &m : model->geometry.materials)
        for (const MwTexture &t : m.textures)
            if (t.fileIndex >= model->textureNames.size())
                return fail("a material names texture " + std::to_string(t.fileIndex) + " beyond the list");
    // Together with the texture check above, this ensures that the indices held in the model lead
    // to existing entries.
    for (const MwSubmodel &s : model->geometry.submodels)
        if (s.material >= model->geometry.materials.size())
            return fail("a submodel names material " + std::to_string(s.material) + " beyond the list");
    // Sequences may be given in any order and end up ascending by id: 5, 1 becomes 1, 5. The order
    // among equal ids is not defined, since std::sort is not stable.
    std::sort(model->skeleton.sequences.begin(), model->skeleton.sequences.end(),
              [](const MwSequence &a, const MwSequence &b) { return a.id < b.id; });
    return true;
}
