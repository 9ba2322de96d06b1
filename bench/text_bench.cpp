// Decoding coded text with parameters and language fix-ups (an article,
// digit separators, a plural ending): warm (every string cached) and cold
// (the string file read from the archive and its records unpacked first).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "tools/strfile/strfile.h"

namespace {

constexpr u32 FILE_ID = 500;

void Count(void *param, const char16_t *) {
    ++*(u32 *)param;
}

void Download(u32) {}

// A text context over a temporary archive holding one packed string file.
class TextBenchWorld {
public:
    TextBenchWorld() {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxtextbenchXXXXXX";
        m_dir = mkdtemp(pattern.data());
        std::string host = m_dir + "/Vx.dat";
        std::u16string wide(host.begin(), host.end());
        char16_t path[PATH_MAX_CHARS];
        PathFromString(path, wide.c_str(), PATH_MAX_CHARS);
        u32 error = 0;
        m_archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ArchiveSetDefault(m_archive);
        strfile::FileBuilder builder;
        for (u32 i = 0; i < strfile::RECORDS_PER_FILE; ++i)
            builder.Set(i, {u"[the] traveller found %num1% coin[s] near %str1%, [an] id " + std::u16string(1, u'A' + i % 26),
                            i % 2 ? strfile::Kind::Packed : strfile::Kind::Plain});
        strfile::WriteToArchive(m_archive, FILE_ID, builder.Build());
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TextSetDownloadFunc(Download, TEXT_STRINGS_PER_FILE);
        TextSetLanguageFiles(0, 1, &FILE_ID);
    }
    ~TextBenchWorld() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        std::filesystem::remove_all(m_dir);
    }

    // Decodes one text of two nested strings and waits for it.
    void DecodeOne(u32 i) {
        u32 done = 0;
        const char16_t *place = TextEncodeIdParams((i + 1) % 1024, 1u, i, 0u);
        TextDecode(TextEncodeIdParams(i % 1024, 1u, 1234567u, 10u, place, 0u), Count, &done);
        while (!done)
            TextUpdate(0);
        TextBufferReleaseAll();
    }

private:
    std::string m_dir;
    HArchive m_archive = nullptr;
    PropContext *m_context = nullptr;
};

void BM_TextDecodeWarm(benchmark::State &state) {
    TextBenchWorld world;
    world.DecodeOne(0); // loads the file
    u32 i = 0;
    for (auto _ : state)
        world.DecodeOne(i++);
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_TextDecodeWarm);

void BM_TextDecodeCold(benchmark::State &state) {
    TextBenchWorld world;
    u32 i = 0;
    for (auto _ : state) {
        // Every cached string has gone: the file is read and unpacked again.
        TextUpdate(TEXT_EVICT_AGE_MS + 1);
        for (u32 n = 0; n < TEXT_STRINGS_PER_FILE / TEXT_EVICT_PER_UPDATE; ++n)
            TextUpdate(0);
        world.DecodeOne(i++);
    }
    state.SetItemsProcessed((int64_t)state.iterations());
}
BENCHMARK(BM_TextDecodeCold);

} // namespace
