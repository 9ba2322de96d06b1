// The mission client through the in-memory game channel: the game server's
// map information and the map load, the ready request's two conditions, the
// player's flags, chapters, configuration values and district, the refusals
// of server data (logged once per message), the game types, the requests'
// wire bytes, and the accessors without a context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/frame/frame.h"
#include "net/msg/msgdef.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/net/cli/gclogin.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/uigame.h"

namespace missioncli_test {

using Bytes = std::vector<u8>;

// The event context's real time when the test starts (100 ns units).
u64 T0;

// One map-file-ready message as Listen saw it, copied by value so that a test can check it after
// the dispatch has returned. The names differ from the message's: kind is taken from its flag and
// value from its connectFlags.
struct MapReady {
    std::u16string file;
    u32 mapId;
    u32 kind;
    float x, y, heading;
    u32 value;
};

std::vector<MapReady> s_maps;
std::vector<std::string> s_heard;
std::vector<std::u16string> s_logged;
// What Listen writes back through the message's mapOut. 1 stands for a load that started and 0 for
// one that failed, which makes the client send request 147. SetUp puts it back to 1.
u32 s_loadResult;

// Installed as a log handler for the length of a test, so refusals of server data can be checked
// by their text.
void CollectLog(int, const char16_t *text) {
    s_logged.push_back(text);
}

// Counts lines, not occurrences: a line that holds the part twice counts once. A result of 1 after
// two identical messages therefore shows that the second was not logged.
u32 LoggedContaining(const char16_t *part) {
    u32 n = 0;
    for (const std::u16string &line : s_logged)
        n += line.find(part) != std::u16string::npos;
    return n;
}

// SetUp subscribes the listener to these ids and Listen has a case for each of them. A new id
// needs both, or it leaves no trace in s_heard or s_maps.
constexpr u32 WATCHED[] = {UI_MSG_MAP_FILE_READY,      UI_MSG_CHAPTERS_CHANGED,       UI_MSG_PLAYER_FLAGS_CHANGED,
                           UI_MSG_DISTRICT_NUMBER,     UI_MSG_CHAR_CREATE_CONNECTED, UI_MSG_OBSERVE_LIST_READY};

// Plays the part of the game's windows. How msg is read depends on the id: a struct for the map
// file, the number itself for the district, and nothing for the others.
int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
    switch (hdr.msgId) {
    case UI_MSG_MAP_FILE_READY: {
        const UiMapFileReady *ready = static_cast<const UiMapFileReady *>(msg);
        s_maps.push_back({(const char16_t *)ready->mapFile, ready->mapId, ready->flag, ready->start[0],
                          ready->start[1], ready->startHeading, ready->connectFlags});
        *ready->mapOut = s_loadResult;
        break;
    }
    case UI_MSG_DISTRICT_NUMBER:
        // The pointer is the district number itself and must not be dereferenced: server message
        // 438 with 12 arrives here as the value 12 and is kept as "district 12".
        s_heard.push_back("district " + std::to_string((unsigned_ptr)msg));
        break;
    case UI_MSG_CHAPTERS_CHANGED:
        s_heard.push_back("chapters");
        break;
    case UI_MSG_PLAYER_FLAGS_CHANGED:
        s_heard.push_back("flags");
        break;
    case UI_MSG_CHAR_CREATE_CONNECTED:
        s_heard.push_back("create");
        break;
    case UI_MSG_OBSERVE_LIST_READY:
        s_heard.push_back("observe list");
        break;
    default:
        break;
    }
    return 0;
}

// Message 426 with the fields a test changes.
struct MapInfo {
    // Player, map, district, language and value have five different defaults, so two fields
    // swapped on the way from the wire to the accessors show up in the checks.
    u32 player = 4;
    u32 mapId = 2;
    u32 kind = MISSION_MAP_GAME;
    u32 district = 3;
    u32 language = 5;
    u32 observer = 0;
    u32 file = 0x20000;
    float x = 10, y = -20;
    u32 heading = 64;
    u32 value = 7;
    std::u16string name = u"Ada";
    // Evaluated whenever a MapInfo is built, so one must be built after SetUp has read T0; a
    // static instance would hold a time near 0.
    u64 time = T0 + 12345;
};

// Writes the fields in wire order, narrowed to their wire widths: the map id takes 16 bits, and
// kind, language, observer, heading and value take a byte. That is how a test can send 0xFFFF as a
// map id or 255 as a kind.
GameWire Wire426(const MapInfo &m) {
    GameWire w;
    w.U16(426).U32(m.player).U16(m.mapId).U8(m.kind).U32(m.district).U8(m.language).U8(m.observer).U32(m.file);
    w.F32(m.x).F32(m.y).U16(0).U8(m.heading).U8(m.value).Text(m.name);
    // The 64-bit time travels as two 32-bit halves, the low one first.
    w.U32((u32)m.time).U32((u32)(m.time >> 32));
    return w;
}

