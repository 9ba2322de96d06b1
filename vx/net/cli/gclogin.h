// The account side of the network client: the log-in through the portal
// library and the authentication server, what the server tells the client
// about the account (flags, values, regions, characters, the stored account
// data block, the current character), the session-wide values reported
// outside any request, and the accessors every other module reads them by.
//
// The portal user name and password are kept only until the portal's log-in
// call returns, then wiped; the game token lives only in the log-in request
// and is wiped with it.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"

#include "vx/net/cli/portal.h"

constexpr u32 GC_ACCOUNT_NAME_CHARS = 64;
constexpr u32 GC_CHARACTER_NAME_CHARS = 20;
constexpr u32 GC_PASSWORD_CHARS = 101;
constexpr u32 GC_SUMMARY_BYTES = 64;
constexpr u32 GC_AUTH_DATA_MAX_BYTES = 2048;
constexpr u32 GC_ACCOUNT_VALUES_MAX = 50;
constexpr u32 GC_PING_HISTORY = 10;
constexpr u32 GC_PING_MAX_MS = 5000;
constexpr u32 GC_CHARACTER_HIDDEN_DELETED = 3600;

// Log-in errors produced locally.
constexpr u32 GC_ERROR_PORTAL_STATUS_42 = 242;
constexpr u32 GC_ERROR_PORTAL_UNEXPECTED = 243;
constexpr u32 GC_ERROR_PORTAL_NO_ACCOUNT = 244;
constexpr u32 GC_ERROR_PORTAL_TOO_MANY_ACCOUNTS = 245;
constexpr u32 GC_ERROR_PORTAL_NOT_LOADED = 248;
constexpr u32 GC_ERROR_PORTAL_NO_ACCOUNT_STATUS = 249;
// The server ended a log-in without the account data block.
constexpr u32 GC_ERROR_LOGIN_NO_ACCOUNT_DATA = 250;

// E-mail status values.
constexpr u32 NET_MAIL_VALIDATION_RETURNED = 2;
constexpr u32 NET_MAIL_VALIDATION_REJECTED = 3;

struct GcCharacterInfo {
    u32 hidden; // 0 listed; GC_CHARACTER_HIDDEN_DELETED once deleted
    u32 summaryBytes;
    u8 characterId[16];
    char16_t characterName[GC_CHARACTER_NAME_CHARS];
    u8 summary[GC_SUMMARY_BYTES];
    u32 playStatus;
};
static_assert(sizeof(GcCharacterInfo) == 132, "character records are 132 bytes");

struct GcAccountValue {
    u16 key;
    u16 value;
};

// The log-in request's record and GC_EVENT_LOGIN's payload.
struct GcLoginRecord {
    u32 error;
    char16_t accountName[GC_ACCOUNT_NAME_CHARS];
    char16_t characterName[GC_CHARACTER_NAME_CHARS];
    char16_t loginExtra[GC_CHARACTER_NAME_CHARS];
    ExeSockAddr address;
    i32 region;
    u16 portalStatus[4];
    u32 emailStatus;
    u32 secondValue;
    u32 accountKind;
    u8 accountId[16];
    u8 characterId[16];
    u64 flags1;
    u64 flags2;
    u8 loginByte;
    u32 accountCounter;
    u32 resultValues[2];
    u32 extraPresent;
    u32 extra[3];
};
static_assert(sizeof(GcLoginRecord) == 344, "the log-in payload is 344 bytes");

// Authentication reply 17, decoded.
struct GcLoginDataReply {
    u32 transId;
    i32 region;
    u32 secondValue;
    u64 flags1;
    u64 flags2;
    u8 accountId[16];
    u8 characterId[16];
    u32 accountKind;
    u32 valueCount;
    GcAccountValue values[GC_ACCOUNT_VALUES_MAX];
    u8 loginByte;
    u32 accountCounter;
};

