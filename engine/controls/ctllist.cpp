/*
 * Runs a list control whose rows of column fields live in a CtlList, reached through the messages
 * that CtlListProc dispatches. FRAME_MSG_CREATE makes the list, its scroll bar child, its column
 * widths and, if styled so, a header row; later messages add, move, change, find and delete rows.
 * Field text arrives coded: it is stored, a decode is requested under a fresh tag, and OnTextReady
 * appends the result to the field that still carries that tag. A change of rows must also keep
 * selection, hover, visible rows and scroll range in step. Notifying the parent can destroy the
 * list, so code that does it checks the frame before touching the list again.
 */
#include "engine/controls/ctllist.h"

#include <cfloat>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctllistdraw.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"

namespace {

constexpr u32 ROW_GROWTH = 64;

// One counter serves every list: each text given to a field takes the next
// tag, so a late result of replaced text never lands on the new text.
u32 s_decodeTag = 0;

u32 NextDecodeTag() {
    return ++s_decodeTag;
}

// The frame's parameter slot holds the list from OnCreate until OnDestroy clears it, so a message
// handled through here outside that span trips the assert.
CtlList *Get(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    CtlList *list = (CtlList *)*hdr.param;
    ASSERT(list);
    return list;
}

// A list with fewer than two columns takes whatever column the caller passes, even
// CTL_LIST_INDEX_NULL, as column 0. Callers still have to check the result against Columns() for
// wider lists.
u32 ColumnOf(const CtlList *list, u32 column) {
    return list->Columns() < 2 ? 0 : column;
}

// The array becomes just the coded string and its terminator, which also drops an earlier decoded
// part. The new tag makes a result still pending for the old text miss this field. The text must
// not be null.
void CopyCodedText(CtlListField *field, const char16_t *coded) {
    ASSERT(coded);
    ArrayAssign(field->text, coded, StrLen(coded) + 1);
    field->offsetResolved = CTL_LIST_UNRESOLVED;
    field->decodeTag = NextDecodeTag();
}

// The result may come back at once through OnTextReady, which looks for the tag by walking the
// rows. So the field must already hold its text and tag and stand in its row before this is
// called.
void StartDecode(const CtlList *list, CtlListField *field) {
    FrameDecodeText(list->m_frame, field->text.m_data, field->decodeTag);
}

// Makes a field for the row at item.index, which must already be in m_rowArray and have fewer
// fields than there are columns. The caller appends the returned field to that row; the field goes
// back through FreeField.
CtlListField *CreateField(CtlList *list, const CtlListItem &item) {
    ASSERT(item.index < list->m_rowArray.Count());
    if (!(list->m_rowArray[item.index]->Count() < list->m_widths.Count()))
        AssertFail("m_rowArray[msg->index].Count() < m_widths.Count()", __FILE__, __LINE__);
    const u32 imageCount = (item.fieldMask & CtlListItem::FIELD_IMAGES) ? item.imageCount : 0;
    const u32 dataBytes = (item.fieldMask & CtlListItem::FIELD_DATA) ? item.dataBytes : 0;
    if (!(!imageCount || item.images))
        AssertFail("!imageCount || images", __FILE__, __LINE__);
    if (!(!dataBytes || item.data))
        AssertFail("!dataBytes || data", __FILE__, __LINE__);
    // Field, images and data share one block. With 3 images and 10 data bytes, the images start
    // right after the struct, the data 12 bytes later, and the block is the struct size plus 22.
    // The sum is 64-bit so that large counts cannot wrap before the limit is checked.
    const u64 bytes = (u64)sizeof(CtlListField) + (u64)imageCount * sizeof(u32) + dataBytes;
    ASSERT(bytes < MAX_ALLOC);
    u8 *block = (u8 *)MEM_ALLOC((u32)bytes, MEM_FLAG_ZERO);
    CtlListField *field = new (block) CtlListField();
    field->images = (u32 *)(block + sizeof(CtlListField));
    // These counts fix the room for images and data for the field's whole life; SetField may write
    // less but never more.
    field->imageCount = imageCount;
    MemCopy(field->images, item.images, (size_t)imageCount * sizeof(u32));
    field->data = block + sizeof(CtlListField) + (size_t)imageCount * sizeof(u32);
    field->dataBytes = dataBytes;
    MemCopy(field->data, item.data, dataBytes);
    field->fieldMask = item.fieldMask;
    field->offsetResolved = CTL_LIST_UNRESOLVED;
    if (item.fieldMask & CtlListItem::FIELD_TEXT)
        CopyCodedText(field, item.text);
    if (item.fieldMask & CtlListItem::FIELD_FLAGS)
        field->flags = item.flags;
    if (item.fieldMask & CtlListItem::FIELD_COLORS) {
        field->color = item.color;
        field->color2 = item.color2;
    }
    if (item.fieldMask & CtlListItem::FIELD_VALUE)
        field->value = item.value;
    return field;
}

// The field was built by placement new inside a larger block, so its destructor is called by hand.
// Freeing the block then frees images and data too; they must not be freed separately.
void FreeField(CtlListField *field) {
    CtlListReleaseModels(field);
    field->~CtlListField();
    MEM_FREE(field);
}

// Frees the row at index (notifying the parent when it holds fields) and
// takes it out of the array. False when the parent destroyed the list.
bool RemoveRowAt(CtlList *list, u32 index) {
    // Copied because the notification can end with the list freed, when list->m_frame could no
    // longer be read.
    const FrameId frameId = list->m_frame;
    CtlListRow *row = list->m_rowArray[index];
    if (row->Count()) {
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_ROW_DELETED, index, 0);
        if (!FrameIsValid(frameId))
            return false;
    }
    // The parent may have changed the rows meanwhile; free the same row.
    for (u32 i = 0; i < list->m_rowArray.Count(); ++i) {
        // The row is only compared by address until it is found again. If the parent already
        // removed it, nothing matches, nothing is freed twice, and the function still returns
        // true.
        if (list->m_rowArray[i] != row)
            continue;
        for (CtlListField *field : *row)
            FreeField(field);
        delete row;
        CArray<CtlListRow *> &rows = list->m_rowArray;
        // Closes the gap. With 5 rows and i = 2, the 2 pointers at 3 and 4 move to 2 and 3, and
        // the truncate drops the last slot.
        MemMove(rows.m_data + i, rows.m_data + i + 1, (size_t)(rows.Count() - i - 1) * sizeof(CtlListRow *));
        ArrayTruncate(rows, rows.Count() - 1);
        break;
    }
    return true;
}

