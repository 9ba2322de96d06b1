/*
 * Turns bracketed markup tags into tag words, parameter records and a text style. A caller matches
 * the tag name with CtlTextMlMatchTag, then hands the advanced position to ConvertParamSeries,
 * which matches parameter names and passes numeric values to the unsigned or coordinate reader.
 * The tag word and its record form one stack entry, and CtlTextMlApplyTagStack replays such
 * entries over a base style. Name lookups share one set of tables filled during static
 * initialisation. Faulty parameters are logged through CtlTextMlReport and skipped, so reading
 * goes on with the rest of the tag.
 */
#include "engine/controls/ctlmarkup.h"

#include <cstdarg>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/tokentable.h"
#include "engine/frame/framefont.h"

namespace {

// Order matters because names match as prefixes: brx must stand before br, and br before b, or a
// line break would be taken for bold with stray text after it. Words with the closing bit
// 0x80000000 exceed the i32 range, hence the casts; CtlTextMlMatchTag casts them back to u32.
const TokenTableEntry s_tagEntries[] = {
    {u"<brx", CTLTEXT_ML_TAG_BRX},
    {u"<br", CTLTEXT_ML_TAG_BR},
    {u"<img", CTLTEXT_ML_TAG_IMG},
    {u"<p", CTLTEXT_ML_TAG_P},
    {u"<quote", CTLTEXT_ML_TAG_QUOTE},
    {u"<a", (i32)CTLTEXT_ML_TAG_A},
    {u"</a", (i32)(CTLTEXT_ML_TAG_A | CTLTEXT_ML_TAG_CLOSE)},
    {u"<b", (i32)CTLTEXT_ML_TAG_B},
    {u"</b", (i32)(CTLTEXT_ML_TAG_B | CTLTEXT_ML_TAG_CLOSE)},
    {u"<c", (i32)CTLTEXT_ML_TAG_C},
    {u"</c", (i32)(CTLTEXT_ML_TAG_C | CTLTEXT_ML_TAG_CLOSE)},
    {u"<font", (i32)CTLTEXT_ML_TAG_FONT},
    {u"</font", (i32)(CTLTEXT_ML_TAG_FONT | CTLTEXT_ML_TAG_CLOSE)},
    {u"<indent", (i32)CTLTEXT_ML_TAG_INDENT},
    {u"</indent", (i32)(CTLTEXT_ML_TAG_INDENT | CTLTEXT_ML_TAG_CLOSE)},
    {u"<li", (i32)CTLTEXT_ML_TAG_LI},
    {u"</li", (i32)(CTLTEXT_ML_TAG_LI | CTLTEXT_ML_TAG_CLOSE)},
    {u"<u", (i32)CTLTEXT_ML_TAG_U},
    {u"</u", (i32)(CTLTEXT_ML_TAG_U | CTLTEXT_ML_TAG_CLOSE)},
    {u"<s", (i32)CTLTEXT_ML_TAG_S},
    {u"</s", (i32)(CTLTEXT_ML_TAG_S | CTLTEXT_ML_TAG_CLOSE)},
};

// The lone "=" entry serves a value written straight after the tag name, as in c=#32F00d, where
// the text left after the tag match begins with "=". A new parameter needs a larger TAG_PARAMS,
// which cannot pass 32 because each id is a bit of specifiedParams.
const TokenTableEntry s_paramEntries[TAG_PARAMS] = {
    {u"halign=", CTLTEXT_ML_PARAM_HALIGN},         {u"artSize=", CTLTEXT_ML_PARAM_ART_SIZE},
    {u"consumeV=", CTLTEXT_ML_PARAM_CONSUME_V},    {u"fileId=", CTLTEXT_ML_PARAM_FILE_ID},
    {u"color=", CTLTEXT_ML_PARAM_COLOR},           {u"size=", CTLTEXT_ML_PARAM_SIZE},
    {u"hoverColor=", CTLTEXT_ML_PARAM_HOVER_COLOR}, {u"textFlow=", CTLTEXT_ML_PARAM_TEXT_FLOW},
    {u"viewPos=", CTLTEXT_ML_PARAM_VIEW_POS},      {u"viewSize=", CTLTEXT_ML_PARAM_VIEW_SIZE},
    {u"=", CTLTEXT_ML_PARAM_VALUE},                {u"text=", CTLTEXT_ML_PARAM_TEXT},
};

const TokenTableEntry s_alignEntries[] = {
    {u"center", CTLTEXT_ML_HALIGN_CENTER},
    {u"left", CTLTEXT_ML_HALIGN_LEFT},
    {u"right", CTLTEXT_ML_HALIGN_RIGHT},
};

// Colours are alpha, red, green, blue from the high byte down, with alpha 0xFF throughout. The
// trip through i32 keeps the bits, and CtlTextMlFindNamedColor turns them back into u32.
const TokenTableEntry s_colorEntries[] = {
    {u"CinName", (i32)0xFFFFD373u},      {u"ItemCommon", (i32)0xFFFFFFFFu}, {u"ItemEnhance", (i32)0xFFA0F5F8u},
    {u"ItemUncommon", (i32)0xFFB38AECu}, {u"ItemRare", (i32)0xFFFFD24Fu},   {u"ItemUnique", (i32)0xFF00FF00u},
    {u"ItemUniquePvp", (i32)0xFFED1C24u}, {u"ItemDull", (i32)0xFFA0A0A0u},  {u"ItemBasic", (i32)0xFFFFFFFFu},
    {u"ItemBonus", (i32)0xFFA0F5F8u},    {u"ItemAssign", (i32)0xFF6CC16Du}, {u"ItemCustom", (i32)0xFFA0A0A0u},
    {u"ItemRestrict", (i32)0xFFF67D4Du}, {u"ItemSell", (i32)0xFFFFFF00u},   {u"Label", (i32)0xFFFFEAB8u},
    {u"Quest", (i32)0xFF00FF00u},        {u"SkillDull", (i32)0xFFA0A0A0u},  {u"Warning", (i32)0xFFED0002u},
};

// The four name tables, built before the program's main function runs and
// read-only afterwards.
struct MarkupTables {
    // Tags, params and aligns are matched at a text position that moves past the name found;
    // colors is searched with a name already cut out by ReadName or given by the caller.
    CTokenTable tags;
    CTokenTable params;
    CTokenTable aligns;
    CTokenTable colors;

