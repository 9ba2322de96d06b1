/*
 * Exercises the growable array templates through GoogleTest, covering growth arithmetic first,
 * then counts and capacities, appending, ordered edits, ownership transfer and assertion failures.
 * The later groups work on arrays whose elements own buffers or sit in linked lists, on records
 * sorted by key, and on zero-filled growth. The tests read m_data, m_alloc, m_count and m_chunk
 * directly, so they pin exact capacities and pointers as well as contents. Each test builds its
 * own arrays. Where raw capacity is reserved first, elements must be constructed before m_count is
 * raised and they are indexed.
 */
#include "base/rtl/array.h"
#include "base/rtl/arrayindex.h"
#include "base/rtl/arrayowned.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Capacities seen while adding `adds` elements one at a time.
template <class T>
std::vector<u32> GrowthSequence(u32 adds, u32 *finalChunk = nullptr) {
    // The array starts empty with the default chunk, so the recorded capacities show the growth
    // rule from its first allocation.
    CArray<T> arr;
    std::vector<u32> caps;
    for (u32 i = 0; i < adds; ++i) {
        // For u8 the cast wraps past 255, which is harmless because only capacities are examined,
        // not values.
        ArrayAdd(arr, (T)i);
        // Records a capacity only when it differs from the last one, so the result holds one entry
        // per growth step.
        if (caps.empty() || caps.back() != arr.m_alloc)
            caps.push_back(arr.m_alloc);
    }
    if (finalChunk)
        *finalChunk = arr.m_chunk;
    return caps;
}

TEST(Array, GrowthOfFourByteElements) {
    u32 chunk = 0;
    std::vector<u32> caps = GrowthSequence<u32>(1300, &chunk);
    std::vector<u32> expected = {1, 2, 4, 8, 16, 32, 64};
    for (u32 c = 128; c <= 1024; c += 64)
        expected.push_back(c);
    // At 1024 the capacity is sixteen chunks of 64, so the chunk doubles to 128 and later steps
    // are 128 apart. The 1300th element no longer fits in 1280, which makes 1408 the last entry.
    expected.push_back(1152);
    expected.push_back(1280);
    expected.push_back(1408);
    EXPECT_EQ(caps, expected);
    EXPECT_EQ(chunk, 128u);
}

TEST(Array, GrowthOfOneByteElements) {
    std::vector<u32> caps = GrowthSequence<u8>(5000);
    std::vector<u32> expected = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    for (u32 c = 512; c <= 4096; c += 256)
        expected.push_back(c);
    // The same switch happens at 4096, sixteen chunks of 256, after which steps are 512. 5000
    // elements therefore end at 5120.
    expected.push_back(4608);
    expected.push_back(5120);
    EXPECT_EQ(caps, expected);
}

TEST(Array, DefaultChunkFollowsElementSize) {
    struct Big {
        u8 bytes[300];
    };
    EXPECT_EQ(CArray<u8>().m_chunk, 256u);
    EXPECT_EQ(CArray<u16>().m_chunk, 128u);
    EXPECT_EQ(CArray<u32>().m_chunk, 64u);
    EXPECT_EQ(CArray<u64>().m_chunk, 32u);
    // The other expected chunks equal 256 divided by the element size. For 300 bytes that division
    // gives 0, and the chunk is 1 instead, so growth by a chunk still adds room.
    EXPECT_EQ(CArray<Big>().m_chunk, 1u);
}

