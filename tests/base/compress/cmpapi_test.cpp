#include "base/compress/cmpapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/compress/cmphuff.h"
#include "base/compress/cmpio.h"

namespace {

// ---------------------------------------------------------------------------
// Inputs shaped like game data

std::vector<u8> Zeros(size_t n) { return std::vector<u8>(n, 0); }

std::vector<u8> Random(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> bytes(n);
    for (u8 &b : bytes)
        b = (u8)rng();
    return bytes;
}

std::string Words(size_t n, u32 seed) {
    static const char *const vocabulary[] = {
        "the",    "guild",  "hall",   "of",      "Kestrane", "lies",          "beyond", "northern",
        "gate",   "bring",  "twelve", "pelts",   "to",       "quartermaster", "skill",  "bar",
        "energy", "health", "party",  "mission", "reward",   "gold",          "item",   "trade"};
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < n) {
        text += vocabulary[rng() % (sizeof(vocabulary) / sizeof(vocabulary[0]))];
        text += rng() % 9 ? " " : ".\r\n";
    }
    text.resize(n);
    return text;
}

std::vector<u8> Text(size_t n, u32 seed) {
    std::string text = Words(n, seed);
    return std::vector<u8>(text.begin(), text.end());
}

// UTF-16 little-endian string file: words with some accented and CJK text.
std::vector<u8> Utf16Text(size_t n, u32 seed) {
    std::string words = Words(n / 2, seed);
    std::vector<u8> bytes;
    std::mt19937 rng(seed);
    for (char c : words) {
        char16_t unit = (char16_t)(unsigned char)c;
        if (c == 'e' && rng() % 5 == 0)
            unit = u'\u00E9';
        if (c == 'a' && rng() % 7 == 0)
            unit = (char16_t)(0x4E00 + rng() % 64);
        bytes.push_back((u8)unit);
        bytes.push_back((u8)(unit >> 8));
    }
    bytes.resize(n);
    return bytes;
}

// Fixed-size records with ids, coordinates and flags, like a chunk file.
std::vector<u8> Records(size_t n, u32 seed) {
    struct Record {
        u32 id;
        float x, y, z;
        u16 kind;
        u16 flags;
        u32 model;
    };
    std::mt19937 rng(seed);
    std::vector<u8> bytes;
    Record r = {1000, 0, 0, 0, 3, 0, 0x1234};
    while (bytes.size() < n) {
        r.id += 1 + rng() % 3;
        r.x += (float)(rng() % 100) * 0.25f;
        r.y = (float)(rng() % 8);
        r.z -= 0.5f;
        r.kind = (u16)(rng() % 4);
        r.flags = (u16)(rng() % 16 == 0);
        const u8 *p = (const u8 *)&r;
        bytes.insert(bytes.end(), p, p + sizeof(r));
    }
    bytes.resize(n);
    return bytes;
}

// A smooth image with noise in the low bits, like an uncompressed texture.
std::vector<u8> Texture(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        size_t pixel = i / 4, x = pixel % 256, y = pixel / 256;
        bytes[i] = (u8)((i % 4 == 3) ? 255 : (x + y * (i % 4 + 1)) / 2 + rng() % 4);
    }
    return bytes;
}

std::vector<u8> Compress(const std::vector<u8> &source, const std::vector<u8> *old = nullptr) {
    std::vector<u8> output(source.size());
    u32 bytes = 0xDEADBEEF;
    CmpCompress(output.data(), &bytes, source.data(), (u32)source.size(),
                old ? old->data() : nullptr, old ? (u32)old->size() : 0, 0);
    EXPECT_LE(bytes, source.size());
    output.resize(bytes);
    return output;
}

bool Decompress(const std::vector<u8> &compressed, size_t outputBytes, std::vector<u8> *output,
                const std::vector<u8> *old = nullptr) {
    output->assign(outputBytes, 0xAA);
    return CmpDecompress(output->data(), (u32)outputBytes, compressed.data(),
                         (u32)compressed.size(), old ? old->data() : nullptr,
                         old ? (u32)old->size() : 0);
}

