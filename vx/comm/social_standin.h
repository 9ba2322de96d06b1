// Stand-ins of the friend and chat-log clients until they are built:
// what the screens ask of them is noted in the call trace
// (base/rtl/calltrace.h) and the friend-list status is kept for the tests.
#pragma once

#include "base/rtl/types.h"

void FriendCliStartNetEvents();
void FriendCliStopNetEvents();
// The local player's friend-list status.
void FriendSetStatus(u32 status);
void ChatLogClear();

// --- Tests only ----------------------------------------------------------------
u32 FriendStandinGetStatus();
