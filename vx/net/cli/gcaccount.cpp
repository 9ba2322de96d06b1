// Account, character, friend and travel requests, the game-server entry and
// the unrequested messages of the authentication server.
#include "vx/net/cli/gcaccount.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ostime.h"
#include "base/rtl/array.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"
#include "net/msg/msgconn.h"

#include <cstring>

namespace {

// Messages from the authentication server in arrival order. AddMessage appends without looking for
// an equal key, GcGetMessageInfo searches from the front, and GcFreeMessageList empties the list.
CArray<GcMessageInfo> s_messages;

// chars is the limit handed to StrCopy, in UTF-16 units rather than bytes. A null source becomes
// an empty text, so the entry points below may pass optional names straight through.
void CopyText(char16_t *dest, const char16_t *source, u32 chars) {
    if (source)
        StrCopy(dest, source, chars);
    else
        dest[0] = 0;
}

// For events that belong to no request object. Requests report through PostResult instead, which
// also takes the event code, the payload and its size.
void Post(u32 code, const void *record, u32 bytes) {
    EventPost(GcGetClientContext(), 0, code, record, bytes);
}

void SendAuth(const unsigned_ptr *words, u32 count) {
    GcAuthSend(words, count);
}

// A request whose record is a plain struct R and whose event is `code`.
template <class R>
class RecordRequest : public GcRequest {
public:
    // Each record type used for R starts with a u32 error, so a listener can read the outcome at
    // offset 0 whatever the event is.
    RecordRequest(u32 kind, u32 protocol, u32 code) : GcRequest(kind, protocol), m_code(code) {}
    // Posts the whole record by its size, so the layout of R is the event's layout. Derived
    // classes that override this still call it, either before or after updating the cached account
    // state.
    void Complete() override { PostResult(m_code, &m_record, sizeof(m_record)); }

    R m_record = {};
    u32 m_code;
};

// --- Account requests -------------------------------------------------------------

class CreateAccountRequest final : public RecordRequest<GcAccountCreatedRecord> {
public:
    CreateAccountRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_CREATE_ACCOUNT, GC_PROTOCOL_AUTH, GC_EVENT_ACCOUNT_CREATED) {}
    ~CreateAccountRequest() override { memset(m_digest, 0, sizeof(m_digest)); }
    // Any auth state other than 0 leads to a reconnect before the account is created. The login
    // form is capped at 1 on the way: 0 stays 0, 1 stays 1, and 2 or more becomes 1.
    u32 Connect() override {
        if (GcAuthGetState(nullptr) != 0)
            GcAuthReconnect(GcAuthGetLoginForm() > 1 ? 1 : GcAuthGetLoginForm());
        return 1;
    }
    void Send() override {
        // The text and digest words are pointers into this request, so clearing the shared account
        // data after the send does not touch them.
        const unsigned_ptr words[] = {GC_AUTH_CLI_CREATE_ACCOUNT, m_transId, (unsigned_ptr)m_record.accountName,
                                      (unsigned_ptr)m_digest};
        SendAuth(words, arrsize(words));
        GcClearAccountData();
        m_kind |= GC_KIND_LOGIN_STATE;
    }
    void Complete() override {
        // A cancelled creation also cancels the auth protocol, and does so before the event goes
        // out.
        if (m_error == GC_ERROR_CANCELLED)
            GcConnCancelProtocol(GC_PROTOCOL_AUTH);
        RecordRequest::Complete();
    }
    // The name from the server replaces the lower-cased one that was sent, so the event reports
    // the server's form of it.
    void OnName(const char16_t *name) override { CopyText(m_record.accountName, name, 64); }
    // This and OnLoginData only collect reply values in m_record. Nothing reaches a listener until
    // Complete posts the record.
    void OnAddress(const ExeSockAddr *address, i32 region) override {
        m_record.address = *address;
        m_record.region = region;
    }
    void OnLoginData(const GcLoginDataReply &reply) override {
        m_record.flags1 = reply.flags1;
        m_record.flags2 = reply.flags2;
    }
    u8 m_digest[20] = {};
};

// Shared by both credential changes: 4 + 128 + 128 = 260 bytes. The e-mail event posts all of it,
// the password event just the first 132 bytes, so email has to stay last.
struct EmailRecord {
    u32 error;
    char16_t accountName[64];
    char16_t email[64];
};
static_assert(sizeof(EmailRecord) == 260, "the e-mail payload is 260 bytes");

