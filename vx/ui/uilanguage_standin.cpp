// Stand-in of the language rules (see uilanguage_standin.h).
#include "vx/ui/uilanguage_standin.h"

#include "base/rtl/file.h"
#include "engine/text/text.h"
#include "vx/const/const.h"

namespace {

u32 s_language[2];
bool s_overridden;

bool Accepted(u32 language) {
    return language <= 10 || language == 17;
}

} // namespace

u32 UiLanguageTrySet(u32 language, u32 use, u32 *reason) {
    if (reason)
        *reason = 0;
    if (use >= 2 || !Accepted(language))
        return 0;
    s_language[use] = language;
    if (use == 0)
        TextSetLanguage(language);
    return 1;
}

u32 UiLanguageGet(u32 use) {
    return use < 2 ? s_language[use] : 0;
}

void UiLanguageInit() {
    // String files are read from the archive as they are; the download
    // layer's fetcher takes this place when it joins.
    TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
    for (u32 language = 0; language < CONST_TEXT_LANGUAGES; ++language) {
        const char16_t *const *paths = ConstTextGetFileIds(language);
        if (!paths || !paths[0])
            continue;
        u32 ids[CONST_STRING_FILES];
        for (u32 k = 0; k < CONST_STRING_FILES; ++k)
            ids[k] = ExtractArchiveFileId(paths[k]);
        TextSetLanguageFiles(language, CONST_STRING_FILES, ids);
    }
}

void UiLanguageToggleEnglish() {
    s_overridden = !s_overridden && s_language[0] != 0;
    TextSetLanguage(s_overridden ? 0 : s_language[0]);
}

void UiLanguageClearOverride() {
    if (!s_overridden)
        return;
    s_overridden = false;
    TextSetLanguage(s_language[0]);
}
