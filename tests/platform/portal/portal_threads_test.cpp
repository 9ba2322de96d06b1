// The portal log-in library stand-in against the test peer's portal role:
// loading by its file name, a log-in with its game accounts and token, the
// refusals with their status codes, the second step, cancelling, and what
// the library keeps of the user name and password.
#include "platform/control/platform_control.h"
#include "platform/control/portal_control.h"
#include "platform/portal/portal.h"
#include "platform/portal/portal_wire.h"
#include "platform/win32/module.h"
#include "platform/win32/user32.h"
#include "tools/vxpeer/peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace vxlogin;

namespace {

// One minute, the ceiling of the waits below. They end as soon as their condition holds, so only a
// failing run takes this long.
constexpr uint32_t WAIT_MS = 60000;

// One notification as the callback saw it, copied so that a test can look at it after the callback
// has returned. The thread id lets a test check where delivery took place.
struct Note {
    uint32_t code;
    PortalNotifyRecord record;
    std::vector<std::u16string> accounts;
    std::thread::id thread;
};
// Filled by OnNotify and read by the tests without a lock, which holds because notes are delivered
// on the thread that pumps messages, the test's own. Its address also serves as the registered
// parameter, which OnNotify compares.
std::vector<Note> s_notes;

void OnNotify(uint32_t code, void *param, const PortalNotifyRecord *record) {
    EXPECT_EQ(param, &s_notes);
    Note note = {code, *record, {}, std::this_thread::get_id()};
    // The names are copied into strings of the note's own, and the copied record's pointer is then
    // cleared, so that no test reads the library's array once the callback is over.
    for (uint32_t i = 0; i < record->accountCount; ++i)
        note.accounts.push_back(record->accounts[i]);
    note.record.accounts = nullptr;
    s_notes.push_back(note);
}

class PortalPeerTest : public testing::Test {
protected:
    // The looping tests also call this at the end of each round, so it has to bear running twice
    // in a row. The notes are cleared last, after the library is shut down, so that the next round
    // counts from zero.
    void TearDown() override {
        PortalStartCleanup();
        PortalDestroy();
        PlatformFaultReset();
        s_notes.clear();
    }

    // Starts the peer and initialises the library with its address.
    void Open(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        Init(peer->Port());
    }
    // Takes the port in host order and converts it here. It is apart from Open so that a test with
    // a listening socket of its own can use it without a peer.
    void Init(uint16_t port) {
        PortalServerAddress address = {};
        address.family = 2;
        address.port = htons(port);
        address.address = htonl(INADDR_LOOPBACK);
        // The client passes its default port beside the address; the
        // address's own port wins.
        ASSERT_EQ(PortalInitializeWithParams(1, 0, &address, 6600, u"vx1"), PORTAL_STATUS_OK);
        // Registered as part of the setup, before a test makes its first request, so that the
        // connected note is not missed.
        ASSERT_EQ(PortalRegisterNotify(OnNotify, &s_notes), PORTAL_STATUS_OK);
    }

