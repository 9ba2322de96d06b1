// The chat window (see gmchat.h).
#include "vx/ui/game/gmchat.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "engine/controls/ctlautocomplete.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/frame/frametick.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "net/gamelib/gmchat.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclichat.h"
#include "vx/chat/chatedit.h"
#include "vx/chat/chatlog.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcli.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldrop.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/gmchatlog.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"

namespace {

// Key commands: the call-out key, and the key that opens the entry with "/".
constexpr u32 CHAT_KEY_COMMAND_CALLOUT = 148;
constexpr u32 CHAT_KEY_COMMAND_SLASH = 192;
// Engine keys of the entry lines.
constexpr u32 CHAT_KEY_ESCAPE = 9;
constexpr u32 CHAT_KEY_ENTER = 20;
constexpr u32 CHAT_KEY_TAB = 22;
constexpr u32 CHAT_KEY_DOWN = 28;
constexpr u32 CHAT_KEY_UP = 31;
constexpr u32 CHAT_KEY_PAD_ENTER = 105;
// The designator character typed next after a Shift+digit tab switch is
// taken by the window: priority, any modifiers.
constexpr u32 CHAT_CHAR_CAPTURE_FLAGS = FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODS;

// The outpost hint stays until the first line is sent there.
constexpr u32 CHAT_PREF_FLAG_OUTPOST_HINT = 47;
constexpr u32 CHAT_MAP_OUTPOST = 0;
// A failure flag of the character check beside gmchat.h's own.
constexpr u32 CHAT_FAIL_OTHER = 0x4;

// Children's frame styles.
constexpr u32 CHAT_BUTTON_STYLES = 0x10000;
constexpr u32 CHAT_MESSAGE_STYLES = 0x2020000;
constexpr u32 CHAT_NAME_STYLES = 0x492E000;
constexpr u32 CHAT_FILTER_BOX_STYLES = CTLBTN_STYLE_CHECK;
constexpr u32 CHAT_WARNING_STYLES = 0x120;
constexpr float CHAT_WARNING_WIDTH = 400.0f;
// The framed background's style while the window is open.
constexpr u32 CHAT_BACKGROUND_CLASS = UICTLPANEL_CLASS_FRAMED | UICTLPANEL_CLASS_TINTED;

// The open/close button's art: two images of 40 x 32 in a 64 x 64 file.
constexpr u32 CHAT_BUTTON_ART_FILE = 143014;
constexpr u32 CHAT_BUTTON_ART_LAYER = 5;
constexpr u32 CHAT_BUTTON_ART_MODE = 7;
constexpr ImgDims CHAT_BUTTON_ART_DIMS = {64, 64};
constexpr ImgDims CHAT_BUTTON_IMAGE_DIMS = {40, 32};
// The tab buttons' nine-part art.
constexpr u32 CHAT_TAB_ART_FILE = 134756;
constexpr ImgDims CHAT_TAB_ART_DIMS = {32, 32};
constexpr u32 CHAT_TAB_ART_MODE = 7;
constexpr float CHAT_TAB_GAP = 2.0f;
constexpr float CHAT_TAB_ROW_HEIGHT = 20.0f;

// Own messages of the children.
constexpr u32 CHAT_BUTTON_MSG_STATE = 81;
constexpr u32 CHAT_TABS_MSG_STATE = 79;

// What one chat channel shows and how a line for it starts: the designator is the character
// GmChatBuildLine puts in front of typed text, the two colours are read through
// GmChatGetChannelTextColor and GmChatGetChannelNameColor.
struct ChatChannelRow {
    char16_t designator; // 0: none
    u32 textColor;
    u32 nameColor;
};
// Indexed by channel number, so the order of the rows is part of the data. Every channel named in
// CHAT_TAB_CHANNELS needs a designator here, because GmChatBuildLine asserts on 0: tab 2 leads to
// channel 9 and so to '@'. A new designator also has to go into ChatIsDesignatorOrCommand.
const ChatChannelRow CHAT_CHANNELS[COMM_TYPES] = {
    {u'%', 0xFFE0E0E0, 0xFFFFC060}, {0, 0xFFE0E0E0, 0xFF60A0FF}, {0, 0xFFC0D0FF, 0xFFC0D0FF},
    {u'!', 0xFFFFFFFF, 0xFFFFFF80}, {0, 0xFFB0B0B0, 0xFFCCCCCC}, {0, 0xFF50FFDF, 0xFF50FFDF},
    {0, 0xFFFFFFFF, 0xFFFFFFFF},    {0, 0xFFCCCCCC, 0xFFCCCCCC}, {0, 0xFF50FFDF, 0xFFCCCCCC},
    {u'@', 0xFFE0E0E0, 0xFF00FF60}, {0, 0xFF80FF80, 0xFF80FF80}, {u'#', 0xFFE0E0E0, 0xFF80C0FF},
    {u'$', 0xFFFFC4C0, 0xFFFFC0C4}, {0, 0xFFFF9020, 0xFFFF9020}, {u'"', 0xFFE0E0E0, 0xFF80C0FF},
};
// Used for both text and name when a channel number is COMM_TYPES or more, so callers of the
// colour functions need no range check of their own.
constexpr u32 CHAT_OTHER_CHANNEL_COLOR = 0xFFCCCCCC;

// This table, the entry colours and the tab keys below are parallel and indexed by tab code, which
// is also the page code of the tab bar. It is not the order in which the tabs stand on the bar;
// that comes from CHAT_TAB_ROWS.
const u32 CHAT_TAB_CHANNELS[CHAT_TABS] = {3, 0, 9, 11, 12, 14};
const u32 CHAT_TAB_ENTRY_COLORS[CHAT_TABS] = {0xFFFFFFFF, 0xFFFFC060, 0xFF00FF60, 0xFF80C0FF, 0xFFFFC0C4, 0xFFE0E0E0};
// Engine key of each tab, again by tab code: key 53 gives tab 1. GmChatKeyGetTab returns the first
// match, so a key listed twice would reach only the lower tab.
const u32 CHAT_TAB_KEYS[CHAT_TABS] = {49, 53, 50, 51, 52, 3};
constexpr u32 CHAT_COMMAND_COLOR = 0xFFFFFFFF;

// The tab bar's rows in order: page code, flags, text ids.
constexpr u32 CHAT_TAB_FLAG_NOT_OBSERVING = 0x1;
constexpr u32 CHAT_TAB_FLAG_GUILD = 0x2;
// One tab of the bar. The flags do not leave a tab out: GmChatBuildTabs adds the page anyway and
// then disables it, so a page code stays valid whatever the player's role is.
struct ChatTabRow {
    u32 page;
    u32 flags;
    u32 text;
    u32 observerText; // GM_CHAT_TEXT_NONE: the same
};
// The row order is the order in which the pages are added, here codes 0, 2, 3, 4, 1, 5. Codes 3
// and 5 carry no flag and stay enabled for observers and for players without a guild, which gives
// GmChatChooseTab something to fall back on.
const ChatTabRow CHAT_TAB_ROWS[CHAT_TABS] = {
    {0, CHAT_TAB_FLAG_NOT_OBSERVING, 722, GM_CHAT_TEXT_NONE}, {2, CHAT_TAB_FLAG_GUILD, 723, GM_CHAT_TEXT_NONE},
    {3, 0, 725, 724},                                    {4, CHAT_TAB_FLAG_NOT_OBSERVING, 726, GM_CHAT_TEXT_NONE},
    {1, CHAT_TAB_FLAG_GUILD, 16194, GM_CHAT_TEXT_NONE},       {5, 0, 727, GM_CHAT_TEXT_NONE},
};

// The filter boxes: channel and text ids.
struct ChatFilterRow {
    u32 channel;
    u32 text;
    u32 observerText;
};
// The index of a row doubles as the child code of its check box in GmChatFiltersProc, for
// creation, notifications and layout alike. Reordering the rows moves the boxes but keeps them
// tied to their channels.
const ChatFilterRow CHAT_FILTER_ROWS[CHAT_TABS] = {
    {3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716},
};

constexpr u32 CHAT_FILTER_COLUMNS = 3;

// The filter flags whose change rebuilds the tab bar.
const u32 CHAT_TAB_FILTER_FLAGS[] = {4, 7, 8, 9, 10};

// The words of the commands. Case matters.
enum ChatGmCommand : u32 {
    GM_COMMAND_EXAMINE,
    GM_COMMAND_TOGGLE_EXAMINE,
    GM_COMMAND_CHAT_DUMP,
};
struct ChatCommandWord {
    const char16_t *word;
    u32 command;
};
// The words are compared after GmChatSplitCommand has removed the slash, so the dot belongs to the
// word: the player types "/.examine".
const ChatCommandWord CHAT_GM_COMMANDS[] = {
    {u".examine", GM_COMMAND_EXAMINE},
    {u".toggleexamine", GM_COMMAND_TOGGLE_EXAMINE},
    {u".chatDump", GM_COMMAND_CHAT_DUMP},
};
enum ChatPlayerCommand : u32 {
    PLAYER_COMMAND_WIKI,
    PLAYER_COMMAND_REPORT,
    PLAYER_COMMAND_HELP,
};
// Several words may lead to one command. The match is on the whole word, so "/helpme" is not the
// help command and goes on as an ordinary line.
const ChatCommandWord CHAT_PLAYER_COMMANDS[] = {
    {u"wiki", PLAYER_COMMAND_WIKI}, {u"report", PLAYER_COMMAND_REPORT}, {u"help", PLAYER_COMMAND_HELP},
    {u"도움", PLAYER_COMMAND_HELP}, {u"도움줘", PLAYER_COMMAND_HELP},   {u"aide", PLAYER_COMMAND_HELP},
    {u"hilfe", PLAYER_COMMAND_HELP}, {u"aiuto", PLAYER_COMMAND_HELP},   {u"ayuda", PLAYER_COMMAND_HELP},
    {u"幫助", PLAYER_COMMAND_HELP},  {u"帮助", PLAYER_COMMAND_HELP},    {u"ヘルプ", PLAYER_COMMAND_HELP},
    {u"pomoc", PLAYER_COMMAND_HELP},
};

// Room for an entry line's text and its terminator, with a margin for a
// text set from outside.
constexpr u32 CHAT_ENTRY_BUFFER_CHARS = GM_CHAT_COMMAND_CHARS + 2;
// The line that goes out: designator, name, comma and text.
constexpr u32 CHAT_LINE_CHARS = 1 + GM_CHAT_NAME_CHARS + 1 + CHAT_ENTRY_BUFFER_CHARS;

// The window's state, allocated on FRAME_MSG_CREATE, kept through the frame's param and deleted on
// FRAME_MSG_DESTROY. Child frames are not stored here but looked up by code at each use, which is
// why the tab bar can be destroyed and built again without leaving a stale id.
struct GmChatWindow {
    FrameId m_frameId;
    // Set when the first line goes out through CommCliSendChat; until then that send also stores
    // the current tab as the preference.
    u32 m_sent;
    // Closed, open or typing. GM_CHAT_STATE_UNSET stands here during creation and for a moment in
    // GmChatBuildTabs, so that the next GmChatSetState cannot take its early return.
    u32 m_state;
    // The current tab code. It is CHAT_TABS until the first GmChatSetState, and code that indexes
    // by tab has to allow for that.
    u32 m_tab;
    // What FrameSubclass returned for GmChatPassiveProc. GmChatSetState hands it to FrameSetClass
    // to swap that one class between passive and active.
    u32 m_placeholder;
    // The flags of the last text check. While they are not zero, Enter does not send and the entry
    // is drawn in the command colour.
    u32 m_failure;
    // 1 while the guild tabs may be used. It starts as 1 and afterwards follows the two guild
    // messages in GmChatProc.
    u32 m_guild;
};

int GmChatPassiveProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatActiveProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatEditProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatPageProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmChatFiltersProc(const FrameMsgHdr &hdr, void *msg, void *out);
void GmChatSetState(GmChatWindow *chat, u32 state, u32 tab);

// True for a space and for codes 9 to 13 (tab to carriage return). The terminator does not count
// as blank, so the loops that use this test for the end of the text themselves.
bool ChatIsBlankOrControl(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

// The designators of CHAT_CHANNELS plus the slash. Text that begins with one of them already says
// where it goes, and GmChatBuildLine passes it on without adding the tab's own designator.
bool ChatIsDesignatorOrCommand(char16_t c) {
    return c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'%' || c == u'/' || c == u'@';
}

FrameId ChatChild(const GmChatWindow *chat, i32 code) {
    return FrameGetChild(chat->m_frameId, code);
}

// The text of an edit line, always terminated (empty without the line).
void ChatLineGetText(FrameId edit, char16_t *text, u32 chars) {
    // The buffer is made empty first, so a missing line yields an empty text. `chars` counts the
    // terminator and must be at least 1, as the last element is written below.
    text[0] = 0;
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT, (void *)(unsigned_ptr)chars, text);
    // Ends the text even if the control filled the whole buffer. With `chars` 2 the caller gets
    // the first character and a terminator, which ChatOnNotify uses to look for a slash.
    text[chars - 1] = 0;
}

void ChatLineSetText(FrameId edit, const char16_t *text) {
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_SET_TEXT, (void *)text, nullptr);
}

