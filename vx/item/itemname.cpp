// The item name and description composer.
#include "vx/item/itemname.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemtype.h"

namespace {

// Colour classes: the text that wraps a line of each class when the
// request asks for colour. Class 2 is always replaced before use.
constexpr u32 s_colorText[9] = {2366, 2363, TEXT_ID_NONE, 2364, 2370, 2368, 2371, 65820, 71727};
// Index 2 of s_colorText holds TEXT_ID_NONE, so Flush must swap this class for one of 3 to 7
// before it looks up the colour text.
constexpr u32 COLOR_CLASS_REPLACED = 2;

// Tool texts by index.
constexpr u32 s_toolText[13] = {0, 2444, 2445, 2446, 2448, 2449, 2450, 2447, 74690, 74699, 0, 84431, 84432};

// Type texts of the requirement words, by value.
constexpr u32 s_typeText[30] = {0,     34036, 931, 956,   948,   946,   950,   936,   940,   32224,
                                960,   32222, 952, 0,     911,   944,   942,   0,     0,     923,
                                938,   958,   0,   32219, 32220, 954,   38863, 36382, 18450, 51773};

// Members of the attribute groups 45 to 50 (text ids).
constexpr u32 ATTRIB_GROUP_FIRST = 45;
constexpr u32 ATTRIB_GROUP_LAST = 50;
// A row is picked by the attribute less 45, and a 0 ends a row with fewer than five members. Kind
// 634 uses all the rows, kind 636 just the first.
constexpr u32 s_groupMembers[6][5] = {{2104, 2078, 2092, 2098, 2146}, {2078, 2080, 2082, 2084, 0},
                                      {2092, 2086, 2090, 2088, 0},    {2098, 2094, 2096, 2100, 2102},
                                      {2104, 2106, 2110, 2108, 0},    {2144, 2148, 2150, 2146, 0}};

// The largest value kind 587 may store in m_damageType. It stands for no damage type and makes
// DamageLine choose the text without one.
constexpr u32 DAMAGE_NONE = 14;
// Equal to TEXT_ID_NONE on purpose: WalkGroup stores an attribute's text here unchecked, and one
// without text must then count as no upgrade name in NameText.
constexpr u32 UPGRADE_NAME_NONE = TEXT_ID_NONE;
constexpr u32 LINES = 3;

const char16_t *Label(u32 textId) {
    return TextEncodeId(textId);
}

// The last word of a kind in the list.
bool IsLastOfKind(const u32 *codes, u32 count, u32 index, u32 kind) {
    // Starts after index, so the word itself is not counted and the last word of the list gives
    // true. The search covers the whole item and does not stop at the end of a group.
    for (u32 i = index + 1; i < count; ++i)
        if (!ItemCodeIsSkipped(codes[i]) && ItemCodeKind(codes[i]) == kind)
            return false;
    return true;
}

// The first word of a kind after index, or null.
const u32 *NextOfKind(const u32 *codes, u32 count, u32 index, u32 kind) {
    for (u32 i = index + 1; i < count; ++i)
        if (!ItemCodeIsSkipped(codes[i]) && ItemCodeKind(codes[i]) == kind)
            return &codes[i];
    return nullptr;
}

bool IsValidCoded(const char16_t *coded) {
    if (!coded || !*coded)
        return false;
    // The coded text passes only if the parser stops exactly at term; a parse that ends earlier or
    // fails rejects it.
    const char16_t *term = coded + TextCodedLength(coded) + 1;
    return CParser::Validate(coded, term, false) == term;
}

} // namespace

// --- Bounded table readers -------------------------------------------------------

u32 ItemNameTypeText(u32 value) {
    // This reader and those below return 0 for a value out of range, which is also what a hole in
    // the table holds. WalkWord takes 0 as "no text" and in most cases writes no entry for the
    // word.
    return value < arrsize(s_typeText) ? s_typeText[value] : 0;
}

u32 ItemNameToolText(u32 index) {
    // Indexes 0 and 10 are holes and 13 is the first one past the table, so all three give 0.
    return index < arrsize(s_toolText) ? s_toolText[index] : 0;
}

u32 ItemNameAttribText(u32 attribute) {
    // CHAR_ATTRIBS itself gives 0. Reset relies on this when it stores that value as "no attribute
    // asked for".
    return attribute < CHAR_ATTRIBS ? ConstAttribGetValue(attribute) : 0;
}

u32 ItemNameDamageText(u32 damage) {
    return damage < CHAR_DAMAGE_TYPES ? ConstCharGetDamageName(damage) : 0;
}

u32 ItemNameKindText(u32 kind) {
    return kind < CHAR_KINDS ? ConstCharGetKindName(kind) : 0;
}

u32 ItemNameSlayingText(u32 kind) {
    return kind < CHAR_KINDS ? ConstCharGetKindSlayingName(kind) : 0;
}

u32 ItemNameConditionText(u32 condition) {
    return condition < CHAR_CONDITIONS ? ConstCharGetConditionName(condition) : 0;
}

u32 ItemNameItemAttributeText(u32 attribute) {
    return attribute < ITEM_ATTRIBUTES ? ConstItemGetAttributeText(attribute) : 0;
}

u32 ItemNameColorText(u32 color) {
    return color < ITEM_COLORS ? ConstItemGetColorName(color) : 0;
}

u32 ItemNameDescriptionText(u32 description) {
    return description < ITEM_DESCRIPTIONS ? ConstItemGetDescriptionText(description) : 0;
}

u32 ItemNameTypeNameText(u32 type) {
    const u32 text = ItemTypeGetRow(type)->nameText;
    // Turns the type table's own mark for "no name" into 0, so callers test for the same value as
    // with the other readers.
    return text == ITEM_TYPE_NAME_NONE ? 0 : text;
}

// --- Composition ----------------------------------------------------------------

void CItemName::Reset(const char16_t *baseName, u32 type, u32 level, u32 request, u32 dataFlags) {
    // A base name that is missing or malformed is kept as null. NameText then returns null, while
    // the description is still composed.
    m_baseName = IsValidCoded(baseName) ? baseName : nullptr;
    m_dataFlags = dataFlags;
    m_type = type;
    m_level = level;
    m_state = 0;
    // One past the last attribute, so ReqCondition and the damage kinds find no attribute text
    // until Header meets a requirement word.
    m_attribRestrict = CHAR_ATTRIBS;
    m_reqValue = 0;
    m_colorCurr = 1;
    m_damageType = DAMAGE_NONE;
    m_upgradeName = UPGRADE_NAME_NONE;
    m_scratch1 = 0;
    m_scratch2 = 0;
    m_line = 2;
    // The composer is shared between requests, so text left from the item before must go.
    // SetPrefix and SetSuffix in particular do nothing while their buffer holds text.
    ArrayTruncate(m_conditions, 0);
    ArrayTruncate(m_prefix, 0);
    ArrayTruncate(m_text, 0);
    ArrayTruncate(m_suffix, 0);
    for (CArray<char16_t> &line : m_lines)
        ArrayTruncate(line, 0);
    // These four request bits become state bits here. Price and usage are set later, in Header,
    // because price also depends on the amount being nonzero.
    if (request & ITEM_NAME_REQ_COLOR)
        m_state |= ITEM_NAME_STATE_COLOR;
    if (request & ITEM_NAME_REQ_REQ_COLOR)
        m_state |= ITEM_NAME_STATE_REQ_COLOR;
    if (request & ITEM_NAME_REQ_COUNTED)
        m_state |= ITEM_NAME_STATE_COUNTED;
    if (request & ITEM_NAME_REQ_NO_UPGRADES)
        m_state |= ITEM_NAME_STATE_NO_UPGRADES;
}

