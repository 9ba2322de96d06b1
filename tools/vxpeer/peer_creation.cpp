// The game role as character creation's server (see peer_creation.h).
#include "tools/vxpeer/peer_creation.h"

#include "net/msg/msgconn.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr u32 MSG_CREATE_CONNECTED = 400;
constexpr u32 MSG_CHAR_CREATED = 398;
constexpr u32 MSG_CHARACTER_NAME = 146;
// Where the character id lies in the game log-in record.
constexpr u32 RECORD_CHARACTER_ID = 40;
// The name request: {id, name of 20 units, 8 bytes: the appearance word, 0}.
constexpr u32 NAME_CHARS = 20;
constexpr u32 NAME_AT = 4, APPEARANCE_AT = NAME_AT + NAME_CHARS * 2;

std::string Hex(const u8 *bytes, u32 count) {
    std::string text;
    char digits[4];
    for (u32 i = 0; i < count; ++i) {
        snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

} // namespace

bool PeerCreationNamesNoCharacter(const u8 record[PEER_GAME_RECORD_BYTES]) {
    for (u32 i = 0; i < 16; ++i)
        if (record[RECORD_CHARACTER_ID + i])
            return false;
    return true;
}

void PeerCreationBegin(MsgConn *conn, const std::function<void(const std::string &)> &log) {
    const unsigned_ptr words[] = {MSG_CREATE_CONNECTED};
    MsgConnSendDwords(conn, words, 1);
    MsgConnFlush(conn);
    log("game S>C 400");
}

void PeerCreationOnRequest(MsgConn *conn, const std::function<void(const std::string &)> &log,
                           PeerWorldShared *shared, u32 listed, u32 mapId, u32 id, const void *msg) {
    if (id != MSG_CHARACTER_NAME)
        return;
    const u8 *record = (const u8 *)msg;
    char16_t name[NAME_CHARS] = {};
    memcpy(name, record + NAME_AT, sizeof(name));
    name[NAME_CHARS - 1] = 0;
    u32 appearance;
    memcpy(&appearance, record + APPEARANCE_AT, 4);
    std::string narrow;
    for (const char16_t *c = name; *c; ++c)
        narrow += (char)*c;
    u32 index;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        index = listed + (u32)shared->created.size();
        shared->created.push_back(narrow);
    }
    u8 characterId[16];
    PeerCharacterId(index, characterId);
    const std::vector<u8> summary = PeerCreatedSummary(appearance, mapId);
    const unsigned_ptr words[] = {MSG_CHAR_CREATED,      (unsigned_ptr)characterId, (unsigned_ptr)name, 0,
                                  (unsigned_ptr)summary.size(), (unsigned_ptr)summary.data()};
    MsgConnSendDwords(conn, words, 6);
    MsgConnFlush(conn);
    log("game S>C 398 [" + Hex(characterId, 16) + "] \"" + PeerWorldShowText(name) + "\" 0 [" +
        std::to_string(summary.size()) + " bytes]");
}