    // This thread's message loop runs until `done` holds.
    template <class F>
    static bool PumpUntil(F done) {
        // The steady clock keeps the limit right even if the system time is changed during the
        // run.
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        // The condition is tested before anything is pumped, so one that already holds returns at
        // once. The inner loop then empties the queue before the next test, so several notes may
        // arrive between two tests of `done`.
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The first note of `code` after the first `skip` notes, waiting for it.
    static const Note *WaitNote(uint32_t code, size_t skip = 0) {
        // Stays null when the time runs out, so callers check it before use. Passing the size of
        // s_notes from before a request as `skip` keeps an older note of the same code from ending
        // the wait: with 3 notes present, the search starts at index 3.
        const Note *found = nullptr;
        PumpUntil([&] {
            for (size_t i = skip; i < s_notes.size(); ++i)
                if (s_notes[i].code == code) {
                    found = &s_notes[i];
                    return true;
                }
            return false;
        });
        return found;
    }
    // Runs until the library is idle and everything posted was delivered.
    static bool Settle() { return PumpUntil([] { return !PortalControlBusy() && !PortalControlUndelivered(); }); }
    // Counts what has been delivered so far and pumps nothing. To show that a note did not come,
    // call Settle first, or it may still be waiting in the queue.
    static uint32_t Count(uint32_t code) {
        uint32_t n = 0;
        for (const Note &note : s_notes)
            n += note.code == code;
        return n;
    }
};

TEST_F(PortalPeerTest, LoadsByItsFileNameWithTheTwelveEntryPoints) {
    HMODULE module = LoadLibraryW(u"C:\\Games\\Vx\\VxLoginClient.dll");
    ASSERT_NE(module, nullptr);
    const char *names[] = {"PortalInitialize",        "PortalInitializeWithParams", "PortalStartCleanup",
                           "PortalDestroy",           "PortalRegisterNotify",       "PortalLogin",
                           "PortalLoginSecondaryAuth", "PortalGetUserId",           "PortalListGameAccounts",
                           "PortalRequestGameToken",  "PortalCancelLogin",          "PortalGetGameAccountList"};
    for (const char *name : names)
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // Looking the function up by name has to lead to the same entry that the tests call directly,
    // not to a second copy with its own state.
    EXPECT_EQ(GetProcAddress(module, "PortalLogin"), PlatformExportAddress(PortalLogin));
    EXPECT_TRUE(FreeLibrary(module));
}

// A log-in, then the game accounts (none, one, two) and a token for each.
TEST_F(PortalPeerTest, LogInListsTheGameAccountsAndIssuesTokens) {
    // Each round has its own peer and a newly initialised library. The peer is declared inside the
    // loop, so it goes away only after TearDown has shut the library down.
    for (uint32_t accounts : {0u, 1u, 2u}) {
        SCOPED_TRACE(accounts);
        PeerScenario scenario;
        // Capitalised here and lower case in the log-in below, so the round passes only if the
        // name's case is ignored on the whole way to the peer.
        scenario.portalUser = "Player";
        scenario.portalPassword = "moss gate";
        scenario.gameAccounts = accounts;
        VxPeer peer(scenario);
        Open(&peer);

        // Arrays, not pointers, so that sizeof gives the size of the text. Taking off 2 bytes
        // drops the terminator: u"player" has 7 units, or 14 bytes, of which 12 are searched for.
        const char16_t user[] = u"player", password[] = u"moss gate";
        ASSERT_EQ(PortalLogin(user, password, "en"), PORTAL_STATUS_OK);
        // Neither the name nor the password was kept.
        EXPECT_FALSE(PortalControlStateHolds(password, sizeof(password) - 2));
        EXPECT_FALSE(PortalControlStateHolds(user, sizeof(user) - 2));

        const Note *login = WaitNote(PORTAL_NOTIFY_LOGIN);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->record.status, PORTAL_STATUS_OK);
        // The note has to come out of this thread's message loop, not straight from a thread of
        // the library.
        EXPECT_EQ(login->thread, std::this_thread::get_id());
        EXPECT_EQ(Count(PORTAL_NOTIFY_CONNECTED), 1u);
        // The 20 bytes derived from name and password would serve in the password's place, so they
        // are worked out again here and must be gone from the library's state once the log-in is
        // done.
        uint8_t verifier[20];
        PortalWireVerifier(user, password, verifier);
        EXPECT_FALSE(PortalControlStateHolds(verifier, sizeof(verifier)));
        ASSERT_TRUE(peer.WaitFor("portal C>S login \"en\"", 1, WAIT_MS));
        EXPECT_TRUE(peer.WaitFor("portal C>S hello 1 \"vx1\"", 1, WAIT_MS));

        uint8_t userId[16];
        ASSERT_EQ(PortalGetUserId(userId), PORTAL_STATUS_OK);
        // The returned status only says that the request was taken. Its result comes later as a
        // note, unlike PortalGetUserId, which answers directly.
        ASSERT_EQ(PortalListGameAccounts(u"vx1"), PORTAL_STATUS_OK);
        const Note *list = WaitNote(PORTAL_NOTIFY_GAME_ACCOUNTS);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->record.status, PORTAL_STATUS_OK);
        ASSERT_EQ(list->accounts.size(), accounts);
        // The library keeps the list after the note, and this copy of it must agree with what the
        // callback was given. The token requests below take their names from it.
        PortalGameAccountList kept;
        ASSERT_EQ(PortalGetGameAccountList(&kept), PORTAL_STATUS_OK);
        ASSERT_EQ(kept.count, accounts);
        for (uint32_t i = 0; i < accounts; ++i) {
            std::string expected = "account" + std::to_string(i + 1);
            EXPECT_EQ(list->accounts[i], std::u16string(expected.begin(), expected.end()));
            EXPECT_EQ(std::u16string(kept.names[i]), list->accounts[i]);

            // With two accounts the second round would otherwise find the first account's token
            // note and check the wrong token.
            size_t before = s_notes.size();
            ASSERT_EQ(PortalRequestGameToken(u"vx1", kept.names[i]), PORTAL_STATUS_OK);
            const Note *token = WaitNote(PORTAL_NOTIFY_GAME_TOKEN, before);
            ASSERT_NE(token, nullptr);
            EXPECT_EQ(token->record.status, PORTAL_STATUS_OK);
            EXPECT_TRUE(peer.PortalTokenIssued(userId, token->record.token));
        }
        // A name the account does not have.
        size_t before = s_notes.size();
        // The library takes the request although the name is not in its list, and the refusal
        // arrives in the note. With no accounts the loop above is skipped, so this also covers an
        // empty list.
        ASSERT_EQ(PortalRequestGameToken(u"vx1", u"account9"), PORTAL_STATUS_OK);
        const Note *unknown = WaitNote(PORTAL_NOTIFY_GAME_TOKEN, before);
        ASSERT_NE(unknown, nullptr);
        EXPECT_EQ(unknown->record.status, PORTAL_STATUS_UNKNOWN_ACCOUNT);