// The account state shared by the request families of this module.
struct GcAccountState {
    char16_t accountName[GC_ACCOUNT_NAME_CHARS];
    char16_t characterName[GC_CHARACTER_NAME_CHARS];
    char16_t loginExtra[GC_CHARACTER_NAME_CHARS];
    char16_t pendingCharacter[GC_CHARACTER_NAME_CHARS];
    bool noCharacterGiven;
    char16_t portalUser[GC_ACCOUNT_NAME_CHARS];
    char16_t loginAccountName[GC_ACCOUNT_NAME_CHARS]; // the user name as the account's name
    char16_t portalPassword[GC_PASSWORD_CHARS];
    char16_t gameAccount[GC_ACCOUNT_NAME_CHARS];
    u8 accountId[16];
    u8 characterId[16];
    u32 accountKind;
    i32 homeRegion;
    i32 region;
    u64 flags1, flags2;
    u64 adjusted1, adjusted2;
    CArray<GcAccountValue> values;
    u32 accountCounter;
    u32 renamesUsed; // paid renames spent since the log-in
    u32 emailStatus;
    CArray<GcCharacterInfo> characters;
    CArray<u8> authData;
    i32 authDataError = -1;
    u32 sessionValue;
    i32 sessionState = -1;
    i32 serverFileState = -1;
    u32 ping[GC_PING_HISTORY];
    float latency;
};
GcAccountState *GcGetAccountState();
// The record of a name (found or added with zeros).
GcCharacterInfo *GcFindOrAddCharacter(const char16_t *name);

// --- Log-in and log-out ------------------------------------------------------------

u32 GcLogin(const char16_t *userName, const char16_t *password, const char16_t *characterName,
            const char16_t *extra);
void GcGetPortalAccounts(PortalAccountList *out);
void GcLoginGameAccount(const char16_t *name);
void GcPortalSecondAuth(const char16_t *text, u32 flag);
void GcLogout();
u32 GcIsLoggedIn();
// The portal's notification handler.
void GcOnPortalNotify(u32 code, void *param, const PortalNotifyRecord *record);
// While the log-in waits for the portal's answer (no request exists yet), a
// watchdog ends it with GC_ERROR_CONNECTION_LOST after
// GC_REQUEST_TIMEOUT_SECONDS of silence, as for a silent server. A cancelled
// log-in stops it.
void GcLoginStopPortalWatchdog();
// Cancels the portal's part of a log-in: the watchdog stops and the portal
// is told. A log-in that still waited for the portal (no request made yet)
// ends with GC_ERROR_CANCELLED, as a cancelled request ends, so that the
// screen that started it learns it is over.
void GcLoginCancelPortal();

// --- Accessors ---------------------------------------------------------------------

u32 GcGetAccountKind();
i32 GcGetHomeRegion();
i32 GcGetRegion();
u32 GcGetAccountCounter();
void GcSetRegion(i32 region);
u64 GcGetAccountFlags(u32 adjusted);
u64 GcGetAccountFlags2(u32 adjusted);
u32 GcGetAccountValue(u32 key);
// Paid renames spent since the log-in; a successful paid rename adds one.
u32 GcGetRenamesUsed();
void GcAddRenameUsed();
void GcIncAccountCounter();
void GcGetAccountEmail(char16_t *buffer, u32 count);
void GcGetCharacterInfo(const char16_t *name, GcCharacterInfo *record);
u32 GcGetCharacterInfoByIndex(u32 index, GcCharacterInfo *record);
i32 GcGetSessionValue(i32 *out);
i32 GcGetServerFileState();
void GcGetPing(u32 *last, u32 *average);
void GcGetLatency(float *out);
void GcSetLatency(float ms);
void GcSetLanguage(u32 language);
u32 GcSetAuthData(u32 bytes, const void *data);
void GcGetAuthData(CArray<u8> *data);
void GcClearAccountData();

// --- Reply handlers ----------------------------------------------------------------

void GcOnSession(u32 value);
// Reply 17 as the authentication protocol received it.
void GcOnLoginData(const void *msg);
void GcOnCharacter(u32 transId, const u8 characterId[16], u32 playStatus, const char16_t *name, u32 summaryBytes,
                   const u8 *summary);
void GcOnEmailStatus(u32 transId, u32 value);
void GcOnAuthData(u32 transId, u32 bytes, const void *data);
void GcOnAccountUpdate(u64 flags1, u64 flags2, u32 valueCount, const GcAccountValue *values);
void GcOnResultValues(u32 transId, u32 a, u32 b, u32 error);
void GcOnLoginExtra(u32 transId, u32 words, const void *data);
void GcOnServerFile();
void GcOnPing(u32 ms);

// Forgets every account value and the portal session state (network-client
// shut-down).
void GcLoginReset();

// --- Tests only ------------------------------------------------------------------
// The home region a log-in would have brought.
void GcTestSetHomeRegion(i32 region);
// The account's two flag words as a log-in would have adjusted them.
void GcTestSetAccountFlags(u64 adjusted1, u64 adjusted2);
// Characters of the portal user name and password still held.
u32 GcLoginHeldCredentialChars();
