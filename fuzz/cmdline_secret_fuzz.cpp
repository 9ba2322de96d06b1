// Redacting and stripping the secret switches of command lines.
//
// Input: a mode byte, then:
//   even: an arbitrary command line, one character a byte (and bytes 0x80 and
//     up as themselves). Both results are terminated and bounded (stripping
//     never adds, redaction at most replaces a value with the marker); a line
//     that names no secret comes back unchanged; a second pass changes
//     nothing.
//   odd, bit 1 clear: a command line built from the input: arguments of
//     lower-case letters, digits and switch punctuation, among them secret
//     switches in every plain form (inline after "=" or ":", as the next
//     argument, quoted with blanks) whose values are upper-case letters that
//     no secret switch name holds. No character of any value may be left in
//     either result.
//   odd, bit 1 set: a line of such arguments with one secret switch written
//     in a form the parser also takes: with quotes inside or after its name,
//     a blank after the name inside quotes, backslashes and escaped quotes
//     around the value, or at the end of a run of flags that leaves out the
//     prefix it shares with the flag before ("-perfassword=x" is "perf" and
//     "password"). The command-line parser, with a table of such flags, says
//     what the switch's value is: none of its upper-case letters may be left
//     in either result, and when it is a whole argument of the line, that
//     argument is gone from both.
//
// The properties of the arbitrary lines skip the second pass for lines
// holding quotes or backslashes: redaction writes a value anew, and such a
// line may then read differently.
#include <cstdint>
#include <string>

#include "base/os/win32/oscmd.h"
#include "base/rtl/cmd.h"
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

bool ParserSeesSecret(const std::u16string &line);

void CheckArbitrary(const fuzz::Bytes &bytes) {
    const std::u16string line(bytes.begin(), bytes.end());
    if (line.find(u'\0') != std::u16string::npos)
        return;
    const std::u16string redacted = Run(OsCmdRedact, line);
    const std::u16string stripped = Run(OsCmdStripSecrets, line);
    FUZZ_CHECK(stripped.size() <= line.size());
    FUZZ_CHECK(redacted.size() <= 3 * line.size());
    // A line that neither spells the secret's name nor gives the parser the
    // secret switch (a run of flags can end in it) comes back unchanged.
    if (!NamesSecret(line) && !ParserSeesSecret(line)) {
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

// --- Forms the parser takes -----------------------------------------------------------

// The parser's table: the secret switch, a text switch and flags whose names
// share prefixes with it, so that a run of flags can end in it.
enum : u32 { ID_PASSWORD = 1, ID_PORT, ID_PERF, ID_PASS, ID_MUTE, ID_NOUI, ID_P };
const CmdArgDef PARSER_DEFS[] = {
    {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"password", ID_PASSWORD},
    {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"port", ID_PORT},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"perf", ID_PERF},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"pass", ID_PASS},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"mute", ID_MUTE},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"noui", ID_NOUI},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"p", ID_P},
};
const char16_t *const RUN_FLAGS[] = {u"perf", u"pass", u"mute", u"noui", u"p"};

// `name` without the prefix it shares with `before`.
std::u16string Shortened(const std::u16string &before, const std::u16string &name) {
    size_t shared = 0;
    while (shared < before.size() && shared < name.size() && before[shared] == name[shared])
        ++shared;
    return name.substr(shared);
}

std::u16string Letters(fuzz::Reader &reader, const char *alphabet, size_t letters, uint32_t length) {
    std::u16string text;
    for (uint32_t i = 0; i < length; ++i)
        text += (char16_t)alphabet[reader.Byte() % letters];
    return text;
}

// One secret switch in one of the forms, with its value from `value`.
std::u16string SecretForm(fuzz::Reader &reader, const std::u16string &value) {
    const uint32_t control = reader.Byte();
    const std::u16string lead = (control & 0x80) ? u"/" : u"-";
    const size_t cut = 1 + (control >> 3) % 7; // where quotes split the name
    const std::u16string name = u"password";
    switch (control & 7) {
    case 0: { // a run of flags ending in the switch
        std::u16string run = lead, last;
        for (uint32_t n = reader.Byte() % 3 + 1; n-- > 0;) {
            const std::u16string flag = RUN_FLAGS[reader.Byte() % 5];
            run += last.empty() ? flag : Shortened(last, flag);
            if (reader.Byte() & 1)
                run += (control & 0x40) ? u"-" : u"+";
            last = flag;
        }
        run += Shortened(last, name);
        return run + ((control & 0x40) ? u"=" + value : u" " + value);
    }
    case 1: // quotes inside the name
        return lead + name.substr(0, cut) + u"\"\"" + name.substr(cut) + u" " + value;
    case 2: // a quote after the name, the value inside the same quotes
        return lead + name + u"\" " + value + u"\"";
    case 3: // the whole switch quoted, a blank after the name
        return u"\"" + lead + name + u" " + value + u"\"";
    case 4: // a quoted stretch after the name that stays open to the end
        return lead + name + u"\" " + value;
    case 5: // escaped quotes and backslashes in the value
        return lead + name + u"=\\\"" + value + u"\\\\\"" + value + u"\"";
    case 6: // an empty quoted stretch after the name, the value next
        return lead + name + u"\"\" " + value;
    default: // escaped quotes around the value, as the next argument
        return lead + name.substr(0, cut) + u"\"" + name.substr(cut) + u"\" \\\"" + value + u"\\\"";
    }
}

