// The sound system's two configuration files over arbitrary text: the same
// file is read as the category file and as the reverb file.
//
// Input: the whole file. Every category it makes keeps its values in their
// ranges (a sound type 0..4, a 3-D mode 0..2, sound counts 0..256), its
// limits can be recomputed under any load and a sound of it gets an
// attenuation in -10000..0; the reverb file's environments all come out.
#include <fstream>
#include <string>

#include "base/os/win32/ospath.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"
#include "fuzz/fuzz_support.h"

namespace {

// Set once at start-up and then shared by all inputs; the counter below gives each input its own
// file name in this folder.
std::string s_dir;
unsigned s_fileNumber;

// Widens the host path one char at a time, which keeps the name intact only for ASCII paths; a
// path that can't be converted stops the run.
std::u16string ProgramPath(const std::string &host) {
    char16_t full[PATH_MAX_CHARS];
    std::u16string wide(host.begin(), host.end());
    FUZZ_CHECK(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
    return full;
}

fuzz::Bytes Text(const std::string &text) {
    return fuzz::Bytes(text.begin(), text.end());
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "categories",
                    Text("; categories\r\n[default]\r\nMinSounds = 8\r\nMaxSounds = 24\r\nEffects = -1000\r\n"
                         "[music]\r\nVolume = -300\r\nMaxSounds = 2\r\nSoundType = 3\r\n3DMode = 2\r\n"
                         "[ui]\r\nSolo = 1\r\n[debug]\r\nMute = 1\r\n[footstep]\r\nMaxSounds = 4\r\n"));
    // Values just past or far outside the accepted ranges: a 3DMode of 3 where 2 is the highest,
    // counts of 99999999 and -1 where 0 to 256 is allowed.
    fuzz::WriteSeed(dir, "categories_out_of_range",
                    Text("[odd]\r\nVolume = -2147483648\r\nEffects = 0x7fffffff\r\nMinSounds = 99999999\r\n"
                         "MaxSounds = -1\r\nSoundType = 16\r\n3DMode = 3\r\n[Music]\r\n[usic]\r\nSolo = 1\r\n"));
    // 1e39 is beyond the largest float (about 3.4e38), so ReverbPan gets an overflowing number as
    // well as nan and an infinity.
    fuzz::WriteSeed(dir, "reverb",
                    Text("[room]\r\nRoomEffect = -1000\r\nDecayTime = 0.4\r\nReflectionsPan = 0.1, 0.2, 0.3\r\n"
                         "ReverbPan = 1e39, nan, -inf\r\n[cave]\r\nDecayTime = 2.91\r\nAirAbsorptionHF = -5\r\n"));
    // Starts with the little-endian byte order mark, then puts each unit's low byte first: U+65E5
    // goes out as E5 65.
    fuzz::WriteSeed(dir, "utf16", [] {
        fuzz::Bytes out = {0xFF, 0xFE};
        for (char16_t ch : std::u16string(u"[\u00e9t\u00e9]\r\nMaxSounds=3\r\n[\u65e5\u672c\u8a9e\u6587\u5b57\u5217]\r\n"))
            out.push_back((uint8_t)ch), out.push_back((uint8_t)(ch >> 8));
        return out;
    }());
    fuzz::WriteSeed(dir, "empty", {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    // An unset or empty TMPDIR falls through to /tmp.
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    s_dir = fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxsnd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string host = s_dir + "/s" + std::to_string(s_fileNumber++) + ".ini";
    {
        // The inner scope closes the stream, so the whole file is flushed before the loaders open
        // it by path.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write((const char *)data, (std::streamsize)size);
    }
    const std::u16string path = ProgramPath(host);

    SoundLoadCategories(path.c_str());
    for (u32 i = 0; i < 30; ++i)
        SoundUpdate();
    SoundUpdateCategoryLimits();
    SoundInfo info = {};
    info.m_flags = SND_FLAG_HAS_CATEGORY;
    // Both volumes start at the lowest attenuation the check accepts, so the result must stay in
    // range even from the floor.
    info.m_volume = -10000;
    info.m_volumeOffset = -10000;
    for (u32 id : {SND_CATEGORY_DEFAULT, SND_CATEGORY_MUSIC, 0x30000000u, 0x300000CBu}) {
        const SndCategory *category = SoundCategoryFind(id);
        FUZZ_CHECK(category->m_soundType < SND_NUM_TYPES);
        FUZZ_CHECK(category->m_3dMode <= 2);
        FUZZ_CHECK(category->m_minimum >= 0 && category->m_minimum <= 256);
        FUZZ_CHECK(category->m_maximum >= 0 && category->m_maximum <= 256);
        FUZZ_CHECK(category->m_limit >= 0 && category->m_limit <= 256);
        info.m_category = id;
        // Rebuilt from scratch for each category; ORing into the old flags would mix types, 1 and
        // then 2 giving 3.
        info.m_flags = SND_FLAG_HAS_CATEGORY | category->m_soundType;
        const i32 attenuation = SoundCalcAttenuation(info);
        FUZZ_CHECK(attenuation >= -10000 && attenuation <= 0);
    }

    const i32 loaded = SoundLoadEax(path.c_str());
    FUZZ_CHECK(loaded == (SoundGetEnvironmentCount() ? 1 : 0));
    // The results are dropped: the point is that every index below the count can be fetched.
    for (u32 i = 0; i < SoundGetEnvironmentCount(); ++i)
        (void)SoundGetEnvironment(i);

    // Each input writes a new name, so files would pile up without this.
    unlink(host.c_str());
    SoundTestReset();
    return 0;
}
