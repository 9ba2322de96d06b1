// Stand-in of the composite character models until they are built: the
// composite data file is not read. Calls are noted in the call trace
// (base/rtl/calltrace.h); releasing without a load is accepted.
#pragma once

#include "base/rtl/types.h"

// The composite data file of the client.
constexpr u32 COMPOSITE_DATA_FILE_ID = 13290;

void CompositeDataLoad(u32 fileId);
void CompositeReleaseAll();
