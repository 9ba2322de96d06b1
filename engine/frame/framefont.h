// Frame fonts and text styles: the registration table of fonts by UI
// language, UI size class and font id, the lazily built font of each id for
// the current UI, the compiled-in text styles, line heights in frame units
// and the UI scale factor.
//
// A font id resolves through the registration of the current UI language
// (an unregistered language uses language 0) and size class (clamped to the
// registered ones); an id beyond the registered ones takes the nearest
// registered id below it. With nothing registered every id is the
// renderer's built-in font with a line height of 14 pixels.
//
// Everything here runs on the interactive event context's thread.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grfont.h"

struct Frame;

// The character ranges of a font's files, one file per range, inclusive.
constexpr u32 FRAME_FONT_RANGES = 13;

// A registered font (24 bytes): the flag word ORed into a text's font flags,
// the pixel extents of the character cell (a height of 0: never registered),
// the file count, and where its names and ranges start in the pools.
struct FrameFontData {
    u32 flag;
    u32 extentX;
    u32 height;
    u32 fileCount;
    u32 firstName;
    u32 firstRange;
};
static_assert(sizeof(FrameFontData) == 24);

struct FrameFontExtents {
    u32 x;
    u32 y;
};

// Characters first .. last, both included (the low 16 bits are used).
struct FrameCharRange {
    u32 first;
    u32 last;
};

// A text style (16 bytes on the 32-bit layout): font id, font effect flags
// ORed into a text's flags, ARGB colour (alpha 0: unregistered) and the name
// the markup font tag uses.
struct FrameTextStyle {
    u32 font;
    u32 flags;
    u32 color;
    const char16_t *tagName;
};

// In layout calls: the frame's own text style.
constexpr i32 FRAME_TEXT_STYLE_DEFAULT = -1;

// Line height in pixels of a font id when no font is registered at all.
constexpr u32 FRAME_FONT_DEFAULT_HEIGHT = 14;

// Registers the font of (language, uiSize, fontId) once: extents.y must be
// non-zero, and fileNames and charRanges hold fileCount entries (a null or
// empty name: no file for that range).
void FrameRegisterFont(u32 language, u32 uiSize, u32 fontId, u32 flag, FrameFontExtents extents, u32 fileCount,
                       const char16_t *const *fileNames, const FrameCharRange *charRanges);
// Registers a style; its colour's alpha must not be 0.
void FrameRegisterTextStyle(u32 index, u32 font, u32 flags, u32 color, const char16_t *tagName);

// The lowest style whose tag name equals tagName (ASCII case ignored), or -1.
i32 FrameFindTextStyleByTag(const char16_t *tagName);
// The style, clamped to the last registered index and walked down to the
// nearest registered one; a zero record when no style is registered.
FrameTextStyle FrameGetTextStyle(u32 style);

// The font of an id for the current UI: a duplicate handle the caller
// releases, the line height in frame units and the font's flag word. Any
// output may be null.
void FrameGetFont(u32 fontId, HGrFont *font, float *height, u32 *flag);
// Line height of a style in frame units.
float FrameGetStyleFontHeight(i32 style);

// The UI scale factor: 1 + 0.1 x the size class below 0; otherwise the line
// height of font 0 at the current UI over that of language 0, size class 0.
float FrameGetUiScale();

// Select the UI language or size class (-1 .. 2) and empty the font cache;
// FrameFontReset only empties it.
void FrameFontSetUiLanguage(u32 language);
void FrameFontSetUiSize(i32 sizeClass);
void FrameFontReset();
u32 FrameFontGetUiLanguage();
i32 FrameFontGetUiSize();

// A frame's text style: stored, then the frame hears FRAME_MSG_TEXT_STYLE
// (the value is not checked). New frames take their parent's style.
void FrameSetTextStyle(FrameId frameId, u32 style);
u32 FrameGetTextStyleIndex(FrameId frameId);
// Line height of the frame's style in frame units.
float FrameGetFontHeight(FrameId frameId);

// Text part of a frame: its text style index.
struct FrameTextPart {
    u32 style = 0;
};

// Inherits the parent's text style (none for the root).
void IFrameTextConstruct(Frame *frame, Frame *parent);
// Cancels the frame's pending text decodes.
void IFrameTextReleaseTies(Frame *frame);

// Engine-internal: the registered fonts of a language and size class with
// the fall-backs of the look-up applied (count 0: none).
const FrameFontData *IFrameFontDataFor(u32 language, i32 uiSize, u32 *count);
// The file name and range of file i of a registered font.
const char16_t *IFrameFontFileName(const FrameFontData &data, u32 i);
FrameCharRange IFrameFontFileRange(const FrameFontData &data, u32 i);
// Forgets every registered font and style and empties the cache; for a
// client that starts its interface again, and for tests.
void IFrameFontClearRegistrations();