void SetRange(const CtlList *list) {
    const FrameId scroll = CtlListScrollBar(list);
    if (!scroll)
        return;
    // The header does not scroll, so the range counts data rows only. With 10 rows and first data
    // row 1 there are 9 data rows and the range is 0 to 8. The signed 64-bit subtraction lets an
    // empty array give a negative count, which becomes the range 0 to 0.
    const i64 dataRows = (i64)list->m_rowArray.Count() - list->FirstDataRow();
    CtlScrollRange range = {0, dataRows > 1 ? (i32)(dataRows - 1) : 0};
    FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
}

// The rows' heights or number changed: the parent measures the list again,
// and the list lays itself out again so that its page rows and the scroll
// bar follow the rows (a fixed-size list gets no layout of its own otherwise).
void ContentSizeChanged(const CtlList *list) {
    FrameInvalidateSize(list->m_frame);
    FrameInvalidateLayout(list->m_frame);
}

// What every change of the rows ends with.
void RowsChanged(CtlList *list) {
    list->m_visibleRows = 0;
    ContentSizeChanged(list);
    FrameClearContent(list->m_frame);
    SetRange(list);
    // The top row is applied again because it was set for the previous number of rows.
    if (FrameTestStyles(list->m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM))
        CtlListSetTop(list, list->m_topRow);
}

// Must follow a change in row positions, since the stored pair would otherwise point at a
// different field.
void ClearHover(CtlList *list) {
    list->m_hover[0] = CTL_LIST_INDEX_NULL;
    list->m_hover[1] = CTL_LIST_INDEX_NULL;
}

// Takes an array with one item per column. The first item alone decides the position: its index if
// FIELD_INDEX is set and the index lies inside the list, otherwise the end. The index and column
// of the items are overwritten with the final position.
void AddRow(CtlList *list, CtlListItem *items) {
    ASSERT(items);
    const u32 count = list->m_rowArray.Count();
    u32 pos = count;
    if ((items[0].fieldMask & CtlListItem::FIELD_INDEX) && items[0].index < count)
        pos = items[0].index;
    // Nothing may be inserted in front of an existing header. The empty list is let through
    // because that is how OnCreate adds the header itself.
    if (!(!FrameTestStyles(list->m_frame, CTL_LIST_STYLE_HEADER) || count == 0 || pos != CTL_LIST_INDEX_HEADER))
        AssertFail("!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER", __FILE__,
                   __LINE__);
    CtlListRow *row = new CtlListRow(ROW_GROWTH);
    // The row enters the array before it has fields because CreateField looks it up by index.
    // Adding it at the end first also makes room for the shift below.
    ArrayAdd(list->m_rowArray, row);
    CArray<CtlListRow *> &rows = list->m_rowArray;
    // With 5 old rows and pos 2, the pointers at 2 to 4 move to 3 to 5, and the new row then takes
    // slot 2. The copy that ArrayAdd put in slot 5 is overwritten.
    MemMove(rows.m_data + pos + 1, rows.m_data + pos, (size_t)(count - pos) * sizeof(CtlListRow *));
    rows[pos] = row;
    for (u32 i = 0; i < list->Columns(); ++i) {
        items[i].index = pos;
        items[i].column = i;
        ArrayAdd(*row, CreateField(list, items[i]));
    }
    list->m_visibleRows = 0;
    // The selection follows its row, not its number: with row 3 selected, an insert at 2 makes it
    // 4, while an insert at 4 leaves it at 3.
    if (list->m_selection != CTL_LIST_INDEX_NULL && list->m_selection >= pos)
        CtlListSelect(list, list->m_selection + 1, false);
    ClearHover(list);
    RowsChanged(list);
    // Decodes last: a result that is ready at once finds its field in place.
    for (u32 i = 0; i < row->Count(); ++i) {
        CtlListField *field = (*row)[i];
        if (field->text.Count())
            StartDecode(list, field);
    }
}