void CItemName::SetLine(u32 line, u32 colorClass) {
    ASSERT(line < LINES && colorClass < arrsize(s_colorText));
    // Line and class are only noted here and take effect at the next Flush. If they are set twice
    // before it, the later pair counts for all the pending text.
    m_line = line;
    m_colorCurr = colorClass;
}

void CItemName::Text(u32 line, u32 colorClass, u32 textId) {
    SetLine(line, colorClass);
    TextBufferAppendId(&m_text, textId);
}

void CItemName::TextLabel(u32 line, u32 colorClass, u32 textId, u32 label, u32 number) {
    // The label is a text id, encoded by itself and nested in the outer text as its first coded
    // parameter; the number goes in as the first numeric one.
    SetLine(line, colorClass);
    TextBufferAppendIdParams(&m_text, textId, TEXT_PARAM_CODED1, Label(label), TEXT_PARAM_NUM1, number, 0);
}

void CItemName::TextCoded(u32 line, u32 colorClass, const char16_t *coded) {
    SetLine(line, colorClass);
    TextBufferAppendCoded(&m_text, coded);
}

void CItemName::Signed(u32 line, u32 colorClass, u32 label, i32 value, u32 positiveText, u32 negativeText) {
    // The number is always passed as a magnitude and the sign only chooses the text. With 2436 and
    // 2430, a value of -3 gives 2430 with 3, and 0 counts as positive.
    if (value >= 0)
        TextLabel(line, colorClass, positiveText, label, (u32)value);
    else
        TextLabel(line, colorClass, negativeText, label, (u32)-value);
}

// Conditions gather here, apart from the entry's text, until a Flush that has text to write. A
// word holding only a condition thus qualifies the next entry that is written, and several
// conditions can pile up for one entry.
void CItemName::CondCoded(const char16_t *coded) {
    // Text 2475 goes between two conditions, so the first one is added without it.
    if (m_conditions.Count())
        TextBufferAppendId(&m_conditions, 2475);
    TextBufferAppendCoded(&m_conditions, coded);
}

void CItemName::Cond(u32 textId) {
    CondCoded(TextEncodeId(textId));
}

void CItemName::CondLabel(u32 textId, u32 label, u32 number) {
    CondCoded(TextEncodeIdParams(textId, TEXT_PARAM_CODED1, Label(label), TEXT_PARAM_NUM1, number, 0));
}

void CItemName::Req() {
    // Marks the pending conditions as requirements. Flush uses the mark to choose their colour and
    // clears it once they are written.
    m_state |= ITEM_NAME_STATE_LINE_REQ;
}

// The requirement condition of the attribute the item asks for; none when
// the item names no attribute.
bool CItemName::ReqCondition() {
    // The attribute and its value come from Header's scan of all the words, so this works even if
    // the requirement word stands later in the list.
    const u32 attribute = ItemNameAttribText(m_attribRestrict);
    if (!attribute)
        return false;
    CondLabel(2473, attribute, m_reqValue);
    Req();
    return true;
}

// Ends one entry: moves the pending text to its line, followed by the pending conditions. With no
// text it returns at once and keeps the conditions, which is how a word with only a condition
// reaches the entry after it.
void CItemName::Flush() {
    if (!m_text.Count())
        return;
    CArray<char16_t> &line = m_lines[m_line];
    // The break goes only between entries, so a line never starts with one and Description can
    // join the lines with breaks of its own.
    if (line.Count())
        TextBufferAppendId(&line, ITEM_NAME_TEXT_LINE_BREAK);
    u32 colorClass = m_colorCurr;
    if (colorClass == COLOR_CLASS_REPLACED) {
        // Set even when no colour was asked for. NameText reads it to choose between 2367 and
        // 2365, so the name has to be composed after the words are walked.
        m_state |= ITEM_NAME_STATE_CLASS2;
        // The first matching flag wins. With 0x10 set, for example, the class is 6, or 7 if
        // 0x10000000 is set too, whatever 0x400000 and 0x20000 say.
        if (m_dataFlags & 0x10)
            colorClass = m_dataFlags & 0x10000000 ? 7 : 6;
        else if (m_dataFlags & 0x400000)
            colorClass = 4;
        else if (m_dataFlags & 0x20000)
            colorClass = 5;
        else
            colorClass = 3;
    }
    // Both checks use the class after replacement. Class 2 would fail the second one, as its
    // colour text is TEXT_ID_NONE.
    if (!(colorClass < arrsize(s_colorText)))
        AssertFail("m_colorCurr < arrsize(s_colorText)", __FILE__, __LINE__);
    if (!(s_colorText[colorClass] != TEXT_ID_NONE))
        AssertFail("s_colorText[m_colorCurr] != TEXTSTRS", __FILE__, __LINE__);
    // The colour text takes the whole entry as its parameter, so the wrapped form is built in
    // m_scratch and then appended to what the line already holds.
    if (m_state & ITEM_NAME_STATE_COLOR) {
        TextBufferSetIdParams(&m_scratch, s_colorText[colorClass], TEXT_PARAM_CODED1, m_text.begin(), 0);
        TextBufferAppendCoded(&line, m_scratch.begin());
    } else {
        TextBufferAppendCoded(&line, m_text.begin());
    }
    // The conditions are wrapped in text 2472 and stay outside the entry's own colour. They get
    // 2366, or 2369 when the request asks for requirement colour and Req marked them.
    if (m_conditions.Count()) {
        TextBufferSetIdParams(&m_scratch, 2472, TEXT_PARAM_CODED1, m_conditions.begin(), 0);
        if (m_state & ITEM_NAME_STATE_COLOR) {
            const bool reqColor = (m_state & ITEM_NAME_STATE_REQ_COLOR) && (m_state & ITEM_NAME_STATE_LINE_REQ);
            TextBufferAppendCoded(&line, TextEncodeIdParams(reqColor ? 2369 : 2366, TEXT_PARAM_CODED1,
                                                            m_scratch.begin(), 0));
        } else {
            TextBufferAppendCoded(&line, m_scratch.begin());
        }
        m_state &= ~ITEM_NAME_STATE_LINE_REQ;
        ArrayTruncate(m_conditions, 0);
    }
    // Emptied last, since the line is built from m_text above. A second Flush straight after this
    // one does nothing, so a case that flushes for itself may still run into the Flush at the end
    // of WalkWord.
    ArrayTruncate(m_text, 0);
}

bool CItemName::NamesAllowed() const {
    // False only when 0x10 is set without 0x10000000, the same pair of flags that gives class 6 in
    // Flush. Such an item gets no prefix and no suffix in its name.
    return !((m_dataFlags & 0x10) && !(m_dataFlags & 0x10000000));
}

void CItemName::SetPrefix(const char16_t *coded) {
    // The first prefix stays and later ones are dropped, so the order of the words decides which
    // one the name shows.
    if (!NamesAllowed() || m_prefix.Count())
        return;
    TextBufferAppendCoded(&m_prefix, coded);
}

