/*
 * Tests a program-wide table of handles, each of which names a record that holds one reference on
 * a shared object. Test objects count their destructions through a pointer, and two callbacks log
 * what they saw, so a test can check both whether and when an object died. The fixture clears the
 * log and asserts that the table is empty, so each of its tests has to release every handle it
 * makes. Misuse is tried inside EXPECT_EXIT, whose statement runs in a child process and leaves
 * the parent's table unchanged.
 */
#include "base/rtl/handle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

HANDLE_DECLARE(HTest);

constexpr u32 KEY_TEST = HandleMakeKey("test");
// Only tried on a record without a key, which has to accept it.
constexpr u32 KEY_OTHER = HandleMakeKey("othr");

// The object brings no reference of its own: each handle adds one, so 257 handles give m_refCount
// 257 and the last release destroys it. The counter it points to must outlive it.
class CTestObject : public CRefObject {
public:
    explicit CTestObject(int *destroyed) : m_destroyed(destroyed) {}
    ~CTestObject() override { ++*m_destroyed; }

private:
    int *m_destroyed;
};

// Regex for the reporter's line about a failed test of `expr`.
#define FAILED(expr) "Assertion failed: " expr ", file "

HTest TestCreate(CRefObject *object, u32 key = KEY_TEST, HandleReleaseProc releaseProc = nullptr,
                 HandleDuplicateProc duplicateProc = nullptr) {
    return (HTest)HandleCreate(object, "HTest", key, releaseProc, duplicateProc);
}

// What the callbacks saw, in call order.
struct CallbackEvent {
    const char *kind;
    // The record the event is about: the released one, or the source of a duplicate.
    const HandleRec *oldRec;
    // Null for a release, which involves one record only.
    const HandleRec *newRec;
    const CRefObject *object; // the record's object at call time
    u32 accessKey;
    // Shows on which side of the object's destruction the callback ran.
    int destroyedSoFar;
};
std::vector<CallbackEvent> s_callbacks;
int s_destroyed;

// The fields are copied at once, because the last release frees the chunks and the record can't be
// read after that.
void OnRelease(HandleRec *rec) {
    s_callbacks.push_back({"release", rec, nullptr, rec->object, rec->accessKey, s_destroyed});
}

// Logs the new record's contents, to show that it was already filled when the callback ran.
void OnDuplicate(HandleRec *oldRec, HandleRec *newRec) {
    s_callbacks.push_back({"duplicate", oldRec, newRec, newRec->object, newRec->accessKey, s_destroyed});
}

class HandleTest : public testing::Test {
protected:
    void SetUp() override {
        s_callbacks.clear();
        s_destroyed = 0;
        // The table is shared by the whole program; these tests expect to
        // start with it empty and leave it so.
        ASSERT_EQ(HandleGetAllocCount(), 0u);
        ASSERT_EQ(HandleGetChunkCount(), 0u);
    }
};

TEST(HandleKeyTest, CharactersArePackedHighByteFirst) {
    EXPECT_EQ(HANDLE_KEY_FILE, 0x66696C65u);
    // The key has three characters, which end in the low byte and leave the top byte 0.
    EXPECT_EQ(HANDLE_KEY_CMD, 0x00636D64u);
}

TEST_F(HandleTest, FindChecksTheAccessKeyUnlessTheRecordHasNone) {
    CTestObject *object = new CTestObject(&s_destroyed);
    HTest keyed = TestCreate(object);
    // Shares the object with the first handle, so both releases together destroy it once.
    HTest unkeyed = TestCreate(object, HANDLE_KEY_ANY);

    EXPECT_EQ(HandleFind(keyed, KEY_TEST), object);
    // HANDLE_KEY_FREE is the key a released record carries; even that passes here, since the
    // record's own key is what turns the check on.
    for (u32 key : {HANDLE_KEY_ANY, KEY_TEST, KEY_OTHER, HANDLE_KEY_FREE})
        EXPECT_EQ(HandleFind(unkeyed, key), object) << std::hex << key;
    // A null handle finds nothing, while releasing or duplicating one fails.
    EXPECT_EQ(HandleFind(nullptr, KEY_TEST), nullptr);

    HandleRelease(keyed);
    HandleRelease(unkeyed);
    EXPECT_EQ(s_destroyed, 1);
}

