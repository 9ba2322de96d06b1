// Host-name look-up on the "ExeLookup" thread: answers, cancellation,
// refusal, shut-down, and exactly one completion per look-up.
#include "base/os/win32/exe/exeaddr.h"

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "platform/win32/kernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Only bounds a hang: the waits return as soon as their condition holds, so a passing test never
// spends this time.
constexpr auto GIVE_UP = std::chrono::minutes(10);

u32 Stored(u8 a, u8 b, u8 c, u8 d) {
    u8 bytes[4] = {a, b, c, d};
    u32 value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}

// The answers of look-ups, one slot per param.
struct Answers {
    struct Answer {
        // Counted rather than flagged, so that a second completion of the same look-up shows as 2.
        u32 calls = 0;
        std::vector<ExeSockAddr> addrs;
        char16_t name[EXE_LOOKUP_NAME_CHARS] = {};
        std::thread::id thread;
    };
    // Guards the contents of slots, which Record writes on the look-up thread while the test reads
    // them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Answer> slots;

    // The number of slots is fixed here. Record uses a look-up's param as the index without a
    // check, so each param must be below count.
    explicit Answers(size_t count) : slots(count) {}

    // Waits until slot i has answered; false after GIVE_UP.
    bool Wait(size_t i) {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before sleeping, so an answer that came before the call is not
        // missed.
        return changed.wait_for(guard, GIVE_UP, [&] { return slots[i].calls != 0; });
    }
    bool WaitAll() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, GIVE_UP, [&] {
            for (Answer &slot : slots) {
                if (!slot.calls)
                    return false;
            }
            return true;
        });
    }
    // Returns a copy made under the lock, so the caller can examine it without holding up Record.
    Answer Get(size_t i) {
        std::lock_guard<std::mutex> guard(lock);
        return slots[i];
    }
};

// Record receives only an integer param, so it finds its slots through this pointer. It must be
// set before a look-up starts and stay valid until that look-up has completed.
Answers *s_answers;

void Record(unsigned_ptr param, const char16_t *name, u32 count, const ExeSockAddr *addrs) {
    std::lock_guard<std::mutex> guard(s_answers->lock);
    Answers::Answer &slot = s_answers->slots[param];
    ++slot.calls;
    // With a count of 0 the pointer is null, and the empty range clears the slot's addresses.
    slot.addrs.assign(addrs, addrs + count);
    if (!count) {
        EXPECT_EQ(addrs, nullptr);
    }
    StrCopy(slot.name, name, EXE_LOOKUP_NAME_CHARS);
    slot.thread = std::this_thread::get_id();
    // Notified with the lock still held: a waiter cannot return and delete the object while this
    // call is still using it.
    s_answers->changed.notify_all();
}

// Serves only as a procedure different from Record, to show that a cancel is matched by procedure.
void Unused(unsigned_ptr, const char16_t *, u32, const ExeSockAddr *) {
    ADD_FAILURE() << "no look-up of this procedure was started";
}

// Searches the whole list because a name may resolve to several addresses. The address is compared
// as stored, the port in host order.
bool HasAddress(const Answers::Answer &answer, u32 stored, u16 port) {
    for (const ExeSockAddr &addr : answer.addrs) {
        if (addr.family == EXE_ADDR_FAMILY_INET && addr.address == stored &&
            ExeAddrGetPort(&addr) == port)
            return true;
    }
    return false;
}

class Lookup : public testing::Test {
protected:
    // Taken as a baseline, so the check in TearDown does not depend on the count being zero when
    // the test starts.
    void SetUp() override { m_pendingBefore = ExeCounterGet(EXE_COUNTER_LOOKUPS_PENDING); }
    void TearDown() override {
        // A failed ASSERT leaves the test early with the hold or the fault still set. Both are
        // cleared before the wait below, which held look-ups could otherwise keep from ending.
        PlatformLookupHold(false);
        PlatformFaultReset();
        // Every look-up of the test has completed (the count drops just
        // after the procedure's call).
        auto deadline = std::chrono::steady_clock::now() + GIVE_UP;
        while (ExeCounterGet(EXE_COUNTER_LOOKUPS_PENDING) != m_pendingBefore &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ExeCounterGet(EXE_COUNTER_LOOKUPS_PENDING), m_pendingBefore);
        // Deleted only after the wait, since a completion still under way would write through this
        // pointer.
        delete s_answers;
        s_answers = nullptr;
    }
    // Call it once per test, before the first look-up; a second call would leak the first object,
    // as TearDown deletes only the current one.
    Answers &Make(size_t count) {
        s_answers = new Answers(count);
        return *s_answers;
    }
    u32 m_pendingBefore = 0;
};

