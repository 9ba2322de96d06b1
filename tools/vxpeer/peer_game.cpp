// The test peer's game-server role: the 64-byte connect record, the key
// exchange, then the scenario's game lines and its world on the peer's
// clock; the client's farewell, frame-time answers, lead reports, ready
// request and character messages are logged.
#include "tools/vxpeer/peer_role.h"
#include "tools/vxpeer/peer_creation.h"
#include "tools/vxpeer/peer_world.h"

#include "net/msg/msgconn.h"
#include "vx/net/cli/gcgame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>

namespace {

// Runs one game connection from its connect record to its close. PeerServeGame reads the record
// and the client's key message, then refuses or keys the connection, plays the scenario's fixed
// lines through Play and enters a loop that advances the world and feeds received bytes to
// MsgConnReceive. Decoded messages come back through the handlers in GameConn's link, which pass
// them to the world and, on a creation connection, to the creation code first. The handlers do
// nothing with the world until it is set, after the key exchange. PeerGameSetting fills the
// scenario that all this reads.
constexpr u32 GAME_CONNECT_BYTES = 64;

struct GameConn {
    VxPeer::Impl *peer;
    int fd;
    MsgConn *msg;
    bool closed;
    PeerGameLink link;
    PeerWorld *world; // once the connection is keyed
};

// Serves both as the output callback of the MsgConn and for the handshake bytes sent before one
// exists. After a failed write, later output is dropped and the main loop ends on closed.
void GameWrite(void *param, const void *data, u32 bytes) {
    GameConn *conn = (GameConn *)param;
    if (!conn->closed && !PeerWriteAll(conn->fd, data, bytes))
        conn->closed = true;
}

// The words are pointer-sized because a message's strings are passed as pointers in the same
// array, as the notice below does.
void Send(GameConn *conn, const unsigned_ptr *words, u32 count, const std::string &shown) {
    MsgConnSendDwords(conn->msg, words, count);
    PeerLog(conn->peer, "game S>C " + shown);
}

// The scenario's lines, in their fixed order.
void Play(GameConn *conn, const PeerScenario &scenario) {
    for (u32 ms : scenario.gamePings) {
        const unsigned_ptr words[] = {GC_GAME_SRV_PING, ms};
        Send(conn, words, 2, "13 " + std::to_string(ms));
    }
    if (scenario.gameFrameQuery) {
        const unsigned_ptr words[] = {GC_GAME_SRV_FRAME_QUERY};
        Send(conn, words, 1, "12");
    }
    // gameResults holds pairs laid end to end, so it is read two at a time.
    for (size_t i = 0; i + 1 < scenario.gameResults.size(); i += 2) {
        const unsigned_ptr words[] = {GC_GAME_SRV_RESULT, scenario.gameResults[i], scenario.gameResults[i + 1]};
        Send(conn, words, 3,
             "10 " + std::to_string(scenario.gameResults[i]) + " " + std::to_string(scenario.gameResults[i + 1]));
    }
    if (scenario.gameNotice) {
        const unsigned_ptr words[] = {GC_GAME_SRV_NOTICE, scenario.gameNoticeCode, 2, (unsigned_ptr)u"notice",
                                      (unsigned_ptr)u"detail"};
        Send(conn, words, 5, "14 " + std::to_string(scenario.gameNoticeCode) + " 2 \"notice\" \"detail\"");
    }
    if (scenario.gameReason) {
        const unsigned_ptr words[] = {GC_GAME_SRV_REASON, scenario.gameReason};
        Send(conn, words, 2, "11 " + std::to_string(scenario.gameReason));
    }
    // Must come before the shutdown below, or the reason just queued might never reach the client.
    MsgConnFlush(conn->msg);
    if (scenario.gameReason) {
        conn->closed = true;
        ::shutdown(conn->fd, SHUT_RDWR);
    }
}

} // namespace

