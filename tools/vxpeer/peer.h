// The loopback test peer: plays the servers the client talks to, speaking
// their wire protocols over real TCP on a loopback address. One listener
// serves every role; the first four bytes of a connection choose it, and
// each connection is served on a thread of its own.
// - Authentication: answers the connect data and the key exchange with the
//   test set's private value, sends the server hello, and pushes the server
//   data file when the client's copy differs.
// - Game server: reads the 64-byte connect record, keys the connection the
//   same way, then plays the scenario's game lines (peer_game.cpp).
// - Portal: the log-in service of the portal library's loopback protocol:
//   user and password check, second step, game accounts and game tokens
//   (peer_portal.cpp).
// It logs every message of both directions, deciphered, as one line of a
// transcript.
//
// The peer keeps its own server-side handling; it shares with the client only
// the runtime library and the message codec, registered as the mirror of the
// client's tables (channel 3 under the peer's own owner key).
#pragma once

#include "base/rtl/types.h"
#include "tools/vxpeer/peer_store.h"
#include "tools/vxpeer/peer_world.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The version of the licence agreement the client holds current for the
// peer's region (the account's home territory).
u32 PeerCurrentEula();
// The error a wrong matrix-card answer gets.
constexpr u32 PEER_MATRIX_REFUSED = 58;

struct PeerScenario {
    // Server hello {challenge, session value, log-in form}.
    u32 challenge = 0x1234;
    u32 session = 1;
    u32 loginForm = 1;
    // The server data file to push (empty: none; the transfer still ends
    // with an empty chunk). Pushed when its CRC differs from the client's.
    std::vector<u8> serverFile;
    u32 chunkBytes = 4096;
    // Faults.
    u32 refuseCode = 0;      // nonzero: answer the key exchange with a refusal
    bool splitKeyReply = false; // write the key reply in two pieces
    u32 closeAfterBytes = 0; // nonzero: close once this many bytes were sent
    bool unknownId = false;  // send a message id the client does not know after the hello
    u32 stallMs = 0;         // wait before answering the key exchange
    bool helloTwice = false; // send the server hello twice
    bool cartListsDiffer = false; // after the hello, cart lines whose two lists differ in length

    // Game-server role, in the order it acts once the connection is keyed.
    u32 gameRefuseCode = 0;          // nonzero: refuse the key exchange with this code
    std::vector<u32> gamePings;      // ping samples (ms) to send
    bool gameFrameQuery = false;     // ask for the frame time
    std::vector<u32> gameResults;    // {transaction id, result} pairs to send
    bool gameNotice = false;         // send the notice {gameNoticeCode, 2, "notice", "detail"}
    u32 gameNoticeCode = 0;
    u32 gameReason = 0;              // nonzero: send this end reason, then close
    bool gameCloseOnFarewell = false; // close as soon as the farewell arrives
    // A game connection whose log-in record names no character plays
    // character creation's server (peer_creation.h).
    bool gameCreation = false;
    // The world it plays after those (peer_world.h).
    PeerWorldScenario world;

    // Portal role.
    std::string portalUser = "player";
    std::string portalPassword = "secret";
    u32 gameAccounts = 1;       // accounts "account1".."accountN" of the product (at most 4)
    u32 portalRefuse = 0;       // nonzero: refuse every log-in with this status
    u32 portalSecondAuth = 0;   // nonzero: ask for a second step of this kind
    std::string portalSecondCode = "2468"; // the text the second step must give
    bool portalStall = false;   // never answer a log-in (for cancelling)

    // Account role (peer_account.cpp): the account's characters, the result
    // of the portal log-in (message 56) and of every other request, the
    // stored account data block, and a server that answers no request. A
    // delete or rename the peer grants changes the list for the next
    // log-ins: a deleted character keeps its place with an empty name.
    std::vector<std::string> characters = {"Aria Vance", "Brom Kettle", "Cyra Moss"};
    // Set: every character's summary names this map and no game, so that
    // entering the world travels there.
    bool characterMapSet = false;
    u32 characterMap = 0;
    // Play statuses by character name (`character-status NAME 107`: must be
    // renamed first); the others are playable.
    std::vector<std::pair<std::string, u32>> characterStatus;
    // The log-in's account values: extra character slots (value 1) and the
    // renames bought (value 89).
    u32 characterSlots = 2;
    u32 renames = 1;
    u32 loginError = 0;
    u32 requestError = 0;
    std::vector<u8> accountData;
    bool noAccountData = false; // the log-in ends without the account data block
    // The log-in reply's account fields: the licence agreement version the
    // account accepted (the client's current one for the peer's region
    // unless set), the e-mail validation status (2 returned and 3 rejected
    // stop the log-in at the validation dialog), and the matrix card: when
    // asked for, the three cells it names, and the answer accepted (any
    // other answer is refused with PEER_MATRIX_REFUSED).
    u32 loginEula = PeerCurrentEula();
    u32 emailStatus = 0;
    bool matrixCard = false;
    u32 matrixCells[3] = {};
    std::string matrixAnswer;
    bool silent = false;
    // Results of single account requests, by the client's message id, in
    // place of requestError: account creation, e-mail change, password
    // change, validation mail and password reset.
    std::vector<std::pair<u32, u32>> accountErrors;
    // The account's friend (`friend NAME CHARACTER [STATUS]`): a friend
    // request by that name is answered with the friend (event 38) and its
    // presence (event 44: playing CHARACTER at STATUS, 1 online unless
    // given), and the presence goes again each time the client tells its
    // own status as other than offline (14).
    struct Friend {
        std::string name, character;
        u32 status = 1;
    };
    std::vector<Friend> friends;
    // Whispers to the player (`whisper NAME TEXT`, event 45), sent once,
    // after the client first tells its own status as other than offline
    // (it does as it enters the world).
    std::vector<std::pair<std::string, std::string>> whispers;

