// The asset pack's files for the agent views (see assets_agentview.h): the
// plain character models of the demo's characters, and a recognisable
// placeholder for every fixed file the views read. Textures whose use fixes
// their layout (the health bar's rows, the pointer's halves, the footprints'
// cells) follow it; every placeholder model has a colour of its own, so a
// picture shows which one appeared.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "base/rtl/file.h"
#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_agentview.h"
#include "tools/assetpack/assets_mesh.h"
#include "tools/mapwrite/mapwrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "tools/mp3write/mp3write.h"

namespace assetpack {

void AddModel(const Sink &sink, uint32_t fileId, const MwModel &model) {
    AddBytes(sink, fileId, MwWriteCompressed(MwQuantise(model)));
}

namespace {

constexpr float CHAR_HEIGHT = 70, CHAR_RADIUS = 14;
// MP3 frames of each placeholder sound (about 0.16 s).
constexpr uint32_t SOUND_FRAMES = 6;

// A saturated colour of its own for each id.
uint32_t ColourOf(uint32_t id) {
    uint32_t h = id * 0x9E3779B1u;
    h ^= h >> 15;
    const float hue = (float)(h % 360) / 60.0f;
    const float x = 1 - std::fabs(std::fmod(hue, 2.0f) - 1);
    float rgb[3] = {0, 0, 0};
    const int sector = (int)hue;
    const int order[6][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}};
    rgb[order[sector][0]] = 1;
    rgb[order[sector][1]] = x;
    auto channel = [](float v) { return (uint32_t)(40 + v * 215); };
    return 0xFF000000u | channel(rgb[0]) << 16 | channel(rgb[1]) << 8 | channel(rgb[2]);
}

void AddSolid(const Sink &sink, uint32_t fileId, uint32_t argb) {
    std::vector<uint32_t> px(8 * 8, argb);
    AddImage(sink, fileId, 8, 8, px.data());
}

// --- Character models --------------------------------------------------------------

constexpr uint32_t CLASS_COLOURS[CHAR_MODEL_CLASSES] = {0xFF3060C0, 0xFFC03030, 0xFF30A040, 0xFFD0B030,
                                                       0xFF8040B0, 0xFF30B0C0, 0xFFE07020, 0xFF808080};
constexpr uint32_t FACE_COLOUR = 0xFFF0D0B0;

// Sound ids: the six sound events, the striking model's hit ids and the
// generic hit.
constexpr uint32_t SOUND_EVENT_IDS[] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};
constexpr uint32_t HIT_IDS[] = {0x301369CE, 0x314AC299, 0x34BCBF43, 0x33D97C67, 0x3002959E,
                                0x32F8E42D, 0x4C0EC2AB, 0x3732DB6D, 0x300F55E9, 0x371374D6};

} // namespace

MwCharacterDesc CharacterFigureDesc(float height, float radius) {
    MwCharacterDesc d;
    d.radius = radius;
    d.height = height;
    d.points = MwCharacterPoints(height);
    d.sequences = MwCharacterAnimationSequences();
    for (uint32_t id : SOUND_EVENT_IDS)
        d.sounds.push_back({id, ArchiveName(CHAR_SOUND_FILE_BASE)});
    for (uint32_t tile = 1; tile <= CHAR_FOOTSTEP_TILE_TYPES; ++tile)
        for (uint32_t material = 1; material <= 10; ++material)
            for (uint32_t foot = 0; foot < 2; ++foot)
                d.sounds.push_back({CharFootstepSoundId(tile, material, foot), ArchiveName(CharFootstepFile(tile))});
    for (uint32_t id : HIT_IDS)
        d.sounds.push_back({id, ArchiveName(CHAR_SOUND_FILE_BASE + 2)});
    return d;
}

