// The list control's rows and fields: column widths, the selection through
// adding, removing and moving rows, the header, getting, setting and finding
// fields, and texts arriving and decoded again.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/controls/ctllist_fixture.h"

namespace {

using namespace ctl_list_test;

using CtlList = CtlListFixture;
using CtlListDeathTest = CtlListFixture;

// Each text is copied into its own std::string, so EXPECT_EQ compares contents rather than
// pointers, and a caller may pass the c_str() of a temporary that lives only until the end of the
// statement. V({}) stands for an expected list with no lines.
std::vector<std::string> V(std::initializer_list<const char *> lines) {
    return std::vector<std::string>(lines.begin(), lines.end());
}

TEST_F(CtlList, ColumnWidthsAreFractionsOfTheContentWidth) {
    // Three columns take two widths, because the last column gets what is left: of 200 units, 0.5
    // gives 100, 0.3 gives 60 and 40 remain. Each column starts where the one before it ends,
    // hence x at 0, 100 and 160.
    const float widths[2] = {0.5f, 0.3f};
    CtlListCreate create = {3, widths, nullptr};
    FrameId three = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    // Without a create record the list has a single column across the full 200 units.
    FrameId one = List(CTL_LIST_STYLE_OWNER_DRAW, nullptr);
    EXPECT_TRUE(FrameHasClass(three, CtlDefProc));
    Add(three, 3);
    Add(one, 1);
    Render();
    EXPECT_EQ(Lines("draw ", true), V({"draw 0,0 at 0,90 width 100 height 10", "draw 1,0 at 100,90 width 60 height 10",
                                 "draw 2,0 at 160,90 width 40 height 10", "draw 0,0 at 0,90 width 200 height 10"}));
}

TEST_F(CtlListDeathTest, BadColumnWidthsAreRefused) {
    // The threadsafe style runs the test binary again for each death check instead of going on
    // from a bare fork, so threads already running in this process cannot upset the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the first case 0.5 leaves 0.5 of the width, which 0.6 exceeds. In the second, -0.1 lies
    // below the small negative tolerance allowed for rounding.
    struct Case {
        float widths[2];
        const char *message;
    } cases[] = {
        {{0.5f, 0.6f}, "colWidth <= remainingWidth"},
        {{-0.1f, 0.5f}, "colWidth > -FLT_EPSILON"},
    };
    for (const Case &c : cases) {
        CtlListCreate create = {3, c.widths, nullptr};
        // The list is created in a child process that must die, so no list is left behind here.
        // The message is a regular expression looked for in the child's error output, so a part of
        // the failed condition is enough.
        EXPECT_DEATH(List(0, &create), c.message);
    }
    CtlListCreate none = {0, nullptr, nullptr};
    EXPECT_DEATH(List(0, &none), "create->columns");
    // The header's fields come from the create record, so the header style cannot do without one,
    // unlike the plain list that accepts null.
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER, nullptr), "create");
}

