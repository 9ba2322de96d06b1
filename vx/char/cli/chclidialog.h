// The non-player dialog, the lists that arrive in several messages, quests,
// named values, score words, the window openers and a few display requests:
// messages whose purpose is to hand a structured payload to a window.
//
// The dialog: message 197 names the dialog's partner (the controlled
// character turns toward it) and marks the dialog pending; each dialog
// message then broadcasts one dialog record {kind, partner, a value,
// pending, the kind's fields}, and the first record after 197 is the only
// one that carries pending 1.
//
// Lists: values, records and score words collect in the character context
// until a releasing message hands them to a window (a count and a pointer
// to the elements, valid during the broadcast; count 0 passes null) and
// empties them. Each collection holds at most its limit below; a message
// that would pass it is logged at severity 2 and dropped, the collection
// keeping what it had. Named values and quests are kept until message 187,
// 172 or leaving the game; quests are sorted by id, one record per id.
//
// What the server must not send is logged at severity 2 and ignored: a
// dialog list (198) released with list 0 empty, a pair list (134) released
// with lists of different counts (both leave their lists emptied, so the
// next window does not inherit them), a dialog text that is not coded text,
// score words that do not fit the score history (the words are dropped).
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// The most elements each of the two integer lists, the record list and
// the named values hold; the most quests; the most score words (a match's
// whole history can arrive at once: 32 columns of 680 time slices).
constexpr u32 CHAR_ACCUM_LIST_MAX = 4096;
constexpr u32 CHAR_QUEST_MAX = 4096;
constexpr u32 CHAR_ACCUM_SCORE_MAX = 65536;
// Values of one message 200.
constexpr u32 CHAR_DIALOG_VALUES_MAX = 16;
// The dialog kind whose list passes as pairs (204), the kinds of 206, the
// kind of the dialog pair (207).
constexpr u32 CHAR_DIALOG_KIND_PAIRS = 10;
constexpr u32 CHAR_DIALOG_KIND_OFFER3 = 12;
constexpr u32 CHAR_DIALOG_KIND_OFFER2 = 13;
constexpr u32 CHAR_DIALOG_KIND_PAIR207 = 15;
// Quest flags: the quest was marked by message 189.
constexpr u32 CHAR_QUEST_FLAG_MARKED = 0x2;
// The kind of an entry of messages 78, 108 and 151.
constexpr u32 CHAR_UI_ENTRY_KIND = 4;
// Preferences message 224 sets.
constexpr u32 CHAR_SEALED_COUNT = 20;
constexpr u32 CHAR_SEALED_FLAG_FIRST = 73;
constexpr u32 CHAR_SEALED_FLAG_LAST = 77;

