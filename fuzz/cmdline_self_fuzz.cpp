// The process's own command line: the argument bytes that /proc/self/cmdline
// holds (any bytes, chosen by whoever started the process), joined into the
// UTF-8 and UTF-16 command lines, and read back by the program's own
// command-line reader (the program name skipped, then argument by argument)
// and by the platform's split, as a started process's line is.
//
// Input: the argument bytes, each argument ended by a null byte (the last
// one may lack it).
//
// Properties: the UTF-16 line is the UTF-8 one converted (ill-formed UTF-8
// as U+FFFD, as the platform's conversion gives it), without lone
// surrogates; the program's reader gives exactly the arguments after the
// program name (as UTF-16, ill-formed UTF-8 as U+FFFD), whatever that name
// holds; the platform's split gives the arguments byte for byte and the
// program name with any quotes of a quoted name left out.
#include <cstdint>
#include <string>
#include <vector>

#include "base/os/win32/oscmd.h"
#include "base/rtl/cmd.h"
#include "fuzz/fuzz_support.h"
#include "platform/win32/kernel.h"
#include "platform/win32/process.h"
#include "platform/win32/stringapi.h"

namespace {

constexpr size_t MAX_ARGUMENT_BYTES = 8192;

// One argument as UTF-16, by the platform's conversion.
std::u16string Wide(const std::string &arg) {
    const int chars = MultiByteToWideChar(CP_UTF8, 0, arg.data(), (int)arg.size(), nullptr, 0);
    std::u16string out(chars > 0 ? chars : 0, 0);
    if (chars > 0)
        MultiByteToWideChar(CP_UTF8, 0, arg.data(), (int)arg.size(), out.data(), chars);
    return out;
}

// A string literal with its null bytes, without the final one.
template <size_t N> std::string Raw(const char (&text)[N]) {
    return std::string(text, N - 1);
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, const std::string &bytes) {
        fuzz::WriteSeed(dir, name, fuzz::Bytes(bytes.begin(), bytes.end()));
    };
    seed("plain", Raw("/usr/games/Vx\0-port\0006112\0-password\0secret\0"));
    seed("quoting", Raw("Vx\0a b\0\0say \"hi\"\0tail\\\0t\\ \\\0\\\\\"\0"));
    seed("program_with_blank", Raw("/opt/my games/Vx\0-x\0"));
    seed("program_with_quote", Raw("/opt/it\"s/Vx\0-password\0v\0"));
    seed("quoted_program_quote", Raw("\"/opt/a b\"/Vx\0-mute\0"));
    seed("utf8", Raw("Vx\0\xC3\xA9\xF0\x9F\x98\x80\0\xC0\xAF\xED\xA0\x80\xF0\x9F\0"));
    seed("no_final_null", Raw("Vx\0tail"));
    seed("empty_program", Raw("\0-x\0"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_ARGUMENT_BYTES)
        return 0;
    const std::string raw(data, data + size);
    std::vector<std::string> args;
    for (size_t start = 0; start < raw.size();) {
        size_t end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }

    std::string narrow;
    std::u16string wide;
    PlatformCommandLineDecode(raw, &narrow, &wide);
    FUZZ_CHECK(fuzz::WellFormedUtf16(wide));
    FUZZ_CHECK(wide == Wide(narrow));

    // The program's own reader: the arguments after the program name.
    const char16_t *cursor = OsCmdSkipProgram(wide.c_str());
    CArray<char16_t> token;
    size_t index = 1;
    while (CmdGetToken(&cursor, &token)) {
        FUZZ_CHECK(index < args.size());
        FUZZ_CHECK(std::u16string(token.m_data, token.Count() - 1) == Wide(args[index]));
        ++index;
    }
    FUZZ_CHECK(index == args.size() || args.empty());

    // The platform's split, as a started process's line is read.
    if (!args.empty()) {
        const std::vector<std::string> split = PlatformCommandLineSplit(narrow);
        FUZZ_CHECK(split.size() == args.size());
        FUZZ_CHECK(split[0] == fuzz::ProgramAsSplit(args[0]));
        for (size_t i = 1; i < args.size(); ++i)
            FUZZ_CHECK(split[i] == args[i]);
    }
    return 0;
}
