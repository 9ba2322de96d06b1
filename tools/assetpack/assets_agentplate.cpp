// The asset pack's files for the agents' plates (see assetpack.h): the
// profession abbreviations and the texts that join them with the level, the
// condition dots' art and the combo icons' art.
#include "tools/assetpack/assetpack.h"

#include <cstdint>

#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {
namespace {

struct PlateText {
    uint32_t id;
    const char *text;
};

const PlateText PLATE_TEXTS[] = {
    // The level alone, one profession and the level, two and the level.
    {705, "%num1%"},
    {825, "%str1%%num1%"},
    {826, "%str1%/%str2%%num1%"},
    // The professions' abbreviations, from "no profession" to the Wanderer.
    {2049, "X"},
    {2050, "Wd"},
    {2051, "Ar"},
    {2052, "He"},
    {2053, "Dr"},
    {2054, "Hx"},
    {2055, "Sc"},
    {2056, "Tr"},
    {2057, "Sb"},
    {31553, "Hd"},
    {31554, "Wa"},
};

constexpr uint32_t DOT_ART_FILE_ID = 143004;
constexpr uint32_t COMBO_ART_FILE_ID = 164481;

// Four 16 x 16 dots on a 32 x 32 sheet, row by row: a ringed disc in each
// condition's colour.
void DotArt(const Sink &sink) {
    Picture art(32, 32, 0);
    const uint32_t colours[4] = {0xFFD03030, 0xFF40B040, 0xFF9050D0, 0xFFB0B0B0};
    for (int n = 0; n < 4; ++n) {
        const float cx = (float)(n % 2) * 16 + 8, cy = (float)(n / 2) * 16 + 8;
        art.Disc(cx, cy, 6.5f, 0xFF101010);
        art.Disc(cx, cy, 5.0f, colours[n]);
    }
    art.Store(sink, DOT_ART_FILE_ID);
}

// Three 16 x 16 combo icons on a 32 x 32 sheet: one, two and three gold
// bars for the three combo states.
void ComboArt(const Sink &sink) {
    Picture art(32, 32, 0);
    for (int n = 0; n < 3; ++n) {
        const int x = (n % 2) * 16, y = (n / 2) * 16;
        art.Fill(x + 1, y + 1, x + 15, y + 15, 0xC0202020);
        for (int bar = 0; bar <= n; ++bar)
            art.Fill(x + 3 + bar * 4, y + 3, x + 5 + bar * 4, y + 13, 0xFFE8C040);
    }
    art.Store(sink, COMBO_ART_FILE_ID);
}

} // namespace

void AddAgentPlates(const Sink &sink) {
    for (const PlateText &t : PLATE_TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
    DotArt(sink);
    ComboArt(sink);
}

} // namespace assetpack
