/*
 * Lays out, measures, paints and hit-tests the list's rows, and turns mouse, key, drag and scroll
 * input into selection changes and parent notifications. Layout sets m_dims and the page size;
 * painting then measures rows through a per-field cache, stores field positions and counts the
 * drawn rows in m_visibleRows. Hit testing reads those stored positions, so it finds nothing until
 * a paint has run after a scroll. Scrolling funnels through CtlListSetTop, which clamps the top
 * row and keeps the scroll bar in step. Several notifications can let the parent alter or destroy
 * the list, so handlers validate the frame before going on.
 */
#include "engine/controls/ctllistdraw.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frame.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtrans.h"

namespace {

// Rounding slack for the fit tests. Page counting is nearly exact, while painting still draws a
// row that overshoots by up to a quarter unit, so small rounding differences in the row heights do
// not drop the last row.
constexpr float PAGE_TOLERANCE = 0.00001f;
constexpr float PAINT_TOLERANCE = 0.25f;
constexpr float HEIGHT_TOLERANCE = 0.001f;
// Gap between the scroll bar and the columns, as a share of the font height: a font 12 high adds 3
// to the bar's measured width.
constexpr float SCROLL_GAP_FONT_SHARE = 0.25f;
constexpr float PLACEHOLDER_HEIGHT = 3.0f;
constexpr u32 PLACEHOLDER_COLOR = 0xFF000000;
constexpr u32 PLACEHOLDER_MATERIAL_FLAGS = 992;
constexpr u32 LAYER_FIELDS = FRAME_LAYER_TEXT;
// Drawing asks for the cursor and bounds parameters, measuring only for the cursor. Both pass the
// same starting indent, so that text is measured from where it will be drawn.
constexpr u32 TEXT_OPTIONS_MEASURE = FRAME_TEXT_PARAM_CURSOR;
constexpr u32 TEXT_OPTIONS_DRAW = FRAME_TEXT_PARAM_CURSOR | FRAME_TEXT_PARAM_BOUNDS;
constexpr u32 NO_COUNT_LIMIT = 0xFFFFFFFF;

constexpr u32 BUTTON_LEFT = 0;
constexpr u32 BUTTON_RIGHT = 2;
constexpr u32 BUTTON_LEFT_MASK = 1;

// Engine keys.
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;

u32 TextAlign(const CtlListField &field) {
    return (field.flags & CTL_LIST_FIELD_TEXT_FLAG) ? FRAME_TEXT_SINGLE_LINE : 0;
}

// Turns the column's fraction into a width. m_dims.x already excludes borders, column spacing and
// the scroll bar reserve, so a fraction of 0.25 with m_dims.x at 200 gives 50. The column must be
// below Columns(); callers test that first.
float ColumnWidth(const CtlList *list, u32 column) {
    return list->m_widths[column] * list->m_dims.x;
}

bool OriginBottom(const CtlList *list) {
    return FrameTestStyles(list->m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0;
}

MathVec2 ToParent(const CtlList *list, float x, float y) {
    MathVec2 point;
    FrameConvertPoint(&point, list->m_frame, {x, y}, FrameGetParent(list->m_frame));
    return point;
}

// Field models are built around the field's own origin, so moving them into place is left to the
// world transform. The push and pop keep the caller's world transform intact.
void AddModelTranslated(HGrModel model, float x, float y) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {x, y, 0});
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Places and rebuilds every field of one row. Offset is the distance already used from the edge
// where rows start, and y grows upwards: with m_dims.y 100, offset 20 and height 15, the row's
// lower edge is at 65 plus the bottom border, or at 20 plus the border when rows grow from the
// bottom.
void DrawRow(CtlList *list, u32 row, float offset, float height, const CtlListMetrics &metrics) {
    float x = metrics.leftBorder;
    if (FrameTestStyles(list->m_frame, CTL_LIST_STYLE_SCROLL_ON_LEFT))
        x += list->m_scrollReserve;
    const float y = (OriginBottom(list) ? offset : list->m_dims.y - offset - height) + metrics.bottomBorder;
    CtlListRow *fields = list->m_rowArray[row];
    for (u32 c = 0; c < fields->Count(); ++c) {
        CtlListField *field = (*fields)[c];
        const float point[2] = {x, y};
        // Only the stored position is snapped; x itself stays unrounded, so rounding does not add
        // up across columns. Hit tests and mouse offsets use this snapped position.
        FrameSnapPointToPixel(field->position, point);
        // DrawField appends to the model array, so the models of the previous paint have to go
        // first or they would be drawn again.
        CtlListReleaseModels(field);
        // A row may hold more fields than there are columns; the extra ones get width 0 instead of
        // reading past m_widths.
        const float width = c < list->Columns() ? ColumnWidth(list, c) : 0;
        const float rect[4] = {0, 0, width, height};
        list->DrawField(c, row, field, rect);
        for (HGrModel model : field->models)
            AddModelTranslated(model, field->position[0], field->position[1]);
        x += metrics.columnSpacing + width;
    }
}

void ReleaseRow(CtlList *list, u32 row) {
    for (CtlListField *field : *list->m_rowArray[row])
        CtlListReleaseModels(field);
}

// Fills the hover record for a field that may no longer exist: the value and offsets are then 0,
// while the point is still valid. The point is in the parent's coordinates, but the offsets come
// from the list's own.
void FillFieldHover(const CtlList *list, u32 column, u32 row, float x, float y, CtlListFieldHover *info) {
    const CtlListField *field = list->FieldAt(column, row);
    const MathVec2 point = ToParent(list, x, y);
    *info = {row, column, field ? field->value : 0, point.x, point.y, 0, 0};
    if (field) {
        info->offsetX = x - field->position[0];
        info->offsetY = y - field->position[1];
    }
}

CtlListHitTest HitAt(const CtlList *list, float x, float y) {
    CtlListHitTest hit = {x, y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    CtlListHitTestField(list, &hit);
    return hit;
}

// The step of a page move: the rows drawn less one, at least one row.
i64 PageStep(const CtlList *list) {
    // m_visibleRows counts the header too and is 0 between a scroll and the next paint. The test
    // keeps the subtraction from going negative and makes the step 1 in that case.
    return list->m_visibleRows > 1 ? (i64)list->m_visibleRows - 1 : 1;
}

} // namespace

// --- Fields --------------------------------------------------------------------------

void CtlList::DrawField(u32, u32 row, CtlListField *field, const float rect[4]) {
    // The rectangle is local to the field, starting at {0, 0}; DrawRow moves the finished models
    // to the field's position. Each image takes a square one font height wide, so two images with
    // a font height of 12 start the text at 24.
    const float fontHeight = FrameGetFontHeight(m_frame);
    const float indent = (float)field->imageCount * fontHeight;
    if (!field->IsDecoded()) {
        // A thin bar stands in for text that has not arrived yet.
        HGrMaterial material = GrBuildColorMaterialEx(PLACEHOLDER_COLOR, PLACEHOLDER_MATERIAL_FLAGS, 0);
        const float bar[4] = {rect[0], rect[1] + 1, rect[2], rect[1] + 2};
        HGrModel model = nullptr;
        FrameAddTexture(m_frame, bar, material, {1, 1}, {0, 0}, LAYER_FIELDS, &model);
        if (model)
            ArrayAdd(field->models, model);
        HandleRelease(material);
    } else {
        float bounds[4] = {0, 0, 0, 0};
        FrameTextCursor cursor = {indent, 0};
        FrameTextParams params = {TEXT_OPTIONS_DRAW, bounds, nullptr, nullptr, &cursor};
        // A field with its own colours is drawn directly, so neither selection nor the
        // not-selectable flag changes its text. Other fields go through a text message that the
        // classes can restyle, and there selection wins over the flag.
        if (field->fieldMask & CtlListItem::FIELD_COLORS) {
            FrameAddText(m_frame, field->Decoded(), NO_COUNT_LIMIT, rect, TextAlign(*field), FRAME_TEXT_STYLE_DEFAULT,
                         field->color2, field->color, &params, &field->models, LAYER_FIELDS);
        } else {
            u32 msgId = CTL_LIST_MSG_TEXT;
            if (row == m_selection)
                msgId = CTL_LIST_MSG_TEXT_SELECTED;
            else if (field->flags & CTL_LIST_FIELD_NOT_SELECTABLE)
                msgId = CTL_LIST_MSG_TEXT_DISABLED;
            FrameSendTextMessage(m_frame, msgId, field->Decoded(), NO_COUNT_LIMIT, rect, TextAlign(*field), 0, 0,
                                 &params, &field->models);
        }
    }
    if (!m_imageList || fontHeight <= 0)
        return;
    const float width = rect[2] - rect[0];
    const float height = rect[3] - rect[1];
    // Images run from the left along the field's upper edge and stop at the first that would not
    // fit whole: with width 50 and font height 16, three are drawn, since a fourth would need 64.
    for (u32 i = 0; i < field->imageCount && (float)(i + 1) * fontHeight <= width; ++i) {
        const float square[4] = {(float)i * fontHeight, height - fontHeight, (float)(i + 1) * fontHeight, height};
        HGrModel model = nullptr;
        FrameAddImage(m_frame, square, m_imageList, field->images[i], LAYER_FIELDS, &model);
        if (model)
            ArrayAdd(field->models, model);
    }
}

// Undecoded text takes a small fixed height. That result is cached like any other, so the row's
// cache has to be cleared when the text arrives for the real height to be measured.
MathVec2 CtlList::MeasureField(u32, u32, CtlListField *field, float width, float height) {
    if (!field->IsDecoded())
        return {0, PLACEHOLDER_HEIGHT};
    const float fontHeight = FrameGetFontHeight(m_frame);
    FrameTextCursor cursor = {(float)field->imageCount * fontHeight, 0};
    const FrameTextParams params = {TEXT_OPTIONS_MEASURE, nullptr, nullptr, nullptr, &cursor};
    const float rect[4] = {0, 0, width, height};
    MathVec2 size = FrameMeasureText(m_frame, field->Decoded(), NO_COUNT_LIMIT, rect, TextAlign(*field),
                                     FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    // Empty text still gets a full line, which also leaves room for the images, as they are one
    // font height tall.
    if (size.y < fontHeight)
        size.y = fontHeight;
    return size;
}

// The parent appends its models straight into the field's array, so they are positioned and
// released by the same code as the list's own.
void CtlListOwnerDraw::DrawField(u32 column, u32 row, CtlListField *field, const float rect[4]) {
    CtlListDrawField info = {row, column, {rect[0], rect[1], rect[2], rect[3]}, field->position[0],
                             field->position[1], &field->models};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_DRAW_FIELD, (unsigned_ptr)&info, 0);
}

// The parent writes through the size pointer during the call. If it writes nothing, the field
// measures {0, 0} and adds no height to its row.
MathVec2 CtlListOwnerDraw::MeasureField(u32 column, u32 row, CtlListField *, float width, float height) {
    float size[2] = {0, 0};
    CtlListMeasureField info = {row, column, width, height, size};
    FrameNotifyParent(m_frame, CTL_LIST_NOTIFY_MEASURE_FIELD, (unsigned_ptr)&info, 0);
    return {size[0], size[1]};
}

// The field holds one reference to each model in its array. Emptying the array right after the
// releases makes a second call harmless.
void CtlListReleaseModels(CtlListField *field) {
    for (HGrModel model : field->models)
        GrModelRelease(model);
    ArrayTruncate(field->models, 0);
}

// CTL_LIST_CACHE_CLEAR is a mask of the bits to keep, not of those to remove. The whole row is
// treated at once because its fields share one height.
void CtlListClearCache(CtlListRow *row) {
    for (CtlListField *field : *row)
        field->cacheBits &= CTL_LIST_CACHE_CLEAR;
}

// --- Metrics, rows and pages -----------------------------------------------------------

CtlListMetrics CtlListQueryMetrics(const CtlList *list) {
    // Zeroed first, because classes that do not answer leave the record untouched. The metrics are
    // asked for afresh on each use instead of being stored in the list.
    CtlListMetrics metrics = {nullptr, 0, 0, 0, 0, 0, 0};
    FrameSendMessage(list->m_frame, CTL_LIST_MSG_QUERY_METRICS, nullptr, &metrics);
    return metrics;
}

FrameId CtlListScrollBar(const CtlList *list) {
    return FrameGetChild(list->m_frame, CTL_LIST_CHILD_SCROLL);
}

// Measures only the fields whose cache is not valid, then gives every field the height of the
// tallest. Fields measured at 12 and 20 both end up with size[1] at 20. An empty row has height 0.
float CtlListRowHeight(CtlList *list, u32 row, const CtlListMetrics &metrics) {
    CtlListRow *fields = list->m_rowArray[row];
    float height = 0;
    for (u32 c = 0; c < fields->Count(); ++c) {
        CtlListField *field = (*fields)[c];
        if (!(field->cacheBits & CTL_LIST_CACHE_MEASURED)) {
            const float width = c < list->Columns() ? ColumnWidth(list, c) : 0;
            const MathVec2 size = list->MeasureField(c, row, field, width, list->m_dims.y);
            field->size[0] = size.x;
            field->size[1] = size.y;
            field->cacheBits |= CTL_LIST_CACHE_MEASURED;
        }
        if (field->size[1] > height)
            height = field->size[1];
    }
    // The measured height is overwritten, so a field that stays cached carries the old row height
    // into the next call. If only one field were measured again the row could grow but not shrink;
    // clear the whole row to let it shrink. The spacing added to hitHeight makes the gap above a
    // row part of that row for hit tests; row 0 has no such gap.
    for (CtlListField *field : *fields) {
        field->size[1] = height;
        field->hitHeight = height + (row ? metrics.rowSpacing : 0);
    }
    return height;
}

// Counts how many data rows fit when the list is scrolled to its end, walking back from the last
// row after setting aside the header's height. With m_dims.y 100, no header, ten rows of 20 and
// spacing 2, four rows take 88 and a fifth would reach 110, so the page is 4.
void CtlListComputePageRows(CtlList *list) {
    const CtlListMetrics metrics = CtlListQueryMetrics(list);
    const u32 first = list->FirstDataRow();
    const u32 topIndex = list->m_topRow + first;
    float running = (list->HasHeader() && list->m_rowArray.Count()) ? CtlListRowHeight(list, 0, metrics) : 0;
    u32 count = 0;
    for (u32 r = list->m_rowArray.Count(); r-- > first;) {
        float add = CtlListRowHeight(list, r, metrics);
        if (r != topIndex)
            add += metrics.rowSpacing;
        if (running + add > list->m_dims.y + PAGE_TOLERANCE)
            break;
        running += add;
        ++count;
    }
    if (count == list->m_pageRows)
        return;
    // A page is at least one row even when none fits, so that a row taller than the list can still
    // be scrolled to.
    list->m_pageRows = count > 1 ? count : 1;
    if (const FrameId scroll = CtlListScrollBar(list))
        FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_PAGE, (void *)(unsigned_ptr)list->m_pageRows, nullptr);
}