void CItemName::SetSuffix(const char16_t *coded) {
    // The first suffix stays here too. WalkGroup offers the upgrade attribute's text before the
    // word behind it is walked, so a suffix made in WalkWord shows only if none was set before.
    if (!NamesAllowed() || m_suffix.Count())
        return;
    TextBufferAppendCoded(&m_suffix, coded);
}

// Writes the entries that stand before those of the words and sets the state the walk needs. It
// must run after Reset, which clears that state, and before the first WalkGroup, which reads the
// requirement found here.
void CItemName::Header(u32 request, u32 price, u32 codeCount, const u32 *codes) {
    // A price of 0 leaves the state off, which drops both the price entry in Trailer and the mark
    // NameText adds to the name.
    if ((request & ITEM_NAME_REQ_PRICE) && price)
        m_state |= ITEM_NAME_STATE_PRICE;
    if (request & ITEM_NAME_REQ_USAGE)
        m_state |= ITEM_NAME_STATE_USAGE;
    if (m_dataFlags & 0x800000) {
        Text(1, 2, 2453);
        Flush();
    }
    if ((m_dataFlags & 0x8000000) && !(m_dataFlags & 0x4000000)) {
        Text(2, 2, 55327);
        Flush();
    }
    if ((m_dataFlags & 0x2) && (m_dataFlags & 0x4000) && m_type) {
        Text(2, 1, 70534);
        Flush();
    }
    if (request & ITEM_NAME_REQ_HEADER) {
        u32 header = 0;
        if (m_type == 0 || m_type == ITEM_TYPE_UNDESCRIBED)
            header = 2461;
        else if (m_type == ITEM_TYPE_UPGRADE)
            header = 2454;
        else if (m_type == 21)
            header = 2460;
        else if (m_type == 11 && !(m_dataFlags & 0x20100))
            header = m_dataFlags & 0x20 ? 2458 : 2457;
        if (header) {
            Text(0, 1, header);
            Flush();
        }
    }
    // Makes Compose skip the words altogether. The entries of Header and Trailer are still
    // written.
    if (m_type == ITEM_TYPE_UNDESCRIBED)
        m_state |= ITEM_NAME_STATE_NOT_DESCRIBED;
    if ((m_dataFlags & 0x200000) && m_type != 5) {
        Text(2, 0, m_type == 32 ? 2451 : 2452);
        Flush();
    }
    // Runs over all the words before the walk, because damage and similar words may stand ahead of
    // the requirement they show. If there are several requirement words, the last one counts.
    for (u32 i = 0; i < codeCount; ++i) {
        if (!ItemCodeIsSkipped(codes[i]) && ItemCodeKind(codes[i]) == ITEM_KIND_REQUIREMENT) {
            m_reqValue = ItemCodeValue8(codes[i]);
            m_attribRestrict = ItemCodeValue10(codes[i]);
        }
    }
}

void CItemName::Trailer(u32 request, u32 count, u32 value, u32 price) {
    // ITEM_TYPE_COUNTED is left out because Compose takes its value as the number of pieces. For
    // other types the value is per piece: 3 pieces of 100 show 300.
    if ((request & ITEM_NAME_REQ_VALUE) && value && m_type != ITEM_TYPE_COUNTED &&
        m_type != ITEM_TYPE_BAG && (m_dataFlags & ITEM_DATA_FLAG_VALUE_SHOWN)) {
        TextCoded(2, 0, TextEncodeIdParams(2442, TEXT_PARAM_CODED1, Label(2393), TEXT_PARAM_CODED1 + 1,
                                           ItemCliFormatGold(count * value, 0), 0));
        Flush();
    }
    if (m_state & ITEM_NAME_STATE_PRICE) {
        TextCoded(2, 8, TextEncodeIdParams(2442, TEXT_PARAM_CODED1, Label(71728), TEXT_PARAM_CODED1 + 1,
                                           ItemCliFormatGold(price, 0), 0));
        Flush();
    }
    // Types without a usage text leave usage at 0 and write nothing.
    if ((m_state & ITEM_NAME_STATE_USAGE) && m_type <= 34) {
        u32 usage = 0;
        switch (m_type) {
        case 0:
        case ITEM_TYPE_UNDESCRIBED: usage = 2462; break;
        case ITEM_TYPE_UPGRADE: usage = 2455; break;
        case 10: usage = 2456; break;
        case 14: usage = 2459; break;
        case 31: usage = 2463; break;
        case 33: usage = 771; break;
        case 34: usage = 770; break;
        default: break;
        }
        if (usage) {
            Text(2, 0, usage);
            Flush();
        }
    }
}

// Builds one damage entry but does not flush it, so the caller can write several in a row. The
// damage type must have been stored by an earlier word of kind 587; otherwise the text without a
// type is used.
void CItemName::DamageLine(u32 min, u32 max, const char16_t *attribute) {
    if (m_damageType == DAMAGE_NONE) {
        SetLine(0, 1);
        TextBufferAppendIdParams(&m_text, 2440, TEXT_PARAM_CODED1, Label(2382), TEXT_PARAM_NUM1, min,
                                 TEXT_PARAM_NUM1 + 1, max, 0);
    } else {
        // Class 2 marks a damage type that came with a prefix upgrade. The caller clears the state
        // bit after its last damage line, so that all the lines of one word look alike.
        SetLine(0, m_state & ITEM_NAME_STATE_DAMAGE_PREFIX ? 2 : 1);
        TextBufferAppendIdParams(&m_text, 2441, TEXT_PARAM_CODED1, Label(2382), TEXT_PARAM_CODED1 + 1,
                                 Label(ItemNameDamageText(m_damageType)), TEXT_PARAM_NUM1, min, TEXT_PARAM_NUM1 + 1,
                                 max, 0);
    }
    // A null attribute means the item asks for none, and the line then gets no requirement.
    if (attribute) {
        CondCoded(TextEncodeIdParams(2473, TEXT_PARAM_CODED1, attribute, TEXT_PARAM_NUM1, m_reqValue, 0));
        Req();
    }
}

// Writes one entry where the item type settles the factor, and three entries with a condition each
// where it does not. A number of 10 gives 30 for type 7 and 20 for type 19, while other types
// outside the cases list 30, 20 and 10.
void CItemName::Triple(u32 textId, const char16_t *label, u32 number) {
    auto line = [&](u32 n, u32 condition) {
        TextCoded(1, 2, TextEncodeIdParams(textId, TEXT_PARAM_CODED1, label, TEXT_PARAM_NUM1, n, 0));
        if (condition)
            Cond(condition);
        // Flushing inside the helper gives each entry just its own condition. Conditions pending
        // from earlier words go to the first entry alone.
        Flush();
    };
    switch (m_type) {
    case 4:
    case 13:
    case 16: line(number, 0); break;
    case 7: line(3 * number, 0); break;
    case 19: line(2 * number, 0); break;
    default:
        line(3 * number, 51815);
        line(2 * number, 51816);
        line(number, 51817);
        break;
    }
}