// Starts with the same six fields as message 426 but has no file, position, name or time. With the
// connection's result already in, a valid one is answered by the ready request, which 426 is not.
GameWire Wire415(u32 player, u32 mapId, u32 kind, u32 district, u32 language, u32 observer) {
    return GameWire().U16(415).U32(player).U16(mapId).U8(kind).U32(district).U8(language).U8(observer);
}

// Gives each test a fresh archive, default preferences, a listening frame and an open game
// channel. The order in SetUp matters, since later parts use earlier ones, and TearDown starts
// with the channel and ends with the archive.
class MissionCli : public FrameFixture {
protected:
    void SetUp() override {
        // The data archive, whose map files a failed load deletes.
        m_path = m_dir.Path("Vx.dat");
        // Opened for writing as well, because Store adds files and a failed map load deletes some.
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The tests pass nullptr as the archive to FileLink, FileGetLinkRange and FileExists,
        // which then work on this default one.
        ArchiveSetDefault(m_archive);
        // The ready request reads the language preferences: the defaults.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        FrameFixture::SetUp();
        // Read after the frame fixture is up and before a message is built. The clock moves when a
        // test steps it, so a context reset without a step in between gives exactly T0 as the
        // server time.
        T0 = TimeGetRealTime();
        s_maps.clear();
        s_heard.clear();
        s_logged.clear();
        s_loadResult = 1;
        ASSERT_TRUE(LogHandlerAdd(CollectLog));
        // The listener exists and is subscribed before the channel opens, so nothing the client
        // announces from then on is missed.
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        m_conn.Open(false);
        // ConnectDone and several tests use the context without a check, so the setup stops here
        // if opening the channel did not make one.
        ASSERT_NE(Context(), nullptr);
    }
    // The channel closes while the listener and the log handler are still there. The archive goes
    // last, after the code that could read from it has been shut down.
    void TearDown() override {
        m_conn.Close();
        FrameDestroy(m_listener);
        LogHandlerRemove(CollectLog);
        // Single tests change the region and the account flags, which do not belong to the mission
        // context. Without these two calls the next test's chapter masks and region answers would
        // depend on the order of the tests.
        GcSetRegion(0);
        GcTestSetAccountFlags(0, 0);
        FrameFixture::TearDown();
        PrefTestReset();
        ParamReset();
        // The default is cleared before the archive is closed, so it does not point at a closed
        // archive.
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        // m_dir is a member and is destroyed after TearDown; the wait keeps the directory from
        // going while the archive file is still open.
        file_test::WaitClosed(m_path);
    }

    // Static, so that a lambda without captures, such as the one in MapsThatIgnoreTheRegion, can
    // call it.
    static MissionCliContext *Context() { return MissionCliGetContext(); }
    // Refused messages go through here too, so each of them also checks that bad server data does
    // not end the connection. A failed ASSERT leaves this helper but not the test that called it.
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u) << "the connection stays"; }
    // Returns what was sent since the last call and empties the record. A test therefore compares
    // one step's bytes at a time, or calls it just to discard them.
    Bytes Sent() { return m_conn.Sent(); }
    // The game connection's result, as the connection code gives it.
    void ConnectDone() {
        // Both flags are in place before the request is asked for. If no map information has come
        // yet, the call below sends nothing and the request goes later, when message 415 arrives.
        Context()->m_flags |= MISSION_FLAG_CONNECT_DONE;
        Context()->m_playerFlags |= PLAYER_FLAG_CONNECTED;
        MissionCliSendReadyRequest();
    }

    // Puts a four-byte file under the id. The bytes do not matter: the tests look at whether the
    // entry and its links exist, not at what they hold.
    void Store(u32 fileId) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        const u8 bytes[4] = {1, 2, 3, 4};
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, fileId, 0, bytes, sizeof(bytes), 0, &opened));
        ArchiveIoFileClose(io, fileId, 0, &opened);
    }

    FrameId m_listener = 0;
    GameChannelDouble m_conn;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

// The name expected in the map-file-ready message for a file id. The buffer has one character
// beyond the name's length and starts zeroed, which leaves room for the terminator.
std::u16string ArchiveName(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS + 1] = {};
    FormatArchiveFileId(fileId, name);
    return name;
}

// --- Map information -------------------------------------------------------------------