void CtlListSetTop(CtlList *list, i64 top) {
    const i64 rows = list->m_rowArray.Count();
    // Signed 64-bit arithmetic, as the result is negative when the rows do not fill a page: 3 rows
    // with a page of 5 give -2, which ends as top 0. With a header, 10 rows and a page of 4, the
    // limit is 5 and the last page shows rows 6 to 9.
    const i64 maxTop = rows - (i64)list->m_pageRows - list->FirstDataRow();
    if (top > maxTop)
        top = maxTop;
    if (top < 0)
        top = 0;
    if ((u32)top != list->m_topRow) {
        list->m_topRow = (u32)top;
        // The stored positions belong to the old top row. Zero makes hit tests miss until the next
        // paint records new positions.
        list->m_visibleRows = 0;
        FrameClearContent(list->m_frame);
    }
    const FrameId scroll = CtlListScrollBar(list);
    if (!scroll)
        return;
    // Sent even when the top did not change, because the row count or page size may have. When
    // rows grow from the bottom the position is mirrored: 10 rows, a page of 4 and top 0 put the
    // bar at 6.
    i64 pos = list->m_topRow;
    if (OriginBottom(list)) {
        pos = rows - (i64)list->m_pageRows - list->m_topRow;
        if (pos < 0)
            pos = 0;
    }
    FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_POS, (void *)(unsigned_ptr)(u32)(i32)pos, nullptr);
}

