// The name, e-mail and chat-text checks and the chat filter on arbitrary
// UTF-16 text: no input makes them assert, and what they write holds up.
//
// Input: a byte selecting the check (low 3 bits) and a byte of its setting
// (mode or territory, options or filter level), a byte of destination size,
// then the text as little-endian 16-bit words (a last odd byte is dropped;
// the text ends at its first 0 word or at the end of the input).
//
// Properties: the destination is terminated within its size and nothing is
// written past it; every character written is the source's own (lower-cased
// for e-mail) or '#'; a name that passes comes out unchanged; the filter
// keeps the length and writes only '-' in place of characters.
#include <cstdint>
#include <string>
#include <vector>

#include "base/services/charfunc.h"
#include "fuzz/fuzz_support.h"
#include "net/const/chatfilter.h"
#include "net/gamelib/gmchat.h"
#include "net/gamelib/gmname.h"

namespace {

constexpr char16_t CANARY = 0xFFFF;

enum Check : uint32_t { CHECK_NAME, CHECK_LONG, CHECK_SHORT, CHECK_EMAIL, CHECK_CHAT, CHECK_FILTER, CHECK_NORMALIZE };

void Seed(const std::string &dir, const char *name, uint32_t check, uint32_t setting, uint32_t size,
          const std::u16string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, check, 1);
    fuzz::PutNumber(&out, setting, 1);
    fuzz::PutNumber(&out, size, 1);
    for (char16_t c : text)
        fuzz::PutNumber(&out, c, 2);
    fuzz::WriteSeed(dir, name, out);
}

void WriteSeeds(const std::string &dir) {
    Seed(dir, "english_name", CHECK_NAME, NAME_MODE_ENGLISH, 32, u"Ab Cd");
    Seed(dir, "english_too_long", CHECK_NAME, NAME_MODE_ENGLISH, 24, u"Abcdefghij Klmnopqrstuvw");
    Seed(dir, "chinese_name", CHECK_NAME, NAME_MODE_CHS, 32, u"中文中文中文中文中");
    Seed(dir, "japanese_long", CHECK_LONG, NAME_MODE_JPN, 32, u"あい・ーカ");
    Seed(dir, "korean_short", CHECK_SHORT, NAME_MODE_KOR, 8, u"한 1국");
    Seed(dir, "email", CHECK_EMAIL, 0, 64, u"First.Last+x@Example.com");
    Seed(dir, "email_backslash", CHECK_EMAIL, 6, 64, u"a\\b;c@@d..");
    Seed(dir, "chat", CHECK_CHAT, 4, 16, u"hi 中 \tｱ한");
    Seed(dir, "filter", CHECK_FILTER, 2, 0, u"a BAD word, ＤＲＡＴ テスト supercalifragilis");
    Seed(dir, "normalize", CHECK_NORMALIZE, 0, 0, u"  hello \t WORLD ");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t check = reader.Byte() % 7;
    const uint32_t setting = reader.Byte();
    const uint32_t maxDst = 2 + reader.Byte() % 80; // the name checks need room for a character
    std::u16string src;
    while (reader.Left() >= 2) {
        const char16_t c = (char16_t)reader.Number(2);
        if (!c)
            break;
        src.push_back(c);
    }
    std::vector<char16_t> dst(maxDst + 8, CANARY);
    auto checkCopy = [&](bool lower) {
        size_t length = 0;
        while (length < maxDst && dst[length])
            ++length;
        FUZZ_CHECK(length < maxDst);
        FUZZ_CHECK(length <= src.size());
        for (size_t i = maxDst; i < dst.size(); ++i)
            FUZZ_CHECK(dst[i] == CANARY);
        for (size_t i = 0; i < length; ++i) {
            const char16_t own = lower ? CharToLowerAscii(src[i]) : src[i];
            FUZZ_CHECK(dst[i] == own || dst[i] == u'#');
        }
        return std::u16string(dst.data(), length);
    };
    switch (check) {
    case CHECK_NAME:
    case CHECK_LONG:
    case CHECK_SHORT: {
        u32 failures = 0, vacant = 0;
        const u32 mode = setting % NAME_MODES;
        auto *validate = check == CHECK_NAME   ? GmNameValidateName
                         : check == CHECK_LONG ? GmNameValidateLongName
                                               : GmNameValidateShortName;
        validate(dst.data(), src.c_str(), maxDst, mode, &failures, &vacant);
        const std::u16string out = checkCopy(false);
        FUZZ_CHECK(failures <= 0x7F);
        if (!failures)
            FUZZ_CHECK(out == src);
        break;
    }
    case CHECK_EMAIL: {
        const u32 result = GmNameValidateEmail(dst.data(), src.c_str(), maxDst, setting & 6);
        FUZZ_CHECK(result == 0 || result == 27 || result == 28 || result == 30);
        checkCopy(true);
        break;
    }
    case CHECK_CHAT: {
        u32 failures = 0;
        const u32 result = GmChatTextValidate(dst.data(), src.c_str(), maxDst, setting & 15, setting & 16, &failures);
        FUZZ_CHECK((result == 0) == (failures == 0));
        const std::u16string out = checkCopy(false);
        if (!failures)
            FUZZ_CHECK(out == src);
        break;
    }
    case CHECK_FILTER: {
        std::u16string text = src;
        FilterChatText(text.data(), setting & 7);
        FUZZ_CHECK(text.size() == src.size());
        for (size_t i = 0; i < text.size(); ++i)
            FUZZ_CHECK(text[i] == src[i] || text[i] == u'-');
        for (char16_t c : src)
            FilterNormalizeChar(c);
        break;
    }
    default: {
        std::u16string text = src;
        const u32 result = GmNameNormalize(text.data());
        FUZZ_CHECK(result == 0 || result == 27);
        FUZZ_CHECK(std::u16string(text.c_str()).size() <= src.size());
        break;
    }
    }
    return 0;
}
