// The asset pack's files for the interface services (see assetpack.h): the
// skill icon overlays, the placeholder icon, a few skill icons of the
// placeholder skill rows, the demo character's skills' icons and texts, and
// the name creator's texts.
#include <cmath>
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

// The demo character's eight skills: 64 x 64 icons, each its own colour
// with its own light sign drawn inside the 4-pixel inset, framed as the
// icons above.
struct Point {
    float x, y;
};

// Every pixel whose centre lies inside the triangle (either winding).
void Triangle(Picture &p, Point a, Point b, Point c, uint32_t color) {
    auto side = [](Point p0, Point p1, float x, float y) {
        return (p1.x - p0.x) * (y - p0.y) - (p1.y - p0.y) * (x - p0.x);
    };
    for (int y = 0; y < (int)p.h; ++y)
        for (int x = 0; x < (int)p.w; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            const float d0 = side(a, b, cx, cy), d1 = side(b, c, cx, cy), d2 = side(c, a, cx, cy);
            if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0))
                p.Set(x, y, color);
        }
}

// Every pixel whose centre lies within `r` of the segment from a to b.
void Stroke(Picture &p, Point a, Point b, float r, uint32_t color) {
    const float dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    for (int y = 0; y < (int)p.h; ++y)
        for (int x = 0; x < (int)p.w; ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            float t = length2 > 0 ? ((cx - a.x) * dx + (cy - a.y) * dy) / length2 : 0;
            t = t < 0 ? 0 : t > 1 ? 1 : t;
            if (std::hypot(cx - (a.x + t * dx), cy - (a.y + t * dy)) <= r)
                p.Set(x, y, color);
        }
}

// A ring: the pixels between the radii `inner` and `outer`.
void Ring(Picture &p, float cx, float cy, float inner, float outer, uint32_t color) {
    for (int y = 0; y < (int)p.h; ++y)
        for (int x = 0; x < (int)p.w; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d >= inner && d <= outer)
                p.Set(x, y, color);
        }
}

void AddDemoSkillIcons(const Sink &sink) {
    constexpr uint32_t LIGHT = 0xFFF0E8D0, DARK = 0xFF302820;
    struct Icon {
        uint32_t fileId, color;
        void (*draw)(Picture &p);
    } const icons[] = {
        // Hammer Blow: a hammer, its head across the top of its handle.
        {210011, 0xFF902820, [](Picture &p) {
             p.Fill(29, 20, 35, 54, LIGHT);
             p.Fill(14, 10, 50, 22, LIGHT);
         }},
        // Shield Stance: a shield, rounded above and pointed below.
        {210012, 0xFF305880, [](Picture &p) {
             p.Fill(14, 10, 50, 30, LIGHT);
             Triangle(p, {14, 30}, {50, 30}, {32, 55}, LIGHT);
             p.Fill(29, 14, 35, 44, DARK);
         }},
        // Rallying Cry: a call spreading out in rings.
        {210013, 0xFFC07018, [](Picture &p) {
             p.Disc(20, 32, 6, LIGHT);
             Ring(p, 20, 32, 13, 17, LIGHT);
             Ring(p, 20, 32, 24, 28, LIGHT);
         }},
        // Mending Touch: a cross.
        {210014, 0xFF287838, [](Picture &p) {
             p.Fill(27, 12, 37, 52, LIGHT);
             p.Fill(12, 27, 52, 37, LIGHT);
         }},
        // Quick Step: two arrowheads pointing on.
        {210015, 0xFF188078, [](Picture &p) {
             Triangle(p, {12, 14}, {30, 32}, {12, 50}, LIGHT);
             Triangle(p, {32, 14}, {50, 32}, {32, 50}, LIGHT);
         }},
        // Stone Skin: three stones.
        {210016, 0xFF706050, [](Picture &p) {
             p.Disc(22, 40, 11, LIGHT);
             p.Disc(42, 42, 9, LIGHT);
             p.Disc(32, 20, 9, LIGHT);
         }},
        // Battle Focus: a diamond with a dark centre.
        {210017, 0xFF602880, [](Picture &p) {
             Triangle(p, {32, 10}, {54, 32}, {10, 32}, LIGHT);
             Triangle(p, {10, 32}, {54, 32}, {32, 54}, LIGHT);
             p.Disc(32, 32, 6, DARK);
         }},
        // Last Stand: a sword upright, its guard across.
        {210018, 0xFF401818, [](Picture &p) {
             Stroke(p, {32, 10}, {32, 44}, 3.5f, LIGHT);
             p.Fill(18, 42, 46, 47, LIGHT);
             p.Fill(29, 47, 35, 55, LIGHT);
         }},
    };
    for (const Icon &icon : icons) {
        Picture p(64, 64, icon.color);
        icon.draw(p);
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
    // The demo character's eight skills: names, then descriptions.
    {91301, "Hammer Blow"},
    {91302, "Shield Stance"},
    {91303, "Rallying Cry"},
    {91304, "Mending Touch"},
    {91305, "Quick Step"},
    {91306, "Stone Skin"},
    {91307, "Battle Focus"},
    {91308, "Last Stand"},
    {91311, "A heavy blow that strikes your foe."},
    {91312, "You block more often while the stance lasts."},
    {91313, "Your party gains energy."},
    {91314, "Heals the ally you touch."},
    {91315, "You move faster for a short while."},
    {91316, "Blows against you do less damage."},
    {91317, "Your next attack cannot miss."},
    {91318, "You take less damage while your health is low."},
};

} // namespace

void AddServices(const Sink &sink) {
    AddOverlays(sink);
    AddPlaceholder(sink);
    AddSkillIcons(sink);
    AddDemoSkillIcons(sink);
    for (const TextEntry &t : TEXTS)
        sink.addText(sink.ctx, 0, t.id, t.text);
}

} // namespace assetpack
