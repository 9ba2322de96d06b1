// Event record files: a recording context writes every raised event to its
// file when it quits; a playback context replays the file one recorded frame
// per run. The scheduler is called by the test on manual clocks.
#include "engine/event/eventrecord.h"

#include "base/os/win32/osinput.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/eventcontext.h"
#include "platform/control/platform_control.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace eventrecord_test {

namespace {

// One delivered event as a handler saw it. The payload is copied, so entries stay comparable after
// the handler has returned.
struct Seen {
    u32 id;
    u32 flags;
    std::vector<u8> payload;
};

std::vector<Seen> s_seen;
// Set by the start handler, so it is null until a pass has delivered the start event. Test code
// must not use it before then.
EventContext *s_context;
// Counts frames from 1. It goes into the render check, so a recording and its playback must both
// begin at 0 or their checks differ.
u32 s_renders;
// Frames whose render check the render handler spoils (playback only).
std::vector<u32> s_spoiled;
std::vector<std::string> s_log;

void Note(const EventHdr *hdr, const void *data) {
    const u8 *bytes = static_cast<const u8 *>(data);
    s_seen.push_back({hdr->id, hdr->flags, std::vector<u8>(bytes, bytes + hdr->bytes)});
}

// The render check characterises the frame: its number and a constant.
void Render(const EventHdr *hdr, const void *data) {
    Note(hdr, data);
    // The handler answers through hdr->out, which holds two words for the check.
    u32 *check = static_cast<u32 *>(hdr->out);
    ++s_renders;
    check[0] = s_renders;
    check[1] = 7;
    // The counter has already been raised, so {2, 4} names the second and fourth frames, whose
    // check becomes {2, 9} and {4, 9} instead of {2, 7} and {4, 7}.
    for (u32 frame : s_spoiled) {
        if (frame == s_renders)
            check[1] = 9;
    }
}

void Start(const EventHdr *hdr, const void *data) {
    // The calls that create a context do not hand it to the tests, so it is taken here, while it
    // is the active one.
    s_context = EventContextGetActive();
    Note(hdr, data);
    for (u32 id : {EVENT_TICK, EVENT_CHAR, EVENT_KEY_DOWN, EVENT_NET, EVENT_QUIT,
                   EVENT_PLAYBACK_MISMATCH})
        EventSetHandler(id, Note, 0);
    // Render is registered apart from the list above because it must fill in the check as well as
    // note the event.
    EventSetHandler(EVENT_RENDER, Render, 0);
}

void CaptureLog(int, const char16_t *text) {
    char narrow[1024];
    StrToUtf8(narrow, text, sizeof(narrow));
    s_log.push_back(narrow);
}

bool Logged(const std::string &text) {
    for (const std::string &line : s_log) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// A UTF-8 text never needs more UTF-16 units than it has bytes, so its byte count plus one for the
// terminator is enough room. The second resize drops the terminator again.
std::u16string Wide(const std::string &text) {
    std::u16string wide(text.size() + 1, 0);
    StrFromUtf8(wide.data(), text.c_str(), (u32)wide.size());
    wide.resize(text.size());
    return wide;
}

// A file that cannot be opened gives an empty string, which Parse then reports as a bad header.
std::string ReadFile(const std::string &path) {
    std::string text;
    if (FILE *file = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, got);
        fclose(file);
    }
    return text;
}

void WriteFile(const std::string &path, const std::string &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

struct Entry {
    u32 id;
    bool source;
    std::string payload;
};

// Every entry of a record file; `complete` is false when bytes are left over.
std::vector<Entry> Parse(const std::string &file, bool *complete = nullptr) {
    std::vector<Entry> entries;
    const u8 *at = reinterpret_cast<const u8 *>(file.data());
    const u8 *end = at + file.size();
    u32 build = 0;
    // The header read moves `at` on to the first entry. A failure is reported, but the loop below
    // still runs.
    EXPECT_TRUE(EventRecordReadHeader(&at, end, &build));
    u32 id, bytes;
    bool source;
    // A null result ends the loop both at the end of the file and at an entry it cannot read. Only
    // the position of `at` tells the two apart.
    while (const void *payload = EventRecordReadNext(&at, end, &id, &bytes, &source))
        entries.push_back({id, source, std::string(static_cast<const char *>(payload), bytes)});
    if (complete)
        *complete = at == end;
    return entries;
}

// Hand-made record files.
class RecordBytes {
public:
    // The header is 8 bytes, a 4-byte tag and the build number, so the first entry starts at byte
    // 8. Passing another build makes a file that playback must refuse.
    explicit RecordBytes(u32 build = ProductGetBuild()) {
        m_bytes = "rtve";
        m_bytes.append(reinterpret_cast<const char *>(&build), 4);
    }
    // Appends one entry: the id byte, a 16-bit length for ids of variable size only, then the
    // payload. A tick is 1 + 4 = 5 bytes, a start 1 + 2 + 16 = 19.
    RecordBytes &Add(u32 idByte, const void *payload, u32 bytes) {
        m_bytes.push_back((char)idByte);
        // The low seven bits are the id. The range test comes first so that an id outside the
        // table is never looked up; such an entry is written without a length.
        if ((idByte & 0x7F) < EVENT_IDS && EventGetPayloadSize(idByte & 0x7F) == EVENT_SIZE_VARIABLE) {
            u16 length = (u16)bytes;
            m_bytes.append(reinterpret_cast<const char *>(&length), 2);
        }
        m_bytes.append(static_cast<const char *>(payload), bytes);
        return *this;
    }
    RecordBytes &Start() {
        // The time is 1 because a start at time 0 is refused. The last field counts the bytes that
        // follow the head, here none.
        EventStart start = {1, 100000, 0};
        return Add(EVENT_START | 0x80, &start, sizeof(start));
    }
    RecordBytes &Frame(u32 elapsed) {
        // Zeros cannot match the {frame, 7} that Render answers, so tests built on these frames
        // count network events and do not compare checks.
        u32 check[2] = {0, 0};
        Add(EVENT_TICK | 0x80, &elapsed, 4);
        Add(EVENT_RENDER | 0x80, &elapsed, 4);
        return Add(EVENT_RENDER_CHECK | 0x80, check, 8);
    }
    // `inner` is the length the head claims and `dataBytes` what really follows. Net(1, 2, 2) is
    // well formed, while Net(1, 40, 2) claims 40 bytes and has 2.
    RecordBytes &Net(u32 kind, u32 inner, u32 dataBytes) {
        std::string payload(sizeof(EventNet) + dataBytes, 'n');
        EventNet net = {kind, 0, inner};
        memcpy(payload.data(), &net, sizeof(net));
        return Add(EVENT_NET | 0x80, payload.data(), (u32)payload.size());
    }
    std::string m_bytes;
};

class EventRecordTest : public testing::Test {
protected:
    // The recorded events, log lines and counters are globals shared by the tests, so each is
    // cleared here. The clock becomes manual before the scheduler is reset and any context exists.
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        s_seen.clear();
        s_context = nullptr;
        s_renders = 0;
        s_spoiled.clear();
        s_log.clear();
        LogHandlerAdd(CaptureLog);
        m_dir = ScratchDirMake("vx-evrec");
        ASSERT_FALSE(m_dir.empty());
    }
    // The order matters: contexts end first, while the manual clock that Pass advances is still in
    // force, the log is still captured and the folder for their record files still exists.
    void TearDown() override {
        EventQuitAll();
        for (int i = 0; i < 4 && EventContextGetCount(); ++i)
            Pass(1);
        EXPECT_EQ(EventContextGetCount(), 0u);
        LogHandlerRemove(CaptureLog);
        PlatformClockLive();
        ScratchDirRemove(m_dir);
    }

    std::string Path(const char *name) const { return m_dir + "/" + name; }

    // The end of an interactive context ends every other: each new context
    // starts from a clean scheduler.
    static void Fresh() {
        ASSERT_EQ(EventContextGetCount(), 0u);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        // This also drops what a recording delivered, so a test that compares it with a playback
        // must copy s_seen first. s_log and s_spoiled are left alone.
        s_seen.clear();
        s_renders = 0;
        s_context = nullptr;
    }
    // Returns whether the file was accepted. The start handler does not run here but in a later
    // pass, when the file's start entry is played.
    bool Playback(const char *name) {
        Fresh();
        const std::u16string path = Wide(Path(name));
        return EventContextCreatePlayback(Start, path.c_str());
    }

    static void Pass(u32 ms) {
        // Time moves before the contexts run, so they see the new value. Pass(0) runs what is due
        // without any time going by.
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    // Runs until every context has ended (at most `passes` passes).
    static void RunOut(u32 ms = 16, int passes = 200) {
        // The defaults cover 200 * 16 = 3200 ms, far less than the 30000 ms a playback waits for a
        // signal, so a test of that wait passes a longer step. A context that is still alive
        // afterwards is left for the caller to check.
        for (int i = 0; i < passes && EventContextGetCount(); ++i)
            Pass(ms);
    }
    static void Push(u32 id, const void *data, u32 bytes) {
        // Goes straight into the context's own queue, so a pass must have delivered the start
        // event before this is called.
        ASSERT_TRUE(s_context->m_queue.Push(id, bytes, data));
    }
    static void PushChar(char16_t ch) {
        EventChar event = {ch, 0, 0};
        Push(EVENT_CHAR, &event, sizeof(event));
    }
    static void PushKey(u32 key, u32 modifiers = 0) {
        EventKey event = {key, 0, modifiers};
        Push(EVENT_KEY_DOWN, &event, sizeof(event));
    }

    // A live session recorded to `name`: typing, network data, a completion
    // signalled from another thread, five frames, then quit.
    void RecordSession(const char *name, const std::vector<u8> &payload) {
        Fresh();
        std::u16string path = Wide(Path(name));
        EventContextCreate(Start, (u32)payload.size(), payload.data(), path.c_str());
        // Delivers the start event, which sets s_context for everything below.
        Pass(0);
        ASSERT_TRUE(s_context);
        PushChar(u'h');
        PushKey(66);
        Pass(16);
        ASSERT_EQ(EventPost(s_context, 3, 'd', "data", 4), 1u);
        // The thread is joined at once, so the signal is raised before the next pass and its place
        // among the recorded events does not vary.
        std::thread([] { EventSignal(s_context, 5); }).join();
        // The steps of 16, 17 and 15 ms give the ticks different payloads, so a playback that
        // swapped or evened them out would fail the comparison.
        Pass(17);
        PushChar(u'i');
        Pass(15);
        Pass(16);
        Pass(16);
        // Still waiting in the queue when the quit is asked for, so the session also covers an
        // event that no ordinary pass has delivered.
        PushChar(u'!');
        EventContext *context = s_context;
        // EventContextQuit takes no argument and acts on the context whose properties are current,
        // so these are set around the call and cleared afterwards.
        PropContextSet(context->m_property);
        EventContextQuit();
        PropContextSet(nullptr);
        RunOut();
    }

    std::string m_dir;
};

std::vector<u8> LoginRecord(const char16_t *password) {
    // The filler is not zero, so blanking that strayed outside the password field would show in a
    // comparison. The password must fit its field, as the copy below is not bounded.
    std::vector<u8> record(EVENT_LOGIN_RECORD_BYTES, 0x11);
    memset(record.data() + EVENT_LOGIN_PASSWORD_OFFSET, 0, EVENT_LOGIN_PASSWORD_BYTES);
    memcpy(record.data() + EVENT_LOGIN_PASSWORD_OFFSET, password,
           std::char_traits<char16_t>::length(password) * 2);
    return record;
}

// What a playback must reproduce of a live run: every event but the final
// quit, with its payload and source bit.
std::vector<Seen> Replayable(const std::vector<Seen> &seen) {
    std::vector<Seen> out;
    for (const Seen &s : seen) {
        // The replayed bit is set in a playback and not in a live run, so only the source bit is
        // kept for the comparison.
        if (s.id != EVENT_QUIT)
            out.push_back({s.id, s.flags & EVENT_HDR_SOURCE, s.payload});
    }
    return out;
}

// Comparing two std::vector<Seen> with == uses this for their elements, found because it shares
// the namespace of Seen.
bool operator==(const Seen &a, const Seen &b) {
    return a.id == b.id && a.flags == b.flags && a.payload == b.payload;
}

TEST_F(EventRecordTest, ARecordedSessionPlaysBackEventForEventWithTheSignalAwaited) {
    const std::vector<u8> login = LoginRecord(u"pw");
    RecordSession("session.rec", login);
    // A copy, because Playback clears s_seen.
    const std::vector<Seen> live = s_seen;
    ASSERT_EQ(s_renders, 5u);

    ASSERT_TRUE(Playback("session.rec"));
    Pass(0); // the whole file goes to the stream queue
    EXPECT_TRUE(s_seen.empty());
    Pass(16); // the start and the first frame
    Pass(16); // the second frame, then the recorded signal holds the stream
    const size_t held = s_seen.size();
    Pass(16);
    Pass(16);
    // Two more passes delivered nothing: time alone does not release the stream this early.
    EXPECT_EQ(s_seen.size(), held);
    ASSERT_TRUE(s_context);
    // The number must be the recorded one, 5, for the playback to go on.
    std::thread([] { EventSignal(s_context, 5); }).join();
    RunOut();

    ASSERT_FALSE(s_seen.empty());
    EXPECT_EQ(s_seen.back().id, (u32)EVENT_QUIT);
    EXPECT_EQ(s_seen.back().flags, 0u);
    // Stops one short of the end, because the closing quit is the playback's own and carries no
    // flags.
    for (size_t i = 0; i + 1 < s_seen.size(); ++i)
        EXPECT_EQ(s_seen[i].flags & EVENT_HDR_REPLAYED, (u32)EVENT_HDR_REPLAYED) << i;
    std::vector<Seen> played = Replayable(s_seen);
    std::vector<Seen> expected = Replayable(live);
    // The start payload comes back with its password blanked.
    memset(expected[0].payload.data() + sizeof(EventStart) + EVENT_LOGIN_PASSWORD_OFFSET, 0,
           EVENT_LOGIN_PASSWORD_BYTES);
    EXPECT_TRUE(played == expected);
    EXPECT_EQ(s_renders, 5u);
    EXPECT_FALSE(Logged("did not come"));
}

TEST_F(EventRecordTest, SecretsNeverReachTheFileWhichOnlyTheUserMayRead) {
    const std::u16string password = u"hunter2";
    RecordSession("login.rec", LoginRecord(password.c_str()));
    struct stat info;
    ASSERT_EQ(stat(Path("login.rec").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string file = ReadFile(Path("login.rec"));
    // The record holds UTF-16, so the search is for the raw bytes of the password, 7 * 2 = 14 of
    // them.
    const std::string needle(reinterpret_cast<const char *>(password.data()), password.size() * 2);
    EXPECT_EQ(file.find(needle), std::string::npos);
    // Shows that the file has entries; the search above would also succeed on an empty one.
    EXPECT_FALSE(Parse(file).empty());

    // A password box has the focus: what is typed keeps its count only.
    Fresh();
    std::u16string path = Wide(Path("typing.rec"));
    EventContextCreate(Start, 0, nullptr, path.c_str());
    Pass(0);
    PropContextSet(s_context->m_property);
    EventRecordSetSecretInput(true);
    PropContextSet(nullptr);
    PushChar(u'q');
    PushKey(81);                      // Q types a letter: hidden
    PushKey(81, EVENT_MODIFIER_CTRL); // a shortcut: kept
    PushKey(20);                      // Enter: kept
    // The pass comes before the secret input is switched off, so the typed events are delivered
    // while it is still on.
    Pass(16);
    PropContextSet(s_context->m_property);
    EventRecordSetSecretInput(false);
    PropContextSet(nullptr);
    PushChar(u'z');
    Pass(16);
    PropContextSet(s_context->m_property);
    EventContextQuit();
    PropContextSet(nullptr);
    RunOut();

    std::vector<u32> chars, keys;
    for (const Entry &e : Parse(ReadFile(Path("typing.rec")))) {
        if (e.id == EVENT_CHAR)
            chars.push_back(reinterpret_cast<const EventChar *>(e.payload.data())->ch);
        if (e.id == EVENT_KEY_DOWN)
            keys.push_back(reinterpret_cast<const EventKey *>(e.payload.data())->key);
    }
    EXPECT_EQ(chars, (std::vector<u32>{EVENT_RECORD_SECRET_CHAR, u'z'}));
    // Three key entries for three key presses: a hidden key loses its code, not its place.
    EXPECT_EQ(keys, (std::vector<u32>{OS_KEY_UNKNOWN, 81, 20}));

    // Written aside and renamed: nothing else is left in the folder.
    std::vector<std::string> names;
    if (DIR *dir = opendir(m_dir.c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"login.rec", "typing.rec"}));
}

TEST_F(EventRecordTest, AChangedHandlerShowsTheMismatchOncePerDifferingFrame) {
    RecordSession("check.rec", {});
    ASSERT_TRUE(Playback("check.rec"));
    // Set after the recording, so only the playback is spoiled and the file keeps the good checks.
    s_spoiled = {2, 4};
    for (int i = 0; i < 200 && EventContextGetCount(); ++i) {
        Pass(16);
        // The signal is sent after each pass, so the test need not know when the stream is held.
        // The count is checked first so that a context that has ended is not signalled.
        if (s_context && EventContextGetCount())
            EventSignal(s_context, 5);
    }
    std::vector<std::vector<u32>> mismatches;
    for (const Seen &s : s_seen) {
        if (s.id == EVENT_PLAYBACK_MISMATCH) {
            EXPECT_EQ(s.flags, 0u);
            std::vector<u32> words(4);
            memcpy(words.data(), s.payload.data(), 16);
            mismatches.push_back(words);
        }
    }
    // Each event holds the recorded check followed by the played one: {2, 7} against {2, 9}, then
    // {4, 7} against {4, 9}.
    EXPECT_EQ(mismatches, (std::vector<std::vector<u32>>{{2, 7, 2, 9}, {4, 7, 4, 9}}));
}

TEST_F(EventRecordTest, BadFilesEndWithAClearErrorAndPlayWhatCameBefore) {
    const std::string path = Path("bad.rec");
    const std::string named = "playback file '" + path + "'";
    const u32 build = ProductGetBuild();
    const u8 bad42 = 42;
    struct Case {
        const char *name;
        std::string bytes; // empty: no file at all
        bool accepted;
        u32 nets; // network events played
        std::string log;
    } cases[] = {
        {"missing", "", false, 0, "Failed to open " + named},
        {"not a record", "not a record file", false, 0, "Invalid " + named},
        {"short", "rtve", false, 0, "Invalid " + named},
        {"wrong build", RecordBytes(build + 1).Start().m_bytes, false, 0,
         "Incorrect build id for " + named + ": found " + std::to_string(build + 1) + ", expected " +
             std::to_string(build)},
        {"header only", RecordBytes().m_bytes, true, 0, ""},
        {"truncated last entry",
         [] {
             std::string bytes = RecordBytes().Start().Net(1, 2, 2).Frame(16).Net(1, 4, 4).m_bytes;
             // The last entry is 1 + 2 + 12 + 4 = 19 bytes and keeps 16, so its length field
             // promises more than is left.
             bytes.resize(bytes.size() - 3);
             return bytes;
         }(),
         true, 1, "hold no complete entry"},
        {"id 42",
         RecordBytes().Start().Net(1, 2, 2).Frame(16).Add(bad42, "xxxx", 4).Net(1, 0, 0).m_bytes,
         true, 1, "Event log file invalid"},
        {"inner length past its entry",
         RecordBytes().Start().Net(1, 40, 2).Net(1, 2, 2).Frame(16).m_bytes, true, 1,
         "malformed payload"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_log.clear();
        // Removes the previous case's file, which the case without bytes would otherwise open.
        unlink(path.c_str());
        if (!c.bytes.empty())
            WriteFile(path, c.bytes);
        EXPECT_EQ(Playback("bad.rec"), c.accepted);
        if (c.accepted && c.bytes.size() == EVENT_RECORD_HEADER_BYTES) {
            // Nothing to play: the start handler never runs and the second
            // run quits.
            Pass(16);
            EXPECT_EQ(EventContextGetCount(), 1u);
            Pass(16);
            EXPECT_EQ(EventContextGetCount(), 0u);
            EXPECT_TRUE(s_seen.empty());
        }
        RunOut();
        EXPECT_EQ(EventContextGetCount(), 0u);
        u32 nets = 0;
        for (const Seen &s : s_seen)
            nets += s.id == EVENT_NET;
        // Id 42 ends the playback, so the network event behind it does not count. A bad inner
        // length costs only its own entry, since the entry's outer length still tells where the
        // next begins.
        EXPECT_EQ(nets, c.nets);
        if (!c.log.empty()) {
            EXPECT_TRUE(Logged(c.log)) << (s_log.empty() ? "" : s_log[0]);
        }
    }
}

// The clock is set by the file's start and advanced by its ticks: a value
// that would set it wrongly ends the playback there with the file's name,
// and what came before is played.
TEST_F(EventRecordTest, ABadTimeValueEndsThePlaybackWithTheFilesLogLine) {
    const std::string path = Path("time.rec");
    const u32 elapsed = 16, longest = 0xFFFFFFFF;
    EventStart zero = {0, 100000, 0};
    // Lies 20 ms below the top of the 64-bit range. Two ticks of 10 ms land exactly on the top and
    // are accepted; 16 ms and then 0xFFFFFFFF ms go past it.
    EventStart late = {~0ull - 20 * TIME_UNITS_PER_MS, 100000, 0};
    EventStart malformed = {1, 100000, 9}; // claims 9 bytes that do not follow
    struct Case {
        const char *name;
        std::string bytes;
        u32 nets; // network events played
        u32 badAt; // byte of the refused entry; 0: none refused
    } cases[] = {
        // Entries: a start 19 bytes, a network event 17, a frame 19, a tick 5.
        {"start at time 0", RecordBytes().Add(EVENT_START | 0x80, &zero, sizeof(zero)).Net(1, 2, 2).Frame(16).m_bytes,
         0, 8},
        {"second start", RecordBytes().Start().Net(1, 2, 2).Frame(16).Start().Net(1, 2, 2).Frame(16).m_bytes, 1,
         8 + 19 + 17 + 19},
        {"tick before the start", RecordBytes().Net(1, 2, 2).Add(EVENT_TICK | 0x80, &elapsed, 4).Start().m_bytes, 0,
         8 + 17},
        {"tick after a malformed start",
         RecordBytes().Add(EVENT_START | 0x80, &malformed, sizeof(malformed)).Net(1, 2, 2).Frame(16).m_bytes, 0,
         8 + 19 + 17},
        {"ticks past the clock's range",
         RecordBytes().Add(EVENT_START | 0x80, &late, sizeof(late)).Frame(16).Net(1, 2, 2)
             .Add(EVENT_TICK | 0x80, &longest, 4).Frame(16).m_bytes,
         1, 8 + 19 + 19 + 17},
        {"the clock at the top of its range",
         RecordBytes().Add(EVENT_START | 0x80, &late, sizeof(late)).Frame(10).Net(1, 2, 2).Frame(10).m_bytes, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_log.clear();
        WriteFile(path, c.bytes);
        ASSERT_TRUE(Playback("time.rec"));
        RunOut();
        EXPECT_EQ(EventContextGetCount(), 0u);
        u32 nets = 0;
        for (const Seen &s : s_seen)
            nets += s.id == EVENT_NET;
        // Network events are noted only once the start handler has registered Note, so one that
        // precedes the start, or follows a start that was dropped, counts as 0.
        EXPECT_EQ(nets, c.nets);
        const std::string line = "Playback file '" + path + "': the entry at byte " + std::to_string(c.badAt) +
                                 " holds a bad time value";
        EXPECT_EQ(Logged(line), c.badAt != 0) << line;
        // The check above pins the exact byte. This one also catches a refusal at any other byte
        // in the case that expects none.
        EXPECT_EQ(Logged("bad time value"), c.badAt != 0);
    }
}

// Any recorded number, 0 included, is awaited for the whole wait, whatever
// the millisecond clock reads (its upper half, and its wrap, included).
TEST_F(EventRecordTest, ASignalThatNeverComesIsGivenUpWithALogLine) {
    const struct {
        // 0xFFFFC000 is 16384 ms short of the wrap, so the clock wraps in the middle of the 30000
        // ms wait.
        u32 signal;
        u32 clockMs;
    } cases[] = {{9, 100000}, {0, 100000}, {0, 0x90000000}, {7, 0xFFFFC000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " at " + std::to_string(c.clockMs));
        s_log.clear();
        PlatformClockManual(c.clockMs, 5000000000ll);
        WriteFile(Path("signal.rec"), RecordBytes()
                                          .Start()
                                          .Frame(16)
                                          .Add(EVENT_SIGNAL, &c.signal, 4)
                                          .Net(1, 2, 2)
                                          .Frame(16)
                                          .m_bytes);
        ASSERT_TRUE(Playback("signal.rec"));
        // 29 passes make 29000 ms, just under the limit, so neither the log line nor the network
        // event behind the signal may have appeared.
        for (int i = 0; i < 29; ++i)
            Pass(1000);
        for (const Seen &s : s_seen)
            EXPECT_NE(s.id, (u32)EVENT_NET);
        EXPECT_FALSE(Logged("did not come"));
        RunOut(1000);
        EXPECT_EQ(EventContextGetCount(), 0u);
        EXPECT_TRUE(Logged("signal " + std::to_string(c.signal) + " did not come within 30000 ms"));
        u32 nets = 0;
        for (const Seen &s : s_seen)
            nets += s.id == EVENT_NET;
        // Giving up the signal does not end the playback: the event behind it is still played,
        // once.
        EXPECT_EQ(nets, 1u);
    }
}

TEST_F(EventRecordTest, AFullRecordKeepsWhatFitAndAFailedSaveIsLogged) {
    const std::u16string path = Wide(Path("full.rec"));
    EventContextCreate(Start, 0, nullptr, path.c_str());
    Pass(0);
    // Network data past the record's limit: each entry is 65,535 bytes.
    std::vector<u8> data(EVENT_PAYLOAD_MAX_BYTES - sizeof(EventNet), 'x');
    // This posts 84 times. An entry takes 65,538 bytes with its id and length, so at most 79 fit
    // in 5,242,880 and the record must fill up.
    for (u32 i = 0; i * EVENT_PAYLOAD_MAX_BYTES < EVENT_RECORD_LIMIT + 3 * EVENT_PAYLOAD_MAX_BYTES; ++i) {
        ASSERT_EQ(EventPost(s_context, 1, 'd', data.data(), (u32)data.size()), 1u);
        // Running every eighth post drains the queue as it goes; the pass after the loop takes the
        // last four.
        if (i % 8 == 7)
            Pass(16);
    }
    Pass(16);
    EXPECT_TRUE(Logged("reached its limit of 5242880 bytes"));
    PropContextSet(s_context->m_property);
    EventContextQuit();
    PropContextSet(nullptr);
    RunOut();
    bool complete = false;
    const std::string file = ReadFile(Path("full.rec"));
    std::vector<Entry> entries = Parse(file, &complete);
    EXPECT_TRUE(complete);
    // The limit counts entries and not the header. The lower bound below shows that the record
    // stopped within about one entry of the limit, not long before it.
    EXPECT_LE(file.size(), EVENT_RECORD_HEADER_BYTES + EVENT_RECORD_LIMIT);
    EXPECT_GT(file.size(), EVENT_RECORD_LIMIT - EVENT_PAYLOAD_MAX_BYTES);
    ASSERT_FALSE(entries.empty());
    // A full record turns new entries away and keeps the old, so the start is still first.
    EXPECT_EQ(entries[0].id, (u32)EVENT_START);

    // A folder that does not exist: the save fails with a log line.
    s_log.clear();
    Fresh();
    const std::u16string nowhere = Wide(Path("missing/folder.rec"));
    EventContextCreate(Start, 0, nullptr, nowhere.c_str());
    Pass(0);
    PropContextSet(s_context->m_property);
    // The file is written when the context quits, so a bad path shows only after this and the
    // passes that follow.
    EventContextQuit();
    PropContextSet(nullptr);
    RunOut();
    EXPECT_TRUE(Logged("Event record could not be saved to '" + Path("missing/folder.rec") + "'"));
}

TEST(EventRecordWrite, EntriesAndTheirLimits) {
    EventRecord record;
    record.m_limit = 64;
    const u32 word = 0x01020304;
    EXPECT_TRUE(EventRecordWrite(&record, EVENT_TICK, 4, &word, true));
    EventNet net = {1, 2, 0};
    EXPECT_TRUE(EventRecordWrite(&record, EVENT_NET, sizeof(net), &net, false));
    // The tick takes 1 + 4 bytes, the network event 1 + 2 + 12, its length field included.
    EXPECT_EQ(record.m_used, 5u + 15u);
    // A variable payload past the 16-bit length is refused, not wrapped.
    std::vector<u8> huge(EVENT_PAYLOAD_MAX_BYTES + 1);
    // Without a limit, only the 16-bit length can be the reason for the refusal. That refusal must
    // not mark the record full.
    record.m_limit = EVENT_RECORD_NO_LIMIT;
    EXPECT_FALSE(EventRecordWrite(&record, EVENT_NET, (u32)huge.size(), huge.data(), false));
    EXPECT_FALSE(record.m_full);
    // The entry that would pass the limit fills the record for good.
    record.m_limit = record.m_used + 4;
    // 20 bytes are used and the limit is 24, so a tick of 5 would reach 25.
    EXPECT_FALSE(EventRecordWrite(&record, EVENT_TICK, 4, &word, true));
    EXPECT_TRUE(record.m_full);
    // The quit would fit in the 4 bytes left and is refused all the same, because a full record
    // stays full and so has no gaps.
    EXPECT_FALSE(EventRecordWrite(&record, EVENT_QUIT, 0, nullptr, true));
    EXPECT_EQ(record.m_used, 20u);

    // The chunks hold entries only, so a header is put in front to let Parse read them like a
    // file.
    std::string bytes(EVENT_RECORD_HEADER_BYTES, 0);
    for (const EventRecordChunk *c = record.m_chunks.Head(); c; c = record.m_chunks.Next(c))
        bytes.append(reinterpret_cast<const char *>(c->m_data), c->m_used);
    memcpy(bytes.data(), "rtve", 4);
    const u32 build = ProductGetBuild();
    memcpy(bytes.data() + 4, &build, 4);
    std::vector<Entry> entries = Parse(bytes);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, (u32)EVENT_TICK);
    EXPECT_TRUE(entries[0].source);
    // The word 0x01020304 is stored with its lowest byte first.
    EXPECT_EQ(entries[0].payload, std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(entries[1].id, (u32)EVENT_NET);
    EXPECT_FALSE(entries[1].source);
    EXPECT_EQ(entries[1].payload.size(), sizeof(net));
}

} // namespace

} // namespace eventrecord_test
