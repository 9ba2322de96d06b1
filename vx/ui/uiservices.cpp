// The interface's small services: the UI context, the log-in information,
// the UI state, web pages, territory names, the preferred district, anchoring
// and the preferences' mapping tables.
#include <cmath>
#include <cstring>

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/frame/framedispatch.h"
#include "engine/gr/grdev.h"
#include "base/os/win32/oswindow.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "vx/main/client.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/ui.h"
#include "vx/ui/uidistrictcounts.h"

namespace {

// Holds the interface's context and log-in information for the rest of the program and offers
// small helpers around them. UiContextCreate must run before UiContextSet or UiContextGet, which
// assert that the context exists; the district counts and game context are made and destroyed
// along with it. Addresses given by id or as wide text end in UiOpenUrl, which only broadcasts a
// request, while UiLaunchUrl is the call that goes to the browser. The remaining functions compute
// or look up values for their callers.
UiContext *s_context;
ClientLoginInfo s_loginInfo;
// A chat window exists.
u32 s_reauthHandler;

constexpr u32 UI_STATE_DEFAULT = 10;
// The client data type of maps whose districts may be international.
constexpr u32 MAP_TYPE_INTERNATIONAL = 19;
// One past the highest language, so 0 to 10 are accepted.
constexpr u32 LANGUAGE_LIMIT = 11;

u32 NowMinutes() {
    // Whole minutes, rounded down: 125000 ms gives 2.
    return (u32)(TimeGetSystemMs() / 60000);
}

} // namespace

// --- UI context --------------------------------------------------------------------------

void UiContextCreate() {
    if (s_context)
        AssertFail("!s_context", __FILE__, __LINE__);
    s_context = new UiContext{};
    // Both times start equal, here and whenever the identity changes.
    s_context->firstMinutes = s_context->secondMinutes = NowMinutes();
    DistrictCountsCreate();
    GmContextCreate();
}

void UiContextDestroy() {
    // The counts exist only together with a context, while the game context is told to go in
    // either case. Clearing the pointer lets UiContextCreate run again.
    if (s_context)
        DistrictCountsDestroy();
    GmContextDestroy();
    delete s_context;
    s_context = nullptr;
}

void UiContextSet(const UiContext *context) {
    if (!s_context)
        AssertFail("s_context", __FILE__, __LINE__);
    // Only the identity is compared and copied; the other fields of the given context are not
    // read. Setting the same identity again leaves the times and the cached data as they are.
    if (std::memcmp(s_context->identity, context->identity, sizeof(context->identity))) {
        std::memcpy(s_context->identity, context->identity, sizeof(context->identity));
        s_context->firstMinutes = s_context->secondMinutes = NowMinutes();
        // Counts asked for another player are not this one's to see, nor
        // the game windows' settings.
        DistrictCountsClear();
        GmContextInvalidate();
    }
}

UiContext *UiContextGet() {
    if (!s_context)
        AssertFail("s_context", __FILE__, __LINE__);
    return s_context;
}

void IUiSetLoginInfo(const ClientLoginInfo *info) {
    // Copies the whole structure, so the pointers handed out by UiGetLoginInfo show the new values
    // at once.
    s_loginInfo = *info;
}

void IUiWipeLoginInfo() {
    ClientWipeLoginSecrets(&s_loginInfo);
}

const ClientLoginInfo *UiGetLoginInfo() {
    return &s_loginInfo;
}

u32 UiGetState() {
    // Stays the answer when no frame writes a state during the broadcast.
    u32 state = UI_STATE_DEFAULT;
    FrameBroadcast(UI_MSG_QUERY_UI_STATE, nullptr, &state);
    return state;
}

// --- Web pages ---------------------------------------------------------------------------

void UiOpenUrlId(u32 urlId) {
    if (urlId == URL_ID_NONE)
        AssertFail("urlId != URL_ID_NONE", __FILE__, __LINE__);
    if (urlId >= URL_IDS)
        AssertFail("urlId < URL_IDS", __FILE__, __LINE__);
    char url[URL_MAX_CHARS];
    UrlGet(urlId, URL_MAX_CHARS, url);
    if (!url[0])
        AssertFail("url[0]", __FILE__, __LINE__);
    UiOpenUrl(url);
}

void UiReauthSetHandler(u32 word) {
    s_reauthHandler = word;
}

u32 UiReauthGetHandler() {
    return s_reauthHandler;
}

void UiOpenUrl(const char *url) {
    if (!url)
        AssertFail("url", __FILE__, __LINE__);
    if (!url[0])
        AssertFail("url[0]", __FILE__, __LINE__);
    // The cast only suits the broadcast's parameter type; the text is still the caller's constant
    // and receivers must not write to it.
    FrameBroadcast(UI_MSG_OPEN_URL, (void *)url, nullptr);
}

void UiOpenUrlW(const char16_t *url) {
    if (!url)
        AssertFail("url", __FILE__, __LINE__);
    if (!url[0])
        AssertFail("url[0]", __FILE__, __LINE__);
    // A UTF-16 unit needs at most three bytes in UTF-8 (a surrogate pair takes four for its two
    // units), so an address of URL_MAX_CHARS units fits.
    char narrow[URL_MAX_CHARS * 3];
    StrToUtf8(narrow, url, sizeof(narrow));
    UiOpenUrl(narrow);
}

