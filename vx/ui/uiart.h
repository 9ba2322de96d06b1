// Shared frame art: the pieces of interface art that several screens draw the
// same way. The highlight frame around a selected or hovered element, the
// bands along the top and bottom of a screen, a textured quad with several
// texture layers, a panel background with fixed margins, a small two-state
// button and the three window buttons of the root frame. Art comes from files
// of the data archive by file id.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/mathutil.h"
#include "engine/frame/framemsg.h"
#include "engine/gr/grgeo.h"

// Art files by id.
enum : u32 {
    UIART_FILE_HIGHLIGHT = 122679,          // only highlighted
    UIART_FILE_HIGHLIGHT_SELECTED = 122681, // only selected
    UIART_FILE_HIGHLIGHT_BOTH = 122683,     // selected and highlighted
    UIART_FILE_TOP_BAND = 164426,
    UIART_FILE_BOTTOM_BAND = 205455,
    UIART_FILE_PANEL = 164437,
    UIART_FILE_MARKER = 192402,
    UIART_FILE_SMALL_BUTTON = 151338,
    UIART_FILE_WINDOW_BUTTON = 143762,
};

// Art sizes in art pixels (nine-part art: the whole file; its corners are
// UIART_HIGHLIGHT_CORNER and UIART_PANEL_CORNER).
constexpr ImgDims UIART_HIGHLIGHT_DIMS = {64, 64};
constexpr float UIART_HIGHLIGHT_CORNER = 16.0f;
constexpr float UIART_HIGHLIGHT_GROW = 2.0f;
constexpr ImgDims UIART_TOP_BAND_DIMS = {256, 64};
constexpr ImgDims UIART_PANEL_DIMS = {256, 256};
constexpr float UIART_PANEL_CORNER = 128.0f;
constexpr ImgDims UIART_MARKER_DIMS = {16, 16};
constexpr ImgDims UIART_SMALL_BUTTON_ART_DIMS = {64, 32};
constexpr ImgDims UIART_SMALL_BUTTON_DIMS = {32, 16};
constexpr u32 UIART_SMALL_BUTTON_IMAGES = 3;
constexpr ImgDims UIART_WINDOW_BUTTON_ART_DIMS = {128, 32};
constexpr ImgDims UIART_WINDOW_BUTTON_DIMS = {21, 21};
constexpr u32 UIART_WINDOW_BUTTON_IMAGES = 6;

// The bottom band: its height, the width of a full cap and the texture width
// the cap covers.
constexpr float UIART_BAND_HEIGHT = 128.0f;
constexpr float UIART_BAND_CAP = 384.0f;
constexpr float UIART_BAND_CAP_U = 0.75f;
constexpr u32 UIART_BAND_VERTICES = 8;
constexpr u32 UIART_BAND_INDICES = 18;

// Window button styles of the root frame: the style picks the image pair.
enum : u32 {
    UIART_WINDOW_BUTTON_STYLE_MIN = 0x800000,     // images 4 and 5
    UIART_WINDOW_BUTTON_STYLE_RESTORE = 0x1000000, // images 2 and 3
};

// The file name of an archive file id, for the art operations.
struct UiArtName {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    explicit UiArtName(u32 fileId) { FormatArchiveFileId(fileId, name); }
    operator const char16_t *() const { return name; }
};

// One vertex of the bottom band: position and one texture set.
struct UiArtVertex {
    float x, y, z;
    float u, v;
};

// Adds the highlight frame around `rect` (grown by 2 on every side) on the
// layer: the selected art when only selected, the highlight art when only
// highlighted, the third when both; nothing when neither. `extra` is added to
// the art's texture arguments.
void UiArtPaintHighlight(FrameId frameId, const float rect[4], u32 layer, u32 selected, u32 highlighted,
                         u32 extra);
// Adds the top band art over (0, 0)-(width, 64).
void UiArtAddTopBand(FrameId frameId, float width, u32 layer);
// Adds the bottom band (caps at both ends, one stretched column between)
// to a frame of `size`.
void UiArtAddBottomBand(FrameId frameId, const MathVec2 &size, u32 layer);
// The bottom-bar art (the bottom band's 256 x 64 texture, caps at both
// ends) stretched over the rectangle {x0, y0, x1, y1} of a frame; nothing
// for an empty rectangle.
void UiDrawBottomBarArt(FrameId frameId, const float rect[4], u32 layer);
// The bottom band's vertices and indices for a frame of `size`.
void UiArtBottomBandGeometry(const MathVec2 &size, UiArtVertex vertices[UIART_BAND_VERTICES],
                             u16 indices[UIART_BAND_INDICES]);
// A quad geoset of `size` with `n` texture sets: set i spans origins[i] to
// origins[i] + extents[i], v growing downwards on the screen.
HGrGeoset UiArtCreateQuad(const MathVec2 &size, u32 n, const MathVec2 *extents, const MathVec2 *origins);

// A class pushed on frames: the marker image to the left of the frame's
// lower left corner.
int UiArtMarkerPaintProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A class pushed on frames: the panel background and its fixed margins.
int UiArtPanelProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A class pushed on an engine button: the small button's image.
int UiArtSmallButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The root frame's close, restore and minimise buttons (over the engine
// button).
int UiArtWindowButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The whole frame in its own units, {0, 0, width, height}: where a skin
// draws its background art (the background request carries the client
// rectangle, inside the insets the art surrounds).
void UiArtFrameRect(FrameId frameId, float rect[4]);

// The image the small and window buttons show for a state.
u32 UiArtSmallButtonImage(bool enabled, bool hover, bool checked, bool pushed);
u32 UiArtWindowButtonImage(u32 styles, bool pushed);
