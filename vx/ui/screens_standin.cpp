// Stand-in of the download status widgets' switch (see screens_standin.h).
#include "vx/ui/screens_standin.h"

namespace {
u32 s_enabled;
}

void DnStatSetEnabled(u32 flag) {
    s_enabled = flag;
}

u32 DnStatStandinGetEnabled() {
    return s_enabled;
}