// Adds a skill's description as the entry text and, behind a suffix attribute, offers its name as
// the item's suffix. A skill out of range changes nothing. The entry is written by the Flush at
// the end of WalkWord.
bool CItemName::SkillLine(u32 skill, u32 level, u32 context) {
    if (skill >= CONST_SKILLS)
        return false;
    const ConstSkill *row = ConstSkillGetData(skill);
    if (context == CONTEXT_SUFFIX) {
        const char16_t *name = Label(row->nameText);
        // Levels 1 to 3 add the labels 2394 to 2396 to the name; any other level uses the bare
        // name.
        if (level >= 1 && level <= 3)
            name = TextEncodeIdParams(2443, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, Label(2393 + level), 0);
        SetSuffix(TextEncodeIdParams(8, TEXT_PARAM_CODED1, name, 0));
    }
    if (row->flags & 0x10000)
        CondCoded(TextEncodeIdParams(8, TEXT_PARAM_CODED1, Label(2481), 0));
    if (row->flags & 0x20000)
        CondCoded(TextEncodeIdParams(8, TEXT_PARAM_CODED1, Label(2482), 0));
    // Levels 1, 2, 3 and 4 give the attribute levels 0, 8, 15 and 23. Level 0 is handled apart
    // because the unsigned subtraction would wrap around.
    const u32 attributeLevel = level ? (level * 15 - 14) / 2 : 0;
    const u32 number = ConstSkillScaleValue(attributeLevel, row->scale1[0], row->scale1[1]);
    TextCoded(1, 2, TextEncodeIdParams(8, TEXT_PARAM_CODED1,
                                       TextEncodeIdParams(row->descText, TEXT_PARAM_NUM1, number, 0), 0));
    return true;
}

// Walks the words from first up to, but not including, end. An upgrade attribute word (kind 7 or
// 595) writes at most a name and sets the context for the next word walked. That word uses the
// context up, so it cannot leak to a later word or another group.
void CItemName::WalkGroup(const u32 *codes, u32 codeCount, u32 first, u32 end) {
    u32 context = CONTEXT_NONE;
    for (u32 i = first; i < end; ++i) {
        const u32 code = codes[i];
        // These words are passed over before the context is touched, so an attribute still applies
        // to the first visible word behind them.
        if (ItemCodeIsSkipped(code) || (code & ITEM_CODE_HIDDEN))
            continue;
        const u32 kind = ItemCodeKind(code);
        if (kind == 7 || kind == 595) {
            if (m_state & ITEM_NAME_STATE_NO_UPGRADES) {
                // Together with the loop's own step this drops the next word in the list whatever
                // its kind, even if it is itself a skipped one.
                ++i; // the word this attribute upgrades goes too
                context = CONTEXT_NONE;
                continue;
            }
            // Bits 1 to 16 hold the attribute, bit 0 marks a suffix and bit 17 an inscription. A
            // value of 0x15 is attribute 10 as a suffix; 0x20014 is attribute 10 as an
            // inscription, where the mask removes the bit 17 left after the shift.
            const u32 value18 = ItemCodeValue18(code);
            const u32 attribute = (value18 >> 1) & 0xFFFF;
            if (attribute >= ITEM_ATTRIBUTES) {
                context = CONTEXT_NONE;
                continue;
            }
            const u32 text = ConstItemGetAttributeText(attribute);
            if (value18 & 0x20000) {
                context = CONTEXT_INSCRIPTION;
                // Only the first inscription names anything. An upgrade item shows it as its own
                // name through NameText, so the entry is written for other types only.
                if (!(m_state & ITEM_NAME_STATE_INSCRIPTION)) {
                    m_upgradeName = text;
                    if (m_type != ITEM_TYPE_UPGRADE && text != TEXT_ID_NONE) {
                        TextCoded(1, 2, TextEncodeIdParams(56261, TEXT_PARAM_CODED1, Label(text), 0));
                        Flush();
                    }
                }
                m_state |= ITEM_NAME_STATE_INSCRIPTION;
            } else if (value18 & 0x1) {
                context = CONTEXT_SUFFIX;
                if (!(m_state & ITEM_NAME_STATE_SUFFIX_ATTR) && text != TEXT_ID_NONE)
                    SetSuffix(Label(text));
                // Set even if the attribute had no text, so a later suffix attribute cannot take
                // its place. The word behind this one can still supply a suffix through SetSuffix.
                m_state |= ITEM_NAME_STATE_SUFFIX_ATTR;
            } else {
                context = CONTEXT_PREFIX;
                if (!(m_state & ITEM_NAME_STATE_PREFIX_ATTR) && text != TEXT_ID_NONE)
                    SetPrefix(Label(text));
                m_state |= ITEM_NAME_STATE_PREFIX_ATTR;
            }
            continue;
        }
        WalkWord(codes, codeCount, first, i, context);
        // A word left unfinished (a table value out of range) leaves nothing.
        ArrayTruncate(m_text, 0);
        context = CONTEXT_NONE;
    }
}