void PeerServeGame(VxPeer::Impl *peer, int fd) {
    PeerGameRegister();
    const PeerScenario &scenario = PeerScenarioOf(peer);
    u8 record[GAME_CONNECT_BYTES];
    if (!PeerReadExact(peer, fd, record, sizeof(record)))
        return;
    PeerLog(peer, "-- game connect " + PeerHex(record, sizeof(record)));
    u8 header[2];
    u8 value[256];
    // The second byte is the length of the whole record including these two bytes, so it is
    // checked to be at least 2 before the subtraction, which would wrap otherwise. At most 253
    // bytes follow, which fit in value.
    if (!PeerReadExact(peer, fd, header, 2) || header[0] != MSG_HANDSHAKE_PUBLIC || header[1] < 2 ||
        !PeerReadExact(peer, fd, value, header[1] - 2u)) {
        PeerLog(peer, "-- game bad handshake record");
        return;
    }
    // The handlers below and the MsgConn refer to this object, so it must stay in place until the
    // function returns.
    GameConn conn = {peer, fd, nullptr, false, {}, nullptr};
    conn.link.log = [peer](const std::string &line) { PeerLog(peer, line); };
    conn.link.onMessage = [&conn](u32 id) {
        // The world hears of the farewell before the connection is closed for it.
        if (conn.world)
            conn.world->OnClientMessage(id);
        if (id == GC_GAME_CLI_FAREWELL && PeerScenarioOf(conn.peer).gameCloseOnFarewell) {
            conn.closed = true;
            ::shutdown(conn.fd, SHUT_RDWR);
        }
    };
    // While the scenario plays creation, a record naming no character makes
    // this a creation connection.
    const bool creation = scenario.gameCreation && PeerCreationNamesNoCharacter(record);
    PeerCreationState creationState;
    // A creation connection's requests go to the creation code and then on to the world as well,
    // which there was built from an empty scenario.
    conn.link.onRequest = [&conn, &creationState, creation](u32 id, const void *msg) {
        if (creation && conn.world) {
            const PeerScenario &played = PeerScenarioOf(conn.peer);
            // New characters are numbered after those the scenario lists, so the listed count goes
            // along; the map is 0 when the scenario sets none.
            PeerCreationOnRequest(conn.msg, conn.world, &creationState, conn.link.log, PeerWorldSharedOf(conn.peer),
                                  (u32)played.characters.size(), played.characterMapSet ? played.characterMap : 0, id,
                                  msg);
        }
        if (!conn.world)
            return;
        conn.world->OnPartyRequest(id, msg);
        conn.world->OnSocialRequest(id, msg);
        conn.world->OnSkillRequest(id, msg);
        conn.world->OnMoveRequest(id, msg);
        conn.world->OnWorldActionRequest(id, msg);
        conn.world->OnTradeRequest(id, msg);
    };
    // A refusal goes out in the clear in place of the key reply, with the code in the four bytes
    // after the type and length.
    if (scenario.gameRefuseCode) {
        u8 refusal[MSG_HANDSHAKE_REFUSE_MIN_BYTES] = {MSG_HANDSHAKE_REFUSE, MSG_HANDSHAKE_REFUSE_MIN_BYTES};
        memcpy(refusal + 2, &scenario.gameRefuseCode, 4);
        GameWrite(&conn, refusal, sizeof(refusal));
        PeerLog(peer, "-- game refused " + std::to_string(scenario.gameRefuseCode));
        u8 drain[64];
        // Reads and discards until a read fails, so that the peer does not end the connection
        // ahead of the client.
        while (PeerReadExact(peer, fd, drain, 1)) {
        }
        PeerLog(peer, "-- game closed");
        return;
    }
    u8 session[20];
    u8 reply[MSG_HANDSHAKE_KEY_BYTES];
    if (!PeerKeyReply(value, header[1] - 2u, session, reply)) {
        PeerLog(peer, "-- game key exchange refused");
        return;
    }
    // Written directly, since the client needs this reply before it can decode anything from the
    // keyed connection created next.
    GameWrite(&conn, reply, sizeof(reply));
    conn.msg = MsgConnCreateServer(GC_GAME_CHANNEL, PeerGameOwnerKey(), session, GameWrite, &conn);
    memset(session, 0, sizeof(session));
    PeerLog(peer, "-- game keyed");
    Play(&conn, scenario);

    // The world runs on the peer's real clock from here. A creation
    // connection plays none: the created character's own connection does.
    const PeerWorldScenario noWorld;
    // noWorld is a named object declared before the world, so it outlives it. The world is made
    // after Play, so its messages follow the scenario's lines.
    PeerWorld world(creation ? noWorld : scenario.world, conn.msg, conn.link.log, PeerWorldSharedOf(peer),
                    PeerAddressOf(peer));
    // Set before creation begins and before anything is received, as the handlers ignore requests
    // while it is null.
    conn.world = &world;
    if (creation)
        PeerCreationBegin(conn.msg, &world, &creationState, conn.link.log);
    const auto begin = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return (u32)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    };
    u8 buffer[4096];
    const bool clocked = scenario.world.clockMs && !creation;
    while (!PeerStopping(peer) && !conn.closed) {
        if (clocked) {
            world.Advance(elapsed());
            // Sends what the world queued before poll may sleep.
            MsgConnFlush(conn.msg);
        }
        const u32 now = elapsed();
        const u32 due = world.NextDue();
        // The difference is read as signed, so a time already past gives no wait: with now 1000,
        // due 1040 waits 40 ms, due 5000 is cut to 100 and due 990 gives -10, so 0. The cap of 100
        // ms bounds how late a stop is noticed.
        const int waitMs = clocked ? ((i32)(due - now) > 0 ? (int)std::min<u32>(due - now, 100) : 0) : 100;
        pollfd entry = {fd, POLLIN, 0};
        if (::poll(&entry, 1, waitMs) != 1)
            continue;
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        // The handlers run inside this call, so closed may be set when it returns.
        if (!MsgConnReceive(conn.msg, buffer, (u32)n, &conn.link)) {
            PeerLog(peer, "-- game undecodable data");
            break;
        }
    }
    PeerLog(peer, "-- game closed");
    MsgConnDestroy(conn.msg, false, 0);
}

