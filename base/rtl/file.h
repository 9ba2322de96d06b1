// The one public interface for file contents. Every module opens files
// through it, by a disk path or by the id of a file in the data archive, and
// gets an HFile whose contents it locks, reads, writes and unlocks without
// knowing where they live.
//
// A file of the data archive is named by a 32-bit file id (1 and up), and
// anywhere a path is accepted by a two- or three-character archive file name
// whose characters are all 256 or above (FormatArchiveFileId). Ids with the
// top bit set are reserved for the archive's own temporary files and the
// download store's retired versions: opening one for writing fails with
// FILE_ERROR_BAD_PATH with a log line; linking under one is allowed, and the
// next open drops such names.
//
// Expected failures (missing files, bad paths, sharing conflicts) return null
// or false with an error code (FILE_ERROR_*) in the optional out argument;
// callers retry archive files that are still being downloaded on a later
// frame.
#pragma once

#include "base/rtl/exe/exefile.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

HANDLE_DECLARE(HFile);
HANDLE_DECLARE(HArchive);

// Characters of an archive file name without and with a stream, terminator
// included.
constexpr u32 ARCHIVE_FILE_NAME_CHARS = 3;
constexpr u32 ARCHIVE_STREAM_NAME_CHARS = 4;

void FormatArchiveFileId(u32 fileId, char16_t name[ARCHIVE_FILE_NAME_CHARS]);
void FormatArchiveFileId(u32 fileId, u8 stream, char16_t name[ARCHIVE_STREAM_NAME_CHARS]);
// The id of an archive file name, 0 when the text is not one; `stream`
// (optional) receives its stream.
u32 ExtractArchiveFileId(const char16_t *data, u8 *stream = nullptr);

HFile FileOpen(const char16_t *path, u32 flags, u32 *error);
HFile FileOpenById(u32 fileId, u32 flags, u32 *error);
// `archive` null means the default archive.
HFile FileOpenInArchive(HArchive archive, u32 fileId, u8 stream, u32 flags, u32 *error);
void FileClose(HFile file);

HArchive ArchiveOpen(const char16_t *path, u32 flags, u32 *error, ArchiveProgressProc progress);
void ArchiveClose(HArchive archive);
// Makes the archive the default one (null clears it); only a thread without
// a property context may do this.
void ArchiveSetDefault(HArchive archive);
void ArchiveSetAutoCommit(HArchive archive, bool on);
// Commits pending changes and waits until they are on disk: 0, or the error
// that made the commit fail (the previous state stays in force).
u32 ArchiveCommitWait(HArchive archive);
// The data archive beside the program: named like the executable, with the
// extension ".dat".
void ArchiveGetDefaultPath(char16_t *dst, u32 chars);

bool FileExists(HArchive archive, u32 fileId, u8 stream);
bool FileExistsByName(HArchive archive, const char16_t *name);
bool FileDelete(HArchive archive, u32 fileId);
bool FileDeleteByName(const char16_t *path, u32 *error);
// 1 when the file named by `path` exists: an archive name in the default
// archive, or a disk file (a folder is not a file).
u32 FileExistsByPath(const char16_t *path);
// Deletes the file named by `path` (an archive name or a disk path); 1 on
// success, 0 when it is missing or cannot be deleted.
u32 FileDeleteByPath(const char16_t *path);
bool FileLink(HArchive archive, u32 linkFileId, u32 existingFileId);
bool FileGetLinkRange(HArchive archive, u32 fileId, u32 *lowestFileId, u32 *highestFileId);

// Whether the read of the contents has completed. `corrupt` (optional) is set
// when the contents could not be had (a failed read, a failed check, or data
// that does not decode), which an empty file never is.
bool FileIsReady(HFile file, bool *corrupt = nullptr);
// Waits for the read and locks the contents; a corrupt file locks as 0 bytes
// with `*corrupt` set. The data must be unlocked either way.
void *FileLock(HFile file, u32 *bytes, bool *corrupt = nullptr);
// FileLock, then the contents as UTF-16 text with a byte-order mark.
char16_t *FileLockUnicode(HFile file, u32 *bytes, bool *corrupt = nullptr);
void FileUnlock(HFile file, const void *data);
// Replaces the contents. An archive stream is stored compressed when that
// saves space (its failure to reach the disk is reported by the commit); a
// disk file is replaced whole, never overwritten in place. False when a disk
// file's replacement failed and the old contents stay.
bool FileWrite(HFile file, const void *buffer, u32 bytes);
// Whether the file was opened for writing (FileWrite takes it).
bool FileIsWritable(HFile file);
u64 FileGetTime(HFile file);
void *FileGetArchive(HFile file);
// The archive object of an archive handle (null: the default archive).
CArchiveIo *ArchiveGetIo(HArchive archive);
// Suppresses the heap's exit-time leak report before an abnormal end.
void FileNoteAbnormalExit();
