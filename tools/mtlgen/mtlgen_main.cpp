// vx-mtlgen OUT [TERRAIN_OUT]: writes the source file of the built-in model
// material files (engine/model/mdlmtlfiles.cpp) and, when named, that of the
// terrain's (engine/map/terrain/trnmtlfiles.cpp).
#include <cstdio>

#include "tools/mtlgen/mtlgen.h"

namespace {

int Write(const char *path, const std::string &text) {
    FILE *out = fopen(path, "wb");
    if (!out || fwrite(text.data(), 1, text.size(), out) != text.size()) {
        fprintf(stderr, "vx-mtlgen: cannot write %s\n", path);
        if (out)
            fclose(out);
        return 1;
    }
    return fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: vx-mtlgen OUT.cpp [TERRAIN_OUT.cpp]\n");
        return 2;
    }
    if (Write(argv[1], MtlGenSource()))
        return 1;
    return argc == 3 ? Write(argv[2], MtlGenTerrainSource()) : 0;
}
