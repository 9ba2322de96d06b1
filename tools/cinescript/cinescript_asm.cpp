// The cinematic script assembler (see cinescript_asm.h).
#include "tools/cinescript/cinescript_asm.h"

#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace {

// Argument kinds: 'b' a byte, 'w' 16 bits, 'd' 32 bits, 'i' a signed 32-bit
// coordinate, 'f' a file id, 's' a text, 'h' a heading in degrees (signed
// 16 bits), 'p' an angle in degrees (signed 8 bits).
struct StatementDef {
    const char *name;
    uint32_t number;
    const char *args;
};

// Statement looks a row up by name, writes its number as one byte, then walks args letter by
// letter to read and encode the operands. A new statement therefore needs only a row here,
// provided its kinds exist. A letter that Statement has no case for is encoded like 'd', as an
// unsigned 32-bit value.
const StatementDef STATEMENTS[] = {
    {"Hold", 1, "d"},
    {"PositionDefine", 8, "biii"},
    {"PositionDefineOnGround", 9, "bii"},
    {"FadeIn", 10, "w"},
    {"FadeOut", 11, "w"},
    {"FadeOutColor", 12, "wb"},
    {"SoundTypeVolume", 13, "bbw"},
    {"SoundPlayType1", 14, "fb"},
    {"SoundPlayType1AtCharacter", 15, "dfb"},
    {"SoundPlayType3", 16, "fb"},
    {"SoundPlayType1AtPosition", 17, "dfb"},
    {"SoundPlayType4", 18, "fb"},
    {"SoundPlayType4OnCharacter", 19, "dfb"},
    {"EnvironmentFade", 20, "www"},
    {"CameraEffect", 21, "bd"},
    {"CameraEffectEx", 22, "bbd"},
    {"CameraAngle", 23, "whpb"},
    {"CameraAngleCurrent", 24, "b"},
    {"FieldOfView", 25, "pb"},
    {"FieldOfViewStart", 26, "b"},
    {"CameraHeightFromCharacter", 27, "d"},
    {"CameraHeightReset", 28, ""},
    {"LookAtCharacter", 29, "bb"},
    {"LookAtPosition", 30, "bb"},
    {"LookAtPositionRelative", 31, "bbb"},
    {"LookAtStart", 32, "b"},
    {"LookAtCharacterTracking", 33, "b"},
    {"Caption", 34, "sb"},
    {"CharacterFade", 37, "dbw"},
    {"CharacterSay", 40, "ds"},
    {"CharacterSayVoiced", 41, "dss"},
    {"CharacterHandSlots", 44, "db"},
    {"CharacterAnimate", 50, "dd"},
    {"CharacterAnimateLoopBegin", 51, "dd"},
    {"CharacterAnimateOffset", 52, "ddd"},
    {"CharacterAnimateLoopBeginOffset", 53, "ddd"},
    {"CharacterAnimateLoopEnd", 54, "d"},
    {"CharacterLayerStart", 55, "dd"},
    {"CharacterLayerStop", 56, "dd"},
    {"CharacterLayerSetPosition", 57, "ddb"},
    {"CharacterLayerStartMode4", 58, "dd"},
    {"TitleCard", 76, "ssw"},
    {"PostProcessLevel", 82, "w"},
    {"PostProcessFade", 83, "b"},
    {"PostProcessEffect", 84, "bb"},
    {"PostProcessReset", 85, "w"},
    {"PostProcessTint", 86, "bbb"},
    {"TerrainAutoUpdate", 89, "b"},
    {"Repeat", 90, "b"},
};

// The peer's literal text id.
constexpr uint32_t CINE_ASM_TEXT_ID = 500;

// The match is exact, case included. The result points into the static table, so it stays valid,
// and is null for an unknown name.
const StatementDef *Find(const std::string &name) {
    for (const StatementDef &def : STATEMENTS) {
        if (name == def.name)
            return &def;
    }
    return nullptr;
}

