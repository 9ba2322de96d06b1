// The chat log, incoming whispers and chat dumps (see chatlog.h).
#include "vx/chat/chatlog.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/install/ininstall.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/sound/soundplay.h"
#include "engine/text/text.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatedit.h"
#include "vx/chat/chatfilter.h"
#include "vx/comm/commcli.h"
#include "vx/friend/friend.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/trade/tradecli.h"

namespace {

// One past the last channel id, so it cannot be mistaken for the channel of a stored line.
constexpr u32 CHAT_CHANNEL_NONE = COMM_TYPES;
constexpr i32 CHAT_EVENT_PRIORITY = 0;
// The preference that limits whispers to party, friends and trade partner.
constexpr u32 CHAT_PREF_WHISPERS_LIMITED = 85;
constexpr u32 CHAT_WHISPER_TEXT_CHARS = 256;
constexpr u32 CHAT_NOTICE_TEXT_CHARS = 512;
constexpr u32 CHAT_PATH_CHARS = 260;

// Social result codes with a meaning of their own.
constexpr u32 CHAT_CODE_WHISPER_SENT = 2;
constexpr u32 CHAT_CODE_WHISPER_OFFLINE = 118;
constexpr u32 CHAT_CODE_LOG_IN_AGAIN = 123;
constexpr u32 CHAT_CODE_ACCOUNT_NOTICE = 231;
constexpr u32 UI_MSG_ACCOUNT_NOTICE = 0x10000146;

// Texts of the social notices.
enum : u32 {
    CHAT_TEXT_LINE_END = 2,
    CHAT_TEXT_WHISPER_OFFLINE = 1917,
    CHAT_TEXT_SOCIAL_NOTICE = 1925,
    CHAT_TEXT_CONTACT = 1890,
    CHAT_TEXT_MESSAGE_FROM = 1891,
    CHAT_TEXT_MESSAGES = 1892,
    CHAT_TEXT_MESSAGES_FULL = 1926,
};
constexpr u32 CHAT_MESSAGES_FULL = 30;

// Network event kinds of the social events.
enum : u32 {
    CHAT_EVENT_WHISPER = 45,
    CHAT_EVENT_RESULT = 46,
    CHAT_EVENT_NOTICE = 47,
    CHAT_EVENT_MESSAGE_ADDED = 48,
    CHAT_EVENT_CONTACT = 49,
    CHAT_EVENT_MESSAGES = 50,
};

// The hide flag of each channel (PREF_FLAGS: none).
constexpr u32 CHANNEL_PREF_FLAGS[COMM_TYPES] = {4,          9,          PREF_FLAGS, 8,          PREF_FLAGS,
                                                PREF_FLAGS, 6,          PREF_FLAGS, PREF_FLAGS, 7,
                                                PREF_FLAGS, 9,          10,         PREF_FLAGS, PREF_FLAGS};

// Header and text share one allocation. The one unit declared for the text pays for the
// terminator, so ChatLogAdd adds room for the characters alone.
struct ChatLogEntry {
    u32 channel;
    u64 time;
    char16_t text[1]; // the coded text with its terminator
};

struct ChatSender {
    char16_t name[CHAT_SENDER_NAME_CHARS + 1];
    u32 time; // of the last whisper
};

// The lines form a ring: writePosition is the slot written next, which holds the oldest line once
// the ring is full. Slots not yet used are null. The log owns its entries, and ChatLogClear has to
// free each of them before the log itself goes.
struct ChatLog {
    u32 writePosition = 0;
    u32 ready = 0;
    ChatLogEntry *entries[CHAT_LOG_SIZE] = {};
    // Senders heard from lately, the least recent first.
    CArray<ChatSender> senders;
    // Held-back whispers: sender, 0, text, 0 for each, in arrival order.
    CArray<char16_t> held;
};

// Null outside the time between ChatLogInit and ChatLogClear; most entry points return quietly
// then, while ChatLogSetReady asserts.
ChatLog *s_log;

void FreeEntry(ChatLogEntry *entry) {
    if (entry)
        MEM_FREE(entry);
}

// Copies at most `chars` units of a field that may lack a terminator.
void CopyField(char16_t *dest, const char16_t *source, u32 chars) {
    // The destination needs room for chars + 1 units, as the terminator is written after a field
    // that is full.
    u32 n = 0;
    while (n < chars && source[n]) {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = 0;
}

void Post(u32 channel, const char16_t *coded) {
    CommCliPostMessage(channel, coded);
}

// A whisper as received: filtered, held back or shown.
void OnWhisper(const u8 *data, u32 bytes) {
    // Four bytes that are not read here, then a name field of 20 units, then the text: 4 + 40 = 44
    // bytes. Anything without at least one unit of text is dropped.
    constexpr u32 head = 4 + CHAT_SENDER_NAME_CHARS * 2;
    if (bytes < head + 2)
        return;
    char16_t received[CHAT_SENDER_NAME_CHARS + 1];
    char16_t sender[CHAT_SENDER_NAME_CHARS + 1];
    char16_t text[CHAT_WHISPER_TEXT_CHARS];
    char16_t field[CHAT_SENDER_NAME_CHARS];
    // The payload is a plain byte pointer with no promise of alignment, so fields are copied out
    // rather than read through a cast.
    memcpy(field, data + 4, sizeof(field));
    CopyField(received, field, CHAT_SENDER_NAME_CHARS);
    // An odd last byte is dropped: 61 bytes leave (61 - 44) / 2 = 8 units.
    const u32 textChars = (bytes - head) / 2;
    CArray<char16_t> raw;
    ArraySetCount(raw, textChars);
    memcpy(raw.m_data, data + head, textChars * 2);
    // At most 255 units are taken, which leaves the last of the 256 for the terminator; a longer
    // text is cut.
    CopyField(text, raw.m_data, textChars < CHAT_WHISPER_TEXT_CHARS - 1 ? textChars : CHAT_WHISPER_TEXT_CHARS - 1);
    StrCopy(sender, received, arrsize(sender));
    const u32 level = PrefGetChatFilterLevel();
    // The filtered name serves only to see whether a suppress entry hits it. If either text comes
    // back empty, or arrived empty, the whisper is dropped.
    ChatFilterApply(sender, level);
    ChatFilterApply(text, level);
    if (!sender[0] || !text[0])
        return;
    // A sender is never shown censored, so that a reply reaches the player.
    StrCopy(sender, received, arrsize(sender));
    // What is held back has been filtered already; whether the sender may whisper is decided
    // later, in ChatReceiveWhisper, when the line is due to be shown.
    if (!s_log->ready) {
        ArrayAddRange(s_log->held, sender, StrLen(sender) + 1);
        ArrayAddRange(s_log->held, text, StrLen(text) + 1);
        return;
    }
    ChatReceiveWhisper(sender, text);
}

void OnResult(const u8 *data, u32 bytes) {
    // The code, the number and two text fields of 512 units: 8 + 2 * 1024 = 2056 bytes. A shorter
    // event is ignored.
    if (bytes < 8 + 2 * CHAT_NOTICE_TEXT_CHARS * 2)
        return;
    u32 code, number;
    memcpy(&code, data, 4);
    memcpy(&number, data + 4, 4);
    char16_t field[CHAT_NOTICE_TEXT_CHARS];
    char16_t s1[CHAT_NOTICE_TEXT_CHARS];
    char16_t s2[CHAT_NOTICE_TEXT_CHARS];
    memcpy(field, data + 8, sizeof(field));
    // One unit less than the field, so that the terminator still fits in s1.
    CopyField(s1, field, CHAT_NOTICE_TEXT_CHARS - 1);
    memcpy(field, data + 8 + sizeof(field), sizeof(field));
    CopyField(s2, field, CHAT_NOTICE_TEXT_CHARS - 1);
    // This comes before all special codes, so a code without a text does nothing at all, not even
    // its special action.
    const u32 textId = CommCliGetCodeText(code);
    if (!textId)
        return;
    // This code only starts the login call; no line is posted for it.
    if (code == CHAT_CODE_LOG_IN_AGAIN) {
        GcLogin(nullptr, nullptr, nullptr, nullptr);
        return;
    }
    // The offline line comes in addition to the code's own line, which is posted at the end.
    if (code == CHAT_CODE_WHISPER_OFFLINE)
        Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(CHAT_TEXT_WHISPER_OFFLINE, TEXT_PARAM_STR1, s1, 0));
    // For both codes the first string is used as a whisper name, so a player written to becomes a
    // recent whisper partner just as one heard from does.
    if (code == CHAT_CODE_WHISPER_OFFLINE || code == CHAT_CODE_WHISPER_SENT)
        ChatEditAddWhisperName(s1);
    if (code == CHAT_CODE_ACCOUNT_NOTICE) {
        u32 notice[3] = {0, 0, 1};
        FrameBroadcast(UI_MSG_ACCOUNT_NOTICE, notice, nullptr);
    }
    Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(textId, TEXT_PARAM_NUM1, number, TEXT_PARAM_STR1, s1,
                                               TEXT_PARAM_STR1 + 1, s2, 0));
}