        TearDown();
    }
}

TEST_F(PortalPeerTest, RefusedLogInsArriveWithTheirStatus) {
    // `refuse` is the status the peer is told to answer with, 0 for none, and `fault` names a
    // fault to inject, or is null. `detail` is compared with the first detail value of the note.
    struct Case {
        const char *name;
        const char16_t *user;
        const char16_t *password;
        uint32_t refuse;
        const char *fault;
        uint16_t status;
        uint16_t detail;
    };
    // A wrong password and an unknown user give the same status, so the answer does not tell
    // whether the name exists. The 42 shows that a service's status reaches the client unchanged.
    const Case cases[] = {
        {"wrong password", u"player", u"wrong", 0, nullptr, PORTAL_STATUS_BAD_CREDENTIALS, 0},
        {"unknown user", u"stranger", u"secret", 0, nullptr, PORTAL_STATUS_BAD_CREDENTIALS, 0},
        {"suspended", u"player", u"secret", PORTAL_STATUS_SUSPENDED, nullptr, PORTAL_STATUS_SUSPENDED, 30},
        {"service refuses with 42", u"player", u"secret", 42, nullptr, 42, 0},
        {"service unreachable", u"player", u"secret", 0, "PortalConnect", PORTAL_STATUS_UNREACHABLE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PeerScenario scenario;
        scenario.portalRefuse = c.refuse;
        VxPeer peer(scenario);
        Open(&peer);
        if (c.fault)
            PlatformFaultSet(c.fault, 1);
        // Even the rows that fail start with PORTAL_STATUS_OK, since the failure is known only
        // later and arrives in the log-in note.
        ASSERT_EQ(PortalLogin(c.user, c.password, nullptr), PORTAL_STATUS_OK);
        const Note *login = WaitNote(PORTAL_NOTIFY_LOGIN);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(login->record.status, c.status);
        EXPECT_EQ(login->record.detail[0], c.detail);
        uint8_t userId[16];
        EXPECT_EQ(PortalGetUserId(userId), PORTAL_STATUS_NOT_LOGGED_IN);
        EXPECT_EQ(PortalListGameAccounts(u"vx1"), PORTAL_STATUS_NOT_LOGGED_IN);
        // Waits until nothing is under way or queued, so that a second log-in note would be there
        // to be counted.
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Count(PORTAL_NOTIFY_LOGIN), 1u);
        TearDown();
    }
}

