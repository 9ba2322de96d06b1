// The mission client's state for tests that need the player somewhere
// without playing the game server's messages: setters of the current
// context's mission record (made in the current context when it has none).
#pragma once

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/mission/missionteam.h"
#include "vx/net/cli/gclogin.h"

inline MissionCliContext *MissionStateContext() {
    MissionCliContext *context = MissionCliGetContext();
    if (!context) {
        context = static_cast<MissionCliContext *>(MissionCliContextCreate());
        PropContextSetSlot(PROP_SLOT_MISSION, context);
    }
    return context;
}

// No game, no redirect, no names, no configuration values; the account owns
// chapter 0 for both kinds of character.
inline void MissionStateReset() {
    MissionRedirectTestReset();
    MissionCliContext *context = MissionStateContext();
    MissionCliContextReset(context);
    context->m_chapterMasks[0] = 1;
    context->m_chapterMasks[1] = 1;
    context->m_chapterMasks[2] = 0;
    context->m_chapterMasks[3] = 0;
    context->m_ownMapId = MISSIONS;
    context->m_ownMapKind = MISSION_MAPS;
    memset(context->m_characterGuid, 0, sizeof(context->m_characterGuid));
    context->m_accountName[0] = 0;
    context->m_pregameText[0] = 0;
    for (CArray<MissionConfigEntry> &table : context->m_config) {
        for (MissionConfigEntry &entry : table) {
            MemFree(entry.name);
            if (entry.text)
                MemFree(entry.text);
        }
        ArrayClear(table);
    }
}

inline void MissionStateSetConnected(u32 connected) {
    MissionCliContext *context = MissionStateContext();
    if (connected)
        context->m_playerFlags |= PLAYER_FLAG_CONNECTED;
    else
        context->m_playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

// No redirect outstanding and no game connection: the state flags cleared,
// the player not connected.
inline void MissionStateClearConnection() {
    MissionCliContext *context = MissionStateContext();
    context->m_flags = 0;
    context->m_playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

inline void MissionStateSetMap(u32 mapId, u32 kind) {
    MissionCliContext *context = MissionStateContext();
    context->m_mapId = mapId;
    context->m_mapKind = kind;
}

inline void MissionStateSetOwnMap(u32 mapId) {
    MissionStateContext()->m_ownMapId = mapId;
}

inline void MissionStateSetDistrictNumber(u32 district) {
    MissionStateContext()->m_districtNumber = district;
}

inline void MissionStateSetDistrictLanguage(u32 language) {
    MissionStateContext()->m_districtLanguage = language;
}

inline void MissionStateSetLocationValue(u32 value) {
    MissionStateContext()->m_locationValue = value;
}

inline void MissionStateSetPvp(u32 pvp) {
    MissionCliContext *context = MissionStateContext();
    if (pvp)
        context->m_flags |= MISSION_FLAG_PVP;
    else
        context->m_flags &= ~MISSION_FLAG_PVP;
}

inline void MissionStateSetGameMaster(u32 gameMaster) {
    MissionCliContext *context = MissionStateContext();
    if (gameMaster)
        context->m_playerFlags |= PLAYER_FLAG_GAME_MASTER;
    else
        context->m_playerFlags &= ~PLAYER_FLAG_GAME_MASTER;
}

inline void MissionStateSetObserver(u32 observer) {
    MissionCliContext *context = MissionStateContext();
    if (observer)
        context->m_playerFlags |= PLAYER_FLAG_OBSERVER;
    else
        context->m_playerFlags &= ~PLAYER_FLAG_OBSERVER;
}

// The chapters of role-playing characters (owned; none extra) and of PvP
// characters (bits 0-5; 0xFFFFFFFF would mean "not computed").
inline void MissionStateSetChapters(u32 chapters, u32 chaptersPvp) {
    MissionCliContext *context = MissionStateContext();
    context->m_chapterMasks[0] = chapters;
    context->m_chapterMasks[1] = chaptersPvp;
    context->m_chapterMasks[2] = 0;
    context->m_chapterMasks[3] = 0;
}

// A value the server "sent" in its integer table B.
inline void MissionStateSetConfigValue(const char *name, u32 value) {
    MissionCliContextSetConfig(MissionStateContext(), MISSION_CONFIG_INT_B, name, value, nullptr);
}

// The server's real time, while the context's clock stands still.
inline void MissionStateSetServerTime(u64 time) {
    MissionStateContext()->m_serverTimeOffset = (i64)(time - TimeGetRealTime());
}

// Alternate content follows the account's home region.
inline void MissionStateSetAltContent(u32 altContent) {
    GcTestSetHomeRegion(altContent ? 5 : 0);
}

// The local player's id, as the game server's map information sets it.
inline void MissionStateSetPlayerId(u32 playerId) {
    MissionStateContext()->m_playerId = playerId;
}

// A party of a team, as the game server's message 435 adds it (no account
// or guild kind); the team accessors answer in a game map only.
inline void MissionStateAddTeamParty(u32 token, u32 partyId, u32 color) {
    if (!MissionTeamAddParty(MissionStateContext(), partyId, token, 0, color, TEAM_ATTR_NONE, u"Party"))
        AssertFail("party id not in use", __FILE__, __LINE__);
}

// No player and no team parties or score lines.
inline void MissionStateResetTeams() {
    if (MissionCliContext *context = MissionCliGetContext()) {
        context->m_playerId = 0;
        MissionTeamTableClear(&context->m_teams);
    }
}
