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
