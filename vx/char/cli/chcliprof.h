// The professions of the character agents: for every character the server
// describes, its primary and secondary profession, the professions it has
// unlocked (and so may take as secondary) and the flag that selects the
// chapters of the controlled character's attributes. A table of the
// character context kept sorted by agent id.
//
// Professions are 0 to 10; CHAR_PROFESSIONS (11) means none, which is what
// an agent without an entry reads. A message that contradicts the table (the
// bits of an agent never described), a profession above 11 or an agent id
// from AGENT_ID_LIMIT on is logged at severity 2 and changes nothing.
#pragma once

#include "base/rtl/types.h"

struct CharCliContext;

// An agent's professions. Bit p of `secondaryBits`: profession p is
// unlocked. `flags` is 0 or 1; 1 selects the chapters of PvP characters.
struct CharProfession {
    u32 agent;
    u32 primary;
    u32 secondary;
    u32 secondaryBits;
    u32 flags;
};

// Growth step of the profession table.
constexpr u32 CHAR_PROF_CHUNK = 12;

// UI messages of the professions.
constexpr u32 UI_MSG_PROFESSION_BITS = 0x1000004D; // CharUiProfessionBits
constexpr u32 UI_MSG_PROFESSIONS = 0x1000004E;     // CharUiProfessions

struct CharUiProfessionBits {
    u32 agent;
    u32 bits;
};
struct CharUiProfessions {
    u32 agent;
    u32 primary;
    u32 secondary;
};

// --- Entry points of the server's messages ----------------------------------------------
// 183: the professions the agent has unlocked.
void OnProfessionSecondaryBits(u32 agent, u32 bits);
// 184: the agent's primary and secondary profession and the flag (any
// nonzero value is stored as 1); an agent met for the first time gets an
// entry with no bits unlocked.
void CharProfOnSet(u32 agent, u32 primary, u32 secondary, u32 flag);
// 249: the agent's entry goes.
void CharProfRemoveAgent(u32 agent);

// --- Readers -------------------------------------------------------------------------
// Primary and secondary profession, CHAR_PROFESSIONS when the agent has no
// entry; the bits and the flag, 0 when none.
u32 CharProfGetPrimary(u32 agent);
u32 CharProfGetSecondary(u32 agent);
u32 CharProfGetSecondaryBits(u32 agent);
u32 CharProfGetFlags(u32 agent);
// Whether the agent has an entry whose primary or secondary is `profession`.
u32 CharProfHas(u32 agent, u32 profession);

// --- Accessors of the interface --------------------------------------------------------
u32 CharCliGetPrimaryProfession(u32 agent);
u32 CharCliGetSecondaryProfession(u32 agent);
u32 CharCliGetProfessionMask(u32 agent);

// --- Life cycle ----------------------------------------------------------------------
void CharProfReset(CharCliContext *context);