TEST_F(PortalPeerTest, SecondStepCompletesOrFailsTheLogIn) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right code" : "wrong code");
        PeerScenario scenario;
        scenario.portalSecondAuth = 3;
        scenario.portalSecondCode = "2468";
        VxPeer peer(scenario);
        Open(&peer);
        // Not asked for yet.
        EXPECT_EQ(PortalLoginSecondaryAuth(u"2468", 1), PORTAL_STATUS_NOT_LOGGED_IN);
        ASSERT_EQ(PortalLogin(u"player", u"secret", "de"), PORTAL_STATUS_OK);
        const Note *ask = WaitNote(PORTAL_NOTIFY_SECOND_AUTH);
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->record.status, PORTAL_STATUS_OK);
        EXPECT_EQ(ask->record.value, 3u);
        // The log-in note is held back while the second step is open, so a client cannot take the
        // first step for a finished log-in.
        EXPECT_EQ(Count(PORTAL_NOTIFY_LOGIN), 0u);
        // At most 16 characters.
        EXPECT_EQ(PortalLoginSecondaryAuth(u"12345678901234567", 1), PORTAL_STATUS_BAD_ARGUMENT);

        // Taken after the code that is too long was turned away. That refusal leaves the question
        // open, since the next call is still accepted.
        size_t before = s_notes.size();
        ASSERT_EQ(PortalLoginSecondaryAuth(right ? u"2468" : u"1357", 1), PORTAL_STATUS_OK);
        // Waits for any new note and an idle library, because the code of the last note differs: a
        // right code ends with the log-in note, a wrong one with a second note of
        // PORTAL_NOTIFY_SECOND_AUTH that carries the failure.
        ASSERT_TRUE(PumpUntil([&] { return s_notes.size() > before && !PortalControlBusy(); }));
        const Note &end = s_notes.back();
        uint8_t userId[16];
        if (right) {
            EXPECT_EQ(end.code, PORTAL_NOTIFY_LOGIN);
            EXPECT_EQ(end.record.status, PORTAL_STATUS_OK);
            EXPECT_EQ(PortalGetUserId(userId), PORTAL_STATUS_OK);
        } else {
            EXPECT_EQ(end.code, PORTAL_NOTIFY_SECOND_AUTH);
            EXPECT_EQ(end.record.status, PORTAL_STATUS_SECOND_AUTH_FAILED);
            EXPECT_EQ(PortalGetUserId(userId), PORTAL_STATUS_NOT_LOGGED_IN);
        }
        EXPECT_TRUE(peer.WaitFor("portal C>S second 1", 1, WAIT_MS));
        TearDown();
    }
}

