// Battle music (see avmusic.h).
#include "vx/agentview/avmusic.h"

#include "base/rtl/array.h"
#include "engine/sound/sound.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"
#include "vx/const/const.h"

namespace {

// The views the battle weighs: the player's side (living characters of
// allegiances 1 and 6 and the players) and the hostiles (living allegiance
// 3).
constexpr u32 MATCH_ALLIES = 0x1F981;
constexpr u32 MATCH_HOSTILES = 0x1F808;

// Hostiles count within this distance of the eye, a third of their weight
// beyond the nearer one.
constexpr float HOSTILE_FAR = 2400.0f;
constexpr float HOSTILE_NEAR = 1200.0f;
// A boss (a glowing character) weighs four times its level.
constexpr u32 BOSS_WEIGHT = 4;

constexpr float TICK_SECONDS = 1.0f;
// The player's side is fighting for this long after its last blow.
constexpr double COMBAT_SECONDS = 30.0;
// A battle whose hostiles are gone (at most this intensity) ends early.
constexpr float INTENSITY_GONE = 0.1f;
constexpr double GONE_SECONDS = 5.0;
// The intensity that starts a battle, that a script may end it at, and the
// one that makes the battle music intense.
constexpr float INTENSITY_START = 0.5f;
constexpr float INTENSITY_SCRIPT_END = 0.2f;
constexpr float INTENSITY_HIGH = 1.5f;

struct MusicState {
    float tick = 0;
    float intensity = 0;
    u32 battleOn = 0;
    double sinceCombat = COMBAT_SECONDS;
    CArray<u32> ids;
};

MusicState &Music() {
    static MusicState s_state;
    return s_state;
}

// The level sum of the player's side: at least 1, and 1 below 2.
u32 AllyLevels(CArray<u32> &ids) {
    ArraySetCount(ids, 0);
    ManagerEnumAgents(MATCH_ALLIES, &ids);
    u32 sum = 0;
    for (u32 i = 0; i < ids.Count(); ++i) {
        const CCharView *view = ManagerFindCharAgent(ids[i]);
        if (view && (view->m_viewFlags & CHAR_VIEW_PARTY_ALLY))
            sum += view->m_dataVisible.level;
    }
    return sum < 2 ? 1 : sum;
}

// The weight of the hostiles near the eye; `boss` tells whether a boss is
// among them.
u32 HostileWeight(CArray<u32> &ids, bool *boss) {
    ArraySetCount(ids, 0);
    ManagerEnumAgents(MATCH_HOSTILES, &ids);
    u32 sum = 0;
    for (u32 i = 0; i < ids.Count(); ++i) {
        const CCharView *view = ManagerFindCharAgent(ids[i]);
        if (!view)
            continue;
        const float d = AvDistanceToEye(view->m_position);
        if (!(d < HOSTILE_FAR))
            continue;
        u32 weight = view->m_dataVisible.level;
        if (view->m_viewFlags & CHAR_VIEW_GLOW) {
            weight *= BOSS_WEIGHT;
            *boss = true;
        }
        sum += d > HOSTILE_NEAR ? weight / 3 : weight;
    }
    return sum;
}

} // namespace

void AvMusicInit() {
    MusicState &s = Music();
    s.sinceCombat = COMBAT_SECONDS;
    s.tick = 0;
    s.intensity = 0;
    s.battleOn = 0;
    SoundRegisterCallback(AvMusicOnScript, AV_MUSIC_KEY_SCRIPT, nullptr);
}

void AvMusicShutdown() {
    SoundUnregisterCallback(AV_MUSIC_KEY_SCRIPT);
    ArrayClear(Music().ids);
}

void AvMusicUpdate(float seconds) {
    MusicState &s = Music();
    s.tick += seconds;
    bool boss = false;
    if (AvMapGetKind() != 0) {
        if (s.tick >= TICK_SECONDS) {
            s.tick = 0;
            const u32 allies = AllyLevels(s.ids);
            const u32 hostiles = HostileWeight(s.ids, &boss);
            ArraySetCount(s.ids, 0);
            s.intensity = (float)hostiles / (float)allies;
        }
    } else {
        s.intensity = 0;
    }
    s.sinceCombat += seconds;

    const bool alert = ManagerIsAlert();
    if (s.battleOn) {
        if ((!alert && s.sinceCombat >= COMBAT_SECONDS) ||
            (s.intensity <= INTENSITY_GONE && s.sinceCombat >= GONE_SECONDS))
            s.battleOn = 0;
    } else if (alert && s.sinceCombat < COMBAT_SECONDS && s.intensity >= INTENSITY_START) {
        s.battleOn = 1;
    }

    const i32 context = SoundGetContextValue();
    if (s.battleOn && context == AV_MUSIC_CONTEXT_NORMAL) {
        SoundSetValue(AV_MUSIC_KEY_BOSS_NEAR, 0);
        SoundSetValue(AV_MUSIC_KEY_HIGH_INTENSITY, 0);
        SoundSetContextValues(AV_MUSIC_CONTEXT_BATTLE, 0);
    } else if (!s.battleOn && context == AV_MUSIC_CONTEXT_BATTLE) {
        SoundSetValue(AV_MUSIC_KEY_BOSS_NEAR, boss ? 1 : 0);
        SoundSetValue(AV_MUSIC_KEY_HIGH_INTENSITY, s.intensity >= INTENSITY_HIGH ? 1 : 0);
        SoundSetContextValues(AV_MUSIC_CONTEXT_NORMAL, 0);
    }
    SoundSetValue(AV_MUSIC_KEY_BATTLE_ON, (i32)s.battleOn);
}

void AvMusicCombatAction() {
    Music().sinceCombat = 0;
}

void AvMusicSetSituation(u32 situation) {
    if (situation >= CONST_MUSIC_SITUATIONS)
        return;
    const ConstMusicSituation &row = ConstMusicSituationGet(situation);
    SoundSetContextValues(row.context, row.value);
}

void AvMusicOnScript(void *) {
    MusicState &s = Music();
    if (s.battleOn && SoundGetContextValue() == AV_MUSIC_CONTEXT_BATTLE && s.intensity <= INTENSITY_SCRIPT_END) {
        s.battleOn = 0;
        SoundSetContextValues(AV_MUSIC_CONTEXT_NORMAL, 0);
    }
}

AvMusicTestState AvMusicTestGetState() {
    const MusicState &s = Music();
    return {s.intensity, s.battleOn, s.sinceCombat};
}
