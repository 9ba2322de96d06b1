// Stand-in of the storing stage until it is built: the file client's calls
// into it with their real names, over the least the client needs. It keeps
// arrived files in memory and stores them one at a time on the foreground
// pass (FileCliUpdate): decompressed (whole, or as a delta against the
// stored previous version), checked against their CRC (over the data and
// the file id), written to stream 0 of their file id with the base id
// linked to it. A bad file is reported to the client, which asks for it
// again; a stored dependency table is handed to the client to load. There is
// no background pass, no parking in stream 255, no conversion and no
// clean-up of outdated files.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/types.h"
#include "vx/download/dldeps.h"

void FileStoreStart(HArchive archive);
void FileStoreStop();
// 1 when the file is stored. Otherwise *deltaId is the stored older version
// of the base to ask a delta against (0: none) and *pending 1 when the
// file's data has arrived and waits to be stored.
u32 FileStoreQuery(FileDepWorkspace **workspace, u32 priority, u32 fileId, u32 baseId, u32 *deltaId,
                   u32 *pending);
// Takes over the data (a MemAlloc block).
void FileStoreOnArrival(u32 fileId, u32 deltaId, u32 crc, u32 outputBytes, u32 compressedBytes, u8 *data);
void FileStoreSetMode(u32 threshold, u32 interactive);
void FileStoreResetPriorities();
// Stores at most one file; 1 when one was finished (stored or failed).
u32 FileStoreForegroundPass();
// The clean-up of outdated archive files once the table is loaded.
void FileStoreCleanup();