// Deletes one row, or the selected row for CTL_LIST_INDEX_NULL, and repairs the selection. The
// header cannot be deleted this way, and an index past the end is ignored.
void DeleteRow(CtlList *list, u32 index) {
    if (index == CTL_LIST_INDEX_NULL)
        index = list->m_selection;
    if (!(!list->HasHeader() || index != CTL_LIST_INDEX_HEADER))
        AssertFail("!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER", __FILE__,
                   __LINE__);
    if (index >= list->m_rowArray.Count() || !list->Columns())
        return;
    ClearHover(list);
    const FrameId frameId = list->m_frame;
    // False means that the parent destroyed the list during the notification, so nothing of it may
    // be touched from here on.
    if (!RemoveRowAt(list, index))
        return;
    list->m_visibleRows = 0;
    // The old top row may now lie past the end of the shorter array.
    CtlListSetTop(list, list->m_topRow);
    const u32 count = list->m_rowArray.Count();
    // Read only after the removal, because the parent may have changed the selection while it was
    // being notified.
    const u32 selection = list->m_selection;
    if (selection != CTL_LIST_INDEX_NULL && selection >= index) {
        if (index < selection) {
            if (!(selection - 1 <= count))
                AssertFail("m_selection <= count", __FILE__, __LINE__);
            // The selected row slid up by one: with row 5 selected and row 2 deleted, it is now
            // row 4.
            CtlListSelect(list, selection - 1, false);
        } else {
            // The nearest selectable row: the one now in its place, then the
            // rows before it, then the rows after it.
            u32 next = CTL_LIST_INDEX_NULL;
            if (count) {
                // If the last row was deleted, index equals count and the search starts at the new
                // last row. With 5 rows left and index 3, it tries 3, 2, 1, 0 and then 4. A header
                // is passed over because its fields are marked not selectable.
                const u32 start = index < count ? index : count - 1;
                for (u32 r = start + 1; r-- > 0 && next == CTL_LIST_INDEX_NULL;)
                    if (list->RowSelectable(r))
                        next = r;
                for (u32 r = start + 1; r < count && next == CTL_LIST_INDEX_NULL; ++r)
                    if (list->RowSelectable(r))
                        next = r;
            }
            // The next row can have the same number as the deleted one, so the old number is
            // dropped first; otherwise the two could not be told apart.
            list->m_selection = CTL_LIST_INDEX_NULL;
            CtlListSelect(list, next, true);
            // This selection change can also end with the list destroyed, hence the second check
            // of the frame.
            if (!FrameIsValid(frameId))
                return;
        }
    }
    RowsChanged(list);
}

// Removes the data rows and keeps the header. Going from the end means that no remaining row has
// to move, and the count is read again each time because the parent may change the rows while it
// is notified.
void ClearRows(CtlList *list) {
    const u32 first = list->FirstDataRow();
    while (list->m_rowArray.Count() > first)
        if (!RemoveRowAt(list, list->m_rowArray.Count() - 1))
            return;
    list->m_selection = CTL_LIST_INDEX_NULL;
    list->m_visibleRows = 0;
    ClearHover(list);
    // Any row still here is the header, whose cached state is dropped along with the rest of the
    // content.
    if (list->m_rowArray.Count())
        CtlListClearCache(list->m_rowArray[0]);
    FrameInvalidateLayout(list->m_frame);
    FrameClearContent(list->m_frame);
    FrameInvalidateSize(list->m_frame);
    SetRange(list);
    CtlListComputePageRows(list);
}

