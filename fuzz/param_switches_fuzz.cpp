// The client's switch table over arbitrary command lines and argument files,
// some of them readable by other users.
//
// Input: a byte whose low two bits give the number of argument files (0..3);
// then each file as a mode byte (bit 0: readable by the group and others),
// a 2-byte size and its bytes; the rest is the command line, one character
// a byte. "@" followed by a digit 0..3 names that argument file, written for
// this input into a private temporary folder.
//
// Checked: parsing ends, every string is terminated within its 260
// characters, nothing is taken from or after a file that others may read
// (a line naming a shared file first leaves every switch at its default).
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/rtl/str.h"
#include "fuzz/fuzz_support.h"
#include "vx/param/param.h"

namespace {

constexpr uint32_t MAX_FILES = 4;
constexpr uint32_t MAX_FILE_BYTES = 4096;

std::string s_dir;

std::string FilePath(uint32_t iteration, uint32_t index) {
    return s_dir + "/" + std::to_string(iteration) + "_" + std::to_string(index);
}

std::string Expand(const uint8_t *bytes, size_t count, uint32_t iteration) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back((char)bytes[i]);
        if (bytes[i] == '@' && i + 1 < count && bytes[i + 1] >= '0' && bytes[i + 1] <= '3') {
            out += FilePath(iteration, (uint32_t)(bytes[i + 1] - '0'));
            ++i;
        }
    }
    return out;
}

fuzz::Bytes Compose(const std::vector<std::pair<bool, std::string>> &files, const std::string &line) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, (uint32_t)files.size(), 1);
    for (const auto &file : files) {
        fuzz::PutNumber(&out, file.first ? 1 : 0, 1);
        fuzz::PutNumber(&out, (uint32_t)file.second.size(), 2);
        out.insert(out.end(), file.second.begin(), file.second.end());
    }
    out.insert(out.end(), line.begin(), line.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "forms", Compose({}, "-fps=30 -fps:30 -fps30 -WINDOWED /mute- -nosound-noui -exit"));
    fuzz::WriteSeed(dir, "private_file",
                    Compose({{false, "-email a@b.example\r\n-password \"p w\" @1"}, {false, "-fps 45"}},
                            "-windowed @0 -bmp"));
    fuzz::WriteSeed(dir, "shared_file", Compose({{true, "-password hunter2"}}, "@0 -exit"));
    fuzz::WriteSeed(dir, "shared_nested",
                    Compose({{false, "-email x @1"}, {true, "-password y"}}, "-mute @0 -noui"));
    fuzz::WriteSeed(dir, "long_string", Compose({}, "-email=" + std::string(400, 'm') + " -character"));
    fuzz::WriteSeed(dir, "cycle", Compose({{false, "@1"}, {false, "@0 -lodfull"}}, "@0"));
    fuzz::WriteSeed(dir, "empty", Compose({}, ""));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *base = getenv("TMPDIR");
    s_dir = fuzz::ScratchFolder(base && *base ? base : "/tmp", "vxparamfuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static uint32_t s_iteration = 0;
    const uint32_t iteration = s_iteration++;
    fuzz::Reader reader(data, size);
    const uint32_t fileCount = reader.Byte() % MAX_FILES;
    bool shared[MAX_FILES] = {};
    for (uint32_t i = 0; i < fileCount; ++i) {
        shared[i] = reader.Byte() & 1;
        fuzz::Bytes bytes = reader.Take(reader.Number(2) % (MAX_FILE_BYTES + 1));
        std::string text = Expand(bytes.data(), bytes.size(), iteration);
        std::string path = FilePath(iteration, i);
        FILE *file = fopen(path.c_str(), "wb");
        FUZZ_CHECK(file);
        FUZZ_CHECK(text.empty() || fwrite(text.data(), 1, text.size(), file) == text.size());
        FUZZ_CHECK(fclose(file) == 0);
        FUZZ_CHECK(chmod(path.c_str(), shared[i] ? 0644 : 0600) == 0);
    }
    const fuzz::Bytes rest = reader.Rest();
    const std::string line = Expand(rest.data(), rest.size(), iteration);
    const std::u16string wide(line.begin(), line.end());

    ParamReset();
    ParamParseArguments(wide.c_str());
    for (u32 id = PARAM_STRING_FIRST; id < PARAM_VALUE_FIRST; ++id)
        FUZZ_CHECK(StrLen(ParamGetString(id)) < PARAM_STRING_CHARS);
    // A shared file named first: nothing at all is parsed.
    if (rest.size() >= 2 && rest[0] == '@' && rest[1] >= '0' && rest[1] < '0' + fileCount &&
        shared[rest[1] - '0']) {
        for (u32 id = PARAM_FLAG_FIRST; id < PARAM_STRING_FIRST; ++id)
            FUZZ_CHECK(ParamGetFlag(id) == 0);
        for (u32 id = PARAM_STRING_FIRST; id < PARAM_VALUE_FIRST; ++id)
            FUZZ_CHECK(ParamGetString(id)[0] == 0);
    }

    for (uint32_t i = 0; i < fileCount; ++i)
        unlink(FilePath(iteration, i).c_str());
    return 0;
}
