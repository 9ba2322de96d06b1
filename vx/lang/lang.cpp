// The language list and the texts naming the languages.
#include "vx/lang/lang.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ossysteminfo.h"

namespace {

struct LangNames {
    u32 language;
    u32 textId;
    u32 altTextId;
};

// The languages in their base display order, with their names.
constexpr LangNames LANG_NAMES[LANG_ENUM_COUNT] = {
    {0, 2563, 57796},   {1, 2564, 57797},   {2, 2565, 57798},     {3, 2566, 57799},
    {4, 2567, 57800},   {5, 2568, 57801},   {6, 2569, 57802},     {7, 2570, 57803},
    {8, 57795, 57804},  {9, 44179, 57805},  {10, 58781, 58782},   {17, 2572, 57806},
};

u32 s_langEnumLUT[LANG_ENUM_COUNT];

// The base order with the locale's language, when listed, moved to the front.
void LangOrder() {
    const u32 own = OsGetUserLanguage();
    u32 at = 0;
    for (const LangNames &row : LANG_NAMES) {
        if (row.language == own)
            s_langEnumLUT[at++] = own;
    }
    for (const LangNames &row : LANG_NAMES) {
        if (row.language != own)
            s_langEnumLUT[at++] = row.language;
    }
}

// The order is fixed before the program's main function runs.
const struct LangStartup {
    LangStartup() { LangOrder(); }
} s_langStartup;

const LangNames *LangFind(u32 language) {
    for (const LangNames &row : LANG_NAMES) {
        if (row.language == language)
            return &row;
    }
    return nullptr;
}

} // namespace

u32 LangGetEnumCount() {
    return LANG_ENUM_COUNT;
}

u32 LangGetEnum(u32 index) {
    ASSERT(index < arrsize(s_langEnumLUT));
    return s_langEnumLUT[index];
}

bool LangIsValid(u32 language) {
    return language <= 5 || language == 7;
}

u32 LangValidate(u32 language) {
    if (LangIsValid(language))
        return language;
    const u32 own = OsGetUserLanguage();
    return LangIsValid(own) ? own : 0;
}

u32 LangGetTextId(u32 language) {
    const LangNames *row = LangFind(language);
    return row ? row->textId : LANG_TEXT_NONE;
}

u32 LangGetAltTextId(u32 language) {
    const LangNames *row = LangFind(language);
    return row ? row->altTextId : LANG_TEXT_NONE;
}

void LangTestReorder() {
    LangOrder();
}
