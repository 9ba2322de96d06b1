// Template codes against the oracle built from the bit layouts: the
// encoder writes the oracle's codes, the decoders give back the records and
// refuse every code a table check or the input's end rules out.
#include "vx/account/cli/accounttemplatecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/template_code_oracle.h"

namespace {

using template_oracle::EquipCode;
using template_oracle::EquipItem;
using template_oracle::OracleBits;
using template_oracle::SkillCode;
using template_oracle::SkillTemplate;

// Widens character by character, which is enough because template codes are plain ASCII.
std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// The way back from Wide, up to the terminating zero.
std::string CodeText(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

// Clears the whole record first, padding and unused slots included, because the tests compare
// records byte by byte with memcmp. The attributes must fit the record's arrays; their number is
// not checked here.
AccountTemplateDataSkill SkillRecord(const SkillTemplate &t) {
    AccountTemplateDataSkill data;
    memset(&data, 0, sizeof(data));
    data.profPrimary = t.primary;
    data.profSecondary = t.secondary;
    data.attribCount = (u32)t.attributes.size();
    for (size_t i = 0; i < t.attributes.size(); ++i) {
        data.attrib[i] = t.attributes[i].first;
        data.attribValue[i] = t.attributes[i].second;
    }
    memcpy(data.skill, t.skills, sizeof(data.skill));
    return data;
}

// Cleared as a whole for the same reason as the skill record. Items and unlocks beyond the two
// counts stay zero, and the decoder has to leave them that way as well.
AccountTemplateDataEquip EquipRecord(const std::vector<EquipItem> &items) {
    AccountTemplateDataEquip data;
    memset(&data, 0, sizeof(data));
    data.count = (u32)items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        data.item[i].slot = items[i].slot;
        data.item[i].index = items[i].index;
        data.item[i].color = items[i].color;
        data.item[i].unlockCount = (u32)items[i].unlocks.size();
        for (size_t u = 0; u < items[i].unlocks.size(); ++u)
            data.item[i].unlock[u] = items[i].unlocks[u];
    }
    return data;
}

// Looks at raw bytes, so a field the decoder forgot to clear is found without naming it.
bool AllZero(const void *data, size_t bytes) {
    const u8 *p = static_cast<const u8 *>(data);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

// The placeholder tables: professions 1 and 2 own attributes 0-3, 40 and
// 4-7, 45; 3 and 6 are their primary attributes. Skill 1 is profession 1's,
// 3 profession 2's, 4 and 3000 belong to no profession.
TEST(AccountTemplateCodeTest, OracleCodesOfTheLayouts) {
    SkillTemplate t;
    t.primary = 3;
    // These literals pin down the oracle itself. The other tests compare the client with the
    // oracle and would not notice if both were wrong in the same way.
    EXPECT_EQ(SkillCode(t), "OwAAAAAAAAAAAAAA");
    EXPECT_EQ(EquipCode({{2, 5, 3, {7}}}), "PkZUBaOA");
    OracleBits bits;
    bits.Put(4, 14).Put(4, 0);
    template_oracle::PutSkillBody(&bits, t);
    // 8 bits of type and version and 86 of body make 94, which fill 12 bytes or 16 characters of
    // six bits. Bits are packed lowest first: type 14 gives 0x0E, and primary profession 3, two
    // bits up in the next byte, gives 0x0C. The first six bits are 14, the letter O, and the next
    // six are 48, the letter w.
    EXPECT_EQ(bits.Count(), 94u);
    EXPECT_EQ(bits.Bytes(), (std::vector<uint8_t>{0x0E, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AccountTemplateCodeTest, SkillRecordsEncodeToTheOracleAndDecodeBack) {
    std::vector<SkillTemplate> cases(4);
    cases[0].primary = 3;
    // Wide fields: attribute 40 needs 6 bits, skill 3000 twelve.
    cases[1].primary = 1;
    cases[1].secondary = 2;
    // Attribute 3 is profession 1's primary attribute, allowed because 1 is the primary here. 12
    // is the most points a code may hold, and an attribute with 0 points must survive as well.
    cases[1].attributes = {{3, 12}, {40, 5}, {45, 0}, {4, 7}};
    const uint32_t skills1[8] = {1, 3, 4, 3000, 0, 0, 0, 1};
    memcpy(cases[1].skills, skills1, sizeof(skills1));
    // 10 is the highest profession; 11 is refused further down.
    cases[2].primary = 10;
    cases[2].secondary = 9;
    cases[2].attributes = {{39, 1}, {32, 2}};
    cases[3].primary = 2;
    // Eleven attributes: 4 to 7 with 0 to 3 points, then 45 seven times with 4 to 10. Repeated
    // attributes are neither merged nor refused, so the count comes back as 11.
    for (uint32_t i = 0; i < 11; ++i)
        cases[3].attributes.push_back({i < 4 ? 4 + i : 45, i});
    for (const SkillTemplate &t : cases) {
        const std::string expected = SkillCode(t);
        const AccountTemplateDataSkill record = SkillRecord(t);
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountCliTemplateEncodeSkill(record, code, ACCOUNT_TEMPLATE_CODE_CHARS);
        EXPECT_EQ(CodeText(code), expected);

        AccountTemplateDataSkill decoded;
        // The start value 99 shows that a success writes the error too and does not leave it as it
        // was.
        u32 error = 99;
        ASSERT_EQ(AccountCliTemplateDecodeSkill(Wide(expected).c_str(), &decoded, &error), 1u) << expected;
        EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_NONE);
        // Comparing the whole record also checks what the code does not mention: unused attribute
        // slots have to come back as zero.
        EXPECT_EQ(memcmp(&decoded, &record, sizeof(record)), 0) << expected;
        EXPECT_EQ(AccountCliTemplateDecode(Wide(expected).c_str()), (u32)ACCOUNT_TEMPLATE_CODE_SKILL);
    }
}

TEST(AccountTemplateCodeTest, EquipRecordsEncodeToTheOracleAndDecodeBack) {
    // The cases run from no items to seven. The third holds the upper limits, item 339, unlock 389
    // and colour 13, next to an item without unlocks and one with the unlock id 0.
    const std::vector<std::vector<EquipItem>> cases = {
        {},
        {{2, 5, 3, {7}}},
        {{0, 339, 0, {}}, {7, 1, 13, {389, 0, 200}}, {3, 100, 2, {1, 2}}},
        {{1, 1, 0, {}}, {2, 2, 0, {}}, {3, 3, 0, {}}, {4, 4, 0, {}}, {5, 5, 0, {}}, {6, 6, 0, {}}, {7, 7, 0, {}}},
    };
    for (const auto &items : cases) {
        const std::string expected = EquipCode(items);
        const AccountTemplateDataEquip record = EquipRecord(items);
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountCliTemplateEncodeEquip(record, code, ACCOUNT_TEMPLATE_CODE_CHARS);
        EXPECT_EQ(CodeText(code), expected);
        AccountTemplateDataEquip decoded;
        u32 error = 99;
        ASSERT_EQ(AccountCliTemplateDecodeEquip(Wide(expected).c_str(), &decoded, &error), 1u) << expected;
        EXPECT_EQ(memcmp(&decoded, &record, sizeof(record)), 0) << expected;
        EXPECT_EQ(AccountCliTemplateDecode(Wide(expected).c_str()), (u32)ACCOUNT_TEMPLATE_CODE_EQUIP);
    }
}

TEST(AccountTemplateCodeTest, OlderFormAndTrailingCharacters) {
    SkillTemplate t;
    t.primary = 1;
    t.attributes = {{0, 4}};
    t.skills[0] = 1;
    // The older form: a type of neither 14 nor 15, then the body at once.
    OracleBits oldSkill;
    // Only four bits of type here: this form has no version field, so the body starts four bits
    // earlier than in the newer one. Type 0 is a skill template, and type 1 below an equipment
    // template.
    oldSkill.Put(4, 0);
    template_oracle::PutSkillBody(&oldSkill, t);
    AccountTemplateDataSkill skill;
    u32 error = 0;
    const AccountTemplateDataSkill expected = SkillRecord(t);
    ASSERT_EQ(AccountCliTemplateDecodeSkill(Wide(oldSkill.Code()).c_str(), &skill, &error), 1u);
    EXPECT_EQ(memcmp(&skill, &expected, sizeof(skill)), 0);
    EXPECT_EQ(AccountCliTemplateDecode(Wide(oldSkill.Code()).c_str()), (u32)ACCOUNT_TEMPLATE_CODE_SKILL);

    OracleBits oldEquip;
    oldEquip.Put(4, 1);
    template_oracle::PutEquipBody(&oldEquip, {{4, 20, 5, {9}}});
    AccountTemplateDataEquip equip;
    ASSERT_EQ(AccountCliTemplateDecodeEquip(Wide(oldEquip.Code()).c_str(), &equip, &error), 1u);
    EXPECT_EQ(equip.item[0].index, 20u);
    EXPECT_EQ(AccountCliTemplateDecode(Wide(oldEquip.Code()).c_str()), (u32)ACCOUNT_TEMPLATE_CODE_EQUIP);
    // An older equipment code is no skill template, whatever its bits would read as.
    EXPECT_EQ(AccountCliTemplateDecodeSkill(Wide(oldEquip.Code()).c_str(), &skill, &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_INVALID);

    // A line end and anything after it are not part of the code.
    const std::u16string withLineEnd = Wide(SkillCode(t) + "\r\nOwAA");
    ASSERT_EQ(AccountCliTemplateDecodeSkill(withLineEnd.c_str(), &skill, &error), 1u);
    EXPECT_EQ(memcmp(&skill, &expected, sizeof(skill)), 0);
}

TEST(AccountTemplateCodeTest, InvalidCodesGiveZeroedRecords) {
    // Valid as it stands, with points in an attribute of either profession. The variants below
    // change a single thing each, so that a refusal can be traced to it.
    SkillTemplate good;
    good.primary = 1;
    good.secondary = 2;
    good.attributes = {{0, 3}, {4, 3}};

    OracleBits version1;
    version1.Put(4, 14).Put(4, 1);
    template_oracle::PutSkillBody(&version1, good);
    OracleBits equipVersion1;
    equipVersion1.Put(4, 15).Put(4, 1);
    // The item list is empty, so the version is the only thing left to refuse.
    template_oracle::PutEquipBody(&equipVersion1, {});

    // A secondary profession brings its attributes except the primary one. Attribute 4 in the good
    // template is fine, while 6 would need profession 2 as the primary.
    SkillTemplate secondaryPrimary = good; // 6 is profession 2's primary attribute
    secondaryPrimary.attributes = {{6, 1}};
    SkillTemplate noProfession = good; // 41 belongs to no profession
    noProfession.attributes = {{41, 1}};
    SkillTemplate overTwelve = good;
    overTwelve.attributes = {{0, 13}};
    SkillTemplate foreignSkill = good; // skill 5 is profession 3's
    foreignSkill.skills[2] = 5;
    SkillTemplate notForTemplates = good; // skill 14 lacks the template flag
    notForTemplates.skills[0] = 14;
    // The secondary profession is valid; only the missing primary, 0, makes this one invalid.
    SkillTemplate noPrimary;
    noPrimary.secondary = 2;
    SkillTemplate primary11;
    primary11.primary = 11;

    const std::string goodCode = SkillCode(good);
    // `kind` is what AccountCliTemplateDecode says about the same text. It differs from invalid
    // only for a sound code of the other type, which the decoder under test still has to refuse.
    struct Case {
        const char *what;
        std::string code;
        u32 kind;
    };
    // Cutting four characters takes 24 bits off the end, so the input runs out inside the body.
    // The empty code already ends before its type.
    const Case skillCases[] = {
        {"version 1", version1.Code(), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"secondary's primary attribute", SkillCode(secondaryPrimary), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"attribute of no profession", SkillCode(noProfession), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"13 points", SkillCode(overTwelve), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"skill of a third profession", SkillCode(foreignSkill), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"skill not for templates", SkillCode(notForTemplates), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"no primary profession", SkillCode(noPrimary), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"profession 11", SkillCode(primary11), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"cut short", goodCode.substr(0, goodCode.size() - 4), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"empty", "", ACCOUNT_TEMPLATE_CODE_INVALID},
        {"an equipment code", EquipCode({{2, 5, 3, {7}}}), ACCOUNT_TEMPLATE_CODE_EQUIP},
    };
    for (const Case &c : skillCases) {
        AccountTemplateDataSkill data;
        // Filled with a pattern, so that the zero check proves the decoder cleared the record on
        // failure and left no half-read fields in it.
        memset(&data, 0xAB, sizeof(data));
        u32 error = 99;
        EXPECT_EQ(AccountCliTemplateDecodeSkill(Wide(c.code).c_str(), &data, &error), 0u) << c.what;
        EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_INVALID) << c.what;
        EXPECT_TRUE(AllZero(&data, sizeof(data))) << c.what;
        EXPECT_EQ(AccountCliTemplateDecode(Wide(c.code).c_str()), c.kind) << c.what;
    }

    // The refused values sit right next to accepted ones: 14, 340 and 390 follow the 13, 339 and
    // 389 of the round trip above, and colour 1 lies between the accepted 0 and 2.
    const Case equipCases[] = {
        {"colour 1", EquipCode({{2, 5, 1, {}}}), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"colour 14", EquipCode({{2, 5, 14, {}}}), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"item 340", EquipCode({{2, 340, 0, {}}}), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"unlock 390", EquipCode({{2, 5, 0, {390}}}), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"version 1", equipVersion1.Code(), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"cut short", EquipCode({{2, 5, 3, {7, 8}}}).substr(0, 6), ACCOUNT_TEMPLATE_CODE_INVALID},
        {"a skill code", goodCode, ACCOUNT_TEMPLATE_CODE_SKILL},
    };
    for (const Case &c : equipCases) {
        AccountTemplateDataEquip data;
        memset(&data, 0xAB, sizeof(data));
        u32 error = 99;
        EXPECT_EQ(AccountCliTemplateDecodeEquip(Wide(c.code).c_str(), &data, &error), 0u) << c.what;
        EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_INVALID) << c.what;
        EXPECT_TRUE(AllZero(&data, sizeof(data))) << c.what;
        EXPECT_EQ(AccountCliTemplateDecode(Wide(c.code).c_str()), c.kind) << c.what;
    }
    // Colour 0 is no dye and stands.
    AccountTemplateDataEquip data;
    u32 error = 0;
    EXPECT_EQ(AccountCliTemplateDecodeEquip(Wide(EquipCode({{2, 5, 0, {}}})).c_str(), &data, &error), 1u);
}

TEST(AccountTemplateCodeTest, TrimDropsAnUnusedSecondaryProfession) {
    SkillTemplate t;
    t.primary = 1;
    t.secondary = 2;
    t.attributes = {{0, 5}};
    t.skills[0] = 4; // no profession's
    AccountTemplateDataSkill data = SkillRecord(t);
    // Attribute 0 is profession 1's and skill 4 is open to everyone, so nothing in the template
    // needs profession 2 and trimming sets it to 0.
    EXPECT_EQ(AccountCliTemplateUsesSecondary(data), 0u);
    AccountCliTemplateTrimSkill(&data);
    EXPECT_EQ(data.profSecondary, 0u);

    // An attribute or a skill of the secondary profession keeps it.
    for (int which = 0; which < 2; ++which) {
        AccountTemplateDataSkill kept = SkillRecord(t);
        if (which)
            kept.skill[1] = 3;
        else
            kept.attrib[kept.attribCount++] = 45;
        EXPECT_EQ(AccountCliTemplateUsesSecondary(kept), 1u) << which;
        AccountCliTemplateTrimSkill(&kept);
        EXPECT_EQ(kept.profSecondary, 2u) << which;
    }
}

} // namespace