// Puts an empty selection behind the last character. There is no test for a missing line here, so
// callers check the frame first.
void ChatLineSetCaretToEnd(FrameId edit) {
    u32 length = 0;
    FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    CtlEditSelection selection = {length, length};
    FrameSendMessage(edit, CTL_EDIT_MSG_SET_SELECTION, &selection, nullptr);
}

// A line that does not exist counts as empty, because the length stays 0.
bool ChatLineIsEmpty(FrameId edit) {
    u32 length = 0;
    if (edit)
        FrameSendMessage(edit, CTL_EDIT_MSG_GET_TEXT_LENGTH, nullptr, &length);
    return length == 0;
}

bool ChatLineIsVisible(FrameId edit) {
    return edit && FrameIsShown(edit);
}

void ChatDropFocus() {
    FrameSetFocus(0);
}

// True on the outpost map while the hint's preference flag is still set. GmChatSendLine clears the
// flag, after which this stays false until something sets it again.
bool GmChatIsFirstVisitHint() {
    return MissionCliGetMap() == CHAT_MAP_OUTPOST && PrefGetFlag(CHAT_PREF_FLAG_OUTPOST_HINT);
}

FrameId ChatTabs(const GmChatWindow *chat) {
    return ChatChild(chat, GM_CHAT_CHILD_TABS);
}

// The gate for switching tabs by key or by whisper: the page must exist on the present bar and be
// enabled. The range test comes before the page calls, so CHAT_TABS, the value for no tab, is
// simply not usable.
bool ChatTabIsUsable(const GmChatWindow *chat, u32 tab) {
    const FrameId tabs = ChatTabs(chat);
    return tabs && tab < CHAT_TABS && CtlPageGetPageFrame(tabs, (i32)tab) && CtlPageIsPageEnabled(tabs, (i32)tab);
}

// Keeps the wanted tab if it can be used, else takes the usable one with the lowest code, which
// need not be the leftmost on the bar. For an observer without a guild, codes 0, 1 and 2 are
// disabled, so the result is 3.
u32 GmChatChooseTab(const GmChatWindow *chat, u32 tab) {
    if (ChatTabIsUsable(chat, tab))
        return tab;
    for (u32 other = 0; other < CHAT_TABS; ++other) {
        if (ChatTabIsUsable(chat, other))
            return other;
    }
    AssertFail("chosenTab != CHAT_TABS", __FILE__, __LINE__);
    return 0;
}

// The state in which the player can type: a closed or unset window goes to typing, while an open
// one stays open and keeps its filters.
u32 ChatOpenState(const GmChatWindow *chat) {
    return chat->m_state == GM_CHAT_STATE_CLOSED || chat->m_state == GM_CHAT_STATE_UNSET ? GM_CHAT_STATE_TYPING
                                                                                          : chat->m_state;
}

// --- Checking the entry ------------------------------------------------------------------

void GmChatValidateEntry(GmChatWindow *chat, u32 tab) {
    // Checks the text as it would go to `tab` and shows the result as marks, warning and
    // m_failure. It has to run after each change of text, name or tab, since Enter relies on
    // m_failure. Early in creation the tab is still CHAT_TABS and there is no channel to check
    // against.
    if (tab >= CHAT_TABS)
        return;
    const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    if (!entry)
        return;
    char16_t typed[CHAT_ENTRY_BUFFER_CHARS];
    ChatLineGetText(entry, typed, CHAT_ENTRY_BUFFER_CHARS);

    // The region matters on channels 3, 11 and 12 alone, and even there not for an observer or on
    // a map that ignores it. Otherwise allowAll is 1, so the same text can pass on one tab and
    // fail on another.
    const u32 channel = GmChatTabGetChannel(tab);
    const u32 allowAll =
        !GmChatChannelIsRegional(channel) || MissionCliIsObserver() ? 1 : (MissionCliMapIgnoresRegion() ? 1 : 0);
    char16_t cleaned[GM_CHAT_COMMAND_CHARS];
    u32 failure = 0;
    GmChatTextValidate(cleaned, typed, GM_CHAT_COMMAND_CHARS, (u32)GcGetRegion(), allowAll, &failure);

    // Marks: every character the check changed, and every one past its copy.
    const u32 typedLength = StrLen(typed), cleanedLength = StrLen(cleaned);
    // Element 0 is a count, followed by one mark per typed character. For typed "abcd" and a
    // cleaned copy "abX" the array starts 4, 0, 0, 1, 1: the third character was changed and the
    // fourth lies past the copy. If nothing differs the count stays 0, and that is sent too, so
    // marks of an earlier text do not remain.
    u32 marks[1 + CHAT_ENTRY_BUFFER_CHARS] = {};
    bool differs = typedLength > cleanedLength;
    for (u32 i = 0; i < typedLength; ++i) {
        marks[1 + i] = i >= cleanedLength || cleaned[i] != typed[i] ? 1 : 0;
        differs = differs || marks[1 + i];
    }
    marks[0] = differs ? typedLength : 0;
    FrameSendMessage(entry, CTL_EDIT_MSG_SET_ATTRIBUTES, marks, nullptr);

    // The warning is replaced only when the flags change, so typing on with the same fault does
    // not rebuild it for every character. With several flags set the first in this chain wins: a
    // character failure hides a territory failure. No known flag gives GM_CHAT_TEXT_NONE, which
    // removes the warning.
    if (failure != chat->m_failure) {
        const u32 warning = (failure & CHAT_FAIL_CHARACTER) ? GM_CHAT_TEXT_WARN_CHARACTER
                            : (failure & CHAT_FAIL_OTHER)   ? GM_CHAT_TEXT_WARN_OTHER
                            : (failure & CHAT_FAIL_TERRITORY) ? GM_CHAT_TEXT_WARN_TERRITORY
                                                              : GM_CHAT_TEXT_NONE;
        FrameSendMessage(entry, GM_CHAT_EDIT_MSG_WARNING, (void *)(unsigned_ptr)warning, nullptr);
    }
    chat->m_failure = failure;
}