    MarkupTables() {
        tags.Build(arrsize(s_tagEntries), s_tagEntries);
        params.Build(arrsize(s_paramEntries), s_paramEntries);
        aligns.Build(arrsize(s_alignEntries), s_alignEntries);
        colors.Build(arrsize(s_colorEntries), s_colorEntries);
    }
    ~MarkupTables() {
        tags.Release();
        params.Release();
        aligns.Release();
        colors.Release();
    }
};

// The name lookups read this object, so code that runs during static initialisation may use them
// only after this priority level has been constructed.
MarkupTables s_tables VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Characters of a @colour or $style name kept, terminator not counted.
constexpr u32 NAME_CHARS = 80;

// The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return. The
// terminator is not a space, which is what stops SkipSpace at the end of the text.
bool IsSpace(char16_t ch) {
    return ch == u' ' || (ch >= 9 && ch <= 13);
}

const char16_t *SkipSpace(const char16_t *p) {
    while (IsSpace(*p))
        ++p;
    return p;
}

// The next white space, '>' or end.
const char16_t *SkipToBreak(const char16_t *p) {
    while (*p && *p != u'>' && !IsSpace(*p))
        ++p;
    return p;
}

// Returns -1 for a character that is no hex digit, the terminator included, so a digit loop that
// checks the result cannot run past the end of the text.
int HexDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// A name after '@' or '$': up to the next blank, '>' or end, at most
// NAME_CHARS - 1 characters kept.
const char16_t *ReadName(const char16_t *p, char16_t *name) {
    u32 n = 0;
    for (; *p && *p != u'>' && !IsSpace(*p); ++p) {
        // Characters that no longer fit are dropped but still stepped over, so the returned
        // position lies after the whole name and its tail is not mistaken for a parameter.
        if (n < NAME_CHARS - 1)
            name[n++] = *p;
    }
    name[n] = 0;
    return p;
}

} // namespace

