// Redacting and stripping the secret switches of command lines.
//
// Input: a mode byte, then:
//   even: an arbitrary command line, one character a byte (and bytes 0x80 and
//     up as themselves). Both results are terminated and bounded (stripping
//     never adds, redaction at most replaces a value with the marker); a line
//     that names no secret comes back unchanged; a second pass changes
//     nothing.
//   odd: a command line built from the input: arguments of lower-case
//     letters, digits and switch punctuation, among them secret switches in
//     every form (inline after "=" or ":", as the next argument, quoted with
//     blanks) whose values are upper-case letters that no secret switch name
//     holds. No character of any value may be left in either result.
//
// Values and lines holding quotes or backslashes are left out of the
// properties for now: the tokenizer does not yet treat backslash escapes as
// the platform's quoting writes them.
#include <cstdint>
#include <string>

#include "base/os/win32/oscmd.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_LINE_CHARS = 4096;
// Letters that the secret switch names do not hold, in any case.
const char VALUE_LETTERS[] = "BCEFGHIJKLMNQTUVXYZ";
const char ARG_CHARS[] = "abcdefghijklmnopqrstuvwxyz0123456789-/=:+@.";

std::u16string Run(void (*transform)(CArray<char16_t> *, const char16_t *), const std::u16string &line) {
    CArray<char16_t> out;
    transform(&out, line.c_str());
    FUZZ_CHECK(out.Count() >= 1 && out[out.Count() - 1] == 0);
    for (u32 i = 0; i + 1 < out.Count(); ++i)
        FUZZ_CHECK(out[i] != 0);
    return std::u16string(out.m_data, out.Count() - 1);
}

// Whether any argument could name the secret switch once quotes and escapes
// are read: they join the pieces around them ("-passwor""d" is the switch).
bool NamesSecret(const std::u16string &text) {
    std::u16string line;
    for (char16_t c : text) {
        if (c != u'"' && c != u'\\')
            line += c;
    }
    static const char16_t NAME[] = u"password";
    const size_t length = sizeof(NAME) / sizeof(NAME[0]) - 1;
    for (size_t i = 0; i + length <= line.size(); ++i) {
        size_t k = 0;
        while (k < length && (line[i + k] | 0x20) == NAME[k])
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

bool HasQuoteOrBackslash(const std::u16string &line) {
    return line.find_first_of(u"\"\\") != std::u16string::npos;
}

void CheckArbitrary(const fuzz::Bytes &bytes) {
    const std::u16string line(bytes.begin(), bytes.end());
    if (line.find(u'\0') != std::u16string::npos)
        return;
    const std::u16string redacted = Run(OsCmdRedact, line);
    const std::u16string stripped = Run(OsCmdStripSecrets, line);
    FUZZ_CHECK(stripped.size() <= line.size());
    FUZZ_CHECK(redacted.size() <= 3 * line.size());
    if (!NamesSecret(line)) {
        FUZZ_CHECK(redacted == line);
        FUZZ_CHECK(stripped == line);
    }
    if (HasQuoteOrBackslash(line))
        return;
    FUZZ_CHECK(Run(OsCmdRedact, redacted) == redacted);
    FUZZ_CHECK(Run(OsCmdStripSecrets, stripped) == stripped);
}

// Builds the line from the input: a program name, then arguments. Each
// argument starts with a control byte: its low 3 bits pick the form.
std::u16string Build(fuzz::Reader &reader) {
    std::u16string line = (reader.Byte() & 1) ? u"\"c:\\program files\\vx.exe\"" : u"vx";
    while (reader.Left() && line.size() < MAX_LINE_CHARS) {
        const uint32_t control = reader.Byte();
        const uint32_t length = 1 + reader.Byte() % 12;
        std::u16string text;
        const char *alphabet = (control & 7) < 2 ? ARG_CHARS : VALUE_LETTERS;
        const size_t letters = (control & 7) < 2 ? sizeof(ARG_CHARS) - 1 : sizeof(VALUE_LETTERS) - 1;
        for (uint32_t i = 0; i < length; ++i)
            text += (char16_t)alphabet[reader.Byte() % letters];
        // Secret switch names in mixed case: upper case where the control says.
        std::u16string name = u"password";
        for (size_t i = 0; i < name.size(); ++i) {
            if (control & (8u << (i % 5)))
                name[i] = (char16_t)(name[i] - 0x20);
        }
        const char16_t lead = (control & 0x80) ? u'/' : u'-';
        line += u' ';
        switch (control & 7) {
        case 0:
        case 1:
            line += text;
            break;
        case 2:
            line += lead + name + u"=" + text;
            break;
        case 3:
            line += lead + name + u":" + text;
            break;
        case 4:
            line += lead + name + u" " + text;
            break;
        case 5:
            line += lead + name + u" \"" + text + u" " + text + u"\"";
            break;
        case 6:
            line += u"-mute" + name + u"+ " + text;
            break;
        default:
            line += lead + name + text;
            break;
        }
    }
    return line;
}

void CheckBuilt(fuzz::Reader &reader) {
    const std::u16string line = Build(reader);
    for (const std::u16string &out : {Run(OsCmdRedact, line), Run(OsCmdStripSecrets, line)}) {
        for (char16_t c : out)
            FUZZ_CHECK(!(c >= u'A' && c <= u'Z') || std::string(VALUE_LETTERS).find((char)c) == std::string::npos);
    }
}

fuzz::Bytes Text(uint32_t mode, const std::string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, mode, 1);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "line_forms", Text(0, "Vx -port 6112 -password secret -name=a -PASSWORD:x /password=y "
                                               "-password \"two words\" -mutepassword+ z -password"));
    fuzz::WriteSeed(dir, "quoted_program", Text(0, "\"C:\\Games\\Vx.exe\" -password\tq\r\n-x\x1A/password- v"));
    fuzz::WriteSeed(dir, "no_secret", Text(0, "Vx -port=1 \"quoted arg\" tail "));
    fuzz::WriteSeed(dir, "unclosed", Text(0, "\"Vx -password abc"));
    fuzz::WriteSeed(dir, "built_every_form", [] {
        fuzz::Bytes out = {1, 1};
        for (uint32_t form = 0; form < 8; ++form) {
            fuzz::PutNumber(&out, form | (form << 4), 1);
            fuzz::PutNumber(&out, 5 + form, 1);
            fuzz::PutBytes(&out, fuzz::SeedNoise(5 + form, form));
        }
        return out;
    }());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_LINE_CHARS)
        return 0;
    fuzz::Reader reader(data, size);
    if (reader.Byte() & 1)
        CheckBuilt(reader);
    else
        CheckArbitrary(reader.Rest());
    return 0;
}
