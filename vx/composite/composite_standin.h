// Stand-in of the composite character models until they are built: calls
// are noted in the call trace (base/rtl/calltrace.h); releasing without a
// load is accepted. Composite ids are typed by the composite data file
// (vx/composite/compositedata.h). The current player composite's summary is
// a test's.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/composite/compositechar_standin.h"
#include "vx/composite/compositedata.h"

// Loads the composite data file (at client start).
void CompositeInit();
void CompositeReleaseAll();
// The record type of a composite id (COMPOSITE_TYPE_NONE for id 0 and ids
// beyond the records).
u32 CompositeGetType(u32 compositeId);
// 1 when the id's record is of the type and the profession.
u32 CompositeIsTypeOf(u32 compositeId, u32 profession, u32 type);
// 1 when the id's record is an item.
u32 CompositeIsItem(u32 compositeId);
// The geometry file of an item composite for the current player composite's
// sex (sex 0 without one): the item's whole model, else its part of that
// sex; 0 (logged) for a non-item or an item without either.
u32 CompositeGetGeometry(u32 compositeId);
// Advances the composites still being built.
void CompositeUpdatePending();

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
// The current player composite's summary (null: there is none).
void CompositeStandinSetCurrentSummary(const CompositeSummary *summary);