void OnContact(const u8 *data, u32 bytes) {
    // The 40 bytes between the code and the name are skipped. The name runs to the end of the
    // event and may lack a terminator, hence the copy by length, cut at 20 characters.
    constexpr u32 head = 4 + 40;
    if (bytes < head + 2)
        return;
    u32 code;
    memcpy(&code, data, 4);
    // Code 0 stands for the plain contact line; any other code brings its own text, or no line
    // when it has none.
    const u32 textId = code ? CommCliGetCodeText(code) : CHAT_TEXT_CONTACT;
    if (!textId)
        return;
    char16_t name[CHAT_SENDER_NAME_CHARS + 1];
    const u32 chars = (bytes - head) / 2;
    CArray<char16_t> raw;
    ArraySetCount(raw, chars);
    memcpy(raw.m_data, data + head, chars * 2);
    CopyField(name, raw.m_data, chars < CHAT_SENDER_NAME_CHARS ? chars : CHAT_SENDER_NAME_CHARS);
    Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(textId, TEXT_PARAM_STR1, name, 0));
}

// A message came into the account's message list: its sender is named when
// the network client holds the message under that key.
void OnMessageAdded(const u8 *data, u32 bytes) {
    if (bytes < sizeof(GcMessageInfo::key))
        return;
    u8 key[sizeof(GcMessageInfo::key)];
    memcpy(key, data, sizeof(key));
    GcMessageInfo info;
    if (!GcGetMessageInfo(key, &info))
        return;
    char16_t name[CHAT_SENDER_NAME_CHARS + 1];
    CopyField(name, info.senderName, CHAT_SENDER_NAME_CHARS);
    Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(CHAT_TEXT_MESSAGE_FROM, TEXT_PARAM_STR1, name, 0));
}

