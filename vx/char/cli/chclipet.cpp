// The pets of the character client (see chclipet.h).
#include "vx/char/cli/chclipet.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "vx/char/cli/chclicontext.h"

namespace {

// The index of the agent's pet, or where it belongs.
bool FindPet(const CArray<CharPet> &pets, u32 agent, u32 *index) {
    // Binary search over the half-open range from low to high; it needs the pets sorted by agent
    // id. With agents 3, 7 and 9, a search for 8 looks at 7, then at 9, and ends at index 2: not
    // found, and the place where 8 belongs.
    u32 low = 0, high = pets.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (pets[mid].agent < agent)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    // The index equals the count when every agent id is smaller, so the bound is tested before the
    // entry is read.
    return low < pets.Count() && pets[low].agent == agent;
}

// Replaces the pet's name with a copy of `name` (null reads empty): a block
// of its length + 1 characters.
void PetSetName(CharPet *pet, const char16_t *name) {
    if (!name)
        name = u"";
    // One more for the terminator: a name of 4 characters takes 5, or 10 bytes.
    const u32 chars = StrLen(name) + 1;
    // A pet fresh from PetAdd still has a null name, so this also makes its first block. The old
    // block may move or go before the copy below, so `name` must not point into it.
    pet->name = (char16_t *)MEM_REALLOC(pet->name, chars * sizeof(char16_t), 0);
    MemCopy(pet->name, name, chars * sizeof(char16_t));
}

void PetRemoveAt(CArray<CharPet> &pets, u32 index) {
    // Read before the removal, after which the index stands for the next pet or for none.
    const u32 agent = pets[index].agent;
    if (pets[index].name)
        MEM_FREE(pets[index].name);
    // The ordered removal keeps the array sorted for FindPet. The name is freed first, while the
    // entry can still be reached.
    ArrayRemoveOrdered(pets, index);
    // The payload is the agent id itself in the pointer value, not an address to read from.
    FrameBroadcast(UI_MSG_PET_REMOVED, (void *)(uintptr_t)agent, nullptr);
}

} // namespace

// --- Entry points ----------------------------------------------------------------------

void CharPetOnAiMode(u32 agent, u32 aiMode) {
    CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    u32 index;
    // An agent without a pet is passed over without a log entry, unlike in PetRemove and
    // PetRename.
    if (!FindPet(pets, agent, &index))
        return;
    pets[index].aiMode = aiMode;
    CharUiPetValue payload = {agent, aiMode};
    FrameBroadcast(UI_MSG_PET_AI_MODE, &payload, nullptr);
}

void CharPetOnTarget(u32 agent, u32 target) {
    CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    u32 index;
    if (!FindPet(pets, agent, &index))
        return;
    pets[index].target = target;
    CharUiPetValue payload = {agent, target};
    FrameBroadcast(UI_MSG_PET_TARGET, &payload, nullptr);
}

void PetAdd(u32 agent, u32 owner, const char16_t *name, u32 valueA, u32 valueB, u32 aiMode) {
    CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "PetAdd (agent %d, aiMode %d): Agent id out of range", (int)agent, (int)aiMode);
        return;
    }
    u32 index;
    // On a miss, the index is where the new pet must go to keep the order. A second add for the
    // same agent leaves the first pet as it was.
    if (FindPet(pets, agent, &index)) {
        LogMsg(2, "PetAdd (agent %d, aiMode %d): Pet already added", (int)agent, (int)aiMode);
        return;
    }
    // The later entries move up with their own name blocks.
    ArrayInsert(pets, index, CharPet{agent, owner, nullptr, valueA, valueB, aiMode, 0});
    // Set through the index after the insertion: the entry starts with a null name, so no other
    // pet's block is reallocated. The broadcast follows, when the pet is complete.
    PetSetName(&pets[index], name);
    CharUiPetValue payload = {agent, aiMode};
    FrameBroadcast(UI_MSG_PET_ADDED, &payload, nullptr);
}

void PetRemove(u32 agent) {
    CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    u32 index;
    if (!FindPet(pets, agent, &index)) {
        LogMsg(2, "PetRemove (agent %d): Pet not added", (int)agent);
        return;
    }
    PetRemoveAt(pets, index);
}

void PetRename(u32 agent, const char16_t *name) {
    CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    u32 index;
    if (!FindPet(pets, agent, &index)) {
        LogMsg(2, "PetRename (agent %d): Pet data not reported", (int)agent);
        return;
    }
    PetSetName(&pets[index], name);
    FrameBroadcast(UI_MSG_PET_NAME_CHANGED, (void *)(uintptr_t)agent, nullptr);
}

void CharPetOnAgentGone(u32 agent) {
    CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    u32 index;
    // No log on a miss, since an agent that goes need not have had a pet.
    if (FindPet(pets, agent, &index))
        PetRemoveAt(pets, index);
}

// --- Readers ---------------------------------------------------------------------

bool CharPetEnum(u32 *cursor, CharPet *out) {
    ASSERT(cursor && out);
    const CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    // The cursor is the index of the next pet and starts at 0. With two pets, the calls leave it
    // at 1 and 2, and the third returns false with the cursor and `out` unchanged.
    if (*cursor >= pets.Count())
        return false;
    *out = pets[(*cursor)++];
    return true;
}

bool CharPetGet(u32 agent, CharPet *out) {
    ASSERT(out);
    const CArray<CharPet> &pets = CharCliGetContext()->petSortArray;
    u32 index;
    if (!FindPet(pets, agent, &index))
        return false;
    *out = pets[index];
    return true;
}

u32 CharCliEnumPets(u32 *cursor, CharPet *out) {
    // `out` is read only after it has been filled; 0 ends the walk.
    return CharPetEnum(cursor, out) ? out->agent : 0;
}

bool CharCliFindPet(u32 agent, CharPet *out) {
    return CharPetGet(agent, out);
}

// --- Life cycle ----------------------------------------------------------------------

void CharPetReset(CharCliContext *context) {
    // The names are freed by hand before the array lets go of the entries. Unlike PetRemoveAt,
    // this broadcasts no removal.
    for (CharPet &pet : context->petSortArray) {
        if (pet.name)
            MEM_FREE(pet.name);
    }
    ArrayClear(context->petSortArray);
}
