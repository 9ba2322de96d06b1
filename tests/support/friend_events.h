// The server's friend-list answers as the network client posts them: an
// EVENT_NET record of the friend result kind to the test's event context,
// which the friend list handles once it is started there.
#pragma once

#include <string>

#include "engine/event/event.h"
#include "vx/friend/friend.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcrequest.h"

namespace friend_events {

// A result of the friend request: a person put in a category (0 removes).
inline void PostResult(EventContext *context, const std::u16string &characterName, const std::u16string &friendName,
                       u32 category, u8 guidByte = 0, u32 error = 0) {
    GcFriendRecord record = {};
    record.error = error;
    record.category = category;
    if (guidByte)
        for (u8 &b : record.friendId)
            b = guidByte;
    characterName.copy(record.characterName, FRIEND_NAME_CHARS - 1);
    friendName.copy(record.friendName, FRIEND_NAME_CHARS - 1);
    EventPost(context, 0, GC_EVENT_FRIEND, &record, sizeof(record));
}

} // namespace friend_events