// Returns 1 for a setting taken and -1 for a missing or bad value; other keys get the answer of
// PeerWorldSetting.
int PeerGameSetting(const std::string &key, std::istream &words, PeerScenario *scenario) {
    u32 value = 0, second = 0;
    if (key == "game-frame-query") {
        scenario->gameFrameQuery = true;
    } else if (key == "game-close-on-farewell") {
        scenario->gameCloseOnFarewell = true;
    } else if (key == "game-creation") {
        scenario->gameCreation = true;
    } else if (key == "game-refuse") {
        // 0 is turned down because a zero code in the scenario means no refusal; game-reason does
        // the same.
        if (!(words >> value) || !value)
            return -1;
        scenario->gameRefuseCode = value;
    } else if (key == "game-ping") {
        if (!(words >> value))
            return -1;
        scenario->gamePings.push_back(value);
    } else if (key == "game-result") {
        // Both numbers are read before either is stored, so a bad line cannot leave half a pair
        // and shift the later ones.
        if (!(words >> value >> second))
            return -1;
        scenario->gameResults.push_back(value);
        scenario->gameResults.push_back(second);
    } else if (key == "game-notice") {
        if (!(words >> value))
            return -1;
        // A flag of its own, so that a notice with code 0 can be sent too.
        scenario->gameNotice = true;
        scenario->gameNoticeCode = value;
    } else if (key == "game-reason") {
        if (!(words >> value) || !value)
            return -1;
        scenario->gameReason = value;
    } else {
        return PeerWorldSetting(key, words, &scenario->world);
    }
    return 1;
}