TEST(Array, GrowCapacityRules) {
    struct Case {
        // chunkAfter is separate from chunk because the growth function may change the chunk
        // through its pointer. In the sixteen-chunk row, 1024 / 64 reaches 16, so the chunk
        // becomes 128 and the capacity 1024 + 128 = 1152. In the last row, doubling 0x80000000
        // would wrap to 0 in 32 bits, and the request itself must come back.
        u32 requested, alloc, chunk, capacity, chunkAfter;
    } cases[] = {
        {5, 0, 64, 5, 64},          // empty: exactly the request
        {200, 64, 64, 200, 64},     // at least twice the capacity: the request
        {10, 4, 64, 10, 64},        // below the chunk: max(request, 2 x capacity)
        {5, 4, 64, 8, 64},          //
        {115, 100, 10, 120, 10},    // a chunk or more past the capacity: next multiple
        {120, 100, 10, 120, 10},    //   (already a multiple)
        {100, 70, 64, 134, 64},     // otherwise one chunk more
        {1025, 1024, 64, 1152, 128}, // sixteen chunks reached: the chunk doubles
        {0xFFFFFFFFu, 0x80000000u, 0x10000000u, 0xFFFFFFFFu, 0x10000000u}, // no wrap
    };
    for (const Case &c : cases) {
        // A local copy takes the update, since the table entry is const here and is still needed
        // for the failure message.
        u32 chunk = c.chunk;
        EXPECT_EQ(ArrayGrowCapacity(c.requested, c.alloc, &chunk), c.capacity)
            << c.requested << " " << c.alloc << " " << c.chunk;
        EXPECT_EQ(chunk, c.chunkAfter) << c.requested << " " << c.alloc;
    }
}

TEST(Array, SetCountKeepsCapacityWhenShrinking) {
    CArray<u32> arr;
    ArraySetCount(arr, 100);
    for (u32 i = 0; i < 100; ++i)
        arr[i] = i * 3;
    u32 alloc = arr.m_alloc;
    ArraySetCount(arr, 10);
    EXPECT_EQ(arr.Count(), 10u);
    EXPECT_EQ(arr.m_alloc, alloc);
    // 300 exceeds the capacity left from the first call, so the storage must grow. Only the ten
    // elements still counted before the call are checked for survival.
    ArraySetCount(arr, 300);
    EXPECT_EQ(arr.Count(), 300u);
    for (u32 i = 0; i < 10; ++i)
        EXPECT_EQ(arr[i], i * 3);
}

TEST(Array, SetCountExact) {
    CArrayExact<u16> arr;
    ArraySetCountExact(arr, 7);
    EXPECT_EQ(arr.m_alloc, 7u);
    EXPECT_EQ(arr.Count(), 7u);
    for (u16 i = 0; i < 7; ++i)
        arr[i] = (u16)(i + 1);

    // The second argument is the capacity and the third the count. Without the third, as in the
    // call above, both become the same number.
    ArraySetCountExact(arr, 20, 3); // keeps the first three
    EXPECT_EQ(arr.m_alloc, 20u);
    EXPECT_EQ(arr.Count(), 3u);
    EXPECT_EQ(arr[2], 3);

    // Zero capacity releases the block altogether, leaving a null pointer and not an empty
    // allocation.
    ArraySetCountExact(arr, 0, 0);
    EXPECT_EQ(arr.m_data, nullptr);
    EXPECT_EQ(arr.m_alloc, 0u);
    EXPECT_EQ(arr.Count(), 0u);
}

TEST(Array, SetCapacity) {
    CArray<u16> arr;
    for (u16 i = 0; i < 10; ++i)
        ArrayAdd(arr, (u16)(i * 5));
    // Ten single adds leave a capacity of 16 (1, 2, 4, 8, 16), so 12 is a real reduction that
    // still holds all ten elements.
    ArraySetCapacity2(arr, 12);
    EXPECT_EQ(arr.m_alloc, 12u);
    EXPECT_EQ(arr.Count(), 10u);
    ArraySetCapacity(arr, 4); // keeps the first four
    EXPECT_EQ(arr.m_alloc, 4u);
    ASSERT_EQ(arr.Count(), 4u);
    EXPECT_EQ(arr[3], 15);
    ArraySetCapacity(arr, 0);
    EXPECT_EQ(arr.m_data, nullptr);
    EXPECT_EQ(arr.Count(), 0u);
}