TEST_F(CtlList, SelectionFollowsAddedRemovedAndMovedRows) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 5);
    Select(list, 2);
    EXPECT_EQ(Selection(list), 2u);

    // Inserting before the selected row moves the selection with its row.
    CtlListItem item = {};
    // FIELD_INDEX goes with the requested position. Putting the new row at 1 pushes the selected
    // row, known by its value 200, from 2 to 3.
    item.fieldMask = CtlListItem::FIELD_INDEX | CtlListItem::FIELD_VALUE;
    item.index = 1;
    item.value = 77;
    FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, &item, nullptr);
    EXPECT_EQ(item.index, 1u); // written back
    EXPECT_EQ(Selection(list), 3u);
    EXPECT_EQ(Value(list, 3), 200u);
    EXPECT_EQ(Value(list, 1), 77u);
    // Removing a row before it moves it back.
    Delete(list, 0);
    EXPECT_EQ(Selection(list), 2u);
    EXPECT_EQ(Value(list, 2), 200u);
    // Neither the Select call nor the two renumberings raise a select notification: the same row
    // stayed selected throughout, and only its index changed.
    EXPECT_EQ(Notes(), V({"deleted 0"}));

    // The destination is the row's index after the move, and the rows between the two places shift
    // by one to fill the gap. Moving 4 to 1 shifts rows 1 to 3 down the list, so a selection at 2
    // becomes 3; moving 1 to 4 shifts rows 2 to 4 back, so 3 becomes 2.
    struct Move {
        u32 src, dst, selectionBefore, selectionAfter;
    } moves[] = {
        {4, 1, 2, 3}, // up over the selection
        {3, 0, 3, 0}, // the selected row itself, up
        {0, 3, 0, 3}, // and down again
        {1, 4, 3, 2}, // down over it
        {4, 2, 0, 0}, // elsewhere
        {2, 2, 1, 1}, // onto itself
    };
    for (const Move &m : moves) {
        // The cases share one list and each leaves its rows reordered, so the selection is set
        // anew every time.
        Select(list, m.selectionBefore);
        // The value identifies the row and has to be read before the move, since afterwards
        // another row may be at the source index.
        const u32 value = Value(list, m.src);
        CtlListMove move = {m.src, m.dst};
        FrameSendMessage(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr);
        EXPECT_EQ(Selection(list), m.selectionAfter) << m.src << " to " << m.dst;
        EXPECT_EQ(Value(list, m.dst), value);
    }
    EXPECT_EQ(Notes(), V({})); // none of it notifies
}

TEST_F(CtlList, RemovingTheSelectedRowSelectsTheNearestSelectableRow) {
    // Selected and unselectable indices count before the removal, expected ones after it. With {0,
    // 1, 3} unselectable and row 2 removed, old row 3 takes index 2 and is refused, rows 1 and 0
    // are refused next, and old row 4, now at 3, is chosen.
    struct Case {
        u32 rows;
        std::vector<u32> unselectable;
        u32 selected;
        u32 expected;
    } cases[] = {
        {5, {}, 2, 2},          // the row now in its place
        {5, {}, 4, 3},          // the removed row was the last: the new last
        {5, {3}, 2, 1},         // the row in its place cannot be selected: the rows before it first
        {5, {0, 1, 3}, 2, 3},   // then the rows after it
        {3, {0, 2}, 1, CTL_LIST_INDEX_NULL}, // none left
    };
    for (const Case &c : cases) {
        FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
        for (u32 r = 0; r < c.rows; ++r) {
            bool off = false;
            for (u32 u : c.unselectable)
                off = off || u == r;
            Add(list, 1, nullptr, off ? (u32)CTL_LIST_FIELD_NOT_SELECTABLE : 0u);
        }
        Select(list, c.selected);
        Delete(list, CTL_LIST_INDEX_NULL); // the selection
        EXPECT_EQ(Selection(list), c.expected);
        // The deletion is reported before the new selection. The select notification comes even
        // when the index is the same as before, as in the first case, because a different row now
        // has it, and also when no selection is left.
        EXPECT_EQ(Notes(), V({Line("deleted %d", (int)c.selected).c_str(),
                              Line("select %d", (int)c.expected).c_str()}));
        FrameDestroy(list);
        // Destroying the list reports its remaining rows as deleted. Those lines are dropped here
        // so that the next case starts with an empty trace.
        Take(&g_trace);
    }
}

TEST_F(CtlList, RequestsForMissingRowsChangeNothing) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    EXPECT_EQ(RowCount(list), 0u);
    Delete(list, CTL_LIST_INDEX_NULL); // no selection
    Delete(list, 3);
    // A click on the null index would mean the selected row; with nothing selected it raises no
    // notification.
    CtlListClick click = {CTL_LIST_INDEX_NULL, 0, 1, 1};
    FrameSendMessage(list, CTL_LIST_MSG_CLICK, &click, nullptr);
    CtlListItem get = {};
    get.fieldMask = CtlListItem::FIELD_VALUE;
    get.index = 4;
    FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &get, nullptr);
    // The null index written back is how a caller learns that the row does not exist.
    EXPECT_EQ(get.index, CTL_LIST_INDEX_NULL);
    EXPECT_EQ(Notes(), V({}));
    // An unselectable row is never selected.
    Add(list, 1, nullptr, CTL_LIST_FIELD_NOT_SELECTABLE);
    Select(list, 0);
    EXPECT_EQ(Selection(list), CTL_LIST_INDEX_NULL);
}

