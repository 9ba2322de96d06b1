// A cinematic script as arbitrary bytes, as the game server's pieces would
// put it together: the reader turns it into records, groups and tokens, then
// playback starts, runs a group the input chooses and advances a few frames
// with the camera computed each. Whatever the bytes, nothing may crash or
// fail an assertion; afterwards every group's run must lie inside the
// records, and the camera must stay a number
// with its field of view in range.
//
// Input: a group (1 byte), then the stream.
#include "fuzz/fuzz_support.h"

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "tools/cinescript/cinescript_asm.h"
#include "vx/cinematic/cli/cineplay.h"

#include <cmath>

namespace {

void Seed(const std::string &dir, const char *name, uint8_t group, const std::string &text) {
    std::string error;
    const fuzz::Bytes script = CineAsmBytes(text, &error);
    FUZZ_CHECK(error.empty());
    fuzz::Bytes out = {group};
    fuzz::PutBytes(&out, script);
    fuzz::WriteSeed(dir, name, out);
}

void WriteSeeds(const std::string &dir) {
    Seed(dir, "camera", 1,
         "group 1\n@0 CameraAngle 500 170 20 0\n@1000 CameraAngle 400 -170 10 1\n@0 FieldOfView 60 8\n"
         "@500 CameraAngleCurrent 0x12\n@200 FieldOfViewStart 1\n");
    Seed(dir, "look_at", 1,
         "PositionDefine 2 100 200 -50\nPositionDefineOnGround 3 10 20\ngroup 1\n@0 LookAtPosition 2 1\n"
         "@300 LookAtPositionRelative 3 9 4\n@600 LookAtCharacter 4 0x10\n@900 LookAtStart 8\n"
         "@1200 LookAtCharacterTracking 5\n@0 CameraAngle 0 0 0 0\n");
    Seed(dir, "timed", 2,
         "header 0\ngroup 2\n@0 Caption \"Hello\" 2\n@100 TitleCard \"A\" \"B\" 900\n@100 FadeOut 200\n"
         "@150 FadeOutColor 100 12\n@200 SoundTypeVolume 9 250 10\n@250 PostProcessTint 50 50 20\n"
         "@300 CameraEffect 3 500\n@400 CharacterSay 1 u\"raw\"\n@500 Repeat 2\n@0 Hold 700\n");
    Seed(dir, "groups", 0, "group 2\nHold 1\ngroup 0\n@10 Repeat 1\nHold 2\ngroup 2\nFadeIn 100\n");
    Seed(dir, "cut", 0, "Caption \"Cut off\" 1\nunterminated\n");
    Seed(dir, "statement_95", 0, "Hold 1\nraw 95 1 2 3\n");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const u32 group = reader.Byte();
    const fuzz::Bytes stream = reader.Rest();

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1), 0);
    CinematicScript *script = CinePlayCreate(stream.data(), (u32)stream.size(), true);
    for (const CineGroup &range : script->groups)
        FUZZ_CHECK(range.first + range.count <= script->statements.Count());
    CinePlayStart(script);
    CinePlayRunGroup(script, group);
    CinePlayRunGroup(script, 1);
    for (int frame = 0; frame < 6; ++frame) {
        CinePlayAdvance(script, 0.25f * (float)frame);
        MathVec3 eye, lookAt;
        float fov;
        u32 flags = 0;
        CinePlayCamera(script, &eye, &lookAt, &fov, &flags);
        // Coordinates of a position token may be any 32-bit integer, which
        // floats hold; the camera stays a number.
        FUZZ_CHECK(!std::isnan(eye.x) && !std::isnan(eye.y) && !std::isnan(eye.z));
        FUZZ_CHECK(fov >= 0.5235988f && fov <= 2.3561945f);
    }
    CinePlayFinish(script);
    CinePlayRestoreSound(script);
    CinePlayDestroy(script);

    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
