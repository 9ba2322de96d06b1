// Item names and descriptions: the composer that turns an item's base name,
// count, type, data flags, value, price and code list into coded text (the
// name with its prefix and suffix, singular or counted, and the description
// lines), and the gold, element and PvP texts built the same way.
//
// The composer only chooses text ids and parameters; the words lie in the
// string files. Every compiled-in table it reads with a value from the
// server is read through a bounded accessor: a value outside the table gives
// no text, and the code word that needed it is left out.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Request flags of a composition.
enum : u32 {
    ITEM_NAME_REQ_COLOR = 0x1,          // colour the name and the lines
    ITEM_NAME_REQ_COUNT = 0x2,          // the name includes the count (queries)
    ITEM_NAME_REQ_CUSTOMIZATION = 0x4,  // append the customization (description queries)
    ITEM_NAME_REQ_PRICE = 0x8,          // show the price when it is not 0
    ITEM_NAME_REQ_MARKER = 0x10,        // append the marker text (description queries)
    ITEM_NAME_REQ_USAGE = 0x20,         // the type's usage line
    ITEM_NAME_REQ_HEADER = 0x40,        // the type header line
    ITEM_NAME_REQ_VALUE = 0x80,         // the value line
    ITEM_NAME_REQ_NO_UPGRADES = 0x100,  // leave out upgrade attributes and the word after each
    ITEM_NAME_REQ_REQ_COLOR = 0x200,    // colour requirement conditions with their own text
    ITEM_NAME_REQ_COUNTED = 0x400,      // always the counted form of the name
    ITEM_NAME_REQ_ALL_CACHED = 0xFF,    // what the item table caches for every detailed item
};

// Composition state flags.
enum : u32 {
    ITEM_NAME_STATE_CLASS2 = 0x1,
    ITEM_NAME_STATE_DAMAGE_PREFIX = 0x2,
    ITEM_NAME_STATE_COLOR = 0x4,
    ITEM_NAME_STATE_COUNTED = 0x8,
    ITEM_NAME_STATE_INSCRIPTION = 0x10,
    ITEM_NAME_STATE_PREFIX_ATTR = 0x20,
    ITEM_NAME_STATE_SUFFIX_ATTR = 0x40,
    ITEM_NAME_STATE_NOT_DESCRIBED = 0x80,
    ITEM_NAME_STATE_PRICE = 0x100,
    ITEM_NAME_STATE_REQ_COLOR = 0x200,
    ITEM_NAME_STATE_LINE_REQ = 0x400,
    ITEM_NAME_STATE_USAGE = 0x800,
    ITEM_NAME_STATE_NO_UPGRADES = 0x1000,
    ITEM_NAME_STATE_DYE_NAMED = 0x2000,
};

// A code word from its parts: kind in bits 20-29, value10 in bits 8-17,
// value8 in bits 0-7, flags (group end, hidden) as they are.
inline u32 ItemCodeMake(u32 kind, u32 value8, u32 value10, u32 flags = 0) {
    return (kind & 0x3FF) << 20 | (value10 & 0x3FF) << 8 | (value8 & 0xFF) | flags;
}

// Text ids of the composer that callers need too.
constexpr u32 ITEM_NAME_TEXT_LINE_BREAK = 2;
constexpr u32 ITEM_NAME_TEXT_CUSTOMIZATION = 2503;
constexpr u32 ITEM_NAME_TEXT_MARKER = 77462;

// The composer; one lives in the item client's context. Its buffers hold
// one composition; the outputs are pooled coded texts that stay valid until
// the text pool is released, so callers copy or use them at once.
class CItemName {
public:
    CItemName() = default;
    CItemName(const CItemName &) = delete;
    CItemName &operator=(const CItemName &) = delete;

    // Composes the name for the count (for type 20, for the value), the name
    // for a count of one and the description; each output may be null. The
    // base name is coded text; an empty one gives no names. Returns the name
    // for the count, or null.
    const char16_t *Compose(const char16_t *baseName, u32 count, u32 type, u32 level, u32 request, u32 dataFlags,
                            u32 value, u32 price, u32 codeCount, const u32 *codes, const char16_t **fullName,
                            const char16_t **singleName, const char16_t **description);

private:
    enum : u32 { CONTEXT_NONE = 0, CONTEXT_INSCRIPTION = 1, CONTEXT_PREFIX = 2, CONTEXT_SUFFIX = 4 };