namespace {

MwCharacterDesc CharacterDesc(uint32_t textureId) {
    MwCharacterDesc d = CharacterFigureDesc(CHAR_HEIGHT, CHAR_RADIUS);
    d.texture = ArchiveName(textureId);
    return d;
}

void AddCharacters(const Sink &sink) {
    for (uint32_t c = 0; c < CHAR_MODEL_CLASSES; ++c) {
        // Body colour on the left half, the face's on the right.
        std::vector<uint32_t> px(16 * 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                px[y * 16 + x] = x < 8 ? CLASS_COLOURS[c] : FACE_COLOUR;
        AddImage(sink, CHAR_TEXTURE_FILE_BASE + c, 16, 16, px.data());
        AddModel(sink, CHAR_MODEL_FILE_BASE + c, MwCharacterModel(CharacterDesc(CHAR_TEXTURE_FILE_BASE + c)));
    }
    for (uint32_t i = 0; i < CHAR_SOUND_FILES; ++i)
        AddBytes(sink, CHAR_SOUND_FILE_BASE + i, mp3write::ToneStream(SOUND_FRAMES, 40 + i));
}

// --- Fixed textures ----------------------------------------------------------------

// The health bar: four bands of 32 rows, each used from its row 2 to 30 and
// its column 2 to 254: a plain frame, the highlighted frame (both white
// inside, multiplying the bar), the fill (white, taking the allegiance
// colour) and the empty part.
void AddHealthBar(const Sink &sink) {
    const uint32_t w = 256, h = 128;
    std::vector<uint32_t> px(w * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t band = y / 32, row = y % 32;
            if (row < 2 || row >= 30 || x < 2 || x >= 254)
                continue;
            const bool edge = row < 4 || row >= 28 || x < 4 || x >= 252;
            uint32_t c = 0xFFFFFFFF;
            if (band == 0)
                c = edge ? 0xFF202020 : 0xFFFFFFFF;
            else if (band == 1)
                c = edge ? 0xFFFFD040 : 0xFFFFFFFF;
            else if (band == 2) {
                const uint32_t v = 255 - (row - 2) * 3;
                c = 0xFF000000u | v << 16 | v << 8 | v;
            } else
                c = 0xFF404040;
            px[y * w + x] = c;
        }
    AddImage(sink, AGENT_VIEW_TEXTURE_FILES[0], w, h, px.data());
}

// The pointer: a triangle whose tip is the top row (the quad's lower end),
// white on the right half (its colour) and white with a dark outline on the
// left half (its frame).
void AddPointer(const Sink &sink) {
    const uint32_t w = 64, h = 32;
    std::vector<uint32_t> px(w * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float half = 1 + 13.0f * (float)y / (float)(h - 1);
            const float d = std::fabs((float)(x % 32) - 15.5f);
            if (d > half)
                continue;
            const bool edge = d > half - 2 || y >= h - 2;
            px[y * w + x] = x >= 32 || !edge ? 0xFFFFFFFF : 0xFF202020;
        }
    AddImage(sink, AGENT_VIEW_TEXTURE_FILES[1], w, h, px.data());
}

// Rings: white, 5 texels wide at the picture's rim; the dashed one in 16
// dashes.
void AddRings(const Sink &sink) {
    const uint32_t n = 64;
    for (const bool dashed : {false, true}) {
        std::vector<uint32_t> px(n * n, 0);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const float dx = (float)x - 31.5f, dy = (float)y - 31.5f, r = std::sqrt(dx * dx + dy * dy);
                const float a = std::atan2(dy, dx) + PI;
                if (r < 26 || r > 31.5f || (dashed && (int)(a / (2 * PI) * 32) % 2))
                    continue;
                px[y * n + x] = 0xFFFFFFFF;
            }
        AddImage(sink, AGENT_VIEW_TEXTURE_FILES[dashed ? 3 : 2], n, n, px.data());
    }
}

// The blob shadow: like the silhouettes the shadows draw, bright where the
// shadow falls; densest in the middle, clear at the rim.
void AddBlob(const Sink &sink) {
    const uint32_t n = 64;
    std::vector<uint32_t> px(n * n, 0);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float dx = ((float)x - 31.5f) / 32, dy = ((float)y - 31.5f) / 32, r2 = dx * dx + dy * dy;
            const uint32_t a = r2 < 1 ? (uint32_t)(200 * (1 - r2)) : 0;
            px[y * n + x] = a << 24 | a << 16 | a << 8 | a;
        }
    AddImage(sink, AGENT_VIEW_TEXTURE_FILES[4], n, n, px.data());
}

