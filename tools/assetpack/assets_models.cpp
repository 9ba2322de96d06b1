// The asset pack's files for the interface's 3-D parts (see assetpack.h): the
// model effects table the interface's start loads (it holds no effects) and
// the nine models of the pregame's scene with their textures: a flagstone
// floor that carries the scene's centre, a ring of standing stones, a
// brazier on each side, hills around the floor in two levels of detail, a
// dusk sky, two gems beside the highlighted character and the plinth at the
// centre. The post-processing model is a plain square: the scene hands it
// the post-processing material only while one exists.
//
// Models are written in the compressed form the file servers deliver; the
// client converts each one on its first load, as it does a downloaded file.
// The world's up is -z; a character stands about 70 units tall.
#include "tools/assetpack/assetpack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/rtl/file.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assets_mesh.h"
#include "tools/assetpack/assets_models.h"
#include "tools/modelwrite/effectswrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "vx/ui/ui.h"

namespace assetpack {
namespace {

// The action point of the scene's centre and forward.
constexpr uint32_t ACTION_POINT_CENTRE = 36543;
// Their textures, 64 x 64 each.
enum : uint32_t {
    TEXTURE_FLAGSTONES = 301090,
    TEXTURE_STONE = 301091,
    TEXTURE_HILLS = 301092,
    TEXTURE_SKY = 301093,
    TEXTURE_GOLD = 301094,
    TEXTURE_PLINTH = 301095,
    TEXTURE_IRON = 301096,
    TEXTURE_FIRE = 301097,
};
constexpr uint32_t TEXTURE_SIDE = 64;

// A small fixed noise: the same pictures on every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

uint32_t Shade(uint32_t argb, float factor) {
    auto channel = [&](int shift) {
        const float v = (float)((argb >> shift) & 0xFF) * factor;
        return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
    };
    return (argb & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
    auto channel = [&](int shift) {
        const float x = (float)((a >> shift) & 0xFF), y = (float)((b >> shift) & 0xFF);
        return (uint32_t)(x + (y - x) * t + 0.5f) << shift;
    };
    return channel(24) | channel(16) | channel(8) | channel(0);
}

void AddTextures(const Sink &sink) {
    const uint32_t n = TEXTURE_SIDE;
    std::vector<uint32_t> px(n * n);
    auto store = [&](uint32_t fileId) { AddImage(sink, fileId, n, n, px.data()); };
    // Flagstones: four stones a side in two rows offset by half a stone,
    // each its own shade, with dark joints.
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t row = y / 16, sx = (x + (row & 1) * 8) % n, stone = sx / 16;
            const bool joint = y % 16 == 0 || sx % 16 == 0;
            const float tone = 0.82f + 0.18f * (float)(Hash(stone, row, 1) % 100) / 100.0f;
            const float grain = 0.94f + 0.06f * (float)(Hash(x, y, 2) % 100) / 100.0f;
            px[y * n + x] = joint ? 0xFF2E2A26 : Shade(0xFF8A8276, tone * grain);
        }
    store(TEXTURE_FLAGSTONES);
    // Weathered stone: grey with lichen spots.
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t h = Hash(x / 2, y / 2, 3) % 100;
            px[y * n + x] = h < 6 ? 0xFF5E6A44 : Shade(0xFF7C7A74, 0.85f + 0.15f * (float)(Hash(x, y, 4) % 100) / 100.0f);
        }
    store(TEXTURE_STONE);
    // Hills: dark green turning blue-grey towards their crests (v = 0 at the
    // crest).
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float t = (float)y / (float)(n - 1);
            px[y * n + x] = Shade(Mix(0xFF3A4A5A, 0xFF2A3A26, t), 0.92f + 0.08f * (float)(Hash(x, y, 5) % 100) / 100.0f);
        }
    store(TEXTURE_HILLS);
    // Dusk sky: deep blue overhead (v = 0) to a warm glow at the horizon.
    for (uint32_t y = 0; y < n; ++y) {
        const float t = (float)y / (float)(n - 1);
        const uint32_t c = t < 0.6f ? Mix(0xFF101A3A, 0xFF3A3A6A, t / 0.6f) : Mix(0xFF3A3A6A, 0xFFC87850, (t - 0.6f) / 0.4f);
        for (uint32_t x = 0; x < n; ++x)
            px[y * n + x] = c;
    }
    store(TEXTURE_SKY);
    // The highlight's gold: bright around a gem's middle (v = 0.5), darker
    // at its points.
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float t = std::fabs((float)y / (float)(n - 1) - 0.5f) * 2;
            px[y * n + x] = Mix(0xFFFFE07A, 0xFF8A6420, t);
        }
    store(TEXTURE_GOLD);
    // The plinth: dressed dark stone with a pale border.
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const bool border = x < 4 || y < 4 || x >= n - 4 || y >= n - 4;
            px[y * n + x] = border ? 0xFFB0A890 : Shade(0xFF4A4640, 0.9f + 0.1f * (float)(Hash(x, y, 6) % 100) / 100.0f);
        }
    store(TEXTURE_PLINTH);
    // Black iron and the fire's flames.
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            px[y * n + x] = Shade(0xFF3A3634, 0.8f + 0.2f * (float)(Hash(x, y, 7) % 100) / 100.0f);
    store(TEXTURE_IRON);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float t = (float)y / (float)(n - 1);
            px[y * n + x] = Mix(0xFFFFE080, 0xFFD04010, t * (0.8f + 0.2f * (float)(Hash(x, y, 8) % 100) / 100.0f));
        }
    store(TEXTURE_FIRE);
}