// The entry holds at most 120 characters; on the whisper tab the name takes
// its share.
void ChatLimitEntry(GmChatWindow *chat) {
    const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    if (!entry)
        return;
    u32 limit = GM_CHAT_ENTRY_CHARS;
    if (chat->m_tab == CHAT_TAB_WHISPER) {
        char16_t name[GM_CHAT_NAME_CHARS + 1];
        ChatLineGetText(ChatChild(chat, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_CHARS + 1);
        // The 1 is the comma that GmChatBuildLine puts between name and text. With a limit of 120
        // and a name of four letters, 120 - 1 - 4 leaves 115 characters.
        limit = GM_CHAT_ENTRY_CHARS - 1 - StrLen(name);
    }
    FrameSendMessage(entry, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)limit, nullptr);
}

// A longer or shorter name changes how much text fits, so the limit is set again before the text
// is checked.
void GmChatOnNameChanged(GmChatWindow *chat) {
    ChatLimitEntry(chat);
    GmChatValidateEntry(chat, chat->m_tab);
}

// --- State and tab --------------------------------------------------------------------------

void ChatSetShown(FrameId frame, bool shown) {
    if (frame)
        FrameShow(frame, shown ? 1 : 0);
}

// The one place where state and tab change. It works out which children belong to the pair, stores
// both fields, then updates the children, form, class, hint, limit, check and preferences. An
// equal pair returns at once; code that needs everything applied again must first set m_state to
// GM_CHAT_STATE_UNSET, as GmChatBuildTabs does.
void GmChatSetState(GmChatWindow *chat, u32 state, u32 tab) {
    if (state == chat->m_state && tab == chat->m_tab)
        return;
    const u32 oldState = chat->m_state, oldTab = chat->m_tab;
    // Everything starts hidden, which is already right for the closed state. The state decides
    // about filters and tabs, the tab decides about the entry and name lines.
    bool filters = false, entry = false, name = false, tabs = false;
    switch (state) {
    case GM_CHAT_STATE_CLOSED:
        break;
    case GM_CHAT_STATE_OPEN:
        filters = true;
        tabs = true;
        break;
    case GM_CHAT_STATE_TYPING:
        tabs = true;
        break;
    default:
        ASSERT_NO_VALID_CASE(state);
    }
    const char16_t *form = u"";
    u32 hint = GM_CHAT_TEXT_NONE;
    // A closed window has no entry, so its tab is not looked at and the form name stays empty; the
    // last form then remains in place. In the other states a tab of CHAT_TABS would run into the
    // assertion.
    if (state != GM_CHAT_STATE_CLOSED) {
        switch (tab) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            entry = true;
            form = u"GmChat-MessageOnly";
            if (GmChatIsFirstVisitHint())
                hint = GM_CHAT_TEXT_HINT_OUTPOST;
            break;
        case CHAT_TAB_WHISPER:
            entry = true;
            name = true;
            form = u"GmChat-NameAndMessage";
            hint = GM_CHAT_TEXT_HINT_WHISPER;
            break;
        default:
            ASSERT_NO_VALID_CASE(tab);
        }
    }
    // Stored before any child is told. Should the tab bar answer the selection below with
    // CTL_PAGE_NOTIFY_SELECT, the nested call finds the same state and tab and ends there.
    chat->m_state = state;
    chat->m_tab = tab;

    ChatSetShown(ChatChild(chat, GM_CHAT_CHILD_FILTERS), filters);
    ChatSetShown(ChatChild(chat, GM_CHAT_CHILD_MESSAGE), entry);
    ChatSetShown(ChatChild(chat, GM_CHAT_CHILD_NAME), name);
    ChatSetShown(ChatChild(chat, GM_CHAT_CHILD_TABS), tabs);
    // The log is shown in every state, also when the window is closed; only the open state makes
    // it interactive.
    if (const FrameId log = ChatChild(chat, GM_CHAT_LOG_CODE)) {
        FrameShow(log, 1);
        FrameSendMessage(log, GM_CHAT_LOG_MSG_INTERACTIVE,
                         (void *)(unsigned_ptr)(state == GM_CHAT_STATE_OPEN ? 1 : 0), nullptr);
    }

    if (form[0])
        FrameSetForm(chat->m_frameId, form);
    // The open state puts in the class that lets the framed panel paint and take the mouse; the
    // others put in the passive one. The content is cleared afterwards because what was painted
    // belongs to the old class.
    FrameSetClass(chat->m_frameId, chat->m_placeholder,
                  state == GM_CHAT_STATE_OPEN ? GmChatActiveProc : GmChatPassiveProc, 0);
    FrameClearContent(chat->m_frameId);
    FrameInvalidateLayout(chat->m_frameId);

    if (const FrameId button = ChatChild(chat, GM_CHAT_CHILD_BUTTON))
        FrameSendMessage(button, CHAT_BUTTON_MSG_STATE, (void *)(unsigned_ptr)state, nullptr);
    if (const FrameId bar = ChatTabs(chat))
        FrameSendMessage(bar, CHAT_TABS_MSG_STATE, (void *)(unsigned_ptr)state, nullptr);
    // The hint is sent each time, with a null pointer when the tab has none, so the whisper hint
    // does not stay behind on another tab. The repaint is needed because the text colour depends
    // on the tab.
    if (const FrameId message = ChatChild(chat, GM_CHAT_CHILD_MESSAGE)) {
        FrameSendMessage(message, CTL_EDIT_MSG_SET_HINT,
                         (void *)(hint == GM_CHAT_TEXT_NONE ? nullptr : TextEncodeId(hint)), nullptr);
        FrameSendMessage(message, GM_CHAT_EDIT_MSG_REPAINT, nullptr, nullptr);
    }
    if (state != GM_CHAT_STATE_CLOSED)
        ChatLimitEntry(chat);
    // Runs even with the same text, because the new tab may lead to a channel with other rules.
    GmChatValidateEntry(chat, tab);
    if (tab != oldTab && tab < CHAT_TABS) {
        if (const FrameId bar = ChatTabs(chat))
            FrameSendMessage(bar, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)tab, nullptr);
    }
    // The unset value is kept out of the preferences. When the bar is rebuilt, the old state is
    // unset, and the same state is merely stored again.
    if (state != oldState && state != GM_CHAT_STATE_UNSET)
        PrefSetValue(PREF_VALUE_CHAT_STATE, state);
    // The first call after creation comes from CHAT_TABS and does not store the tab. A fallback
    // chosen by GmChatChooseTab therefore leaves the saved tab alone until the player switches
    // tabs or sends a line.
    if (tab != oldTab && oldTab != CHAT_TABS)
        PrefSetValue(PREF_VALUE_CHAT_TAB, tab);
}

void ChatFocusEntry(GmChatWindow *chat) {
    if (const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE))
        FrameSetFocus(entry);
}

void GmChatSelectTab(GmChatWindow *chat, u32 tab);

// Whispers to a name, or with none to the last whisper partner; false when
// the whisper tab cannot be used.
bool GmChatWhisperTo(GmChatWindow *chat, const char16_t *name) {
    // The tab is tested before anything changes, so a refused whisper leaves window and text as
    // they were. After that the message text is dropped, the name line is filled and the focus is
    // placed.
    if (!ChatTabIsUsable(chat, CHAT_TAB_WHISPER))
        return false;
    GmChatSetState(chat, ChatOpenState(chat), CHAT_TAB_WHISPER);
    ChatLineSetText(ChatChild(chat, GM_CHAT_CHILD_MESSAGE), u"");
    const FrameId nameLine = ChatChild(chat, GM_CHAT_CHILD_NAME);
    FrameId focus = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    // A given name replaces what stands in the name line. Without one, a name already there is
    // kept, then the last partner is tried, and if that is missing too the focus goes to the name
    // line, so the player can type it.
    if (name && name[0]) {
        char16_t copy[GM_CHAT_NAME_CHARS + 1];
        ChatCopyName(copy, name, GM_CHAT_NAME_CHARS + 1);
        ChatLineSetText(nameLine, copy);
    } else if (ChatLineIsEmpty(nameLine)) {
        if (const char16_t *last = ChatEditGetLastWhisperName())
            ChatLineSetText(nameLine, last);
        else
            focus = nameLine;
    }
    // Called here directly, after both lines have their final text, so that limit and check match
    // the new name before the player types.
    GmChatOnNameChanged(chat);
    if (focus)
        FrameSetFocus(focus);
    return true;
}

