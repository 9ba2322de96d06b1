// The interface's two language choices: the text language every coded text
// is shown in, and the audio language. Each use has a chosen language, kept
// in the preferences (`Language`, `LanguageAudio`), and a temporary
// override the player can toggle without touching the preference; the
// effective language is the override when there is one. Which languages may
// be chosen depends on the UI state, the installation's territory, the
// account's territory and whether the player is a game master. The module
// also registers every language's string files with the text system and
// lets it fetch a missing one through the download layer.
#pragma once

#include "base/rtl/types.h"

// Uses: 0 the text language, 1 the audio language.
constexpr u32 LANGUAGE_USES = 2;
constexpr u32 LANGUAGE_USE_TEXT = 0;
constexpr u32 LANGUAGE_USE_AUDIO = 1;
// Language ids below this are valid; 7 is Simplified Chinese.
constexpr u32 LANGUAGE_IDS_VALID = 18;
constexpr u32 LANGUAGE_NONE = (u32)-1;

// Refusal reasons of UiLanguageIsAllowed.
enum : u32 {
    UI_LANGUAGE_ALLOWED = 0,
    UI_LANGUAGE_REFUSED_ACCOUNT_TERRITORY = 1, // 7 outside territories 5 and 6
    UI_LANGUAGE_REFUSED_INVALID = 2,           // not a language of the use
    UI_LANGUAGE_REFUSED_STORE = 3,             // 6 and above 10 in the store
    UI_LANGUAGE_REFUSED_TERRITORY_ONLY = 4,    // territories 5 and 6 keep their own
};

// The chosen language of a use (LANGUAGE_NONE before the start-up set it).
u32 UiLanguageGet(u32 use);
// The override of the use, else its chosen language.
u32 UiLanguageGetEffective(u32 use);
// Whether the language may be chosen for the use now; `reason` (optional)
// gets UI_LANGUAGE_ALLOWED or a refusal reason (the territory rule at the
// log-in page refuses without one).
u32 UiLanguageIsAllowed(u32 language, u32 use, u32 *reason);
// UiLanguageSet when allowed: 1 when set, 0 when refused.
u32 UiLanguageTrySet(u32 language, u32 use, u32 *reason);
// Makes the language the chosen one of the use and clears its override.
// The text language goes to the preferences, the text system, the network
// client, the web addresses, the mission client and every frame; the audio
// language to the mission client and the preferences.
void UiLanguageSet(u32 language, u32 use);
// The preferred text language: the user's own when allowed, else the first
// allowed of 0 to 10, else the user's own after all (English when the
// user's own has no texts).
u32 UiLanguageGetDefault();
// The default becomes the chosen text language; the audio language follows
// it where it can.
void UiLanguageResetDefault();
// Overrides the text language with English, or back with the default when
// English is in effect.
void UiLanguageToggleEnglish();
// Overrides the text language with the default (the store's own).
void UiLanguageOverrideDefault();
// Overrides the use's language with the primary language, or with the
// alternate one when the primary is already in effect; a language that is
// in effect already or not allowed now changes nothing.
void UiLanguageSetOverride(u32 primary, u32 alternate, u32 use);
// Ends the overrides (the English key released, the store closed) when the
// chosen languages are allowed now.
void UiLanguageClearOverride();
u32 UiLanguageIsSimplifiedChinese(u32 language);
// Registers the string files of every language and the fetcher that asks
// the download layer for a missing one.
void UiLanguageInit();

// --- Tests only ----------------------------------------------------------------
// Back to no chosen languages and no overrides.
void UiLanguageTestReset();
