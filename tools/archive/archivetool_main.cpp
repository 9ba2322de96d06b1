// vx-archive: builds a data archive from a manifest, or lists one.
//   vx-archive build <archive> <manifest>
//   vx-archive list <archive>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/archive/archivetool.h"

// Checks the command together with its exact argument count, so a known command with too few or
// too many arguments also ends at the usage text. The exit code is 0 on success, 1 when a file or
// archive fails and 2 for wrong usage.
int main(int argc, char **argv) {
    std::string command = argc > 1 ? argv[1] : "";
    std::string error;
    if (command == "build" && argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            fprintf(stderr, "vx-archive: cannot read manifest '%s'\n", argv[3]);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::string manifest = argv[3];
        // "sets/a.txt" gives "sets" and "a.txt" gives ".". "/a.txt" gives an empty base, which
        // still works because ParseManifest puts a "/" between base and source.
        std::string base = manifest.find('/') == std::string::npos ? "." : manifest.substr(0, manifest.rfind('/'));
        std::vector<archivetool::Entry> entries;
        // Build runs only after the whole manifest has parsed, so a bad line leaves the archive
        // unopened.
        if (!archivetool::ParseManifest(text.str(), base, &entries, &error) ||
            !archivetool::Build(argv[2], entries, &error)) {
            fprintf(stderr, "vx-archive: %s\n", error.c_str());
            return 1;
        }
        printf("%zu streams written to %s\n", entries.size(), argv[2]);
        return 0;
    }
    if (command == "list" && argc == 3) {
        std::vector<archivetool::Listed> files;
        if (!archivetool::List(argv[2], &files, &error)) {
            fprintf(stderr, "vx-archive: %s\n", error.c_str());
            return 1;
        }
        printf("%-10s %-10s %6s %10s\n", "low id", "high id", "stream", "bytes");
        for (const archivetool::Listed &f : files)
            printf("%-10u %-10u %6u %10u\n", f.lowFileId, f.highFileId, f.stream, f.bytes);
        return 0;
    }
    fprintf(stderr, "usage: vx-archive build <archive> <manifest>\n       vx-archive list <archive>\n");
    return 2;
}