// Switching by key. The typed text is discarded, unlike a click on the tab bar, which ChatOnNotify
// handles and which keeps it. The whisper tab goes through GmChatWhisperTo, because a name has to
// be found there as well.
void GmChatSelectTab(GmChatWindow *chat, u32 tab) {
    if (!ChatTabIsUsable(chat, tab))
        return;
    if (tab == CHAT_TAB_WHISPER) {
        GmChatWhisperTo(chat, nullptr);
        return;
    }
    GmChatSetState(chat, ChatOpenState(chat), tab);
    ChatLineSetText(ChatChild(chat, GM_CHAT_CHILD_MESSAGE), u"");
    GmChatValidateEntry(chat, tab);
    ChatFocusEntry(chat);
}

// --- The tab bar -------------------------------------------------------------------------------

void GmChatBuildTabs(GmChatWindow *chat) {
    // Builds the bar from scratch, since labels and disabled tabs depend on observing and on the
    // guild. Selection and visibility are taken from the old bar before it is destroyed; -1 means
    // there was no old bar or it reported no selection.
    i32 selected = -1;
    bool shown = false;
    if (const FrameId old = ChatTabs(chat)) {
        FrameSendMessage(old, CTL_PAGE_MSG_GET_SELECTED, nullptr, &selected);
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    const FrameId tabs = FrameCreate(chat->m_frameId, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, nullptr, u"Tabs");
    if (!tabs)
        return;
    FrameSetLayer(tabs, -1);
    FrameSetForm(chat->m_frameId, u"GmChat");
    const bool observing = MissionCliIsObserver() != 0;
    for (const ChatTabRow &row : CHAT_TAB_ROWS) {
        // An observer gets a different label where the row has one: page 3 shows text 724 instead
        // of 725.
        const u32 text = observing && row.observerText != GM_CHAT_TEXT_NONE ? row.observerText : row.text;
        const CtlPageItem item = {(void *)TextEncodeId(text), 0, (i32)row.page, CtlDefProc, nullptr};
        CtlPageAddPage(tabs, item);
        // The page is added first and disabled afterwards, as the message names it by its page
        // code. ChatTabIsUsable then reports it as not usable.
        if (((row.flags & CHAT_TAB_FLAG_NOT_OBSERVING) && observing) || ((row.flags & CHAT_TAB_FLAG_GUILD) && !chat->m_guild))
            FrameSendMessage(tabs, CTL_PAGE_MSG_DISABLE_TAB, (void *)(unsigned_ptr)row.page, nullptr);
    }
    if (selected >= 0 && ChatTabIsUsable(chat, (u32)selected))
        FrameSendMessage(tabs, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)selected, nullptr);
    FrameShow(tabs, shown ? 1 : 0);
    // During GmChatOnCreate the state is still unset; the first state is set there once the
    // preferences are read. On a later rebuild the tab is chosen anew, because the current one may
    // just have been disabled, for example tab 1 when the guild is gone.
    if (chat->m_state != GM_CHAT_STATE_UNSET) {
        const u32 state = chat->m_state;
        const u32 tab = GmChatChooseTab(chat, chat->m_tab);
        // Set again whole: the new bar knows nothing of the state yet.
        chat->m_state = GM_CHAT_STATE_UNSET;
        GmChatSetState(chat, state, tab);
        // GmChatSetState selects a page only when the tab changes. With an unchanged tab the new
        // bar would otherwise keep its own selection, so it is told here in both cases.
        if (const FrameId bar = ChatTabs(chat))
            FrameSendMessage(bar, CTL_PAGE_MSG_SELECT, (void *)(unsigned_ptr)tab, nullptr);
    }
}

// --- Sending ---------------------------------------------------------------------------------------

void ChatBroadcast(u32 msgId, void *payload = nullptr) {
    FrameBroadcast(msgId, payload, nullptr);
}

// Compares the whole word with each entry; `command` is written only on a match, so callers test
// the result first.
bool ChatFindWord(const ChatCommandWord *words, u32 count, const char16_t *word, u32 *command) {
    for (u32 i = 0; i < count; ++i) {
        if (StrCmp(words[i].word, word) == 0) {
            *command = words[i].command;
            return true;
        }
    }
    return false;
}

// The game masters' commands; true when the line was taken. Only while the
// server says the player is a game master.
bool GmChatRunGmCommand(const char16_t *typed) {
    // False means the line was not used up: GmChatSendLine then tries the player commands and in
    // the end sends the line as chat.
    if (!MissionCliIsGameMaster())
        return false;
    char16_t word[GM_CHAT_COMMAND_CHARS + 1];
    const char16_t *rest = nullptr;
    u32 command = 0;
    if (!GmChatSplitCommand(typed, word, GM_CHAT_COMMAND_CHARS + 1, &rest) ||
        !ChatFindWord(CHAT_GM_COMMANDS, arrsize(CHAT_GM_COMMANDS), word, &command))
        return false;
    switch (command) {
    case GM_COMMAND_EXAMINE:
        // Examine needs a target the player picked and nothing behind the word. The other two
        // commands ignore what follows them.
        if (!AvSelectGetManualTarget() || rest[0])
            return false;
        ChatBroadcast(UI_MSG_EXAMINE_TARGET);
        return true;
    case GM_COMMAND_TOGGLE_EXAMINE:
        ChatBroadcast(UI_MSG_EXAMINE_TOGGLE);
        return true;
    case GM_COMMAND_CHAT_DUMP:
        ChatLogDump();
        return true;
    default:
        ASSERT_NO_VALID_CASE(command);
    }
    return false;
}

// The commands every player has; true when the line was taken.
bool GmChatRunPlayerCommand(const GmChatWindow *chat, const char16_t *typed) {
    // Works like the game masters' version, with a table open to everybody. It needs the window
    // because the report command takes its name from the whisper tab.
    char16_t word[GM_CHAT_COMMAND_CHARS + 1];
    const char16_t *rest = nullptr;
    u32 command = 0;
    if (!GmChatSplitCommand(typed, word, GM_CHAT_COMMAND_CHARS + 1, &rest) ||
        !ChatFindWord(CHAT_PLAYER_COMMANDS, arrsize(CHAT_PLAYER_COMMANDS), word, &command))
        return false;
    switch (command) {
    case PLAYER_COMMAND_WIKI: {
        // Only the wiki's own address with the search text encoded in it:
        // the player is asked before anything opens.
        char address[URL_MAX_CHARS];
        GmChatGetWikiAddress(rest, URL_MAX_CHARS, address);
        // The line counts as taken even if no address came back, so a failed search is not sent to
        // the chat.
        if (address[0])
            UiOpenUrl(address);
        return true;
    }
    case PLAYER_COMMAND_REPORT: {
        // Reporting works on the whisper tab alone, with a name filled in and nothing behind the
        // word; in the other cases the line goes on as ordinary text.
        if (rest[0] || chat->m_tab != CHAT_TAB_WHISPER)
            return false;
        char16_t name[GM_CHAT_NAME_CHARS + 1];
        ChatLineGetText(ChatChild(chat, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_CHARS + 1);
        if (!name[0])
            return false;
        // The vote points at the local name buffer, which ends with this block. A receiver that
        // needs the name longer has to copy it.
        CharUiVote vote = {0, name};
        ChatBroadcast(UI_MSG_OPEN_VOTE, &vote);
        return true;
    }
    case PLAYER_COMMAND_HELP:
        ChatBroadcast(UI_MSG_OPEN_HELP_GUIDE);
        return true;
    default:
        ASSERT_NO_VALID_CASE(command);
    }
    return false;
}

// Takes the text from the entry to the chat service: build the line, drop blank ones, remember the
// text, try the commands, send. The entry is not cleared here; ChatOnMessageKey does that
// afterwards through ChatEndEntry, and it also keeps text with a failure from getting this far.
void GmChatSendLine(GmChatWindow *chat) {
    char16_t typed[CHAT_ENTRY_BUFFER_CHARS];
    char16_t name[GM_CHAT_NAME_CHARS + 1];
    char16_t line[CHAT_LINE_CHARS];
    ASSERT(chat->m_tab < CHAT_TABS);
    ChatLineGetText(ChatChild(chat, GM_CHAT_CHILD_MESSAGE), typed, CHAT_ENTRY_BUFFER_CHARS);
    ChatLineGetText(ChatChild(chat, GM_CHAT_CHILD_NAME), name, GM_CHAT_NAME_CHARS + 1);
    GmChatBuildLine(line, CHAT_LINE_CHARS, chat->m_tab, typed, name);
    if (!typed[0])
        return;
    // The scan starts behind the first character, which is the designator or the slash. So "!   "
    // is dropped, and so is a slash on its own.
    bool blank = true;
    for (const char16_t *c = line + 1; *c && blank; ++c)
        blank = ChatIsBlankOrControl(*c);
    if (blank)
        return;

    // The history gets the text as typed, without the tab's designator. Recalled later, it goes to
    // whichever tab is then current. Commands are remembered too.
    ChatEditHistoryAdd(typed);
    // The order matters: each runner is tried only if the one before it did not take the line, and
    // what neither takes is sent to the server.
    if (!GmChatRunGmCommand(typed) && !GmChatRunPlayerCommand(chat, typed)) {
        // A target goes along only with a line that starts with a slash, and only if the player
        // picked one by hand; otherwise it is 0.
        const u32 target = typed[0] == u'/' && AvSelectGetManualTarget() ? AvSelectGetTarget() : 0;
        if (!chat->m_sent) {
            chat->m_sent = 1;
            PrefSetValue(PREF_VALUE_CHAT_TAB, chat->m_tab);
        }
        CommCliSendChat(line, target);
    }
    // The first line that gets this far, a command included, retires the outpost hint: the flag is
    // cleared and the hint is taken out of the entry at once, without waiting for the next change
    // of state.
    if (GmChatIsFirstVisitHint()) {
        PrefSetFlag(CHAT_PREF_FLAG_OUTPOST_HINT, 0);
        if (const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE))
            FrameSendMessage(entry, CTL_EDIT_MSG_SET_HINT, nullptr, nullptr);
    }
}

