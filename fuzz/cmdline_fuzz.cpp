// The command-line parser on arbitrary text and nested "@" argument files.
//
// Input: a byte whose low two bits give the number of argument files (0..3)
// and whose bit 2 makes the extra-argument callback accept; then each file as
// a 2-byte size and its bytes; the rest is the command line, one character a
// byte. In the command line and the files, "@" followed by a digit 0..3 names
// that argument file, written for this input into a private temporary folder
// (a file that starts with FF FE is UTF-16 and is rewritten in 16-bit units).
//
// Checked: parsing ends (nested files stop at the depth limit), every
// reported code is one of the five, the result is false exactly when a
// stopping error was reported, and every value reads back.
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

#include "base/rtl/cmd.h"
#include "base/rtl/str.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t MAX_FILES = 4;
constexpr uint32_t MAX_FILE_BYTES = 4096;
constexpr uint32_t FLAG_ACCEPT_EXTRA = 0x4;

const CmdArgDef DEFS[] = {
    {CMD_ARG_SWITCH | CMD_VALUE_UNSIGNED, u"port", 1},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"mute", 2},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG | CMD_FLAG_DEFAULT_ON, u"nosound", 3},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"noui", 4},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"noshaders", 5},
    {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"name", 6},
    {CMD_ARG_SWITCH | CMD_VALUE_INT, u"level", 7},
    {CMD_ARG_SWITCH | CMD_VALUE_FLOAT, u"scale", 8},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG | CMD_NAME_MATCH_CASE, u"Fast", 9},
    {CMD_ARG_OPTIONAL | CMD_VALUE_TEXT, nullptr, 11},
    {CMD_ARG_REQUIRED | CMD_VALUE_UNSIGNED, nullptr, 12},
    {CMD_ARG_SWITCH | CMD_VALUE_UNSIGNED, u"far", 5000},
};

std::string s_dir; // private folder of the argument files

struct Outcome {
    bool stopped = false; // a stopping error was reported
    bool accept = false;
};

void ErrorProc(const char16_t *message, u32 code, const char16_t *text1, const char16_t *text2, void *user) {
    FUZZ_CHECK(code <= CMD_ERROR_TOO_MANY);
    FUZZ_CHECK(message && message[0] && text1 && text2);
    StrLen(text1);
    StrLen(text2);
    if (code == CMD_ERROR_INVALID_FILE || code == CMD_ERROR_TOO_FEW || code == CMD_ERROR_TOO_MANY)
        ((Outcome *)user)->stopped = true;
}

bool ExtraProc(const char16_t *token, void *user) {
    StrLen(token);
    return ((Outcome *)user)->accept;
}

std::string FilePath(uint32_t iteration, uint32_t index) {
    return s_dir + "/" + std::to_string(iteration) + "_" + std::to_string(index);
}

// Copies units, turning "@" + digit into "@" + the path of that file.
template <typename Unit> std::basic_string<Unit> Expand(const Unit *units, size_t count, uint32_t iteration) {
    std::basic_string<Unit> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(units[i]);
        if (units[i] == '@' && i + 1 < count && units[i + 1] >= '0' && units[i + 1] <= '3') {
            std::string path = FilePath(iteration, (uint32_t)(units[i + 1] - '0'));
            out.append(path.begin(), path.end());
            ++i;
        }
    }
    return out;
}

void WriteFile(const std::string &path, const fuzz::Bytes &bytes, uint32_t iteration) {
    fuzz::Bytes content;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string units;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back((char16_t)(bytes[i] | bytes[i + 1] << 8));
        std::u16string expanded = Expand(units.data(), units.size(), iteration);
        content = {0xFF, 0xFE};
        for (char16_t unit : expanded) {
            content.push_back((uint8_t)unit);
            content.push_back((uint8_t)(unit >> 8));
        }
        if (bytes.size() % 2)
            content.push_back(bytes.back()); // keep an odd size
    } else {
        std::string expanded = Expand((const char *)bytes.data(), bytes.size(), iteration);
        content.assign(expanded.begin(), expanded.end());
    }
    FILE *file = fopen(path.c_str(), "wb");
    FUZZ_CHECK(file);
    FUZZ_CHECK(content.empty() || fwrite(content.data(), 1, content.size(), file) == content.size());
    FUZZ_CHECK(fclose(file) == 0);
}