// Writes the low bytes of value, least significant first: 0x1234 in two bytes becomes 34 12.
// Callers cast negative numbers to uint32_t, so they come out as two's complement of the chosen
// width.
void Put(std::vector<uint8_t> *out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

// Decodes sequences of one to three bytes, each giving exactly one UTF-16 unit. On failure out may
// already hold the characters before the bad one.
bool Utf16(const std::string &utf8, std::u16string *out) {
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t lead = (uint8_t)utf8[i];
        uint32_t code, extra;
        if (lead < 0x80) {
            code = lead;
            extra = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            extra = 2;
        } else {
            // Reached by a continuation byte in lead position and by the lead of a four-byte
            // sequence, whose character would need two units.
            return false;
        }
        // Stops before reading past the end. With extra 1 at the last byte, i + 1 equals the size
        // and the sequence is cut short. With extra 0 the added 1 keeps the test false.
        if (i + extra >= utf8.size() + (extra ? 0 : 1))
            return false;
        for (uint32_t k = 1; k <= extra; ++k) {
            const uint8_t next = (uint8_t)utf8[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. For C3 A9 the lead leaves 3, and 3 << 6 | 0x29
            // gives 0xE9.
            code = (code << 6) | (next & 0x3F);
        }
        i += 1 + extra;
        *out += (char16_t)code;
    }
    return true;
}

// A number word: decimal or 0x hexadecimal, a sign allowed, inside
// [low, high].
bool Number(const std::string &word, long long low, long long high, long long *value) {
    // Without this an empty word would pass as 0, since strtoll would stop right at the
    // terminator. It is what rejects a lone "@" as a time.
    if (word.empty())
        return false;
    char *end = nullptr;
    *value = strtoll(word.c_str(), &end, 0);
    // Trailing characters make the word fail, so "12x" is no number. strtoll clamps on overflow to
    // the limits of long long, which lie outside the ranges callers pass.
    return !*end && *value >= low && *value <= high;
}

// Turns source lines into the script's bytes, binds and runs. Header, group and track carry over
// from line to line, so one object must see all lines in order, with End called once after the
// last.
class Assembler {
public:
    explicit Assembler(CineAsmScript *script) : m_script(script) {}

    // The first word selects a directive; anything else is taken as a statement, with an optional
    // time before it. A blank line succeeds and writes nothing, not even the header.
    bool Line(const std::string &text, std::string *error) {
        std::istringstream words(text);
        std::string key;
        if (!(words >> key))
            return true;
        if (key == "header")
            return Header(words, error);
        // The value writes no bytes now. It is stored and goes into each later statement that
        // carries it, until the next such line.
        if (key == "group" || key == "track") {
            long long value;
            std::string word;
            if (!(words >> word) || !Number(word, 0, 255, &value) || (words >> word))
                return Fail(error, key + " takes one number 0..255");
            (key == "group" ? m_group : m_track) = (uint32_t)value;
            return true;
        }
        if (key == "bind")
            return Bind(words, error);
        if (key == "run")
            return Run(words, error);
        // Bytes go in unchecked against the statement table, and no group is noted as used, so a
        // group that appears only in raw bytes gets no default run.
        if (key == "raw") {
            Open();
            std::string word;
            long long value;
            while (words >> word) {
                if (!Number(word, 0, 255, &value))
                    return Fail(error, "raw takes bytes 0..255");
                Bytes().push_back((uint8_t)value);
            }
            return true;
        }
        if (key == "cut") {
            std::string word;
            long long value;
            // The upper bound leaves at least the first byte: a stream of 10 bytes allows 0 to 9.
            // For an empty stream the bound is -1, so every count fails.
            if (!(words >> word) || !Number(word, 0, (long long)Bytes().size() - 1, &value))
                return Fail(error, "cut takes a byte count below the stream's");
            Bytes().resize(Bytes().size() - (size_t)value);
            return true;
        }
        if (key == "unterminated") {
            if (!m_lastTextEnd)
                return Fail(error, "no text to leave unterminated");
            // The saved offset lies just before the last text's two zero bytes, so the terminator
            // goes, together with whatever was written after it.
            Bytes().resize(m_lastTextEnd);
            return true;
        }
        // A statement without "@" gets time 0. "@500 FadeIn 1000" sets ms to 500 and then reads
        // FadeIn as the key.
        uint32_t ms = 0;
        if (key[0] == '@') {
            long long value;
            if (!Number(key.substr(1), 0, 0xFFFFFFFFll, &value))
                return Fail(error, "a time is @ and milliseconds");
            ms = (uint32_t)value;
            if (!(words >> key))
                return Fail(error, "a time without a statement");
        }
        return Statement(key, ms, words, error);
    }

    bool End(std::string *error) {
        // A source without statements still yields one byte, the header.
        if (Bytes().empty())
            Bytes().push_back((uint8_t)m_header);
        // With no run line, each group used by a statement is started with a wait of 0, in order
        // of first use. A single run line turns this default off.
        if (m_script->runs.empty()) {
            for (uint32_t group : m_groupsUsed)
                m_script->runs.push_back({group, 0});
        }
        return true;
    }

private:
    std::vector<uint8_t> &Bytes() { return m_script->bytes; }

    static bool Fail(std::string *error, const std::string &message) {
        *error = message;
        return false;
    }

    // The stream's first byte is the header; it is written with the first
    // statement or at the end.
    void Open() {
        if (Bytes().empty())
            Bytes().push_back((uint8_t)m_header);
    }

    bool Header(std::istringstream &words, std::string *error) {
        std::string word;
        long long value;
        // The header is already in the stream by then, and its value decided whether earlier
        // statements got a track byte.
        if (!Bytes().empty())
            return Fail(error, "header comes before the statements");
        if (!(words >> word) || !Number(word, 0, 255, &value) || (words >> word))
            return Fail(error, "header takes one number 0..255");
        m_header = (uint32_t)value;
        return true;
    }

    // Reads one text, which is wrapped by CineAsmCodedLiteral unless a u stands directly before
    // the opening quote. std::quoted resolves \" and \\, and accepts a bare word as well.
    bool Text(std::istringstream &words, std::u16string *out) {
        words >> std::ws;
        bool plain = false;
        if (words.peek() == 'u') {
            words.get();
            if (words.peek() != '"') {
                // The u belongs to a bare word such as "use", so it goes back for std::quoted to
                // read.
                words.unget();
            } else {
                plain = true;
            }
        }
        std::string utf8;
        if (!(words >> std::quoted(utf8)))
            return false;
        std::u16string text;
        if (!Utf16(utf8, &text))
            return false;
        *out = plain ? text : CineAsmCodedLiteral(text);
        return true;
    }

    bool Bind(std::istringstream &words, std::string *error) {
        std::string token, agent;
        long long t, a;
        CineAsmBind bind;
        // The limit counts units after coding. The wrapper takes three, so a coded name has room
        // for 76 characters, fewer if some need escaping, while a u"..." name has room for 79.
        if (!(words >> token >> agent) || !Number(token, 0, 0xFFFFFFFFll, &t) || !Number(agent, 1, 0xFFFF, &a) ||
            !Text(words, &bind.name) || bind.name.size() >= 80)
            return Fail(error, "bind takes a token, an agent 1..65535 and a name of at most 79 units");
        bind.token = (uint32_t)t;
        bind.agent = (uint32_t)a;
        m_script->binds.push_back(bind);
        return true;
    }

    bool Run(std::istringstream &words, std::string *error) {
        std::string group, wait;
        long long g, w = 0;
        // The wait is optional: if no second word follows, w stays 0.
        if (!(words >> group) || !Number(group, 0, 255, &g) || ((words >> wait) && !Number(wait, 0, 0xFFFFFFFFll, &w)))
            return Fail(error, "run takes a group 0..255 and a wait in milliseconds");
        m_script->runs.push_back({(uint32_t)g, (uint32_t)w});
        return true;
    }

    // Layout is number, track, group, time, operands. As the first statement with default
    // settings, "@500 FadeIn 1000" gives 01 0A 00 00 F4 01 00 00 E8 03, where the leading 01 is
    // the header. On failure the bytes written so far stay in the stream.
    bool Statement(const std::string &name, uint32_t ms, std::istringstream &words, std::string *error) {
        const StatementDef *def = Find(name);
        if (!def)
            return Fail(error, "unknown statement " + name);
        Open();
        std::vector<uint8_t> &out = Bytes();
        out.push_back((uint8_t)def->number);
        // The two position definitions carry no track, group or time, so a time given before them
        // is dropped and their group does not count as used.
        const bool leading = def->number != 8 && def->number != 9;
        if (leading) {
            if (m_header)
                out.push_back((uint8_t)m_track);
            out.push_back((uint8_t)m_group);
            Put(&out, ms, 4);
            bool used = false;
            for (uint32_t group : m_groupsUsed)
                used = used || group == m_group;
            if (!used)
                m_groupsUsed.push_back(m_group);
        }
        for (const char *kind = def->args; *kind; ++kind) {
            // Texts are read straight from the stream, because splitting at blanks would break a
            // quoted text with spaces.
            if (*kind == 's') {
                std::u16string text;
                if (!Text(words, &text))
                    return Fail(error, name + ": a text expected");
                for (char16_t unit : text)
                    Put(&out, unit, 2);
                // Taken before the terminator is written, which is the point "unterminated" cuts
                // back to.
                m_lastTextEnd = out.size();
                Put(&out, 0, 2);
                continue;
            }
            std::string word;
            long long value = 0;
            if (!(words >> word))
                return Fail(error, name + ": too few arguments");
            bool ok;
            switch (*kind) {
            case 'b':
                ok = Number(word, 0, 255, &value);
                Put(&out, (uint32_t)value, 1);
                break;
            case 'w':
                ok = Number(word, 0, 0xFFFF, &value);
                Put(&out, (uint32_t)value, 2);
                break;
            case 'h':
                ok = Number(word, -32768, 32767, &value);
                Put(&out, (uint32_t)value, 2);
                break;
            case 'p':
                // Negative angles are stored as two's complement: -90 becomes A6.
                ok = Number(word, -128, 127, &value);
                Put(&out, (uint32_t)value, 1);
                break;
            case 'i':
                ok = Number(word, -2147483648ll, 2147483647ll, &value);
                Put(&out, (uint32_t)value, 4);
                break;
            // Kinds 'd' and 'f' both land here.
            default:
                ok = Number(word, 0, 0xFFFFFFFFll, &value);
                Put(&out, (uint32_t)value, 4);
                break;
            }
            if (!ok)
                return Fail(error, name + ": argument " + word + " out of range");
        }
        std::string rest;
        if (words >> rest)
            return Fail(error, name + ": too many arguments");
        return true;
    }

    CineAsmScript *m_script;
    // Zero leaves the track byte out of every statement.
    uint32_t m_header = 1;
    uint32_t m_group = 0;
    uint32_t m_track = 0;
    // Zero means no text yet; a real offset is larger, since header and statement number come
    // before any text.
    size_t m_lastTextEnd = 0;
    // Holds each group once, in order of first use, for the default runs made in End.
    std::vector<uint32_t> m_groupsUsed;
};

} // namespace

