// The bit reader over arbitrary bytes and field widths, checked against a
// plain bit-by-bit model, and the bit writer fed with what was read.
//
// Input: a field count (1 byte), that many field widths (1 byte each, taken
// modulo 33), then the bytes to read. Every field must equal the model's bits
// (zeros past the end); the error flag, IsAtEnd and BytesRead must agree with
// the model after each read; writing the fields back must give the bits that
// were read, packed and padded with zeros.
#include <cstdint>
#include <cstring>

#include "base/services/bitio.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t MAX_WIDTH = 32;

// Bit `bit` of the stream, least significant bit of each byte first.
uint32_t ModelBit(const fuzz::Bytes &data, uint64_t bit) {
    return bit < 8 * (uint64_t)data.size() ? (data[bit / 8] >> (bit % 8)) & 1 : 0;
}

fuzz::Bytes Compose(const fuzz::Bytes &widths, const fuzz::Bytes &data) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, (uint32_t)widths.size(), 1);
    fuzz::PutBytes(&out, widths);
    fuzz::PutBytes(&out, data);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "nibbles", Compose({4, 4, 4, 4}, {0xA5, 0x3C}));
    fuzz::WriteSeed(dir, "every_width", [] {
        fuzz::Bytes widths;
        for (uint8_t w = 0; w <= MAX_WIDTH; ++w)
            widths.push_back(w);
        return Compose(widths, fuzz::SeedNoise(66, 1));
    }());
    fuzz::WriteSeed(dir, "past_end", Compose({16, 0, 32, 1}, {0xFF}));
    fuzz::WriteSeed(dir, "odd_widths", Compose({3, 5, 7, 11, 13, 17, 19, 23, 29, 31}, fuzz::SeedNoise(20, 2)));
    fuzz::WriteSeed(dir, "empty", Compose({}, {}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const fuzz::Bytes widths = reader.Take(reader.Byte());
    const fuzz::Bytes data = reader.Rest();
    const uint64_t dataBits = 8 * (uint64_t)data.size();

    CBitReader bits;
    bits.AttachBytes(data.empty() ? nullptr : data.data(), (u32)data.size());
    CArray<u8> written;
    CBitWriter writer;
    writer.Attach(&written);

    uint64_t pos = 0;
    for (uint8_t w : widths) {
        const uint32_t width = w % (MAX_WIDTH + 1);
        uint32_t expected = 0;
        for (uint32_t i = 0; i < width; ++i)
            expected |= ModelBit(data, pos + i) << i;
        const uint32_t value = bits.Read(width);
        FUZZ_CHECK(value == expected);
        pos += width;
        FUZZ_CHECK(bits.HasError() == (pos > dataBits));
        FUZZ_CHECK(bits.IsAtEnd() == (pos >= dataBits));
        const uint64_t loaded = (pos < dataBits ? pos : dataBits) + 7;
        FUZZ_CHECK(bits.BytesRead() == loaded / 8);
        writer.Write(width, value);
    }
    writer.Flush();

    FUZZ_CHECK(written.Count() == (pos + 7) / 8);
    for (uint32_t i = 0; i < written.Count(); ++i) {
        uint8_t expected = 0;
        for (uint32_t b = 0; b < 8; ++b) {
            const uint64_t bit = 8 * (uint64_t)i + b;
            if (bit < pos)
                expected |= (uint8_t)(ModelBit(data, bit) << b);
        }
        FUZZ_CHECK(written[i] == expected);
    }
    return 0;
}