// Moves a row so that it ends up at dstIndex; the rows between shift by one. Both indices must
// name existing rows other than the header. Row count and heights stay the same, so the size and
// the scroll range need no update.
void MoveRow(CtlList *list, const CtlListMove &move) {
    if (!list->IsItem(move.srcIndex))
        AssertFail("IsItem(msg.srcIndex)", __FILE__, __LINE__);
    if (!list->IsItem(move.dstIndex))
        AssertFail("IsItem(msg.dstIndex)", __FILE__, __LINE__);
    if (list->HasHeader()) {
        if (move.srcIndex == CTL_LIST_INDEX_HEADER)
            AssertFail("msg.srcIndex != CTL_LIST_INDEX_HEADER", __FILE__, __LINE__);
        if (move.dstIndex == CTL_LIST_INDEX_HEADER)
            AssertFail("msg.dstIndex != CTL_LIST_INDEX_HEADER", __FILE__, __LINE__);
    }
    const u32 src = move.srcIndex, dst = move.dstIndex;
    if (src == dst)
        return;
    CtlListRow **rows = list->m_rowArray.m_data;
    CtlListRow *moved = rows[src];
    // Changed in place because the same row stays selected and only its number differs.
    u32 &sel = list->m_selection;
    if (dst < src) {
        // With src 5 and dst 2, rows 2 to 4 move to 3 to 5 and the held row goes to 2. A selection
        // of 3 becomes 4, and a selection of 5 becomes 2.
        MemMove(rows + dst + 1, rows + dst, (size_t)(src - dst) * sizeof(CtlListRow *));
        if (sel == src)
            sel = dst;
        else if (sel != CTL_LIST_INDEX_NULL && sel >= dst && sel < src)
            ++sel;
    } else {
        // The other direction: with src 1 and dst 4, rows 2 to 4 move to 1 to 3. A selection of 3
        // becomes 2, and a selection of 1 becomes 4.
        MemMove(rows + src, rows + src + 1, (size_t)(dst - src) * sizeof(CtlListRow *));
        if (sel == src)
            sel = dst;
        else if (sel != CTL_LIST_INDEX_NULL && sel > src && sel <= dst)
            --sel;
    }
    rows[dst] = moved;
    ClearHover(list);
    // Field positions are those of the last paint: nothing is hit until the next.
    list->m_visibleRows = 0;
    FrameClearContent(list->m_frame);
}

// Fills the members of item that its mask asks for. A null index means the selected row and is
// replaced by its number; an index outside the list comes back as CTL_LIST_INDEX_NULL with nothing
// else filled, so callers should test it.
void GetField(const CtlList *list, CtlListItem *item) {
    ASSERT(item);
    if (!item->fieldMask)
        return;
    if (item->index == CTL_LIST_INDEX_NULL)
        item->index = list->m_selection;
    if (item->index >= list->m_rowArray.Count()) {
        item->index = CTL_LIST_INDEX_NULL;
        return;
    }
    const u32 column = ColumnOf(list, item->column);
    if (!(column < list->Columns()))
        AssertFail("colIndex < m_widths.Count()", __FILE__, __LINE__);
    if (!(!(item->fieldMask & CtlListItem::FIELD_IMAGES) || item->images))
        AssertFail("!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images", __FILE__, __LINE__);
    if (!(!(item->fieldMask & CtlListItem::FIELD_DATA) || item->data))
        AssertFail("!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data", __FILE__, __LINE__);
    const CtlListField *field = list->FieldAt(column, item->index);
    if (!field)
        AssertFail("IsItem(field)", __FILE__, __LINE__);
    // Callers get the decoded text, or an empty string while the decode is pending. The coded form
    // is never returned.
    if ((item->fieldMask & CtlListItem::FIELD_TEXT) && item->text)
        StrCopy(item->text, field->IsDecoded() ? field->Decoded() : u"", item->textCapacity);
    if (item->fieldMask & CtlListItem::FIELD_FLAGS)
        item->flags = field->flags;
    if (item->fieldMask & CtlListItem::FIELD_VALUE)
        item->value = field->value;
    if (item->fieldMask & CtlListItem::FIELD_COLORS) {
        item->color = field->color;
        item->color2 = field->color2;
    }
    if (item->fieldMask & CtlListItem::FIELD_IMAGES) {
        // imageCount is the room on the way in and the number copied on the way out: room for 8
        // and a field with 3 gives 3. For the data below, dataBytes keeps the value passed in.
        const u32 n = item->imageCount < field->imageCount ? item->imageCount : field->imageCount;
        MemCopy(item->images, field->images, (size_t)n * sizeof(u32));
        item->imageCount = n;
    }
    if (item->fieldMask & CtlListItem::FIELD_DATA) {
        const u32 n = item->dataBytes < field->dataBytes ? item->dataBytes : field->dataBytes;
        MemCopy(item->data, field->data, n);
    }
}

