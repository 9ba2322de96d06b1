// Golden images of the conformance suite: a frame is compared exactly, every
// bit of every ARGB pixel, with a reviewed picture stored beside the tests.
//
// Pictures are PNG files (8-bit RGBA, no interlace) written with stored
// deflate blocks, so any viewer shows them and this reader stays small; it
// reads only what the writer writes. A picture's alpha channel is the frame's
// alpha.
//
// VX_GOLDEN_UPDATE=1 writes the frames (and traces) as the new golden files
// instead of comparing (review them before committing); without it a missing
// golden file fails. VX_GOLDEN_REVIEW=<folder> also
// writes every frame compared there, enlarged eight times and on an opaque
// background, for looking at. A mismatch writes the frame beside the test
// program as golden-actual/<name>.png.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef VX_GOLDEN_DIR
#error "VX_GOLDEN_DIR names the folder of the golden pictures"
#endif

namespace golden {

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> argb; // rows top-down
};

inline uint32_t Crc32(const uint8_t *p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

inline void PutBe32(std::vector<uint8_t> *out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out->push_back(static_cast<uint8_t>(v >> s));
}

inline uint32_t GetBe32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void PutChunk(std::vector<uint8_t> *out, const char type[4], const std::vector<uint8_t> &data) {
    PutBe32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    PutBe32(out, Crc32(out->data() + start, out->size() - start));
}

// The PNG bytes of an image: RGBA rows with filter 0 in stored deflate blocks.
inline std::vector<uint8_t> EncodePng(const Image &image) {
    std::vector<uint8_t> raw;
    raw.reserve((size_t(image.width) * 4 + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t c = image.argb[size_t(y) * image.width + x];
            raw.push_back(uint8_t(c >> 16));
            raw.push_back(uint8_t(c >> 8));
            raw.push_back(uint8_t(c));
            raw.push_back(uint8_t(c >> 24));
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw)
        a = (a + v) % 65521, b = (b + a) % 65521;
    PutBe32(&z, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBe32(&header, image.width);
    PutBe32(&header, image.height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    PutChunk(&out, "IHDR", header);
    PutChunk(&out, "IDAT", z);
    PutChunk(&out, "IEND", {});
    return out;
}

// Reads what EncodePng writes; false (with a reason) for anything else.
inline bool DecodePng(const std::vector<uint8_t> &png, Image *image, std::string *why) {
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || std::memcmp(png.data(), SIGNATURE, 8) != 0)
        return *why = "not a PNG file", false;
    std::vector<uint8_t> z;
    bool header = false;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t len = GetBe32(&png[pos]);
        if (len > png.size() - pos - 12)
            return *why = "truncated chunk", false;
        const uint8_t *type = &png[pos + 4], *data = &png[pos + 8];
        if (Crc32(type, len + 4) != GetBe32(data + len))
            return *why = "chunk checksum", false;
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (len != 13 || data[8] != 8 || data[9] != 6 || data[10] || data[11] || data[12])
                return *why = "not 8-bit RGBA", false;
            image->width = GetBe32(data);
            image->height = GetBe32(data + 4);
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            z.insert(z.end(), data, data + len);
        }
        pos += 12 + len;
    }
    if (!header || z.size() < 2)
        return *why = "no header or data", false;
    std::vector<uint8_t> raw;
    size_t zp = 2;
    for (;;) {
        if (zp + 5 > z.size() || (z[zp] & 6) != 0)
            return *why = "not stored deflate blocks", false;
        const bool last = z[zp] & 1;
        const size_t n = z[zp + 1] | (z[zp + 2] << 8);
        if (zp + 5 + n > z.size())
            return *why = "truncated block", false;
        raw.insert(raw.end(), z.begin() + zp + 5, z.begin() + zp + 5 + n);
        zp += 5 + n;
        if (last)
            break;
    }
    const size_t row = size_t(image->width) * 4 + 1;
    if (raw.size() != row * image->height)
        return *why = "wrong data size", false;
    image->argb.assign(size_t(image->width) * image->height, 0);
    for (uint32_t y = 0; y < image->height; ++y) {
        const uint8_t *r = &raw[y * row];
        if (r[0] != 0)
            return *why = "row filter", false;
        for (uint32_t x = 0; x < image->width; ++x) {
            const uint8_t *p = r + 1 + x * 4;
            image->argb[size_t(y) * image->width + x] =
                (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    }
    return true;
}

inline bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool ReadFile(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes->insert(bytes->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// Enlarged eight times over a grey checkerboard so that alpha shows.
inline Image ReviewCopy(const Image &image) {
    const uint32_t k = 8;
    Image big;
    big.width = image.width * k;
    big.height = image.height * k;
    big.argb.resize(size_t(big.width) * big.height);
    for (uint32_t y = 0; y < big.height; ++y) {
        for (uint32_t x = 0; x < big.width; ++x) {
            const uint32_t c = image.argb[size_t(y / k) * image.width + x / k];
            const uint32_t bg = ((x / 4 + y / 4) & 1) ? 0x60 : 0x90, a = c >> 24;
            uint32_t out = 0xFF000000;
            for (int s = 0; s <= 16; s += 8) {
                const uint32_t v = (c >> s) & 0xFF;
                out |= ((v * a + bg * (255 - a) + 127) / 255) << s;
            }
            big.argb[size_t(y) * big.width + x] = out;
        }
    }
    return big;
}

// Compares the frame with golden picture `name` (a file name without
// extension, unique in the suite).
inline testing::AssertionResult Match(const std::string &name, const Image &frame) {
    const std::string path = std::string(VX_GOLDEN_DIR) + "/" + name + ".png";
    if (const char *review = std::getenv("VX_GOLDEN_REVIEW")) {
        mkdir(review, 0755);
        WriteFile(std::string(review) + "/" + name + ".png", EncodePng(ReviewCopy(frame)));
    }
    const char *update = std::getenv("VX_GOLDEN_UPDATE");
    if (update && std::strcmp(update, "1") == 0) {
        if (!WriteFile(path, EncodePng(frame)))
            return testing::AssertionFailure() << "cannot write " << path;
        return testing::AssertionSuccess();
    }
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes))
        return testing::AssertionFailure() << "no golden picture " << path
                                           << " (VX_GOLDEN_UPDATE=1 writes it; review it before committing)";
    Image want;
    std::string why;
    if (!DecodePng(bytes, &want, &why))
        return testing::AssertionFailure() << path << ": " << why;
    if (want.width != frame.width || want.height != frame.height)
        return testing::AssertionFailure() << name << ": frame is " << frame.width << "x" << frame.height
                                           << ", golden " << want.width << "x" << want.height;
    size_t differ = 0;
    std::string first;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint32_t a = frame.argb[size_t(y) * frame.width + x], b = want.argb[size_t(y) * frame.width + x];
            if (a == b)
                continue;
            if (differ++ < 8) {
                char text[80];
                std::snprintf(text, sizeof text, " (%u,%u) %08X want %08X", x, y, a, b);
                first += text;
            }
        }
    }
    if (differ == 0)
        return testing::AssertionSuccess();
    mkdir("golden-actual", 0755);
    WriteFile("golden-actual/" + name + ".png", EncodePng(frame));
    return testing::AssertionFailure() << name << ": " << differ << " pixels differ:" << first
                                       << "; frame written to golden-actual/" << name << ".png";
}

// Compares a text (a trace of what a scene heard, say) with the reviewed
// file `name`.txt beside the tests. A missing file fails as a missing picture
// does; VX_GOLDEN_UPDATE=1 writes the text there for review instead.
inline testing::AssertionResult MatchText(const std::string &name, const std::string &text) {
    const std::string path = std::string(VX_GOLDEN_DIR) + "/" + name + ".txt";
    const char *update = std::getenv("VX_GOLDEN_UPDATE");
    if (update && std::strcmp(update, "1") == 0) {
        if (!WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())))
            return testing::AssertionFailure() << "cannot write " << path;
        std::printf("wrote %s: review it before committing\n", path.c_str());
        return testing::AssertionSuccess();
    }
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes))
        return testing::AssertionFailure() << "no golden text " << path
                                           << " (VX_GOLDEN_UPDATE=1 writes it; review it before committing):\n"
                                           << text;
    if (std::string(bytes.begin(), bytes.end()) == text)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << name << " differs from " << path << ":\n" << text;
}

} // namespace golden
