// Stand-in of the language rules until they are built: every language 0 to
// 10 and 17 is accepted for both uses; the text language goes to the text
// system; the string files of every language are registered; the English
// toggle switches the text language between English and the chosen one.
#pragma once

#include "base/rtl/types.h"

// Uses: 0 the text language, 1 the audio language.
u32 UiLanguageTrySet(u32 language, u32 use, u32 *reason);
u32 UiLanguageGet(u32 use);
void UiLanguageInit();
void UiLanguageToggleEnglish();
void UiLanguageClearOverride();