std::u16string CineAsmCodedLiteral(const std::u16string &text) {
    // The text id in one digit word, the first literal parameter, its
    // characters, the literal's end.
    std::u16string coded = {(char16_t)(0x100 + CINE_ASM_TEXT_ID), (char16_t)0x107};
    for (char16_t c : text) {
        // These characters get a backslash in front, so "a[b" is coded as a, \, [, b between the
        // opening units and the end unit.
        if (c == u'[' || c == u'\\' || c == u']' || c == u'<')
            coded += u'\\';
        // Units below 0x0A become spaces. Otherwise a 1 in the text would look like the literal's
        // end, and a 0 like the terminator in the stream.
        coded += c < 0x0A ? u' ' : c;
    }
    coded += (char16_t)0x0001;
    return coded;
}

// Zero can stand for an unknown name because no row of the table uses it.
uint32_t CineAsmStatement(const std::string &name) {
    const StatementDef *def = Find(name);
    return def ? def->number : 0;
}

bool CineAsmAssemble(const std::string &text, CineAsmScript *script, std::string *error) {
    *script = CineAsmScript();
    Assembler assembler(script);
    std::istringstream lines(text);
    std::string line;
    for (unsigned number = 1; std::getline(lines, line); ++number) {
        // A comment starts at the first ';' outside a quoted text.
        bool quoted = false;
        // In Caption "a;b" 1 ; note, the first semicolon is inside quotes and stays, and the line
        // is cut at the second. A quote after a backslash does not switch the state.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"' && (!i || line[i - 1] != '\\'))
                quoted = !quoted;
            else if (line[i] == ';' && !quoted) {
                line.resize(i);
                break;
            }
        }
        std::string message;
        if (!assembler.Line(line, &message)) {
            *error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
    }
    return assembler.End(error);
}

std::vector<uint8_t> CineAsmBytes(const std::string &text, std::string *error) {
    CineAsmScript script;
    // A failed assembly returns an empty vector, dropping partial bytes. Success never does, as
    // the header is at least one byte.
    if (!CineAsmAssemble(text, &script, error))
        return {};
    return script.bytes;
}
