// The model writer: turns one logical model description into the loadable
// model file containers the client reads, the stream-2 container (geometry,
// skeleton and name lists) and the stream-11 container (collision data).
// Tests, fixtures and the command vx-modelwrite use it.
//
// The writer writes what it is given: counts and section flags follow the
// description, so a test can describe a broken model as easily as a sound
// one. It keeps the rules no loader check enforces (indices inside their
// lists, key times increasing) only as far as the description does.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MwVec3 {
    float x = 0, y = 0, z = 0;
};

// One texture layer of a material, in the file's own codes.
struct MwTexture {
    uint16_t flags = 0;
    int8_t array = 0;
    uint32_t transformHash = 0;
    uint8_t operation = 0;
    uint8_t fileIndex = 0;   // entry of the texture names; bit 7 a cube texture
    uint8_t addressMode = 0; // written only with a non-zero texture variant
};

struct MwMaterial {
    uint8_t flags = 0x01;
    uint8_t blend = 0;
    uint32_t nameHash = 0;
    uint8_t pixelShader = 0;
    std::vector<MwTexture> textures;
};

// A material described by a material file of the model: the file's name
// index, its layers (texture name index and, with a texture variant, address
// mode), its animated constants and its texture transforms.
struct MwBinaryMaterial {
    uint8_t flags = 0x01;
    uint8_t nameIndex = 0;
    uint32_t nameHash = 0;
    struct Layer {
        uint16_t flags = 0;
        uint8_t fileIndex = 0;
        uint8_t addressMode = 0;
    };
    struct Constant {
        uint32_t flags = 0; // bit 0 follow the sequence; bits 1-2 the track kind
        uint32_t hash = 0;  // the track's name hash
        std::string name;   // the shader constant
    };
    struct Transform {
        uint32_t flags = 0;
        uint32_t hash = 0;
    };
    std::vector<Layer> layers;
    std::vector<Constant> constants;
    std::vector<Transform> transforms;
};

struct MwLight {
    uint8_t type = 0; // non-zero: directional
    uint8_t color[3] = {255, 255, 255};
    float intensity = 1, nearDistance = 0, farDistance = 100;
    MwVec3 position;
};

// Keyed tracks of one light; times in seconds.
struct MwLightAnim {
    uint32_t light = 1; // 1-based
    std::vector<std::pair<float, std::array<uint8_t, 3>>> colors;
    std::vector<std::pair<float, float>> intensities, nears, fars;
};

struct MwSubmodel {
    uint16_t material = 0;
    uint16_t flags = 0;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> lod1, lod2; // empty: the previous level's list
    std::vector<MwVec3> positions, normals, tangents, bitangents;
    std::vector<std::vector<std::array<float, 2>>> texCoords; // per set, one a vertex
    std::vector<uint32_t> groupRuns;   // vertices per group, in order; empty: all in group 0
    std::vector<uint32_t> groupValues = {1};
    std::vector<uint32_t> groupData = {0};
    std::vector<std::array<uint32_t, 3>> locked;
    // Overrides for broken files: written instead of the true counts when set.
    int64_t vertexCountOverride = -1;
    int64_t formatOverride = -1;
};

struct MwCollisionGeoset {
    std::vector<uint16_t> indices;
    std::vector<MwVec3> positions;
};

// A lightning; its sources and targets have the kind and size given here.
struct MwLightning {
    uint32_t sources = 1, targets = 1;
    uint32_t material = 0;
    uint32_t flags = 0;
    uint32_t segments = 4;
    float lifetime[2] = {0.1f, 0.2f};
    uint32_t sourceKind = 0, targetKind = 0;
    uint32_t sourcePoint = 0, targetPoint = 0; // action points the ends sit on
};

// A streak emitter definition (its streak by index).
struct MwStreakEmitter {
    uint32_t streak = 0;
    float life = 1, period = 0.1f, textureScale = 1;
    uint32_t flags = 0;
    uint32_t colorTrack = 0; // hash of a skeleton colour track, 0 none
    MwVec3 points[2];        // the two stored vectors, in the bone's space
    uint32_t pointA = 0, pointB = 0; // action points of its two ends
};

