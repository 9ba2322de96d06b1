// vx-mp3write: writes the frame writer's sample streams into a folder, one
// .mp3 file each, for listening to them or feeding them to other decoders.
#include <cstdio>
#include <string>

#include "tools/mp3write/mp3write.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: vx-mp3write <folder>\n");
        return 2;
    }
    for (const mp3write::Sample &s : mp3write::SampleStreams()) {
        const std::string path = std::string(argv[1]) + "/" + s.name + ".mp3";
        FILE *f = fopen(path.c_str(), "wb");
        if (!f || fwrite(s.bytes.data(), 1, s.bytes.size(), f) != s.bytes.size()) {
            fprintf(stderr, "vx-mp3write: cannot write %s\n", path.c_str());
            if (f)
                fclose(f);
            return 1;
        }
        fclose(f);
        printf("%s %zu\n", path.c_str(), s.bytes.size());
    }
    return 0;
}
