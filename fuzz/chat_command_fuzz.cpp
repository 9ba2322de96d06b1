// The chat window's parse of a typed line, with any text: the line built
// for a tab keeps the typed text whole when it begins with a designator or
// "/", and otherwise starts with the tab's designator (and the whisper name
// on the whisper tab) and ends with the typed text, always terminated in its
// buffer; a command's word holds no blank, is at most 122 characters and
// the rest after it starts past the blanks; the wiki command's address
// stays below 256 characters, holds nothing but printable characters that
// need no quoting, and opens the web site's own address.
//
// Input: byte 0 the tab, byte 1 the whisper name's length in characters,
// then the name and the typed text (UTF-16LE).
#include <cstdint>
#include <string>

#include "base/services/url.h"
#include "fuzz/fuzz_support.h"
#include "vx/ui/game/gmchat.h"

namespace {

fuzz::Bytes Seed(uint8_t tab, const std::u16string &name, const std::u16string &typed) {
    fuzz::Bytes out;
    out.push_back(tab);
    out.push_back((uint8_t)name.size());
    for (char16_t c : name + typed)
        fuzz::PutNumber(&out, c, 2);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "local", Seed(0, u"", u"Well met, traveller!"));
    fuzz::WriteSeed(dir, "whisper", Seed(5, u"Ann Vale", u"Meet me by the lake."));
    fuzz::WriteSeed(dir, "designator", Seed(5, u"Ann Vale", u"!hello all"));
    fuzz::WriteSeed(dir, "report", Seed(5, u"Ann Vale", u"/report"));
    fuzz::WriteSeed(dir, "wiki", Seed(2, u"", u"/wiki lake & \"wolves\" <b>\u00e9"));
    fuzz::WriteSeed(dir, "examine", Seed(0, u"", u"/.examine   now"));
    fuzz::WriteSeed(dir, "help", Seed(3, u"", u"/\ub3c4\uc6c0"));
}

constexpr u32 LINE_CHARS = 160;

bool IsDesignatorOrCommand(char16_t c) {
    return c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'%' || c == u'/' || c == u'@';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    const u32 tab = reader.Byte() % CHAT_TABS;
    const u32 nameLength = reader.Byte() % (GM_CHAT_NAME_CHARS + 1);
    std::u16string name, typed;
    for (u32 i = 0; i < nameLength && reader.Left() >= 2; ++i) {
        const char16_t c = (char16_t)reader.Number(2);
        if (!c)
            break;
        name += c;
    }
    while (reader.Left() >= 2 && typed.size() < GM_CHAT_COMMAND_CHARS + 8) {
        const char16_t c = (char16_t)reader.Number(2);
        if (!c)
            break;
        typed += c;
    }

    // The line for the tab.
    std::u16string line(LINE_CHARS, u'\xFFFF');
    GmChatBuildLine(line.data(), LINE_CHARS, tab, typed.c_str(), name.c_str());
    const size_t end = line.find(u'\0');
    FUZZ_CHECK(end != std::u16string::npos);
    line.resize(end);
    if (!typed.empty() && IsDesignatorOrCommand(typed[0])) {
        FUZZ_CHECK(line == typed);
    } else {
        FUZZ_CHECK(!line.empty() && IsDesignatorOrCommand(line[0]) && line[0] != u'/');
        std::u16string expected = line.substr(0, 1);
        if (tab == CHAT_TAB_WHISPER)
            expected += name + u",";
        expected += typed;
        FUZZ_CHECK(line == expected);
    }

    // The command's word and the rest.
    char16_t word[GM_CHAT_COMMAND_CHARS + 1];
    const char16_t *rest = nullptr;
    if (GmChatSplitCommand(typed.c_str(), word, GM_CHAT_COMMAND_CHARS + 1, &rest)) {
        FUZZ_CHECK(typed[0] == u'/');
        const std::u16string w(word);
        FUZZ_CHECK(w.size() <= GM_CHAT_COMMAND_CHARS && w.find(u' ') == std::u16string::npos);
        FUZZ_CHECK(typed.compare(1, w.size(), w) == 0);
        FUZZ_CHECK(rest >= typed.c_str() + 1 + w.size() && rest <= typed.c_str() + typed.size());
        FUZZ_CHECK(*rest != u' ');
    } else {
        FUZZ_CHECK(rest == typed.c_str());
    }

    // The wiki address for whatever follows the word.
    char address[URL_MAX_CHARS + 8];
    memset(address, 'x', sizeof(address));
    GmChatGetWikiAddress(rest ? rest : typed.c_str(), URL_MAX_CHARS, address);
    const std::string url(address, strnlen(address, sizeof(address)));
    FUZZ_CHECK(url.size() < URL_MAX_CHARS);
    FUZZ_CHECK(url.compare(0, 4, "http") == 0);
    for (char c : url)
        FUZZ_CHECK(c > ' ' && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\');
    return 0;
}