// A service of the test's own: what the library writes during a log-in
// holds neither the user name nor the password in any form; a garbled reply
// and a service that goes away end the log-in with their status.
TEST_F(PortalPeerTest, NeitherNameNorPasswordCrossesTheWireAndBadServicesEndTheLogIn) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, so the system picks a free one. getsockname reads it back, and ntohs turns
    // it into the host order that Init takes.
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, (sockaddr *)&name, sizeof(name)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof(name);
    ::getsockname(listener, (sockaddr *)&name, &length);
    Init(ntohs(name.sin_port));
    ASSERT_EQ(PortalLogin(u"Wanderer", u"lantern-moss", "en"), PORTAL_STATUS_OK);
    // This thread pumps no messages while it waits here and in readUntil, so the library has to
    // connect and answer the challenge without the help of the message loop.
    int fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> wire;
    // `bytes` is the total since the connection began, not the size of the next read, because
    // `wire` keeps everything for the search below. It gives false on a timeout, an error or a
    // closed connection.
    auto readUntil = [&](size_t bytes) {
        while (wire.size() < bytes) {
            pollfd entry = {fd, POLLIN, 0};
            if (::poll(&entry, 1, (int)WAIT_MS) != 1)
                return false;
            uint8_t chunk[512];
            ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return false;
            wire.insert(wire.end(), chunk, chunk + n);
        }
        return true;
    };
    // Magic, hello, log-in; then a challenge, and the proof comes.
    size_t loginEnd = 4 + 4 + PORTAL_WIRE_HELLO_BYTES + 4 + PORTAL_WIRE_LOGIN_BYTES;
    ASSERT_TRUE(readUntil(loginEnd));
    // Type and payload size are 16-bit values, low byte first: 16, 0 is a size of 16. The payload
    // itself is left zero.
    uint8_t challenge[4 + 16] = {PORTAL_WIRE_CHALLENGE, 0, 16, 0};
    ASSERT_EQ(::send(fd, challenge, sizeof(challenge), MSG_NOSIGNAL), (ssize_t)sizeof(challenge));
    ASSERT_TRUE(readUntil(loginEnd + 4 + PORTAL_WIRE_PROOF_BYTES));
    auto contains = [&](const void *bytes, size_t count) {
        const uint8_t *p = (const uint8_t *)bytes;
        return std::search(wire.begin(), wire.end(), p, p + count) != wire.end();
    };
    // The lower-case name is searched for as well, since the account key ignores case and a folded
    // name could be what gets sent. Each text is tried as 16-bit units and as single bytes.
    for (const char16_t *text : {u"Wanderer", u"wanderer", u"lantern-moss"}) {
        std::u16string wide(text);
        std::string narrow(wide.begin(), wide.end());
        EXPECT_FALSE(contains(wide.data(), wide.size() * 2)) << narrow;
        EXPECT_FALSE(contains(narrow.data(), narrow.size())) << narrow;
    }

    // A status reply of the wrong size: the log-in ends as garbled and the
    // connection is dropped.
    uint8_t garbled[4 + 3] = {(uint8_t)PORTAL_WIRE_STATUS, 0, 3, 0};
    ASSERT_EQ(::send(fd, garbled, sizeof(garbled), MSG_NOSIGNAL), (ssize_t)sizeof(garbled));
    const Note *login = WaitNote(PORTAL_NOTIFY_LOGIN);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->record.status, PORTAL_STATUS_PROTOCOL);
    uint8_t rest[64];
    // An orderly close makes the socket readable and recv return 0. A stray byte from the library
    // would give a positive count and fail the check.
    pollfd entry = {fd, POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, (int)WAIT_MS), 1);
    EXPECT_EQ(::recv(fd, rest, sizeof(rest), 0), 0);
    ::close(fd);

    // The next log-in connects anew; the service goes away in the middle.
    size_t before = s_notes.size();
    // Works without another Init: the dropped connection ended the attempt, not the library.
    ASSERT_EQ(PortalLogin(u"Wanderer", u"lantern-moss", "en"), PORTAL_STATUS_OK);
    fd = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::close(listener);
    // Skips the garbled log-in's note, which has the same code. A connection lost midway gives the
    // status of a service that was never reached, not PORTAL_STATUS_PROTOCOL.
    login = WaitNote(PORTAL_NOTIFY_LOGIN, before);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->record.status, PORTAL_STATUS_UNREACHABLE);
}

