// Stand-ins of the friend and chat-log clients (see social_standin.h).
#include "vx/comm/social_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {
u32 s_friendStatus;
}

void FriendCliStartNetEvents() {
    CallTraceNote("FriendCliStartNetEvents");
}

void FriendCliStopNetEvents() {
    CallTraceNote("FriendCliStopNetEvents");
}

void FriendSetStatus(u32 status) {
    char line[32];
    std::snprintf(line, sizeof(line), "FriendSetStatus %u", status);
    CallTraceNote(line);
    s_friendStatus = status;
}

void ChatLogClear() {
    CallTraceNote("ChatLogClear");
}

u32 FriendStandinGetStatus() {
    return s_friendStatus;
}
