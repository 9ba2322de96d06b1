// The model file conversion on arbitrary compressed files: the input is
// stream 0 of a model in a scratch data archive whose two animation files
// (one of them listing itself) the input may name; it is converted in one
// call or in the two-call form, then loaded.
//
// Properties: a conversion never crashes or asserts and ends in the
// streams it owns; converting the same bytes again writes the same
// loadable stream; a converted model loads without a crash.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlload.h"
#include "fuzz/fuzz_support.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

// Ids in the scratch archive: the conversion of each input goes under MODEL_ID, while the two
// animation ids are filled once at start-up and only read as possible references.
constexpr u32 MODEL_ID = 1000;
constexpr u32 ANIM_ID = 2001;
constexpr u32 LOOPING_ANIM_ID = 2002;

std::u16string Name(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// Gives the square model at least one entry in many optional sections, so that mutations start
// from a file that already reaches their readers. AnimationFile builds on the same skeleton, so a
// change to the bones here changes the animation files too.
MwModel SeedModel() {
    MwModel m = MwSquareModel(2);
    // Nothing is stored under 900 or 901 here, so these are well-formed names without a file
    // behind them.
    m.textureNames = {Name(900)};
    m.fileNames = {Name(901)};
    m.carried = {1, 2, 3};
    MwGeometry &g = m.geometry;
    g.skinned = true;
    g.lights.resize(1);
    MwLightAnim anim;
    anim.colors = {{0.0f, {1, 2, 3}}, {0.5f, {4, 5, 6}}};
    g.lightAnims.push_back(anim);
    g.lightnings.resize(1);
    MwSubmodel &s = g.submodels[0];
    s.tangents.assign(4, MwVec3{1, 0, 0});
    // The group lists must agree with each other: groupValues adds up to the entries of groupData
    // (1 + 1 = 2), and groupRuns adds up to the vertices (2 + 2 = 4, as many as the tangents).
    s.groupValues = {1, 1};
    s.groupData = {0, 1};
    s.groupRuns = {2, 2};
    s.locked = {{1, 2, 3}};
    g.collisionGeosets.push_back({{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    g.streaks = {-1};
    g.streakEmitters = 1;
    g.visGroups = {{{0, 1}}};
    g.clouds.resize(1);
    g.emitters.resize(1);
    MwSkeleton &k = m.skeleton;
    k.word12 = 0x5150;
    k.cylinders = {{0, 10, 20, 0}};
    k.bones.resize(2);
    k.bones[1].positions = {{0, {1, 2, 3}}, {100, {4, 5, 6}}};
    k.bones[1].rotations = {{0, {0, 0, 0, 1}}, {50, {0, 0, 0.7071f, 0.7071f}}};
    k.bones[1].scales = {{0, {1, 1, 1}}};
    k.actionPoints = {{7, {1, 2, 3}, 1, 0}};
    k.visTracks = {{3, 1, {10, 20}}};
    k.events = {{50000, 7}};
    k.sequences = {{0, 1, 0, 100000, 0, 1, 0, 1.0f}, {0, 2, 0, 100, 1, 1, 0, 1.0f}};
    k.deformerLists = {{0, 2, 0, {1}}};
    MwSoundKey key;
    // Index 1 is the second of the two sequences above, so this key is only valid while both are
    // there.
    key.sequenceIndex = 1;
    k.soundKeys = {key};
    k.fileRefs = {{0, 0, 4}};
    MwTexAnim tex;
    tex.translations = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    k.texAnims = {tex};
    // Each track has two keys, at 0 and 5, and its data must match that count: 8 bytes are 4 per
    // key here, the byte track has 1 per key and the vector track 32 / 2 = 16.
    k.colorTracks.push_back({0x11, {0, 5}, std::vector<uint8_t>(8, 0xFF)});
    k.scaleAnims.push_back({0x22, {0, 5}, std::vector<uint8_t>(8, 0)});
    k.scalarTracks.push_back({0x33, {0, 5}, std::vector<uint8_t>(8, 0)});
    k.byteTracks.push_back({0x44, {0, 5}, {1, 2}});
    k.vectorTracks.push_back({0x55, {0, 5}, std::vector<uint8_t>(32, 0)});
    k.modelEvents = {{0x7FFFFFFF, 0, 0}};
    m.shapes = {{1, 0, 0, 0, {1, 2, 3}}};
    m.planeSets = {{2, {{0, 0, 1, -1}}}};
    return m;
}

// An animation file of the seed model's skeleton.
MwModel AnimationFile(uint32_t sequenceId, const std::vector<std::u16string> &files) {
    MwModel a = SeedModel();
    a.geometry.present = false;
    a.skeleton.sequences = {{0, sequenceId, 0, 100, 0, 1}};
    // Only one sequence is left, so the seed's sound key with sequence index 1 would point past
    // the end.
    a.skeleton.soundKeys.clear();
    a.skeleton.fileRefs.clear();
    a.animationFiles = files;
    // Already quantised, so callers pass the result straight to the writers.
    return MwQuantise(a);
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "square", MwWriteCompressed(MwQuantise(MwSquareModel(2))));
    fuzz::WriteSeed(dir, "every_section", MwWriteCompressed(MwQuantise(SeedModel())));
    MwModel merged = SeedModel();
    // Covers three kinds of reference: a plain animation file, one that lists itself, and a loose
    // path instead of an archive id.
    merged.animationFiles = {Name(ANIM_ID), Name(LOOPING_ANIM_ID), u"../loose.mdl"};
    fuzz::WriteSeed(dir, "animation_files", MwWriteCompressed(MwQuantise(merged)));
    MwModel images = MwSquareModel(2);
    images.type = 5;
    images.uiImage = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 9};
    images.uiImage2 = {7};
    fuzz::WriteSeed(dir, "ui_images", MwWriteCompressed(MwQuantise(images)));
    // A cloth of 4 x 3 vertices hanging from its top row, with its reduced
    // level of detail to build.
    MwModel cloth = MwSquareModel(2);
    MwCloth c;
    c.flags = MDL_CLOTH_SOFT_LOCKS;
    // Vertices are added row by row from z = 0 downwards, so the first four are the top row.
    c.locked = 4;
    c.bend = 1;
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 4; ++col) {
            c.positions.push_back({(float)col, 0, -(float)row});
            c.texCoords.push_back({col / 3.0f, row / 2.0f});
            c.perVertex.push_back(row * 4 + col);
        }
    for (uint16_t row = 0; row < 2; ++row)
        for (uint16_t col = 0; col < 3; ++col) {
            const uint16_t a = (uint16_t)(row * 4 + col);
            // Two triangles per grid cell, sharing the edge from a + 4 to a + 1. The last cell,
            // row 1 and column 2, has a = 6 and gives 6, 10, 7 and 7, 10, 11, which ends at the
            // last of the 12 vertices. The loops stop one row and one column short for that
            // reason.
            c.triangles.insert(c.triangles.end(), {a, (uint16_t)(a + 4), (uint16_t)(a + 1), (uint16_t)(a + 1),
                                                   (uint16_t)(a + 4), (uint16_t)(a + 5)});
        }
    c.weights = {{9, 200}};
    cloth.geometry.cloths = {c};
    fuzz::WriteSeed(dir, "cloth", MwWriteCompressed(MwQuantise(cloth)));
}

// Passes no archive of its own, so it depends on the default archive that LLVMFuzzerInitialize
// sets first.
void StoreStream(u32 id, u8 stream, const std::vector<uint8_t> &bytes) {
    HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
    FUZZ_CHECK(file);
    FUZZ_CHECK(FileWrite(file, bytes.data(), (u32)bytes.size()));
    FileClose(file);
}

fuzz::Bytes ReadStream(u32 id, u8 stream) {
    HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_READ, nullptr);
    // A stream that can't be opened reads as empty, so an input whose conversion writes nothing
    // still compares equal on the second run.
    if (!file)
        return {};
    u32 bytes = 0;
    void *data = FileLock(file, &bytes);
    // The bytes are copied out while the lock is held, because data must not be used after
    // FileUnlock.
    fuzz::Bytes out((const uint8_t *)data, (const uint8_t *)data + bytes);
    FileUnlock(file, data);
    FileClose(file);
    return out;
}

} // namespace

