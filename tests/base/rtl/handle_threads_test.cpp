// Handles used from several threads at once: creation, lookup, duplication
// and release on shared and private objects. Each thread looks up only
// handles it holds itself, which is the rule HandleFind relies on.
#include "base/rtl/handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

HANDLE_DECLARE(HTest);

constexpr u32 KEY_TEST = HandleMakeKey("test");
constexpr int THREADS = 8;

std::atomic<int> s_destroyed;
std::atomic<int> s_releaseCalls;
std::atomic<int> s_duplicateCalls;

class CTestObject : public CRefObject {
public:
    explicit CTestObject(int owner) : m_owner(owner) {}
    ~CTestObject() override { s_destroyed.fetch_add(1); }
    int m_owner; // written once, read by every thread that finds the object
};

void OnRelease(HandleRec *rec) {
    s_releaseCalls.fetch_add(1, std::memory_order_relaxed);
}

void OnDuplicate(HandleRec *oldRec, HandleRec *newRec) {
    s_duplicateCalls.fetch_add(1, std::memory_order_relaxed);
}

HTest TestCreate(CRefObject *object) {
    return (HTest)HandleCreate(object, "HTest", KEY_TEST, OnRelease, OnDuplicate);
}

class HandleThreadsTest : public testing::Test {
protected:
    void SetUp() override {
        s_destroyed = 0;
        s_releaseCalls = 0;
        s_duplicateCalls = 0;
        ASSERT_EQ(HandleGetAllocCount(), 0u);
    }
    void TearDown() override {
        EXPECT_EQ(HandleGetAllocCount(), 0u);
        EXPECT_EQ(HandleGetChunkCount(), 0u);
    }

    template <class Work>
    static void RunThreads(Work work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back(work, t);
        for (std::thread &thread : threads)
            thread.join();
    }
};

TEST_F(HandleThreadsTest, SharedAndPrivateObjectsInManyChunks) {
    constexpr int ROUNDS = 40;
    constexpr int BATCH = 96; // eight threads hold enough records for several chunks

    CTestObject *shared = new CTestObject(-1);
    HTest sharedHandle = TestCreate(shared);
    std::atomic<int> failures{0};

    RunThreads([&](int t) {
        HTest held[BATCH];
        CRefObject *expected[BATCH];
        for (int round = 0; round < ROUNDS; ++round) {
            for (int i = 0; i < BATCH; ++i) {
                switch (i % 3) {
                case 0: // own handle on the shared object
                    expected[i] = shared;
                    held[i] = TestCreate(shared);
                    break;
                case 1: // duplicate of the main thread's handle, which stays alive
                    expected[i] = shared;
                    held[i] = (HTest)HandleDuplicate(sharedHandle);
                    break;
                default: // a private object, held twice
                    expected[i] = new CTestObject(t);
                    held[i] = TestCreate(expected[i]);
                    break;
                }
            }
            for (int i = 0; i < BATCH; ++i) {
                CRefObject *found = HandleFind(held[i], KEY_TEST);
                if (found != expected[i])
                    failures.fetch_add(1);
                if (i % 3 == 2) {
                    HTest copy = (HTest)HandleDuplicate(held[i]);
                    HandleRelease(held[i]);
                    if (((CTestObject *)HandleFind(copy, KEY_TEST))->m_owner != t)
                        failures.fetch_add(1);
                    held[i] = copy;
                }
            }
            for (int i = BATCH; i-- > 0;)
                HandleRelease(held[i]);
        }
    });
    const int privateObjects = THREADS * ROUNDS * (BATCH / 3);

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(s_destroyed, privateObjects) << "every private object is destroyed once";
    EXPECT_EQ(shared->m_refCount, 1);
    EXPECT_EQ(HandleGetAllocCount(), 1u);
    HandleRelease(sharedHandle);
    EXPECT_EQ(s_destroyed, privateObjects + 1);

    const int handles = THREADS * ROUNDS * (BATCH + BATCH / 3) + 1;
    EXPECT_EQ(s_releaseCalls, handles);
    EXPECT_EQ(s_duplicateCalls, THREADS * ROUNDS * (2 * BATCH / 3));
}

TEST_F(HandleThreadsTest, TableEmptiesAndRefillsWhileOtherThreadsWork) {
    // Few handles per thread, so the count often falls to 0 and all chunks
    // are freed while other threads are creating.
    constexpr int ROUNDS = 2000;
    std::atomic<int> failures{0};

    RunThreads([&](int t) {
        for (int round = 0; round < ROUNDS; ++round) {
            CTestObject *object = new CTestObject(t);
            HTest first = TestCreate(object);
            HTest second = (HTest)HandleDuplicate(first);
            HandleRelease(first);
            if (HandleFind(second, KEY_TEST) != object || object->m_refCount != 1)
                failures.fetch_add(1);
            HandleRelease(second);
        }
    });

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(s_destroyed, THREADS * ROUNDS);
}

} // namespace