TEST(Array, AppendOperations) {
    CArray<u32> arr;
    EXPECT_EQ(ArrayAdd(arr, 10u), 0u);
    EXPECT_EQ(ArrayAdd(arr, 11u), 1u);
    const u32 more[] = {20, 21, 22};
    // The result is the index of the first element added, here 2, because two elements were
    // already present.
    EXPECT_EQ(ArrayAddRange(arr, more, 3), 2u);
    *ArrayPush(arr) = 30;
    // Returns a pointer to the first of the new slots, which the caller must fill. Further growth
    // may move the storage, so such a pointer should be used at once.
    u32 *block = ArrayAddCount(arr, 2);
    block[0] = 40;
    block[1] = 41;
    EXPECT_EQ(std::vector<u32>(arr.begin(), arr.end()),
              (std::vector<u32>{10, 11, 20, 21, 22, 30, 40, 41}));
    EXPECT_EQ(arr.Top(), 41u);
    EXPECT_EQ(ArrayAt(arr, 2), 20u);

    ArrayTruncate(arr, 2);
    EXPECT_EQ(arr.Count(), 2u);
    // The argument is room beyond the current count: 2 + 1000 gives the minimum of 1002. The count
    // itself does not change.
    ArrayReserve(arr, 1000);
    EXPECT_GE(arr.m_alloc, 1002u);
    EXPECT_EQ(arr.Count(), 2u);
}

// Ordered insertion and removal keep the other elements in order, at both
// ends and in the middle, and an inserted element of the array itself is
// copied before the storage moves.
TEST(Array, OrderedInsertAndRemove) {
    CArray<u32> arr;
    EXPECT_EQ(ArrayInsert(arr, 0, 5u), 0u);
    ArrayInsert(arr, 0, 1u);
    // Index 2 equals the count at this point, so this insertion is an append. The array goes from
    // 5 to 1 5, then 1 5 9, then 1 3 5 9.
    ArrayInsert(arr, 2, 9u);
    ArrayInsert(arr, 1, 3u);
    EXPECT_EQ(std::vector<u32>(arr.begin(), arr.end()), (std::vector<u32>{1, 3, 5, 9}));
    ArrayRemoveOrdered(arr, 1);
    EXPECT_EQ(std::vector<u32>(arr.begin(), arr.end()), (std::vector<u32>{1, 5, 9}));
    ArrayRemoveOrdered(arr, 2);
    ArrayRemoveOrdered(arr, 0);
    EXPECT_EQ(std::vector<u32>(arr.begin(), arr.end()), (std::vector<u32>{5}));
    CArray<u64> grown;
    ArrayAdd(grown, (u64)0x1122334455667788ull);
    for (int i = 0; i < 200; ++i)
        ArrayInsert(grown, 0, grown[Count(grown) - 1]);
    for (u64 v : grown)
        ASSERT_EQ(v, 0x1122334455667788ull);
}

TEST(Array, AddOfOwnElementSurvivesGrowth) {
    CArray<u64> arr;
    ArrayAdd(arr, (u64)0x1122334455667788ull);
    // The argument refers to storage inside the array, and 201 elements force many reallocations.
    // The value must be taken before the old block is given up.
    for (int i = 0; i < 200; ++i)
        ArrayAdd(arr, arr[0]);
    for (u64 v : arr)
        ASSERT_EQ(v, 0x1122334455667788ull);
}

TEST(Array, AssignReplacesContents) {
    CArray<u32> arr;
    for (u32 i = 0; i < 50; ++i)
        ArrayAdd(arr, i);
    const u32 source[] = {7, 8, 9};
    EXPECT_EQ(ArrayAssign(arr, source, 3), 3u);
    EXPECT_EQ(std::vector<u32>(arr.begin(), arr.end()), (std::vector<u32>{7, 8, 9}));

    std::vector<u32> big(500, 5);
    // 500 elements exceed the capacity of 64 reached by the fifty adds, so this covers assignment
    // that must grow, while the one above reuses existing room.
    ArrayAssign(arr, big.data(), 500);
    EXPECT_EQ(arr.Count(), 500u);
    EXPECT_EQ(arr[499], 5u);
}

TEST(Array, AttachAdoptsHeapBlock) {
    CArray<u32> arr;
    ArrayAdd(arr, 1u);
    u32 *block = (u32 *)MEM_ALLOC(10 * sizeof(u32), 0);
    block[0] = 99;
    // The array takes over the block, so the test must not free it afterwards. The last argument
    // is the element count.
    ArrayAttach(arr, block, 1);
    EXPECT_EQ(arr.m_data, block);
    // Capacity comes from the size the heap reports for the block, which may exceed the ten
    // elements requested.
    EXPECT_EQ(arr.m_alloc, MemSize(block) / sizeof(u32));
    EXPECT_EQ(arr[0], 99u);
}

