// The matrix-card dialog (see actmatrixcard.h).
#include "vx/ui/account/actmatrixcard.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/random.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/uiart.h"

namespace {

// Builds the card prompt from nested controls and carries digits from the keypad to the log-in
// frame. The dialog hands its create parameter on to the grid, which makes a hundred cells and
// then labels or marks some of them by message. A key click travels up as a keypad notification;
// the dialog changes its field and sets the submit button's state from the field's length.
// Submitting lends the parent a stack copy of the answer, which is wiped afterwards. Vertical
// positions count up from the bottom edge, so layouts that stack downward subtract from the
// height.
constexpr u32 TEXT_TITLE = 58760;
constexpr u32 TEXT_PROMPT = 58761;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_SUBMIT = 31;
constexpr u32 TEXT_CLEAR = 61655;
constexpr u32 TITLE_TEXT_STYLE = 7;
constexpr u32 FILE_CELL_FRAME = 282827;
constexpr ImgDims CELL_FRAME_DIMS = {32, 32};
constexpr u32 CELL_ART_MODE = 7;
// Indexed by a cell's m_type. The 0 of a plain cell doubles as "no fill" in MatrixCell::OnPaint,
// so a new cell type needs its own entry here to be coloured.
constexpr u32 CELL_FILL[MATRIX_CELL_TYPES] = {0, 0x7F0000FF, 0x7F00FF00};
constexpr u32 CELL_TEXT_STYLES = 0x24080;
// The border over the fill: within one layer the renderer orders drawings
// by their state, not by when they were added.
constexpr u32 CELL_BORDER_LAYER = FRAME_LAYER_BACKGROUND + 1;
constexpr float KEY_SIZE = 32;
constexpr float COLUMN_WIDTH = 120;
// Shared by ten columns and ten rows, this gives each cell 25 units a side before ArrangeGrid
// takes off its gap.
constexpr float GRID_SIZE = 250;

// --- Cells ---------------------------------------------------------------------------------

class MatrixCell : public UiCtlBase {
public:
    void OnCreate(void *) override {
        // The text child has control code 0, by which OnLayout and OnOwnMessage look it up. It
        // starts without text, so a cell that is never marked stays blank.
        FrameCreate(m_frameId, CELL_TEXT_STYLES, 0, CtlTextProc, nullptr, nullptr);
    }

