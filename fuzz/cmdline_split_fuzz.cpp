// Joining an argument vector into a command line and splitting it again, as
// the process's own command line is joined and a started process's split.
//
// Input: a mode byte, then:
//   even: arguments separated by null bytes, the program name first. Joined
//     and split, they must come back as they were, but for the quotes of a
//     program name that has to be quoted (it holds blanks, is empty or
//     starts with a quote): the program name is read without escapes, so
//     the join leaves them out.
//   odd: an arbitrary command line. Split, joined and split again, it must
//     give the same arguments as the first split.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/win32/kernel.h"
#include "platform/win32/process.h"

namespace {

constexpr size_t MAX_LINE_BYTES = 8192;

std::string Join(const std::vector<std::string> &args) {
    std::string line;
    for (const std::string &arg : args) {
        const size_t before = line.size();
        PlatformCommandLineAppend(&line, arg);
        // Each argument costs at most a blank, two quotes and a backslash per byte.
        FUZZ_CHECK(line.size() - before <= 3 + 2 * arg.size());
    }
    return line;
}

void CheckArgs(const fuzz::Bytes &bytes) {
    std::vector<std::string> args(1);
    for (uint8_t b : bytes) {
        if (b)
            args.back() += (char)b;
        else
            args.emplace_back();
    }
    std::vector<std::string> expected = args;
    expected[0] = fuzz::ProgramAsSplit(args[0]);
    const std::vector<std::string> split = PlatformCommandLineSplit(Join(args));
    FUZZ_CHECK(split == expected);
}

void CheckLine(const fuzz::Bytes &bytes) {
    const std::string line(bytes.begin(), bytes.end());
    const std::vector<std::string> split = PlatformCommandLineSplit(line);
    FUZZ_CHECK(!split.empty());
    size_t total = 0;
    for (const std::string &arg : split)
        total += arg.size();
    FUZZ_CHECK(total <= line.size());
    FUZZ_CHECK(PlatformCommandLineSplit(Join(split)) == split);
}

fuzz::Bytes Compose(uint32_t mode, const std::string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, mode, 1);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    using namespace std::string_literals;
    fuzz::WriteSeed(dir, "args_plain", Compose(0, "/opt/kestrane/Vx\0-port\0006112\0-name\0a b"s));
    fuzz::WriteSeed(dir, "args_escapes",
                    Compose(0, "Vx\0say \"hi\"\0C:\\dir\\\0\\\\\"\0\0tab\there\0trail\\\\"s));
    fuzz::WriteSeed(dir, "args_program_blank", Compose(0, "/opt/my games/Vx\0x"s));
    fuzz::WriteSeed(dir, "line_quotes", Compose(1, "\"C:\\Program Files\\Vx.exe\" a\\\\\\\"b \"c d\"e f\"\" \"\"\"x"));
    fuzz::WriteSeed(dir, "line_blanks", Compose(1, "Vx\t\t-a  \t -b \\\\\\\\\"x y\" \\z\\"));
    fuzz::WriteSeed(dir, "line_unclosed", Compose(1, "\"Vx -a"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_LINE_BYTES)
        return 0;
    fuzz::Reader reader(data, size);
    if (reader.Byte() & 1)
        CheckLine(reader.Rest());
    else
        CheckArgs(reader.Rest());
    return 0;
}