// Turns one word into text and conditions for the Flush at the end. A return means that a table
// value was missing, and it comes before the case has added anything. A new case should keep to
// that, since WalkGroup clears leftover text but not leftover conditions.
void CItemName::WalkWord(const u32 *codes, u32 codeCount, u32 first, u32 index, u32 context) {
    const u32 code = codes[index];
    const u32 kind = ItemCodeKind(code);
    const u32 value8 = ItemCodeValue8(code);
    const u32 value10 = ItemCodeValue10(code);
    const u32 value18 = ItemCodeValue18(code);
    // Reads the 10 bits as a signed number: 0x3FE is 1022 and becomes -2, while 0x1FF stays 511.
    const i32 s10 = value10 & 0x200 ? (i32)value10 - 0x400 : (i32)value10;
    auto l1 = [&](u32 textId, u32 label, u32 number) { TextLabel(1, 2, textId, label, number); };
    auto condLabel = [&](u32 textId, u32 label, u32 number) { CondLabel(textId, label, number); };

    switch (kind) {
    case 1: {
        const u32 attr = ItemNameAttribText(value10);
        if (!attr)
            return;
        condLabel(2473, attr, value8);
        Req();
        break;
    }
    case 3: Cond(2477); break;
    case 4: Cond(2480); break;
    case 5:
        // Values above 13 have no damage name and fall back to text 3 instead of dropping the
        // word.
        CondCoded(TextEncodeIdParams(2476, TEXT_PARAM_CODED1, Label(value10 > 13 ? 3 : ItemNameDamageText(value10)),
                                     0));
        break;
    case 6:
        if ((code & 0x80000000) && !(code & 0x40000000)) {
            condLabel(2473, 2390, value10);
            Req();
        } else {
            TextLabel(2, 0, 2474, 2389, value10);
        }
        break;
    case 8: {
        const u32 name = ItemNameKindText(value10);
        if (!name)
            return;
        CondCoded(TextEncodeIdParams(2479, TEXT_PARAM_CODED1, Label(name), 0));
        // Kept for kinds 546 and 548, which may name the item's suffix after it. Kinds 579 and 600
        // store into the same field.
        m_scratch1 = value10;
        break;
    }
    case 9: Cond(2484); break;
    case 10: Cond(2496); break;
    case 12: Cond(2489); break;
    case 13: Cond(2495); break;
    case 17: Cond(2490); break;
    case 18: Cond(52062); break;
    case 19: Cond(52064); break;
    case 11:
    case 20: {
        const u32 text = ItemNameTypeText(value10);
        if (!text)
            return;
        CondCoded(TextEncodeIdParams(kind == 11 ? 52124 : 52125, TEXT_PARAM_CODED1, Label(text), 0));
        Req();
        break;
    }
    case 14: {
        const u32 attr = ItemNameAttribText(value10);
        if (!attr)
            return;
        condLabel(2483, attr, value8);
        Req();
        break;
    }
    case 15: CondCoded(TextEncodeIdParams(27726, TEXT_PARAM_NUM1, value10, 0)); break;
    case 16: CondCoded(TextEncodeIdParams(31874, TEXT_PARAM_NUM1, value10, 0)); break;
    case 513:
    case 514:
        Cond(kind == 513 ? 2484 : 2485);
        l1(2430, 2372, value8);
        break;
    case 515:
    // The word holds what remains, the text shows the reduction: 80 gives 20.
    case 516: l1(2431, kind == 515 ? 2374 : 2375, 100 - value10); break;
    case 517:
    case 518: l1(2431, kind == 517 ? 2379 : 2380, value8); break;
    case 519:
        condLabel(2439, 2376, value10);
        l1(2430, 56143, value8);
        break;
    case 520:
    case 521:
    case 522:
        Cond(kind == 520 ? 2487 : kind == 521 ? 2488 : 2490);
        l1(2430, 56143, value8);
        break;
    case 523: l1(2430, 2383, value8); break;
    case 524: l1(2430, 2385, value8); break;
    case 525: l1(2430, 2386, value8); break;
    case 526: l1(2430, 2387, value8); break;
    case 527: Signed(1, 2, 2372, s10, 2436, 2430); break;
    case 528: l1(2436, 2372, value8); break;
    case 529:
        CondCoded(TextEncodeIdParams(2476, TEXT_PARAM_CODED1, Label(value10 > 13 ? 3 : ItemNameDamageText(value10)),
                                     0));
        l1(2436, 2372, value8);
        break;
    case 530:
    case 531:
    case 532:
    case 533:
    case 534:
    case 535:
    case 536:
    case 537:
    case 540: {
        if (kind == 532) {
            const u32 name = ItemNameKindText(value10);
            if (!name)
                return;
            CondCoded(TextEncodeIdParams(2479, TEXT_PARAM_CODED1, Label(name), 0));
        } else {
            // Kind 532 was handled above, so the second range here covers only 533 and 534, and
            // the last choice only 540.
            const u32 text = kind <= 531 ? 2477 : kind <= 534 ? 2480 : kind == 535 ? 2484 : kind == 536 ? 2485
                             : kind == 537 ? 2487 : 2488;
            Cond(text);
        }
        l1(2436, 2372, value8);
        break;
    }
    case 538:
    case 539:
        condLabel(kind == 538 ? 2492 : 2491, 2386, value10);
        l1(2436, 2372, value8);
        break;
    case 541: l1(2437, 2374, value10); break;
    case 542:
    case 543: {
        const u32 attr = ItemNameAttribText(value10);
        if (!attr)
            return;
        // Has an effect only if no suffix was set earlier, for instance when the upgrade attribute
        // in front has no text of its own.
        if (context == CONTEXT_SUFFIX)
            SetSuffix(TextEncodeIdParams(8, TEXT_PARAM_CODED1,
                                         TextEncodeIdParams(2436, TEXT_PARAM_CODED1, Label(attr), TEXT_PARAM_NUM1,
                                                            value8, 0),
                                         0));
        Cond(kind == 542 ? 2482 : 2481);
        l1(2436, attr, value8);
        break;
    }
    case 544:
        condLabel(2439, 2376, value10);
        TextCoded(1, 2, TextEncodeIdParams(2432, TEXT_PARAM_CODED1, Label(2375), 0));
        break;
    case 545: {
        const u32 attr = ItemNameAttribText(value8);
        if (!attr)
            return;
        condLabel(2439, 2376, value10);
        TextCoded(1, 2, TextEncodeIdParams(2433, TEXT_PARAM_CODED1, Label(2375), TEXT_PARAM_CODED1 + 1, Label(attr),
                                           0));
        break;
    }
    case 546:
    case 548:
        // Matches a word of kind 8, then the suffix attribute, then this word. The test against
        // first keeps the look back inside the group, and the name comes from the value that kind
        // 8 left in m_scratch1.
        if (context == CONTEXT_SUFFIX && index >= first + 2 && ItemCodeKind(codes[index - 2]) == 8) {
            if (const u32 slaying = ItemNameSlayingText(m_scratch1))
                SetSuffix(Label(slaying));
        }
        if (kind == 546)
            Signed(1, 2, 2382, s10, 2436, 2430);
        else
            Signed(1, 2, 2382, s10, 2437, 2431);
        break;
    case 547: l1(2437, 2380, value8); break;
    case 549:
    case 550:
    case 553:
    case 554:
        Cond(kind == 549 ? 2478 : kind == 550 ? 2487 : kind == 553 ? 2488 : 2490);
        l1(2437, 2380, value8);
        break;
    case 551:
    case 552:
        condLabel(kind == 551 ? 2492 : 2491, 2386, value10);
        l1(2437, 2380, value8);
        break;
    case 555: TextCoded(1, 2, TextEncodeIdParams(2466, TEXT_PARAM_NUM1, value8, 0)); break;
    case 556:
        // Of several words of this kind only the last in the item is shown. For the others nothing
        // is written, so conditions gathered before them stay pending.
        if (IsLastOfKind(codes, codeCount, index, kind))
            Signed(0, 1, 2071, s10, 2436, 2430);
        break;
    case 557: l1(2436, 2383, value8); break;
    case 558: Signed(1, 2, 2072, s10, 2436, 2430); break;
    case 563: Signed(1, 2, 2069, s10, 2436, 2430); break;
    case 565: Signed(1, 2, 2070, s10, 2436, 2430); break;
    case 613: Signed(1, 2, 2071, s10, 2436, 2430); break;
    case 619: Signed(1, 2, 56143, s10, 2436, 2430); break;
    case 559:
    case 562:
        Cond(kind == 559 ? 2487 : 2488);
        l1(2436, 2383, value8);
        break;
    case 560:
    case 561:
        condLabel(kind == 560 ? 2492 : 2491, 2386, value10);
        l1(2436, 2383, value8);
        break;
    case 564: l1(2436, 2386, value10); break;
    case 566:
    case 567:
    case 568:
        Cond(kind == 566 ? 2487 : kind == 567 ? 2488 : 2490);
        l1(2436, 2386, value10);
        break;
    case 569: {
        const u32 attr = ItemNameAttribText(value8);
        if (!attr)
            return;
        condLabel(2439, 2376, value10);
        TextCoded(1, 2, TextEncodeIdParams(2433, TEXT_PARAM_CODED1, Label(2392), TEXT_PARAM_CODED1 + 1, Label(attr),
                                           0));
        break;
    }
    case 570:
        condLabel(2439, 2376, value10);
        if (value8 == 1)
            TextCoded(0, 1, TextEncodeIdParams(2432, TEXT_PARAM_CODED1, Label(2392), 0));
        else
            TextCoded(1, 2, TextEncodeIdParams(2432, TEXT_PARAM_CODED1, Label(2392), 0));
        break;
    case 571:
    case 602:
        condLabel(2439, 2376, value8);
        Text(1, 2, kind == 571 ? 2465 : 2467);
        break;
    case 572:
        if (IsLastOfKind(codes, codeCount, index, kind))
            TextLabel(0, 1, 2438, 2372, value10);
        break;
    case 573:
        // With a level, the number runs evenly from value8 at level 0 to value10 at level 20: 5
        // and 65 at level 10 give 35. The arithmetic is signed so that a falling range works too.
        // Level 0 shows the whole range.
        if (m_level)
            TextLabel(0, 1, 2438, 2372, (u32)((i32)value8 + (i32)m_level * ((i32)value10 - (i32)value8) / 20));
        else
            TextCoded(0, 1, TextEncodeIdParams(2440, TEXT_PARAM_CODED1, Label(2372), TEXT_PARAM_NUM1, value8,
                                               TEXT_PARAM_NUM1 + 1, value10, 0));
        Cond(51163);
        break;
    case 574:
    case 575:
        if (kind == 575)
            condLabel(2439, 2376, value10);
        l1(2437, 2373, value8);
        break;
    case 577: {
        const u32 attr = ItemNameAttribText(value10);
        if (!attr)
            return;
        if (context == CONTEXT_SUFFIX)
            SetSuffix(Label(attr));
        CondCoded(TextEncodeIdParams(2497, TEXT_PARAM_NUM1, value8, 0));
        l1(2436, attr, 1);
        break;
    }
    case 578: {
        // The attribute and its amount come from a word of kind 579, which must stand before this
        // one with nothing storing into m_scratch1 in between.
        const u32 attr = ItemNameAttribText(m_scratch2);
        if (value18 >= CONST_SKILLS || !attr)
            return;
        const char16_t *skill = Label(ConstSkillGetData(value18)->nameText);
        if (context == CONTEXT_SUFFIX)
            SetSuffix(TextEncodeIdParams(8, TEXT_PARAM_CODED1, skill, 0));
        CondCoded(TextEncodeIdParams(2494, TEXT_PARAM_CODED1, skill, 0));
        l1(2436, attr, m_scratch1);
        break;
    }
    case 579:
        m_scratch1 = value8;
        m_scratch2 = value10;
        break;
    case 580: TextCoded(0, 1, TextEncodeIdParams(2464, TEXT_PARAM_NUM1, value10, 0)); break;
    case 581: TextLabel(1, 0, 2438, 2377, value18); break;
    case 582:
    case 583: {
        if (value18 >= CONST_SKILLS)
            return;
        Cond(2481);
        TextCoded(1, 2, TextEncodeIdParams(kind == 582 ? 2468 : 2471, TEXT_PARAM_CODED1,
                                           Label(ConstSkillGetData(value18)->nameText), 0));
        break;
    }
    case 584:
        // Only the last word of this kind gives the damage line. The type shown is the one stored
        // by then, so a word of kind 587 has to come first.
        if (IsLastOfKind(codes, codeCount, index, kind)) {
            const u32 attr = ItemNameAttribText(m_attribRestrict);
            DamageLine(value8, value10, attr ? Label(attr) : nullptr);
            m_state &= ~ITEM_NAME_STATE_DAMAGE_PREFIX;
        }
        break;
    case 585:
        // Shows only what exceeds 100: a value of 120 gives 20, and 100 or less gives no entry.
        if (value10 > 100)
            TextLabel(1, 1, 2437, 2380, value10 - 100);
        break;
    case 587:
        if (value10 > DAMAGE_NONE)
            return;
        // Stored for the damage line of a later word. DAMAGE_NONE is accepted as well and takes
        // back a type set before.
        m_damageType = value10;
        if (value10 == DAMAGE_NONE)
            break;
        // The damage type's name can serve as the prefix here, and the state bit makes the coming
        // damage line use class 2.
        if (context == CONTEXT_PREFIX) {
            SetPrefix(Label(ItemNameDamageText(value10)));
            m_state |= ITEM_NAME_STATE_DAMAGE_PREFIX;
        }
        if (m_type == ITEM_TYPE_UPGRADE)
            TextCoded(1, 2, TextEncodeIdParams(2443, TEXT_PARAM_CODED1, Label(2380), TEXT_PARAM_CODED1 + 1,
                                               Label(ItemNameDamageText(m_damageType)), 0));
        break;
    case 589: {
        if (value10 >= ITEM_COLORS)
            return;
        if (!value10)
            break;
        const char16_t *name = Label(ItemNameColorText(value10));
        if (value10 == 1)
            TextCoded(0, 1, TextEncodeIdParams(2442, TEXT_PARAM_CODED1, Label(2378), TEXT_PARAM_CODED1 + 1, name, 0));
        SetSuffix(TextEncodeIdParams(8, TEXT_PARAM_CODED1, name, 0));
        // Tells NameText to use the patterns for a colour in the suffix place.
        m_state |= ITEM_NAME_STATE_DYE_NAMED;
        break;
    }
    case 593: TextLabel(1, 2, 2438, 2384, value8); break;
    case 594: TextLabel(1, 2, 2438, 2388, value10); break;
    case 596: TextLabel(1, 2, 2439, 2391, value8); break;
    case 600:
        // The skill and its level can come as two words. If a 601 follows anywhere later in the
        // item, the skill waits in m_scratch1 for it; otherwise it is written at once with level
        // 1.
        if (NextOfKind(codes, codeCount, index, 601))
            m_scratch1 = value18;
        else
            SkillLine(value18, 1, context);
        break;
    case 601: SkillLine(m_scratch1, value18 + 1, context); break;
    case 603: {
        const u32 typeName = ItemNameTypeNameText(value10);
        if (!typeName)
            return;
        const char16_t *t = Label(typeName);
        if (m_type == ITEM_TYPE_UPGRADE && (m_dataFlags & 0x4000000))
            t = TextEncodeIdParams(56363, TEXT_PARAM_CODED1, t, 0);
        TextCoded(2, 0, TextEncodeIdParams(37404, TEXT_PARAM_CODED1, t, 0));
        break;
    }
    case 606:
        if (m_state & ITEM_NAME_STATE_USAGE) {
            // The value counts from index 3 of the tool table, so 0 gives text 2446. Kind 615
            // below starts from index 2 in the same way.
            const u32 tool = ItemNameToolText(value10 + 3);
            if (!tool)
                return;
            Text(2, 0, tool);
        }
        break;
    case 607: Text(1, 2, 2470); break;
    case 608: Text(1, 2, 2469); break;
    case 610: Text(1, 1, 2505); break;
    case 609:
        // Values 0 to 4 map to the texts 69416 to 69420.
        if (m_type == 5 && value10 <= 4)
            TextCoded(2, 0, TextEncodeIdParams(69415, TEXT_PARAM_CODED1, Label(69416 + value10), 0));
        break;
    case 611: {
        const u32 tool = ItemNameToolText(value10);
        if (!tool)
            return;
        Text(2, 0, tool);
        break;
    }
    case 615: {
        const u32 tool = ItemNameToolText(value8 + 2);
        if (!tool)
            return;
        TextCoded(2, 1, TextEncodeIdParams(tool, TEXT_PARAM_NUM1, value10, 0));
        break;
    }
    case 620: Triple(2436, Label(2383), value8); break;
    case 621: Triple(2436, Label(2386), value10); break;
    case 622:
    case 623:
    case 626: {
        const u32 steps[2][3] = {{1, 3, 5}, {1, 2, 3}};
        const u32 condition = kind == 622 ? 27726 : kind == 623 ? 31874 : 52063;
        // Kinds 622 and 626 step through 1, 3 and 5, kind 623 through 1, 2 and 3. Flushing in the
        // loop makes each step an entry with its own condition.
        for (u32 n : steps[kind == 623 ? 1 : 0]) {
            l1(2436, 2372, value10);
            CondCoded(TextEncodeIdParams(condition, TEXT_PARAM_NUM1, n, 0));
            Flush();
        }
        break;
    }
    case 624:
        for (u32 a : {2094u, 2096u, 2100u, 2102u}) {
            l1(2436, 2372, value10);
            condLabel(2473, a, value8);
            Flush();
        }
        break;
    case 625: {
        const u32 text = ItemNameTypeText(value8);
        if (!text)
            return;
        for (u32 n = 1; n <= 4; ++n) {
            l1(2436, 2372, value10);
            condLabel(52126, text, n);
            Flush();
        }
        break;
    }
    case 627:
        for (u32 n : {80u, 60u, 40u, 20u}) {
            l1(2436, 2372, value10);
            condLabel(2491, 2386, n);
            Flush();
        }
        break;
    case 628:
        Cond(53730);
        l1(2436, 2372, value10);
        break;
    case 629:
    case 646: {
        const u32 damage = ItemNameDamageText(value8);
        if (!damage)
            return;
        Triple(53729, Label(damage), value10);
        break;
    }
    case 631:
        // A 9 in either value drops the whole word. Both names are looked up before anything is
        // written, so a missing second one cannot leave half the pair behind.
        if (value8 != 9 && value10 != 9) {
            const u32 first = ItemNameConditionText(value8);
            const u32 second = ItemNameConditionText(value10);
            if (!first || !second)
                return;
            Cond(2482);
            TextCoded(1, 2, TextEncodeIdParams(2471, TEXT_PARAM_CODED1, Label(first), 0));
            Flush();
            Cond(2482);
            TextCoded(1, 2, TextEncodeIdParams(2471, TEXT_PARAM_CODED1, Label(second), 0));
        }
        break;
    case 632: {
        const u32 text = ItemNameDescriptionText(value18);
        if (!text)
            return;
        Text(2, 0, text);
        break;
    }
    case 634:
        // An attribute from 45 to 50 stands for a group, and each member gets its own damage line
        // with the same numbers and required value. Any other attribute gives one line, without a
        // requirement if it has no text.
        if (m_attribRestrict >= ATTRIB_GROUP_FIRST && m_attribRestrict <= ATTRIB_GROUP_LAST) {
            for (u32 member : s_groupMembers[m_attribRestrict - ATTRIB_GROUP_FIRST]) {
                if (!member)
                    break;
                DamageLine(value8, value10, Label(member));
                Flush();
            }
        } else {
            const u32 attr = ItemNameAttribText(m_attribRestrict);
            DamageLine(value8, value10, attr ? Label(attr) : nullptr);
        }
        m_state &= ~ITEM_NAME_STATE_DAMAGE_PREFIX;
        break;
    case 635:
        TextLabel(0, 1, 2438, 2372, value10);
        ReqCondition();
        break;
    case 636:
        // Only group 45 is spread over its members here; other attributes give one entry with the
        // usual requirement.
        if (m_attribRestrict == ATTRIB_GROUP_FIRST) {
            for (u32 member : s_groupMembers[0]) {
                Signed(0, 1, 2071, s10, 2436, 2430);
                condLabel(2473, member, m_reqValue);
                Req();
                Flush();
            }
        } else {
            Signed(0, 1, 2071, s10, 2436, 2430);
            ReqCondition();
        }
        break;
    case 637:
        Signed(0, 1, 2069, s10, 2436, 2430);
        ReqCondition();
        break;
    // The low 16 bits are the skill and the two above them the level less one: 0x10005 is skill 5
    // at level 2.
    case 638: SkillLine(value18 & 0xFFFF, ((value18 >> 16) & 0x3) + 1, context); break;
    case 639: l1(2430, 56143, value10); break;
    case 640:
    case 642: {
        const u32 label = kind == 640 ? 2375 : 2392;
        const u32 attr = ItemNameAttribText(m_attribRestrict);
        condLabel(2439, 2376, value10);
        if (!attr)
            TextCoded(1, 2, TextEncodeIdParams(56260, TEXT_PARAM_CODED1, Label(label), 0));
        else
            TextCoded(1, 2, TextEncodeIdParams(2433, TEXT_PARAM_CODED1, Label(label), TEXT_PARAM_CODED1 + 1,
                                               Label(attr), 0));
        break;
    }
    case 641:
        Signed(1, 2, 2372, s10, 2436, 2430);
        ReqCondition();
        break;
    case 643: {
        const u32 attr = ItemNameAttribText(m_attribRestrict);
        condLabel(2439, 2376, value10);
        l1(2436, attr ? attr : 56454, 1);
        break;
    }
    case 644: {
        const u32 *next = NextOfKind(codes, codeCount, index, 542);
        // The attribute is borrowed from the next word of kind 542, wherever it stands later in
        // the item. Without such a word the general label 56454 is used.
        const u32 attr = next ? ItemNameAttribText(ItemCodeValue10(*next)) : 56454;
        if (!attr)
            return;
        Cond(2481);
        l1(2436, attr, value8);
        break;
    }
    case 645:
        if (value10 != 9) {
            const u32 condition = ItemNameConditionText(value10);
            if (!condition)
                return;
            Cond(2481);
            TextCoded(1, 2, TextEncodeIdParams(2471, TEXT_PARAM_CODED1, Label(condition), 0));
        }
        break;
    case 649: {
        // Reads all 18 bits as a signed number, so 0x3FFFF becomes -1.
        const i32 v = value18 & 0x20000 ? (i32)value18 - 0x40000 : (i32)value18;
        Signed(1, 2, 2069, v, 2436, 2430);
        break;
    }
    default: break; // kinds without text
    }
    Flush();
}

