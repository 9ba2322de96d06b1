// vx-pathcrc: converts the determinism check's written maps and prints the
// CRC of each converted Path chunk and the conversion's checksum.
//   vx-pathcrc [--check EXPECTED]
// With --check, compares the lines with the file EXPECTED and exits 1 when
// they differ, printing both.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/pathcrc/pathcrc.h"

int main(int argc, char **argv) {
    const char *expectedPath = nullptr;
    if (argc == 3 && !strcmp(argv[1], "--check")) {
        expectedPath = argv[2];
    } else if (argc != 1) {
        fprintf(stderr, "usage: vx-pathcrc [--check EXPECTED]\n");
        return 2;
    }
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vx-pathcrcXXXXXX";
    if (!mkdtemp(pattern.data())) {
        fprintf(stderr, "vx-pathcrc: cannot make a scratch folder\n");
        return 1;
    }
    const std::string lines = PathCrcFormat(PathCrcConvertAll(pattern));
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (!expectedPath) {
        fputs(lines.c_str(), stdout);
        return lines.empty() ? 1 : 0;
    }
    std::ifstream in(expectedPath);
    std::stringstream expected;
    expected << in.rdbuf();
    if (!in || expected.str() != lines) {
        printf("vx-pathcrc: the converted path maps differ from %s\nexpected:\n%sconverted:\n%s", expectedPath,
               expected.str().c_str(), lines.c_str());
        return 1;
    }
    printf("vx-pathcrc: %s matched\n", expectedPath);
    return 0;
}
