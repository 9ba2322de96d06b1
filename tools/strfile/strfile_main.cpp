// vx-strfile: writes one string file into an archive.
//
//   vx-strfile ARCHIVE FILE_ID LIST
//
// LIST is UTF-8 text, one record a line: the record's index in the file
// (0 to 1023), its kind ("plain", "packed" or "keyed=KEY" with a decimal
// key) and, after one space, the string; "\n" in the string is a line
// break. Empty lines and lines starting with '#' are skipped. Records not
// listed are empty. The archive is created when it does not exist.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/str.h"
#include "tools/strfile/strfile.h"

namespace {

// Reads a list of records, builds one string file from it and commits that file to an archive.
// main passes each line to ParseLine, test-encodes the record and hands it to the builder; the
// archive is opened once the whole list has been accepted, so a bad line leaves it untouched.
// FromUtf8 converts both the strings and the archive path, using a buffer of one unit per byte
// plus one, since UTF-8 never needs more UTF-16 units than it has bytes.
std::u16string FromUtf8(const std::string &text) {
    std::u16string out(text.size() + 1, u'\0');
    int n = StrFromUtf8(out.data(), text.c_str(), (u32)out.size());
    out.resize(n > 0 ? (size_t)n : 0);
    while (!out.empty() && !out.back())
        out.pop_back();
    return out;
}

// Splits at the first two spaces, so the string keeps any further spaces: '5 packed a  b' gives
// index 5, kind 'packed' and text 'a  b'. Without a second space the text is empty.
bool ParseLine(const std::string &line, u32 *index, strfile::Record *record) {
    size_t first = line.find(' ');
    if (first == std::string::npos)
        return false;
    size_t second = line.find(' ', first + 1);
    std::string kind = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::string text = second == std::string::npos ? std::string() : line.substr(second + 1);
    char *end = nullptr;
    unsigned long value = strtoul(line.c_str(), &end, 10);
    // The number must end exactly at the first space, which refuses '12x plain' and lines that
    // begin with a space.
    if (end != line.c_str() + first || value >= strfile::RECORDS_PER_FILE)
        return false;
    *index = (u32)value;
    if (kind == "plain") {
        record->kind = strfile::Kind::Plain;
    } else if (kind == "packed") {
        record->kind = strfile::Kind::Packed;
    } else if (kind.rfind("keyed=", 0) == 0) {
        record->kind = strfile::Kind::Keyed;
        record->key = strtoull(kind.c_str() + 6, &end, 10);
        // Key 0 is refused because Encipher leaves the payload as it is for that key.
        if (*end || !record->key)
            return false;
    } else {
        return false;
    }
    std::string unescaped;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the pair backslash and 'n' is replaced; other backslashes stay in the text.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            unescaped += '\n';
            ++i;
        } else {
            unescaped += text[i];
        }
    }
    record->text = FromUtf8(unescaped);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: vx-strfile ARCHIVE FILE_ID LIST\n");
        return 2;
    }
    char *end = nullptr;
    unsigned long fileId = strtoul(argv[2], &end, 10);
    // File ids run from 1 to 0x7FFFFFFF.
    if (*end || !fileId || fileId >= 0x80000000ul) {
        fprintf(stderr, "vx-strfile: bad file id %s\n", argv[2]);
        return 2;
    }
    std::ifstream list(argv[3]);
    if (!list) {
        fprintf(stderr, "vx-strfile: cannot read %s\n", argv[3]);
        return 1;
    }
    strfile::FileBuilder builder;
    std::string line;
    for (u32 number = 1; std::getline(list, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        u32 index = 0;
        strfile::Record record;
        if (!ParseLine(line, &index, &record)) {
            fprintf(stderr, "vx-strfile: %s line %u: expected INDEX KIND TEXT\n", argv[3], number);
            return 1;
        }
        // Encoding here lets the message name the line; the builder would merely refuse the file
        // as a whole.
        if (strfile::EncodeRecord(record).empty()) {
            fprintf(stderr, "vx-strfile: %s line %u: the string does not fit a record of %u bytes\n", argv[3],
                    number, strfile::MAX_RECORD_BYTES);
            return 1;
        }
        // A later line with the same index replaces the earlier record.
        builder.Set(index, record);
    }
    char16_t path[PATH_MAX_CHARS];
    std::u16string wide = FromUtf8(argv[1]);
    if (!PathFromString(path, wide.c_str(), PATH_MAX_CHARS)) {
        fprintf(stderr, "vx-strfile: bad archive path %s\n", argv[1]);
        return 1;
    }
    u32 error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        fprintf(stderr, "vx-strfile: cannot open %s (error %u)\n", argv[1], error);
        return 1;
    }
    // The commit runs only after a successful write, and its zero result means success. The
    // archive is closed in either case before the outcome is reported.
    bool ok = strfile::WriteToArchive(archive, (u32)fileId, builder.Build()) && !ArchiveCommitWait(archive);
    ArchiveClose(archive);
    if (!ok) {
        fprintf(stderr, "vx-strfile: cannot write file %lu into %s\n", fileId, argv[1]);
        return 1;
    }
    return 0;
}
