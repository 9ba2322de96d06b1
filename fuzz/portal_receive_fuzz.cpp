// The portal library's reader of its service connection: the receive
// buffer that collects the service's bytes, read after read, and hands out
// one whole frame at a time.
//
// Input: the number of read sizes (at most 8) and the sizes (u16 each; 0
// reads one byte), then the bytes the service sent before it closed.
//
// Properties: the frames handed out, and whether the bytes are garbled,
// are those of the stream cut into frames one after the other, whatever the
// sizes of the reads; each frame lies within what was received and within
// the largest payload, and every reply parser takes it without reading past
// it.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/control/portal_control.h"
#include "platform/portal/portal_wire.h"

namespace {

struct Seen {
    std::vector<fuzz::Bytes> frames;
    bool garbled = false;
};

// As the library's requests read each reply.
void Parse(const PortalWireFrame &frame) {
    uint8_t challenge[16];
    PortalWireStatus status;
    PortalWireAccounts accounts;
    PortalWireToken token;
    PortalWireParseChallenge(frame, challenge);
    PortalWireParseStatus(frame, &status);
    PortalWireParseToken(frame, &token);
    if (PortalWireParseAccounts(frame, &accounts))
        FUZZ_CHECK(accounts.count <= 8);
}

void OnFrame(void *param, const PortalWireFrame &frame) {
    FUZZ_CHECK(frame.bytes <= PORTAL_WIRE_MAX_PAYLOAD);
    // A copy of exactly the frame, so that a parser's read past it is seen.
    fuzz::Bytes copy(frame.payload - PORTAL_WIRE_HEADER, frame.payload + frame.bytes);
    PortalWireFrame own = {frame.type, frame.bytes, copy.data() + PORTAL_WIRE_HEADER};
    Parse(own);
    ((Seen *)param)->frames.push_back(copy);
}

// The stream cut into frames one after the other, up to an incomplete end.
Seen Cut(const fuzz::Bytes &stream) {
    Seen seen;
    size_t at = 0;
    for (;;) {
        PortalWireFrame frame;
        int32_t took = PortalWireRead(stream.data() + at, stream.size() - at, &frame);
        if (took < 0)
            seen.garbled = true;
        if (took <= 0)
            return seen;
        seen.frames.emplace_back(stream.begin() + at, stream.begin() + at + took);
        at += (size_t)took;
    }
}

fuzz::Bytes Frame(uint16_t type, const fuzz::Bytes &payload) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, type, 2);
    fuzz::PutNumber(&out, (uint32_t)payload.size(), 2);
    fuzz::PutBytes(&out, payload);
    return out;
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, std::initializer_list<uint16_t> reads, const fuzz::Bytes &stream) {
        fuzz::Bytes out = {(uint8_t)reads.size()};
        for (uint16_t size : reads)
            fuzz::PutNumber(&out, size, 2);
        fuzz::PutBytes(&out, stream);
        fuzz::WriteSeed(dir, name, out);
    };
    fuzz::Bytes login = Frame(PORTAL_WIRE_CHALLENGE, fuzz::SeedNoise(16, 1));
    fuzz::Bytes status(PORTAL_WIRE_STATUS_BYTES, 0);
    fuzz::PutBytes(&login, Frame(PORTAL_WIRE_STATUS, status));
    seed("challenge_then_status_bytewise", {1}, login);
    seed("challenge_then_status_whole", {}, login);

    fuzz::Bytes list = {0, 0, 2, 0};
    for (const char *name : {"account1", "account2"}) {
        fuzz::Bytes field(PORTAL_WIRE_NAME_BYTES, 0);
        for (size_t i = 0; name[i]; ++i)
            field[2 * i] = (uint8_t)name[i];
        fuzz::PutBytes(&list, field);
    }
    fuzz::Bytes accounts = Frame(PORTAL_WIRE_ACCOUNTS, list);
    fuzz::Bytes tokenPayload(8, 0);
    fuzz::PutBytes(&tokenPayload, fuzz::SeedNoise(16, 2));
    fuzz::PutBytes(&accounts, Frame(PORTAL_WIRE_TOKEN_REPLY, tokenPayload));
    seed("accounts_then_token_uneven", {3, 100, 7}, accounts);

    // The largest frame fills the buffer to the last byte.
    fuzz::Bytes largest = Frame(PORTAL_WIRE_ACCOUNTS, fuzz::SeedNoise(PORTAL_WIRE_MAX_PAYLOAD, 3));
    fuzz::PutBytes(&largest, Frame(PORTAL_WIRE_STATUS, status));
    seed("largest_frame", {1000, 32}, largest);

    fuzz::Bytes cut = Frame(PORTAL_WIRE_STATUS, status);
    cut.resize(cut.size() - 3);
    seed("closed_mid_frame", {2}, cut);
    seed("oversized", {4}, {0, 0x81, 0xFF, 0xFF, 1, 2, 3});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    std::vector<uint32_t> reads(reader.Byte() % 9);
    for (uint32_t &read : reads)
        read = reader.Number(2);
    const fuzz::Bytes stream = reader.Rest();
    const Seen expected = Cut(stream);
    Seen seen;
    seen.garbled = PortalControlReadStream(stream.data(), stream.size(), reads.data(), reads.size(), OnFrame, &seen);
    FUZZ_CHECK(seen.garbled == expected.garbled);
    FUZZ_CHECK(seen.frames == expected.frames);
    return 0;
}