// A cloth. The loadable writer writes it without a reduced level of detail
// over placeholder vertices; the compressed writer writes its mesh, which
// the conversion expands with its constraints and reduced level.
struct MwCloth {
    uint16_t vertices = 3;
    uint32_t indices = 3;
    uint32_t locked = 0;
    uint8_t texCoordSets = 1;
    uint32_t material = 0;
    uint8_t flags = 0x02; // no reduced level of detail
    uint32_t anchors = 0; // 36-byte collider records, zero-filled
    float weight = 1;
    uint8_t rigidness = 8; // constraint passes, 1..31
    // The mesh of the compressed form; the counts above are ignored there
    // when positions are given. Vertices 0..locked-1 are the locked ones.
    std::vector<MwVec3> positions;
    std::vector<std::array<float, 2>> texCoords; // one pair a vertex, repeated in every set; empty: zeros
    std::vector<uint16_t> triangles;
    std::vector<uint32_t> perVertex; // every vertex's value with flag 0x40, else the locked ones'; empty: zeros
    std::vector<std::pair<uint16_t, uint8_t>> weights; // {vertex, weight byte}
    uint8_t bend = 0;
    // Skinning: the bone count of each group and the groups' bones in
    // order; the bone of each collider record (their count when given).
    std::vector<uint32_t> groupCounts, groupBones, anchorBones;
};

struct MwCloud {
    int32_t bone = -1;
    uint32_t material = 0;
    float scale = 1;
    uint32_t emitters = 1;
    uint32_t obstacles = 0;
    uint32_t scaleAnim = 0; // hash of a skeleton scale animation, 0 none
    uint32_t flags = 0;
    float lifetime[2] = {1, 2};
    uint8_t flipbook[4] = {0, 0, 0, 0}; // cells x, cells y, start, count
    float flipbookFps = 0;
};

struct MwEmitter {
    int32_t bone = -1;
    MwVec3 offset;
    uint32_t actionPoint = 0;
    uint32_t shape = 0;
    float period = 0.1f;
    float size[2] = {1, 1};
    float mass[2] = {1, 1};
};

struct MwObstacle {
    float plane[4] = {0, 0, -1, 0};
    uint32_t drag = 0;
    uint32_t shape = 0;
};

struct MwGeometry {
    bool present = true;
    uint32_t word4 = 0, word12 = 0, word16 = 0, word20 = 0;
    uint32_t classFlags = 0;
    uint32_t textureVariant = 0;
    // The error targets of the two reduced levels of detail; the compressed
    // form asks the conversion to build them when they are not 0.
    float lodErrors[2] = {0, 0};
    bool skinned = false;
    std::vector<MwLight> lights;
    std::vector<MwLightAnim> lightAnims;
    std::vector<MwMaterial> materials;
    std::vector<MwBinaryMaterial> binaryMaterials;
    std::vector<MwCloth> cloths;
    std::vector<MwLightning> lightnings;
    std::vector<MwSubmodel> submodels;
    std::vector<MwCollisionGeoset> collisionGeosets;
    std::vector<int32_t> streaks; // transform index of each streak, -1 world space
    uint32_t streakEmitters = 0;  // written as default definitions of streak 0
    std::vector<MwStreakEmitter> streakEmitterDefs; // written instead, when given
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> visGroups; // {type, index}
    std::vector<MwCloud> clouds;
    std::vector<MwEmitter> emitters;
    std::vector<MwObstacle> obstacles;
};

struct MwCylinder {
    uint32_t axis = 0;
    float reference = 36, maximum = 72, minimum = 0;
};

struct MwActionPoint {
    uint32_t id = 0;
    MwVec3 offset;
    uint32_t bone = 0;
    uint32_t visibility = 0;
};

template <class V>
struct MwKey {
    int32_t time = 0;
    V value;
};

struct MwBone {
    MwVec3 pivot;
    uint32_t flags = 0;
    std::vector<MwKey<MwVec3>> positions;
    std::vector<MwKey<std::array<float, 4>>> rotations; // x, y, z, w
    std::vector<MwKey<MwVec3>> scales;
};

