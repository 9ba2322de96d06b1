// vx-compositewrite: writes or checks a composite data file.
//   vx-compositewrite DESCRIPTION OUTPUT   description (see compositewrite.h) to file
//   vx-compositewrite -check FILE          checks a file; its problems on standard error
//   vx-compositewrite -describe FILE       prints the description of a file
#include "tools/compositewrite/compositewrite.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// Writes, checks or describes a composite data file, depending on the first argument. The two dash
// modes are tried first, so any other pair of arguments is taken as a description and an output
// path. Each mode reads its input whole into memory and leaves the work to the Cw functions,
// keeping only file access and messages here. The exit code is 0 for success, 1 for a file that
// cannot be used or fails the check, and 2 for wrong usage.
int main(int argc, char **argv) {
    if (argc == 3 && !strcmp(argv[1], "-check")) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            fprintf(stderr, "vx-compositewrite: cannot read %s\n", argv[2]);
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> problems, notes;
        // Notes go to standard output and do not change the exit code; problems go to standard
        // error and make it 1.
        const bool good = CwCheck(bytes, &problems, &notes);
        for (const std::string &note : notes)
            printf("%s: %s\n", argv[2], note.c_str());
        for (const std::string &problem : problems)
            fprintf(stderr, "%s: %s\n", argv[2], problem.c_str());
        return good ? 0 : 1;
    }
    if (argc == 3 && !strcmp(argv[1], "-describe")) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            fprintf(stderr, "vx-compositewrite: cannot read %s\n", argv[2]);
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CwData data;
        // CwRead fails only when bytes run out, hence the one fixed message.
        if (!CwRead(bytes, &data)) {
            fprintf(stderr, "vx-compositewrite: %s: corrupt: it ends inside the tables or a record\n", argv[2]);
            return 1;
        }
        fputs(CwDescribe(data).c_str(), stdout);
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: vx-compositewrite DESCRIPTION OUTPUT | vx-compositewrite -check FILE | "
                        "vx-compositewrite -describe FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "vx-compositewrite: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    CwData data;
    std::string error;
    if (!CwParseDescription(text.str(), &data, &error)) {
        fprintf(stderr, "vx-compositewrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The output is opened only after the description has parsed, so an error in it leaves an
    // existing file as it was.
    const std::vector<uint8_t> bytes = CwWrite(data);
    std::ofstream out(argv[2], std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    // A failed open shows here too, because writing to a failed stream does nothing and leaves it
    // failed.
    if (!out) {
        fprintf(stderr, "vx-compositewrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
