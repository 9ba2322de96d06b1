// The socket layer's receive buffer, which stands in front of every
// protocol, with the file client's glue behind it: what a file server sends
// is read into the buffer in reads of arbitrary sizes and handed, with what
// was left unconsumed, to the file-server code as its connection's
// procedure does.
//
// Input: a flags byte (bit 0 the server is the chosen one, bit 1 the light
// window mode), the number of files asked of it (ids 1 to n, at most 16),
// the number of read sizes (at most 8) and the sizes (u16 each; 0 reads one
// byte), then the bytes the server sent.
//
// Properties: each presentation is the next unconsumed bytes of the stream,
// never more than the buffer holds; nothing is presented after a refusal
// or the end of the connection, which is reported once; the file protocol
// always consumes enough that the buffer never fills (the connection ends
// only when refused or closed by the server); and the verdict, the bytes
// consumed, what the server record learnt and the file under way are the
// same whatever the sizes of the reads.
#include <cstdint>
#include <cstring>

#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfind.h"
#include "vx/download/dlproto.h"

namespace {

constexpr uint32_t NOW_MS = 100000;

struct Run {
    const fuzz::Bytes *stream = nullptr;
    FileCliServer server{};
    uint64_t consumed = 0; // bytes of the stream the procedure used
    bool refused = false;
    uint32_t disconnects = 0;
    // At the end: what the server record learnt, the file under way, and
    // whether the server is still the chosen one.
    uint32_t flags = 0;
    uint32_t received = 0, compressed = 0;
    bool chosenAtEnd = false;
};

// The file-server connection's procedure for data, as the file client's own
// hands it on, with the socket layer's promises checked.
u32 Procedure(ExeSocket *, u32 code, void *record, unsigned_ptr *userWord) {
    Run *run = (Run *)*userWord;
    if (code == SOCKET_NOTIFY_DISCONNECTED) {
        ++run->disconnects;
        return 0;
    }
    FUZZ_CHECK(code == SOCKET_NOTIFY_DATA);
    FUZZ_CHECK(!run->refused && !run->disconnects);
    ExeSocketDataRecord *data = (ExeSocketDataRecord *)record;
    FUZZ_CHECK(data->consumed == 0 && data->bytes && data->bytes <= SOCKET_RECV_BUFFER_BYTES);
    FUZZ_CHECK(run->consumed + data->bytes <= run->stream->size());
    FUZZ_CHECK(!memcmp(data->data, run->stream->data() + run->consumed, data->bytes));
    const u32 keep = FileSrvReceive(&run->server, data->data, data->bytes, &data->consumed);
    FUZZ_CHECK(data->consumed <= data->bytes);
    run->consumed += data->consumed;
    run->refused = !keep;
    return keep;
}

// Reads the stream in reads of the sizes (cycled; none: as large as fit).
void Feed(Run *run, uint32_t flags, uint32_t asked, const std::vector<uint32_t> &sizes) {
    ExeSockAddr address = {};
    FUZZ_CHECK(ExeAddrParse(&address, u"127.0.0.2", FILESRV_PORT));
    run->server.address = address;
    run->server.name = 1;
    run->server.lastAttempt = NOW_MS - 20;
    FileProtoInit(&run->server.proto, NOW_MS);
    ExeSocket *socket = SocketTestCreate(Procedure, (unsigned_ptr)run);
    run->server.socket = socket;
    FileSrvSetMode(flags >> 1 & 1);
    if (flags & 1) {
        FileSrvTestChoose(&run->server);
        u32 pairs[2 * FILECLI_BATCH_FILES] = {};
        for (u32 i = 0; i < asked; ++i)
            pairs[2 * i] = i + 1;
        if (asked)
            FileSrvSendRequest(pairs, asked);
    }
    const fuzz::Bytes &stream = *run->stream;
    size_t at = 0;
    for (size_t read = 0; at < stream.size() && !SocketTestIsDisconnected(socket); ++read) {
        size_t size = sizes.empty() ? stream.size() - at : sizes[read % sizes.size()];
        if (!size)
            size = 1;
        if (size > stream.size() - at)
            size = stream.size() - at;
        const fuzz::Bytes piece(stream.begin() + at, stream.begin() + at + size);
        const u32 taken = SocketTestReceive(socket, piece.data(), (u32)piece.size());
        // The buffer never fills with this protocol: a read always has room.
        FUZZ_CHECK(taken);
        at += taken;
    }
    if (!SocketTestIsDisconnected(socket))
        SocketTestReceive(socket, nullptr, 0); // the server closes
    FUZZ_CHECK(run->disconnects == 1);
    FUZZ_CHECK(run->refused || at == stream.size());
    run->flags = run->server.flags;
    FileSrvGetFileProgress(&run->received, &run->compressed);
    run->chosenAtEnd = FileSrvGetState() == FILECLI_STATE_CONNECTED;
    FileSrvDrop(&run->server);
    FileProtoFree(&run->server.proto);
    SocketTestDestroy(socket);
}

void WriteSeeds(const std::string &dir) {
    auto msg = [](fuzz::Bytes *out, uint8_t seq, uint8_t type, const fuzz::Bytes &body) {
        fuzz::PutNumber(out, seq, 1);
        fuzz::PutNumber(out, type, 1);
        fuzz::PutNumber(out, (uint32_t)body.size() + 4, 2);
        fuzz::PutBytes(out, body);
    };
    auto words = [](std::initializer_list<uint32_t> list) {
        fuzz::Bytes out;
        for (uint32_t w : list)
            fuzz::PutNumber(&out, w, 4);
        return out;
    };
    auto seed = [&](const char *name, uint8_t flags, uint8_t asked, std::initializer_list<uint16_t> sizes,
                    const fuzz::Bytes &stream) {
        fuzz::Bytes out = {flags, asked, (uint8_t)sizes.size()};
        for (uint16_t size : sizes)
            fuzz::PutNumber(&out, size, 2);
        fuzz::PutBytes(&out, stream);
        fuzz::WriteSeed(dir, name, out);
    };
    fuzz::Bytes info;
    msg(&info, 0xF1, 2, words({0, 100001, 381153, 0, 0, 0, 0}));
    seed("info_in_small_reads", 0, 0, {1, 3, 7}, info);

    fuzz::Bytes small = info;
    msg(&small, 0xF2, 5, words({1, 4, 4, 0x6C56F77A}));
    msg(&small, 0xF2, 6, words({0}));
    msg(&small, 0xF2, 15, words({1}));
    msg(&small, 0xF2, 9, {});
    seed("small_file_asked", 1, 1, {5, 2920}, small);

    fuzz::Bytes large;
    msg(&large, 0xF1, 5, words({2, 6000, 6000, 0}));
    msg(&large, 0xF1, 6, fuzz::SeedNoise(3000, 1));
    msg(&large, 0xF2, 6, fuzz::SeedNoise(3000, 2));
    seed("large_messages_whole_reads", 3, 2, {}, large);
    seed("large_messages_odd_reads", 1, 2, {1459, 1, 2920, 700}, large);

    fuzz::Bytes unasked;
    msg(&unasked, 0xF1, 5, words({9, 4, 4, 0}));
    msg(&unasked, 0xF1, 6, words({0}));
    seed("file_not_asked", 1, 1, {2}, unasked);

    fuzz::Bytes bad = info;
    msg(&bad, 0xF3, 5, words({1, 0x3F00001, 4, 0}));
    msg(&bad, 0xF3, 6, fuzz::SeedNoise(2000, 3));
    seed("sequence_jump_then_more", 1, 1, {2920}, bad);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    PlatformClockManual(NOW_MS, 5000000000ll);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t flags = reader.Byte();
    const uint32_t asked = reader.Byte() % (FILECLI_BATCH_FILES + 1);
    std::vector<uint32_t> sizes(reader.Byte() % 9);
    for (uint32_t &read : sizes)
        read = reader.Number(2);
    const fuzz::Bytes stream = reader.Rest();

    Run whole, pieces;
    whole.stream = pieces.stream = &stream;
    Feed(&whole, flags, asked, {});
    Feed(&pieces, flags, asked, sizes);
    FUZZ_CHECK(whole.refused == pieces.refused);
    FUZZ_CHECK(whole.consumed == pieces.consumed);
    FUZZ_CHECK(whole.flags == pieces.flags);
    FUZZ_CHECK(whole.server.programFileId == pieces.server.programFileId);
    FUZZ_CHECK(whole.server.depFileId == pieces.server.depFileId);
    FUZZ_CHECK(whole.received == pieces.received && whole.compressed == pieces.compressed);
    FUZZ_CHECK(whole.chosenAtEnd == pieces.chosenAtEnd);
    return 0;
}
