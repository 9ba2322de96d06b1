#include "engine/controls/ctltextml.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/framefont.h"
#include "engine/gr/grtex.h"

namespace {

// The list bullet, set once by the UI start-up.
struct Bullet {
    HGrMaterial material;
    MathVec2 artSize;
    MathVec2 viewPos;
    MathVec2 viewSize;
    MathVec2 offset;
};
Bullet s_bullet;

// An image text flows beside until the text passes its bottom.
struct Float {
    u32 textFlow;
    float rect[4];
};

enum : u32 { X0 = 0, Y0 = 1, X1 = 2, Y1 = 3 };

// Material flags of markup images, as the renderer takes them.
constexpr u32 IMAGE_TEXTURE_FLAGS = 48;
constexpr u32 IMAGE_TEX_OP = 7;
[[maybe_unused]] constexpr u32 IMAGE_LAYER_ARG = 410;
constexpr u32 BULLET_LAYER_ARG = 18;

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

void ReleaseMaterial(HGrMaterial material) {
    if (material)
        GrMaterialRelease(material);
}

class CMarkup {
public:
    explicit CMarkup(const CtlTextMlMarkupArgs &args) : m_args(args) {}
    void Run();

private:
    float StyleHeight(const CtlTextMlStyle &style) const {
        return style.textStyle >= 0 ? FrameGetStyleFontHeight(style.textStyle) : m_args.lineHeight;
    }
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
        float drop = height * lines;
        float advance = (height + 2) * lines;
        if (snap) {
            drop = floorf(drop + 0.5f);
            advance = floorf(advance + 0.5f);
        }
        float lineTop = m_area[Y1] + m_pen.y;
        Grow(m_area[X0], lineTop - advance, m_area[X0], lineTop);
        m_area[Y1] += m_pen.y - drop;
        m_pen = {0, 0};
    }
    void Tag(float height);
    void Image(const CtlTextMlExpandedParams &params, const char16_t *context, float height);
    void Bullet(const CtlTextMlExpandedParams &params);
    void Run(float height);
    bool DropFloats(float height);

    const CtlTextMlMarkupArgs &m_args;
    CArray<CtlTextMlTagEntry> m_stack;
    CtlTextMlStyle m_style;
    CArray<Float> m_floats;
    float m_area[4];
    FrameTextCursor m_pen = {0, 0};
    float m_indentUnit = 0;
    const char16_t *m_p = nullptr;
    u32 m_quote = 0;
    bool m_stackChanged = false;
    bool m_anyRun = false;
    bool m_stopped = false;
    float m_box[4];
    bool m_boxSet = false;
};

void CMarkup::Run() {
    CtlTextMlApplyTagStack(&m_style, *m_args.baseStyle, m_stack);
    for (u32 i = 0; i < 4; ++i)
        m_area[i] = m_args.rect[i];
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
            if (StyleHeight(m_style) != oldHeight) {
                m_area[Y1] += m_pen.y - oldHeight;
                m_pen = {0, 0};
            }
            m_area[X0] += ((float)m_style.indentLevel - (float)old.indentLevel) * m_indentUnit;
        }
        float height = StyleHeight(m_style);
        if (*m_p == u'<' && !m_quote)
            Tag(height);
        else
            Run(height);
        if (m_boxSet) {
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
    if (m_args.bounds) {
        for (u32 i = 0; i < 4; ++i)
            m_args.bounds[i] = bounds[i];
    }
}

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

    if (tag & CTLTEXT_ML_TAG_CLOSE) {
        u32 open = tag & ~CTLTEXT_ML_TAG_CLOSE;
        for (u32 i = m_stack.Count(); i--;) {
            if (m_stack[i].tag != open)
                continue;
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
    case CTLTEXT_ML_TAG_IMG:
        if (m_args.imageHandler)
            Image(params, start, height);
        return;
    case CTLTEXT_ML_TAG_QUOTE: {
        // The count never reaches past the end of the text.
        u32 rest = StrLen(m_p);
        m_quote = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VALUE) && params.value < rest ? params.value : rest;
        return;
    }
    default:
        break;
    }
    ArrayAdd(m_stack, CtlTextMlTagEntry{tag, params});
    m_stackChanged = true;
    if (tag == CTLTEXT_ML_TAG_LI) {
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
    image.position.x =
        m_area[X0] - image.size.x - m_args.lineHeight / 2 + m_indentUnit + s_bullet.offset.x;
    image.position.y = m_area[Y1] - image.size.y + s_bullet.offset.y;
    image.artSize = s_bullet.artSize;
    image.viewPos = s_bullet.viewPos;
    image.viewSize = s_bullet.viewSize;
    m_args.imageHandler(m_style, image, m_args.control);
}