// Footprints: four columns (two prints of each foot) in two rows (by the
// ground), a sole and a heel in each cell. The plain sheet multiplies the
// ground by twice its colour (mid grey leaves it as it is, the prints darken
// it, less on the second row's ground); the bump sheet holds the prints'
// slopes as normals (hollows: the rims lean inwards) and their outline as
// alpha.
void AddFootprints(const Sink &sink) {
    const uint32_t w = 64, h = 64;
    for (const uint32_t fileId : {AGENT_VIEW_TEXTURE_FILES[5], AGENT_VIEW_TEXTURE_FILES[6]}) {
        const bool bump = fileId == AGENT_VIEW_TEXTURE_FILES[5];
        std::vector<uint32_t> px(w * h, bump ? 0u : 0xFF808080u);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t column = x / 16, row = y / 32;
                const float cx = (float)(x % 16) - 7.5f + (column & 1 ? 1.0f : -1.0f), cy = (float)(y % 32);
                const float sole = (cx / 5) * (cx / 5) + ((cy - 11) / 9) * ((cy - 11) / 9);
                const float heel = (cx / 4) * (cx / 4) + ((cy - 25) / 4) * ((cy - 25) / 4);
                if (sole > 1 && heel > 1)
                    continue;
                if (!bump) {
                    px[y * w + x] = row ? 0xFF64503Cu : 0xFF503C2Cu;
                    continue;
                }
                const float dx = sole <= 1 ? cx / 5 : cx / 4, dy = sole <= 1 ? (cy - 11) / 9 : (cy - 25) / 4;
                const float nx = -dx * 0.8f, ny = -dy * 0.8f;
                const float nz = std::sqrt(std::max(1 - nx * nx - ny * ny, 0.0f));
                const auto byte = [](float v) { return (uint32_t)((v * 0.5f + 0.5f) * 255.0f + 0.5f); };
                px[y * w + x] = 0xE0000000u | byte(nx) << 16 | byte(ny) << 8 | byte(nz);
            }
        AddImage(sink, fileId, w, h, px.data());
    }
}