struct MwVisTrack {
    uint32_t gateBit = 0;
    uint32_t initial = 1;
    std::vector<int32_t> times;
};

struct MwEvent {
    uint32_t time = 0;
    uint8_t code = 0;
};

struct MwSequence {
    uint8_t lineage = 0;
    uint32_t id = 0;
    int32_t start = 0, end = 100000;
    uint8_t firstEvent = 0, endEvent = 0;
    uint32_t loopStart = 0;
    float speed = 1;
};

struct MwDeformerList {
    uint32_t word0 = 0, sequenceId = 0, key = 0;
    std::vector<uint32_t> bones;
};

struct MwSoundKey {
    uint32_t sequenceIndex = 0;
    int32_t time = 0;
    uint32_t sound = 0;
    float volume = 1;
    int16_t offset[3] = {0, 0, 0};
};

struct MwFileRef {
    uint32_t nameIndex = 0, word = 0, key = 0;
};

struct MwTexAnim {
    MwVec3 base;
    uint32_t flags = 0;
    uint32_t hash = 0;
    std::vector<MwKey<MwVec3>> translations, scales;
};

// A property track: key times and their values, `valueBytes` each.
struct MwTrack {
    uint32_t hash = 0;
    std::vector<int32_t> times;
    std::vector<uint8_t> values;
};

struct MwModelEvent {
    uint32_t time = 0;
    uint32_t kind = 0;
    uint32_t nameIndex = 0;
};

struct MwSkeleton {
    bool present = true;
    uint32_t word4 = 0;
    uint32_t flags = 0; // bit 0 composited, bits 1 and 2 impostors allowed
    uint32_t word12 = 0, word16 = 0;
    uint32_t classFlags = 0;
    float impostorDistance = 0;
    uint32_t attachPoint = 0;
    float scale = 1;
    int32_t animWord = 0;
    uint32_t texAnimWord = 0;
    std::vector<MwCylinder> cylinders;
    std::vector<MwActionPoint> actionPoints;
    std::vector<MwBone> bones = {MwBone()};
    std::vector<MwVisTrack> visTracks;
    std::vector<MwEvent> events;
    std::vector<MwSequence> sequences = {MwSequence()};
    std::vector<MwDeformerList> deformerLists;
    std::vector<MwSoundKey> soundKeys;
    std::vector<MwFileRef> fileRefs;
    std::vector<MwTexAnim> texAnims;
    std::vector<MwTrack> colorTracks, scaleAnims, scalarTracks, byteTracks, vectorTracks;
    std::vector<MwModelEvent> modelEvents;
};

struct MwShape {
    uint8_t polygon = 0, flags = 0, portal = 0, partner = 0;
    MwVec3 position;
};

struct MwPlaneSet {
    uint32_t kind = 0;
    std::vector<std::array<float, 4>> planes;
};

struct MwModel {
    uint8_t type = 2;
    MwGeometry geometry;
    MwSkeleton skeleton;
    std::vector<std::u16string> textureNames, fileNames, lineage, binaryMaterialNames, attachmentNames;
    std::vector<MwShape> shapes;
    std::vector<MwPlaneSet> planeSets;
    // Bytes carried without a reader (chunk 4009 after its tag).
    std::vector<uint8_t> carried;
    // The compressed file only: the animation files whose sequences the
    // conversion merges (chunk 3005), and the interface images of a type-5
    // file (chunks 4003 and 4010).
    std::vector<std::u16string> animationFiles;
    std::vector<uint8_t> uiImage, uiImage2;
};

// Where each section of a written chunk begins (bytes from the start of the
// chunk's data) and where the chunk ends; a section that is not written is
// absent. Tests damage one section through it.
struct MwLayout {
    std::map<std::string, uint32_t> sections;
    uint32_t bytes = 0;
};

// The data of chunk 4000 and of chunk 4001.
std::vector<uint8_t> MwWriteGeometry(const MwModel &model, MwLayout *layout);
std::vector<uint8_t> MwWriteSkeleton(const MwModel &model, MwLayout *layout);

