// Windows Sockets stand-in: asynchronous host-name look-up and its
// cancellation.
#include "platform/win32/winsock.h"

#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "platform/win32/kernel.h"
#include "tests/support/scratch_dir.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace winsock_threads_test {

namespace {

// Starts asynchronous host-name look-ups and checks what reaches the callback and the caller's
// buffer. Each test passes an Answers object as context; Answered appends the task handle and
// result to it, and the test waits there before reading the buffer. Both the Answers and the
// buffer live on the test's stack, so they must outlast the look-up. The platform controls supply
// fixed names, forced faults and a hold that keeps look-ups pending, and TearDown undoes these.
constexpr auto GIVE_UP = std::chrono::minutes(10);

struct Answer {
    HANDLE task;
    DWORD result;
};

struct Answers {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Answer> answers;

    // The count is tested before sleeping, so an answer that came before the call is not missed.
    // Returns false if the count is not reached within the give-up time.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, GIVE_UP, [&] { return answers.size() >= count; });
    }
    // Hands out a copy, so the caller can read it without the lock while further answers arrive.
    std::vector<Answer> Get() {
        std::lock_guard<std::mutex> guard(lock);
        return answers;
    }
};

void Answered(void *context, HANDLE task, DWORD result) {
    Answers *answers = static_cast<Answers *>(context);
    std::lock_guard<std::mutex> guard(answers->lock);
    answers->answers.push_back({task, result});
    // Notifying under the lock keeps a waiter from returning, and destroying the Answers on its
    // stack, while the condition variable is still in use.
    answers->changed.notify_all();
}

class WinsockLookup : public testing::Test {
protected:
    void TearDown() override {
        // A test that stops at a failed assertion may leave the hold on, so it is lifted here
        // first.
        PlatformLookupHold(false);
        PlatformFaultReset();
        PlatformLookupMapClear();
    }
};

// Names mapped by a test, or listed in the hosts file, are answered without
// the system's resolver; a name mapped to nothing does not exist.
TEST_F(WinsockLookup, MappedNamesAndTheHostsFileAnswerFirst) {
    const uint32_t two[2] = {htonl(0x7F000002), htonl(0x7F000003)};
    // Mapped in mixed case and looked up in lower case below, so the match must ignore case.
    PlatformLookupMapName("File1.Example.Test", two, 2);
    PlatformLookupMapName("gone.example.test", nullptr, 0);
    ScratchDir scratch("vx-hosts");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string hostsPath = scratch.Path() + "/hosts";
    const char *hosts = hostsPath.c_str();
    int fd = open(hosts, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const char text[] = "# manual run\n127.0.0.9 file2.example.test other.example.test\n";
    // The terminating zero of the literal is left out of the file.
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), (ssize_t)sizeof(text) - 1);
    close(fd);
    PlatformLookupSetHostsFile(hosts);

    struct Case {
        const char *name;
        DWORD error;
        std::vector<uint32_t> addresses;
    } cases[] = {
        {"file1.example.test", 0, {two[0], two[1]}},
        {"gone.example.test", WSAHOST_NOT_FOUND, {}},
        {"OTHER.example.test", 0, {htonl(0x7F000009)}},
    };
    for (const Case &c : cases) {
        // New for each case, so WaitFor(1) cannot be satisfied by an earlier case's answer.
        Answers answers;
        alignas(8) char buffer[MAXGETHOSTSTRUCT];
        ASSERT_NE(WSAAsyncGetHostByName(Answered, &answers, c.name, buffer, sizeof(buffer)), nullptr);
        ASSERT_TRUE(answers.WaitFor(1));
        // The high word of the result carries the error, 0 on success.
        EXPECT_EQ(answers.Get()[0].result >> 16, c.error) << c.name;
        if (c.error)
            continue;
        // The buffer is read in place as a HOSTENT, which holds pointers; hence its alignment of
        // 8.
        const HOSTENT *entry = reinterpret_cast<const HOSTENT *>(buffer);
        std::vector<uint32_t> got;
        // The address list ends with a null pointer; each entry points at four bytes in network
        // order.
        for (char **p = entry->h_addr_list; *p; ++p) {
            uint32_t address;
            memcpy(&address, *p, 4);
            got.push_back(address);
        }
        EXPECT_EQ(got, c.addresses) << c.name;
    }
    EXPECT_EQ(PlatformLookupMappedCount(), 3u);
}

