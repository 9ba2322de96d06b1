// Person notifications: friends and guild members going offline or coming
// online. Each change waits a short while before it is dispatched, so that
// repeated reports about the same character (a friend who is also a guild
// member, reported by both lists) become one notification carrying both
// names. The game view notes the friend list's and the guild roster's
// changes and advances the clock every frame. A dispatched notification
// shows nothing yet: it is dropped.
//
// The context is created, emptied and destroyed with the game context
// (gmapi.h). Client thread only.
#pragma once

#include "base/rtl/types.h"

// Notification types.
enum : u32 {
    PERSON_WENT_OFFLINE = 0,
    PERSON_CAME_ONLINE = 1,
    PERSON_NOTIFICATION_TYPES = 2,
};
// How long a notification waits before it is dispatched.
constexpr float PERSON_DISPATCH_SECONDS = 2.0f;
// Characters of a name kept (longer names are cut).
constexpr u32 PERSON_NAME_CHARS = 32;

struct PersonNotification {
    u32 type;
    float seconds; // until dispatch
    char16_t characterName[PERSON_NAME_CHARS]; // never empty
    char16_t friendName[PERSON_NAME_CHARS];    // empty unless a friend report named it
    char16_t guildMemberName[PERSON_NAME_CHARS]; // empty unless a guild report named it
};

void PersonCreate();
void PersonDestroy();
// Drops every pending notification.
void PersonInvalidate();
bool PersonExists();

// A change of presence for a character: there is one notification per type
// and character (names compared ignoring case); a later report sets its
// friend or guild member name without restarting its wait. A report
// without a character name notes nothing.
void PersonNoteFriendOffline(const char16_t *friendName, const char16_t *characterName);
void PersonNoteFriendOnline(const char16_t *friendName, const char16_t *characterName);
void PersonNoteGuildMemberOffline(const char16_t *memberName, const char16_t *characterName);
void PersonNoteGuildMemberOnline(const char16_t *memberName, const char16_t *characterName);
// Advances every notification's wait; the due ones are dispatched.
void PersonUpdate(float seconds);

// The pending notifications in the order they were noted.
u32 PersonGetCount();
const PersonNotification *PersonGet(u32 index);
