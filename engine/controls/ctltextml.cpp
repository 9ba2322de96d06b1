/*
 * Turns marked-up text into placed runs, link buttons and images, and keeps the text of the
 * control that shows them. Coded text goes through the literal guard to the background decoder;
 * the result is stored behind the coded text in the same array. Layout, paint and measure then
 * each drive the same markup engine over the decoded text with their own handlers, so the passes
 * agree on positions. Layout creates children for links and images, while paint draws the plain
 * text. Decoded text must be present before the engine runs, and the parent may destroy the frame
 * during a notification.
 */
#include "engine/controls/ctltextml.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grtex.h"

namespace {

// The list bullet, set once by the UI start-up.
struct Bullet {
    // Null means that list items get no bullet. The reference is owned here and released when
    // another bullet is set.
    HGrMaterial material;
    MathVec2 artSize;
    MathVec2 viewPos;
    MathVec2 viewSize;
    MathVec2 offset;
};
Bullet s_bullet;

// An image text flows beside until the text passes its bottom.
struct Float {
    // Nonzero returns the text to the full width once the image is passed; 0 leaves it in its
    // column. It is 1 when the tag does not say.
    u32 textFlow;
    float rect[4];
};

// Indices into rects. Y grows upward, so Y1 is the top edge and text moves down by lowering it.
enum : u32 { X0 = 0, Y0 = 1, X1 = 2, Y1 = 3 };

// Material flags of markup images, as the renderer takes them.
constexpr u32 IMAGE_TEXTURE_FLAGS = 48;
constexpr u32 IMAGE_TEX_OP = 7;
constexpr u32 IMAGE_LAYER_ARG = 410;
constexpr u32 BULLET_LAYER_ARG = 18;

// The texture handle is given up once the material is made, so the caller has just the material to
// release.
HGrMaterial MaterialFromFile(const char16_t *filename, u32 layerArg) {
    HGrTexture texture = GrTextureCreateFromFile(filename, IMAGE_TEXTURE_FLAGS);
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    u32 texOp = IMAGE_TEX_OP;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerArg, nullptr, nullptr, 992, 0);
    GrTextureRelease(texture);
    if (!material)
        AssertFail("material", __FILE__, __LINE__);
    return material;
}

// Accepts null so that callers can pass a material they may never have obtained.
void ReleaseMaterial(HGrMaterial material) {
    if (material)
        GrMaterialRelease(material);
}

// One pass over a text. Each step of Run() takes either a tag or a run of plain characters; m_area
// is the room still open and shrinks from the top, and m_pen is the place within it. The handlers
// in the arguments do the measuring, drawing or child creation, so the class itself knows nothing
// of frames.
class CMarkup {
public:
    explicit CMarkup(const CtlTextMlMarkupArgs &args) : m_args(args) {}
    void Run();

private:
    // A negative text style means that none was chosen, and the height given with the arguments
    // stands in.
    float StyleHeight(const CtlTextMlStyle &style) const {
        return style.textStyle >= 0 ? FrameGetStyleFontHeight(style.textStyle) : m_args.lineHeight;
    }
    // m_box holds no usable values until m_boxSet is true, so the first rect is copied rather than
    // merged.
    void Grow(float x0, float y0, float x1, float y1) {
        if (!m_boxSet) {
            m_box[X0] = x0, m_box[Y0] = y0, m_box[X1] = x1, m_box[Y1] = y1;
            m_boxSet = true;
            return;
        }
        m_box[X0] = fminf(m_box[X0], x0);
        m_box[Y0] = fminf(m_box[Y0], y0);
        m_box[X1] = fmaxf(m_box[X1], x1);
        m_box[Y1] = fmaxf(m_box[Y1], y1);
    }
    // A line break of `lines` line heights; the box grows by as many advances.
    void Break(float height, float lines, bool snap) {
        // The area drops by bare heights, while the box counts the 2 units of spacing as well.
        // With height 13 and 1.5 lines the drop is 19.5 and the advance 22.5; snapping makes them
        // 20 and 23.
        float drop = height * lines;
        float advance = (height + 2) * lines;
        if (snap) {
            drop = floorf(drop + 0.5f);
            advance = floorf(advance + 0.5f);
        }
        // Taken before m_area[Y1] changes, since the pen is relative to that edge.
        float lineTop = m_area[Y1] + m_pen.y;
        Grow(m_area[X0], lineTop - advance, m_area[X0], lineTop);
        // The pen's descent is folded into the area before the pen is cleared. With the pen at -24
        // and a drop of 10, the area's top falls by 34.
        m_area[Y1] += m_pen.y - drop;
        m_pen = {0, 0};
    }
    void Tag(float height);
    void Image(const CtlTextMlExpandedParams &params, const char16_t *context, float height);
    void Bullet(const CtlTextMlExpandedParams &params);
    void Run(float height);
    bool DropFloats(float height);

    // Held by reference: the arguments must outlive the object.
    const CtlTextMlMarkupArgs &m_args;
    CArray<CtlTextMlTagEntry> m_stack;
    CtlTextMlStyle m_style;
    CArray<Float> m_floats;
    // The room still open to text. Beside an image its bottom is the image's bottom, not that of
    // the whole rect.
    float m_area[4];
    // Offset from the left and top edges of m_area; y is 0 or negative as text goes down. Code
    // that moves the top edge must take the pen into account.
    FrameTextCursor m_pen = {0, 0};
    float m_indentUnit = 0;
    const char16_t *m_p = nullptr;
    // Characters still to be taken as plain text. While it is nonzero, a '<' does not start a tag.
    u32 m_quote = 0;
    // Set when a tag is opened or closed; the style is worked out at the start of the next step,
    // so until then m_style is the one from before the tag.
    bool m_stackChanged = false;
    // Set by the first run and not cleared again. An image that comes before it has no line to
    // step below.
    bool m_anyRun = false;
    bool m_stopped = false;
    // What the current step covered, valid while m_boxSet is true. Run handlers write it directly.
    float m_box[4];
    bool m_boxSet = false;
};