TEST_F(MissionCli, MapInformationStoresTheMapAndLoadsIt) {
    MapInfo m;
    m.heading = 255;
    Receive(Wire426(m));
    // An ASSERT rather than an EXPECT, because the first element is read right after it.
    ASSERT_EQ(s_maps.size(), 1u);
    const MapReady &ready = s_maps[0];
    EXPECT_EQ(ready.file, ArchiveName(0x20000));
    EXPECT_EQ(ready.mapId, 2u);
    EXPECT_EQ(ready.kind, (u32)MISSION_MAP_GAME);
    EXPECT_EQ(ready.x, 10.0f);
    EXPECT_EQ(ready.y, -20.0f);
    // The highest byte has to give the full turn itself. Dividing by 256 instead of 255 would give
    // about 6.26 here, not 6.28.
    EXPECT_EQ(ready.heading, 2 * 3.1415927f) << "a heading of 255 is a full turn";
    EXPECT_EQ(ready.value, 7u);

    EXPECT_EQ(MissionCliGetPlayerId(), 4u);
    EXPECT_EQ(MissionCliGetMapId(), 2u);
    EXPECT_EQ(MissionCliGetMap(), (u32)MISSION_MAP_GAME);
    // The message has observer 0, so the map it names becomes the player's own map as well as the
    // current one.
    EXPECT_EQ(MissionCliGetOwnMapId(), 2u);
    EXPECT_EQ(MissionCliGetOwnMap(), (u32)MISSION_MAP_GAME);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 3u);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 5u);
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"Ada");
    EXPECT_EQ(MissionCliGetServerTime(), T0 + 12345);
    EXPECT_FALSE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetMapType(), 2u);
    EXPECT_TRUE(Sent().empty()) << "426 sends no ready request, and a started load reports nothing";
}

// The first message sets both the current and the own map to 2. The second has the observer byte
// set and moves the current map alone to 3, so the own pair still answers 2 and the game kind.
TEST_F(MissionCli, ObservingKeepsTheOwnMap) {
    Receive(Wire426(MapInfo{}));
    MapInfo other;
    other.mapId = 3;
    other.kind = MISSION_MAP_OUTPOST;
    other.observer = 1;
    Receive(Wire426(other));
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetMapId(), 3u);
    EXPECT_EQ(MissionCliGetOwnMapId(), 2u);
    EXPECT_EQ(MissionCliGetOwnMap(), (u32)MISSION_MAP_GAME);
}

