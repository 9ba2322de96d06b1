// The string-file writer: builds the string files of the text system (1024
// records back to back, no header) and puts them into an archive by file id.
//
// Records come in three kinds:
// - plain: the UTF-16 text, base 0, width 16;
// - packed: codes of the smallest width that holds the text, 1 to 31 for the
//   characters of the packing alphabet, 32 and up for base + code - 32;
//   text that no width up to 16 holds is written plain;
// - keyed: packed or plain, then the payload enciphered with the string key
//   (the key's eight bytes, low first, through the key derivation and RC4).
// An empty string is a 6-byte record. A record's byte count is a 16-bit
// field: a record longer than MAX_RECORD_BYTES is refused, and so is a file
// that would hold one. Broken files are made from good ones for the tests of
// the reader.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/types.h"

namespace strfile {

using Bytes = std::vector<u8>;

enum class Kind { Plain, Packed, Keyed };

struct Record {
    std::u16string text;
    Kind kind = Kind::Plain;
    u64 key = 0; // keyed records only
};

constexpr u32 RECORDS_PER_FILE = 1024;
constexpr u32 MAX_RECORD_BYTES = 0xFFFF;

// One record, header included; empty when it would be longer than
// MAX_RECORD_BYTES (refused).
Bytes EncodeRecord(const Record &record);

// A whole file: records[i] for the file's i-th text id, missing ones empty.
class FileBuilder {
public:
    FileBuilder() : m_records(RECORDS_PER_FILE) {}
    // A record that does not fit is refused: the file is then refused too.
    FileBuilder &Set(u32 index, Record record);
    bool Refused() const { return m_refused; }
    // The file's bytes; empty when a record was refused.
    Bytes Build() const;

private:
    std::vector<Record> m_records;
    bool m_refused = false;
};

enum class Fault {
    ShortRecord,  // the record's byte count below its header
    ZeroWidth,    // a width of 0
    WideWidth,    // a width of 17
    LongRecord,   // the record's byte count past the end of the file
    Truncated,    // the file ends inside the record's header
};

// A copy of a built file with the record at `index` broken.
Bytes BreakFile(const Bytes &file, u32 index, Fault fault);

// Writes the file's bytes into the archive (null: the default archive) under
// the file id; false when the archive refused, or for no bytes (a refused
// file).
bool WriteToArchive(HArchive archive, u32 fileId, const Bytes &bytes);

} // namespace strfile
