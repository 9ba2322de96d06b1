// Stand-in of the character client's senders.
#include "vx/char/cli/chclisend_standin.h"

namespace {

// Records facing requests in place of sending them: a count since the last reset, and the angle
// and rate of the latest request, which overwrites the one before.
u32 s_turnCount;
float s_turn[2];

} // namespace

void CharCliSendTurn(float angle, float rate) {
    ++s_turnCount;
    s_turn[0] = angle;
    s_turn[1] = rate;
}

u32 CharCliSendStandinTurnCount() {
    return s_turnCount;
}

void CharCliSendStandinLastTurn(float *angle, float *rate) {
    *angle = s_turn[0];
    *rate = s_turn[1];
}

void CharCliSendStandinReset() {
    s_turnCount = 0;
    s_turn[0] = s_turn[1] = 0;
}
