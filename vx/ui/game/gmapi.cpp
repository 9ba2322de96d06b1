// The game UI's API and the game context (see gmapi.h).
#include "vx/ui/game/gmapi.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/str.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/const/const.h"
#include "vx/ui/game/controls/gmctltexturecache.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/guild/guild_standin.h"
#include "vx/ui/game/help/helpguide.h"
#include "vx/ui/game/window/person.h"
#include "vx/ui/game/party/party_standin.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/game/skill/gmskill_standin.h"

namespace {

GmContext *s_context;

// {client value, stored value}; the first pair is the default. The skill
// list's sort methods 3 to 7 are stored one place on (7 for 3), so that the
// stored values of older lists keep their meaning.
const u32 s_skillListChoice[][2] = {{2, 2}, {0, 0}, {1, 1}};
const u32 s_sortMethod[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};

void SetEmptyText(CArray<char16_t> *text) {
    ArraySetCount(*text, 0);
    ArrayAdd(*text, (char16_t)0);
}

} // namespace

// --- Game context ------------------------------------------------------------------------

void GmContextCreate() {
    if (s_context)
        AssertFail("!s_context", __FILE__, __LINE__);
    GmContext *context = new GmContext();
    ArrayReserve(context->commanders, GM_HERO_COMMANDER_SLOTS);
    GmContextReset(context);
    s_context = context;
    AtnContextCreate();
    GmGuildContextCreate();
    HelpGuideCreate();
    ObContextCreate();
    PersonCreate();
}

void GmContextDestroy() {
    AtnContextDestroy();
    GmGuildContextDestroy();
    HelpGuideDestroy();
    ObContextDestroy();
    PersonDestroy();
    delete s_context;
    s_context = nullptr;
}

void GmContextInvalidate() {
    AtnContextInvalidate();
    GmGuildContextInvalidate();
    HelpGuideInvalidate();
    ObContextInvalidate();
    PersonInvalidate();
    SkillListContextResetAll();
    if (!s_context)
        AssertFail("s_context", __FILE__, __LINE__);
    GmContextReset(s_context);
}

void GmContextReset(GmContext *context) {
    std::memset(context->deckPositions, 0, sizeof(context->deckPositions));
    std::memset(context->heroCommanderSlot, 0, sizeof(context->heroCommanderSlot));
    ArraySetCount(context->commanders, 0);
    context->mapZoom = 1.0f;
    context->partyBattleKind = 11;
    SetEmptyText(&context->partyBattleTextA);
    SetEmptyText(&context->partyBattleTextB);
    context->partySearchTab = 0;
}

GmContext *GmContextGet() {
    if (!s_context)
        AssertFail("s_context", __FILE__, __LINE__);
    return s_context;
}

bool GmContextExists() {
    return s_context != nullptr;
}

// --- Camera ---------------------------------------------------------------------------------

void GmApiSetCameraFov(float degrees) {
    GmCamSetFov(degrees);
}

void GmApiSetCameraRotateSpeed(float factor) {
    GmCamSetRotateSpeed(factor);
}

void GmApiCamPlaceAtMapPoint(const MathVec2 &point, float heading, MathVec3 *eye, MathVec3 *target) {
    ASSERT(eye && target);
    CallTraceNote("GmApiCamPlaceAtMapPoint");
    GmCamPlaceAtMapPoint(point, heading, eye, target);
}

// --- Skill icons -----------------------------------------------------------------------------

void GmApiPreloadSkillIcons(const u32 *iconFileIds, u32 count) {
    Controls::SkillImage::PreloadIcons(count, iconFileIds);
}

// --- Texts and look-ups ----------------------------------------------------------------------

const char16_t *GmApiGetSkillDescription(u32 skill, u32 parameter) {
    // Over the levels an attribute reaches, or a title's whole range.
    const bool title = skill < CONST_SKILLS && ConstSkillGetData(skill)->skillClass != SKILL_CLASS_NONE;
    return GmSkillGetDescription(skill, 0, title ? GM_SKILL_LEVEL_MAX_TITLE : GM_SKILL_LEVEL_MAX, parameter);
}

float GmApiGetTextScale(const char16_t *text) {
    if (!text)
        AssertFail("text", __FILE__, __LINE__);
    return 1.0f + 0.075f * (float)StrLen(text);
}

u32 GmApiGetItemTypeTextId(u32 type, u32 flags) {
    constexpr u32 NONE = GM_ITEM_TYPE_NO_TEXT;
    if (flags & 0x4000000)
        return 39906;
    const bool a = flags & 0x10000, b = flags & 0x100000;
    // {type, with A, with B (A clear)}
    static const u32 paired[][3] = {
        {2, 8624, 8636},     {5, 8625, 8637},     {15, 8626, 8638},    {26, 8627, 8639},
        {27, 8628, 8640},    {32, 21694, 21697},  {35, 39535, 39539},  {36, 39536, 39540},
    };
    switch (type) {
    case 0:
    case 4:
    case 7:
    case 13:
    case 16:
    case 19:
        return a ? 53717 : 8629;
    case 12:
        return b ? 39659 : NONE;
    case 22:
        return b ? 39660 : NONE;
    case 24:
        return b ? 39661 : NONE;
    default:
        break;
    }
    for (const auto &row : paired) {
        if (row[0] == type)
            return a ? row[1] : (b ? row[2] : NONE);
    }
    return NONE;
}

void GmApiGetTypeIcons(u32 kind, const u32 **table, u32 *pairs) {
    switch (kind) {
    case 0:
        AtnContextGetDefaultList(table, pairs);
        break;
    case 16: // the skill list's rarity filter
    case 18: // and its view mode
        *table = &s_skillListChoice[0][0];
        *pairs = arrsize(s_skillListChoice);
        break;
    case 17:
        *table = &s_sortMethod[0][0];
        *pairs = arrsize(s_sortMethod);
        break;
    default:
        *table = nullptr;
        *pairs = 0;
        break;
    }
}

u32 GmApiGetMapDisplayType(u32 map) {
    const ConstMissionClientData *row = ConstMissionGetClientData(map);
    if (map == GM_MAP_GATED) {
        // Shown as its own once the character has done the three missions
        // that open it, as counted in both of the character's mission sets.
        const CBitArray *bonus = CharCliGetMissionBonusBitsRecord();
        const CBitArray *missions = CharCliGetMissionBitsRecord();
        for (u32 bit : GM_MAP_GATED_MISSIONS)
            if (!bonus->BitTest(bit) || !missions->BitTest(bit))
                return GM_MAP_DISPLAY_UNOWNED;
        return GM_MAP_DISPLAY_GATE_OPEN;
    }
    // A map of the two later worlds that the character has not reached shows
    // as unowned until the challenge that uncovers it is done.
    if ((row->region == 4 || row->region == 5) && (row->mapFlags & GM_MAP_FLAG_LOCATION_TAGGED) &&
        !CharCliGetMissionBonusBits(map)) {
        const bool uncovered =
            row->locationTag != CONST_MAP_NO_LOCATION_TAG && CharCliGetChallengeBits()->BitTest(row->locationTag);
        if (!uncovered)
            return GM_MAP_DISPLAY_UNOWNED;
    }
    return row->displayType;
}
