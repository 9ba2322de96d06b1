/*
 * Builds chunked images byte by byte, passes them through the riff calls and compares the
 * serialised result with an image built by the same helpers. An image is a five-byte header, four
 * signature bytes and a type, followed by chunks of 32-bit id, 32-bit size and data. Read and
 * Write pair a lock with its unlock; tests lock by hand where they examine a pointer or a lock
 * that is still held. Misuse runs in child processes that must exit with code 1.
 */
#include "base/services/riff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/log.h"

namespace {

using Bytes = std::vector<u8>;

// Shifting puts the low byte first on any host: 0xFFFFFFF9 is stored as F9 FF FF FF.
void Put32(Bytes *out, u32 value) {
    for (int i = 0; i < 4; ++i)
        out->push_back((u8)(value >> (8 * i)));
}

Bytes Header(u8 type) {
    Bytes out = {'f', 'f', 'q', 'z'};
    out.push_back(type);
    return out;
}

// Empty data still writes the eight bytes of id and size, which is how the tests obtain a
// zero-size chunk.
void PutChunk(Bytes *out, u32 id, const std::string &data) {
    Put32(out, id);
    Put32(out, (u32)data.size());
    out->insert(out->end(), data.begin(), data.end());
}

// An image of `type` holding the chunks in order.
Bytes Image(u8 type, const std::vector<std::pair<u32, std::string>> &chunks) {
    Bytes out = Header(type);
    for (const auto &[id, data] : chunks)
        PutChunk(&out, id, data);
    return out;
}

Bytes Serialize(HRiff riff) {
    CArray<u8> buffer;
    RiffSerialize(riff, &buffer);
    return Bytes(buffer.begin(), buffer.end());
}

// The chunk's bytes as text, read under a read lock; "<none>" when
// RiffChunkLock gives nothing.
std::string Read(HRiff riff, u32 id) {
    // No chunk here has this size, so the zero expected below shows that a lock call that finds
    // nothing still writes bytes.
    u32 bytes = 0xDEAD;
    const void *data = RiffChunkLock(riff, id, &bytes);
    // No lock is held on this path, so it returns without unlocking; unlocking an id the riff
    // lacks would fail an assertion.
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<none>";
    }
    // Copied by length and before the unlock, since a later write may replace the memory behind
    // data.
    std::string text((const char *)data, bytes);
    RiffChunkUnlock(riff, id);
    return text;
}

void Write(HRiff riff, u32 id, const std::string &data) {
    CArray<u8> *buffer = RiffChunkLockWrite(riff, id);
    // The write lock hands out an empty buffer even when the chunk already has data, so a write
    // replaces the whole chunk.
    EXPECT_EQ(buffer->Count(), 0u);
    ArrayAddRange(*buffer, (const u8 *)data.data(), (u32)data.size());
    RiffChunkUnlockWrite(riff, id);
}

// The next message a log reader gives, as narrow text after its severity:
// "1 text"; "" when there is none.
std::string NextLog(LogQueue *queue) {
    int severity;
    const char16_t *text = LogQueueNext(queue, &severity);
    if (!text)
        return "";
    std::string line = std::to_string(severity) + " ";
    // The cast keeps only the low byte of each char16_t, so the helper suits ASCII messages.
    for (; *text; ++text)
        line += (char)*text;
    return line;
}

TEST(Riff, GetTypeAcceptsOnlySignedHeadersOfKnownTypes) {
    const struct {
        Bytes data;
        u32 type;
    } cases[] = {
        {Header(8), 8},
        {Header(1), 1},
        {Image(7, {{1, "x"}}), 7},
        {Bytes{'f', 'f', 'q', 'z'}, 0}, // 4 bytes
        {Header(9), 0},
        {Header(0), 0},
        {Bytes{'f', 'f', 'q', 'y', 1}, 0},
        {Bytes{'z', 'q', 'f', 'f', 1}, 0}, // signature in the wrong byte order
    };
    // Each case passes its exact size, so the four-byte one must yield 0 although it has no type
    // byte.
    for (const auto &c : cases)
        EXPECT_EQ(RiffGetType((u32)c.data.size(), c.data.data()), c.type) << (int)c.data.size();
}

