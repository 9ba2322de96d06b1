// The profile parser over arbitrary files in every text encoding the file
// layer accepts (UTF-16 little- or big-endian with a byte-order mark, else
// 8-bit text), and saving what it read.
//
// Input: the whole file. It is added to a profile and parsed; every section,
// key and value is looked up (as text and as numbers). A parsed profile holds
// nothing the format cannot express, so saving must succeed, and the saved
// file must parse to the same sections, keys and values. A second save of
// that parse must be stable: saving its own parse again gives the same text.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "fuzz/fuzz_support.h"

namespace {

// Values looked at per key; the parser stores them at indexes from 0 up.
constexpr u32 MAX_VALUES = 64;

std::string s_dir;
unsigned s_fileNumber;

void MakeDir() {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    s_dir = fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxprof");
}

// A fresh host file name and the program's form of it.
std::string NextHostPath() {
    return s_dir + "/p" + std::to_string(s_fileNumber++) + ".ini";
}

std::u16string ProgramPath(const std::string &host) {
    char16_t full[PATH_MAX_CHARS];
    std::u16string wide(host.begin(), host.end());
    FUZZ_CHECK(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
    return full;
}

std::u16string Text(const char16_t *text) {
    return text;
}

// Every section, key and value in enumeration order.
std::u16string Dump(HProfile profile) {
    static const char16_t MISSING[] = u"";
    std::u16string out;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections)) {
        out += u"[" + Text(section) + u"]\n";
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
        while (const char16_t *key = ProfileKeyEnumNext(keys)) {
            out += Text(key) + u"=";
            for (u32 i = 0; i < MAX_VALUES; ++i) {
                const char16_t *value = ProfileGetString(profile, section, key, MISSING, i);
                if (value == MISSING)
                    continue;
                FUZZ_CHECK(*value);
                const std::string number = std::to_string(i);
                out += std::u16string(number.begin(), number.end()) + u"<" + Text(value) + u">";
                ProfileGetInt(profile, section, key, 0, i);
                ProfileGetUnsigned(profile, section, key, 0, i);
                ProfileGetFloat(profile, section, key, 0.0f, i);
            }
            out += u"\n";
        }
        HandleRelease(keys);
    }
    HandleRelease(sections);
    return out;
}

fuzz::Bytes ReadHost(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return fuzz::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves the profile and returns the file's bytes.
fuzz::Bytes Save(HProfile profile) {
    const std::string host = NextHostPath();
    FUZZ_CHECK(ProfileSave(profile, ProgramPath(host).c_str()));
    fuzz::Bytes bytes = ReadHost(host);
    unlink(host.c_str());
    return bytes;
}

// A profile parsed from saved bytes (UTF-16 little-endian with the mark).
HProfile Load(const fuzz::Bytes &bytes) {
    HProfile profile = ProfileCreate();
    FUZZ_CHECK(bytes.size() >= 2 && bytes.size() % 2 == 0);
    std::u16string text(bytes.size() / 2, 0);
    memcpy(text.data(), bytes.data(), bytes.size());
    ProfileAddText(profile, text.data(), (u32)text.size());
    return profile;
}

fuzz::Bytes Utf16(const std::u16string &text, bool bigEndian) {
    fuzz::Bytes out;
    for (char16_t ch : u"\xFEFF" + text) {
        out.push_back((uint8_t)(bigEndian ? ch >> 8 : ch));
        out.push_back((uint8_t)(bigEndian ? ch : ch >> 8));
    }
    return out;
}

fuzz::Bytes Narrow(const std::string &text) {
    return fuzz::Bytes(text.begin(), text.end());
}

void WriteSeeds(const std::string &dir) {
    const std::u16string sample = u"; settings\r\nTop=1\r\n[Sound]\r\nVolume = 0x10 , 2.5,,x\r\n"
                                  u"Name=\"a, \"\"b\"\" ; c\"\r\nBare\r\nCut=1 ;comment\r\nSemi=1;2\r\n"
                                  u"[sound] Volume=3\r\n[Open\r\n=empty key\r\nMulti=\"one\r\ntwo\"";
    fuzz::WriteSeed(dir, "utf16le", Utf16(sample, false));
    fuzz::WriteSeed(dir, "utf16be", Utf16(sample, true));
    fuzz::WriteSeed(dir, "narrow", Narrow("[Files]\r\nPath=\"C:\\Games, Data\"\r\nRetries=12abc\r\nRate=abc\n"));
    fuzz::WriteSeed(dir, "utf16le_odd", [&] {
        fuzz::Bytes bytes = Utf16(u"[S]\r\nk=v", false);
        bytes.push_back(0x41);
        return bytes;
    }());
    fuzz::WriteSeed(dir, "utf16le_unterminated_quote", Utf16(u"[S]\r\nk=\"open, ; \r\n[T]\r\nx=1", false));
    fuzz::WriteSeed(dir, "empty", {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    MakeDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string host = NextHostPath();
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write((const char *)data, (std::streamsize)size);
    }
    HProfile parsed = ProfileCreate();
    FUZZ_CHECK(ProfileAddFile(parsed, ProgramPath(host).c_str()));
    const std::u16string dump = Dump(parsed);
    unlink(host.c_str());

    const fuzz::Bytes saved = Save(parsed);
    HandleRelease(parsed);
    HProfile reloaded = Load(saved);
    FUZZ_CHECK(Dump(reloaded) == dump);

    const fuzz::Bytes resaved = Save(reloaded);
    HandleRelease(reloaded);
    HProfile again = Load(resaved);
    FUZZ_CHECK(Save(again) == resaved);
    HandleRelease(again);
    return 0;
}
