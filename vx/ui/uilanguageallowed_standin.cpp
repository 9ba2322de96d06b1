// Stand-in of the language rules' acceptance test.
#include "vx/ui/uilanguageallowed_standin.h"

namespace {

u32 s_refused; // bit n: language n refused (0..31)

} // namespace

u32 UiLanguageIsAllowed(u32 language, u32 use) {
    if (use >= 2 || !(language <= 10 || language == 17))
        return 0;
    return !(s_refused & (1u << language));
}

void UiLanguageAllowedStandinRefuse(u32 language, u32 refuse) {
    if (language >= 32)
        return;
    if (refuse)
        s_refused |= 1u << language;
    else
        s_refused &= ~(1u << language);
}

void UiLanguageAllowedStandinReset() {
    s_refused = 0;
}
