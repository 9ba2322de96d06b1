/*
 * Tests the CtlTextMl markup code from its smallest pieces upwards: colour and tag names, then
 * single values, coordinates and whole parameter series, and finally the style that a stack of
 * opened tags gives. The readers take a pointer into the text and return where they stopped, so
 * the remaining text is compared as well as the value. Cases sit in tables run by one loop, and
 * where messages matter a ctl_log::Scope collects them for an exact comparison. The last test
 * feeds the series reader's results into the style code, so a parsing error can show up there too.
 */
#include "engine/controls/ctlmarkup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl_log_capture.h"
#include "engine/frame/framefont.h"

namespace {

using Lines = std::vector<std::string>;

// Widens byte by byte. The cast through unsigned char keeps a byte above 0x7F from being
// sign-extended into 0xFFxx where char is signed.
std::u16string U16(const char *text) {
    std::u16string out;
    for (; *text; ++text)
        out.push_back((char16_t)(unsigned char)*text);
    return out;
}

// The prefixes are compared character for character, spelling included. None of them contains '>',
// so Cut can only cut inside the context that follows.
const char kNonHex[] = "2 CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
                       "should be a set of six hex digits. Both upper and lower case letters are accepted. Example "
                       "of a correct number: \"#32F00d\". Context: \"";
const char kSeparator[] = "2 CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside "
                          "of text for an unsigned integer. If this is because of a numerical substitution being made "
                          "during text decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"";
const char kBadName[] = "2 CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"";
const char kRedundant[] =
    "2 CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"";
const char kBadAlign[] = "2 CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"";
const char kBadColor[] = "2 CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"";
const char kBadCoord[] = "2 CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"";
const char kBadUnsigned[] = "2 CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"";
const char kBadText[] = "2 CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"";
const char kLeftParen[] = "2 CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                          "parenthesis. Example: \"(200, 100)\" Context: \"";
const char kDelimiter[] = "2 CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but "
                          "could not be found. Context: \"";

// A logged line: the message as formatted, cut right after its first '>'.
std::string Cut(std::string line) {
    size_t close = line.find('>');
    return close == std::string::npos ? line : line.substr(0, close + 1);
}

// Msg(kBadName, "old>") ends in old> because the closing quote and full stop fall after the first
// '>'. Msg(kSeparator, "2.5") has no '>' and keeps both.
std::string Msg(const char *prefix, const char *context) {
    return Cut(std::string(prefix) + context + "\".");
}

// The "itemrare" row shows that names are found whatever their case.
TEST(CtlMarkupFormat, NamedColours) {
    struct Case {
        const char *name;
        u32 color;
    } cases[] = {
        {"CinName", 0xFFFFD373},      {"ItemCommon", 0xFFFFFFFF},  {"ItemEnhance", 0xFFA0F5F8},
        {"ItemUncommon", 0xFFB38AEC}, {"ItemRare", 0xFFFFD24F},    {"ItemUnique", 0xFF00FF00},
        {"ItemUniquePvp", 0xFFED1C24}, {"ItemDull", 0xFFA0A0A0},   {"ItemBasic", 0xFFFFFFFF},
        {"ItemBonus", 0xFFA0F5F8},    {"ItemAssign", 0xFF6CC16D},  {"ItemCustom", 0xFFA0A0A0},
        {"ItemRestrict", 0xFFF67D4D}, {"ItemSell", 0xFFFFFF00},    {"Label", 0xFFFFEAB8},
        {"Quest", 0xFF00FF00},        {"SkillDull", 0xFFA0A0A0},   {"Warning", 0xFFED0002},
        {"itemrare", 0xFFFFD24F},
    };
    for (const Case &c : cases) {
        u32 color = 0;
        EXPECT_TRUE(CtlTextMlFindNamedColor(U16(c.name).c_str(), &color)) << c.name;
        EXPECT_EQ(color, c.color) << c.name;
        // The same through the value reader, ending at the tag's '>'.
        std::u16string text = U16((std::string("@") + c.name + ">").c_str());
        const char16_t *end = CtlTextMl::ConvertParamUnsigned(text.c_str(), &color, true);
        // Has to be an ASSERT, since the next line dereferences end.
        ASSERT_NE(end, nullptr) << c.name;
        EXPECT_EQ(*end, u'>');
        EXPECT_EQ(color, c.color) << c.name;
    }
    // Only whole names match.
    for (const char *name : {"Item", "ItemRareX", "", "Warnin"}) {
        // The names tried are a common beginning, a known name with a letter too many, an empty
        // one and one a letter short.
        u32 color = 0;
        EXPECT_FALSE(CtlTextMlFindNamedColor(U16(name).c_str(), &color)) << name;
    }
}

// Names match as prefixes, so the longer ones must be tried first: "<brx>" tested against "<br"
// would leave "x>", and "<br>" against "<b" would leave "r>". Nothing checks where a name ends,
// which is why "<bold>" is the B tag with "old>" left over for the parameter reader.
TEST(CtlMarkupFormat, TagsMatchAsPrefixesInTableOrder) {
    struct Case {
        const char *text;
        bool matched;
        // A closing tag has the id of its opening tag with the top bit added: 0x40000005 for "<a"
        // and 0xC0000005 for "</a".
        u32 tag;
        const char *rest;
    } cases[] = {
        {"<brx>", true, CTLTEXT_ML_TAG_BRX, ">"},
        {"<br>", true, CTLTEXT_ML_TAG_BR, ">"},
        {"<BR>", true, CTLTEXT_ML_TAG_BR, ">"},
        {"<img=1>", true, CTLTEXT_ML_TAG_IMG, "=1>"},
        {"<p>", true, CTLTEXT_ML_TAG_P, ">"},
        {"<quote=4>", true, CTLTEXT_ML_TAG_QUOTE, "=4>"},
        {"<a=1>", true, 0x40000005, "=1>"},
        {"</a>", true, 0xC0000005, ">"},
        {"<B>", true, 0x40000006, ">"},
        {"<bold>", true, 0x40000006, "old>"},
        {"</b>", true, 0xC0000006, ">"},
        {"<c=#ff0000>", true, 0x40000007, "=#ff0000>"},
        {"</c>", true, 0xC0000007, ">"},
        {"<font=2>", true, 0x40000008, "=2>"},
        {"</FONT>", true, 0xC0000008, ">"},
        {"<indent>", true, 0x40000009, ">"},
        {"</indent>", true, 0xC0000009, ">"},
        {"<li>", true, 0x4000000A, ">"},
        {"</li>", true, 0xC000000A, ">"},
        {"<u>", true, 0x4000000B, ">"},
        {"</u>", true, 0xC000000B, ">"},
        {"<s>", true, 0x4000000C, ">"},
        {"</s>", true, 0xC000000C, ">"},
        {"<x>", false, 0, "<x>"},
        {"< b>", false, 0, "< b>"},
        {"</>", false, 0, "</>"},
        {"<", false, 0, "<"},
    };
    for (const Case &c : cases) {
        std::u16string text = U16(c.text);
        const char16_t *p = text.c_str();
        u32 tag = 0;
        EXPECT_EQ(CtlTextMlMatchTag(&p, &tag), c.matched) << c.text;
        if (c.matched) {
            EXPECT_EQ(tag, c.tag) << c.text;
        }
        // Checked for failed matches too: the pointer must then still stand at the '<'.
        EXPECT_EQ(std::u16string(p), U16(c.rest)) << c.text;
    }
}

// Success is told by the returned pointer, not by the value: "99999999999" is clamped to
// 0xFFFFFFFF and succeeds, while a failure stores the same number and returns null. '#' needs six
// hex digits and gets alpha 0xFF. "0x" takes at most eight, so "0XdeadBEEF1" leaves "1". A leading
// zero does not mean octal: "010" is 10.
TEST(CtlMarkupFormat, UnsignedValues) {
    struct Case {
        const char *text;
        bool ok;
        u32 value;
        const char *rest;
        Lines log;
    } cases[] = {
        {"#32F00d>", true, 0xFF32F00D, ">", {}},
        {"#ABCDEF", true, 0xFFABCDEF, "", {}},
        {"#12345>", false, 0xFFFFFFFF, "", {Msg(kNonHex, "#12345>")}},
        {"#12g456", false, 0xFFFFFFFF, "", {Msg(kNonHex, "#12g456")}},
        {"0x1F>", true, 0x1F, ">", {}},
        {"0XdeadBEEF1", true, 0xDEADBEEF, "1", {}},
        {"0x>", false, 0xFFFFFFFF, "", {}},
        {"42 x", true, 42, " x", {}},
        {"010", true, 10, "", {}},
        {"99999999999", true, 0xFFFFFFFF, "", {}},
        {"1,000>", true, 1, ",000>", {Msg(kSeparator, "1,000>")}},
        {"2.5", true, 2, ".5", {Msg(kSeparator, "2.5")}},
        {"@Quest>", true, 0xFF00FF00, ">", {}},
        {"@Nope>", false, 0xFFFFFFFF, "", {}},
        {"@ItemRare more", true, 0xFFFFD24F, " more", {}},
        {"$nostyle>", false, 0xFFFFFFFF, "", {}},
        {"-1", false, 0xFFFFFFFF, "", {}},
        {"", false, 0xFFFFFFFF, "", {}},
    };
    for (const Case &c : cases) {
        // Opened anew for each row, so that the exact comparison below sees only this row's
        // messages.
        ctl_log::Scope log;
        std::u16string text = U16(c.text);
        // No row expects 7, so a value left unwritten is noticed, on failure as well.
        u32 value = 7;
        const char16_t *end = CtlTextMl::ConvertParamUnsigned(text.c_str(), &value, true);
        EXPECT_EQ(end != nullptr, c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // On failure end is null and no string can be made from it; the rest given in such rows is
        // not compared.
        if (end) {
            EXPECT_EQ(std::u16string(end), U16(c.rest)) << c.text;
        }
        EXPECT_EQ(ctl_log::s_lines, c.log) << c.text;
    }
    // Without the warn flag a separator just ends the number.
    ctl_log::Scope log;
    u32 value = 0;
    std::u16string text = U16("1,000");
    EXPECT_EQ(std::u16string(CtlTextMl::ConvertParamUnsigned(text.c_str(), &value, false)), u",000");
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(ctl_log::s_lines.empty());
}

TEST(CtlMarkupFormat, TextStyleByName) {
    // The style must be registered before the lookup. "$heading" then finds "Heading" regardless
    // of case and yields its id, 3.
    FrameRegisterTextStyle(3, 0, 0, 0xFF102030, u"Heading");
    ctl_log::Scope log;
    std::u16string text = U16("$heading>");
    u32 value = 0;
    const char16_t *end = CtlTextMl::ConvertParamUnsigned(text.c_str(), &value, true);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, u'>');
    EXPECT_EQ(value, 3u);
}

// A dimension may take any form the unsigned reader knows, so "#000001" becomes 0xFF000001,
// rounded to float. The closing parenthesis may be missing at the tag's '>' or at the end of the
// text. In "(1.5,2)" the reader stops after 1, and the '.' is then reported as a missing
// delimiter.
TEST(CtlMarkupFormat, Coordinates) {
    const std::string dims2 = "2 CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but ";
    struct Case {
        const char *text;
        bool ok;
        float x, y;
        const char *rest;
        Lines log;
    } cases[] = {
        {"(200, 100)>", true, 200, 100, ">", {}},
        {"( 1 ,2 ) x", true, 1, 2, " x", {}},
        {"(0x10,#000001)", true, 16, (float)0xFF000001u, "", {}},
        {"(3,4>", true, 3, 4, ">", {}},
        {"(3,4", true, 3, 4, "", {}},
        {"(10 20)", false, 0, 0, "", {Msg(kDelimiter, "(10 20)")}},
        {"(10, 20, 30)>", false, 0, 0, "", {Cut(dims2 + "the coordinate's end was not found after 2 dimensions were "
                                                        "parsed out. Context: \"(10, 20, 30)>\".")}},
        {"10, 20", false, 0, 0, "", {Msg(kLeftParen, "10, 20")}},
        {"(10)", false, 10, 0, "", {dims2 + "only 1 dimension(s) could be parsed out. Context: \"(10)\"."}},
        {"()", false, 0, 0, "", {dims2 + "only 0 dimension(s) could be parsed out. Context: \"()\"."}},
        {"(1,x)", false, 0, 0, "", {}},
        // Digit separators are not warned about inside a coordinate.
        {"(1.5,2)", false, 0, 0, "", {Msg(kDelimiter, "(1.5,2)")}},
    };
    for (const Case &c : cases) {
        ctl_log::Scope log;
        std::u16string text = U16(c.text);
        // Starts at -1 to show that failures write the output too: it is zero in the failing rows,
        // except that "(10)" keeps the 10 already read.
        float out[2] = {-1, -1};
        const char16_t *end = CtlTextMl::ConvertParamCoordinateFloat(text.c_str(), 2, out);
        EXPECT_EQ(end != nullptr, c.ok) << c.text;
        EXPECT_EQ(out[0], c.x) << c.text;
        EXPECT_EQ(out[1], c.y) << c.text;
        if (end) {
            EXPECT_EQ(std::u16string(end), U16(c.rest)) << c.text;
        }
        EXPECT_EQ(ctl_log::s_lines, c.log) << c.text;
    }
}

// A bad parameter is reported and reading goes on: "color=@Nope =1>" still sets value to 1. A
// repeated name keeps the first value, and reading resumes right at the second one, so "(16,16)>"
// is then reported as a bad name. "text=" runs through spaces up to the '>', so it has to come
// last; an empty text is accepted before '>' but not at the end of the string.
TEST(CtlMarkupFormat, ParameterSeries) {
    using P = CtlTextMlExpandedParams;
    struct Case {
        const char *text; // just after the tag name
        // One bit per parameter accepted, for example 0x1 for halign, 0x20 for size, 0x400 for the
        // unnamed value and 0x800 for text. Rejected ones leave their bit clear.
        u32 specified;
        const char *rest;
        Lines log;
        bool (*check)(const P &);
    } cases[] = {
        {"=3 size=(32,32) halign=right artSize=(64, 64) viewPos=(1,2) viewSize=(8,9) consumeV=1>x", 0x727, ">x", {},
         [](const P &p) {
             return p.value == 3 && p.size[0] == 32 && p.halign == CTLTEXT_ML_HALIGN_RIGHT && p.artSize[1] == 64 &&
                    p.viewPos[1] == 2 && p.viewSize[0] == 8 && p.consumeV == 1;
         }},
        {"\tCOLOR=#102030\nhovercolor=@Warning fileId=0x10 textFlow=0 text=Buy now>", 0x8D8, ">", {},
         [](const P &p) {
             return p.color == 0xFF102030 && p.hoverColor == 0xFFED0002 && p.fileId == 16 && p.textFlow == 0 &&
                    std::u16string(p.text) == u"Buy now";
         }},
        {"halign=center>", 0x1, ">", {}, [](const P &p) { return p.halign == CTLTEXT_ML_HALIGN_CENTER; }},
        {"halign=middle>", 0, ">", {Msg(kBadAlign, "halign=middle>")}, nullptr},
        {"old>", 0, ">", {Msg(kBadName, "old>")}, nullptr},
        {"=#12345>", 0, ">", {Msg(kNonHex, "#12345>"), Msg(kBadUnsigned, "=#12345>")}, nullptr},
        {"color=@Nope =1>", 0x400, ">", {Msg(kBadColor, "color=@Nope =1>")},
         [](const P &p) { return p.value == 1; }},
        {"size=(32,32) size=(16,16)>", 0x20, ">",
         {Msg(kRedundant, "size=(16,16)>"), Msg(kBadName, "(16,16)>")},
         [](const P &p) { return p.size[0] == 32 && p.size[1] == 32; }},
        {"size=10,20>", 0, ">", {Msg(kLeftParen, "10,20>"), Msg(kBadCoord, "size=10,20>")}, nullptr},
        {"=1,000>", 0x400, ">", {Msg(kSeparator, "1,000>"), Msg(kBadName, ",000>")},
         [](const P &p) { return p.value == 1; }},
        {"text=>", 0x800, ">", {}, [](const P &p) { return p.text[0] == 0; }},
        {"text=", 0, "", {Msg(kBadText, "text=")}, nullptr},
        {"", 0, "", {}, nullptr},
    };
    for (const Case &c : cases) {
        ctl_log::Scope log;
        std::u16string text = U16(c.text);
        P params{};
        // All bits are set beforehand to prove that the reader clears them itself, even for an
        // empty text.
        params.specifiedParams = 0xFFFFFFFF;
        const char16_t *end = CtlTextMl::ConvertParamSeries(text.c_str(), &params);
        EXPECT_EQ(params.specifiedParams, c.specified) << c.text;
        EXPECT_EQ(std::u16string(end), U16(c.rest)) << c.text;
        EXPECT_EQ(ctl_log::s_lines, c.log) << c.text;
        if (c.check) {
            EXPECT_TRUE(c.check(params)) << c.text;
        }
    }
}

// The 173 characters that do not fit are dropped but still consumed, so reading ends at the '>'
// and not inside the text.
TEST(CtlMarkupFormat, TextParameterKeepsAtMost127Characters) {
    std::u16string text = u"text=" + std::u16string(300, u'x') + u">";
    CtlTextMlExpandedParams params{};
    const char16_t *end = CtlTextMl::ConvertParamSeries(text.c_str(), &params);
    EXPECT_EQ(*end, u'>');
    EXPECT_EQ(std::u16string(params.text), std::u16string(127, u'x'));
}

// The cut is made after formatting, since the '>' here comes from an argument. The long text must
// have at least LOG_MAX_CHARS - 1 characters for the last check to hold; the leading "2 " does not
// count towards that limit.
TEST(CtlMarkupFormat, ReportIsCutAfterTheFirstCloseBracket) {
    ctl_log::Scope log;
    CtlTextMlReport(u"A: \"%s\".", u"<b>x<c>");
    CtlTextMlReport(u"no bracket %u", 5u);
    std::u16string longText(2000, u'y');
    CtlTextMlReport(u"%s", longText.c_str());
    ASSERT_EQ(ctl_log::s_lines.size(), 3u);
    EXPECT_EQ(ctl_log::s_lines[0], "2 A: \"<b>");
    EXPECT_EQ(ctl_log::s_lines[1], "2 no bracket 5");
    EXPECT_EQ(ctl_log::s_lines[2], "2 " + std::string(LOG_MAX_CHARS - 1, 'y'));
}

// The converted text dies on return, so nothing in the result may point into it.
CtlTextMlExpandedParams Params(const char *text) {
    std::u16string t = U16(text);
    CtlTextMlExpandedParams params{};
    CtlTextMl::ConvertParamSeries(t.c_str(), &params);
    return params;
}

TEST(CtlMarkupFormat, OpenTagsChangeTheStyle) {
    CtlTextMlStyle base;
    CtlTextMlStyleInit(&base);
    EXPECT_EQ(base.anchorId, 0u);
    EXPECT_EQ(base.linkColor, 0xFF64BEEBu);
    EXPECT_EQ(base.linkFontFlags, 0x100u);
    EXPECT_EQ(base.linkHoverColor, 0xFF78D2FFu);
    EXPECT_EQ(base.color, 0u);
    EXPECT_EQ(base.fontFlags, 0u);
    EXPECT_EQ(base.textStyle, -1);
    EXPECT_EQ(base.indentLevel, 0u);
    EXPECT_EQ(base.inLink, 0u);

    struct Case {
        // Tags in the order they were opened. Later ones win: "=2" followed by a font tag without
        // a value gives textStyle -1 again. Indent and li add up instead, one level each.
        std::vector<std::pair<u32, const char *>> stack;
        bool (*check)(const CtlTextMlStyle &);
    } cases[] = {
        {{{CTLTEXT_ML_TAG_B, ""}, {CTLTEXT_ML_TAG_U, ""}, {CTLTEXT_ML_TAG_S, ""}},
         [](const CtlTextMlStyle &s) { return s.fontFlags == 0x181; }},
        {{{CTLTEXT_ML_TAG_C, "=@ItemRare"}}, [](const CtlTextMlStyle &s) { return s.color == 0xFFFFD24F; }},
        {{{CTLTEXT_ML_TAG_C, ""}}, [](const CtlTextMlStyle &s) { return s.color == 0xFFFFFFFF; }},
        {{{CTLTEXT_ML_TAG_FONT, "=2"}, {CTLTEXT_ML_TAG_FONT, ""}},
         [](const CtlTextMlStyle &s) { return s.textStyle == -1; }},
        {{{CTLTEXT_ML_TAG_INDENT, ""}, {CTLTEXT_ML_TAG_LI, ""}},
         [](const CtlTextMlStyle &s) { return s.indentLevel == 2; }},
        {{{CTLTEXT_ML_TAG_A, "=7 color=#102030 text=go"}},
         [](const CtlTextMlStyle &s) {
             return s.inLink == 1 && s.anchorId == 7 && s.linkColor == 0xFF102030 &&
                    s.linkHoverColor == 0xFF2E3E4E && std::u16string(s.linkText) == u"go";
         }},
        {{{CTLTEXT_ML_TAG_A, "color=#F0F0F0"}},
         [](const CtlTextMlStyle &s) {
             return s.anchorId == 0xFFFFFFFF && s.linkHoverColor == 0xFFFFFFFF && s.linkText[0] == 0;
         }},
        {{{CTLTEXT_ML_TAG_A, "=1 color=#102030 hoverColor=#010101"}},
         [](const CtlTextMlStyle &s) { return s.linkHoverColor == 0xFF010101; }},
    };
    for (const Case &c : cases) {
        CArray<CtlTextMlTagEntry> stack;
        for (const auto &entry : c.stack)
            ArrayAdd(stack, CtlTextMlTagEntry{entry.first, Params(entry.second)});
        // CtlTextMlStyleInit is not run on this one: what the checks read must come from base and
        // the stack.
        CtlTextMlStyle style;
        CtlTextMlApplyTagStack(&style, base, stack);
        EXPECT_TRUE(c.check(style)) << (c.stack.empty() ? "" : c.stack[0].second);
    }
    // Each colour channel gains 0x1E, up to 0xFF, and alpha stays: E1 becomes FF, 00 becomes 1E
    // and 0F becomes 2D. The link rows above rely on the same step when no hoverColor is given, as
    // in 102030 to 2E3E4E.
    EXPECT_EQ(CtlTextMlHoverFromColor(0x80E1000F), 0x80FF1E2Du);
}

} // namespace