// --- Keys ------------------------------------------------------------------------------------------

void ChatEndEntry(GmChatWindow *chat) {
    // Leaves the entry after sending or Escape. A window that was up only for typing closes, while
    // an open one stays. The history starts from the newest line again next time.
    ChatLineSetText(ChatChild(chat, GM_CHAT_CHILD_MESSAGE), u"");
    ChatEditHistoryReset();
    ChatDropFocus();
    if (chat->m_state == GM_CHAT_STATE_TYPING)
        GmChatSetState(chat, GM_CHAT_STATE_CLOSED, chat->m_tab);
}

// Shift and a tab key in an empty line switch the tab; the designator the
// key types next is swallowed by the window.
void ChatTabKeyInEmptyLine(GmChatWindow *chat, const FrameMsgKey &key) {
    const u32 tab = GmChatKeyGetTab(key.key);
    // GmChatKeyGetTab gives CHAT_TABS for a key that belongs to no tab. Without Shift the key is
    // ordinary typing and is left to the edit line.
    if (tab == CHAT_TABS || !(key.modifiers & FRAME_MODIFIER_SHIFT))
        return;
    GmChatSelectTab(chat, tab);
    // The key event is followed by a character, which would land in the line that has just
    // received the focus. The window claims it instead, and GmChatProc gives up the claim with the
    // first character that arrives.
    FrameRegisterChars(chat->m_frameId, CHAT_CHAR_CAPTURE_FLAGS);
}

void ChatRecallHistory(GmChatWindow *chat, const char16_t *text) {
    // No text means the history has nothing further in that direction; the line then stays as it
    // is.
    if (!text)
        return;
    const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    ChatLineSetText(entry, text);
    if (entry)
        ChatLineSetCaretToEnd(entry);
    // m_failure still belongs to the previous text and would let Enter through or block it
    // wrongly.
    GmChatValidateEntry(chat, chat->m_tab);
}

void ChatOnMessageKey(GmChatWindow *chat, const FrameMsgKey &key) {
    switch (key.key) {
    case CHAT_KEY_ENTER:
    case CHAT_KEY_PAD_ENTER:
        // With a failure the text stays, so the player can correct it under the marks and the
        // warning.
        if (chat->m_failure)
            return;
        // Send before ending the entry: GmChatSendLine reads the text from the control that
        // ChatEndEntry empties.
        GmChatSendLine(chat);
        ChatEndEntry(chat);
        return;
    case CHAT_KEY_ESCAPE:
        ChatEndEntry(chat);
        return;
    case CHAT_KEY_TAB:
        if (const FrameId name = ChatChild(chat, GM_CHAT_CHILD_NAME))
            FrameSetFocus(name);
        return;
    case CHAT_KEY_UP:
        ChatRecallHistory(chat, ChatEditHistoryOlder());
        return;
    case CHAT_KEY_DOWN:
        ChatRecallHistory(chat, ChatEditHistoryNewer());
        return;
    default:
        // Shift and a tab key switch tabs only while the line is empty; otherwise the player could
        // not type those characters inside a text.
        if (ChatLineIsEmpty(ChatChild(chat, GM_CHAT_CHILD_MESSAGE)))
            ChatTabKeyInEmptyLine(chat, key);
        return;
    }
}

void ChatOnNameKey(GmChatWindow *chat, const FrameMsgKey &key) {
    const FrameId name = ChatChild(chat, GM_CHAT_CHILD_NAME);
    switch (key.key) {
    case CHAT_KEY_ENTER:
    case CHAT_KEY_PAD_ENTER:
        // With a name given, Enter moves on to the message. With an empty name it falls through to
        // Escape. Both ways out keep the message text and the history position, unlike
        // ChatEndEntry.
        if (!ChatLineIsEmpty(name)) {
            ChatFocusEntry(chat);
            return;
        }
        [[fallthrough]];
    case CHAT_KEY_ESCAPE:
        ChatDropFocus();
        if (chat->m_state == GM_CHAT_STATE_TYPING)
            GmChatSetState(chat, GM_CHAT_STATE_CLOSED, chat->m_tab);
        return;
    case CHAT_KEY_TAB:
        ChatFocusEntry(chat);
        return;
    default:
        if (ChatLineIsEmpty(name))
            ChatTabKeyInEmptyLine(chat, key);
        return;
    }
}

// --- Messages ----------------------------------------------------------------------------------

void ChatSaveFragment(FrameId line, bool message) {
    // Called while the line is being destroyed but can still be read. Text and focus go to the
    // chat edit store, from which ChatRestoreLine fetches them when a window is created again. The
    // buffer is sized for the entry and serves the name line too.
    char16_t text[CHAT_ENTRY_BUFFER_CHARS];
    ChatLineGetText(line, text, CHAT_ENTRY_BUFFER_CHARS);
    const u32 hadFocus = FrameHasFocus(line) ? 1 : 0;
    if (message)
        ChatEditSetMessageFragment(text, hadFocus);
    else
        ChatEditSetWhisperNameFragment(text, hadFocus);
}

// Sorts the children's notifications by child code, then by kind. The two edit lines report
// through GmChatEditProc, whose param1 is a pointer, to a colour to fill in or to the key event.
void ChatOnNotify(GmChatWindow *chat, const FrameMsgNotify &notify) {
    switch (notify.childCode) {
    case GM_CHAT_CHILD_BUTTON:
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        // The button opens a closed window and closes it from either other state, so a click while
        // typing closes and does not expand.
        switch (chat->m_state) {
        case GM_CHAT_STATE_CLOSED:
            GmChatSetState(chat, GM_CHAT_STATE_OPEN, chat->m_tab);
            break;
        case GM_CHAT_STATE_OPEN:
        case GM_CHAT_STATE_TYPING:
            GmChatSetState(chat, GM_CHAT_STATE_CLOSED, chat->m_tab);
            break;
        default:
            ASSERT_NO_VALID_CASE(m_state);
        }
        return;
    case GM_CHAT_CHILD_MESSAGE:
        switch (notify.notifyId) {
        case FRAME_NOTIFY_DESTROYING:
            ChatSaveFragment(notify.childId, true);
            return;
        case CTL_EDIT_NOTIFY_CHANGED:
            GmChatValidateEntry(chat, chat->m_tab);
            return;
        case GM_CHAT_NOTIFY_COLOR: {
            u32 *colour = (u32 *)notify.param1;
            char16_t first[2];
            ChatLineGetText(notify.childId, first, 2);
            // Commands and text that fails the check share one colour; anything else is drawn in
            // the colour of its tab.
            if (chat->m_failure || first[0] == u'/') {
                *colour = CHAT_COMMAND_COLOR;
                return;
            }
            if (chat->m_tab >= CHAT_TABS)
                ASSERT_NO_VALID_CASE(m_tab);
            *colour = CHAT_TAB_ENTRY_COLORS[chat->m_tab];
            return;
        }
        case GM_CHAT_NOTIFY_KEY:
            ChatOnMessageKey(chat, *(const FrameMsgKey *)notify.param1);
            return;
        }
        return;
    case GM_CHAT_CHILD_NAME:
        switch (notify.notifyId) {
        case FRAME_NOTIFY_DESTROYING:
            ChatSaveFragment(notify.childId, false);
            return;
        case CTL_EDIT_NOTIFY_CHANGED:
            GmChatOnNameChanged(chat);
            return;
        case GM_CHAT_NOTIFY_KEY:
            ChatOnNameKey(chat, *(const FrameMsgKey *)notify.param1);
            return;
        }
        return;
    case GM_CHAT_LOG_CODE:
        if (notify.notifyId == GM_CHAT_LOG_NOTIFY_WHISPER && notify.param1)
            GmChatWhisperTo(chat, (const char16_t *)notify.param1);
        return;
    case GM_CHAT_CHILD_TABS:
        if (notify.notifyId != CTL_PAGE_NOTIFY_SELECT)
            return;
        if ((u32)notify.param1 >= CHAT_TABS)
            AssertFail("pageCode < CHAT_TABS", __FILE__, __LINE__);
        // A click on a tab keeps the state and the typed text and changes only the tab. The focus
        // then goes to the name if the whisper tab lacks one, else to the message.
        GmChatSetState(chat, chat->m_state, (u32)notify.param1);
        if (notify.param1 == CHAT_TAB_WHISPER && ChatLineIsEmpty(ChatChild(chat, GM_CHAT_CHILD_NAME)))
            FrameSetFocus(ChatChild(chat, GM_CHAT_CHILD_NAME));
        else
            ChatFocusEntry(chat);
        return;
    }
}

