// vx-cinescript SOURCE OUTPUT: assembles a cinematic script into the byte
// stream the game server sends.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/cinescript/cinescript_asm.h"

// Assembles a script read whole from the source path and writes the byte stream, or reports why
// not. Only script.bytes reaches the output; the binds and runs are dropped here. The output is
// opened after assembly succeeds, so a faulty script leaves an existing output untouched. Exit
// codes are 2 for usage, 1 for failure.
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vx-cinescript SOURCE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "vx-cinescript: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    CineAsmScript script;
    if (!CineAsmAssemble(text, &script, &error)) {
        fprintf(stderr, "vx-cinescript: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write((const char *)script.bytes.data(), (std::streamsize)script.bytes.size());
    if (!out) {
        fprintf(stderr, "vx-cinescript: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
