// Interned names of the environment (see envnames.h).
#include "engine/map/environment/envnames.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/hash.h"
#include "base/rtl/str.h"

namespace {

// Shares one heap copy of each name among all holders, told apart without regard to ASCII case and
// freed with the last reference. EnvNameAcquire finds or makes the entry and hands out its text;
// EnvNameRelease finds the entry again from that text. The two record functions apply these to
// every slot NameSlot yields, so acquiring and releasing a record cover the same fields.
struct EnvName {
    char16_t *text;
    u32 references;
    CHashLink link;
};

CHash<EnvName> &Names() {
    static CHash<EnvName> s_envNames(&EnvName::link);
    return s_envNames;
}

EnvName *Find(const char16_t *name) {
    return Names().HashFindStringI(name, &EnvName::text);
}

// The eight names of a record, in the order they are acquired.
const char16_t **NameSlot(EnvSettings *s, u32 i) {
    switch (i) {
    case 0:
        return &s->waterTexture0;
    case 1:
        return &s->waterTexture1;
    case 2:
        return &s->cloudTexture;
    case 3:
        return &s->auxName;
    case 4:
        return &s->sunTexture;
    default:
        // Slots 5 to 7 are the sky textures 0 to 2, so i must stay below NAME_SLOTS.
        return &s->skyTexture[i - 5];
    }
}

constexpr u32 NAME_SLOTS = 5 + ENV_SKY_TEXTURES;

} // namespace

const char16_t *EnvNameAcquire(const char16_t *name) {
    if (!name)
        return nullptr;
    EnvName *entry = Find(name);
    if (!entry) {
        entry = new EnvName;
        entry->text = StrDup(name);
        // Zero, because the increment below counts the first reference as it does later ones.
        entry->references = 0;
        Names().HashAdd(entry, StrHashI(name));
    }
    ++entry->references;
    return entry->text;
}

void EnvNameRelease(const char16_t *name) {
    if (!name)
        return;
    EnvName *obj = Find(name);
    if (!obj)
        AssertFail("obj", __FILE__, __LINE__);
    if (--obj->references)
        return;
    obj->link.Unlink();
    MEM_FREE(obj->text);
    delete obj;
}

// A pointer replaced here is neither freed nor released. A name that is already interned keeps its
// pointer and gains a reference, which is what a record filled by a plain copy needs.
void EnvAcquireNames(EnvSettings *settings) {
    for (u32 i = 0; i < NAME_SLOTS; ++i) {
        const char16_t **slot = NameSlot(settings, i);
        *slot = EnvNameAcquire(*slot);
    }
}

// Calling this twice without acquiring in between would drop references that belong to other
// holders.
void EnvReleaseNames(EnvSettings *settings) {
    for (u32 i = 0; i < NAME_SLOTS; ++i)
        EnvNameRelease(*NameSlot(settings, i));
}

u32 EnvNamesCount(u32 *references) {
    u32 count = 0, total = 0;
    for (EnvName *e = Names().Head(); e; e = Names().Next(e)) {
        ++count;
        total += e->references;
    }
    if (references)
        *references = total;
    return count;
}
