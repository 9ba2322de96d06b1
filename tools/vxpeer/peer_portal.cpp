// The test peer's portal role: the portal service of the portal library's
// loopback protocol (platform/portal/portal_wire.h). It knows one portal
// user with its password, checks the log-in proof, may refuse, may ask for
// a second step, lists the user's game accounts and issues game tokens,
// which it remembers for the authentication role.
#include "tools/vxpeer/peer_role.h"

#include "platform/portal/portal.h"
#include "platform/portal/portal_wire.h"

#include <cstring>
#include <sys/random.h>

using namespace vxlogin;

namespace {

// Each byte becomes one unit with no UTF-8 decoding, so only ASCII scenario texts and digits come
// through unchanged.
std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// Runs to the terminating zero, so the text must have one. Units from 0x80 up become '?', which
// keeps transcript lines plain ASCII.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

// The frame buffer has room for the largest payload and no more, so `bytes` must not exceed
// PORTAL_WIRE_MAX_PAYLOAD. A false return reaches the serving loop as `ok` and ends the
// connection.
bool Reply(int fd, uint16_t type, const void *payload, uint16_t bytes) {
    uint8_t frame[PORTAL_WIRE_HEADER + PORTAL_WIRE_MAX_PAYLOAD];
    uint32_t total = PortalWireWrite(frame, type, payload, bytes);
    return PeerWriteAll(fd, frame, total);
}

// Fields sit at fixed offsets: status at 0, detail at 2, second kind at 8, user id at 12. Bytes 4
// to 7 stay zero, and so does the user id when `userId` is null, as in replies that do not
// complete a log-in.
bool Status(int fd, uint16_t status, uint16_t detail, uint32_t secondKind, const uint8_t *userId) {
    uint8_t payload[PORTAL_WIRE_STATUS_BYTES] = {};
    memcpy(payload, &status, 2);
    memcpy(payload + 2, &detail, 2);
    memcpy(payload + 8, &secondKind, 4);
    if (userId)
        memcpy(payload + 12, userId, 16);
    return Reply(fd, PORTAL_WIRE_STATUS, payload, sizeof(payload));
}

// Index 0 gives "account1". The account list and the token check both take names from here, so a
// listed name is also one a token can be asked for.
std::u16string AccountName(u32 index) {
    return u"account" + Wide(std::to_string(index + 1));
}

} // namespace