// UI messages (payloads below).
enum : u32 {
    UI_MSG_VALUE107 = 0x10000034,              // CharUiValue107
    UI_MSG_OPEN_ACCOUNT_STORAGE = 0x10000040,  // CharUiAccountStorage
    UI_MSG_OPEN_AUTO_TOURN = 0x10000041,       // CharUiAgent
    UI_MSG_OPEN_FEAT_BOARD = 0x10000042,       // CharUiAgentValue
    UI_MSG_OPEN_HAIR_STYLE = 0x10000043,       // none
    UI_MSG_OPEN_MERCENARY_ROSTER = 0x10000044, // none
    UI_MSG_OPEN_WINDOW45 = 0x10000045,         // none
    UI_MSG_OPEN_SKILL_CAPTURE = 0x10000052,    // CharUiListPair (list 1 first)
    UI_MSG_WINDOW214 = 0x10000053,             // none
    UI_MSG_VALUE224 = 0x10000061,              // the value in the pointer's place
    UI_MSG_CAMERA_EFFECT = 0x10000070,         // CharUiFloats {size, seconds}
    UI_MSG_EFFECT_AT_POINT = 0x10000073,       // CharUiFloatsAtPoint
    UI_MSG_MINIMAP_LINE = 0x1000009C,          // CharUiMinimapLine
    UI_MSG_PACKED_POINT = 0x1000009D,          // CharUiPackedPoint
    UI_MSG_OPEN_SKILL_PLACE = 0x100000A3,      // CharUiSkillPlace
    UI_MSG_DIALOG = 0x100000B3,                // CharUiDialog and the records that begin with it
    UI_MSG_DIALOG_VALUE = 0x100000B4,          // CharUiKindValue
    UI_MSG_LIST = 0x100000B6,                  // CharUiList
    UI_MSG_LIST_PAIRS = 0x100000B7,            // CharUiListPairs
    UI_MSG_LIST_TWO = 0x100000B8,              // CharUiListTwo
    UI_MSG_DIALOG_KIND = 0x100000B9,           // CharUiKind
    UI_MSG_DIALOG_PAIR = 0x100000BA,           // CharUiKindPair
    UI_MSG_VALUE_PAIR248 = 0x100000BB,         // CharUiValuePair
    UI_MSG_BLURB_LINE_ADDED = 0x10000147,      // CharUiNamedValue
    UI_MSG_BLURB_CLEARED = 0x10000148,         // none
    UI_MSG_ENTRY78 = 0x10000150,               // CharUiEntryList
    UI_MSG_ENTRY108 = 0x10000151,              // CharUiEntryList
    UI_MSG_RECORD_LIST = 0x10000152,           // CharUiRecordList
    UI_MSG_ENTRY151 = 0x10000153,              // CharUiEntryList151
    UI_MSG_QUEST_ADDED = 0x10000155,           // CharUiQuest
    UI_MSG_QUEST_MARKED = 0x10000156,          // CharUiQuestId
    UI_MSG_QUEST_TEXT = 0x10000157,            // CharUiQuestId
    UI_MSG_TEXTS193 = 0x10000158,              // CharUiTexts193
    UI_MSG_SCORE_LOADED = 0x10000159,          // none
    UI_MSG_SCORE_SLICE = 0x1000015A,           // CharUiScoreSlice
};

