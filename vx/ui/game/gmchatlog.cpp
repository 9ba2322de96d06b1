// The chat log (see gmchatlog.h): the log frame with its scroll view and
// frame list, the line control, and the rewriting of a line's decoded text
// into counted quotes and template links.
#include "vx/ui/game/gmchatlog.h"

#include <cmath>

#include "base/os/win32/ostime.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctllayout.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "vx/account/cli/accounttemplate.h"
#include "vx/account/cli/accounttemplatecode.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatfilter.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/dialog/dlgoptions.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/ui.h"

namespace gm_chat_log {

// --- Constants ------------------------------------------------------------------------------

constexpr i32 CHILD_VIEW = 0;
constexpr i32 LINE_CHILD_TEXT = 0;
constexpr u32 VIEW_STYLES = 0x92080;
// Links react on the press, which reports double clicks.
constexpr u32 LINE_TEXT_STYLES = (u32)CTLTEXT_ML_STYLE_LINK_ON_PRESS | (u32)FRAME_STYLE_PARENT_SIZE;
constexpr u32 LINE_TEXT_FILTER = 1;
constexpr u32 LINE_TEXT_FONT_FLAGS = 24;
constexpr u32 LINE_LINK_FONT_FLAGS = 24;
constexpr u32 LINE_LINK_HOVER_COLOR = 0xFFFF0000;
constexpr float PAGE_LEFT_MARGIN = 12;
constexpr u32 MOUSE_ALL = 0xFFFFFFFF;
constexpr u32 VIEW_MOUSE_INTERACTIVE = FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER;
constexpr u32 VIEW_MOUSE_INTERACTIVE_CLEAR = FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL;
constexpr u32 TIME_STAMP_COLOR = 0xC8FFFFFF;
// The id of the link round the sender's name. Template links count up from 2, so OnLink can tell
// the two kinds apart by the id alone.
constexpr u32 SENDER_LINK_ID = 1;
constexpr u32 FIRST_TEMPLATE_LINK_ID = 2;
constexpr u32 WHISPER_NAME_CHARS = 256;
constexpr u32 CHANNEL_ALLIANCE = 1;
constexpr u32 CHANNEL_OBSERVED = 11;
constexpr u32 CHANNEL_ALL = 3;
constexpr u32 CHANNEL_TRADE = 12;
// Both ends belong to the range: a change of one of the preference flags 4 to 10 makes the log run
// Refilter.
constexpr u32 PREF_FLAG_FILTER_FIRST = 4;
constexpr u32 PREF_FLAG_FILTER_LAST = 10;

const char16_t QUOTE_MARK[] = u"<quote>";
// The length constants here leave out the terminator and must follow their strings: 7 for
// "<quote>", 7 for "<quote=", 3 for "<p>". A wrong one would shift the places computed behind a
// mark.
constexpr u32 QUOTE_MARK_CHARS = 7;
const char16_t COUNTED_QUOTE[] = u"<quote=";
constexpr u32 COUNTED_QUOTE_CHARS = 7;
const char16_t PARAGRAPH[] = u"<p>";
constexpr u32 PARAGRAPH_CHARS = 3;

// --- Markup helpers ------------------------------------------------------------------------

bool StartsWith(const char16_t *text, const char16_t *prefix, u32 chars) {
    // A text shorter than the prefix differs at its terminator, so the loop stops there and does
    // not read past the end.
    for (u32 i = 0; i < chars; ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

// At a counted quote "<quote=N>": its count and the characters of the tag;
// false elsewhere. The count is cut to what the text holds after the tag.
bool ReadCountedQuote(const char16_t *text, u32 *count, u32 *tagChars) {
    if (!StartsWith(text, COUNTED_QUOTE, COUNTED_QUOTE_CHARS))
        return false;
    // Worked example: "<quote=9>abc" gives value 9, but only 3 characters follow the tag, so the
    // count becomes 3; the tag itself is 7 + 1 + 1 = 9 characters.
    u32 at = COUNTED_QUOTE_CHARS;
    u64 value = 0;
    u32 digits = 0;
    while (text[at] >= u'0' && text[at] <= u'9') {
        // The value stops growing once it reaches 0xFFFFFFFF, so a long run of digits cannot
        // overflow the u64. The digits are still passed over, and the value is cut to the rest of
        // the text below.
        if (value < 0xFFFFFFFFull)
            value = value * 10 + (u32)(text[at] - u'0');
        ++at;
        ++digits;
    }
    // "<quote=>" or a number without its closing ">" is no counted quote; the callers then treat
    // the "<" as an ordinary character.
    if (!digits || text[at] != u'>')
        return false;
    ++at;
    const u32 rest = StrLen(text + at);
    *count = value < rest ? (u32)value : rest;
    *tagChars = at;
    return true;
}

// The first "<quote>" that is markup, not quoted text; null when none.
const char16_t *FindQuoteMark(const char16_t *text) {
    for (const char16_t *p = text; *p;) {
        u32 count, tagChars;
        if (ReadCountedQuote(p, &count, &tagChars)) {
            // The jump keeps a quoted "<quote>" from being taken for the mark: in
            // "<quote=7><quote>" it goes 9 + 7 characters ahead and lands on the terminator. Since
            // the count was cut to the text, it cannot go past it.
            p += tagChars + count;
            continue;
        }
        if (StartsWith(p, QUOTE_MARK, QUOTE_MARK_CHARS))
            return p;
        ++p;
    }
    return nullptr;
}

// The characters the text shows: counted quotes give their characters as
// they stand; the rest is copied. Terminated.
void Unquote(const char16_t *text, CArray<char16_t> *plain) {
    // Example: "a<quote=1><b" becomes "a<b". A bare "<quote>" is copied like other text, and
    // because of the terminator at the end the result has at least one element, so its data can be
    // read even for an empty text.
    ArrayTruncate(*plain, 0);
    for (const char16_t *p = text; *p;) {
        u32 count, tagChars;
        if (ReadCountedQuote(p, &count, &tagChars)) {
            ArrayAddRange(*plain, p + tagChars, count);
            p += tagChars + count;
            continue;
        }
        ArrayAdd(*plain, *p);
        ++p;
    }
    ArrayAdd(*plain, (char16_t)0);
}

// The Append helpers leave the array without a terminator so that calls can be chained; whoever
// builds a text calls Terminate once at the end.
void AppendText(CArray<char16_t> *out, const char16_t *text, u32 chars) {
    ArrayAddRange(*out, text, chars);
}
void AppendString(CArray<char16_t> *out, const char16_t *text) {
    AppendText(out, text, StrLen(text));
}
void AppendNumber(CArray<char16_t> *out, u32 value) {
    // The largest u32 has 10 digits, so 16 characters hold it with its terminator.
    char16_t digits[16];
    StrPrintf(digits, arrsize(digits), u"%u", value);
    AppendString(out, digits);
}
// "<quote=N>" and the N characters, shown as they stand; nothing for none.
void AppendCounted(CArray<char16_t> *out, const char16_t *text, u32 chars) {
    if (!chars)
        return;
    // The count is in char16_t units, as ReadCountedQuote reads it: "ab<c" becomes
    // "<quote=4>ab<c", and the "<" inside is not read as markup.
    AppendString(out, COUNTED_QUOTE);
    AppendNumber(out, chars);
    ArrayAdd(*out, u'>');
    AppendText(out, text, chars);
}
// Plain text that must stay plain after a later "<quote>" mark: every "<"
// goes in a counted quote of its own.
void AppendGuarded(CArray<char16_t> *out, const char16_t *text) {
    // Example: "a<b" becomes "a<quote=1><b", which Unquote turns back into "a<b". Without this, a
    // "<quote=3>" that the quoted text shows literally would be swallowed as a tag by the next
    // Unquote.
    for (const char16_t *p = text; *p; ++p) {
        if (*p == u'<')
            AppendString(out, u"<quote=1>");
        ArrayAdd(*out, *p);
    }
}
// The terminator counts as an element, so a finished array's Count() is the text length plus one.
// The code that copies or checks these arrays relies on that.
void Terminate(CArray<char16_t> *out) {
    ArrayAdd(*out, (char16_t)0);
}

// The caller owns the copy and gives it back with MemFree. The copy is needed because the range
// lies inside a longer text and has no terminator of its own.
char16_t *DupRange(const char16_t *text, u32 chars) {
    char16_t *copy = (char16_t *)MEM_ALLOC((chars + 1) * (u32)sizeof(char16_t), 0);
    ArrayCopy(copy, text, chars);
    copy[chars] = 0;
    return copy;
}

} // namespace gm_chat_log


// --- Line rewriting -------------------------------------------------------------------------

void GmChatLogLineSplitQuote(const char16_t *text, u32 channel, CArray<char16_t> *out) {
    using namespace gm_chat_log;
    // On channel 11 the quoted part is cut at each "<p>". The pieces before the last become
    // counted quotes, and the last one gets a new "<quote>" mark, so
    // GmChatLogLineMakeTemplateLinks looks for links in that piece alone. Example: "A:
    // <quote>one<p>two" becomes "A: <quote=3>one<quote>two".
    ASSERT(text);
    ASSERT(out);
    // The output is emptied before the text is read, so it must not be the array the text lives
    // in.
    ArrayTruncate(*out, 0);
    const char16_t *mark = FindQuoteMark(text);
    // On other channels, or without a mark, the text goes out unchanged, and a mark in it is left
    // for the link step.
    if (!mark || channel != CHANNEL_OBSERVED) {
        AppendString(out, text);
        Terminate(out);
        return;
    }
    AppendText(out, text, (u32)(mark - text));
    CArray<char16_t> rest;
    // The quoted part is turned to plain characters first, so that "<p>" is found by simple
    // comparison even where it came out of a counted quote.
    Unquote(mark + QUOTE_MARK_CHARS, &rest);
    const char16_t *piece = rest.m_data;
    for (const char16_t *p = piece; *p;) {
        if (StartsWith(p, PARAGRAPH, PARAGRAPH_CHARS)) {
            // AppendCounted writes nothing for zero characters, so two "<p>" in a row or one at
            // the very start leave no empty quote behind.
            AppendCounted(out, piece, (u32)(p - piece));
            p += PARAGRAPH_CHARS;
            piece = p;
            continue;
        }
        ++p;
    }
    // When nothing follows the last "<p>" no new mark is written, and the link step then copies
    // the line as it stands.
    if (*piece) {
        AppendString(out, QUOTE_MARK);
        AppendGuarded(out, piece);
    }
    Terminate(out);
}

// Each entry owns its code and its name. The array is cleared as well, so a second call finds
// nothing to free; both the line's destruction and the next rewriting of its text come through
// here.
void GmChatLogFreeTemplateLinks(CArray<GmChatTemplateLink> *links) {
    ASSERT(links);
    for (u32 i = 0; i < links->Count(); ++i) {
        MemFree((*links)[i].code);
        MemFree((*links)[i].name);
    }
    ArrayClear(*links);
}

// Turns each "[name;code]" after the quote mark into a clickable link and records it in `links`,
// whose strings belong to the caller until GmChatLogFreeTemplateLinks. The text in front of the
// mark keeps its markup; the quoted text between the links goes into counted quotes, so nothing a
// player typed is read as markup.
void GmChatLogLineMakeTemplateLinks(const char16_t *text, u32 channel, u32 filterLevel,
                                    GmChatLogDisclaimerProc disclaimer, void *param, CArray<char16_t> *out,
                                    CArray<GmChatTemplateLink> *links) {
    using namespace gm_chat_log;
    ASSERT(text);
    ASSERT(disclaimer);
    ASSERT(out);
    ASSERT(links);
    // The same line is rewritten on every refresh, so the links of the previous run are freed
    // before new ones are numbered from 2 again.
    GmChatLogFreeTemplateLinks(links);
    ArrayTruncate(*out, 0);
    const char16_t *mark = FindQuoteMark(text);
    // A line without a mark goes out as it stands: no links are made, and the chat filter is not
    // applied here.
    if (!mark) {
        AppendString(out, text);
        Terminate(out);
        return;
    }
    AppendText(out, text, (u32)(mark - text));
    CArray<char16_t> rest;
    Unquote(mark + QUOTE_MARK_CHARS, &rest);
    const char16_t *plain = rest.m_data;
    u32 linkId = FIRST_TEMPLATE_LINK_ID;
    const u32 nameColor = GmChatGetChannelTextColor(channel);
    // Channels 3 and 12 get no links. Their quoted text goes out whole as one counted quote after
    // this block, so a "[name;code]" there shows as typed.
    if (channel != CHANNEL_ALL && channel != CHANNEL_TRADE) {
        for (;;) {
            // The three characters are looked for in this order, each behind the one before. In
            // "see [My bar;CODE] ok" the name is the 6 characters up to the first ";" and the code
            // the 4 up to the next "]".
            const char16_t *open = StrChr(plain, u'[');
            const char16_t *semi = open ? StrChr(open + 1, u';') : nullptr;
            const char16_t *close = semi ? StrChr(semi + 1, u']') : nullptr;
            if (!close)
                break;
            const u32 nameChars = (u32)(semi - open - 1);
            const u32 codeChars = (u32)(close - semi - 1);
            // An empty name or code ends the search, as does a code that does not decode.
            // Everything from `plain` on is then written as ordinary text after the loop.
            if (!nameChars || !codeChars)
                break;
            char16_t *code = DupRange(semi + 1, codeChars);
            // A result outside the known types means that the code is no template. The copy is not
            // yet in `links` at that point, so it has to be freed on the spot.
            const u32 type = AccountCliTemplateDecode(code);
            if (type >= ACCOUNT_TEMPLATE_TYPES) {
                MemFree(code);
                break;
            }
            char16_t *name = DupRange(open + 1, nameChars);
            // The name is filtered on its own because the link keeps it and hands it to the
            // template window, apart from the line's text that is filtered at the end.
            ChatFilterApply(name, filterLevel);
            CArray<char16_t> disclaimerText;
            disclaimer(param, type, &disclaimerText);
            // The callback must leave a terminated text, and an empty one counts: a single
            // terminator passes, an array with no elements does not. The text is appended below as
            // a string and needs its end.
            if (!disclaimerText.Count() || disclaimerText[disclaimerText.Count() - 1])
                AssertFail("decodedDisclaimerText.Top() && !*decodedDisclaimerText.Top()", __FILE__, __LINE__);

            // One link is written as three anchors with the same id, so a click on the disclaimer,
            // the name or the closing bracket opens the same template. With id 2 the example gives
            // "<quote=4>see ", then "<a=2 color=@Quest>[" with the disclaimer, then the name in
            // the channel's text colour, then "]".
            AppendCounted(out, plain, (u32)(open - plain));
            AppendString(out, u"<a=");
            AppendNumber(out, linkId);
            AppendString(out, u" color=@Quest>[");
            AppendString(out, disclaimerText.m_data);
            AppendString(out, u"</a><a=");
            AppendNumber(out, linkId);
            AppendString(out, u" color=");
            AppendNumber(out, nameColor);
            ArrayAdd(*out, u'>');
            // The length is taken after the filter has run over the name, so the count fits the
            // characters that are really written.
            AppendCounted(out, name, StrLen(name));
            AppendString(out, u"</a><a=");
            AppendNumber(out, linkId);
            AppendString(out, u" color=@Quest>]</a>");
            // From here on `links` owns code and name.
            ArrayAdd(*links, GmChatTemplateLink{linkId, code, name, type});
            ++linkId;
            // The search goes on behind the "]", so several templates in one message become links
            // 2, 3 and so on.
            plain = close + 1;
        }
    }
    AppendCounted(out, plain, StrLen(plain));
    // The filter works in place on a terminated string, hence a terminator before it. Afterwards
    // the array is cut to the length the filter left and terminated again, so that Count() matches
    // the text.
    Terminate(out);
    ChatFilterApply(out->m_data, filterLevel);
    ArrayTruncate(*out, StrLen(out->m_data));
    Terminate(out);
}

// --- Line -----------------------------------------------------------------------------------

namespace gm_chat_log {

// One line of the log. SetContent hands a coded text to the text control; once that has decoded
// it, the control notifies the line, and Rewrite changes the decoded text in place before it is
// laid out. Clicks on links come back through OnLink. The log reuses these frames for newer
// messages, so whatever depends on the message must be set anew in SetContent or Rewrite.
class GmChatLogLine : public CtlInstance {
public:
    void OnCreate(void *) {
        FrameSetMouseFlags(m_frameId, 0, MOUSE_ALL);
        const FrameId text = FrameCreate(m_frameId, LINE_TEXT_STYLES, LINE_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        if (!text)
            return;
        FrameSetMouseFlags(text, 0, MOUSE_ALL);
        // With the filter set, the control reports its decoded text, and the line answers in
        // Rewrite.
        CtlTextMlSetFilter(text, LINE_TEXT_FILTER);
        FrameSendMessage(text, CTLTEXT_ML_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)LINE_TEXT_FONT_FLAGS, nullptr);
        FrameSendMessage(text, CTLTEXT_ML_MSG_SET_LINK_FONT_FLAGS, (void *)(unsigned_ptr)LINE_LINK_FONT_FLAGS,
                         nullptr);
        CtlTextMlSetLinkHoverColor(text, LINE_LINK_HOVER_COLOR);
        // The space under a line depends on the language, so the line must hear of a change and be
        // measured again.
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    }
    void OnDestroy() { GmChatLogFreeTemplateLinks(&m_templateLinks); }

    void BuildLayout(Ui::CLayout *layout) override {
        CLayoutBeginColumn(layout, 3, 3, false);
        CLayoutAddFrame(layout, LINE_CHILD_TEXT, 3, 3, true);
        CLayoutEnd(layout);
    }

    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAME_MSG_QUERY_MARGINS: {
            float *insets = (float *)out;
            // The margin is added to the value already there, so what other code put in is kept.
            insets[1] += GmChatGetLineBottomMargin(TextGetLanguage());
            break;
        }
        case FRAME_MSG_MEASURE: {
            // The message is const, but `size` points at the caller's result, and the answer is
            // written through it.
            const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
            const MathVec2 size = CLayoutMeasure(&m_layout, {m.availWidth, m.availHeight});
            m.size[0] = size.x;
            m.size[1] = size.y;
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
            MathRect rect = {0, 0, l.clientWidth, l.clientHeight};
            CLayoutArrange(&m_layout, &rect);
            break;
        }
        case FRAME_MSG_LANGUAGE_CHANGED:
            FrameInvalidateLayout(m_frameId);
            FrameInvalidateSize(m_frameId);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
            if (notify.childCode != LINE_CHILD_TEXT)
                break;
            // The two notifications use their parameters differently: the filter one carries the
            // decoded array in param2, to be changed in place; the link one carries the link id in
            // param1 and in param2 whether it was a double click.
            if (notify.notifyId == CTLTEXT_ML_NOTIFY_FILTER)
                Rewrite((CArray<char16_t> *)notify.param2);
            else if (notify.notifyId == CTLTEXT_ML_NOTIFY_LINK)
                OnLink(notify.childId, (u32)notify.param1, notify.param2 != 0);
            break;
        }
        default:
            break;
        }
    }

    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        // The log sends this when something Rewrite reads has changed: the disclaimer texts or the
        // chat filter.
        case GM_CHAT_LOG_LINE_MSG_REFRESH:
            if (const FrameId text = Text())
                CtlTextMlRefresh(text);
            break;
        case GM_CHAT_LOG_LINE_MSG_GET_OLD:
            *(u32 *)out = m_old;
            break;
        case GM_CHAT_LOG_LINE_MSG_SET_OLD:
            m_old = FrameMsgValue(msg) ? 1 : 0;
            break;
        case GM_CHAT_LOG_LINE_MSG_SET:
            SetContent(*(const GmChatLogLineContent *)msg);
            break;
        case GM_CHAT_LOG_LINE_MSG_HAS_TEXT:
            *(u32 *)out = m_empty ? 0 : 1;
            break;
        default:
            break;
        }
    }