void ChatOnInsertText(GmChatWindow *chat, const char16_t *payload) {
    if (!payload)
        return;
    // A closed window is opened with its filters; one that is already up keeps its state.
    if (chat->m_state == GM_CHAT_STATE_CLOSED)
        GmChatSetState(chat, GM_CHAT_STATE_OPEN, chat->m_tab);
    const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    char16_t typed[CHAT_ENTRY_BUFFER_CHARS];
    ChatLineGetText(entry, typed, CHAT_ENTRY_BUFFER_CHARS);
    const u32 typedLength = StrLen(typed), payloadLength = StrLen(payload);
    // The sum has to stay below the limit because `joined` also needs room for the terminator. At
    // 120, a text of 100 takes 19 more characters; with 20 the insertion is refused whole, a
    // notice is posted and the entry is left alone.
    if (typedLength + payloadLength >= GM_CHAT_ENTRY_CHARS) {
        CommCliPostMessage(CHAT_CHANNEL_UNLOGGED, TextEncodeId(GM_CHAT_TEXT_TOO_LONG));
        return;
    }
    char16_t joined[GM_CHAT_ENTRY_CHARS];
    StrPrintf(joined, GM_CHAT_ENTRY_CHARS, u"%s%s", typed, payload);
    ChatLineSetText(entry, joined);
    ChatLimitEntry(chat);
    GmChatValidateEntry(chat, chat->m_tab);
}

void ChatOnKeyDown(GmChatWindow *chat, const FrameMsgKey &key) {
    // The key replaces whatever is in the entry with a slash and puts the caret behind it, on the
    // current tab. The caret and focus steps are skipped when the entry does not exist.
    if (key.key == CHAT_KEY_COMMAND_SLASH) {
        GmChatSetState(chat, ChatOpenState(chat), chat->m_tab);
        const FrameId entry = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
        ChatLineSetText(entry, u"/");
        if (entry) {
            ChatLineSetCaretToEnd(entry);
            FrameSetFocus(entry);
        }
        GmChatValidateEntry(chat, chat->m_tab);
        return;
    }
    const u32 tab = GmChatKeyGetTab(key.key);
    if (tab != CHAT_TABS)
        GmChatSelectTab(chat, tab);
}

// The saved half-typed texts come back; the line that had the focus gets it
// again with the caret at the end.
void ChatRestoreLine(FrameId line, bool message) {
    CArray<char16_t> text;
    u32 hadFocus = 0;
    if (message)
        ChatEditGetMessageFragment(&text, &hadFocus);
    else
        ChatEditGetWhisperNameFragment(&text, &hadFocus);
    // At least one element is required, the terminator, because restored[0] is read below even for
    // an empty text.
    if (!text.Count())
        AssertFail(message ? "fragmentMessage.Count()" : "fragmentWhisperName.Count()", __FILE__, __LINE__);
    const char16_t *restored = text.m_data;
    // An empty name line is filled with the last whisper partner. An empty message stays empty.
    if (!message && !restored[0]) {
        if (const char16_t *last = ChatEditGetLastWhisperName())
            restored = last;
    }
    if (!line || !restored[0])
        return;
    ChatLineSetText(line, restored);
    if (hadFocus) {
        ChatLineSetCaretToEnd(line);
        FrameSetFocus(line);
    }
}

void ChatGiveNameCandidates(GmChatWindow *chat, const CArray<char16_t> &names) {
    if (const FrameId name = ChatChild(chat, GM_CHAT_CHILD_NAME)) {
        CtlEditAutoCompleteCandidates candidates = {names.m_data, 0, names.Count()};
        FrameSendMessage(name, CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES, &candidates, nullptr);
    }
}

void GmChatOnCreate(GmChatWindow *chat) {
    // Builds the window in a fixed order: children, restored texts, tab bar, classes, saved state,
    // then keys and subscriptions. Until the GmChatSetState below, m_state is unset and m_tab is
    // CHAT_TABS, and functions called in between must cope with that.
    const FrameId frame = chat->m_frameId;
    FrameCreate(frame, CHAT_BUTTON_STYLES, GM_CHAT_CHILD_BUTTON, GmChatBtnProc, nullptr, u"BtnStateSwitch");
    const FrameId message =
        FrameCreate(frame, CHAT_MESSAGE_STYLES, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, nullptr, u"EditMessage");
    // GmChatEditProc lies on top of the edit control's own class, so it sees key and draw messages
    // first and passes on what it does not handle.
    if (message)
        FrameSubclass(message, GmChatEditProc, 0);
    const FrameId name =
        FrameCreate(frame, CHAT_NAME_STYLES, GM_CHAT_CHILD_NAME, UiCtlEditAutoCompleteProc, nullptr, u"EditName");
    if (name) {
        FrameSubclass(name, GmChatEditProc, 0);
        FrameSendMessage(name, CTL_EDIT_MSG_SET_MAX_CHARS, (void *)(unsigned_ptr)(GM_CHAT_NAME_CHARS + 1), nullptr);
        FrameSendMessage(name, CTL_EDIT_MSG_SET_HINT, (void *)TextEncodeId(GM_CHAT_TEXT_NAME_HINT), nullptr);
    }
    FrameCreate(frame, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, nullptr, u"Filters");
    if (const FrameId log = FrameCreate(frame, 0, GM_CHAT_LOG_CODE, GmChatLogProc, nullptr, u"Log")) {
        FrameSetLayer(log, -1);
        // Hidden until GmChatSetState shows it.
        FrameShow(log, 0);
    }
    FrameSetForm(frame, u"GmChat");

    // The saved texts live from entering the game world until log-out;
    // without the chat log there is no world and nothing to restore.
    if (ChatLogIsOpen()) {
        // Restored before the saved tab is looked at, because the whisper tab is kept only if the
        // name line is not empty.
        ChatRestoreLine(message, true);
        ChatRestoreLine(name, false);
    }

    GmChatBuildTabs(chat);
    FrameSubclass(frame, UiCtlPanelProc, CHAT_BACKGROUND_CLASS);
    // Subclassed after the panel, so it stands above it and can hide it: the passive class stops
    // painting and hit tests before the panel receives them.
    chat->m_placeholder = FrameSubclass(frame, GmChatPassiveProc, 0);

    u32 state = PrefGetValue(PREF_VALUE_CHAT_STATE);
    // Values from GM_CHAT_STATE_UNSET upwards are no state to start in; the window then begins
    // closed.
    if (state >= GM_CHAT_STATE_UNSET)
        state = GM_CHAT_STATE_CLOSED;
    u32 tab = PrefGetValue(PREF_VALUE_CHAT_TAB);
    if (tab == CHAT_TAB_WHISPER && ChatLineIsEmpty(name))
        tab = 0;
    // Needs the bar built above, as a tab counts as usable only when its page exists. It also
    // replaces a stored number that is out of range.
    tab = GmChatChooseTab(chat, tab);
    // On the first visit a closed window comes up for typing, since the hint sits in the entry and
    // would otherwise not be seen.
    if (state == GM_CHAT_STATE_CLOSED && GmChatIsFirstVisitHint())
        state = GM_CHAT_STATE_TYPING;
    GmChatSetState(chat, state, tab);
    UiReauthSetHandler(1);

    CArray<char16_t> names;
    ChatEditGetNameSet(&names);
    ChatGiveNameCandidates(chat, names);

    // Tab keys are claimed with Shift only, the slash command with any modifier. ChatOnKeyDown
    // tells them apart when they arrive.
    for (u32 key : CHAT_TAB_KEYS)
        FrameRegisterKey(frame, key, FRAME_KEY_SHIFT);
    FrameRegisterKey(frame, CHAT_KEY_COMMAND_SLASH, FRAME_KEY_ANY_MODS);
    FrameSubscribe(frame, UI_MSG_CHAT_NAMES_CHANGED);
    FrameSubscribe(frame, UI_MSG_GUILD_OWN_CHANGED);
    FrameSubscribe(frame, UI_MSG_GUILD_OWN_CLEARED);
    FrameSubscribe(frame, UI_MSG_PREF_FLAG_CHANGED);
    FrameSubscribe(frame, UI_MSG_CHAT_INSERT_TEXT);
}

// --- The window's classes ------------------------------------------------------------------------

int GmChatPassiveProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The class for closed and typing: it paints no background and reports no hit on the window
    // itself. The other messages go on to the classes below.
    switch (hdr.msgId) {
    case FRAME_MSG_PAINT:
        return 0;
    case FRAME_MSG_HIT_TEST_CLIENT:
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest &test = *(const FrameMsgHitTest *)msg;
        if (test.result)
            *test.result = 0;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Adds nothing of its own. It exists so that GmChatSetState has a class to swap in that lets the
// framed panel underneath work.
int GmChatActiveProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Children ------------------------------------------------------------------------------------

void ChatPlaceWarning(FrameId line) {
    // Places the warning next to its line, in coordinates relative to that line. It runs on each
    // layout message of the line, so the warning follows when the line is laid out again.
    const FrameId warning = FrameGetChild(line, GM_CHAT_CHILD_WARNING);
    if (!warning)
        return;
    MathVec2 size = {0, 0};
    FrameMeasure(&size, warning, MathVec2{CHAT_WARNING_WIDTH, 0});
    MathRect lineRect;
    FrameGetFrameRect(&lineRect, line);
    MathVec2 screen = {0, 0};
    FrameGetScreenSize(&screen);
    const float lineWidth = lineRect.x1 - lineRect.x0, lineHeight = lineRect.y1 - lineRect.y0;
    const float centreX = (lineRect.x0 + lineRect.x1) * 0.5f, centreY = (lineRect.y0 + lineRect.y1) * 0.5f;
    // Towards the middle of the screen: right of the line from the left
    // half, left of it from the right half; frame rectangles grow upward, so
    // below the line is a negative offset.
    const float x = centreX < screen.x * 0.5f ? lineWidth : -size.x;
    // A line whose centre is above the middle of the screen gets the warning below it, otherwise
    // above. With a screen 900 high and a line from 40 to 60, the centre is 50, so y is the line's
    // height, 20.
    const float y = centreY > screen.y * 0.5f ? -size.y : lineHeight;
    FrameSetRect(warning, {x, y}, size);
}

void ChatSetWarning(FrameId line, u32 textId) {
    // One warning per line: the old one goes before a new one is created under the same child
    // code. GM_CHAT_TEXT_NONE stops after that and so just removes it.
    const FrameId old = FrameGetChild(line, GM_CHAT_CHILD_WARNING);
    if (old)
        FrameDestroy(old);
    if (textId == GM_CHAT_TEXT_NONE)
        return;
    const FrameId warning =
        FrameCreate(line, CHAT_WARNING_STYLES, GM_CHAT_CHILD_WARNING, CtlTextProc, (void *)TextEncodeId(textId), nullptr);
    if (!warning || !FrameIsValid(warning))
        return;
    FrameSubclass(warning, UiCtlTipProc, 0);
    // The new warning has no place yet. The layout this asks for reaches GmChatEditProc, which
    // calls ChatPlaceWarning.
    FrameInvalidateLayout(line);
}

int GmChatEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Shared by the message line and the name line. It reports keys to the window, lets the window
    // choose the text colour and manages the warning; the rest is left to the edit control.
    switch (hdr.msgId) {
    case FRAME_MSG_KEY_DOWN:
        // The window sees the key before the edit control does. Its handler may lead to the line
        // being destroyed, so the frame is checked before the base class gets the message.
        FrameNotifyParent(hdr.frameId, GM_CHAT_NOTIFY_KEY, (unsigned_ptr)msg, 0);
        if (!FrameIsValid(hdr.frameId))
            return 0;
        break;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        // 0 means the parent named no colour, and the control draws by itself. That is the case
        // for the name line, as ChatOnNotify answers the colour request for the message alone.
        u32 colour = 0;
        FrameNotifyParent(hdr.frameId, GM_CHAT_NOTIFY_COLOR, (unsigned_ptr)&colour, 0);
        if (!colour)
            break;
        const FrameTextMsg &t = *(const FrameTextMsg *)msg;
        // Draws the text with the values of the message and replaces only the colour and the
        // style; returning here keeps the base class from drawing it a second time.
        FrameAddText(hdr.frameId, t.text, t.count, t.rect, t.alignFlags, FRAME_TEXT_STYLE_DEFAULT, t.fontFlags, colour,
                     t.params, t.models, FRAME_LAYER_TEXT);
        return 0;
    }
    case GM_CHAT_EDIT_MSG_REPAINT:
        FrameClearContent(hdr.frameId);
        return 0;
    case GM_CHAT_EDIT_MSG_WARNING:
        ChatSetWarning(hdr.frameId, FrameMsgValue(msg));
        return 0;
    case FRAME_MSG_LAYOUT:
        ChatPlaceWarning(hdr.frameId);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmChatBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The open/close button. Its param holds the last state the window sent, and that state picks
    // the image.
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_CREATE:
        *hdr.param = GM_CHAT_STATE_UNSET;
        return 0;
    case CHAT_BUTTON_MSG_STATE:
        // The content is cleared only when the state really changes, because the art is then
        // painted again.
        if (*hdr.param != FrameMsgValue(msg)) {
            *hdr.param = FrameMsgValue(msg);
            FrameClearContent(hdr.frameId);
        }
        return 0;
    case FRAME_MSG_PREPAINT:
    case FRAME_MSG_QUERY_MARGINS:
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        const u32 state = (u32)*hdr.param;
        // Nothing is drawn before the first state arrives, or when the paint does not include the
        // button's layer.
        if (state == GM_CHAT_STATE_UNSET || !(p.layers & (1u << CHAT_BUTTON_ART_LAYER)))
            return 0;
        // The two images lie one above the other in the file: a closed window uses the one at y 0,
        // the other states the one at y 32.
        const ImgDims imagePos = {0, state == GM_CHAT_STATE_CLOSED ? 0 : CHAT_BUTTON_IMAGE_DIMS.y};
        FrameAddArt(hdr.frameId, p.frameRect, UiArtName(CHAT_BUTTON_ART_FILE), CHAT_BUTTON_ART_DIMS, imagePos, CHAT_BUTTON_IMAGE_DIMS,
                    CHAT_BUTTON_ART_MODE, 0, CHAT_BUTTON_ART_LAYER, nullptr);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmChatTabBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_MARGINS:
        *(MathRect *)out = MathRect{0, 0, 0, 0};
        return 1;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        // The nine-part art goes on layer 0; the base class still runs afterwards and adds its own
        // part of the tab.
        if (p.layers & 1u)
            FrameAddArtFrame(hdr.frameId, p.frameRect, UiArtName(CHAT_TAB_ART_FILE), CHAT_TAB_ART_DIMS, CHAT_TAB_ART_MODE, 0, 0,
                             nullptr);
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmChatPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlPageProc;
        return 0;
    case FRAME_MSG_CREATE:
        *hdr.param = GM_CHAT_STATE_UNSET;
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
        return 0;
    case CTL_PAGE_MSG_QUERY_METRICS: {
        // The base class fills in the metrics first, so that the four values below override its
        // own and the rest keep their defaults.
        const int result = FrameCallBaseProc(hdr, msg, out);
        if (out) {
            CtlPageMetrics &metrics = *(CtlPageMetrics *)out;
            metrics.tabProc = GmChatTabBtnProc;
            metrics.tabLeftInset = 0;
            metrics.tabGap = CHAT_TAB_GAP;
            metrics.tabRowHeight = CHAT_TAB_ROW_HEIGHT;
        }
        return result;
    }
    case CHAT_TABS_MSG_STATE:
        if (*hdr.param != FrameMsgValue(msg)) {
            *hdr.param = FrameMsgValue(msg);
            FrameClearContent(hdr.frameId);
        }
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmChatFiltersProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const bool observing = MissionCliIsObserver() != 0;
        // The loop index becomes the child code, which leads from a notification back to its row.
        for (u32 box = 0; box < arrsize(CHAT_FILTER_ROWS); ++box) {
            const ChatFilterRow &row = CHAT_FILTER_ROWS[box];
            const FrameId check = FrameCreate(hdr.frameId, CHAT_FILTER_BOX_STYLES, (i32)box, UiCtlBtnProc,
                                              (void *)TextEncodeId(observing ? row.observerText : row.text), nullptr);
            // PREF_FLAGS means the channel has no filter flag. A row for such a channel would have
            // nothing to switch.
            if (ChatGetChannelPrefFlag(row.channel) == PREF_FLAGS)
                AssertFail("PREF_FLAGS != prefFilterFlag", __FILE__, __LINE__);
            if (check)
                FrameSendMessage(check, CTLBTN_MSG_SET_CHECKED,
                                 (void *)(unsigned_ptr)(ChatIsChannelHidden(row.channel) ? 0 : 1), nullptr);
        }
        FrameSubscribe(hdr.frameId, UI_MSG_PREF_FLAG_CHANGED);
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // Codes outside the table are not filter boxes and go to the base class. The negative test
        // comes first because the cast would turn -1 into a huge number.
        if (notify.childCode < 0 || (u32)notify.childCode >= arrsize(CHAT_FILTER_ROWS))
            break;
        const u32 flag = ChatGetChannelPrefFlag(CHAT_FILTER_ROWS[notify.childCode].channel);
        // The preference says hidden, the box says shown, so the values are reversed: ticking a
        // box clears the flag.
        if (notify.notifyId == CTLBTN_NOTIFY_CHECKED)
            PrefSetFlag(flag, 0);
        else if (notify.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            PrefSetFlag(flag, 1);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED: {
        const UiMsgPrefChanged &changed = *(const UiMsgPrefChanged *)msg;
        // Keeps the boxes right when a flag changes elsewhere. The loop does not stop at the first
        // match, so rows that share a flag would all be updated.
        for (u32 box = 0; box < arrsize(CHAT_FILTER_ROWS); ++box) {
            if (ChatGetChannelPrefFlag(CHAT_FILTER_ROWS[box].channel) != changed.pref)
                continue;
            if (const FrameId check = FrameGetChild(hdr.frameId, (i32)box))
                FrameSendMessage(check, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)(changed.value ? 0 : 1),
                                 nullptr);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        MathVec2 pos, size, parentSize;
        u32 anchor = 0;
        FrameGetRects(hdr.frameId, &pos, &size, &parentSize, &anchor);
        // Two rows of three, the first row on top (frame rectangles grow
        // upward).
        const float width = size.x / (float)CHAT_FILTER_COLUMNS, height = size.y / 2.0f;
        // Box 0 lands in column 0 of the upper row, at y = height; box 4 has column 4 % 3 = 1 and
        // row 4 / 3 = 1, so it lies at x = width and y = 0.
        for (u32 box = 0; box < arrsize(CHAT_FILTER_ROWS); ++box) {
            const float column = (float)(box % CHAT_FILTER_COLUMNS), row = (float)(box / CHAT_FILTER_COLUMNS);
            if (const FrameId check = FrameGetChild(hdr.frameId, (i32)box))
                FrameSetRect(check, {width * column, height * (1.0f - row)}, {width, height});
        }
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace

int GmChatProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Null before creation and after destruction. Messages that come then go straight to the base
    // class.
    GmChatWindow *chat = hdr.param ? (GmChatWindow *)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The starting values matter: unset state and CHAT_TABS make the first GmChatSetState
        // apply everything, and the guild tabs count as usable until a message says otherwise. The
        // pointer is stored before GmChatOnCreate runs, so a child that reports during creation
        // finds the window.
        chat = new GmChatWindow{hdr.frameId, 0, GM_CHAT_STATE_UNSET, CHAT_TABS, 0, 0, 1};
        *hdr.param = (unsigned_ptr)chat;
        GmChatOnCreate(chat);
        return 0;
    case FRAME_MSG_DESTROY:
        // Undoes the call made at the end of creation. After the delete the param is cleared, so a
        // late message does not reach freed memory.
        UiReauthSetHandler(0);
        delete chat;
        if (hdr.param)
            *hdr.param = 0;
        return 0;
    }
    if (!chat)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_CHAR:
        // The claim made after a tab switch lasts for one character, which is swallowed here.
        FrameUnregisterChars(hdr.frameId);
        return 0;
    case FRAME_MSG_KEY_DOWN:
        ChatOnKeyDown(chat, *(const FrameMsgKey *)msg);
        return 0;
    case FRAME_MSG_NOTIFY:
        ChatOnNotify(chat, *(const FrameMsgNotify *)msg);
        return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // The window asks for all the room it is offered.
        measure.size[0] = measure.availWidth;
        measure.size[1] = measure.availHeight;
        return 1;
    }
    case GM_CHAT_MSG_CLOSE:
        GmChatSetState(chat, GM_CHAT_STATE_CLOSED, chat->m_tab);
        return 0;
    case GM_CHAT_MSG_FOCUS: {
        const FrameId name = ChatChild(chat, GM_CHAT_CHILD_NAME);
        const FrameId message = ChatChild(chat, GM_CHAT_CHILD_MESSAGE);
        // An empty name comes first, since a whisper needs one; otherwise the focus goes to the
        // message, and if that line is hidden too nothing happens.
        if (ChatLineIsVisible(name) && ChatLineIsEmpty(name))
            FrameSetFocus(name);
        else if (ChatLineIsVisible(message))
            FrameSetFocus(message);
        return 0;
    }
    case GM_CHAT_MSG_IS_CLOSED:
        if (out)
            *(u32 *)out = chat->m_state == GM_CHAT_STATE_CLOSED ? 1 : 0;
        return 0;
    case GM_CHAT_MSG_OPEN:
        // Opening acts on a closed window only, so a request does not turn typing into open or the
        // reverse.
        if (chat->m_state == GM_CHAT_STATE_CLOSED)
            GmChatSetState(chat, GM_CHAT_STATE_OPEN, chat->m_tab);
        return 0;
    case GM_CHAT_MSG_OPEN_TYPING:
        if (chat->m_state == GM_CHAT_STATE_CLOSED)
            GmChatSetState(chat, GM_CHAT_STATE_TYPING, chat->m_tab);
        return 0;
    case GMVIEW_CHAT_MSG_WHISPER:
        GmChatWhisperTo(chat, (const char16_t *)msg);
        return 0;
    case UI_MSG_CHAT_NAMES_CHANGED:
        if (msg)
            ChatGiveNameCandidates(chat, *(const CArray<char16_t> *)msg);
        return 0;
    case UI_MSG_GUILD_OWN_CHANGED:
    case UI_MSG_GUILD_OWN_CLEARED:
        // The flag has to be set before the rebuild, which reads it to disable the guild tabs and
        // to move off one that is current.
        chat->m_guild = hdr.msgId == UI_MSG_GUILD_OWN_CHANGED ? 1 : 0;
        GmChatBuildTabs(chat);
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const UiMsgPrefChanged &changed = *(const UiMsgPrefChanged *)msg;
        for (u32 flag : CHAT_TAB_FILTER_FLAGS) {
            if (changed.pref == flag) {
                GmChatBuildTabs(chat);
                // One rebuild is enough, whichever flag in the list matched.
                break;
            }
        }
        return 0;
    }
    case UI_MSG_CHAT_INSERT_TEXT:
        ChatOnInsertText(chat, (const char16_t *)msg);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Tables and the line ----------------------------------------------------------------------------

