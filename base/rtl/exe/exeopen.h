// Opening an archive: building its index from the file, repairing a damaged
// one, or starting a new one in an empty file.
#pragma once

#include "base/rtl/exe/exearchive.h"

// Builds the index of an archive file of `fileSize` bytes through the
// synchronous reads of `ops`. On success `*archive` is the index (block size
// 512 unless loaded otherwise, auto-commit on). An empty file becomes a new
// archive when writable; so does, when writable, an archive that never
// completed its first commit or a file of nothing but zero bytes, since
// neither holds anything. Any other file that yields no index is left
// untouched: `*archive` becomes null, `*status` tells why, and the result is
// false. Temporary ids left by an interrupted copy are removed.
bool ArchiveCreate(u64 fileSize, bool writable, const ArchiveOps &ops, ArchiveProgressProc progress,
                   CArchive **archive, ArchiveOpenStatus *status);