TEST_F(CtlList, HeaderStaysFirstAndIsNeverSelectedRemovedOrMoved) {
    // One record per column. The first keeps an empty mask, while the second brings its own flags
    // and value, to show that the marking works with both.
    CtlListItem header[2] = {};
    header[1].fieldMask = CtlListItem::FIELD_FLAGS | CtlListItem::FIELD_VALUE;
    header[1].flags = CTL_LIST_FIELD_TEXT_FLAG;
    header[1].value = 9;
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, header};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_HEADER, &create);
    // The records were marked in place.
    EXPECT_EQ(header[0].flags, CTL_LIST_FIELD_NOT_SELECTABLE);
    // The not-selectable flag is added to the flags the caller gave and does not replace them.
    EXPECT_EQ(header[1].flags, CTL_LIST_FIELD_NOT_SELECTABLE | CTL_LIST_FIELD_TEXT_FLAG);
    // The header counts as a row and has index 0, so data rows start at 1 and its fields are read
    // like those of any other row.
    EXPECT_EQ(RowCount(list), 1u);
    EXPECT_EQ(Value(list, 0, 1), 9u);

    for (int i = 0; i < 3; ++i)
        Add(list, 2);
    Select(list, 0);
    EXPECT_EQ(Selection(list), CTL_LIST_INDEX_NULL);
    Key(list, 28); // Down: the first data row
    EXPECT_EQ(Selection(list), 1u);
    Key(list, 31); // Up: nothing selectable before it
    EXPECT_EQ(Selection(list), 1u);

    FrameSendMessage(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(RowCount(list), 1u);
    EXPECT_EQ(Selection(list), CTL_LIST_INDEX_NULL);
    // Only the Down key notifies, since Up changed nothing. Clearing removes the data rows from
    // the last to the first and drops the selection without a select notification, unlike the
    // removal of a single selected row.
    EXPECT_EQ(Notes(), V({"select 1", "deleted 3", "deleted 2", "deleted 1"}));
}

TEST_F(CtlListDeathTest, HeaderCannotBeRemovedMovedOrInsertedBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CtlListItem header[1] = {};
    CtlListCreate create = {1, nullptr, header};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_HEADER, &create);
    AddRows(list, 2);
    EXPECT_DEATH(Delete(list, 0), "index != CTL_LIST_INDEX_HEADER");
    // The source is an ordinary data row, so it is the destination, the header's place, that is
    // refused.
    CtlListMove move = {1, 0};
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_MOVE_ROW, &move, nullptr), "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_INDEX;
    item.index = CTL_LIST_INDEX_HEADER;
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, &item, nullptr), "index != CTL_LIST_INDEX_HEADER");
    CtlListCreate noItems = {1, nullptr, nullptr};
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER, &noItems), "create->headerItems");
    // This create record has its header items, so the combination of the two styles is the only
    // thing left to refuse.
    EXPECT_DEATH(List(CTL_LIST_STYLE_HEADER | CTL_LIST_STYLE_ORIGIN_BOTTOM, &create), "ORIGIN_BOTTOM");
}