// Changes only the parts named in the mask. Images and data are written into the block made by
// CreateField, so they cannot outgrow their first size.
void SetField(CtlList *list, const CtlListItem &item) {
    if (!item.fieldMask)
        return;
    if (!(item.index < list->m_rowArray.Count()))
        AssertFail("msg->index < m_rowArray.Count()", __FILE__, __LINE__);
    const u32 column = ColumnOf(list, item.column);
    if (!(column < list->Columns()))
        AssertFail("colIndex < m_widths.Count()", __FILE__, __LINE__);
    CtlListField *field = list->FieldAt(column, item.index);
    if (!field)
        AssertFail("IsItem(field)", __FILE__, __LINE__);
    if (item.fieldMask & CtlListItem::FIELD_IMAGES) {
        if (!item.images)
            AssertFail("!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.images", __FILE__, __LINE__);
        if (!(item.imageCount <= field->imageCount))
            AssertFail("msg.imageCount <= ptr->imageCount", __FILE__, __LINE__);
    }
    if (item.fieldMask & CtlListItem::FIELD_DATA) {
        if (!item.data)
            AssertFail("!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.data", __FILE__, __LINE__);
        if (!(item.dataBytes <= field->dataBytes))
            AssertFail("msg.dataBytes <= ptr->dataBytes", __FILE__, __LINE__);
    }
    field->fieldMask = item.fieldMask;
    const bool text = (item.fieldMask & CtlListItem::FIELD_TEXT) != 0;
    if (text)
        CopyCodedText(field, item.text);
    if (item.fieldMask & CtlListItem::FIELD_FLAGS)
        field->flags = item.flags;
    if (item.fieldMask & CtlListItem::FIELD_VALUE)
        field->value = item.value;
    if (item.fieldMask & CtlListItem::FIELD_COLORS) {
        field->color = item.color;
        field->color2 = item.color2;
    }
    // Overwrites from the front and leaves the stored count alone: a field made with 4 images and
    // given 2 keeps its last two and still counts 4.
    if (item.fieldMask & CtlListItem::FIELD_IMAGES)
        MemCopy(field->images, item.images, (size_t)item.imageCount * sizeof(u32));
    if (item.fieldMask & CtlListItem::FIELD_DATA)
        MemCopy(field->data, item.data, item.dataBytes);
    // Only new text is treated as a change of size; the other parts just need a repaint.
    if (text)
        ContentSizeChanged(list);
    field->cacheBits &= CTL_LIST_CACHE_CLEAR;
    FrameClearContent(list->m_frame);
    // Started last, because a result that is ready at once appends to this field and must not be
    // followed by the resets above.
    if (text)
        StartDecode(list, field);
}

// Tests only the parts named in the mask, so a mask with none of these bits matches any field.
// Text is compared with the coded string at the start of the array, not with what GetField
// returns, and a field whose decode is pending matches no text.
bool FieldMatches(const CtlListField &field, const CtlListItem &item) {
    const u32 mask = item.fieldMask;
    if (mask & CtlListItem::FIELD_TEXT) {
        if (!field.IsDecoded() || !item.text || StrCmp(item.text, field.text.m_data) != 0)
            return false;
    }
    if ((mask & CtlListItem::FIELD_FLAGS) && field.flags != item.flags)
        return false;
    if (mask & CtlListItem::FIELD_IMAGES) {
        // A prefix is enough: an item with 2 images matches a field with 3 whose first two are
        // equal, and a count of 0 matches any field. The data below works the same way.
        if (item.imageCount > field.imageCount || (item.imageCount && !item.images) ||
            MemCmp(field.images, item.images, (size_t)item.imageCount * sizeof(u32)) != 0)
            return false;
    }
    if (mask & CtlListItem::FIELD_DATA) {
        if (item.dataBytes > field.dataBytes || (item.dataBytes && !item.data) ||
            MemCmp(field.data, item.data, item.dataBytes) != 0)
            return false;
    }
    if ((mask & CtlListItem::FIELD_VALUE) && field.value != item.value)
        return false;
    if ((mask & CtlListItem::FIELD_COLORS) && (field.color != item.color || field.color2 != item.color2))
        return false;
    return true;
}

// The result is the index of the first matching data row, or CTL_LIST_INDEX_NULL. The search
// starts at the first data row whatever index was passed in, and the header is never found.
void FindField(const CtlList *list, CtlListItem *item) {
    ASSERT(item);
    item->index = CTL_LIST_INDEX_NULL;
    const u32 column = ColumnOf(list, item->column);
    if (!(column < list->Columns()))
        AssertFail("column < m_widths.Count()", __FILE__, __LINE__);
    for (u32 r = list->FirstDataRow(); r < list->m_rowArray.Count(); ++r) {
        const CtlListField *field = list->FieldAt(column, r);
        if (field && FieldMatches(*field, *item)) {
            item->index = r;
            return;
        }
    }
}

void ClearAllCaches(CtlList *list) {
    for (CtlListRow *row : list->m_rowArray)
        CtlListClearCache(row);
}

// A null row or column stands for all of them, which gives four cases: the whole list, one row,
// one column or one field. In a list with a single column ColumnOf turns a null column into 0,
// which covers the same fields.
void Invalidate(CtlList *list, const CtlListFieldRef &ref) {
    const u32 column = ColumnOf(list, ref.column);
    if (column == CTL_LIST_INDEX_NULL) {
        if (ref.row == CTL_LIST_INDEX_NULL) {
            ClearAllCaches(list);
        } else {
            if (!(ref.row < list->m_rowArray.Count()))
                AssertFail("rowIndex < m_rowArray.Count()", __FILE__, __LINE__);
            CtlListClearCache(list->m_rowArray[ref.row]);
        }
    } else {
        if (!(column < list->Columns()))
            AssertFail("colIndex < m_widths.Count()", __FILE__, __LINE__);
        if (ref.row != CTL_LIST_INDEX_NULL && !(ref.row < list->m_rowArray.Count()))
            AssertFail("rowIndex < m_rowArray.Count()", __FILE__, __LINE__);
        // For a null row the range runs over the whole array, header included; for row 3 it is 3
        // up to but not including 4.
        const u32 first = ref.row == CTL_LIST_INDEX_NULL ? 0 : ref.row;
        const u32 end = ref.row == CTL_LIST_INDEX_NULL ? list->m_rowArray.Count() : ref.row + 1;
        for (u32 r = first; r < end; ++r)
            if (CtlListField *field = list->FieldAt(column, r))
                field->cacheBits &= CTL_LIST_CACHE_CLEAR;
    }
    FrameClearContent(list->m_frame);
}

