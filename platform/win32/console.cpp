// Console control events of the stand-in platform layer, over SIGINT and
// SIGTERM.
#include "platform/win32/console.h"

#include "platform/win32/kernel.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int CONSOLE_MAX_HANDLERS = 16;

struct ConsoleSignal {
    int signal;
    DWORD event;
};
constexpr ConsoleSignal s_consoleSignals[] = {{SIGINT, CTRL_C_EVENT}, {SIGTERM, CTRL_CLOSE_EVENT}};

// Plain data only: the dispatcher may still run while the process's static
// objects are destroyed at exit.
std::mutex s_consoleLock;
PHANDLER_ROUTINE s_consoleHandlers[CONSOLE_MAX_HANDLERS]; // oldest first, under s_consoleLock
int s_consoleHandlerCount;                                // under s_consoleLock
bool s_consoleStarted;                                    // under s_consoleLock
// The signal handler hands each signal's number to the dispatcher through a
// pipe; its write end, set before any signal is taken.
std::atomic<int> s_consoleSignalFd{-1};
// The process whose dispatcher reads the pipe: a child forked without a new
// program has none, and must not reach its parent's handlers through the pipe
// it shares.
std::atomic<pid_t> s_consoleOwner;

void ConsoleSetDefault(int signal) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void ConsoleOnSignal(int signal) {
    if (getpid() != s_consoleOwner.load()) {
        ConsoleSetDefault(signal);
        raise(signal);
        return;
    }
    int saved = errno;
    unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds events enough to act on.
    ssize_t ignored = write(s_consoleSignalFd.load(), &number, 1);
    (void)ignored;
    errno = saved;
}

// Ends the process as the signal would have without handlers.
void ConsoleDefaultAction(int signal) {
    ConsoleSetDefault(signal);
    kill(getpid(), signal);
}

void ConsoleDispatch(int readFd) {
    pthread_setname_np(pthread_self(), "ConsoleCtrl");
    for (;;) {
        unsigned char number;
        ssize_t got = read(readFd, &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        DWORD event = CTRL_C_EVENT;
        for (const ConsoleSignal &known : s_consoleSignals)
            if (known.signal == number)
                event = known.event;
        PHANDLER_ROUTINE handlers[CONSOLE_MAX_HANDLERS];
        int count;
        {
            std::lock_guard<std::mutex> guard(s_consoleLock);
            count = s_consoleHandlerCount;
            memcpy(handlers, s_consoleHandlers, sizeof(handlers));
        }
        bool handled = false;
        for (int i = count - 1; i >= 0 && !handled; --i)
            handled = handlers[i](event) != FALSE;
        if (!handled)
            ConsoleDefaultAction(number);
    }
}

// Under s_consoleLock: takes the signals from the host, once.
bool ConsoleStart() {
    if (s_consoleStarted)
        return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    s_consoleSignalFd.store(fds[1]);
    s_consoleOwner.store(getpid());
    std::thread(ConsoleDispatch, fds[0]).detach();
    for (const ConsoleSignal &known : s_consoleSignals) {
        // A signal the process was started with ignored stays ignored, as a
        // shell asks of the programs it runs in the background.
        struct sigaction before;
        if (sigaction(known.signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_handler = ConsoleOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(known.signal, &action, nullptr);
    }
    s_consoleStarted = true;
    return true;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (!handler) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(s_consoleLock);
    if (add) {
        if (s_consoleHandlerCount == CONSOLE_MAX_HANDLERS) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        if (!ConsoleStart()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        s_consoleHandlers[s_consoleHandlerCount++] = handler;
        return TRUE;
    }
    for (int i = s_consoleHandlerCount - 1; i >= 0; --i) {
        if (s_consoleHandlers[i] != handler)
            continue;
        memmove(s_consoleHandlers + i, s_consoleHandlers + i + 1, (size_t)(s_consoleHandlerCount - i - 1) * sizeof(s_consoleHandlers[0]));
        s_consoleHandlers[--s_consoleHandlerCount] = nullptr;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
