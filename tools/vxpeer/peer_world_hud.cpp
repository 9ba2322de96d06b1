// The world lines of the mission HUD (see peer_world.h): a mission meter,
// a weapon set's items, experience gained and a bundle in a character's
// hands, each as the game server's messages.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <string>

#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"

namespace peer_world_hud {

// The meter's colours: a blue fill in a light border.
constexpr u32 METER_FILL = 0xFF3080E0, METER_BORDER = 0xFFE0E0E0;
// Meter ids the mission client holds.
constexpr u32 METERS = 32;
constexpr u32 EQUIP_SETS = 4;
// An item the hands carry (item type 6, made by 357 with its name), and
// the hands' equipment prop.
constexpr u32 ITEM_TYPE_CARRIED = 6, PROP_HANDS = 0;
// The first item id the bundle lines may make, above the world-items line's.
constexpr u32 ITEM_ID_LIMIT = 1u << 20;

bool ReadNumber(std::istream &words, u32 *value) {
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    const unsigned long long number = strtoull(text.c_str(), &end, 0);
    *value = (u32)number;
    return !*end && number <= 0xFFFFFFFFull && text[0] != '-';
}

bool ReadFloat(std::istream &words, float *value) {
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    *value = strtof(text.c_str(), &end);
    return !*end && std::isfinite(*value);
}

u32 Bits(float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

bool AtEnd(std::istream &words) {
    std::string rest;
    return !(words >> rest);
}

} // namespace peer_world_hud

int PeerWorldHudSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    using namespace peer_world_hud;
    PeerWorldLine line;
    line.kind = PeerWorldLine::SEND;
    if (key == "world-progress") {
        u32 id;
        float fraction, rate;
        if (!ReadNumber(words, &id) || id >= METERS || !ReadFloat(words, &fraction) || fraction < 0 ||
            fraction > 1 || !ReadFloat(words, &rate))
            return -1;
        std::string name;
        std::getline(words >> std::ws, name);
        if (name.empty())
            name = "Progress";
        line.words = {422, id, 0, 1, 0, METER_FILL, METER_BORDER, Bits(rate), Bits(fraction)};
        line.texts = {PeerWorldCodedLiteral(std::u16string(name.begin(), name.end())), u""};
    } else if (key == "world-weapon-set") {
        u32 set, first, second;
        if (!ReadNumber(words, &set) || set >= EQUIP_SETS || !ReadNumber(words, &first) ||
            !ReadNumber(words, &second) || !AtEnd(words))
            return -1;
        line.words = {330, PEER_WORLD_ITEMS_INVENTORY, set, first, second};
    } else if (key == "world-experience") {
        u32 gained;
        if (!ReadNumber(words, &gained) || !gained || !AtEnd(words))
            return -1;
        line.words = {239, 0, gained};
    } else if (key == "world-bundle") {
        u32 agent, item;
        if (!ReadNumber(words, &agent) || !agent || !ReadNumber(words, &item) || item >= ITEM_ID_LIMIT ||
            !AtEnd(words))
            return -1;
        if (item) {
            PeerWorldLine made;
            made.kind = PeerWorldLine::SEND;
            made.words = {357, item, 0, ITEM_TYPE_CARRIED, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
            made.texts = {PeerWorldCodedLiteral(u"Bundle")};
            world->lines.push_back(made);
        }
        line.words = {111, agent, PROP_HANDS, item};
    } else {
        return 0;
    }
    world->lines.push_back(line);
    return 1;
}