// --- Layout and measuring ----------------------------------------------------------------

void CtlListOnLayout(CtlList *list, u32 styles, const FrameMsgLayout &layout) {
    const float width = layout.clientWidth, height = layout.clientHeight;
    bool dirty = false;
    if (width != list->m_frameSize.x || height != list->m_frameSize.y) {
        // Cached heights depend on the column widths and the list's height, so a new frame size
        // makes them stale.
        for (CtlListRow *row : list->m_rowArray)
            CtlListClearCache(row);
        dirty = true;
    }
    const MathVec2 before = list->m_dims;
    list->m_frameSize = {width, height};
    const CtlListMetrics metrics = CtlListQueryMetrics(list);
    list->m_dims.x = width - (metrics.leftBorder + metrics.rightBorder + metrics.columnSpacing * (float)list->Columns());
    list->m_dims.y = height - (metrics.bottomBorder + metrics.topBorder);
    // The first count assumes no scroll bar and passes a changed page size to the bar, which is
    // why it comes before asking the bar whether it is needed.
    CtlListComputePageRows(list);

    const FrameId scroll = CtlListScrollBar(list);
    const bool shown = scroll && ((styles & CTL_LIST_STYLE_SCROLL_ALWAYS) || CtlScrollIsNeeded(scroll));
    if (scroll)
        FrameShow(scroll, shown);
    if (shown) {
        MathVec2 barSize;
        FrameMeasure(&barSize, scroll, {width, height});
        list->m_scrollReserve = barSize.x + SCROLL_GAP_FONT_SHARE * FrameGetFontHeight(list->m_frame);
        list->m_dims.x -= list->m_scrollReserve;
        // Narrower columns can make text wrap into more lines, so rows are measured again and the
        // page counted a second time. The comparison is with the size left by the previous layout,
        // so a repeated layout with the same result keeps its cache.
        if (list->m_dims.x != before.x || list->m_dims.y != before.y) {
            for (CtlListRow *row : list->m_rowArray)
                CtlListClearCache(row);
            dirty = true;
            CtlListComputePageRows(list);
        }
    } else {
        list->m_scrollReserve = 0;
    }
    // Setting the same top again clamps it to the new page size and brings the bar's position up
    // to date.
    CtlListSetTop(list, list->m_topRow);
    if (dirty)
        FrameClearContent(list->m_frame);
}

