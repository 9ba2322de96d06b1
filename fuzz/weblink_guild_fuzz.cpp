// The wiki page address of a guild name from the server: whatever the name,
// the address is the wiki's "Guild:" page followed only by letters, digits,
// underscores and %XX escapes, within the address buffer; a name that fits
// decodes back to its UTF-8 form with spaces as underscores.
//
// Input: the name's UTF-16 units, little-endian (a zero unit ends it).
#include "fuzz/fuzz_support.h"

#include <cctype>
#include <string>

#include "base/rtl/str.h"
#include "base/services/url.h"
#include "vx/ui/controls/uictlurl.h"

namespace {

void WriteSeeds(const std::string &dir) {
    const std::u16string names[] = {u"Order of the Lark", u"\u00c9b\u00e8ne Guard", u"a/../b?x=1#y&z",
                                    u"\u5149\u306e\u76fe", u"x@evil.example:80", u"\xd800 lone"};
    u32 n = 0;
    for (const std::u16string &name : names) {
        fuzz::Bytes bytes;
        for (char16_t c : name) {
            bytes.push_back((uint8_t)(c & 0xFF));
            bytes.push_back((uint8_t)(c >> 8));
        }
        fuzz::WriteSeed(dir, ("name" + std::to_string(n++)).c_str(), bytes);
    }
}

int Hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    std::u16string name;
    bool surrogates = false;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = (char16_t)(input[i] | (input[i + 1] << 8));
        if (!c)
            break;
        surrogates |= c >= 0xD800 && c <= 0xDFFF;
        name += c;
    }
    if (name.empty())
        return 0;
    char prefix[URL_MAX_CHARS];
    UrlGetPage(URL_ID_WIKI_SEARCH, "Guild:", URL_MAX_CHARS, prefix);
    char url[URL_MAX_CHARS];
    UiCtlWebLinkGuildPage(name.c_str(), URL_MAX_CHARS, url);
    const std::string address(url);
    FUZZ_CHECK(address.size() < URL_MAX_CHARS);
    FUZZ_CHECK(address.compare(0, std::strlen(prefix), prefix) == 0);
    std::string decoded;
    for (size_t i = std::strlen(prefix); i < address.size(); ++i) {
        const char c = address[i];
        if (c == '%') {
            // A cut address never ends inside an escape.
            FUZZ_CHECK(i + 2 < address.size());
            FUZZ_CHECK(Hex(address[i + 1]) >= 0 && Hex(address[i + 2]) >= 0);
            decoded += (char)(Hex(address[i + 1]) * 16 + Hex(address[i + 2]));
            i += 2;
            continue;
        }
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_');
        decoded += c;
    }
    if (!surrogates) {
        // The name's UTF-8 bytes, cut only where a whole escape no longer fits.
        std::u16string underscored = name;
        for (char16_t &c : underscored)
            c = c == u' ' ? u'_' : c;
        std::string utf8((size_t)StrUtf8Bytes(underscored.c_str()), 0);
        StrToUtf8(utf8.data(), underscored.c_str(), (u32)utf8.size());
        utf8.resize(std::strlen(utf8.c_str()));
        FUZZ_CHECK(utf8.compare(0, decoded.size(), decoded) == 0);
        size_t full = std::strlen(prefix);
        for (unsigned char c : utf8)
            full += (std::isalnum(c) && c < 0x80) || c == '_' ? 1 : 3;
        if (full < URL_MAX_CHARS)
            FUZZ_CHECK(decoded == utf8);
        else
            FUZZ_CHECK(address.size() + 3 >= URL_MAX_CHARS - 1);
    }
    return 0;
}
