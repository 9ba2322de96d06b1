// Template codes: the bit layouts of skill and equipment templates, their
// text form and the checks of a decode.
#include "vx/account/cli/accounttemplatecode.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/mem.h"
#include "base/services/bitio.h"
#include "vx/const/const.h"

#include <cstring>

namespace {

// The position of a character is the 6-bit value it stands for, so AlphabetIndex must stay the
// exact inverse: 'A' is 0, 'a' 26, '0' 52, '+' 62 and '/' 63.
const char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The tag fills the first four bits and the low two version bits complete the first character.
// With version 0 the first group is the tag itself, so a skill code starts with 'O' (14) and an
// equipment code with 'P' (15).
constexpr u32 TYPE_SKILL = 14;
constexpr u32 TYPE_EQUIP = 15;
constexpr u32 VERSION = 0;
// The older form has no version; type 1 was its equipment template.
constexpr u32 TYPE_OLD_EQUIP = 1;

// Colour 1 is no dye a template may name.
constexpr u32 COLOR_RESERVED = 1;

// The longest code a decode looks at: every valid code is far shorter, and
// characters past it only ever follow the bits a decode reads.
constexpr u32 DECODE_TEXT_CHARS = 256;

// Bits needed for a value (0 for 0).
u32 BitLength(u32 value) {
    // Counts the shifts until nothing is left: 5 goes to 2, 1, 0 and gives 3.
    u32 n = 0;
    while (value) {
        ++n;
        value >>= 1;
    }
    return n;
}

u32 AlphabetIndex(char ch) {
    if (ch >= 'A' && ch <= 'Z')
        return (u32)(ch - 'A');
    if (ch >= 'a' && ch <= 'z')
        return (u32)(ch - 'a') + 26;
    if (ch >= '0' && ch <= '9')
        return (u32)(ch - '0') + 52;
    if (ch == '+')
        return 62;
    if (ch == '/')
        return 63;
    // One past the largest 6-bit value, which AccountTemplateTextToBits takes as the end of the
    // code; a terminator, a blank or a '=' all end up here.
    return 64;
}

// Compares against the professions already in the record, so a reader must have filled both in
// before the first attribute is checked.
bool AttribFits(const AccountTemplateDataSkill &data, u32 attrib) {
    const u32 profession = ConstAttribGetProfession(attrib);
    // Without this test an attribute with no profession would still need a match below; it is
    // refused whatever the record's professions are.
    if (profession == CHAR_PROFESSION_NONE_ATTRIB)
        return false;
    if (profession != data.profPrimary && profession != data.profSecondary)
        return false;
    // A primary attribute belongs to the primary profession only.
    return !ConstAttribIsPrimary(attrib) || profession == data.profPrimary;
}

bool SkillFits(const AccountTemplateDataSkill &data, u32 skill) {
    // Skill 0 is an empty slot and passes before any table lookup.
    if (!skill)
        return true;
    // The range test must come before the row is fetched, and AccountTemplateSkillAllowed asserts
    // the same limit; an id from a pasted code has to fail here, not in the assertion.
    if (skill >= CONST_SKILLS)
        return false;
    const ConstSkill *row = ConstSkillGetData(skill);
    if (!AccountTemplateSkillAllowed(skill))
        return false;
    // A row with profession 0 belongs to no profession and fits every record.
    return !row->profession || row->profession == data.profPrimary || row->profession == data.profSecondary;
}

// The skill body, after the header.
bool ReadSkillBody(AccountTemplateDataSkill *data, CBitReader *reader) {
    // Both professions share one width, 2 * d + 4, so d of 0 to 3 means 4, 6, 8 or 10 bits.
    const u32 d = reader->Read(2);
    data->profPrimary = reader->Read(2 * d + 4);
    data->profSecondary = reader->Read(2 * d + 4);
    // The secondary may be 0, meaning none, but the primary may not. Both have to be known good
    // here because the attribute and skill checks below compare with them.
    if (data->profPrimary < 1 || data->profPrimary >= CHAR_PROFESSIONS || data->profSecondary >= CHAR_PROFESSIONS)
        return false;
    // Four bits can say up to 15, more than the arrays hold, so the count is refused before the
    // loop writes anything. The limit is strict: 11 attributes pass and 12 do not, matching the
    // assertion in AccountTemplateWriteSkill.
    const u32 count = reader->Read(4);
    if (count >= ACCOUNT_TEMPLATE_ATTRIBS)
        return false;
    data->attribCount = count;
    // The attribute ids take e + 4 bits each; their values always take 4, of which only 0 to 12
    // are accepted.
    const u32 e = reader->Read(4);
    for (u32 i = 0; i < count; ++i) {
        data->attrib[i] = reader->Read(e + 4);
        data->attribValue[i] = reader->Read(4);
        if (data->attrib[i] >= CHAR_ATTRIBS || data->attribValue[i] > 12)
            return false;
        // Runs after the range check above, since it looks the attribute up in the game tables.
        if (!AttribFits(*data, data->attrib[i]))
            return false;
    }
    // All eight skills are present in the code, empty ones as 0, each f + 8 bits wide.
    const u32 f = reader->Read(4);
    for (u32 i = 0; i < ACCOUNT_TEMPLATE_SKILLS; ++i) {
        data->skill[i] = reader->Read(f + 8);
        if (!SkillFits(*data, data->skill[i]))
            return false;
    }
    // The reader is asked for errors once, after the last field, so fields that happen to pass
    // their range checks still give no record if the reader reports one.
    return !reader->HasError();
}

bool ReadEquipBody(AccountTemplateDataEquip *data, CBitReader *reader) {
    // Both widths are taken from the code and not from today's table sizes, so a code written when
    // the tables needed fewer bits can still be read.
    const u32 w1 = reader->Read(4);
    const u32 w2 = reader->Read(4);
    // Three bits give 0 to 7, which is exactly the size of the item array, so no range check is
    // needed.
    data->count = reader->Read(3);
    for (u32 i = 0; i < data->count; ++i) {
        AccountTemplateEquipItem &item = data->item[i];
        item.slot = reader->Read(3);
        item.index = reader->Read(w1);
        item.unlockCount = reader->Read(2);
        item.color = reader->Read(4);
        if (item.index >= ITEM_PVP_ITEM_COUNT || item.slot >= 9 || item.unlockCount > ACCOUNT_TEMPLATE_EQUIP_UNLOCKS ||
            item.color >= ITEM_COLORS || item.color == COLOR_RESERVED)
            return false;
        for (u32 u = 0; u < item.unlockCount; ++u) {
            item.unlock[u] = reader->Read(w2);
            if (item.unlock[u] >= ITEM_PVP_UNLOCK_COUNT)
                return false;
        }
    }
    return !reader->HasError();
}

// The code's bytes from UTF-16 text.
void CodeToBits(CArray<u8> *bytes, const char16_t *code) {
    char text[DECODE_TEXT_CHARS];
    const u32 chars = OsStrToAnsi(text, code, DECODE_TEXT_CHARS);
    AccountTemplateTextToBits(bytes, text, chars);
}

void StoreCode(const CArray<u8> &bytes, char16_t *code, u32 chars) {
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    // Rounds up to whole 6-bit groups and keeps one character for the terminator: 95 bytes make
    // 127 characters and fit, 96 bytes make 128 and do not.
    ASSERT((bytes.Count() * 8 + 5) / 6 < ACCOUNT_TEMPLATE_CODE_CHARS);
    AccountTemplateBitsToText(text, bytes);
    const u32 length = (u32)strlen(text);
    ASSERT(length < chars);
    // Runs through i == length so that the terminator is copied too.
    for (u32 i = 0; i <= length; ++i)
        code[i] = (char16_t)(u8)text[i];
}

} // namespace