// Change of the account's e-mail address (its name) or of its password:
// the old digest goes as a proof for this connection, the new digest whole.
class CredentialRequest final : public GcRequest {
public:
    // kind is the e-mail or the password change. Send and Complete mask m_kind with
    // GC_KIND_ID_MASK before comparing, because the same word also carries flags such as
    // GC_KIND_AUTH.
    CredentialRequest(u32 kind) : GcRequest(GC_KIND_AUTH | kind, GC_PROTOCOL_AUTH) {}
    ~CredentialRequest() override {
        memset(m_oldDigest, 0, sizeof(m_oldDigest));
        memset(m_newDigest, 0, sizeof(m_newDigest));
    }
    void Send() override {
        u32 nonce = 0;
        // The proof is made from a nonce drawn for this send and the connection's challenge, so it
        // must be computed here and not when the request is created. The nonce is sent next to the
        // proof because the proof depends on it.
        NetRandomBytes4(&nonce);
        u8 proof[20];
        NetLoginProof(nonce, GcAuthGetChallenge(), m_oldDigest, proof);
        if ((m_kind & GC_KIND_ID_MASK) == GC_KIND_CHANGE_EMAIL) {
            // The same address in another letter case goes as an empty text.
            static const char16_t s_empty[1] = {};
            // GcChangeEmail has lower-cased both texts already, so a change from "abc" to "ABC"
            // compares equal here and selects s_empty.
            const char16_t *email = StrCmp(m_record.email, m_record.accountName, 64) ? m_record.email : s_empty;
            const unsigned_ptr words[] = {GC_AUTH_CLI_CHANGE_EMAIL, m_transId, nonce, (unsigned_ptr)proof,
                                          (unsigned_ptr)m_newDigest, (unsigned_ptr)email};
            SendAuth(words, arrsize(words));
        } else {
            const unsigned_ptr words[] = {GC_AUTH_CLI_CHANGE_PASSWORD, m_transId, nonce, (unsigned_ptr)proof,
                                          (unsigned_ptr)m_newDigest};
            SendAuth(words, arrsize(words));
        }
        // proof is a local buffer that was sent by pointer, so the send must have read it by the
        // time it returns; only then may it be cleared.
        memset(proof, 0, sizeof(proof));
    }
    void Complete() override {
        if ((m_kind & GC_KIND_ID_MASK) == GC_KIND_CHANGE_EMAIL) {
            // The cached account name follows the new address only after a success, and only if
            // GcChangeEmail found a mail status that lets the change apply at once. Otherwise the
            // old name stays in use.
            if (!m_error && m_applyNow)
                CopyText(GcGetAccountState()->accountName, m_record.email, 64);
            PostResult(GC_EVENT_EMAIL_CHANGED, &m_record, sizeof(m_record));
        } else {
            // Stops after the account name, 4 + 128 = 132 bytes, as a password change has no new
            // address to report.
            PostResult(GC_EVENT_PASSWORD_CHANGED, &m_record, 4 + sizeof(m_record.accountName));
        }
    }
    EmailRecord m_record = {};
    u8 m_oldDigest[20] = {};
    u8 m_newDigest[20] = {};
    // Decided when the request is made, from the mail status at that moment, and not looked at
    // again before Complete.
    bool m_applyNow = false;
};

// Requests that send only their transaction id and one optional text.
class SimpleRequest final : public GcRequest {
public:
    // eventBytes cuts the posted record to what the event carries: 4 for the error alone, 132 for
    // the error and the 64-unit text.
    SimpleRequest(u32 kind, u32 message, u32 code, u32 eventBytes)
        : GcRequest(GC_KIND_AUTH | kind, GC_PROTOCOL_AUTH), m_message(message), m_code(code),
          m_eventBytes(eventBytes) {}
    void Send() override {
        // The array has room for three words, but without a text the count of 2 keeps the text
        // pointer out of the message.
        const unsigned_ptr words[] = {m_message, m_transId, (unsigned_ptr)m_text};
        SendAuth(words, m_hasText ? 3 : 2);
    }
    void Complete() override { PostResult(m_code, &m_record, m_eventBytes); }

    u32 m_message, m_code, m_eventBytes;
    bool m_hasText = false;
    struct {
        u32 error;
        char16_t text[64];
    } m_record = {};
    // Points into this same object, so a copied request would still refer to the text of the one
    // it was copied from.
    char16_t *m_text = m_record.text;
};

// --- Character requests -----------------------------------------------------------

class DeleteRequest final : public RecordRequest<GcDeleteRecord> {
public:
    DeleteRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_DELETE_CHARACTER, GC_PROTOCOL_AUTH, GC_EVENT_CHARACTER_DELETED) {}
    void Send() override {
        const unsigned_ptr words[] = {GC_AUTH_CLI_DELETE_CHARACTER, m_transId, (unsigned_ptr)m_record.name};
        SendAuth(words, arrsize(words));
        GcAccountState *account = GcGetAccountState();
        // StrCmp gives 0 for equal names. If the character being deleted is the selected one, its
        // name and id are dropped at sending, without waiting for the reply, so that later login
        // records do not carry its id.
        if (!StrCmp(account->characterName, m_record.name, 20)) {
            account->characterName[0] = 0;
            memset(account->characterId, 0, 16);
        }
        m_kind |= GC_KIND_LOGIN_STATE;
    }
    void Complete() override {
        // The event is posted before the cached entry is marked hidden. The request must therefore
        // outlive PostResult, since m_error and the name are read afterwards.
        RecordRequest::Complete();
        if (!m_error)
            GcFindOrAddCharacter(m_record.name)->hidden = GC_CHARACTER_HIDDEN_DELETED;
    }
};