// Two treatments are told apart. An unknown map id or language is replaced by its "none" value and
// the message still loads its map; an unknown kind or a file id of 0 refuses the whole message,
// and the context stays as the reset left it.
TEST_F(MissionCli, ServerMapDataIsCheckedAtTheEntry) {
    struct Case {
        const char *name;
        MapInfo m;
        bool loads;       // the message is taken
        u32 mapId;        // the map kept
        u32 language;     // the language kept
        const char16_t *log;
    };
    // Builds the default message with one change, so that a row's result comes from that field
    // alone.
    auto with = [](auto change) {
        MapInfo m;
        change(m);
        return m;
    };
    // The rows sit on both sides of each limit: map 876 is kept and 877 becomes MISSIONS; language
    // 17 is kept, while 18 and 200 both come out as 18. The refused rows also show 18, although
    // their message carries language 5, because nothing of it was stored.
    const Case cases[] = {
        {"map 877 has no row", with([](MapInfo &m) { m.mapId = 877; }), true, MISSIONS, 5, u"No such map"},
        {"map -1 has no row", with([](MapInfo &m) { m.mapId = 0xFFFF; }), true, MISSIONS, 5, u"No such map"},
        {"map 876 is the last row", with([](MapInfo &m) { m.mapId = 876; }), true, 876, 5, nullptr},
        {"language 17 stays", with([](MapInfo &m) { m.language = 17; }), true, 2, 17, nullptr},
        {"language 18 is none", with([](MapInfo &m) { m.language = 18; }), true, 2, 18, nullptr},
        {"language 200 is none", with([](MapInfo &m) { m.language = 200; }), true, 2, 18, nullptr},
        {"kind 2 is refused", with([](MapInfo &m) { m.kind = 2; }), false, MISSIONS, 18, u"Not an outpost or game"},
        {"kind 255 is refused", with([](MapInfo &m) { m.kind = 255; }), false, MISSIONS, 18, u"Not an outpost"},
        {"map file 0 is refused", with([](MapInfo &m) { m.file = 0; }), false, MISSIONS, 18, u"No map file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with no map and with the once-per-message log record cleared. Without
        // the second reset, a row's log line would be swallowed because an earlier row had already
        // logged for message 426.
        MissionCliContextReset(Context());
        GcGameDropTestReset();
        s_maps.clear();
        s_logged.clear();
        // Sent twice on purpose: a message that is taken loads its map both times, while its
        // complaint is logged the first time only.
        Receive(Wire426(c.m));
        Receive(Wire426(c.m));
        EXPECT_EQ(s_maps.size(), c.loads ? 2u : 0u);
        EXPECT_EQ(MissionCliGetMapId(), c.mapId);
        EXPECT_EQ(MissionCliGetDistrictLanguage(), c.language);
        if (c.log)
            EXPECT_EQ(LoggedContaining(c.log), 1u) << "logged once per message id";
        else
            EXPECT_TRUE(s_logged.empty());
        // 0 is the player id after a reset; the refused message carried 4.
        if (!c.loads)
            EXPECT_EQ(MissionCliGetPlayerId(), 0u) << "a refused message changes nothing";
    }
}

// A map id past the rows is stored as MISSIONS, and the lookups that follow must cope with it:
// type and flags answer 0, and the game type answers GAME_TYPES, which stands for none.
TEST_F(MissionCli, MapWithoutRowHasNoGameType) {
    MapInfo m;
    m.mapId = 900;
    Receive(Wire426(m));
    EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    EXPECT_EQ(MissionCliGetMapType(), 0u);
    EXPECT_EQ(MissionCliGetMapFlags(), 0u);
    EXPECT_EQ(MissionCliGetGameType(MissionCliGetMapId(), 0), GAME_TYPES);
}

TEST_F(MissionCli, FailedLoadDeletesTheMapFilesLinksAndIsReported) {
    // The map file shares its entry with two other ids: the lowest and the
    // highest of the range go, so that they are fetched anew.
    Store(0x20000);
    // The new id comes first and the existing file second. With 0x1FFFF below and 0x20005 above
    // it, 0x20000 is neither end of the range.
    ASSERT_TRUE(FileLink(nullptr, 0x1FFFF, 0x20000));
    ASSERT_TRUE(FileLink(nullptr, 0x20005, 0x20000));
    u32 lowest = 0, highest = 0;
    ASSERT_TRUE(FileGetLinkRange(nullptr, 0x20000, &lowest, &highest));
    ASSERT_EQ(lowest, 0x1FFFFu);
    ASSERT_EQ(highest, 0x20005u);
    // From here on Listen reports that the load failed, which is what sets off the deletion.
    s_loadResult = 0;
    Receive(Wire426(MapInfo{}));
    // The load-failed request is its 16-bit id alone, low byte first.
    EXPECT_EQ(Sent(), (Bytes{147, 0}));
    EXPECT_EQ(LoggedContaining(u"did not load"), 1u);
    // Deleting the two ends leaves 0x20000 alone in its entry, which is the state the second
    // message below needs.
    EXPECT_FALSE(FileExists(nullptr, 0x1FFFF, 0));
    EXPECT_FALSE(FileExists(nullptr, 0x20005, 0));

    // A file alone in its entry: nothing to delete, the failure is reported.
    Receive(Wire426(MapInfo{}));
    EXPECT_EQ(Sent(), (Bytes{147, 0}));
}

// Message 411 changes the map file and the time but names no map, so map 2 stays. Unlike 426 it
// reports a started load, with request 152 and the 16-byte machine id; a failed one gives 147, as
// with 426.
TEST_F(MissionCli, MapChangeReportsTheLoad) {
    Receive(Wire426(MapInfo{}));
    Sent();
    GameWire change;
    // After the file id the layout is that of 426 without the name: x, y, a 16-bit 0, heading,
    // value, then the time with its low half first.
    change.U16(411).U32(0x20001).F32(1).F32(2).U16(0).U8(0).U8(3).U32((u32)(T0 + 99)).U32((u32)((T0 + 99) >> 32));
    Receive(change);
    ASSERT_EQ(s_maps.size(), 2u);
    EXPECT_EQ(s_maps[1].file, ArchiveName(0x20001));
    EXPECT_EQ(s_maps[1].mapId, 2u) << "the map stays";
    EXPECT_EQ(MissionCliGetServerTime(), T0 + 99);
    Bytes expected = {152, 0};
    u8 machine[16];
    GcGetMachineId(machine);
    expected.insert(expected.end(), machine, machine + 16);
    EXPECT_EQ(Sent(), expected);

    // The same file is announced again and still goes to the loader, so this second report is the
    // failure.
    s_loadResult = 0;
    Receive(change);
    EXPECT_EQ(Sent(), (Bytes{147, 0}));
}

// --- The ready request -----------------------------------------------------------------

TEST_F(MissionCli, ReadyRequestWaitsForTheConnectionAndTheMapInformation) {
    // The two languages differ, so the last two bytes of request 153 show which comes first: text
    // 3, then second 5.
    PrefSetValue(PREF_VALUE_LANGUAGE, 3);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 5);
    Receive(Wire415(4, 2, MISSION_MAP_OUTPOST, 1, 0, 0));
    EXPECT_TRUE(Sent().empty()) << "415 before the connection's result sends nothing";
    EXPECT_EQ(MissionCliGetMapId(), 2u);
    EXPECT_EQ(MissionCliGetMap(), (u32)MISSION_MAP_OUTPOST);
    ConnectDone();
    EXPECT_EQ(Sent(), (Bytes{153, 0, 3, 5}));

    // The other order: the connection first, the map information second.
    MissionCliContextReset(Context());
    // The reset took away the first half's map and connection flags. ConnectDone alone therefore
    // meets one of the two conditions, and nothing may go out yet.
    ConnectDone();
    EXPECT_TRUE(Sent().empty());
    Receive(Wire415(4, 2, MISSION_MAP_GAME, 1, 0, 0));
    EXPECT_EQ(Sent(), (Bytes{153, 0, 3, 5}));
}

