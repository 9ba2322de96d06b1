// Speech bubbles over agents.
#include "vx/ui/game/atmonolog.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "vx/pref/pref.h"
#include "vx/ui/dialog/dlgoptions.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/uiart.h"

namespace {

// Shows a decoded text in a stretched bubble picture above an agent. AtMonologProc creates the
// bubble and asks for its coded text to be decoded; when the text is ready, OnDecoded prepares it
// into m_text, settles the display time and lets the placement show the bubble. Measuring and
// painting both read m_text, so each change to it needs the size invalidated and the content
// cleared. The unprepared text is kept in m_original, from which a change of filter level prepares
// m_text again. The filter set here is shared by all bubbles.
AtChatFilter s_filter;

// The bubble art's cuts: 4 units of border, the tail's 8-unit column and its
// 10-unit row at the bottom.
constexpr float BUBBLE_BORDER = 4.0f;
constexpr float TAIL_WIDTH = 8.0f;
constexpr float TAIL_HEIGHT = 10.0f;
constexpr float TAIL_RIGHT_KEEP = 12.0f;
// Fractions of the 64-unit art that match the cuts above: the columns lie at 0, 4, 28, 36, 60 and
// 64, the rows at 0, 4, 54 and 64. Change them together with the cuts.
const float s_columnU[AT_BUBBLE_COLUMNS] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
const float s_rowV[AT_BUBBLE_ROWS] = {0, 0.0625f, 0.84375f, 1};

// Reduces each link "[name;data]" with both parts non-empty to "[name]";
// at a bracket that starts no such link the rest stays as it is.
void ReduceLinks(const char16_t *text, u32 count, CArray<char16_t> *out) {
    // For "a[Axe;12]b" the bracket is at 1, semi stops at 5 and close at 8; "[Axe" and "]" are
    // added and the scan goes on at "b", giving "a[Axe]b".
    u32 i = 0;
    while (i < count) {
        if (text[i] != u'[') {
            ArrayAdd(*out, text[i++]);
            continue;
        }
        u32 semi = i + 1;
        while (semi < count && text[semi] != u';' && text[semi] != u']')
            ++semi;
        // If no semicolon was found, close starts beyond count, so the loop reads nothing.
        u32 close = semi + 1;
        while (close < count && text[close] != u']')
            ++close;
        const bool link = semi < count && text[semi] == u';' && semi > i + 1 && close < count && close > semi + 1;
        // i still stands on the bracket, so the copy below takes everything from there, later
        // links included: "[x] [Axe;12]" stays whole.
        if (!link)
            break;
        ArrayAddRange(*out, text + i, semi - i);
        ArrayAdd(*out, u']');
        i = close + 1;
    }
    if (i < count)
        ArrayAddRange(*out, text + i, count - i);
}

// Removes every "<p>" in place.
void RemoveParagraphTags(CArray<char16_t> *text) {
    // out never runs ahead of i, so no character is overwritten before it has been read.
    u32 out = 0;
    const u32 count = text->Count();
    for (u32 i = 0; i < count;) {
        if (i + 2 < count && (*text)[i] == u'<' && (*text)[i + 1] == u'p' && (*text)[i + 2] == u'>') {
            i += 3;
            continue;
        }
        (*text)[out++] = (*text)[i++];
    }
    ArrayTruncate(*text, out);
}

} // namespace

void AtMonologSetChatFilter(AtChatFilter filter) {
    s_filter = filter;
}

void AtMonologPrepare(const char16_t *text, u32 count, bool shorten, u32 level, CArray<char16_t> *out) {
    // out is emptied and refilled while text is being read, so text must not point into out.
    ArrayTruncate(*out, 0);
    ReduceLinks(text, count, out);
    RemoveParagraphTags(out);
    // The filter sees the visible characters, after the links are reduced and before the cut, so
    // the length limit counts filtered characters.
    if (s_filter && out->Count()) {
        const u32 filtered = s_filter(out->m_data, out->Count(), level);
        ASSERT(filtered <= out->Count());
        ArrayTruncate(*out, filtered);
    }
    // 31 characters stay as they are; 32 become 28 plus the three dots, 31 again. The text
    // therefore never grows here.
    if (shorten && out->Count() > AT_MONOLOG_SHORTEN_ABOVE) {
        ArrayTruncate(*out, AT_MONOLOG_SHORTEN_KEEP);
        ArrayAddRange(*out, u"...", 3);
    }
    ASSERT(count >= out->Count());
}

float AtMonologTailX(float anchorX, float frameWidth, float x0, float x1) {
    const float v = MathMax(MathMin(anchorX, frameWidth), 0);
    // In a frame 80 wide with the anchor at 100, v is 80 and the tail lands at min(76, 68) = 68;
    // its column ends at 76, where the right border starts. In a very narrow frame the left limit
    // of 4 wins.
    return MathMax(MathMin(v - BUBBLE_BORDER, (x1 - x0) - TAIL_RIGHT_KEEP), BUBBLE_BORDER);
}