// The method of a compressed form: the top 4 bits of its first word.
u32 Method(const std::vector<u8> &compressed) { return compressed[3] >> 4; }

void ExpectRoundTrip(const std::vector<u8> &source, const std::vector<u8> *old, const char *what,
                     std::vector<u8> *compressedOut = nullptr) {
    std::vector<u8> compressed = Compress(source, old);
    if (compressed.size() != source.size()) {
        EXPECT_EQ(compressed.size() % 4, 0u) << what;
        EXPECT_LE(compressed.size() + 4, source.size()) << what;
    }
    std::vector<u8> output;
    EXPECT_TRUE(Decompress(compressed, source.size(), &output, old))
        << what << " " << source.size();
    EXPECT_TRUE(output == source) << what << " " << source.size();
    if (compressedOut)
        *compressedOut = compressed;
}

// ---------------------------------------------------------------------------

TEST(Cmp, PlainRoundTrips) {
    struct Kind {
        const char *name;
        std::vector<u8> (*make)(size_t, u32);
    } kinds[] = {
        {"zeros", [](size_t n, u32) { return Zeros(n); }},
        {"random", Random},
        {"text", Text},
        {"utf16", Utf16Text},
        {"records", Records},
        {"texture", Texture},
    };
    for (const Kind &kind : kinds)
        for (size_t n : {0, 1, 3, 4, 5, 7, 8, 9, 64, 259, 4096, 70001})
            ExpectRoundTrip(kind.make(n, (u32)n), nullptr, kind.name);
}

TEST(Cmp, LargeInputsSpanManyBlocks) {
    // More symbols than one block holds, and matches across block ends.
    std::vector<u8> text = Text(1 << 20, 1);
    std::vector<u8> compressed;
    ExpectRoundTrip(text, nullptr, "text", &compressed);
    EXPECT_LT(compressed.size(), text.size() / 3);

    std::vector<u8> mixed = Records(300000, 2);
    std::vector<u8> noise = Random(100000, 3);
    mixed.insert(mixed.begin() + 150000, noise.begin(), noise.end());
    ExpectRoundTrip(mixed, nullptr, "mixed");
    ExpectRoundTrip(Utf16Text(400000, 4), nullptr, "utf16");
}

TEST(Cmp, CompressionResults) {
    // 3 bytes cannot shrink by 4: stored raw.
    std::vector<u8> three = {1, 2, 3};
    EXPECT_EQ(Compress(three), three);

    // Random data does not shrink: stored raw.
    std::vector<u8> noise = Random(50000, 5);
    EXPECT_EQ(Compress(noise), noise);

    // 1000 zeros: one literal and four matches.
    std::vector<u8> zeros = Compress(Zeros(1000));
    EXPECT_LT(zeros.size(), 64u);
    EXPECT_EQ(Method(zeros), (u32)CMP_METHOD_PLAIN);

    EXPECT_LT(Compress(Zeros(1 << 20)).size(), 8192u);
    EXPECT_LT(Compress(Utf16Text(100000, 6)).size(), 100000u / 3);
}

// Reads the symbols at the start of a compressed form's first block: each
// literal/length symbol, followed for a match by its extra value and its
// distance symbol and extra value.
struct ParsedStart {
    u32 method, minMatch, deltaMinMatch;
    std::vector<u32> fields;
};

