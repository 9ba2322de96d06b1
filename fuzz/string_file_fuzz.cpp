// The string-file walk and the record reader on arbitrary files.
//
// Input: a flag byte (bit 0: read the records with a string key), the 8-byte
// key, then the file.
//
// Properties: the walk hands out consecutive ids from the first, each record
// inside the file with a header it accepts (at least 6 bytes, width 1 to 16);
// it reports the first invalid record's id exactly when it stops early; every
// record it accepts reads into text that ends with a 0 and is no longer than
// the record's codes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/text/text.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr u32 FIRST_ID = 2048;
constexpr u32 END_ID = FIRST_ID + TEXT_STRINGS_PER_FILE;

struct Walk {
    const u8 *data;
    u32 size;
    u32 nextId;
    u64 key;
    CArray<char16_t> text;
};

void Take(void *param, u32 textId, const u8 *record) {
    Walk *walk = (Walk *)param;
    FUZZ_CHECK(textId == walk->nextId);
    ++walk->nextId;
    FUZZ_CHECK(record >= walk->data && record + sizeof(StringHeader) <= walk->data + walk->size);
    StringHeader header;
    memcpy(&header, record, sizeof(header));
    FUZZ_CHECK(header.bytes >= sizeof(StringHeader) && record + header.bytes <= walk->data + walk->size);
    FUZZ_CHECK(header.bits >= 1 && header.bits <= 16);
    TextRecordDecode(record, walk->key, &walk->text);
    u32 payload = header.bytes - (u32)sizeof(StringHeader);
    FUZZ_CHECK(walk->text.Count() >= 1 && walk->text.Count() <= payload * 8 / header.bits + 2);
    FUZZ_CHECK(walk->text.Top() == 0);
}

void PutRecord(fuzz::Bytes *out, u16 base, u8 bits, const fuzz::Bytes &payload) {
    fuzz::PutNumber(out, (uint32_t)payload.size() + 6, 2);
    fuzz::PutNumber(out, base, 2);
    out->push_back(bits);
    out->push_back(0);
    fuzz::PutBytes(out, payload);
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint8_t flags, const fuzz::Bytes &file) {
        fuzz::Bytes out = {flags, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
        fuzz::PutBytes(&out, file);
        fuzz::WriteSeed(dir, name, out);
    };
    fuzz::Bytes plain, packed, mixed;
    for (u32 i = 0; i < TEXT_STRINGS_PER_FILE; ++i) {
        PutRecord(&plain, 0, 16, i % 3 ? fuzz::Bytes{u'a', 0, u'b', 0} : fuzz::Bytes{});
        PutRecord(&packed, u'A', 6, fuzz::SeedNoise(i % 7, i));
        PutRecord(&mixed, i % 2 ? 0xAC00 : 0, (u8)(i % 16 + 1), fuzz::SeedText(i % 11, i));
    }
    seed("plain", 0, plain);
    seed("packed", 0, packed);
    seed("mixed_keyed", 1, mixed);
    fuzz::Bytes broken = plain;
    broken[10 * 4] = 3; // a record shorter than its header
    seed("short_record", 0, broken);
    broken = packed;
    broken[4] = 0;
    seed("zero_width", 0, broken);
    seed("truncated", 0, fuzz::Bytes(plain.begin(), plain.begin() + 100));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t flags = reader.Byte();
    u64 key = reader.Number(4);
    key |= (u64)reader.Number(4) << 32;
    const fuzz::Bytes file = reader.Rest();
    Walk walk = {file.data(), (u32)file.size(), FIRST_ID, flags & 1 ? key : 0, {}};
    u32 badId = 0;
    bool complete = TextFileWalk(file.data(), (u32)file.size(), FIRST_ID, END_ID, Take, &walk, &badId);
    if (complete)
        FUZZ_CHECK(walk.nextId == END_ID);
    else
        FUZZ_CHECK(badId == walk.nextId && badId < END_ID);
    return 0;
}