void UiLaunchUrl(const char *url) {
    if (!url)
        AssertFail("url", __FILE__, __LINE__);
    if (!url[0])
        AssertFail("url[0]", __FILE__, __LINE__);
    // A full-screen window would cover the browser, so it is minimised first.
    if (GrDeviceIsCreated() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        OsWindowMinimize(GrDeviceGetWindow(nullptr));
    // Only http and https addresses reach the browser; the rest is refused
    // and logged there.
    UrlOpen(url);
    FrameBroadcast(UI_MSG_URL_LAUNCHED, (void *)url, nullptr);
}

bool UiUrlIsWiki(const char *url) {
    if (!url)
        AssertFail("url", __FILE__, __LINE__);
    return std::strstr(url, "wiki.") != nullptr;
}

// --- Territories and districts -----------------------------------------------------------

u32 UiTerritoryGetName(i32 territory) {
    // Territories 5 and 6 share one name. The parameter is signed so that the negative
    // international value can be a case.
    switch (territory) {
    case 0:
        return 2576;
    case 1:
        return 2580;
    case 2:
        return 2578;
    case 3:
        return 2581;
    case 4:
        return 2579;
    case 5:
    case 6:
        return 2577;
    case TERRITORY_INTERNATIONAL:
        return 2575;
    default:
        return TEXT_ID_NONE;
    }
}

void UiGetPreferredDistrict(u32 mapId, u32 *territory, u32 *language) {
    if (mapId >= CONST_MAPS)
        AssertFail("MISSIONS != mission", __FILE__, __LINE__);
    if (!territory)
        AssertFail("preferredTerritory", __FILE__, __LINE__);
    if (!language)
        AssertFail("preferredLanguage", __FILE__, __LINE__);
    i32 t = (i32)PrefGetValue(PREF_VALUE_DISTRICT_LAST_TERRITORY);
    u32 l = PrefGetValue(PREF_VALUE_DISTRICT_LAST_LANGUAGE);
    // Territories are compared signed: the international -2 stays.
    if (t >= TERRITORIES) {
        // The last chosen territory is out of range, so the current region is tried, and the home
        // region after that.
        t = GcGetRegion();
        if (t >= TERRITORIES)
            t = GcGetHomeRegion();
    }
    // A stored language is kept only if the territory maps it to itself. Otherwise the mission's
    // district language is mapped to one for this territory.
    if ((i32)l >= (i32)LANGUAGE_LIMIT || DistrictLanguageGet(t, l) != l)
        l = DistrictLanguageGet(t, MissionCliGetDistrictLanguage());
    // Checked last because it overrides the stored choice: on such a map a player whose home
    // region allows it gets the international territory, and the language is mapped again to
    // match.
    if (ConstMissionGetClientData(mapId)->mapType == MAP_TYPE_INTERNATIONAL &&
        DistrictRegionIsAllowed(GcGetHomeRegion(), TERRITORY_INTERNATIONAL)) {
        t = TERRITORY_INTERNATIONAL;
        l = DistrictLanguageGet(TERRITORY_INTERNATIONAL, l);
    }
    *territory = (u32)t;
    *language = l;
}

// --- Anchoring ---------------------------------------------------------------------------

u8 UiComputeAnchorFlags(const MathVec2 &origin, const MathVec2 &size, const MathVec2 &container, u32 noCentre) {
    // Handles one axis: no flag when the centres are closer than either edge, else the flag of the
    // closer edge. With extent 100 in 800, position 10 has distances of 10 near, 690 far and 340
    // between centres, so the near flag wins. Position 350 has 350, 350 and 0, so the result is 0.
    auto axis = [noCentre](float pos, float extent, float whole, u8 nearFlag, u8 farFlag) -> u8 {
        const float dNear = std::fabs(pos);
        const float dFar = std::fabs(pos + extent - whole);
        if (!noCentre && std::fabs(pos + extent / 2 - whole / 2) < (dNear < dFar ? dNear : dFar))
            return 0;
        // A tie goes to the near side, so position 350 above gives the near flag when noCentre is
        // set.
        return dNear > dFar ? farFlag : nearFlag;
    };
    // For y the near edge is the bottom, as positions are measured upwards.
    return (u8)(axis(origin.x, size.x, container.x, UI_ANCHOR_LEFT, UI_ANCHOR_RIGHT) +
                axis(origin.y, size.y, container.y, UI_ANCHOR_BOTTOM, UI_ANCHOR_TOP));
}

// --- Preferences -------------------------------------------------------------------------

u32 UiSkillGetIconFileId(u32 skill) {
    const ConstSkill *row = ConstSkillGetData(skill);
    // Skills without an alternative icon keep the normal one even when alternative content is on.
    if (MissionCliUseAltContent() && row->fileId2)
        return row->fileId2;
    return row->iconFileId;
}

// Both results are cleared before the lookup, so the caller does not read old values if nothing is
// written.
void UiGetPrefMapping(u32 pref, const u32 **table, u32 *pairs) {
    *table = nullptr;
    *pairs = 0;
    GmApiGetTypeIcons(pref, table, pairs);
}

HSound UiSoundPlay(u32 fileId, u32 flag) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    // The two flag words differ only in bit 0x20, which the parameter turns on.
    return SoundPlay(name, flag ? 0x2062 : 0x2042);
}
