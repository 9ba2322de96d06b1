// The file-server protocol parser on arbitrary server bytes.
//
// Input: a flags byte (bit 0 the connection is the chosen server, bit 1 the
// light window mode), a cut position (u16), then the bytes a server sent.
// File ids below 16 count as asked for.
//
// Properties: the parser never reads past its chunk and reports no more
// consumed bytes than it got; a file is handed over with exactly its
// announced compressed size, never above its output size or the format's
// limit; the events (files, server information, cancels, sends) and the
// verdict are the same whether the bytes arrive whole or cut in two at the
// given position, with unconsumed bytes presented again as the socket layer
// does.
#include <cstdint>
#include <string>

#include "base/os/win32/exe/exeheap.h"
#include "fuzz/fuzz_support.h"
#include "vx/download/dlproto.h"

namespace {

struct Run {
    FileProtoConn conn;
    FileProtoFile file;
    FileProtoSink sink{};
    std::string events;
};

void Event(void *p, const std::string &text) {
    ((Run *)p)->events += text + ";";
}

void Setup(Run *run, uint32_t flags) {
    run->sink.param = run;
    run->sink.chosen = flags & 1;
    run->sink.mode = (flags >> 1) & 1;
    run->sink.onInfo = [](void *p, const FileProtoInfo *info) -> u32 {
        Event(p, "info " + std::to_string(info->programFileId) + " " + std::to_string(info->depFileId));
        return 1;
    };
    run->sink.onHeader = [](void *, u32 fileId) -> u32 { return fileId < 16; };
    run->sink.onFile = [](void *p, u32 fileId, u32 crc, u32 output, u32 compressed, u8 *data) -> u32 {
        FUZZ_CHECK(data && compressed <= output && output <= FILEMSG_FILE_MAX_BYTES);
        FUZZ_CHECK(MemSize(data) >= compressed);
        uint32_t sum = 0;
        for (u32 i = 0; i < compressed; ++i)
            sum = sum * 31 + data[i];
        MEM_FREE(data);
        Event(p, "file " + std::to_string(fileId) + " " + std::to_string(compressed) + " " + std::to_string(sum));
        return 1;
    };
    run->sink.onCancel = [](void *p, u32 fileId) { Event(p, "cancel " + std::to_string(fileId)); };
    run->sink.outstanding = [](void *) { return false; };
    run->sink.send = [](void *p, const void *data, u32 bytes) {
        FUZZ_CHECK(bytes >= 4);
        Event(p, "send " + std::to_string(((const u8 *)data)[1]));
    };
    FileProtoInit(&run->conn, 0);
}

// Feeds the pieces in order, keeping unconsumed bytes; returns the verdict.
bool Feed(Run *run, const fuzz::Bytes &bytes, size_t cut) {
    fuzz::Bytes pending;
    const size_t ends[2] = {cut, bytes.size()};
    size_t at = 0;
    for (size_t end : ends) {
        pending.insert(pending.end(), bytes.begin() + at, bytes.begin() + end);
        at = end;
        // Copied into a block of its own so reads past it are caught.
        fuzz::Bytes chunk(pending);
        u32 consumed = 0;
        const u32 ok = FileProtoReceive(&run->conn, &run->file, &run->sink, chunk.data(),
                                        (u32)chunk.size(), 0, &consumed);
        if (!ok)
            return false;
        FUZZ_CHECK(consumed <= chunk.size());
        FUZZ_CHECK(!run->file.fileId || run->file.received <= run->file.compressedBytes);
        pending.erase(pending.begin(), pending.begin() + consumed);
    }
    return true;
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
    auto seed = [&](const char *name, uint8_t flags, uint16_t cut, const fuzz::Bytes &stream) {
        fuzz::Bytes out = {flags};
        fuzz::PutNumber(&out, cut, 2);
        fuzz::PutBytes(&out, stream);
        fuzz::WriteSeed(dir, name, out);
    };
    fuzz::Bytes info;
    msg(&info, 0xF1, 2, words({0, 100001, 381153, 0, 0, 0, 0}));
    seed("server_info", 0, 10, info);

    fuzz::Bytes small = info;
    msg(&small, 0xF2, 5, words({9, 4, 4, 0x6C56F77A}));
    msg(&small, 0xF2, 6, words({0}));
    msg(&small, 0xF2, 15, words({9}));
    msg(&small, 0xF2, 9, {});
    seed("small_file", 1, 45, small);

    fuzz::Bytes large;
    msg(&large, 0xF1, 5, words({3, 3000, 3000, 0}));
    msg(&large, 0xF1, 6, fuzz::SeedNoise(1500, 1));
    msg(&large, 0xF2, 6, fuzz::SeedNoise(1500, 2));
    seed("large_messages", 3, 1000, large);

    fuzz::Bytes bad;
    msg(&bad, 0xF1, 1, words({0}));
    msg(&bad, 0xF3, 5, words({9, 0x3F00001, 4, 0}));
    seed("sequence_jump", 1, 2, bad);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t flags = reader.Byte();
    const uint32_t cutAsked = reader.Number(2);
    const fuzz::Bytes bytes = reader.Rest();
    const size_t cut = bytes.empty() ? 0 : cutAsked % (bytes.size() + 1);

    Run whole, split;
    Setup(&whole, flags);
    Setup(&split, flags);
    const bool wholeOk = Feed(&whole, bytes, bytes.size());
    const bool splitOk = Feed(&split, bytes, cut);
    FUZZ_CHECK(wholeOk == splitOk);
    FUZZ_CHECK(whole.events == split.events);
    for (Run *run : {&whole, &split}) {
        FileProtoFree(&run->conn);
        FileProtoFileClear(&run->file);
    }
    return 0;
}
