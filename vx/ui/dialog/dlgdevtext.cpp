// The developer text dialog: a scrolling list of every text style, each
// shown in a sample text with its font data below, and of every named
// colour of the markup shown in that colour.
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frame.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framenc.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/dialog/dlgdev.h"

namespace {

constexpr u32 DEVTEXT_DIALOG_ADD_STYLES = 0x20;
constexpr u32 VIEW_STYLES = 0x20380;
constexpr u32 DESCRIPTION_COLOR = 0xFFC7F0FE;
constexpr u32 MARKUP_TEXT_STYLE = 9;
constexpr u32 DIALOG_CLASS = UICTLDLG_CLASS_CLOSE | UICTLDLG_CLASS_RESIZE_A | UICTLDLG_CLASS_RESIZE_B |
                             UICTLDLG_CLASS_TITLE;
static_assert(DIALOG_CLASS == 0x59);
constexpr i32 VIEW = 0;
constexpr u32 TEXT_EMPTY = 1;

// Indexed by style number, while FONT_NAMES is indexed by font id, and the two orders differ:
// BANNER is 10 here and 7 there, CINECAPTION 11 here and 5 there. Entries can't be copied across
// by position.
const char16_t *const STYLE_NAMES[] = {
    u"BODY",   u"BODY_EMPHASIS", u"BODY_DEEMPHASIS", u"CONTROL",    u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT",
    u"TITLEBAR", u"HEADER_1",    u"HEADER_2",        u"BANNER_SUB", u"BANNER",           u"CINECAPTION",
};
const char16_t *const FONT_NAMES[] = {
    u"BODY", u"BODY_EMPHASIS", u"TITLEBAR", u"HEADER_1", u"HEADER_2", u"CINECAPTION", u"BANNER_SUB", u"BANNER",
};
const char16_t *const MARKUP_COLORS[DLG_DEV_MARKUP_COLORS] = {
    u"@CinName",  u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",  u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",    u"@Quest",        u"@Warning",
};
// One flag bit of a text style and the name printed for it. DlgDevTextEffects prints the names in
// table order.
struct Effect {
    u32 bit;
    const char16_t *name;
};
const Effect EFFECTS[] = {
    {0x1, u"Bold"},       {0x2, u"Hotkey"},          {0x4, u"Inverse"},
    {0x8, u"Outline"},    {0x10, u"Shadow"},         {0x20, u"Shadow Inverse"},
    {0x40, u"Shadow Soft"}, {0x80, u"Strikeout"},    {0x100, u"Underline"},
};

// An index past the table gives "?", so a style or font added to the data without a name here
// still prints with its number.
const char16_t *NameOf(const char16_t *const *names, u32 count, u32 index) {
    return index < count ? names[index] : u"?";
}

// Coded text that shows `text` as it stands, markup included: the empty
// text followed by a literal piece. (A literal parameter would escape the
// markup's tags.)
void MarkupText(const char16_t *text, CArray<char16_t> *out) {
    ArrayClear(*out);
    for (const char16_t *p = TextEncodeId(TEXT_EMPTY); *p; ++p)
        ArrayAdd(*out, *p);
    ArrayAdd(*out, CONCAT_LITERAL);
    // Characters below STRING_CHAR_FIRST are replaced one for one by a space, so the literal piece
    // holds no value from the range below it.
    for (const char16_t *p = text; *p; ++p)
        ArrayAdd(*out, *p < STRING_CHAR_FIRST ? u' ' : *p);
    // The first terminator closes the literal piece, the second the whole text. Both are needed
    // because the caller hands over the bare pointer, with no length.
    ArrayAdd(*out, TERM_INTERMEDIATE);
    ArrayAdd(*out, TERM_FINAL);
}

// Adds two rows and uses up two codes, even when a row can't be created. Style 3 therefore gets
// codes 6 and 7, and the colour rows continue after the last style's pair.
void AddStyleItems(FrameId list, u32 style, i32 *code) {
    const FrameId sample = CtlFrameListAddItem(list, 0, (*code)++, CtlTextProc, (void *)TextEncodeId(DLG_DEV_TEXT_SAMPLE));
    if (sample)
        FrameSetTextStyle(sample, style);
    CArray<char16_t> description;
    DlgDevTextStyleDescription(style, &description);
    // Created without text because the description is plain, not coded, and goes in through
    // CtlTextSetText.
    if (const FrameId text = CtlFrameListAddItem(list, 0, (*code)++, CtlTextProc, nullptr)) {
        CtlTextSetText(text, description.m_data);
        const u32 color = DESCRIPTION_COLOR;
        CtlTextSetColor(text, &color);
    }
}

void AddMarkupItem(FrameId list, const char16_t *name, i32 *code) {
    // The name goes in twice, with 8 characters of tags and a terminator, so 64 leaves room for
    // names of up to 27 characters. The longest now has 13 and takes 35.
    char16_t markup[64];
    StrPrintf(markup, 64, u"<c=%s>%s</c>", name, name);
    CArray<char16_t> coded;
    MarkupText(markup, &coded);
    if (const FrameId text = CtlFrameListAddItem(list, 0, (*code)++, CtlTextMlProc, nullptr)) {
        FrameSetTextStyle(text, MARKUP_TEXT_STYLE);
        CtlTextMlSetCodedText(text, coded.m_data);
    }
}

void DevTextOnCreate(FrameId dialog) {
    CtlViewPageSpec page = {0, CtlFrameListProc, nullptr};
    const FrameId view = FrameCreate(dialog, VIEW_STYLES, VIEW, UiCtlViewProc, &page, nullptr);
    // Without a view there is no list and the rows are skipped, but the dialog still gets its
    // frame and title below.
    const FrameId list = view ? CtlViewGetPage(view) : 0;
    if (list) {
        i32 code = 0;
        for (u32 style = 0; style < DLG_DEV_TEXT_STYLES; ++style)
            AddStyleItems(list, style, &code);
        for (const char16_t *name : MARKUP_COLORS)
            AddMarkupItem(list, name, &code);
    }
    FrameSubclass(dialog, UiCtlDlgProc, DIALOG_CLASS);
    FrameSetTitle(dialog, TextEncodeIdParams(DLG_DEV_TEXT_LITERAL, TEXT_PARAM_STR1, u"DlgDevText", 0));
}

} // namespace

