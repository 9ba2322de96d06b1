// Stand-in of the parts of the character client not built yet.
#include "vx/char/charcli_standin.h"

#include "vx/char/cli/chclicontext.h"

namespace {

u32 s_classValue;
u32 s_chapter;

} // namespace

u32 CharCliAgentGetClassValue(u32 agent) {
    return agent && agent == CharCliAgentGetControlled() ? s_classValue : 0;
}

u32 CharCliGetChapter() {
    return s_chapter;
}

void CharCliStandinSetCharacter(u32 classValue, u32 chapter) {
    s_classValue = classValue;
    s_chapter = chapter;
}

void CharCliStandinReset() {
    s_classValue = s_chapter = 0;
}