bool AccountTemplateSkillAllowed(u32 skill) {
    ASSERT(skill < CONST_SKILLS);
    return ConstSkillGetData(skill)->templateFlag == 1;
}

void AccountTemplateBitsToText(char *text, const CArrayExact<u8> &bytes) {
    ASSERT(text);
    const u32 bits = bytes.Count() * 8;
    u32 out = 0;
    // Bits are taken from the low end of each byte, and the first bit of a group becomes the
    // lowest of its value. The single byte 0x0E gives bits 0 to 5 as 14, 'O', then bits 6 and 7 as
    // 0, 'A', so the text is "OA".
    for (u32 bit = 0; bit < bits; bit += 6) {
        u32 value = 0;
        // The second condition stops at the last byte; bits of the final group beyond it stay 0.
        for (u32 k = 0; k < 6 && bit + k < bits; ++k)
            value |= ((bytes[(bit + k) / 8] >> ((bit + k) % 8)) & 1u) << k;
        text[out++] = s_alphabet[value];
    }
    text[out] = 0;
}

void AccountTemplateTextToBits(CArray<u8> *bytes, const char *text, u32 chars) {
    ASSERT(bytes);
    ASSERT(text || !chars);
    CBitWriter writer;
    writer.Attach(bytes);
    for (u32 i = 0; i < chars; ++i) {
        const u32 value = AlphabetIndex(text[i]);
        if (value >= 64)
            break;
        writer.Write(6, value);
    }
    // Pushes out the bits that do not yet fill a byte. "OA" is 12 bits and comes back as two
    // bytes, 0x0E and 0x00, so a round trip may add a zero byte; the decoders ignore what follows
    // their last field.
    writer.Flush();
}