// The event data is an EventNet followed by the payload of its kind. The size check comes first
// because the payload length is found by subtraction, which would wrap for a shorter event. Each
// handler then checks the length it needs itself.
void ChatOnNetEvent(const EventHdr *hdr, const void *data) {
    if (!s_log || hdr->bytes < sizeof(EventNet))
        return;
    EventNet net;
    memcpy(&net, data, sizeof(net));
    const u8 *payload = static_cast<const u8 *>(data) + sizeof(EventNet);
    const u32 bytes = hdr->bytes - (u32)sizeof(EventNet);
    // The first four payload bytes as a number, 0 when there are fewer. Only the notice and
    // message-count kinds use it.
    u32 word = 0;
    if (bytes >= 4)
        memcpy(&word, payload, 4);
    switch (net.kind) {
    case CHAT_EVENT_WHISPER:
        OnWhisper(payload, bytes);
        break;
    case CHAT_EVENT_RESULT:
        OnResult(payload, bytes);
        break;
    case CHAT_EVENT_NOTICE:
        if (bytes >= 4 && word)
            Post(CHAT_CHANNEL_NOTICE, TextEncodeId(CHAT_TEXT_SOCIAL_NOTICE));
        break;
    case CHAT_EVENT_MESSAGE_ADDED:
        OnMessageAdded(payload, bytes);
        break;
    case CHAT_EVENT_CONTACT:
        OnContact(payload, bytes);
        break;
    case CHAT_EVENT_MESSAGES:
        if (bytes < 4)
            break;
        Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(CHAT_TEXT_MESSAGES, TEXT_PARAM_NUM1, word, 0));
        // The second line follows the count: 29 messages give one line, 30 give both.
        if (word >= CHAT_MESSAGES_FULL)
            Post(CHAT_CHANNEL_INFO, TextEncodeId(CHAT_TEXT_MESSAGES_FULL));
        break;
    default:
        break;
    }
}