void AtMonologBubbleGrid(const MathRect &rect, float tail, AtBubbleVertex vertices[AT_BUBBLE_COLUMNS * AT_BUBBLE_ROWS]) {
    const float xs[AT_BUBBLE_COLUMNS] = {rect.x0,        rect.x0 + BUBBLE_BORDER,  rect.x0 + tail,
                                         rect.x0 + tail + TAIL_WIDTH, rect.x1 - BUBBLE_BORDER, rect.x1};
    // y grows upwards while v grows downwards in the art, so the rows start at the rectangle's
    // top: a height of 40 gives 40, 36, 10 and 0.
    const float ys[AT_BUBBLE_ROWS] = {rect.y1, rect.y1 - BUBBLE_BORDER, rect.y0 + TAIL_HEIGHT, rect.y0};
    for (u32 row = 0; row < AT_BUBBLE_ROWS; ++row)
        for (u32 col = 0; col < AT_BUBBLE_COLUMNS; ++col)
            vertices[row * AT_BUBBLE_COLUMNS + col] = {xs[col], ys[row], s_columnU[col], s_rowV[row]};
}

AtMonolog::AtMonolog(u32 agent, FrameId frame, u32 displayMs, bool shorten) : AtAvoid(agent, frame) {
    m_flags |= AT_FLAG_ABOVE_HEAD;
    if (shorten)
        m_flags |= AT_FLAG_SHORTEN;
    if (displayMs) {
        // In a bubble this flag records that a display time was given; OnDecoded tests it and then
        // leaves the time alone. A time of 2500 ms becomes 2.5 seconds, counted from creation
        // rather than from the text's arrival.
        m_flags |= AT_FLAG_CLASS;
        m_displaySeconds = (float)displayMs / 1000;
        if (m_frame)
            FrameSetTimer(m_frame, 0, m_displaySeconds);
    }
}

void AtMonolog::OnDecoded(const char16_t *text, u32 count, u32 level) {
    ArrayAssign(m_original, text, count);
    AtMonologPrepare(m_original.m_data, m_original.Count(), m_flags & AT_FLAG_SHORTEN, level, &m_text);
    if (!(m_flags & AT_FLAG_CLASS)) {
        // The length of the text shown.
        ArrayAdd(m_text, u'\0');
        // The call gets no length, so the text needs a terminator for it; the terminator comes off
        // again because measuring and painting go by Count().
        m_displaySeconds = GmApiGetTextScale(m_text.m_data);
        ArrayTruncate(m_text, m_text.Count() - 1);
        if (m_frame)
            FrameSetTimer(m_frame, 0, m_displaySeconds);
    }
    // The next placement shows it.
    m_decoded = true;
    if (m_frame)
        FrameClearContent(m_frame);
}

bool AtMonolog::UpdatePlacement() {
    // Without a text there is no size to place, so the bubble is reported as not projected and the
    // base's placement is skipped.
    if (!m_decoded) {
        SetProjected(false, {0, 0});
        return false;
    }
    return AtAvoid::UpdatePlacement();
}

void AtMonolog::OnFilterLevel(u32 level) {
    if (!m_text.Count())
        return;
    // Starts from the original because the filter rewrites in place and the cut drops characters,
    // neither of which can be undone from m_text. The display time is not restarted.
    AtMonologPrepare(m_original.m_data, m_original.Count(), m_flags & AT_FLAG_SHORTEN, level, &m_text);
    if (m_frame)
        FrameClearContent(m_frame);
}