TEST_F(WinsockLookup, AnswersWithAHostEntry) {
    Answers answers;
    alignas(8) char buffer[MAXGETHOSTSTRUCT];
    HANDLE task = WSAAsyncGetHostByName(Answered, &answers, "127.0.0.1", buffer, sizeof(buffer));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(answers.WaitFor(1));
    Answer answer = answers.Get()[0];
    EXPECT_EQ(answer.task, task);
    EXPECT_EQ(answer.result >> 16, 0u);
    // On success the low word is a size, larger than the bare HOSTENT because the name and the
    // lists need room too.
    EXPECT_GT(answer.result & 0xFFFF, sizeof(HOSTENT));

    const HOSTENT *entry = reinterpret_cast<const HOSTENT *>(buffer);
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    EXPECT_EQ(entry->h_length, 4);
    EXPECT_STREQ(entry->h_name, "127.0.0.1");
    EXPECT_EQ(entry->h_aliases[0], nullptr);
    ASSERT_NE(entry->h_addr_list[0], nullptr);
    EXPECT_EQ(memcmp(entry->h_addr_list[0], "\x7F\0\0\x01", 4), 0);
    EXPECT_EQ(entry->h_addr_list[1], nullptr);
    // Answered tasks cannot be cancelled.
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinsockLookup, FailuresAreAnsweredInTheHighWord) {
    Answers answers;
    // Room for the structure alone, none for the name and lists. The look-up still starts, and the
    // shortage arrives through the callback.
    char small[sizeof(HOSTENT)];
    ASSERT_NE(WSAAsyncGetHostByName(Answered, &answers, "127.0.0.1", small, sizeof(small)),
              nullptr);
    ASSERT_TRUE(answers.WaitFor(1));
    EXPECT_EQ(answers.Get()[0].result >> 16, static_cast<DWORD>(WSAENOBUFS));

    // Here the start itself fails: no task handle is returned, and the error is in WSAGetLastError
    // instead of an answer.
    PlatformFaultSet("WSAAsyncGetHostByName", 1);
    alignas(8) char buffer[MAXGETHOSTSTRUCT];
    EXPECT_EQ(WSAAsyncGetHostByName(Answered, &answers, "127.0.0.1", buffer, sizeof(buffer)),
              nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAENOBUFS);
}

TEST_F(WinsockLookup, CancelledTaskNeitherWritesNorAnswers) {
    Answers answers;
    // Held, the look-up cannot finish before the cancel, so the outcome does not depend on timing.
    PlatformLookupHold(true);
    alignas(8) char buffer[MAXGETHOSTSTRUCT];
    // A known pattern, so that any byte written after the cancel shows up in the check at the end.
    memset(buffer, 0xAB, sizeof(buffer));
    HANDLE task = WSAAsyncGetHostByName(Answered, &answers, "127.0.0.1", buffer, sizeof(buffer));
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(WSACancelAsyncRequest(task), 0);
    EXPECT_EQ(WSACancelAsyncRequest(task), SOCKET_ERROR);

    // Released, the cancelled resolution finishes behind a second task that
    // was started after it and answered.
    alignas(8) char other[MAXGETHOSTSTRUCT];
    HANDLE next = WSAAsyncGetHostByName(Answered, &answers, "127.0.0.1", other, sizeof(other));
    auto deadline = std::chrono::steady_clock::now() + GIVE_UP;
    // The cancelled look-up still counts as held, so 2 means both have reached the hold and are
    // released together.
    while (PlatformLookupHeldCount() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PlatformLookupHold(false);
    ASSERT_TRUE(answers.WaitFor(1));
    while (PlatformLookupHeldCount() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The held count reaching 0 does not prove that a wrong answer has been delivered yet; the
    // pause gives one time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<Answer> got = answers.Get();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].task, next);
    for (char byte : buffer)
        ASSERT_EQ(static_cast<unsigned char>(byte), 0xAB);
}

} // namespace

} // namespace winsock_threads_test
