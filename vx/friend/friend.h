// The friend list: the people the player keeps track of, each an account (a
// friend name and a user guid) with the character that person plays now and
// an online status. The server keeps categories 1 (friends) and 2 (ignored)
// for the account; categories 3 and 4 exist only on this client; category 0
// means that the person is not on the list.
//
// Changes to server entries go out as requests of the network client, and
// the server's answers and notifications come back as network events that
// change the list: nothing changes a server entry before the server says so.
// The player's own status goes out through the same client. The list is
// one table for the process, started after log-in and stopped at log-out.
// Client thread only.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/types.h"

constexpr u32 FRIEND_CATEGORIES = 5;
constexpr u32 FRIEND_STATUSES = 4;
constexpr u32 FRIEND_NAME_CHARS = 20;
// The category of friends, and that of ignored characters, whose chat is
// dropped.
constexpr u32 FRIEND_CATEGORY_FRIEND = 1;
constexpr u32 FRIEND_CATEGORY_IGNORED = 2;
// A status not reported yet.
constexpr u32 FRIEND_STATUS_UNKNOWN = 4;
// The chat channel of the server's refusals.
constexpr u32 FRIEND_CHAT_CHANNEL = 7;

// UI broadcasts of list changes.
enum : u32 {
    UI_MSG_FRIEND_ADDED = 0x10000085,   // const FriendEntry *
    UI_MSG_FRIEND_REFUSED = 0x10000086, // no data
    UI_MSG_FRIEND_REMOVED = 0x10000087, // const u32 * friend id
    UI_MSG_FRIEND_RENAMED = 0x10000088, // const FriendUiRenamed *
    UI_MSG_FRIEND_CHANGED = 0x10000089, // const FriendUiChanged *
};

struct FriendEntry {
    u32 category; // below FRIEND_CATEGORIES
    u32 status;   // 0..3 as reported, FRIEND_STATUS_UNKNOWN
    u8 userGuid[16]; // all zero when not known
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    u32 friendId;
    u32 location; // the last location notice; cleared when ignored
    CHashLink friendLink;
    CHashLink characterLink;
    CHashLink guidLink;
};

struct FriendUiRenamed {
    const char16_t *name;
    u32 error;
};

struct FriendUiChanged {
    const FriendEntry *entry;
    u32 previousCategory;
    u32 previousStatus;
};

// Empties the list and starts handling the network client's friend events.
void FriendStartup();
// Sends the offline status, stops handling the events and empties the list.
void FriendShutdown();
// Removes every entry; the own status becomes FRIEND_STATUS_UNKNOWN.
void FriendClear();

// Categories 0 to 2 ask the server (the entry appears when it answers; any
// other value goes out as 3); categories 3 and 4 make a local entry unless
// one with the friend name exists. Both names must be non-empty (asserted).
void FriendAdd(const char16_t *characterName, const char16_t *friendName, u32 category);
// A local entry goes at once; a server entry is asked of the server.
void FriendRemove(u32 friendId);
void FriendSetCategory(u32 friendId, u32 category);
// Asks the server to rename a friend or ignored entry; others are left.
void FriendSetName(u32 friendId, const char16_t *name);

// The player's own status, below FRIEND_STATUSES (asserted); sent at once.
void FriendSetStatus(u32 status);
u32 FriendGetStatus();

u32 FriendGetCategoryCount(u32 category);
// The entry of an id in use (asserted).
const FriendEntry *FriendGetEntry(u32 friendId);
// The next entry in id order from the cursor (start at 0), advancing it;
// null at the end.
const FriendEntry *FriendEnum(u32 *cursor);
const FriendEntry *FriendFindByName(const char16_t *friendName);
const FriendEntry *FriendFindByCharacter(const char16_t *characterName);
const FriendEntry *FriendFindByGuid(const u8 userGuid[16]);
// Whether the character is on the ignore list (exact names).
bool FriendIsIgnored(const char16_t *characterName);
