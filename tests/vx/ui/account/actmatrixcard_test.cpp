// The matrix-card dialog: which grid items the server's cells mark, cells
// outside the card, the keypad's limits and shuffle, the answer's road out
// of the dialog and the field's secrecy for the event recorder.
#include "vx/ui/account/actmatrixcard.h"

#include <set>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/ui_skin_fixture.h"

namespace ui_skin {
namespace {

// Each entry pairs a notification id with the submitted answer, which is empty for a cancel. The
// list is shared by the tests because the frame procedure cannot reach the fixture, so `SetUp`
// clears it.
std::vector<std::pair<u32, std::u16string>> s_notified;

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // Other notifications are ignored here, so the tests can compare the whole list. For a
        // submit the first parameter points to the answer text, which is copied at once; the tests
        // then see the answer as it was, although the dialog empties its field.
        if (n.notifyId == MATRIX_NOTIFY_CANCEL || n.notifyId == MATRIX_NOTIFY_SUBMIT)
            s_notified.push_back({n.notifyId, n.notifyId == MATRIX_NOTIFY_SUBMIT ? (const char16_t *)n.param1 : u""});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class MatrixCardTest : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        s_notified.clear();
        m_parent = FrameCreate(0, 0, 80, Parent, nullptr, nullptr);
        FrameSetRect(m_parent, MathVec2{0, 0}, MathVec2{(float)W, (float)H});
    }
    FrameId Dialog(u32 a, u32 b, u32 c) {
        // This array lives only until the helper returns, so the dialog has to take its cells
        // while it is being created.
        const u32 cells[3] = {a, b, c};
        const FrameId dialog = FrameCreate(m_parent, 0, 1, ActMatrixCardProc, (void *)cells, u"MatrixCard");
        FrameSetRect(dialog, MathVec2{0, 0}, MathVec2{440, 340});
        return dialog;
    }
    static FrameId Cell(FrameId dialog, u32 item) {
        // The grid's child 0 is the list that holds the items, hence the two steps down.
        const FrameId grid = FrameGetChild(dialog, MATRIX_CHILD_GRID);
        return CtlFrameListGetItemFrameId(FrameGetChild(grid, 0), (i32)item);
    }
    static std::u16string CellText(FrameId cell) {
        CArray<char16_t> text;
        CtlTextGetDecodedText(FrameGetChild(cell, 0), &text);
        // An empty array is turned into an empty string without touching its data pointer, which
        // may not point to any text.
        return text.Count() ? std::u16string(text.m_data) : std::u16string();
    }
    // The item codes of the requested cells with their characters.
    static std::vector<std::pair<u32, std::u16string>> Requested(FrameId dialog) {
        std::vector<std::pair<u32, std::u16string>> marked;
        // The walk goes by item code, so the result is in ascending order whatever order the cells
        // were asked in. The character beside each item still shows its place in the request.
        for (u32 item = 0; item < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++item)
            if (ActMatrixCellGetType(Cell(dialog, item)) == MATRIX_CELL_REQUESTED)
                marked.push_back({item, CellText(Cell(dialog, item))});
        return marked;
    }
    static void FromKeypad(FrameId dialog, u32 notifyId, u32 digit) {
        // The notification is sent as if from the keypad, with the digit as its first parameter,
        // so these tests do not depend on where the shuffled keys lie.
        FrameMsgNotify notify = {FrameGetChild(dialog, MATRIX_CHILD_KEYPAD), MATRIX_CHILD_KEYPAD, notifyId, digit, 0};
        IFrameSendMessage(IFrameFromId(dialog), FRAME_MSG_NOTIFY, &notify, nullptr);
    }
    static std::u16string Field(FrameId dialog) {
        // The buffer is larger than the 40 characters the limit test offers, so a shorter result
        // comes from the field's limit and not from this copy.
        char16_t text[64] = {};
        CtlEditGetText(FrameGetChild(dialog, MATRIX_CHILD_FIELD), 64, text);
        return text;
    }
    static bool SubmitEnabled(FrameId dialog) { return FrameIsEnabled(FrameGetChild(dialog, MATRIX_CHILD_SUBMIT)); }
    FrameId m_parent = 0;
};

