// Stand-in of the start menu's offer (see gmstartmenu_standin.h).
#include "vx/ui/game/hud/gmstartmenu_standin.h"

namespace {

u32 s_available;

} // namespace

bool GmStartMenuItemIsAvailable(u32 item) {
    return item < 32 && (s_available & (1u << item)) != 0;
}

void GmStartMenuTestSetAvailable(u32 mask) {
    s_available = mask;
}
