// The guild client's state for tests that need a guild without a game
// channel: the guild messages' own handlers called with decoded records, as
// the game channel hands them over (every integer a u32, strings and keys in
// place at their full size).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vx/guild/guildcli.h"
#include "vx/guild/guildmsg.h"

// A decoded record, built field by field in the order of the definition.
struct GuildRecord {
    std::vector<u8> bytes;
    explicit GuildRecord(u32 id) { U32(id); }
    GuildRecord &U32(u32 v) {
        const u8 *p = reinterpret_cast<const u8 *>(&v);
        bytes.insert(bytes.end(), p, p + 4);
        return *this;
    }
    GuildRecord &Key(const u8 *key) {
        bytes.insert(bytes.end(), key, key + GUILD_KEY_BYTES);
        return *this;
    }
    // A string field of `chars` units, the terminator included.
    GuildRecord &Text(const char16_t *text, u32 chars) {
        std::vector<char16_t> units(chars, 0);
        for (u32 i = 0; text && text[i] && i + 1 < chars; ++i)
            units[i] = text[i];
        const u8 *p = reinterpret_cast<const u8 *>(units.data());
        bytes.insert(bytes.end(), p, p + chars * sizeof(char16_t));
        return *this;
    }
    GuildRecord &Cape(const GuildEmblem &cape) {
        for (u32 c : cape.color)
            U32(c);
        return U32(cape.shape).U32(cape.pattern).U32(cape.emblem).U32(cape.style);
    }
};

inline void GuildStateReceive(const GuildRecord &record) {
    u32 id;
    memcpy(&id, record.bytes.data(), sizeof(id));
    u32 count = 0;
    const MsgRecvEntry *rows = GuildMsgGetRecvRows(&count);
    std::vector<u8> decoded(record.bytes);
    decoded.resize(1024, 0);
    for (u32 i = 0; i < count; ++i) {
        if (rows[i].cmds[0] == id) {
            EXPECT_EQ(rows[i].dispatch(decoded.data(), nullptr), 1u);
            return;
        }
    }
    ADD_FAILURE() << "no guild row " << id;
}

// A guild described by the short form (291).
inline void GuildStateGuild(u32 guildId, const u8 *key, const char16_t *name, const char16_t *tag, u32 status,
                            const GuildEmblem &cape, u32 wireFlags = 0) {
    GuildStateReceive(GuildRecord(291)
                          .U32(guildId)
                          .Key(key)
                          .Text(name, GUILD_NAME_CHARS)
                          .Text(tag, GUILD_TAG_WIRE_CHARS)
                          .U32(status)
                          .Cape(cape)
                          .U32(GUILD_FACTION_NONE)
                          .U32(0)
                          .U32(wireFlags));
}

// The player's own guild (283): a guild described before.
inline void GuildStateOwn(u32 guildId, const u8 *key, u32 rank) {
    GuildStateReceive(GuildRecord(283).U32(guildId).Key(key).U32(rank));
}