// Reports the size of the rows from row 0 on that fit the space offered, stopping at the first
// that does not. It calls MeasureField directly and leaves the cache alone, because the offered
// width need not be the width the list is laid out with.
void CtlListOnMeasure(CtlList *list, FrameMsgMeasure *measure) {
    const CtlListMetrics metrics = CtlListQueryMetrics(list);
    const u32 columns = list->Columns();
    const float gaps = (float)(columns ? columns - 1 : 0) * metrics.columnSpacing;
    const float availWidth = measure->availWidth - metrics.leftBorder - metrics.rightBorder - gaps;
    const float availHeight = measure->availHeight - metrics.bottomBorder - metrics.topBorder;
    const u32 topIndex = list->m_topRow + list->FirstDataRow();
    float resultWidth = 0, resultHeight = 0;
    for (u32 r = 0; r < list->m_rowArray.Count(); ++r) {
        CtlListRow *fields = list->m_rowArray[r];
        float rowWidth = 0, rowHeight = 0;
        for (u32 c = 0; c < fields->Count(); ++c) {
            const float fraction = c < columns ? list->m_widths[c] : 0;
            const MathVec2 size = list->MeasureField(c, r, (*fields)[c], fraction * availWidth, availHeight);
            rowWidth += size.x;
            if (size.y > rowHeight)
                rowHeight = size.y;
        }
        if (r != topIndex)
            rowHeight += metrics.rowSpacing;
        if (resultHeight + rowHeight > availHeight + PAGE_TOLERANCE)
            break;
        if (rowWidth > resultWidth)
            resultWidth = rowWidth;
        resultHeight += rowHeight;
    }
    measure->size[0] = resultWidth + gaps + metrics.leftBorder + metrics.rightBorder;
    measure->size[1] = resultHeight + metrics.bottomBorder + metrics.topBorder;
}

