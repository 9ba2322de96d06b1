// The chat log: the ring of the last 512 lines and what is never stored,
// whispers from the network client (held back until the log is ready, the
// sound once per quiet sender on the stepped clock, the line on the whisper
// channel), and chat dumps: the file's name from the folder's numbers, its
// text with CR LF and no terminator, private to its owner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/os/win32/install/ininstall.h"
#include "base/rtl/file.h"
#include "engine/sound/soundplay.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/chat_posts.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/scoped_env.h"
#include "vx/chat/chatfilter.h"
#include "vx/chat/chatlog.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"

namespace chatlog_test {

// Feeds the log lines directly, whispers and social notices as network events, and dumps as files
// under a temporary documents folder, then checks what was kept, posted, played or written. Posted
// events are handled when Pass runs, so checks on them come after it. ChatPosts collects the chat
// lines and s_sounds the plays, and both start afresh for each test. Client paths are UTF-16 with
// backslashes; Narrow makes host paths of them by keeping one byte per unit, which holds for ASCII
// only.
std::string Narrow(const std::u16string &text) {
    std::string out;
    for (char16_t c : text)
        out += c == u'\\' ? '/' : (char)c;
    return out;
}

class ChatLogTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        ParamReset();
        PrefTestReset();
        // Parsed before PrefInitialize so that the argument is in place when the preferences
        // start.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        // Whispers pass through the chat filter, so word lists read by an earlier test must not
        // linger.
        ChatFilterTestReset();
        s_sounds.clear();
        SoundTestObservePlays(HearSound);
        m_chat.Start();
        ChatLogInit();
    }
    void TearDown() override {
        ChatLogClear();
        m_chat.Stop();
        SoundTestObservePlays(nullptr);
        ChatFilterTestReset();
        PrefTestReset();
        ParamReset();
        FrameFixture::TearDown();
    }

    // Builds the event's record: 4 zero bytes, the sender in a field of CHAT_SENDER_NAME_CHARS
    // units, then the text with its terminator. The zero fill supplies both terminators, so the
    // sender must be shorter than its field. For "hello" the text part takes 12 bytes.
    void Whisper(const std::u16string &sender, const std::u16string &text) {
        std::vector<u8> record(4 + CHAT_SENDER_NAME_CHARS * 2 + (text.size() + 1) * 2, 0);
        memcpy(record.data() + 4, sender.data(), sender.size() * 2);
        memcpy(record.data() + 4 + CHAT_SENDER_NAME_CHARS * 2, text.data(), text.size() * 2);
        EventPost(m_context, 0, 45, record.data(), (u32)record.size());
        // A step of 0 delivers the event without moving the clock, so quiet times come only from
        // the tests' own Pass calls.
        Pass(0);
    }
    static std::string DumpFolder() {
        char16_t userData[PATH_MAX_CHARS];
        InInstallGetUserDataPath(userData, PATH_MAX_CHARS);
        return Narrow(userData) + "/ChatDumps";
    }
    // Gives the file name without its folder, or an empty string when ChatDumpMakePath finds no
    // name.
    static std::string NextDumpName() {
        char16_t path[PATH_MAX_CHARS];
        if (!ChatDumpMakePath(path, PATH_MAX_CHARS))
            return "";
        return Narrow(PathGetFileName(path));
    }

    static void HearSound(const char16_t *fileName, const SoundInfo &info) {
        s_sounds.push_back({fileName, info.m_flags});
    }
    struct Heard {
        std::u16string file;
        u32 flags;
    };
    // Static because the sound observer is a plain function without an object.
    static inline std::vector<Heard> s_sounds;
    file_test::TempDir m_docs;
    // Declared after m_docs because it is initialised from it. Both exist before SetUp runs, so
    // the client sees the temporary folder from its first path lookup.
    ScopedEnv m_env{"XDG_DOCUMENTS_DIR", m_docs.host};
    ChatPosts m_chat;
};

