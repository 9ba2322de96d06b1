// Stand-in of the language table.
#include "vx/mission/lang_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

constexpr u32 LANGUAGES[LANG_INDEXES] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};
// Name texts of languages 0..10, then of language 17.
constexpr u32 NAME_TEXT_FIRST = 38680;
constexpr u32 NAME_TEXT_17 = 38691;

} // namespace

u32 LangFromIndex(u32 index) {
    ASSERT(index < LANG_INDEXES);
    return LANGUAGES[index];
}

u32 LangGetTextId(u32 language, u32 flag) {
    (void)flag;
    if (language <= 10)
        return NAME_TEXT_FIRST + language;
    return language == 17 ? NAME_TEXT_17 : 0;
}

u32 LangIsValid(u32 language) {
    return language <= 5 || language == 7;
}