// Finds the field by tag, since rows may have moved or gone since the request. A tag that no field
// carries belongs to replaced text or a deleted row, and its result is dropped.
void OnTextReady(CtlList *list, const FrameMsgTextReady &ready) {
    for (CtlListRow *row : list->m_rowArray) {
        for (CtlListField *field : *row) {
            if (field->decodeTag != ready.tag || !field->text.Count())
                continue;
            if (!(field->offsetResolved == CTL_LIST_UNRESOLVED))
                AssertFail("item->offsetResolved == (unsigned)-1", __FILE__, __LINE__);
            const char16_t *text = ready.text ? ready.text : u"";
            // The decoded string goes behind the coded one. Coded "abc" takes 4 elements with its
            // terminator, so the offset is 4 and the decoded text starts at element 4. The offset
            // must be taken before the append. A null result is stored as an empty string, so the
            // field still counts as decoded.
            field->offsetResolved = field->text.Count();
            ArrayAddRange(field->text, text, StrLen(text) + 1);
            field->cacheBits &= CTL_LIST_CACHE_CLEAR;
            ContentSizeChanged(list);
            FrameClearContent(list->m_frame);
            return;
        }
    }
}

// Decodes all field texts again. The coded text is kept in front of the decoded one for this, and
// new tags shut out results still on their way in the old language.
void OnLanguageChanged(CtlList *list) {
    for (CtlListRow *row : list->m_rowArray) {
        for (CtlListField *field : *row) {
            if (!field->text.Count())
                continue;
            field->decodeTag = NextDecodeTag();
            if (field->IsDecoded()) {
                // Cuts the array back to the coded string and its terminator, the state
                // CopyCodedText leaves.
                ArrayTruncate(field->text, field->offsetResolved);
                field->offsetResolved = CTL_LIST_UNRESOLVED;
            }
            field->cacheBits &= CTL_LIST_CACHE_CLEAR;
        }
    }
    // Decodes after every field is reset: one that is ready at once cannot
    // meet a field still holding the old language.
    for (u32 r = 0; r < list->m_rowArray.Count(); ++r) {
        CtlListRow *row = list->m_rowArray[r];
        for (u32 c = 0; c < row->Count(); ++c) {
            CtlListField *field = (*row)[c];
            if (field->text.Count() && !field->IsDecoded())
                StartDecode(list, field);
        }
    }
}

void OnCreate(const FrameMsgHdr &hdr, CtlListCreate *create) {
    if (!(!*hdr.param))
        AssertFail("!obj", __FILE__, __LINE__);
    const FrameId frameId = hdr.frameId;
    // The list must be stored in the frame before the calls below, because messages handled
    // through Get need it there.
    CtlList *list = (hdr.styles & CTL_LIST_STYLE_OWNER_DRAW) ? new CtlListOwnerDraw(frameId) : new CtlList(frameId);
    *hdr.param = (unsigned_ptr)list;

    FrameSetMouseFlags(frameId, FRAME_MOUSE_BUTTON2 | FRAME_MOUSE_WHEEL, 0);
    FrameSubscribe(frameId, FRAME_MSG_LANGUAGE_CHANGED);

    FrameCreate(frameId, 0, CTL_LIST_CHILD_SCROLL, CtlScrollProc, nullptr, nullptr);
    const u32 align = (hdr.styles & CTL_LIST_STYLE_SCROLL_ON_LEFT) ? FRAME_LAYOUT_ALIGN_LEFT : FRAME_LAYOUT_ALIGN_RIGHT;
    FrameAddLayoutItem(frameId, CTL_LIST_CHILD_SCROLL, FRAME_LAYOUT_OWNER | align, -1);

    float remaining = 1.0f;
    if (create) {
        if (!create->columns)
            AssertFail("create->columns", __FILE__, __LINE__);
        if (list->m_widths.Count())
            AssertFail("!m_widths.Count()", __FILE__, __LINE__);
        // Widths are shares of 1.0 and the last column takes what is left, so its entry is not
        // read. With 3 columns and widths 0.5 and 0.25, the last gets 0.25. Without create data
        // the list has a single column of 1.0.
        for (u32 i = 0; i + 1 < create->columns; ++i) {
            const float colWidth = create->widths[i];
            if (!(colWidth > -FLT_EPSILON))
                AssertFail("colWidth > -FLT_EPSILON", __FILE__, __LINE__);
            if (!(colWidth <= remaining))
                AssertFail("colWidth <= remainingWidth", __FILE__, __LINE__);
            ArrayAdd(list->m_widths, colWidth);
            remaining -= colWidth;
        }
    }
    ArrayAdd(list->m_widths, remaining);

    if (hdr.styles & CTL_LIST_STYLE_HEADER) {
        if (hdr.styles & CTL_LIST_STYLE_ORIGIN_BOTTOM)
            AssertFail("!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)", __FILE__, __LINE__);
        if (!create)
            AssertFail("create", __FILE__, __LINE__);
        if (!create->headerItems)
            AssertFail("create->headerItems", __FILE__, __LINE__);
        // The caller's items are changed in place. Marking the header fields not selectable keeps
        // RowSelectable from offering the header as a selection.
        for (u32 i = 0; i < create->columns; ++i) {
            CtlListItem &item = create->headerItems[i];
            item.fieldMask |= CtlListItem::FIELD_INDEX;
            item.index = CTL_LIST_INDEX_HEADER;
            if (item.fieldMask & CtlListItem::FIELD_FLAGS) {
                item.flags |= CTL_LIST_FIELD_NOT_SELECTABLE;
            } else {
                // Without FIELD_FLAGS the caller has not set the flags, so they are assigned here
                // instead of being combined with whatever was there.
                item.flags = CTL_LIST_FIELD_NOT_SELECTABLE;
                item.fieldMask |= CtlListItem::FIELD_FLAGS;
            }
        }
        // Needs the widths filled in above, as AddRow makes one field per column. The list is
        // still empty, which is the one case where AddRow accepts the header position.
        AddRow(list, create->headerItems);
    }
    CtlListComputePageRows(list);
}