// A chunk container of `type` holding the chunks in the given order (empty
// chunks left out).
std::vector<uint8_t> MwWriteContainer(uint8_t type, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &chunks);

// The chunks of the stream-2 container, and the container itself.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> MwLoadableChunks(const MwModel &model);
std::vector<uint8_t> MwWriteLoadable(const MwModel &model);
// The stream-11 container: shapes, cylinders, planes and class flags.
std::vector<uint8_t> MwWriteCollision(const MwModel &model);
// A string list: a count, then each name with a zero terminator (UTF-16).
std::vector<uint8_t> MwWriteNames(const std::vector<std::u16string> &names);

// --- The compressed stage (modelwrite_compress.cpp) ---------------------------------
// The compressed form stores key times, rotations, normals and texture
// coordinates in compact codes and leaves out what the conversion rebuilds.
// A description is written in that form after MwQuantise, which gives every
// value the one the conversion decodes: MwWriteLoadable and MwWriteCollision
// of a quantised description equal the conversion's streams 2 and 11 of its
// MwWriteCompressed, byte for byte (cloths and levels of detail aside).

// The description as the compressed form carries it: normals, tangents,
// bitangents, texture coordinates and rotations quantised and decoded again;
// levels of detail off; section flags of the skeleton set; sound-effect keys
// in their loadable order; fields the compressed form holds in a byte cut to
// a byte.
MwModel MwQuantise(const MwModel &model);

// Chunks 3000 and 3001, and the whole compressed container.
std::vector<uint8_t> MwWriteCompressedGeometry(const MwModel &model);
std::vector<uint8_t> MwWriteCompressedSkeleton(const MwModel &model);
std::vector<uint8_t> MwWriteCompressed(const MwModel &model);

// Encoders of the compact codes.
// Values of a non-decreasing sequence in the delta-of-delta code.
void MwEncodeDeltaDelta(const std::vector<uint32_t> &values, std::vector<uint8_t> &out);
// One word against the previous one in the signed delta code.
void MwEncodeSignedDelta(uint16_t word, uint16_t previous, std::vector<uint8_t> &out);
// The three angle words of a rotation {x, y, z, w}: those that decode
// nearest to it.
std::array<uint16_t, 3> MwEncodeRotation(const std::array<float, 4> &quat);
// A unit vector as {u16, u16}.
std::array<uint16_t, 2> MwPackVector(const MwVec3 &v);
// Quantised texture coordinates: per coordinate its offset (the whole part)
// and its 16-bit fraction.
void MwQuantiseCoord(float value, int16_t *offset, uint16_t *fraction);

// A model of one square of `size` units in the x-y plane facing -z (up in
// the world), textured by texture name 0 over the whole square, with one
// material, one bone and one sequence of one second: the first model the
// tests and the command write.
MwModel MwSquareModel(float size);

// A ground-cover cluster model: one upright quad `width` wide and `height`
// high standing on its origin (from z = 0 up to z = -height), facing -y,
// textured by texture name 0 (`texture`) over the whole quad; its one
// material leaves culling off, its one texture layer has operation 7 and
// flag 0x40000, as the cluster drawing asks.
MwModel MwClusterModel(float width, float height, const std::u16string &texture);

// Reads a text description, one statement a line ("#" starts a comment):
//   texture NAME                      a texture name ("@<id>" names the
//                                     archive file of that id)
//   material TEXTUREINDEX [BLEND]     a material with one texture
//   submodel MATERIAL                 starts a submodel
//   vertex X Y Z NX NY NZ U V         a vertex of the current submodel
//   triangle A B C                    three indices of the current submodel
//   sequence ID START END [SPEED]     a sequence (times in ticks)
//   bone PX PY PZ [FLAGS]             a bone with its pivot (the first
//                                     replaces the default bone)
//   key position|scale T X Y Z        a key of the last bone (ticks)
//   key rotation T X Y Z W            a rotation key (a quaternion)
//   plane KIND NX NY NZ D             a collision plane set of one plane
//   impostors                         the skeleton allows impostors
// False with a message in *error for anything else.
bool MwParseDescription(const std::string &text, MwModel *model, std::string *error);