// The secret switch's value as the parser reads the line's arguments.
std::u16string ParsedSecret(const std::u16string &line) {
    HCmdParser parser = CmdParserCreate(PARSER_DEFS, (u32)(sizeof(PARSER_DEFS) / sizeof(PARSER_DEFS[0])));
    CmdParserParse(parser, [](const char16_t *, void *) { return true; }, nullptr, OsCmdSkipProgram(line.c_str()),
                   nullptr);
    const char16_t *value = CmdValueText(CmdParserGetValue(parser, ID_PASSWORD));
    std::u16string secret = value ? value : u"";
    HandleRelease(parser);
    return secret;
}

// Whether the parser takes any argument of the line as naming the secret
// switch or holding its value.
bool ParserSeesSecret(const std::u16string &line) {
    CArray<CmdSecretUse> uses;
    CmdFindSecrets(PARSER_DEFS, (u32)(sizeof(PARSER_DEFS) / sizeof(PARSER_DEFS[0])), OsCmdSkipProgram(line.c_str()),
                   &uses);
    for (const CmdSecretUse &use : uses)
        if (use.namesSecret || use.secretFrom != CMD_SECRET_NONE)
            return true;
    return false;
}

// How many arguments of the line (after the program name) read as `text`.
size_t TokensEqual(const std::u16string &line, const std::u16string &text) {
    if (text.empty())
        return 0;
    size_t count = 0;
    const char16_t *cursor = OsCmdSkipProgram(line.c_str());
    CArray<char16_t> token;
    while (CmdGetToken(&cursor, &token))
        count += std::u16string(token.m_data, token.Count() - 1) == text;
    return count;
}

void CheckParsed(fuzz::Reader &reader) {
    std::u16string line = (reader.Byte() & 1) ? u"\"c:\\program files\\vx.exe\"" : u"vx";
    const uint32_t before = reader.Byte() % 4, after = reader.Byte() % 4;
    auto plain = [&] {
        line += u' ';
        line += Letters(reader, ARG_CHARS, sizeof(ARG_CHARS) - 1, 1 + reader.Byte() % 8);
    };
    for (uint32_t i = 0; i < before; ++i)
        plain();
    const std::u16string value = Letters(reader, VALUE_LETTERS, sizeof(VALUE_LETTERS) - 1, 1 + reader.Byte() % 8);
    line += u' ';
    line += SecretForm(reader, value);
    for (uint32_t i = 0; i < after; ++i)
        plain();

    const std::u16string secret = ParsedSecret(line);
    const size_t whole = TokensEqual(line, secret);
    for (const std::u16string &out : {Run(OsCmdRedact, line), Run(OsCmdStripSecrets, line)}) {
        // A whole argument that the parser took as the value is gone.
        if (whole)
            FUZZ_CHECK(TokensEqual(out, secret) < whole);
        // Every run of value letters the parser took as the secret.
        for (size_t i = 0; i < secret.size();) {
            size_t end = i;
            while (end < secret.size() && std::string(VALUE_LETTERS).find((char)secret[end]) != std::string::npos &&
                   secret[end] < 0x80)
                ++end;
            if (end > i)
                FUZZ_CHECK(out.find(secret.substr(i, end - i)) == std::u16string::npos);
            i = end > i ? end : i + 1;
        }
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
    for (uint32_t form = 0; form < 8; ++form) {
        fuzz::Bytes out = {3, (uint8_t)(form & 1), 2, 1};
        for (uint32_t i = 0; i < 2; ++i) {
            out.push_back(4); // a plain argument of 5 characters
            fuzz::PutBytes(&out, fuzz::SeedNoise(5, form + i));
        }
        out.push_back(5); // a value of 6 letters
        fuzz::PutBytes(&out, fuzz::SeedNoise(6, form));
        out.push_back((uint8_t)(form | (form << 3) | (form & 1 ? 0x40 : 0x80)));
        fuzz::PutBytes(&out, {2, 0, 1, 1, 1, 3, 0}); // a run of three flags, for form 0
        out.push_back(3);
        fuzz::PutBytes(&out, fuzz::SeedNoise(4, form + 9));
        const std::string name = "parsed_form_" + std::to_string(form);
        fuzz::WriteSeed(dir, name.c_str(), out);
    }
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
    // Masking finds secrets as the program's own parser does: give it the
    // table this target parses with.
    OsCmdSetSwitches(PARSER_DEFS, (u32)(sizeof(PARSER_DEFS) / sizeof(PARSER_DEFS[0])));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_LINE_CHARS)
        return 0;
    fuzz::Reader reader(data, size);
    const uint32_t mode = reader.Byte();
    if ((mode & 3) == 3)
        CheckParsed(reader);
    else if (mode & 1)
        CheckBuilt(reader);
    else
        CheckArbitrary(reader.Rest());
    return 0;
}
