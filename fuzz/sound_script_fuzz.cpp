// The sound script reader and interpreter on arbitrary script files: the
// code is made from any chunk container, and a context of it runs several
// times, as the script queue would run it.
//
// Input: the bytes of a script file. The sound system is stopped, so a play
// makes a handle without a sound and no file is opened. Properties: nothing
// crashes or asserts (a fade command with a bad type or level is ignored, an
// operand cut off by the end of the code stops the script); a run returns
// within the command limit; releasing the code and context releases every
// handle they made.
#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/sound/sndscript.h"
#include "fuzz/fuzz_support.h"
#include "tools/sndscript/sndscript_asm.h"

namespace {

void WriteSeeds(const std::string &dir) {
    const struct {
        const char *name;
        const char *text;
    } seeds[] = {
        {"wait", "push 500\nwait\nend"},
        {"plays", "name \"a.mp3\"\nname \"b.mp3\"\npush 1\npush 0\nrandom\npush 50\npan\npush 0\nloop\nplay\n"
                  "push 200\nwait\nwait_children\nend"},
        {"loop", "top:\npush 77\nget_value\npush 1\nadd\npush 77\nset_value\njump top"},
        {"envelopes", "push 0\npush -600\nvolume_key\npush 1000\npush 0\nvolume_key\npush 50\npush 150\n"
                      "pitch_key\npush 2\nmode_3d\npush 3\ncategory\npush 0\nplay\nend"},
        {"context", "push_context_a\npush 3\ntest_context_b\nadd\npush 9\nset_local_value\npush 9\n"
                    "get_local_value\npush 1\npush 2\npush 3\nrandom_except\npush 1000\npush 50\npush 7\n"
                    "fade_type\npush 500\npush 20\nfade_reverb\npush 4\nenvironment\npush 0\npush 0\npush 0\n"
                    "push 0\nplay_music\nmusic_playing\nstop_music\npush 300\nfade_music\nend"},
        {"cut", "push 1\nbyte 2 1"},
    };
    for (const auto &seed : seeds) {
        std::string error;
        fuzz::WriteSeed(dir, seed.name, SsAssembleFile(seed.text, &error));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // As the sound cache opens them: only files of the script type.
    if (RiffGetType((u32)size, data) != SND_SCRIPT_RIFF_TYPE)
        return 0;
    const u32 handles = HandleGetAllocCount();
    HRiff riff = RiffOpen(0, (u32)size, data);
    if (!riff)
        return 0;
    HSndScriptCode code = SndScriptCodeCreate(u"scripts/fuzz.scr", riff);
    HandleRelease(riff);
    HSndScriptContext context = SndScriptContextCreate(code, MathVec3{1, 2, 3}, 5.0f, SND_FLAG_LEVEL);
    for (u32 run = 0; run < 4; ++run) {
        const u32 ms = SndScriptRun(context);
        FUZZ_CHECK(ms <= 300000);
        if (ms == 0)
            break;
    }
    HandleRelease(context);
    HandleRelease(code);
    SoundFreeValues();
    FUZZ_CHECK(HandleGetAllocCount() == handles);
    return 0;
}
