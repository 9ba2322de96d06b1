// vx-mtlgen OUT: writes the source file of the built-in model material files
// (engine/model/mdlmtlfiles.cpp).
#include <cstdio>

#include "tools/mtlgen/mtlgen.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vx-mtlgen OUT.cpp\n");
        return 2;
    }
    const std::string text = MtlGenSource();
    FILE *out = fopen(argv[1], "wb");
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size()) {
        fprintf(stderr, "vx-mtlgen: cannot write %s\n", argv[1]);
        if (out)
            fclose(out);
        return 1;
    }
    return fclose(out) == 0 ? 0 : 1;
}