void CMarkup::Run() {
    CtlTextMlApplyTagStack(&m_style, *m_args.baseStyle, m_stack);
    for (u32 i = 0; i < 4; ++i)
        m_area[i] = m_args.rect[i];
    // One list level is three base line heights, whatever style is open: 36 for a line height of
    // 12.
    m_indentUnit = 3 * m_args.lineHeight;
    bool boundsSet = false;
    float bounds[4] = {0, 0, 0, 0};
    m_p = m_args.text;
    while (*m_p && !m_stopped) {
        m_boxSet = false;
        if (m_stackChanged) {
            CtlTextMlStyle old = m_style;
            CtlTextMlApplyTagStack(&m_style, *m_args.baseStyle, m_stack);
            m_stackChanged = false;
            float oldHeight = StyleHeight(old);
            // Text of another height does not share a line with the old one. The area moves down
            // past the current line, by the old height because that is the line being left.
            if (StyleHeight(m_style) != oldHeight) {
                m_area[Y1] += m_pen.y - oldHeight;
                m_pen = {0, 0};
            }
            // Only the difference in levels is added, so closing a list moves the edge back left
            // and an image's shift of the same edge is kept.
            m_area[X0] += ((float)m_style.indentLevel - (float)old.indentLevel) * m_indentUnit;
        }
        float height = StyleHeight(m_style);
        if (*m_p == u'<' && !m_quote)
            Tag(height);
        else
            Run(height);
        if (m_boxSet) {
            // The first box replaces the zeros; merging with them would pull the origin into the
            // bounds.
            if (!boundsSet) {
                for (u32 i = 0; i < 4; ++i)
                    bounds[i] = m_box[i];
                boundsSet = true;
            } else {
                bounds[X0] = fminf(bounds[X0], m_box[X0]);
                bounds[Y0] = fminf(bounds[Y0], m_box[Y0]);
                bounds[X1] = fmaxf(bounds[X1], m_box[X1]);
                bounds[Y1] = fmaxf(bounds[Y1], m_box[Y1]);
            }
        }
    }
    // The bounds are all zero when nothing was placed, so a caller may pass an uninitialised
    // array.
    if (m_args.bounds) {
        for (u32 i = 0; i < 4; ++i)
            m_args.bounds[i] = bounds[i];
    }
}

// Takes one tag at m_p. Breaks, images and quotes act at once and leave nothing open; other
// opening tags go on the stack until their closing tag.
void CMarkup::Tag(float height) {
    const char16_t *start = m_p;
    u32 tag;
    if (!CtlTextMlMatchTag(&m_p, &tag)) {
        CtlTextMlReport(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
        // Skip the tag.
        m_p = start + 1;
        while (*m_p && *m_p != u'>')
            ++m_p;
        if (*m_p)
            ++m_p;
        return;
    }
    CtlTextMlExpandedParams params{};
    m_p = CtlTextMl::ConvertParamSeries(m_p, &params);
    // A tag cut off by the end of the text still takes effect.
    if (*m_p == u'>')
        ++m_p;

    // A closing tag removes the innermost entry of its kind, even if others were opened after it:
    // opening A, then B, then closing A leaves B in force. One that matches nothing open is
    // ignored.
    if (tag & CTLTEXT_ML_TAG_CLOSE) {
        u32 open = tag & ~CTLTEXT_ML_TAG_CLOSE;
        // The test reads i before lowering it, so an empty stack is not entered and the loop ends
        // after entry 0.
        for (u32 i = m_stack.Count(); i--;) {
            if (m_stack[i].tag != open)
                continue;
            // Shifting down keeps the order of the remaining tags, on which the resulting style
            // may depend.
            for (u32 k = i; k + 1 < m_stack.Count(); ++k)
                m_stack[k] = m_stack[k + 1];
            ArrayTruncate(m_stack, m_stack.Count() - 1);
            m_stackChanged = true;
            break;
        }
        return;
    }
    switch (tag) {
    case CTLTEXT_ML_TAG_BR:
        Break(height, 1, false);
        return;
    case CTLTEXT_ML_TAG_BRX:
        Break(height, 1.5f, true);
        return;
    case CTLTEXT_ML_TAG_P:
        Break(height, 2, false);
        return;
    // Without an image handler the image is passed over and takes no room either.
    case CTLTEXT_ML_TAG_IMG:
        if (m_args.imageHandler)
            Image(params, start, height);
        return;
    case CTLTEXT_ML_TAG_QUOTE: {
        // The count never reaches past the end of the text.
        u32 rest = StrLen(m_p);
        // A missing or too large count covers all that is left: with 5 characters remaining, a
        // quote of 9 becomes 5. Run(float) relies on this, as it does not look for the terminator
        // in quoted text.
        m_quote = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VALUE) && params.value < rest ? params.value : rest;
        return;
    }
    default:
        break;
    }
    ArrayAdd(m_stack, CtlTextMlTagEntry{tag, params});
    m_stackChanged = true;
    if (tag == CTLTEXT_ML_TAG_LI) {
        // An item starts on a line of its own, but no blank line is added when the pen is already
        // at the start of one.
        if (m_pen.x != 0 || m_pen.y != 0) {
            m_area[Y1] += m_pen.y - height;
            m_pen = {0, 0};
        }
        if (m_args.imageHandler && s_bullet.material)
            Bullet(params);
    }
}

void CMarkup::Bullet(const CtlTextMlExpandedParams &params) {
    CtlTextMlImagePlacement image;
    image.material = s_bullet.material;
    image.size = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_SIZE) ? MathVec2{params.size[0], params.size[1]}
                                                                   : s_bullet.viewSize;
    // m_area[X0] is still the edge from before the item, because the changed stack is applied in
    // the next step; hence the added indent unit. With the edge at 0, line height 12, size 8 and
    // no offset, x is 0 - 8 - 6 + 36 = 22, which ends the bullet 6 short of the indented text.
    image.position.x =
        m_area[X0] - image.size.x - m_args.lineHeight / 2 + m_indentUnit + s_bullet.offset.x;
    image.position.y = m_area[Y1] - image.size.y + s_bullet.offset.y;
    image.artSize = s_bullet.artSize;
    image.viewPos = s_bullet.viewPos;
    image.viewSize = s_bullet.viewSize;
    m_args.imageHandler(m_style, image, m_args.control);
}