// Runs one connection as a loop over frames, with three flags holding the log-in state: a log-in
// frame leads to a challenge, a right proof to either a logged-in status or a second step, and the
// right code finishes that step. Lists and tokens depend on the result. The flags are local, so a
// new connection starts logged out.
void PeerServePortal(VxPeer::Impl *peer, int fd) {
    const PeerScenario &scenario = PeerScenarioOf(peer);
    // Takes the four role bytes off the stream so that the next read starts at a frame header.
    // Their value is not compared here.
    u8 magic[4];
    if (!PeerReadExact(peer, fd, magic, sizeof(magic)))
        return;
    PeerLog(peer, "-- portal connect");
    std::u16string user = Wide(scenario.portalUser), password = Wide(scenario.portalPassword);
    u8 key[20], verifier[20];
    PortalWireAccountKey(user.c_str(), key);
    PortalWireVerifier(user.c_str(), password.c_str(), verifier);
    u8 userId[16];
    // The user id is the first 16 of the account key's 20 bytes, so it depends on the user name
    // alone and is the same on every connection.
    memcpy(userId, key, sizeof(userId));
    u8 challenge[16] = {}, nonce[16] = {};
    bool challenged = false, secondWaiting = false, loggedIn = false;
    // The list reply below has room for four names, so a larger count must not get past this line.
    u32 accounts = scenario.gameAccounts < 4 ? scenario.gameAccounts : 4;

    u8 header[PORTAL_WIRE_HEADER];
    u8 payload[PORTAL_WIRE_MAX_PAYLOAD];
    bool ok = true;
    while (ok && PeerReadExact(peer, fd, header, sizeof(header))) {
        u16 type, bytes;
        memcpy(&type, header, 2);
        memcpy(&bytes, header + 2, 2);
        // The length is checked before the payload is read, because the buffer has a fixed size
        // and `bytes` comes from the client.
        if (bytes > PORTAL_WIRE_MAX_PAYLOAD || !PeerReadExact(peer, fd, payload, bytes)) {
            PeerLog(peer, "-- portal bad frame");
            break;
        }
        if (type == PORTAL_WIRE_HELLO && bytes == PORTAL_WIRE_HELLO_BYTES) {
            u32 programId;
            memcpy(&programId, payload + 4, 4);
            char16_t product[PORTAL_PRODUCT_CHARS];
            PortalWireTextIn(product, payload + 8, PORTAL_PRODUCT_CHARS);
            PeerLog(peer, "portal C>S hello " + std::to_string(programId) + " \"" + Narrow(product) + "\"");
        } else if (type == PORTAL_WIRE_LOGIN && bytes == PORTAL_WIRE_LOGIN_BYTES) {
            // One byte longer than the field and zeroed, so the text ends even when all 8 bytes
            // are used.
            char language[9] = {};
            memcpy(language, payload + 36, 8);
            PeerLog(peer, std::string("portal C>S login \"") + language + "\"");
            // A new log-in drops whatever the connection had reached, including a finished log-in.
            loggedIn = secondWaiting = challenged = false;
            // A stalled log-in gets no answer, but the connection stays open and later frames are
            // still read.
            if (scenario.portalStall)
                continue;
            // The log-in payload is the 20-byte account key, the 16-byte client nonce, then the
            // language at 36. An unknown user is turned away here without a challenge.
            if (memcmp(payload, key, 20)) {
                PeerLog(peer, "portal S>C status 3");
                ok = Status(fd, PORTAL_STATUS_BAD_CREDENTIALS, 0, 0, nullptr);
                continue;
            }
            memcpy(nonce, payload + 20, 16);
            ok = getrandom(challenge, sizeof(challenge), 0) == (ssize_t)sizeof(challenge) &&
                 Reply(fd, PORTAL_WIRE_CHALLENGE, challenge, sizeof(challenge));
            challenged = true;
            PeerLog(peer, "portal S>C challenge");
        } else if (type == PORTAL_WIRE_PROOF && bytes == PORTAL_WIRE_PROOF_BYTES && challenged) {
            PeerLog(peer, "portal C>S proof");
            // A challenge is good for one proof. After a wrong one the client must log in again,
            // since another proof frame would count as unexpected and close the connection.
            challenged = false;
            u8 expected[20];
            PortalWireProof(challenge, nonce, verifier, expected);
            // A wrong proof wins over the scenario's refusal, so the refusal shows only to a
            // client with the right password. With `portalRefuse` at 0 a right proof goes on.
            u16 status = memcmp(expected, payload, 20) ? (u16)PORTAL_STATUS_BAD_CREDENTIALS : (u16)scenario.portalRefuse;
            if (status) {
                // A suspension says for how many days.
                PeerLog(peer, "portal S>C status " + std::to_string(status));
                ok = Status(fd, status, status == PORTAL_STATUS_SUSPENDED ? 30 : 0, 0, nullptr);
            } else if (scenario.portalSecondAuth) {
                // Status 0 with a nonzero second kind and no user id means the log-in is still
                // open. `loggedIn` stays false until the code arrives.
                secondWaiting = true;
                PeerLog(peer, "portal S>C second " + std::to_string(scenario.portalSecondAuth));
                ok = Status(fd, 0, 0, scenario.portalSecondAuth, nullptr);
            } else {
                loggedIn = true;
                PeerLog(peer, "portal S>C logged in");
                ok = Status(fd, 0, 0, 0, userId);
            }
        } else if (type == PORTAL_WIRE_SECOND && bytes == PORTAL_WIRE_SECOND_BYTES && secondWaiting) {
            u32 flag;
            memcpy(&flag, payload, 4);
            char16_t text[PORTAL_WIRE_SECOND_UNITS];
            PortalWireTextIn(text, payload + 4, PORTAL_WIRE_SECOND_UNITS);
            PeerLog(peer, "portal C>S second " + std::to_string(flag));
            // Cleared before the code is compared, so there is one try per log-in.
            secondWaiting = false;
            if (Wide(scenario.portalSecondCode) == text) {
                loggedIn = true;
                PeerLog(peer, "portal S>C logged in");
                ok = Status(fd, 0, 0, 0, userId);
            } else {
                PeerLog(peer, "portal S>C status 5");
                ok = Status(fd, PORTAL_STATUS_SECOND_AUTH_FAILED, 0, 0, nullptr);
            }
        } else if (type == PORTAL_WIRE_LIST && bytes == PORTAL_WIRE_LIST_BYTES) {
            char16_t product[PORTAL_PRODUCT_CHARS];
            PortalWireTextIn(product, payload, PORTAL_PRODUCT_CHARS);
            PeerLog(peer, "portal C>S list \"" + Narrow(product) + "\"");
            // Without a log-in the client still gets a list reply, with an error status and no
            // names, and the connection goes on.
            u32 count = loggedIn ? accounts : 0;
            u8 list[4 + 4 * PORTAL_WIRE_NAME_BYTES] = {};
            u16 status = loggedIn ? 0 : PORTAL_STATUS_NOT_LOGGED_IN;
            memcpy(list, &status, 2);
            // Only two bytes of the 32-bit count are copied, which on a little-endian machine are
            // its low half. The count is at most 4, so nothing is lost.
            memcpy(list + 2, &count, 2);
            for (u32 i = 0; i < count; ++i)
                PortalWireTextOut(list + 4 + i * PORTAL_WIRE_NAME_BYTES, AccountName(i).c_str(), 64);
            PeerLog(peer, "portal S>C accounts " + std::to_string(count));
            // Sends just the used part of the buffer: two accounts make 4 bytes plus two name
            // fields.
            ok = Reply(fd, PORTAL_WIRE_ACCOUNTS, list, (u16)(4 + count * PORTAL_WIRE_NAME_BYTES));
        } else if (type == PORTAL_WIRE_TOKEN && bytes == PORTAL_WIRE_TOKEN_BYTES) {
            char16_t product[PORTAL_PRODUCT_CHARS], account[PORTAL_ACCOUNT_NAME_CHARS];
            PortalWireTextIn(product, payload, PORTAL_PRODUCT_CHARS);
            PortalWireTextIn(account, payload + PORTAL_WIRE_PRODUCT_BYTES, PORTAL_ACCOUNT_NAME_CHARS);
            PeerLog(peer, "portal C>S token \"" + Narrow(product) + "\" \"" + Narrow(account) + "\"");
            u8 reply[PORTAL_WIRE_TOKEN_REPLY_BYTES] = {};
            u16 status = PORTAL_STATUS_NOT_LOGGED_IN;
            if (loggedIn) {
                // The status is narrowed in steps: not logged in, then unknown account, and 0 only
                // when the name equals one of the listed ones.
                status = PORTAL_STATUS_UNKNOWN_ACCOUNT;
                for (u32 i = 0; i < accounts; ++i)
                    if (AccountName(i) == account)
                        status = 0;
            }
            if (!status) {
                // The token sits at offset 8 of the reply and stays zero when the request is
                // refused. Without random bytes the connection ends with no reply.
                if (getrandom(reply + 8, 16, 0) != 16)
                    break;
                // Recorded before the reply goes out, so the token is already known when the
                // client first presents it.
                PeerPortalTokenAdd(peer, userId, reply + 8);
            }
            memcpy(reply, &status, 2);
            PeerLog(peer, "portal S>C token " + std::to_string(status));
            ok = Reply(fd, PORTAL_WIRE_TOKEN_REPLY, reply, sizeof(reply));
        } else {
            // Also reached by a known type with the wrong length, and by a proof or second frame
            // that nothing was waiting for.
            PeerLog(peer, "-- portal unexpected frame " + std::to_string(type));
            break;
        }
    }
    PeerLog(peer, "-- portal closed");
}

int PeerPortalSetting(const std::string &key, std::istream &words, PeerScenario *scenario) {
    u32 value = 0;
    std::string text;
    if (key == "portal-stall") {
        scenario->portalStall = true;
    } else if (key == "portal-user" || key == "portal-password" || key == "portal-second-code") {
        // Reads a single word, so these values cannot contain spaces.
        if (!(words >> text))
            return -1;
        (key == "portal-user" ? scenario->portalUser
         : key == "portal-password" ? scenario->portalPassword
                                    : scenario->portalSecondCode) = text;
    } else if (key == "game-accounts") {
        // Zero is allowed and gives an empty list. The upper limit matches the four names the list
        // reply can hold.
        if (!(words >> value) || value > 4)
            return -1;
        scenario->gameAccounts = value;
    } else if (key == "portal-refuse" || key == "portal-second-auth") {
        // Zero is refused because it means "off" where the proof is handled. The upper limit keeps
        // a refusal within the 16-bit status field.
        if (!(words >> value) || !value || value > 0xFFFF)
            return -1;
        (key == "portal-refuse" ? scenario->portalRefuse : scenario->portalSecondAuth) = value;
    } else {
        return 0;
    }
    return 1;
}
