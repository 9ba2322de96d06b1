// vx-modelwrite: writes a model file's loadable and collision containers.
//   vx-modelwrite DESCRIPTION LOADABLE COLLISION   text description (see modelwrite.h)
//   vx-modelwrite -square SIZE LOADABLE COLLISION  the textured square of SIZE units
// LOADABLE receives what the client keeps in stream 2 of the model's archive
// file, COLLISION what it keeps in stream 11.
#include "tools/modelwrite/modelwrite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

bool WriteFile(const char *path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    out.close();
    if (!out) {
        fprintf(stderr, "vx-modelwrite: cannot write %s\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    MwModel model;
    if (argc == 5 && !strcmp(argv[1], "-square")) {
        char *end = nullptr;
        const float size = strtof(argv[2], &end);
        if (*end || !(size > 0)) {
            fprintf(stderr, "vx-modelwrite: bad size %s\n", argv[2]);
            return 2;
        }
        model = MwSquareModel(size);
        model.textureNames.push_back(u"texture.dds");
    } else if (argc == 4) {
        std::ifstream in(argv[1]);
        if (!in) {
            fprintf(stderr, "vx-modelwrite: cannot read %s\n", argv[1]);
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (!MwParseDescription(text, &model, &error)) {
            fprintf(stderr, "vx-modelwrite: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
    } else {
        fprintf(stderr, "usage: vx-modelwrite DESCRIPTION LOADABLE COLLISION\n"
                        "       vx-modelwrite -square SIZE LOADABLE COLLISION\n");
        return 2;
    }
    const int first = argc == 5 ? 3 : 2;
    if (!WriteFile(argv[first], MwWriteLoadable(model)) || !WriteFile(argv[first + 1], MwWriteCollision(model)))
        return 1;
    return 0;
}
