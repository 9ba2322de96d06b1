// The chat log's rewriting of a decoded line: the quote split of channel 11
// and the template-link scan, over other players' text of any content.
// Both end within the text; after the sender's part everything is counted
// quotes and the log's own link tags, so no tag a player typed is read;
// every template link has a name and a code that decodes to its type, with
// link ids from 2 up, and channels 3 and 12 have none.
//
// Input: byte 0 the channel (0..15), byte 1 the filter level, byte 2 bit 0
// set for the raw text alone (no sender part), then the text (UTF-16LE).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/rtl/str.h"
#include "fuzz/fuzz_support.h"
#include "vx/account/cli/accounttemplate.h"
#include "vx/account/cli/accounttemplatecode.h"
#include "vx/ui/game/gmchatlog.h"

namespace {

const char16_t SENDER[] = u"<a=1>Ann Vale</a>: ";
const char16_t MARK[] = u"<quote>";
const char16_t *const DISCLAIMERS[ACCOUNT_TEMPLATE_TYPES] = {u"Skills: ", u"Equipment: "};

fuzz::Bytes Seed(uint8_t channel, uint8_t raw, const std::u16string &text) {
    fuzz::Bytes out = {channel, 0, raw};
    for (char16_t c : text)
        fuzz::PutNumber(&out, c, 2);
    return out;
}

std::u16string SkillCode() {
    AccountTemplateDataSkill data = {};
    data.profPrimary = 1;
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeSkill(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
    return code;
}

void WriteSeeds(const std::string &dir) {
    const std::u16string skill = SkillCode();
    fuzz::WriteSeed(dir, "plain", Seed(9, 0, u"well met, traveller"));
    fuzz::WriteSeed(dir, "link", Seed(9, 0, u"see [Fire;" + skill + u"] and [Ice;" + skill + u"]!"));
    fuzz::WriteSeed(dir, "trade", Seed(12, 0, u"[Fire;" + skill + u"]"));
    fuzz::WriteSeed(dir, "broken", Seed(9, 0, u"[;" + skill + u"] [a;] [x;QQ] [b"));
    fuzz::WriteSeed(dir, "paragraphs", Seed(11, 0, u"one<p>two<p><quote=1><quote=99>x<p>"));
    fuzz::WriteSeed(dir, "guarded", Seed(9, 0, u"<quote=1><b>bold<quote=1></b> <quote> <a=2>x</a>"));
    fuzz::WriteSeed(dir, "raw", Seed(11, 1, u"<quote=3>abc<quote>[Fire;" + skill + u"]<p>"));
}

// The chat filter reads the player's word file from the user data folder:
// a scratch documents folder without one, made once.
void Setup() {
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    const char *base = getenv("TMPDIR");
    setenv("XDG_DOCUMENTS_DIR", fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxchatlog").c_str(), 1);
}

void Disclaimer(void *, u32 type, CArray<char16_t> *text) {
    FUZZ_CHECK(type < ACCOUNT_TEMPLATE_TYPES);
    const char16_t *d = DISCLAIMERS[type];
    ArrayAssign(*text, d, StrLen(d) + 1);
}

bool At(const std::u16string &s, size_t at, const std::u16string &what) {
    return s.compare(at, what.size(), what) == 0;
}

// Skips "<quote=N>" and its N characters; false when `at` holds none.
bool SkipCounted(const std::u16string &s, size_t *at) {
    if (!At(s, *at, u"<quote="))
        return false;
    size_t p = *at + 7;
    uint64_t n = 0;
    const size_t digits = p;
    while (p < s.size() && s[p] >= u'0' && s[p] <= u'9' && n < 100000)
        n = n * 10 + (s[p++] - u'0');
    FUZZ_CHECK(p > digits && p < s.size() && s[p] == u'>');
    ++p;
    FUZZ_CHECK(p + n <= s.size());
    *at = p + n;
    return true;
}

// After the sender's part: counted quotes, and the log's link tags only.
void CheckRewritten(const std::u16string &out, size_t from) {
    for (size_t at = from; at < out.size();) {
        if (SkipCounted(out, &at))
            continue;
        FUZZ_CHECK(out[at] == u'<' || out[at] == u'[' || out[at] == u']' || out[at] == u' ' ||
                   out[at] == u':' || (out[at] >= u'A' && out[at] <= u'z'));
        if (out[at] != u'<') {
            ++at;
            continue;
        }
        FUZZ_CHECK(At(out, at, u"<a=") || At(out, at, u"</a>"));
        const size_t close = out.find(u'>', at);
        FUZZ_CHECK(close != std::u16string::npos);
        at = close + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    Setup();
    fuzz::Reader reader(data, size);
    const u32 channel = reader.Byte() % 16;
    const u32 level = reader.Byte() % 4;
    const bool raw = reader.Byte() & 1;
    const fuzz::Bytes rest = reader.Rest();
    std::u16string words;
    for (size_t i = 0; i + 1 < rest.size() && words.size() < 400; i += 2) {
        const char16_t c = (char16_t)(rest[i] | rest[i + 1] << 8);
        if (!c)
            break;
        words += c;
    }
    const std::u16string text = raw ? words : std::u16string(SENDER) + MARK + words;

    CArray<char16_t> split;
    GmChatLogLineSplitQuote(text.c_str(), channel, &split);
    FUZZ_CHECK(split.Count() && !split[split.Count() - 1]);
    CArray<char16_t> out;
    CArray<GmChatTemplateLink> links;
    GmChatLogLineMakeTemplateLinks(split.m_data, channel, level, Disclaimer, nullptr, &out, &links);
    FUZZ_CHECK(out.Count() && !out[out.Count() - 1]);

    for (u32 i = 0; i < links.Count(); ++i) {
        const GmChatTemplateLink &link = links[i];
        FUZZ_CHECK(link.linkId == 2 + i);
        FUZZ_CHECK(link.code && link.code[0] && link.name);
        FUZZ_CHECK(link.templateType < ACCOUNT_TEMPLATE_TYPES);
        FUZZ_CHECK(AccountCliTemplateDecode(link.code) == link.templateType);
    }
    if (channel == 3 || channel == 12)
        FUZZ_CHECK(!links.Count());

    if (!raw) {
        const std::u16string shown(out.m_data);
        const std::u16string sender(SENDER);
        FUZZ_CHECK(shown.compare(0, sender.size(), sender) == 0 || shown.empty());
        if (!shown.empty())
            CheckRewritten(shown, sender.size());
    }
    GmChatLogFreeTemplateLinks(&links);
    return 0;
}
