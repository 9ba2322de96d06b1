// Account log-in and account data.
#include "vx/net/cli/gclogin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"

#include <cstring>

namespace {

// Static storage zeroes every plain field before the struct's own -1 defaults are applied, so the
// name buffers start as empty strings although the struct gives them no initialisers. The portal
// callbacks, the requests, the reply handlers and the accessors below all work on this one object.
GcAccountState s_account;

const char *const NOTIFY_NAMES[] = {
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",     "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE", "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",      "PORTAL_NOTIFY_REGISTER_PHONE",        "PORTAL_NOTIFY_AUTHZ_REQUEST",
    "PORTAL_NOTIFY_GRANT_AUTHZ",         "PORTAL_NOTIFY_DENY_AUTHZ",            "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",    "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

// A null source gives an empty string rather than a skipped copy, so old text in the buffer can't
// survive. The count is in characters, not bytes, and must not exceed the destination's size.
void LoginCopyText(char16_t *dest, const char16_t *source, u32 chars) {
    if (source)
        StrCopy(dest, source, chars);
    else
        dest[0] = 0;
}

// The volatile pointer makes each store count as observable. The compiler could otherwise drop a
// plain memset of memory that is about to be freed or is not read again.
void Wipe(void *data, u32 bytes) {
    volatile u8 *p = (volatile u8 *)data;
    while (bytes--)
        *p++ = 0;
}

// Insertion sort by key, in place. GcGetAccountValue searches by halves and needs this order, so
// it has to follow each new assignment of the list. Keys 5, 2, 5 become 2, 5, 5: the 2 moves ahead
// of the first 5, and the strict comparison leaves equal keys in their arrival order.
void SortValues(CArray<GcAccountValue> &values) {
    for (u32 i = 1; i < values.Count(); ++i) {
        GcAccountValue v = values[i];
        u32 k = i;
        for (; k > 0 && values[k - 1].key > v.key; --k)
            values[k] = values[k - 1];
        values[k] = v;
    }
}

// Starts again from the raw server flags each time, because the adjustment works in place through
// the pointers. Adjusting already adjusted words would lose the raw basis. The account kind must
// be current before this is called.
void AdjustFlags() {
    s_account.adjusted1 = s_account.flags1;
    s_account.adjusted2 = s_account.flags2;
    NetAccountFlagsAdjust(&s_account.adjusted1, &s_account.adjusted2, s_account.accountKind);
}

// GC_EVENT_LOGIN for a log-in that failed before (or without) a request.
void PostLoginFailure(u32 error, const PortalNotifyRecord *record) {
    // Zeroed first, so a failure without a portal record carries zeros in portalStatus. With a
    // record, entry 0 takes the status and the detail words follow it; they must fit in the
    // remaining three 16-bit entries.
    GcLoginRecord failure = {};
    failure.error = error;
    if (record) {
        failure.portalStatus[0] = record->status;
        memcpy(failure.portalStatus + 1, record->detail, sizeof(record->detail));
    }
    EventPost(GcGetClientContext(), 0, GC_EVENT_LOGIN, &failure, sizeof(failure));
}

// The portal's answer the log-in waits for: the armed watchdog's number
// (0: none), so that a timer of an earlier wait does nothing.
u32 s_portalWait;
// Kept apart from s_portalWait, which drops to 0 whenever a wait ends, so that the next wait gets
// a new number instead of repeating the last one.
u32 s_portalWaitCounter;
// Whether the watchdog counts the portal's silence yet (see
// GC_WATCHDOG_START_SECONDS).
bool s_portalWaitCounting;

// Runs up to twice for one wait. The first call only starts the real count by adding a second
// timer with the same number; the second call ends the log-in. If wait 5 was answered and wait 6
// is armed, a late timer carrying 5 fails the comparison and does nothing.
void OnPortalWatchdog(const EventHdr *, const void *data) {
    const EventTimerData *timer = (const EventTimerData *)data;
    if (!s_portalWait || timer->parameter != s_portalWait)
        return;
    if (!s_portalWaitCounting) {
        s_portalWaitCounting = true;
        EventTimerAdd((float)GC_REQUEST_TIMEOUT_SECONDS, OnPortalWatchdog, s_portalWait);
        return;
    }
    // Cleared before the portal is told to cancel, so a GcLoginStopPortalWatchdog call made during
    // the cancel finds nothing to remove.
    s_portalWait = 0;
    LogMsg(2, "Portal had no answer within %u s; log-in ended", GC_REQUEST_TIMEOUT_SECONDS);
    if (PortalIsLoaded())
        PortalCancelLogin();
    PostLoginFailure(GC_ERROR_CONNECTION_LOST, nullptr);
}

// Arms the watchdog when the portal took the call (status 0); returns it.
u32 WaitForPortal(u32 status) {
    // The portal call is the argument of this function and has therefore already been made. An
    // earlier wait is dropped even if the new call failed, so at most one watchdog is armed.
    // Without an active event context no timer is set, and the status still goes back to the
    // caller.
    GcLoginStopPortalWatchdog();
    if (status || !EventContextGetActive())
        return status;
    // Skips 0 when the counter wraps, because 0 in s_portalWait means that no wait is armed.
    if (!++s_portalWaitCounter)
        ++s_portalWaitCounter;
    s_portalWait = s_portalWaitCounter;
    s_portalWaitCounting = false;
    EventTimerAdd(GC_WATCHDOG_START_SECONDS, OnPortalWatchdog, s_portalWait);
    return status;
}

// The log-in request (kind 1).
class LoginRequest final : public GcRequest {
public:
    LoginRequest() : GcRequest(GC_KIND_AUTH | GC_KIND_LOGIN, GC_PROTOCOL_AUTH) {}
    ~LoginRequest() override {
        // The game token and the portal user id go with the request.
        Wipe(m_token, sizeof(m_token));
        Wipe(m_userId, sizeof(m_userId));
    }

    u32 Connect() override {
        // The log-in form of the server hello picks the connection start;
        // forms the connection layer does not know count as the usual one.
        u32 form = GcAuthGetLoginForm();
        if (form > 1) {
            LogMsg(1, "Log-in form %u unknown; the usual connection is used", form);
            form = 1;
        }
        // A connection whose state is 0 is used as it is; any other state starts a reconnect with
        // the chosen form.
        if (GcAuthGetState(nullptr) != 0)
            GcAuthReconnect(form);
        return 1;
    }

    void Send() override {
        // The user name given to GcLogin takes precedence; the game account stands in when none
        // was stored. The name goes into the record and reaches s_account in Complete, if the
        // log-in succeeds.
        LoginCopyText(m_record.accountName, s_account.loginAccountName[0] ? s_account.loginAccountName : s_account.gameAccount,
                 GC_ACCOUNT_NAME_CHARS);
        LoginCopyText(m_record.loginExtra, s_account.loginExtra, GC_CHARACTER_NAME_CHARS);
        // The pointers in this list refer to the request's own buffers, so the token and the texts
        // must be filled in before Send runs.
        const unsigned_ptr words[] = {GC_AUTH_CLI_PORTAL_LOGIN, m_transId, (unsigned_ptr)m_userId,
                                      (unsigned_ptr)m_token, (unsigned_ptr)m_record.characterName,
                                      (unsigned_ptr)m_record.loginExtra};
        GcAuthSend(words, arrsize(words));
        // Sets authDataError back to NET_PENDING, which is how Complete tells whether this log-in
        // brought its data block. It also empties the current character name, so the message has
        // to use the copy in m_record.
        GcClearAccountData();
        m_kind |= GC_KIND_LOGIN_STATE;
    }

    void Complete() override {
        if (m_error == GC_ERROR_CANCELLED)
            GcConnCancelProtocol(GC_PROTOCOL_AUTH);
        // Every log-in brings the account's data block: without it there is
        // nothing to take the account's settings from, and nothing to store
        // them over. The server's session is ended with the log-in.
        if (!m_error && s_account.authDataError == NET_PENDING) {
            LogMsg(2, "Log-in: the server sent no account data; log-in ended");
            m_error = GC_ERROR_LOGIN_NO_ACCOUNT_DATA;
            GcAuthLogout();
        }
        // Copied after the data block check, so the posted record shows
        // GC_ERROR_LOGIN_NO_ACCOUNT_DATA when that check turned a success into a failure.
        m_record.error = m_error;
        if (!m_error) {
            // Server data waits in the request until this point, so a failed log-in leaves these
            // account fields as they were. The state is filled before the event is posted, and a
            // handler of GC_EVENT_LOGIN can use the accessors at once.
            s_account.homeRegion = s_account.region = m_record.region;
            memcpy(s_account.accountId, m_record.accountId, 16);
            memcpy(s_account.characterId, m_record.characterId, 16);
            // Has to be set before AdjustFlags below, which passes it on with the flags.
            s_account.accountKind = m_record.accountKind;
            s_account.flags1 = m_record.flags1;
            s_account.flags2 = m_record.flags2;
            s_account.accountCounter = m_record.accountCounter;
            ArrayAssign(s_account.values, m_values, m_valueCount);
            SortValues(s_account.values);
            AdjustFlags();
            LoginCopyText(s_account.accountName, m_record.accountName, GC_ACCOUNT_NAME_CHARS);
            LoginCopyText(s_account.characterName, m_record.characterName, GC_CHARACTER_NAME_CHARS);
            LoginCopyText(s_account.loginExtra, m_record.loginExtra, GC_CHARACTER_NAME_CHARS);
            // With no name in the request, the first listed character becomes the current one.
            // GcIsLoggedIn needs a name here, so an account without characters does not count as
            // logged in.
            if (!s_account.characterName[0] && s_account.characters.Count())
                LoginCopyText(s_account.characterName, s_account.characters[0].characterName, GC_CHARACTER_NAME_CHARS);
            // Set when GcLogin was called with a null character name; an empty string does not set
            // it.
            if (m_noCharacter) {
                const unsigned_ptr words[] = {GC_AUTH_CLI_FRIEND_STATUS, 1};
                GcAuthSend(words, arrsize(words));
            }
        }
        EventPost(GcGetClientContext(), 0, GC_EVENT_LOGIN, &m_record, sizeof(m_record));
    }

    // The region here and the one in OnLoginData go to the same field, so whichever arrives last
    // is the one Complete stores.
    void OnAddress(const ExeSockAddr *address, i32 region) override {
        m_record.address = *address;
        m_record.region = region;
    }

    void OnLoginData(const GcLoginDataReply &reply) override {
        m_record.region = reply.region;
        m_record.secondValue = reply.secondValue;
        m_record.accountKind = reply.accountKind;
        memcpy(m_record.accountId, reply.accountId, 16);
        memcpy(m_record.characterId, reply.characterId, 16);
        m_record.flags1 = reply.flags1;
        m_record.flags2 = reply.flags2;
        m_record.loginByte = reply.loginByte;
        m_record.accountCounter = reply.accountCounter;
        // The memcpy below relies on this count being at most GC_ACCOUNT_VALUES_MAX, which
        // GcOnLoginData guarantees by its cap.
        m_valueCount = reply.valueCount;
        memcpy(m_values, reply.values, m_valueCount * sizeof(GcAccountValue));
    }

    GcLoginRecord m_record = {};
    bool m_noCharacter = false;
    u32 m_valueCount = 0;
    GcAccountValue m_values[GC_ACCOUNT_VALUES_MAX] = {};
    u8 m_userId[16] = {};
    u8 m_token[16] = {};
};

// The cast is valid because the lookup asks for log-in requests alone. Null means that no such
// request is waiting under this number, and the reply handlers then drop the message, so late
// replies to an ended log-in change nothing.
LoginRequest *WaitingLogin(u32 transId) {
    return static_cast<LoginRequest *>(GcFindWaiting(transId, GC_KIND_LOGIN));
}

// The account data block's store (kind 7).
class AuthDataRequest final : public GcRequest {
public:
    // Takes its own copy, so the caller's buffer need not outlive the call. Bytes of m_authData
    // past m_bytes stay uninitialised and must not be read.
    AuthDataRequest(u32 bytes, const void *data) : GcRequest(GC_KIND_AUTH | GC_KIND_AUTH_DATA, GC_PROTOCOL_AUTH) {
        ASSERT(bytes <= sizeof(m_authData)); // "bytes <= sizeof(trans->m_authData)"
        m_bytes = bytes;
        if (bytes)
            memcpy(m_authData, data, bytes);
    }

    void Send() override {
        const unsigned_ptr start[] = {GC_AUTH_CLI_AUTH_DATA_START, m_transId, m_bytes};
        GcAuthSend(start, arrsize(start));
        u32 offset = 0;
        // The test at the end makes an empty block still send one chunk message of length 0 after
        // the start message. A block of exactly two chunk sizes goes out as two chunks with no
        // empty one behind them, and one byte more adds a third chunk of length 1.
        do {
            u32 chunk = m_bytes - offset < GC_AUTH_DATA_CHUNK_BYTES ? m_bytes - offset : GC_AUTH_DATA_CHUNK_BYTES;
            const unsigned_ptr words[] = {GC_AUTH_CLI_AUTH_DATA_CHUNK, m_transId, chunk,
                                          (unsigned_ptr)(m_authData + offset)};
            GcAuthSend(words, arrsize(words));
            offset += chunk;
        } while (offset < m_bytes);
    }

    void Complete() override {
        // A failed store leaves an error here, so GcSetAuthData no longer takes its shortcut for
        // equal data and the same block can be sent again.
        s_account.authDataError = (i32)m_error;
        u32 error = m_error;
        EventPost(GcGetClientContext(), 0, GC_EVENT_AUTH_DATA_STORED, &error, sizeof(error));
    }

    u32 m_bytes;
    u8 m_authData[GC_AUTH_DATA_MAX_BYTES];
};

} // namespace

GcAccountState *GcGetAccountState() {
    return &s_account;
}

// The result points into s_account.characters. Use it at once and don't keep it across changes to
// that list, such as the clearing in GcLogout.
GcCharacterInfo *GcFindOrAddCharacter(const char16_t *name) {
    for (GcCharacterInfo &info : s_account.characters)
        if (!StrCmp(info.characterName, name, GC_CHARACTER_NAME_CHARS))
            return &info;
    GcCharacterInfo added = {};
    LoginCopyText(added.characterName, name, GC_CHARACTER_NAME_CHARS);
    ArrayAdd(s_account.characters, added);
    return &s_account.characters.Top();
}

// Starts a log-in whose outcome arrives as GC_EVENT_LOGIN. The return value is the portal call's
// status alone: a missing portal returns 0 as well and is reported through the event.
u32 GcLogin(const char16_t *userName, const char16_t *password, const char16_t *characterName,
            const char16_t *extra) {
    // This mask has every bit set except 0x20000000, whereas GcLogout passes all bits.
    GcCancelMatching(0xDFFFFFFF);
    GcLoginStopPortalWatchdog();
    if (!PortalIsLoaded()) {
        PostLoginFailure(GC_ERROR_PORTAL_NOT_LOADED, nullptr);
        GcRunCompletions();
        return 0;
    }
    const char16_t *character = characterName ? characterName : s_account.characterName;
    s_account.noCharacterGiven = characterName == nullptr;
    // The local copy is taken before GcRunCompletions, because a request that completes there may
    // write s_account.characterName, which character can point to. The wanted name is put back
    // from this copy further down.
    char16_t pending[GC_CHARACTER_NAME_CHARS];
    LoginCopyText(pending, character, GC_CHARACTER_NAME_CHARS);
    LoginCopyText(s_account.pendingCharacter, pending, GC_CHARACTER_NAME_CHARS);
    GcRunCompletions();
    // Without both a user name and a password the portal log-in is skipped, and a token is
    // requested directly for the game account already stored. The login name and the extra text of
    // the earlier log-in then stay in use.
    if (!userName || !password)
        return WaitForPortal(PortalRequestGameToken(s_account.gameAccount));
    LoginCopyText(s_account.portalUser, userName, GC_ACCOUNT_NAME_CHARS);
    LoginCopyText(s_account.loginAccountName, userName, GC_ACCOUNT_NAME_CHARS);
    LoginCopyText(s_account.portalPassword, password, GC_PASSWORD_CHARS);
    LoginCopyText(s_account.characterName, pending, GC_CHARACTER_NAME_CHARS);
    LoginCopyText(s_account.loginExtra, extra, GC_CHARACTER_NAME_CHARS);
    // Qualified: the client's forwarder, not the library's function of the
    // same name that the record types' namespace would offer.
    ::PortalRegisterNotify(GcOnPortalNotify, nullptr);
    u32 result = WaitForPortal(PortalLoginWithLanguage(s_account.portalUser, s_account.portalPassword));
    // The portal holds its own session from here: the client's copies of the
    // secret go now rather than at the end of the run.
    Wipe(s_account.portalPassword, sizeof(s_account.portalPassword));
    Wipe(s_account.portalUser, sizeof(s_account.portalUser));
    return result;
}

// Drives the log-in one step per notification. A successful log-in asks for the game account list,
// a list with a single account asks for that account's token, and the token creates the
// LoginRequest that goes to the authentication server. Failures along the way end in a
// GC_EVENT_LOGIN.
void GcOnPortalNotify(u32 code, void *, const PortalNotifyRecord *record) {
    bool failed = record->status != 0;
    // The portal answered: the next step arms the watchdog again when it
    // waits for the portal (not when it waits for the player or a request).
    if (code != PORTAL_NOTIFY_IGNORED)
        GcLoginStopPortalWatchdog();
    switch (code) {
    case PORTAL_NOTIFY_LOGIN:
        // Status 42 is reported as error 242, other statuses as themselves. In both cases
        // portalStatus[0] of the event keeps the portal's own number.
        if (failed)
            PostLoginFailure(record->status == 42 ? GC_ERROR_PORTAL_STATUS_42 : record->status, record);
        else
            WaitForPortal(PortalListGameAccounts(ProductGetCode()));
        break;
    case PORTAL_NOTIFY_SECOND_AUTH:
        if (failed) {
            PostLoginFailure(record->status, record);
        } else {
            // The log-in now rests until GcPortalSecondAuth passes on the answer and arms a new
            // watchdog.
            u32 value = record->value;
            EventPost(GcGetClientContext(), 0, GC_EVENT_PORTAL_SECOND_AUTH, &value, sizeof(value));
        }
        break;
    case PORTAL_NOTIFY_GAME_TOKEN:
        if (failed) {
            PostLoginFailure(record->status, record);
            LogMsg(1, "Portal login failure");
        } else {
            // The request is filled completely before GcRunCompletions below gets to process
            // requests. No pointer is kept here; replies find the request again by its transaction
            // number.
            LoginRequest *request = new LoginRequest;
            PortalGetUserId(request->m_userId);
            memcpy(request->m_token, record->token, 16);
            request->m_noCharacter = s_account.noCharacterGiven;
            LoginCopyText(request->m_record.characterName, s_account.pendingCharacter, GC_CHARACTER_NAME_CHARS);
        }
        GcRunCompletions();
        break;
    case PORTAL_NOTIFY_GAME_ACCOUNTS:
        // A null list is treated like a count of zero, so accounts[0] further down is read only
        // when there is a list. The error is 249 when the portal reported a failing status and 244
        // when it answered normally with no account.
        if (record->accountCount == 0 || !record->accounts) {
            LogMsg(2, "No Vx1 account associated with this portal account");
            // Built by hand instead of through PostLoginFailure, because this event also names the
            // game account and carries portal status words only if the portal failed.
            GcLoginRecord failure = {};
            failure.error = failed ? GC_ERROR_PORTAL_NO_ACCOUNT_STATUS : GC_ERROR_PORTAL_NO_ACCOUNT;
            LoginCopyText(failure.accountName, s_account.gameAccount, GC_ACCOUNT_NAME_CHARS);
            if (failed) {
                failure.portalStatus[0] = record->status;
                memcpy(failure.portalStatus + 1, record->detail, sizeof(record->detail));
            }
            EventPost(GcGetClientContext(), 0, GC_EVENT_LOGIN, &failure, sizeof(failure));
        } else if (record->accountCount > 1) {
            LogMsg(2, "Too many Vx1 accounts associated with this portal account (n=%u)", record->accountCount);
            PostLoginFailure(GC_ERROR_PORTAL_TOO_MANY_ACCOUNTS, record);
        } else {
            GcLoginGameAccount(record->accounts[0]);
        }
        break;
    case PORTAL_NOTIFY_IGNORED:
        break;
    default: {
        // May wrap for codes below PORTAL_NOTIFY_MIGRATE_ACCOUNT, which does no harm: the index is
        // used only for codes 7 to 16, and other codes get a fixed name.
        u32 index = code - PORTAL_NOTIFY_MIGRATE_ACCOUNT;
        const char *name = code == PORTAL_NOTIFY_MIGRATE_ACCOUNT
                               ? NOTIFY_NAMES[0]
                               : (code >= 7 && code <= 16 ? NOTIFY_NAMES[index - 1] : "PORTAL_NOTIFY_UNKNOWN_CODE");
        LogMsg(2, "Unknown PortalNotify code = %s", name);
        // Any code not handled above ends the log-in, even if its record reports success.
        PostLoginFailure(GC_ERROR_PORTAL_UNEXPECTED, record);
        break;
    }
    }
}

void GcGetPortalAccounts(PortalAccountList *out) {
    // Emptied first, so a caller gets a null list with count 0 when the portal is not loaded.
    out->names = nullptr;
    out->count = 0;
    if (PortalIsLoaded())
        ::PortalGetGameAccountList(out);
}

// Called by the notification handler when the portal reports a single account. The name is stored
// even if the portal is not loaded, and later log-ins without a user name use it.
void GcLoginGameAccount(const char16_t *name) {
    LoginCopyText(s_account.gameAccount, name, GC_ACCOUNT_NAME_CHARS);
    if (PortalIsLoaded())
        WaitForPortal(PortalRequestGameToken(s_account.gameAccount));
}

void GcPortalSecondAuth(const char16_t *text, u32 flag) {
    if (PortalIsLoaded())
        WaitForPortal(PortalLoginSecondaryAuth(text, flag));
}

void GcLoginStopPortalWatchdog() {
    if (!s_portalWait)
        return;
    // Both phases of the watchdog use the same number, so one removal covers either. Without an
    // active context, clearing the number is enough, since OnPortalWatchdog ignores a timer when
    // no wait is armed.
    if (EventContextGetActive())
        EventTimerRemove(OnPortalWatchdog, s_portalWait);
    s_portalWait = 0;
}

void GcLoginCancelPortal() {
    // Read before the stop below sets it to 0. If no wait was armed, no event is posted here, as a
    // log-in that already has its request reports its end through Complete.
    const bool waiting = s_portalWait != 0;
    GcLoginStopPortalWatchdog();
    if (PortalIsLoaded())
        PortalCancelLogin();
    if (waiting)
        PostLoginFailure(GC_ERROR_CANCELLED, nullptr);
}

void GcLogout() {
    GcLoginStopPortalWatchdog();
    GcCancelMatching(0xFFFFFFFF);
    // Completions run before the account data is cleared. A cancelled AuthDataRequest writes its
    // error to authDataError, and GcClearAccountData afterwards returns that field to NET_PENDING.
    GcRunCompletions();
    GcAuthLogout();
    GcClearAccountData();
    GcPostLoginState();
    // The game account and login name are left alone, so GcLogin can still request a token for the
    // same account without a user name.
    ArrayClear(s_account.characters);
    s_account.flags1 = s_account.flags2 = s_account.adjusted1 = s_account.adjusted2 = 0;
}

// The character name is emptied when a log-in is sent and set again when it succeeds, so this
// gives 0 in between whatever the connection reports.
u32 GcIsLoggedIn() {
    return s_account.characterName[0] && GcAuthIsLoggedIn() ? 1 : 0;
}

u32 GcGetAccountKind() {
    return s_account.accountKind;
}

i32 GcGetHomeRegion() {
    return s_account.homeRegion;
}

i32 GcGetRegion() {
    return s_account.region;
}

u32 GcGetAccountCounter() {
    return s_account.accountCounter;
}

void GcTestSetHomeRegion(i32 region) {
    s_account.homeRegion = region;
}

// Leaves the raw flags alone, so the next AdjustFlags call replaces these values.
void GcTestSetAccountFlags(u64 adjusted1, u64 adjusted2) {
    s_account.adjusted1 = adjusted1;
    s_account.adjusted2 = adjusted2;
}

void GcSetRegion(i32 region) {
    // The value -3 leaves the current region unchanged. The home region is not touched in either
    // case.
    if (region != -3)
        s_account.region = region;
}

u64 GcGetAccountFlags(u32 adjusted) {
    return adjusted ? s_account.adjusted1 : s_account.flags1;
}

u64 GcGetAccountFlags2(u32 adjusted) {
    return adjusted ? s_account.adjusted2 : s_account.flags2;
}

// Binary search over the half-open range from low to high. With keys 3, 7, 9 and a search for 9,
// the middle is index 1 (7), low becomes 2, and index 2 matches. A missing key gives 0, which
// looks the same as a stored value of 0. Stored keys have 16 bits, so larger keys are not found.
u32 GcGetAccountValue(u32 key) {
    u32 low = 0, high = s_account.values.Count();
    while (low < high) {
        u32 mid = (low + high) / 2;
        u32 k = s_account.values[mid].key;
        if (k == key)
            return s_account.values[mid].value;
        if (k < key)
            low = mid + 1;
        else
            high = mid;
    }
    return 0;
}

void GcIncAccountCounter() {
    ++s_account.accountCounter;
}

// Returns the account name stored by the last successful log-in; count is the buffer's size in
// characters.
void GcGetAccountEmail(char16_t *buffer, u32 count) {
    ASSERT(buffer);
    LoginCopyText(buffer, s_account.accountName, count);
}

void GcGetCharacterInfo(const char16_t *name, GcCharacterInfo *record) {
    // Cleared before the search, so an unknown name leaves a record of zeros. For the same reason
    // name must not point into record.
    memset(record, 0, sizeof(*record));
    if (!name)
        name = s_account.characterName;
    for (const GcCharacterInfo &info : s_account.characters)
        if (!StrCmp(info.characterName, name, GC_CHARACTER_NAME_CHARS)) {
            *record = info;
            return;
        }
}

u32 GcGetCharacterInfoByIndex(u32 index, GcCharacterInfo *record) {
    if (index >= s_account.characters.Count()) {
        memset(record, 0, sizeof(*record));
        return 0;
    }
    *record = s_account.characters[index];
    return 1;
}

i32 GcGetSessionValue(i32 *out) {
    i32 state = GcAuthGetState(nullptr);
    // While the authentication state is not 0, the caller gets that state and -1 as the value.
    // After that, the result stays at the session's own state, which becomes 0 once GcOnSession
    // has run.
    if (state) {
        *out = -1;
        return state;
    }
    *out = (i32)s_account.sessionValue;
    return s_account.sessionState;
}

i32 GcGetServerFileState() {
    return s_account.serverFileState;
}

// Entry 0 is the newest ping, and the first zero entry ends the history. With 30, 50, 40, 0 the
// last ping is 30 and the average is 120 / 3 = 40. An empty history gives 0 for both.
void GcGetPing(u32 *last, u32 *average) {
    *last = s_account.ping[0];
    u32 sum = 0, count = 0;
    while (count < GC_PING_HISTORY && s_account.ping[count])
        sum += s_account.ping[count++];
    *average = count ? sum / count : 0;
}

void GcGetLatency(float *out) {
    *out = s_account.latency;
}

void GcSetLatency(float ms) {
    s_account.latency = ms;
}

void GcSetLanguage(u32 language) {
    GcAuthSetLanguage(language);
}

// Returns 1 if the block is already held unchanged or a store was started, and 0 while no block
// has arrived from the server. Until then there is nothing to compare with, and a store could
// replace settings the client has not seen.
u32 GcSetAuthData(u32 bytes, const void *data) {
    if (s_account.authDataError == 0 && bytes == s_account.authData.Count() &&
        (!bytes || !memcmp(data, s_account.authData.m_data, bytes)))
        return 1;
    if (s_account.authDataError == NET_PENDING)
        return 0;
    new AuthDataRequest(bytes, data);
    // The local copy changes at once, without waiting for the server. GcGetAuthData returns the
    // new block straight away, and the result follows in GC_EVENT_AUTH_DATA_STORED.
    ArrayAssign(s_account.authData, (const u8 *)data, bytes);
    GcRunCompletions();
    return 1;
}

void GcGetAuthData(CArray<u8> *data) {
    ASSERT(data);
    // Callers must wait for the log-in's data block; a block that failed to be stored may still be
    // read.
    ASSERT(s_account.authDataError != NET_PENDING);
    ArrayAssign(*data, s_account.authData.m_data, s_account.authData.Count());
}

// Run when a log-in is sent and at log-out. Flags, regions, account kind and the character list
// are not part of it; GcLogout clears the flags and the list itself.
void GcClearAccountData() {
    s_account.characterName[0] = 0;
    memset(s_account.characterId, 0, 16);
    GcFreeMessageList();
    s_account.authDataError = NET_PENDING;
    ArrayClear(s_account.values);
    s_account.renamesUsed = 0;
}

u32 GcGetRenamesUsed() {
    return s_account.renamesUsed;
}

void GcAddRenameUsed() {
    ++s_account.renamesUsed;
}

void GcOnSession(u32 value) {
    s_account.sessionValue = value;
    s_account.sessionState = 0;
    EventPost(GcGetClientContext(), 0, GC_EVENT_SESSION, &value, sizeof(value));
}

void GcOnLoginData(const void *msg) {
    // {id, txn, region, second value, flags1, flags2, account id, character
    // id, kind, value bytes, 200 bytes, byte, counter}
    const u8 *p = (const u8 *)msg + 4;
    GcLoginDataReply reply = {};
    u32 region, bytes, byteValue;
    // Offsets count from p, which is already past the 4-byte message id. Copying with memcpy
    // avoids any alignment demand on the buffer. The last field ends at p + 276, so the message
    // must hold at least 280 bytes.
    memcpy(&reply.transId, p, 4);
    memcpy(&region, p + 4, 4);
    reply.region = (i32)region;
    memcpy(&reply.secondValue, p + 8, 4);
    memcpy(&reply.flags1, p + 12, 8);
    memcpy(&reply.flags2, p + 20, 8);
    memcpy(reply.accountId, p + 28, 16);
    memcpy(reply.characterId, p + 44, 16);
    memcpy(&reply.accountKind, p + 60, 4);
    memcpy(&bytes, p + 64, 4);
    // Each value takes 4 bytes, so 12 bytes give 3 values. A larger length such as 230 is cut to
    // 200, giving 50, which is exactly the size of reply.values.
    reply.valueCount = (bytes > 200 ? 200 : bytes) / 4;
    memcpy(reply.values, p + 68, reply.valueCount * 4);
    // The value area always takes 200 bytes in the message, so this field sits at 68 + 200 = 268
    // however many values are in use.
    memcpy(&byteValue, p + 268, 4);
    reply.loginByte = (u8)byteValue;
    memcpy(&reply.accountCounter, p + 272, 4);
    if (GcRequest *request = GcFindWaiting(reply.transId, GC_ANY_KIND))
        request->OnLoginData(reply);
}

void GcOnCharacter(u32 transId, const u8 characterId[16], u32 playStatus, const char16_t *name, u32 summaryBytes,
                   const u8 *summary) {
    if (!WaitingLogin(transId))
        return;
    GcCharacterInfo *info = GcFindOrAddCharacter(name);
    // Lists the character again, even if an earlier record of the same name was marked as deleted.
    info->hidden = 0;
    info->summaryBytes = summaryBytes > GC_SUMMARY_BYTES ? GC_SUMMARY_BYTES : summaryBytes;
    memcpy(info->characterId, characterId, 16);
    info->playStatus = playStatus;
    // Zeroed in full first, so a shorter summary doesn't keep the tail of the previous one. A
    // summary of 100 bytes is cut to 64.
    memset(info->summary, 0, sizeof(info->summary));
    memcpy(info->summary, summary, info->summaryBytes);
}

void GcOnEmailStatus(u32 transId, u32 value) {
    LoginRequest *request = WaitingLogin(transId);
    if (!request)
        return;
    // Kept in the record for the final log-in event and also published right away, before the
    // log-in has ended.
    request->m_record.emailStatus = value;
    s_account.emailStatus = value;
    EventPost(GcGetClientContext(), 0, GC_EVENT_EMAIL_STATUS, &value, sizeof(value));
}

void GcOnAuthData(u32 transId, u32 bytes, const void *data) {
    if (!WaitingLogin(transId))
        return;
    if (bytes > GC_AUTH_DATA_MAX_BYTES)
        bytes = GC_AUTH_DATA_MAX_BYTES;
    ArrayAssign(s_account.authData, (const u8 *)data, bytes);
    // This is what lets LoginRequest::Complete accept the log-in. A block of zero bytes also
    // counts as received.
    s_account.authDataError = 0;
}

// Tied to no request. The value list is replaced as a whole, not merged, so keys missing from the
// update are gone. The flags are adjusted with the account kind from the log-in.
void GcOnAccountUpdate(u64 flags1, u64 flags2, u32 valueCount, const GcAccountValue *values) {
    s_account.flags1 = flags1;
    s_account.flags2 = flags2;
    AdjustFlags();
    ArrayAssign(s_account.values, values, valueCount > GC_ACCOUNT_VALUES_MAX ? GC_ACCOUNT_VALUES_MAX : valueCount);
    SortValues(s_account.values);
    EventPost(GcGetClientContext(), 0, GC_EVENT_ACCOUNT_UPDATED, nullptr, 0);
}

void GcOnResultValues(u32 transId, u32 a, u32 b, u32 error) {
    GcRequest *request = GcFindWaiting(transId, GC_ANY_KIND);
    if (!request)
        return;
    // The lookup accepts requests of every kind, so the kind must be checked before the cast. The
    // result values are kept for log-ins only, while state and error are set for whichever request
    // matched.
    if ((request->m_kind & GC_KIND_ID_MASK) == GC_KIND_LOGIN) {
        static_cast<LoginRequest *>(request)->m_record.resultValues[0] = a;
        static_cast<LoginRequest *>(request)->m_record.resultValues[1] = b;
    }
    request->m_state = GC_STATE_DONE;
    request->m_error = error;
}

void GcOnLoginExtra(u32 transId, u32 words, const void *data) {
    LoginRequest *request = WaitingLogin(transId);
    if (!request)
        return;
    request->m_record.extraPresent = 1;
    // At most three words fit: five words copy 12 bytes, and with fewer the remaining entries stay
    // zero.
    memcpy(request->m_record.extra, data, (words > 3 ? 3 : words) * 4);
}

void GcOnServerFile() {
    s_account.serverFileState = 0;
    EventPost(GcGetClientContext(), 0, GC_EVENT_SERVER_FILE, nullptr, 0);
}

void GcOnPing(u32 ms) {
    // Pings above 5000 ms don't enter the history, but the event is still posted. For the others,
    // the nine newer entries move up by one and the oldest drops out; the ranges overlap, hence
    // memmove.
    if (ms <= GC_PING_MAX_MS) {
        memmove(s_account.ping + 1, s_account.ping, (GC_PING_HISTORY - 1) * sizeof(u32));
        s_account.ping[0] = ms;
    }
    EventPost(GcGetClientContext(), 0, GC_EVENT_PING, nullptr, 0);
}

// The portal name and password are overwritten in full, while the other texts are emptied by their
// first character. The data block, session and server file states return to NET_PENDING, so the
// accessors report them as not yet received.
void GcLoginReset() {
    Wipe(s_account.portalUser, sizeof(s_account.portalUser));
    Wipe(s_account.portalPassword, sizeof(s_account.portalPassword));
    GcFreeMessageList();
    ArrayClear(s_account.values);
    ArrayClear(s_account.characters);
    ArrayClear(s_account.authData);
    s_account.accountName[0] = s_account.characterName[0] = s_account.loginExtra[0] = 0;
    s_account.pendingCharacter[0] = s_account.gameAccount[0] = s_account.loginAccountName[0] = 0;
    s_account.noCharacterGiven = false;
    memset(s_account.accountId, 0, 16);
    memset(s_account.characterId, 0, 16);
    s_account.accountKind = 0;
    s_account.homeRegion = s_account.region = 0;
    s_account.flags1 = s_account.flags2 = s_account.adjusted1 = s_account.adjusted2 = 0;
    s_account.accountCounter = s_account.emailStatus = 0;
    s_account.authDataError = NET_PENDING;
    s_account.sessionValue = 0;
    s_account.sessionState = NET_PENDING;
    s_account.serverFileState = NET_PENDING;
    memset(s_account.ping, 0, sizeof(s_account.ping));
    s_account.latency = 0;
}

// Gives 0 once both buffers have been wiped, as GcLogin does after the portal call and
// GcLoginReset does at shut-down.
u32 GcLoginHeldCredentialChars() {
    return StrLen(s_account.portalUser) + StrLen(s_account.portalPassword);
}