// --- Style --------------------------------------------------------------------------------

void CtlTextMlStyleInit(CtlTextMlStyle *style) {
    ASSERT(style);
    *style = CtlTextMlStyle{};
    // The default hover colour is set on its own and is not what CtlTextMlHoverFromColor would
    // give: that function turns 0xFF64BEEB into 0xFF82DCFF.
    style->linkColor = 0xFF64BEEB;
    style->linkFontFlags = CTLTEXT_ML_FONT_UNDERLINE;
    style->linkHoverColor = 0xFF78D2FF;
    // Zero-filling leaves color with alpha 0, meaning the text style's own colour, but 0 could be
    // a real text style index, so "none" needs -1 here.
    style->textStyle = -1;
}

u32 CtlTextMlHoverFromColor(u32 color) {
    u32 result = color & 0xFF000000;
    for (u32 shift = 0; shift < 24; shift += 8) {
        // Each channel is widened and capped on its own so that it cannot carry into the next: for
        // 0xFF64BEEB, blue 0xEB + 30 is 265 and becomes 255, while green 0xBE becomes 0xDC.
        u32 channel = ((color >> shift) & 0xFF) + 30;
        result |= (channel > 255 ? 255 : channel) << shift;
    }
    return result;
}

// Reads a parameter only when its specifiedParams bit is set, because ConvertParamSeries leaves
// other fields unset or holding a failed value. Changes add to the style passed in; closing tags
// and tags without a span style fall to the default case and change nothing.
void CtlTextMlApplyTag(CtlTextMlStyle *style, u32 tag, const CtlTextMlExpandedParams &params) {
    ASSERT(style);
    switch (tag) {
    case CTLTEXT_ML_TAG_A:
        style->inLink = 1;
        style->anchorId = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VALUE) ? params.value : 0xFFFFFFFF;
        // A link colour also derives its hover colour, so this must come before the explicit
        // hoverColor check, which then overrides the derived value. With only hoverColor given,
        // linkColor keeps what the style already had.
        if (CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_COLOR)) {
            style->linkColor = params.color;
            style->linkHoverColor = CtlTextMlHoverFromColor(params.color);
        }
        if (CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_HOVER_COLOR))
            style->linkHoverColor = params.hoverColor;
        // Without text= the field is cleared, or a link inside another link would keep the outer
        // one's text.
        if (CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_TEXT))
            StrCopy(style->linkText, params.text, CTLTEXT_ML_TEXT_CHARS);
        else
            style->linkText[0] = 0;
        break;
    case CTLTEXT_ML_TAG_B:
        style->fontFlags |= CTLTEXT_ML_FONT_BOLD;
        break;
    case CTLTEXT_ML_TAG_U:
        style->fontFlags |= CTLTEXT_ML_FONT_UNDERLINE;
        break;
    case CTLTEXT_ML_TAG_S:
        style->fontFlags |= CTLTEXT_ML_FONT_STRIKE;
        break;
    case CTLTEXT_ML_TAG_C:
        // A colour tag without a readable value gives opaque white, not the colour of the
        // enclosing text.
        style->color = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VALUE) ? params.value : 0xFFFFFFFF;
        break;
    case CTLTEXT_ML_TAG_FONT:
        style->textStyle = CtlTextMlHasParam(params, CTLTEXT_ML_PARAM_VALUE) ? (i32)params.value : -1;
        break;
    // List items and indents share one counter, so an item inside an indent ends up two levels
    // above the base.
    case CTLTEXT_ML_TAG_INDENT:
    case CTLTEXT_ML_TAG_LI:
        ++style->indentLevel;
        break;
    default:
        break;
    }
}

