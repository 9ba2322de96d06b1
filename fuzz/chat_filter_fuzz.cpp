// The chat filter with a player's "ChatFilter.ini" of any content and any
// chat text: loading never fails loudly, the word lists hold only well-made
// entries (a known match kind and a non-empty word), and filtering keeps the
// text's length, changes characters only to dashes, or empties it.
//
// Input: byte 0 the filter level, bytes 1..2 the file's length, then the
// file's bytes, then the chat text (UTF-16LE).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/os/win32/install/ininstall.h"
#include "base/rtl/path.h"
#include "fuzz/fuzz_support.h"
#include "vx/chat/chatfilter.h"

namespace {

std::string s_file;

fuzz::Bytes Seed(uint8_t level, const std::u16string &file, const std::u16string &text) {
    fuzz::Bytes out;
    out.push_back(level);
    fuzz::PutNumber(&out, (uint32_t)(file.size() * 2 + 2), 2);
    fuzz::PutNumber(&out, 0xFEFF, 2);
    for (char16_t c : file)
        fuzz::PutNumber(&out, c, 2);
    for (char16_t c : text)
        fuzz::PutNumber(&out, c, 2);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "censor", Seed(0, u"[ChatFilter]\r\nass=Censor,Word\r\ndarn=\r\n", u"you ass. Darn it, darn"));
    fuzz::WriteSeed(dir, "suppress", Seed(2, u"[ChatFilter]\r\nspam=SUPPRESS\r\n=Suppress\r\nx=Other\r\n", u"buy spam"));
    fuzz::WriteSeed(dir, "broken", Seed(1, u"[ChatFilter\r\n=\r\n\"a,b\"=Censor,\"Word\r\n;c\r\n", u"a,b c"));
}

// The user data folder of a scratch documents folder, made once.
void Setup() {
    if (!s_file.empty())
        return;
    const char *base = getenv("TMPDIR");
    setenv("XDG_DOCUMENTS_DIR", fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxchatfilter").c_str(), 1);
    char16_t folder[PATH_MAX_CHARS];
    InInstallGetUserDataPath(folder, PATH_MAX_CHARS);
    std::string narrow;
    for (const char16_t *c = folder; *c; ++c)
        narrow += *c == u'\\' ? '/' : (char)*c;
    FUZZ_CHECK(!system(("mkdir -p '" + narrow + "'").c_str()));
    s_file = narrow + "/ChatFilter.ini";
}

void CheckList(const CArray<char16_t> &list) {
    u32 at = 0;
    while (at < list.Count()) {
        FUZZ_CHECK(list[at] == CHAT_FILTER_WHOLE_WORD || list[at] == CHAT_FILTER_ANYWHERE);
        ++at;
        FUZZ_CHECK(at < list.Count() && list[at] != 0);
        while (at < list.Count() && list[at])
            ++at;
        FUZZ_CHECK(at < list.Count());
        ++at;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    Setup();
    fuzz::Reader reader(data, size);
    const u32 level = reader.Byte() % 4;
    const fuzz::Bytes file = reader.Take(reader.Number(2));
    const fuzz::Bytes rest = reader.Rest();
    std::u16string text;
    for (size_t i = 0; i + 1 < rest.size() && text.size() < 300; i += 2) {
        const char16_t c = (char16_t)(rest[i] | rest[i + 1] << 8);
        if (!c)
            break;
        text += c;
    }

    FILE *out = fopen(s_file.c_str(), "wb");
    FUZZ_CHECK(out);
    if (!file.empty())
        fwrite(file.data(), 1, file.size(), out);
    fclose(out);

    std::u16string path16(s_file.begin(), s_file.end());
    CArray<char16_t> censor, suppress;
    ChatFilterLoad(path16.c_str(), censor, suppress, false);
    CheckList(censor);
    CheckList(suppress);
    ArrayAdd(censor, (char16_t)0);
    ArrayAdd(suppress, (char16_t)0);

    std::u16string matched = text;
    if (!ChatFilterMatch(matched.data(), suppress, false))
        ChatFilterMatch(matched.data(), censor, true);
    FUZZ_CHECK(matched.size() == text.size());
    if (matched[0] || text.empty()) {
        for (size_t i = 0; i < text.size(); ++i)
            FUZZ_CHECK(matched[i] == text[i] || matched[i] == u'-');
    }

    ChatFilterTestReset();
    std::u16string applied = text;
    ChatFilterApply(applied.data(), level);
    FUZZ_CHECK(applied.size() == text.size());
    return 0;
}