private:
    FrameId Text() const { return FrameGetChild(m_frameId, LINE_CHILD_TEXT); }

    void SetContent(const GmChatLogLineContent &content) {
        ASSERT(content.codedText);
        // Flag and channel are set before the text goes to the control, because Rewrite reads
        // m_channel and may set m_empty for the new text. Clearing the flag afterwards could lose
        // that result.
        m_empty = 0;
        m_channel = content.channel;
        const FrameId text = Text();
        if (!text)
            return;
        const char16_t *coded;
        if (PrefGetFlag(GM_CHAT_LOG_PREF_TIME_STAMPS)) {
            char16_t color[16];
            // Markup takes the colour as a decimal number; 0xC8FFFFFF is written as 3372220415,
            // which fits the 16 characters.
            StrPrintf(color, arrsize(color), u"%u", TIME_STAMP_COLOR);
            coded = TextEncodeIdParams(GM_CHAT_LOG_TEXT_TIME_STAMP, TEXT_PARAM_STR1, color, TEXT_PARAM_CODED1 + 1,
                                       ConstTimeFormatTimeOfDay(content.time, OsGetTimeFormatFlags()), 0u);
            coded = TextConcatIdParams(coded, GM_CHAT_LOG_TEXT_PIECE, TEXT_PARAM_STR1, u" ", 0u);
        } else {
            // An empty coded text serves as the start, so the pieces below can be appended the
            // same way with or without a time stamp.
            coded = TextEncodeId(GM_CHAT_LOG_TEXT_EMPTY);
        }
        if (content.channel == CHAT_CHANNEL_NOTICE)
            coded = TextConcatId(coded, GM_CHAT_LOG_TEXT_NOTICE);
        coded = TextConcatCoded(coded, content.codedText);
        const u32 textColor = GmChatGetChannelTextColor(content.channel);
        const u32 linkColor = GmChatGetChannelNameColor(content.channel);
        // The colours are sent for every message, since a reused line may have shown another
        // channel before.
        FrameSendMessage(text, CTLTEXT_ML_MSG_SET_COLOR, (void *)&textColor, nullptr);
        FrameSendMessage(text, CTLTEXT_ML_MSG_SET_LINK_COLOR, (void *)&linkColor, nullptr);
        CtlTextMlSetCodedText(text, coded);
    }

    // The line does not hold the disclaimers itself; it asks the log through a notification, and
    // OnLineNotify fills the array. That has to happen during the call, because the array is a
    // local of GmChatLogLineMakeTemplateLinks, which reads it right after.
    static void Disclaimer(void *param, u32 type, CArray<char16_t> *text) {
        const GmChatLogLine *line = (const GmChatLogLine *)param;
        FrameNotifyParent(line->m_frameId, GM_CHAT_LOG_LINE_NOTIFY_DISCLAIMER, type, (unsigned_ptr)text);
    }

    // The decoded text, before the text control lays it out.
    void Rewrite(CArray<char16_t> *decoded) {
        ASSERT(decoded);
        const char16_t *text = decoded->Count() ? decoded->m_data : u"";
        // Each step writes to an array of its own, because `text` points into `decoded` and is
        // still being read; `decoded` is overwritten only when both steps are done. The order
        // matters too: the split decides which part the link step searches.
        CArray<char16_t> split;
        GmChatLogLineSplitQuote(text, m_channel, &split);
        CArray<char16_t> linked;
        GmChatLogLineMakeTemplateLinks(split.m_data, m_channel, PrefGetChatFilterLevel(), Disclaimer, this, &linked,
                                       &m_templateLinks);
        ArrayAssign(*decoded, linked.m_data, linked.Count());
        // Decoding can leave nothing to show. The line then tells the log its control code, and
        // the log hides it, so no blank row stays in the list.
        m_empty = linked.m_data[0] ? 0 : 1;
        if (m_empty) {
            i32 code = FrameGetControlCode(m_frameId);
            FrameNotifyParent(m_frameId, GM_CHAT_LOG_LINE_NOTIFY_EMPTY, (unsigned_ptr)(u32)code, 0);
        }
    }

    // Link 1 is the sender: a single click reports the name for a whisper, a double click selects
    // that player's character as the target. Other ids are looked up among the templates of the
    // latest Rewrite.
    void OnLink(FrameId text, u32 linkId, bool doubleClick) {
        if (linkId == SENDER_LINK_ID) {
            char16_t linkText[WHISPER_NAME_CHARS];
            CtlTextMlGetLinkText(text, SENDER_LINK_ID, linkText, arrsize(linkText));
            if (!doubleClick) {
                // The name lies in a local buffer, so whoever receives the notification must copy
                // it before returning.
                FrameNotifyParent(m_frameId, GM_CHAT_LOG_LINE_NOTIFY_NAME, (unsigned_ptr)linkText, 0);
                return;
            }
            char16_t name[CHAT_SENDER_NAME_CHARS + 1];
            ChatCopyName(name, linkText, arrsize(name));
            const u32 player = CharCliPlayerFindByName(name);
            if (!player)
                return;
            // A name can belong to a player without an agent, or to an agent that does not pass
            // the view's check; the double click then changes neither focus nor target.
            const u32 agent = CharCliPlayerGetAgent(player);
            if (!agent || !AvValidate(agent))
                return;
            FrameSetFocus(0);
            AvSelectSetManualTarget(agent);
            return;
        }
        for (u32 i = 0; i < m_templateLinks.Count(); ++i) {
            const GmChatTemplateLink &link = m_templateLinks[i];
            if (link.linkId != linkId)
                continue;
            // Code and name are only lent for the broadcast; the line keeps owning them and frees
            // them on its next rewriting. Ids differ within a line, so at most one entry matches.
            GmChatOpenTemplateCode open = {0, link.templateType, link.code, link.name};
            FrameBroadcast(UI_MSG_OPEN_TEMPLATES_CODE, &open, nullptr);
        }
    }

    u32 m_channel = CHANNEL_ALL;
    // 1 once the fade delay has run out, or from the start for a line restored from the client's
    // log. Old lines are left out when the log is not interactive.
    u32 m_old = 0;
    u32 m_empty = 0;
    CArray<GmChatTemplateLink> m_templateLinks;
};

