// The archive tool: builds a data archive ("Vx.dat", or a disc archive)
// from a manifest and lists what an archive holds. Tests and fixtures use
// the library; vx-archive is the program.
//
// A manifest holds one stream a line:
//   <file id> <stream> <source file> [raw] [link=<id>[,<id>...]]
// Ids are decimal or 0x hexadecimal; a relative source is taken from the
// manifest's folder; "raw" stores the bytes without compressing them;
// "link" adds further names of the file (a base id naming its version).
// Blank lines and lines starting with '#' are skipped.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/types.h"

namespace archivetool {

struct Entry {
    u32 fileId = 0;
    u32 stream = 0;
    std::string source;
    std::vector<u8> bytes; // read from the source by ParseManifest
    bool raw = false;
    std::vector<u32> links;
};

struct Listed {
    u32 lowFileId;
    u32 highFileId;
    u32 stream;
    u32 bytes;
};

// Parses the manifest and reads every source; false with a message naming
// the line otherwise.
bool ParseManifest(const std::string &text, const std::string &baseDir, std::vector<Entry> *entries,
                   std::string *error);
// Writes the entries into the archive at the host path (made when missing),
// then commits; false with a message otherwise.
bool Build(const std::string &archivePath, const std::vector<Entry> &entries, std::string *error);
// Every stream of every file, ordered by lowest id and stream.
bool List(const std::string &archivePath, std::vector<Listed> *files, std::string *error);

} // namespace archivetool
