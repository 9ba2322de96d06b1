// The character data tables and the rules built on them.
#include "vx/char/chardata.h"

#include "base/os/win32/exe/errdump/ederror.h"

#include <cmath>

namespace {

struct AppearanceSlot {
    u32 slot;
    u32 shift;
    u32 bits;
};

// Where each appearance slot lies in the word; the fields cover all 32 bits
// without overlap.
const AppearanceSlot s_appearanceSlot[CHAR_APPEARANCE_SLOTS] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

// The points each attribute step from level n to n + 1 costs.
const u32 s_attribPoints[CHAR_ATTRIB_LEVEL_MAX + 1] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, CHAR_ATTRIB_POINTS_NONE};

const u32 s_skillPrice[] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                            300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

constexpr u32 QUADRATIC_SKILLS_MAX = 21;
constexpr u64 LINEAR_EXPERIENCE_MIN = 182600;

const AppearanceSlot &Slot(u32 slot) {
    if (!(slot < CHAR_APPEARANCE_SLOTS))
        AssertFail("slot < arrsize(s_appearanceSlot)", __FILE__, __LINE__);
    const AppearanceSlot &data = s_appearanceSlot[slot];
    if (!(data.slot == slot))
        AssertFail("data.slot == slot", __FILE__, __LINE__);
    return data;
}

u32 FieldMask(const AppearanceSlot &data) {
    return (1u << data.bits) - 1;
}

// The requirement without the 32-bit limit: the linear part passes 2^32 for
// skill counts the server's experience can still reach.
u64 Requirement(u64 skills) {
    if (skills <= QUADRATIC_SKILLS_MAX)
        return (300 * skills + 1700) * skills;
    return 15000 * skills - 147400;
}

u32 Saturate(u64 value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)value;
}

} // namespace

u32 CharDataAppearancePack(u32 slot, u32 value) {
    const AppearanceSlot &data = Slot(slot);
    return (value & FieldMask(data)) << data.shift;
}

u32 CharDataAppearanceUnpack(u32 slot, u32 appearance) {
    const AppearanceSlot &data = Slot(slot);
    return (appearance >> data.shift) & FieldMask(data);
}

u32 CharDataAttribPointsBelow(u32 level) {
    if (!(level < sizeof(s_attribPoints) / sizeof(s_attribPoints[0])))
        AssertFail("level < arrsize(s_attribPoints)", __FILE__, __LINE__);
    return level ? s_attribPoints[level - 1] : 0;
}

u32 CharDataAttribPointsAbove(u32 level) {
    if (!(level < sizeof(s_attribPoints) / sizeof(s_attribPoints[0])))
        AssertFail("level < arrsize(s_attribPoints)", __FILE__, __LINE__);
    return s_attribPoints[level];
}

u32 CharDataExperienceGetSkillRequirement(u32 skills) {
    return Saturate(Requirement(skills));
}

void CharDataExperienceGetSkillBounds(u32 experience, u32 *lower, u32 *upper) {
    ASSERT(lower);
    ASSERT(upper);
    u64 skills;
    if (experience >= LINEAR_EXPERIENCE_MIN) {
        // In 64 bits: the experience is the server's, and may lie close
        // enough to 2^32 that the sum wraps.
        skills = ((u64)experience + 147400) / 15000;
    } else {
        const double root = std::sqrt(1200.0 * experience + 2890000.0);
        skills = (u64)(root - 1700.0) / 600;
        if (experience < Requirement(skills))
            --skills;
        else if (experience >= Requirement(skills + 1))
            ++skills;
    }
    const u64 low = Requirement(skills), high = Requirement(skills + 1);
    if (!(experience >= low))
        AssertFail("experience >= CharDataExperienceGetSkillRequirement(skills)", __FILE__, __LINE__);
    if (!(experience < high))
        AssertFail("experience < CharDataExperienceGetSkillRequirement(skills + 1)", __FILE__, __LINE__);
    *lower = Saturate(low);
    *upper = Saturate(high);
}

u32 CharDataGetSkillPrice(u32 index) {
    const u32 count = sizeof(s_skillPrice) / sizeof(s_skillPrice[0]);
    return s_skillPrice[index < count ? index : count - 1];
}
