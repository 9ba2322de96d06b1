// Stand-in of the parts of the character client not built yet.
#include "vx/char/charcli_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/pref/pref.h"

namespace {

u32 s_classValue;
u32 s_chapter;
u32 s_statVisibility;

} // namespace

u32 CharCliAgentGetClassValue(u32 agent) {
    return agent && agent == CharCliAgentGetControlled() ? s_classValue : 0;
}

u32 CharCliGetChapter() {
    return s_chapter;
}

u32 CharCliIsStatVisible(u32 n) {
    if (!(n < CHAR_STATS_VIS))
        AssertFail("vis < CHAR_STATS_VIS", __FILE__, __LINE__);
    return (s_statVisibility >> n) & 1;
}

u32 CharCliGetEquipVisibility() {
    return s_statVisibility;
}

void CharCliOnPrefData(u32 bytes, const void *data) {
    PrefSetCharacterData(bytes, data);
}

void CharCliStandinSetCharacter(u32 classValue, u32 chapter, u32 statVisibility) {
    s_classValue = classValue;
    s_chapter = chapter;
    s_statVisibility = statVisibility;
}

void CharCliStandinReset() {
    s_classValue = s_chapter = s_statVisibility = 0;
}