    void OnPaint(const FrameMsgPaint *paint) override {
        const float rect[4] = {0, 0, paint->width, paint->height};
        // A paint request names its layers as bits, and fill and border sit in different layers.
        // Each is added only when its own layer is asked for, otherwise a repaint of one would add
        // the other a second time.
        if ((paint->layers & (1u << FRAME_LAYER_BACKGROUND)) && CELL_FILL[m_type]) {
            if (HGrMaterial fill = GrBuildColorMaterialEx(CELL_FILL[m_type], 0x3E0, 0)) {
                FrameAddTexture(m_frameId, rect, fill, MathVec2{1, 1}, MathVec2{0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
                // The material handle made for this paint is given back here; without the release
                // each repaint of a coloured cell would leave one behind.
                GrMaterialRelease(fill);
            }
        }
        if (paint->layers & (1u << CELL_BORDER_LAYER))
            FrameAddArtFrame(m_frameId, rect, UiArtName(FILE_CELL_FRAME), CELL_FRAME_DIMS, CELL_ART_MODE, 0,
                             CELL_BORDER_LAYER, nullptr);
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        if (const FrameId text = FrameGetChild(m_frameId, 0))
            FrameSetRect(text, MathVec2{0, 0}, MathVec2{layout->clientWidth, layout->clientHeight});
    }

    // Names the messages meant for OnOwnMessage. The two must be changed together, since
    // OnOwnMessage takes whatever is neither the type query nor the label message as a request to
    // mark the cell.
    static bool OwnsMessage(u32 msgId) {
        return msgId == MATRIX_CELL_MSG_SET_LABEL || msgId == MATRIX_CELL_MSG_SET_REQUESTED ||
               msgId == MATRIX_CELL_MSG_GET_TYPE;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == MATRIX_CELL_MSG_GET_TYPE) {
            if (out)
                *(u32 *)out = m_type;
            return 0;
        }
        // The last message wins: a cell that is marked twice keeps the later type and the later
        // character.
        m_type = hdr.msgId == MATRIX_CELL_MSG_SET_LABEL ? MATRIX_CELL_LABEL : MATRIX_CELL_REQUESTED;
        // The character arrives as the message value itself, not through a pointer, and needs a
        // terminator to become a string.
        const char16_t text[2] = {(char16_t)FrameMsgValue(msg), 0};
        if (const FrameId child = FrameGetChild(m_frameId, 0))
            CtlTextSetText(child, text);
        // The fill was drawn for the old type. Dropping the content lets OnPaint run again with
        // the new m_type.
        FrameClearContent(m_frameId);
        return 0;
    }

    u32 m_type;
};

// Cells in code order from the top-left corner, ten to a row.
void ArrangeGrid(const CArray<FrameId> &items, const FrameMsgLayout &layout) {
    const float w = floorf(layout.clientWidth / MATRIX_COLUMN_COUNT);
    const float h = floorf(layout.clientHeight / MATRIX_ROW_COUNT);
    // Drawn rectangles grow outward to whole screen pixels, so cells that
    // touch would paint one column of pixels twice, in whatever order the
    // renderer sorts them; two pixels apart they never meet.
    const float gap = 2 * FrameGetPixelSize();
    for (FrameId item : items) {
        // The control code is the cell's position in the grid, so the order of the items array
        // does not matter. A negative code names no position and is passed over.
        const i32 code = FrameGetControlCode(item);
        if (code < 0)
            continue;
        const u32 row = (u32)code / MATRIX_COLUMN_COUNT, column = (u32)code % MATRIX_COLUMN_COUNT;
        // For example, code 23 is row 2, column 3. In a 250 by 250 area w and h are 25, so the
        // cell starts at x = 75 and y = 250 - 3 * 25 = 175. The row is raised by one because a
        // rectangle is placed by its bottom edge.
        FrameSetRect(item, MathVec2{column * w, layout.clientHeight - (row + 1) * h}, MathVec2{w - gap, h - gap});
    }
}

class MatrixGrid : public UiCtlBase {
public:
    // The create parameter may be null; the grid then shows its labels and no requested cells. The
    // cell indices are read here and the pointer is not kept, so the caller's array need not
    // outlive the creation.
    void OnCreate(void *createParam) override {
        const u32 *cells = (const u32 *)createParam;
        const FrameId list = FrameCreate(m_frameId, 0x80, 0, CtlFrameListProc, nullptr, nullptr);
        if (!list)
            return;
        FrameSendMessage(list, CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER, (void *)&ArrangeGrid, nullptr);
        // All hundred items must exist before the first Mark call, because Mark finds them by code
        // and silently does nothing for a missing one.
        for (u32 code = 0; code < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++code)
            CtlFrameListAddItem(list, 0x100, (i32)code, ActMatrixCellProc, nullptr);
        // One pass labels both edges. With i = 3, item 30 (row 3, column 0) gets '3' and item 3
        // (row 0, column 3) gets 'C'. Starting at 1 leaves the corner item 0 blank.
        for (u32 i = 1; i < MATRIX_ROW_COUNT; ++i) {
            Mark(list, i * MATRIX_COLUMN_COUNT, MATRIX_CELL_MSG_SET_LABEL, (char16_t)(u'0' + i));
            Mark(list, i, MATRIX_CELL_MSG_SET_LABEL, (char16_t)(u'A' + i - 1));
        }
        for (u32 k = 0; cells && k < 3; ++k) {
            // The indices are the server's: one outside the card marks nothing.
            if (cells[k] >= MATRIX_CELLS) {
                LogMsg(2, "Matrix card cell %u is outside the card", cells[k]);
                continue;
            }
            // The mark is the position in the request, k + 1, and tells the player in which order
            // to enter the values.
            Mark(list, MatrixCardItemOf(cells[k]), MATRIX_CELL_MSG_SET_REQUESTED, (char16_t)(u'1' + k));
        }
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        if (const FrameId list = FrameGetChild(m_frameId, 0))
            FrameSetRect(list, MathVec2{0, 0}, MathVec2{layout->clientWidth, layout->clientHeight});
    }

private:
    // Sends one character to one cell. It travels in the pointer-sized message argument, so
    // nothing has to stay alive for the receiver.
    static void Mark(FrameId list, u32 code, u32 msgId, char16_t ch) {
        if (const FrameId item = CtlFrameListGetItemFrameId(list, (i32)code))
            FrameSendMessage(item, msgId, (void *)(unsigned_ptr)ch, nullptr);
    }
};

// --- Keypad --------------------------------------------------------------------------------

class MatrixKeypad : public UiCtlBase {
public:
    void OnCreate(void *) override {
        // Each digit key has its digit as control code. OnNotify reads the digit back from that
        // code, so shuffling moves the keys without changing what they mean.
        for (i32 digit = 0; digit < 10; ++digit) {
            const char16_t text[2] = {(char16_t)(u'0' + digit), 0};
            if (const FrameId key = FrameCreate(m_frameId, 0x20000, digit, UiCtlBtnProc, nullptr, nullptr))
                CtlBtnSetText(key, text);
        }
        FrameCreate(m_frameId, 0x20000, MATRIX_KEYPAD_CLEAR, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CLEAR), nullptr);
    }