TEST_F(HandleTest, FindWithAnotherKeyFailsNamingBothKeys) {
    CTestObject *object = new CTestObject(&s_destroyed);
    HTest handle = TestCreate(object, HANDLE_KEY_FILE);
    // The caller's key is printed first and the record's second, without leading zeros: 0x00636D64
    // shows as 0x636d64. The object's address changes between runs, so only its form is matched.
    EXPECT_EXIT(HandleFind(handle, HANDLE_KEY_CMD), testing::ExitedWithCode(1),
                "Assertion failed: accessKey \\(0x636d64\\) != rec->accessKey \\(0x66696c65\\),  "
                "recObject \\(0x[0-9a-f]{1,8}\\), file ");
    // With an unkeyed lookup too: the record's key still applies.
    EXPECT_EXIT(HandleFind(handle, HANDLE_KEY_ANY), testing::ExitedWithCode(1),
                "Assertion failed: accessKey \\(0x0\\) != rec->accessKey \\(0x66696c65\\)");
    HandleRelease(handle);
}

TEST_F(HandleTest, MisuseFails) {
    // A second handle keeps the table's chunk alive, so the released record
    // stays readable.
    int destroyed = 0;
    CTestObject *keep = new CTestObject(&destroyed);
    HTest keepHandle = TestCreate(keep);
    HTest released = TestCreate(new CTestObject(&destroyed));
    HandleRelease(released);

    EXPECT_EXIT(TestCreate(nullptr), testing::ExitedWithCode(1), FAILED("object"));
    EXPECT_EXIT(HandleRelease(nullptr), testing::ExitedWithCode(1), FAILED("handle"));
    EXPECT_EXIT(HandleDuplicate(nullptr), testing::ExitedWithCode(1), FAILED("handle"));
    // Release cleared the record's object pointer, and that is how the next three calls recognise
    // a stale handle.
    EXPECT_EXIT(HandleRelease(released), testing::ExitedWithCode(1), FAILED("rec->object"));
    EXPECT_EXIT(HandleFind(released, KEY_TEST), testing::ExitedWithCode(1), FAILED("rec->object"));
    EXPECT_EXIT(HandleDuplicate(released), testing::ExitedWithCode(1), FAILED("rec->object"));
    // The handle still holds a reference, so the destructor refuses to run.
    EXPECT_EXIT(delete keep, testing::ExitedWithCode(1), FAILED("!m_refCount"));
    // With the count forced to 0, the release finds no reference to take away and its prevCount
    // check fails. The parent's copy of the object keeps its count of 1.
    EXPECT_EXIT(
        {
            keep->m_refCount = 0;
            HandleRelease(keepHandle);
        },
        testing::ExitedWithCode(1), FAILED("prevCount"));

    HandleRelease(keepHandle);
    EXPECT_EQ(destroyed, 2);
}

TEST_F(HandleTest, ChunksGrowBy256AndAreAllFreedWithTheLastHandle) {
    CTestObject *object = new CTestObject(&s_destroyed);
    std::vector<HTest> handles;
    // 256 handles fill the first chunk exactly; the 257th needs a second one.
    for (u32 i = 0; i < HANDLE_CHUNK_RECORDS; ++i)
        handles.push_back(TestCreate(object));
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    EXPECT_EQ(HandleGetAllocCount(), 256u);

    handles.push_back(TestCreate(object));
    EXPECT_EQ(HandleGetChunkCount(), 2u);
    EXPECT_EQ(HandleGetAllocCount(), 257u);
    // A set drops duplicates, so equal sizes mean that no record was handed out twice.
    EXPECT_EQ(std::set<HTest>(handles.begin(), handles.end()).size(), handles.size());
    EXPECT_EQ(object->m_refCount, 257);

    for (HTest handle : handles) {
        // Checked before every release, the 257th included, so nothing but the last one destroys
        // the object.
        EXPECT_EQ(s_destroyed, 0);
        HandleRelease(handle);
    }
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(HandleGetAllocCount(), 0u);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
}

