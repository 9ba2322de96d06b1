// Stand-in of the character client's senders until the character send
// table is built: the requests the records make are kept for the tests
// instead of sent.
#pragma once

#include "base/rtl/types.h"

// The controlled character's facing request: target angle and rate.
void CharCliSendTurn(float angle, float rate);

// --- Tests only ----------------------------------------------------------------
// Requests made since the reset, and the last one's values.
u32 CharCliSendStandinTurnCount();
void CharCliSendStandinLastTurn(float *angle, float *rate);
void CharCliSendStandinReset();
