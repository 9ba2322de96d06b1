// The asset pack's files for the interface services (see assetpack.h): the
// skill icon overlays, the placeholder icon, a few skill icons of the
// placeholder skill rows, and the name creator's texts.
#include <cstdint>
#include <vector>

#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/assetpack/assetpack_picture.h"

namespace assetpack {
namespace {

constexpr uint32_t BORDER = 0xFFC8B890;
constexpr uint32_t NO_SKILL = 0xC0202020;
constexpr uint32_t ELITE = 0xFFF0C020;
constexpr uint32_t MARK_8 = 0xFF40C040;
constexpr uint32_t MARK_10 = 0xFFD04040;


// Five 56 x 56 overlays, four to a row: a 4-pixel border (the inset of a
// skill icon), a dark empty slot inside a border, a gold corner for elite
// skills, and two corner marks.
void AddOverlays(const Sink &sink) {
    constexpr uint32_t D = 56;
    Picture p(256, 128);
    auto cell = [](uint32_t i, uint32_t *x, uint32_t *y) {
        *x = D * (i % 4);
        *y = D * (i / 4);
    };
    uint32_t x, y;
    cell(0, &x, &y);
    p.Box(x, y, x + D, y + D, 4, BORDER);
    cell(1, &x, &y);
    p.Fill(x, y, x + D, y + D, NO_SKILL);
    p.Box(x, y, x + D, y + D, 4, BORDER);
    cell(2, &x, &y);
    p.Fill(x + D - 16, y, x + D, y + 16, ELITE);
    cell(3, &x, &y);
    p.Fill(x, y + D - 12, x + 12, y + D, MARK_8);
    cell(4, &x, &y);
    p.Fill(x + D - 12, y + D - 12, x + D, y + D, MARK_10);
    p.Store(sink, 104946);
}

// The placeholder icon: grey with a lighter centre, 64 x 64.
void AddPlaceholder(const Sink &sink) {
    Picture p(64, 64, 0xFF606060);
    p.Fill(20, 20, 44, 44, 0xFFA0A0A0);
    p.Store(sink, 122685);
}

// Skill icons of the placeholder skill rows: 64 x 64, one colour each with a
// one-pixel white frame at the picture's edge (inside the 4-pixel inset, so
// it never shows in a composed icon).
void AddSkillIcons(const Sink &sink) {
    struct Icon {
        uint32_t fileId, color;
    } const icons[] = {
        {210001, 0xFF2060C0}, // skill 1
        {210002, 0xFFC04020}, // skill 2 (elite)
        {210003, 0xFF20A040}, // skill 2's alternate icon
    };
    for (const Icon &icon : icons) {
        Picture p(64, 64, icon.color);
        p.Box(0, 0, 64, 64, 1, 0xFFFFFFFF);
        p.Store(sink, icon.fileId);
    }
}

struct TextEntry {
    uint32_t id;
    const char *text;
};
const TextEntry TEXTS[] = {
    // Name creator: mode label and modes.
    {1165, "Alphabet:"},
    {1166, "Simplified Chinese"},
    {1167, "Traditional Chinese"},
    {1168, "Latin"},
    {1169, "Japanese"},
    {1170, "Korean"},
    // Status line.
    {1171, "Room for %num1% more Latin letters."},
    {1172, "No room for more Latin letters."},
    {1173, "The name is too long."},
    // Mode hints.
    {1175, "Traditional characters; Latin letters count once each."},
    {1176, "Latin letters and single spaces only."},
    {1177, "Japanese characters; Latin letters count once each."},
    {1178, "Korean characters; Latin letters count once each."},
    // Rule lines, not passed then passed.
    {1179, "At most %num1% characters"},
    {1180, "At most %num1% characters"},
    {1181, "At least %num1% characters"},
    {1182, "At least %num1% characters"},
    {1185, "Some Traditional Chinese characters"},
    {1186, "Some Traditional Chinese characters"},
    {1187, "Some Japanese characters"},
    {1188, "Some Japanese characters"},
    {1189, "Some Korean characters"},
    {1190, "Some Korean characters"},
    {1191, "A first and a last name"},
    {1192, "A first and a last name"},
    {1193, "Simplified Chinese characters and Latin letters only"},
    {1194, "Simplified Chinese characters and Latin letters only"},
    {1195, "Traditional Chinese characters and Latin letters only"},
    {1196, "Traditional Chinese characters and Latin letters only"},
    {1197, "Latin letters only, no digits"},
    {1198, "Latin letters only, no digits"},
    {1199, "Japanese characters and Latin letters only"},
    {1200, "Japanese characters and Latin letters only"},
    {1201, "Korean characters and Latin letters only"},
    {1202, "Korean characters and Latin letters only"},
    {1203, "Letters of the alphabet only"},
    {1204, "Letters of the alphabet only"},
    {1205, "No spaces"},
    {1206, "No spaces"},
    {18430, "Some Simplified Chinese characters"},
    {18431, "Some Simplified Chinese characters"},
};

} // namespace

void AddServices(const Sink &sink) {
    AddOverlays(sink);
    AddPlaceholder(sink);
    AddSkillIcons(sink);
    for (const TextEntry &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