// Builds the name from what the walk left in the prefix, suffix and state, and changes none of it.
// Compose can therefore call it twice with different counts.
const char16_t *CItemName::NameText(u32 count) {
    if (!m_baseName)
        return nullptr;
    const char16_t *name = nullptr;
    const bool prefix = m_prefix.Count() != 0;
    const bool suffix = m_suffix.Count() != 0;
    const bool dye = (m_state & ITEM_NAME_STATE_DYE_NAMED) != 0;
    // An upgrade item with an inscription is named by that alone; count, prefix, suffix and base
    // name do not appear.
    if (m_type == ITEM_TYPE_UPGRADE && m_upgradeName != UPGRADE_NAME_NONE) {
        name = TextEncodeIdParams(56261, TEXT_PARAM_CODED1, Label(m_upgradeName), 0);
    } else if (count > 1 || (m_state & ITEM_NAME_STATE_COUNTED)) {
        // The colour patterns differ only where a suffix is shown, so the prefix-only and plain
        // names do not test for one.
        if (prefix && suffix)
            name = TextEncodeIdParams(dye ? 2360 : 2359, TEXT_PARAM_NUM1, count, TEXT_PARAM_CODED1, m_baseName,
                                      TEXT_PARAM_CODED1 + 1, m_prefix.begin(), TEXT_PARAM_CODED1 + 2, m_suffix.begin(),
                                      0);
        else if (prefix)
            name = TextEncodeIdParams(2358, TEXT_PARAM_NUM1, count, TEXT_PARAM_CODED1, m_baseName,
                                      TEXT_PARAM_CODED1 + 1, m_prefix.begin(), 0);
        else if (suffix)
            name = TextEncodeIdParams(dye ? 2362 : 2361, TEXT_PARAM_NUM1, count, TEXT_PARAM_CODED1, m_baseName,
                                      TEXT_PARAM_CODED1 + 1, m_suffix.begin(), 0);
        else
            name = TextEncodeIdParams(2357, TEXT_PARAM_NUM1, count, TEXT_PARAM_CODED1, m_baseName, 0);
    } else {
        if (prefix && suffix)
            name = TextEncodeIdParams(dye ? 2354 : 2353, TEXT_PARAM_CODED1, m_baseName, TEXT_PARAM_CODED1 + 1,
                                      m_prefix.begin(), TEXT_PARAM_CODED1 + 2, m_suffix.begin(), 0);
        else if (prefix)
            name = TextEncodeIdParams(2352, TEXT_PARAM_CODED1, m_baseName, TEXT_PARAM_CODED1 + 1, m_prefix.begin(), 0);
        else if (suffix)
            name = TextEncodeIdParams(dye ? 2356 : 2355, TEXT_PARAM_CODED1, m_baseName, TEXT_PARAM_CODED1 + 1,
                                      m_suffix.begin(), 0);
        else
            name = TextConcatCoded(u"", m_baseName);
    }
    if (m_state & ITEM_NAME_STATE_COLOR) {
        u32 wrap;
        if (m_dataFlags & 0x10)
            wrap = m_dataFlags & 0x10000000 ? 65820 : 2371;
        else if (m_dataFlags & 0x20000)
            wrap = 2368;
        else if (m_dataFlags & 0x400000)
            wrap = 2370;
        else
            wrap = m_state & ITEM_NAME_STATE_CLASS2 ? 2367 : 2365;
        name = TextEncodeIdParams(wrap, TEXT_PARAM_CODED1, name, 0);
    }
    // Added after the colour wrap, so the mark stays outside the name's colour.
    if (m_state & ITEM_NAME_STATE_PRICE)
        name = TextConcatId(name, 71729);
    return name;
}

