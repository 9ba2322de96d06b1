// The portal log-in library: the publisher's account service, reached
// through a library of twelve functions found by name with the platform's
// module loader. The library is looked up only as the module
// "VxLoginClient.dll" that the process already holds; no file is written
// for it and no code is taken from the data archive.
//
// This module loads and unloads the library and forwards the calls the
// request layer makes. It also encrypts the store's payment credentials for
// the authentication server (RSAES-OAEP with SHA-1) under a public key that
// is a setting, not a value built into the program.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"
#include "platform/portal/portal.h"

constexpr char PORTAL_LIBRARY_NAME[] = "VxLoginClient.dll";
constexpr u32 PORTAL_DEFAULT_PORT = 6112;
constexpr u32 PORTAL_DEFAULT_SERVER_PORT = 6600;
// The command-line value that overrides the portal's port.
constexpr u32 PORTAL_PORT_VALUE_ID = 52;
constexpr u32 PORTAL_FUNCTIONS = 12;
// A game account's name in the library's lists, terminator included.
constexpr u32 PORTAL_ACCOUNT_NAME_CHARS = 64;

// Notification codes the library sends.
enum : u32 {
    PORTAL_NOTIFY_LOGIN = 0,
    PORTAL_NOTIFY_SECOND_AUTH = 1,
    PORTAL_NOTIFY_GAME_TOKEN = 2,
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4,
    PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,
    PORTAL_NOTIFY_IGNORED = 6,
};

// The library's records and entry points as its own header declares them:
// the client reaches the functions only by name, and calls each through the
// very type the library defines it with.
using PortalNotifyRecord = vxlogin::PortalNotifyRecord;
// handler(code, param, record): called on the client thread.
using PortalNotifyProc = vxlogin::PortalNotifyProc;
using PortalAccountList = vxlogin::PortalGameAccountList;
using PortalServerAddress = vxlogin::PortalServerAddress;

// The library's entry points, in the order they are looked up.
typedef decltype(&vxlogin::PortalInitialize) PortalInitializeProc;
typedef decltype(&vxlogin::PortalInitializeWithParams) PortalInitializeWithParamsProc;
typedef decltype(&vxlogin::PortalStartCleanup) PortalStartCleanupProc;
typedef decltype(&vxlogin::PortalDestroy) PortalDestroyProc;
typedef decltype(&vxlogin::PortalRegisterNotify) PortalRegisterNotifyProc;
typedef decltype(&vxlogin::PortalLogin) PortalLoginProc;
typedef decltype(&vxlogin::PortalLoginSecondaryAuth) PortalLoginSecondaryAuthProc;
typedef decltype(&vxlogin::PortalGetUserId) PortalGetUserIdProc;
typedef decltype(&vxlogin::PortalListGameAccounts) PortalListGameAccountsProc;
typedef decltype(&vxlogin::PortalRequestGameToken) PortalRequestGameTokenProc;
typedef decltype(&vxlogin::PortalCancelLogin) PortalCancelLoginProc;
typedef decltype(&vxlogin::PortalGetGameAccountList) PortalGetGameAccountListProc;

// The names looked up, in order.
extern const char *const PORTAL_FUNCTION_NAMES[PORTAL_FUNCTIONS];

// Loads and initialises the library; `argument` is the "portal" switch's
// text (null or empty: the default service). 1 when loaded. `fatal` is
// always set to 0: nothing is written, so no failure stops the client.
u32 PortalLoad(const char16_t *argument, u32 *fatal);
// At network-client shut-down, clean-up first; both do nothing when the
// library is not loaded.
void PortalStartCleanupIfLoaded();
void PortalUnload();
bool PortalIsLoaded();

// Forwarders; each asserts that the library is loaded and returns the
// library's status (0: done).
u32 PortalRegisterNotify(PortalNotifyProc handler, void *param);
// PortalLogin with the language code of the client's language.
u32 PortalLoginWithLanguage(const char16_t *user, const char16_t *password);
u32 PortalLoginSecondaryAuth(const char16_t *text, u32 flag);
// The 16-byte portal user id (zeros before a log-in); the library's status.
u32 PortalGetUserId(u8 userId[16]);
u32 PortalListGameAccounts(const char16_t *productCode);
u32 PortalGetGameAccountList(PortalAccountList *out);
// A game token for the client's product's game account `accountName`.
u32 PortalRequestGameToken(const char16_t *accountName);
u32 PortalCancelLogin();

// The portal's code of a client language id (0..10), or null.
const char *PortalLanguageCode(u32 language);

// --- Credential encryption ------------------------------------------------------

constexpr u32 WDL_KEY_BYTES = 256;
constexpr u32 WDL_EXPONENT_BYTES = 3;
constexpr u32 WDL_HASH_LEN = 20;
// The environment variable read when no key was set: the modulus's 256
// bytes then the exponent's 3, least significant first, as 518 hex digits.
constexpr char16_t WDL_KEY_VARIABLE[] = u"VX_CREDENTIAL_KEY";

// Sets the public key (modulus 256 bytes and exponent 3 bytes, least
// significant byte first); null goes back to the environment.
void WdlSetCredentialKey(const u8 *modulus, const u8 *exponent);
// Encrypts the UTF-8 of "first:second" into dest (at least 256 bytes);
// returns 256, or 0 (with a log line) when no usable key is configured.
// Asserts that the text fits one block (at most 214 bytes).
u32 WdlEncryptCredentials(u32 destBytes, void *dest, const char16_t *first, const char16_t *second);