// --- Log ------------------------------------------------------------------------------------

struct GmChatLog {
    FrameId m_frameId;
    // The number of line frames made so far, which is also the control code of the next one. It
    // stops at CHAT_LOG_SIZE; from then on the oldest line is reused.
    u32 m_itemCount;
    u32 m_interactive;
    // Indexed by template type. An entry has no elements until its first FRAME_MSG_TEXT_READY, and
    // after that it includes the terminator.
    CArray<char16_t> m_decodedTemplateDisclaimers[ACCOUNT_TEMPLATE_TYPES];
};

// Null before Create has stored the log and after Destroy has cleared it, so the message handlers
// test the result.
GmChatLog *LogOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmChatLog *)*hdr.param : nullptr;
}

FrameId View(const GmChatLog &log) {
    return FrameGetChild(log.m_frameId, CHILD_VIEW);
}
FrameId List(const GmChatLog &log) {
    const FrameId view = View(log);
    return view ? CtlViewGetPage(view) : 0;
}

u32 LineIsOld(FrameId line) {
    // The 0 set here is the answer when the frame does not fill in a value.
    u32 old = 0;
    FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_GET_OLD, nullptr, &old);
    return old;
}
u32 LineHasText(FrameId line) {
    u32 has = 0;
    FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_HAS_TEXT, nullptr, &has);
    return has;
}
u32 LineChannel(FrameId line) {
    // AddLine stores the channel as the line frame's user data, so the log can filter lines
    // without asking them.
    return (u32)FrameGetUserData(line);
}
bool ChannelFiltered(u32 channel) {
    // The range is tested first, so ChatIsChannelHidden is asked about known channels only.
    return channel < COMM_TYPES && ChatIsChannelHidden(channel);
}