// The preferences hold only languages the client knows (text 0-10 and 17,
// second 0-5 and 7); the server hears 17 as none.
TEST_F(MissionCli, ReadyRequestLanguages) {
    const struct {
        u32 text, second, sentText, sentSecond;
    } rows[] = {
        {0, 0, 0, 0}, {10, 4, 10, 4}, {17, 7, 0, 7}, {3, 5, 3, 5},
    };
    // Done once for all rows: with the connection's result in, each further 415 sends a new ready
    // request, so every row sees its own languages on the wire.
    ConnectDone();
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.text << " " << row.second);
        PrefSetValue(PREF_VALUE_LANGUAGE, row.text);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, row.second);
        Receive(Wire415(4, 2, MISSION_MAP_GAME, 1, 0, 0));
        EXPECT_EQ(Sent(), (Bytes{153, 0, (u8)row.sentText, (u8)row.sentSecond}));
    }
}

// No map information has arrived, so ConnectDone sends nothing. Message 399 marks the game as PvP
// and is answered at once with 144, without waiting for a map as request 153 does.
TEST_F(MissionCli, PvpGameSendsThePvpReadyRequest) {
    ConnectDone();
    Receive(GameWire().U16(399));
    EXPECT_TRUE(MissionCliIsPvp());
    EXPECT_EQ(Sent(), (Bytes{144, 0}));
}

// The entry checks of 415 match those of 426. Kind 3 drops the message and no request follows. Map
// 1000 and language 40 are replaced by their "none" values, the observer byte is kept, and the
// request still goes: two bytes of id and two of languages.
TEST_F(MissionCli, JoinRefusesAnUnknownKindAndKeepsAMapWithoutRow) {
    ConnectDone();
    Receive(Wire415(4, 2, 3, 1, 0, 0));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(MissionCliGetMap(), (u32)MISSION_MAPS);
    EXPECT_EQ(LoggedContaining(u"Not an outpost or game map"), 1u);
    Receive(Wire415(4, 1000, MISSION_MAP_GAME, 1, 40, 1));
    EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), MISSION_LANGUAGES);
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(Sent().size(), 4u) << "the ready request goes";
}

// --- The player, the account and the server's values -------------------------------------

TEST_F(MissionCli, PlayerFlags) {
    // 0x6 sets bits 0x2 and 0x4, and both questions answer yes. The next byte, 0x1, replaces the
    // server's bits instead of adding to them: the flags are then exactly PLAYER_FLAG_SERVER.
    Receive(GameWire().U16(372).U8(0x6));
    EXPECT_TRUE(MissionCliIsDeveloper());
    EXPECT_TRUE(MissionCliIsGameMaster());
    Receive(GameWire().U16(372).U8(0x1));
    EXPECT_FALSE(MissionCliIsDeveloper());
    EXPECT_FALSE(MissionCliIsGameMaster());
    EXPECT_EQ(Context()->m_playerFlags, (u32)PLAYER_FLAG_SERVER);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"flags", "flags"}));
}

// Until the server sends message 386, the three masks are worked out from the account's two flag
// words. Some flags count for all three, some for one: 0x1 in the first word gives 0x3 everywhere,
// 0x8 gives 0x3 for PvP alone, and 0x100000 gives 0x3 for the chapters alone.
TEST_F(MissionCli, ChapterMasksFromTheAccountUntilTheServerSetsThem) {
    const struct {
        u64 a, b;
        u32 owned, pvp, chapters;
    } rows[] = {
        {0, 0, 0, 0, 0},
        {0x1, 0, 0x3, 0x3, 0x3},
        {0x8, 0, 0, 0x3, 0},
        {0x100000, 0, 0, 0, 0x3},
        {0, 0x20000, 0x11, 0x11, 0x11},
        {0, 1ull << 32, 0, 0x11, 0},
        {0, 2ull << 32, 0x21, 0x21, 0x21},
        {0x40, 0, 0, 0, 0}, // beyond the flags that count
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.a << " " << row.b);
        GcTestSetAccountFlags(row.a, row.b);
        // The masks are kept once computed. Without this call a row would read the masks of the
        // row before it.
        MissionCliInvalidateChapters();
        EXPECT_EQ(MissionCliGetChaptersOwned(), row.owned);
        EXPECT_EQ(MissionCliGetChaptersPvp(), row.pvp);
        EXPECT_EQ(MissionCliGetChapters(), row.chapters);
    }
    // The server's bytes replace the computed masks. The first two are the owned and the PvP mask
    // as they stand; the chapters are the owned mask joined with the third byte, 0x5 | 0x2 = 0x7,
    // and bit 0x8 of the PvP mask does not enter.
    Receive(GameWire().U16(386).U8(0x5).U8(0x9).U8(0x2).U8(0x0));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"chapters"}));
    EXPECT_EQ(MissionCliGetChaptersOwned(), 0x5u);
    EXPECT_EQ(MissionCliGetChaptersPvp(), 0x9u);
    EXPECT_EQ(MissionCliGetChapters(), 0x7u);
    // The account flags are still those of the last row, 0x40, which counts for nothing. The
    // recomputed mask is therefore 0 and not the server's 0x5.
    MissionCliInvalidateChapters();
    EXPECT_EQ(MissionCliGetChaptersOwned(), 0u) << "computed again";
}