// Rebuilds the style from the base each time, so nothing has to be undone when a tag closes: the
// caller removes its entry and calls again. Later entries win for colour and text style, while
// font flags and indent levels accumulate.
void CtlTextMlApplyTagStack(CtlTextMlStyle *style, const CtlTextMlStyle &base, const CArray<CtlTextMlTagEntry> &stack) {
    ASSERT(style);
    *style = base;
    for (const CtlTextMlTagEntry &entry : stack)
        CtlTextMlApplyTag(style, entry.tag, entry.params);
}

// --- Names --------------------------------------------------------------------------------

bool CtlTextMlFindNamedColor(const char16_t *name, u32 *color) {
    // On a miss the output is left untouched, so callers must test the result before using the
    // colour.
    ASSERT(name && color);
    i32 value;
    if (!s_tables.colors.Find(name, &value))
        return false;
    *color = (u32)value;
    return true;
}

bool CtlTextMlMatchTag(const char16_t **text, u32 *tag) {
    ASSERT(text && *text && tag);
    i32 value;
    if (!s_tables.tags.Match(text, &value))
        return false;
    *tag = (u32)value;
    return true;
}

// --- Faults ----------------------------------------------------------------------------------

void CtlTextMlReport(const char16_t *format, ...) {
    if (!format)
        AssertFail("format", __FILE__, __LINE__);
    char16_t message[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(message, LOG_MAX_CHARS, format, args);
    va_end(args);
    // The cut is made at the first '>' of the finished message, so a format string must not
    // contain one ahead of its context. Writing one past it stays inside the buffer, since at
    // least the terminator follows.
    if (char16_t *close = StrChr(message, u'>'))
        close[1] = 0;
    // The message holds markup text, so it is passed as an argument; used as the format itself, a
    // percent sign in it would be read as a conversion.
    LogMsg(2, u"%s", message);
}

// --- Reading -------------------------------------------------------------------------------

const char16_t *CtlTextMl::ConvertParamUnsigned(const char16_t *text, u32 *out, bool warn) {
    // The first character picks the notation. Failure is told by the null return alone, since
    // 0xFFFFFFFF in the output can also be a real value, such as opaque white. There is no sign
    // handling: "-5" fails.
    if (!text || !out)
        AssertFail("value", __FILE__, __LINE__);
    *out = 0xFFFFFFFF;
    const char16_t *p = text;
    if (*p == u'#') {
        u32 rgb = 0;
        // Exactly six digits are read, and the terminator counts as a non-digit, so a short value
        // stops at the end of the text. "#32F00d" gives 0xFF32F00D; a seventh digit would be left
        // for the caller.
        for (u32 i = 1; i <= 6; ++i) {
            int digit = HexDigit(p[i]);
            if (digit < 0) {
                CtlTextMlReport(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some "
                                u"text that should be a set of six hex digits. Both upper and lower case letters are "
                                u"accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
                                text);
                return nullptr;
            }
            rgb = rgb << 4 | (u32)digit;
        }
        *out = 0xFF000000 | rgb;
        return p + 7;
    }
    if (*p == u'@' || *p == u'$') {
        char16_t name[NAME_CHARS];
        const char16_t *end = ReadName(p + 1, name);
        if (*p == u'@') {
            u32 color;
            if (!CtlTextMlFindNamedColor(name, &color))
                return nullptr;
            *out = color;
        } else {
            // An empty name skips the lookup and counts as not found.
            i32 style = name[0] ? FrameFindTextStyleByTag(name) : -1;
            if (style < 0)
                return nullptr;
            *out = (u32)style;
        }
        return end;
    }
    // Must be tested before the decimal branch, which would read the leading 0 and stop at the x.
    // One to eight digits are taken and no alpha is added: 0x32F00D stays 0x0032F00D, unlike the #
    // form.
    if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) {
        p += 2;
        u32 value = 0;
        u32 digits = 0;
        for (; digits < 8 && HexDigit(*p) >= 0; ++digits, ++p)
            value = value << 4 | (u32)HexDigit(*p);
        if (!digits)
            return nullptr;
        *out = value;
        return p;
    }
    if (*p < u'0' || *p > u'9')
        return nullptr;
    // Decimal; a value beyond 32 bits stays at the largest one.
    u64 value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + (u64)(*p - u'0');
        // Clamping after every digit keeps the next multiplication by ten well within 64 bits,
        // however long the number; 4294967296 comes out as 4294967295.
        if (value > 0xFFFFFFFFu)
            value = 0xFFFFFFFFu;
    }
    // The number before the separator is still returned: "1,234" gives 1 and a position at the
    // comma. Coordinates pass warn as false because a comma after a number is normal there.
    if (warn && (*p == u',' || *p == u'.')) {
        CtlTextMlReport(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside "
                        u"of text for an unsigned integer. If this is because of a numerical substitution being made "
                        u"during text decoding, please use \"[nosep]\" to remove these digit serperators. Context: "
                        u"\"%s\".",
                        text);
    }
    *out = (u32)value;
    return p;
}