TEST(Riff, EmptyImageRoundTrips) {
    const Bytes image = Header(4);
    for (u32 flags :
         {0u, (u32)RIFF_CREATE_NO_COPY, (u32)(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE)}) {
        HRiff riff = RiffOpen(flags, (u32)image.size(), image.data());
        EXPECT_EQ(Serialize(riff), image) << flags;
        // Id 0 is an ordinary chunk id, as the writer test shows, so here it must be reported as
        // absent.
        EXPECT_EQ(Read(riff, 0), "<none>");
        HandleRelease(riff);
    }
}

TEST(Riff, OpenReadsChunksInPlaceOrFromACopy) {
    Bytes image = Image(2, {{4000, "vertices"}, {4001, "ab"}, {0xFFFFFFFF, "last"}});

    HRiff inPlace = RiffOpen(RIFF_CREATE_NO_COPY, (u32)image.size(), image.data());
    u32 bytes = 0;
    const u8 *data = (const u8 *)RiffChunkLock(inPlace, 4001, &bytes);
    ASSERT_EQ(bytes, 2u);
    // 5 for the image header, 8 for the id and size of chunk 4000, 8 for "vertices" and 8 for the
    // id and size of chunk 4001: offset 29.
    EXPECT_EQ(data, image.data() + 5 + 8 + 8 + 8); // no copy: points into the caller's image
    RiffChunkUnlock(inPlace, 4001);

    HRiff copied = RiffOpen(0, (u32)image.size(), image.data());
    const Bytes original = image;
    // Offset 13 is the first data byte of chunk 4000. Only the riff opened without copying sees
    // the change, so with that flag the image must outlive the handle.
    image[5 + 8] = 'V'; // the caller's image changes after the open
    EXPECT_EQ(Read(copied, 4000), "vertices");
    EXPECT_EQ(Read(inPlace, 4000), "Vertices");
    // The largest 32-bit id is a normal id, not a marker for a missing chunk.
    EXPECT_EQ(Read(copied, 0xFFFFFFFF), "last");
    EXPECT_EQ(Read(copied, 4002), "<none>");
    EXPECT_EQ(Serialize(copied), original);
    EXPECT_EQ(Serialize(inPlace), image);
    HandleRelease(copied);
    HandleRelease(inPlace);
}

// Each tail is put behind two whole chunks. Parsing must stop at the tail without failing and keep
// chunks 1 and 2. Comparing with good shows that no tail byte reaches the serialised image.
TEST(Riff, ParseStopsAtATruncatedChunkAndKeepsTheEarlierOnes) {
    const Bytes good = Image(1, {{1, "first"}, {2, "second"}});
    const struct {
        const char *name;
        Bytes tail;
    } cases[] = {
        {"size one past the end",
         [] {
             // PutChunk records a size of 5 for "third", and pop_back then leaves four data bytes.
             Bytes t;
             PutChunk(&t, 3, "third");
             t.pop_back();
             return t;
         }()},
        {"huge size",
         [] {
             Bytes t;
             Put32(&t, 3);
             Put32(&t, 0xFFFFFFFF);
             t.push_back('x');
             return t;
         }()},
        {"size just under 4 GiB wraps",
         [] {
             Bytes t;
             Put32(&t, 3);
             // Adding the eight-byte chunk header to this size in 32 bits wraps to 1, so a bounds
             // check on that sum would accept a chunk that has no data at all.
             Put32(&t, 0xFFFFFFF9);
             return t;
         }()},
        {"partial chunk header", Bytes{3, 0, 0, 0, 9, 0, 0}},
        {"one trailing byte", Bytes{0}},
    };
    for (const auto &c : cases) {
        Bytes image = good;
        image.insert(image.end(), c.tail.begin(), c.tail.end());
        HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, (u32)image.size(), image.data());
        EXPECT_EQ(Read(riff, 1), "first") << c.name;
        EXPECT_EQ(Read(riff, 2), "second") << c.name;
        EXPECT_EQ(Read(riff, 3), "<none>") << c.name;
        EXPECT_EQ(Serialize(riff), good) << c.name;
        HandleRelease(riff);
    }
}