// --- Payloads, valid during the broadcast ---------------------------------------------
// Every dialog record begins with this.
struct CharUiDialog {
    u32 kind;
    u32 agent;   // the partner of message 197
    u32 value;   // 0 unless the message carries it
    u32 pending; // 1 on the first record after message 197
};
// 198: the dialog's list without its first element, its text, and the first
// element.
struct CharUiDialogList {
    CharUiDialog dialog;
    float scale; // 1.0
    u32 count;
    const u32 *values; // null when count is 0
    const char16_t *text;
    u32 first;
};
// 200, 203 (with the float first).
struct CharUiDialogValues {
    CharUiDialog dialog;
    u32 count;
    const u32 *values;
};
struct CharUiDialogFloatValues {
    CharUiDialog dialog;
    float value;
    u32 count;
    const u32 *values;
};
// 201: two values; 202: one (a byte); 206: kind 12 three, kind 13 two (c 0).
struct CharUiDialogWords {
    CharUiDialog dialog;
    u32 a, b, c;
};
// 204, kind 10: list 0 as pairs {value without its top bit, the top bit}.
struct CharUiDialogPair {
    u32 value;
    u32 flag;
};
struct CharUiDialogPairs {
    CharUiDialog dialog;
    u32 count;
    const CharUiDialogPair *pairs;
};
struct CharUiKindValue {
    u32 kind;
    u32 value;
};
struct CharUiKind {
    u32 kind;
};
struct CharUiKindPair {
    u32 kind; // CHAR_DIALOG_KIND_PAIR207
    u32 first;
    u32 second;
};
struct CharUiValuePair {
    u32 first;
    u32 second;
};
// Lists released: 133; 134 (one count for both); 226; 213 (list 1 first).
struct CharUiList {
    u32 value;
    u32 count;
    const u32 *values;
};
struct CharUiListPairs {
    u32 value;
    u32 count;
    const u32 *values0;
    const u32 *values1;
};
struct CharUiListTwo {
    u32 value;
    u32 count0;
    const u32 *values0;
    u32 count1;
    const u32 *values1;
};
struct CharUiListPair {
    u32 count1;
    const u32 *values1;
    u32 count0;
    const u32 *values0;
};
// 152: the records of 153.
struct CharUiRecordList {
    const char16_t *text;
    u32 count;
    const CharAccumRecord *records;
    u32 value;
};
struct CharUiScoreSlice {
    u32 timeSliceCount; // the history's slices after the one added
};
struct CharUiNamedValue {
    const char16_t *text;
    u32 value;
};
struct CharUiQuest {
    u32 questId;
    const char16_t *text;
    u32 flags;
};
struct CharUiQuestId {
    u32 questId;
};
// Window openers (131, 130).
struct CharUiAccountStorage {
    u32 agent;
    u32 bit1; // value AND 1
    u32 bit2; // value AND 2
};
struct CharUiAgent {
    u32 agent;
};
struct CharUiAgentValue {
    u32 agent;
    u32 value;
};
struct CharUiSkillPlace {
    u32 agent;
    u32 skill;
    u32 unlocked; // 1 when the skill inventory holds the skill
};
// 69, 71.
struct CharUiFloats {
    float f1, f2;
};
struct CharUiFloatsAtPoint {
    float f1, f2;
    CharMapPosition point;
};
// 78 and 108 {0, 1, the entry, entry {4, a, c, b}}; 151 {0, n, the entry,
// b, a, entry {4, c, e, d}}. When the entry's values are all 0 (78, 108)
// or its c and e are (151), the count is 0 and the pointer null.
struct CharUiEntry {
    u32 kind; // CHAR_UI_ENTRY_KIND
    u32 a, b, c;
};
struct CharUiEntryList {
    u32 reserved;
    u32 count;
    const CharUiEntry *entries;
    CharUiEntry entry;
};
struct CharUiEntryList151 {
    u32 reserved;
    u32 count;
    const CharUiEntry *entries;
    u32 b;
    u32 a;
    CharUiEntry entry;
};
struct CharUiValue107 {
    u32 value;
    float fraction; // the byte / 5
};
struct CharUiMinimapLine {
    u32 a;
    u32 b;
    u32 count;
    const CharMapKnot *knots;
};
struct CharUiPackedPoint {
    i32 x, y; // the low and the high half, sign-extended
    u32 value;
};
struct CharUiTexts193 {
    u32 a;
    const char16_t *text1;
    u32 b;
    const char16_t *text2;
    u32 c;
};

// --- Accessor records ------------------------------------------------------------------
struct CharNamedValueInfo {
    const char16_t *text;
    u32 value;
};
struct CharQuestInfo {
    const char16_t *text; // empty when absent
    u32 flags;
};

// --- Life cycle (the character context's) ----------------------------------------------
// Empties the lists, records, score words, named values and quests.
void CharCliDialogLeaveGame(CharCliContext *context);
void CharCliDialogDestroy(CharCliContext *context);

// --- Entry points of the server's messages: the dialog ------------------------------
// 197: the dialog's partner.
void CharCliOnDialogPartner(u32 agent);
// 196: a dialog record with the value.
void CharCliOnDialogValue(u32 kind, u32 value);
// 198: the dialog's list 0 with its coded text.
void CharCliOnDialogList(u32 kind, const char16_t *text);
// 200: a dialog record with the value and up to 16 values.
void CharCliOnDialogValues(u32 kind, u32 value, u32 count, const u32 *values);
// 201: two values; 202: a byte.
void CharCliOnDialogTwoValues(u32 kind, u32 a, u32 b);
void CharCliOnDialogByte(u32 kind, u32 value);
// 203: a float and list 0.
void CharCliOnDialogFloatList(u32 kind, float value);
// 204: list 0 as pairs for kind 10; any kind empties list 0.
void CharCliOnDialogPairs(u32 kind);
// 206: kinds 12 and 13.
void CharCliOnDialogOffer(u32 kind, u32 a, u32 b, u32 c);
// 199, 205, 207: messages to the dialog window outside its records.
void CharCliOnDialogKindValue(u32 kind, u32 value);
void CharCliOnDialogKind(u32 kind);
void CharCliOnDialogPair(u32 first, u32 second);

