// The report folder: where crash reports and the program's own log files go.
// Until the start-up names the user's data folder it is the program's folder.
#pragma once

#include "base/rtl/types.h"

// Keeps the folder and creates it with every missing level, unless a report
// folder is already set (then nothing happens). A folder too long for a path
// is not kept.
void OsSetReportDir(const char16_t *dir);
// The report folder into dest (chars characters). With none set yet, the
// program's folder is kept, created and given.
void OsGetReportDir(u32 chars, char16_t *dest);