TEST(Riff, ZeroSizeChunkIsDroppedWithOneLogLine) {
    const Bytes image = Image(3, {{1, "a"}, {7, ""}, {2, "b"}});
    // Created before the open, since the discard message is logged while the image is parsed. The
    // second NextLog shows that it is logged once.
    LogQueue *log = LogQueueCreate(0);
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)image.size(), image.data());
    EXPECT_EQ(NextLog(log), "1 Riff: Discarding zero byte chunk 7");
    EXPECT_EQ(NextLog(log), "");
    LogQueueDestroy(log);
    EXPECT_EQ(Read(riff, 7), "<none>");
    EXPECT_EQ(Serialize(riff), Image(3, {{1, "a"}, {2, "b"}}));
    // Written later, the id takes the end of the order.
    Write(riff, 7, "seven");
    EXPECT_EQ(Serialize(riff), Image(3, {{1, "a"}, {2, "b"}, {7, "seven"}}));
    HandleRelease(riff);
}

TEST(Riff, DuplicateIdKeepsTheLaterDataAtTheFirstPlace) {
    // Id 10 occurs three times. The second occurrence replaces the data but keeps the first
    // position, ahead of 11. The last has size zero, is dropped like other empty chunks and must
    // not erase "new".
    const Bytes image = Image(5, {{10, "old data"}, {11, "x"}, {10, "new"}, {12, "y"}, {10, ""}});
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)image.size(), image.data());
    EXPECT_EQ(Read(riff, 10), "new");
    EXPECT_EQ(Serialize(riff), Image(5, {{10, "new"}, {11, "x"}, {12, "y"}}));

    // The rewrite must take off the later chunk's size, not the earlier one's.
    Write(riff, 10, "rewritten");
    EXPECT_EQ(Serialize(riff), Image(5, {{10, "rewritten"}, {11, "x"}, {12, "y"}}));
    HandleRelease(riff);
}

// The order comes from the first write of each id, not from its value, so 2 precedes 0.
TEST(Riff, WriterBuildsAnImageInWriteOrder) {
    HRiff riff = RiffCreate(4);
    Write(riff, 2, "state two");
    Write(riff, 0, "zero");
    Write(riff, 1, ""); // written empty: neither serialised nor readable
    Write(riff, 5, std::string(1000, 'q'));
    EXPECT_EQ(Read(riff, 1), "<none>");
    EXPECT_EQ(Read(riff, 0), "zero");

    const Bytes expected = Image(4, {{2, "state two"}, {0, "zero"}, {5, std::string(1000, 'q')}});
    EXPECT_EQ(Serialize(riff), expected);

    // Serialising appends to what the array already holds.
    CArray<u8> buffer;
    ArrayAddRange(buffer, (const u8 *)"abc", 3);
    RiffSerialize(riff, &buffer);
    Bytes appended(buffer.begin(), buffer.end());
    Bytes want = {'a', 'b', 'c'};
    for (u8 b : expected)
        want.push_back(b);
    EXPECT_EQ(appended, want);
    HandleRelease(riff);
}

