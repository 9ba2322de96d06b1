/*
 * Tests per-thread contexts that hold one record pointer per slot, and the create and destroy
 * functions registered for those slots. Two test modules register themselves during static
 * initialisation, and from then on creating a context with records runs their functions. These
 * write to a shared event log, which the tests read and empty with TakeEvents to verify the order
 * of calls. Threads without a context of their own fall back to one default context, whose
 * clean-up happens at process exit and is therefore observed in child processes. The product
 * identity values are checked at the end.
 */
#include "base/rtl/prop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Slots 20 and 21 are unused by the program; this test program registers its
// own modules there. Slot 23 has no functions and serves for plain stores.
constexpr u32 SLOT_LOW = 20;
constexpr u32 SLOT_HIGH = 21;
constexpr u32 SLOT_FREE = 23;

struct TestRecord {
    u32 slot;
    PropContext *context; // current context while the record was made
    void *lowerRecord;    // what slot SLOT_LOW held at that moment
};

// Event log kept in plain storage: it is also written by the exit-time loop,
// after ordinary static objects are gone. Creates log +slot, destroys -slot.
int s_events[16];
int s_eventCount;
// Makes CreateHigh return null, to cover a module that has no record for a context.
bool s_highReturnsNull;
// Makes DestroyRecord print to stderr. The exit-time calls happen in a child process, whose event
// log the parent cannot read.
bool s_echoDestroy;

// Events beyond the 16 entries are dropped, so a test that produces more has to call TakeEvents in
// between or its comparison will miss the later ones.
void LogEvent(int event) {
    if (s_eventCount < (int)(sizeof(s_events) / sizeof(s_events[0])))
        s_events[s_eventCount++] = event;
}

std::vector<int> TakeEvents() {
    std::vector<int> events(s_events, s_events + s_eventCount);
    s_eventCount = 0;
    return events;
}

// Notes which context was current and what the lower slot held at the time of the call, so a test
// can check the conditions under which create functions run after the fact.
TestRecord *MakeRecord(u32 slot) {
    LogEvent((int)slot);
    return new TestRecord{slot, PropContextGet(), PropContextGetSlot(SLOT_LOW)};
}

void *CreateLow() {
    return MakeRecord(SLOT_LOW);
}

void *CreateHigh() {
    TestRecord *record = MakeRecord(SLOT_HIGH);
    // The event has been logged by now, so a null result still leaves 21 in the log, but no -21
    // follows because there is no record to destroy.
    if (s_highReturnsNull) {
        delete record;
        return nullptr;
    }
    return record;
}

void DestroyRecord(void *record) {
    TestRecord *rec = (TestRecord *)record;
    LogEvent(-(int)rec->slot);
    if (s_echoDestroy)
        fprintf(stderr, "destroy %u\n", rec->slot);
    // A record made by a context is destroyed while that context is current.
    if (rec->context && rec->context != PropContextGet())
        fprintf(stderr, "destroy %u ran on the wrong context\n", rec->slot), abort();
    // Records with a context came from MakeRecord and are on the heap. Those without one are the
    // static records of the exit test and must not be deleted.
    if (rec->context)
        delete rec;
}

// The comma expression makes both registrations as a side effect of initialising the constant,
// before any test runs. The constant itself is never read.
[[maybe_unused]] const u32 s_lowSlot = (PropRegisterCreate(SLOT_LOW, CreateLow), PropRegisterDestroy(SLOT_LOW, DestroyRecord));
[[maybe_unused]] const u32 s_highSlot =
    (PropRegisterCreate(SLOT_HIGH, CreateHigh), PropRegisterDestroy(SLOT_HIGH, DestroyRecord));

class PropTest : public testing::Test {
protected:
    // Clears what an earlier test may have left in the shared variables, and fails at once if a
    // context is still current on this thread.
    void SetUp() override {
        s_eventCount = 0;
        s_highReturnsNull = false;
        ASSERT_EQ(PropContextGet(), nullptr);
    }
    // Runs even when an assertion ends the test early. A context left current would break the next
    // SetUp and make the process fail at exit.
    void TearDown() override { PropContextSet(nullptr); }
};

TEST_F(PropTest, RecordsAreMadeAscendingInsideTheNewContextAndDestroyedDescending) {
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_EQ(PropContextGet(), nullptr) << "the caller's context is restored";
    EXPECT_EQ(TakeEvents(), (std::vector<int>{20, 21}));

    // The slots are read through the context pointer, because the new context is not current here
    // and PropContextGetSlot would look in the default one.
    TestRecord *low = (TestRecord *)context->slots[SLOT_LOW];
    TestRecord *high = (TestRecord *)context->slots[SLOT_HIGH];
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(low->context, context);
    EXPECT_EQ(high->context, context);
    EXPECT_EQ(high->lowerRecord, low) << "a create function sees the records of lower slots";
    EXPECT_EQ(context->slots[SLOT_FREE], nullptr);

    PropContextDestroy(context);
    EXPECT_EQ(TakeEvents(), (std::vector<int>{-21, -20}));
    EXPECT_EQ(PropContextGet(), nullptr);
}