class PlayRequest final : public RecordRequest<GcPlayRecord> {
public:
    PlayRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_PLAY_CHARACTER, GC_PROTOCOL_AUTH, GC_EVENT_CHARACTER_PLAY) {}
    // Sending drops the selected character's name and id. Complete puts back an id on success,
    // taken from the server's login data; the name stays empty as far as this request goes.
    void Send() override {
        const unsigned_ptr words[] = {GC_AUTH_CLI_PLAY_CHARACTER, m_transId, (unsigned_ptr)m_record.name};
        SendAuth(words, arrsize(words));
        GcAccountState *account = GcGetAccountState();
        account->characterName[0] = 0;
        memset(account->characterId, 0, 16);
        m_kind |= GC_KIND_LOGIN_STATE;
    }
    void Complete() override {
        // The id is stored before the event is posted, so a listener that enters a game at once
        // gets it in the record GcBuildGameLoginRecord makes.
        if (!m_error)
            memcpy(GcGetAccountState()->characterId, m_record.characterId, 16);
        RecordRequest::Complete();
    }
    void OnAddress(const ExeSockAddr *address, i32 region) override {
        m_record.address = *address;
        m_record.region = region;
    }
    void OnLoginData(const GcLoginDataReply &reply) override {
        memcpy(m_record.characterId, reply.characterId, 16);
    }
};

class CreateCharacterRequest final : public RecordRequest<GcCreateCharacterRecord> {
public:
    CreateCharacterRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_CREATE_CHARACTER, GC_PROTOCOL_AUTH, GC_EVENT_CHARACTER_CREATED) {}
    // m_id is not part of the message. It stays on the client and is used by Complete for the
    // cached character entry.
    void Send() override {
        const unsigned_ptr words[] = {GC_AUTH_CLI_CREATE_CHARACTER, m_transId, (unsigned_ptr)m_record.name,
                                      m_record.summaryBytes, (unsigned_ptr)m_record.inCharacterData};
        SendAuth(words, arrsize(words));
    }
    void Complete() override {
        RecordRequest::Complete();
        // On success the character list is updated from what was sent, without asking the server
        // again. Clearing hidden matters when the name belongs to an entry that an earlier
        // deletion had hidden.
        if (!m_error) {
            GcCharacterInfo *info = GcFindOrAddCharacter(m_record.name);
            memcpy(info->characterId, m_id, 16);
            info->hidden = 0;
            info->summaryBytes = m_record.summaryBytes;
            // Copies the full summary slot and not just summaryBytes. The record starts zeroed, so
            // the bytes past the given summary are 0.
            memcpy(info->summary, m_record.inCharacterData, sizeof(info->summary));
        }
    }
    u8 m_id[16] = {};
};

class RenameRequest final : public RecordRequest<GcRenameRecord> {
public:
    // paid picks both the event posted here and the message id in Send; the two forms are
    // otherwise alike.
    RenameRequest(bool paid)
        : RecordRequest(GC_KIND_AUTH | GC_KIND_RENAME_CHARACTER, GC_PROTOCOL_AUTH,
                        paid ? GC_EVENT_CHARACTER_RENAMED_PAID : GC_EVENT_CHARACTER_RENAMED),
          m_paid(paid) {}
    void Send() override {
        // The message wants the old name first, while GcRenameRecord stores the new name first.
        // Swapping these words would ask for the reverse rename.
        const unsigned_ptr words[] = {m_paid ? GC_AUTH_CLI_RENAME_PAID : GC_AUTH_CLI_RENAME, m_transId,
                                      (unsigned_ptr)m_record.oldCharacterName,
                                      (unsigned_ptr)m_record.newCharacterName};
        SendAuth(words, arrsize(words));
    }
    void Complete() override {
        if (!m_error) {
            // The entry is found by its old name and renamed in place, so its id and summary are
            // kept. This happens before the event, and listeners can already look up the new name.
            GcCharacterInfo *info = GcFindOrAddCharacter(m_record.oldCharacterName);
            CopyText(info->characterName, m_record.newCharacterName, 20);
            info->playStatus = 0;
        }
        RecordRequest::Complete();
    }
    bool m_paid;
};

// --- Friend requests --------------------------------------------------------------

class FriendRequest final : public RecordRequest<GcFriendRecord> {
public:
    // byName chooses between two messages: one names the friend by text together with a character
    // name, the other by a 16-byte id. Both carry the category and end in the same event.
    FriendRequest(bool byName)
        : RecordRequest(GC_KIND_AUTH | GC_KIND_FRIEND, GC_PROTOCOL_AUTH, GC_EVENT_FRIEND), m_byName(byName) {}
    void Send() override {
        if (m_byName) {
            const unsigned_ptr words[] = {GC_AUTH_CLI_FRIEND_BY_NAME, m_transId, m_record.category,
                                          (unsigned_ptr)m_record.characterName, (unsigned_ptr)m_record.friendName};
            SendAuth(words, arrsize(words));
        } else {
            const unsigned_ptr words[] = {GC_AUTH_CLI_FRIEND_BY_ID, m_transId, m_record.category,
                                          (unsigned_ptr)m_record.friendId};
            SendAuth(words, arrsize(words));
        }
    }
    void OnName(const char16_t *name) override {
        // An empty name from the server keeps the name the caller gave. The first unit is read
        // without a null test, so name must be a real pointer.
        if (name[0])
            CopyText(m_record.friendName, name, 20);
    }
    bool m_byName;
};

class FriendNameRequest final : public RecordRequest<GcFriendNamedRecord> {
public:
    FriendNameRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_FRIEND_NAME, GC_PROTOCOL_AUTH, GC_EVENT_FRIEND_NAMED) {}
    void Send() override {
        const unsigned_ptr words[] = {GC_AUTH_CLI_FRIEND_NAME, m_transId, (unsigned_ptr)m_record.friendId,
                                      (unsigned_ptr)m_record.name};
        SendAuth(words, arrsize(words));
    }
    // Unlike FriendRequest, an empty name is taken over too, so the event shows exactly what the
    // server answered.
    void OnName(const char16_t *name) override { CopyText(m_record.name, name, 20); }
};