TEST(Riff, RewritingKeepsTheImageOrder) {
    const Bytes image = Image(1, {{1, "one"}, {2, "two"}, {3, "three"}});
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)image.size(), image.data());
    // The writes run in the order 2, 4, 1, yet ids already in the image keep their places; only
    // the new id 4 goes to the end.
    Write(riff, 2, "a longer second chunk");
    Write(riff, 4, "four");
    Write(riff, 1, "1");
    EXPECT_EQ(Serialize(riff),
              Image(1, {{1, "1"}, {2, "a longer second chunk"}, {3, "three"}, {4, "four"}}));

    // Rewritten again, smaller, then emptied: the write buffer is reused and
    // an emptied chunk drops out of the image.
    Write(riff, 2, "2");
    EXPECT_EQ(Read(riff, 2), "2");
    Write(riff, 3, "");
    EXPECT_EQ(Read(riff, 3), "<none>");
    EXPECT_EQ(Serialize(riff), Image(1, {{1, "1"}, {2, "2"}, {4, "four"}}));
    HandleRelease(riff);
}

TEST(Riff, ChunkBeingRewrittenIsLeftOutOfTheImage) {
    const Bytes image = Image(1, {{1, "one"}, {2, "two"}});
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)image.size(), image.data());
    // This finished write gives chunk 1 an earlier version. While the next lock is held, neither
    // that version nor the partial bytes may be serialised; after the unlock the chunk is back in
    // its place before 2.
    Write(riff, 1, "first version");
    CArray<u8> *buffer = RiffChunkLockWrite(riff, 1);
    ArrayAddRange(*buffer, (const u8 *)"partial", 7);
    EXPECT_EQ(Serialize(riff), Image(1, {{2, "two"}}));
    RiffChunkUnlockWrite(riff, 1);
    EXPECT_EQ(Serialize(riff), Image(1, {{1, "partial"}, {2, "two"}}));
    HandleRelease(riff);
}

// Append mode takes new ids only: locking an existing one for writing fails an assertion, as the
// misuse table below checks.
TEST(Riff, AppendAddsChunksAfterTheImage) {
    const Bytes image = Image(6, {{1, "one"}});
    HRiff riff =
        RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_APPEND, (u32)image.size(), image.data());
    Write(riff, 9, "nine");
    EXPECT_EQ(Serialize(riff), Image(6, {{1, "one"}, {9, "nine"}}));
    HandleRelease(riff);
}

TEST(Riff, ManyChunksKeepTheirOrderAcrossTableGrowth) {
    std::vector<std::pair<u32, std::string>> chunks;
    // The multiplier is odd, so the products stay distinct modulo 2^32. A repeated id would merge
    // two chunks and break the comparison with image.
    for (u32 i = 0; i < 3000; ++i)
        chunks.push_back({i * 2654435761u, std::to_string(i)});
    const Bytes image = Image(1, chunks);
    HRiff riff = RiffOpen(0, (u32)image.size(), image.data());
    for (const auto &[id, data] : chunks)
        ASSERT_EQ(Read(riff, id), data);
    EXPECT_EQ(Serialize(riff), image);
    HandleRelease(riff);
}

TEST(Riff, ReadLocksNest) {
    const Bytes image = Image(1, {{1, "one"}});
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)image.size(), image.data());
    u32 bytes;
    ASSERT_TRUE(RiffChunkLock(riff, 1, &bytes));
    ASSERT_TRUE(RiffChunkLock(riff, 1, &bytes));
    RiffChunkUnlock(riff, 1);
    // Two locks and one unlock leave one reader, which must still block a writer. The failing call
    // runs in a child process, so the riff here keeps its remaining read lock and stays usable.
    EXPECT_EXIT(RiffChunkLockWrite(riff, 1), testing::ExitedWithCode(1),
                testing::HasSubstr("Assertion failed: !chunk->readLock, file "));
    RiffChunkUnlock(riff, 1);
    Write(riff, 1, "free again");
    EXPECT_EQ(Read(riff, 1), "free again");
    HandleRelease(riff);
}

