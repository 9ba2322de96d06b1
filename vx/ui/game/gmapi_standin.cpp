// Stand-in of the game view's mapping tables.
#include "vx/ui/game/gmapi_standin.h"

namespace {

// {client value, stored value}
const u32 s_partySort[][2] = {{0, 0}, {1, 2}, {2, 1}};
const u32 s_rarity[][2] = {{0, 5}, {1, 0}, {2, 1}};
const u32 s_sortMethod[][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 7}};
const u32 s_viewMode[][2] = {{0, 0}, {1, 1}};

} // namespace

void GmApiGetTypeIcons(u32 kind, const u32 **table, u32 *pairs) {
    switch (kind) {
    case 0:
        *table = &s_partySort[0][0];
        *pairs = arrsize(s_partySort);
        break;
    case 16:
        *table = &s_rarity[0][0];
        *pairs = arrsize(s_rarity);
        break;
    case 17:
        *table = &s_sortMethod[0][0];
        *pairs = arrsize(s_sortMethod);
        break;
    case 18:
        *table = &s_viewMode[0][0];
        *pairs = arrsize(s_viewMode);
        break;
    default:
        *table = nullptr;
        *pairs = 0;
        break;
    }
}
