// Texture files being read, for tests that wait for the reads to end before
// they close the archive the files come from.
#pragma once

#include "base/rtl/types.h"

// Texture files still to be read (see IGrTextureFileGetPendingCount) whose
// file is open: a file the archive lacks waits for the download layer, holds
// no file and is not counted.
u32 IGrTextureFileGetReadingCount();
