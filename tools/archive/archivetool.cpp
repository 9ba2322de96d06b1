// The archive tool (see archivetool.h).
#include "tools/archive/archivetool.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/os/win32/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "platform/win32/fileapi.h"

namespace archivetool {
namespace {

// A released archive's disk file closes on the I/O workers once its queued
// requests are done; until then an open of the same file meets a sharing
// conflict. Waits for that (bounded), so whoever built the archive can list
// or read it at once.
void WaitArchiveClosed(const std::u16string &path) {
    // Each failed try sleeps at least a millisecond, so 30000 tries bound the wait at roughly 30
    // seconds or more. Running out of tries returns quietly, just as success does.
    for (int tries = 0; tries < 30000; ++tries) {
        if (!DiskFileIsOpen(path.c_str())) {
            // Share mode 0 asks for the file exclusively, so the open succeeds only when no other
            // handle stands in the way. The handle serves just as that test and is closed at once.
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                return;
            }
            // Only a sharing conflict can clear by waiting; for another error, such as a missing
            // file, further tries are pointless.
            if (GetLastError() != ERROR_SHARING_VIOLATION)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Base 0 lets the prefix choose the radix: "0x10" gives 16 and "10" gives ten. `end` must reach
// the terminator, so "12x" is refused, and *value is left alone on failure. Zero passes here
// because it is a valid stream; ParseManifest refuses it for file and link ids itself.
bool ParseId(const std::string &text, u32 *value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFul)
        return false;
    *value = (u32)v;
    return true;
}

// When PathFromString fails, the widened host path is returned unconverted, so the caller still
// has a path to try.
std::u16string ProgramPath(const std::string &host) {
    std::u16string wide(host.begin(), host.end());
    char16_t full[PATH_MAX_CHARS];
    if (!PathFromString(full, wide.c_str(), PATH_MAX_CHARS))
        return wide;
    return full;
}

} // namespace

// Entries are appended as their lines succeed and the first bad line ends the parse, so after a
// false return *entries still holds the earlier lines' files.
bool ParseManifest(const std::string &text, const std::string &baseDir, std::vector<Entry> *entries,
                   std::string *error) {
    std::istringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so the number in a message is the line's place in the
    // manifest text.
    for (u32 number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string id, stream, source, word;
        if (!(words >> id) || id[0] == '#')
            continue;
        Entry entry;
        // The checks run left to right and stop at the first failure, so a missing word is never
        // parsed. The limit of 255 is what lets Build narrow the stream to a u8 without loss.
        if (!ParseId(id, &entry.fileId) || !entry.fileId || !(words >> stream) ||
            !ParseId(stream, &entry.stream) || entry.stream > 255 || !(words >> source)) {
            *error = "line " + std::to_string(number) + ": expected <file id> <stream 0..255> <source>";
            return false;
        }
        // Options may come in any order, and a second link= adds to the first one's ids.
        while (words >> word) {
            if (word == "raw") {
                entry.raw = true;
            } else if (word.rfind("link=", 0) == 0) {
                std::istringstream ids(word.substr(5));
                std::string link;
                // "link=5,7" yields 5 and 7, and "link=" yields none. An empty piece between
                // commas, as in "5,,7", fails ParseId and rejects the line.
                while (std::getline(ids, link, ',')) {
                    u32 value = 0;
                    if (!ParseId(link, &value) || !value) {
                        *error = "line " + std::to_string(number) + ": bad link id '" + link + "'";
                        return false;
                    }
                    entry.links.push_back(value);
                }
            } else {
                *error = "line " + std::to_string(number) + ": unknown option '" + word + "'";
                return false;
            }
        }
        entry.source = source[0] == '/' ? source : baseDir + "/" + source;
        std::ifstream in(entry.source, std::ios::binary);
        if (!in) {
            *error = "line " + std::to_string(number) + ": cannot read '" + entry.source + "'";
            return false;
        }
        entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        entries->push_back(std::move(entry));
    }
    return true;
}

// A refused write or link does not stop the loop: the remaining entries are still tried and the
// commit still runs. *error therefore keeps the latest failure, and a false return does not mean
// the archive is unchanged.
bool Build(const std::string &archivePath, const std::vector<Entry> &entries, std::string *error) {
    std::u16string path = ProgramPath(archivePath);
    u32 code = 0;
    CArchiveIo *archive = ArchiveIoOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &code, nullptr);
    if (!archive) {
        *error = "cannot open archive '" + archivePath + "' (error " + std::to_string(code) + ")";
        return false;
    }
    // Turned off before the first write, leaving the commit to the explicit call after the loop.
    ArchiveIoSetAutoCommit(archive, false);
    bool ok = true;
    for (const Entry &entry : entries) {
        u32 opened = 0;
        if (!ArchiveIoFileWrite(archive, entry.fileId, (u8)entry.stream, entry.bytes.data(),
                                (u32)entry.bytes.size(), entry.raw ? (u32)FILE_WRITE_RAW : 0u, &opened)) {
            *error = "cannot write file " + std::to_string(entry.fileId);
            ok = false;
        }
        ArchiveIoFileClose(archive, entry.fileId, (u8)entry.stream, &opened);
        for (u32 link : entry.links) {
            if (!ArchiveIoFileLink(archive, link, entry.fileId)) {
                *error = "cannot link " + std::to_string(link) + " to " + std::to_string(entry.fileId);
                ok = false;
            }
        }
    }
    // Zero means success here; a nonzero value is the error code, and its message replaces an
    // earlier one.
    u32 commit = ArchiveIoCommitWait(archive);
    if (commit) {
        *error = "commit failed (error " + std::to_string(commit) + ")";
        ok = false;
    }
    ArchiveIoRelease(archive);
    // The wait has to follow the release, since the disk file only begins to close once the
    // archive is let go.
    WaitArchiveClosed(path);
    return ok;
}

bool List(const std::string &archivePath, std::vector<Listed> *files, std::string *error) {
    std::u16string path = ProgramPath(archivePath);
    u32 code = 0;
    CArchiveIo *archive = ArchiveIoOpen(path.c_str(), FILE_OPEN_READ, &code, nullptr);
    if (!archive) {
        *error = "cannot open archive '" + archivePath + "' (error " + std::to_string(code) + ")";
        return false;
    }
    CArray<ArchiveFileListRecord> records;
    ArchiveIoListFiles(archive, &records);
    for (u32 i = 0; i < records.Count(); ++i) {
        const ArchiveFileListRecord &r = records[i];
        files->push_back({r.lowFileId, r.highFileId, r.stream, r.bytes});
    }
    ArchiveIoRelease(archive);
    // The sort covers the whole vector, including anything the caller had in it before the call,
    // so pass an empty one to get just this archive's streams.
    std::sort(files->begin(), files->end(), [](const Listed &a, const Listed &b) {
        return a.lowFileId != b.lowFileId ? a.lowFileId < b.lowFileId : a.stream < b.stream;
    });
    return true;
}

} // namespace archivetool