TEST_F(CtlList, FieldsAreSetAndReadByTheirMask) {
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    u32 images[3] = {7, 8, 9};
    u8 data[4] = {1, 2, 3, 4};
    // Adding a row takes an array with one record per column. The first record's empty mask leaves
    // column 0 without contents, and the list writes each record's column back, as the check after
    // the add shows for the second.
    CtlListItem items[2] = {};
    items[1].fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_COLORS;
    items[1].images = images;
    items[1].imageCount = 3;
    items[1].data = data;
    items[1].dataBytes = 4;
    items[1].color = 0xFF112233;
    items[1].color2 = 0xFF445566;
    FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, items, nullptr);
    EXPECT_EQ(items[1].column, 1u);

    // A set with fewer images and bytes overwrites only the first ones.
    u32 two[2] = {1, 2};
    u8 one[1] = {0xAA};
    CtlListItem set = {};
    // The colours are left out of this mask, and the get below still reads the first colour given
    // when the row was added.
    set.fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_VALUE;
    set.index = 0;
    set.column = 1;
    set.images = two;
    set.imageCount = 2;
    set.data = one;
    set.dataBytes = 1;
    set.value = 5;
    FrameSendMessage(list, CTL_LIST_MSG_SET_FIELD, &set, nullptr);

    u32 gotImages[8] = {};
    u8 gotData[8] = {};
    // The buffer starts with a character in it, so the later check proves that a field without
    // text still writes the terminator.
    char16_t text[8] = {'x', 0};
    CtlListItem get = {};
    get.fieldMask = 0x7F;
    get.index = 0;
    get.column = 1;
    get.images = gotImages;
    // The image count goes in as the number of slots and comes back as the number of images
    // copied. Here 8 becomes 3: the earlier set replaced 7 and 8 but kept both the 9 and the
    // field's count.
    get.imageCount = 8;
    get.data = gotData;
    get.dataBytes = 8;
    get.text = text;
    get.textCapacity = 8;
    FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &get, nullptr);
    EXPECT_EQ(get.imageCount, 3u);
    EXPECT_EQ(std::vector<u32>(gotImages, gotImages + 3), std::vector<u32>({1, 2, 9}));
    EXPECT_EQ(std::vector<u8>(gotData, gotData + 4), std::vector<u8>({0xAA, 2, 3, 4}));
    EXPECT_EQ(get.value, 5u);
    EXPECT_EQ(get.color, 0xFF112233u);
    EXPECT_EQ(text[0], 0); // no text: empty
    // Fewer slots than the field holds take only what fits.
    get.imageCount = 1;
    FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &get, nullptr);
    EXPECT_EQ(get.imageCount, 1u);
    // The selection stands for a missing index, written back.
    Select(list, 0);
    CtlListItem bySelection = {};
    bySelection.fieldMask = CtlListItem::FIELD_VALUE;
    bySelection.index = CTL_LIST_INDEX_NULL;
    bySelection.column = 1;
    FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &bySelection, nullptr);
    EXPECT_EQ(bySelection.index, 0u);
    EXPECT_EQ(bySelection.value, 5u);
}

TEST_F(CtlListDeathTest, SetBeyondTheFieldIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    Add(list);
    u32 images[2] = {1, 2};
    CtlListItem set = {};
    set.fieldMask = CtlListItem::FIELD_IMAGES;
    set.images = images;
    set.imageCount = 2;
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_SET_FIELD, &set, nullptr), "msg.imageCount <= ptr->imageCount");
    // The refused set ran in a child process, so the list and this record are unchanged here and
    // can be used again.
    set.fieldMask = CtlListItem::FIELD_VALUE;
    // The list has one row, so 1 is the first index out of range.
    set.index = 1;
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_SET_FIELD, &set, nullptr), "msg->index < m_rowArray.Count()");
    CtlListItem add = {};
    add.fieldMask = CtlListItem::FIELD_DATA;
    add.dataBytes = 4;
    // The bars are escaped because a plain | separates alternatives in a regular expression, and
    // an empty alternative would match any output. The condition itself lets data be null as long
    // as the byte count is zero.
    EXPECT_DEATH(FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, &add, nullptr), "!dataBytes \\|\\| data");
}