TEST_F(Lookup, ResolvesNamesAndDottedAddresses) {
    Answers &answers = Make(3);
    u32 started = ExeCounterGet(EXE_COUNTER_LOOKUPS_STARTED);
    u32 ids[3];
    ExeAddrLookup(&ids[0], Record, u"localhost", 6112, 0);
    ExeAddrLookup(&ids[1], Record, u"127.0.0.1:0x1F90", 6112, 1);
    ExeAddrLookup(&ids[2], Record, u"localhost:0", 25, 2);
    EXPECT_EQ(ExeCounterGet(EXE_COUNTER_LOOKUPS_STARTED), started + 3);
    // Odd ids, each 2 above the one before.
    EXPECT_EQ(ids[0] & 1, 1u);
    EXPECT_EQ(ids[1], ids[0] + 2);
    EXPECT_EQ(ids[2], ids[1] + 2);

    ASSERT_TRUE(answers.WaitAll());
    Answers::Answer byName = answers.Get(0);
    EXPECT_TRUE(HasAddress(byName, Stored(127, 0, 0, 1), 6112));
    EXPECT_EQ(StrCmp(byName.name, u"localhost"), 0);
    // The procedure runs on a thread other than the caller's, which is why Answers needs its lock.
    EXPECT_NE(byName.thread, std::this_thread::get_id());

    Answers::Answer dotted = answers.Get(1);
    ASSERT_EQ(dotted.addrs.size(), 1u);
    // The port in the text, 0x1F90 or 8080, wins over the default of 6112.
    EXPECT_TRUE(HasAddress(dotted, Stored(127, 0, 0, 1), 8080));
    // The caller's name comes back as given, port and all.
    EXPECT_EQ(StrCmp(dotted.name, u"127.0.0.1:0x1F90"), 0);

    // A port of 0 keeps the default.
    EXPECT_TRUE(HasAddress(answers.Get(2), Stored(127, 0, 0, 1), 25));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(answers.Get(i).calls, 1u);
}

TEST_F(Lookup, CancelCompletesAtOnceAndDropsTheLateAnswer) {
    Answers &answers = Make(3);
    // Held before the look-ups start, so that all three are still pending when the cancels arrive.
    PlatformLookupHold(true);
    u32 ids[3];
    ExeAddrLookup(&ids[0], Record, u"localhost", 1, 0);
    ExeAddrLookup(&ids[1], Record, u"localhost", 1, 1);
    ExeAddrLookup(&ids[2], Record, u"127.0.0.1", 1, 2);

    // By id: only that look-up completes, without addresses.
    ExeAddrCancel(Record, ids[1]);
    ASSERT_TRUE(answers.Wait(1));
    EXPECT_TRUE(answers.Get(1).addrs.empty());
    EXPECT_EQ(answers.Get(0).calls, 0u);

    // Another procedure's cancel does not touch these; id 0 cancels all of
    // this procedure's pending look-ups except the one already cancelled.
    ExeAddrCancel(Unused, 0);
    EXPECT_EQ(answers.Get(0).calls, 0u);
    ExeAddrCancel(Record, 0);
    ASSERT_TRUE(answers.WaitAll());

    // The held resolutions finish now; their answers are dropped.
    PlatformLookupHold(false);
    u32 barrierId;
    Answers &barrier = *new Answers(1);
    Answers *saved = s_answers;
    s_answers = &barrier;
    ExeAddrLookup(&barrierId, Record, u"127.0.0.1", 1, 0);
    ASSERT_TRUE(barrier.Wait(0));
    // TearDown deletes what s_answers points to, so the test's own object goes back before the
    // barrier is deleted.
    s_answers = saved;
    delete &barrier;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(answers.Get(i).calls, 1u) << i;
        EXPECT_TRUE(answers.Get(i).addrs.empty()) << i;
    }
}