// Three messages fill three tables: 394 and 396 hold numbers, 395 holds strings.
// MissionCliGetConfigValue looks in the table of 396 alone and returns the caller's default for a
// name it does not find there.
TEST_F(MissionCli, ConfigurationValues) {
    auto intValue = [](u32 id, const std::u16string &name, u32 value) {
        return GameWire().U16(id).Text(name).U32(value);
    };
    Receive(intValue(396, u"MsgQueueFlushMs", 30));
    Receive(intValue(394, u"CostumeRefreshFix", 0));
    Receive(intValue(396, u"msgqueueflushms", 5));
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 30u);
    EXPECT_EQ(MissionCliGetConfigValue("msgqueueflushms", 16), 5u) << "names differing in case are two";
    // The stored value is 0, so an answer of 1 can come from nothing but the default.
    EXPECT_EQ(MissionCliGetConfigValue("CostumeRefreshFix", 1), 1u) << "table A is not read";
    Receive(intValue(396, u"MsgQueueFlushMs", 40));
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 40u);
    // Three messages but two entries: the second "MsgQueueFlushMs" overwrote 30 with 40 instead of
    // adding a row.
    EXPECT_EQ(Context()->m_config[MISSION_CONFIG_INT_B].Count(), 2u);
    Receive(GameWire().U16(395).Text(u"Url").Text(u"https://example.org"));
    ASSERT_EQ(Context()->m_config[MISSION_CONFIG_STRING].Count(), 1u);
    EXPECT_EQ(std::u16string(Context()->m_config[MISSION_CONFIG_STRING][0].text), u"https://example.org");
}

TEST_F(MissionCli, DistrictNameAndItemValue) {
    Receive(GameWire().U16(438).U32(12));
    EXPECT_EQ(MissionCliGetDistrictNumber(), 12u);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"district 12"}));
    Receive(GameWire().U16(387).Text(u"Brom Kettle"));
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"Brom Kettle");
    // The item client's files-ready notification is off until the value
    // arrives.
    ItemCliReset();
    ASSERT_EQ(ItemCliGetContext()->fileTable.notifyEnabled, 0u);
    Receive(GameWire().U16(433).U32(77));
    EXPECT_EQ(MissionCliGetItemValue(), 77u);
    EXPECT_EQ(ItemCliGetContext()->fileTable.notifyEnabled, 1u);
}

// Message 426 first moves the map, district, language, player, name and time away from their reset
// values, so the checks prove that the reset put them back. The own map, chapters, configuration,
// character GUID and pregame text must outlive it.
TEST_F(MissionCli, ResetLeavesTheAccountsAndTheCharactersValues) {
    const u8 guid[16] = {9, 8, 7};
    MissionCliSetCharacterGuid(guid);
    MissionCliSetPregameText(u"Hello");
    Receive(Wire426(MapInfo{}));
    Receive(GameWire().U16(386).U8(0x3).U8(0x3).U8(0).U8(0));
    Receive(GameWire().U16(396).Text(u"A").U32(1));
    MissionCliContextReset(Context());
    EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    EXPECT_EQ(MissionCliGetMap(), (u32)MISSION_MAPS);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 0xFFFFFFFFu);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), MISSION_LANGUAGES);
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"");
    EXPECT_EQ(MissionCliGetServerTime(), T0);
    EXPECT_EQ(MissionCliGetOwnMapId(), 2u);
    EXPECT_EQ(MissionCliGetChaptersOwned(), 0x3u);
    EXPECT_EQ(MissionCliGetConfigValue("A", 0), 1u);
    EXPECT_EQ(memcmp(MissionCliGetCharacterGuid(), guid, 16), 0);
    EXPECT_EQ(std::u16string(MissionCliGetPregameText()), u"Hello");
}

// --- Game types and regions -------------------------------------------------------------