    // Store role (peer_store.cpp).
    PeerStoreScenario store;
};

// Internal to the peer's role files.
struct PeerConn;
void PeerSendServer(PeerConn *conn, const unsigned_ptr *words, u32 count);
PeerScenario &PeerScenarioOf(PeerConn *conn);
// The address the peer listens on (network byte order).
u32 PeerListenAddress(PeerConn *conn);
// What the peer's game connections share (the characters creation made).
struct PeerWorldShared;
PeerWorldShared *PeerConnShared(PeerConn *conn);
// The account role's answer to a client message; false when it is not one
// of its messages.
bool PeerAccountOnMessage(PeerConn *conn, u32 id, const u8 *msg);
// Scenario file lines of the account role; false when the key is not one.
bool PeerAccountScenarioLine(const std::string &key, std::istringstream &words, PeerScenario *scenario);

// Reads a scenario file: one setting per line, "#" comments.
//   challenge N | session N | login-form N | server-file PATH | chunk-bytes N
//   refuse N | split-key-reply | close-after N | unknown-id | stall-ms N
//   hello-twice | cart-lists-differ
// Game server:
//   game-refuse N | game-ping MS (repeatable) | game-frame-query
//   game-result TXN RESULT (repeatable) | game-notice CODE | game-reason N
//   game-close-on-farewell | game-creation
//   world-clock MS | world-agent AGENT PLAYER X Y SPEED | world-route AGENT X Y ...
//   world-stop AGENT | world-teleport AGENT X Y | world-remove AGENT
//   world-wait MS | game-send ID FIELD ... (see peer_world.h)
//   world-map FILE MAP X Y [explorable] (426, the manifest lines after it, 415)
//   world-manifest FILE ... [items ITEM ...] | world-versions MISSION:VERSION ...
//   world-redirect MAP [explorable] | world-resume | world-config NAME VALUE
//   world-player-flags FLAGS | world-chapters A B C D | world-forward SLOT
//   world-party PARTY PLAYER ... | world-party-invite PARTY PLAYER ... (the
//   party's requests answered, see peer_world.h)
//   world-guild GUILD RANK TAG NAME (291 and 283: the player's own guild)
// Portal:
//   portal-user NAME | portal-password TEXT | game-accounts N (0..4)
//   portal-refuse STATUS (3 bad password, 4 suspended, ...)
//   portal-second-auth KIND | portal-second-code TEXT | portal-stall
// Account requests on the authentication connection:
//   characters NAME,NAME,... | character-map N | login-error N | request-error N
//   character-status NAME STATUS | character-slots N | renames N
//   silent | no-account-data | email-status N
//   create-error N | email-error N | password-error N | resend-error N | reset-error N
//   friend NAME CHARACTER [STATUS] | whisper NAME TEXT (names and texts with
//   spaces in double quotes)
// Store requests: see PeerStoreSetting.
// False (with a message in *error) on a line it does not understand.
bool PeerScenarioLoad(const char *path, PeerScenario *scenario, std::string *error);

class VxPeer {
public:
    explicit VxPeer(const PeerScenario &scenario);
    ~VxPeer();
    VxPeer(const VxPeer &) = delete;
    VxPeer &operator=(const VxPeer &) = delete;

    // Listens on address:port (a loopback address, 127.0.0.1 unless given;
    // port 0: any free port) and serves connections on a thread of its own.
    // The game server it names to the client is itself, at that address.
    // False when the address is not a loopback one (errno EADDRNOTAVAIL) or
    // cannot be had (errno as the system's bind or listen left it).
    bool Start(u16 port, const char *address = "127.0.0.1");
    u16 Port() const;
    void Stop();

    // The transcript so far: "C>S <id> <fields>" and "S>C <id> <fields>" lines,
    // plus "-- " lines for connection events.
    std::vector<std::string> Transcript() const;
    // Waits (up to waitMs of real time) until the transcript holds a line that
    // starts with `prefix`, counting `occurrence` of them.
    bool WaitFor(const std::string &prefix, u32 occurrence, u32 waitMs) const;
    // The last session's key and every enciphered byte the peer sent after
    // the key reply, for replaying the client's receive side.
    void LastSession(std::vector<u8> *sessionKey, std::vector<u8> *sent) const;

    // Whether the portal role issued `token` to the portal user `userId`
    // (the authentication role's check of a portal log-in).
    bool PortalTokenIssued(const u8 userId[16], const u8 token[16]) const;

    struct Impl;

private:
    Impl *m_impl;
};
