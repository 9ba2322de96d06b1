// The game view's files: the titles of the heads-up display's frames, the
// names the player sees when placing them, and the sky of the demo's map.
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

} // namespace

void AddGameView(const Sink &sink) {
    for (const HudTitle &t : TITLES)
        sink.addText(sink.ctx, 0, t.id, t.text);
    AddDemoSky(sink);
}

} // namespace assetpack
