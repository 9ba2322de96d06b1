// The composite data writer: builds the client's composite data file (the
// composite ids of each race, profession and type, and the item record of
// every composite id) from a description, and checks a file against the
// rules the client reads it by. Tests, fixtures and the asset set use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned CW_PROFESSIONS = 11;
constexpr unsigned CW_TYPES = 20;
constexpr unsigned CW_SLOTS = 11;

struct CwRecord {
    uint32_t flags = 0;            // bits 11 and up; the slot bits follow the files
    uint32_t files[CW_SLOTS] = {}; // 0: slot absent
};

struct CwList {
    unsigned race = 0, profession = 0, type = 0;
    std::vector<uint16_t> ids;
};

struct CwData {
    unsigned raceCount = 0;
    std::vector<CwList> lists;     // triples not listed are empty
    std::vector<CwRecord> records; // record k is composite id k; record 0 is never named
};

// The flags of a record of the type and profession with the extra bits
// (0x800 masked texture 2, 0x4000 overlay, 0x20000 DEV).
uint32_t CwFlags(unsigned type, unsigned profession, uint32_t extra = 0);
// Sets the record of the id (records in between are empty).
void CwSetRecord(CwData *data, unsigned id, const CwRecord &record);

// The file's bytes. Each record's slot bits are those of its nonzero files.
std::vector<uint8_t> CwWrite(const CwData &data);

// Reads a description, one statement a line ("#" starts a comment; numbers
// decimal or 0x hexadecimal):
//   races N
//   list RACE PROFESSION TYPE ID...
//   item ID TYPE PROFESSION [masked] [overlay] [dev] [SLOT:FILE]...
// False with a message naming the line otherwise.
bool CwParseDescription(const std::string &text, CwData *data, std::string *error);

// Reads a file back: its tables as lists (one a non-empty triple, in file
// order) and its records. False when the bytes end inside the tables or
// inside a record; stray bytes after the last record are ignored.
bool CwRead(const std::vector<uint8_t> &bytes, CwData *data);
// The description of the data, one statement a line, that
// CwParseDescription reads back to the same file: records with neither
// flags nor files are left out (the writer fills the gaps with such
// records), and so are record flag bits the description has no word for.
std::string CwDescribe(const CwData &data);

// Checks a file: the tables whole, every record whole, and each record's
// type, profession and files usable; each listed id a record of the list's
// type. Problems are appended to *problems, one a line; a file the client
// would refuse starts with "corrupt:". Notes (stray bytes) do not fail.
bool CwCheck(const std::vector<uint8_t> &bytes, std::vector<std::string> *problems, std::vector<std::string> *notes);
