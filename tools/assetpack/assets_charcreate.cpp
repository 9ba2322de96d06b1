// The asset pack's files for one area of the interface (see assetpack.h):
// character creation: the chapter, profession, sex and advertisement pictures,
// the state bar's art, the camera help picture, the download indicator's
// slot icons, the creation doll's backgrounds and cursor, and the pages'
// texts. The pages' forms are in the root forms file with the others.
#include "tools/assetpack/assetpack.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {
namespace {


uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// A landscape card: a sky over a ground with a hill and a sun, each card in
// colours of its own so that neighbours tell apart.
void Landscape(const Sink &sink, uint32_t fileId, uint32_t index) {
    const uint32_t sky = Rgb(0x30 + index * 23, 0x50 + index * 11, 0x90 + index * 7);
    const uint32_t ground = Rgb(0x40 + index * 17, 0x60 + index * 5, 0x30 + index * 13);
    Picture p(128, 128, sky);
    p.Disc(96 - (float)(index % 3) * 30, 28, 11, Rgb(0xF0, 0xD8, 0x90));
    p.Disc(40 + (float)(index % 4) * 16, 150, 64, ground);
    p.Fill(0, 104, 128, 128, ground);
    p.Store(sink, fileId);
}

// A profession card, tall and narrow as the profession row's cards stand:
// a figure on a plain, its robe in the profession's colour, and a tool
// beside it whose shape follows the profession.
void ProfessionCard(const Sink &sink, uint32_t fileId, uint32_t index) {
    const uint32_t robe = Rgb(0x50 + index * 37, 0x90 + index * 53, 0x40 + index * 71);
    Picture p(64, 256, Rgb(0x28, 0x30, 0x48));
    p.Fill(0, 192, 64, 256, Rgb(0x38, 0x48, 0x30));
    p.Disc(30, 70, 11, Rgb(0xE0, 0xC0, 0xA0));
    p.Fill(18, 82, 42, 200, robe);
    const uint32_t tool = Rgb(0xC8, 0xC8, 0xD0);
    switch (index % 3) {
    case 0: // a staff
        p.Fill(50, 50, 54, 210, tool);
        break;
    case 1: // a blade
        p.Fill(50, 70, 55, 170, tool);
        p.Fill(44, 166, 61, 170, tool);
        break;
    default: // a bow
        for (int y = 70; y < 190; ++y)
            p.Set(48 + (int)(9 * std::sin((y - 70) / 120.0f * 3.14159f)), y, tool);
        p.Fill(48, 70, 49, 190, tool);
        break;
    }
    p.Store(sink, fileId);
}

// A sex card, shown where the device cannot draw the figures into the
// cards: a figure on the profession cards' plain, broad-shouldered for the
// first sex, with long hair and a flared robe for the second.
void SexCard(const Sink &sink, uint32_t fileId, uint32_t sex) {
    const uint32_t skin = Rgb(0xE0, 0xC0, 0xA0), hair = Rgb(0x60, 0x40, 0x28);
    const uint32_t robe = sex ? Rgb(0xA0, 0x50, 0x70) : Rgb(0x50, 0x70, 0xA0);
    Picture p(128, 128, Rgb(0x28, 0x30, 0x48));
    p.Fill(0, 104, 128, 128, Rgb(0x38, 0x48, 0x30));
    if (sex) {
        p.Fill(51, 24, 77, 58, hair);
        p.Disc(64, 30, 11, skin);
        p.Fill(54, 44, 74, 70, robe);
        for (int y = 70; y < 108; ++y)
            p.Fill(54 - (y - 70) / 3, y, 74 + (y - 70) / 3, y + 1, robe);
    } else {
        p.Disc(64, 28, 12, skin);
        p.Fill(46, 42, 82, 80, robe);
        p.Fill(50, 80, 62, 108, robe);
        p.Fill(66, 80, 78, 108, robe);
    }
    p.Store(sink, fileId);
}

// The state bar's art, 64 x 64 cut into 32 x 32 images: image 0 the
// current state's bar (a gold band with darker caps), image 1 a bright dot
// (a state done), image 2 a dim ring (a state's place), image 3 empty.
void StateArt(const Sink &sink) {
    Picture p(64, 64, 0);
    p.Fill(0, 8, 32, 24, Rgb(0xC8, 0xA8, 0x58));
    p.Fill(0, 8, 4, 24, Rgb(0x80, 0x68, 0x30));
    p.Fill(28, 8, 32, 24, Rgb(0x80, 0x68, 0x30));
    p.Disc(48, 16, 6, Rgb(0xF0, 0xE0, 0xA0));
    p.Disc(16, 48, 9, Rgb(0x70, 0x78, 0x88));
    p.Disc(16, 48, 6, 0);
    p.Store(sink, 144533);
}

// The download indicator's slot icons, 128 x 64 cut into 32 x 32 images:
// helmet, chest, legs, hands, feet and two spares, pale on transparent.
void DownloadIcons(const Sink &sink) {
    Picture p(128, 64, 0);
    const uint32_t c = Rgb(0xD0, 0xD8, 0xE0);
    p.Disc(16, 18, 10, c); // 0: head
    p.Fill(40, 6, 56, 28, c); // 1: chest
    p.Fill(68, 6, 76, 28, c); // 2: legs
    p.Fill(80, 6, 88, 28, c);
    p.Disc(112, 16, 7, c); // 3: hands
    p.Fill(4, 44, 28, 56, c); // 4: feet
    p.Fill(40, 38, 56, 58, c); // 5: torso
    p.Disc(80, 48, 8, c);     // 6: arms
    p.Store(sink, 122641);
}

// The camera help picture, 64 x 128: a mouse with its right button lit and
// arrows on both sides.
void CameraHelp(const Sink &sink) {
    Picture p(64, 128, 0);
    const uint32_t light = Rgb(0xE0, 0xE0, 0xE0);
    p.Fill(20, 40, 44, 88, Rgb(0xB0, 0xB8, 0xC0));
    p.Fill(32, 40, 44, 58, Rgb(0xF0, 0xC0, 0x40));
    p.Fill(31, 40, 33, 58, Rgb(0x40, 0x48, 0x50));
    for (int i = 0; i < 8; ++i) {
        p.Fill(4 + i, 64 - i, 6 + i, 64 + i, light);
        p.Fill(58 - i, 64 - i, 60 - i, 64 + i, light);
    }
    p.Store(sink, 175120);
}

// The creation doll's backgrounds, drawn as a ring around the model: a soft
// blue glow and a lighter sheen over it; the cursor: a turning arrow.
void DollArt(const Sink &sink) {
    Picture glow(64, 64, 0), sheen(64, 64, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32) / 32;
            const float a = d < 1 ? 1 - d : 0;
            glow.Set(x, y, (uint32_t)(a * 200) << 24 | 0x3050A0);
            sheen.Set(x, y, (uint32_t)(a * a * 120) << 24 | 0xA0C0F0);
        }
    glow.Store(sink, 122669);
    sheen.Store(sink, 122670);
    Picture cursor(32, 32, 0);
    for (int a = 0; a < 270; a += 3) {
        const float t = (float)a * 3.14159f / 180;
        cursor.Disc(16 + 10 * std::cos(t), 16 + 10 * std::sin(t), 1.5f, Rgb(0xF0, 0xF0, 0xF0));
    }
    cursor.Fill(24, 4, 30, 10, Rgb(0xF0, 0xF0, 0xF0));
    cursor.Store(sink, 122693);
}

