// The asset pack's files for one area of the interface (see assetpack.h):
// the pregame and the character type page: the two character type cards'
// pictures, the cards' face and border art, the page's form and texts.
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgtga.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {
namespace {


void Store(const Sink &sink, uint32_t fileId, const Picture &c) {
    void *bits[1] = {(void *)c.px.data()};
    CArray<u8> file;
    if (ImgTgaWrite(bits, nullptr, GR_FORMAT_ARGB8888, ImgDims{c.w, c.h}, 1, &file))
        sink.add(sink.ctx, fileId, file.m_data, file.Count());
}

// A card picture: a sky over a ground, with a figure. Role-playing: a
// figure with a staff under a warm sky; PvP: two crossed blades under a red
// sky.
void AddCardPictures(const Sink &sink) {
    {
        Picture c(128, 128, 0xFF3A5F8A);
        c.Fill(0, 84, 128, 128, 0xFF4E6B34);
        c.Disc(96, 30, 12, 0xFFF0D890);
        c.Disc(60, 46, 9, 0xFFE0C0A0);
        c.Fill(52, 56, 68, 96, 0xFF6A4A9A);
        c.Fill(74, 36, 78, 100, 0xFF8A6A3A);
        Store(sink, 164471, c);
    }
    {
        Picture c(128, 128, 0xFF7A2A2A);
        c.Fill(0, 88, 128, 128, 0xFF3A3030);
        for (int i = 0; i < 70; ++i) {
            c.Fill(29 + i, 24 + i, 33 + i, 28 + i, 0xFFD8D8E0);
            c.Fill(95 - i, 24 + i, 99 - i, 28 + i, 0xFFD8D8E0);
        }
        c.Fill(24, 86, 44, 92, 0xFFC0A040);
        c.Fill(84, 86, 104, 92, 0xFFC0A040);
        Store(sink, 164473, c);
    }
}

// The card face: a dark slate with a gold rim; the border light: a bright
// band along the texture's middle, fading to its edges.
void AddCardArt(const Sink &sink) {
    {
        Picture c(64, 64, 0xFF202838);
        c.Fill(0, 0, 64, 3, 0xFFC8B890);
        c.Fill(0, 61, 64, 64, 0xFFC8B890);
        c.Fill(0, 0, 3, 64, 0xFFC8B890);
        c.Fill(61, 0, 64, 64, 0xFFC8B890);
        Store(sink, 164307, c);
    }
    {
        Picture c(64, 16, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) {
                const float across = 1 - std::fabs(y + 0.5f - 8) / 8;
                const float along = 0.5f + 0.5f * std::cos((x + 0.5f) / 64 * 6.2831853f);
                const uint32_t a = (uint32_t)(255 * across * (0.35f + 0.65f * along));
                c.Set(x, y, a << 24 | 0xF0D070);
            }
        Store(sink, 164397, c);
    }
}

// The character cards' region pictures: a sky over a ground with a hill,
// each region in colours of its own; and the empty slot's card: a dark
// slate with a pale plus.
void AddRegionPictures(const Sink &sink) {
    static const uint32_t REGION_FILES[] = {164400, 164402, 164404, 164406, 164408, 164410, 164412, 164414,
                                            164416, 164418, 164420, 164422, 256670, 256672, 256674, 256676,
                                            256678, 283980, 283982, 283984, 283986, 293931};
    for (uint32_t i = 0; i < sizeof(REGION_FILES) / sizeof(REGION_FILES[0]); ++i) {
        const uint32_t sky = 0xFF000000 | ((0x40 + i * 7) & 0xFF) << 16 | ((0x60 + i * 5) & 0xFF) << 8 | 0xA0;
        const uint32_t ground = 0xFF000000 | ((0x30 + i * 11) & 0xFF) << 16 | ((0x70 + i * 3) & 0xFF) << 8 | 0x30;
        Picture c(128, 128, sky);
        c.Disc(64 + (float)(i % 5) * 10 - 20, 150, 70, ground);
        c.Fill(0, 100, 128, 128, ground);
        Store(sink, REGION_FILES[i], c);
    }
    Picture empty(128, 128, 0xFF1C2230);
    empty.Fill(60, 40, 68, 88, 0xFF8890A0);
    empty.Fill(40, 60, 88, 68, 0xFF8890A0);
    Store(sink, 164398, empty);
}

struct Text {
    uint32_t id;
    const char *text;
};
const Text TEXTS[] = {
    {27, "Back"},
    {28, "Next"},
    {379, "Choose a Character Type"},
    {380, "Role-Playing"},
    {382, "PvP"},
    {384, "Your account has no role-playing chapter."},
    {85988, "Your account has no PvP chapter."},
    // The character select screen.
    {452, "Choose a Character"},
    {450, "Log Out"},
    {451, "Play"},
    {448, "Delete"},
    {449, "Account"},
    {87533, "Rename"},
    {41843, "%num2% of %num1% character slots used"},
    {33901, "Your order"},
    {33903, "By name"},
    {34767, "By type"},
    {36213, "Sort"},
    {71971, "Online"},
    {71968, "Away"},
    {71969, "Busy"},
    {71970, "Offline"},
};

} // namespace

void AddPregame(const Sink &sink) {
    AddCardPictures(sink);
    AddCardArt(sink);
    AddRegionPictures(sink);
    for (const Text &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
