// Stand-in of the guild client (see social_standin.h).
#include "vx/comm/social_standin.h"

#include "base/rtl/calltrace.h"

void GuildCliReset() {
    CallTraceNote("GuildCliReset");
}
