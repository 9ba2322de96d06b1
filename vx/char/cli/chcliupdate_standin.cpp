// Stand-in of the character client's agent updates.
#include "vx/char/cli/chcliupdate_standin.h"

#include "vx/char/charcli_standin.h"
#include "vx/char/cli/chclistandin.h"

// The values are not read, and the drop goes under 110 for message 109 too: both share this entry
// point, and the call carries no count to tell them apart.
void CharCliOnEquipment(u32, const u32 *) {
    CharCliStandinDrop(110);
}

void CharCliOnEquipmentProp(u32, u32, u32) {
    CharCliStandinDrop(111);
}

void CharCliOnCharacterGone(u32) {
    CharCliStandinDrop(249);
}

void CharCliOnMsg54(u32, float, float) {
    CharCliStandinDrop(54);
}

void CharCliOnMsg72(u32, u32) {
    CharCliStandinDrop(72);
}

void CharCliOnMsg92(u32, u32, u32) {
    CharCliStandinDrop(92);
}

void CharCliOnMsg113(u32) {
    CharCliStandinDrop(113);
}

void CharCliOnMsg148(u32, u32) {
    CharCliStandinDrop(148);
}

// Not dropped: the limit fraction and the rate go on unchanged, in message order.
void CharCliOnMsg158(u32 agent, float f1, float f2) {
    CharCliOnAgentLimit(agent, f1, f2);
}

void CharCliOnMsg162(const CharMapPosition *, u32, u32, u32, u32) {
    CharCliStandinDrop(162);
}

void CharCliOnMsg165(u32, const CharMapPosition *, float, u32, u32, u32) {
    CharCliStandinDrop(165);
}

void CharCliOnMsg166(u32, const char16_t *) {
    CharCliStandinDrop(166);
}

void CharCliOnMsg167(u32, u32, u32) {
    CharCliStandinDrop(167);
}

void CharCliOnMsg168(u32, u32, u32) {
    CharCliStandinDrop(168);
}

void CharCliOnMsg170(u32, u32) {
    CharCliStandinDrop(170);
}

void CharCliOnMsg173(u32, u32) {
    CharCliStandinDrop(173);
}

void CharCliOnMsg174(u32, u32) {
    CharCliStandinDrop(174);
}

// The agent id goes along with the drop, as one kept word.
void CharCliOnMsg191(u32 agent) {
    CharCliStandinDropKeep(191, 1, &agent);
}

// Messages 241 and 242 share one status path; only the last argument tells it whether the word is
// whole (true) or a change (false).
void CharCliOnMsg241(u32 agent, u32 a) {
    CharCliOnAgentStatus(agent, a, true);
}

void CharCliOnMsg242(u32 agent, u32 a) {
    CharCliOnAgentStatus(agent, a, false);
}