bool FindSender(const char16_t *name, u32 *index) {
    for (u32 i = 0; i < s_log->senders.Count(); ++i) {
        // Names are compared with StrCmp as received, and *index is left alone when there is no
        // match.
        if (!StrCmp(s_log->senders[i].name, name)) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Without the preference everybody passes. With it, a sender passes as a member of the party, as a
// friend entry of category 1 or 3, or as one of category 4 who is also the trade partner; a sender
// found nowhere is refused.
bool WhisperAllowed(const char16_t *sender) {
    if (!PrefGetFlag(CHAT_PREF_WHISPERS_LIMITED))
        return true;
    if (const u32 playerId = CharCliPlayerFindByName(sender)) {
        if (PartyCliFindPlayer(0, playerId))
            return true;
    }
    if (const FriendEntry *entry = FriendFindByCharacter(sender)) {
        if (entry->category == 1 || entry->category == 3)
            return true;
        if (entry->category == 4 && TradeCliIsPartner(sender))
            return true;
    }
    return false;
}

// Makes the number of a dump file's name: the three characters before the
// extension, read as far as they are digits.
bool DumpNumber(const char16_t *fileName, u32 *number) {
    const char16_t *dot = PathGetExtension(fileName);
    // With fewer than three characters before the extension, the read would start ahead of the
    // name. For "vx007.txt" it starts at "007" and gives 7.
    if (dot - fileName < 3)
        return false;
    *number = StrToUnsigned(dot - 3, nullptr, 10);
    return true;
}

} // namespace

void ChatLogInit() {
    if (!s_log) {
        s_log = new ChatLog;
        if (EventContextGetActive()) {
            // Taking the handler off before setting it keeps a single registration, so that no
            // event is turned into two lines.
            EventClearHandler(EVENT_NET, ChatOnNetEvent);
            EventSetHandler(EVENT_NET, ChatOnNetEvent, CHAT_EVENT_PRIORITY);
        }
    }
    // Runs also when the log already existed: its lines stay, but the entry line starts afresh.
    ChatEditReset();
}

bool ChatLogIsOpen() {
    return s_log != nullptr;
}

void ChatLogClear() {
    CallTraceNote("ChatLogClear");
    if (s_log) {
        // The handler goes first, so that no event is delivered to a log being taken apart.
        if (EventContextGetActive())
            EventClearHandler(EVENT_NET, ChatOnNetEvent);
        for (ChatLogEntry *&entry : s_log->entries) {
            FreeEntry(entry);
            entry = nullptr;
        }
        delete s_log;
        s_log = nullptr;
    }
    ChatEditClear();
}

void ChatLogAdd(const char16_t *text, u32 channel) {
    if (!s_log)
        return;
    ASSERT(text);
    if (channel == CHAT_CHANNEL_UNLOGGED)
        return;
    // A channel from the server that no chat line can have: kept, it would
    // stop the dump and the chat window's filters on their channel checks.
    if (channel >= COMM_TYPES) {
        LogMsg(2, "ChatLogAdd: chat channel %u out of range, the line is not logged", channel);
        return;
    }
    const u32 chars = StrLen(text);
    ChatLogEntry *entry = (ChatLogEntry *)MEM_ALLOC(sizeof(ChatLogEntry) + chars * sizeof(char16_t), 0);
    entry->channel = channel;
    entry->time = TimeGetRealTime();
    memcpy(entry->text, text, (chars + 1) * sizeof(char16_t));
    // Frees the line that held this slot. Once 512 lines are stored, each new one pushes out the
    // oldest.
    FreeEntry(s_log->entries[s_log->writePosition]);
    s_log->entries[s_log->writePosition] = entry;
    s_log->writePosition = (s_log->writePosition + 1) % CHAT_LOG_SIZE;
}

// A walk starts with *index at 0 and calls until null. Slots are counted from writePosition, so a
// line added between two calls shifts them all by one and the walk would skip a line. The returned
// text belongs to the log and lasts until its slot is reused or the log is cleared.
const char16_t *ChatLogGetEntry(u32 *index, u32 *channel, u64 *time) {
    if (!s_log)
        return nullptr;
    ASSERT(index);
    ASSERT(channel);
    ASSERT(time);
    for (u32 at = *index; at < CHAT_LOG_SIZE; ++at) {
        const ChatLogEntry *entry = s_log->entries[(s_log->writePosition + at) % CHAT_LOG_SIZE];
        // A ring not yet full starts with empty slots. With three lines stored, slots 0 to 508 are
        // null and slot 509 is entry (3 + 509) % 512 = 0, the first line.
        if (!entry)
            continue;
        *index = at + 1;
        *channel = entry->channel;
        *time = entry->time;
        return entry->text;
    }
    *index = CHAT_LOG_SIZE;
    *channel = CHAT_CHANNEL_NONE;
    *time = 0;
    return nullptr;
}

bool ChatIsChannelShown(u32 channel) {
    return channel != CHAT_CHANNEL_UNLOGGED;
}

u32 ChatGetChannelPrefFlag(u32 commType) {
    ASSERT(commType < COMM_TYPES);
    return CHANNEL_PREF_FLAGS[commType];
}

bool ChatIsChannelHidden(u32 commType) {
    ASSERT(commType < COMM_TYPES);
    // PREF_FLAGS means no flag, so it has to be ruled out before the preference is asked for.
    // Channels 1 and 11 share flag 9 and are hidden together; the information, notice and whisper
    // channels have none.
    const u32 flag = CHANNEL_PREF_FLAGS[commType];
    return flag != PREF_FLAGS && PrefGetFlag(flag);
}

void ChatLogSetReady() {
    ASSERT(s_log);
    s_log->ready = 1;
    // The held whispers move to a local copy and the log's list is emptied before the first is
    // shown. The pointers into the copy thus stay valid whatever happens to the log's list
    // meanwhile, and no whisper is shown twice.
    CArray<char16_t> held;
    ArrayAssign(held, s_log->held.m_data, s_log->held.Count());
    ArrayClear(s_log->held);
    for (u32 at = 0; at < held.Count();) {
        const char16_t *sender = &held[at];
        const char16_t *text = sender + StrLen(sender) + 1;
        // For "Ann", 0, "Hi", 0 the text starts at 4 and the next whisper at 4 + 2 + 1 = 7.
        at = (u32)(text - held.m_data) + StrLen(text) + 1;
        ChatReceiveWhisper(sender, text);
    }
}

void ChatLogClearReady() {
    if (s_log)
        s_log->ready = 0;
}

void ChatReceiveWhisper(const char16_t *sender, const char16_t *text) {
    ASSERT(sender && text);
    if (!s_log || !WhisperAllowed(sender))
        return;
    const u32 now = TimeGetMs();
    // The list is ordered by time, so the expired senders are all at the front and the loop can
    // stop at the first recent one.
    while (s_log->senders.Count() && now - s_log->senders[0].time >= CHAT_WHISPER_QUIET_MS)
        ArrayRemoveOrdered(s_log->senders, 0);
    u32 index;
    ChatSender record = {};
    // A known sender makes no sound but moves to the end with a new time, which keeps the list in
    // order. The quiet time therefore runs from the last whisper: of three sent at 0, 2 and 4
    // minutes only the first is heard.
    if (FindSender(sender, &index)) {
        record = s_log->senders[index];
        ArrayRemoveOrdered(s_log->senders, index);
    } else {
        StrCopy(record.name, sender, arrsize(record.name));
        char16_t sound[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(CHAT_WHISPER_SOUND_FILE, sound);
        SoundPlay(sound, CHAT_WHISPER_SOUND_FLAGS);
    }
    record.time = now;
    ArrayAdd(s_log->senders, record);
    ChatEditAddWhisperName(sender);
    Post(CHAT_CHANNEL_WHISPER,
         TextEncodeIdParams(CHAT_TEXT_WHISPER, TEXT_PARAM_STR1, sender, TEXT_PARAM_STR1 + 1, text, 0));
}

// Gathers the coded lines into one buffer and decodes them in a single step, whose result goes to
// ChatDumpWrite. Two line ends after each line leave a blank line between them. If nothing is
// shown, no file is made.
void ChatLogDump() {
    CArray<char16_t> buffer;
    u32 index = 0, channel;
    u64 time;
    while (const char16_t *text = ChatLogGetEntry(&index, &channel, &time)) {
        if (ChatIsChannelHidden(channel) || !text[0])
            continue;
        TextBufferAppendCoded(&buffer, text);
        TextBufferAppendId(&buffer, CHAT_TEXT_LINE_END);
        TextBufferAppendId(&buffer, CHAT_TEXT_LINE_END);
    }
    if (buffer.Count())
        TextDecode(buffer.m_data, ChatDumpWrite, nullptr);
}

void ChatDumpWrite(void *, const char16_t *string) {
    ASSERT(string);
    char16_t path[CHAT_PATH_CHARS];
    // When all numbers are taken, ChatDumpMakePath has already told the player.
    if (!ChatDumpMakePath(path, arrsize(path)))
        return;
    CArray<char16_t> text;
    for (const char16_t *c = string; *c; ++c) {
        if (*c == u'\n')
            ArrayAdd(text, u'\r');
        ArrayAdd(text, *c);
    }
    // Chat and whispers are private: the file is its owner's alone. It ends
    // with the text, without a terminator.
    SECURITY_ATTRIBUTES ownerOnly = {sizeof(ownerOnly), PLATFORM_OWNER_ONLY_DESCRIPTOR, FALSE};
    // Share mode 0 keeps others from opening the file while it is being written.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, &ownerOnly, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    const DWORD bytes = text.Count() * (DWORD)sizeof(char16_t);
    // An empty text counts as written without a call to WriteFile. A short write counts as a
    // failure, and then no path is posted.
    const BOOL ok = !bytes || (WriteFile(file, text.m_data, bytes, &written, nullptr) && written == bytes);
    CloseHandle(file);
    if (ok)
        Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(CHAT_TEXT_DUMP_WRITTEN, TEXT_PARAM_STR1, path, 0));
}

bool ChatDumpMakePath(char16_t *path, u32 chars) {
    ASSERT(path && chars);
    // Emptied at once, so that each early return leaves "".
    path[0] = 0;
    char16_t userData[CHAT_PATH_CHARS];
    char16_t folder[CHAT_PATH_CHARS];
    InInstallGetUserDataPath(userData, arrsize(userData));
    PathCombine(folder, userData, CHAT_DUMP_FOLDER, arrsize(folder));
    // A result other than 0 means that the folder could not be made.
    if (PathCreateDirectory(folder, PATH_CREATE_ALL))
        return false;
    char16_t pattern[CHAT_PATH_CHARS];
    PathCombine(pattern, folder, u"vx???.txt", arrsize(pattern));
    CArray<PathFindRecord> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILE);
    bool taken[CHAT_DUMP_NUMBERS] = {true}; // 0 counts as taken
    u32 highest = 0;
    for (const PathFindRecord &record : found) {
        u32 number;
        // Three digits cannot exceed 999; the range check protects the index into taken all the
        // same.
        if (!DumpNumber(PathGetFileName(record.path), &number) || number >= CHAT_DUMP_NUMBERS)
            continue;
        taken[number] = true;
        if (number > highest)
            highest = number;
    }
    // Numbers go on after the highest, leaving gaps alone: with 001 and 005 present the next is
    // 006, and an empty folder gives 001. Only when 999 is in use does the search turn to the
    // lowest gap: with 001 and 999 present it finds 002.
    u32 number = highest + 1;
    if (number >= CHAT_DUMP_NUMBERS) {
        number = 0;
        while (number < CHAT_DUMP_NUMBERS && taken[number])
            ++number;
    }
    if (number >= CHAT_DUMP_NUMBERS) {
        Post(CHAT_CHANNEL_INFO, TextEncodeIdParams(CHAT_TEXT_DUMP_NO_NAME, TEXT_PARAM_STR1, folder, 0));
        return false;
    }
    char16_t name[16];
    StrPrintf(name, arrsize(name), u"vx%03u.txt", number);
    PathCombine(path, folder, name, chars);
    return true;
}

// Each word is copied together with the white space before it, so the space ahead of a bracketed
// part is dropped with it: "Ann Lee [ABC]" gives "Ann Lee". Only the start of a word is tested; a
// bracket inside one, as in "Ann(x)", is kept.
void ChatCopyName(char16_t *dest, const char16_t *source, u32 destCharCount) {
    ASSERT(dest);
    ASSERT(source);
    ASSERT(destCharCount);
    u32 out = 0;
    const char16_t *at = source;
    while (*at) {
        // One word with the white space before it.
        const char16_t *word = at;
        while (*word == u' ' || (*word >= 0x09 && *word <= 0x0D))
            ++word;
        if (!*word || *word == u'(' || *word == u'[')
            break;
        const char16_t *end = word;
        while (*end && *end != u' ' && !(*end >= 0x09 && *end <= 0x0D))
            ++end;
        // One unit stays free for the terminator, so a destCharCount of 1 gives an empty name.
        // When the room runs out, the name is cut in the middle of a word.
        for (const char16_t *c = at; c < end && out + 1 < destCharCount; ++c)
            dest[out++] = *c;
        at = end;
    }
    dest[out] = 0;
}