// Each case builds its own state in the death test's child.
TEST(Riff, MisuseFailsItsAssertion) {
    // Static, so the lambdas without captures can use it and it outlives the riffs opened on it.
    static const Bytes s_image = Image(1, {{1, "one"}});
    // The cases do not release these handles, because the child process exits at the failed
    // assertion.
    auto open = [](u32 flags) { return RiffOpen(flags, (u32)s_image.size(), s_image.data()); };
    // RiffGetType answers 0 for a wrong signature or an unknown type, whereas RiffOpen treats both
    // as fatal.
    static const Bytes s_badSignature = {'f', 'f', 'q', 'q', 1};
    static const Bytes s_badType = Header(9);
    const struct {
        const char *text;
        std::function<void()> misuse;
    } cases[] = {
        {"data", [] { RiffGetType(5, nullptr); }},
        {"dataBytes", [] { RiffOpen(0, 0, s_image.data()); }},
        {"data", [] { RiffOpen(0, 5, nullptr); }},
        {"hdr", [] { RiffOpen(0, 4, s_image.data()); }},
        {"hdr->signature == RIFF_SIGNATURE", [] { RiffOpen(0, 5, s_badSignature.data()); }},
        {"hdr->type < RIFF_TYPES", [] { RiffOpen(0, 5, s_badType.data()); }},
        {"type != RIFF_TYPE_INVALID && type < RIFF_TYPES", [] { RiffCreate(RIFF_TYPE_INVALID); }},
        {"type != RIFF_TYPE_INVALID && type < RIFF_TYPES", [] { RiffCreate(RIFF_TYPES); }},
        {"riff",
         [] {
             u32 bytes;
             RiffChunkLock(nullptr, 1, &bytes);
         }},
        {"bytes", [&] { RiffChunkLock(open(0), 1, nullptr); }},
        {"riff", [] { RiffChunkUnlock(nullptr, 1); }},
        {"chunk", [&] { RiffChunkUnlock(open(0), 2); }},
        {"chunk->readLock", [&] { RiffChunkUnlock(open(0), 1); }},
        {"riff", [] { RiffChunkLockWrite(nullptr, 1); }},
        {"riff->flags & (RIFF_CREATE_WRITE | RIFF_CREATE_APPEND)",
         [&] { RiffChunkLockWrite(open(RIFF_CREATE_NO_COPY), 2); }},
        {"!(riff->flags & RIFF_CREATE_APPEND)",
         [&] { RiffChunkLockWrite(open(RIFF_CREATE_APPEND), 1); }},
        {"!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)",
         [&] {
             HRiff riff = open(RIFF_CREATE_WRITE);
             RiffChunkLockWrite(riff, 1);
             RiffChunkLockWrite(riff, 1);
         }},
        {"!(chunk->flags & CHUNK_FLAG_WRITE_LOCK)",
         [&] {
             HRiff riff = open(RIFF_CREATE_WRITE);
             // A read must be refused as well, since the buffer of a chunk under a write lock may
             // be half filled.
             RiffChunkLockWrite(riff, 1);
             u32 bytes;
             RiffChunkLock(riff, 1, &bytes);
         }},
        {"riff", [] { RiffChunkUnlockWrite(nullptr, 1); }},
        {"chunk", [&] { RiffChunkUnlockWrite(open(RIFF_CREATE_WRITE), 2); }},
        {"chunk->flags & CHUNK_FLAG_WRITE_LOCK",
         [&] { RiffChunkUnlockWrite(open(RIFF_CREATE_WRITE), 1); }},
        {"riff",
         [] {
             CArray<u8> buffer;
             RiffSerialize(nullptr, &buffer);
         }},
        {"buffer", [&] { RiffSerialize(open(0), nullptr); }},
    };
    for (const auto &c : cases) {
        // The text is matched from the prefix up to ", file ", so "data" cannot pass on the
        // message for "dataBytes". HasSubstr takes it literally, where a regular expression would
        // misread the parentheses and |.
        EXPECT_EXIT(c.misuse(), testing::ExitedWithCode(1),
                    testing::HasSubstr(std::string("Assertion failed: ") + c.text + ", file "))
            << c.text;
    }
}

} // namespace
