// The cinematic client's messages from the server as arbitrary byte
// streams: the message layer decodes them by the cinematic rows of the game
// channel, in runs cut by a pattern, and after each run the game camera
// takes a frame of a started cinematic. Whatever the bytes, nothing may
// crash or fail an assertion; the collected script data stays within its
// limit, a running cinematic is always one the client holds, and a reset
// leaves nothing behind.
//
// Input: a cut pattern (1 byte), then the plaintext stream, enciphered here
// so that the fuzzer shapes the messages.
#include "fuzz/fuzz_game_channel.h"
#include "fuzz/fuzz_support.h"

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "net/msg/msgconn.h"
#include "tools/cinescript/cinescript_asm.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/net/cli/gcgame.h"

#include <cmath>
#include <cstring>

namespace {

const u8 KEY[20] = {1, 6, 1, 8, 0, 3, 3, 9, 8, 8, 7, 4, 9, 8, 9, 4, 8, 4, 8, 2};

struct Msg {
    fuzz::Bytes bytes;
    Msg &N(u32 value, unsigned size) {
        fuzz::PutNumber(&bytes, value, size);
        return *this;
    }
    Msg &Data(const fuzz::Bytes &data) {
        fuzz::PutBytes(&bytes, data);
        return *this;
    }
};

// The messages of a whole cinematic: the script in pieces, a binding, the
// start, group 1, skip votes and the end.
fuzz::Bytes Cinematic(u8 pattern, const std::string &text, bool finish) {
    std::string error;
    const fuzz::Bytes script = CineAsmBytes(text, &error);
    FUZZ_CHECK(error.empty());
    fuzz::Bytes out = {pattern};
    for (size_t at = 0; at < script.size(); at += 1024) {
        const size_t n = script.size() - at < 1024 ? script.size() - at : 1024;
        fuzz::PutBytes(&out, Msg().N(262, 2).N((u32)n, 2).Data(fuzz::Bytes(script.begin() + at, script.begin() + at + n)).bytes);
    }
    fuzz::PutBytes(&out, Msg().N(262, 2).N(0, 2).bytes);
    fuzz::PutBytes(&out, Msg().N(260, 2).N(4, 4).N(9, 2).N(3, 2).N('A', 2).N('d', 2).N('a', 2).bytes);
    fuzz::PutBytes(&out, Msg().N(261, 2).bytes);
    fuzz::PutBytes(&out, Msg().N(258, 2).N(1, 1).bytes);
    fuzz::PutBytes(&out, Msg().N(257, 2).N(1, 1).N(3, 1).bytes);
    fuzz::PutBytes(&out, Msg().N(finish ? 256 : 263, 2).bytes);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "whole", Cinematic(0x13, "group 1\n@0 CameraAngle 400 90 20 0\n@100 Caption \"Hi\" 1\n"
                                                  "@50 LookAtCharacter 4 8\n@80 CharacterSay 4 \"Line\"\n", false));
    fuzz::WriteSeed(dir, "finish", Cinematic(0x25, "group 1\n@500 Hold 1\n@0 SoundTypeVolume 2 150 0\n", true));
    fuzz::Bytes empty = {0x31};
    fuzz::PutBytes(&empty, Msg().N(259, 2).N(1, 1).bytes);
    fuzz::PutBytes(&empty, Msg().N(257, 2).N(2, 1).N(2, 1).bytes);
    fuzz::PutBytes(&empty, Msg().N(263, 2).bytes);
    fuzz::WriteSeed(dir, "begin_empty", empty);
    fuzz::Bytes orphans = {0x47};
    for (u32 id : {258u, 263u, 261u, 256u})
        fuzz::PutBytes(&orphans, Msg().N(id, 2).N(1, id == 258 ? 1 : 0).bytes);
    fuzz::WriteSeed(dir, "without_script", orphans);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    GcGameRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const u32 pattern = reader.Byte() | 1;
    const fuzz::Bytes cipher = fuzz::GameEncipher(KEY, sizeof(KEY), reader.Rest());

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1), 0);
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, nullptr, nullptr);
    FUZZ_CHECK(conn);
    fuzz::GameReceiveInRuns(conn, cipher, pattern, [] {
        const CinematicCliContext *cine = CinematicCliGetContext();
        FUZZ_CHECK(cine->scriptData.Count() <= CINE_SCRIPT_DATA_MAX);
        if (cine->script && (cine->script->flags & 0x8)) {
            MathVec3 eye, lookAt;
            float fov;
            u32 flags;
            CinematicCliUpdate(0.2f, &eye, &lookAt, &fov, &flags);
            FUZZ_CHECK(!std::isnan(eye.x) && !std::isnan(eye.y) && !std::isnan(eye.z));
            FUZZ_CHECK((flags & 1) == !CinematicCliIsRunning());
        }
    });
    MsgConnDestroy(conn, false, 0);
    CinematicCliReset();
    FUZZ_CHECK(!CinematicCliIsRunning() && !CinematicCliGetContext()->scriptData.Count());

    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
