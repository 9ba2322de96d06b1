// The game view's files: the titles of the heads-up display's frames, the
// names the player sees when placing them.
#include <cstdint>

#include "tools/assetpack/assetpack.h"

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

} // namespace

void AddGameView(const Sink &sink) {
    for (const HudTitle &t : TITLES)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