// Every line frame of the list, oldest first.
template <class F>
void ForEachLine(const GmChatLog &log, F &&visit) {
    const FrameId list = List(log);
    if (!list)
        return;
    // The next sibling is looked up after the visit, so `visit` may change or hide a line but must
    // not remove or move it.
    for (FrameId line = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); line;
         line = FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, line))
        visit(list, line);
}

bool ViewAtEnd(const CtlViewScrollData &scroll) {
    // The last position is max - page + 1: with a max of 99 and a page of 20, the view is at its
    // end from 80 on.
    return scroll.position >= scroll.max - scroll.page + 1;
}

// Puts a message on the newest line. Until CHAT_LOG_SIZE lines exist a frame is added with the
// next code; after that the oldest frame is moved to the end with its code unchanged. Codes
// therefore run through the list in a ring, which ResetFromClientLog depends on.
void AddLine(GmChatLog *log, u32 channel, const char16_t *codedText, u64 time, u32 old) {
    const FrameId view = View(*log);
    const FrameId list = List(*log);
    if (!view || !list)
        return;
    FrameId line = 0;
    i32 code = 0;
    if (log->m_itemCount < CHAT_LOG_SIZE) {
        code = (i32)log->m_itemCount;
        line = CtlFrameListAddItem(list, 0, code, GmChatLogLineProc, nullptr);
        if (!line)
            return;
        FrameSetMouseFlags(line, 0, MOUSE_ALL);
        ++log->m_itemCount;
    } else {
        if (log->m_itemCount > CHAT_LOG_SIZE)
            AssertFail("m_itemCount <= CHAT_LOG_SIZE", __FILE__, __LINE__);
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &line, &code);
        if (!line)
            AssertFail("itemFrameId", __FILE__, __LINE__);
        // For a player who has scrolled up, taking a line away at the top would make the text
        // jump, so the position goes back by that line's height: from 300 to 284 for a height of
        // 16. A hidden line takes no room, and a view at its end is left to OnViewNotify. The
        // height must be read before the line is moved and gets its new text.
        if (log->m_interactive && FrameIsShown(line)) {
            CtlViewScrollData scroll;
            CtlViewGetScrollData3(view, &scroll);
            if (!ViewAtEnd(scroll)) {
                MathVec2 size;
                FrameGetRects(line, nullptr, &size, nullptr, nullptr);
                CtlViewSetScroll3(view, scroll.position - (i32)std::lround(size.y));
            }
        }
        CtlFrameListMoveItem(list, code, CTL_FRAMELIST_REL_LAST, 0);
    }
    // This comes before the text is set: a text that turns out empty makes the line ask to be
    // hidden, and showing it afterwards would bring back a blank row. A reused line may also still
    // be hidden because of its former channel.
    CtlFrameListShowItem(list, code, !ChannelFiltered(channel));
    FrameSetUserData(line, channel);
    const GmChatLogLineContent content = {codedText, channel, time};
    FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_SET, (void *)&content, nullptr);
    FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_SET_OLD, (void *)(unsigned_ptr)old, nullptr);
    // Restored messages start at opacity 0, so they do not flash up when the window is made again;
    // SetMode makes them visible when the log becomes interactive.
    FrameSetOpacity(line, old ? 0.0f : 1.0f);
    // Outside the interactive mode the player cannot scroll, so the log itself moves to its end
    // with each message.
    if (!log->m_interactive) {
        CtlViewScrollData scroll;
        CtlViewGetScrollData3(view, &scroll);
        CtlViewSetScroll3(view, scroll.max);
    }
    // The line's code is also its timer's id. A reused line may still have the timer of its former
    // message running, which would fade the new one too early.
    FrameKillTimer(log->m_frameId, (u32)code);
    FrameSetTimer(log->m_frameId, (u32)code, GM_CHAT_LOG_FADE_DELAY_SECONDS);
}

