// The sound script assembler: two passes, the first finding the labels.
#include "tools/sndscript/sndscript_asm.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "base/services/riff.h"
#include "engine/sound/sndscript.h"

namespace {

// Turns sound script text into byte code and packs it with the file names into a RIFF container.
// Split cuts the text into numbered lines of words, and SsAssemble walks those lines twice: the
// first pass records the byte offset of each label, the second emits jumps with the labels known.
// Both passes run the same emitting code, so a command must take the same number of bytes whether
// or not its label is resolved yet. SsWriteFile then builds the container, and SsAssembleFile
// chains the two steps.
const char *const s_mnemonics[SNDCMD_COUNT] = {
    "load", "store", "push", "drop", "add", "sub", "less", "jump_if_zero", "jump_if_not_zero", "jump", "end",
    "wait", "random", "play", "pan", "volume", "pitch", "mode_3d", "drop_level", "loop", "volume_key",
    "pan_key", "pitch_key", "volume_mb", "category", "push_context_a", "play_music", "wait_children", "equal",
    "environment", "music_playing", "stop_music", "set_context", "push_priority", "push_context_b",
    "test_context_b", "level", "callback", "fade_music", "random_except", "not_equal", "fade_type",
    "fade_reverb", "range", "set_local_value", "get_local_value", "set_value", "get_value",
};

// The position in s_mnemonics is the opcode that gets emitted, so the table must stay in the order
// of the command numbers; -1 means no such command.
int Mnemonic(const std::string &word) {
    for (int i = 0; i < SNDCMD_COUNT; ++i)
        if (word == s_mnemonics[i])
            return i;
    return -1;
}

// Base 0 lets scripts write 16, 0x10 or 020 for the same value. Trailing characters fail the *end
// test, and a number too big for long long is clamped by strtoll and then falls outside the
// caller's range. On failure *out is left alone, which the label lookup in SsAssemble relies on.
bool Number(const std::string &text, long long lo, long long hi, long long *out) {
    if (text.empty())
        return false;
    char *end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 0);
    if (*end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

std::u16string Utf16(const std::string &s) {
    // Names are ASCII in scripts; other bytes pass as Latin-1.
    std::u16string out;
    // The unsigned type matters: a byte such as 0xE9 must become 0x00E9, not be sign-extended to
    // 0xFFE9.
    for (unsigned char c : s)
        out.push_back(c);
    return out;
}

struct Line {
    int number;
    std::vector<std::string> words;
    std::string quoted; // a name statement's text
    bool hasQuoted = false;
};

// Blank and comment lines are dropped but still counted, so error messages keep the line numbers
// of the source. For example, 'push 5 ; five' yields the words 'push' and '5'.
bool Split(const std::string &text, std::vector<Line> *lines, std::string *error) {
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        Line line{number, {}, {}, false};
        std::string word;
        for (size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == ';')
                break;
            if (c == '"') {
                const size_t close = raw.find('"', i + 1);
                if (close == std::string::npos) {
                    *error = "line " + std::to_string(number) + ": unterminated name";
                    return false;
                }
                line.quoted = raw.substr(i + 1, close - i - 1);
                line.hasQuoted = true;
                // Jumping to the closing quote keeps spaces, commas and ';' inside a name from
                // being taken as separators or a comment.
                i = close;
                continue;
            }
            // The carriage return counts as a separator so that text with CRLF line ends, read in
            // binary mode, leaves no stray character on the last word.
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                if (!word.empty())
                    line.words.push_back(word);
                word.clear();
                continue;
            }
            word += c;
        }
        if (!word.empty())
            line.words.push_back(word);
        if (!line.words.empty() || line.hasQuoted)
            lines->push_back(line);
    }
    return true;
}

} // namespace