TEST_F(MatrixCardTest, CellsMarkTheirItems) {
    // The card has 9 by 9 cells inside a grid of ten columns whose row 0 and column 0 hold the
    // labels. Cell c therefore becomes item (c / 9 + 1) * 10 + c % 9 + 1: cell 40 is in row 4,
    // column 4, giving 55, and cell 9 starts the next row, giving 21. The characters number the
    // cells in the order asked.
    struct Row {
        u32 cells[3];
        std::vector<std::pair<u32, std::u16string>> marked;
    } rows[] = {
        {{0, 40, 80}, {{11, u"1"}, {55, u"2"}, {99, u"3"}}},
        {{8, 9, 72}, {{19, u"1"}, {21, u"2"}, {91, u"3"}}},
        {{5, 5, 7}, {{16, u"2"}, {18, u"3"}}}, // the later character shows
    };
    for (const Row &row : rows) {
        const FrameId dialog = Dialog(row.cells[0], row.cells[1], row.cells[2]);
        EXPECT_EQ(Requested(dialog), row.marked) << row.cells[0] << " " << row.cells[1] << " " << row.cells[2];
        // The labels: rows 1 to 9 down the side, columns A to I across.
        EXPECT_EQ(ActMatrixCellGetType(Cell(dialog, 0)), (u32)MATRIX_CELL_PLAIN);
        // With ten items to a row, items 10 and 90 are column 0 of rows 1 and 9, while items 1 to
        // 9 make up the heading row.
        EXPECT_EQ(CellText(Cell(dialog, 10)), u"1");
        EXPECT_EQ(CellText(Cell(dialog, 90)), u"9");
        EXPECT_EQ(CellText(Cell(dialog, 1)), u"A");
        EXPECT_EQ(CellText(Cell(dialog, 9)), u"I");
        EXPECT_EQ(ActMatrixCellGetType(Cell(dialog, 9)), (u32)MATRIX_CELL_LABEL);
        // The next dialog takes the same child code under the same parent, so this one is
        // destroyed first.
        FrameDestroy(dialog);
    }
}

// Cells come from the server: one outside the card marks nothing and says
// so, and the log-in frame's check refuses the set.
TEST_F(MatrixCardTest, CellsOutsideTheCard) {
    // Valid cells run from 0 to 80. 81 is the first value past the end, and 0xFFFFFFFF covers the
    // far end of the unsigned range, in first place instead of the middle.
    const u32 good[3] = {0, 80, 40}, bad[3] = {0, 81, 40}, worse[3] = {0xFFFFFFFF, 1, 2};
    EXPECT_TRUE(MatrixCardCellsValid(good));
    EXPECT_FALSE(MatrixCardCellsValid(bad));
    EXPECT_FALSE(MatrixCardCellsValid(worse));
    // The queue must exist before the dialog, because the line it has to catch is logged while the
    // dialog is set up.
    LogQueue *queue = LogQueueCreate(0);
    const FrameId dialog = Dialog(0, 81, 40);
    // The bad cell in the middle is skipped but keeps its number, so cell 40 still shows "3" and
    // not "2".
    EXPECT_EQ(Requested(dialog), (std::vector<std::pair<u32, std::u16string>>{{11, u"1"}, {55, u"3"}}));
    int severity;
    u32 lines = 0;
    // The loop ends either on a null line or on the end marker, and looks only for the wanted
    // text, so unrelated log lines do not upset the count.
    while (const char16_t *line = LogQueueNext(queue, &severity)) {
        if (severity == LOG_QUEUE_END)
            break;
        lines += std::u16string(line).find(u"outside the card") != std::u16string::npos;
    }
    EXPECT_EQ(lines, 1u);
    LogQueueDestroy(queue);
}

TEST_F(MatrixCardTest, KeypadFillsTheFieldUpToItsLimit) {
    const FrameId dialog = Dialog(1, 2, 3);
    EXPECT_FALSE(SubmitEnabled(dialog));
    FromKeypad(dialog, MATRIX_KEYPAD_NOTIFY_DIGIT, 4);
    // A zero must be added as a character like the other digits, which the expected "40" shows.
    FromKeypad(dialog, MATRIX_KEYPAD_NOTIFY_DIGIT, 0);
    EXPECT_EQ(Field(dialog), u"40");
    EXPECT_TRUE(SubmitEnabled(dialog));
    FromKeypad(dialog, MATRIX_KEYPAD_NOTIFY_CLEAR, 0);
    EXPECT_EQ(Field(dialog), u"");
    EXPECT_FALSE(SubmitEnabled(dialog));
    // Forty digits go well past the limit, so those beyond it must be dropped without disturbing
    // the ones already there.
    for (u32 i = 0; i < 40; ++i)
        FromKeypad(dialog, MATRIX_KEYPAD_NOTIFY_DIGIT, i % 10);
    EXPECT_EQ(Field(dialog).size(), (size_t)MATRIX_KEYPAD_LIMIT);
    // Typed text stops at the field's own limit, one more.
    CtlEditSetText(FrameGetChild(dialog, MATRIX_CHILD_FIELD), std::u16string(40, u'7').c_str());
    EXPECT_EQ(Field(dialog).size(), (size_t)MATRIX_ANSWER_CHARS);
}

