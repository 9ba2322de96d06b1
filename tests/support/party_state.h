// The party client's state for tests that need a party without a game
// channel: the party messages' own handlers called with decoded records of
// integer fields, as the game channel hands them over.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "vx/party/partycli.h"
#include "vx/party/partymsg.h"

// Calls the handler of message `id` with the fields given (each a u32 in the
// decoded record, as every integer field is).
inline void PartyStateReceive(u32 id, std::initializer_list<u32> fields) {
    u32 count = 0;
    const MsgRecvEntry *rows = PartyMsgGetRecvRows(&count);
    std::vector<u32> record(64, 0);
    record[0] = id;
    u32 n = 1;
    for (u32 field : fields)
        record[n++] = field;
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].cmds[0] == id) {
            EXPECT_EQ(rows[i].dispatch(record.data(), nullptr), 1u);
            return;
        }
    }
    ADD_FAILURE() << "no party row " << id;
}

// The own party `party` with these players, the local player leading it
// when `leader`.
inline void PartyStateOwnParty(u32 party, std::initializer_list<u32> players, bool leader = true) {
    PartyStateReceive(PARTY_MSG_BUILD_START, {party});
    for (u32 player : players)
        PartyStateReceive(PARTY_MSG_PLAYER, {party, player, 0});
    PartyStateReceive(PARTY_MSG_BUILD_END, {party});
    PartyStateReceive(PARTY_MSG_OWN_PARTY, {party, leader ? 1u : 0u});
}
