// Stand-in of the character client's dialog, list and window messages.
#include "vx/char/cli/chclidialog_standin.h"

#include "vx/char/cli/chclistandin.h"

// Ends the handling of one server message per function: the message number goes to
// CharCliStandinDrop, and the arguments stay unnamed because nothing reads them. Message 146 is
// the exception, its values being flattened into one word array that goes to
// CharCliStandinDropKeep with its length. The functions keep no state here and do not call each
// other, so this code needs no order among them.
void CharCliOnMsg146(u32 a, u32 b, u32 count, const CharMapKnot *knots) {
    // Three leading words are followed by two per knot, so count must not exceed
    // CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT.
    u32 words[3 + 2 * CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT] = {a, b, count};
    for (u32 i = 0; i < count; ++i) {
        // Knot 0 lands in words 3 and 4, knot 1 in words 5 and 6.
        words[3 + 2 * i] = (u32)knots[i].x;
        words[4 + 2 * i] = (u32)knots[i].y;
    }
    // Only the filled part is passed: two knots make 7 words, a count of 0 just the three leading
    // ones.
    CharCliStandinDropKeep(146, 3 + 2 * count, words);
}

void CharCliOnMsg147(const CharMapKnot *, u32) {
    CharCliStandinDrop(147);
}

void CharCliOnMsg69(float, float) {
    CharCliStandinDrop(69);
}

void CharCliOnMsg70(float, float, u32) {
    CharCliStandinDrop(70);
}

void CharCliOnMsg71(float, float, const CharMapPosition *) {
    CharCliStandinDrop(71);
}

void CharCliOnMsg78(u32, u32, u32) {
    CharCliStandinDrop(78);
}

void CharCliOnMsg107(u32, u32) {
    CharCliStandinDrop(107);
}

void CharCliOnMsg108(u32, u32, u32) {
    CharCliStandinDrop(108);
}

void CharCliOnMsg130(u32, u32) {
    CharCliStandinDrop(130);
}

void CharCliOnMsg131(u32, u32, u32) {
    CharCliStandinDrop(131);
}

// Message 216 shares this entry point, so it is dropped under number 132 as well.
void CharCliOnMsg132(u32, const u32 *) {
    CharCliStandinDrop(132);
}

void CharCliOnMsg133(u32) {
    CharCliStandinDrop(133);
}

void CharCliOnMsg134(u32) {
    CharCliStandinDrop(134);
}

void CharCliOnMsg151(u32, u32, u32, u32, u32) {
    CharCliStandinDrop(151);
}

void CharCliOnMsg152(u32, const char16_t *) {
    CharCliStandinDrop(152);
}

void CharCliOnMsg153(u32, u32, u32, u32) {
    CharCliStandinDrop(153);
}

void CharCliOnMsg172() {
    CharCliStandinDrop(172);
}

void CharCliOnMsg185() {
    CharCliStandinDrop(185);
}

void CharCliOnMsg186(const char16_t *, u32) {
    CharCliStandinDrop(186);
}

void CharCliOnMsg187() {
    CharCliStandinDrop(187);
}

void CharCliOnMsg188(u32, u32, const char16_t *) {
    CharCliStandinDrop(188);
}

void CharCliOnMsg189(u32) {
    CharCliStandinDrop(189);
}

void CharCliOnMsg190(u32, const char16_t *) {
    CharCliStandinDrop(190);
}

void CharCliOnMsg192(u32, const u32 *) {
    CharCliStandinDrop(192);
}

void CharCliOnMsg193(u32, u32, u32, const char16_t *, const char16_t *) {
    CharCliStandinDrop(193);
}

void CharCliOnMsg194(u32, u32) {
    CharCliStandinDrop(194);
}

void CharCliOnMsg195(u32, u32) {
    CharCliStandinDrop(195);
}

void CharCliOnMsg196(u32, u32) {
    CharCliStandinDrop(196);
}

// No partner is recorded and no character is turned here.
void CharCliOnMsg197(u32) {
    CharCliStandinDrop(197);
}

void CharCliOnMsg198(u32, const char16_t *) {
    CharCliStandinDrop(198);
}

void CharCliOnMsg199(u32, u32) {
    CharCliStandinDrop(199);
}

void CharCliOnMsg200(u32, u32, u32, const u32 *) {
    CharCliStandinDrop(200);
}

void CharCliOnMsg201(u32, u32, u32) {
    CharCliStandinDrop(201);
}

void CharCliOnMsg202(u32, u32) {
    CharCliStandinDrop(202);
}

void CharCliOnMsg203(u32, float) {
    CharCliStandinDrop(203);
}

void CharCliOnMsg204(u32) {
    CharCliStandinDrop(204);
}

void CharCliOnMsg205(u32) {
    CharCliStandinDrop(205);
}

void CharCliOnMsg206(u32, u32, u32, u32) {
    CharCliStandinDrop(206);
}

void CharCliOnMsg207(u32, u32) {
    CharCliStandinDrop(207);
}

void CharCliOnMsg213() {
    CharCliStandinDrop(213);
}

void CharCliOnMsg214() {
    CharCliStandinDrop(214);
}

// Message 250 also arrives here and is dropped under number 217.
void CharCliOnMsg217(u32, const u32 *) {
    CharCliStandinDrop(217);
}

void CharCliOnMsg224(u32, u32) {
    CharCliStandinDrop(224);
}

// The flag is not read, so values for either list end the same way.
void CharCliOnMsg225(u32, u32, const u32 *) {
    CharCliStandinDrop(225);
}

void CharCliOnMsg226(u32) {
    CharCliStandinDrop(226);
}

void CharCliOnMsg248(u32, u32) {
    CharCliStandinDrop(248);
}