    // The digits take new places at every layout, a move or resize too.
    void OnLayout(const FrameMsgLayout *layout) override {
        // place[digit] is the slot of that digit's key. It starts as the identity and is changed
        // only by swaps, so it stays a permutation of 0 to 9 and no two keys share a slot.
        u32 place[10];
        for (u32 i = 0; i < 10; ++i)
            place[i] = i;
        for (u32 i = 0; i < 10; ++i) {
            const u32 j = RandomGetRange(0, 9);
            const u32 t = place[i];
            place[i] = place[j];
            place[j] = t;
        }
        // The distance from one key to the next: the key itself and a gap of half the font height.
        // With a font height of 16 it is 32 + 8 = 40.
        const float d = KEY_SIZE + FrameGetFontHeight(m_frameId) / 2;
        const float height = layout->clientHeight;
        for (u32 i = 0; i < 10; ++i) {
            if (const FrameId key = FrameGetChild(m_frameId, (i32)i)) {
                // Slots fill three columns from the top row down. Slot 7 is column 1, row 3; slot
                // 9 is column 0, row 4. Rows count from 1 because a key is placed by its bottom
                // edge.
                const float column = (float)(place[i] % 3), row = (float)(place[i] / 3 + 1);
                FrameSetRect(key, MathVec2{d * column, height - d * row}, MathVec2{KEY_SIZE, KEY_SIZE});
            }
        }
        if (const FrameId clear = FrameGetChild(m_frameId, MATRIX_KEYPAD_CLEAR))
            FrameSetRect(clear, MathVec2{d, height - d * 4}, MathVec2{KEY_SIZE + d, KEY_SIZE});
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        const float font = FrameGetFontHeight(m_frameId);
        // Three keys of 32 make 96 and the two half-font gaps between them add one font height.
        // The height below is four keys, 128, and three such gaps. Both figures follow KEY_SIZE
        // and must change with it.
        measure->size[0] = font + 96;
        measure->size[1] = 1.5f * font + 128;
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // Clear is tested first because its code, 10, lies just past the digits. The range check
        // keeps a child with some other code from being reported as a digit.
        if (notify->childCode == MATRIX_KEYPAD_CLEAR)
            FrameNotifyParent(m_frameId, MATRIX_KEYPAD_NOTIFY_CLEAR, 0, 0);
        else if (notify->childCode >= 0 && notify->childCode < 10)
            FrameNotifyParent(m_frameId, MATRIX_KEYPAD_NOTIFY_DIGIT, (unsigned_ptr)notify->childCode, 0);
    }
};

// --- The dialog ----------------------------------------------------------------------------

class MatrixCard : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        if (const FrameId title =
                FrameCreate(m_frameId, 0x100, MATRIX_CHILD_TITLE, CtlTextProc, (void *)TextEncodeId(TEXT_TITLE), nullptr))
            FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        FrameCreate(m_frameId, 0x20100, MATRIX_CHILD_CANCEL, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CANCEL), nullptr);
        if (const FrameId submit = FrameCreate(m_frameId, 0x20100, MATRIX_CHILD_SUBMIT, UiCtlBtnProc,
                                               (void *)TextEncodeId(TEXT_SUBMIT), nullptr))
            FrameEnable(submit, 0);
        if (const FrameId field = FrameCreate(m_frameId, 0x1000100, MATRIX_CHILD_FIELD, UiCtlEditProc, nullptr, nullptr)) {
            // Read-only for typing: the text changes through CtlEditSetText, called from Append,
            // Submit and the clear key.
            FrameSendMessage(field, CTL_EDIT_MSG_SET_READ_ONLY, (void *)(unsigned_ptr)1, nullptr);
            FrameSendMessage(field, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)(MATRIX_ANSWER_CHARS + 1), nullptr);
        }
        FrameCreate(m_frameId, 0x100, MATRIX_CHILD_PROMPT, CtlTextProc, (void *)TextEncodeId(TEXT_PROMPT), nullptr);
        FrameCreate(m_frameId, 0x300, MATRIX_CHILD_GRID, ActMatrixGridProc, createParam, nullptr);
        FrameCreate(m_frameId, 0x300, MATRIX_CHILD_KEYPAD, ActMatrixKeypadProc, nullptr, nullptr);
        FrameSetTitle(m_frameId, TextEncodeId(TEXT_TITLE));
    }

    // Turns the children's notifications into field changes. Cases that can change the field break
    // out of the switch to reach UpdateSubmit; the others return, since the submit button's state
    // cannot have changed.
    void OnNotify(const FrameMsgNotify *notify) override {
        const FrameId field = FrameGetChild(m_frameId, MATRIX_CHILD_FIELD);
        switch (notify->childCode) {
        case MATRIX_CHILD_CANCEL:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, MATRIX_NOTIFY_CANCEL, 0, 0);
            return;
        case MATRIX_CHILD_SUBMIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && field)
                Submit(field);
            break;
        case MATRIX_CHILD_KEYPAD:
            if (!field)
                return;
            if (notify->notifyId == MATRIX_KEYPAD_NOTIFY_DIGIT)
                Append(field, (u32)notify->param1);
            else if (notify->notifyId == MATRIX_KEYPAD_NOTIFY_CLEAR)
                CtlEditSetText(field, u"");
            break;
        // The field's own notifications need no action of their own, but the submit button has to
        // follow a text change reported this way.
        case MATRIX_CHILD_FIELD:
            break;
        default:
            return;
        }
        UpdateSubmit();
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        const float half = floorf(FrameGetFontHeight(m_frameId) / 2);
        const float w = layout->clientWidth, h = layout->clientHeight;
        // The upper edge of the space still free. The title lowers it by its measured height and
        // half a font height, and both the grid and the right-hand column start from what is left.
        float top = h - half;
        if (const FrameId title = FrameGetChild(m_frameId, MATRIX_CHILD_TITLE)) {
            MathVec2 size;
            FrameMeasure(&size, title, MathVec2{w - 2 * half, 0});
            top -= size.y;
            FrameSetRect(title, MathVec2{half, top}, MathVec2{w - 2 * half, size.y});
            top -= half;
        }
        if (const FrameId grid = FrameGetChild(m_frameId, MATRIX_CHILD_GRID))
            FrameSetRect(grid, MathVec2{half, top - GRID_SIZE}, MathVec2{GRID_SIZE, GRID_SIZE});
        const float left = half + GRID_SIZE + half;
        float y = top;
        // The order of this list is the order on screen from top to bottom, not that of the
        // control codes. A missing child takes no space, and the keypad goes below the last one
        // placed.
        for (i32 code : {MATRIX_CHILD_PROMPT, MATRIX_CHILD_FIELD, MATRIX_CHILD_SUBMIT, MATRIX_CHILD_CANCEL}) {
            const FrameId child = FrameGetChild(m_frameId, code);
            if (!child)
                continue;
            MathVec2 size;
            FrameMeasure(&size, child, MathVec2{COLUMN_WIDTH, 0});
            y -= size.y;
            FrameSetRect(child, MathVec2{left, y}, MathVec2{COLUMN_WIDTH, size.y});
            y -= half / 2;
        }
        if (const FrameId keypad = FrameGetChild(m_frameId, MATRIX_CHILD_KEYPAD)) {
            MathVec2 size;
            FrameMeasure(&size, keypad, MathVec2{COLUMN_WIDTH, 0});
            FrameSetRect(keypad, MathVec2{left, y - size.y}, size);
            // A move of the dialog lays the keypad out again, and so
            // shuffles it, even where its own rectangle stays.
            FrameInvalidateLayout(keypad);
        }
    }

    void OnMeasure(const FrameMsgMeasure *measure) override {
        const float half = floorf(FrameGetFontHeight(m_frameId) / 2);
        MathVec2 title = {0, 0}, keypad = {0, 0};
        if (const FrameId f = FrameGetChild(m_frameId, MATRIX_CHILD_TITLE))
            FrameMeasure(&title, f, MathVec2{GRID_SIZE + COLUMN_WIDTH, 0});
        if (const FrameId f = FrameGetChild(m_frameId, MATRIX_CHILD_KEYPAD))
            FrameMeasure(&keypad, f, MathVec2{COLUMN_WIDTH, 0});
        // Left margin, grid, gap, column and right margin. With a font height of 20, half is 10
        // and the width is 250 + 20 + 120 + 10 = 400. These terms mirror OnLayout and must change
        // along with it.
        measure->size[0] = GRID_SIZE + half * 2 + COLUMN_WIDTH + half;
        measure->size[1] = title.y + GRID_SIZE + 4 * half;
    }