TEST_F(HandleTest, ReleasedRecordWaitsUntilTheAllocationListIsUsedUp) {
    CTestObject *object = new CTestObject(&s_destroyed);
    HTest keep = TestCreate(object);
    HTest released = TestCreate(object);
    HandleRelease(released);

    // The chunk has 254 untouched records; none of them is the released one.
    std::vector<HTest> handles;
    for (u32 i = 0; i < HANDLE_CHUNK_RECORDS - 2; ++i)
        handles.push_back(TestCreate(object));
    EXPECT_EQ(std::count(handles.begin(), handles.end(), released), 0);
    // Now the released record comes back before another chunk is made.
    handles.push_back(TestCreate(object));
    EXPECT_EQ(handles.back(), released);
    EXPECT_EQ(HandleGetChunkCount(), 1u);
    // keep, the 254 fresh records and the reused one make 256, a full chunk.
    EXPECT_EQ(HandleGetAllocCount(), 256u);

    // keep joins the others so that the loop releases all 256.
    handles.push_back(keep);
    for (HTest handle : handles)
        HandleRelease(handle);
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(HandleGetChunkCount(), 0u);
}

TEST_F(HandleTest, DuplicateSharesTheObjectAndTheLastReleaseDestroysIt) {
    CTestObject *object = new CTestObject(&s_destroyed);
    HTest first = TestCreate(object, KEY_TEST, OnRelease, OnDuplicate);
    HTest second = (HTest)HandleDuplicate(first);

    // The rest tells the two records apart by address, so the test stops if they are the same.
    ASSERT_NE(second, first);
    EXPECT_EQ(object->m_refCount, 2);
    EXPECT_EQ(HandleFind(second, KEY_TEST), object);
    // A handle is the address of its record.
    const HandleRec *rec = (const HandleRec *)second;
    EXPECT_STREQ(rec->typeName, "HTest");
    EXPECT_EQ(rec->releaseProc, OnRelease);
    EXPECT_EQ(rec->duplicateProc, OnDuplicate);
    // One event means that creating the first handle called neither callback.
    ASSERT_EQ(s_callbacks.size(), 1u);
    EXPECT_STREQ(s_callbacks[0].kind, "duplicate");
    EXPECT_EQ(s_callbacks[0].oldRec, (const HandleRec *)first);
    EXPECT_EQ(s_callbacks[0].newRec, rec);
    EXPECT_EQ(s_callbacks[0].object, object) << "the new record is filled before the callback";

    HandleRelease(first);
    EXPECT_EQ(s_destroyed, 0);
    EXPECT_EQ(object->m_refCount, 1);
    EXPECT_EQ(HandleFind(second, KEY_TEST), object);
    HandleRelease(second);
    EXPECT_EQ(s_destroyed, 1);

    // Each release called back with its cleared record, after the object's
    // fate was settled.
    ASSERT_EQ(s_callbacks.size(), 3u);
    // Event 0 is the duplicate; the two releases follow.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_STREQ(s_callbacks[i].kind, "release");
        EXPECT_EQ(s_callbacks[i].object, nullptr);
        EXPECT_EQ(s_callbacks[i].accessKey, HANDLE_KEY_FREE);
    }
    EXPECT_EQ(s_callbacks[1].oldRec, (const HandleRec *)first);
    EXPECT_EQ(s_callbacks[1].destroyedSoFar, 0);
    // Only the address is compared, since this record's chunk is gone by now.
    EXPECT_EQ(s_callbacks[2].oldRec, rec);
    EXPECT_EQ(s_callbacks[2].destroyedSoFar, 1);
}

TEST_F(HandleTest, ReleaseSafeIgnoresNull) {
    // The result is null whether or not there was a handle, so a caller can clear its variable by
    // assigning it.
    EXPECT_EQ(HandleReleaseSafe(nullptr), nullptr);
    HTest handle = TestCreate(new CTestObject(&s_destroyed));
    EXPECT_EQ(HandleReleaseSafe(handle), nullptr);
    EXPECT_EQ(s_destroyed, 1);
    EXPECT_EQ(HandleGetAllocCount(), 0u);
}

} // namespace

#undef FAILED