TEST(Array, ClearFreesAndKeepsChunk) {
    CArray<u32> arr(16);
    ArraySetCount(arr, 40);
    ArrayClear(arr);
    EXPECT_EQ(arr.m_data, nullptr);
    EXPECT_EQ(arr.m_alloc, 0u);
    EXPECT_EQ(arr.Count(), 0u);
    EXPECT_EQ(arr.m_chunk, 16u);
}

TEST(Array, MoveTransfersStorage) {
    CArray<u32> a;
    ArrayAdd(a, 5u);
    u32 *data = a.m_data;
    // The pointer itself changes hands, without copying elements. The source must end up null,
    // otherwise two arrays would own one block.
    CArray<u32> b(std::move(a));
    EXPECT_EQ(b.m_data, data);
    EXPECT_EQ(a.m_data, nullptr);
    CArray<u32> c;
    ArrayAdd(c, 6u);
    // Here the destination already holds storage of its own, unlike in the move construction
    // above.
    c = std::move(b);
    EXPECT_EQ(c.m_data, data);
    EXPECT_EQ(c[0], 5u);
}

TEST(ArrayDeath, MisuseAsserts) {
    CArray<u32> arr;
    ArraySetCount(arr, 4);
    // EXPECT_EXIT runs its statement in a child process, so arr keeps its four elements for the
    // checks that follow. The last argument is a regular expression matched against stderr, which
    // is why parentheses and plus signs are escaped further down.
    EXPECT_EXIT(arr[4], testing::ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT(ArrayTruncate(arr, 5), testing::ExitedWithCode(1), "count <= this->m_count");
    // Source elements 1 and 2 overlap destination elements 0 and 1, which a plain forward copy
    // contract does not allow.
    EXPECT_EXIT(ArrayAssign(arr, arr.m_data + 1, 2), testing::ExitedWithCode(1),
                "\\(dest \\+ count <= source\\) \\|\\| \\(source \\+ count <= dest\\)");
    EXPECT_EXIT(ArrayAssign(arr, arr.m_data, 100), testing::ExitedWithCode(1),
                "\\(dest \\+ count <= source\\)");
    EXPECT_EXIT(ArrayAddRange(arr, arr.m_data, 2), testing::ExitedWithCode(1),
                "\\(dest \\+ count <= source\\)");

    EXPECT_EXIT(ArrayRemoveOrdered(arr, 4), testing::ExitedWithCode(1), "index < m_count");
    // Insertion accepts an index equal to the count, so 5 is the first bad index for four
    // elements, whereas removal already rejects 4.
    EXPECT_EXIT(ArrayInsert(arr, 5, 0u), testing::ExitedWithCode(1), "index <= m_count");

    CArray<u32> empty;
    EXPECT_EXIT(empty.Top(), testing::ExitedWithCode(1), "m_count");

    u32 *block = (u32 *)MEM_ALLOC(2 * sizeof(u32), 0);
    // Derived from the reported block size and not from the two elements requested, so it is one
    // too many even if the heap rounded the block up.
    u32 tooMany = MemSize(block) / sizeof(u32) + 1;
    EXPECT_EXIT(ArrayAttach(empty, block, tooMany), testing::ExitedWithCode(1),
                "m_alloc >= m_count");
    // The attach ran only in the child process, so this process still owns the block.
    MEM_FREE(block);

    // A byte size past 32 bits must reach the heap as a failing request, not
    // wrap to a small block.
    CArray<u64> huge;
    // 0x20000001 elements of 8 bytes are 0x100000008 bytes. Cut to 32 bits that would be 8, a
    // block for a single element.
    EXPECT_EXIT(ArraySetCount(huge, 0x20000001), testing::ExitedWithCode(1), "MAX_ALLOC");
}

} // namespace