TEST_F(CtlList, FindMatchesEveryPartOfTheMaskAndTextOnlyOnceDecoded) {
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    const std::u16string five = TextEncodeId(5);
    const std::u16string six = TextEncodeId(6);
    Add(list, 2, five.c_str());
    Add(list, 2, six.c_str());
    Add(list, 2, five.c_str());
    auto find = [&](u32 mask, const char16_t *text, u32 value, u32 column = 1) {
        CtlListItem item = {};
        item.fieldMask = mask;
        // The record's text pointer is not const because a get writes through it; a find only
        // compares, so the cast is enough.
        item.text = (char16_t *)text;
        item.value = value;
        item.column = column;
        // The list has three rows, so 42 cannot be a result: every find must write the index,
        // whether it matches or not.
        item.index = 42;
        FrameSendMessage(list, CTL_LIST_MSG_FIND, &item, nullptr);
        return item.index;
    };
    // Nothing decoded yet: no text matches.
    EXPECT_EQ(find(CtlListItem::FIELD_TEXT, five.c_str(), 0), CTL_LIST_INDEX_NULL);
    // Rows 1 and 2 decode to the same words; row 0 stays undecoded.
    Arrive(list, 1, 1, u"Same");
    Arrive(list, 1, 2, u"Same");
    EXPECT_EQ(find(CtlListItem::FIELD_TEXT, five.c_str(), 0), 2u); // coded text compared, not the words
    EXPECT_EQ(find(CtlListItem::FIELD_TEXT, six.c_str(), 0), 1u);
    EXPECT_EQ(find(CtlListItem::FIELD_TEXT, u"Same", 0), CTL_LIST_INDEX_NULL);
    // The values here are 100 times the row plus the column, so 201 belongs to row 2 in column 1
    // and no field of that column has 200. The later search for 100 in column 0 gives row 1 by the
    // same count.
    EXPECT_EQ(find(CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE, five.c_str(), 201), 2u);
    EXPECT_EQ(find(CtlListItem::FIELD_TEXT | CtlListItem::FIELD_VALUE, five.c_str(), 200), CTL_LIST_INDEX_NULL);
    EXPECT_EQ(find(CtlListItem::FIELD_VALUE, nullptr, 100, 0), 1u);
    EXPECT_EQ(find(0, nullptr, 0), 0u); // an empty mask matches the first row
}

TEST_F(CtlList, TextsArriveAndAreDecodedAgainOnALanguageChange) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    const std::u16string five = TextEncodeId(5);
    Add(list, 1, five.c_str());
    Add(list, 1, five.c_str());
    auto text = [&](u32 row) {
        // The question mark would show through if a get left the buffer alone, so an empty result
        // means that the terminator was written.
        char16_t out[16] = {'?', 0};
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT;
        item.index = row;
        item.text = out;
        item.textCapacity = 4; // at most three characters
        FrameSendMessage(list, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
        return std::u16string(out);
    };
    EXPECT_EQ(text(0), u"");
    const u32 tag = ICtlListGetDecodeTag(list, 0, 0);
    // Both rows hold the same coded text, yet a decoded text is delivered by tag to one field
    // only, which is why row 1 is still empty after row 0 has its words.
    EXPECT_NE(tag, ICtlListGetDecodeTag(list, 0, 1)); // every text its own tag
    Arrive(list, 0, 0, u"Fünf");
    EXPECT_EQ(text(0), u"Fün");
    EXPECT_EQ(text(1), u"");
    FrameMsgTextReady stray = {tag + 1000, u"Stray"};
    Send(list, FRAME_MSG_TEXT_READY, &stray); // no field: ignored
    EXPECT_EQ(text(1), u"");

    FrameMsgLanguageChanged change = {0, 0};
    // A language change drops the decoded words and starts each decode again under a new tag.
    // Without the new tag, a result still on its way in the old language could overwrite the new
    // one.
    IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    EXPECT_EQ(text(0), u"");
    EXPECT_NE(ICtlListGetDecodeTag(list, 0, 0), tag);
    // The result of the old decode finds no field.
    FrameMsgTextReady late = {tag, u"Late"};
    Send(list, FRAME_MSG_TEXT_READY, &late);
    EXPECT_EQ(text(0), u"");
    Arrive(list, 0, 0, u"Five");
    EXPECT_EQ(text(0), u"Fiv");
    // The coded text is what a find still compares.
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_TEXT;
    item.text = (char16_t *)five.c_str();
    FrameSendMessage(list, CTL_LIST_MSG_FIND, &item, nullptr);
    // Row 0 is found by its coded text although its words are now in another language; row 1 has
    // not been decoded again yet.
    EXPECT_EQ(item.index, 0u);
}