    void Reset(const char16_t *baseName, u32 type, u32 level, u32 request, u32 dataFlags);
    void Header(u32 request, u32 price, u32 codeCount, const u32 *codes);
    void WalkGroup(const u32 *codes, u32 codeCount, u32 first, u32 end);
    void WalkWord(const u32 *codes, u32 codeCount, u32 first, u32 index, u32 context);
    void Trailer(u32 request, u32 count, u32 value, u32 price);

    void SetLine(u32 line, u32 colorClass);
    void Text(u32 line, u32 colorClass, u32 textId);
    void TextLabel(u32 line, u32 colorClass, u32 textId, u32 label, u32 number);
    void TextCoded(u32 line, u32 colorClass, const char16_t *coded);
    void Signed(u32 line, u32 colorClass, u32 label, i32 value, u32 positiveText, u32 negativeText);
    void Cond(u32 textId);
    void CondLabel(u32 textId, u32 label, u32 number);
    void CondCoded(const char16_t *coded);
    void Req();
    bool ReqCondition();
    void Flush();
    void SetPrefix(const char16_t *coded);
    void SetSuffix(const char16_t *coded);
    bool NamesAllowed() const;
    void DamageLine(u32 min, u32 max, const char16_t *attribute);
    void Triple(u32 textId, const char16_t *label, u32 number);
    bool SkillLine(u32 skill, u32 level, u32 context);
    const char16_t *NameText(u32 count);
    const char16_t *Description();

    u32 m_reqValue = 0;
    u32 m_attribRestrict = 0;
    const char16_t *m_baseName = nullptr;
    u32 m_colorCurr = 0;
    u32 m_damageType = 0;
    u32 m_state = 0;
    u32 m_upgradeName = 0;
    u32 m_dataFlags = 0;
    u32 m_type = 0;
    u32 m_level = 0;
    u32 m_scratch1 = 0;
    u32 m_scratch2 = 0;
    u32 m_line = 0;
    CArray<char16_t> m_conditions;
    CArray<char16_t> m_prefix;
    CArray<char16_t> m_text;
    CArray<char16_t> m_lines[3];
    CArray<char16_t> m_suffix;
    CArray<char16_t> m_scratch;
};

// Gold amounts: 2498 {1: rest} below 1000, 2499 {1: thousands} for whole
// thousands, else 2500 (flag set) or 2501 {1: thousands, 2: rest}.
const char16_t *ItemCliFormatGold(u32 amount, u32 flag);
// The text of an element row; no text (null) at or beyond the table's end.
const char16_t *ItemCliGetElementText(u32 element);
// Name and description of a PvP item (index below ITEM_PVP_ITEM_COUNT) and of
// a PvP unlock (below ITEM_PVP_UNLOCK_COUNT) with the caller's codes. Both
// return the name.
const char16_t *ItemCliGetPvpItemName(u32 pvpItemIndex, u32 request, const char16_t **name,
                                      const char16_t **description);
const char16_t *ItemCliGetPvpUnlockName(u32 unlockIndex, u32 request, u32 codeCount, const u32 *codes,
                                        const char16_t **name, const char16_t **description);

// The composer of the calling thread's item client (its context's).
CItemName *ItemCliGetNameComposer();

// Bounded readers of the compiled-in tables the composer uses with server
// values; each gives 0 (no text) outside its table. Shared with the item
// queries.
u32 ItemNameTypeText(u32 value);     // type texts of the requirement words
u32 ItemNameToolText(u32 index);     // tool text list
u32 ItemNameAttribText(u32 attribute);
u32 ItemNameDamageText(u32 damage);
u32 ItemNameKindText(u32 kind);
u32 ItemNameSlayingText(u32 kind);
u32 ItemNameConditionText(u32 condition);
u32 ItemNameItemAttributeText(u32 attribute);
u32 ItemNameColorText(u32 color);
u32 ItemNameDescriptionText(u32 description);
u32 ItemNameTypeNameText(u32 type); // the type table's name text; 0 for none and types of 46 and up