namespace {

TEST(ArrayInstances, CopyExactResizeDestroyAndClearOwned) {
    CArray<u32> source(16);
    for (u32 i = 0; i < 5; ++i)
        ArrayAdd(source, i * 3);
    CArray<u32> copy;
    ArrayAdd(copy, 99u);
    // The destination's old element is replaced and the source's chunk of 16 is taken over. The
    // source has capacity 8 after five adds, so the expected 5 shows that its spare room is not
    // copied.
    ArrayCopy4(copy, source);
    EXPECT_EQ(copy.m_alloc, 5u) << "capacity exactly the count";
    EXPECT_EQ(copy.m_chunk, 16u);
    EXPECT_EQ(copy[4], 12u);
    CArray<u32> empty, none;
    ArrayCopy4(none, empty);
    EXPECT_EQ(none.m_data, nullptr);
    EXPECT_EQ(*ArrayAt4(copy, 2), 6u);

    // Arrays of arrays: shrinking frees the removed inner arrays; a new
    // capacity copies each inner array into storage of exactly its count.
    CArray<CArray<u32>> outer;
    // Reserves raw room for four headers with a count of 0. The headers are initialised next,
    // through m_data because indexing asserts against the count, and only then is the count
    // raised.
    ArraySetCountExact(outer, 4, 0);
    ArrayInitHeaders(outer.m_data, 4);
    outer.m_count = 4;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j <= i; ++j)
            ArrayAdd(outer[i], i * 10 + j);
    // Capacity 3, count 2: inner arrays 2 and 3 are dropped, while inner array 1 keeps its values
    // 10 and 11.
    ArrayResize16Destroy(outer, 3, 2);
    ASSERT_EQ(outer.m_count, 2u);
    EXPECT_EQ(outer.m_alloc, 3u);
    EXPECT_EQ(outer[1].m_alloc, 2u);
    EXPECT_EQ(outer[1][1], 11u);
    EXPECT_EQ(outer[0].m_chunk, 64u);
    // Empties the inner arrays but leaves their headers in place, so they can still be read until
    // the outer block is released below.
    ArrayClearOwned16(outer.m_data, outer.m_count);
    EXPECT_EQ(outer[0].m_data, nullptr);
    EXPECT_EQ(outer[1].m_count, 0u);
    ArrayResize16Destroy(outer, 0, 0);
    EXPECT_EQ(outer.m_data, nullptr);

    struct Mode {
        u8 bytes[132];
    };
    CArray<Mode> modes;
    ArraySetCount(modes, 6);
    modes[1].bytes[0] = 7;
    ArraySetCapacity132(modes, 2);
    EXPECT_EQ(modes.m_count, 2u);
    EXPECT_EQ(modes.m_alloc, 2u);
    EXPECT_EQ(modes[1].bytes[0], 7);
}

} // namespace