// Places one image and sets the area for the text after it: beside the image if there is room,
// otherwise below. A tag with unusable parameters is reported and shows nothing.
void CMarkup::Image(const CtlTextMlExpandedParams &params, const char16_t *context, float height) {
    // After text the image starts one advance below the pen's line. This comes before the
    // parameter checks, so a rejected image still ends the line.
    if (m_anyRun) {
        m_area[Y1] += m_pen.y - height - 2;
    }
    m_pen = {0, 0};

    bool hasValue = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VALUE);
    bool hasFile = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_FILE_ID);
    if (CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VIEW_SIZE) && !CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_ART_SIZE))
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without "
                        u"also specifying the artwork size. Context: \"%s\".",
                        context);
    if (hasValue && hasFile)
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index "
                        u"and a file ID. Only one will be used. Context: \"%s\".",
                        context);
    // Two handles because of ownership: one from the image list is borrowed, while one made from a
    // file ID belongs to this call and has to be released on each way out.
    HGrMaterial material = nullptr;
    HGrMaterial fileMaterial = nullptr;
    if (hasValue) {
        // A missing list counts as empty, so that any index is rejected instead of read.
        u32 count = m_args.images ? m_args.images->Count() : 0;
        if (params.value >= count) {
            CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u "
                            u"image filenames have been specified (max image index = %u). Context: \"%s\".",
                            params.value, count, count ? count - 1 : 0, context);
            return;
        }
        material = (*m_args.images)[params.value];
    } else if (hasFile) {
        fileMaterial = CtlTextMlFileIdMaterial(params.fileId);
        if (!fileMaterial) {
            CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not "
                            u"exist in this client's archive. Context: \"%s\".",
                            params.fileId, context);
            return;
        }
        material = fileMaterial;
    } else {
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must "
                        u"be specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                        context);
        return;
    }
    if (!CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_SIZE)) {
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                        u"Example: \"size=(32,32)\" Context: \"%s\".",
                        context);
        ReleaseMaterial(fileMaterial);
        return;
    }
    // Defaults go into a copy of the values. The record of which parameters the tag gave is not
    // altered, so the text flow test further down still works.
    CtlTextMlExpandedParams p = params;
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_HALIGN))
        p.halign = CTLTEXT_ML_HALIGN_LEFT;
    // Art and view both default to the placement size, which shows the whole picture. If only an
    // art size of 64 is given for a 32 placement, the view is 32 of 64, half the artwork in that
    // direction.
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_ART_SIZE))
        p.artSize[0] = p.size[0], p.artSize[1] = p.size[1];
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_VIEW_SIZE))
        p.viewSize[0] = p.size[0], p.viewSize[1] = p.size[1];
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_VIEW_POS))
        p.viewPos[0] = p.viewPos[1] = 0;
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_CONSUME_V))
        p.consumeV = 0;
    // Written as a negated "greater than zero" so that a NaN fails too. PlaceImage divides by the
    // art size and depends on this.
    if (!(p.size[0] > 0 && p.size[1] > 0 && p.artSize[0] > 0 && p.artSize[1] > 0 && p.viewSize[0] > 0 &&
          p.viewSize[1] > 0)) {
        CtlTextMlReport(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than "
                        u"zero. Context: \"%s\".",
                        context);
        ReleaseMaterial(fileMaterial);
        return;
    }

    float width = p.size[0];
    float top = m_area[Y1];
    float bottom = top - p.size[1];
    // In an area from 0 to 200 an image 32 wide starts at 84 when centred, at 168 on the right and
    // at 0 on the left.
    float x = p.halign == CTLTEXT_ML_HALIGN_CENTER  ? (m_area[X0] + m_area[X1]) / 2 - width / 2
              : p.halign == CTLTEXT_ML_HALIGN_RIGHT ? m_area[X1] - width
                                                    : m_area[X0];
    CtlTextMlImagePlacement image = {material,
                                     {x, bottom},
                                     {p.size[0], p.size[1]},
                                     {p.artSize[0], p.artSize[1]},
                                     {p.viewPos[0], p.viewPos[1]},
                                     {p.viewSize[0], p.viewSize[1]}};
    m_args.imageHandler(m_style, image, m_args.control);
    // Released as soon as the handler returns; a handler that needs the material for longer must
    // see to its own reference.
    ReleaseMaterial(fileMaterial);
    Grow(x, bottom, x + width, top);

    // The room left beside the image.
    float beside[4] = {m_area[X0], bottom, m_area[X1], top};
    if (p.halign == CTLTEXT_ML_HALIGN_LEFT)
        beside[X0] += width;
    else if (p.halign == CTLTEXT_ML_HALIGN_RIGHT)
        beside[X1] -= width;
    // Makes the room zero high, so the test below sends the text under the image. A centred image
    // has text on neither side.
    if (p.consumeV || p.halign == CTLTEXT_ML_HALIGN_CENTER)
        beside[Y1] = bottom;
    if (beside[X1] > beside[X0] && beside[Y1] > beside[Y0]) {
        // Text is now confined to the strip beside the image. The float remembers the image's rect
        // so that DropFloats can open the area again.
        for (u32 i = 0; i < 4; ++i)
            m_area[i] = beside[i];
        Float f = {CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_TEXT_FLOW) ? p.textFlow : 1, {x, bottom, x + width, top}};
        ArrayAdd(m_floats, f);
    } else {
        m_area[Y1] = bottom;
    }
}

// Closes the images whose bottom the area has reached and widens the area again. Returns whether
// any was closed, which tells Run(float) that there is new room to try.
bool CMarkup::DropFloats(float height) {
    bool dropped = false;
    bool flowDropped = false;
    u32 kept = 0;
    for (u32 i = 0; i < m_floats.Count(); ++i) {
        const Float f = m_floats[i];
        // An image reaching lower than the current strip stays open. With bottoms at 20 and 60 and
        // the strip ending at 60, the second closes and the first is kept.
        if (f.rect[Y0] < m_area[Y0]) {
            m_floats[kept++] = f;
            continue;
        }
        dropped = true;
        // Without text flow the side edges and the pen stay, so the text goes on down the same
        // column below the image.
        if (f.textFlow) {
            flowDropped = true;
            m_pen.x = 0;
            // Back to the left edge of the open lists, not of the frame.
            if (f.rect[X0] < m_area[X0])
                m_area[X0] = m_args.rect[X0] + (float)m_style.indentLevel * m_indentUnit;
            if (f.rect[X1] > m_area[X1])
                m_area[X1] = m_args.rect[X1];
        }
    }
    ArrayTruncate(m_floats, kept);
    if (flowDropped) {
        // Once for all the images closed together: the text continues at the new left edge on the
        // next line, so the one already set beside the image is not overwritten.
        m_area[Y1] += m_pen.y - height - 2;
        m_pen.y = 0;
    }
    if (dropped) {
        // The new bottom is the highest bottom among the images still open, or that of the whole
        // rect when none is left.
        m_area[Y0] = m_args.rect[Y0];
        for (const Float &f : m_floats)
            m_area[Y0] = fmaxf(m_area[Y0], f.rect[Y0]);
    }
    return dropped;
}

// Hands one stretch of text to the run handler and moves on by what it took. What did not fit
// stays at m_p and is offered again in the next step, with the area as it is by then.
void CMarkup::Run(float height) {
    u32 count;
    if (m_quote) {
        count = m_quote;
    } else {
        count = 0;
        while (m_p[count] && m_p[count] != u'<')
            ++count;
    }
    float advance = height + 2;
    float room = m_area[Y1] - m_area[Y0];
    // The rect offers one line more than fits, so that the last line beside an image may cross its
    // bottom. With height 10 the advance is 12; a room of 40 holds 3 lines and the rect is 48
    // high. With no room left, one line is still offered.
    float lines = room > 0 ? truncf(room / advance) : 0;
    float rect[4] = {m_area[X0], m_area[Y1] - (lines + 1) * advance, m_area[X1], m_area[Y1]};
    u32 used = m_args.runHandler(m_p, count, m_style, rect, &m_pen, m_box, m_args.control);
    // A larger count would carry m_p past the run and make the unsigned m_quote wrap.
    if (used > count)
        AssertFail("outputSnippetCharCount <= idealSnippetCharCount", __FILE__, __LINE__);
    if (used)
        m_boxSet = true;
    m_anyRun = true;
    bool fit = used == count;
    bool dropped = false;
    // The strip is used up when characters are left over or the text reaches a full height below
    // its bottom: with the bottom at 68 and height 10, at 58 or lower.
    if (!fit || (m_boxSet && m_box[Y0] <= m_area[Y0] - height))
        dropped = DropFloats(height);
    // A newline that ends the run is handled here, as the next run has to start on a fresh line.
    // The box grows by two advances, for the line just ended and the empty one after it: from a
    // line top of 100 and an advance of 12 down to 76.
    if (used && m_p[used - 1] == u'\n') {
        m_pen.x = 0;
        float lineTop = m_area[Y1] + m_pen.y;
        m_area[Y1] -= advance;
        Grow(m_area[X0], lineTop - advance - advance, m_area[X0], lineTop);
    }
    m_p += used;
    if (m_quote)
        m_quote -= used;
    // Text that fits nowhere more is not shown; a narrow gap beside an image
    // that just closed is not the end of the room.
    if (!fit && (rect[Y0] <= m_args.rect[Y0] || (!used && !dropped)))
        m_stopped = true;
}

} // namespace

