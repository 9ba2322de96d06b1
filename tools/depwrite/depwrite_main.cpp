// vx-depwrite: writes or lists a dependency table.
//   vx-depwrite MANIFEST OUTPUT   text manifest ("fileId baseId [dep...]" a line) to table
//   vx-depwrite -list TABLE       prints the records of a table
#include "tools/depwrite/depwrite.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

// Lists a table as text or builds one from a manifest. The listing prints the same "fileId baseId
// [dep...]" lines that the manifest takes. In the other direction the manifest is parsed and
// checked in full before the output is opened, so a bad manifest leaves an existing table alone.
// Wrong usage exits with 2, other failures with 1.
int main(int argc, char **argv) {
    if (argc == 3 && !strcmp(argv[1], "-list")) {
        std::ifstream in(argv[2], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<DepRecord> records;
        std::string error;
        // The buffer iterators do not touch the stream's state, so this still tells whether the
        // open worked, even after the read.
        if (!in.good() && !in.eof()) {
            fprintf(stderr, "vx-depwrite: cannot read %s\n", argv[2]);
            return 1;
        }
        if (!DepTableRead(bytes, &records, &error)) {
            fprintf(stderr, "vx-depwrite: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        for (const DepRecord &rec : records) {
            printf("%u %u", rec.fileId, rec.baseId);
            for (uint32_t dep : rec.deps)
                printf(" %u", dep);
            printf("\n");
        }
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: vx-depwrite MANIFEST OUTPUT | vx-depwrite -list TABLE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "vx-depwrite: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<DepRecord> records;
    std::string error;
    if (!DepManifestParse(text.str(), &records, &error)) {
        fprintf(stderr, "vx-depwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // An empty manifest passes the checks and gives a table of 4 bytes, the format word alone.
    std::vector<uint8_t> table = DepTableWrite(records);
    std::ofstream out(argv[2], std::ios::binary);
    out.write((const char *)table.data(), (std::streamsize)table.size());
    if (!out) {
        fprintf(stderr, "vx-depwrite: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