// --- Painting ------------------------------------------------------------------------------

void CtlListOnPaint(CtlList *list, const FrameMsgPaint &paint) {
    if (!(paint.layers & (1u << LAYER_FIELDS)))
        return;
    const CtlListMetrics metrics = CtlListQueryMetrics(list);
    const float clientHeight = paint.clientRect[3] - paint.clientRect[1];
    // Painting relies on m_dims, so the client height has to match the last layout. The negated
    // form also fails when the difference is not a number.
    if (!(std::fabs(clientHeight - list->m_dims.y - metrics.bottomBorder - metrics.topBorder) < HEIGHT_TOLERANCE))
        AssertFail("fabs(msg.dims.y - m_dims.y - metrics.bottomBorder - metrics.topBorder) < 0.001f", __FILE__,
                   __LINE__);
    const u32 rows = list->m_rowArray.Count();
    list->m_visibleRows = 0;
    const u32 first = list->m_topRow + list->FirstDataRow();
    u32 dataDrawn = 0;
    float running = 0;
    bool draw = rows != 0;
    float headerHeight = 0;
    if (draw && list->HasHeader()) {
        headerHeight = CtlListRowHeight(list, 0, metrics);
        // A header that does not fit means nothing is drawn at all: m_visibleRows stays 0 and the
        // models of every row are released below.
        if (headerHeight > list->m_dims.y + PAINT_TOLERANCE) {
            draw = false;
        } else {
            list->m_visibleRows = 1;
            running = headerHeight;
        }
    }
    if (draw) {
        // Counts the rows that fit before drawing any, so that rows outside the range can give up
        // their models first. The first data row gets no spacing, even below a header.
        for (u32 r = first; r < rows; ++r) {
            const float spacing = r != first ? metrics.rowSpacing : 0;
            const float height = CtlListRowHeight(list, r, metrics);
            if (running + spacing + height > list->m_dims.y + PAINT_TOLERANCE)
                break;
            running += spacing + height;
            ++dataDrawn;
        }
        list->m_visibleRows += dataDrawn;
    }
    const u32 drawnEnd = first + dataDrawn;
    // Rows that scrolled out of view would otherwise keep the models of an earlier paint.
    for (u32 r = 0; r < rows; ++r) {
        const bool drawn = draw && ((list->HasHeader() && r == 0) || (r >= first && r < drawnEnd));
        if (!drawn)
            ReleaseRow(list, r);
    }
    if (!draw)
        return;

    float offset = 0;
    if (list->HasHeader()) {
        DrawRow(list, 0, 0, headerHeight, metrics);
        offset = headerHeight;
    }
    for (u32 r = first; r < drawnEnd; ++r) {
        if (r != first)
            offset += metrics.rowSpacing;
        // CtlListRowHeight has just given every field of these rows the full row height, so the
        // first field's size serves for the row.
        const float height = list->m_rowArray[r]->Count() ? (*list->m_rowArray[r])[0]->size[1] : 0;
        DrawRow(list, r, offset, height, metrics);
        offset += height;
    }

    // Comes after the rows are drawn because the rectangle is built from the position DrawRow has
    // just stored. It spans m_dims.x from the first column, whatever the field's own width.
    const u32 sel = list->m_selection;
    if (sel != CTL_LIST_INDEX_NULL && sel >= first && sel < drawnEnd &&
        (paint.layers & (1u << CTL_LIST_LAYER_SELECTION))) {
        if (const CtlListField *field = list->FieldAt(0, sel)) {
            const float rect[4] = {field->position[0], field->position[1], field->position[0] + list->m_dims.x,
                                   field->position[1] + field->size[1]};
            FrameRequestPrepaint(list->m_frame, CTL_LIST_PREPAINT_SELECTION, 0, rect, CTL_LIST_LAYER_SELECTION,
                                 nullptr);
        }
    }
}