// Runs to the end before it returns, so the arguments and what they point to may live on the
// caller's stack. The image handler, the image list and the bounds may be null.
void CtlTextMlMarkup(const CtlTextMlMarkupArgs &args) {
    ASSERT(args.baseStyle && args.text && args.runHandler);
    CMarkup markup(args);
    markup.Run();
}

// Takes over the caller's reference to the material. Text already laid out is not touched; a new
// bullet shows at its next layout.
void CtlTextMlSetBulletMaterial(HGrMaterial material, const MathVec2 &artSize, const MathVec2 &viewPos,
                                const MathVec2 &viewSize, const MathVec2 &offset) {
    if (s_bullet.material)
        GrMaterialRelease(s_bullet.material);
    s_bullet = {material, artSize, viewPos, viewSize, offset};
}

// A null file name removes the bullet.
void CtlTextMlSetBulletImage(const char16_t *filename, const MathVec2 &artSize, const MathVec2 &viewPos,
                             const MathVec2 &viewSize, const MathVec2 &offset) {
    CtlTextMlSetBulletMaterial(filename ? MaterialFromFile(filename, BULLET_LAYER_ARG) : nullptr, artSize, viewPos,
                               viewSize, offset);
}

// A material that is returned belongs to the caller, who releases it as Image does.
HGrMaterial CtlTextMlFileIdMaterial(u32 fileId) {
    // Ids come from marked-up text (outside data): 0 and ids the archive
    // lacks are missing.
    if (!fileId || !FileExists(nullptr, fileId, 0))
        return nullptr;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return FrameArtMaterial(name, GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS);
}

// --- Control -------------------------------------------------------------------------------

namespace {

constexpr u32 TEXTML_LAYER_MASK = 1u << FRAME_LAYER_TEXT;
// The results the engine needs back from the text calls: the box covered, the characters taken and
// the moved pen.
constexpr u32 TEXT_PARAMS_PLACE = FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CURSOR;

// The state of one control, held from create to destroy. The text array has the coded text with
// its terminator, then the decoded text with its own.
struct CtlTextMlRecord {
    CArray<char16_t> text{128};
    // Where the decoded text starts, or -1 for none. An index rather than a pointer, since the
    // array may move when it grows.
    i32 decodedIndex = -1;
    // Nonzero lets the parent edit the decoded text before it is shown.
    u32 filter = 0;
    FrameId frameId = 0;
    CtlTextMlStyle base;
    // Owns the text copies inside; the list is handed to the parent by pointer.
    CArray<CtlTextMlLink> links{32};
    // Owned here. The link buttons carry bare pointers to these as their user data.
    CArray<CtlTextMlAnchorParam *> anchors{64};
    // Holds a reference to each material; image tags refer to them by position.
    CArray<HGrMaterial> images{64};
    // The decode whose result is awaited.
    bool pending = false;
    u32 pendingTag = 0;