struct Text {
    uint32_t id;
    const char *text;
};
const Text TEXTS[] = {
    // The states' titles and the state bar's labels.
    {362, "Choose a Chapter"},
    {364, "Choose a Profession"},
    {366, "Choose a Sex"},
    {360, "Choose an Appearance"},
    {361, "Choose Your Colours"},
    {365, "Name Your Character"},
    {348, "Chapter"},
    {349, "Profession"},
    {351, "Sex"},
    {346, "Appearance"},
    {347, "Body"},
    {350, "Name"},
    // The chapters' names.
    {41844, "Prologue"},
    {41845, "The First Chapter"},
    {41846, "The Second Chapter"},
    {41847, "The Third Chapter"},
    {57896, "The Fourth Chapter"},
    {72577, "The Fifth Chapter"},
    // The professions' names and descriptions (%str1% is the name).
    {2041, "Warden"},
    {2042, "Archer"},
    {2043, "Healer"},
    {2044, "Dreamer"},
    {2045, "Hexer"},
    {2046, "Stormcaller"},
    {2047, "Trickster"},
    {2048, "Stonebinder"},
    {31548, "Herald"},
    {31549, "Wanderer"},
    {425, "The %str1% holds the line."},
    {426, "The %str1% plays tricks on friend and foe."},
    {427, "The %str1% draws strength from the rocks."},
    {428, "The %str1% shoots from afar."},
    {429, "The %str1% mends wounds."},
    {430, "The %str1% walks in dreams."},
    {431, "The %str1% lays curses."},
    {432, "The %str1% calls the weather."},
    {31546, "The %str1% carries the banner."},
    {31547, "The %str1% roams the far roads."},
    // The sex cards.
    {421, "Male"},
    {420, "Female"},
    // The appearance pickers, the body scale and the colour pickers.
    {415, "Hair Style"},
    {416, "Hair Colour"},
    {417, "Skin Colour"},
    {418, "Height"},
    {419, "Face"},
    {385, "Head"},
    {386, "Torso"},
    {387, "Legs"},
    {388, "Hands"},
    {389, "Feet"},
    {409, "Show helmet"},
    // The name page, the camera help and the advertisement.
    {359, "Name:"},
    {438, "Drag with the right button to turn."},
    {181, "Coming soon"},
};

} // namespace

void AddCharCreate(const Sink &sink) {
    static const uint32_t CHAPTER_PICTURES[] = {164429, 164431, 205456};
    static const uint32_t ADVERT_PICTURES[] = {205458, 164433, 205460};
    static const uint32_t PROFESSION_PICTURES[] = {164455, 164451, 164447, 164449, 164445,
                                                   164443, 164441, 164453, 205464, 205462};
    uint32_t index = 0;
    for (uint32_t fileId : CHAPTER_PICTURES)
        Landscape(sink, fileId, index++);
    for (uint32_t fileId : ADVERT_PICTURES)
        Landscape(sink, fileId, index++);
    index = 0;
    for (uint32_t fileId : PROFESSION_PICTURES)
        ProfessionCard(sink, fileId, index++);
    static const uint32_t SEX_PICTURES[] = {164457, 164459};
    for (uint32_t sex = 0; sex < 2; ++sex)
        SexCard(sink, SEX_PICTURES[sex], sex);
    StateArt(sink);
    DownloadIcons(sink);
    CameraHelp(sink);
    DollArt(sink);
    for (const Text &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