// --- Lists ---------------------------------------------------------------------------
// 132, 216: values for list 0; 217, 250: for list 1; 225: for list 1 when
// the flag is set, else list 0.
void CharCliOnListValues(u32 list, u32 count, const u32 *values);
void CharCliOnListValuesFlagged(u32 flag, u32 count, const u32 *values);
// 133: list 0 released; 134: both as pairs; 226: both; 213: both to the
// skill capture; 214: the window of 214 (no list).
void CharCliOnListRelease(u32 value);
void CharCliOnListReleasePairs(u32 value);
void CharCliOnListReleaseTwo(u32 value);
void CharCliOnSkillCapture();
void CharCliOnWindow214();
// 153: a record; 152: the records released with a text.
void CharCliOnRecord(u32 value, u32 a, u32 b, u32 c);
void CharCliOnRecordRelease(u32 value, const char16_t *text);
// 192: score words; 194: the score history loaded from them; 195: a time
// slice added from them.
void CharCliOnScoreWords(u32 count, const u32 *words);
void CharCliOnScoreLoad(u32 sliceCount, u32 columnMask);
void CharCliOnScoreSlice(u32 timeSlice, u32 columnMask);
// 186: a named value; 187: all forgotten; 185: the promotion warning of
// nothing.
void CharCliOnNamedValue(const char16_t *text, u32 value);
void CharCliOnNamedValuesCleared();
void CharCliOnWindow185();
// 188: a quest (the first text of an id stays); 189: marked; 190: its text.
void CharCliOnQuest(u32 id, u32 flags, const char16_t *text);
void CharCliOnQuestMarked(u32 id);
void CharCliOnQuestText(u32 id, const char16_t *text);
// 172: named values and quests forgotten, the last sent position none, the
// controlled character reset.
void CharCliOnControlledReset();

// --- Window openers and display requests -----------------------------------------------
// 131: window `kind` (0 to 5) for the agent.
void CharCliOnOpenWindow(u32 agent, u32 kind, u32 value);
// 130: the skill placing window.
void CharCliOnOpenSkillPlace(u32 agent, u32 skill);
// 69, 70, 71.
void CharCliOnEffectFloats(float f1, float f2);
void CharCliOnAgentCameraEffect(float f1, float f2, u32 agent);
void CharCliOnEffectAtPoint(float f1, float f2, const CharMapPosition *point);
// 78 and 108 (message id given), 151.
void CharCliOnEntry(u32 msgId, u32 a, u32 b, u32 c);
void CharCliOnEntry151(u32 a, u32 b, u32 c, u32 d, u32 e);
// 107.
void CharCliOnValue107(u32 byte, u32 value);
// 146: a line of at most CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT knots.
void CharCliOnMinimapLine(u32 a, u32 b, u32 count, const CharMapKnot *knots);
// 147.
void CharCliOnPackedPoint(const CharMapKnot *point, u32 value);
// 193.
void CharCliOnTexts193(u32 a, u32 b, u32 c, const char16_t *text1, const char16_t *text2);
// 224: the sealed preferences and the agent's skill bar.
void CharCliOnSealed(u32 agent, u32 value);
// 248.
void CharCliOnValuePair248(u32 first, u32 second);

// --- Accessors -----------------------------------------------------------------------
// The named value at *index (then advanced) and true; at the end the output
// zeroed and false.
bool CharCliEnumNamedValues(u32 *index, CharNamedValueInfo *out);
// The id of the quest at *index (then advanced), (u32)-1 at the end.
u32 CharCliEnumQuestIds(u32 *index);
// The quest must exist.
void CharCliGetQuest(u32 id, CharQuestInfo *out);
// The next agent of message 113's list from *state on (state advanced), 0
// at the end.
u32 CharCliEnumTrackedAgents(u32 *state);