// Accepts as many comma-separated values as dimensions asks for, with blanks allowed around them,
// each read by ConvertParamUnsigned and so never negative. "(200, 100)" gives 200 and 100 and the
// position after the parenthesis.
const char16_t *CtlTextMl::ConvertParamCoordinateFloat(const char16_t *text, u32 dimensions, float *out) {
    if (!text)
        AssertFail("coordinateStart", __FILE__, __LINE__);
    ASSERT(out);
    for (u32 i = 0; i < dimensions; ++i)
        out[i] = 0.0f;
    if (*text != u'(') {
        CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                        u"parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                        text);
        return nullptr;
    }
    const char16_t *p = text + 1;
    for (u32 i = 0; i < dimensions; ++i) {
        p = SkipSpace(p);
        // Tested before the comma so that a short coordinate gets the message with the count.
        // Numbers already read stay in the output here: with two dimensions, "(200)" returns null
        // and leaves 200 and 0.
        if (*p == u')' || *p == u'>' || !*p) {
            CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only "
                            u"%u dimension(s) could be parsed out. Context: \"%s\".",
                            dimensions, i, text);
            return nullptr;
        }
        // Only the second and later numbers are preceded by a comma. Blanks before it were skipped
        // at the top of the loop, those after it are skipped here.
        if (i) {
            if (*p != u',') {
                CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was "
                                u"expected, but could not be found. Context: \"%s\".",
                                text);
                for (u32 k = 0; k < dimensions; ++k)
                    out[k] = 0.0f;
                return nullptr;
            }
            p = SkipSpace(p + 1);
        }
        u32 value;
        p = ConvertParamUnsigned(p, &value, false);
        if (!p) {
            for (u32 k = 0; k < dimensions; ++k)
                out[k] = 0.0f;
            return nullptr;
        }
        out[i] = (float)value;
    }
    p = SkipSpace(p);
    if (*p == u')')
        return p + 1;
    // A coordinate cut short by the tag's end is taken once complete; the
    // '>' is left in place so that it still ends the tag.
    if (*p == u'>' || !*p)
        return p;
    // Something other than an end follows the last number, such as a third value in "(1, 2, 3)"
    // read with two dimensions; the whole coordinate is then rejected and zeroed.
    CtlTextMlReport(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                    u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
                    dimensions, dimensions, text);
    for (u32 k = 0; k < dimensions; ++k)
        out[k] = 0.0f;
    return nullptr;
}