void AccountTemplateWriteSkill(const AccountTemplateDataSkill &data, CBitWriter *writer) {
    ASSERT(writer);
    ASSERT(data.profPrimary < CHAR_PROFESSIONS);
    ASSERT(data.profSecondary < CHAR_PROFESSIONS);
    ASSERT(data.attribCount < arrsize(data.attrib));
    ASSERT(data.attribCount < 16);
    // From here the order and widths of the fields must mirror AccountTemplateReadSkill and
    // ReadSkillBody; a change on one side alone makes existing codes unreadable.
    writer->Write(4, TYPE_SKILL);
    writer->Write(4, VERSION);

    // The larger profession sets the width for both. Up to 4 bits give encoding 0 (4 bits
    // written), 5 or 6 bits give 1 (6 written), and 7 or 8 give 2 (8 written).
    const u32 profBits = BitLength(data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary);
    const u32 bitCountEncoding = profBits >= 5 ? (profBits - 3) / 2 : 0;
    ASSERT(bitCountEncoding < 4);
    writer->Write(2, bitCountEncoding);
    writer->Write(2 * bitCountEncoding + 4, data.profPrimary);
    writer->Write(2 * bitCountEncoding + 4, data.profSecondary);

    u32 largest = 0;
    for (u32 index = 0; index < data.attribCount; ++index) {
        ASSERT(data.attrib[index] < CHAR_ATTRIBS);
        ASSERT(data.attribValue[index] <= 12);
        if (data.attrib[index] > largest)
            largest = data.attrib[index];
    }
    // The widest attribute id decides for all: if the largest is 20 it needs 5 bits, the encoding
    // is 1 and each id is written in 5. Ids up to 15 use the minimum of 4.
    u32 bits = BitLength(largest) ? BitLength(largest) : 1;
    const u32 attribEncoding = bits > 4 ? bits - 4 : 0;
    ASSERT(attribEncoding < 16);
    writer->Write(4, data.attribCount);
    writer->Write(4, attribEncoding);
    for (u32 index = 0; index < data.attribCount; ++index) {
        writer->Write(attribEncoding + 4, data.attrib[index]);
        writer->Write(4, data.attribValue[index]);
    }

    largest = 0;
    for (u32 index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index) {
        ASSERT(data.skill[index] < CONST_SKILLS);
        if (data.skill[index] > largest)
            largest = data.skill[index];
    }
    // Same scheme with a minimum of 8 bits: a largest skill of 300 needs 9, so the encoding is 1
    // and all eight slots take 9 bits.
    bits = BitLength(largest) ? BitLength(largest) : 1;
    const u32 skillEncoding = bits > 8 ? bits - 8 : 0;
    ASSERT(skillEncoding < 16);
    writer->Write(4, skillEncoding);
    for (u32 index = 0; index < ACCOUNT_TEMPLATE_SKILLS; ++index)
        writer->Write(skillEncoding + 8, data.skill[index]);
}

