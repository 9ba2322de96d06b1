// The event queue's entries and chunks, the handler table's order and its
// cursor, and the payload table.
#include "engine/event/eventdispatch.h"
#include "engine/event/eventqueue.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace eventqueue_test {

namespace {

struct Entry {
    u32 id;
    bool source;
    std::vector<u8> payload;
};

std::vector<Entry> ReadAll(CEventQueue *queue) {
    std::vector<Entry> entries;
    CEventQueueReader reader;
    reader.Begin(queue);
    u32 id, bytes;
    bool source;
    const void *data;
    while (reader.Pop(&id, &bytes, &source, &data)) {
        const u8 *at = static_cast<const u8 *>(data);
        entries.push_back({id, source, std::vector<u8>(at, at + bytes)});
    }
    reader.End();
    return entries;
}

std::vector<u8> Pattern(u32 bytes, u8 seed) {
    std::vector<u8> data(bytes);
    for (u32 i = 0; i < bytes; ++i)
        data[i] = (u8)(seed + i * 7);
    return data;
}

TEST(EventQueue, EntrySizesAndSourceBits) {
    CEventQueue queue;
    EXPECT_TRUE(queue.IsEmpty());
    u8 one = 0x5A;
    // A payload of 0 bytes takes a 4-byte entry, 1 byte takes 8.
    ASSERT_TRUE(queue.Push(EVENT_FOCUS_LOST, 0, nullptr));
    EXPECT_EQ(queue.PendingBytes(), 4u);
    ASSERT_TRUE(queue.Push(EVENT_CHAR, 1, &one));
    EXPECT_EQ(queue.PendingBytes(), 12u);
    // Two blocks make one payload; the size field counts both.
    u32 head = 0x11223344;
    u8 tail[3] = {1, 2, 3};
    ASSERT_TRUE(queue.Push(EVENT_NET, sizeof(head), &head, sizeof(tail), tail));
    queue.SetSourceFlag(false);
    ASSERT_TRUE(queue.Push(EVENT_TICK, sizeof(head), &head));
    ASSERT_TRUE(queue.PushMarked(true, EVENT_RENDER, 0, nullptr, 0, nullptr));

    std::vector<Entry> entries = ReadAll(&queue);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].id, (u32)EVENT_FOCUS_LOST);
    EXPECT_TRUE(entries[0].payload.empty());
    EXPECT_EQ(entries[1].payload, std::vector<u8>{0x5A});
    EXPECT_EQ(entries[2].payload, (std::vector<u8>{0x44, 0x33, 0x22, 0x11, 1, 2, 3}));
    EXPECT_TRUE(entries[0].source && entries[1].source && entries[2].source);
    EXPECT_FALSE(entries[3].source);
    EXPECT_TRUE(entries[4].source);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(EventQueue, EntriesNeverSpanTwoChunks) {
    CEventQueue queue;
    // Exactly one full chunk, then entries that do not fit the rest of one,
    // then one larger than a chunk.
    std::vector<std::vector<u8>> payloads = {Pattern(EVENT_QUEUE_CHUNK_BYTES - 4, 1), Pattern(0, 0),
                                             Pattern(8000, 2), Pattern(400, 3), Pattern(20000, 4),
                                             Pattern(5, 5)};
    for (const std::vector<u8> &p : payloads)
        ASSERT_TRUE(queue.Push(EVENT_NET, (u32)p.size(), p.data()));
    std::vector<Entry> entries = ReadAll(&queue);
    ASSERT_EQ(entries.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i)
        EXPECT_EQ(entries[i].payload, payloads[i]) << i;

    // A network entry of several blocks stays whole when it does not fit the
    // chunk it would start in.
    std::vector<u8> filler = Pattern(8000, 6), a = Pattern(300, 7), b = Pattern(500, 8);
    ASSERT_TRUE(queue.Push(EVENT_NET, (u32)filler.size(), filler.data()));
    EventQueueBlock blocks[2] = {{a.data(), (u32)a.size()}, {b.data(), (u32)b.size()}};
    ASSERT_TRUE(queue.PushNet(7, 9, 2, blocks));
    entries = ReadAll(&queue);
    ASSERT_EQ(entries.size(), 2u);
    const std::vector<u8> &net = entries[1].payload;
    ASSERT_EQ(net.size(), sizeof(EventNet) + 800);
    EventNet head;
    memcpy(&head, net.data(), sizeof(head));
    EXPECT_EQ(head.kind, 7u);
    EXPECT_EQ(head.target, 9u);
    EXPECT_EQ(head.bytes, 800u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), net.begin() + sizeof(head)));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), net.begin() + sizeof(head) + 300));
}