TEST_F(MissionCli, GameTypes) {
    // Map 1 is of type 1, 2 of type 2, 3 of type 19, 4 (a guild hall) of type 4.
    const struct {
        // The result depends on the map's type and on explorable together. Type 1 gives 5, or 6
        // when explorable; type 2 gives 1 when explorable and GAME_TYPES otherwise. Ids past the
        // map rows answer GAME_TYPES as well.
        u32 mapId, explorable, gameType;
    } rows[] = {
        {2, 1, 1}, {1, 0, 5}, {1, 1, 6}, {3, 0, 15}, {3, 1, GAME_TYPES}, {4, 0, 2}, {4, 1, GAME_TYPES},
        {2, 0, GAME_TYPES}, {877, 0, GAME_TYPES}, {0xFFFF, 1, GAME_TYPES},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MissionCliGetGameType(row.mapId, row.explorable), row.gameType)
            << row.mapId << " " << row.explorable;
}

// Three separate things make a map ignore the region: being a guild hall, flag 0x40000 on a map of
// the game kind, or region -2. Map 1 as an outpost shows that the flag does not count without the
// game kind.
TEST_F(MissionCli, MapsThatIgnoreTheRegion) {
    // Writes the map straight into the context instead of sending a message, so pairs of map and
    // kind can be tried without a load.
    auto at = [](u32 mapId, u32 kind, i32 region) {
        Context()->m_mapId = mapId;
        Context()->m_mapKind = kind;
        GcSetRegion(region);
        return MissionCliMapIgnoresRegion();
    };
    EXPECT_EQ(at(4, MISSION_MAP_OUTPOST, 0), 1u) << "a guild hall";
    EXPECT_EQ(at(1, MISSION_MAP_GAME, 0), 1u) << "a game map of flag 0x40000";
    EXPECT_EQ(at(1, MISSION_MAP_OUTPOST, 0), 0u);
    EXPECT_EQ(at(2, MISSION_MAP_GAME, 0), 0u);
    EXPECT_EQ(at(2, MISSION_MAP_OUTPOST, -2), 1u) << "the international region";
    EXPECT_EQ(at(MISSIONS, MISSION_MAPS, 0), 0u);
}

// --- Messages kept for later, and the table -----------------------------------------------

TEST_F(MissionCli, MessagesDroppedAreLoggedOnce) {
    // The removal of a meter that does not exist, twice; fireworks without a map.
    Receive(GameWire().U16(423).U8(5));
    // Another meter but the same message id. The record of logged drops goes by message id, so
    // this one adds no line.
    Receive(GameWire().U16(423).U8(6));
    Receive(GameWire().U16(432).U8(1));
    EXPECT_EQ(LoggedContaining(u"Mission message 423"), 1u);
    EXPECT_EQ(LoggedContaining(u"Mission message 432"), 1u);
    s_logged.clear();
    Receive(GameWire().U16(403).U16(9));
    EXPECT_TRUE(s_logged.empty()) << "403 is accepted and ignored";
    EXPECT_TRUE(Sent().empty());
}

// Guards the message tables against gaps and shifts: an id without an entry, or a send definition
// in the wrong place, fails here.
TEST_F(MissionCli, TableHoldsEveryIdOfBothDirections) {
    u32 maxBytes = 0;
    MsgChannel *channel = MsgChannelAcquire(GC_GAME_CHANNEL, nullptr, &maxBytes);
    ASSERT_NE(channel, nullptr);
    for (u32 id = MISSION_RECV_FIRST; id <= MISSION_RECV_LAST; ++id)
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, id) != nullptr, id != MISSION_RECV_UNUSED) << id;
    // Positions 0 to 6 hold ids 143 to 149; from position 7 on the ids are one further, so
    // position 7 holds 151.
    for (u32 i = 0; i < MISSION_SEND_COUNT; ++i) {
        const u32 id = MISSION_SEND_DEFS[i].cmds[0];
        EXPECT_EQ(id, i < 7 ? 143 + i : 144 + i) << "ordered, 150 unused";
        // Compares addresses, not contents: the channel must use the field list of this very
        // table.
        EXPECT_EQ(MsgChannelGetSendMsg(channel, id)->cmds, MISSION_SEND_DEFS[i].cmds) << id;
    }
    MsgChannelRelease(channel);
}

// --- Requests -------------------------------------------------------------------------