fuzz::Bytes Compose(uint32_t flags, const std::vector<std::string> &files, const std::string &line) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, flags | (uint32_t)files.size(), 1);
    for (const std::string &file : files) {
        fuzz::PutNumber(&out, (uint32_t)file.size(), 2);
        out.insert(out.end(), file.begin(), file.end());
    }
    out.insert(out.end(), line.begin(), line.end());
    return out;
}

std::string Utf16File(const std::u16string &text) {
    std::string out = "\xFF\xFE";
    for (char16_t unit : text) {
        out.push_back((char)(unit & 0xFF));
        out.push_back((char)(unit >> 8));
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "switch_forms",
                    Compose(0, {}, "7 -port=6112 -port:6112 -port6112 -port 6112 -mute+ -nosound-noui -noshadersui"));
    fuzz::WriteSeed(dir, "values", Compose(FLAG_ACCEPT_EXTRA, {},
                                           "-name \"a b c\" -level=-0x10 -scale:1.5e3 -FAST -Fast 9 x y -far 4"));
    fuzz::WriteSeed(dir, "bad_values", Compose(0, {}, "-port=12x -mute=yes -scale=q -bogus /mute- 3"));
    fuzz::WriteSeed(dir, "nested_files",
                    Compose(0, {"-mute @1 -noui", Utf16File(u"-level 5 @2"), "-name\r\n\"from file\" 42"}, "@0 -port"));
    fuzz::WriteSeed(dir, "self_reference", Compose(0, {"-mute- @0"}, "@0"));
    fuzz::WriteSeed(dir, "file_cycle", Compose(0, {"@1", "@2 -noui", "@0"}, "1 @0"));
    fuzz::WriteSeed(dir, "waiting_across_file", Compose(0, {"-port"}, "@0 6112 @3 -nosound"));
    fuzz::WriteSeed(dir, "empty", Compose(0, {}, ""));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *base = getenv("TMPDIR");
    s_dir = fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxcmdfuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint32_t s_iteration = 0;
    const uint32_t iteration = s_iteration++;
    fuzz::Reader reader(data, size);
    const uint32_t flags = reader.Byte();
    const uint32_t fileCount = flags % MAX_FILES;
    for (uint32_t i = 0; i < fileCount; ++i)
        WriteFile(FilePath(iteration, i), reader.Take(reader.Number(2) % (MAX_FILE_BYTES + 1)), iteration);

    const fuzz::Bytes rest = reader.Rest();
    std::u16string line = Expand(std::u16string(rest.begin(), rest.end()).c_str(), rest.size(), iteration);

    Outcome outcome;
    outcome.accept = (flags & FLAG_ACCEPT_EXTRA) != 0;
    HCmdParser parser = CmdParserCreate(DEFS, (u32)(sizeof(DEFS) / sizeof(DEFS[0])));
    const bool ok = CmdParserParse(parser, ExtraProc, ErrorProc, line.c_str(), &outcome);
    FUZZ_CHECK(ok == !outcome.stopped);
    for (const CmdArgDef &def : DEFS) {
        unsigned_ptr value = CmdParserGetValue(parser, def.id);
        u32 kind = def.type & CMD_VALUE_MASK;
        if (kind == CMD_VALUE_TEXT)
            StrLen(CmdValueText(value));
        else if (kind == CMD_VALUE_FLAG)
            FUZZ_CHECK(value <= 1);
    }
    HandleRelease(parser);

    for (uint32_t i = 0; i < fileCount; ++i)
        unlink(FilePath(iteration, i).c_str());
    return 0;
}