// Joins the lines that hold text with breaks and leaves out empty ones. If no entry was written at
// all, the result is null and not an empty text.
const char16_t *CItemName::Description() {
    const char16_t *out = nullptr;
    for (CArray<char16_t> &line : m_lines) {
        if (!line.Count())
            continue;
        out = out ? TextConcatCoded(TextConcatId(out, ITEM_NAME_TEXT_LINE_BREAK), line.begin())
                  : TextConcatCoded(u"", line.begin());
    }
    return out;
}

// Runs the whole composition: Reset, Header, the words group by group, Trailer, then the names and
// the description. The order matters, because the names depend on prefixes, suffixes and state
// that the walk collects. The three output pointers may be null, and the full name is also
// returned.
const char16_t *CItemName::Compose(const char16_t *baseName, u32 count, u32 type, u32 level, u32 request,
                                   u32 dataFlags, u32 value, u32 price, u32 codeCount, const u32 *codes,
                                   const char16_t **fullName, const char16_t **singleName,
                                   const char16_t **description) {
    ASSERT(codes || !codeCount);
    Reset(baseName, type, level, request, dataFlags);
    Header(request, price, codeCount, codes);
    if (!(m_state & ITEM_NAME_STATE_NOT_DESCRIBED)) {
        u32 first = 0;
        for (u32 i = 0; i < codeCount; ++i) {
            // A group ends at the word carrying the mark, that word included. With five words and
            // marks on the second and fourth, the groups are 0 to 1, 2 to 3, and the lone word 4,
            // which the call after the loop walks.
            if (!ItemCodeIsSkipped(codes[i]) && (codes[i] & ITEM_CODE_GROUP_END)) {
                WalkGroup(codes, codeCount, first, i + 1);
                first = i + 1;
            }
        }
        if (first < codeCount)
            WalkGroup(codes, codeCount, first, codeCount);
    }
    Trailer(request, count, value, price);
    // For ITEM_TYPE_COUNTED the value holds the number of pieces, so it takes the place of the
    // count in the name.
    const char16_t *full = NameText(type == ITEM_TYPE_COUNTED ? value : count);
    if (fullName)
        *fullName = full;
    if (singleName)
        *singleName = NameText(1);
    if (description)
        *description = Description();
    return full;
}