const char16_t *CtlTextMl::ConvertParamSeries(const char16_t *text, CtlTextMlExpandedParams *params) {
    if (!text || !params)
        AssertFail("paramSeries", __FILE__, __LINE__);
    // Only the bit mask is reset; the other fields keep whatever the caller's record held, so they
    // mean something only where their bit is set.
    params->specifiedParams = 0;
    const char16_t *p = text;
    for (;;) {
        p = SkipSpace(p);
        if (!*p || *p == u'>')
            return p;
        const char16_t *start = p;
        i32 id;
        if (!s_tables.params.Match(&p, &id)) {
            CtlTextMlReport(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: "
                            u"\"%s\".",
                            start);
            // Skipping runs to the next blank or the tag's end, so one bad word costs one message
            // and the parameters after it are still read.
            p = SkipToBreak(p);
            continue;
        }
        u32 tagParam = (u32)id;
        // The id is used as a shift count for specifiedParams just below, so it must stay under
        // the number of parameters.
        if (tagParam >= TAG_PARAMS)
            AssertFail("tagParam < TAG_PARAMS", __FILE__, __LINE__);
        if (CtlTextMlHasParam(*params, tagParam)) {
            // The first value stays; the repeated value is read as a name.
            CtlTextMlReport(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. "
                            u"Full Context: \"%s\".",
                            start);
            continue;
        }
        // Keeps the start of the value, because a failed reader sets p to null and the error path
        // needs a place to resume from.
        const char16_t *value = p;
        const char16_t *error = nullptr;
        switch (tagParam) {
        case CTLTEXT_ML_PARAM_HALIGN: {
            i32 align;
            if (s_tables.aligns.Match(&p, &align))
                params->halign = (u32)align;
            else
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".";
            break;
        }
        case CTLTEXT_ML_PARAM_ART_SIZE:
        case CTLTEXT_ML_PARAM_SIZE:
        case CTLTEXT_ML_PARAM_VIEW_POS:
        case CTLTEXT_ML_PARAM_VIEW_SIZE: {
            float *coordinate = tagParam == CTLTEXT_ML_PARAM_ART_SIZE ? params->artSize
                                : tagParam == CTLTEXT_ML_PARAM_SIZE   ? params->size
                                : tagParam == CTLTEXT_ML_PARAM_VIEW_POS ? params->viewPos
                                                                        : params->viewSize;
            p = ConvertParamCoordinateFloat(p, 2, coordinate);
            if (!p)
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: "
                        u"\"%s\".";
            break;
        }
        case CTLTEXT_ML_PARAM_COLOR:
        case CTLTEXT_ML_PARAM_HOVER_COLOR:
            p = ConvertParamUnsigned(p, tagParam == CTLTEXT_ML_PARAM_COLOR ? &params->color : &params->hoverColor,
                                     true);
            if (!p)
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\".";
            break;
        case CTLTEXT_ML_PARAM_CONSUME_V:
        case CTLTEXT_ML_PARAM_FILE_ID:
        case CTLTEXT_ML_PARAM_TEXT_FLOW:
        case CTLTEXT_ML_PARAM_VALUE: {
            u32 *word = tagParam == CTLTEXT_ML_PARAM_CONSUME_V ? &params->consumeV
                        : tagParam == CTLTEXT_ML_PARAM_FILE_ID ? &params->fileId
                        : tagParam == CTLTEXT_ML_PARAM_TEXT_FLOW ? &params->textFlow
                                                                 : &params->value;
            p = ConvertParamUnsigned(p, word, true);
            if (!p)
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"%s\".";
            break;
        }
        case CTLTEXT_ML_PARAM_TEXT: {
            if (!*p) {
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".";
                break;
            }
            u32 n = 0;
            // Takes everything up to '>', blanks and later parameter names included, so text= has
            // to be the last parameter of a tag. Characters past the 127th are dropped but still
            // consumed.
            for (; *p && *p != u'>'; ++p) {
                if (n < CTLTEXT_ML_TEXT_CHARS - 1)
                    params->text[n++] = *p;
            }
            params->text[n] = 0;
            break;
        }
        default:
            break;
        }
        if (error) {
            CtlTextMlReport(error, start);
            // Resumes at the first blank after the value's start, so a faulty value containing
            // blanks is reported again piece by piece: after "(200 100)" fails, "100)" is read as
            // an unknown name.
            p = SkipToBreak(value);
            continue;
        }
        // Set only once the value was read, so a parameter that failed does not count as given and
        // a later, correct one of the same name is still accepted.
        params->specifiedParams |= 1u << tagParam;
    }
}