void AccountTemplateWriteEquip(const AccountTemplateDataEquip &data, CBitWriter *writer) {
    ASSERT(writer);
    ASSERT(data.count <= ACCOUNT_TEMPLATE_EQUIP_ITEMS);
    // These widths follow from the table sizes, not from the items in the record, and are written
    // into the code so that ReadEquipBody can follow them. Each has to fit a 4-bit field, hence
    // the two assertions.
    const u32 bitCountPvpItemIndex = BitLength(ITEM_PVP_ITEM_COUNT + 1);
    const u32 bitCountUnlockId = BitLength(ITEM_PVP_UNLOCK_COUNT + 1);
    ASSERT(bitCountPvpItemIndex < 16);
    ASSERT(bitCountUnlockId < 16);
    writer->Write(4, TYPE_EQUIP);
    writer->Write(4, VERSION);
    writer->Write(4, bitCountPvpItemIndex);
    writer->Write(4, bitCountUnlockId);
    writer->Write(3, data.count);
    for (u32 i = 0; i < data.count; ++i) {
        const AccountTemplateEquipItem &item = data.item[i];
        ASSERT(item.slot < 8);
        ASSERT(item.index < ITEM_PVP_ITEM_COUNT);
        ASSERT(item.unlockCount <= ACCOUNT_TEMPLATE_EQUIP_UNLOCKS);
        ASSERT(item.color < ITEM_COLORS);
        writer->Write(3, item.slot);
        writer->Write(bitCountPvpItemIndex, item.index);
        writer->Write(2, item.unlockCount);
        writer->Write(4, item.color);
        for (u32 u = 0; u < item.unlockCount; ++u) {
            ASSERT(item.unlock[u] < ITEM_PVP_UNLOCK_COUNT);
            writer->Write(bitCountUnlockId, item.unlock[u]);
        }
    }
}

u32 AccountTemplateReadSkill(AccountTemplateDataSkill *data, CBitReader *reader) {
    ASSERT(data);
    ASSERT(reader);
    memset(data, 0, sizeof(*data));
    const u32 type = reader->Read(4);
    // Equipment codes of either form are no skill template, as the classifier says.
    bool valid = type != TYPE_EQUIP && type != TYPE_OLD_EQUIP;
    // Only the current type is followed by a version. For any other type accepted here the body
    // starts right after the four type bits.
    if (valid && type == TYPE_SKILL)
        valid = reader->Read(4) == VERSION;
    if (valid)
        valid = ReadSkillBody(data, reader);
    // A failed body leaves the fields read so far behind, so the record is cleared again to keep
    // the promise of a zeroed one.
    if (!valid)
        memset(data, 0, sizeof(*data));
    return valid ? 1 : 0;
}

u32 AccountTemplateReadEquip(AccountTemplateDataEquip *data, CBitReader *reader) {
    ASSERT(data);
    ASSERT(reader);
    memset(data, 0, sizeof(*data));
    const u32 type = reader->Read(4);
    // Wider than the classifier: apart from the skill type, every type without a version is tried
    // as the older equipment form.
    bool valid = type != TYPE_SKILL;
    if (valid && type == TYPE_EQUIP)
        valid = reader->Read(4) == VERSION;
    if (valid)
        valid = ReadEquipBody(data, reader);
    if (!valid)
        memset(data, 0, sizeof(*data));
    return valid ? 1 : 0;
}

