// Stand-in of the character client's stats, titles and player values.
#include "vx/char/cli/chclistats_standin.h"

#include "vx/char/cli/chclistandin.h"

void CharCliOnMsg112(u32) {
    CharCliStandinDrop(112);
}

void CharCliOnMsg124(u32) {
    CharCliStandinDrop(124);
}

void CharCliOnMsg125(u32) {
    CharCliStandinDrop(125);
}

void CharCliOnMsg234(u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32, u32) {
    CharCliStandinDrop(234);
}

void CharCliOnMsg235(u32) {
    CharCliStandinDrop(235);
}

void CharCliOnMsg236(u32) {
    CharCliStandinDrop(236);
}

void CharCliOnMsg237(u32) {
    CharCliStandinDrop(237);
}

void CharCliOnMsg238(u32) {
    CharCliStandinDrop(238);
}

void CharCliOnMsg239(u32, u32) {
    CharCliStandinDrop(239);
}

void CharCliOnMsg240(u32, u32) {
    CharCliStandinDrop(240);
}

// The local player's team token is kept already: the character record
// checks the controlled character's token against it.
void CharCliOnMsg243(u32 teamToken) {
    CharCliGetContext()->playerTeamToken = teamToken;
}

void CharCliOnMsg244(u32, u32, u32, const char16_t *) {
    CharCliStandinDrop(244);
}

void CharCliOnMsg245(u32, u32) {
    CharCliStandinDrop(245);
}

void CharCliOnMsg246(u32, u32) {
    CharCliStandinDrop(246);
}

void CharCliOnMsg247(u32, u32, u32, u32, u32, u32, u32, u32, u32, const char16_t *, const char16_t *) {
    CharCliStandinDrop(247);
}

void CharCliOnMsg253(u32, u32) {
    CharCliStandinDrop(253);
}