namespace {

// m_link must stay the first member, because the list used with these nodes is set up for a link
// at offset 0.
struct LinkedNode {
    CLink m_link;
    u32 value = 0;
};

TEST(ArrayInstances, SetCountOwned16AndDestroyLinked) {
    // Growing the capacity moves every element with a copy of its buffer;
    // shrinking the count frees the dropped elements' buffers.
    CArray<CArray<u32>> outer;
    ArraySetCountExact(outer, 2, 0);
    ArrayInitHeaders(outer.m_data, 2);
    outer.m_count = 2;
    ArrayAdd(outer[0], 5u);
    ArrayAdd(outer[1], 6u);
    ArrayAdd(outer[1], 7u);
    // Kept only for comparing addresses; it must not be dereferenced once the outer array has been
    // resized.
    const u32 *oldInner = outer[1].m_data;
    ArraySetCountOwned16(outer, 4, 2);
    EXPECT_EQ(outer.m_alloc, 4u);
    ASSERT_EQ(outer[1].m_count, 2u);
    EXPECT_NE(outer[1].m_data, oldInner) << "each buffer is copied";
    EXPECT_EQ(outer[1][1], 7u);
    ArraySetCountOwned16(outer, 4, 1);
    EXPECT_EQ(outer.m_count, 1u);
    EXPECT_EQ(outer[0][0], 5u);
    ArraySetCountOwned16(outer, 0, 0);
    EXPECT_EQ(outer.m_data, nullptr);

    // Destroying linked elements takes each one out of the list it is in,
    // whatever its place, and leaves the list usable and empty.
    CArray<LinkedNode> nodes;
    ArraySetCountExact(nodes, 3, 0);
    for (u32 i = 0; i < 3; ++i) {
        // Placement new constructs each node, including its link, in the reserved storage. The
        // count is raised only once all three exist.
        new (&nodes.m_data[i]) LinkedNode;
        nodes.m_data[i].value = i;
    }
    nodes.m_count = 3;
    // Aligned raw bytes hold the list because ListInitOffset0 sets it up in place. No destructor
    // runs automatically, hence the explicit call at the end.
    alignas(CListBase) u8 storage[sizeof(CListBase)];
    CListBase *list = reinterpret_cast<CListBase *>(storage);
    ListInitOffset0(list);
    EXPECT_EQ(list->LinkOffset(), 0);
    EXPECT_TRUE(list->IsEmpty());
    // Inserting before nullptr appends, so the list order is 2, 0, 1 and differs from the array
    // order. The nodes thus occupy head, middle and tail.
    list->ListInsert(&nodes[2], LIST_LINK_BEFORE, nullptr);
    list->ListInsert(&nodes[0], LIST_LINK_BEFORE, nullptr);
    list->ListInsert(&nodes[1], LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(list->Head(), &nodes[2]);
    ArrayDestroyLinked(nodes);
    EXPECT_EQ(nodes.m_count, 0u);
    EXPECT_EQ(nodes.m_data, nullptr);
    EXPECT_TRUE(list->IsEmpty());
    // An empty list is a ring in which the terminator links back to itself, so no pointer to a
    // destroyed node remains.
    EXPECT_EQ(list->m_terminator.m_prevLink, &list->m_terminator);
    list->~CListBase();
}

// Records sorted by their first word: found and missing keys, and inserts
// that keep the order, equal keys after those already there.
TEST(ArraySorted8, BinarySearchAndInsert) {
    struct Record {
        u32 key, value;
    };
    CArray<Record> records;
    const Record input[] = {{50, 0}, {10, 1}, {30, 2}, {10, 3}, {70, 4}, {0, 5}};
    for (const Record &r : input)
        ArrayInsert8(records, r);
    const u32 keys[] = {0, 10, 10, 30, 50, 70};
    // The values record insertion order: key 10 was added with 1 and then 3, and they must stay in
    // that order.
    const u32 values[] = {5, 1, 3, 2, 0, 4};
    ASSERT_EQ(records.Count(), 6u);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(records[i].key, keys[i]);
        EXPECT_EQ(records[i].value, values[i]);
    }
    struct Row {
        u32 key;
        bool found;
        u32 index;
    } rows[] = {{0, true, 0}, {10, true, 1}, {20, false, 3}, {70, true, 5}, {71, false, 6}};
    for (const Row &row : rows) {
        // 99 matches no expected index, so a search that failed to write its result would be
        // noticed.
        u32 index = 99;
        EXPECT_EQ(ArrayBinarySearch8(records, row.key, &index), row.found) << row.key;
        EXPECT_EQ(index, row.index) << row.key;
    }
    CArray<Record> empty;
    u32 index = 99;
    EXPECT_FALSE(ArrayBinarySearch8(empty, 5, &index));
    EXPECT_EQ(index, 0u);
}

} // namespace

namespace {

// Growing to an index zero-fills every new element, also over storage that
// held elements before a shrink; a shorter index changes nothing.
TEST(Array, EnsureIndexZeroFillsWhatItAdds) {
    // Only the address matters: it is a non-null value that tells written slots from zero-filled
    // ones.
    static int marker;
    CArray<int *> arr(4);
    ArrayEnsureIndex(arr, 0);
    ASSERT_EQ(arr.Count(), 1u);
    EXPECT_EQ(arr[0], nullptr);
    arr[0] = &marker;
    ArrayEnsureIndex(arr, 9);
    ASSERT_EQ(arr.Count(), 10u);
    EXPECT_EQ(arr[0], &marker);
    for (u32 i = 1; i < 10; ++i)
        EXPECT_EQ(arr[i], nullptr) << i;
    for (u32 i = 0; i < 10; ++i)
        arr[i] = &marker;
    // Shrinking keeps the storage, so slots 2 to 5 may still hold the marker pointer when the
    // count grows to 6 again.
    ArraySetCount(arr, 2);
    ArrayEnsureIndex(arr, 5);
    ASSERT_EQ(arr.Count(), 6u);
    for (u32 i = 2; i < 6; ++i)
        EXPECT_EQ(arr[i], nullptr) << "stale element " << i;
    ArrayEnsureIndex(arr, 3);
    EXPECT_EQ(arr.Count(), 6u);
}

} // namespace