// Submit hands the answer over and empties the field; cancel only tells.
TEST_F(MatrixCardTest, SubmitAndCancel) {
    const FrameId dialog = Dialog(1, 2, 3);
    for (u32 d : {3u, 1u, 4u})
        FromKeypad(dialog, MATRIX_KEYPAD_NOTIFY_DIGIT, d);
    // Cancel is clicked on the same dialog after the submit, which works because submitting does
    // not close it; closing is left to whoever receives the notification.
    FrameSendMessage(FrameGetChild(dialog, MATRIX_CHILD_SUBMIT), CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(FrameGetChild(dialog, MATRIX_CHILD_CANCEL), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_notified, (std::vector<std::pair<u32, std::u16string>>{{MATRIX_NOTIFY_SUBMIT, u"314"},
                                                                         {MATRIX_NOTIFY_CANCEL, u""}}));
    EXPECT_EQ(Field(dialog), u"");
    EXPECT_FALSE(SubmitEnabled(dialog));
}

// Every layout, a move too, gives the digits new places; the keys keep
// their buttons and notify their digits.
TEST_F(MatrixCardTest, KeypadShufflesAtEveryLayout) {
    const FrameId dialog = Dialog(1, 2, 3);
    const FrameId keypad = FrameGetChild(dialog, MATRIX_CHILD_KEYPAD);
    // Each entry is one arrangement of the ten keys, and equal arrangements collapse into one.
    std::set<std::vector<float>> orders;
    for (u32 i = 0; i < 6; ++i) {
        // The position changes in each pass while the width alternates between 440 and 441, so the
        // passes cover moves with and without a change of size.
        FrameSetRect(dialog, MathVec2{(float)i, 0}, MathVec2{440.0f + (float)(i % 2), 340});
        IFrameLayoutPass();
        std::vector<float> order;
        for (i32 digit = 0; digit < 10; ++digit) {
            MathVec2 pos, size, parent;
            u32 anchors;
            FrameGetRects(FrameGetChild(keypad, digit), &pos, &size, &parent, &anchors);
            // Both coordinates are folded into one number: a key at (30, 20) becomes 30020. Two
            // places stay distinct as long as y is below 1000, and the dialog is only 340 high.
            order.push_back(pos.x * 1000 + pos.y);
        }
        EXPECT_EQ(std::set<float>(order.begin(), order.end()).size(), 10u) << "ten keys on ten places";
        orders.insert(order);
    }
    // A shuffle can repeat an arrangement by chance, so the test asks only for more than one and
    // not for six different ones.
    EXPECT_GT(orders.size(), 1u);
    // The key is found by its child code, which equals its digit wherever the shuffle has put it,
    // so this click must add "7".
    FrameSendMessage(FrameGetChild(keypad, 7), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Field(dialog), u"7");
}

// The answer field is a password edit: while it holds the focus the event
// recorder keeps only the count of what is typed.
TEST_F(MatrixCardTest, FieldIsSecretForTheRecorder) {
    const FrameId dialog = Dialog(1, 2, 3);
    const FrameId field = FrameGetChild(dialog, MATRIX_CHILD_FIELD);
    EXPECT_TRUE(FrameTestStyles(field, CTL_EDIT_STYLE_PASSWORD));
    FrameSetFocus(field);
    EXPECT_TRUE(EventContextGetActive()->m_secretInput);
    // Moving the focus to the parent must clear the flag again, or later input elsewhere would
    // also be recorded only as a count.
    FrameSetFocus(m_parent);
    EXPECT_FALSE(EventContextGetActive()->m_secretInput);
}

} // namespace
} // namespace ui_skin