TEST_F(CtlList, SizesAreMeasuredOnceUntilInvalidated) {
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    for (int i = 0; i < 3; ++i)
        Add(list, 2);
    // The first paint measures every field. Its lines are thrown away so that the steps below see
    // only what each of them causes.
    Render();
    Take(&g_trace);
    auto invalidate = [&](FrameId f, u32 row, u32 column) {
        // The reference names the row first, while the trace prints the column first: row 2 with a
        // null column gives "measure 0,2" and "measure 1,2". A null row or column stands for all
        // of them.
        CtlListFieldRef ref = {row, column};
        FrameSendMessage(f, CTL_LIST_MSG_INVALIDATE, &ref, nullptr);
    };
    // The steps run in this order on one list and build on each other: selecting row 1 also
    // measures row 0 again, because the step before had selected it.
    struct Step {
        std::function<void()> change;
        std::vector<std::string> measured;
    } steps[] = {
        {[&] { FrameClearContent(list); }, {}},
        {[&] { invalidate(list, 1, 1); }, {"measure 1,1"}},
        {[&] { invalidate(list, CTL_LIST_INDEX_NULL, 0); }, {"measure 0,0", "measure 0,1", "measure 0,2"}},
        {[&] { invalidate(list, 2, CTL_LIST_INDEX_NULL); }, {"measure 0,2", "measure 1,2"}},
        // A row gaining or losing the selection is measured again.
        {[&] { Select(list, 0); }, {"measure 0,0", "measure 1,0"}},
        {[&] { Select(list, 1); }, {"measure 0,0", "measure 1,0", "measure 0,1", "measure 1,1"}},
        // The measure message measures afresh and leaves the cache alone.
        {[&] {
             float size[2];
             FrameMsgMeasure measure = {200, 100, size};
             Send(list, FRAME_MSG_MEASURE, &measure);
             // The lines of the message's own measuring are discarded, so what remains to be
             // checked is the paint that follows, which must find the cached sizes still valid.
             Take(&g_trace);
             FrameClearContent(list);
         },
         {}},
    };
    for (const Step &s : steps) {
        s.change();
        Render();
        EXPECT_EQ(Lines("measure ", true), s.measured);
    }
    // A one-column list takes any column as its only one.
    FrameId one = List(CTL_LIST_STYLE_OWNER_DRAW);
    Add(one);
    Render();
    // Later paints include the first list too, but its sizes are cached, so the one line expected
    // below can only come from this list.
    Take(&g_trace);
    invalidate(one, 0, 5);
    Render();
    EXPECT_EQ(Lines("measure ", true), V({"measure 0,0"}));
    EXPECT_EQ(Value(one, 0, 7), 0u);
}

TEST_F(CtlList, ScrollProceduresArePushedOnTheBar) {
    // The procedure passes every message on to the one beneath it, so the bar keeps its normal
    // behaviour. It is set before the list is created because the bar comes into being with the
    // list.
    g_metrics.scrollProc = [](const FrameMsgHdr &hdr, void *msg, void *out) { return FrameCallBaseProc(hdr, msg, out); };
    FrameId list = FrameCreate(m_parent, 0, 2, SkinOverListProc, nullptr, nullptr);
    const FrameId bar = FrameGetChild(list, CTL_LIST_CHILD_SCROLL);
    EXPECT_TRUE(FrameHasClass(bar, CtlScrollProc));
    // The bar has both classes at once: a skin procedure is layered over the scroll procedure and
    // does not replace it.
    EXPECT_TRUE(FrameHasClass(bar, g_metrics.scrollProc));
    // The message does the same for a bar that already exists, which keeps its frame id.
    FrameSendMessage(list, CTL_LIST_MSG_SET_SCROLL_PROC, (void *)&SkinProc, nullptr);
    EXPECT_TRUE(FrameHasClass(bar, SkinProc));
}

TEST_F(CtlList, DestroyingTheListReportsEveryRow) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 3);
    FrameDestroy(list);
    // Rows go from the last to the first, as in a clear, so no remaining row is renumbered and
    // each reported index is the one the row had all along.
    EXPECT_EQ(Notes(), V({"deleted 2", "deleted 1", "deleted 0"}));
}

} // namespace
