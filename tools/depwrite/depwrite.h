// The dependency-table writer: builds the file that tells the client which
// file id is the current version of each base id and which base ids it
// needs. Tests, fixtures and the test peer's file repository use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DepRecord {
    uint32_t fileId = 0;
    uint32_t baseId = 0;
    std::vector<uint32_t> deps; // base ids
};

// The table bytes: format word 0, then per record file id, base id, its
// dependencies and 0. Written as given (tests also write broken tables).
std::vector<uint8_t> DepTableWrite(const std::vector<DepRecord> &records);

// Reads a text manifest, one record a line: "fileId baseId [dep...]"
// (numbers decimal or 0x hexadecimal; "#" starts a comment). Checks what
// the client relies on: ids non-zero, each base id once, every dependency
// with a record, no cycle. False with a message in *error otherwise.
bool DepManifestParse(const std::string &text, std::vector<DepRecord> *records, std::string *error);

// The records of a table file, or false with a message.
bool DepTableRead(const std::vector<uint8_t> &bytes, std::vector<DepRecord> *records,
                  std::string *error);