// --- Composited figures (modelwrite_composite.cpp) ---------------------------------
// A composited skeleton has no geometry of its own: part files made for it
// (with its two signature words) are combined on it at run time. Parts meet
// along borders whose vertices carry a common seam key.

// A bone of a composited skeleton: its 1-based parent (0 none) and pivot.
struct MwCompositeBone {
    uint32_t parent = 0;
    MwVec3 pivot;
};

// A composited skeleton with the bones, the signatures and one sequence of
// one second (id 1) in which every bone rests.
MwModel MwCompositeSkeleton(const std::vector<MwCompositeBone> &bones, uint32_t signature, uint32_t visSignature);

// A part: a flat strip of two rows of `columns` quads over [x0, x1] x
// [y0, y1] in the x-y plane facing -z, skinned to one bone; texture coordinates follow the
// position (x / 64, y / 64), so a border point has the same coordinates in
// every part. Its bottom and top edges, when given a seam id, carry the
// seam keys {id, column} on their vertices.
struct MwCompositePartDesc {
    float x0 = 0, y0 = 0, x1 = 16, y1 = 16;
    uint32_t columns = 1;
    uint32_t bone = 0;
    uint32_t bottomSeam = 0, topSeam = 0;
    uint8_t material = 0; // which of the part's two materials the strip uses
    // The effects use the part's second material.
    bool cloth = false; // adds a cloth on the part's bone
    bool cloud = false; // adds a cloud with one emitter on the part's bone
};
MwModel MwCompositePart(const MwCompositePartDesc &desc, uint32_t signature, uint32_t visSignature,
                        const std::vector<std::u16string> &textureNames);

// --- Character models (modelwrite_character.cpp) ---------------------------------
// A character's sequences are named by an animation key and a weapon-style
// letter: the id of key k in the style of letter ch is
// (k * 23 + MwStyleLetterIndex(ch) + 0xE0000000) mod 2^32. The character
// views look an animation up by those ids, trying the styles in a fallback
// order, and binary-search the model's ids, so a model keeps its sequences
// in ascending id order with equal ids (variants of one animation) side by
// side.

// The place of a letter in the 23-letter alphabet of sequence ids (k, v and
// z share the places of j, q and x): the weapon styles' letters are a 0,
// b 1, c 2, d 3, h 7, p 14, r 16, s 17, t 18, u 19, w 20, y 22. Characters
// outside a..z give 0xFFFFFFFF.
uint32_t MwStyleLetterIndex(char letter);
uint32_t MwLetteredSequenceId(uint32_t key, char letter);
// The twelve weapon styles' letters, style 0 first.
constexpr char MW_STYLE_LETTERS[] = "uswhbtprcdya";
// The sequence ids a character may play as idle emotes: ids whose value
// less 0x30000000 leaves 4 when divided by 23, from the client's own list.
std::vector<uint32_t> MwCharacterIdleEmoteIds();

// Sequence event types the character views time their actions by.
enum : uint8_t {
    MW_EVENT_IMPACT = 1,         // an attack lands, a skill takes effect
    MW_EVENT_FOOTSTEP = 2,       // a foot touches the ground
    MW_EVENT_FOOTSTEP_OTHER = 6, // the other foot
    MW_EVENT_RELEASE = 19,       // a thrown thing leaves the hand
    MW_EVENT_SECOND_STRIKE = 21, // the second blow of a double attack
};

// Action points of a character model, by id.
enum : uint32_t {
    MW_POINT_RIGHT_HAND = 0x5f19ea9b,
    MW_POINT_LEFT_HAND = 0x0932b878,
    MW_POINT_ITEM_LINK_3 = 0x002ae38f,
    MW_POINT_MARKER = 36543,         // over the head: markers, and any link without its own point
    // The face: portraits and close-ups aim at it; item link 2 and the
    // mission marker hang on it.
    MW_POINT_HEAD = 39456,
    MW_POINT_RIGHT_FOOT = 0x5f19f6f2,
    MW_POINT_LEFT_FOOT = 0x0932a411,
    MW_POINT_PROJECTILE = 0xaff10225, // where a missile starts
    MW_POINT_STREAK = 0x5D820664,     // two of them: the ends of a weapon's streak
    MW_POINT_ITEM_HANG = 0x8ebf,      // where an item hangs in its drop effect
    MW_POINT_LAUNCH = 0x884e,         // where a gadget launches from
};

