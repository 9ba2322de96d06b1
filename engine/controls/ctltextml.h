// The markup text control: multi-line rich text read as markup (ctlmarkup.h)
// and laid out inside its frame: line breaks, paragraphs, indents, list
// bullets, images with text flowing round them and style spans. Links become
// text buttons (ctltextbtn.h) and images image frames; a click on a link is
// raised to the parent. The markup engine here walks the text once per use:
// painting, measuring, placing the child frames and collecting links differ
// only in the run and image handlers it is given.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/controls/ctlmarkup.h"
#include "engine/frame/frame.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grmaterial.h"

// --- Engine ------------------------------------------------------------------------------

// Offered one run of text: lays as many characters as fit from the pen
// inside rect (x0, y0, x1, y1 with y growing upward, top y1), advances the
// pen, grows the step's box and returns the characters used (at most count).
typedef u32 (*CtlTextMlRunHandler)(const char16_t *text, u32 count, const CtlTextMlStyle &style, const float rect[4],
                                   FrameTextCursor *pen, float box[4], void *control);

// One image: position is its bottom-left corner.
struct CtlTextMlImagePlacement {
    HGrMaterial material;
    MathVec2 position;
    MathVec2 size;
    MathVec2 artSize;
    MathVec2 viewPos;
    MathVec2 viewSize;
};
typedef void (*CtlTextMlImageHandler)(const CtlTextMlStyle &style, const CtlTextMlImagePlacement &image,
                                      void *control);

// Everything one engine run needs.
struct CtlTextMlMarkupArgs {
    const CtlTextMlStyle *baseStyle;
    float lineHeight;
    float rect[4];
    float *bounds; // optional out [4]; all 0 when nothing took room
    const char16_t *text;
    const CArray<HGrMaterial> *images; // optional
    CtlTextMlImageHandler imageHandler; // optional: without one images are skipped
    CtlTextMlRunHandler runHandler;
    void *control;
};

// Runs the markup engine over the text.
void CtlTextMlMarkup(const CtlTextMlMarkupArgs &args);

// The list bullet shared by every markup control: with a file name, a
// material made from the image file and its four pairs; null clears it.
void CtlTextMlSetBulletImage(const char16_t *filename, const MathVec2 &artSize, const MathVec2 &viewPos,
                             const MathVec2 &viewSize, const MathVec2 &offset);
// The same with a material the caller made (the bullet takes the handle).
void CtlTextMlSetBulletMaterial(HGrMaterial material, const MathVec2 &artSize, const MathVec2 &viewPos,
                                const MathVec2 &viewSize, const MathVec2 &offset);

// The material of an image given by file id, or null when the data archive
// does not hold the file.
HGrMaterial CtlTextMlFileIdMaterial(u32 fileId);

// --- Control -----------------------------------------------------------------------------

enum : u32 {
    CTLTEXT_ML_STYLE_SINGLE_LINE = 0x2000,   // every run on one line
    CTLTEXT_ML_STYLE_LINK_LIST = 0x4000,     // links are reported to the parent instead of shown
    CTLTEXT_ML_STYLE_LINK_ON_PRESS = 0x8000, // links react when pressed
};

enum : u32 {
    CTLTEXT_ML_MSG_REFRESH = 70,
    CTLTEXT_ML_MSG_GET_LINK_TEXT = 71,
    CTLTEXT_ML_MSG_GET_LINK_PARAM_TEXT = 72,
    CTLTEXT_ML_MSG_GET_DECODED_TEXT = 73,
    CTLTEXT_ML_MSG_GET_CODED_TEXT = 74,
    CTLTEXT_ML_MSG_SET_LINK_COLOR = 75,
    CTLTEXT_ML_MSG_SET_LINK_FONT_FLAGS = 76,
    CTLTEXT_ML_MSG_SET_LINK_HOVER_COLOR = 77,
    CTLTEXT_ML_MSG_SET_COLOR = 78,
    CTLTEXT_ML_MSG_SET_FILTER = 79,
    CTLTEXT_ML_MSG_SET_FONT_FLAGS = 80,
    CTLTEXT_ML_MSG_SET_CODED_TEXT = 82,
    CTLTEXT_ML_MSG_SET_TEXT_AND_IMAGES = 83,
};

enum : u32 {
    CTLTEXT_ML_NOTIFY_LINK_LIST = 6, // pointer to a CtlTextMlLinkListNotify
    CTLTEXT_ML_NOTIFY_LINK = 7,      // anchor id; a text link: the double-click flag of the press, an image link: its second parameter
    CTLTEXT_ML_NOTIFY_FILTER = 8,    // 0, pointer to the CArray<char16_t> holding the decoded text
    CTLTEXT_ML_NOTIFY_DECODED = 9,   // the decode tag
};

// Control codes of the children the control makes.
enum : i32 {
    CTLTEXT_ML_CODE_IMAGE = 0,
    CTLTEXT_ML_CODE_LINK_IMAGE = 1,
    CTLTEXT_ML_CODE_LINK = 2,
};

struct CtlTextMlLink {
    u32 anchorId;
    char16_t *text; // owned
};

struct CtlTextMlLinkListNotify {
    const CtlTextMlLink *links; // null when there are none
    u32 count;
};

// A link piece's user data.
struct CtlTextMlAnchorParam {
    u32 anchorId;
    char16_t linkText[CTLTEXT_ML_TEXT_CHARS];
};

// Messages 71 and 72.
struct CtlTextMlLinkTextMsg {
    u32 anchorId;
    u32 bufferChars;
};

// Message 83.
struct CtlTextMlTextAndImagesMsg {
    const char16_t *codedText;
    u32 imageCount;
    const char16_t *const *imageFilenames;
};

// Copies coded text for decoding into markup: every escaped '<' of a literal
// run (player text) becomes "<quote=1>" and the escaped '<', so that after
// decoding it reads as a plain '<' and never opens a tag. Text the walk does
// not understand is copied unchanged. The result is terminated.
void CtlTextMlGuardLiterals(const char16_t *codedText, CArray<char16_t> *out);

int CtlTextMlProc(const FrameMsgHdr &hdr, void *msg, void *out);

void CtlTextMlRefresh(FrameId frameId);
void CtlTextMlGetLinkText(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars);
void CtlTextMlGetLinkParamText(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars);
void CtlTextMlGetDecodedText(FrameId frameId, CArray<char16_t> *decodedText);
void CtlTextMlGetCodedText(FrameId frameId, CArray<char16_t> *codedText);
void CtlTextMlSetLinkHoverColor(FrameId frameId, u32 color);
void CtlTextMlSetFilter(FrameId frameId, u32 filter);
void CtlTextMlSetEffects(FrameId frameId, u32 fontFlags);
void CtlTextMlSetCodedText(FrameId frameId, const char16_t *codedText);