// --- Selection and scrolling -----------------------------------------------------------------

void CtlListSelect(CtlList *list, u32 index, bool notify) {
    if (FrameTestStyles(list->m_frame, CTL_LIST_STYLE_NO_SELECTION))
        return;
    if (!(index == CTL_LIST_INDEX_NULL || list->IsItem(index)))
        AssertFail("index == (unsigned)-1 || IsItem(index)", __FILE__, __LINE__);
    if (index != list->m_selection) {
        const u32 old = list->m_selection;
        if (old != CTL_LIST_INDEX_NULL && list->IsItem(old))
            CtlListClearCache(list->m_rowArray[old]);
        // Asking for a row that cannot be selected removes the current selection instead of
        // keeping it.
        if (index != CTL_LIST_INDEX_NULL && !list->RowSelectable(index))
            index = CTL_LIST_INDEX_NULL;
        list->m_selection = index;
        if (index != CTL_LIST_INDEX_NULL) {
            // Scrolls only as far as needed, and only if a paint has counted the visible rows.
            // With a header, top 0 and 5 visible rows, data rows 1 to 4 show; selecting row 5 sets
            // top 1, which shows rows 2 to 5.
            if (list->m_visibleRows) {
                const u32 first = list->FirstDataRow();
                if (index < list->m_topRow + first)
                    CtlListSetTop(list, (i64)index - first);
                else if (index >= list->m_topRow + list->m_visibleRows)
                    CtlListSetTop(list, (i64)index - list->m_visibleRows + 1);
            }
            CtlListClearCache(list->m_rowArray[index]);
            FrameClearContent(list->m_frame);
        } else if (old != CTL_LIST_INDEX_NULL) {
            FrameClearContent(list->m_frame);
        }
    }
    if (notify)
        FrameNotifyParent(list->m_frame, CTL_LIST_NOTIFY_SELECT, list->m_selection, 0);
}

void CtlListOnWheel(CtlList *list, const FrameMsgMouse &wheel) {
    // For a wheel message the button field holds the signed wheel movement. Only its sign counts,
    // so each message scrolls one row.
    i64 step = (i32)wheel.button > 0 ? -1 : 1;
    if (OriginBottom(list))
        step = -step;
    CtlListSetTop(list, (i64)list->m_topRow + step);
}

void CtlListOnScrollNotify(CtlList *list, const FrameMsgNotify &notify) {
    if (notify.childCode != CTL_LIST_CHILD_SCROLL || notify.childId != CtlListScrollBar(list))
        return;
    // With rows growing from the bottom, a step down the bar leads to lower row numbers, so line
    // and page steps change sign. CtlListSetTop clamps the result, so no range check is needed
    // here.
    const i64 d = OriginBottom(list) ? -1 : 1;
    const i64 top = list->m_topRow;
    switch (notify.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_NEXT:
        CtlListSetTop(list, top + d);
        break;
    case CTL_SCROLL_NOTIFY_LINE_PREV:
        CtlListSetTop(list, top - d);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_NEXT:
        CtlListSetTop(list, top + d * PageStep(list));
        break;
    case CTL_SCROLL_NOTIFY_PAGE_PREV:
        CtlListSetTop(list, top - d * PageStep(list));
        break;
    case CTL_SCROLL_NOTIFY_POSITION: {
        const i64 pos = (i32)(u32)notify.param1;
        if (OriginBottom(list))
            CtlListSetTop(list, (i64)list->m_rowArray.Count() - list->m_visibleRows - pos);
        else
            CtlListSetTop(list, pos);
        break;
    }
    }
}

// --- Keys and mouse ---------------------------------------------------------------------------

