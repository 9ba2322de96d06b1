// The matrix-card dialog of the log-in: some accounts protect their log-in
// with a printed card of 9 x 9 secret values, columns A to I, rows 1 to 9.
// The dialog shows an empty grid in which the three cells the server asks
// for are marked 1, 2 and 3, and takes their values, in that order, in a
// hidden field filled from an on-screen keypad whose digit keys are
// shuffled at every layout (so that where a player clicks tells nothing
// about what was entered).
//
// The answer lives only in the field: submitting hands it to the log-in
// frame (notification 7 with a pointer to it) and empties the field; the
// dialog's own copy is wiped. The field is a password edit, so an event
// recording keeps only '*' for what is typed into it.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Rows and columns of the grid with their labels; item 0 stays empty.
constexpr u32 MATRIX_ROW_COUNT = 10;
constexpr u32 MATRIX_COLUMN_COUNT = 10;
// Cells of the printed card: indices 0 .. 80.
constexpr u32 MATRIX_CELLS = 81;
// Characters the field takes; the keypad appends while it holds fewer
// than MATRIX_KEYPAD_LIMIT.
constexpr u32 MATRIX_ANSWER_CHARS = 32;
constexpr u32 MATRIX_KEYPAD_LIMIT = 31;

// Children of the dialog, by control code.
enum : i32 {
    MATRIX_CHILD_TITLE = 0,
    MATRIX_CHILD_CANCEL = 1,
    MATRIX_CHILD_SUBMIT = 2,
    MATRIX_CHILD_FIELD = 3,
    MATRIX_CHILD_PROMPT = 4,
    MATRIX_CHILD_GRID = 5,
    MATRIX_CHILD_KEYPAD = 6,
};

// Notifications of the dialog to the log-in frame.
enum : u32 {
    MATRIX_NOTIFY_CANCEL = 6,
    MATRIX_NOTIFY_SUBMIT = 7, // const char16_t * the typed answer, valid during the call
};

// Notifications of the keypad to the dialog: a digit 0..9, or the clear key.
enum : u32 {
    MATRIX_KEYPAD_NOTIFY_DIGIT = 6,
    MATRIX_KEYPAD_NOTIFY_CLEAR = 7,
};
constexpr i32 MATRIX_KEYPAD_CLEAR = 10;

// Messages of a cell item: the value is a character. 70 makes the cell a
// label showing it, 71 a requested cell showing it; 72 answers its kind
// (u32).
enum : u32 {
    MATRIX_CELL_MSG_SET_LABEL = 70,
    MATRIX_CELL_MSG_SET_REQUESTED = 71,
    MATRIX_CELL_MSG_GET_TYPE = 72,
};
// Cell kinds.
enum : u32 {
    MATRIX_CELL_PLAIN = 0,
    MATRIX_CELL_LABEL = 1,
    MATRIX_CELL_REQUESTED = 2,
    MATRIX_CELL_TYPES = 3,
};

// The grid item of a cell index: row a / 9 + 1, column a % 9 + 1.
u32 MatrixCardItemOf(u32 cell);
// True when all three cell indices name cells of the card. The server sends
// them; the log-in frame checks them before it opens the dialog and ends
// the log-in with its error otherwise.
bool MatrixCardCellsValid(const u32 cells[3]);

// The dialog: the create parameter points at the three cell indices. An
// index outside the card marks nothing (logged).
int ActMatrixCardProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Its parts: the grid (same create parameter), a cell and the keypad.
int ActMatrixGridProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActMatrixCellProc(const FrameMsgHdr &hdr, void *msg, void *out);
int ActMatrixKeypadProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The kind of a cell item (MATRIX_CELL_*).
u32 ActMatrixCellGetType(FrameId cell);