TEST(EventQueue, UnreadEntriesGoBackAheadOfNewerPushes) {
    CEventQueue queue;
    for (u32 i = 0; i < 3; ++i)
        queue.Push(EVENT_TICK, sizeof(i), &i);
    CEventQueueReader reader;
    reader.Begin(&queue);
    u32 id, bytes, value;
    bool source;
    const void *data;
    ASSERT_TRUE(reader.Pop(&id, &bytes, &source, &data));
    ASSERT_TRUE(reader.Pop(&id, &bytes, &source, &data));
    memcpy(&value, data, 4);
    EXPECT_EQ(value, 1u);
    reader.Unpop(); // entry 1 is read again later
    u32 newer = 99;
    queue.Push(EVENT_TICK, sizeof(newer), &newer); // while the reader holds the chunks
    reader.End();

    std::vector<Entry> entries = ReadAll(&queue);
    std::vector<u32> values;
    for (const Entry &e : entries) {
        memcpy(&value, e.payload.data(), 4);
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<u32>{1, 2, 99}));
    // A read of an exhausted queue recycles its chunk and finds nothing.
    reader.Begin(&queue);
    EXPECT_FALSE(reader.Pop(&id, &bytes, &source, &data));
    reader.End();
}

TEST(EventQueue, QuitClosesTheQueue) {
    CEventQueue queue;
    EXPECT_TRUE(queue.Push(EVENT_QUIT, 0, nullptr));
    EXPECT_TRUE(queue.IsClosed());
    u32 tick = 5;
    EXPECT_FALSE(queue.Push(EVENT_TICK, sizeof(tick), &tick));
    EventQueueBlock block = {&tick, sizeof(tick)};
    EXPECT_FALSE(queue.PushNet(1, 1, 1, &block));
    std::vector<Entry> entries = ReadAll(&queue);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, (u32)EVENT_QUIT);
}

TEST(EventQueue, PayloadThatWouldWrapTheSizeFieldIsRefused) {
    std::vector<u8> big(EVENT_PAYLOAD_MAX_BYTES);
    CEventQueue queue;
    // The largest payload fits, split over both blocks as well.
    EXPECT_TRUE(queue.Push(EVENT_NET, EVENT_PAYLOAD_MAX_BYTES - 10, big.data(), 10, big.data()));
    std::vector<Entry> entries = ReadAll(&queue);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].payload.size(), EVENT_PAYLOAD_MAX_BYTES);
    EXPECT_DEATH(queue.Push(EVENT_NET, EVENT_PAYLOAD_MAX_BYTES, big.data(), 1, big.data()),
                 "bytes2 <= EVENT_PAYLOAD_MAX_BYTES");
}

// --- Handler table ------------------------------------------------------------------

CEventDispatch *s_dispatch;
std::string s_calls;

void HandlerA(const EventHdr *, const void *) {
    s_calls += 'A';
}
void HandlerB(const EventHdr *, const void *) {
    s_calls += 'B';
}
void HandlerC(const EventHdr *, const void *) {
    s_calls += 'C';
}
void StopHandler(const EventHdr *hdr, const void *) {
    s_calls += 'S';
    *hdr->stop = 1;
}
void RemovesSelf(const EventHdr *, const void *) {
    s_calls += 'R';
    s_dispatch->Remove(EVENT_TICK, RemovesSelf);
}
void RemovesB(const EventHdr *, const void *) {
    s_calls += 'r';
    s_dispatch->Remove(EVENT_TICK, HandlerB);
}
void AddsC(const EventHdr *, const void *) {
    s_calls += '+';
    s_dispatch->Add(EVENT_TICK, HandlerC, -5); // behind the cursor: runs now
    s_dispatch->Add(EVENT_TICK, HandlerA, 100); // ahead of it: runs next time
}

std::string Dispatch(CEventDispatch *dispatch) {
    s_calls.clear();
    dispatch->Dispatch(0, EVENT_TICK, 0, nullptr, nullptr);
    return s_calls;
}

