// The character client's send table and senders.
#include "vx/char/charprotosend.h"

#include "base/os/win32/exe/errdump/ederror.h"

#include <cstring>

namespace {

// Definitions: the id, then the field words. 26, 49, 62, 65, 91, 104 and
// 105 are defined and never sent.
const u32 CHAR_CLI_14[] = {14, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// Same field layout as message 14, so the leading id word is the only thing that tells the two
// apart. CharSendFinish matches on that word.
const u32 CHAR_CLI_16[] = {16, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// An array takes two words, the element limit and then MSG_VAR_BLOB, and one CharSendPutU32Array
// call fills the pair with a count and all 16 slots. In the record this message is 4 (id) + 4
// (agent) + 2 * (4 + 64) = 144 bytes.
const u32 CHAR_CLI_17[] = {17,           CHAR_MSG_AGENT,         CHAR_MSG_U32_ARRAY(16),
                           MSG_VAR_BLOB, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_CLI_18[] = {18, CHAR_MSG_U32};
const u32 CHAR_CLI_19[] = {19, CHAR_MSG_U32};
// An id with no fields is a complete definition: the row has a count of 1 and the record is just
// the 4 id bytes.
const u32 CHAR_CLI_20[] = {20};
// A U8 field still takes a whole 4-byte word in the record, because the senders fill it with
// CharSendPutU32. This record is 4 + 4 + 4 = 12 bytes.
const u32 CHAR_CLI_22[] = {22, CHAR_MSG_U32, CHAR_MSG_U8};
const u32 CHAR_CLI_23[] = {23, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_CLI_24[] = {24, CHAR_MSG_AGENT, CHAR_MSG_AGENT};
const u32 CHAR_CLI_25[] = {25, CHAR_MSG_AGENT};
const u32 CHAR_CLI_26[] = {26, CHAR_MSG_U32};
const u32 CHAR_CLI_27[] = {27, CHAR_MSG_AGENT, CHAR_MSG_U32};
// A point is one field word here but two floats in the record, so the sender makes two
// CharSendPutFloat calls for it: 4 + 4 + 8 + 4 = 20 bytes.
const u32 CHAR_CLI_29[] = {29, CHAR_MSG_AGENT, CHAR_MSG_POINT, CHAR_MSG_U32};
const u32 CHAR_CLI_30[] = {30, CHAR_MSG_POINT, CHAR_MSG_U32};
const u32 CHAR_CLI_31[] = {31, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_AGENT};
const u32 CHAR_CLI_32[] = {32, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
// U16 fields are put as full words too, so this record is 8 bytes.
const u32 CHAR_CLI_33[] = {33, CHAR_MSG_U16};
const u32 CHAR_CLI_34[] = {34, CHAR_MSG_U16};
const u32 CHAR_CLI_35[] = {35, CHAR_MSG_U8};
const u32 CHAR_CLI_36[] = {36, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_CLI_37[] = {37, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_CLI_38[] = {38, CHAR_MSG_U8, CHAR_MSG_AGENT};
const u32 CHAR_CLI_43[] = {43, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_CLI_44[] = {44, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_CLI_45[] = {45, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_CLI_46[] = {46, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U8};
const u32 CHAR_CLI_47[] = {47};
const u32 CHAR_CLI_48[] = {48, CHAR_MSG_U32};
const u32 CHAR_CLI_49[] = {49, CHAR_MSG_U32};
// The 16 here has to agree with CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, which the sender uses as the
// slot count. If one changes alone, the size check in CharSendFinish fails.
const u32 CHAR_CLI_50[] = {50, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_CLI_51[] = {51, CHAR_MSG_U32, CHAR_MSG_U8};
const u32 CHAR_CLI_53[] = {53};
const u32 CHAR_CLI_54[] = {54, CHAR_MSG_U32};
const u32 CHAR_CLI_55[] = {55, CHAR_MSG_U32};
const u32 CHAR_CLI_56[] = {56, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_CLI_57[] = {57, CHAR_MSG_U8};
const u32 CHAR_CLI_58[] = {58, CHAR_MSG_AGENT};
const u32 CHAR_CLI_59[] = {59, CHAR_MSG_U32, CHAR_MSG_U8, CHAR_MSG_U32_ARRAY(4), MSG_VAR_BLOB};
const u32 CHAR_CLI_60[] = {60, CHAR_MSG_U32, CHAR_MSG_U8, CHAR_MSG_U32};
// Text limits count char16_t units including the terminator, so these slots are 64 and 12 bytes
// and hold at most 31 and 5 units of text.
const u32 CHAR_CLI_61[] = {61, CHAR_MSG_U32, CHAR_MSG_TEXT(32), CHAR_MSG_TEXT(6)};
const u32 CHAR_CLI_62[] = {62, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(4), MSG_VAR_BLOB};
// Nine words in all, and each scalar takes a full word whatever its width, so the record is 9 * 4
// = 36 bytes.
const u32 CHAR_CLI_63[] = {63,          CHAR_MSG_U32, CHAR_MSG_U8,  CHAR_MSG_U8, CHAR_MSG_U8,
                           CHAR_MSG_U8, CHAR_MSG_U8,  CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_CLI_64[] = {64, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_CLI_65[] = {65, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(4), MSG_VAR_BLOB};
const u32 CHAR_CLI_66[] = {66, CHAR_MSG_U32};
const u32 CHAR_CLI_67[] = {67, CHAR_MSG_U32};
// Both points take two floats each, which makes the record 4 + 8 + 4 + 8 + 4 = 28 bytes.
const u32 CHAR_CLI_68[] = {68, CHAR_MSG_POINT, CHAR_MSG_U32, CHAR_MSG_POINT, CHAR_MSG_U32};
const u32 CHAR_CLI_69[] = {69, CHAR_MSG_POINT, CHAR_MSG_U32};
const u32 CHAR_CLI_70[] = {70, CHAR_MSG_AGENT, CHAR_MSG_U8};
// The sender puts two floats into these U32 fields as raw bits. The definition itself does not
// show that they are floats.
const u32 CHAR_CLI_71[] = {71, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_CLI_72[] = {72, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_CLI_73[] = {73, CHAR_MSG_AGENT};
const u32 CHAR_CLI_74[] = {74, CHAR_MSG_U8};
const u32 CHAR_CLI_75[] = {75, CHAR_MSG_U32};
// The largest record that a sender here builds: 4 (id) + 4 (count) + 256 = 264 bytes.
const u32 CHAR_CLI_76[] = {76, CHAR_MSG_U8_ARRAY(256), MSG_VAR_BLOB};
const u32 CHAR_CLI_77[] = {77, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_CLI_78[] = {78, CHAR_MSG_POINT, CHAR_MSG_U32};
const u32 CHAR_CLI_79[] = {79, CHAR_MSG_POINT, CHAR_MSG_U32};
const u32 CHAR_CLI_80[] = {80, CHAR_MSG_AGENT};
// Two groups of the same shape, each a U32 followed by a counted array, give and then receive. The
// record is 4 + 4 + 2 * (4 + 68) = 152 bytes.
const u32 CHAR_CLI_81[] = {81,           CHAR_MSG_U8,  CHAR_MSG_U32,           CHAR_MSG_U32_ARRAY(16),
                           MSG_VAR_BLOB, CHAR_MSG_U32, CHAR_MSG_U32_ARRAY(16), MSG_VAR_BLOB};
const u32 CHAR_CLI_82[] = {82, CHAR_MSG_U8};
// Message 81 with one more U8 before the first group, so the record grows by one word to 156
// bytes.
const u32 CHAR_CLI_83[] = {83,
                           CHAR_MSG_U8,
                           CHAR_MSG_U8,
                           CHAR_MSG_U32,
                           CHAR_MSG_U32_ARRAY(16),
                           MSG_VAR_BLOB,
                           CHAR_MSG_U32,
                           CHAR_MSG_U32_ARRAY(16),
                           MSG_VAR_BLOB};
// Message 81 with a byte array after each item array. Each adds a count word and 16 bytes, so the
// record is 152 + 2 * 20 = 192 bytes.
const u32 CHAR_CLI_84[] = {84,
                           CHAR_MSG_U8,
                           CHAR_MSG_U32,
                           CHAR_MSG_U32_ARRAY(16),
                           MSG_VAR_BLOB,
                           CHAR_MSG_U8_ARRAY(16),
                           MSG_VAR_BLOB,
                           CHAR_MSG_U32,
                           CHAR_MSG_U32_ARRAY(16),
                           MSG_VAR_BLOB,
                           CHAR_MSG_U8_ARRAY(16),
                           MSG_VAR_BLOB};
// The text slot is 122 units, 244 bytes, so the record is 252 bytes.
const u32 CHAR_CLI_85[] = {85, CHAR_MSG_U8, CHAR_MSG_TEXT(122)};
const u32 CHAR_CLI_86[] = {86, CHAR_MSG_U8, CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_CLI_87[] = {87, CHAR_MSG_AGENT, CHAR_MSG_U8, CHAR_MSG_U16, CHAR_MSG_U8};
const u32 CHAR_CLI_88[] = {88, CHAR_MSG_AGENT, CHAR_MSG_U8};
const u32 CHAR_CLI_89[] = {89, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 CHAR_CLI_90[] = {90, CHAR_MSG_U32};
const u32 CHAR_CLI_91[] = {91,          CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U8,
                           CHAR_MSG_U8, CHAR_MSG_U8,  CHAR_MSG_U8,  CHAR_MSG_U8};
const u32 CHAR_CLI_92[] = {92, CHAR_MSG_U32};
const u32 CHAR_CLI_93[] = {93, CHAR_MSG_U16, CHAR_MSG_U32};
const u32 CHAR_CLI_94[] = {94, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_CLI_95[] = {95, CHAR_MSG_U32};
const u32 CHAR_CLI_96[] = {96};
const u32 CHAR_CLI_97[] = {97};
const u32 CHAR_CLI_98[] = {98, CHAR_MSG_U32};
const u32 CHAR_CLI_99[] = {99, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_CLI_100[] = {100, CHAR_MSG_AGENT, CHAR_MSG_U32_ARRAY(8), MSG_VAR_BLOB};
const u32 CHAR_CLI_101[] = {101, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_CLI_102[] = {102, CHAR_MSG_AGENT, CHAR_MSG_U32, CHAR_MSG_U32, CHAR_MSG_U32};
const u32 CHAR_CLI_103[] = {103, CHAR_MSG_U8, CHAR_MSG_U8};
const u32 CHAR_CLI_104[] = {104, CHAR_MSG_TEXT(32)};
const u32 CHAR_CLI_105[] = {105, CHAR_MSG_TEXT(32), CHAR_MSG_U8};
// The ids jump from 105 to 200, so an id cannot be used as an index into s_charSendTable.
const u32 CHAR_CLI_200[] = {200, CHAR_MSG_TEXT(32), CHAR_MSG_U8};

// Pairs a definition with its word count, id included: CHAR_CLI_20 gives 1 and CHAR_CLI_17 gives
// 6. It needs the array itself, since sizeof on a pointer would give the wrong count.
#define CHAR_SEND_ROW(name)                                                                                            \
    { name, (u32)(sizeof(name) / sizeof(name[0])) }

// In id order; registration places each row at its id.
const MsgSendEntry s_charSendTable[] = {
    CHAR_SEND_ROW(CHAR_CLI_14),  CHAR_SEND_ROW(CHAR_CLI_16),  CHAR_SEND_ROW(CHAR_CLI_17),  CHAR_SEND_ROW(CHAR_CLI_18),
    CHAR_SEND_ROW(CHAR_CLI_19),  CHAR_SEND_ROW(CHAR_CLI_20),  CHAR_SEND_ROW(CHAR_CLI_22),  CHAR_SEND_ROW(CHAR_CLI_23),
    CHAR_SEND_ROW(CHAR_CLI_24),  CHAR_SEND_ROW(CHAR_CLI_25),  CHAR_SEND_ROW(CHAR_CLI_26),  CHAR_SEND_ROW(CHAR_CLI_27),
    CHAR_SEND_ROW(CHAR_CLI_29),  CHAR_SEND_ROW(CHAR_CLI_30),  CHAR_SEND_ROW(CHAR_CLI_31),  CHAR_SEND_ROW(CHAR_CLI_32),
    CHAR_SEND_ROW(CHAR_CLI_33),  CHAR_SEND_ROW(CHAR_CLI_34),  CHAR_SEND_ROW(CHAR_CLI_35),  CHAR_SEND_ROW(CHAR_CLI_36),
    CHAR_SEND_ROW(CHAR_CLI_37),  CHAR_SEND_ROW(CHAR_CLI_38),  CHAR_SEND_ROW(CHAR_CLI_43),  CHAR_SEND_ROW(CHAR_CLI_44),
    CHAR_SEND_ROW(CHAR_CLI_45),  CHAR_SEND_ROW(CHAR_CLI_46),  CHAR_SEND_ROW(CHAR_CLI_47),  CHAR_SEND_ROW(CHAR_CLI_48),
    CHAR_SEND_ROW(CHAR_CLI_49),  CHAR_SEND_ROW(CHAR_CLI_50),  CHAR_SEND_ROW(CHAR_CLI_51),  CHAR_SEND_ROW(CHAR_CLI_53),
    CHAR_SEND_ROW(CHAR_CLI_54),  CHAR_SEND_ROW(CHAR_CLI_55),  CHAR_SEND_ROW(CHAR_CLI_56),  CHAR_SEND_ROW(CHAR_CLI_57),
    CHAR_SEND_ROW(CHAR_CLI_58),  CHAR_SEND_ROW(CHAR_CLI_59),  CHAR_SEND_ROW(CHAR_CLI_60),  CHAR_SEND_ROW(CHAR_CLI_61),
    CHAR_SEND_ROW(CHAR_CLI_62),  CHAR_SEND_ROW(CHAR_CLI_63),  CHAR_SEND_ROW(CHAR_CLI_64),  CHAR_SEND_ROW(CHAR_CLI_65),
    CHAR_SEND_ROW(CHAR_CLI_66),  CHAR_SEND_ROW(CHAR_CLI_67),  CHAR_SEND_ROW(CHAR_CLI_68),  CHAR_SEND_ROW(CHAR_CLI_69),
    CHAR_SEND_ROW(CHAR_CLI_70),  CHAR_SEND_ROW(CHAR_CLI_71),  CHAR_SEND_ROW(CHAR_CLI_72),  CHAR_SEND_ROW(CHAR_CLI_73),
    CHAR_SEND_ROW(CHAR_CLI_74),  CHAR_SEND_ROW(CHAR_CLI_75),  CHAR_SEND_ROW(CHAR_CLI_76),  CHAR_SEND_ROW(CHAR_CLI_77),
    CHAR_SEND_ROW(CHAR_CLI_78),  CHAR_SEND_ROW(CHAR_CLI_79),  CHAR_SEND_ROW(CHAR_CLI_80),  CHAR_SEND_ROW(CHAR_CLI_81),
    CHAR_SEND_ROW(CHAR_CLI_82),  CHAR_SEND_ROW(CHAR_CLI_83),  CHAR_SEND_ROW(CHAR_CLI_84),  CHAR_SEND_ROW(CHAR_CLI_85),
    CHAR_SEND_ROW(CHAR_CLI_86),  CHAR_SEND_ROW(CHAR_CLI_87),  CHAR_SEND_ROW(CHAR_CLI_88),  CHAR_SEND_ROW(CHAR_CLI_89),
    CHAR_SEND_ROW(CHAR_CLI_90),  CHAR_SEND_ROW(CHAR_CLI_91),  CHAR_SEND_ROW(CHAR_CLI_92),  CHAR_SEND_ROW(CHAR_CLI_93),
    CHAR_SEND_ROW(CHAR_CLI_94),  CHAR_SEND_ROW(CHAR_CLI_95),  CHAR_SEND_ROW(CHAR_CLI_96),  CHAR_SEND_ROW(CHAR_CLI_97),
    CHAR_SEND_ROW(CHAR_CLI_98),  CHAR_SEND_ROW(CHAR_CLI_99),  CHAR_SEND_ROW(CHAR_CLI_100), CHAR_SEND_ROW(CHAR_CLI_101),
    CHAR_SEND_ROW(CHAR_CLI_102), CHAR_SEND_ROW(CHAR_CLI_103), CHAR_SEND_ROW(CHAR_CLI_104), CHAR_SEND_ROW(CHAR_CLI_105),
    CHAR_SEND_ROW(CHAR_CLI_200),
};
// Taken from the table so that the search in CharSendFinish and the count handed out by
// CharProtoGetSendRows follow it when rows are added.
constexpr u32 CHAR_SEND_ROWS = sizeof(s_charSendTable) / sizeof(s_charSendTable[0]);
// Catches a definition added without its row, or a row added without raising CHAR_MSG_SEND_COUNT.
// It compares counts only and does not look at ids. Rows that are never sent count as well.
static_assert(CHAR_SEND_ROWS == CHAR_MSG_SEND_COUNT, "one row for every message the client sends");

// The largest record a sender fills.
constexpr u32 CHAR_SEND_RECORD_BYTES = 512;

// A record being filled: the id, then the slots in order.
struct CharSendRecord {
    // Bytes used so far, which is also the offset where the next put writes. It moves by the full
    // slot size, even when a slot is only partly filled.
    u32 bytes;
    // Aligned for u32 so that the words, and the char16_t slots written through a cast pointer,
    // fall on suitable addresses.
    alignas(u32) u8 data[CHAR_SEND_RECORD_BYTES];
};

// Begins each message. The puts that follow must come in the order of the definition's fields, and
// CharSendFinish ends it. The record is returned by value and holds no pointers, so a copy of it
// is complete.
CharSendRecord CharSendStart(u32 id) {
    CharSendRecord rec;
    // The zeroing matters beyond tidiness. Text terminators and unused array slots are never
    // written later, so without it they would carry leftover stack contents into the message.
    memset(&rec, 0, sizeof(rec));
    memcpy(rec.data, &id, sizeof(id));
    // The id counts as part of the record, so the first field goes at offset 4.
    rec.bytes = sizeof(id);
    return rec;
}

// Appends one word. It serves the U8, U16, U32 and agent fields alike and does not check that the
// value fits the narrower ones. Senders with a known range check it before they call.
void CharSendPutU32(CharSendRecord *rec, u32 value) {
    ASSERT(rec->bytes + sizeof(value) <= CHAR_SEND_RECORD_BYTES);
    memcpy(rec->data + rec->bytes, &value, sizeof(value));
    rec->bytes += sizeof(value);
}

// Stores the float's bit pattern, not its converted value: 1.5f goes in as 0x3FC00000, where a
// cast to u32 would store 1 and lose the fraction.
void CharSendPutFloat(CharSendRecord *rec, float value) {
    u32 bits;
    // memcpy is the well-defined way to read a float's bits. Reading them through a cast pointer
    // would break the aliasing rules.
    memcpy(&bits, &value, sizeof(bits));
    CharSendPutU32(rec, bits);
}

// The text cut to units - 1 units and terminated; the rest of the slot
// stays zero.
void CharSendPutText(CharSendRecord *rec, u32 units, const char16_t *text) {
    // Null is not accepted as empty text. An empty string is fine and leaves the whole slot zero.
    ASSERT(text);
    ASSERT(rec->bytes + units * sizeof(char16_t) <= CHAR_SEND_RECORD_BYTES);
    char16_t *slot = reinterpret_cast<char16_t *>(rec->data + rec->bytes);
    // Writing i + 1 < units, not i < units - 1, keeps a units of 0 from wrapping round. With units
    // 6 the text "ABCDEFG" stops after "ABCDE", and the sixth unit stays zero from CharSendStart
    // as the terminator.
    for (u32 i = 0; i + 1 < units && text[i]; ++i)
        slot[i] = text[i];
    // Moves past the whole slot however short the text was, because the next field's offset is
    // fixed. The sizes in use, 6, 32 and 122 units, are all multiples of four bytes, so the next
    // word stays aligned.
    rec->bytes += units * sizeof(char16_t);
}

// Appends a count word and then room for max values, used or not, so the record's size does not
// depend on count. With max 16 and count 3 it copies 12 bytes of values and moves on by 4 + 64 =
// 68 bytes.
void CharSendPutU32Array(CharSendRecord *rec, u32 max, u32 count, const u32 *values) {
    // Must hold before the copy, since a larger count would run past this array's slots into the
    // space of the next field.
    ASSERT(count <= max);
    CharSendPutU32(rec, count);
    ASSERT(rec->bytes + max * sizeof(u32) <= CHAR_SEND_RECORD_BYTES);
    // values may be null when count is 0. The test also keeps a null pointer from reaching memcpy,
    // which is not allowed even for zero bytes.
    if (count) {
        ASSERT(values);
        memcpy(rec->data + rec->bytes, values, count * sizeof(u32));
    }
    rec->bytes += max * sizeof(u32);
}

// The byte version of CharSendPutU32Array: the count is still a full word, but the slots are one
// byte each, so max 16 takes 4 + 16 = 20 bytes. The maxima in use, 16 and 256, are multiples of
// four and keep later words aligned.
void CharSendPutU8Array(CharSendRecord *rec, u32 max, u32 count, const u8 *values) {
    // The condition text is passed by hand, so the report speaks of bytes and message.data, not of
    // count and max. Editing the test does not change the text.
    if (!(count <= max))
        AssertFail("bytes <= sizeof(message.data)", __FILE__, __LINE__);
    CharSendPutU32(rec, count);
    ASSERT(rec->bytes + max <= CHAR_SEND_RECORD_BYTES);
    // As with the u32 arrays, null values are accepted only together with a count of 0.
    if (count) {
        ASSERT(values);
        memcpy(rec->data + rec->bytes, values, count);
    }
    rec->bytes += max;
}

// A transaction's amount bytes: the low byte of each amount, or 1 for
// every item without an amount list.
void CharSendPutAmounts(CharSendRecord *rec, u32 count, const u32 *amounts) {
    // Left uninitialised on purpose of the loop below: only the first count bytes are set, and
    // only those are copied into the record.
    u8 bytes[CHAR_MAX_TRANSACT_ITEM_COUNT];
    // Amounts 1, 5 and 300 become the bytes 1, 5 and 44, since 300 - 256 = 44. With no list, three
    // items give 1, 1, 1.
    for (u32 i = 0; i < count; ++i)
        bytes[i] = amounts ? (u8)amounts[i] : 1;
    CharSendPutU8Array(rec, CHAR_MAX_TRANSACT_ITEM_COUNT, count, bytes);
}

// Sends the record, which must fill its definition exactly.
void CharSendFinish(CharSendRecord *rec) {
    u32 id;
    // The id is read back from the record, so the definition used for the check is the one for the
    // id that CharSendStart wrote.
    memcpy(&id, rec->data, sizeof(id));
    const MsgSendEntry *row = nullptr;
    // A linear search that stops at the first row with this id. It compares ids and not positions,
    // so gaps in the numbering do no harm here.
    for (u32 i = 0; i < CHAR_SEND_ROWS && !row; ++i)
        if (s_charSendTable[i].cmds[0] == id)
            row = &s_charSendTable[i];
    // Fails when a sender uses an id that has no row in the table. It has to come before the row
    // is read on the next line.
    ASSERT(row);
    // Catches a forgotten, extra or wrongly sized put. It cannot catch two fields of equal size
    // put in the wrong order, so the order in each sender must be compared with its definition by
    // hand.
    ASSERT(rec->bytes == MsgDefCalcBytes(row->cmds, row->count, MSG_FIELD_LIMIT_SMALL));
    CharProtoSend(rec->bytes, rec->data);
}

} // namespace

// Hands out the table itself, not a copy. It has static storage, so the pointer stays valid for
// the whole run and the caller must not free it. count is required.
const MsgSendEntry *CharProtoGetSendRows(u32 *count) {
    ASSERT(count);
    *count = CHAR_SEND_ROWS;
    return s_charSendTable;
}

// One count serves both arrays, so each must hold at least that many values. The count is written
// twice, once in front of each array.
void CharProtoSendMsg17(u32 agent, u32 count, const u32 *attributes, const u32 *ranks) {
    // Extra entries are dropped without an assertion: 20 becomes 16 and the last four pairs are
    // not sent. Clamping first keeps the check in CharSendPutU32Array satisfied.
    if (count > 16)
        count = 16;
    CharSendRecord rec = CharSendStart(17);
    CharSendPutU32(&rec, agent);
    CharSendPutU32Array(&rec, 16, count, attributes);
    CharSendPutU32Array(&rec, 16, count, ranks);
    CharSendFinish(&rec);
}

void CharProtoSendMsg50(u32 a, u32 count, const CharMapKnot *knots) {
    // Too many knots is an error here, not something to clamp. The test comes before the loop
    // because packed has room for exactly this many.
    if (!(count <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT))
        AssertFail("knotCount <= arrsize(message.knotData)", __FILE__, __LINE__);
    u32 packed[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT] = {};
    // Each knot is packed into a single u32, so the knots can travel in an ordinary u32 array.
    // With count 0 knots is not read and may be null.
    for (u32 i = 0; i < count; ++i)
        packed[i] = CharMapKnotPack(knots[i]);
    CharSendRecord rec = CharSendStart(50);
    CharSendPutU32(&rec, a);
    CharSendPutU32Array(&rec, CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT, count, packed);
    CharSendFinish(&rec);
}

// b goes into the U8 field between a and the array. Items beyond the fourth are dropped silently,
// so a count of 6 sends the first 4.
void CharProtoSendMsg59(u32 a, u32 b, u32 count, const u32 *items) {
    if (count > 4)
        count = 4;
    CharSendRecord rec = CharSendStart(59);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendPutU32Array(&rec, 4, count, items);
    CharSendFinish(&rec);
}

// Sends one of two messages, depending on whether amounts are given. The fields follow the same
// order in both, and message 84 adds an amount array directly after each item array.
void CharProtoSendMsg81(u32 service, u32 a, u32 giveCount, const u32 *giveItems, const u32 *giveAmounts, u32 b,
                        u32 receiveCount, const u32 *receiveItems, const u32 *receiveAmounts) {
    if (!(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT))
        AssertFail("giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT", __FILE__, __LINE__);
    if (!(receiveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT))
        AssertFail("recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT", __FILE__, __LINE__);
    // One list is enough to choose message 84, and the side without a list then gets an amount of
    // 1 for every item. The test is on the pointers, so a non-null list with a count of 0 also
    // chooses 84.
    const bool amounts = giveAmounts || receiveAmounts;
    CharSendRecord rec = CharSendStart(amounts ? 84 : 81);
    CharSendPutU32(&rec, service);
    CharSendPutU32(&rec, a);
    CharSendPutU32Array(&rec, CHAR_MAX_TRANSACT_ITEM_COUNT, giveCount, giveItems);
    // The same flag that chose the id decides both amount puts. Adding them to message 81, or
    // leaving one out of 84, would make the size check in CharSendFinish fail.
    if (amounts)
        CharSendPutAmounts(&rec, giveCount, giveAmounts);
    CharSendPutU32(&rec, b);
    CharSendPutU32Array(&rec, CHAR_MAX_TRANSACT_ITEM_COUNT, receiveCount, receiveItems);
    if (amounts)
        CharSendPutAmounts(&rec, receiveCount, receiveAmounts);
    CharSendFinish(&rec);
}

// Has no form with amounts. The counts are not tested up front because no local buffer is filled
// from them; the limit is enforced inside CharSendPutU32Array.
void CharProtoSendMsg83(u32 service, u32 flag, u32 a, u32 giveCount, const u32 *giveItems, u32 b, u32 receiveCount,
                        const u32 *receiveItems) {
    CharSendRecord rec = CharSendStart(83);
    CharSendPutU32(&rec, service);
    // Any nonzero flag becomes 1, so a value such as 256 still reads as set in the U8 field.
    CharSendPutU32(&rec, flag ? 1 : 0);
    CharSendPutU32(&rec, a);
    CharSendPutU32Array(&rec, CHAR_MAX_TRANSACT_ITEM_COUNT, giveCount, giveItems);
    CharSendPutU32(&rec, b);
    CharSendPutU32Array(&rec, CHAR_MAX_TRANSACT_ITEM_COUNT, receiveCount, receiveItems);
    CharSendFinish(&rec);
}

// Keeps the first 8 skills and drops the rest. With a count below 8 the remaining slots go out as
// zero, and the count word tells them apart from real values.
void CharProtoSendMsg100(u32 agent, u32 count, const u32 *skills) {
    if (count > 8)
        count = 8;
    CharSendRecord rec = CharSendStart(100);
    CharSendPutU32(&rec, agent);
    CharSendPutU32Array(&rec, 8, count, skills);
    CharSendFinish(&rec);
}

void CharProtoSendMsg14(u32 agent, u32 sequence, u32 attribute) {
    CharSendRecord rec = CharSendStart(14);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, sequence);
    CharSendPutU32(&rec, attribute);
    CharSendFinish(&rec);
}

// Identical to CharProtoSendMsg14 except for the id, so the size check cannot tell a mix-up of the
// two.
void CharProtoSendMsg16(u32 agent, u32 sequence, u32 attribute) {
    CharSendRecord rec = CharSendStart(16);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, sequence);
    CharSendPutU32(&rec, attribute);
    CharSendFinish(&rec);
}

void CharProtoSendMsg18(u32 challenge) {
    CharSendRecord rec = CharSendStart(18);
    CharSendPutU32(&rec, challenge);
    CharSendFinish(&rec);
}

void CharProtoSendMsg19(u32 challenge) {
    CharSendRecord rec = CharSendStart(19);
    CharSendPutU32(&rec, challenge);
    CharSendFinish(&rec);
}

// No puts are needed. CharSendFinish still looks up the row and expects a record of exactly 4
// bytes.
void CharProtoSendMsg20() {
    CharSendRecord rec = CharSendStart(20);
    CharSendFinish(&rec);
}

// noPosition goes out as given and is not reduced to 0 or 1. It belongs to a U8 field, so the
// caller should pass a value that fits a byte.
void CharProtoSendMsg22(u32 challenge, u32 noPosition) {
    CharSendRecord rec = CharSendStart(22);
    CharSendPutU32(&rec, challenge);
    CharSendPutU32(&rec, noPosition);
    CharSendFinish(&rec);
}

void CharProtoSendMsg23(u32 agent, u32 mode) {
    // CHAR_AI_MODES is a limit and not a valid mode itself. The test comes before any of the
    // record is built.
    if (!(mode < CHAR_AI_MODES))
        AssertFail("mode < CHAR_AI_MODES", __FILE__, __LINE__);
    CharSendRecord rec = CharSendStart(23);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, mode);
    CharSendFinish(&rec);
}

void CharProtoSendMsg24(u32 agent, u32 target) {
    CharSendRecord rec = CharSendStart(24);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, target);
    CharSendFinish(&rec);
}

void CharProtoSendMsg25(u32 agent) {
    CharSendRecord rec = CharSendStart(25);
    CharSendPutU32(&rec, agent);
    CharSendFinish(&rec);
}

// The hot key is an index below CHAR_SKILL_HOTKEYS, so the limit itself is refused.
void CharProtoSendMsg27(u32 agent, u32 hotKey) {
    if (!(hotKey < CHAR_SKILL_HOTKEYS))
        AssertFail("hotKey < CHAR_SKILL_HOTKEYS", __FILE__, __LINE__);
    CharSendRecord rec = CharSendStart(27);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, hotKey);
    CharSendFinish(&rec);
}

void CharProtoSendMsg29(u32 agent, float pointX, float pointY, u32 plane) {
    CharSendRecord rec = CharSendStart(29);
    CharSendPutU32(&rec, agent);
    CharSendPutFloat(&rec, pointX);
    CharSendPutFloat(&rec, pointY);
    CharSendPutU32(&rec, plane);
    CharSendFinish(&rec);
}

// The layout of message 29 without the agent. Messages 69, 78 and 79 have this same layout and
// differ only by id.
void CharProtoSendMsg30(float pointX, float pointY, u32 plane) {
    CharSendRecord rec = CharSendStart(30);
    CharSendPutFloat(&rec, pointX);
    CharSendPutFloat(&rec, pointY);
    CharSendPutU32(&rec, plane);
    CharSendFinish(&rec);
}

void CharProtoSendMsg31(u32 agent, u32 skill, u32 copy, u32 target) {
    CharSendRecord rec = CharSendStart(31);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, skill);
    CharSendPutU32(&rec, copy);
    CharSendPutU32(&rec, target);
    CharSendFinish(&rec);
}

void CharProtoSendMsg32(u32 agent, u32 skill, u32 copy) {
    CharSendRecord rec = CharSendStart(32);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, skill);
    CharSendPutU32(&rec, copy);
    CharSendFinish(&rec);
}

void CharProtoSendMsg33(u32 hero) {
    // Refuses both the HERO_UNUSED marker and anything from HEROES up. The value goes into a U16
    // field.
    if (!(hero != HERO_UNUSED && hero < HEROES))
        AssertFail("hero != HERO_UNUSED && hero < HEROES", __FILE__, __LINE__);
    CharSendRecord rec = CharSendStart(33);
    CharSendPutU32(&rec, hero);
    CharSendFinish(&rec);
}

void CharProtoSendMsg34(u32 hero) {
    // Differs from the test for message 33 in accepting HEROES itself. The two conditions should
    // not be merged.
    if (!(hero != HERO_UNUSED && hero <= HEROES))
        AssertFail("hero != HERO_UNUSED && hero <= HEROES", __FILE__, __LINE__);
    CharSendRecord rec = CharSendStart(34);
    CharSendPutU32(&rec, hero);
    CharSendFinish(&rec);
}

void CharProtoSendMsg35(u32 a) {
    CharSendRecord rec = CharSendStart(35);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg36(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(36);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg37(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(37);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// The agent comes second here, unlike in most of the senders that take one. Both fields are one
// word, so swapping the puts would pass the size check.
void CharProtoSendMsg38(u32 kind, u32 agent) {
    CharSendRecord rec = CharSendStart(38);
    CharSendPutU32(&rec, kind);
    CharSendPutU32(&rec, agent);
    CharSendFinish(&rec);
}

void CharProtoSendMsg43(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(43);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg44(u32 agent, u32 a, u32 b) {
    CharSendRecord rec = CharSendStart(44);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendFinish(&rec);
}

void CharProtoSendMsg45(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(45);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg46(u32 skill, u32 copy, u32 target, u32 flag) {
    CharSendRecord rec = CharSendStart(46);
    CharSendPutU32(&rec, skill);
    CharSendPutU32(&rec, copy);
    CharSendPutU32(&rec, target);
    CharSendPutU32(&rec, flag);
    CharSendFinish(&rec);
}

void CharProtoSendMsg47() {
    CharSendRecord rec = CharSendStart(47);
    CharSendFinish(&rec);
}

void CharProtoSendMsg48(u32 a) {
    CharSendRecord rec = CharSendStart(48);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg51(u32 value, u32 flag) {
    CharSendRecord rec = CharSendStart(51);
    CharSendPutU32(&rec, value);
    CharSendPutU32(&rec, flag);
    CharSendFinish(&rec);
}

void CharProtoSendMsg53() {
    CharSendRecord rec = CharSendStart(53);
    CharSendFinish(&rec);
}

void CharProtoSendMsg54(u32 a) {
    CharSendRecord rec = CharSendStart(54);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg55(u32 item) {
    CharSendRecord rec = CharSendStart(55);
    CharSendPutU32(&rec, item);
    CharSendFinish(&rec);
}

void CharProtoSendMsg56(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(56);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg57(u32 slot) {
    CharSendRecord rec = CharSendStart(57);
    CharSendPutU32(&rec, slot);
    CharSendFinish(&rec);
}

void CharProtoSendMsg58(u32 agent) {
    CharSendRecord rec = CharSendStart(58);
    CharSendPutU32(&rec, agent);
    CharSendFinish(&rec);
}

void CharProtoSendMsg60(u32 a, u32 b, u32 c) {
    CharSendRecord rec = CharSendStart(60);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendPutU32(&rec, c);
    CharSendFinish(&rec);
}

// Neither text may be null. A name longer than 31 units and a tag longer than 5 are cut silently.
// The record is 4 + 4 + 64 + 12 = 84 bytes.
void CharProtoSendMsg61(u32 value, const char16_t *name, const char16_t *tag) {
    CharSendRecord rec = CharSendStart(61);
    CharSendPutU32(&rec, value);
    CharSendPutText(&rec, 32, name);
    CharSendPutText(&rec, 6, tag);
    CharSendFinish(&rec);
}

// c goes into the message's only U16 field; b1 to b5 and d go into U8 fields. Since every put is
// one word, only the order of the calls ties a value to its width.
void CharProtoSendMsg63(u32 a, u32 b1, u32 b2, u32 b3, u32 b4, u32 b5, u32 c, u32 d) {
    CharSendRecord rec = CharSendStart(63);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b1);
    CharSendPutU32(&rec, b2);
    CharSendPutU32(&rec, b3);
    CharSendPutU32(&rec, b4);
    CharSendPutU32(&rec, b5);
    CharSendPutU32(&rec, c);
    CharSendPutU32(&rec, d);
    CharSendFinish(&rec);
}

void CharProtoSendMsg64(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(64);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg66(u32 choice) {
    CharSendRecord rec = CharSendStart(66);
    CharSendPutU32(&rec, choice);
    CharSendFinish(&rec);
}

void CharProtoSendMsg67(u32 a) {
    CharSendRecord rec = CharSendStart(67);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// The vector is sent as a second point field, so its X and Y must stay next to each other, as
// those of the first point do.
void CharProtoSendMsg68(float pointX, float pointY, u32 plane, float vectorX, float vectorY, u32 facing) {
    CharSendRecord rec = CharSendStart(68);
    CharSendPutFloat(&rec, pointX);
    CharSendPutFloat(&rec, pointY);
    CharSendPutU32(&rec, plane);
    CharSendPutFloat(&rec, vectorX);
    CharSendPutFloat(&rec, vectorY);
    CharSendPutU32(&rec, facing);
    CharSendFinish(&rec);
}

void CharProtoSendMsg69(float pointX, float pointY, u32 plane) {
    CharSendRecord rec = CharSendStart(69);
    CharSendPutFloat(&rec, pointX);
    CharSendPutFloat(&rec, pointY);
    CharSendPutU32(&rec, plane);
    CharSendFinish(&rec);
}

void CharProtoSendMsg70(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(70);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// Both values travel as float bits in U32 fields: an angle of 1.0f is stored as 0x3F800000. Using
// CharSendPutU32 here would convert them to whole numbers and still pass the size check.
void CharProtoSendMsg71(float angle, float rate) {
    CharSendRecord rec = CharSendStart(71);
    CharSendPutFloat(&rec, angle);
    CharSendPutFloat(&rec, rate);
    CharSendFinish(&rec);
}

void CharProtoSendMsg72(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(72);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg73(u32 agent) {
    CharSendRecord rec = CharSendStart(73);
    CharSendPutU32(&rec, agent);
    CharSendFinish(&rec);
}

void CharProtoSendMsg74(u32 a) {
    CharSendRecord rec = CharSendStart(74);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg75(u32 a) {
    CharSendRecord rec = CharSendStart(75);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// At most 256 bytes; more fails the check in CharSendPutU8Array. The record stays 264 bytes
// however little data there is, with the count giving the real length. data may be null only when
// bytes is 0.
void CharProtoSendMsg76(u32 bytes, const void *data) {
    CharSendRecord rec = CharSendStart(76);
    CharSendPutU8Array(&rec, 256, bytes, static_cast<const u8 *>(data));
    CharSendFinish(&rec);
}

// The target is the third field and the only agent field here. flag fills the U8 field unchanged,
// so it should fit a byte.
void CharProtoSendMsg77(u32 skill, u32 copy, u32 target, u32 flag) {
    CharSendRecord rec = CharSendStart(77);
    CharSendPutU32(&rec, skill);
    CharSendPutU32(&rec, copy);
    CharSendPutU32(&rec, target);
    CharSendPutU32(&rec, flag);
    CharSendFinish(&rec);
}

void CharProtoSendMsg78(float pointX, float pointY, u32 plane) {
    CharSendRecord rec = CharSendStart(78);
    CharSendPutFloat(&rec, pointX);
    CharSendPutFloat(&rec, pointY);
    CharSendPutU32(&rec, plane);
    CharSendFinish(&rec);
}

void CharProtoSendMsg79(float pointX, float pointY, u32 plane) {
    CharSendRecord rec = CharSendStart(79);
    CharSendPutFloat(&rec, pointX);
    CharSendPutFloat(&rec, pointY);
    CharSendPutU32(&rec, plane);
    CharSendFinish(&rec);
}

void CharProtoSendMsg80(u32 agent) {
    CharSendRecord rec = CharSendStart(80);
    CharSendPutU32(&rec, agent);
    CharSendFinish(&rec);
}

void CharProtoSendMsg82(u32 a) {
    CharSendRecord rec = CharSendStart(82);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// Text beyond 121 units is cut, which leaves the last of the 122 units as the terminator.
void CharProtoSendMsg85(u32 value, const char16_t *text) {
    CharSendRecord rec = CharSendStart(85);
    CharSendPutU32(&rec, value);
    CharSendPutText(&rec, 122, text);
    CharSendFinish(&rec);
}

void CharProtoSendMsg86(u32 a, u32 b, u32 c) {
    CharSendRecord rec = CharSendStart(86);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendPutU32(&rec, c);
    CharSendFinish(&rec);
}

// Message 86 with an agent in front. In both, b is the U16 field and a and c are U8 fields.
void CharProtoSendMsg87(u32 agent, u32 a, u32 b, u32 c) {
    CharSendRecord rec = CharSendStart(87);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendPutU32(&rec, c);
    CharSendFinish(&rec);
}

void CharProtoSendMsg88(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(88);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg89(u32 agent, u32 a) {
    CharSendRecord rec = CharSendStart(89);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg90(u32 a) {
    CharSendRecord rec = CharSendStart(90);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg92(u32 a) {
    CharSendRecord rec = CharSendStart(92);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// The hero fills a U16 field and the appearance a U32 field, though each takes one word of the
// record.
void CharProtoSendMsg93(u32 hero, u32 appearance) {
    CharSendRecord rec = CharSendStart(93);
    CharSendPutU32(&rec, hero);
    CharSendPutU32(&rec, appearance);
    CharSendFinish(&rec);
}

void CharProtoSendMsg94(u32 a, u32 b) {
    CharSendRecord rec = CharSendStart(94);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendFinish(&rec);
}

void CharProtoSendMsg95(u32 a) {
    CharSendRecord rec = CharSendStart(95);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

void CharProtoSendMsg96() {
    CharSendRecord rec = CharSendStart(96);
    CharSendFinish(&rec);
}

void CharProtoSendMsg97() {
    CharSendRecord rec = CharSendStart(97);
    CharSendFinish(&rec);
}

void CharProtoSendMsg98(u32 a) {
    CharSendRecord rec = CharSendStart(98);
    CharSendPutU32(&rec, a);
    CharSendFinish(&rec);
}

// The hot key comes before the skill and its copy here, while in message 102 it comes last. All
// are single words, so only the order of the puts keeps them apart.
void CharProtoSendMsg99(u32 agent, u32 hotKey, u32 skill, u32 copy) {
    CharSendRecord rec = CharSendStart(99);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, hotKey);
    CharSendPutU32(&rec, skill);
    CharSendPutU32(&rec, copy);
    CharSendFinish(&rec);
}

// Two skill and copy pairs, each kept together. Grouping the skills first and the copies after
// would give the same size but a different meaning.
void CharProtoSendMsg101(u32 agent, u32 skill1, u32 copy1, u32 skill2, u32 copy2) {
    CharSendRecord rec = CharSendStart(101);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, skill1);
    CharSendPutU32(&rec, copy1);
    CharSendPutU32(&rec, skill2);
    CharSendPutU32(&rec, copy2);
    CharSendFinish(&rec);
}

// Takes the same four values as message 99 in another order, so the put calls cannot be shared
// between the two.
void CharProtoSendMsg102(u32 agent, u32 skill, u32 copy, u32 hotKey) {
    CharSendRecord rec = CharSendStart(102);
    CharSendPutU32(&rec, agent);
    CharSendPutU32(&rec, skill);
    CharSendPutU32(&rec, copy);
    CharSendPutU32(&rec, hotKey);
    CharSendFinish(&rec);
}

void CharProtoSendMsg103(u32 a, u32 b) {
    CharSendRecord rec = CharSendStart(103);
    CharSendPutU32(&rec, a);
    CharSendPutU32(&rec, b);
    CharSendFinish(&rec);
}

void CharProtoSendMsg200(const char16_t *text, u32 vote) {
    // CHAR_VOTES is a limit, so the highest vote accepted is one below it.
    if (!(vote < CHAR_VOTES))
        AssertFail("vote < CHAR_VOTES", __FILE__, __LINE__);
    CharSendRecord rec = CharSendStart(200);
    // The text comes first and fills a fixed 64 bytes, cut to 31 units if longer. The vote is
    // therefore at offset 68 whatever the length of the text, and the record is 72 bytes.
    CharSendPutText(&rec, 32, text);
    CharSendPutU32(&rec, vote);
    CharSendFinish(&rec);
}
