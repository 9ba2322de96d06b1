// The loopback test peer: plays the servers the client talks to, speaking
// their wire protocols over real TCP on a loopback address. For now it plays
// the authentication server: it answers the connect data and the key
// exchange with the test set's private value, sends the server hello, and
// pushes the server data file when the client's copy differs. It logs every
// message of both directions, deciphered, as one line of a transcript.
//
// The peer keeps its own server-side handling; it shares with the client only
// the runtime library and the message codec, registered as the mirror of the
// client's tables (channel 3 under the peer's own owner key).
#pragma once

#include "base/rtl/types.h"

#include <sstream>
#include <string>
#include <vector>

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
    // Account role (peer_account.cpp): the account's characters, the result
    // of the portal log-in (message 56) and of every other request, the
    // stored account data block, and a server that answers no request.
    std::vector<std::string> characters = {"Aria Vance", "Brom Kettle", "Cyra Moss"};
    u32 loginError = 0;
    u32 requestError = 0;
    std::vector<u8> accountData;
    bool silent = false;
};

// Internal to the peer's role files.
struct PeerConn;
void PeerSendServer(PeerConn *conn, const unsigned_ptr *words, u32 count);
PeerScenario &PeerScenarioOf(PeerConn *conn);
// The account role's answer to a client message; false when it is not one
// of its messages.
bool PeerAccountOnMessage(PeerConn *conn, u32 id, const u8 *msg);
// Scenario file lines of the account role; false when the key is not one.
bool PeerAccountScenarioLine(const std::string &key, std::istringstream &words, PeerScenario *scenario);

// Reads a scenario file: one setting per line, "#" comments.
//   challenge N | session N | login-form N | server-file PATH | chunk-bytes N
//   refuse N | split-key-reply | close-after N | unknown-id | stall-ms N
//   hello-twice | cart-lists-differ
//   characters NAME,NAME,... | login-error N | request-error N | silent
// False (with a message in *error) on a line it does not understand.
bool PeerScenarioLoad(const char *path, PeerScenario *scenario, std::string *error);

class VxPeer {
public:
    explicit VxPeer(const PeerScenario &scenario);
    ~VxPeer();
    VxPeer(const VxPeer &) = delete;
    VxPeer &operator=(const VxPeer &) = delete;

    // Listens on 127.0.0.1:port (0: any free port) and serves connections on a
    // thread of its own. False when the port cannot be had.
    bool Start(u16 port);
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

    struct Impl;

private:
    Impl *m_impl;
};