// A line from the server, checked where it enters: a channel the log does
// not know or a text that is no coded text is logged and changes nothing.
bool CheckLine(const char *from, u32 channel, const char16_t *codedText) {
    if (channel >= COMM_TYPES) {
        LogMsg(2, "%s: chat channel %u out of range, the line is not shown", from, channel);
        return false;
    }
    if (!codedText || !TextValidateCoded(codedText)) {
        LogMsg(2, "%s (channel %u): the message is no coded text, the line is not shown", from, channel);
        return false;
    }
    return true;
}

void AddNewLine(GmChatLog *log, u32 channel, const char16_t *codedText) {
    // A channel that fails this test gets no line at all, whereas one that ChannelFiltered reports
    // keeps a hidden line that Refilter can show again.
    if (!ChatIsChannelShown(channel))
        return;
    AddLine(log, channel, codedText, TimeGetRealTime(), 0);
}

// The speaker is a coded text here and is nested into the line as its first coded parameter, the
// message as the second. Both are checked before they are combined; `from` is used for the log
// messages alone.
void AddSpeakerLine(GmChatLog *log, const char *from, u32 textId, u32 channel, const char16_t *speaker,
                    const char16_t *message) {
    if (!CheckLine(from, channel, message))
        return;
    if (!speaker || !TextValidateCoded(speaker)) {
        LogMsg(2, "%s (channel %u): the speaker is no coded text, the line is not shown", from, channel);
        return;
    }
    AddNewLine(log, channel,
               TextEncodeIdParams(textId, TEXT_PARAM_CODED1, speaker, TEXT_PARAM_CODED1 + 1, message, 0u));
}

