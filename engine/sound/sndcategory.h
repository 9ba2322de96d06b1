// Sound categories: groups of sounds that share a volume, a reverb send, a
// sound type, a 3-D mode, solo and mute switches and a limit on how many of
// them play at once, which moves between a minimum and a maximum with the
// sound system's load.
//
// The category file is a text profile with one section per category; its
// name (at most seven characters) gives the category's id. Keys, integers,
// with their defaults:
//   Volume = 0         millibels added to the category's sounds
//   Effects = -10000   millibels of reverb send of its 3-D sounds
//   MinSounds = 4      the limit under full load
//   MaxSounds = 8      the limit when idle
//   SoundType = 0      the type given to its sounds of type 0 (0..4)
//   3DMode = 0         0 2-D, 1 3-D, 2 3-D movable
//   Solo = 0           non-zero: only solo categories play
//   Mute = 0           non-zero: the category plays nothing
// A value outside its range is logged and taken as its default (SoundType,
// 3DMode) or its nearest bound (Volume and Effects -10000..10000, the sound
// counts 0..256).
//
// The reverb file is a text profile with one section per environment, in
// order; its keys are the names of SndEnvironment's values ("RoomEffect",
// "RoomEffectHF", "RoomEffectLF", "RoomRolloffFactor", "DecayTime",
// "DecayHFRatio", "DecayLFRatio", "Reflections", "ReflectionsDelay",
// "ReflectionsPan" (three values), "EchoTime", "EchoDepth",
// "ModulationDepth", "ModulationTime", "Reverb", "ReverbDelay", "ReverbPan"
// (three values), "EnvironmentDiffusion", "AirAbsorptionHF"), each absent
// one the generic room's.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/types.h"

constexpr u32 SND_CATEGORY_NAME_CHARS = 8; // seven and the terminator

class SndCategory {
public:
    virtual ~SndCategory() = default;
    virtual i32 GetVolume() { return m_volume; }
    virtual i32 GetEffects() { return m_effects; }
    // The limit in force.
    virtual i32 GetMaxSounds() { return m_limit; }
    virtual i32 GetNumPlaying() { return m_playing; }
    virtual void IncNumPlaying() { ++m_playing; }
    virtual void DecNumPlaying() { --m_playing; }
    virtual u32 GetSoundType() { return m_soundType; }
    virtual u32 Get3dMode() { return m_3dMode; }
    virtual i32 GetSolo() { return m_solo; }
    virtual i32 GetMute() { return m_mute; }
    virtual const char *GetName() { return m_name; }

    u32 m_id = 0;
    CHashLink m_link;
    i32 m_volume = 0;
    i32 m_effects = 0;
    i32 m_playing = 0;
    i32 m_maximum = 0;
    i32 m_limit = 0;
    i32 m_minimum = 0;
    u32 m_soundType = 0;
    u32 m_3dMode = 0;
    i32 m_solo = 0;
    i32 m_mute = 0;
    char m_name[SND_CATEGORY_NAME_CHARS] = {};
};

// The id of a category name: 0x30000000 plus its first seven characters as
// digits of base 23, the first the lowest; only lowercase letters count
// (j and k, q and v, x and z share digits), every other character is 0 of
// base 1.
u32 SoundCategoryMakeId(const char *name);
// The category of the id, made all zero when missing (limits 4, 8 and 12
// when no category file was read).
SndCategory *SoundCategoryGet(u32 id);
// The category of the id, else the default category.
SndCategory *SoundCategoryFind(u32 id);
u32 SoundGetDefaultCategory();
u32 SoundGetMusicCategory();
// The category's limit from the load factor: 0 when muted or silenced by a
// solo category, else its minimum plus the load factor's share of the span
// to its maximum, rounded, and only when that moves it by more than one.
void SoundCategoryUpdateLimit(SndCategory *category);
void SoundUpdateCategoryLimits();
void SoundDestroyCategories();
