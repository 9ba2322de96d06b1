// The chat filter's word lists (see chatfilter.h).
#include "vx/chat/chatfilter.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/ininstall.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "net/const/chatfilter.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gclogin.h"

namespace {

constexpr u32 CHAT_FILTER_PATH_CHARS = 260;
constexpr char16_t CHAT_FILTER_FILE[] = u"ChatFilter.ini";
constexpr char16_t CHAT_FILTER_SECTION[] = u"ChatFilter";

// The player's lists and what was last loaded into them.
CArray<char16_t> s_userCensor;
CArray<char16_t> s_userSuppress;
// Set after the first pass through the player's file. Until then neither the interval nor the time
// stamp holds a load back, and ChatFilterApply leaves the lists alone, as they still lack the
// closing 0.
u32 s_userLoaded;
u32 s_userCheckMs;
u32 s_userStampHigh;
u32 s_userStampLow;

// The servers' lists, read once per run.
CArray<char16_t> s_serverCensor;
CArray<char16_t> s_serverSuppress;
// Set after the one attempt whether or not the load worked; a failed load leaves two lists holding
// just their closing 0, which match nothing.
u32 s_serverLoaded;

// Whether a character may stand beside a whole word.
bool ChatFilterIsBoundary(char16_t c) {
    // The terminator counts as a boundary, so a word at the very end of a text matches. Any
    // character not listed is part of a word: "darn2" is no whole-word match for "darn".
    switch (c) {
    case 0:
    case u' ':
    case u'"':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'<':
    case u'>':
        return true;
    default:
        return false;
    }
}

// The closing 0 stands where the next entry's match kind would be, which is what stops
// ChatFilterMatch. It also gives an empty list a count of 1, as the assertion there needs.
void ChatFilterEndList(CArray<char16_t> &list) {
    ArrayAdd(list, (char16_t)0);
}

// Reloads the player's file when it is new or its time stamp grew, at most
// once per CHAT_FILTER_CHECK_MS.
void ChatFilterCheckUserFile() {
    const u32 now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x00000100 it is 512.
    if (s_userLoaded && now - s_userCheckMs < CHAT_FILTER_CHECK_MS)
        return;
    s_userCheckMs = now;
    char16_t folder[CHAT_FILTER_PATH_CHARS];
    char16_t path[CHAT_FILTER_PATH_CHARS];
    InInstallGetUserDataPath(folder, arrsize(folder));
    PathCombine(path, folder, CHAT_FILTER_FILE, arrsize(path));
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return;
    const u64 stamp = FileGetTime(file);
    FileClose(file);
    const u32 high = (u32)(stamp >> 32);
    const u32 low = (u32)stamp;
    // The two halves compare as one 64-bit number, high half first. An equal or older stamp keeps
    // the lists already in memory.
    if (s_userLoaded && (high < s_userStampHigh || (high == s_userStampHigh && low <= s_userStampLow)))
        return;
    s_userStampHigh = high;
    s_userStampLow = low;
    // ChatFilterLoad appends, so the old entries must go first; their closing 0 would otherwise
    // hide everything added behind it.
    ArrayClear(s_userCensor);
    ArrayClear(s_userSuppress);
    ChatFilterLoad(path, s_userCensor, s_userSuppress, false);
    ChatFilterEndList(s_userCensor);
    ChatFilterEndList(s_userSuppress);
    s_userLoaded = 1;
}

// Reads the servers' list once the message-of-the-day file has arrived.
void ChatFilterCheckServerFile() {
    if (s_serverLoaded || GcGetServerFileState() != 0)
        return;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(GC_SERVER_FILE_ID, name);
    ChatFilterLoad(name, s_serverCensor, s_serverSuppress, true);
    ChatFilterEndList(s_serverCensor);
    ChatFilterEndList(s_serverSuppress);
    s_serverLoaded = 1;
}

} // namespace

void ChatFilterApply(char16_t *text, u32 level) {
    ASSERT(text);
    FilterChatText(text, level);
    ChatFilterCheckUserFile();
    // The suppress list goes first, since a text it empties has nothing left to censor. The lists
    // work on what the compiled-in filter left of the text.
    if (s_userLoaded && !ChatFilterMatch(text, s_userSuppress, false))
        ChatFilterMatch(text, s_userCensor, true);
    if (!level)
        return;
    ChatFilterCheckServerFile();
    if (s_serverLoaded && !ChatFilterMatch(text, s_serverSuppress, false))
        ChatFilterMatch(text, s_serverCensor, true);
}

u32 ChatFilterMatch(char16_t *text, const CArray<char16_t> &matches, bool censor) {
    ASSERT(matches.Count() != 0);
    const char16_t *entry = matches.m_data;
    while (*entry) {
        const char16_t kind = entry[0];
        const char16_t *word = entry + 1;
        const u32 chars = StrLen(word);
        // Moves on before any test, so that every continue below reaches the next entry. For {'w',
        // "darn", 0} the step is 1 + 4 + 1 = 6 units.
        entry = word + chars + 1;
        // An empty word would match every text.
        if (!chars)
            continue;
        char16_t *found = StrStrI(text, word);
        if (!found)
            continue;
        // In "oh darn, no" the word stands between a space and a comma and matches; in "darning"
        // the 'i' after it rules it out. At the start of the text there is no character before the
        // word to read.
        if (kind == CHAT_FILTER_WHOLE_WORD &&
            ((found != text && !ChatFilterIsBoundary(found[-1])) || !ChatFilterIsBoundary(found[chars])))
            continue;
        if (!censor) {
            text[0] = 0;
            return 1;
        }
        // One dash for each character keeps the length, so the text can be changed in place.
        for (u32 i = 0; i < chars; ++i)
            found[i] = u'-';
    }
    return 0;
}

bool ChatFilterLoad(const char16_t *path, CArray<char16_t> &censor, CArray<char16_t> &suppress, bool logFailure) {
    HProfile profile = ProfileCreate();
    const bool added = ProfileAddFile(profile, path);
    if (added) {
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, CHAT_FILTER_SECTION);
        while (const char16_t *word = ProfileKeyEnumNext(keys)) {
            if (!word[0])
                continue;
            const char16_t *action = ProfileGetString(profile, CHAT_FILTER_SECTION, word, u"", 0);
            CArray<char16_t> *list;
            if (!action[0] || !StrCmpI(action, u"Censor"))
                list = &censor;
            else if (!StrCmpI(action, u"Suppress"))
                list = &suppress;
            else
                continue;
            const char16_t *match = ProfileGetString(profile, CHAT_FILTER_SECTION, word, u"", 1);
            // StrCmpI is 0 for equal texts, so anything but "Word", a missing second value
            // included, matches anywhere. "darn = Censor, Word" is stored as 'w', "darn", 0.
            ArrayAdd(*list, StrCmpI(match, u"Word") ? CHAT_FILTER_ANYWHERE : CHAT_FILTER_WHOLE_WORD);
            ArrayAddRange(*list, word, StrLen(word) + 1);
        }
        HandleRelease(keys);
    } else if (logFailure) {
        LogMsg(1, "Failed to load message of the day file.");
    }
    HandleRelease(profile);
    return added;
}

void ChatFilterTestReset() {
    ArrayClear(s_userCensor);
    ArrayClear(s_userSuppress);
    ArrayClear(s_serverCensor);
    ArrayClear(s_serverSuppress);
    // The flags must fall together with the lists: a list marked as loaded has to hold at least
    // its closing 0.
    s_userLoaded = s_userCheckMs = s_userStampHigh = s_userStampLow = 0;
    s_serverLoaded = 0;
}
