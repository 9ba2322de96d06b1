// The game view's files: the titles of the heads-up display's frames, the
// names the player sees when placing them, the sky of the demo's map and
// the status bars' and target frame's small art.
#include <cstdint>

#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {

namespace {

struct HudTitle {
    uint32_t id;
    const char *text;
};

const HudTitle TITLES[] = {
    {731, "Conversation"},
    {732, "Second Conversation"},
    {733, "Announcements"},
    {734, "Carried Bundle"},
    {735, "Compass"},
    {736, "District"},
    {737, "Effects"},
    {738, "Energy"},
    {739, "Level Progress"},
    {740, "Health"},
    {741, "Hints"},
    {742, "Mission Progress"},
    {743, "Observer Controls"},
    {744, "Observed Parties"},
    {745, "Skill Bar"},
    {746, "Skill Monitor"},
    {747, "Skill Warm-up"},
    {748, "Upkeep"},
    {749, "Menu Bar"},
    {750, "Target"},
    {752, "Weapon Sets"},
    {845, "Chat"},
    {39368, "Trade"},
    {51742, "Damage Monitor"},
    {51771, "Notices"},
    {57883, "Downloads"},
    {59866, "Mission Status"},
    {78872, "Clock"},
};

uint32_t SkyMix(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        const float x = (float)(a >> shift & 0xFF), y = (float)(b >> shift & 0xFF);
        out |= (uint32_t)(x + (y - x) * t + 0.5f) << shift;
    }
    return out;
}

// The demo map's sky: a clear blue overhead paling into a haze where it
// meets the ground.
void AddDemoSky(const Sink &sink) {
    Picture sky(8, 64);
    for (uint32_t y = 0; y < sky.h; ++y) {
        const float t = (float)y / (float)(sky.h - 1);
        const uint32_t c = t < 0.7f ? SkyMix(0xFF2E5FA8, 0xFF6F9DD2, t / 0.7f) : SkyMix(0xFF6F9DD2, 0xFFC9DCEA, (t - 0.7f) / 0.3f);
        sky.Fill(0, (int)y, (int)sky.w, (int)y + 1, c);
    }
    sky.Store(sink, DEMO_SKY_FILE_ID);
}

// The target frame's button that drops the target: three 16 x 16 looks
// (plain, lit, pressed) of a small box with a cross.
constexpr uint32_t TARGET_CLEAR_FILE = 293019;
// The party member's flag beside a status bar: four 32 x 32 looks, the
// second a raised pennant.
constexpr uint32_t PARTY_FLAG_FILE = 301080;

void AddStatusArt(const Sink &sink) {
    Picture clear(64, 16);
    const uint32_t fills[3] = {0xFF383C48, 0xFF586070, 0xFF202430};
    for (int i = 0; i < 3; ++i) {
        const int x = 16 * i;
        clear.Fill(x + 1, 1, x + 15, 15, fills[i]);
        clear.Box(x + 1, 1, x + 15, 15, 1, 0xFFB09860);
        for (int d = 4; d < 12; ++d) {
            clear.Set(x + d, d, 0xFFF0E8D0);
            clear.Set(x + 15 - d, d, 0xFFF0E8D0);
        }
    }
    clear.Store(sink, TARGET_CLEAR_FILE);
    Picture flags(128, 32);
    for (int i = 0; i < 4; ++i) {
        const int x = 32 * i;
        flags.Fill(x + 8, 4, x + 10, 28, 0xFFC0C0C0);
        flags.Fill(x + 10, 4, x + 26, 14, i == 1 ? 0xFF40C040 : 0xFF808080);
    }
    flags.Store(sink, PARTY_FLAG_FILE);
}

} // namespace

void AddGameView(const Sink &sink) {
    for (const HudTitle &t : TITLES)
        sink.addText(sink.ctx, 0, t.id, t.text);
    AddDemoSky(sink);
    AddStatusArt(sink);
}

} // namespace assetpack
