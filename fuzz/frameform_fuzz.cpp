// The form-file loader over arbitrary files: any section, key and value
// list is either taken into the form tables or logged and skipped, and a
// second load of the same file only finds its forms present already.
//
// Input: the whole form file (UTF-16 with a byte-order mark, or 8-bit text).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/prop.h"
#include "engine/frame/frameform.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string s_dir;

fuzz::Bytes Utf16(const std::u16string &text) {
    fuzz::Bytes out;
    for (char16_t ch : u"\xFEFF" + text) {
        out.push_back((uint8_t)ch);
        out.push_back((uint8_t)(ch >> 8));
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "dialog",
                    Utf16(u"[Dialog]\r\nDefSize = 400, 300\r\nOk = -90, -40, 80, 24, RB, 60, 20\r\n"
                          u"Title = 10, 10, 380, 20, lrt\r\nBar = 0, 0, 100, 16, S\r\n"));
    fuzz::WriteSeed(dir, "warnings",
                    Utf16(u"[NoSize]\r\nFree = 1, 2, 3, 4\r\n[Form27854]\r\nDefSize=1,1\r\n"
                          u"Form27854 = 1,2,3,4,LT\r\nForm73037 = 5,6,7,8,LT\r\n[Form73037]\r\nA=1\r\n"));
    const std::string narrow = "[Big]\r\nDefSize=99999,-4\r\nHuge=-70000,70000,99999,-1,XYZ,0x10000,\"7\"\r\n";
    fuzz::WriteSeed(dir, "clamped", fuzz::Bytes(narrow.begin(), narrow.end()));
}

std::u16string ProgramPath(const std::string &host) {
    char16_t full[PATH_MAX_CHARS];
    std::u16string wide(host.begin(), host.end());
    FUZZ_CHECK(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
    return full;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
    s_dir = fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxform");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string host = s_dir + "/forms.ini";
    {
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write((const char *)data, (std::streamsize)size);
    }
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const std::u16string path = ProgramPath(host);
    FrameLoadForms(path.c_str());
    FrameLoadForms(path.c_str());
    IFrameFormShutdown();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    unlink(host.c_str());
    return 0;
}
