// The file-server protocol parser and sends, against a recording sink: the
// worked bytes of a transfer, sequences and the window, size limits, the
// checks at a file header and the acknowledgement rule.
#include "base/rtl/crc.h"
#include "base/os/win32/exe/exeheap.h"
#include "vx/download/dlproto.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

void Put32(Bytes *out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((u8)(v >> (8 * i)));
}

// A message: its four-byte header, then `body`. Sized whole before the body is
// copied in: gcc 12's optimiser misreads a ranged insert at the end of a short
// vector as writing past it.
Bytes Msg(u8 seq, u8 type, const Bytes &body) {
    Bytes out(4 + body.size());
    out[0] = seq;
    out[1] = type;
    out[2] = (u8)(body.size() + 4);
    out[3] = (u8)((body.size() + 4) >> 8);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

Bytes Words(std::initializer_list<u32> words) {
    Bytes out;
    for (u32 w : words)
        Put32(&out, w);
    return out;
}

std::string Hex(const Bytes &b) {
    std::string out;
    char two[4];
    for (u8 c : b) {
        snprintf(two, sizeof(two), "%02X ", c);
        out += two;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

struct Recorder {
    FileProtoSink sink{};
    std::vector<Bytes> sent;
    std::vector<FileProtoInfo> infos;
    std::vector<std::pair<u32, Bytes>> files;
    std::vector<u32> cancels;
    std::vector<u32> wanted; // file ids the client waits for
    bool outstanding = false;
    u32 headerAsks = 0;

    Recorder() {
        sink.param = this;
        sink.chosen = true;
        sink.onInfo = [](void *p, const FileProtoInfo *info) -> u32 {
            ((Recorder *)p)->infos.push_back(*info);
            return 1;
        };
        sink.onHeader = [](void *p, u32 fileId) -> u32 {
            auto *r = (Recorder *)p;
            ++r->headerAsks;
            for (u32 id : r->wanted)
                if (id == fileId)
                    return 1;
            return 0;
        };
        sink.onFile = [](void *p, u32 fileId, u32, u32, u32 compressed, u8 *data) -> u32 {
            auto *r = (Recorder *)p;
            r->files.push_back({fileId, Bytes(data, data + compressed)});
            MEM_FREE(data);
            return 1;
        };
        sink.onCancel = [](void *p, u32 fileId) { ((Recorder *)p)->cancels.push_back(fileId); };
        sink.outstanding = [](void *p) { return ((Recorder *)p)->outstanding; };
        sink.send = [](void *p, const void *data, u32 bytes) {
            ((Recorder *)p)->sent.push_back(Bytes((const u8 *)data, (const u8 *)data + bytes));
        };
    }
};

class FileProtoTest : public ::testing::Test {
protected:
    void SetUp() override { FileProtoInit(&m_conn, 0); }
    void TearDown() override {
        FileProtoFree(&m_conn);
        FileProtoFileClear(&m_file);
    }
    // Feeds bytes as one chunk; returns the parser's result, checking that a
    // good chunk of whole messages is consumed entirely.
    u32 Feed(const Bytes &bytes, u32 now = 0) {
        u32 consumed = 0;
        u32 ok = FileProtoReceive(&m_conn, &m_file, &m_rec.sink, bytes.data(), (u32)bytes.size(), now, &consumed);
        if (ok) {
            EXPECT_EQ(consumed, bytes.size());
        }
        return ok;
    }

    FileProtoConn m_conn;
    FileProtoFile m_file;
    Recorder m_rec;
};

TEST_F(FileProtoTest, WorkedTransferOfTheEmptyDependencyTable) {
    u8 prefix[FILEMSG_PREFIX_BYTES];
    FileProtoPrefix(prefix);
    EXPECT_EQ(Hex(Bytes(prefix, prefix + sizeof(prefix))),
              "01 00 00 00 00 F1 00 10 00 01 00 00 00 00 00 00 00 00 00 00 00");

    ASSERT_TRUE(Feed(Msg(0xF1, 2, Words({0, 100001, 381153, 0, 0, 0, 0}))));
    ASSERT_EQ(m_rec.infos.size(), 1u);
    EXPECT_EQ(m_rec.infos[0].depFileId, 100001u);
    EXPECT_EQ(m_rec.infos[0].programFileId, 381153u);

    const u32 pair[2] = {100001, 0};
    FileProtoSendRequest(&m_conn, &m_rec.sink, pair, 1, 0);
    ASSERT_EQ(m_rec.sent.size(), 1u);
    EXPECT_EQ(Hex(m_rec.sent[0]), "F2 03 0C 00 A1 86 01 00 00 00 00 00");

    const u8 content[8] = {0, 0, 0, 0, 0xA1, 0x86, 0x01, 0x00};
    EXPECT_EQ(CrcCompute(0, content, 8), 0x6C56F77Au);
    m_rec.wanted = {100001};
    ASSERT_TRUE(Feed(Msg(0xF2, 5, Words({100001, 4, 4, 0x6C56F77A}))));
    ASSERT_TRUE(Feed(Msg(0xF2, 6, Words({0}))));
    ASSERT_EQ(m_rec.files.size(), 1u);
    EXPECT_EQ(m_rec.files[0].first, 100001u);
    EXPECT_EQ(Hex(m_rec.sent.back()), "F2 07 08 00 04 00 00 00");

    // The override replaces the program file id when non-zero.
    ASSERT_TRUE(Feed(Msg(0xF2, 2, Words({7, 100001, 381153, 0, 0, 0, 381154}))));
    EXPECT_EQ(m_rec.infos[1].programFileId, 381154u);
    EXPECT_EQ(m_rec.infos[1].thirdValue, 7u);
}

TEST_F(FileProtoTest, SequenceMayStayOrStepByOne) {
    const Bytes nop = Words({0});
    EXPECT_TRUE(Feed(Msg(0xF1, 1, nop)));
    EXPECT_TRUE(Feed(Msg(0xF2, 1, nop)));
    EXPECT_FALSE(Feed(Msg(0xF4, 1, nop)));

    FileProtoInit(&m_conn, 0);
    m_conn.recvSeq = 0xFF;
    EXPECT_TRUE(Feed(Msg(0x00, 1, nop)));
    EXPECT_EQ(m_conn.recvSeq, 0x00);

    // A request steps the send sequence only when no round trip is open.
    FileProtoInit(&m_conn, 0);
    const u32 pair[2] = {5, 0};
    FileProtoSendRequest(&m_conn, &m_rec.sink, pair, 1, 0);
    FileProtoSendRequest(&m_conn, &m_rec.sink, pair, 1, 0);
    EXPECT_EQ(m_rec.sent[0][0], 0xF2);
    EXPECT_EQ(m_rec.sent[1][0], 0xF2);
}

TEST_F(FileProtoTest, WindowFollowsRoundTripTimes) {
    struct Case {
        u32 mode;
        u32 start;
        std::vector<u32> rtts;
        u32 window;
        std::vector<u32> announced;
    } cases[] = {
        {0, 16384, {10000, 1, 5, 10000}, 32768, {32768}},
        {0, 32768, {1, 1, 1, 1}, 32768, {}},                  // at the top
        {0, 16384, {1, 1, 1, 15000, 1, 1, 1}, 16384, {}},     // reset between target and twice it
        {0, 16384, {20000, 20000, 20000, 20000}, 8192, {8192}},
        {1, 512, {1000, 1000, 1000, 1000}, 512, {}},          // at the bottom
        {1, 512, {500, 1, 1, 1, 1, 1, 1, 1}, 2048, {1024, 2048}},
        {0, 16384, {20000, 20000, 20000, 1, 20000}, 16384, {}}, // a fast one resets the slow count
    };
    for (const Case &c : cases) {
        FileProtoInit(&m_conn, 0);
        m_rec.sent.clear();
        m_rec.sink.mode = c.mode;
        m_conn.window[c.mode] = c.start;
        u32 now = 0;
        for (u32 rtt : c.rtts) {
            FileProtoStartRoundTrip(&m_conn, now);
            now += rtt;
            ASSERT_TRUE(Feed(Msg(m_conn.sendSeq, 1, Words({0})), now));
        }
        EXPECT_EQ(m_conn.window[c.mode], c.window) << c.rtts.size();
        std::vector<u32> announced;
        for (const Bytes &msg : m_rec.sent) {
            ASSERT_EQ(msg[1], FILEMSG_WINDOW);
            announced.push_back(msg[8] | msg[9] << 8 | msg[10] << 16);
        }
        EXPECT_EQ(announced, c.announced);
    }
}

TEST_F(FileProtoTest, MalformedMessagesAreProtocolErrors) {
    struct Case {
        const char *what;
        Bytes bytes;
        bool chosen;
    } cases[] = {
        {"size 3", {0xF1, 1, 3, 0}, true},
        {"size 32773", {0xF1, 1, 0x05, 0x80}, true},
        {"unknown type", Msg(0xF1, 4, Words({0})), true},
        {"type 16", Msg(0xF1, 16, Words({0})), true},
        {"short info", Msg(0xF1, 2, Words({0, 1, 2, 3, 4, 5})), true},
        {"short nop", Msg(0xF1, 1, {}), true},
        {"short cancel", Msg(0xF1, 15, {}), true},
        {"header not chosen", Msg(0xF1, 5, Words({9, 4, 4, 0})), false},
        {"data not chosen", Msg(0xF1, 6, {1}), false},
        {"keep-alive answer not chosen", Msg(0xF1, 9, {}), false},
        {"cancel not chosen", Msg(0xF1, 15, Words({9})), false},
        {"data without header", Msg(0xF1, 6, {1}), true},
        {"output 0", Msg(0xF1, 5, Words({9, 0, 1, 0})), true},
        {"compressed 0", Msg(0xF1, 5, Words({9, 4, 0, 0})), true},
        {"output above the limit", Msg(0xF1, 5, Words({9, FILEMSG_FILE_MAX_BYTES + 1, 4, 0})), true},
        {"compressed above output", Msg(0xF1, 5, Words({9, 4, 5, 0})), true},
        {"file not asked for", Msg(0xF1, 5, Words({8, 4, 4, 0})), true},
    };
    for (const Case &c : cases) {
        FileProtoInit(&m_conn, 0);
        FileProtoFileClear(&m_file);
        m_rec.wanted = {9};
        m_rec.sink.chosen = c.chosen;
        EXPECT_FALSE(Feed(c.bytes)) << c.what;
        EXPECT_EQ(m_file.data, nullptr) << c.what;
    }
    // The largest legal announcement is accepted and allocates nothing yet.
    m_rec.sink.chosen = true;
    FileProtoInit(&m_conn, 0);
    FileProtoFileClear(&m_file);
    EXPECT_TRUE(Feed(Msg(0xF1, 5, Words({9, FILEMSG_FILE_MAX_BYTES, FILEMSG_FILE_MAX_BYTES, 0}))));
    EXPECT_EQ(m_file.data, nullptr);
    // A second header while a file is in progress, and a data overrun.
    EXPECT_FALSE(Feed(Msg(0xF1, 5, Words({9, 4, 4, 0}))));
    EXPECT_EQ(m_file.fileId, 0u);
    ASSERT_TRUE(Feed(Msg(0xF1, 5, Words({9, 4, 4, 0}))));
    EXPECT_FALSE(Feed(Msg(0xF1, 6, {1, 2, 3, 4, 5})));
}

TEST_F(FileProtoTest, LargeMessagesAndSplitChunksGiveTheSameFile) {
    // One file of 40000 bytes in data messages of 1460, 1461 and 32768
    // payload bytes and a remainder, fed whole and cut at many positions.
    Bytes content(40000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (u8)(i * 7 + i / 251);
    Bytes stream = Msg(0xF1, 5, Words({9, 40000, 40000, 0x1234}));
    const u32 sizes[] = {1456, 1457, 32768, 40000 - 1456 - 1457 - 32768};
    u32 at = 0;
    for (u32 size : sizes) {
        stream.insert(stream.end(), {0xF1, 6, (u8)(size + 4), (u8)((size + 4) >> 8)});
        stream.insert(stream.end(), content.begin() + at, content.begin() + at + size);
        at += size;
    }
    for (u32 cut : {0u, 1u, 3u, 19u, 20u, 22u, 1481u, 1500u, 2942u, 2944u, 20000u, 35700u}) {
        FileProtoInit(&m_conn, 0);
        m_rec.files.clear();
        m_rec.wanted = {9};
        Bytes pending;
        for (size_t pos = 0; pos < stream.size();) {
            size_t take = pos == 0 && cut ? cut : 2920; // the socket layer's buffer
            take = std::min(take, stream.size() - pos);
            pending.insert(pending.end(), stream.begin() + pos, stream.begin() + pos + take);
            pos += take;
            u32 consumed = 0;
            ASSERT_TRUE(FileProtoReceive(&m_conn, &m_file, &m_rec.sink, pending.data(), (u32)pending.size(), 0, &consumed));
            pending.erase(pending.begin(), pending.begin() + consumed);
        }
        EXPECT_TRUE(pending.empty());
        ASSERT_EQ(m_rec.files.size(), 1u) << cut;
        EXPECT_TRUE(m_rec.files[0].second == content) << cut;
    }
}

TEST_F(FileProtoTest, AcknowledgementPerWindowAndAtTheEnd) {
    m_rec.wanted = {9, 10};
    m_rec.sink.mode = 1; // window 512
    const u32 pairs[4] = {9, 0, 10, 0};
    FileProtoSendRequest(&m_conn, &m_rec.sink, pairs, 2, 0);
    m_rec.sent.clear();
    // File 9 (300 bytes) completes while file 10 is outstanding: no ack yet.
    m_rec.outstanding = true;
    ASSERT_TRUE(Feed(Msg(0xF2, 5, Words({9, 300, 300, 0}))));
    ASSERT_TRUE(Feed(Msg(0xF2, 6, Bytes(300, 1))));
    EXPECT_TRUE(m_rec.sent.empty());
    // File 10: 300 bytes bring the count to the window: ack with a round
    // trip (the send sequence steps).
    ASSERT_TRUE(Feed(Msg(0xF2, 5, Words({10, 600, 600, 0}))));
    ASSERT_TRUE(Feed(Msg(0xF2, 6, Bytes(300, 2))));
    ASSERT_EQ(m_rec.sent.size(), 1u);
    EXPECT_EQ(Hex(m_rec.sent[0]), "F3 07 08 00 58 02 00 00");
    // ...and the pending bytes go before the next request in the same write.
    ASSERT_TRUE(Feed(Msg(0xF2, 6, Bytes(100, 3))));
    FileProtoSendRequest(&m_conn, &m_rec.sink, pairs, 1, 0);
    EXPECT_EQ(Hex(m_rec.sent[1]), "F3 07 08 00 64 00 00 00 F3 03 0C 00 09 00 00 00 00 00 00 00");
    // The last bytes of the last file: ack at once, no round trip.
    m_rec.outstanding = false;
    ASSERT_TRUE(Feed(Msg(0xF2, 6, Bytes(200, 4))));
    EXPECT_EQ(Hex(m_rec.sent[2]), "F3 07 08 00 C8 00 00 00");
    EXPECT_EQ(m_rec.files.size(), 2u);
    // A cancel answer and keep-alive answer from the chosen server.
    ASSERT_TRUE(Feed(Msg(0xF2, 15, Words({9}))));
    ASSERT_TRUE(Feed(Msg(0xF2, 9, {})));
    EXPECT_EQ(m_rec.cancels, std::vector<u32>{9});
}

} // namespace