void OnNamedChat(GmChatLog *log, const CharUiNamedChat &line) {
    if (!CheckLine("UI_MSG_NAMED_CHAT", line.channel, line.text))
        return;
    // The name is plain text and may be null, which counts as empty. With a short text, name and
    // tag are first joined into a coded sender that goes in as a coded parameter; without one the
    // name goes in directly as a string.
    const char16_t *name = line.name ? line.name : u"";
    const char16_t *sender;
    if (line.shortText && line.shortText[0])
        sender = TextEncodeIdParams(GM_CHAT_LOG_TEXT_NAME_WITH_TAG, TEXT_PARAM_STR1, name, TEXT_PARAM_STR1 + 1,
                                    line.shortText, 0u);
    else
        sender = nullptr;
    const char16_t *coded =
        sender ? TextEncodeIdParams(GM_CHAT_LOG_TEXT_SPEAKER_LINE, TEXT_PARAM_CODED1, sender, TEXT_PARAM_CODED1 + 1,
                                    line.text, 0u)
               : TextEncodeIdParams(GM_CHAT_LOG_TEXT_SPEAKER_LINE, TEXT_PARAM_STR1, name, TEXT_PARAM_CODED1 + 1,
                                    line.text, 0u);
    AddNewLine(log, line.channel, coded);
}

void OnPlayerChat(GmChatLog *log, const CharUiPlayerChat &line) {
    if (!CheckLine("UI_MSG_PLAYER_CHAT", line.channel, line.text))
        return;
    // Channel 11 has its own wording while the player observes; for a player who does not, it
    // falls through to the common speaker line, since it is not the alliance channel either.
    u32 textId = GM_CHAT_LOG_TEXT_SPEAKER_LINE;
    if (line.channel == CHANNEL_OBSERVED && MissionCliIsObserver())
        textId = GM_CHAT_LOG_TEXT_SPEAKER_OBSERVED;
    else if (line.channel == CHANNEL_ALLIANCE)
        textId = GM_CHAT_LOG_TEXT_ALLIANCE_LINE;
    AddSpeakerLine(log, "UI_MSG_PLAYER_CHAT", textId, line.channel, CharCliPlayerGetName(line.playerId), line.text);
}

void SendEveryLine(const GmChatLog &log, u32 msgId) {
    ForEachLine(log, [msgId](FrameId, FrameId line) { FrameSendMessage(line, msgId, nullptr, nullptr); });
}

void Refilter(const GmChatLog &log) {
    ForEachLine(log, [](FrameId list, FrameId line) {
        // Faded lines are made opaque as well, so after a change of the channel filters each line
        // that has text and an unfiltered channel is in view again.
        FrameSetOpacity(line, 1);
        CtlFrameListShowItem(list, FrameGetControlCode(line),
                             LineHasText(line) && !ChannelFiltered(LineChannel(line)));
    });
}

// Puts the chat client's log back on the lines: entry n of the client's
// log (oldest first) belongs on the line n places after the oldest line.
void ResetFromClientLog(const GmChatLog &log) {
    const FrameId list = List(log);
    if (!list)
        return;
    i32 first = 0;
    FrameId firstLine = 0;
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &firstLine, &first);
    if (!firstLine)
        return;
    u32 index = 0;
    // `index` belongs to ChatLogGetEntry and is moved on by it; `position` counts the entries and
    // picks the line.
    for (u32 position = 0;; ++position) {
        u32 channel;
        u64 time;
        const char16_t *text = ChatLogGetEntry(&index, &channel, &time);
        if (!text)
            break;
        const i32 code = (i32)(((u32)first + position) % CHAT_LOG_SIZE);
        const FrameId line = CtlFrameListGetItemFrameId(list, code);
        if (!line)
            continue;
        // Only the text, its channel colours and its time are set again. Age, opacity and timers
        // stay as they are, so a faded line does not come back.
        const GmChatLogLineContent content = {text, channel, time};
        FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_SET, (void *)&content, nullptr);
    }
}

