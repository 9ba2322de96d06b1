// Property context: slot registries, context creation and destruction, the
// default context and the program's identity.
#include "base/rtl/prop.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"

// The registries and the default context are constant-initialised (zero), so
// static initialisers in any translation unit may register or fill slots
// regardless of the order in which initialisers run.
static PropCreateProc s_createProcs[PROP_SLOTS];
static PropDestroyProc s_destroyProcs[PROP_SLOTS];
static PropContext s_defaultContext;

namespace {

// Empties the default context at process exit, highest slot first.
class CPropDefaultContextCleanup {
public:
    constexpr CPropDefaultContextCleanup() = default;
    ~CPropDefaultContextCleanup() {
        PropContext *context = GetContextSafe();
        ASSERT(context == &s_defaultContext);
        for (u32 slot = PROP_SLOTS; slot-- > 0;) {
            void *record = context->slots[slot];
            if (!record)
                continue;
            if (PropDestroyProc destroy = s_destroyProcs[slot])
                destroy(record);
            context->slots[slot] = nullptr;
        }
    }
};

} // namespace

static CPropDefaultContextCleanup s_defaultContextCleanup VX_INIT_PRIORITY(VX_INIT_RTL);

u32 PropRegisterCreate(u32 slot, PropCreateProc create) {
    ASSERT(slot < PROP_SLOTS);
    s_createProcs[slot] = create;
    return slot;
}

u32 PropRegisterDestroy(u32 slot, PropDestroyProc destroy) {
    ASSERT(slot < PROP_SLOTS);
    s_destroyProcs[slot] = destroy;
    return slot;
}

PropContext *PropContextCreate(u32 flags) {
    PropContext *context = (PropContext *)MEM_ALLOC(sizeof(PropContext), MEM_FLAG_ZERO);
    if (!(flags & PROP_CONTEXT_INTERACTIVE))
        context->nonInteractive = 1;

    // The new context is current while the records are made, so a module's
    // create function can already reach the records of lower slots.
    PropContext *previous = PropContextGet();
    PropContextSet(context);
    if (!(flags & PROP_CONTEXT_NO_RECORDS)) {
        for (u32 slot = 0; slot < PROP_SLOTS; ++slot) {
            if (PropCreateProc create = s_createProcs[slot])
                context->slots[slot] = create();
        }
    }
    PropContextSet(previous);
    return context;
}

void PropContextDestroy(PropContext *context) {
    PropContext *previous = PropContextGet();
    PropContextSet(context);
    for (u32 slot = PROP_SLOTS; slot-- > 0;) {
        PropDestroyProc destroy = s_destroyProcs[slot];
        if (destroy && context->slots[slot])
            destroy(context->slots[slot]);
    }
    PropContextSet(previous == context ? nullptr : previous);
    ASSERT(context != GetContextSafe());
    MEM_FREE(context);
}

PropContext *GetContextSafe() {
    PropContext *context = PropContextGet();
    return context ? context : &s_defaultContext;
}

bool PropIsDefault() {
    return !PropContextGet();
}

bool PropIsInteractive() {
    return !GetContextSafe()->nonInteractive;
}

void *PropContextGetSlot(u32 slot) {
    ASSERT(slot < PROP_SLOTS);
    return GetContextSafe()->slots[slot];
}

u32 PropContextSetSlot(u32 slot, void *record) {
    ASSERT(slot < PROP_SLOTS);
    GetContextSafe()->slots[slot] = record;
    return slot;
}

const char16_t *ProductGetCode() {
    return u"vx1";
}

const char16_t *ProductGetPrefix() {
    return u"Vx";
}

const char16_t *ProductGetName() {
    return u"Kestrane";
}

u32 ProductGetId() {
    return 1;
}

u32 ProductGetBuild() {
    return 37015;
}