// --- Travel -----------------------------------------------------------------------

class DistrictRequest final : public RecordRequest<GcDistrictRecord> {
public:
    // GC_KIND_TRAVEL is also the flag that NewTravel and GcEnterGameServer hand to
    // GcCancelMatching, which ties this query to the travel requests.
    DistrictRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_TRAVEL | GC_KIND_DISTRICT_COUNTS, GC_PROTOCOL_AUTH,
                        GC_EVENT_DISTRICT_COUNTS) {}
    void Send() override {
        // The second and third values go in swapped order.
        const unsigned_ptr words[] = {GC_AUTH_CLI_DISTRICT_COUNTS, m_transId, m_record.a, m_record.c, m_record.b};
        SendAuth(words, arrsize(words));
    }
};

class TravelRequest final : public RecordRequest<GcTravelRecord> {
public:
    TravelRequest()
        : RecordRequest(GC_KIND_AUTH | GC_KIND_TRAVEL | GC_KIND_TRAVEL_REQUEST, GC_PROTOCOL_AUTH, GC_EVENT_TRAVEL) {}
    // The first value decides the message, and with it the last word: a pointer to the 16-byte
    // travelId or the plain value d. The region goes through u32 first, so -1 is sent as
    // 0xFFFFFFFF and is not widened to 64 bits of ones.
    void Send() override {
        if (GcTravelMessageId((i32)m_record.a) == GC_AUTH_CLI_TRAVEL_KEY) {
            const unsigned_ptr words[] = {GC_AUTH_CLI_TRAVEL_KEY, m_transId, m_record.a, m_record.b, m_record.c,
                                          (u32)m_record.region, (unsigned_ptr)m_record.travelId};
            SendAuth(words, arrsize(words));
        } else {
            const unsigned_ptr words[] = {GC_AUTH_CLI_TRAVEL, m_transId, m_record.a, m_record.b, m_record.c,
                                          (u32)m_record.region, m_record.d};
            SendAuth(words, arrsize(words));
        }
    }
    void OnAddress(const ExeSockAddr *address, i32 region) override {
        m_record.address = *address;
        m_record.region = region;
    }
    // The region is remembered before the event so that a later request with region -3 picks it
    // up. The login-state flag is set only after posting, whereas other requests set it in Send.
    void Complete() override {
        if (!m_error)
            GcSetRegion(m_record.region);
        RecordRequest::Complete();
        m_kind |= GC_KIND_LOGIN_STATE;
    }
};

class EnterGameRequest final : public RecordRequest<GcGameEnterRecord> {
public:
    EnterGameRequest()
        : RecordRequest(GC_KIND_TRAVEL | GC_KIND_ENTER_GAME, GC_PROTOCOL_GAME, GC_EVENT_GAME_ENTERED) {}
    // Returns 0 without touching anything while a game connection is still being set up. Otherwise
    // the old ping values are cleared and the connection is opened with the login record.
    u32 Connect() override {
        if (GcGameIsConnecting())
            return 0;
        memset(GcGetAccountState()->ping, 0, sizeof(GcGetAccountState()->ping));
        u8 record[GC_GAME_LOGIN_BYTES];
        GcBuildGameLoginRecord(record, m_record.a, m_record.b, m_record.c, m_record.d, m_record.e);
        // record lives on the stack, so GcGameConnect must be done with it when it returns. The
        // transaction id goes along to tie the connection to this request.
        GcGameConnect(m_transId, &m_record.address, sizeof(record), record);
        return 1;
    }
    // Empty because the login record already went to GcGameConnect in Connect.
    void Send() override {}
};

// --- Unrequested messages -----------------------------------------------------------

// Reads a decoded message field by field.
struct Reader {
    // A cursor into the decoded message. It knows no length, so callers must read the fields in
    // message order and at their full slot width; one wrong width shifts everything after it.
    const u8 *p;
    u32 U32() {
        u32 v;
        // Copied with memcpy because the cursor need not be aligned for a u32.
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // Returns a pointer into the message, not a copy, so it is good only while the message is.
    const u8 *Blob(u32 bytes) {
        const u8 *at = p;
        p += bytes;
        return at;
    }
    // A decoded string of `chars` units (always terminated by the decoder
    // within its slot); copied bounded all the same.
    void Text(char16_t *dest, u32 destChars, u32 chars) {
        u32 n = 0;
        // Stops one unit early to leave room for the terminator: with destChars 20 at most 19
        // units are copied and dest[19] is the last that can become 0.
        for (; n + 1 < destChars && n < chars; ++n) {
            char16_t c;
            memcpy(&c, p + 2 * n, 2);
            if (!c)
                break;
            dest[n] = c;
        }
        dest[n] = 0;
        // Steps over the whole slot however short the text was; a 3-letter name in a 20-unit slot
        // still moves the cursor 40 bytes.
        p += 2 * chars;
    }
};

// The read order is that of the message and differs from the order of fields in GcMessageInfo. The
// record is in the list before the event goes out, so a listener can pass the posted key to
// GcGetMessageInfo.
void AddMessage(Reader &r, bool announce) {
    GcMessageInfo info = {};
    info.value = r.U32();
    info.time = OsTimeFromDayMinutes(r.U32());
    memcpy(info.key, r.Blob(16), 16);
    r.Text(info.senderName, 20, 20);
    r.Text(info.secondName, 20, 20);
    r.Text(info.text, GC_MESSAGE_TEXT_CHARS, 256);
    ArrayAdd(s_messages, info);
    if (announce)
        Post(GC_EVENT_MESSAGE_ADDED, info.key, 16);
}

// Shared by two events with the same payload. The message has the name last and the record has it
// first, so the fields are read one at a time and not copied as a block.
void NameStatus(Reader &r, u32 code) {
    GcNameStatusRecord record = {};
    record.value = r.U32();
    record.word = r.U32();
    record.byte1 = r.U32();
    record.byte2 = r.U32();
    r.Text(record.name, 20, 20);
    Post(code, &record, sizeof(record));
}

} // namespace

