// Which assets a player composite is built from, and its size.
#include "vx/composite/compositeassets.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"

namespace {

// Finds a race, sex and profession for which a player composite has its needed assets, and works
// out the composite's scale. CompositeFindAssets steps through the combinations and asks
// CompositeCheckAssets about each until one passes, then writes it back to the caller's choice.
// CompositeGetPlayerScale stands apart: it takes the sex and profession as arguments and reads
// just the height from the appearance word.
constexpr u32 APPEARANCE_SLOT_HEIGHT = 5;
constexpr float s_scaleBase[CHAR_PROFESSIONS] = {1.0f, 1.05f, 1.0f, 0.95f, 1.03f, 1.05f,
                                                 1.05f, 1.0f,  1.03f, 1.0f, 1.0f};
constexpr float SCALE_SPREAD = 0.08f;
constexpr float SCALE_SEX_1 = 0.06f;

void Report(u32 report, const char *what, u32 race, u32 sex, u32 profession) {
    if (report)
        LogMsg(1, "Composite: %s [race %u, sex %u, profession %u]", what, race, sex, profession);
}

// Whether the first record of the type's list has the sex's geometry.
u32 FirstHasGeometry(const u16 *ids, u32 count, u32 sex) {
    // An empty list must be turned away before ids[0] is read.
    if (!count)
        return 0;
    const CompositeItemData *item = CompositeDataGetItem(ids[0]);
    return item && item->fileId[sex ? 5 : 0] != 0;
}

} // namespace

// Stops at the first missing asset and returns 0. The report argument affects logging alone, not
// the result.
u32 CompositeCheckAssets(u32 createFlags, u32 race, u32 sex, u32 profession, u32 report) {
    if (race >= CHAR_APPEARANCE_RACES)
        AssertFail("race < CHAR_APPEARANCE_RACES", __FILE__, __LINE__);
    if (sex >= CHAR_APPEARANCE_SEXES)
        AssertFail("sex < CHAR_APPEARANCE_SEXES", __FILE__, __LINE__);
    if (profession >= CHAR_PROFESSIONS)
        AssertFail("prof < CHAR_PROFESSIONS", __FILE__, __LINE__);
    u32 count = 0;
    // The masked flag selects the skeleton's type: without it the type is 1, with it the flag's
    // value plus 1.
    const u16 *ids = CompositeDataGetIds((createFlags & COMPOSITE_CREATE_SKELETON_2) + 1, race, profession, &count);
    if (!FirstHasGeometry(ids, count, sex))
        return Report(report, "Missing skeleton", race, sex, profession), 0;
    // Sex 1 uses types 10 and 12 for face and hair, sex 0 uses 11 and 13. Only the list is asked
    // for here, not geometry.
    if (!CompositeDataGetIds(sex ? 10 : 11, race, profession, &count))
        return Report(report, "Missing face", race, sex, profession), 0;
    if (!CompositeDataGetIds(sex ? 12 : 13, race, profession, &count))
        return Report(report, "Missing hair", race, sex, profession), 0;
    ConstColorSkinGetChoices(race, sex, profession, &count);
    if (!count)
        return Report(report, "Missing skin color", race, sex, profession), 0;
    ConstColorHairGetChoices(race, sex, profession, &count);
    if (!count)
        return Report(report, "Missing hair color", race, sex, profession), 0;
    // Each of the types 3 to 6 needs a list whose first record has geometry for this sex; later
    // records are not looked at.
    for (u32 type = 3; type <= 6; ++type) {
        ids = CompositeDataGetIds(type, race, profession, &count);
        if (!count)
            return Report(report, "Missing base composite", race, sex, profession), 0;
        if (!FirstHasGeometry(ids, count, sex))
            return Report(report, "Missing base geometry", race, sex, profession), 0;
    }
    return 1;
}

u32 CompositeFindAssets(u32 createFlags, CompositeAssetChoice *choice) {
    if (!choice)
        AssertFail("choice", __FILE__, __LINE__);
    // Out-of-range values become 0 first, since CompositeCheckAssets asserts on them.
    CompositeAssetChoice at = {choice->race < CHAR_APPEARANCE_RACES ? choice->race : 0,
                               choice->sex < CHAR_APPEARANCE_SEXES ? choice->sex : 0,
                               choice->profession < CHAR_PROFESSIONS ? choice->profession : 0};
    const CompositeAssetChoice start = at;
    // Counts like an odometer, race fastest, then sex, then profession. From race 1, sex 0,
    // profession 2 it runs through the races back to 1, repeats them with sex 1, then goes on to
    // profession 3. Only the first try reports what is missing, which keeps a long search from
    // flooding the log.
    for (u32 report = 1;; report = 0) {
        if (CompositeCheckAssets(createFlags, at.race, at.sex, at.profession, report))
            break;
        at.race = (at.race + 1) % CHAR_APPEARANCE_RACES;
        if (at.race != start.race)
            continue;
        at.sex ^= 1;
        if (at.sex != start.sex)
            continue;
        at.profession = (at.profession + 1) % CHAR_PROFESSIONS;
        if (at.profession == start.profession) {
            // The caller draws a placeholder rather than ending the client.
            LogMsg(2, "Failed to find any composite assets");
            // The caller's choice is left unchanged on failure.
            return 0;
        }
    }
    // Compared with the caller's own values, so a value replaced by 0 above is logged as a
    // substitution too.
    if (at.race != choice->race || at.sex != choice->sex || at.profession != choice->profession)
        LogMsg(1, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", at.race, at.sex, at.profession);
    *choice = at;
    return 1;
}

float CompositeGetPlayerScale(u32 appearance, u32 sex, u32 profession) {
    if (profession >= arrsize(s_scaleBase))
        AssertFail("profession < arrsize(s_scaleBase)", __FILE__, __LINE__);
    float low = s_scaleBase[profession] - SCALE_SPREAD, high = s_scaleBase[profession] + SCALE_SPREAD;
    // Both ends move by the same amount, so the range keeps its width: profession 0 spans 0.92 to
    // 1.08, or 0.86 to 1.02 for sex 1.
    if (sex == 1) {
        low -= SCALE_SEX_1;
        high -= SCALE_SEX_1;
    }
    const u32 field = CharDataAppearanceUnpack(APPEARANCE_SLOT_HEIGHT, appearance) & 0xF;
    // Signed 4 bits, -8..7, moved to 0..15.
    const u32 h = field ^ 0x8;
    // Fifteen equal steps join the two ends. A height field of 0 gives h = 8, so profession 0 with
    // sex 0 gets about 1.005; field 8 (-8) gives the low end and field 7 the high end.
    return low + (high - low) / 15 * (float)h;
}