    bool HasDecoded() const { return decodedIndex >= 0; }
    // Valid until the text array next changes, and only when HasDecoded is true.
    const char16_t *Decoded() const { return text.m_data + decodedIndex; }
};

// What the control's handlers need.
struct HandlerContext {
    CtlTextMlRecord *rec;
    u32 styles;
};

CtlTextMlRecord *Record(const FrameMsgHdr &hdr) {
    CtlTextMlRecord *rec = (CtlTextMlRecord *)*hdr.param;
    if (!rec)
        AssertFail("param", __FILE__, __LINE__);
    return rec;
}

u32 TextMlAlignFlags(u32 styles) {
    return (styles & CTLTEXT_ML_STYLE_SINGLE_LINE) ? FRAME_TEXT_SINGLE_LINE : 0;
}

// In the link list style links are reported to the parent instead of shown. The handlers answer
// that such a run was taken in full, so the engine goes on with the text after it and the pen
// stays.
bool SkipLink(const CtlTextMlStyle &style, u32 styles) {
    return style.inLink && (styles & CTLTEXT_ML_STYLE_LINK_LIST);
}

// Returns how many characters fit and advances the pen. Links are measured with their own font
// flags, the ones their buttons are given, so the widths match. Pass lines to get the split into
// lines as well.
u32 MeasureRun(FrameId frameId, const char16_t *text, u32 count, const CtlTextMlStyle &style, const float rect[4],
               FrameTextCursor *pen, float box[4], u32 styles, CArray<FrameTextLine> *lines) {
    u32 used = 0;
    FrameTextParams params = {TEXT_PARAMS_PLACE | (lines ? FRAME_TEXT_PARAM_LINES : 0u), box, &used, lines, pen};
    FrameMeasureText(frameId, text, count, rect, TextMlAlignFlags(styles), style.textStyle,
                     style.inLink ? style.linkFontFlags : style.fontFlags, &params);
    return used;
}

u32 PaintRun(const char16_t *text, u32 count, const CtlTextMlStyle &style, const float rect[4], FrameTextCursor *pen,
             float box[4], void *control) {
    const HandlerContext &ctx = *(const HandlerContext *)control;
    if (SkipLink(style, ctx.styles))
        return count;
    FrameId frameId = ctx.rec->frameId;
    // Link text is drawn by the button children. It is still measured, because the pen has to move
    // on for the plain text that follows.
    if (style.inLink)
        return MeasureRun(frameId, text, count, style, rect, pen, box, ctx.styles, nullptr);
    u32 used = 0;
    FrameTextParams params = {TEXT_PARAMS_PLACE, box, &used, nullptr, pen};
    FrameAddText(frameId, text, count, rect, TextMlAlignFlags(ctx.styles), style.textStyle, style.fontFlags, style.color,
                 &params, nullptr, FRAME_LAYER_TEXT);
    return used;
}

u32 MeasureRunHandler(const char16_t *text, u32 count, const CtlTextMlStyle &style, const float rect[4],
                      FrameTextCursor *pen, float box[4], void *control) {
    const HandlerContext &ctx = *(const HandlerContext *)control;
    if (SkipLink(style, ctx.styles))
        return count;
    return MeasureRun(ctx.rec->frameId, text, count, style, rect, pen, box, ctx.styles, nullptr);
}

// The layout handler: plain text is just measured, and link text becomes one button for each line
// it covers. A link broken over two lines thus gives two buttons with the same anchor id.
u32 PlaceRun(const char16_t *text, u32 count, const CtlTextMlStyle &style, const float rect[4], FrameTextCursor *pen,
             float box[4], void *control) {
    const HandlerContext &ctx = *(const HandlerContext *)control;
    if (SkipLink(style, ctx.styles))
        return count;
    CtlTextMlRecord *rec = ctx.rec;
    if (!style.inLink)
        return MeasureRun(rec->frameId, text, count, style, rect, pen, box, ctx.styles, nullptr);
    CArray<FrameTextLine> lines;
    u32 used = MeasureRun(rec->frameId, text, count, style, rect, pen, box, ctx.styles, &lines);
    for (const FrameTextLine &line : lines) {
        if (!line.drawnChars)
            continue;
        u32 styles = (ctx.styles & CTLTEXT_ML_STYLE_LINK_ON_PRESS) ? (u32)CTL_TEXTBTN_STYLE_ON_PRESS : 0u;
        FrameId piece = FrameCreate(rec->frameId, styles, CTLTEXT_ML_CODE_LINK, CtlTextBtnProc, nullptr, nullptr);
        // Tested before the anchor is allocated, so a failed create leaves nothing to free.
        if (!piece)
            continue;
        CtlTextMlAnchorParam *anchor = new CtlTextMlAnchorParam;
        anchor->anchorId = style.anchorId;
        StrCopy(anchor->linkText, style.linkText, CTLTEXT_ML_TEXT_CHARS);
        ArrayAdd(rec->anchors, anchor);
        FrameSetUserData(piece, (unsigned_ptr)anchor);
        // The text has been decoded already, so it is set as literal, and the count ends it where
        // the line ends.
        CtlTextBtnSetLiteralText(piece, line.text, line.drawnChars);
        FrameSendMessage(piece, CTL_TEXTBTN_MSG_SET_COLOR, (void *)(unsigned_ptr)style.linkColor, nullptr);
        CtlTextBtnSetFontFlags(piece, style.linkFontFlags);
        FrameSendMessage(piece, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, (void *)(unsigned_ptr)style.linkHoverColor,
                         nullptr);
        FrameSetRect(piece, MathVec2{line.rect[0], line.rect[1]},
                     MathVec2{line.rect[2] - line.rect[0], line.rect[3] - line.rect[1]});
    }
    return used;
}

// Takes no part in measuring: it copies link text and claims each run whole, so the engine does
// not stop for lack of room. A tag inside a link splits it into several entries with the same
// anchor id.
u32 CollectLinkRun(const char16_t *text, u32 count, const CtlTextMlStyle &style, const float *, FrameTextCursor *,
                   float *, void *control) {
    if (!style.inLink)
        return count;
    CtlTextMlRecord *rec = ((HandlerContext *)control)->rec;
    char16_t *copy = new char16_t[count + 1];
    for (u32 i = 0; i < count; ++i)
        copy[i] = text[i];
    copy[count] = 0;
    ArrayAdd(rec->links, CtlTextMlLink{style.anchorId, copy});
    return count;
}

// Does nothing, yet differs from a null handler: with it the engine still reserves the image's
// room, so measured and painted text falls where layout put it.
void NoImage(const CtlTextMlStyle &, const CtlTextMlImagePlacement &, void *) {}

void PlaceImage(const CtlTextMlStyle &style, const CtlTextMlImagePlacement &image, void *control) {
    CtlTextMlRecord *rec = ((HandlerContext *)control)->rec;
    i32 code = style.inLink ? CTLTEXT_ML_CODE_LINK_IMAGE : CTLTEXT_ML_CODE_IMAGE;
    FrameId child = FrameCreate(rec->frameId, 0, code, CtlImgProc, nullptr, nullptr);
    if (!child)
        return;
    // Only an image inside a link takes the mouse: a press on it follows the link.
    if (style.inLink) {
        FrameSetMouseFlags(child, FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER, 0);
        // Here the user data is the id itself, while a text link stores a pointer. The notify
        // handler tells them apart by the child code.
        FrameSetUserData(child, style.anchorId);
    }
    // The view is passed as fractions of the artwork: a 32 by 16 view at (32, 0) of 64 by 64 art
    // gives (0.5, 0.25) and (0.5, 0). A bullet's art size is not checked by the engine and must
    // not be zero.
    CtlImgSetImage(child, image.material, {image.viewSize.x / image.artSize.x, image.viewSize.y / image.artSize.y},
                   {image.viewPos.x / image.artSize.x, image.viewPos.y / image.artSize.y}, image.size);
    FrameSetRect(child, image.position, image.size);
}

// The link buttons still point at these records, so free them only where the buttons are going as
// well.
void FreeAnchors(CtlTextMlRecord *rec) {
    for (CtlTextMlAnchorParam *anchor : rec->anchors)
        delete anchor;
    ArrayTruncate(rec->anchors, 0);
}

void FreeLinks(CtlTextMlRecord *rec) {
    for (const CtlTextMlLink &link : rec->links)
        delete[] link.text;
    ArrayTruncate(rec->links, 0);
}

void ReleaseImages(CtlTextMlRecord *rec) {
    for (HGrMaterial material : rec->images)
        ReleaseMaterial(material);
    ArrayTruncate(rec->images, 0);
}

// The common entry for all passes. Decoded text must be present, since an index of -1 would point
// before the array. Passes that have to agree must be given the same rect and a non-null image
// handler.
void RunEngine(CtlTextMlRecord *rec, u32 styles, const float rect[4], float *bounds, CtlTextMlImageHandler image,
               CtlTextMlRunHandler run) {
    HandlerContext ctx = {rec, styles};
    CtlTextMlMarkupArgs args = {&rec->base, FrameGetFontHeight(rec->frameId), {rect[0], rect[1], rect[2], rect[3]},
                                bounds, rec->Decoded(), &rec->images, image, run, &ctx};
    CtlTextMlMarkup(args);
}

void Invalidate(FrameId frameId) {
    FrameInvalidateLayout(frameId);
    FrameInvalidateSize(frameId);
    FrameClearContent(frameId);
}

// Begins decoding the stored coded text again. Nothing is shown from here until the result
// arrives, as the old decoded text is dropped first.
void StartDecode(CtlTextMlRecord *rec, u32 tag) {
    if (rec->HasDecoded())
        ArrayTruncate(rec->text, (u32)rec->decodedIndex);
    rec->decodedIndex = -1;
    // Set before the request, so the state is ready whenever the answer comes. A result with
    // another tag is then ignored.
    rec->pending = true;
    rec->pendingTag = tag;
    CArray<char16_t> guarded;
    CtlTextMlGuardLiterals(rec->text.m_data, &guarded);
    FrameDecodeText(rec->frameId, guarded.m_data, tag);
}

void SetCodedText(CtlTextMlRecord *rec, const char16_t *codedText) {
    // The index is reset along with the text; a stale one would make StartDecode cut the new text
    // at the old length. The source must not lie inside this array, which is emptied first.
    ArrayTruncate(rec->text, 0);
    ArrayAddRange(rec->text, codedText, StrLen(codedText));
    ArrayAdd(rec->text, (char16_t)0);
    rec->decodedIndex = -1;
    StartDecode(rec, 0);
}

// Stores a finished decode, lets the parent filter it, then has the control laid out anew and
// reports it. With the link list style it also gathers the links and sends them.
void OnTextReady(const FrameMsgHdr &hdr, CtlTextMlRecord *rec, const FrameMsgTextReady &ready) {
    if (!rec->pending || ready.tag != rec->pendingTag || !ready.text)
        return; // overtaken by newer text
    rec->pending = false;
    FrameId frameId = hdr.frameId;
    // The count includes the terminator of the coded text: four coded words and their 0 put the
    // decoded text at index 5.
    rec->decodedIndex = (i32)rec->text.Count();
    ArrayAddRange(rec->text, ready.text, StrLen(ready.text));
    ArrayAdd(rec->text, (char16_t)0);
    if (rec->filter) {
        // The parent works on a separate array that it may change or resize. Unless it empties the
        // array, it must leave a terminator, because the length is measured again afterwards.
        CArray<char16_t> filtered;
        ArrayAddRange(filtered, rec->Decoded(), StrLen(rec->Decoded()) + 1);
        FrameNotifyParent(frameId, CTLTEXT_ML_NOTIFY_FILTER, 0, (unsigned_ptr)&filtered);
        // The parent may have destroyed the frame in the call, and the record with it, so nothing
        // may be touched before this test.
        if (!FrameIsValid(frameId))
            return;
        ArrayTruncate(rec->text, (u32)rec->decodedIndex);
        const char16_t *text = filtered.Count() ? filtered.m_data : u"";
        ArrayAddRange(rec->text, text, StrLen(text));
        ArrayAdd(rec->text, (char16_t)0);
    }
    Invalidate(frameId);
    FrameNotifyParent(frameId, CTLTEXT_ML_NOTIFY_DECODED, ready.tag, 0);
    if (FrameIsValid(frameId) && FrameTestStyles(frameId, CTLTEXT_ML_STYLE_LINK_LIST)) {
        FreeLinks(rec);
        // No room is needed: CollectLinkRun ignores the rect, and without an image handler images
        // are passed over.
        const float empty[4] = {0, 0, 0, 0};
        RunEngine(rec, hdr.styles, empty, nullptr, nullptr, CollectLinkRun);
        // Points into the record, so it holds until the links are next freed; a parent that keeps
        // it must copy.
        CtlTextMlLinkListNotify list = {rec->links.Count() ? rec->links.m_data : nullptr, rec->links.Count()};
        FrameNotifyParent(frameId, CTLTEXT_ML_NOTIFY_LINK_LIST, (unsigned_ptr)&list, 0);
    }
}

// Messages 75 to 78 and 80: a changed value lays the text out again.
void SetWord(FrameId frameId, u32 *word, u32 value) {
    if (*word == value)
        return;
    *word = value;
    Invalidate(frameId);
}

// Replaces the content of out. Pass false for terminate when the count already takes in a
// terminator, as it does for coded text.
void CopyArray(CArray<char16_t> *out, const char16_t *text, u32 count, bool terminate) {
    ArrayTruncate(*out, 0);
    ArrayAddRange(*out, text, count);
    if (terminate)
        ArrayAdd(*out, (char16_t)0);
}

} // namespace