ParsedStart ParseStart(const std::vector<u8> &compressed, int symbols) {
    CCmpBitReader reader(compressed.data(), (u32)compressed.size());
    ParsedStart parsed{reader.Method(), reader.Read(4), 0, {}};
    bool delta = parsed.method == CMP_METHOD_DELTA;
    if (delta)
        parsed.deltaMinMatch = reader.Read(4);
    CCmpHuffTable litLen, distance, deltaDistance;
    EXPECT_TRUE(CmpHuffReadTable(&reader, &litLen));
    EXPECT_TRUE(CmpHuffReadTable(&reader, &distance));
    if (delta) {
        EXPECT_TRUE(CmpHuffReadTable(&reader, &deltaDistance));
    }
    reader.Read(4);
    static const u8 lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    auto classExtra = [](u32 k) { return k < 4 ? 0u : k / 2 - 1; };
    for (int i = 0; i < symbols; ++i) {
        u32 symbol = litLen.Decode(&reader);
        parsed.fields.push_back(symbol);
        if (symbol < 256)
            continue;
        bool deltaMatch = symbol >= 285;
        parsed.fields.push_back(reader.Read(lengthExtra[symbol - (deltaMatch ? 285 : 256)]));
        u32 code = (deltaMatch ? deltaDistance : distance).Decode(&reader);
        parsed.fields.push_back(code);
        parsed.fields.push_back(reader.Read(classExtra(deltaMatch ? code >> 1 : code)));
    }
    return parsed;
}

TEST(Cmp, EncoderChoices) {
    // 1000 zeros: a literal, three matches of 258 (length code 28) at
    // distance value 0, then 225 (code 26, 192 + 30).
    ParsedStart zeros = ParseStart(Compress(Zeros(1000)), 5);
    EXPECT_EQ(zeros.method, (u32)CMP_METHOD_PLAIN);
    EXPECT_EQ(zeros.minMatch, 2u);
    EXPECT_EQ(zeros.fields,
              (std::vector<u32>{0, 284, 0, 0, 0, 284, 0, 0, 0, 284, 0, 0, 0, 282, 30, 0, 0}));

    // Identical old data: delta matches of 261 (code 28), each with offset 0
    // written as delta-distance code 1.
    std::vector<u8> old = Random(100000, 21);
    ParsedStart same = ParseStart(Compress(old, &old), 4);
    EXPECT_EQ(same.method, (u32)CMP_METHOD_DELTA);
    EXPECT_EQ(same.minMatch, 2u);
    EXPECT_EQ(same.deltaMinMatch, 5u);
    std::vector<u32> match = {313, 0, 1, 0};
    std::vector<u32> expected;
    for (int i = 0; i < 4; ++i)
        expected.insert(expected.end(), match.begin(), match.end());
    EXPECT_EQ(same.fields, expected);
}