void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill &data, char16_t *code, u32 chars) {
    ASSERT(code);
    CArray<u8> bytes;
    CBitWriter writer;
    writer.Attach(&bytes);
    AccountTemplateWriteSkill(data, &writer);
    // Must come before StoreCode, or the last bits that do not fill a byte would be absent from
    // the text.
    writer.Flush();
    StoreCode(bytes, code, chars);
}

void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip &data, char16_t *code, u32 chars) {
    ASSERT(code);
    CArray<u8> bytes;
    CBitWriter writer;
    writer.Attach(&bytes);
    AccountTemplateWriteEquip(data, &writer);
    writer.Flush();
    StoreCode(bytes, code, chars);
}

u32 AccountCliTemplateDecodeSkill(const char16_t *code, AccountTemplateDataSkill *skillData, u32 *error) {
    ASSERT(code);
    ASSERT(skillData);
    ASSERT(error);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    CArray<u8> bytes;
    CodeToBits(&bytes, code);
    CBitReader reader;
    reader.Attach(bytes);
    if (AccountTemplateReadSkill(skillData, &reader))
        return 1;
    *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return 0;
}

u32 AccountCliTemplateDecodeEquip(const char16_t *code, AccountTemplateDataEquip *equipData, u32 *error) {
    ASSERT(code);
    ASSERT(equipData);
    ASSERT(error);
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    CArray<u8> bytes;
    CodeToBits(&bytes, code);
    CBitReader reader;
    reader.Attach(bytes);
    if (AccountTemplateReadEquip(equipData, &reader))
        return 1;
    *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return 0;
}

// Reads the whole body into a scratch record, so a code with a good header but a field out of
// range is reported as invalid and not by its type.
u32 AccountCliTemplateDecode(const char16_t *code) {
    ASSERT(code);
    CArray<u8> bytes;
    CodeToBits(&bytes, code);
    CBitReader reader;
    reader.Attach(bytes);
    const u32 type = reader.Read(4);
    bool equip = type == TYPE_OLD_EQUIP;
    if (type == TYPE_SKILL || type == TYPE_EQUIP) {
        if (reader.Read(4) != VERSION)
            return ACCOUNT_TEMPLATE_CODE_INVALID;
        equip = type == TYPE_EQUIP;
    }
    // Types other than 1, 14 and 15 fall through to the skill body, as the older form has no tag
    // of its own for skills.
    if (equip) {
        AccountTemplateDataEquip data;
        memset(&data, 0, sizeof(data));
        return ReadEquipBody(&data, &reader) ? ACCOUNT_TEMPLATE_CODE_EQUIP : ACCOUNT_TEMPLATE_CODE_INVALID;
    }
    AccountTemplateDataSkill data;
    memset(&data, 0, sizeof(data));
    return ReadSkillBody(&data, &reader) ? ACCOUNT_TEMPLATE_CODE_SKILL : ACCOUNT_TEMPLATE_CODE_INVALID;
}

void AccountCliTemplateTrimSkill(AccountTemplateDataSkill *data) {
    ASSERT(data);
    if (!AccountCliTemplateUsesSecondary(*data))
        data->profSecondary = 0;
}

// An attribute counts by its presence alone, even with a value of 0.
u32 AccountCliTemplateUsesSecondary(const AccountTemplateDataSkill &data) {
    if (!data.profSecondary)
        return 0;
    // Records reaching this need not come from a decode, so the count is held to the array size
    // and ids are range-checked before each lookup instead of asserted.
    const u32 count = data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data.attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (u32 i = 0; i < count; ++i) {
        if (data.attrib[i] < CHAR_ATTRIBS && ConstAttribGetProfession(data.attrib[i]) == data.profSecondary)
            return 1;
    }
    for (u32 skill : data.skill) {
        if (skill < CONST_SKILLS && ConstSkillGetData(skill)->profession == data.profSecondary)
            return 1;
    }
    return 0;
}