void SetMode(GmChatLog *log, u32 interactive) {
    // The mode is stored even when there is no view, because AddLine and the timer read it.
    log->m_interactive = interactive ? 1 : 0;
    const FrameId view = View(*log);
    if (!view)
        return;
    const FrameId page = CtlViewGetPage(view);
    if (interactive) {
        FrameSetMouseFlags(view, VIEW_MOUSE_INTERACTIVE, VIEW_MOUSE_INTERACTIVE_CLEAR);
        if (page)
            FrameSetMouseFlags(page, VIEW_MOUSE_INTERACTIVE, VIEW_MOUSE_INTERACTIVE_CLEAR);
    } else {
        // With all mouse flags cleared on page and view, the closed log does not take the mouse
        // while the game is played.
        if (page)
            FrameSetMouseFlags(page, 0, MOUSE_ALL);
        FrameSetMouseFlags(view, 0, MOUSE_ALL);
    }
    CtlViewShowScrollBars(view, log->m_interactive);
    FrameInvalidateLayout(view);
    // Going interactive brings back every line with text and an unfiltered channel, at full
    // opacity. Leaving it hides the old ones, so that just the messages whose delay is still
    // running remain and fade in their turn.
    ForEachLine(*log, [interactive](FrameId list, FrameId line) {
        bool visible;
        if (interactive) {
            FrameSetOpacity(line, 1);
            visible = true;
        } else {
            visible = !LineIsOld(line);
        }
        CtlFrameListShowItem(list, FrameGetControlCode(line),
                             visible && LineHasText(line) && !ChannelFiltered(LineChannel(line)));
    });
}

void DecodeDisclaimers(const GmChatLog &log) {
    // The template type is passed as the tag and comes back with FRAME_MSG_TEXT_READY, where it
    // picks the array the text is stored in.
    FrameDecodeText(log.m_frameId, TextEncodeId(GM_CHAT_LOG_TEXT_EQUIP_DISCLAIMER), ACCOUNT_TEMPLATE_TYPE_EQUIP);
    FrameDecodeText(log.m_frameId, TextEncodeId(GM_CHAT_LOG_TEXT_SKILL_DISCLAIMER), ACCOUNT_TEMPLATE_TYPE_SKILL);
}

void OnLineNotify(GmChatLog *log, const CtlFrameListItemNotify &item) {
    switch (item.notifyId) {
    case GM_CHAT_LOG_LINE_NOTIFY_DISCLAIMER: {
        const u32 type = (u32)item.param1;
        CArray<char16_t> *text = (CArray<char16_t> *)item.param2;
        if (type >= ACCOUNT_TEMPLATE_TYPES)
            AssertFail("templateType < ACCOUNT_TEMPLATE_TYPES", __FILE__, __LINE__);
        if (!text)
            AssertFail("decodedDisclaimerText", __FILE__, __LINE__);
        const CArray<char16_t> &decoded = log->m_decodedTemplateDisclaimers[type];
        // Before the text has been decoded the line gets a lone terminator, which satisfies the
        // check in GmChatLogLineMakeTemplateLinks. When the text arrives, all lines are refreshed
        // and pick it up.
        if (decoded.Count())
            ArrayAssign(*text, decoded.m_data, decoded.Count());
        else
            ArrayAssign(*text, u"", 1);
        break;
    }
    case GM_CHAT_LOG_LINE_NOTIFY_NAME:
        // The name is passed on as the pointer the line gave, valid only while this notification
        // runs.
        FrameNotifyParent(log->m_frameId, GM_CHAT_LOG_NOTIFY_WHISPER, item.param1, 0);
        break;
    case GM_CHAT_LOG_LINE_NOTIFY_EMPTY:
        if (const FrameId list = List(*log))
            CtlFrameListShowItem(list, (i32)item.param1, 0);
        break;
    default:
        break;
    }
}

void OnViewNotify(GmChatLog *log, const FrameMsgNotify &notify) {
    // The list wraps what a line reports in this notification, so the line's own id and parameters
    // are inside the item.
    if (notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        if (notify.param1)
            OnLineNotify(log, *(const CtlFrameListItemNotify *)notify.param1);
        return;
    }
    // The page changes its height when lines are added or wrap differently. Whether to follow is
    // judged by the scroll data from before the change, as the larger page would make a view at
    // its end look scrolled up. A page size of 0 counts as being at the end.
    if (notify.notifyId == CTL_VIEW_NOTIFY_PAGE_RESIZED && notify.param1) {
        const CtlViewPageResized &resized = *(const CtlViewPageResized *)notify.param1;
        const CtlViewScrollData &before = resized.scrollVBefore;
        if (before.page == 0 || ViewAtEnd(before))
            CtlViewSetScroll3(notify.childId, resized.scrollVAfter.max);
    }
}

void Create(const FrameMsgHdr &hdr) {
    ASSERT(hdr.param);
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // The parentheses zero the plain members, so the item count starts at 0. The pointer is stored
    // before the view is created, so that notifications sent during the creation already find the
    // log.
    GmChatLog *log = new GmChatLog();
    log->m_frameId = hdr.frameId;
    *hdr.param = (unsigned_ptr)log;
    FrameSetMouseFlags(hdr.frameId, 0, MOUSE_ALL);
    const FrameId view = FrameCreate(hdr.frameId, VIEW_STYLES, CHILD_VIEW, UiCtlViewProc, nullptr, nullptr);
    if (view) {
        const CtlViewPageSpec page = {0, GmChatLogPageProc, nullptr};
        CtlViewSetPageContent(view, page);
    }
    // The log starts closed, and before lines are added: AddLine reads the mode to decide whether
    // to scroll to the end.
    SetMode(log, 0);
    u32 index = 0;
    for (;;) {
        u32 channel;
        u64 time;
        const char16_t *text = ChatLogGetEntry(&index, &channel, &time);
        if (!text)
            break;
        // Entries from the client's log come in as old, with the time they were received, so the
        // history is there when the player opens the window but stays out of sight until then.
        if (channel < COMM_TYPES && ChatIsChannelShown(channel))
            AddLine(log, channel, text, time, 1);
    }
    // This needs the stored log, since the answers are written into it.
    DecodeDisclaimers(*log);
    FrameSubscribe(hdr.frameId, FRAME_MSG_LANGUAGE_CHANGED);
    FrameSubscribe(hdr.frameId, UI_MSG_CHAT_MESSAGE);
    FrameSubscribe(hdr.frameId, UI_MSG_AGENT_CHAT);
    FrameSubscribe(hdr.frameId, UI_MSG_NAMED_CHAT);
    FrameSubscribe(hdr.frameId, UI_MSG_PLAYER_CHAT);
    FrameSubscribe(hdr.frameId, UI_MSG_CHAT_FILTER_CHANGED);
    FrameSubscribe(hdr.frameId, UI_MSG_PREF_FLAG_CHANGED);
}