private:
    void Append(FrameId field, u32 digit) {
        // Refuses a digit at the length limit before any copy is made. At most 30 characters can
        // be present beyond this point, so the new digit goes no further than text[30] and its
        // terminator no further than text[31], inside the 33-element buffer.
        if (digit > 9 || CtlEditGetTextLength(field) >= MATRIX_KEYPAD_LIMIT)
            return;
        char16_t text[MATRIX_ANSWER_CHARS + 1];
        CtlEditGetText(field, MATRIX_ANSWER_CHARS + 1, text);
        const u32 n = CtlEditGetTextLength(field);
        text[n] = (char16_t)(u'0' + digit);
        text[n + 1] = 0;
        CtlEditSetText(field, text);
        // The local copy holds the whole answer so far and would otherwise remain on the stack
        // after the return.
        MemWipe(text, sizeof(text));
    }

    void Submit(FrameId field) {
        char16_t answer[MATRIX_ANSWER_CHARS + 1];
        CtlEditGetText(field, MATRIX_ANSWER_CHARS + 1, answer);
        // The parent gets a pointer into this stack buffer and must use or copy the answer during
        // the call. The wipe therefore has to follow the notification and cannot move ahead of it.
        FrameNotifyParent(m_frameId, MATRIX_NOTIFY_SUBMIT, (unsigned_ptr)answer, 0);
        MemWipe(answer, sizeof(answer));
        // The parent may close the dialog while it handles the notification, so the field is
        // checked again before it is emptied.
        if (FrameIsValid(field))
            CtlEditSetText(field, u"");
    }

    // Derives the button's state from the field each time instead of keeping a flag, so it can be
    // called after any change. Without a field the button is disabled.
    void UpdateSubmit() {
        const FrameId field = FrameGetChild(m_frameId, MATRIX_CHILD_FIELD);
        if (const FrameId submit = FrameGetChild(m_frameId, MATRIX_CHILD_SUBMIT))
            FrameEnable(submit, field && CtlEditGetTextLength(field) ? 1 : 0);
    }
};

} // namespace

