// The two small windows an edit box shows while the user composes text with
// an input method: the candidate window lists the current page of
// conversion candidates with their numbers and page controls, and turns the
// user's clicks back into input-method operations; the reading window shows
// the reading strings of the composition.
//
// The edit box creates both as its children and forwards the input method's
// records to them with message 70. A skin may replace the candidate
// window's parts by answering its query message 71 in a class above it.
#pragma once

#include "base/rtl/types.h"
#include "engine/controls/ctlbase.h"

// --- Candidate window --------------------------------------------------------------------

enum : u32 {
    CTL_IMECAND_MSG_SET_CANDIDATES = 70, // const FrameMsgImeList *
    CTL_IMECAND_MSG_QUERY_PARTS = 71,    // CtlImeCandParts * out, prefilled with the defaults
};

// Child control codes.
enum : i32 {
    CTL_IMECAND_CHILD_NEXT = 0,
    CTL_IMECAND_CHILD_PREV = 1,
    CHILD_CANDIDATE_FIRST = 2,
    CHILD_CANDIDATE_TERM = 12,
    CTL_IMECAND_CHILD_SCROLL = 13,
    CTL_IMECAND_CHILD_PAGE_TEXT = 14,
};

// Words of the candidate record (FrameMsgImeList::header).
enum : u32 {
    CTL_IMECAND_WORD_VERTICAL = 0,
    CTL_IMECAND_WORD_TOTAL = 1,
    CTL_IMECAND_WORD_FIRST_NUMBER = 2,
    CTL_IMECAND_WORD_SELECTED = 3, // -1: none
    CTL_IMECAND_WORD_PAGE_START = 4,
    CTL_IMECAND_WORD_PAGE_SIZE = 5,
    CTL_IMECAND_WORD_CUR_PAGE_SIZE = 6,
    CTL_IMECAND_WORD_DATA_BYTES = 7, // bytes of page strings behind the data pointer
};

// The parts and spacing of the candidate window.
struct CtlImeCandParts {
    FrameProc nextProc;
    FrameProc prevProc;
    FrameProc rowProc;
    FrameProc scrollProc;
    FrameProc textProc;
    float gapPrev;           // left of "<"
    float gapScroll;         // left of the scroll bar
    float gapPageText;       // left of the page text
    float numberWidthH;      // number column of a horizontal list
    float minWidthV;         // narrowest vertical list
    float numberWidthV;      // number column of a vertical list
};

int CtlImeCandProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The default parts: page buttons labelled ">" and "<", rows that centre
// their numbers.
int CtlImeCandNextProc(const FrameMsgHdr &hdr, void *msg, void *out);
int CtlImeCandPrevProc(const FrameMsgHdr &hdr, void *msg, void *out);
int CtlImeCandRowProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The defaults of the query record.
CtlImeCandParts CtlImeCandDefaultParts();

// The number shown on a row: counted up from the record's first number, 10
// shown as 0.
i32 CtlImeCandRowNumber(u32 firstNumber, u32 row);
// The "%u/%u" page text's two values.
void CtlImeCandPageText(u32 *current, u32 *pages, u32 selected, u32 total, u32 pageStart, u32 pageSize);

// --- Reading window -------------------------------------------------------------------------

enum : u32 {
    CTL_IMEREADING_MSG_SET_STRINGS = 70, // const FrameMsgImeComposition *
    CTL_IMEREADING_MSG_DRAW_TEXT = 71,   // const FrameTextMsg *, sent to itself for each string
};

// Words of the reading record (FrameMsgImeComposition::header).
enum : u32 {
    CTL_IMEREADING_WORD_HORIZONTAL = 0,
    CTL_IMEREADING_WORD_COUNT = 1,
    CTL_IMEREADING_WORD_SELECTED = 2,
    CTL_IMEREADING_WORD_DATA_BYTES = 3, // bytes of strings behind the data pointer
};

constexpr u32 CTL_IMEREADING_MAX_STRINGS = 20;

// Prepaint elements of the reading window.
enum : u32 {
    CTL_IMEREADING_ELEMENT_BACKGROUND = 0,
    CTL_IMEREADING_ELEMENT_HIGHLIGHT = 1,
};

int CtlImeReadingProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Copies the next terminated string of a block into *out (terminated) and
// returns where the string after it starts; a string that runs into the
// block's end is cut there. Null once the block is used up.
const char16_t *CtlImeNextString(const char16_t *at, const char16_t *end, CArray<char16_t> *out);