// Returns 1 for each id handled here, even when no request is waiting for the reply. Replies
// either go to a GcOn function with their transaction id, fill a waiting request directly, or are
// posted as events. Other ids get the store's answer.
u32 GcOnAuthReply(const void *msg) {
    Reader r{(const u8 *)msg};
    u32 id = r.U32();
    switch (id) {
    case GC_AUTH_SRV_RESULT: {
        // Read into a local first: C++ does not fix the order in which arguments are evaluated, so
        // two reads inside one call could swap the fields.
        u32 transId = r.U32();
        GcOnResult(transId, r.U32());
        return 1;
    }
    case GC_AUTH_SRV_NAME: {
        u32 transId = r.U32();
        // One static buffer serves all name replies and is overwritten by the next one, so
        // receivers have to copy the name, as the OnName overrides above do.
        static char16_t s_name[2048];
        r.Text(s_name, 2048, 2048);
        GcOnName(transId, s_name);
        return 1;
    }
    case GC_AUTH_SRV_CHARACTER: {
        u32 transId = r.U32();
        u8 characterId[16];
        memcpy(characterId, r.Blob(16), 16);
        u32 playStatus = r.U32();
        char16_t name[20];
        r.Text(name, 20, 20);
        u32 bytes = r.U32();
        // The summary slot is 64 bytes wide whatever length is stated, so the stated length is
        // capped: 80 becomes 64, 10 stays 10.
        GcOnCharacter(transId, characterId, playStatus, name, bytes > 64 ? 64 : bytes, r.Blob(64));
        return 1;
    }
    case GC_AUTH_SRV_ADDRESS: {
        u32 transId = r.U32();
        u32 error = r.U32();
        ExeSockAddr address;
        memcpy(&address, r.Blob(24), 24);
        GcOnServerAddress(transId, (i32)r.U32(), &address, error);
        return 1;
    }
    case GC_AUTH_SRV_TRAVEL: {
        u32 transId = r.U32();
        // If no such request is waiting any more, the rest of the message is left unread and the
        // reply is dropped.
        if (GcRequest *request = GcFindWaiting(transId, GC_KIND_TRAVEL_REQUEST)) {
            // The cast relies on GC_KIND_TRAVEL_REQUEST being used by TravelRequest alone; another
            // class with that kind would be written through the wrong layout.
            TravelRequest *travel = static_cast<TravelRequest *>(request);
            // a, b, the address and the server value come from the reply. The other fields keep
            // what was asked for, including the region that Complete stores.
            travel->m_record.a = r.U32();
            travel->m_record.b = r.U32();
            memcpy(&travel->m_record.address, r.Blob(24), 24);
            travel->m_record.serverValue = r.U32();
            travel->m_state = GC_STATE_DONE;
        }
        return 1;
    }
    case GC_AUTH_SRV_FRIEND: {
        u32 transId = r.U32();
        GcFriendRecord record = {};
        record.category = r.U32();
        memcpy(record.friendId, r.Blob(16), 16);
        r.Text(record.friendName, 20, 20);
        // Posted straight from the reply, with error 0 and no character name, while the request
        // stays waiting. Its own completion later posts the same event code, so listeners can see
        // the event more than once.
        if (GcFindWaiting(transId, GC_KIND_FRIEND))
            Post(GC_EVENT_FRIEND, &record, sizeof(record));
        return 1;
    }
    case GC_AUTH_SRV_FRIEND_PRESENCE: {
        GcPresenceRecord record = {};
        record.status = r.U32();
        memcpy(record.friendId, r.Blob(16), 16);
        r.Text(record.name, 20, 20);
        r.Text(record.secondName, 20, 20);
        Post(GC_EVENT_FRIEND_PRESENCE, &record, sizeof(record));
        return 1;
    }
    case GC_AUTH_SRV_CHAT: {
        struct {
            u32 value;
            char16_t sender[20];
            char16_t text[256];
        } record = {};
        record.value = r.U32();
        r.Text(record.sender, 20, 20);
        r.Text(record.text, 256, 256);
        // Sends the text only up to its terminator: "abc" gives 4 + 40 + (3 + 1) * 2 = 52 bytes
        // instead of the full 556.
        u32 bytes = 4 + sizeof(record.sender) + (StrLen(record.text) + 1) * 2;
        Post(GC_EVENT_CHAT_MESSAGE, &record, bytes);
        return 1;
    }
    case GC_AUTH_SRV_NOTICE: {
        char16_t first[GC_NOTICE_TEXT_CHARS];
        char16_t second[GC_NOTICE_TEXT_CHARS];
        u32 code = r.U32();
        u32 value = r.U32();
        // The last argument is the 256-unit slot in the message, the one before it the size of the
        // local buffer. They are separate so the cursor stays right if the buffer size changes.
        r.Text(first, GC_NOTICE_TEXT_CHARS, 256);
        r.Text(second, GC_NOTICE_TEXT_CHARS, 256);
        GcOnServerNotice(code, value, first, second);
        return 1;
    }
    // Stores the message silently; the end-of-list message then reports the total. Messages that
    // come in as added are announced one by one.
    case GC_AUTH_SRV_MESSAGE:
        AddMessage(r, false);
        return 1;
    case GC_AUTH_SRV_MESSAGE_ADDED:
        AddMessage(r, true);
        return 1;
    case GC_AUTH_SRV_MESSAGES_DONE: {
        u32 code = r.U32();
        // A nonzero code is passed on as a server notice and no count is posted. With code 0 the
        // count goes out only if the list holds something, so an empty list causes no event.
        if (code) {
            GcOnServerNotice(code, 0, u"", u"");
        } else if (s_messages.Count()) {
            u32 count = s_messages.Count();
            Post(GC_EVENT_MESSAGES_WAITING, &count, sizeof(count));
        }
        return 1;
    }
    case GC_AUTH_SRV_EMAIL_STATUS: {
        u32 transId = r.U32();
        GcOnEmailStatus(transId, r.U32());
        return 1;
    }
    case GC_AUTH_SRV_AUTH_DATA: {
        u32 transId = r.U32();
        u32 bytes = r.U32();
        // The data pointer leads into the message itself, and the stated size is capped at
        // GC_AUTH_DATA_MAX_BYTES before it is passed on.
        GcOnAuthData(transId, bytes > GC_AUTH_DATA_MAX_BYTES ? GC_AUTH_DATA_MAX_BYTES : bytes, r.p);
        return 1;
    }
    case GC_AUTH_SRV_ACCOUNT_UPDATE: {
        // Reads the first word just to step over it, as the update is not tied to a request.
        r.U32();
        u64 flags1, flags2;
        memcpy(&flags1, r.Blob(8), 8);
        memcpy(&flags2, r.Blob(8), 8);
        u32 bytes = r.U32();
        GcAccountValue values[GC_ACCOUNT_VALUES_MAX];
        // At most 200 bytes, or 50 values, are taken, and a partial value at the end is dropped:
        // 10 bytes give 2 values. The array must have room for those 200 bytes.
        u32 count = (bytes > 200 ? 200 : bytes) / 4;
        memcpy(values, r.p, count * 4);
        GcOnAccountUpdate(flags1, flags2, count, values);
        return 1;
    }
    case GC_AUTH_SRV_DISTRICT_COUNTS: {
        u32 transId = r.U32();
        u32 entries = r.U32();
        GcRequest *request = GcFindWaiting(transId, GC_KIND_DISTRICT_COUNTS);
        if (!request)
            return 1;
        GcDistrictRecord &record = static_cast<DistrictRequest *>(request)->m_record;
        // Reads at most GC_DISTRICT_SLOTS pairs, even if the message states more.
        for (u32 i = 0; i < entries && i < GC_DISTRICT_SLOTS; ++i) {
            u32 index = r.U32();
            u32 count = r.U32();
            // An index past the slots is not stored, but its count still joins the total: pairs
            // (0, 5) and (12, 3) give counts[0] = 5 and total = 8.
            if (index < GC_DISTRICT_SLOTS)
                record.counts[index] = count;
            record.total += count;
        }
        request->m_state = GC_STATE_DONE;
        return 1;
    }
    case GC_AUTH_SRV_RESULT_VALUES: {
        u32 transId = r.U32();
        u32 a = r.U32();
        u32 b = r.U32();
        GcOnResultValues(transId, a, b, r.U32());
        return 1;
    }
    case GC_AUTH_SRV_FRIEND_STATUS:
        NameStatus(r, GC_EVENT_FRIEND_STATUS);
        return 1;
    case GC_AUTH_SRV_STATUS_NOTICE:
        NameStatus(r, GC_EVENT_STATUS_NOTICE);
        return 1;
    case GC_AUTH_SRV_LOGIN_EXTRA: {
        u32 transId = r.U32();
        // Three 4-byte values, passed as a pointer into the message.
        GcOnLoginExtra(transId, 3, r.Blob(12));
        return 1;
    }
    default:
        // The store's replies, and those of unused kinds.
        return GcStoreOnReply(msg);
    }
}

