// The battle music: the agent views steer the music through the sound
// system's context values, switching from the exploration music to the
// battle music when hostiles close in on the camera while the player's side
// fights, and back when the fight is over; they also set the area's music
// situation. Client event thread only; the update runs every frame of the
// agent views.
#pragma once

#include "base/rtl/types.h"

// Music situations 0..22.
constexpr u32 AV_MUSIC_SITUATIONS = 23;

// Sound-system values the music scripts read.
enum : u32 {
    AV_MUSIC_KEY_BOSS_NEAR = 0xCCBDD8BD,
    AV_MUSIC_KEY_HIGH_INTENSITY = 0x44F40CE5,
    AV_MUSIC_KEY_BATTLE_ON = 0x8F249BB0,
    // The key under which scripts call AvMusicOnScript.
    AV_MUSIC_KEY_SCRIPT = 0x4F262824,
};

// Music contexts.
enum : i32 {
    AV_MUSIC_CONTEXT_NORMAL = 0,
    AV_MUSIC_CONTEXT_BATTLE = 2,
};

// Quiet state and the scripts' callback (agent views start); the shutdown
// takes the callback away.
void AvMusicInit();
void AvMusicShutdown();
// Every frame of the agent views.
void AvMusicUpdate(float seconds);
// The player's side and another fought each other just now.
void AvMusicCombatAction();
// The area's music situation (other numbers are ignored).
void AvMusicSetSituation(u32 situation);
// A music script asks whether a quiet battle may end.
void AvMusicOnScript(void *user);

// --- Tests only ---------------------------------------------------------------------

// What the battle music holds.
struct AvMusicTestState {
    float intensity;
    u32 battleOn;
    double sinceCombat;
};
AvMusicTestState AvMusicTestGetState();
