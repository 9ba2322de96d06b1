// The peer's notices of the heads-up display (see peer_world.h): a hint
// with a text of the game's own (122), a person's speech with its name and a
// text of the game's own (159), and a map's unlock (154).
#include <cstdlib>
#include <iomanip>
#include <istream>
#include <string>
#include <vector>

#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"

namespace {

// Words of a coded text: the base its digits are written in, the first
// digit's word and the bit on every digit but the last.
constexpr u32 CODED_BASE = 0x7F00, CODED_DIGIT = 0x100, CODED_MORE = 0x8000;
// The server's fields: a map's unlock is a 16-bit map id.
constexpr u32 MAP_MAX = 0xFFFF;

bool ReadNumber(std::istream &words, u32 *value) {
    std::string text;
    if (!(words >> text))
        return false;
    char *end = nullptr;
    const unsigned long long number = strtoull(text.c_str(), &end, 0);
    *value = (u32)number;
    return !*end && number <= 0xFFFFFFFFull && text[0] != '-';
}

// The coded text of the game's text `id`: its digits, most significant
// first.
std::u16string CodedId(u32 id) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), (char16_t)(CODED_DIGIT + id % CODED_BASE));
        id /= CODED_BASE;
    } while (id);
    for (size_t i = 0; i + 1 < digits.size(); ++i)
        digits[i] = (char16_t)(digits[i] | CODED_MORE);
    return digits;
}

} // namespace

int PeerWorldNoticeSetting(const std::string &key, std::istream &words, PeerWorldScenario *world) {
    PeerWorldLine line;
    line.kind = PeerWorldLine::SEND;
    std::string rest;
    if (key == "world-hint") {
        u32 id, text, seconds, picture = 0, kind = 0;
        if (!ReadNumber(words, &id) || !ReadNumber(words, &text) || !ReadNumber(words, &seconds))
            return -1;
        if (ReadNumber(words, &picture))
            ReadNumber(words, &kind);
        if (!words.eof())
            return -1;
        line.words = {122, id, 0, seconds, picture, kind};
        line.texts = {CodedId(text)};
    } else if (key == "world-speech") {
        u32 agent, flag, text;
        std::string name;
        std::u16string name16;
        if (!ReadNumber(words, &agent) || !ReadNumber(words, &flag) || flag > 1 || !(words >> std::quoted(name)) ||
            !PeerWorldUtf16(name, &name16) || !ReadNumber(words, &text) || (words >> rest))
            return -1;
        line.words = {159, agent, 0, flag, 1};
        line.texts = {PeerWorldCodedLiteral(name16), CodedId(text)};
    } else if (key == "world-unlock-map") {
        u32 map;
        if (!ReadNumber(words, &map) || map > MAP_MAX || (words >> rest))
            return -1;
        line.words = {154, map, 1};
    } else {
        return 0;
    }
    world->lines.push_back(line);
    return 1;
}
