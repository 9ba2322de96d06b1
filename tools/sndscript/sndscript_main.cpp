// vx-sndscript SOURCE OUTPUT: assembles a sound script into a script file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/sndscript/sndscript_asm.h"

// Reads the whole source in binary, assembles it in memory and opens the output after that
// succeeds, so a script error leaves an existing output file untouched.
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vx-sndscript SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "vx-sndscript: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const auto file = SsAssembleFile(text, &error);
    // An empty result is how SsAssembleFile reports an error; the message then names the line.
    if (file.empty()) {
        fprintf(stderr, "vx-sndscript: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write((const char *)file.data(), (std::streamsize)file.size());
    if (!out) {
        fprintf(stderr, "vx-sndscript: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
