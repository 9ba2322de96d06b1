// Self-update: writing, handing over and restarting the program image.
#include "base/os/win32/ospatch.h"

#include <cstring>

#include "base/crypt/cpted25519.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osansi.h"
#include "base/os/win32/oscmd.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "platform/win32/mutex.h"
#include "platform/win32/process.h"
#include "platform/win32/stringapi.h"

namespace {

HANDLE s_mutex;

// Set by OsPatchSetPublicKey; otherwise the environment is read at each check.
bool s_keySet;
u8 s_publicKey[OSPATCH_PUBLIC_KEY_BYTES];

CArray<u32> *s_writeRecord;

const char16_t OSPATCH_PART_SUFFIX[] = u".part";

void SpareName(char16_t *dst, const char16_t *path, u32 index) {
    char16_t ext[8];
    StrPrintf(ext, arrsize(ext), u".%03u", index);
    PathSetExtension(dst, path, ext, PATH_MAX_CHARS);
}

// A writer never follows a link at the name: it would create or claim the
// file the link leads to.
HANDLE OpenOnce(const char16_t *path, bool write) {
    return OsAnsiCreateFile(path, write ? GENERIC_WRITE : GENERIC_READ, write ? 0 : FILE_SHARE_READ,
                            nullptr, write ? OPEN_ALWAYS : OPEN_EXISTING,
                            write ? FILE_FLAG_OPEN_REPARSE_POINT : 0, nullptr);
}

// The program file is the main program when its extension is the
// platform's program extension or ".exe"; otherwise it is an image copy.
bool IsMainProgram(const char16_t *programFile) {
    const char16_t *ext = PathGetExtension(programFile);
    return !StrCmpI(ext, OSPATCH_PROGRAM_EXT) || !StrCmpI(ext, u".exe");
}

int HexDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// The configured key: the one set, else the environment's. False when none
// is usable.
bool PublicKeyGet(u8 key[OSPATCH_PUBLIC_KEY_BYTES]) {
    if (s_keySet) {
        memcpy(key, s_publicKey, OSPATCH_PUBLIC_KEY_BYTES);
        return true;
    }
    char16_t text[2 * OSPATCH_PUBLIC_KEY_BYTES + 2];
    DWORD chars = GetEnvironmentVariableW(OSPATCH_KEY_VARIABLE, text, arrsize(text));
    if (!chars)
        return false;
    if (chars != 2 * OSPATCH_PUBLIC_KEY_BYTES) {
        LogMsg(2, u"OsPatch: %s must hold %u hexadecimal digits", OSPATCH_KEY_VARIABLE,
               2 * OSPATCH_PUBLIC_KEY_BYTES);
        return false;
    }
    for (u32 i = 0; i < OSPATCH_PUBLIC_KEY_BYTES; ++i) {
        int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            LogMsg(2, u"OsPatch: %s must hold %u hexadecimal digits", OSPATCH_KEY_VARIABLE,
                   2 * OSPATCH_PUBLIC_KEY_BYTES);
            return false;
        }
        key[i] = (u8)(high * 16 + low);
    }
    return true;
}

// Creates "<name>.part" afresh for the new bytes: never through a link, and
// never into a file that someone else placed there. A leftover of an
// interrupted update (a file of this user) is removed first; anything else at
// the name is refused.
HANDLE CreatePart(const char16_t *part) {
    HANDLE file = OsAnsiCreateFile(part, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
        return file;
    if (!PlatformIsOwnFile(part)) {
        LogMsg(2, u"OsPatch: '%s' is in the way and is not a file of this user; update refused", part);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!OsAnsiDeleteFile(part))
        return INVALID_HANDLE_VALUE;
    return OsAnsiCreateFile(part, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
}

// Writes the whole buffer in pieces; false after a piece written short.
bool WritePieces(HANDLE file, const u8 *data, u32 bytes) {
    while (bytes) {
        u32 piece = bytes < OSPATCH_PIECE_BYTES ? bytes : OSPATCH_PIECE_BYTES;
        if (s_writeRecord)
            ArrayAdd(*s_writeRecord, piece);
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr) || written != piece) {
            LogMsg(2, "OsPatch: write failed [%u]", GetLastError());
            return false;
        }
        data += piece;
        bytes -= piece;
    }
    return true;
}

} // namespace