TEST_F(PropTest, EmptySlotIsSkippedOnDestroy) {
    s_highReturnsNull = true;
    PropContext *context = PropContextCreate(0);
    EXPECT_EQ(context->slots[SLOT_HIGH], nullptr);
    PropContextDestroy(context);
    EXPECT_EQ(TakeEvents(), (std::vector<int>{20, 21, -20}));
}

TEST_F(PropTest, FlagsSetInteractivityAndRecordCreation) {
    struct Case {
        u32 flags;
        bool interactive;
    } const cases[] = {{0, false}, {PROP_CONTEXT_INTERACTIVE, true}, {PROP_CONTEXT_NO_RECORDS, false},
                       {PROP_CONTEXT_INTERACTIVE | PROP_CONTEXT_NO_RECORDS, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        PropContext *context = PropContextCreate(c.flags);
        if (c.flags & PROP_CONTEXT_NO_RECORDS) {
            for (u32 slot = 0; slot < PROP_SLOTS; ++slot)
                EXPECT_EQ(context->slots[slot], nullptr) << "slot " << slot;
        } else {
            EXPECT_NE(context->slots[SLOT_LOW], nullptr);
        }
        // The context stores the flag inverted: PROP_CONTEXT_INTERACTIVE gives 0, and leaving it
        // out gives 1.
        EXPECT_EQ(context->nonInteractive, c.interactive ? 0u : 1u);

        PropContextSet(context);
        EXPECT_FALSE(PropIsDefault());
        EXPECT_EQ(GetContextSafe(), context);
        EXPECT_EQ(PropIsInteractive(), c.interactive);
        int marker = 0;
        PropContextSetSlot(SLOT_FREE, &marker);
        EXPECT_EQ(context->slots[SLOT_FREE], &marker) << "slot access goes to the current context";
        EXPECT_EQ(PropContextGetSlot(SLOT_FREE), &marker);
        // The slot points at a local variable, so it is emptied before the context is destroyed.
        PropContextSetSlot(SLOT_FREE, nullptr);
        PropContextSet(nullptr);

        PropContextDestroy(context);
    }
}

TEST_F(PropTest, ThreadWithoutContextSharesTheDefaultContext) {
    EXPECT_TRUE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive());

    int marker = 0;
    PropContext *seen = nullptr;
    bool isDefault = false, interactive = false;
    std::thread([&] {
        isDefault = PropIsDefault();
        interactive = PropIsInteractive();
        seen = GetContextSafe();
        // Written on the other thread and read back on this one after the join, which shows that
        // both use the same default context and not a copy each.
        PropContextSetSlot(SLOT_FREE, &marker);
    }).join();
    EXPECT_TRUE(isDefault);
    EXPECT_TRUE(interactive);
    EXPECT_EQ(seen, GetContextSafe());
    EXPECT_EQ(PropContextGetSlot(SLOT_FREE), &marker);
    // The default context outlives this test, so the address of the local marker must not stay in
    // it.
    PropContextSetSlot(SLOT_FREE, nullptr);

    // A context made current on one thread is not seen by another.
    PropContext *context = PropContextCreate(PROP_CONTEXT_NO_RECORDS);
    PropContextSet(context);
    std::thread([&] { isDefault = PropIsDefault(); }).join();
    EXPECT_TRUE(isDefault);
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST_F(PropTest, DestroyRestoresTheCallersContextUnlessItWasTheDyingOne) {
    PropContext *own = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContext *other = PropContextCreate(PROP_CONTEXT_INTERACTIVE);

    PropContextSet(own);
    // Destroying a context makes it current for its destroy functions, or DestroyRecord would
    // abort. The caller's context has to be put back afterwards, which is impossible when the
    // caller's context is the one destroyed.
    PropContextDestroy(other);
    EXPECT_EQ(PropContextGet(), own);

    PropContextDestroy(own);
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_TRUE(PropIsDefault());
    EXPECT_EQ(TakeEvents(), (std::vector<int>{20, 21, 20, 21, -21, -20, -21, -20}));
}

TEST_F(PropTest, DefaultContextIsEmptiedAtExitHighestSlotFirst) {
    // Both records are static because the loop reads them during exit. Their null context tells
    // DestroyRecord to skip the context check and the delete.
    static TestRecord low{SLOT_LOW, nullptr, nullptr};
    static TestRecord high{SLOT_HIGH, nullptr, nullptr};
    EXPECT_EXIT(
        {
            s_echoDestroy = true;
            PropContextSetSlot(SLOT_LOW, &low);
            PropContextSetSlot(SLOT_HIGH, &high);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "destroy 21\ndestroy 20\n");
}

TEST_F(PropTest, ExitWithAContextCurrentFails) {
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_NO_RECORDS));
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Assertion failed: context == &s_defaultContext, file ");
}

TEST(ProductTest, IdentityOfTheProgram) {
    // Wrapping the pointers in string views compares the characters instead of the addresses.
    EXPECT_EQ(std::u16string_view(ProductGetCode()), u"vx1");
    EXPECT_EQ(std::u16string_view(ProductGetPrefix()), u"Vx");
    EXPECT_EQ(std::u16string_view(ProductGetName()), u"Kestrane");
    EXPECT_EQ(ProductGetId(), 1u);
    EXPECT_EQ(ProductGetBuild(), 37015u);
}

} // namespace
