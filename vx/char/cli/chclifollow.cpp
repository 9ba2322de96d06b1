// Follow lists of the players.
#include "vx/char/cli/chclifollow.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/framedispatch.h"

// Keeps each record's follower ids in an unordered array and, when the followed player's state is
// set, broadcasts once per follower. Adding does not look for duplicates.
void CharFollowAdd(CharFollowRecord *record, u32 playerId) {
    ASSERT(record);
    ArrayAdd(record->followers, playerId);
}

void CharFollowRemove(CharFollowRecord *record, u32 playerId) {
    ASSERT(record);
    CArray<u32> &followers = record->followers;
    for (u32 i = 0; i < followers.Count(); ++i) {
        if (followers[i] != playerId)
            continue;
        // The last id fills the gap, so order is lost: removing 5 from {5, 7, 9} leaves {9, 7}.
        followers[i] = followers.Top();
        ArrayTruncate(followers, followers.Count() - 1);
        return;
    }
}

void CharFollowSetState(CharFollowRecord *record, u32 playerId, u32 value) {
    ASSERT(record);
    // Stored before the broadcasts, so listeners reading the record find the new values.
    record->playerId = playerId;
    record->state = value;
    // A listener may change the lists: each follower is read afresh.
    for (u32 i = 0; i < record->followers.Count(); ++i)
        FrameBroadcast(UI_MSG_PLAYER_FOLLOW, (void *)(uintptr_t)record->followers[i], nullptr);
}