// Converts a card index, which counts nine to a row, into a grid item code, which counts ten to a
// row and includes the label row and column. Index 0 gives item 11, index 40 gives 5 * 10 + 5 = 55
// and index 80 gives 99.
u32 MatrixCardItemOf(u32 cell) {
    const u32 row = cell / 9 + 1, column = cell % 9 + 1;
    // Index 81 would give row 10 and an item code past the end of the grid, so callers must check
    // the range first.
    if (!(row < MATRIX_ROW_COUNT))
        AssertFail("row < MATRIX_ROW_COUNT", __FILE__, __LINE__);
    if (!(column < MATRIX_COLUMN_COUNT))
        AssertFail("column < MATRIX_COLUMN_COUNT", __FILE__, __LINE__);
    return row * MATRIX_COLUMN_COUNT + column;
}

// A null pointer counts as invalid. Repeated indices pass; the grid then shows the later number in
// the shared cell.
bool MatrixCardCellsValid(const u32 cells[3]) {
    return cells && cells[0] < MATRIX_CELLS && cells[1] < MATRIX_CELLS && cells[2] < MATRIX_CELLS;
}

int ActMatrixCardProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<MatrixCard>(hdr, msg, out);
}

int ActMatrixGridProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<MatrixGrid>(hdr, msg, out);
}

int ActMatrixCellProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<MatrixCell>(hdr, msg, out);
}

int ActMatrixKeypadProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<MatrixKeypad>(hdr, msg, out);
}

u32 ActMatrixCellGetType(FrameId cell) {
    // The type query is a message number private to this control. Another class of frame could
    // give the same number a different meaning, so the class is asserted before sending.
    if (!FrameHasClass(cell, ActMatrixCellProc))
        AssertFail("FrameHasClass(cell, ActMatrixCellProc)", __FILE__, __LINE__);
    // Preset so that the result is defined, as a plain cell, even if nothing answers the message.
    u32 type = 0;
    FrameSendMessage(cell, MATRIX_CELL_MSG_GET_TYPE, nullptr, &type);
    return type;
}