void CMarkup::Image(const CtlTextMlExpandedParams &params, const char16_t *context, float height) {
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
    HGrMaterial material = nullptr;
    HGrMaterial fileMaterial = nullptr;
    if (hasValue) {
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
    CtlTextMlExpandedParams p = params;
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_HALIGN))
        p.halign = CTLTEXT_ML_HALIGN_LEFT;
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_ART_SIZE))
        p.artSize[0] = p.size[0], p.artSize[1] = p.size[1];
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_VIEW_SIZE))
        p.viewSize[0] = p.size[0], p.viewSize[1] = p.size[1];
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_VIEW_POS))
        p.viewPos[0] = p.viewPos[1] = 0;
    if (!CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_CONSUME_V))
        p.consumeV = 0;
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
    ReleaseMaterial(fileMaterial);
    Grow(x, bottom, x + width, top);

    // The room left beside the image.
    float beside[4] = {m_area[X0], bottom, m_area[X1], top};
    if (p.halign == CTLTEXT_ML_HALIGN_LEFT)
        beside[X0] += width;
    else if (p.halign == CTLTEXT_ML_HALIGN_RIGHT)
        beside[X1] -= width;
    if (p.consumeV || p.halign == CTLTEXT_ML_HALIGN_CENTER)
        beside[Y1] = bottom;
    if (beside[X1] > beside[X0] && beside[Y1] > beside[Y0]) {
        for (u32 i = 0; i < 4; ++i)
            m_area[i] = beside[i];
        Float f = {CtlTextMlHasParam(p, CTLTEXT_ML_PARAM_TEXT_FLOW) ? p.textFlow : 1, {x, bottom, x + width, top}};
        ArrayAdd(m_floats, f);
    } else {
        m_area[Y1] = bottom;
    }
}

bool CMarkup::DropFloats(float height) {
    bool dropped = false;
    bool flowDropped = false;
    u32 kept = 0;
    for (u32 i = 0; i < m_floats.Count(); ++i) {
        const Float f = m_floats[i];
        if (f.rect[Y0] < m_area[Y0]) {
            m_floats[kept++] = f;
            continue;
        }
        dropped = true;
        if (f.textFlow) {
            flowDropped = true;
            m_pen.x = 0;
            if (f.rect[X0] < m_area[X0])
                m_area[X0] = m_args.rect[X0];
            if (f.rect[X1] > m_area[X1])
                m_area[X1] = m_args.rect[X1];
        }
    }
    ArrayTruncate(m_floats, kept);
    if (flowDropped) {
        m_area[Y1] += m_pen.y - height - 2;
        m_pen.y = 0;
    }
    if (dropped) {
        m_area[Y0] = m_args.rect[Y0];
        for (const Float &f : m_floats)
            m_area[Y0] = fmaxf(m_area[Y0], f.rect[Y0]);
    }
    return dropped;
}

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
    float lines = room > 0 ? truncf(room / advance) : 0;
    float rect[4] = {m_area[X0], m_area[Y1] - (lines + 1) * advance, m_area[X1], m_area[Y1]};
    u32 used = m_args.runHandler(m_p, count, m_style, rect, &m_pen, m_box, m_args.control);
    if (used > count)
        AssertFail("outputSnippetCharCount <= idealSnippetCharCount", __FILE__, __LINE__);
    if (used)
        m_boxSet = true;
    m_anyRun = true;
    bool fit = used == count;
    bool dropped = false;
    if (!fit || (m_boxSet && m_box[Y0] <= m_area[Y0] - height))
        dropped = DropFloats(height);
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

void CtlTextMlMarkup(const CtlTextMlMarkupArgs &args) {
    ASSERT(args.baseStyle && args.text && args.runHandler);
    CMarkup markup(args);
    markup.Run();
}

void CtlTextMlSetBulletMaterial(HGrMaterial material, const MathVec2 &artSize, const MathVec2 &viewPos,
                                const MathVec2 &viewSize, const MathVec2 &offset) {
    if (s_bullet.material)
        GrMaterialRelease(s_bullet.material);
    s_bullet = {material, artSize, viewPos, viewSize, offset};
}

void CtlTextMlSetBulletImage(const char16_t *filename, const MathVec2 &artSize, const MathVec2 &viewPos,
                             const MathVec2 &viewSize, const MathVec2 &offset) {
    CtlTextMlSetBulletMaterial(filename ? MaterialFromFile(filename, BULLET_LAYER_ARG) : nullptr, artSize, viewPos,
                               viewSize, offset);
}

HGrMaterial CtlTextMlFileIdMaterial(u32 fileId) {
    // The data archive offers no lookup by file id to the engine yet: every
    // id is reported as missing.
    (void)fileId;
    return nullptr;
}