// The control's message handler. Create has to come first; the record it makes is stored in the
// frame's parameter and used by the other messages.
int CtlTextMlProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        CtlTextMlRecord *rec = new CtlTextMlRecord;
        *hdr.param = (unsigned_ptr)rec;
        // Set before any text, because starting a decode needs the frame id.
        rec->frameId = frameId;
        CtlTextMlStyleInit(&rec->base);
        // The create parameter is a pointer to the text pointer. Null at either level makes an
        // empty control.
        const char16_t *coded = msg ? *(const char16_t *const *)msg : nullptr;
        if (coded)
            SetCodedText(rec, coded);
        FrameSubscribe(frameId, FRAME_MSG_LANGUAGE_CHANGED);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        // Read directly instead of through Record, since a missing record is acceptable here. The
        // parameter is cleared afterwards so that a late message meets null and not freed memory.
        CtlTextMlRecord *rec = (CtlTextMlRecord *)*hdr.param;
        if (rec) {
            FreeAnchors(rec);
            FreeLinks(rec);
            ReleaseImages(rec);
            delete rec;
            *hdr.param = 0;
        }
        return 0;
    }
    case FRAME_MSG_PAINT: {
        CtlTextMlRecord *rec = Record(hdr);
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (rec->HasDecoded() && (paint.layers & TEXTML_LAYER_MASK)) {
            // The same rect as in layout; with another one the painted text would not line up with
            // the link buttons and images.
            const float rect[4] = {0, 0, paint.width, paint.height};
            RunEngine(rec, hdr.styles, rect, nullptr, NoImage, PaintRun);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        CtlTextMlRecord *rec = Record(hdr);
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        // Children are rebuilt from nothing at each layout, so the anchors of the old buttons go
        // with them.
        FreeAnchors(rec);
        FrameDestroyChildren(frameId);
        if (rec->HasDecoded()) {
            const float rect[4] = {0, 0, layout.clientWidth, layout.clientHeight};
            RunEngine(rec, hdr.styles, rect, nullptr, PlaceImage, PlaceRun);
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        CtlTextMlRecord *rec = Record(hdr);
        FrameMsgMeasure &measure = *(FrameMsgMeasure *)msg;
        // The size is zero until a decode finishes; Invalidate then has it asked again.
        measure.size[0] = measure.size[1] = 0;
        if (!rec->HasDecoded())
            return 0;
        // An available size of 0 or less is unbounded.
        float width = measure.availWidth > 0 ? measure.availWidth : FRAME_TEXT_UNBOUNDED_HEIGHT;
        float height = measure.availHeight > 0 ? measure.availHeight : FRAME_TEXT_UNBOUNDED_HEIGHT;
        const float rect[4] = {0, 0, width, height};
        float bounds[4];
        RunEngine(rec, hdr.styles, rect, bounds, NoImage, MeasureRunHandler);
        // The extent of what was placed, not its far corner, as text starts at the top of a
        // possibly unbounded rect.
        measure.size[0] = bounds[2] - bounds[0];
        measure.size[1] = bounds[3] - bounds[1];
        return 0;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameClearContent(frameId);
        FrameInvalidateSize(frameId);
        return 0;
    case FRAME_MSG_TEXT_READY:
        OnTextReady(hdr, Record(hdr), *(const FrameMsgTextReady *)msg);
        return 0;
    case FRAME_MSG_LANGUAGE_CHANGED: {
        CtlTextMlRecord *rec = Record(hdr);
        // Without stored text there is nothing to decode, and an index of 0 would mean that no
        // coded text precedes the decoded. The flag serves as the tag and reaches the parent in
        // the decoded notification.
        if (rec->text.Count() && rec->decodedIndex != 0)
            StartDecode(rec, ((const FrameMsgLanguageChanged *)msg)->flag);
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        u32 anchorId;
        // Both kinds of link child end in the same link notification with the anchor id; they
        // differ in where the id is kept and which parameter is passed on.
        if (notify.childCode == CTLTEXT_ML_CODE_LINK && notify.notifyId == CTL_TEXTBTN_NOTIFY_CLICK) {
            const CtlTextMlAnchorParam *anchor = (const CtlTextMlAnchorParam *)FrameGetUserData(notify.childId);
            if (!anchor)
                return 0;
            // A text link's click carries the press's double-click flag.
            return FrameNotifyParent(frameId, CTLTEXT_ML_NOTIFY_LINK, anchor->anchorId, notify.param1);
        } else if (notify.childCode == CTLTEXT_ML_CODE_LINK_IMAGE && notify.notifyId == 7) {
            anchorId = (u32)FrameGetUserData(notify.childId);
        } else {
            return 0;
        }
        return FrameNotifyParent(frameId, CTLTEXT_ML_NOTIFY_LINK, anchorId, notify.param2);
    }

    case CTLTEXT_ML_MSG_REFRESH: {
        CtlTextMlRecord *rec = Record(hdr);
        // Decoded afresh because the stored text has been through the filter already. Without a
        // filter the request does nothing.
        if (rec->filter && rec->HasDecoded())
            StartDecode(rec, 0);
        return 0;
    }
    case CTLTEXT_ML_MSG_GET_LINK_TEXT:
    case CTLTEXT_ML_MSG_GET_LINK_PARAM_TEXT: {
        const CtlTextMlLinkTextMsg &get = *(const CtlTextMlLinkTextMsg *)msg;
        char16_t *buffer = (char16_t *)out;
        ASSERT(buffer);
        // With no room at all not even a terminator can be written, so the buffer is left alone.
        if (!get.bufferChars)
            return 0;
        // An anchor id that is not found gives an empty string.
        buffer[0] = 0;
        u32 used = 0;
        for (FrameId child = FrameGetRelative(frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(frameId, FRAME_RELATION_NEXT_SIBLING, child)) {
            if (FrameGetControlCode(child) != CTLTEXT_ML_CODE_LINK)
                continue;
            const CtlTextMlAnchorParam *anchor = (const CtlTextMlAnchorParam *)FrameGetUserData(child);
            if (!anchor || anchor->anchorId != get.anchorId)
                continue;
            // Each piece of a link carries the same parameter text, so the first match answers.
            if (hdr.msgId == CTLTEXT_ML_MSG_GET_LINK_PARAM_TEXT) {
                StrCopy(buffer, anchor->linkText, get.bufferChars);
                return 0;
            }
            // Stops when there is room for the terminator alone: with 8 characters, once 7 are
            // used.
            if (used + 1 >= get.bufferChars)
                break;
            // Pieces are joined without a separator; each starts on the terminator of the one
            // before.
            CtlTextBtnGetText(child, buffer + used, get.bufferChars - used);
            used += StrLen(buffer + used);
        }
        return 0;
    }
    case CTLTEXT_ML_MSG_GET_DECODED_TEXT: {
        CtlTextMlRecord *rec = Record(hdr);
        // While a decode is awaited this yields an empty string.
        const char16_t *text = rec->HasDecoded() ? rec->Decoded() : u"";
        CopyArray((CArray<char16_t> *)out, text, StrLen(text), true);
        return 0;
    }
    case CTLTEXT_ML_MSG_GET_CODED_TEXT: {
        CtlTextMlRecord *rec = Record(hdr);
        // The index doubles as the length of the coded part, terminator included.
        u32 count = rec->HasDecoded() ? (u32)rec->decodedIndex : rec->text.Count();
        CopyArray((CArray<char16_t> *)out, rec->text.m_data, count, false);
        return 0;
    }
    // Colours arrive through a pointer to the value, whereas font flags and the filter are carried
    // in the message pointer itself. Senders have to match.
    case CTLTEXT_ML_MSG_SET_LINK_COLOR:
        SetWord(frameId, &Record(hdr)->base.linkColor, *(const u32 *)msg);
        return 0;
    case CTLTEXT_ML_MSG_SET_LINK_FONT_FLAGS:
        SetWord(frameId, &Record(hdr)->base.linkFontFlags, FrameMsgValue(msg));
        return 0;
    case CTLTEXT_ML_MSG_SET_LINK_HOVER_COLOR:
        SetWord(frameId, &Record(hdr)->base.linkHoverColor, *(const u32 *)msg);
        return 0;
    case CTLTEXT_ML_MSG_SET_COLOR:
        SetWord(frameId, &Record(hdr)->base.color, *(const u32 *)msg);
        return 0;
    case CTLTEXT_ML_MSG_SET_FILTER:
        // Takes effect at the next decode; send a refresh to filter text that is already there.
        Record(hdr)->filter = FrameMsgValue(msg);
        return 0;
    case CTLTEXT_ML_MSG_SET_FONT_FLAGS:
        SetWord(frameId, &Record(hdr)->base.fontFlags, FrameMsgValue(msg));
        return 0;
    case CTLTEXT_ML_MSG_SET_CODED_TEXT:
        if (!msg)
            AssertFail("codedText", __FILE__, __LINE__);
        SetCodedText(Record(hdr), (const char16_t *)msg);
        return 0;
    case CTLTEXT_ML_MSG_SET_TEXT_AND_IMAGES: {
        const CtlTextMlTextAndImagesMsg &set = *(const CtlTextMlTextAndImagesMsg *)msg;
        if (!set.codedText)
            AssertFail("msg.codedText", __FILE__, __LINE__);
        if (set.imageCount && !set.imageFilenames)
            AssertFail("!(msg.imageCount && !msg.imageFilenames)", __FILE__, __LINE__);
        CtlTextMlRecord *rec = Record(hdr);
        // The old materials go before the new ones are added, so that positions in the list match
        // the file names given.
        ReleaseImages(rec);
        for (u32 i = 0; i < set.imageCount; ++i) {
            if (!set.imageFilenames[i])
                AssertFail("filename", __FILE__, __LINE__);
            ArrayAdd(rec->images, MaterialFromFile(set.imageFilenames[i], IMAGE_LAYER_ARG));
        }
        // Comes last, so the images are in place before the new text is laid out.
        SetCodedText(rec, set.codedText);
        return 0;
    }
    default:
        return 0;
    }
}

namespace {

// Coded text words (the text system's format).
constexpr char16_t WORD_END = 0x0000;
// Ends a literal or a nested segment.
constexpr char16_t WORD_INTERMEDIATE = 0x0001;
constexpr char16_t WORD_JOIN = 0x0002;
constexpr char16_t WORD_LITERAL = 0x0003;
// Set on a value word when the value continues in the next word.
constexpr char16_t WORD_MORE = 0x8000;
// The smallest word that can belong to a value, leaving out the continuation bit.
constexpr char16_t WORD_VALUE = 0x0100;

// A literal follows such a word, ending with the intermediate word.
bool IsLiteralParam(char16_t w) {
    return w >= 0x107 && w <= 0x109;
}
// A nested segment follows such a word.
bool IsSegmentParam(char16_t w) {
    return w >= 0x10A && w <= 0x10C;
}
// A plain value follows such a word.
bool IsNumberParam(char16_t w) {
    return (w >= 0x101 && w <= 0x106) || (w >= 0x10D && w <= 0x10F);
}

// Copies coded text while walking its structure and puts a quote tag of one character before each
// escaped '<' in a literal, so that CMarkup takes that character as text. The walk is needed
// because the same words mean other things outside literals. The output is incomplete after a
// failure.
class CLiteralGuard {
public:
    explicit CLiteralGuard(CArray<char16_t> *out) : m_out(out) {}

    // A segment up to and including its ending word; null when the text is
    // not understood.
    const char16_t *Segment(const char16_t *p, u32 depth) {
        // Bounds the recursion on badly formed or very deep text.
        if (depth > 16)
            return nullptr;
        for (;;) {
            char16_t w = *p;
            if (w == WORD_END || w == WORD_INTERMEDIATE) {
                // The text ends at depth 0 only; nested segments end with
                // the intermediate word.
                if ((w == WORD_END) != (depth == 0))
                    return nullptr;
                ArrayAdd(*m_out, w);
                return p + 1;
            }
            if (w == WORD_LITERAL) {
                ArrayAdd(*m_out, w);
                if (!(p = Literal(p + 1)))
                    return nullptr;
                continue;
            }
            if (w == WORD_JOIN) {
                ArrayAdd(*m_out, w);
                ++p;
            }
            if (!(p = Value(p)))
                return nullptr;
            // Value stops after a word without the continuation bit, so a following word that has
            // it starts a second value. Parameter words lack the bit, which is how the two are
            // told apart.
            if (*p & WORD_MORE && !(p = Value(p)))
                return nullptr;
            // Words up to the literal marker belong to the enclosing loop; anything higher has to
            // be a known parameter, or the text counts as not understood.
            while (*p > WORD_LITERAL) {
                char16_t param = *p++;
                ArrayAdd(*m_out, param);
                if (IsSegmentParam(param))
                    p = Segment(p, depth + 1);
                else if (IsLiteralParam(param))
                    p = Literal(p);
                else if (IsNumberParam(param))
                    p = Value(p);
                else
                    p = nullptr;
                if (!p)
                    return nullptr;
            }
        }
    }

private:
    // Copies one value and returns the place after it: 0x8123 0x0145 is a single value of two
    // words, ended by the second.
    const char16_t *Value(const char16_t *p) {
        for (;;) {
            char16_t w = *p;
            if ((w & ~WORD_MORE) < WORD_VALUE)
                return nullptr;
            ArrayAdd(*m_out, w);
            ++p;
            if (!(w & WORD_MORE))
                return p;
        }
    }
    const char16_t *Literal(const char16_t *p) {
        for (;;) {
            char16_t w = *p;
            if (w == WORD_INTERMEDIATE) {
                ArrayAdd(*m_out, w);
                return p + 1;
            }
            // The text ended inside the literal, so it is malformed.
            if (w == WORD_END)
                return nullptr;
            // A backslash and '<' come out with the quote tag before them and are themselves
            // unchanged. The array's terminator is left off.
            if (w == u'\\' && p[1] == u'<') {
                const char16_t quote[] = u"<quote=1>";
                ArrayAddRange(*m_out, quote, arrsize(quote) - 1);
            }
            // The backslash and its character are copied as a pair, so in two backslashes and a
            // '<' the second backslash is used up and the '<' stays a tag. Words below the limit
            // are not paired, which lets the ending word close a literal after a lone backslash.
            if (w == u'\\' && p[1] >= STRING_CHAR_MIN) {
                ArrayAdd(*m_out, w);
                ++p;
                w = *p;
            }
            ArrayAdd(*m_out, w);
            ++p;
        }
    }

    static constexpr char16_t STRING_CHAR_MIN = 0x000A;
    CArray<char16_t> *m_out;
};

} // namespace

// If the text cannot be followed, whatever was written is thrown away and the text is passed on
// unchanged. The result is terminated either way. The output must not be the array that holds the
// input.
void CtlTextMlGuardLiterals(const char16_t *codedText, CArray<char16_t> *out) {
    ASSERT(codedText && out);
    ArrayTruncate(*out, 0);
    CLiteralGuard guard(out);
    if (*codedText && guard.Segment(codedText, 0))
        return;
    ArrayTruncate(*out, 0);
    ArrayAddRange(*out, codedText, StrLen(codedText));
    ArrayAdd(*out, (char16_t)0);
}

void CtlTextMlRefresh(FrameId frameId) {
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_REFRESH, nullptr, nullptr);
}

// Gives the link's shown text, joined from its pieces. It is empty before the control has been
// laid out.
void CtlTextMlGetLinkText(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars) {
    CtlTextMlLinkTextMsg msg = {anchorId, bufferChars};
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_GET_LINK_TEXT, &msg, buffer);
}

