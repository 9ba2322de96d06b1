// The walk over a stream's trailer records, on arbitrary trailer bytes: it
// must end, stay within the bytes and never fault.
#include <cstdint>

#include "base/rtl/exe/exeformat.h"
#include "fuzz/fuzz_support.h"

namespace {

void PutRecord(fuzz::Bytes *out, uint16_t size, uint16_t type, const fuzz::Bytes &body) {
    fuzz::PutNumber(out, size, 2);
    fuzz::PutNumber(out, type, 2);
    fuzz::PutBytes(out, body);
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes compressed;
    PutRecord(&compressed, sizeof(TrailerCompressed), TRAILER_TYPE_COMPRESSED, {0x00, 0x10, 0x00, 0x00});
    fuzz::WriteSeed(dir, "compressed", compressed);

    // A foreign record of 12 bytes (size field 6), then the compression record.
    fuzz::Bytes mixed;
    PutRecord(&mixed, 6, 0x0123, fuzz::Bytes(8, 0xAB));
    fuzz::PutBytes(&mixed, compressed);
    fuzz::WriteSeed(dir, "foreign_then_compressed", mixed);

    fuzz::Bytes foreign;
    PutRecord(&foreign, 2, 0x7FFF, {});
    fuzz::WriteSeed(dir, "foreign_only", foreign);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFF) // a trailer's size is a 16-bit field of its entry
        return 0;
    const fuzz::Bytes trailer(data, data + size); // its own block: reads past the end are caught
    bool compressed = true;
    u32 uncompressedSize = 0xFFFFFFFF;
    const bool ok = ArchiveTrailerDecode(trailer.data(), (u32)size, &compressed, &uncompressedSize);
    // Nothing but a full compression record sets the flag; a bare record is one.
    FUZZ_CHECK(!compressed || size >= sizeof(TrailerCompressed));
    FUZZ_CHECK(compressed || uncompressedSize == 0);
    if (size == sizeof(TrailerCompressed) && data[0] == 8 && data[1] == 0 && data[2] == 0x01 && data[3] == 0x80)
        FUZZ_CHECK(ok && compressed);
    return 0;
}
