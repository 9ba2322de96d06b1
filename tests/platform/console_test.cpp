// Console control events over the host's SIGINT and SIGTERM, each case in a
// process of its own: taking the signals is for the rest of a process.
#include "platform/win32/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace console_test {

namespace {

std::atomic<int> s_calls;

BOOL Handles(DWORD ctrlType) {
    fprintf(stderr, "handles %u\n", ctrlType);
    s_calls.fetch_add(1);
    return TRUE;
}

BOOL PassesOn(DWORD ctrlType) {
    fprintf(stderr, "passes on %u\n", ctrlType);
    s_calls.fetch_add(1);
    return FALSE;
}

// Raises the signal and waits until the handlers' thread has called `calls`
// more handlers (minutes: only a hang takes that long).
void RaiseAndWait(int signal, int calls) {
    const int target = s_calls.load() + calls;
    raise(signal);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (s_calls.load() < target && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The two signals as a program started in the foreground finds them,
// whatever the tests were started with (a script's background job, or
// nohup, has SIGINT ignored, and an ignored signal stays so across exec).
void SignalsAsAtAForegroundStart() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

class ConsoleCtrlDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConsoleCtrlDeathTest, HandlersAreAskedNewestFirstUntilOneTakesTheEvent) {
    EXPECT_EXIT(
        {
            SignalsAsAtAForegroundStart();
            SetConsoleCtrlHandler(Handles, TRUE);
            SetConsoleCtrlHandler(PassesOn, TRUE);
            RaiseAndWait(SIGTERM, 2);
            RaiseAndWait(SIGINT, 2);
            // With none that takes it, the signal ends the process as it
            // would without handlers.
            SetConsoleCtrlHandler(Handles, FALSE);
            RaiseAndWait(SIGINT, 1);
            std::this_thread::sleep_for(std::chrono::minutes(3));
            fprintf(stderr, "still running\n");
            exit(0);
        },
        testing::KilledBySignal(SIGINT),
        "passes on 2\nhandles 2\npasses on 0\nhandles 0\npasses on 0\n$");
}

TEST_F(ConsoleCtrlDeathTest, RegistrationErrorsAndASignalIgnoredFromTheStart) {
    EXPECT_EXIT(
        {
            SignalsAsAtAForegroundStart();
            signal(SIGINT, SIG_IGN);
            bool ok = SetConsoleCtrlHandler(Handles, TRUE) && !SetConsoleCtrlHandler(PassesOn, FALSE) &&
                      !SetConsoleCtrlHandler(nullptr, TRUE);
            struct sigaction interrupt;
            struct sigaction terminate;
            sigaction(SIGINT, nullptr, &interrupt);
            sigaction(SIGTERM, nullptr, &terminate);
            ok = ok && interrupt.sa_handler == SIG_IGN && terminate.sa_handler != SIG_DFL;
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace console_test