u32 GmChatTabGetChannel(u32 tab) {
    // COMM_TYPES stands for no channel. The colour functions accept it, and GmChatBuildLine
    // asserts on it.
    return tab < CHAT_TABS ? CHAT_TAB_CHANNELS[tab] : COMM_TYPES;
}

u32 GmChatKeyGetTab(u32 key) {
    for (u32 tab = 0; tab < CHAT_TABS; ++tab) {
        if (CHAT_TAB_KEYS[tab] == key)
            return tab;
    }
    return CHAT_TABS;
}

// The channels of tabs 0, 3 and 4. On these GmChatValidateEntry applies the region's character
// rules.
bool GmChatChannelIsRegional(u32 channel) {
    return channel == 3 || channel == 11 || channel == 12;
}

u32 GmChatGetChannelTextColor(u32 channel) {
    return channel < COMM_TYPES ? CHAT_CHANNELS[channel].textColor : CHAT_OTHER_CHANNEL_COLOR;
}

u32 GmChatGetChannelNameColor(u32 channel) {
    return channel < COMM_TYPES ? CHAT_CHANNELS[channel].nameColor : CHAT_OTHER_CHANNEL_COLOR;
}

float GmChatGetLineBottomMargin(u32 language) {
    return language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
}

// Makes the line that is sent. On tab 0 "hello" becomes "!hello"; on the whisper tab with the name
// Anna it becomes "\"Anna,hello" without the backslash. Text with its own designator or a slash is
// copied as it is, so "@hi" typed on tab 0 still goes to the '@' channel.
void GmChatBuildLine(char16_t *line, u32 chars, u32 tab, const char16_t *typed, const char16_t *name) {
    ASSERT(chars);
    if (tab >= CHAT_TABS)
        AssertFail("tab < CHAT_TABS", __FILE__, __LINE__);
    if (ChatIsDesignatorOrCommand(typed[0])) {
        StrCopy(line, typed, chars);
        return;
    }
    const u32 channel = GmChatTabGetChannel(tab);
    if (channel == COMM_TYPES)
        AssertFail("COMM_TYPES != commType", __FILE__, __LINE__);
    const char16_t designator = CHAT_CHANNELS[channel].designator;
    if (!designator)
        AssertFail("commDesignator", __FILE__, __LINE__);
    if (tab == CHAT_TAB_WHISPER)
        StrPrintf(line, chars, u"%c%s,%s", designator, name ? name : u"", typed);
    else
        StrPrintf(line, chars, u"%c%s", designator, typed);
}

// "/wiki  fire magic" gives the word "wiki" and leaves `rest` at "fire magic". On failure the word
// is empty and `rest` points at the whole text, so both outputs can be read in either case. `rest`
// points into `typed` and lives no longer than it.
bool GmChatSplitCommand(const char16_t *typed, char16_t *word, u32 wordChars, const char16_t **rest) {
    ASSERT(wordChars);
    word[0] = 0;
    *rest = typed;
    if (typed[0] != u'/')
        return false;
    const char16_t *at = typed + 1;
    u32 length = 0;
    while (at[length] && at[length] != u' ')
        ++length;
    // A word that does not fit is refused, not cut, since a cut word might match a command the
    // player did not type.
    if (length > GM_CHAT_COMMAND_CHARS || length >= wordChars)
        return false;
    StrCopy(word, at, length + 1);
    at += length;
    // Skips the spaces between word and argument. With nothing behind them `rest` ends up at the
    // terminator, which is what the commands without an argument test for.
    while (*at == u' ')
        ++at;
    *rest = at;
    return true;
}

// A search of nothing but blanks, or an empty one, asks for the wiki's general address, anything
// else for a search. The size is capped at URL_MAX_CHARS even if the caller's buffer is larger.
void GmChatGetWikiAddress(const char16_t *search, u32 chars, char *address) {
    ASSERT(chars);
    bool blank = true;
    for (const char16_t *c = search; *c && blank; ++c)
        blank = ChatIsBlankOrControl(*c);
    const u32 limit = chars < URL_MAX_CHARS ? chars : URL_MAX_CHARS;
    if (blank)
        UrlGet(GM_CHAT_WIKI_URL_ID, limit, address);
    else
        UrlGetWikiSearch(search, limit, address);
}

bool GmIsCalloutKeyHeld() {
    if (MissionCliIsObserver())
        return false;
    // A command may be bound to several physical keys. The enumeration keeps its place in
    // enumIndex, which therefore starts at 0 and must not be reset inside the loop; one held key
    // is enough.
    u32 enumIndex = 0, osKey = 0;
    while (FrameEnumOsKey(CHAT_KEY_COMMAND_CALLOUT, &enumIndex, &osKey)) {
        if (FrameIsKeyDown(osKey))
            return true;
    }
    return false;
}
