// The autocomplete edit: a single-line edit box that keeps a set of
// candidate texts (coded), shows those that start with what the user typed
// in a list opening below (or above) the box, completes the typed text with
// the first of them, the completed part selected, and lets Up and Down walk
// the list. Candidates are matched and kept without regard to case.
//
// Chain: CtlEditAutoCompleteProc over CtlEditProc, so every edit-box message
// applies. The candidate list is a view whose page is a frame list with the
// selection class, one selectable text per candidate; a class above may
// choose other procedures and the list's placement by answering
// CTL_EDITAUTOCOMPLETE_MSG_QUERY_LIST.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/types.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"

// Style: the list opens as the box gains focus and shows every candidate
// while the text is empty.
constexpr u32 CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL = 0x4000000;

enum : u32 {
    CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES = 82, // const CtlEditAutoCompleteCandidates *
    CTL_EDITAUTOCOMPLETE_MSG_QUERY_LIST = 83,     // CtlEditAutoCompleteQueryList out, prefilled
};

// Message 82: coded texts one after the other, each with its terminator,
// `chars` UTF-16 characters in all; empty texts are skipped.
struct CtlEditAutoCompleteCandidates {
    const char16_t *texts;
    u32 reserved;
    u32 chars;
};

// Message 83: what the candidate list is made of and where it goes.
struct CtlEditAutoCompleteQueryList {
    FrameProc itemProc;
    FrameProc listProc;
    float dx;
    float dw;
    float dyAbove;
    float dyBelow;
    float maxHeight;
};

// The style bits of a candidate's list item: hidden until its text is ready
// and it matches, chosen on release, one font height high, selected under
// the mouse.
constexpr u32 CTL_EDITAUTOCOMPLETE_ITEM_STYLES = 0xE001;

// One candidate.
class CtlAutoCompleteEntry {
public:
    virtual ~CtlAutoCompleteEntry() = default;
    CArray<char16_t> text{128}; // coded, with its terminator
    int mark = 0;
    u32 code = 0; // its list item's control code
    CHashLink hashLink;
};

class CCtlEditAutoComplete {
public:
    // Child code of the candidate list.
    static constexpr i32 CHILD_CANDIDATE_LIST = 0;

    explicit CCtlEditAutoComplete(FrameId frameId);
    ~CCtlEditAutoComplete();
    CCtlEditAutoComplete(const CCtlEditAutoComplete &) = delete;
    CCtlEditAutoComplete &operator=(const CCtlEditAutoComplete &) = delete;

    // Called for a candidate new to the set, and for one about to leave it.
    typedef void (*EntryHook)(CCtlEditAutoComplete *self, CtlAutoCompleteEntry *entry, void *user);

    // Replaces the candidate set by the texts of a block (message 82),
    // keeping the entries whose text is in it, without a frame: the hooks
    // mirror the changes. The block is read up to its end and no further.
    void MergeCandidates(const char16_t *texts, u32 chars, EntryHook added, EntryHook removed, void *user);
    void SetCandidates(const CtlEditAutoCompleteCandidates &msg);
    void OpenList();
    void DestroyList();
    void PlaceList(const FrameMsgLayout &layout);
    void OnTextChanged();
    void OnItemNotify(const CtlFrameListItemNotify &notify);
    // Up (forward false) or Down.
    void Walk(bool forward);

    FrameId m_frameId;
    CArray<char16_t> m_typedText{128};
    u32 m_nextCode = 0;
    CHash<CtlAutoCompleteEntry> m_entries{&CtlAutoCompleteEntry::hashLink};
    int m_generation = 0;
};

int CtlEditAutoCompleteProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Replaces the candidate set (message 82).
void CtlEditAutoCompleteSetCandidates(FrameId frameId, const char16_t *texts, u32 chars);
