// Frame text layout and measuring: a UTF-16 string laid out into lines
// inside a rectangle (wrapped at word boundaries with the line-breaking rules
// of East Asian text, aligned, snapped to the pixel grid), one renderer text
// model per drawn line; the same layout measures text and reports its lines
// and where text continues for a following run. Coded text is decoded
// through the text system and comes back to the frame as
// FRAME_MSG_TEXT_READY.
//
// Everything here runs on the interactive event context's thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grmodel.h"

// Alignment flags.
constexpr u32 FRAME_TEXT_CENTER = 0x1;      // centre each line horizontally
constexpr u32 FRAME_TEXT_RIGHT = 0x2;       // right-align each line (wins over centring)
constexpr u32 FRAME_TEXT_VCENTER = 0x4;     // centre the block vertically
constexpr u32 FRAME_TEXT_BOTTOM = 0x8;      // last line on the bottom edge (wins over VCENTER)
constexpr u32 FRAME_TEXT_SINGLE_LINE = 0x10; // one line, no wrapping, newlines not special

// Which pointers of FrameTextParams are used.
constexpr u32 FRAME_TEXT_PARAM_BOUNDS = 0x1;
constexpr u32 FRAME_TEXT_PARAM_CHARS = 0x2;
constexpr u32 FRAME_TEXT_PARAM_LINES = 0x4;
constexpr u32 FRAME_TEXT_PARAM_CURSOR = 0x8;

// Lines of a layout beyond which the height is taken as unbounded.
constexpr u32 FRAME_TEXT_MAX_LINES = 1000;
constexpr float FRAME_TEXT_UNBOUNDED_HEIGHT = 4194303.0f;

// One laid-out line: its first character, the characters drawn (trailing
// blanks excluded), the characters consumed (the break character included)
// and the snapped line rectangle.
struct FrameTextLine {
    const char16_t *text;
    u32 drawnChars;
    u32 advanceChars;
    float rect[4];
};

// Where text continues. In: x the width already used on the first line, y
// (zero or negative) the current line's offset from the rectangle's top.
// Out: x the end of the last line from the rectangle's left edge, y the
// offset of the last line.
struct FrameTextCursor {
    float x;
    float y;
};

struct FrameTextParams {
    u32 flags;                          // FRAME_TEXT_PARAM_*
    float *bounds;                      // out [4]: the union of the line rectangles
    u32 *chars;                         // out: characters consumed
    CArray<FrameTextLine> *lineData;    // out: one entry per line appended
    FrameTextCursor *cursor;            // in/out
};

// Laid-out lines become one text model each, appended to a model list.
typedef CArray<HGrModel> FrameModelList;
constexpr u32 FRAME_MODEL_LIST_GROWTH = 64;

// The font-flag bits of which at most one survives, strongest first.
constexpr u32 FRAME_TEXT_EXCLUSIVE_FLAGS[4] = {0x1, 0x8, 0x40, 0x10};
// Keeps only the strongest of the exclusive bits; the others pass unchanged.
u32 FrameTextResolveFontFlags(u32 flags);

// --- Line breaking -------------------------------------------------------------------------

// CJK characters: U+3000-U+9FAF, U+AC00-U+D7A3, U+F900-U+FAFF, U+FF00-U+FFDC.
bool FrameTextIsCjk(u32 ch);
// Characters that may not start a line, and that may not end one.
bool FrameTextIsNoLineStart(u32 ch);
bool FrameTextIsNoLineEnd(u32 ch);
// The sorted sets themselves.
const char16_t *IFrameTextNoLineStartSet(u32 *count);
const char16_t *IFrameTextNoLineEndSet(u32 *count);
// Whether a line may break before text[p] when the line starts at text[0].
bool IFrameTextBreakAllowed(const char16_t *text, u32 p);

// --- Layout ----------------------------------------------------------------------------------

// A layout with its font resolved: the style's colour and flag word and the
// font with its line height in frame units.
struct FrameTextFont {
    HGrFont font;
    float height;
    u32 flags; // style and font flag words
    u32 color; // the style's colour
};

// --- Frames ----------------------------------------------------------------------------------
// `style` is a text style or FRAME_TEXT_STYLE_DEFAULT (the frame's own);
// `count` limits the characters taken (the text also ends at its 0); a colour
// of alpha 0 is the style's.

// Lays text out and appends one model per drawn line to models (optional
// when params is given); adds nothing to the frame.
void FrameBuildText(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags,
                    i32 style, u32 fontFlags, u32 color, FrameTextParams *params, FrameModelList *models);
// Lays text out into a content layer. With models, the new models are also
// appended there: the layer holds duplicates and the caller owns its list's
// handles; without, the layer takes the models over.
void FrameAddText(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags, i32 style,
                  u32 fontFlags, u32 color, FrameTextParams *params, FrameModelList *models, u32 layer);
// FrameAddText of a text record in the frame's own style and colour, into
// the text layer.
void FrameAddTextEx(FrameId frameId, const FrameTextMsg *msg);
// The size of the laid-out text without models (bounds forced on), {0, 0}
// when nothing was laid out.
MathVec2 FrameMeasureText(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags,
                          i32 style, u32 fontFlags, const FrameTextParams *params);
// A text in the font of `fontId` (rather than a style's), drawn `height`
// frame units high, with the style's flags and colour: texts that grow and
// shrink as models do. The measure lays it out the same way.
struct FrameTextSized {
    u32 fontId;
    i32 style;
    float height;
};
void FrameAddTextSized(FrameId frameId, const char16_t *text, u32 count, const float rect[4], u32 alignFlags,
                       const FrameTextSized &sized, u32 color, u32 layer);
MathVec2 FrameMeasureTextSized(FrameId frameId, const char16_t *text, u32 count, const float rect[4],
                               u32 alignFlags, const FrameTextSized &sized);
// Decodes coded text for the frame: the result comes back as
// FRAME_MSG_TEXT_READY {tag, text}. A pending decode of the same frame and
// tag is cancelled first, so only the latest result arrives; destroying the
// frame cancels its decodes.
void FrameDecodeText(FrameId frameId, const char16_t *codedText, u32 tag);
// Pending decodes (for tests and diagnostics).
u32 IFrameTextPendingDecodes();

// Lays text out as FrameBuildText does, with the font given.
void IFrameTextLayout(const FrameTextFont &font, float pixel, const char16_t *text, u32 count, const MathRect &rect,
                      u32 alignFlags, u32 fontFlags, u32 color, FrameTextParams *params, FrameModelList *models);
// The size of the laid-out bounds, {0, 0} when no line was laid out.
MathVec2 IFrameTextMeasure(const FrameTextFont &font, float pixel, const char16_t *text, u32 count,
                           const MathRect &rect, u32 alignFlags, u32 fontFlags, const FrameTextParams *params);
