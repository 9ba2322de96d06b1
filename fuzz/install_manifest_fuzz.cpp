// The install manifest's reader on arbitrary file text.
//
// Input: the manifest file. Every entry read must be one the manifest can
// hold (a known kind, a full path without line breaks that fits a path
// buffer, each kind and path once, marked as read rather than added), and
// the file written for those entries must read back to the same entries in
// the same order and write again unchanged.
#include <cstdint>
#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/install/inmanifest.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "fuzz/fuzz_support.h"

namespace {

// Reads the text into a zeroed record.
void Read(InManifest *manifest, const char *data, size_t size) {
    fuzz::Bytes text(data, data + size);
    text.push_back(0);
    InManifestParse(manifest, (char *)text.data());
}

void CheckEntries(const InManifest &manifest) {
    const u32 count = manifest.entries.Count();
    for (u32 i = 0; i < count; ++i) {
        const InManifestEntry &entry = manifest.entries[i];
        FUZZ_CHECK(entry.kind == IN_MANIFEST_FILE || entry.kind == IN_MANIFEST_FOLDER);
        FUZZ_CHECK(!entry.added);
        const u32 chars = StrLen(entry.path);
        FUZZ_CHECK(chars > 0 && chars < PATH_MAX_CHARS);
        FUZZ_CHECK(!StrChr(entry.path, u'\n') && !StrChr(entry.path, u'\r'));
        FUZZ_CHECK(!PathIsRelative(entry.path));
        FUZZ_CHECK(InManifestHas(&manifest, entry.kind, entry.path));
        FUZZ_CHECK(!InManifestOwns(&manifest, entry.kind, entry.path));
        for (u32 j = 0; j < i; ++j)
            FUZZ_CHECK(manifest.entries[j].kind != entry.kind || StrCmp(manifest.entries[j].path, entry.path));
    }
}

bool SameEntries(const InManifest &a, const InManifest &b) {
    if (a.entries.Count() != b.entries.Count())
        return false;
    for (u32 i = 0; i < a.entries.Count(); ++i) {
        if (a.entries[i].kind != b.entries[i].kind || StrCmp(a.entries[i].path, b.entries[i].path))
            return false;
    }
    return true;
}

fuzz::Bytes Text(const char *text) {
    return fuzz::Bytes(text, text + strlen(text));
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "install", Text("D\t/home/player/Kestrane\n"
                                         "F\t/home/player/Kestrane/Vx\n"
                                         "F\t/home/player/Kestrane/Vx.dat\n"
                                         "D\t/home/player/Kestrane/Data Files\n"
                                         "F\t/home/player/Kestrane/Data Files/\xC3\xA9t\xC3\xA9.txt\n"));
    fuzz::WriteSeed(dir, "windows_paths", Text("D\tC:\\Games\\Kestrane\nF\tC:\\Games\\Kestrane\\Vx.exe"));
    fuzz::WriteSeed(dir, "skipped_lines", Text("X\t/a\nF /b\nF\t\nF\trelative/path\nD\t/twice\nD\t/twice\n"
                                               "F\t/twice\n\nF\t/crlf\r\n"));
    fuzz::WriteSeed(dir, "bad_utf8", Text("F\t/a\xFF\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80/b\nF\t/\xF0\x9F\x98\x80\n"));
    fuzz::WriteSeed(dir, "long_path", [] {
        fuzz::Bytes text = Text("F\t/");
        text.insert(text.end(), PATH_MAX_CHARS + 8, 'a');
        fuzz::PutBytes(&text, Text("\nF\t/"));
        text.insert(text.end(), PATH_MAX_CHARS / 3, 0xE2); // three-byte characters, cut in the middle
        return text;
    }());
    fuzz::WriteSeed(dir, "empty", {});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= IN_MANIFEST_MAX_BYTES)
        return 0;
    InManifest read = {};
    Read(&read, (const char *)data, size);
    CheckEntries(read);

    CArray<char> written;
    InManifestFormat(&read, &written);
    InManifest reread = {};
    Read(&reread, written.m_data, written.Count());
    FUZZ_CHECK(SameEntries(read, reread));
    CArray<char> rewritten;
    InManifestFormat(&reread, &rewritten);
    FUZZ_CHECK(rewritten.Count() == written.Count());
    FUZZ_CHECK(!written.Count() || !memcmp(rewritten.m_data, written.m_data, written.Count()));

    InManifestDestroy(&read);
    InManifestDestroy(&reread);
    return 0;
}
