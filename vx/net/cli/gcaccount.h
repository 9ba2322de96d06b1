// Account, character, friend and travel requests, the entry into a game
// server, and the authentication server's messages that arrive outside any
// request. Each request family posts one network event with its record.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

constexpr u32 GC_MESSAGE_TEXT_CHARS = 256;
// Also the limit for the pairs read from one district reply, and the size of counts in
// GcDistrictRecord.
constexpr u32 GC_DISTRICT_SLOTS = 11;
constexpr u32 GC_GAME_LOGIN_MAGIC = 0x000C0500;
// 6 * 4 bytes of head words, two 16-byte ids and two last words: 24 + 32 + 8 = 64.
constexpr u32 GC_GAME_LOGIN_BYTES = 64;

// A record of the account's message list.
struct GcMessageInfo {
    // Identifies the message in GcGetMessageInfo and is the whole payload of the message-added
    // event.
    u8 key[16];
    u32 value;
    char16_t senderName[20];
    char16_t secondName[20];
    // The fields before it take 100 bytes, and 4 bytes of padding align it at 104. With 8 bytes
    // here and 512 of text the record comes to 624.
    u64 time; // 100 ns units since 1601
    char16_t text[GC_MESSAGE_TEXT_CHARS];
};
static_assert(sizeof(GcMessageInfo) == 624, "message records are 624 bytes");

// Payloads.
struct GcTravelRecord {
    u32 error;
    // a selects the travel message, see GcTravelMessageId; a and b are overwritten by the server's
    // travel reply.
    u32 a, b, c;
    i32 region;
    u32 d;
    u8 characterId[16];
    // Sent only with the key form of the travel message; the plain form sends d in its place.
    u8 travelId[16];
    ExeSockAddr address;
    u32 serverValue;
};
static_assert(sizeof(GcTravelRecord) == 84, "the travel payload is 84 bytes");

struct GcDistrictRecord {
    u32 error;
    u32 a, b, c;
    // Sum of the counts read from the reply, including those whose index has no slot below, so it
    // can exceed the sum of counts.
    u32 total;
    u32 counts[GC_DISTRICT_SLOTS];
};
static_assert(sizeof(GcDistrictRecord) == 64, "the district payload is 64 bytes");

struct GcGameEnterRecord {
    u32 error;
    u32 a, b;
    // Where the game connection goes. It sits between b and c, so the values are not contiguous
    // here as they are in the login record.
    ExeSockAddr address;
    u32 c, d, e;
};
static_assert(sizeof(GcGameEnterRecord) == 48, "the game-entry payload is 48 bytes");

struct GcPlayRecord {
    u32 error;
    char16_t name[20];
    u8 characterId[16];
    ExeSockAddr address;
    i32 region;
};
static_assert(sizeof(GcPlayRecord) == 88, "the play payload is 88 bytes");

struct GcCreateCharacterRecord {
    u32 error;
    // Bytes of inCharacterData in use, at most 64; the rest of the array is 0.
    u32 summaryBytes;
    char16_t name[20];
    u8 inCharacterData[64];
};
static_assert(sizeof(GcCreateCharacterRecord) == 112, "the creation payload is 112 bytes");

struct GcRenameRecord {
    u32 error;
    // The new name is stored before the old one, the opposite of the order in the rename messages.
    char16_t newCharacterName[20];
    char16_t oldCharacterName[20];
};
static_assert(sizeof(GcRenameRecord) == 84, "the rename payload is 84 bytes");

struct GcDeleteRecord {
    u32 error;
    char16_t name[20];
};
static_assert(sizeof(GcDeleteRecord) == 44, "the delete payload is 44 bytes");

struct GcFriendRecord {
    u32 error;
    u32 category;
    u8 friendId[16];
    // Filled only by GcFriendSet; it is empty in requests by id and in events posted straight from
    // a server reply.
    char16_t characterName[20];
    char16_t friendName[20];
};
static_assert(sizeof(GcFriendRecord) == 104, "the friend payload is 104 bytes");

struct GcFriendNamedRecord {
    u32 error;
    u8 friendId[16];
    char16_t name[20];
};
static_assert(sizeof(GcFriendNamedRecord) == 60, "the friend-name payload is 60 bytes");

struct GcAccountCreatedRecord {
    u32 error;
    // The 8-byte alignment leaves 4 bytes of padding before this field and 4 after region, which
    // brings the 176 bytes of fields to 184.
    u64 flags1;
    u64 flags2;
    char16_t accountName[64];
    ExeSockAddr address;
    i32 region;
};
static_assert(sizeof(GcAccountCreatedRecord) == 184, "the account payload is 184 bytes");

struct GcNameStatusRecord {
    // This payload and GcPresenceRecord have no error field at the start, since they answer no
    // request.
    char16_t name[20];
    u32 value;
    u32 byte1;
    u32 byte2;
    u32 word;
};
static_assert(sizeof(GcNameStatusRecord) == 56, "the status payload is 56 bytes");

struct GcPresenceRecord {
    u8 friendId[16];
    char16_t name[20];
    char16_t secondName[20];
    u32 status;
};
static_assert(sizeof(GcPresenceRecord) == 100, "the presence payload is 100 bytes");

// Account requests.
void GcCreateAccount(const char16_t *accountName, const char16_t *password);
// The password is the current one; it is needed again because the login digest depends on the
// address.
void GcChangeEmail(const char16_t *newEmail, const char16_t *password);
void GcChangePassword(const char16_t *oldPassword, const char16_t *newPassword);
void GcResendValidation();
void GcRequestPasswordReset(const char16_t *email);
void GcSendCode(const char16_t *code);

// Character requests.
void GcDeleteCharacter(const char16_t *name);
void GcPlayCharacter(const char16_t *name);
// id may be null, and summary too if summaryBytes is 0. summaryBytes must not exceed 64.
void GcCreateCharacter(const char16_t *name, const u8 id[16], u32 summaryBytes, const void *summary);
void GcRenameCharacter(const char16_t *oldName, const char16_t *newName);
void GcRenameCharacterPaid(const char16_t *oldName, const char16_t *newName);

// Friend requests.
void GcFriendSet(const char16_t *characterName, const char16_t *friendName, u32 category);
void GcFriendSetById(const u8 friendId[16], const char16_t *friendName, u32 category);
void GcFriendSetName(const u8 friendId[16], const char16_t *name);
void GcSetFriendStatus(u32 status);

// Travel.
void GcRequestDistrictCounts(u32 a, u32 b, u32 c);
// Cancels earlier travel requests. A region of -3 means the current one; characterId and travelId
// may be null.
void GcRequestTravel(i32 a, u32 b, u32 c, i32 region, const char16_t *characterName, const u8 characterId[16],
                     const u8 travelId[16], u32 d);
void GcRequestTravelDefault();
// The message a travel request sends for its first value: 37 (with the
// travel key) when a >= 0 and its low five bits are 2, else 41.
u32 GcTravelMessageId(i32 a);
// address must not be null. It is copied into the request, so the caller need not keep it.
void GcEnterGameServer(u32 a, u32 b, const ExeSockAddr *address, u32 c, u32 d, u32 e);
// The 64-byte record the game connection sends before its key exchange.
void GcBuildGameLoginRecord(u8 out[GC_GAME_LOGIN_BYTES], u32 a, u32 b, u32 c, u32 d, u32 e);

// Other operations.
u32 GcGetMessageInfo(const u8 key[16], GcMessageInfo *info);
void GcSendChoice(u32 value);
void GcSendText(const char16_t *text);
// Empties the account's message list.
void GcFreeMessageList();