void CtlListOnKeyDown(CtlList *list, const FrameMsgKey &key) {
    const u32 count = list->m_rowArray.Count();
    const u32 sel = list->m_selection;
    u32 next = CTL_LIST_INDEX_NULL;
    switch (key.key) {
    case KEY_DOWN:
    // Right acts like down and left like up. Both go by row number, so down moves to a higher row
    // even when rows grow from the bottom. With nothing selected, the search starts at the first
    // row going down and at the last going up.
    case KEY_RIGHT:
        for (u32 r = sel == CTL_LIST_INDEX_NULL ? 0 : sel + 1; r < count && next == CTL_LIST_INDEX_NULL; ++r)
            if (list->RowSelectable(r))
                next = r;
        break;
    case KEY_LEFT:
    case KEY_UP:
        // The decrement happens inside the test, so the search begins one row above the selection:
        // from row 3 it tries 2, 1 and 0. From row 0 it ends at once.
        for (u32 r = sel == CTL_LIST_INDEX_NULL ? count : sel; r-- > 0 && next == CTL_LIST_INDEX_NULL;)
            if (list->RowSelectable(r))
                next = r;
        break;
    default:
        return;
    }
    // Only a move is reported: a key that finds no row changes nothing.
    if (next != CTL_LIST_INDEX_NULL && next != sel)
        CtlListSelect(list, next, true);
}

void CtlListOnMouseDown(CtlList *list, const FrameMsgMouse &mouse) {
    const CtlListHitTest hit = HitAt(list, mouse.x, mouse.y);
    const CtlListField *field = hit.row != CTL_LIST_INDEX_NULL ? list->FieldAt(hit.column, hit.row) : nullptr;
    if (!field || (field->flags & CTL_LIST_FIELD_NOT_SELECTABLE))
        return;
    // Copied because the list may be freed during the notification, and the frame must then be
    // checked without touching it.
    const FrameId frameId = list->m_frame;
    CtlListSelect(list, hit.row, true);
    // The parent may have changed the rows or destroyed the list meanwhile.
    if (!FrameIsValid(frameId))
        return;
    // Looked up again since the earlier pointer may refer to a field the parent has deleted.
    field = list->FieldAt(hit.column, hit.row);
    if (!field)
        return;
    const MathVec2 point = ToParent(list, mouse.x, mouse.y);
    // The second press of a double click raises only the double-click notification. A plain press
    // is reported only when the left button is the sole one held, although pressing other buttons
    // selects the row as well.
    if (mouse.button == BUTTON_LEFT && mouse.doubleClick) {
        CtlListFieldPoint info = {hit.row, hit.column, point.x, point.y};
        FrameNotifyParent(list->m_frame, CTL_LIST_NOTIFY_DOUBLE_CLICK, (unsigned_ptr)&info, 0);
    } else if (mouse.buttons == BUTTON_LEFT_MASK) {
        CtlListPress info = {hit.row,
                             hit.column,
                             field->value,
                             point.x,
                             point.y,
                             mouse.x - field->position[0],
                             mouse.y - field->position[1],
                             field->size[0],
                             field->size[1],
                             mouse.buttons,
                             mouse.modifiers};
        FrameNotifyParent(list->m_frame, CTL_LIST_NOTIFY_PRESS, (unsigned_ptr)&info, 0);
    }
}

void CtlListOnMouseUp(CtlList *list, const FrameMsgMouse &mouse) {
    const u32 sel = list->m_selection;
    if (sel == CTL_LIST_INDEX_NULL || (mouse.button != BUTTON_LEFT && mouse.button != BUTTON_RIGHT))
        return;
    // A release clicks the selected row only over that row: not over empty
    // space, another row, or after dragging away from it.
    if (HitAt(list, mouse.x, mouse.y).row != sel)
        return;
    // Sent to the list itself rather than straight to the parent, so classes above can handle the
    // click first. The point stays in the list's coordinates here; CtlListOnClick converts it.
    CtlListClick click = {sel, 0, mouse.x, mouse.y};
    FrameSendMessage(list->m_frame, mouse.button == BUTTON_LEFT ? CTL_LIST_MSG_CLICK : CTL_LIST_MSG_RIGHT_CLICK,
                     &click, nullptr);
}

void CtlListOnClick(CtlList *list, u32 msgId, const CtlListClick &click) {
    const u32 row = click.row == CTL_LIST_INDEX_NULL ? list->m_selection : click.row;
    // Also covers a click on the selection when nothing is selected: the row is then
    // CTL_LIST_INDEX_NULL, which is no item.
    if (!list->IsItem(row))
        return;
    const MathVec2 point = ToParent(list, click.x, click.y);
    CtlListClick info = {row, 0, point.x, point.y};
    FrameNotifyParent(list->m_frame, msgId == CTL_LIST_MSG_CLICK ? CTL_LIST_NOTIFY_CLICK : CTL_LIST_NOTIFY_RIGHT_CLICK,
                      (unsigned_ptr)&info, 0);
}