void DlgDevTextEffects(u32 effects, CArray<char16_t> *out) {
    StrArrayPrintf(out, u"    * Effects: %#x", effects);
    if (!effects)
        return;
    StrArrayPrintf(out, u" (");
    // First collects the bits that have no name in the table. They have to be known before the
    // names are printed, since they decide whether the last name closes the bracket.
    u32 left = effects;
    for (const Effect &e : EFFECTS)
        left &= ~e.bit;
    // Named bits still to be printed. For 0x5, Bold leaves 0x4 and prints "Bold, ", then Inverse
    // leaves 0 and prints "Inverse)". For 0x201, Bold is followed by a comma because 0x200 is left
    // over, which gives "(Bold, ?)".
    u32 named = effects & ~left;
    for (const Effect &e : EFFECTS) {
        if (!(effects & e.bit))
            continue;
        named &= ~e.bit;
        const bool last = !named && !left;
        StrArrayPrintf(out, last ? u"%s)" : u"%s, ", e.name);
    }
    if (left)
        StrArrayPrintf(out, u"?)");
}

// The style must have a row in the constants, as the row is read straight away. The dialog passes
// numbers below DLG_DEV_TEXT_STYLES.
void DlgDevTextStyleDescription(u32 style, CArray<char16_t> *out) {
    const ConstTextStyle *row = ConstTextStyleGet(style);
    StrArrayPrintf(out, u"    * Style: %s (%d)\n    * Font: %s (%d)\n", NameOf(STYLE_NAMES, arrsize(STYLE_NAMES), style),
                   (i32)style, NameOf(FONT_NAMES, arrsize(FONT_NAMES), row->fontId), (i32)row->fontId);
    DlgDevTextEffects(row->flags, out);
    // DlgDevTextEffects leaves its line open, so the line break is added here.
    StrArrayPrintf(out, u"\n");
    StrArrayPrintf(out, u"    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", row->red, row->green, row->blue, row->red,
                   row->green, row->blue);
    StrArrayPrintf(out, u"    * Height: %.1f\n\n", (double)FrameGetStyleFontHeight((i32)style));
}

int DlgDevTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->styles |= DEVTEXT_DIALOG_ADD_STYLES;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base handles the creation first, then the children are added, and its result is what
        // the caller gets.
        const int result = FrameCallBaseProc(hdr, msg, out);
        DevTextOnCreate(hdr.frameId);
        return result;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // The dialog asks for the size its view wants within the available space, or for zero when
        // the view could not be created.
        MathVec2 size = {0, 0};
        if (const FrameId view = FrameGetChild(hdr.frameId, VIEW))
            FrameMeasure(&size, view, {m->availWidth, m->availHeight});
        m->size[0] = size.x;
        m->size[1] = size.y;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
