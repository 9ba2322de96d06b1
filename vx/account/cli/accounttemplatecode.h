// Template codes: skill templates (professions, attribute points, eight
// skills) and equipment templates (PvP items with their upgrades and dyes)
// as the short text players paste into chat and the template windows, and
// that template files hold.
//
// A record is written as bit fields, least significant bit first, with
// widths chosen so that a record gives the shortest code of its values; the
// bytes are then cut into 6-bit groups, each written as one character of
// the Base64 alphabet (no padding). A code starts with a 4-bit type (14 a
// skill template, 15 an equipment template) and a 4-bit version (0); codes
// of the older form have another type and no version.
//
// Decoding checks every field against the game tables, so a code that
// decodes gives a record the interface can use as it stands; anything else
// gives 0 and a zeroed record. Pure functions of their arguments.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CBitReader;
class CBitWriter;

constexpr u32 ACCOUNT_TEMPLATE_ATTRIBS = 12;
constexpr u32 ACCOUNT_TEMPLATE_SKILLS = 8;
constexpr u32 ACCOUNT_TEMPLATE_EQUIP_ITEMS = 7;
constexpr u32 ACCOUNT_TEMPLATE_EQUIP_UNLOCKS = 3;
// Room for the longest code of either kind with its terminator.
constexpr u32 ACCOUNT_TEMPLATE_CODE_CHARS = 128;

// Code kinds of AccountCliTemplateDecode.
enum : u32 {
    ACCOUNT_TEMPLATE_CODE_SKILL = 0,
    ACCOUNT_TEMPLATE_CODE_EQUIP = 1,
    ACCOUNT_TEMPLATE_CODE_INVALID = 2,
};

// The error output of the decoders: 3 on entry, 0 when the code is invalid.
enum : u32 {
    ACCOUNT_TEMPLATE_ERROR_INVALID = 0,
    ACCOUNT_TEMPLATE_ERROR_NAME = 1,
    ACCOUNT_TEMPLATE_ERROR_FILE = 2,
    ACCOUNT_TEMPLATE_ERROR_NONE = 3,
};

struct AccountTemplateDataSkill {
    u32 profPrimary;
    u32 profSecondary;
    u32 attribCount;
    u32 attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    u32 attribValue[ACCOUNT_TEMPLATE_ATTRIBS];
    u32 skill[ACCOUNT_TEMPLATE_SKILLS]; // 0: empty
};

struct AccountTemplateEquipItem {
    u32 slot;        // equipment slot
    u32 index;       // PvP item, below ITEM_PVP_ITEM_COUNT
    u32 unlockCount; // 0..3
    u32 unlock[ACCOUNT_TEMPLATE_EQUIP_UNLOCKS];
    u32 color; // 0..13, never 1
};

struct AccountTemplateDataEquip {
    u32 count; // 0..7
    AccountTemplateEquipItem item[ACCOUNT_TEMPLATE_EQUIP_ITEMS];
};

// The text form: `bytes` as characters, terminated (text holds at least
// ceil(bytes * 8 / 6) + 1 characters).
void AccountTemplateBitsToText(char *text, const CArrayExact<u8> &bytes);
// The bytes of a text; stops at the first character outside the alphabet,
// the last partial byte completed with zero bits.
void AccountTemplateTextToBits(CArray<u8> *bytes, const char *text, u32 chars);

// The record's bit fields; the record must be within the limits a decode
// checks (assertions).
void AccountTemplateWriteSkill(const AccountTemplateDataSkill &data, CBitWriter *writer);
void AccountTemplateWriteEquip(const AccountTemplateDataEquip &data, CBitWriter *writer);
// 1 with a valid record, or 0 with a zeroed one.
u32 AccountTemplateReadSkill(AccountTemplateDataSkill *data, CBitReader *reader);
u32 AccountTemplateReadEquip(AccountTemplateDataEquip *data, CBitReader *reader);

// The code of a record as a terminated UTF-16 string (code holds `chars`,
// at least ACCOUNT_TEMPLATE_CODE_CHARS).
void AccountCliTemplateEncodeSkill(const AccountTemplateDataSkill &data, char16_t *code, u32 chars);
void AccountCliTemplateEncodeEquip(const AccountTemplateDataEquip &data, char16_t *code, u32 chars);
// 1 and a valid record, or 0 with the record zeroed and error 0; error is 3
// on success.
u32 AccountCliTemplateDecodeSkill(const char16_t *code, AccountTemplateDataSkill *skillData, u32 *error);
u32 AccountCliTemplateDecodeEquip(const char16_t *code, AccountTemplateDataEquip *equipData, u32 *error);
// The kind of a code: ACCOUNT_TEMPLATE_CODE_SKILL, _EQUIP or _INVALID.
u32 AccountCliTemplateDecode(const char16_t *code);

// Whether a skill (below CONST_SKILLS) may stand in a template: its row
// carries the template flag.
bool AccountTemplateSkillAllowed(u32 skill);

// Clears the secondary profession when no attribute or skill of the record
// belongs to it.
void AccountCliTemplateTrimSkill(AccountTemplateDataSkill *data);
// 1 when the secondary profession is set and some attribute or skill
// belongs to it.
u32 AccountCliTemplateUsesSecondary(const AccountTemplateDataSkill &data);
