// The asset pack's writer (see assetpack_archive.h).
#include "tools/assetpack/assetpack_archive.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "tools/strfile/strfile.h"

namespace assetpack {

namespace {

// The state behind Sink::ctx while the areas run. Files go straight to the caller's vector, while
// texts collect in `strings` until all areas are done, because several areas may put texts in the
// same string file.
struct Gathered {
    std::vector<PackFile>* files;
    // Once set it stays set: a refused text does not stop the gathering, but it makes GatherFiles
    // return false.
    bool failed = false;
    // (language, string file) -> its records.
    std::map<std::pair<uint32_t, uint32_t>, strfile::FileBuilder> strings;
};

std::u16string FromUtf8(const char* text) {
    std::string narrow(text ? text : "");
    // UTF-16 never needs more units than UTF-8 needs bytes (a four-byte character takes two
    // units), so the byte count plus a terminator is enough room.
    std::u16string out(narrow.size() + 1, u'\0');
    const int n = StrFromUtf8(out.data(), narrow.c_str(), (u32)out.size());
    out.resize(n > 0 ? (size_t)n : 0);
    // Drops terminators left inside the length, so the string holds only text whether or not `n`
    // counts them.
    while (!out.empty() && !out.back())
        out.pop_back();
    return out;
}

void Add(void* ctx, uint32_t fileId, const void* data, uint32_t size) {
    Gathered& g = *(Gathered*)ctx;
    const uint8_t* bytes = (const uint8_t*)data;
    // A repeated id is not looked for: both files stay in the list, and the later one is stored
    // later.
    g.files->push_back({fileId, std::vector<uint8_t>(bytes, bytes + size)});
}

void AddText(void* ctx, uint32_t language, uint32_t textId, const char* utf8) {
    Gathered& g = *(Gathered*)ctx;
    // Text 88001 falls in file 85 (85 * 1024 = 87040), record 961. In language 0 that becomes
    // archive file 120085. The highest text id accepted is 99 * 1024 - 1 = 101375.
    const uint32_t file = textId / STRING_FILE_TEXTS;
    if (language >= STRING_FILE_LANGUAGES || file >= STRING_FILES_PER_LANGUAGE) {
        std::fprintf(stderr, "assetpack: text %u of language %u has no string file\n", textId, language);
        g.failed = true;
        return;
    }
    g.strings[{language, file}].Set(textId % STRING_FILE_TEXTS, {FromUtf8(utf8), strfile::Kind::Plain, 0});
}

} // namespace

bool GatherFiles(std::vector<PackFile>* files) {
    Gathered g{files};
    // The sink points at the local `g`, so an area must not keep it beyond its Add call.
    const Sink sink = {&g, Add, AddText};
    AddRoot(sink);
    AddSkins(sink);
    AddScreens(sink);
    AddServices(sink);
    AddOptions(sink);
    AddPregame(sink);
    AddAccount(sink);
    AddAccountDialogs(sink);
    AddModels(sink);
    AddAgentViews(sink);
    AddAgentTexts(sink);
    AddChatLogTexts(sink);
    AddComposites(sink);
    AddEmblems(sink);
    AddSound(sink);
    AddItems(sink);
    AddGameView(sink);
    AddCharCreate(sink);
    AddGameControls(sink);
    AddChat(sink);
    AddAgentPlates(sink);
    AddNotices(sink);
    // Runs after the last area, when each string file has all its texts. The map's key order makes
    // the output repeatable: by language, then by file. With at most 99 files in steps of 100, two
    // languages' ids cannot meet.
    for (const auto& [key, builder] : g.strings) {
        const strfile::Bytes bytes = builder.Build();
        const uint32_t fileId = STRING_FILE_ID_BASE + key.first * 100 + key.second;
        if (bytes.empty()) {
            std::fprintf(stderr, "assetpack: string file %u holds a text too long\n", fileId);
            g.failed = true;
            continue;
        }
        Add(&g, fileId, bytes.data(), (uint32_t)bytes.size());
    }
    return !g.failed;
}

bool StoreFiles(CArchiveIo* archive, const std::vector<PackFile>& files) {
    bool failed = false;
    for (const PackFile& file : files) {
        u32 opened = 0;
        if (!ArchiveIoFileWrite(archive, file.fileId, 0, file.bytes.data(), (u32)file.bytes.size(), 0, &opened)) {
            std::fprintf(stderr, "assetpack: the archive refused file %u\n", file.fileId);
            failed = true;
        }
        // Closes only what the write reported as opened, before moving on to the next file.
        if (opened)
            ArchiveIoFileClose(archive, file.fileId, 0, &opened);
    }
    // Commits even when a file was refused, so the accepted ones are kept; a nonzero result means
    // failure.
    if (ArchiveIoCommitWait(archive)) {
        std::fprintf(stderr, "assetpack: the archive's commit failed\n");
        failed = true;
    }
    return !failed;
}

bool FillArchive(CArchiveIo* archive) {
    std::vector<PackFile> files;
    // Kept in its own variable so that a false result cannot short-circuit the store below.
    const bool gathered = GatherFiles(&files);
    // What was gathered is stored even when a text was refused, as before.
    const bool stored = StoreFiles(archive, files);
    return gathered && stored;
}

void AddBytes(const Sink& sink, uint32_t fileId, const std::vector<uint8_t>& bytes) {
    sink.add(sink.ctx, fileId, bytes.data(), (uint32_t)bytes.size());
}

std::u16string ArchiveName(uint32_t fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return name;
}

void AddImage(const Sink& sink, uint32_t fileId, uint32_t width, uint32_t height, const uint32_t* argb) {
    // A single level is allocated, so all pixels go to bits[0], row after row without gaps; `argb`
    // must hold width * height of them.
    void** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {width, height}, 1, nullptr);
    for (uint32_t i = 0; i < width * height; ++i)
        ((uint32_t*)bits[0])[i] = argb[i];
    CArray<u8> data;
    const u32 saved = GrImageSaveToMemory(&data, u"art.tga", bits, nullptr, GR_FORMAT_ARGB8888, {width, height}, 1);
    // Freed before the result is checked, so the failure path needs no cleanup of its own.
    GrImageFree(bits);
    if (!saved) {
        std::fprintf(stderr, "assetpack: picture %u could not be encoded\n", fileId);
        return;
    }
    sink.add(sink.ctx, fileId, data.m_data, data.Count());
}

} // namespace assetpack
