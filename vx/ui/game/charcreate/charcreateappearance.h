// The appearance page of character creation ("Appearance", shown in the
// appearance state) and its four pickers: hair style, hair colour, face and
// skin colour. Each picker is a grid of live previews of the character, one
// per choice of its property, with the choice applied; the player moves
// through the grid with the arrow keys or clicks a preview, and the choice
// goes to the creation context.
//
// Only one picker is active at a time: the one the mouse last entered. The
// active picker shows its previews, lights its background and selection and
// takes the keyboard focus; the others fade back to a dim background.
//
// Building sixteen character models at once would stall a frame, so a
// picker fills its previews one at a time, one every 1/32 second, from
// the first choice up; a change of another property starts the filling
// again, as every preview shows that property too.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

struct CrContext;

// Codes of the page's pickers.
enum : i32 {
    CR_APPEARANCE_PICK_HAIR_STYLE = 0,
    CR_APPEARANCE_PICK_HAIR_COLOR = 1,
    CR_APPEARANCE_PICK_FACE = 2,
    CR_APPEARANCE_PICK_SKIN_COLOR = 3,
};
constexpr u32 CR_APPEARANCE_PICKS = 4;

// Children of a picker: the background, the label, the selection, then
// the preview of choice i as CR_APPEARANCE_PICK_CHILD_PREVIEW + i.
enum : i32 {
    CR_APPEARANCE_PICK_CHILD_BACKGROUND = 0,
    CR_APPEARANCE_PICK_CHILD_LABEL = 1,
    CR_APPEARANCE_PICK_CHILD_SELECTION = 2,
    CR_APPEARANCE_PICK_CHILD_PREVIEW = 3,
};
constexpr u32 CR_APPEARANCE_PICK_CHOICES = 16;

// Picker message: value 1 active, 0 inactive.
constexpr u32 CR_APPEARANCE_PICK_MSG_ACTIVATE = 70;

// Engine keys a picker moves its choice with: four on, one back, one on,
// four back (the grid has four columns).
enum : u32 {
    CR_APPEARANCE_KEY_FOUR_ON = 28,
    CR_APPEARANCE_KEY_BACK = 29,
    CR_APPEARANCE_KEY_ON = 30,
    CR_APPEARANCE_KEY_FOUR_BACK = 31,
};

// The grid: four columns of square cells; choice 0 at the top left (frames
// count y upward, so the first row lies one cell and a margin below the top).
constexpr u32 CR_APPEARANCE_PICK_COLUMNS = 4;
constexpr float CR_APPEARANCE_PICK_CELL = 73;
constexpr float CR_APPEARANCE_PICK_WIDTH = 308;
constexpr float CR_APPEARANCE_PICK_LEFT = 8;
constexpr float CR_APPEARANCE_PICK_BOTTOM = 23;
constexpr float CR_APPEARANCE_PICK_TOP_EXTRA = 27;
// The selection frame reaches a little past its cell.
constexpr float CR_APPEARANCE_SELECTION_LEFT = 8.1f, CR_APPEARANCE_SELECTION_TOP = 7.1f;
constexpr float CR_APPEARANCE_SELECTION_SIZE = 85.1f;
// The page's margins: from the left and right edges, from the top, and
// between the two pickers of a column.
constexpr float CR_APPEARANCE_PAGE_SIDE = 20, CR_APPEARANCE_PAGE_TOP = 36, CR_APPEARANCE_PAGE_GAP = 40;

constexpr float CR_APPEARANCE_FILL_SECONDS = 1.0f / 32;
constexpr float CR_APPEARANCE_FADE_SECONDS = 0.5f;
constexpr float CR_APPEARANCE_DIM_OPACITY = 0.1f;

// Messages of a preview, past the doll's own: value 1 selected, 0 not.
constexpr u32 CR_APPEARANCE_PREVIEW_MSG_SELECT = 84;
// A preview's layer at rest and when selected or under the mouse.
constexpr i32 CR_APPEARANCE_PREVIEW_LAYER = 1, CR_APPEARANCE_PREVIEW_LAYER_RAISED = 2;

// Create parameter of a picker.
struct CrAppearancePickCreate {
    CrContext *context;
    u32 property;    // CR_APPEARANCE_*
    u32 previewKind; // the camera framing of its previews
};

// A picker's height for `count` choices: one row per four and the frame.
float CrAppearancePickHeight(u32 count);
// The top left corner of choice `index`'s cell in a picker of `height`.
MathVec2 CrAppearancePickCellPos(u32 index, float height);
// The choice a grid key moves `current` to among `count` choices.
u32 CrAppearancePickMove(u32 key, u32 current, u32 count);

// The page; its create parameter is the creation context.
int CrAppearancePageProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A picker; its create parameter a CrAppearancePickCreate.
int CrAppearancePickProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A preview: the character doll with the creation picker's additions.
int CrAppearancePreviewProc(const FrameMsgHdr &hdr, void *msg, void *out);
