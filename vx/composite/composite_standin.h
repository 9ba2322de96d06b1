// Stand-in of the composite character models until they are built: the
// composite data file is not read. Calls are noted in the call trace
// (base/rtl/calltrace.h); releasing without a load is accepted. Composite
// ids know nothing of kinds or professions: an id is an item when a test
// has named it one with its data file, and every other id is of the kind
// "none". The current player composite's summary is a test's.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/composite/compositechar_standin.h"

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

// What a player composite wears: its packed appearance word and up to
// COMPOSITE_SUMMARY_ITEMS item composites with two colour words each.
constexpr u32 COMPOSITE_SUMMARY_ITEMS = 5;
struct CompositeSummary {
    u32 appearance;
    u32 count;
    struct {
        u32 id;
        u32 colors[2];
    } items[COMPOSITE_SUMMARY_ITEMS];
};
// The summary of the composite (null: the current player composite): 1 with
// the summary, or 0 with a zeroed record when there is none.
u32 CompositeGetSummary(HComposite composite, CompositeSummary *summary);

// --- Tests only ----------------------------------------------------------------
// Makes the id an item whose data is the file (0 forgets every item).
void CompositeStandinSetItem(u32 compositeId, u32 fileId);
// The current player composite's summary (null: there is none).
void CompositeStandinSetCurrentSummary(const CompositeSummary *summary);