void AddSceneModels(const Sink &sink) {
    {
        Mesh floor({TEXTURE_FLAGSTONES});
        floor.Begin(0);
        floor.Disc({0, 0, 0}, 1450, 64, 48);
        floor.ActionPoint(ACTION_POINT_CENTRE, {0, 0, 0});
        floor.Store(sink, SCENE_FLOOR);
    }
    {
        Mesh stones({TEXTURE_STONE});
        stones.Begin(0);
        for (uint32_t i = 0; i < 9; ++i) {
            const float a = 2 * PI * ((float)i + 0.5f) / 9;
            const float height = 95 + (float)(Hash(i, 0, 9) % 40);
            stones.Box({230 * std::cos(a), 230 * std::sin(a), 0}, 9, 15, height, a, 40);
        }
        stones.Store(sink, SCENE_STONES);
    }
    {
        Mesh braziers({TEXTURE_IRON, TEXTURE_FIRE});
        for (const float side : {-1.0f, 1.0f}) {
            braziers.Begin(0);
            braziers.Box({side * 80, -60, 0}, 3, 3, 40, 0, 20);
            braziers.Box({side * 80, -60, -40}, 10, 10, 6, PI / 4, 20);
            braziers.Begin(1);
            braziers.Box({side * 80, -60, -46}, 6, 6, 10, 0, 16);
        }
        braziers.Store(sink, SCENE_BRAZIERS);
    }
    for (const auto &[fileId, segments] : {std::pair{SCENE_HILLS_HIGH, 96u}, std::pair{SCENE_HILLS_LOW, 32u}}) {
        Mesh hills({TEXTURE_HILLS});
        hills.Begin(0);
        hills.Band(1400, segments, 120, 420);
        hills.Store(sink, fileId);
    }
    {
        Mesh sky({TEXTURE_SKY});
        sky.Begin(0);
        sky.Dome(20000, 24, 8);
        sky.Store(sink, SCENE_SKY);
    }
    {
        // Two gold gems floating on either side of the highlighted character.
        Mesh gems({TEXTURE_GOLD});
        gems.Begin(0);
        gems.Gem({-22, 0, 0}, 4, 6);
        gems.Gem({22, 0, 0}, 4, 6);
        gems.Store(sink, SCENE_HIGHLIGHT);
    }
    {
        Mesh plinth({TEXTURE_PLINTH});
        plinth.Begin(0);
        plinth.Box({0, 0, 0}, 30, 30, 2, 0, 60);
        plinth.Store(sink, SCENE_PLINTH);
    }
    {
        Mesh post({TEXTURE_SKY});
        post.Begin(0);
        const MwVec3 facing = {0, 1, 0};
        post.Quad(post.Vertex({-1, 0, -1}, facing, 0, 0), post.Vertex({1, 0, -1}, facing, 1, 0),
                  post.Vertex({1, 0, 1}, facing, 1, 1), post.Vertex({-1, 0, 1}, facing, 0, 1));
        post.Store(sink, SCENE_POST);
    }
}

// The model effects the client asks for: the status effects', the
// character models' own and the tint leave a model's colours as they are
// (a layer modulating with white); the highlight brightens it a little and
// the flash of a blow taken much more (a grey or near-white layer added).
// A model wears up to four effects at once under one key, their ids in
// ascending order from the high byte down: the table holds every such
// combination, with the layers of its members in that order. The file op
// codes: 6 modulates, 8 adds.
constexpr uint32_t EFFECT_OP_MODULATE = 6;
constexpr uint32_t EFFECT_OP_ADD = 8;
constexpr uint32_t EFFECTS_PER_MODEL = 4;
EwEffects ModelEffects() {
    EwEffects table;
    table.colors = {0xFFFFFFFF, 0xFF404040, 0xFFC0C0C0};
    struct Row {
        uint32_t id, op, colour;
    };
    const Row rows[] = {
        {3, EFFECT_OP_MODULATE, 0},  // status effects
        {4, EFFECT_OP_MODULATE, 0},  // the character model's own
        {5, EFFECT_OP_ADD, 1},       // the highlight under the mouse
        {8, EFFECT_OP_ADD, 2},       // the flash of a blow taken
        {10, EFFECT_OP_MODULATE, 0}, // the tint
    };
    constexpr uint32_t count = sizeof(rows) / sizeof(rows[0]);
    for (uint32_t set = 1; set < (1u << count); ++set) {
        uint32_t members = 0;
        EwEffect effect;
        for (uint32_t i = 0; i < count; ++i) {
            if (!(set & (1u << i)))
                continue;
            ++members;
            effect.key = effect.key << 8 | rows[i].id;
            effect.layers.push_back({rows[i].op, 0, rows[i].colour, 0x1, 0});
        }
        if (members <= EFFECTS_PER_MODEL)
            table.effects.push_back(effect);
    }
    std::sort(table.effects.begin(), table.effects.end(),
              [](const EwEffect &a, const EwEffect &b) { return a.key < b.key; });
    return table;
}

} // namespace

void AddModels(const Sink &sink) {
    const std::vector<uint8_t> effects = EwWrite(ModelEffects());
    sink.add(sink.ctx, UI_FILE_MODEL_EFFECTS, effects.data(), (uint32_t)effects.size());
    AddTextures(sink);
    AddSceneModels(sink);
}

} // namespace assetpack
