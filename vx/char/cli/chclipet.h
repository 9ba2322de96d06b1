// The pets of the character client: the companion animals the server
// reports, each with its owner, name, behaviour mode and target, in a table
// of the character context kept sorted by the pet's agent id.
//
// The server adds, renames and removes pets and sets their mode and target;
// the interface reads the table and hears of every change by a UI message.
// A message that contradicts the table (a second add, a removal or rename of
// an agent that has no pet, an agent id from AGENT_ID_LIMIT on) is logged at
// severity 2 and changes nothing.
#pragma once

#include "base/rtl/types.h"

struct CharCliContext;

// A pet. `name` is owned by the table (a zero-terminated copy, null until
// set) and valid until the next character message.
struct CharPet {
    u32 agent;
    u32 owner;
    char16_t *name;
    u32 valueA;
    u32 valueB;
    u32 aiMode;
    u32 target;
};

// Growth step of the pet table.
constexpr u32 CHAR_PET_CHUNK = 9;

// UI messages of the pets.
constexpr u32 UI_MSG_PET_ADDED = 0x10000049;        // CharUiPetValue {agent, AI mode}
constexpr u32 UI_MSG_PET_REMOVED = 0x1000004A;      // the agent id as the payload
constexpr u32 UI_MSG_PET_AI_MODE = 0x1000004B;      // CharUiPetValue {agent, AI mode}
constexpr u32 UI_MSG_PET_TARGET = 0x1000004C;       // CharUiPetValue {agent, target}
constexpr u32 UI_MSG_PET_NAME_CHANGED = 0x100000AB; // the agent id as the payload

struct CharUiPetValue {
    u32 agent;
    u32 value;
};

// --- Entry points of the server's messages ----------------------------------------------
// 98: the pet's behaviour mode; 99: its target. Nothing for an agent that is
// no pet.
void CharPetOnAiMode(u32 agent, u32 aiMode);
void CharPetOnTarget(u32 agent, u32 target);
// 179: a pet with its owner, name, the two values and its mode; target 0.
void PetAdd(u32 agent, u32 owner, const char16_t *name, u32 valueA, u32 valueB, u32 aiMode);
// 180: the pet goes.
void PetRemove(u32 agent);
// 181: the pet's new name.
void PetRename(u32 agent, const char16_t *name);
// 249: the agent is gone; its pet goes with it.
void CharPetOnAgentGone(u32 agent);

// --- Readers -------------------------------------------------------------------------
// Copies the pet at *cursor (0 starts) to out and advances the cursor; false
// after the last.
bool CharPetEnum(u32 *cursor, CharPet *out);
// Copies the agent's pet to out; false when the agent has none.
bool CharPetGet(u32 agent, CharPet *out);

// --- Accessors of the interface --------------------------------------------------------
// The next pet from *cursor on, as CharPetEnum; its agent id, 0 after the
// last.
u32 CharCliEnumPets(u32 *cursor, CharPet *out);
bool CharCliFindPet(u32 agent, CharPet *out);

// --- Life cycle ----------------------------------------------------------------------
// Forgets every pet and frees the names.
void CharPetReset(CharCliContext *context);