// Seed mode is handled before anything else. After that the archive is created once and serves
// every input of the process, with both animation files stored in compressed and loadable form
// before the first conversion can name them.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    const std::string folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxbloat");
    const std::string path = folder + "/Vx.dat";
    // Widens byte by byte, which keeps the path intact only while it is ASCII.
    const std::u16string wide(path.begin(), path.end());
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    FUZZ_CHECK(archive);
    ArchiveSetDefault(archive);
    const MwModel anim = AnimationFile(9, {});
    StoreStream(ANIM_ID, MDL_STREAM_COMPRESSED, MwWriteCompressed(anim));
    StoreStream(ANIM_ID, MDL_STREAM_LOADABLE, MwWriteLoadable(anim));
    // Lists its own id first and then the plain file, so following its references leads back to
    // itself before reaching the other one.
    const MwModel looping = AnimationFile(11, {Name(LOOPING_ANIM_ID), Name(ANIM_ID)});
    StoreStream(LOOPING_ANIM_ID, MDL_STREAM_COMPRESSED, MwWriteCompressed(looping));
    StoreStream(LOOPING_ANIM_ID, MDL_STREAM_LOADABLE, MwWriteLoadable(looping));
    return 0;
}

// Converts the input, reads back the loadable stream, converts again in one call and compares,
// then loads the result by name. The whole input is the model file with no selector byte, so
// adding or removing one byte also switches between the two forms.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const fuzz::Bytes input = reader.Rest();
    // Odd sizes take the two-call form.
    void *state = nullptr;
    MdlBloatFile(MODEL_ID, (u32)input.size(), input.data(), (size & 1) ? &state : nullptr);
    // The first call leaves a state only when there is work left to finish. The second call gets
    // the same bytes and must clear the state, which the check below requires.
    if (state)
        MdlBloatFile(MODEL_ID, (u32)input.size(), input.data(), &state);
    FUZZ_CHECK(!state);
    const fuzz::Bytes first = ReadStream(MODEL_ID, MDL_STREAM_LOADABLE);
    MdlBloatFile(MODEL_ID, (u32)input.size(), input.data(), nullptr);
    // For odd sizes this also compares the two-call form with the one-call form, since the repeat
    // always runs in one call.
    FUZZ_CHECK(ReadStream(MODEL_ID, MDL_STREAM_LOADABLE) == first);

    const std::u16string name = Name(MODEL_ID);
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    // The result is ignored because an input that fails to convert may have nothing to load; only
    // a crash or an assert counts here. The model data is then destroyed so that it does not build
    // up from one input to the next.
    ModelLoadFile(name.c_str(), &geom, &skel, nullptr);
    IModelDataDestroyAll();
    return 0;
}