TEST_F(Lookup, RefusedLookupCompletesWithoutAddresses) {
    Answers &answers = Make(2);
    PlatformFaultSet("WSAAsyncGetHostByName", 1);
    u32 ids[2];
    ExeAddrLookup(&ids[0], Record, u"localhost", 1, 0);
    ExeAddrLookup(&ids[1], Record, u"127.0.0.1", 1, 1);
    ASSERT_TRUE(answers.WaitAll());
    // A refusal is reported through the procedure like any other answer, with no addresses, and
    // the look-up after it still gets its one address.
    EXPECT_TRUE(answers.Get(0).addrs.empty());
    EXPECT_EQ(answers.Get(1).addrs.size(), 1u);
}

TEST_F(Lookup, StopCompletesPendingLookups) {
    Answers &answers = Make(2);
    // Keeps both look-ups unresolved, so it is the stop that has to complete them.
    PlatformLookupHold(true);
    u32 ids[2];
    ExeAddrLookup(&ids[0], Record, u"localhost", 1, 0);
    ExeAddrLookup(&ids[1], Record, u"localhost", 1, 1);
    ExeLookupStop(INFINITE);
    // Both completed, without addresses, before the thread ended.
    EXPECT_EQ(answers.Get(0).calls, 1u);
    EXPECT_EQ(answers.Get(1).calls, 1u);
    EXPECT_TRUE(answers.Get(0).addrs.empty());
    PlatformLookupHold(false);

    // A later look-up starts the thread again.
    Answers &again = *new Answers(1);
    // A fresh object is needed because slot 0 of the old one has already answered, and waiting on
    // it would return at once.
    s_answers = &again;
    u32 id;
    ExeAddrLookup(&id, Record, u"127.0.0.1", 1, 0);
    ASSERT_TRUE(again.Wait(0));
    EXPECT_EQ(again.Get(0).addrs.size(), 1u);
    s_answers = &answers;
    delete &again;
}

TEST_F(Lookup, EveryLookupCompletesOnceUnderRacingCancels) {
    constexpr size_t THREADS = 4;
    constexpr size_t PER_THREAD = 40;
    Answers &answers = Make(THREADS * PER_THREAD);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (size_t i = 0; i < PER_THREAD; ++i) {
                // Gives every look-up its own slot: i = 5 on thread 2 is param 85, an odd one that
                // looks up localhost and, as 5 * 17, cancels everything pending.
                size_t param = t * PER_THREAD + i;
                u32 id;
                ExeAddrLookup(&id, Record, (param & 1) ? u"localhost" : u"127.0.0.1", 1, param);
                // The look-up may already have answered by now; the cancel must then not complete
                // it a second time.
                if (param % 3 == 0)
                    ExeAddrCancel(Record, id);
                // Id 0 also reaches the pending look-ups of the other threads, so one look-up can
                // be cancelled from several sides at once.
                if (param % 17 == 0)
                    ExeAddrCancel(Record, 0);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Waited for before the stop, because ExeLookupStop completes pending look-ups itself and
    // would hide one that had been lost.
    ASSERT_TRUE(answers.WaitAll());
    // Stopping the thread drains its queue: no further call can come.
    ExeLookupStop(INFINITE);
    for (size_t i = 0; i < answers.slots.size(); ++i)
        EXPECT_EQ(answers.Get(i).calls, 1u) << i;
}

// Needs no fixture: the child process ends at the failed precondition, so Record never runs and
// s_answers can stay null.
TEST(LookupDeath, Preconditions) {
    u32 id;
    EXPECT_EXIT(ExeAddrLookup(&id, nullptr, u"localhost", 1, 0), testing::ExitedWithCode(1),
                "lookupProc");
    EXPECT_EXIT(ExeAddrLookup(&id, Record, nullptr, 1, 0), testing::ExitedWithCode(1), "name");
}

} // namespace