TEST_F(ChatLogTest, TheRingKeepsTheLast512LinesAndNeverChannel7) {
    ChatLogAdd(u"private", CHAT_CHANNEL_UNLOGGED);
    // One line more than the ring holds, each with its own character: n = 0 gives 0x100 and n =
    // 512 gives 0x300. The oldest survivor is n = 1, hence character 0x101 and channel 1 below.
    for (u32 n = 0; n < CHAT_LOG_SIZE + 1; ++n)
        ChatLogAdd(std::u16string(1, (char16_t)(0x100 + n)).c_str(), n % 3);
    u32 index = 0, channel = 99;
    u64 time = 1;
    const char16_t *first = ChatLogGetEntry(&index, &channel, &time);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 0x101) << "the 513th line replaced the first";
    EXPECT_EQ(channel, 1u);
    EXPECT_NE(time, 0u);
    u32 lines = 1;
    // Each call moves the index on to the next line, oldest first. Past the newest line the call
    // returns null and sets the channel to COMM_TYPES and the time to 0, which the checks after
    // the loop rely on.
    while (const char16_t *text = ChatLogGetEntry(&index, &channel, &time)) {
        EXPECT_NE(channel, CHAT_CHANNEL_UNLOGGED);
        EXPECT_EQ(text[0], 0x101 + lines);
        ++lines;
    }
    EXPECT_EQ(lines, CHAT_LOG_SIZE);
    EXPECT_EQ(channel, COMM_TYPES);
    EXPECT_EQ(time, 0u);

    // A channel no chat line has (the server's number) is not kept.
    ChatLogAdd(u"stray", COMM_TYPES);
    // COMM_TYPES is the first number out of range and 200 lies beyond it; storing either would
    // displace the newest line checked next.
    ChatLogAdd(u"stray", 200);
    // The index counts from the oldest line, so in a full ring 511 is the newest: character 0x300
    // on channel 512 % 3 = 2.
    index = CHAT_LOG_SIZE - 1;
    const char16_t *newest = ChatLogGetEntry(&index, &channel, &time);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest[0], 0x100 + CHAT_LOG_SIZE) << "the newest line is still the last good one";
    EXPECT_EQ(channel, CHAT_LOG_SIZE % 3);

    // Without a log nothing is stored and nothing is found.
    ChatLogClear();
    ChatLogAdd(u"lost", 0);
    index = 0;
    channel = 5;
    EXPECT_EQ(ChatLogGetEntry(&index, &channel, &time), nullptr);
    EXPECT_EQ(channel, 5u) << "nothing written without a log";
    // Makes the log again, so TearDown finds one as after SetUp.
    ChatLogInit();
}