void GcCreateAccount(const char16_t *accountName, const char16_t *password) {
    // Comes before the new request is made, since a mask of all ones would match that one too.
    GcCancelMatching(0xFFFFFFFF);
    CreateAccountRequest *request = new CreateAccountRequest;
    // The account is made under the address as every log-in names it.
    if (accountName)
        StrCopyLower(request->m_record.accountName, accountName, 64);
    // The digest covers the account name, so the name must be lower-cased first. A null password
    // counts as an empty one.
    NetLoginDigest(request->m_record.accountName, password ? password : u"", request->m_digest);
    // The other entry points keep this order too: create the request, fill its fields, then run
    // the completions. The local pointer is dropped here and not deleted.
    GcRunCompletions();
}

// Even with an unchanged password two digests are needed, because the address is part of each: the
// old one proves the login, the new one belongs to the new address.
void GcChangeEmail(const char16_t *newEmail, const char16_t *password) {
    CredentialRequest *request = new CredentialRequest(GC_KIND_CHANGE_EMAIL);
    const GcAccountState *account = GcGetAccountState();
    StrCopyLower(request->m_record.accountName, account->accountName, 64);
    if (newEmail)
        StrCopyLower(request->m_record.email, newEmail, 64);
    const char16_t *secret = password ? password : u"";
    NetLoginDigest(request->m_record.accountName, secret, request->m_oldDigest);
    NetLoginDigest(request->m_record.email, secret, request->m_newDigest);
    // With the mail status returned or rejected, a successful change takes effect in the cached
    // account at once.
    request->m_applyNow = account->emailStatus == NET_MAIL_VALIDATION_RETURNED ||
                          account->emailStatus == NET_MAIL_VALIDATION_REJECTED;
    GcRunCompletions();
}

