// The test peer's own copy of the game channel's character, account and map
// rows: the messages of the character client the peer sends (players,
// monster classes, chat, notices, the agents' extras), the account's
// messages, the map information and the mission client's messages (the
// manifests among them), the party client's messages, and every message
// the character, mission, communication, trade and party clients send, each
// written as its definition
// words and field names. Kept apart from the client's tables, so that a
// mistake in either shows as a disagreement on the wire rather than being
// shared.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

#include <string>
#include <vector>

// One row: the definition (the id first), the field names one per
// definition word, and what each value word of the row holds, one letter per
// word as the peer's messages are given word by word: 'u' an integer, 'f' a
// float's bit pattern, 't' a text, 'c' a coded text (the peer writes the
// given words as one literal), 'n' the count of the block after it, 'b' the
// block of 32-bit values, 'x' a fixed block of bytes (sent zero), 's' the
// count of the items of integers that end the message (their values follow
// in the block, item by item, `structFields` to an item).
struct PeerWorldRow {
    std::vector<u32> cmds;
    std::vector<std::string> names;
    std::string words;
    u32 structFields = 0;
};

// The rows of the messages the peer sends beyond the agents' ones, and the
// rows of the character client's messages it receives.
const std::vector<PeerWorldRow> &PeerWorldServerRows();
const std::vector<PeerWorldRow> &PeerWorldClientRows();
const PeerWorldRow *PeerWorldFindServerRow(u32 id);

// The transcript line of a decoded client message of `row`: the id, then
// each field as name=value (points as x,y; texts quoted; blocks in
// brackets, bytes as hex).
std::string PeerWorldShowClientMessage(const PeerWorldRow &row, const void *msg);

// The ids of the notices a world-notice line may send.
bool PeerWorldIsNotice(u32 id);

// A literal chat text as coded text: the peer's own text id, then the
// words as one literal parameter ('[', '\', ']' and '<' escaped with '\',
// control characters as spaces).
std::u16string PeerWorldCodedLiteral(const std::u16string &text);
constexpr u32 PEER_WORLD_TEXT_ID = 500;

// UTF-8 of a scenario into UTF-16; false when it is not valid UTF-8.
bool PeerWorldUtf16(const std::string &utf8, std::u16string *out);
// UTF-16 shown in a transcript: ASCII as it is, '"' and '\' escaped, other
// units as \uXXXX.
std::string PeerWorldShowText(const char16_t *text);