struct MwCharEvent {
    float seconds = 0; // from the sequence's start
    uint8_t type = 0;
};

// One sequence of a character. Its motion is a vertical bounce of the whole
// figure: `bounces` times up by `bounce` units and down again over one run
// (none: the figure stands still).
struct MwCharSequence {
    uint32_t id = 0;
    float seconds = 1;
    float bounce = 0;
    uint32_t bounces = 0;
    std::vector<MwCharEvent> events;
};

struct MwCharacterDesc {
    // Written in ascending id order; sequences of one id (variants) keep the
    // order given here.
    std::vector<MwCharSequence> sequences;
    // Every point sits on the figure's one bone; their bone field is ignored.
    std::vector<MwActionPoint> points;
    // The three bound triples: {radius, height, 0} along each axis. The
    // views take their radius and height from the second.
    float radius = 14, height = 70;
    float scale = 1;
    uint32_t skeletonFlags = 0; // the skeleton's class flags (0x8 pitches with the slope)
    uint32_t geometryFlags = 0; // the geometry's class flags (0x20 casts no shadow)
    uint32_t attachPoint = 0;   // the parent's point the model hangs on, 0 none
    // The body's texture: its left half the body's colour, its right half
    // the face's (the front of the head, which shows the facing).
    std::u16string texture;
    // Sound lists: the files a model names under a sound id.
    std::vector<std::pair<uint32_t, std::u16string>> sounds;
};

// A figure standing on its origin (up is -z), facing +y: two legs, a body,
// arms and a head with a face in front, `height` tall and about `radius`
// wide. The sequences lie one after another on the bone's timeline. Sequence
// events are counted in a byte: sequences with the same events (the same
// types at the same times) share one run of them, and past 255 events in
// all the rest are left out.
MwModel MwCharacterModel(const MwCharacterDesc &desc);

// The sequences of a complete character: every character animation in
// every one of the twelve weapon styles, timed the way the views time their
// actions by them.
// - Idles (the plain, the two status idles and the alert idle) last 2 s and
//   have a second variant of 1.5 s in every style; fidgets and transitions
//   last 2 s and 1 s.
// - Walks and turns (1 s) and runs (0.7 s) put the feet down at a quarter
//   and three quarters of their length (events 2 and 6).
// - The three plain attacks last 1 s and strike at 0.5 s (event 1); in the
//   bow's style (b) the arrow leaves the hand at 0.3 s (event 19). The
//   double attack strikes at 0.25 s and again at 0.75 s (event 21).
// - Skill activations (1 s) take effect at 0.4 s, the gesture (1 s) at
//   0.5 s; castings loop over 1 s.
// - Hit reactions and the knock-down's start 0.4 s, falling 0.6 s, lying
//   2 s, getting up (and the resurrection, of the same keys) 1 s, dying and
//   dead 1.2 s.
// - Besides, the six idle emotes of MwCharacterIdleEmoteIds (2 s each) and
//   MW_CHAR_EMOTE, an emote in two variants (2 s and 1.5 s).
// Each sequence's motion is a bounce of its own height, so a picture shows
// which one plays.
std::vector<MwCharSequence> MwCharacterAnimationSequences();
// The emote of the complete character's sequences (found by its own id).
constexpr uint32_t MW_CHAR_EMOTE = 0x31939cbb;

// The action points every character model carries, at their places on a
// figure of `height`: both hands, the two item links, the markers, both
// feet, the missile start, the two ends of a streak, the item hang point
// and the launch point.
std::vector<MwActionPoint> MwCharacterPoints(float height);

// The keys of the character animations (their sequence key A and B, where
// the table names one), each once, in the table's order.
std::vector<uint32_t> MwCharacterAnimationKeys();