// The interface's stand-in picture: a magenta and black check; its mask
// lets all of it through.
void AddUiStandins(const Sink &sink) {
    const uint32_t n = 64;
    std::vector<uint32_t> px(n * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            px[y * n + x] = (x / 8 + y / 8) % 2 ? 0xFFFF00FF : 0xFF000000;
    AddImage(sink, AGENT_VIEW_TEXTURE_FILES[7], n, n, px.data());
    std::vector<uint32_t> mask(n * n, 0xFFFFFFFF);
    AddImage(sink, AGENT_VIEW_TEXTURE_FILES[8], n, n, mask.data());
}

void AddCube(const Sink &sink) {
    const uint32_t faces[6] = {0xFF8090A0, 0xFF708090, 0xFFA0B0C0, 0xFF404850, 0xFF9098A0, 0xFF788088};
    AddBytes(sink, AGENT_VIEW_CUBE_FILE, MapwDdsCube(8, faces));
}

// --- Placeholder models ------------------------------------------------------------

bool Among(uint32_t id, std::initializer_list<uint32_t> ids) {
    for (uint32_t i : ids)
        if (i == id)
            return true;
    return false;
}

void AddPlaceholder(const Sink &sink, uint32_t fileId, uint32_t textureId) {
    if (Among(fileId, {193187, 193192, 193193, 193194})) {
        MwCharacterDesc d;
        d.radius = CHAR_RADIUS;
        d.height = CHAR_HEIGHT;
        d.texture = ArchiveName(textureId);
        d.sequences = {{0, 1, 0, 0, {}}, {AGENT_VIEW_DANCE_SEQUENCE, 2, 4, 4, {}}};
        AddModel(sink, fileId, MwCharacterModel(d));
        return;
    }
    Mesh mesh({textureId});
    mesh.Model().skeleton.sequences[0].id = 0;
    mesh.Begin(0);
    if (Among(fileId, {9097, 23098, 43043, 42631, 74047, 74046, 143790, 9167, 51367, 74041, 153614})) {
        // On the ground, a little above it.
        mesh.Disc({0, 0, -0.5f}, fileId == 9097 ? 12.0f : 18.0f, 16, 32);
        if (Among(fileId, {42631, 74046, 143790})) {
            // A wake plays one of its own sequences by its character's gait.
            for (uint32_t id : {AGENT_VIEW_WAKE_MOVING, AGENT_VIEW_WAKE_STANDING}) {
                MwSequence sequence;
                sequence.id = id;
                sequence.start = 0;
                sequence.end = 50000;
                mesh.Model().skeleton.sequences.push_back(sequence);
            }
        }
    } else if (Among(fileId, {254690, 254695, 254696, 254697})) {
        // A flag: a pole with a cloth at its top.
        mesh.Box({0, 0, 0}, 0.6f, 0.6f, 60, 0, 8);
        mesh.Box({8, 0, -44}, 8, 0.3f, 14, 0, 8);
    } else if (Among(fileId, {8502, 272500, 272495, 369360, 369359, 369356, 14392, 158394, 175885, 230701, 153621,
                              153624, 153627, 153630, 153633, 153636, 164529, 265607, 265608, 144781, 144782, 144779,
                              144776, 175338, 175337, 175343, 275022, 275021, 144780})) {
        // Held: a stick rising from the hand, a weapon look thicker.
        const bool look = Among(fileId, {369360, 369359, 369356, 14392, 158394, 175885, 230701, 153621, 153624,
                                         153627, 153630, 153633, 153636, 164529, 265607, 265608});
        mesh.Box({0, 0, 0}, look ? 2.0f : 1.0f, look ? 2.0f : 1.0f, look ? 30.0f : 24.0f, 0, 8);
        if (Among(fileId, {158394, 175885, 230701, 153624, 153627, 265607}))
            mesh.Model().skeleton.attachPoint = MW_POINT_LEFT_HAND;
        else if (fileId == 369356)
            mesh.Model().skeleton.attachPoint = MW_POINT_ITEM_LINK_3;
        else if (look || fileId == 272500 || fileId == 272495)
            mesh.Model().skeleton.attachPoint = MW_POINT_RIGHT_HAND;
    } else {
        // An effect or a marker: a gem at the middle of a character (a
        // level effect larger), a marker over its head (the mission marker
        // hangs on the face's point, and rises above the other markers).
        const bool level = Among(fileId, {143808, 143811, 151825, 157995, 345363, 344776, 344787, 344798, 344801, 344804,
                                          344807, 344810, 344813, 344816, 344819, 344822, 344825, 352171, 352174});
        const bool onPoint = Among(fileId, {14930, 195371, 202001, 202002, 202003});
        const float z = fileId == 14930 ? -28.0f : onPoint ? -8.0f : fileId == 201001 ? 0.0f : -35.0f;
        mesh.Gem({0, 0, z}, level || fileId == 201001 ? 10.0f : 6.0f,
                 level || fileId == 201001 ? 14.0f : 8.0f);
        if (fileId == 195371 || Among(fileId, {202001, 202002, 202003}))
            mesh.Model().skeleton.attachPoint = MW_POINT_MARKER;
        else if (fileId == 14930)
            mesh.Model().skeleton.attachPoint = MW_POINT_HEAD;
        else if (fileId == 201001)
            mesh.Model().skeleton.attachPoint = MW_POINT_HEAD;
        if (fileId == 84584)
            mesh.ActionPoint(MW_POINT_ITEM_HANG, {0, 0, -20});
    }
    mesh.Store(sink, fileId);
}

void AddProjectiles(const Sink &sink) {
    AddSolid(sink, PROJECTILE_TEXTURE_FILE, 0xFFE0C040);
    for (uint32_t fileId : PROJECTILE_MODEL_FILES) {
        Mesh mesh({PROJECTILE_TEXTURE_FILE});
        mesh.Model().skeleton.sequences[0].id = 0;
        mesh.Begin(0);
        mesh.Box({0, 0, 1.5f}, 1.5f, 16, 3, 0, 8);
        mesh.ActionPoint(MW_POINT_STREAK, {0, -16, -8});
        mesh.ActionPoint(MW_POINT_STREAK, {0, -16, 8});
        mesh.Store(sink, fileId);
    }
    const uint32_t w = 8, h = 32;
    std::vector<uint32_t> px(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            px[y * w + x] = (y < 3 || y > 28 ? 0x40000000u : 0xFF000000u) | 0xFFFFFF;
    for (uint32_t fileId : STREAK_TEXTURE_FILES)
        AddImage(sink, fileId, w, h, px.data());
}

} // namespace

void AddAgentViews(const Sink &sink) {
    AddCharacters(sink);
    AddHealthBar(sink);
    AddPointer(sink);
    AddRings(sink);
    AddBlob(sink);
    AddFootprints(sink);
    AddUiStandins(sink);
    AddCube(sink);
    AddProjectiles(sink);
    uint32_t n = 0;
    for (uint32_t fileId : AGENT_VIEW_MODEL_FILES) {
        const uint32_t textureId = PLACEHOLDER_TEXTURE_FILE_BASE + n++;
        AddSolid(sink, textureId, ColourOf(fileId));
        AddPlaceholder(sink, fileId, textureId);
    }
    uint32_t seed = 50;
    for (uint32_t fileId : AGENT_VIEW_SOUND_FILES)
        AddBytes(sink, fileId, mp3write::ToneStream(SOUND_FRAMES, seed++));
}

} // namespace assetpack