TEST(EventDispatch, PriorityThenRegistrationOrder) {
    CEventDispatch dispatch;
    dispatch.Add(EVENT_TICK, HandlerA, 0);
    dispatch.Add(EVENT_TICK, HandlerB, 0);
    dispatch.Add(EVENT_TICK, HandlerC, 1);
    dispatch.Add(EVENT_TICK, HandlerA, -1);
    EXPECT_EQ(Dispatch(&dispatch), "CABA");
    // Removal takes the first registration only; other ids are untouched.
    dispatch.Remove(EVENT_TICK, HandlerA);
    EXPECT_EQ(Dispatch(&dispatch), "CBA");
    dispatch.Remove(EVENT_RENDER, HandlerB);
    EXPECT_EQ(Dispatch(&dispatch), "CBA");
    // A stop ends the dispatch for every later handler.
    dispatch.Add(EVENT_TICK, StopHandler, 0);
    EXPECT_EQ(Dispatch(&dispatch), "CBS");
}

TEST(EventDispatch, HandlersChangeTheListWhileItIsWalked) {
    CEventDispatch dispatch;
    s_dispatch = &dispatch;
    dispatch.Add(EVENT_TICK, RemovesSelf, 3);
    dispatch.Add(EVENT_TICK, RemovesB, 2);
    dispatch.Add(EVENT_TICK, AddsC, 1);
    dispatch.Add(EVENT_TICK, HandlerB, 0);
    // B is removed before the cursor reaches it; C, added behind the
    // cursor, runs in the same dispatch; A, added ahead of it, does not.
    EXPECT_EQ(Dispatch(&dispatch), "Rr+C");
    EXPECT_EQ(Dispatch(&dispatch), "Ar+CC");
    s_dispatch = nullptr;
}

// --- Payload table ------------------------------------------------------------------

TEST(EventPayload, SizesAndInnerLengths) {
    EXPECT_EQ(EventGetPayloadSize(EVENT_MOUSE_DOWN), 24u);
    EXPECT_EQ(EventGetPayloadSize(12), 28u); // reserved, kept for record files
    EXPECT_EQ(EventGetPayloadSize(EVENT_RENDER_CHECK), 8u);
    EXPECT_EQ(EventGetPayloadSize(EVENT_NET), EVENT_SIZE_VARIABLE);

    u32 words[16] = {};
    struct Case {
        u32 id, bytes;
        u32 lengthWord, length;
        bool valid;
    } cases[] = {
        {EVENT_KEY_DOWN, 12, 0, 0, true},
        {EVENT_KEY_DOWN, 8, 0, 0, false},
        {EVENT_NET, 20, 2, 8, true},
        {EVENT_NET, 20, 2, 9, false},       // inner length past the entry
        {EVENT_NET, 8, 2, 0, false},        // shorter than its head
        {EVENT_START, 16, 3, 0, true},
        {EVENT_START, 16, 3, 0xFFFFFFF0, false}, // would wrap a 32-bit sum
        {EVENT_IME_CANDIDATE_OPEN, 40, 7, 8, true},
        {EVENT_IME_COMPOSITION, 20, 3, 4, true},
        {EVENT_IME_COMPOSITION, 20, 3, 5, false},
        {EVENT_IDS, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        memset(words, 0, sizeof(words));
        words[c.lengthWord] = c.length;
        EXPECT_EQ(EventPayloadIsValid(c.id, c.bytes, words), c.valid) << c.id << " " << c.bytes;
    }
    // A reading: its count must be the sum of the two block lengths.
    EventImeReading reading = {};
    u8 buffer[sizeof(reading) + 10] = {};
    reading.textBytes = 6;
    reading.extraBytes = 4;
    reading.bytes = 10;
    memcpy(buffer, &reading, sizeof(reading));
    EXPECT_TRUE(EventPayloadIsValid(EVENT_IME_READING, sizeof(buffer), buffer));
    reading.extraBytes = 0xFFFFFFFC; // 6 + this wraps to 2
    reading.bytes = 2;
    memcpy(buffer, &reading, sizeof(reading));
    EXPECT_FALSE(EventPayloadIsValid(EVENT_IME_READING, sizeof(reading) + 2, buffer));
}

} // namespace

} // namespace eventqueue_test
