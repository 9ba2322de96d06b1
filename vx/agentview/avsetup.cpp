// The agent views' module statics (see avsetup.h).
#include "vx/agentview/avsetup.h"

#include "base/rtl/initorder.h"

#include "vx/agentview/avsound.h"
#include "vx/agentview/avutil.h"

namespace {

// A unit's step before main and its step at exit; null where the runtime's
// own construction and destruction of its statics (empty containers, freed
// by their destructors) is all it needs.
struct SetupUnit {
    const char *name;
    void (*build)();
    void (*destroy)();
};

// In the order of building; torn down from the last.
constexpr SetupUnit SETUP_UNITS[] = {
    {"footprints", nullptr, nullptr},
    {"streaks", nullptr, nullptr},
    {"projectiles and triggers", nullptr, nullptr},
    {"ghosts", nullptr, nullptr},
    {"agent sounds", AvSoundPrepare, AvSoundExit},
    {"shadows", nullptr, nullptr},
    {"animation sets", nullptr, nullptr},
    {"character views", nullptr, nullptr},
    {"gadget and item views", nullptr, nullptr},
    {"mannequins", nullptr, nullptr},
    {"map flags", nullptr, nullptr},
    {"view manager", nullptr, nullptr},
    {"utilities", nullptr, nullptr},
    {"sequences", AvSequenceRegisterFallbacks, nullptr},
};
constexpr u32 SETUP_UNIT_COUNT = sizeof(SETUP_UNITS) / sizeof(SETUP_UNITS[0]);

AvSetupExitObserver s_exitObserver;

struct AvSetup {
    AvSetup() {
        for (const SetupUnit &unit : SETUP_UNITS) {
            if (unit.build)
                unit.build();
        }
    }
    ~AvSetup() {
        for (u32 i = SETUP_UNIT_COUNT; i-- > 0;) {
            if (s_exitObserver)
                s_exitObserver(SETUP_UNITS[i].name);
            if (SETUP_UNITS[i].destroy)
                SETUP_UNITS[i].destroy();
        }
    }
};

// After the runtime and the engine (the models take the fallbacks), and
// torn down before them.
AvSetup s_avSetup VX_INIT_PRIORITY(VX_INIT_CLIENT);

} // namespace

u32 AvSetupUnitCount() {
    return SETUP_UNIT_COUNT;
}

const char *AvSetupUnitName(u32 index) {
    return index < SETUP_UNIT_COUNT ? SETUP_UNITS[index].name : nullptr;
}

void AvSetupObserveExit(AvSetupExitObserver observer) {
    s_exitObserver = observer;
}
