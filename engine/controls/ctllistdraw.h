// Inside the list control: its private object and fields, shared by the rows
// and fields part (ctllist.cpp) and the layout, drawing and input part
// (ctllistdraw.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctllist.h"

// Cache bit of a field: its size is measured. Every invalidation clears the
// two low bits.
constexpr u32 CTL_LIST_CACHE_MEASURED = 0x2;
constexpr u32 CTL_LIST_CACHE_CLEAR = ~0x3u;
constexpr u32 CTL_LIST_UNRESOLVED = 0xFFFFFFFF;

// One field: a zero-filled heap block of this record, then the image
// indices, then the data bytes.
struct CtlListField {
    float position[2];  // bottom-left corner in the list, snapped at each paint
    float size[2];      // from the last measure; the row height once the row is measured
    float hitHeight;    // row height, plus the row spacing for every row but row 0
    u32 cacheBits;
    FrameModelList models{FRAME_MODEL_LIST_GROWTH};
    u32 flags;
    u32 value;
    u32 color;
    u32 color2;
    u32 fieldMask; // of the last add or set
    u32 decodeTag;
    // The coded text with its terminator; once decoded, the decoded text
    // with its terminator follows from offsetResolved.
    CArray<char16_t> text{128};
    u32 offsetResolved;
    u32 dataBytes;
    u8 *data;
    u32 imageCount;
    u32 *images;

    bool IsDecoded() const { return offsetResolved != CTL_LIST_UNRESOLVED; }
    const char16_t *Decoded() const { return text.m_data + offsetResolved; }
};

typedef CArray<CtlListField *> CtlListRow;

class CtlList {
public:
    explicit CtlList(FrameId frameId);
    CtlList(const CtlList &) = delete;
    CtlList &operator=(const CtlList &) = delete;

    // Builds the field's models for the rectangle {0, 0, column width, row height}.
    virtual void DrawField(u32 column, u32 row, CtlListField *field, const float rect[4]);
    // The field's size for an available size.
    virtual MathVec2 MeasureField(u32 column, u32 row, CtlListField *field, float width, float height);
    virtual ~CtlList();

    bool IsItem(u32 row) const { return row < m_rowArray.Count(); }
    bool HasHeader() const;
    u32 FirstDataRow() const { return HasHeader() ? 1u : 0u; }
    u32 Columns() const { return m_widths.Count(); }
    // The field of {column, row}, or null when the row has no such field.
    CtlListField *FieldAt(u32 column, u32 row) const;
    // Whether the row's column-0 field exists and may be selected.
    bool RowSelectable(u32 row) const;

    MathVec2 m_frameSize = {0, 0};
    MathVec2 m_dims = {0, 0}; // content width and height
    HFrameImageList m_imageList = nullptr;
    u32 m_pageRows = 1;
    u32 m_topRow = 0;
    CArray<CtlListRow *> m_rowArray{16};
    float m_scrollReserve = 0;
    u32 m_selection = CTL_LIST_INDEX_NULL;
    u32 m_hover[2] = {CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL}; // {column, row}
    u32 m_visibleRows = 0; // rows drawn by the last paint, header included
    CArray<float> m_widths{64};
    FrameId m_frame;
};

// The owner-draw list: the parent draws and measures every field.
class CtlListOwnerDraw : public CtlList {
public:
    explicit CtlListOwnerDraw(FrameId frameId) : CtlList(frameId) {}
    void DrawField(u32 column, u32 row, CtlListField *field, const float rect[4]) override;
    MathVec2 MeasureField(u32 column, u32 row, CtlListField *field, float width, float height) override;
};

// --- Layout, drawing and input (ctllistdraw.cpp) -------------------------------------

CtlListMetrics CtlListQueryMetrics(const CtlList *list);
FrameId CtlListScrollBar(const CtlList *list);
// Measures what is not measured in the row; returns the row height.
float CtlListRowHeight(CtlList *list, u32 row, const CtlListMetrics &metrics);
void CtlListComputePageRows(CtlList *list);
// Clamps and stores the top row, then tells the scroll bar its position.
void CtlListSetTop(CtlList *list, i64 top);
void CtlListSelect(CtlList *list, u32 index, bool notify);
void CtlListReleaseModels(CtlListField *field);
void CtlListClearCache(CtlListRow *row);

void CtlListOnLayout(CtlList *list, u32 styles, const FrameMsgLayout &layout);
void CtlListOnMeasure(CtlList *list, FrameMsgMeasure *measure);
void CtlListOnPaint(CtlList *list, const FrameMsgPaint &paint);
void CtlListOnKeyDown(CtlList *list, const FrameMsgKey &key);
void CtlListOnMouseDown(CtlList *list, const FrameMsgMouse &mouse);
void CtlListOnMouseUp(CtlList *list, const FrameMsgMouse &mouse);
void CtlListOnHover(CtlList *list, bool inside, float x, float y);
void CtlListOnWheel(CtlList *list, const FrameMsgMouse &wheel);
void CtlListOnDrag(CtlList *list, u32 msgId, const FrameMsgDrag &drag);
void CtlListOnScrollNotify(CtlList *list, const FrameMsgNotify &notify);
// Messages 81 and 83.
void CtlListOnClick(CtlList *list, u32 msgId, const CtlListClick &click);
void CtlListHitTestField(const CtlList *list, CtlListHitTest *hit);

// The decode tag of a field's text (for tests: the decode result they
// deliver names it).
u32 ICtlListGetDecodeTag(FrameId listId, u32 column, u32 row);