// Here the account name is the same in both digests and only the password differs, the reverse of
// an address change.
void GcChangePassword(const char16_t *oldPassword, const char16_t *newPassword) {
    CredentialRequest *request = new CredentialRequest(GC_KIND_CHANGE_PASSWORD);
    StrCopyLower(request->m_record.accountName, GcGetAccountState()->accountName, 64);
    NetLoginDigest(request->m_record.accountName, oldPassword ? oldPassword : u"", request->m_oldDigest);
    NetLoginDigest(request->m_record.accountName, newPassword ? newPassword : u"", request->m_newDigest);
    GcRunCompletions();
}

void GcResendValidation() {
    // No text is set, so just the message id and the transaction id are sent, and the event
    // carries the 4-byte error alone.
    new SimpleRequest(GC_KIND_RESEND_VALIDATION, GC_AUTH_CLI_RESEND_VALIDATION, GC_EVENT_VALIDATION_SENT, 4);
    GcRunCompletions();
}

void GcRequestPasswordReset(const char16_t *email) {
    SimpleRequest *request =
        new SimpleRequest(GC_KIND_PASSWORD_RESET, GC_AUTH_CLI_PASSWORD_RESET, GC_EVENT_PASSWORD_RESET, 132);
    if (email)
        StrCopyLower(request->m_record.text, email, 64);
    // Set even for a null address, so the message still has its text word, then an empty text.
    request->m_hasText = true;
    GcRunCompletions();
}

void GcSendCode(const char16_t *code) {
    SimpleRequest *request = new SimpleRequest(GC_KIND_SEND_CODE, GC_AUTH_CLI_SEND_CODE, GC_EVENT_CODE_SENT, 4);
    // Limited to 10 units although the buffer holds 64, and kept in the letter case given, unlike
    // the address of a password reset.
    CopyText(request->m_record.text, code, 10);
    request->m_hasText = true;
    GcRunCompletions();
}

void GcDeleteCharacter(const char16_t *name) {
    DeleteRequest *request = new DeleteRequest;
    CopyText(request->m_record.name, name, 20);
    GcRunCompletions();
}

void GcPlayCharacter(const char16_t *name) {
    PlayRequest *request = new PlayRequest;
    CopyText(request->m_record.name, name, 20);
    GcRunCompletions();
}

void GcCreateCharacter(const char16_t *name, const u8 id[16], u32 summaryBytes, const void *summary) {
    CreateCharacterRequest *request = new CreateCharacterRequest;
    // "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)"
    ASSERT(summaryBytes <= sizeof(request->m_record.inCharacterData));
    CopyText(request->m_record.name, name, 20);
    if (id)
        memcpy(request->m_id, id, 16);
    request->m_record.summaryBytes = summaryBytes;
    // summary may be null when summaryBytes is 0, as it is not read then. A null id is allowed as
    // well and leaves the cached id zeroed.
    if (summaryBytes)
        memcpy(request->m_record.inCharacterData, summary, summaryBytes);
    GcRunCompletions();
}

static void Rename(const char16_t *oldName, const char16_t *newName, bool paid) {
    RenameRequest *request = new RenameRequest(paid);
    CopyText(request->m_record.oldCharacterName, oldName, 20);
    CopyText(request->m_record.newCharacterName, newName, 20);
    GcRunCompletions();
}

void GcRenameCharacter(const char16_t *oldName, const char16_t *newName) {
    Rename(oldName, newName, false);
}

void GcRenameCharacterPaid(const char16_t *oldName, const char16_t *newName) {
    Rename(oldName, newName, true);
}

void GcFriendSet(const char16_t *characterName, const char16_t *friendName, u32 category) {
    FriendRequest *request = new FriendRequest(true);
    request->m_record.category = category;
    CopyText(request->m_record.characterName, characterName, 20);
    CopyText(request->m_record.friendName, friendName, 20);
    GcRunCompletions();
}

// The name is not sent in this form. It is kept for the event, where a non-empty name from the
// server replaces it.
void GcFriendSetById(const u8 friendId[16], const char16_t *friendName, u32 category) {
    FriendRequest *request = new FriendRequest(false);
    request->m_record.category = category;
    memcpy(request->m_record.friendId, friendId, 16);
    CopyText(request->m_record.friendName, friendName, 20);
    GcRunCompletions();
}

void GcFriendSetName(const u8 friendId[16], const char16_t *name) {
    FriendNameRequest *request = new FriendNameRequest;
    memcpy(request->m_record.friendId, friendId, 16);
    CopyText(request->m_record.name, name, 20);
    GcRunCompletions();
}