bool SsAssemble(const std::string &text, std::vector<uint8_t> *code, std::vector<std::u16string> *names,
                std::string *error) {
    std::vector<Line> lines;
    if (!Split(text, &lines, error))
        return false;
    std::map<std::string, uint32_t> labels;
    for (int pass = 0; pass < 2; ++pass) {
        // The output starts empty in each pass, because code->size() serves as the current byte
        // offset and the first pass's bytes hold placeholders.
        code->clear();
        names->clear();
        for (const Line &line : lines) {
            const std::string at = "line " + std::to_string(line.number) + ": ";
            auto fail = [&](const std::string &why) {
                *error = at + why;
                return false;
            };
            // Split keeps a line that has a quoted text but no words, so it is reported here
            // instead of being silently lost.
            if (line.words.empty())
                return fail("a name outside a name statement");
            const std::string &head = line.words[0];
            if (head.size() > 1 && head.back() == ':' && line.words.size() == 1 && !line.hasQuoted) {
                const std::string label = head.substr(0, head.size() - 1);
                // Labels are entered in the first pass alone; in the second they all exist, and
                // emplace would report each one as a duplicate. A label after a single five-byte
                // 'push 5' gets offset 5.
                if (pass == 0 && !labels.emplace(label, (uint32_t)code->size()).second)
                    return fail("label '" + label + "' defined twice");
                continue;
            }
            if (head == "name") {
                if (!line.hasQuoted || line.words.size() != 1)
                    return fail("name takes one quoted file name");
                names->push_back(Utf16(line.quoted));
                continue;
            }
            if (line.hasQuoted)
                return fail("a name outside a name statement");
            if (head == "byte") {
                if (line.words.size() < 2)
                    return fail("byte takes values");
                for (size_t i = 1; i < line.words.size(); ++i) {
                    long long v = 0;
                    if (!Number(line.words[i], 0, 255, &v))
                        return fail("byte value '" + line.words[i] + "' is not 0..255");
                    code->push_back((uint8_t)v);
                }
                continue;
            }
            const int op = Mnemonic(head);
            if (op < 0)
                return fail("unknown command '" + head + "'");
            const uint32_t bytes = SndScriptCommandBytes((uint8_t)op);
            // The first test catches a missing operand or one given to a one-byte command; the
            // second catches extra words.
            if ((bytes > 1) != (line.words.size() == 2) || line.words.size() > 2)
                return fail(bytes > 1 ? head + " takes one operand" : head + " takes no operand");
            code->push_back((uint8_t)op);
            if (bytes == 1)
                continue;
            const std::string &operand = line.words[1];
            long long v = 0;
            if (bytes == 2) {
                if (!Number(operand, 0, 255, &v))
                    return fail("index '" + operand + "' is not 0..255");
                code->push_back((uint8_t)v);
            } else if (bytes == 5) {
                if (!Number(operand, INT32_MIN, INT32_MAX, &v))
                    return fail("value '" + operand + "' is not a 32-bit integer");
                // The value goes out as two's complement, low byte first: -2 becomes FE FF FF FF.
                // The range is signed, so 0xFFFFFFFF is refused and has to be written as -1.
                const uint32_t u = (uint32_t)(int32_t)v;
                for (int i = 0; i < 4; ++i)
                    code->push_back((uint8_t)(u >> (8 * i)));
            } else {
                // A number is tried before a label, so an operand that parses as an offset never
                // reaches the label table.
                if (!Number(operand, 0, 0xFFFF, &v)) {
                    const auto label = labels.find(operand);
                    if (label == labels.end()) {
                        // In the first pass an unknown label may just be defined further down, so
                        // 0 stands in for it and still takes its two bytes.
                        if (pass == 1)
                            return fail("unknown label '" + operand + "'");
                        v = 0;
                    } else {
                        v = label->second;
                    }
                }
                // Written offsets are already limited by Number, but a label's offset grows with
                // the code and may not fit the two-byte field.
                if (v > 0xFFFF)
                    return fail("jump target beyond 65535");
                code->push_back((uint8_t)v);
                code->push_back((uint8_t)(v >> 8));
            }
        }
    }
    return true;
}

std::vector<uint8_t> SsWriteFile(const std::vector<uint8_t> &code, const std::vector<std::u16string> &names) {
    std::vector<uint8_t> nameBytes;
    for (const std::u16string &name : names) {
        for (char16_t c : name) {
            nameBytes.push_back((uint8_t)c);
            nameBytes.push_back((uint8_t)(c >> 8));
        }
        // Names are stored back to back as low-byte-first UTF-16, each ended by a zero unit: 'ab'
        // takes 61 00 62 00 00 00. A name's index is its position in this run.
        nameBytes.push_back(0);
        nameBytes.push_back(0);
    }
    HRiff riff = RiffCreate(SND_SCRIPT_RIFF_TYPE);
    const std::pair<uint32_t, const std::vector<uint8_t> *> chunks[] = {{SND_SCRIPT_NAMES_CHUNK, &nameBytes},
                                                                       {SND_SCRIPT_CODE_CHUNK, &code}};
    for (const auto &chunk : chunks) {
        // An empty chunk is left out, so a script without name statements has no names chunk.
        if (chunk.second->empty())
            continue;
        CArray<u8> *data = RiffChunkLockWrite(riff, chunk.first);
        ArrayAssign(*data, chunk.second->data(), (u32)chunk.second->size());
        RiffChunkUnlockWrite(riff, chunk.first);
    }
    CArray<u8> image;
    RiffSerialize(riff, &image);
    HandleRelease(riff);
    return std::vector<uint8_t>(image.begin(), image.end());
}

std::vector<uint8_t> SsAssembleFile(const std::string &text, std::string *error) {
    std::vector<uint8_t> code;
    std::vector<std::u16string> names;
    if (!SsAssemble(text, &code, &names, error))
        return {};
    return SsWriteFile(code, names);
}