void OnDestroy(const FrameMsgHdr &hdr) {
    if (!hdr.param || !*hdr.param)
        return;
    // The slot is cleared before the delete because the destructor notifies the parent about its
    // rows, and the frame must not lead to a half-destroyed list meanwhile.
    CtlList *list = (CtlList *)*hdr.param;
    *hdr.param = 0;
    delete list;
}

} // namespace

CtlList::CtlList(FrameId frameId) : m_frame(frameId) {}

CtlList::~CtlList() {
    if (m_imageList)
        HandleRelease(m_imageList);
    m_imageList = nullptr;
    // Rows go from the end so that none has to shift. Rows with fields still notify the parent
    // here.
    while (m_rowArray.Count())
        RemoveRowAt(this, m_rowArray.Count() - 1);
}

bool CtlList::HasHeader() const {
    return FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) != 0;
}

CtlListField *CtlList::FieldAt(u32 column, u32 row) const {
    if (row >= m_rowArray.Count())
        return nullptr;
    const CtlListRow *fields = m_rowArray[row];
    return column < fields->Count() ? (*fields)[column] : nullptr;
}

// Only the flags of the first column count, and a missing row or a row without fields is not
// selectable.
bool CtlList::RowSelectable(u32 row) const {
    const CtlListField *field = FieldAt(0, row);
    return field && !(field->flags & CTL_LIST_FIELD_NOT_SELECTABLE);
}

// A frame can carry several classes, each with its own parameter, so the entry is recognised by
// its procedure before the parameter is cast. The frame must have a list class and the field must
// exist.
u32 ICtlListGetDecodeTag(FrameId listId, u32 column, u32 row) {
    for (const FrameClass &entry : IFrameFromId(listId)->msg.m_classes) {
        if (entry.proc != CtlListProc || !entry.param)
            continue;
        const CtlListField *field = ((const CtlList *)entry.param)->FieldAt(column, row);
        ASSERT(field);
        return field->decodeTag;
    }
    AssertFail("list", __FILE__, __LINE__);
}

