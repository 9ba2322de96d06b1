// Template codes from chat and from template files as arbitrary text: the
// UTF-16 form through the classifier and both decoders, and the 8-bit file
// form through the bit decoders the template store reads files with.
// Whatever the text, nothing may crash or fail an assertion; the classifier
// must agree with the decoders; every record a decoder accepts must encode
// (within every limit the encoder asserts) to a code that decodes to the
// same record and is classified as its kind.
//
// Input: a form byte (bit 0: UTF-16 units, little-endian, else 8-bit
// characters), then the text.
#include "fuzz/fuzz_support.h"

#include "base/services/bitio.h"
#include "tests/support/template_code_oracle.h"
#include "vx/account/cli/accounttemplatecode.h"

#include <cstring>

namespace {

fuzz::Bytes Text(u8 form, const std::string &text) {
    fuzz::Bytes out = {form};
    for (char ch : text) {
        out.push_back((u8)ch);
        if (form & 1)
            out.push_back(0);
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    template_oracle::SkillTemplate skill;
    skill.primary = 1;
    skill.secondary = 2;
    skill.attributes = {{0, 12}, {40, 3}, {4, 5}};
    skill.skills[0] = 1;
    skill.skills[1] = 3;
    skill.skills[2] = 3000;
    const std::string skillCode = template_oracle::SkillCode(skill);
    const std::string equipCode = template_oracle::EquipCode({{2, 5, 3, {7}}, {7, 339, 13, {389, 0, 1}}});
    fuzz::WriteSeed(dir, "skill_wide", Text(1, skillCode));
    fuzz::WriteSeed(dir, "skill_file", Text(0, skillCode + "\r\n"));
    fuzz::WriteSeed(dir, "equip_wide", Text(1, equipCode));
    fuzz::WriteSeed(dir, "equip_file", Text(0, equipCode));
    fuzz::WriteSeed(dir, "minimal", Text(1, "OwAAAAAAAAAAAAAA"));
    template_oracle::OracleBits old;
    old.Put(4, 1);
    template_oracle::PutEquipBody(&old, {{1, 2, 0, {}}});
    fuzz::WriteSeed(dir, "older_form", Text(0, old.Code()));
    fuzz::WriteSeed(dir, "not_a_code", Text(1, "hello, world"));
}

void CheckSkill(const AccountTemplateDataSkill &data) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeSkill(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    AccountTemplateDataSkill again;
    u32 error = 0;
    FUZZ_CHECK(AccountCliTemplateDecodeSkill(code, &again, &error) == 1);
    FUZZ_CHECK(!memcmp(&again, &data, sizeof(data)));
    FUZZ_CHECK(AccountCliTemplateDecode(code) == ACCOUNT_TEMPLATE_CODE_SKILL);
    AccountTemplateDataSkill trimmed = data;
    AccountCliTemplateTrimSkill(&trimmed);
    FUZZ_CHECK(AccountCliTemplateUsesSecondary(trimmed) == (trimmed.profSecondary != 0));
}

void CheckEquip(const AccountTemplateDataEquip &data) {
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeEquip(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    AccountTemplateDataEquip again;
    u32 error = 0;
    FUZZ_CHECK(AccountCliTemplateDecodeEquip(code, &again, &error) == 1);
    FUZZ_CHECK(!memcmp(&again, &data, sizeof(data)));
    FUZZ_CHECK(AccountCliTemplateDecode(code) == ACCOUNT_TEMPLATE_CODE_EQUIP);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const u32 form = reader.Byte();
    const fuzz::Bytes text = reader.Rest();

    if (form & 1) {
        std::u16string code;
        for (size_t i = 0; i + 1 < text.size(); i += 2) {
            const char16_t unit = (char16_t)(text[i] | (text[i + 1] << 8));
            if (!unit)
                break;
            code += unit;
        }
        const u32 kind = AccountCliTemplateDecode(code.c_str());
        FUZZ_CHECK(kind <= ACCOUNT_TEMPLATE_CODE_INVALID);
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        u32 error = 99;
        const u32 skillOk = AccountCliTemplateDecodeSkill(code.c_str(), &skill, &error);
        FUZZ_CHECK(error == (skillOk ? 3u : 0u));
        const u32 equipOk = AccountCliTemplateDecodeEquip(code.c_str(), &equip, &error);
        FUZZ_CHECK(error == (equipOk ? 3u : 0u));
        FUZZ_CHECK((kind == ACCOUNT_TEMPLATE_CODE_SKILL) == (skillOk == 1));
        if (kind == ACCOUNT_TEMPLATE_CODE_EQUIP)
            FUZZ_CHECK(equipOk == 1);
        if (skillOk)
            CheckSkill(skill);
        if (equipOk)
            CheckEquip(equip);
        return 0;
    }

    // The file form: the bytes as the store reads them.
    CArray<u8> bytes;
    AccountTemplateTextToBits(&bytes, text.empty() ? nullptr : (const char *)text.data(), (u32)text.size());
    CBitReader skillReader;
    skillReader.Attach(bytes);
    AccountTemplateDataSkill skill;
    if (AccountTemplateReadSkill(&skill, &skillReader))
        CheckSkill(skill);
    CBitReader equipReader;
    equipReader.Attach(bytes);
    AccountTemplateDataEquip equip;
    if (AccountTemplateReadEquip(&equip, &equipReader))
        CheckEquip(equip);
    return 0;
}