void GcSetFriendStatus(u32 status) {
    // Values 0 to 3 pass unchanged and anything larger becomes 4, so 7 is sent as 4. This is sent
    // directly, without a transaction id, so no request waits for an answer.
    const unsigned_ptr words[] = {GC_AUTH_CLI_FRIEND_STATUS, status <= 3 ? status : 4u};
    GcAuthSend(words, arrsize(words));
}

void GcRequestDistrictCounts(u32 a, u32 b, u32 c) {
    DistrictRequest *request = new DistrictRequest;
    request->m_record.a = a;
    request->m_record.b = b;
    request->m_record.c = c;
    GcRunCompletions();
}

u32 GcTravelMessageId(i32 a) {
    // The sign test is needed because negative numbers can have the same low bits: -30 & 0x1F is
    // 2. So 2 and 34 select the key message, while 11 and -30 select the plain one.
    return a >= 0 && (a & 0x1F) == 2 ? GC_AUTH_CLI_TRAVEL_KEY : GC_AUTH_CLI_TRAVEL;
}

static TravelRequest *NewTravel(i32 a, u32 b, u32 c, i32 region, u32 d) {
    // Earlier travel requests are cancelled before the new one exists, so it cannot cancel itself.
    GcCancelMatching(GC_KIND_TRAVEL);
    TravelRequest *request = new TravelRequest;
    request->m_record.a = (u32)a;
    request->m_record.b = b;
    request->m_record.c = c;
    // -3 stands for the current region and is replaced here, so the message and the event carry
    // the actual region.
    request->m_record.region = region == -3 ? GcGetRegion() : region;
    request->m_record.d = d;
    return request;
}

void GcRequestTravel(i32 a, u32 b, u32 c, i32 region, const char16_t *characterName, const u8 characterId[16],
                     const u8 travelId[16], u32 d) {
    TravelRequest *request = NewTravel(a, b, c, region, d);
    GcAccountState *account = GcGetAccountState();
    // The character is selected in the account state right away, not when the reply comes, and the
    // later game login reads its id from there. A null id clears the old one so that it cannot be
    // paired with the new name.
    CopyText(account->characterName, characterName, GC_CHARACTER_NAME_CHARS);
    if (characterId) {
        memcpy(account->characterId, characterId, 16);
        memcpy(request->m_record.characterId, characterId, 16);
    } else {
        memset(account->characterId, 0, 16);
    }
    if (travelId)
        memcpy(request->m_record.travelId, travelId, 16);
    GcRunCompletions();
}

void GcRequestTravelDefault() {
    // 11 & 0x1F is 11, so this goes out as the plain travel message, to the current region. The
    // selected character is left as it is.
    NewTravel(11, 0, 0, -3, 0);
    GcRunCompletions();
}

// Layout: six words (24 bytes), account id at 24, character id at 40, d at 56 and e at 60, ending
// at 64. Both ids come from the account state, so the character must be selected before this is
// called.
void GcBuildGameLoginRecord(u8 out[GC_GAME_LOGIN_BYTES], u32 a, u32 b, u32 c, u32 d, u32 e) {
    const GcAccountState *account = GcGetAccountState();
    const u32 head[] = {GC_GAME_LOGIN_MAGIC, ProductGetBuild(), ProductGetId(), a, b, c};
    memcpy(out, head, sizeof(head));
    memcpy(out + 24, account->accountId, 16);
    memcpy(out + 40, account->characterId, 16);
    memcpy(out + 56, &d, 4);
    memcpy(out + 60, &e, 4);
}

void GcEnterGameServer(u32 a, u32 b, const ExeSockAddr *address, u32 c, u32 d, u32 e) {
    // Drops pending travels and a pending close of the game before the new entry is queued.
    GcCancelMatching(GC_KIND_TRAVEL | GC_KIND_CLOSE_GAME);
    EnterGameRequest *request = new EnterGameRequest;
    request->m_record.a = a;
    request->m_record.b = b;
    request->m_record.address = *address;
    request->m_record.c = c;
    request->m_record.d = d;
    request->m_record.e = e;
    GcRunCompletions();
}

u32 GcGetMessageInfo(const u8 key[16], GcMessageInfo *info) {
    ASSERT(info);
    // The first record with the key wins. The caller gets a copy, which stays usable after the
    // list is emptied; if nothing matches, info is zeroed and 0 returned.
    for (const GcMessageInfo &message : s_messages)
        if (!memcmp(message.key, key, 16)) {
            *info = message;
            return 1;
        }
    memset(info, 0, sizeof(*info));
    return 0;
}

void GcSendChoice(u32 value) {
    // Just the low byte is sent, so 256 goes out as 0.
    const unsigned_ptr words[] = {GC_AUTH_CLI_CHOICE, value & 0xFF};
    GcAuthSend(words, arrsize(words));
}

void GcSendText(const char16_t *text) {
    // Cuts the text to the 256-unit buffer and turns null into an empty text. The buffer is local,
    // so the send must have read it before returning.
    char16_t bounded[256];
    CopyText(bounded, text, 256);
    const unsigned_ptr words[] = {GC_AUTH_CLI_TEXT, (unsigned_ptr)bounded};
    GcAuthSend(words, arrsize(words));
}

void GcFreeMessageList() {
    // Keys announced earlier no longer find anything after this.
    ArrayClear(s_messages);
}