// Each case ends in a break, not a return, so the base procedure also gets every message after the
// list has acted on it, FRAME_MSG_DESTROY included.
int CtlListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, *(CtlListCreate *const *)msg);
        break;
    case FRAME_MSG_CREATED: {
        CtlList *list = Get(hdr);
        // The metrics are asked for here and not in OnCreate because a class above answers the
        // query, and the scroll bar child exists by now.
        const CtlListMetrics metrics = CtlListQueryMetrics(list);
        const FrameId scroll = CtlListScrollBar(list);
        if (metrics.scrollProc && scroll)
            FrameSubclass(scroll, metrics.scrollProc, 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr);
        break;
    case FRAME_MSG_PAINT:
        CtlListOnPaint(Get(hdr), *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_KEY_DOWN:
        CtlListOnKeyDown(Get(hdr), *(const FrameMsgKey *)msg);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        CtlListOnMouseDown(Get(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_HOVER:
        // Only the zero value, the end of hovering, is handled here; the position while hovering
        // comes with the mouse moves.
        if (!FrameMsgValue(msg))
            CtlListOnHover(Get(hdr), false, 0, 0);
        break;
    case FRAME_MSG_MOUSE_MOVE: {
        const FrameMsgMouse *mouse = (const FrameMsgMouse *)msg;
        // While a button is held the hover state is left as it is.
        if (!mouse->buttons)
            CtlListOnHover(Get(hdr), true, mouse->x, mouse->y);
        break;
    }
    case FRAME_MSG_MOUSE_UP:
        CtlListOnMouseUp(Get(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_WHEEL:
        CtlListOnWheel(Get(hdr), *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_DRAG_END:
    case FRAME_MSG_DRAG_MOVE:
    case FRAME_MSG_DROP:
    case FRAME_MSG_DRAG_OVER:
        CtlListOnDrag(Get(hdr), hdr.msgId, *(const FrameMsgDrag *)msg);
        break;
    case FRAME_MSG_NOTIFY:
        CtlListOnScrollNotify(Get(hdr), *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        CtlListOnLayout(Get(hdr), hdr.styles, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_MEASURE:
        CtlListOnMeasure(Get(hdr), (FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_TEXT_STYLE: {
        CtlList *list = Get(hdr);
        // What the fields cached was made with the old text style, so it goes before layout,
        // content and size are renewed.
        ClearAllCaches(list);
        FrameInvalidateLayout(hdr.frameId);
        FrameClearContent(hdr.frameId);
        FrameInvalidateSize(hdr.frameId);
        break;
    }
    case FRAME_MSG_TEXT_READY:
        OnTextReady(Get(hdr), *(const FrameMsgTextReady *)msg);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged(Get(hdr));
        break;

    case CTL_LIST_MSG_ADD_ROW:
        AddRow(Get(hdr), (CtlListItem *)msg);
        break;
    case CTL_LIST_MSG_CLEAR:
        ClearRows(Get(hdr));
        break;
    case CTL_LIST_MSG_DELETE_ROW:
        // The row index travels in the message pointer itself, not in memory it points to.
        DeleteRow(Get(hdr), FrameMsgValue(msg));
        break;
    case CTL_LIST_MSG_INVALIDATE:
        ASSERT(msg);
        Invalidate(Get(hdr), *(const CtlListFieldRef *)msg);
        break;
    case CTL_LIST_MSG_FIND:
        FindField(Get(hdr), (CtlListItem *)msg);
        break;
    case CTL_LIST_MSG_HIT_TEST:
        ASSERT(msg);
        CtlListHitTestField(Get(hdr), (CtlListHitTest *)msg);
        break;
    case CTL_LIST_MSG_GET_FIELD:
        GetField(Get(hdr), (CtlListItem *)msg);
        break;
    case CTL_LIST_MSG_GET_ROW_COUNT:
        ASSERT(out);
        *(u32 *)out = Get(hdr)->m_rowArray.Count();
        break;
    case CTL_LIST_MSG_QUERY_METRICS:
        break; // answered by a class above
    case CTL_LIST_MSG_GET_TOP:
        ASSERT(out);
        *(u32 *)out = Get(hdr)->m_topRow;
        break;
    case CTL_LIST_MSG_GET_SELECTION:
        ASSERT(out);
        *(u32 *)out = Get(hdr)->m_selection;
        break;
    case CTL_LIST_MSG_CLICK:
    case CTL_LIST_MSG_RIGHT_CLICK:
        ASSERT(msg);
        CtlListOnClick(Get(hdr), hdr.msgId, *(const CtlListClick *)msg);
        break;
    case CTL_LIST_MSG_MOVE_ROW:
        ASSERT(msg);
        MoveRow(Get(hdr), *(const CtlListMove *)msg);
        break;
    case CTL_LIST_MSG_SET_IMAGE_LIST: {
        CtlList *list = Get(hdr);
        HFrameImageList old = list->m_imageList;
        // The list owns its own duplicate, released on replacement or in the destructor.
        // Duplicating before the old handle is released keeps the image list alive when the same
        // one is set again; a null message just removes it.
        list->m_imageList = msg ? (HFrameImageList)HandleDuplicate(msg) : nullptr;
        if (old)
            HandleRelease(old);
        FrameClearContent(hdr.frameId);
        break;
    }
    case CTL_LIST_MSG_SET_FIELD:
        ASSERT(msg);
        SetField(Get(hdr), *(const CtlListItem *)msg);
        break;
    case CTL_LIST_MSG_SET_TOP: {
        CtlList *list = Get(hdr);
        const u32 index = FrameMsgValue(msg);
        if (!(index < list->m_rowArray.Count()))
            AssertFail("index < m_rowArray.Count()", __FILE__, __LINE__);
        CtlListSetTop(list, index);
        break;
    }
    case CTL_LIST_MSG_SET_SCROLL_PROC: {
        const FrameId scroll = CtlListScrollBar(Get(hdr));
        if (!scroll)
            AssertFail("scroll", __FILE__, __LINE__);
        // The message pointer is itself the procedure to put on the scroll bar.
        FrameSubclass(scroll, (FrameProc)msg, 0);
        break;
    }
    case CTL_LIST_MSG_SET_SELECTION:
        CtlListSelect(Get(hdr), FrameMsgValue(msg), false);
        break;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED:
        ASSERT(msg);
        FrameAddTextEx(hdr.frameId, (const FrameTextMsg *)msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
