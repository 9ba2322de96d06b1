// The portal library's reader of its service's replies: arbitrary bytes cut
// into frames and handed to every reply parser.
//
// Input: a cut pattern (1 byte), then the stream. Properties: a frame never
// reaches past the bytes it was read from nor past the largest payload;
// reading the stream in runs (as the library's receive buffer fills) yields
// the same frames as reading it whole; parsed account lists hold at most 8
// names, each terminated inside its field.
#include "fuzz/fuzz_support.h"
#include "platform/portal/portal_wire.h"

#include <cstring>

namespace {

struct Seen {
    std::vector<fuzz::Bytes> frames;
    bool garbled = false;
};

void Parse(const PortalWireFrame &frame) {
    uint8_t challenge[16];
    PortalWireStatus status;
    PortalWireAccounts accounts;
    PortalWireToken token;
    PortalWireParseChallenge(frame, challenge);
    PortalWireParseStatus(frame, &status);
    PortalWireParseToken(frame, &token);
    if (PortalWireParseAccounts(frame, &accounts)) {
        FUZZ_CHECK(accounts.count <= 8);
        for (uint32_t i = 0; i < accounts.count; ++i) {
            bool terminated = false;
            for (uint32_t k = 0; k < 64 && !terminated; ++k)
                terminated = accounts.names[i][k] == 0;
            FUZZ_CHECK(terminated);
        }
    }
}

// Reads the stream in runs of lengths from `pattern` (0: whole), keeping
// unread bytes as the library's buffer does.
Seen Read(const fuzz::Bytes &stream, uint32_t pattern) {
    Seen seen;
    fuzz::Bytes buffer;
    size_t at = 0;
    uint32_t step = 0;
    while (at < stream.size()) {
        size_t run = pattern ? 1 + ((pattern >> (step++ % 8)) & 7) * 9 : stream.size();
        if (run > stream.size() - at)
            run = stream.size() - at;
        buffer.insert(buffer.end(), stream.begin() + (ptrdiff_t)at, stream.begin() + (ptrdiff_t)(at + run));
        at += run;
        for (;;) {
            // A copy of exactly the bytes held, so that reads past them are seen.
            fuzz::Bytes held(buffer);
            PortalWireFrame frame;
            int32_t took = PortalWireRead(held.data(), held.size(), &frame);
            if (took < 0) {
                seen.garbled = true;
                return seen;
            }
            if (took == 0)
                break;
            FUZZ_CHECK((size_t)took <= held.size());
            FUZZ_CHECK(frame.bytes <= PORTAL_WIRE_MAX_PAYLOAD);
            FUZZ_CHECK(frame.payload + frame.bytes == held.data() + took);
            Parse(frame);
            seen.frames.emplace_back(held.begin(), held.begin() + took);
            buffer.erase(buffer.begin(), buffer.begin() + took);
        }
    }
    return seen;
}

fuzz::Bytes Frame(uint16_t type, const fuzz::Bytes &payload) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, type, 2);
    fuzz::PutNumber(&out, (uint32_t)payload.size(), 2);
    fuzz::PutBytes(&out, payload);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes challenge = {0x21};
    fuzz::PutBytes(&challenge, Frame(PORTAL_WIRE_CHALLENGE, fuzz::SeedNoise(16, 1)));
    fuzz::WriteSeed(dir, "challenge", challenge);
    fuzz::Bytes status = {0x43};
    fuzz::Bytes statusPayload(PORTAL_WIRE_STATUS_BYTES, 0);
    statusPayload[0] = 4;
    statusPayload[2] = 30;
    fuzz::PutBytes(&status, Frame(PORTAL_WIRE_STATUS, statusPayload));
    fuzz::WriteSeed(dir, "status_suspended", status);
    fuzz::Bytes accounts = {0x17};
    fuzz::Bytes list = {0, 0, 2, 0};
    for (const char *name : {"account1", "account2"}) {
        fuzz::Bytes field(PORTAL_WIRE_NAME_BYTES, 0);
        for (size_t i = 0; name[i]; ++i)
            field[2 * i] = (uint8_t)name[i];
        fuzz::PutBytes(&list, field);
    }
    fuzz::PutBytes(&accounts, Frame(PORTAL_WIRE_ACCOUNTS, list));
    fuzz::WriteSeed(dir, "accounts_two", accounts);
    fuzz::Bytes token = {0x55};
    fuzz::Bytes tokenPayload(8, 0);
    fuzz::PutBytes(&tokenPayload, fuzz::SeedNoise(16, 2));
    fuzz::PutBytes(&token, Frame(PORTAL_WIRE_TOKEN_REPLY, tokenPayload));
    fuzz::PutBytes(&token, Frame(PORTAL_WIRE_STATUS, fuzz::Bytes(PORTAL_WIRE_STATUS_BYTES, 0)));
    fuzz::WriteSeed(dir, "token_then_status", token);
    fuzz::WriteSeed(dir, "oversized", {0, 0x81, 0, 0xFF, 0xFF, 1, 2, 3});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    uint32_t pattern = reader.Byte() | 1;
    fuzz::Bytes stream = reader.Rest();
    Seen whole = Read(stream, 0);
    Seen pieces = Read(stream, pattern);
    FUZZ_CHECK(whole.garbled == pieces.garbled);
    FUZZ_CHECK(whole.frames == pieces.frames);
    return 0;
}
