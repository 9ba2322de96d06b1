// Stand-in of the composite character models until they are built: the
// composite data file is not read. Calls are noted in the call trace
// (base/rtl/calltrace.h); releasing without a load is accepted. Composite
// ids know nothing of kinds or professions: an id is an item when a test
// has named it one with its data file, and every other id is of the kind
// "none".
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The composite data file of the client.
constexpr u32 COMPOSITE_DATA_FILE_ID = 13290;
// The kind of an id without one.
constexpr u32 COMPOSITE_KIND_NONE = 20;

void CompositeDataLoad(u32 fileId);
void CompositeReleaseAll();
u32 CompositeGetKind(u32 compositeId);
u32 CompositeMatchesProfession(u32 compositeId, u32 profession, u32 kind);
u32 CompositeIsItem(u32 compositeId);
// Appends the data files the composites need.
void CompositeGetManifestFiles(u32 count, const u32 *compositeIds, CArray<u32> *files);
// Advances the composites still being built.
void CompositeUpdatePending(float seconds);

// --- Tests only ----------------------------------------------------------------
// Makes the id an item whose data is the file (0 forgets every item).
void CompositeStandinSetItem(u32 compositeId, u32 fileId);
