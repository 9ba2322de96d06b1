// The interface's language choices (see uilanguage.h).
#include "vx/ui/uilanguage.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/file.h"
#include "base/services/url.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/download/dlfront.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"

namespace {

// UI states the rules look at.
constexpr u32 STATE_LOGIN = 1;
constexpr u32 STATE_STORE = 6;
constexpr u32 STATE_NONE = 10;

constexpr u32 LANGUAGE_ENGLISH = 0;
constexpr u32 LANGUAGE_TRADITIONAL_CHINESE = 6;
constexpr u32 LANGUAGE_SIMPLIFIED_CHINESE = 7;
constexpr u32 LANGUAGE_STORE_LAST = 10;
constexpr u32 LANGUAGE_DEFAULT_LAST = 10;

// Frame-system flags of a language switch.
constexpr u32 APPLY_CHOSEN = 0;
constexpr u32 APPLY_OVERRIDE = 2;
constexpr u32 APPLY_OVERRIDE_ENGLISH = 3;

// The order the string files are registered in.
constexpr u32 REGISTER_ORDER[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

// Both arrays are indexed by use. LANGUAGE_NONE lies above every valid id, so one test against
// LANGUAGE_IDS_VALID also rules out an entry that is not set.
u32 s_chosen[LANGUAGE_USES] = {LANGUAGE_NONE, LANGUAGE_NONE};
u32 s_override[LANGUAGE_USES] = {LANGUAGE_NONE, LANGUAGE_NONE};

void ValidateUse(u32 use) {
    if (use >= LANGUAGE_USES)
        AssertFail("(unsigned)use < LANGUAGE_USES", __FILE__, __LINE__);
}

bool IsTerritoryOwnOnly(i32 territory) {
    return territory == 5 || territory == 6;
}

// The mission client's audio test: the languages with voices.
bool IsAudioLanguage(u32 language) {
    return language <= 5 || language == LANGUAGE_SIMPLIFIED_CHINESE;
}

// The two uses take different sets: 7 is accepted for audio but not for text, while 6 and 8 to 17
// are accepted for text but not for audio. An unknown use makes every language invalid, so
// UiLanguageIsAllowed needs no ValidateUse.
bool IsValidForUse(u32 language, u32 use) {
    if (language >= LANGUAGE_IDS_VALID)
        return false;
    if (use == LANGUAGE_USE_TEXT)
        return language != LANGUAGE_SIMPLIFIED_CHINESE;
    if (use == LANGUAGE_USE_AUDIO)
        return IsAudioLanguage(language);
    return false;
}

void SetReason(u32 *reason, u32 value) {
    if (reason)
        *reason = value;
}

// The text system switches before the frames are told, an order that TryOverride and
// UiLanguageClearOverride keep too.
void TellChosenText(u32 language) {
    PrefSetValue(PREF_VALUE_LANGUAGE, language);
    TextSetLanguage(language);
    GcSetLanguage(language);
    UrlSetLanguage((int)language);
    MissionCliSetTextLanguage(language);
    FrameSetUiLanguage(language, APPLY_CHOSEN);
}

void TellChosenAudio(u32 language) {
    MissionCliSetSecondLanguage(language);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language);
}

// An override that is in effect already or not allowed now changes nothing.
void TryOverride(u32 language, u32 use) {
    if (language == UiLanguageGetEffective(use) || !UiLanguageIsAllowed(language, use, nullptr))
        return;
    // The chosen language stays untouched, so that UiLanguageClearOverride can go back to it. An
    // audio override is only recorded here, for UiLanguageGetEffective to report.
    s_override[use] = language;
    if (use == LANGUAGE_USE_TEXT) {
        TextSetLanguage(language);
        FrameSetUiLanguage(language, language == LANGUAGE_ENGLISH ? APPLY_OVERRIDE_ENGLISH : APPLY_OVERRIDE);
    }
}

// The text system's fetcher: one string file, ahead of other downloads.
void FetchStringFile(u32 fileId) {
    DownloadRequestFiles(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
}

} // namespace

u32 UiLanguageGet(u32 use) {
    ValidateUse(use);
    return s_chosen[use];
}

u32 UiLanguageGetEffective(u32 use) {
    ValidateUse(use);
    return s_override[use] != LANGUAGE_NONE ? s_override[use] : s_chosen[use];
}

// The first test that decides ends the search, so a language that breaks several rules gets the
// reason of the earliest one. Language 6 as text in the store with home region 5, for example, is
// refused because of the store and not because of the territory, unless the player is a game
// master.
u32 UiLanguageIsAllowed(u32 language, u32 use, u32 *reason) {
    SetReason(reason, UI_LANGUAGE_ALLOWED);
    if (!IsValidForUse(language, use)) {
        SetReason(reason, UI_LANGUAGE_REFUSED_INVALID);
        return 0;
    }
    const u32 state = UiGetState();
    if (state == STATE_LOGIN || state == STATE_NONE) {
        if (!IsTerritoryOwnOnly(InInstallGetTerritory()))
            return 1;
        if (use == LANGUAGE_USE_AUDIO)
            return language == LANGUAGE_SIMPLIFIED_CHINESE || language == LANGUAGE_ENGLISH;
        return language == LANGUAGE_SIMPLIFIED_CHINESE;
    }
    // A game master skips the store and territory rules below, but not the validity test above.
    if (MissionCliIsGameMaster())
        return 1;
    if (state == STATE_STORE && (language > LANGUAGE_STORE_LAST || language == LANGUAGE_TRADITIONAL_CHINESE)) {
        SetReason(reason, UI_LANGUAGE_REFUSED_STORE);
        return 0;
    }
    if (IsTerritoryOwnOnly(GcGetHomeRegion())) {
        if (language == LANGUAGE_SIMPLIFIED_CHINESE || (language == LANGUAGE_ENGLISH && use == LANGUAGE_USE_AUDIO))
            return 1;
        SetReason(reason, UI_LANGUAGE_REFUSED_TERRITORY_ONLY);
        return 0;
    }
    if (language == LANGUAGE_SIMPLIFIED_CHINESE) {
        SetReason(reason, UI_LANGUAGE_REFUSED_ACCOUNT_TERRITORY);
        return 0;
    }
    return 1;
}

u32 UiLanguageTrySet(u32 language, u32 use, u32 *reason) {
    if (!UiLanguageIsAllowed(language, use, reason))
        return 0;
    UiLanguageSet(language, use);
    return 1;
}

void UiLanguageSet(u32 language, u32 use) {
    if (language >= LANGUAGE_IDS_VALID)
        AssertFail("ValidateLanguage(language)", __FILE__, __LINE__);
    ValidateUse(use);
    // Choosing the same language again tells nobody and leaves a running override in effect.
    if (s_chosen[use] == language)
        return;
    s_chosen[use] = language;
    s_override[use] = LANGUAGE_NONE;
    if (use == LANGUAGE_USE_TEXT)
        TellChosenText(language);
    else
        TellChosenAudio(language);
}

// The answer depends on the UI state and the territory at the time of the call. It is below
// LANGUAGE_IDS_VALID and never 7, whatever the system reports, because each way out has passed
// IsValidForUse or is English.
u32 UiLanguageGetDefault() {
    const u32 user = OsGetUserLanguage();
    if (UiLanguageIsAllowed(user, LANGUAGE_USE_TEXT, nullptr))
        return user;
    for (u32 language = 0; language <= LANGUAGE_DEFAULT_LAST; ++language)
        if (UiLanguageIsAllowed(language, LANGUAGE_USE_TEXT, nullptr))
            return language;
    // Nothing is allowed: the user's language after all, unless it has no
    // texts (7), which the preferences would refuse to store.
    return IsValidForUse(user, LANGUAGE_USE_TEXT) ? user : LANGUAGE_ENGLISH;
}

void UiLanguageResetDefault() {
    const u32 language = UiLanguageGetDefault();
    if (language >= LANGUAGE_IDS_VALID)
        AssertFail("ValidateLanguage(language)", __FILE__, __LINE__);
    if (language != s_chosen[LANGUAGE_USE_TEXT])
        UiLanguageSet(language, LANGUAGE_USE_TEXT);
    const u32 text = s_chosen[LANGUAGE_USE_TEXT];
    const u32 user = OsGetUserLanguage();
    // The text language wins if it has voices, then the user's own. Text 0 with user 7 gives audio
    // 0; text 10 with user 10 gives English, as 10 has no voices.
    const u32 audio = IsAudioLanguage(text) ? text : IsAudioLanguage(user) ? user : LANGUAGE_ENGLISH;
    // Takes the same steps as UiLanguageSet, without asking whether the audio language is allowed
    // now.
    if (audio != s_chosen[LANGUAGE_USE_AUDIO]) {
        s_chosen[LANGUAGE_USE_AUDIO] = audio;
        s_override[LANGUAGE_USE_AUDIO] = LANGUAGE_NONE;
        TellChosenAudio(audio);
    }
}

void UiLanguageToggleEnglish() {
    // With 2 as both the chosen and the default language, the first call overrides with 0 and the
    // next one with 2, if both are allowed. That second call leaves an override equal to the
    // chosen language, not LANGUAGE_NONE, so an override still exists until it is cleared.
    const u32 language =
        UiLanguageGetEffective(LANGUAGE_USE_TEXT) != LANGUAGE_ENGLISH ? LANGUAGE_ENGLISH : UiLanguageGetDefault();
    TryOverride(language, LANGUAGE_USE_TEXT);
}

void UiLanguageOverrideDefault() {
    const u32 language = UiLanguageGetDefault();
    UiLanguageSetOverride(language, language, LANGUAGE_USE_TEXT);
}

void UiLanguageSetOverride(u32 primary, u32 alternate, u32 use) {
    if (primary >= LANGUAGE_IDS_VALID)
        AssertFail("ValidateLanguage(primaryLanguage)", __FILE__, __LINE__);
    if (alternate >= LANGUAGE_IDS_VALID)
        AssertFail("ValidateLanguage(alternateLanguage)", __FILE__, __LINE__);
    ValidateUse(use);
    // Calling again with the same pair swaps back: with primary 3 and alternate 0, an effective 3
    // becomes 0 and then 0 becomes 3, as long as both are allowed.
    TryOverride(UiLanguageGetEffective(use) == primary ? alternate : primary, use);
}

void UiLanguageClearOverride() {
    const u32 text = s_chosen[LANGUAGE_USE_TEXT];
    // When the chosen language is not allowed now, the override stays and remains the effective
    // language. Text and audio are decided separately, so one may end while the other stays.
    if (s_override[LANGUAGE_USE_TEXT] < LANGUAGE_IDS_VALID && text < LANGUAGE_IDS_VALID &&
        text != LANGUAGE_SIMPLIFIED_CHINESE && UiLanguageIsAllowed(text, LANGUAGE_USE_TEXT, nullptr)) {
        s_override[LANGUAGE_USE_TEXT] = LANGUAGE_NONE;
        TextSetLanguage(text);
        FrameSetUiLanguage(text, APPLY_OVERRIDE);
    }
    // Nobody is told when the audio override ends, just as nobody was told when it began.
    const u32 audio = s_chosen[LANGUAGE_USE_AUDIO];
    if (s_override[LANGUAGE_USE_AUDIO] < LANGUAGE_IDS_VALID && audio < LANGUAGE_IDS_VALID &&
        IsAudioLanguage(audio) && UiLanguageIsAllowed(audio, LANGUAGE_USE_AUDIO, nullptr))
        s_override[LANGUAGE_USE_AUDIO] = LANGUAGE_NONE;
}

u32 UiLanguageIsSimplifiedChinese(u32 language) {
    return language == LANGUAGE_SIMPLIFIED_CHINESE;
}

void UiLanguageInit() {
    TextSetDownloadFunc(FetchStringFile, TEXT_STRINGS_PER_FILE);
    for (u32 language : REGISTER_ORDER) {
        const char16_t *const *paths = ConstTextGetFileIds(language);
        // A language the client ships no texts for has no files to name.
        if (!paths || !paths[0])
            continue;
        // Only the first path is tested above, so a language that has one must have all
        // CONST_STRING_FILES of them.
        u32 ids[CONST_STRING_FILES];
        for (u32 k = 0; k < CONST_STRING_FILES; ++k)
            ids[k] = ExtractArchiveFileId(paths[k]);
        TextSetLanguageFiles(language, CONST_STRING_FILES, ids);
    }
}

// Resets the two arrays only; the text system, the frames and the preferences are not told.
void UiLanguageTestReset() {
    for (u32 use = 0; use < LANGUAGE_USES; ++use) {
        s_chosen[use] = LANGUAGE_NONE;
        s_override[use] = LANGUAGE_NONE;
    }
}
