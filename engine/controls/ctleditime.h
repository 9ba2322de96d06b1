// The edit box's input-method support: the box that holds the keyboard
// focus switches the game window's input method on, mirrors its text and
// selection to the text service, takes the composition back from it and
// shows the candidate list and reading strings in two child windows
// (ctlimewnd.h). The box calls the CtlEditIme* hooks declared in ctledit.h;
// this header holds the arithmetic those hooks share with their tests.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/framemsg.h"

// The styles of the candidate and reading windows.
constexpr u32 CTL_EDIT_IME_WINDOW_STYLES = 0x120;
// The kind the box publishes while its input method is on.
constexpr u32 CTL_EDIT_IME_KIND_OPEN = 5;

// Replaces *text with the first `chars` characters of a text-service text,
// up to its first zero, and one terminating zero: the text the service
// sends may lack its terminator or hold one early.
void CtlEditImeTakeText(CArray<char16_t> *text, const char16_t *source, u32 chars);
// Replaces *clauses with the record's clauses, each range cut to the text's
// length and ordered.
void CtlEditImeTakeClauses(CArray<CtlEditClause> *clauses, const void *records, u32 count, u32 length);
// An index from the operating system, cut to the text's length.
u32 CtlEditImeClampIndex(u32 index, u32 length);

// The drawing indices of a composition: with the conversion target the
// selection blinks from the cursor to the selection's end; otherwise the
// caret sits at the first target clause's start and the selection ends at
// the last target clause's end.
void CtlEditImeComputeDrawIndices(u32 cursor, u32 selectionTerm, bool target, const CtlEditClause *clauses,
                                  u32 clauseCount, CtlEditDrawIndices *indices);

// The text service's caret rectangle in window pixels {left, top, right,
// bottom} from two corners already converted to root units (y up), the
// root's height and the pixel size: truncated toward zero, 0.5 added to the
// bottom first.
void CtlEditImeCaretRectFromRoot(const MathVec2 &corner1, const MathVec2 &corner2, float rootHeight, float pixel,
                                 i32 rect[4]);
