// The party module's messages on the game channel: the 52 the game server
// sends (ids 440-492 without 487: the party, its members and invitations,
// battles and the party search) and the 27 the client sends (ids 160-186).
// The handlers change the party client's state (partycli.h); 474 is a
// message box, shown by the mission client's own message-box handler.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Ids the party client tells apart.
enum : u32 {
    PARTY_MSG_OWN_PARTY = 440,
    PARTY_MSG_BATTLE = 441,
    PARTY_MSG_INVITE_OUT = 458,
    PARTY_MSG_INVITE_IN = 459,
    PARTY_MSG_INVITE_OUT_ENDED = 460,
    PARTY_MSG_INVITE_IN_ENDED = 461,
    PARTY_MSG_INVITE_IN_GONE = 462,
    PARTY_MSG_INVITE_OUT_GONE = 463,
    PARTY_MSG_PLAYER = 465,
    PARTY_MSG_PLAYER_FLAG4_CLEAR = 466,
    PARTY_MSG_PLAYER_FLAG4_SET = 467,
    PARTY_MSG_PLAYER_FLAG1_SET = 468,
    PARTY_MSG_PLAYER_FLAG1_CLEAR = 469,
    PARTY_MSG_PLAYER_REMOVED = 470,
    PARTY_MSG_BUILD_START = 472,
    PARTY_MSG_BUILD_END = 473,
    PARTY_MSG_BATTLE_REASON = 489,
};
// Ids of the requests.
enum : u32 {
    PARTY_REQ_START = 160,
    PARTY_REQ_CANCEL_START = 161,
    PARTY_REQ_SELECTION_LISTS = 162,
    PARTY_REQ_MODE = 163,
    PARTY_REQ_ACCEPT_INVITE = 164,
    PARTY_REQ_CANCEL_INVITE = 165,
    PARTY_REQ_DECLINE_INVITE = 166,
    PARTY_REQ_INVITE_AGENT = 167,
    PARTY_REQ_INVITE_PLAYER = 168,
    PARTY_REQ_INVITE_NAME = 169,
    PARTY_REQ_LEAVE = 170,
    PARTY_REQ_LEAVE_BATTLE = 171,
    PARTY_REQ_BATTLE = 172,
    PARTY_REQ_JOIN_NO_MAP = 173,
    PARTY_REQ_JOIN_MAP = 174,
    PARTY_REQ_START_BATTLE = 175,
    PARTY_REQ_KICK_HENCHMAN = 176,
    PARTY_REQ_KICK_PLAYER = 177,
    PARTY_REQ_SEARCH_LISTING = 178,
    PARTY_REQ_SEARCH_CANCEL = 179,
    PARTY_REQ_SEARCH_REQUEST = 180,
    PARTY_REQ_SEARCH_WITHDRAW = 181,
    PARTY_REQ_SEARCH_TYPE = 182,
    PARTY_REQ_PLAYER_FLAG2 = 183,
    PARTY_REQ_TRAVEL_KEY = 184,
    PARTY_REQ_TRAVEL_MAP = 185,
    PARTY_REQ_TRAVEL_OTHER = 186,
};

// Rows of the party tables on the game channel.
constexpr u32 PARTY_MSG_RECV_COUNT = 52;
constexpr u32 PARTY_MSG_SEND_COUNT = 27;

// Registers both tables on the game channel; once, in the start-up
// registration of every module's rows.
void PartyMsgRegister();
// The rows, for the tests and for the test peer's mirror.
const MsgRecvEntry *PartyMsgGetRecvRows(u32 *count);
const MsgSendEntry *PartyMsgGetSendRows(u32 *count);