void CtlTextMlGetLinkParamText(FrameId frameId, u32 anchorId, char16_t *buffer, u32 bufferChars) {
    CtlTextMlLinkTextMsg msg = {anchorId, bufferChars};
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_GET_LINK_PARAM_TEXT, &msg, buffer);
}

// Replaces the array's content with a terminated copy, so it stays usable after the control
// changes.
void CtlTextMlGetDecodedText(FrameId frameId, CArray<char16_t> *decodedText) {
    if (!decodedText)
        AssertFail("decodedText", __FILE__, __LINE__);
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, decodedText);
}

void CtlTextMlGetCodedText(FrameId frameId, CArray<char16_t> *codedText) {
    if (!codedText)
        AssertFail("codedText", __FILE__, __LINE__);
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, codedText);
}

void CtlTextMlSetLinkHoverColor(FrameId frameId, u32 color) {
    // The address of a local is enough, as the handler copies the value while the message is sent.
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_SET_LINK_HOVER_COLOR, &color, nullptr);
}

void CtlTextMlSetFilter(FrameId frameId, u32 filter) {
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_SET_FILTER, (void *)(unsigned_ptr)filter, nullptr);
}

// Applies to text outside links; links have font flags of their own.
void CtlTextMlSetEffects(FrameId frameId, u32 fontFlags) {
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)fontFlags, nullptr);
}

// The control copies the text during the call, so the caller may free it afterwards.
void CtlTextMlSetCodedText(FrameId frameId, const char16_t *codedText) {
    if (!codedText)
        AssertFail("codedText", __FILE__, __LINE__);
    FrameSendMessage(frameId, CTLTEXT_ML_MSG_SET_CODED_TEXT, (void *)codedText, nullptr);
}