// Raises a leave for the old field and an enter for the new one when the field under the point
// changes. Outside the list the hit stays empty, so only the leave is sent.
void CtlListOnHover(CtlList *list, bool inside, float x, float y) {
    CtlListHitTest hit = {x, y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    if (inside)
        CtlListHitTestField(list, &hit);
    if (hit.column == list->m_hover[0] && hit.row == list->m_hover[1])
        return;
    const u32 oldColumn = list->m_hover[0], oldRow = list->m_hover[1];
    // Stored before the parent is told, so a hover call made from within the notification compares
    // with the new field and does not repeat the leave.
    list->m_hover[0] = hit.column;
    list->m_hover[1] = hit.row;
    const FrameId frameId = list->m_frame;
    CtlListFieldHover info;
    if (oldRow != CTL_LIST_INDEX_NULL) {
        FillFieldHover(list, oldColumn, oldRow, x, y, &info);
        FrameNotifyParent(frameId, CTL_LIST_NOTIFY_FIELD_LEAVE, (unsigned_ptr)&info, 0);
        if (!FrameIsValid(frameId))
            return;
    }
    if (hit.row != CTL_LIST_INDEX_NULL) {
        FillFieldHover(list, hit.column, hit.row, x, y, &info);
        FrameNotifyParent(list->m_frame, CTL_LIST_NOTIFY_FIELD_ENTER, (unsigned_ptr)&info, 0);
    }
}

void CtlListOnDrag(CtlList *list, u32 msgId, const FrameMsgDrag &drag) {
    const CtlListHitTest hit = HitAt(list, drag.x, drag.y);
    const MathVec2 point = ToParent(list, drag.x, drag.y);
    CtlListDrag info = {CTL_LIST_INDEX_NULL, 0, point.x, point.y, 0, 0, &drag};
    // Whichever column is hit, the value and offsets are taken from column 0, so they describe the
    // row as a whole.
    if (const CtlListField *field = hit.row != CTL_LIST_INDEX_NULL ? list->FieldAt(0, hit.row) : nullptr) {
        info.row = hit.row;
        info.value = field->value;
        info.offsetX = drag.x - field->position[0];
        info.offsetY = drag.y - field->position[1];
    }
    u32 notifyId = CTL_LIST_NOTIFY_DRAG_OVER;
    if (msgId == FRAME_MSG_DRAG_END)
        notifyId = CTL_LIST_NOTIFY_DRAG_END;
    else if (msgId == FRAME_MSG_DRAG_MOVE)
        notifyId = CTL_LIST_NOTIFY_DRAG_MOVE;
    else if (msgId == FRAME_MSG_DROP)
        notifyId = CTL_LIST_NOTIFY_DROP;
    FrameNotifyParent(list->m_frame, notifyId, (unsigned_ptr)&info, 0);
}

// --- Hit test ----------------------------------------------------------------------------------

void CtlListHitTestField(const CtlList *list, CtlListHitTest *hit) {
    hit->row = CTL_LIST_INDEX_NULL;
    hit->column = CTL_LIST_INDEX_NULL;
    if (!list->m_visibleRows)
        return;
    const u32 rows = list->m_rowArray.Count();
    // Catches rows removed without m_visibleRows being brought up to date, which would send the
    // loop past the end of the row array. The sum is 64-bit so that it cannot wrap.
    if ((u64)list->m_topRow + list->m_visibleRows > rows) {
        char codes[256] = "";
        u32 used = 0;
        // Gathers the control codes from the list up through its parents for the log. Keeping more
        // than 16 characters free is enough for one entry: a comma, at most 11 characters of
        // number and the terminator.
        for (FrameId f = list->m_frame; f && used + 16 < sizeof(codes); f = FrameGetParent(f))
            used += (u32)StrPrintf(codes + used, (u32)sizeof(codes) - used, ",%d", (int)FrameGetControlCode(f));
        LogMsg(2, "Field out of bounds %s", codes);
        AssertFail("Field out of bounds", __FILE__, __LINE__);
    }
    const bool header = list->HasHeader();
    const u32 first = list->m_topRow + list->FirstDataRow();
    const u32 dataRows = list->m_visibleRows - (header ? 1 : 0);
    for (u32 i = 0; i < dataRows + (header ? 1 : 0); ++i) {
        // Maps the loop counter to a row: with a header, top 3 and 5 visible rows, the rows tried
        // are 0, 4, 5, 6 and 7.
        const u32 row = (header && i == 0) ? 0 : first + i - (header ? 1 : 0);
        const CtlListRow *fields = list->m_rowArray[row];
        for (u32 c = 0; c < fields->Count() && c < list->Columns(); ++c) {
            const CtlListField *field = (*fields)[c];
            const float x0 = field->position[0], y0 = field->position[1];
            // The lower bounds are included and the upper ones are not, so a point on a shared
            // edge belongs to one field. The spacing between columns belongs to none, while the
            // gap above a row counts through hitHeight.
            if (x0 <= hit->x && hit->x < x0 + ColumnWidth(list, c) && y0 <= hit->y && hit->y < y0 + field->hitHeight) {
                hit->row = row;
                hit->column = c;
                return;
            }
        }
    }
}