TEST_F(ChatLogTest, WhispersWaitForTheViewAndSoundOncePerQuietSender) {
    Whisper(u"Ann", u"hello");
    Whisper(u"Bo", u"hi");
    EXPECT_EQ(ChatPosts::Count(), 0u) << "held back until the log is ready";
    EXPECT_TRUE(s_sounds.empty());
    // Posts the held whispers at once and in order of arrival, with no Pass needed. Both sound
    // although no time lies between them, because the quiet time is kept per sender.
    ChatLogSetReady();
    ASSERT_EQ(ChatPosts::Count(), 2u);
    EXPECT_EQ(ChatPosts::Posts()[0].channel, CHAT_CHANNEL_WHISPER);
    EXPECT_EQ(ChatPosts::Posts()[0].text, TextEncodeIdParams(CHAT_TEXT_WHISPER, TEXT_PARAM_STR1, u"Ann",
                                                             TEXT_PARAM_STR1 + 1, u"hello", 0));
    EXPECT_EQ(ChatPosts::Posts()[1].text,
              TextEncodeIdParams(CHAT_TEXT_WHISPER, TEXT_PARAM_STR1, u"Bo", TEXT_PARAM_STR1 + 1, u"hi", 0));
    char16_t sound[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(CHAT_WHISPER_SOUND_FILE, sound);
    ASSERT_EQ(s_sounds.size(), 2u);
    EXPECT_EQ(s_sounds[0].file, sound);
    // Masked, so that other flags may be set as well.
    EXPECT_EQ(s_sounds[0].flags & CHAT_WHISPER_SOUND_FLAGS, CHAT_WHISPER_SOUND_FLAGS);

    // Ann again within the quiet time: no sound; after it: the sound again.
    Pass(CHAT_WHISPER_QUIET_MS - 1);
    Whisper(u"Ann", u"still there?");
    EXPECT_EQ(s_sounds.size(), 2u);
    EXPECT_EQ(ChatPosts::Count(), 3u);
    // Her last sound is now two steps back, 2 * CHAT_WHISPER_QUIET_MS - 2, but her last whisper
    // only CHAT_WHISPER_QUIET_MS - 1. The silent whisper in between restarted the count.
    Pass(CHAT_WHISPER_QUIET_MS - 1);
    Whisper(u"Ann", u"quiet, not gone");
    EXPECT_EQ(s_sounds.size(), 2u) << "quiet is counted from her last whisper";
    // Exactly the quiet time is enough for the sound to return; one millisecond less, as above, is
    // not.
    Pass(CHAT_WHISPER_QUIET_MS);
    Whisper(u"Ann", u"back");
    EXPECT_EQ(s_sounds.size(), 3u);

    // Not ready again (the view went): held until it is back.
    ChatLogClearReady();
    Whisper(u"Cy", u"later");
    // Two held whispers and three more from Ann make five; the one from Cy becomes the sixth only
    // when the log is ready again.
    EXPECT_EQ(ChatPosts::Count(), 5u);
    ChatLogSetReady();
    EXPECT_EQ(ChatPosts::Count(), 6u);
}

// The authentication server's social events become information lines; a
// message added to the account's list names its sender only when the
// network client holds it; short records post nothing.
TEST_F(ChatLogTest, SocialEventsBecomeInformationLines) {
    // A message the network client holds: its decoded record (every integer a
    // u32, strings at their full size).
    const u8 heldKey[16] = {0x48, 1, 2, 3};
    // Differs from heldKey from its second byte on, so a match on the first byte alone would
    // wrongly name the sender.
    const u8 otherKey[16] = {0x48, 9};
    std::vector<u8> message;
    auto u32le = [&message](u32 v) { message.insert(message.end(), (u8 *)&v, (u8 *)&v + 4); };
    // Pads the string with zeros to its full field and copies at most chars - 1 units, so a
    // terminator always remains.
    auto text = [&message](const std::u16string &t, size_t chars) {
        std::vector<char16_t> units(chars, 0);
        t.copy(units.data(), chars - 1);
        message.insert(message.end(), (u8 *)units.data(), (u8 *)(units.data() + chars));
    };
    // The order of these fields is the record's layout: three integers put the key at byte 12, and
    // the three strings follow it at full size.
    u32le(GC_AUTH_SRV_MESSAGE);
    u32le(7);
    u32le(0);
    message.insert(message.end(), heldKey, heldKey + 16);
    text(u"Letter Writer", 20);
    text(u"", 20);
    text(u"see you", GC_MESSAGE_TEXT_CHARS);
    // Has to come before the events, since kind 48 carries only the key and the sender's name is
    // looked up in the held message.
    ASSERT_EQ(GcOnAuthReply(message.data()), 1u);

    auto words = [](std::initializer_list<u32> values) {
        std::vector<u8> bytes;
        for (u32 v : values)
            bytes.insert(bytes.end(), (const u8 *)&v, (const u8 *)&v + 4);
        return bytes;
    };
    // A zero integer and 40 zero bytes put the name at byte 44. It follows as UTF-16LE with a
    // two-byte terminator, so "Pal" makes a record of 52 bytes.
    std::vector<u8> contact = words({0});
    contact.resize(4 + 40, 0);
    for (char16_t c : std::u16string(u"Pal"))
        contact.insert(contact.end(), {(u8)c, (u8)(c >> 8)});
    contact.insert(contact.end(), {0, 0});

    // Kind 47 posts only for a value other than 0, as 0 and 1 show. Kind 48 needs all 16 key
    // bytes: the held key cut to 15 posts nothing. Kind 50 posts its number, and 30 brings a
    // second line where 29 does not. The empty and four-byte records are the short ones for kinds
    // 50 and 49.
    struct Case {
        u32 kind;
        std::vector<u8> data;
        std::vector<ChatPosts::Post> posts;
    } cases[] = {
        {47, words({0}), {}},
        {47, words({1}), {{CHAT_CHANNEL_NOTICE, TextEncodeId(1925)}}},
        {48, std::vector<u8>(otherKey, otherKey + 16), {}},
        {48, std::vector<u8>(heldKey, heldKey + 16),
         {{CHAT_CHANNEL_INFO, TextEncodeIdParams(1891, TEXT_PARAM_STR1, u"Letter Writer", 0)}}},
        {48, std::vector<u8>(heldKey, heldKey + 15), {}},
        {49, contact, {{CHAT_CHANNEL_INFO, TextEncodeIdParams(1890, TEXT_PARAM_STR1, u"Pal", 0)}}},
        {49, words({0}), {}},
        {50, words({29}), {{CHAT_CHANNEL_INFO, TextEncodeIdParams(1892, TEXT_PARAM_NUM1, 29, 0)}}},
        {50, words({30}),
         {{CHAT_CHANNEL_INFO, TextEncodeIdParams(1892, TEXT_PARAM_NUM1, 30, 0)},
          {CHAT_CHANNEL_INFO, TextEncodeId(1926)}}},
        {50, {}, {}},
    };
    for (const Case &c : cases) {
        // Restarting the collector drops the previous case's posts, so each count starts from 0.
        m_chat.Stop();
        m_chat.Start();
        EventPost(m_context, 0, c.kind, c.data.data(), (u32)c.data.size());
        Pass(0);
        ASSERT_EQ(ChatPosts::Count(), c.posts.size()) << "kind " << c.kind << ", " << c.data.size() << " bytes";
        for (size_t i = 0; i < c.posts.size(); ++i) {
            EXPECT_EQ(ChatPosts::Posts()[i].channel, c.posts[i].channel) << "kind " << c.kind;
            EXPECT_EQ(ChatPosts::Posts()[i].text, c.posts[i].text) << "kind " << c.kind;
        }
    }
    // The message taken by GcOnAuthReply stays in the network client's list, which outlives the
    // fixture, so it is freed here.
    GcFreeMessageList();
}

TEST_F(ChatLogTest, ASuppressedWhisperIsDroppedAndASenderNeverShownCensored) {
    const std::string folder = [] {
        char16_t userData[PATH_MAX_CHARS];
        InInstallGetUserDataPath(userData, PATH_MAX_CHARS);
        return Narrow(userData);
    }();
    std::filesystem::create_directories(folder);
    // The leading U+FEFF is the byte-order mark. The units are written as they lie in memory,
    // which gives UTF-16LE on a little-endian host.
    const std::u16string lines = u"\xFEFF[ChatFilter]\r\nspam=Suppress\r\ndarn=Censor\r\n";
    std::ofstream(folder + "/ChatFilter.ini", std::ios::binary)
        .write(reinterpret_cast<const char *>(lines.data()), (std::streamsize)(lines.size() * 2));
    // Ready first, so a count of 0 below means the whisper was dropped and not merely held back.
    ChatLogSetReady();
    Whisper(u"Seller", u"buy spam");
    EXPECT_EQ(ChatPosts::Count(), 0u);
    EXPECT_TRUE(s_sounds.empty());
    // The censor entry has no whole-word option and matches inside words, so a filtered sender
    // would read "----ell". Only the text becomes "----".
    Whisper(u"Darnell", u"darn");
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().text, TextEncodeIdParams(CHAT_TEXT_WHISPER, TEXT_PARAM_STR1, u"Darnell",
                                                         TEXT_PARAM_STR1 + 1, u"----", 0));
}

