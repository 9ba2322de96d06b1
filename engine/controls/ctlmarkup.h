// The markup text format: tags in angle brackets inside decoded text that
// break lines, start paragraphs, place images, quote text literally, and open
// spans that change colour, font flags, text style, indent, make list items
// or links. This file holds the format itself: the tag and parameter tables,
// how parameter values are read, the named colours, the style record every
// run is drawn with and how open tags change it, and how faults are logged.
// The layout of marked-up text is the markup text control's (ctltextml.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// --- Tags -------------------------------------------------------------------------------

// Tag words: the id, with CTLTEXT_ML_TAG_SPAN on span tags and
// CTLTEXT_ML_TAG_CLOSE more on their closing tags.
constexpr u32 CTLTEXT_ML_TAG_SPAN = 0x40000000;
constexpr u32 CTLTEXT_ML_TAG_CLOSE = 0x80000000;
constexpr u32 CTLTEXT_ML_TAG_ID_MASK = 0x3FFFFFFF;

enum : u32 {
    CTLTEXT_ML_TAG_BR = 0x0,
    CTLTEXT_ML_TAG_BRX = 0x1,
    CTLTEXT_ML_TAG_IMG = 0x2,
    CTLTEXT_ML_TAG_P = 0x3,
    CTLTEXT_ML_TAG_QUOTE = 0x4,
    CTLTEXT_ML_TAG_A = CTLTEXT_ML_TAG_SPAN | 0x5,
    CTLTEXT_ML_TAG_B = CTLTEXT_ML_TAG_SPAN | 0x6,
    CTLTEXT_ML_TAG_C = CTLTEXT_ML_TAG_SPAN | 0x7,
    CTLTEXT_ML_TAG_FONT = CTLTEXT_ML_TAG_SPAN | 0x8,
    CTLTEXT_ML_TAG_INDENT = CTLTEXT_ML_TAG_SPAN | 0x9,
    CTLTEXT_ML_TAG_LI = CTLTEXT_ML_TAG_SPAN | 0xA,
    CTLTEXT_ML_TAG_U = CTLTEXT_ML_TAG_SPAN | 0xB,
    CTLTEXT_ML_TAG_S = CTLTEXT_ML_TAG_SPAN | 0xC,
};

// Font flags the span tags set (the text layout's fontFlags word).
enum : u32 {
    CTLTEXT_ML_FONT_BOLD = 0x1,
    CTLTEXT_ML_FONT_STRIKE = 0x80,
    CTLTEXT_ML_FONT_UNDERLINE = 0x100,
};

// --- Parameters ----------------------------------------------------------------------

constexpr u32 TAG_PARAMS = 12;

// Parameter ids; bit n of specifiedParams is parameter n.
enum : u32 {
    CTLTEXT_ML_PARAM_HALIGN = 0,
    CTLTEXT_ML_PARAM_ART_SIZE = 1,
    CTLTEXT_ML_PARAM_CONSUME_V = 2,
    CTLTEXT_ML_PARAM_FILE_ID = 3,
    CTLTEXT_ML_PARAM_COLOR = 4,
    CTLTEXT_ML_PARAM_SIZE = 5,
    CTLTEXT_ML_PARAM_HOVER_COLOR = 6,
    CTLTEXT_ML_PARAM_TEXT_FLOW = 7,
    CTLTEXT_ML_PARAM_VIEW_POS = 8,
    CTLTEXT_ML_PARAM_VIEW_SIZE = 9,
    CTLTEXT_ML_PARAM_VALUE = 10,
    CTLTEXT_ML_PARAM_TEXT = 11,
};

// Alignment names of halign=.
enum : u32 {
    CTLTEXT_ML_HALIGN_CENTER = 1,
    CTLTEXT_ML_HALIGN_LEFT = 2,
    CTLTEXT_ML_HALIGN_RIGHT = 3,
};

// Characters of text= kept, terminator not counted.
constexpr u32 CTLTEXT_ML_TEXT_CHARS = 128;

// The parameters of one tag, expanded.
struct CtlTextMlExpandedParams {
    u32 specifiedParams;
    float artSize[2];
    u32 halign;
    u32 consumeV;
    u32 fileId;
    u32 textFlow;
    u32 color;
    float size[2];
    u32 hoverColor;
    float viewPos[2];
    float viewSize[2];
    u32 value;
    char16_t text[CTLTEXT_ML_TEXT_CHARS];
};

inline bool CtlTextMlHasParam(const CtlTextMlExpandedParams &params, u32 tagParam) {
    return (params.specifiedParams >> tagParam) & 1;
}

// --- Style ----------------------------------------------------------------------------------

// The state every text run is drawn with.
struct CtlTextMlStyle {
    u32 anchorId;
    u32 linkColor;
    u32 linkFontFlags;
    u32 linkHoverColor;
    u32 color; // alpha 0: the text style's own colour
    u32 fontFlags;
    i32 textStyle; // -1: the frame's own style
    u32 indentLevel;
    u32 inLink;
    char16_t linkText[CTLTEXT_ML_TEXT_CHARS];
};

// A style with its initial values.
void CtlTextMlStyleInit(CtlTextMlStyle *style);

// One open tag.
struct CtlTextMlTagEntry {
    u32 tag;
    CtlTextMlExpandedParams params;
};

// Applies one open span tag to the style.
void CtlTextMlApplyTag(CtlTextMlStyle *style, u32 tag, const CtlTextMlExpandedParams &params);
// The style of text under the open-tag stack: the base style, then every
// open tag, bottom first.
void CtlTextMlApplyTagStack(CtlTextMlStyle *style, const CtlTextMlStyle &base, const CArray<CtlTextMlTagEntry> &stack);

// The hover colour a link of this colour gets: red, green and blue each
// raised by 30, at most 255; alpha kept.
u32 CtlTextMlHoverFromColor(u32 color);

// --- Names -----------------------------------------------------------------------------------

// A named colour (whole name, case ignored); false when none matches.
bool CtlTextMlFindNamedColor(const char16_t *name, u32 *color);

// Matches a tag name (case ignored, as a prefix, in table order) at *text,
// which points at the '<', and advances past it. False when none matches.
bool CtlTextMlMatchTag(const char16_t **text, u32 *tag);

// --- Faults -----------------------------------------------------------------------------------

// Logs one markup fault at severity 2: formatted (at most 1024 characters),
// then cut right after its first '>' so a context shows one tag only.
void CtlTextMlReport(const char16_t *format, ...);

// --- Reading -------------------------------------------------------------------------------

class CtlTextMl {
public:
    // Reads every parameter of one tag from just after its name. Returns the
    // position of the tag's '>' or of the text's end.
    static const char16_t *ConvertParamSeries(const char16_t *text, CtlTextMlExpandedParams *params);
    // Reads "(x, y, ...)" with `dimensions` numbers. Returns the position
    // after the coordinate, or null (the numbers not read are then 0).
    static const char16_t *ConvertParamCoordinateFloat(const char16_t *text, u32 dimensions, float *out);
    // Reads one unsigned value (#RRGGBB, @Colour, $style, 0x hex, decimal).
    // Returns the position after it, or null with *out 0xFFFFFFFF.
    static const char16_t *ConvertParamUnsigned(const char16_t *text, u32 *out, bool warn);
};