// --- Gold, elements and PvP names ---------------------------------------------------

const char16_t *ItemCliFormatGold(u32 amount, u32 flag) {
    // 12345 gives 12 thousands and a rest of 345, 5000 only the thousands, and 0 the text for the
    // rest with 0. The flag matters only when both parts are nonzero.
    const u32 thousands = amount / 1000;
    const u32 rest = amount % 1000;
    if (!thousands)
        return TextEncodeIdParams(2498, TEXT_PARAM_NUM1, rest, 0);
    if (!rest)
        return TextEncodeIdParams(2499, TEXT_PARAM_NUM1, thousands, 0);
    return TextEncodeIdParams(flag ? 2500 : 2501, TEXT_PARAM_NUM1, thousands, TEXT_PARAM_NUM1 + 1, rest, 0);
}

const char16_t *ItemCliGetElementText(u32 element) {
    // An element out of range gives null, so the caller has to expect that.
    return element < ITEM_ELEMENTS ? TextEncodeId(ConstItemGetElement(element)->text) : nullptr;
}

const char16_t *ItemCliGetPvpItemName(u32 pvpItemIndex, u32 request, const char16_t **name,
                                      const char16_t **description) {
    if (!(pvpItemIndex < ITEM_PVP_ITEM_COUNT))
        AssertFail("pvpItemIndex < ITEM_PVP_ITEM_COUNT", __FILE__, __LINE__);
    const ConstItemPvpItem *row = ConstItemPvpGetItem(pvpItemIndex);
    u32 codeCount;
    const u32 *codes = ItemPvpItemCodes(pvpItemIndex, &codeCount);
    // A PvP item is composed as one piece without value or price, so those entries are left out.
    // Level 0 makes a word of kind 573 show its range instead of one number. Bit 0 of the row's
    // flags is not passed on.
    return ItemCliGetNameComposer()->Compose(TextEncodeId(row->nameText), 1, row->itemType, 0, request,
                                             row->itemFlags & ~1u, 0, 0, codeCount, codes, name, nullptr,
                                             description);
}

const char16_t *ItemCliGetPvpUnlockName(u32 unlockIndex, u32 request, u32 codeCount, const u32 *codes,
                                        const char16_t **name, const char16_t **description) {
    if (!(unlockIndex < ITEM_PVP_UNLOCK_COUNT))
        AssertFail("unlockIndex < ITEM_PVP_UNLOCK_COUNT", __FILE__, __LINE__);
    const ConstItemPvpUnlock *row = ConstItemPvpGetUnlock(unlockIndex);
    // Composed as an upgrade item whatever the row holds, so an inscription among the caller's
    // words becomes the name itself. Unlike the PvP items above, the words come from the caller
    // and not from a table.
    return ItemCliGetNameComposer()->Compose(TextEncodeId(row->nameText), 1, ITEM_TYPE_UPGRADE, 0, request,
                                             row->itemFlags & ~1u, 0, 0, codeCount, codes, name, nullptr,
                                             description);
}

CItemName *ItemCliGetNameComposer() {
    // One composer serves the whole context. Its buffers and state belong to the composition in
    // progress, so a second one must not start on it before the first has finished.
    return &ItemCliGetContext()->nameComposer;
}