TEST_F(ChatLogTest, DumpNamesFollowTheHighestNumberThenTheLowestFree) {
    // With 001 and 005 present the next is 006, and the gap at 002 is left. Once 999 is taken the
    // search turns to the lowest free number, here 002. The digits of "vx12a.txt" count as 12,
    // giving 013, while "vx1000.txt" and "notes.txt" do not change the result.
    struct Case {
        std::vector<std::string> present;
        std::string next;
    } cases[] = {
        {{}, "vx001.txt"},
        {{"vx001.txt", "vx005.txt"}, "vx006.txt"},
        {{"vx999.txt", "vx001.txt"}, "vx002.txt"},
        {{"vx12a.txt"}, "vx013.txt"},
        {{"vx001.txt", "notes.txt", "vx1000.txt"}, "vx002.txt"},
    };
    for (const Case &c : cases) {
        std::filesystem::remove_all(DumpFolder());
        std::filesystem::create_directories(DumpFolder());
        for (const std::string &name : c.present)
            std::ofstream(DumpFolder() + "/" + name) << "x";
        EXPECT_EQ(NextDumpName(), c.next) << c.present.size();
    }

    // Every number taken: no name, text 37651 with the folder on channel 10.
    std::filesystem::remove_all(DumpFolder());
    std::filesystem::create_directories(DumpFolder());
    // Numbers start at 1, so the last one taken is CHAT_DUMP_NUMBERS - 1 and neither the
    // highest-number rule nor the search for a gap finds a name.
    for (u32 n = 1; n < CHAT_DUMP_NUMBERS; ++n) {
        char name[16];
        std::snprintf(name, sizeof(name), "/vx%03u.txt", n);
        std::ofstream(DumpFolder() + name) << "x";
    }
    EXPECT_EQ(NextDumpName(), "");
    // A count of exactly one also shows that the successful names above posted nothing.
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, CHAT_CHANNEL_INFO);
    const std::u16string text = ChatPosts::Last().text;
    // Only the folder's last part is compared, because the rest of the path is temporary and
    // changes from run to run.
    EXPECT_NE(text.find(u"ChatDumps"), std::u16string::npos);
}

TEST_F(ChatLogTest, ADumpIsPrivateTextWithCrLfAndNoTerminator) {
    ChatDumpWrite(nullptr, u"Ann: hello\nBo: hi\n");
    // With no dumps in the folder the first name is vx001.txt.
    const std::string path = DumpFolder() + "/vx001.txt";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::string expected;
    // Each ASCII character becomes its byte and a zero byte, UTF-16LE. The 20 characters make 40
    // bytes, and comparing the whole file also rules out a byte-order mark.
    for (char c : std::string("Ann: hello\r\nBo: hi\r\n")) {
        expected += c;
        expected += '\0';
    }
    EXPECT_EQ(bytes, expected);
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(ChatPosts::Last().channel, CHAT_CHANNEL_INFO);
}

} // namespace chatlog_test