void Destroy(const FrameMsgHdr &hdr) {
    GmChatLog *log = LogOf(hdr);
    if (!log)
        return;
    // The frame's parameter is cleared together with the log, so a later message finds null
    // instead of a freed pointer.
    delete log;
    *hdr.param = 0;
}

} // namespace gm_chat_log

int GmChatLogPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_chat_log;
    switch (hdr.msgId) {
    // This answer names the frame list as the base procedure, which then gets the page's other
    // messages through FrameCallBaseProc.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlFrameListProc;
        return 0;
    case FRAME_MSG_QUERY_MARGINS:
        ((float *)out)[0] += PAGE_LEFT_MARGIN;
        // The message still goes on to the frame list, which can add its own margins to the 12 set
        // aside on the left.
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmChatLogLineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_chat_log;
    return CtlInstanceProc<GmChatLogLine>(hdr, msg, out);
}

// The log's own work is done first, and each message then goes on to the base procedure, handled
// or not.
int GmChatLogProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_chat_log;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr);
        break;
    case FRAME_MSG_DESTROY:
        Destroy(hdr);
        break;
    case GM_CHAT_LOG_MSG_INTERACTIVE:
        if (GmChatLog *log = LogOf(hdr))
            SetMode(log, FrameMsgValue(msg));
        break;
    case FRAME_MSG_TEXT_READY: {
        GmChatLog *log = LogOf(hdr);
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        if (!log)
            break;
        if (ready.tag >= ACCOUNT_TEMPLATE_TYPES)
            AssertFail("templateType < arrsize(m_decodedTemplateDisclaimers)", __FILE__, __LINE__);
        const char16_t *text = ready.text ? ready.text : u"";
        // The terminator is copied too, because the lines check for it. The refresh then rewrites
        // links that were made with an empty disclaimer or one in the former language.
        ArrayAssign(log->m_decodedTemplateDisclaimers[ready.tag], text, StrLen(text) + 1);
        SendEveryLine(*log, GM_CHAT_LOG_LINE_MSG_REFRESH);
        break;
    }
    case FRAME_MSG_TIMER: {
        GmChatLog *log = LogOf(hdr);
        const FrameMsgTimer &timer = *(const FrameMsgTimer *)msg;
        const FrameId list = log ? List(*log) : 0;
        const FrameId line = list ? CtlFrameListGetItemFrameId(list, (i32)timer.code) : 0;
        if (!line)
            break;
        // The line becomes old even while the log is interactive. It stays readable then, but is
        // hidden as soon as SetMode leaves that mode.
        FrameSendMessage(line, GM_CHAT_LOG_LINE_MSG_SET_OLD, (void *)(unsigned_ptr)1, nullptr);
        // The fade starts from the line's opacity now: a line that came in
        // old, at 0, stays out of sight.
        if (!log->m_interactive)
            FrameFade(line, 1, 0, GM_CHAT_LOG_FADE_SECONDS, 0);
        break;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        if (GmChatLog *log = LogOf(hdr))
            DecodeDisclaimers(*log);
        break;
    case FRAME_MSG_NOTIFY: {
        GmChatLog *log = LogOf(hdr);
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (log && notify.childCode == CHILD_VIEW)
            OnViewNotify(log, notify);
        break;
    }
    case UI_MSG_CHAT_MESSAGE: {
        GmChatLog *log = LogOf(hdr);
        const CharUiChatMessage *line = (const CharUiChatMessage *)msg;
        if (log && line && CheckLine("UI_MSG_CHAT_MESSAGE", line->channel, line->text))
            AddNewLine(log, line->channel, line->text);
        break;
    }
    case UI_MSG_AGENT_CHAT: {
        GmChatLog *log = LogOf(hdr);
        // The speaker is the message's short text, itself a coded text, and AddSpeakerLine drops
        // the line when it is missing or malformed.
        if (const CharUiAgentChat *line = (const CharUiAgentChat *)msg; log && line)
            AddSpeakerLine(log, "UI_MSG_AGENT_CHAT", GM_CHAT_LOG_TEXT_SPEAKER_LINE, line->channel, line->shortText,
                           line->text);
        break;
    }
    case UI_MSG_NAMED_CHAT: {
        GmChatLog *log = LogOf(hdr);
        if (log && msg)
            OnNamedChat(log, *(const CharUiNamedChat *)msg);
        break;
    }
    case UI_MSG_PLAYER_CHAT: {
        GmChatLog *log = LogOf(hdr);
        if (log && msg)
            OnPlayerChat(log, *(const CharUiPlayerChat *)msg);
        break;
    }
    case UI_MSG_CHAT_FILTER_CHANGED:
        // The filter is applied while a line's text is rewritten, so the lines have to go through
        // Rewrite again; showing and hiding them would not be enough.
        if (GmChatLog *log = LogOf(hdr))
            SendEveryLine(*log, GM_CHAT_LOG_LINE_MSG_REFRESH);
        break;
    case UI_MSG_PREF_FLAG_CHANGED: {
        GmChatLog *log = LogOf(hdr);
        const UiMsgPrefChanged *changed = (const UiMsgPrefChanged *)msg;
        if (!log || !changed)
            break;
        // The channel flags decide just which lines are shown. The time stamp is part of the text,
        // and a line keeps neither its coded text nor its time, so that change has to read the
        // messages from the client's log again.
        if (changed->pref >= PREF_FLAG_FILTER_FIRST && changed->pref <= PREF_FLAG_FILTER_LAST)
            Refilter(*log);
        else if (changed->pref == GM_CHAT_LOG_PREF_TIME_STAMPS)
            ResetFromClientLog(*log);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