TEST_F(MissionCli, RequestsWireBytes) {
    // The name goes out as a 16-bit character count and its UTF-16 characters, followed by the
    // eight bytes of the block without a length of their own.
    const u8 block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MissionCliSendCharacterName(u"Ab", block);
    Bytes name = {146, 0, 2, 0, 'A', 0, 'b', 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Sent(), name);
    MissionCliSendFeatRequest(0x1234, 0x56);
    EXPECT_EQ(Sent(), (Bytes{148, 0, 0x34, 0x12, 0x56}));
    // A game to watch is one the server listed.
    Receive(GameWire().U16(419).U32(0xA1B2C3D4).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0));
    // 419 lists one game and 420 ends the list. MissionCliObserveGame below needs the id to be in
    // it, and the id then goes out low byte first.
    Receive(GameWire().U16(420));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"observe list"})) << "the list's end tells the windows";
    s_heard.clear();
    MissionCliObserveGame(0xA1B2C3D4);
    EXPECT_EQ(Sent(), (Bytes{149, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
    // The three arguments have three widths on the wire: 7 takes four bytes, 0x102 two and 3 one.
    MissionCliSendTournamentStage(7, 0x102, 3);
    EXPECT_EQ(Sent(), (Bytes{158, 0, 7, 0, 0, 0, 2, 1, 3}));
    Receive(GameWire().U16(400));
    EXPECT_EQ(Sent(), (Bytes{145, 0}));
    EXPECT_EQ(s_heard, (std::vector<std::string>{"create"}));
}

// The limit is inclusive: a call 14999 ms after the last request sends nothing, one at 15000 ms
// sends again. The call held back tells the windows to show the list they have, while a call that
// sends leaves that to the server's answer.
TEST_F(MissionCli, ObservableGamesAreAskedForAtMostEveryFifteenSeconds) {
    MissionCliRequestObservableGames();
    EXPECT_EQ(Sent(), (Bytes{151, 0}));
    Pass(14999);
    MissionCliRequestObservableGames();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(s_heard, (std::vector<std::string>{"observe list"}));
    Pass(1);
    MissionCliRequestObservableGames();
    EXPECT_EQ(Sent(), (Bytes{151, 0}));
    // A reset context has asked for nothing yet: the next request goes at
    // once, however recent the last one was.
    Pass(1000);
    MissionCliContextReset(Context());
    MissionCliRequestObservableGames();
    EXPECT_EQ(Sent(), (Bytes{151, 0}));
    // Still the single entry from the call that was held back: the two later requests announced
    // nothing themselves.
    EXPECT_EQ(s_heard, (std::vector<std::string>{"observe list"}));
}

// The condition is PLAYER_FLAG_CONNECTED by itself; the other connection flag is not set here. The
// two requests, three bytes each, then appear back to back in the record.
TEST_F(MissionCli, LanguageRequestsGoWhileConnected) {
    MissionCliSetTextLanguage(3);
    EXPECT_TRUE(Sent().empty()) << "not connected";
    Context()->m_playerFlags |= PLAYER_FLAG_CONNECTED;
    MissionCliSetTextLanguage(3);
    MissionCliSetSecondLanguage(4);
    EXPECT_EQ(Sent(), (Bytes{156, 0, 3, 157, 0, 4}));
}

TEST_F(MissionCli, RequestWithoutAGameConnectionIsDropped) {
    // The game is listed while the channel is still open, so that MissionCliObserveGame(1) gets as
    // far as sending and is dropped for want of a connection.
    Receive(GameWire().U16(419).U32(1).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0));
    Receive(GameWire().U16(420));
    // TearDown closes the channel again, so Close has to bear a second call.
    m_conn.Close();
    s_logged.clear();
    MissionCliSendMapLoadFailed();
    MissionCliObserveGame(1);
    // Both requests leave a line: dropped requests are not held to one per message as refused
    // server data is.
    EXPECT_EQ(LoggedContaining(u"No game connection; dropped"), 2u);
}

// --- Without a context ------------------------------------------------------------------

TEST(MissionCliWithoutContext, AccessorsAnswerNoGame) {
    // A bare property context, which no client has put anything into, becomes the current one. The
    // mission accessors then find no context of their own and must answer their "none" values.
    PropContext *context = PropContextCreate(PROP_CONTEXT_NO_RECORDS);
    PropContext *previous = PropContextGet();
    PropContextSet(context);
    EXPECT_EQ(MissionCliGetContext(), nullptr);
    EXPECT_EQ(MissionCliGetMapId(), MISSIONS);
    EXPECT_EQ(MissionCliGetMap(), (u32)MISSION_MAPS);
    // Without a context the caller's default comes back, as it does for an unknown name.
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 16u);
    EXPECT_EQ(MissionCliIsConnected(), 0u);
    EXPECT_EQ(MissionCliGetChapters(), 0u);
    EXPECT_EQ(std::u16string(MissionCliGetPlayerName()), u"");
    // Neither call returns anything to check. They are here to show that a setter and a request do
    // nothing harmful without a context.
    MissionCliSetPlayerName(u"x");
    MissionCliSendReadyRequest();
    // The earlier context becomes current again before the other is destroyed, so the current one
    // is not left dangling for later tests.
    PropContextSet(previous);
    PropContextDestroy(context);
}

} // namespace missioncli_test