namespace {

// Room around the text inside the bubble: the sides, the top, and the
// bottom with the tail's row.
constexpr float TEXT_PAD = 2.0f;
constexpr float BUBBLE_MAX_TEXT_WIDTH = 256.0f;
constexpr u32 BUBBLE_ART_DIM = 64;
constexpr u32 BUBBLE_ART_MODE_BLEND = 7;
constexpr u32 BUBBLE_TEXT_STYLE = 0;

MathVec2 BubbleMeasureText(FrameId frame, const CArray<char16_t> &text, float available) {
    if (!text.Count())
        return {0, 0};
    // With no positive width available the text may use the full 256; otherwise 100 gives 100 and
    // 400 gives 256.
    const float width = available > 0 ? MathMin(available, BUBBLE_MAX_TEXT_WIDTH) : BUBBLE_MAX_TEXT_WIDTH;
    const float rect[4] = {0, 0, width, FRAME_TEXT_UNBOUNDED_HEIGHT};
    return FrameMeasureText(frame, text.m_data, text.Count(), rect, 0, BUBBLE_TEXT_STYLE, 0, nullptr);
}

// The bubble's 15 cells, each a piece of the art, around the frame's
// rectangle, with the tail above the anchor.
void BubblePaint(FrameId frame, AtMonolog *bubble, const FrameMsgPaint &paint) {
    const MathRect rect = {0, 0, paint.width, paint.height};
    // The tail is worked out at each paint from the anchor relative to the frame's left edge, so
    // it follows the anchor when the frame has been moved aside.
    const float tail = AtMonologTailX(bubble->m_anchor.x - bubble->m_position.x, paint.width, rect.x0, rect.x1);
    AtBubbleVertex grid[AT_BUBBLE_COLUMNS * AT_BUBBLE_ROWS];
    AtMonologBubbleGrid(rect, tail, grid);
    const UiArtName art(AT_MONOLOG_BUBBLE_FILE);
    const ImgDims dims = {BUBBLE_ART_DIM, BUBBLE_ART_DIM};
    for (u32 row = 0; row + 1 < AT_BUBBLE_ROWS; ++row)
        for (u32 col = 0; col + 1 < AT_BUBBLE_COLUMNS; ++col) {
            const AtBubbleVertex &topLeft = grid[row * AT_BUBBLE_COLUMNS + col];
            const AtBubbleVertex &bottomRight = grid[(row + 1) * AT_BUBBLE_COLUMNS + col + 1];
            const float cell[4] = {topLeft.x, bottomRight.y, bottomRight.x, topLeft.y};
            // Cells vanish when the tail touches a border column, and the middle row turns
            // negative in a frame less than 14 high; such cells are left out.
            if (cell[2] <= cell[0] || cell[3] <= cell[1])
                continue;
            // The tail's cell gives position (28, 54) and size 8 x 10. All cuts are whole 64ths,
            // so the conversion to integers loses nothing.
            const ImgDims pos = {(u32)(topLeft.u * BUBBLE_ART_DIM), (u32)(topLeft.v * BUBBLE_ART_DIM)};
            const ImgDims size = {(u32)((bottomRight.u - topLeft.u) * BUBBLE_ART_DIM),
                                  (u32)((bottomRight.v - topLeft.v) * BUBBLE_ART_DIM)};
            if (paint.layers & (1u << FRAME_LAYER_BACKGROUND))
                FrameAddArt(frame, cell, art, dims, pos, size, BUBBLE_ART_MODE_BLEND, 0, FRAME_LAYER_BACKGROUND,
                            nullptr);
        }
    if (bubble->m_text.Count() && (paint.layers & (1u << FRAME_LAYER_TEXT))) {
        // Must agree with the measuring below: 6 units at the sides and top, 12 at the bottom
        // above the tail's row.
        const float text[4] = {BUBBLE_BORDER + TEXT_PAD, TAIL_HEIGHT + TEXT_PAD, paint.width - BUBBLE_BORDER - TEXT_PAD,
                               paint.height - BUBBLE_BORDER - TEXT_PAD};
        FrameAddText(frame, bubble->m_text.m_data, bubble->m_text.Count(), text, FRAME_TEXT_CENTER,
                     BUBBLE_TEXT_STYLE, 0, 0xFF101010, nullptr, nullptr, FRAME_LAYER_TEXT);
    }
}

} // namespace

int AtMonologProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtMonolog *bubble = (AtMonolog *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // msg points to the create parameter, which is itself a pointer to the record.
        const AtMonologCreate *create = *(const AtMonologCreate **)msg;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        bubble = new AtMonolog(create->agent, hdr.frameId, create->displayMs, create->shorten != 0);
        *hdr.param = (unsigned_ptr)bubble;
        // Hidden until its text is there.
        bubble->m_flags |= AT_FLAG_HIDDEN;
        FrameShow(hdr.frameId, 0);
        FrameEnable(hdr.frameId, 0);
        FrameSubscribe(hdr.frameId, UI_MSG_CHAT_FILTER_CHANGED);
        if (create->text)
            FrameDecodeText(hdr.frameId, create->text, 0);
        break;
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        // A null text counts as empty, so OnDecoded still runs and marks the bubble as decoded.
        const char16_t *text = ready.text ? ready.text : u"";
        bubble->OnDecoded(text, StrLen(text), PrefGetChatFilterLevel());
        FrameInvalidateSize(hdr.frameId);
        return 1;
    }
    case UI_MSG_CHAT_FILTER_CHANGED:
        bubble->OnFilterLevel(FrameMsgValue(msg));
        FrameInvalidateSize(hdr.frameId);
        return 1;
    case FRAME_MSG_TIMER:
        // Code 0 is the timer set by the constructor or by OnDecoded.
        if (((const FrameMsgTimer *)msg)->code == 0)
            FrameFade(hdr.frameId, 1, 0, AT_MONOLOG_FADE_SECONDS, 1);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const MathVec2 text = BubbleMeasureText(hdr.frameId, bubble->m_text,
                                                measure.availWidth - 2 * (BUBBLE_BORDER + TEXT_PAD));
        // A text of 100 x 20 asks for a frame of 112 x 38, which leaves exactly 100 x 20 for the
        // text when painting.
        measure.size[0] = text.x + 2 * (BUBBLE_BORDER + TEXT_PAD);
        measure.size[1] = text.y + BUBBLE_BORDER + TAIL_HEIGHT + 2 * TEXT_PAD;
        return 1;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        BubblePaint(hdr.frameId, bubble, paint);
        break;
    }
    default:
        break;
    }
    // Creation and painting also go on to the base, after the bubble's own part.
    return AtBaseProc(hdr, msg, out);
}