TEST(Cmp, DeltaRoundTrips) {
    std::vector<u8> old = Random(100000, 7);

    // Identical: runs of delta matches with offset 0.
    std::vector<u8> compressed;
    ExpectRoundTrip(old, &old, "identical", &compressed);
    EXPECT_EQ(Method(compressed), (u32)CMP_METHOD_DELTA);
    EXPECT_LT(compressed.size(), 1024u);

    // Slightly changed: edits, an insertion and a deletion.
    std::vector<u8> changed = old;
    std::mt19937 rng(8);
    for (int i = 0; i < 20; ++i)
        changed[rng() % changed.size()] ^= 0x5A;
    std::vector<u8> inserted = Random(300, 9);
    changed.insert(changed.begin() + 40000, inserted.begin(), inserted.end());
    changed.erase(changed.begin() + 70000, changed.begin() + 71000);
    ExpectRoundTrip(changed, &old, "changed", &compressed);
    EXPECT_EQ(Method(compressed), (u32)CMP_METHOD_DELTA);
    EXPECT_LT(compressed.size(), 2000u);

    // Text against an older revision of itself, both ways round.
    std::vector<u8> textOld = Text(200000, 10);
    std::vector<u8> textNew = textOld;
    std::vector<u8> extra = Text(5000, 11);
    textNew.insert(textNew.begin() + 100000, extra.begin(), extra.end());
    textNew.erase(textNew.begin() + 20000, textNew.begin() + 20100);
    ExpectRoundTrip(textNew, &textOld, "text revision", &compressed);
    EXPECT_LT(compressed.size(), Compress(textNew).size() / 4);
    ExpectRoundTrip(textOld, &textNew, "text revision reversed");

    // Scattered edits of repetitive text: every unchanged stretch continues
    // where the last one left off in the old text, however often its words
    // occur elsewhere.
    std::vector<u8> edited = textOld;
    for (size_t at = 3000; at < edited.size(); at += 9973)
        edited[at] ^= 0x20;
    ExpectRoundTrip(edited, &textOld, "edited text", &compressed);
    EXPECT_LT(compressed.size(), 600u);

    // A stretch of old UTF-16 text copied far from where it came: once one
    // delta match lands in it, the rest continues from there, instead of
    // coming as short matches wherever the text's common words point.
    std::vector<u8> wideOld;
    for (u8 c : Text(100000, 16)) {
        wideOld.push_back(c);
        wideOld.push_back(0);
    }
    std::vector<u8> moved = wideOld;
    moved.insert(moved.begin() + 150000, wideOld.begin() + 1000, wideOld.begin() + 5000);
    ExpectRoundTrip(moved, &wideOld, "moved text", &compressed);
    EXPECT_LT(compressed.size(), 500u);

    // New data half or twice the old size is still delta mode.
    std::vector<u8> half(old.begin(), old.begin() + 50000);
    ExpectRoundTrip(half, &old, "half", &compressed);
    EXPECT_EQ(Method(compressed), (u32)CMP_METHOD_DELTA);
    ExpectRoundTrip(old, &half, "double", &compressed);
    EXPECT_EQ(Method(compressed), (u32)CMP_METHOD_DELTA);

    // A slice of a larger old file matches old data past the slice's own
    // size: the slice takes a few delta matches, not literals.
    std::vector<u8> file = Random(20000, 14);
    for (size_t start : {10000u, 6000u, 2500u}) {
        std::vector<u8> slice(file.begin() + start, file.begin() + start + 10000);
        ExpectRoundTrip(slice, &file, "slice", &compressed);
        EXPECT_EQ(Method(compressed), (u32)CMP_METHOD_DELTA) << start;
        EXPECT_LE(compressed.size(), 64u) << start;
    }

    // Small and tiny old data.
    for (size_t n : {1, 5, 6, 7, 8, 12, 40}) {
        std::vector<u8> small = Text(n, (u32)n);
        std::vector<u8> smallNew = Text(n + n / 2, (u32)n);
        ExpectRoundTrip(smallNew, &small, "small");
    }
}

TEST(Cmp, VeryDifferentSizesUsePlainMode) {
    std::vector<u8> old = Text(1000, 12);
    std::vector<u8> source = Text(5000, 13);
    std::vector<u8> compressed = Compress(source, &old);
    EXPECT_EQ(Method(compressed), (u32)CMP_METHOD_PLAIN);
    std::vector<u8> output;
    EXPECT_TRUE(Decompress(compressed, source.size(), &output));
    EXPECT_EQ(output, source);

    // 10 bytes of old data for 30 of source: plain (here stored raw).
    std::vector<u8> tiny = Text(10, 14);
    ExpectRoundTrip(Text(30, 15), &tiny, "tiny");

    // An empty old version offers nothing to match: an empty source with a
    // non-null, empty old buffer compresses (raw) instead of asserting.
    u8 none = 0, out = 0;
    u32 outBytes = 1;
    CmpCompress(&out, &outBytes, &none, 0, &none + 1, 0, 0);
    EXPECT_EQ(outBytes, 0u);
}

TEST(Cmp, OversizedCompressedSizeIsCorruptData) {
    // Sizes come from stored data: a compressed size above the output size
    // fails instead of ending the program.
    std::vector<u8> compressed = Compress(Text(10000, 16));
    std::vector<u8> output;
    EXPECT_FALSE(Decompress(compressed, compressed.size() - 1, &output));
    EXPECT_FALSE(Decompress(compressed, 0, &output));
}

