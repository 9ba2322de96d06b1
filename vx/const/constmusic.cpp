// The music situations of the areas.
#include "base/os/win32/exe/errdump/ederror.h"
#include "vx/const/const.h"

namespace {

// Turns a situation number into a pair of music context and index by plain array lookup. The first
// 22 rows pair CONTEXT_SITUATION with their own position, so situation 21 gives {4, 21}, and the
// row after them gives {0, 0}.
constexpr i32 CONTEXT_SITUATION = 4;
constexpr i32 CONTEXT_NORMAL = 0;

constexpr ConstMusicSituation s_musicSituation[CONST_MUSIC_SITUATIONS] = {
    {CONTEXT_SITUATION, 0},  {CONTEXT_SITUATION, 1},  {CONTEXT_SITUATION, 2},  {CONTEXT_SITUATION, 3},
    {CONTEXT_SITUATION, 4},  {CONTEXT_SITUATION, 5},  {CONTEXT_SITUATION, 6},  {CONTEXT_SITUATION, 7},
    {CONTEXT_SITUATION, 8},  {CONTEXT_SITUATION, 9},  {CONTEXT_SITUATION, 10}, {CONTEXT_SITUATION, 11},
    {CONTEXT_SITUATION, 12}, {CONTEXT_SITUATION, 13}, {CONTEXT_SITUATION, 14}, {CONTEXT_SITUATION, 15},
    {CONTEXT_SITUATION, 16}, {CONTEXT_SITUATION, 17}, {CONTEXT_SITUATION, 18}, {CONTEXT_SITUATION, 19},
    {CONTEXT_SITUATION, 20}, {CONTEXT_SITUATION, 21}, {CONTEXT_NORMAL, 0},
};

} // namespace

const ConstMusicSituation &ConstMusicSituationGet(u32 situation) {
    // Rows carry no key of their own, so this bound is the only check on the position.
    if (!(situation < CONST_MUSIC_SITUATIONS))
        AssertFail("situation < CONST_MUSIC_SITUATIONS", __FILE__, __LINE__);
    return s_musicSituation[situation];
}
