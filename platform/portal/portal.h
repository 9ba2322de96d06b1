// The portal log-in library, "VxLoginClient.dll": the publisher's portal
// account service as the client sees it. It checks the player's portal user
// name and password (and a second step when the account asks for one),
// lists the portal account's game accounts of a product and hands out game
// tokens for them. The client loads it by its file name through LoadLibrary
// and finds these twelve functions by name; this header is the library's
// own, for the stand-in and its tests.
//
// Every call returns at once; the outcome comes later as a notification to
// the handler given to PortalRegisterNotify, always on the thread that
// registered it: the library keeps a message-only window there and posts to
// it, so that thread's message loop delivers them.
//
// The stand-in speaks a loopback protocol of its own to the portal service
// (portal_wire.h), which the test peer plays. The user name and password
// never outlive PortalLogin: the call derives the account key and a password
// verifier from them and wipes its copies; the verifier in turn is wiped as
// soon as the log-in proof has been sent.
#pragma once

#include <cstdint>

// The library's own names, apart from the client's declarations of the same
// entry points (vx/net/cli/portal.h), which reach them only through the
// module loader.
namespace vxlogin {

// Notification codes.
enum : uint32_t {
    PORTAL_NOTIFY_LOGIN = 0,         // the log-in ended (status 0: logged in)
    PORTAL_NOTIFY_SECOND_AUTH = 1,   // status 0: a second step is wanted, `value` its kind; else it failed
    PORTAL_NOTIFY_GAME_TOKEN = 2,    // status 0: `token` holds the game token
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4, // `accounts`: the product's game accounts
    PORTAL_NOTIFY_CONNECTED = 6,     // the service answered; nothing to do
};

// Status codes of notifications and call results.
enum : uint16_t {
    PORTAL_STATUS_OK = 0,
    PORTAL_STATUS_BAD_ARGUMENT = 1,
    PORTAL_STATUS_NOT_INITIALIZED = 2,
    PORTAL_STATUS_BAD_CREDENTIALS = 3,   // unknown user or wrong password
    PORTAL_STATUS_SUSPENDED = 4,         // detail[0]: days left
    PORTAL_STATUS_SECOND_AUTH_FAILED = 5,
    PORTAL_STATUS_NOT_LOGGED_IN = 6,
    PORTAL_STATUS_UNKNOWN_ACCOUNT = 7,   // no such game account
    PORTAL_STATUS_BUSY = 8,              // another request is under way
    PORTAL_STATUS_PROTOCOL = 9,          // the service's reply made no sense
    PORTAL_STATUS_UNREACHABLE = 42,      // the service could not be reached, or went away
};

constexpr uint32_t PORTAL_USER_ID_BYTES = 16;
constexpr uint32_t PORTAL_TOKEN_BYTES = 16;
constexpr uint32_t PORTAL_ACCOUNT_NAME_CHARS = 64; // terminator included
constexpr uint32_t PORTAL_MAX_GAME_ACCOUNTS = 8;
constexpr uint32_t PORTAL_SECOND_AUTH_CHARS = 16;  // longest second-step text
constexpr uint32_t PORTAL_PRODUCT_CHARS = 16;      // terminator included
constexpr uint32_t PORTAL_DEFAULT_PORT = 6112;

// A notification: the status and its three details first, then what the
// code carries. Valid during the handler call only.
struct PortalNotifyRecord {
    uint16_t status;
    uint16_t detail[3];
    uint32_t value;                        // PORTAL_NOTIFY_SECOND_AUTH: the kind of step
    uint8_t token[PORTAL_TOKEN_BYTES];     // PORTAL_NOTIFY_GAME_TOKEN
    uint32_t accountCount;                 // PORTAL_NOTIFY_GAME_ACCOUNTS
    const char16_t (*accounts)[PORTAL_ACCOUNT_NAME_CHARS];
};

typedef void (*PortalNotifyProc)(uint32_t code, void *param, const PortalNotifyRecord *record);

// The service's address for PortalInitializeWithParams: an IPv4 socket
// address (family 2, port and address in network order) in the caller's
// 24-byte socket-address slot; the bytes after the address are zeros.
struct PortalServerAddress {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[16];
};
static_assert(sizeof(PortalServerAddress) == 24, "socket-address slots are 24 bytes");

// The list of the last PortalListGameAccounts; valid until the next list
// request, a log-in or PortalDestroy.
struct PortalGameAccountList {
    uint32_t count;
    const char16_t (*names)[PORTAL_ACCOUNT_NAME_CHARS];
};

// The calls. Results: PORTAL_STATUS_OK, or the status of why nothing was started.
//
// Initialise with the default service host and `port`, or with `address`
// (its port, which the caller's text may have named, wins; `port` serves
// when it is 0), the program id and the product code. Either may be called once before PortalDestroy.
uint32_t PortalInitialize(uint32_t port);
uint32_t PortalInitializeWithParams(uint32_t programId, uint32_t reserved, const PortalServerAddress *address, uint32_t port,
                                    const char16_t *productCode);
// Stops the work under way and lets no notification through any more.
uint32_t PortalStartCleanup();
// Waits for the library's thread, drops the window and forgets everything.
uint32_t PortalDestroy();
// The handler and its parameter; notifications reach it on this thread.
uint32_t PortalRegisterNotify(PortalNotifyProc handler, void *param);
// Starts a log-in. languageCode ("en", "zh-Hant", ...) may be null.
uint32_t PortalLogin(const char16_t *userName, const char16_t *password, const char *languageCode);
// The second step a PORTAL_NOTIFY_SECOND_AUTH asked for: at most 16 characters and a flag.
uint32_t PortalLoginSecondaryAuth(const char16_t *text, uint32_t flag);
// The logged-in portal user's id; zeros and PORTAL_STATUS_NOT_LOGGED_IN before a log-in.
uint32_t PortalGetUserId(uint8_t userId[PORTAL_USER_ID_BYTES]);
uint32_t PortalListGameAccounts(const char16_t *productCode);
uint32_t PortalRequestGameToken(const char16_t *productCode, const char16_t *accountName);
// Abandons the log-in or request under way: its connection is closed and no
// notification of it comes any more. The session is then logged out.
uint32_t PortalCancelLogin();
uint32_t PortalGetGameAccountList(PortalGameAccountList *list);

} // namespace vxlogin