bool OsPatchLock() {
    if (s_mutex)
        return true;
    s_mutex = CreateMutexA(nullptr, TRUE, OSPATCH_MUTEX_NAME);
    if (!s_mutex) {
        LogMsg(2, "OsPatch: the self-update lock cannot be had [%u]", GetLastError());
        return false;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return true;
    if (WaitForSingleObject(s_mutex, INFINITE) != WAIT_ABANDONED)
        return true;
    // The owner ended without releasing it: take it only once this process
    // creates it afresh, which proves that nobody else still has it open.
    for (;;) {
        CloseHandle(s_mutex);
        s_mutex = CreateMutexA(nullptr, TRUE, OSPATCH_MUTEX_NAME);
        if (!s_mutex) {
            LogMsg(2, "OsPatch: the self-update lock cannot be had [%u]", GetLastError());
            return false;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return true;
        Sleep(OSPATCH_ABANDONED_SLEEP_MS);
    }
}

HANDLE OsPatchOpen(const char16_t *path, bool write, u32 waitMs) {
    ASSERT(path);
    HANDLE file = OpenOnce(path, write);
    if (file != INVALID_HANDLE_VALUE)
        return file;

    // Move whatever holds the name aside to the first spare that takes it.
    for (u32 i = 0; i < OSPATCH_SPARES; ++i) {
        char16_t spare[PATH_MAX_CHARS];
        SpareName(spare, path, i);
        OsAnsiDeleteFile(spare);
        if (OsAnsiMoveFile(path, spare))
            break;
    }
    for (;;) {
        file = OpenOnce(path, write);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        if (GetLastError() != ERROR_SHARING_VIOLATION || !waitMs)
            return INVALID_HANDLE_VALUE;
        u32 sleep = waitMs < OSPATCH_SHARING_SLEEP_MS ? waitMs : OSPATCH_SHARING_SLEEP_MS;
        Sleep(sleep);
        waitMs -= sleep;
    }
}

u32 OsPatch(const char16_t *path, const void *buffer, u32 bytes, u32 waitMs) {
    ASSERT(path);
    ASSERT(buffer || !bytes);
    DWORD attributes = OsAnsiGetFileAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // Whoever placed a link here chose where the bytes would go.
        LogMsg(2, u"OsPatch: '%s' is a link; update refused", path);
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        OsAnsiSetFileAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY);

    // The handle claims the name against other writers (and finds a program
    // that still runs from it) while the new bytes are prepared beside it.
    HANDLE target = OsPatchOpen(path, true, waitMs);
    if (target == INVALID_HANDLE_VALUE)
        return 0;

    char16_t part[PATH_MAX_CHARS];
    bool ok = StrLen(path) + arrsize(OSPATCH_PART_SUFFIX) <= PATH_MAX_CHARS;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (ok) {
        StrPrintf(part, arrsize(part), u"%s%s", path, OSPATCH_PART_SUFFIX);
        file = CreatePart(part);
    }
    if (file == INVALID_HANDLE_VALUE) {
        LogMsg(2, "OsPatch: write failed [%u]", GetLastError());
        CloseHandle(target);
        return 0;
    }
    ok = WritePieces(file, (const u8 *)buffer, bytes);
    if (ok && !FlushFileBuffers(file)) {
        LogMsg(2, "OsPatch: write failed [%u]", GetLastError());
        ok = false;
    }
    if (!CloseHandle(file)) {
        LogMsg(2, "OsPatch: close failed [%u]", GetLastError());
        ok = false;
    }
    if (ok && !PlatformSetExecutable(part)) {
        LogMsg(2, "OsPatch: permissions failed [%u]", GetLastError());
        ok = false;
    }
    if (ok && !OsAnsiMoveFileEx(part, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        LogMsg(2, "OsPatch: replace failed [%u]", GetLastError());
        ok = false;
    }
    if (!ok)
        OsAnsiDeleteFile(part);
    if (!CloseHandle(target))
        LogMsg(2, "OsPatch: close failed [%u]", GetLastError());
    OsFileGrantAll(path);
    return ok ? 1 : 0;
}

void OsPatchBuildCommandLine(CArray<char16_t> *dst, const char16_t *currentCommandLine,
                             const char16_t *exePath, bool imageSwitch) {
    ASSERT(dst && currentCommandLine && exePath);
    // Secrets of the current command line are not handed on.
    CArray<char16_t> current;
    OsCmdStripSecrets(&current, currentCommandLine);
    const char16_t *args = OsCmdSkipProgram(current.m_data);
    const char16_t *image = imageSwitch ? u" -image" : u"";
    u32 chars = StrLen(exePath) + StrLen(args) + StrLen(image) + 3;
    ArraySetCount(*dst, chars);
    StrPrintf(dst->m_data, chars, u"\"%s\"%s%s", exePath, args, image);
}

u32 OsPatchRun(const char16_t *exePath, bool imageSwitch) {
    ASSERT(exePath);
    CArray<char16_t> line;
    OsPatchBuildCommandLine(&line, GetCommandLineW(), exePath, imageSwitch);
    CArray<char16_t> redacted;
    OsCmdRedact(&redacted, line.m_data);
    // A copy started with a shortened line would lose arguments or the image
    // switch, or take half an argument for a whole one.
    if (line.Count() > OSPATCH_COMMAND_LINE_CHARS) {
        LogMsg(2, u"OsPatch: the command line of '%s' would be longer than %u characters; not started",
               exePath, OSPATCH_COMMAND_LINE_CHARS - 1);
        return 0;
    }

    // The Windows 9x family, which would need CreateProcessA with an ANSI
    // command line, is never this platform (see osansi.h).
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(nullptr, line.m_data, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return 1;
    }
    DWORD error = GetLastError();
    LogMsg(2, u"CreateProcess(%s) failed [%u]", redacted.m_data, error);

    CArray<char> ansi;
    ArraySetCount(ansi, 3 * line.Count());
    if (!WideCharToMultiByte(CP_ACP, 0, line.m_data, -1, ansi.m_data, (int)ansi.Count(), nullptr, nullptr))
        ansi.m_data[0] = 0;
    UINT result = WinExec(ansi.m_data, SW_SHOWNORMAL);
    if (result < 32) {
        LogMsg(2, u"WinExec(%s) failed [%u, %u]", redacted.m_data, result, GetLastError());
        return 0;
    }
    return 1;
}

bool OsPatchLaunchImage(const void *image, u32 bytes, const char16_t *path, bool imageSwitch) {
    ASSERT(image || !bytes);
    // Downloaded code is checked before anything is written or started.
    if (bytes && !OsPatchVerifyImage(image, bytes))
        return false;
    if (!OsPatchLock())
        return false;

    char16_t target[PATH_MAX_CHARS];
    if (path && *path && PathIsFile(path))
        StrCopy(target, path, arrsize(target));
    else
        PathGetProgramFile(target, arrsize(target));

    char16_t run[PATH_MAX_CHARS];
    StrCopy(run, target, arrsize(run));
    if (bytes) {
        PathSetExtension(run, target, OSPATCH_IMAGE_EXT, arrsize(run));
        for (u32 spare = 0; !OsPatch(run, image, bytes, 0); ++spare) {
            if (!PathIsFile(run) || spare == OSPATCH_IMAGE_SPARES) {
                char text[PATH_MAX_CHARS * 3 + 64];
                StrPrintf(text, sizeof(text), "Unable to write patch file '%S'", run);
                AssertFail(text, __FILE__, __LINE__);
            }
            SpareName(run, target, spare);
        }
    }
    if (!OsPatchRun(run, imageSwitch)) {
        char text[PATH_MAX_CHARS * 3 + 64];
        StrPrintf(text, sizeof(text), "Unable to execute patch file '%S'", run);
        AssertFail(text, __FILE__, __LINE__);
    }
    return true;
}

u32 OsPatchFinish() {
    // Without the lock no update is finished here: the program goes on.
    if (!OsPatchLock())
        return 1;
    char16_t program[PATH_MAX_CHARS];
    PathGetProgramFile(program, arrsize(program));

    if (!IsMainProgram(program)) {
        // The image copy: write itself over the program file and start it.
        HANDLE self = OsPatchOpen(program, false, 0);
        if (self != INVALID_HANDLE_VALUE) {
            DWORD size = GetFileSize(self, nullptr);
            u8 *data = (u8 *)MEM_ALLOC(size ? size : 1, 0);
            DWORD read = 0;
            bool whole = size != INVALID_FILE_SIZE && ReadFile(self, data, size, &read, nullptr) &&
                         read == size;
            CloseHandle(self);
            char16_t mainProgram[PATH_MAX_CHARS];
            PathSetExtension(mainProgram, program, OSPATCH_PROGRAM_EXT, arrsize(mainProgram));
            bool started = whole && OsPatch(mainProgram, data, size, OSPATCH_FINISH_WAIT_MS) &&
                           OsPatchRun(mainProgram, false);
            MEM_FREE(data);
            if (started)
                return 0; // the mutex stays held until this process ends
        }
    } else {
        char16_t name[PATH_MAX_CHARS];
        PathSetExtension(name, program, OSPATCH_IMAGE_EXT, arrsize(name));
        OsPatch(name, nullptr, 0, 0);
        for (u32 i = 0; i < OSPATCH_SPARES; ++i) {
            SpareName(name, program, i);
            if (!OsAnsiDeleteFile(name))
                break;
        }
    }

    BOOL result = ReleaseMutex(s_mutex);
    ASSERT(result);
    CloseHandle(s_mutex);
    s_mutex = nullptr;
    return 1;
}

void OsFileGrantAll(const char16_t *path) {
    ASSERT(path);
    // Deliberately nothing: see the header.
}

void OsPatchSetPublicKey(const u8 *key) {
    s_keySet = key != nullptr;
    if (key)
        memcpy(s_publicKey, key, OSPATCH_PUBLIC_KEY_BYTES);
    else
        memset(s_publicKey, 0, sizeof(s_publicKey));
}

bool OsPatchVerifyImage(const void *image, u32 bytes) {
    ASSERT(image || !bytes);
    u8 key[OSPATCH_PUBLIC_KEY_BYTES];
    if (!PublicKeyGet(key)) {
        LogMsg(2, "OsPatch: no public key for program images is configured; update refused");
        return false;
    }
    const u8 *data = (const u8 *)image;
    if (bytes < OSPATCH_TRAILER_BYTES ||
        memcmp(data + bytes - sizeof(OSPATCH_SIGNATURE_MAGIC), OSPATCH_SIGNATURE_MAGIC,
               sizeof(OSPATCH_SIGNATURE_MAGIC)) != 0) {
        LogMsg(2, "OsPatch: program image is not signed; update refused");
        return false;
    }
    u32 programBytes = bytes - OSPATCH_TRAILER_BYTES;
    if (!Ed25519Verify(data + programBytes, data, programBytes, key)) {
        LogMsg(2, "OsPatch: program image signature is not valid; update refused");
        return false;
    }
    return true;
}

void OsPatchSignImage(CArray<u8> *signedImage, const void *program, u32 bytes, const u8 *seed) {
    ASSERT(signedImage && seed);
    ASSERT(program || !bytes);
    ASSERT(bytes <= 0xFFFFFFFFu - OSPATCH_TRAILER_BYTES);
    ArraySetCount(*signedImage, bytes + OSPATCH_TRAILER_BYTES);
    if (bytes)
        memcpy(signedImage->m_data, program, bytes);
    Ed25519Sign(signedImage->m_data + bytes, program, bytes, seed);
    memcpy(signedImage->m_data + bytes + OSPATCH_SIGNATURE_BYTES, OSPATCH_SIGNATURE_MAGIC,
           sizeof(OSPATCH_SIGNATURE_MAGIC));
}

void OsPatchRecordWrites(CArray<u32> *record) {
    s_writeRecord = record;
}
