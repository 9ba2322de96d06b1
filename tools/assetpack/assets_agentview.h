// File ids of the agent-view area of the asset pack: the character models
// the demo's characters wear, and a placeholder for every fixed file the
// agent views read.
#pragma once

#include <cstdint>

#include "tools/assetpack/assetpack.h"
#include "tools/modelwrite/modelwrite.h"

namespace assetpack {

// Stores a model, quantised and compressed as the game's files are.
void AddModel(const Sink &sink, uint32_t fileId, const MwModel &model);

// A plain character model per character class, class c in file
// CHAR_MODEL_FILE_BASE + c % CHAR_MODEL_CLASSES (the demo's player is class
// 0: file 302000). Each is a figure 70 units tall and 14 in radius with the
// sequences of every character animation in all twelve weapon styles, timed
// by their events (MwCharacterAnimationSequences: footsteps, impacts, the
// bow's release, the double attack's second strike), two variants of each
// idle, the idle emotes and an emote, every action point a character has,
// and sound lists for its sound events, footsteps (every tile type and boot
// material) and hits.
// Their textures follow at CHAR_TEXTURE_FILE_BASE + c, their sounds at
// CHAR_SOUND_FILE_BASE: the sound events, the footsteps on tile type 1, the
// hits, then the footsteps on tile types 2 to 12 (CharFootstepFile).
constexpr uint32_t CHAR_MODEL_FILE_BASE = 302000;
constexpr uint32_t CHAR_MODEL_CLASSES = 8;
constexpr uint32_t CHAR_TEXTURE_FILE_BASE = 302010;
constexpr uint32_t CHAR_SOUND_FILE_BASE = 302020;
constexpr uint32_t CHAR_FOOTSTEP_TILE_TYPES = 12;
constexpr uint32_t CHAR_SOUND_FILES = 3 + CHAR_FOOTSTEP_TILE_TYPES - 1;
constexpr uint32_t CharFootstepFile(uint32_t tileType) {
    return tileType == 1 ? CHAR_SOUND_FILE_BASE + 1 : CHAR_SOUND_FILE_BASE + 1 + tileType;
}
// The sound id a figure lists the footstep of a foot (0, 1) under, for a
// tile type 1..12 and boot material 1..10: from the first in steps of 0x8A.
constexpr uint32_t CharFootstepSoundId(uint32_t tileType, uint32_t material, uint32_t foot) {
    return 0x3634ECB9u + 0x8Au * ((tileType - 1) * 20 + (material - 1) * 2 + foot);
}

// The description of those figures, `height` tall and `radius` wide, without
// a texture: their sequences, action points and sound lists.
MwCharacterDesc CharacterFigureDesc(float height, float radius);

// The textures of the placeholder models: PLACEHOLDER_TEXTURE_FILE_BASE + n
// for the n-th model of AGENT_VIEW_MODEL_FILES, each a colour of its own.
constexpr uint32_t PLACEHOLDER_TEXTURE_FILE_BASE = 302100;

// Fixed textures the agent views read.
constexpr uint32_t AGENT_VIEW_TEXTURE_FILES[] = {
    95099,  // the health bar: rows of 32 texels, frame, highlighted frame, fill, empty
    104587, // the pointer over a character: right half its colour, left half its frame
    9089,   // the selection ring
    9091,   // the dashed selection ring
    9087,   // the blob shadow
    142271, // footprints for the bump-mapped drawing: four prints in two rows
    87548,  // footprints for the plain drawing
    54560,  // the interface's stand-in picture of an item without one
    54561,  // and its mask
};
// The cube texture a composite character reflects where the map has none.
constexpr uint32_t AGENT_VIEW_CUBE_FILE = 296939;

// Fixed models the agent views read; every one has a sequence of id 0,
// one second long.
constexpr uint32_t AGENT_VIEW_MODEL_FILES[] = {
    // Effects started at a character: level up, energy and healing, harm,
    // hit sparks, interruption.
    9190, 9185, 9182, 9172, 284021, 80843, 22223,
    // Level effects of three tables.
    143808, 143811, 151825, 157995, 345363, 344776, 344787, 344798, 344801, 344804, 344807, 344810, 344813, 344816,
    344819, 344822, 344825, 352171, 352174,
    // Linked to a character: the status effect and the mission-type marker,
    // hung on their own points; the missile in the hand.
    195371, 14930, 8502,
    // On the ground: the target cursor, the item marker, water splashes and
    // wakes, footstep splashes.
    9097, 23098, 43043, 42631, 74047, 74046, 143790, 9167, 51367, 74041, 153614,
    // The drop effect, whose point 0x8ebf holds the item.
    84584,
    // Map flags.
    254690, 254695, 254696, 254697,
    // Emote props and instruments.
    144781, 144782, 144779, 144776, 175338, 175337, 175343, 275022, 275021, 144780, 272500, 272495,
    // Weapon looks, each naming the point of the character it is linked to.
    369360, 369359, 369356, 14392, 158394, 175885, 230701, 153621, 153624, 153627, 153630, 153633, 153636, 164529,
    265607, 265608,
    // The aura of the game data's first aura row, on its own point at the
    // middle of the body, and the three markers over an NPC.
    201001, 202001, 202002, 202003,
    // Dancers: figures with the dance sequence.
    193187, 193192, 193193, 193194,
    // The model files of the game's effect table (skill and effect models
    // started at a character or on the ground) but the missiles, which are
    // arrows of their own below.
    200001,
};
// The dancers' sequence.
constexpr uint32_t AGENT_VIEW_DANCE_SEQUENCE = 0x43394f1d;
// The wakes' sequences while their character moves and while it stands
// (half a second each, after the sequence of id 0).
constexpr uint32_t AGENT_VIEW_WAKE_MOVING = 0x58ef8db8;
constexpr uint32_t AGENT_VIEW_WAKE_STANDING = 0xc45a93e0;

// Sound files the agent views play: item drops and pick-ups, hits by weapon
// kind and struck material, the default hit of each kind, crowds, armour
// rustle, the whoosh, the clash and the sound effect.
constexpr uint32_t AGENT_VIEW_SOUND_FILES[] = {
    91602,  91603,  91604,  91605,  91606,  91607,  91611,  91612,  91613,  91614,  91617,  91618,  91619,
    91620,  91626,  91627,  79815,  87269,  79822,  79828,  175198, 89729,  79839,  79840,  175204, 78310,
    111855, 78332,  78343,  175210, 78354,  78522,  175214, 78959,  78970,  78981,  78986,  175220, 111856,
    79008,  79019,  175221, 175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 205556,
    205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205645, 205656, 205667, 205678, 205679,
    205690, 205701, 205712, 205723, 80405,  79041,  79050,  79504,  175316, 111857, 79085,  79096,  175320,
    111858, 107746, 111859, 107738, 111861, 107742, 111860, 230194, 78952,  78953,  175227, 205545, 35027,
    230128, 230029, 230095, 230062, 230139, 230040, 230106, 230073, 301114, 276806,
};

// Missiles and their streaks: the model files of the game tables' missile
// effect (an arrow lying along its flight, +y, with the two streak points at
// its tail one above the other) and the streak classes' textures (a white
// ribbon, clear at its edges; each class tints it).
constexpr uint32_t PROJECTILE_MODEL_FILES[] = {200002, 200102};
constexpr uint32_t PROJECTILE_TEXTURE_FILE = 302250;
constexpr uint32_t STREAK_TEXTURE_FILES[] = {203001, 203002};

} // namespace assetpack