TEST(Cmp, MutatedStreamsNeverCrash) {
    // Each decode writes into an exactly sized buffer, so the address
    // sanitizer reports any access outside the buffers.
    std::vector<u8> text = Text(20000, 17);
    std::vector<u8> records = Records(20000, 18);
    std::vector<u8> revised = records;
    for (size_t i = 0; i < revised.size(); i += 997)
        revised[i] ^= 0xFF;
    struct Sample {
        std::vector<u8> source, compressed;
        const std::vector<u8> *old;
    } samples[] = {
        {text, Compress(text), nullptr},
        {records, Compress(records), nullptr},
        {revised, Compress(revised, &records), &records},
        {Utf16Text(8000, 19), {}, nullptr},
    };
    samples[3].compressed = Compress(samples[3].source);
    for (const Sample &s : samples)
        ASSERT_LT(s.compressed.size(), s.source.size());

    std::mt19937 rng(20);
    std::vector<u8> output;
    int failures = 0;
    for (int i = 0; i < 1500; ++i) {
        const Sample &s = samples[i % 4];
        std::vector<u8> stream = s.compressed;
        switch (rng() % 4) {
        case 0: // flip a few bits
            for (u32 n = 1 + rng() % 4; n; --n)
                stream[rng() % stream.size()] ^= (u8)(1 << (rng() % 8));
            break;
        case 1: // overwrite a run of bytes
            for (size_t at = rng() % stream.size(), n = 1 + rng() % 16; n && at < stream.size();
                 --n, ++at)
                stream[at] = (u8)rng();
            break;
        case 2: // truncate
            stream.resize(rng() % stream.size());
            break;
        default: // flip a bit in the tables at the front
            stream[rng() % std::min<size_t>(stream.size(), 64)] ^= (u8)(1 << (rng() % 8));
            break;
        }
        size_t outputBytes = s.source.size();
        if (rng() % 8 == 0)
            outputBytes = stream.size() + rng() % outputBytes; // other output sizes
        failures += !Decompress(stream, outputBytes, &output, s.old);
    }
    EXPECT_GT(failures, 0);

    // Plain garbage too, for either method, with and without old data.
    for (int i = 0; i < 300; ++i) {
        std::vector<u8> garbage = Random(4 + rng() % 400, rng());
        garbage[3] = (u8)((garbage[3] & 0x0F) | (rng() % 2) << 4);
        Decompress(garbage, garbage.size() + 1 + rng() % 5000, &output, i % 2 ? &records : nullptr);
    }
}

TEST(CmpDeathTest, Preconditions) {
    std::vector<u8> buffer(64);
    EXPECT_EXIT(CmpDecompress(buffer.data(), 32, buffer.data() + 16, 16, nullptr, 0),
                testing::ExitedWithCode(1),
                "\\(\\(unsigned_ptr\\)outputData \\+ outputBytes <= "
                "\\(unsigned_ptr\\)compressedData\\) \\|\\| "
                "\\(\\(unsigned_ptr\\)compressedData \\+ compressedBytes <= "
                "\\(unsigned_ptr\\)outputData\\)");
    EXPECT_EXIT(
        CmpDecompress(buffer.data(), 16, buffer.data() + 32, 8, buffer.data() + 8, 16),
        testing::ExitedWithCode(1),
        "\\(\\(unsigned_ptr\\)outputData \\+ outputBytes <= \\(unsigned_ptr\\)oldSourceData\\)");
    EXPECT_EXIT(CmpDecompress(buffer.data(), 16, buffer.data() + 32, 8, nullptr, 4),
                testing::ExitedWithCode(1), "oldSourceData \\|\\| !oldSourceBytes");

    u32 bytes = 0;
    EXPECT_EXIT(CmpCompress(buffer.data(), &bytes, buffer.data() + 32, 16, nullptr, 0, 1),
                testing::ExitedWithCode(1), "!flags");
    EXPECT_EXIT(
        CmpCompress(buffer.data(), &bytes, buffer.data() + 8, 16, nullptr, 0, 0),
        testing::ExitedWithCode(1),
        "\\(\\(unsigned_ptr\\)outputData \\+ sourceBytes <= \\(unsigned_ptr\\)sourceData\\)");
    EXPECT_EXIT(CmpCompress(buffer.data(), &bytes, buffer.data() + 32, 16, nullptr, 16, 0),
                testing::ExitedWithCode(1), "Assertion failed: oldSourceData,");
}

} // namespace