TEST_F(PortalPeerTest, CancelClosesTheAttemptAndNothingOfItArrives) {
    PeerScenario scenario;
    scenario.portalStall = true;
    VxPeer peer(scenario);
    Open(&peer);
    ASSERT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_OK);
    // Once the peer has the log-in and leaves it unanswered, the request is sure to be under way,
    // so the busy check and the cancel do not depend on timing.
    ASSERT_TRUE(peer.WaitFor("portal C>S login", 1, WAIT_MS));
    // One request at a time.
    EXPECT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_BUSY);

    ASSERT_EQ(PortalCancelLogin(), PORTAL_STATUS_OK);
    ASSERT_TRUE(peer.WaitFor("-- portal closed", 1, WAIT_MS));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count(PORTAL_NOTIFY_LOGIN), 0u);

    // A new log-in opens a new connection.
    ASSERT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_OK);
    // The peer counts a line over its whole life, so 2 means the second connection, not two new
    // ones.
    ASSERT_TRUE(peer.WaitFor("-- portal connect", 2, WAIT_MS));
    ASSERT_TRUE(peer.WaitFor("portal C>S login", 2, WAIT_MS));
    ASSERT_EQ(PortalCancelLogin(), PORTAL_STATUS_OK);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count(PORTAL_NOTIFY_LOGIN), 0u);
}

// The test controls' faults: a failed initialisation, and a notification
// lost on its way; the library goes on with the next request.
TEST_F(PortalPeerTest, InjectedFaultsFailInitialisationAndLoseANotification) {
    PlatformFaultSet("PortalInitialize", 1);
    // After the failed call the library stays uninitialised, so the log-in is refused at once.
    // Open then initialises it normally, as the fault was set for one use.
    EXPECT_EQ(PortalInitialize(PORTAL_DEFAULT_PORT), PORTAL_STATUS_UNREACHABLE);
    EXPECT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_NOT_INITIALIZED);

    PeerScenario scenario;
    VxPeer peer(scenario);
    Open(&peer);
    PlatformFaultSet("PortalPostNotify", 2); // the connected note and the log-in's
    ASSERT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_OK);
    // Shows that the log-in succeeded at the peer, so the empty list of notes below comes from the
    // lost notifications and not from a failed request.
    ASSERT_TRUE(peer.WaitFor("portal S>C logged in", 1, WAIT_MS));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(s_notes.empty());
    // The log-in itself went through: the list comes.
    ASSERT_EQ(PortalListGameAccounts(u"vx1"), PORTAL_STATUS_OK);
    const Note *list = WaitNote(PORTAL_NOTIFY_GAME_ACCOUNTS);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->accounts.size(), 1u);
}

TEST_F(PortalPeerTest, CleanupSilencesTheRequestUnderWay) {
    PeerScenario scenario;
    scenario.portalStall = true;
    VxPeer peer(scenario);
    Open(&peer);
    ASSERT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_OK);
    ASSERT_TRUE(peer.WaitFor("portal C>S login", 1, WAIT_MS));
    ASSERT_EQ(PortalStartCleanup(), PORTAL_STATUS_OK);
    ASSERT_EQ(PortalDestroy(), PORTAL_STATUS_OK);
    ASSERT_TRUE(peer.WaitFor("-- portal closed", 1, WAIT_MS));
    EXPECT_EQ(PortalLogin(u"player", u"secret", nullptr), PORTAL_STATUS_NOT_INITIALIZED);
    // Checked before the queue is pumped: the shutdown itself has to drop what was posted, not
    // leave it for the loop below.
    EXPECT_EQ(PortalControlUndelivered(), 0u);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // The connected note may or may not have been delivered before the cleanup, so both outcomes
    // pass. A log-in note would fail. Testing for empty first keeps back() off an empty vector.
    EXPECT_TRUE(s_notes.empty() || s_notes.back().code == PORTAL_NOTIFY_CONNECTED);
}

} // namespace
