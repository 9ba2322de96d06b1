// The "Diag" thread and its six tests: adapter settings, connections, the
// external address, the servers' reachability, the routes and the machine
// report.
#include "net/diaglib/diagint.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeaddr.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/user32.h"

#include <cstring>

// Runs a series of diagnostics on one worker thread, gathers the results in a single log and posts
// progress to a window. DiagRunStart fills the DiagRun and starts DiagProc, which goes through
// TESTS in order and writes the log file at the end. The network tests share one TestState, which
// the look-up and socket callbacks fill before they set the test event. After a time-out or a
// cancel the tests still wait for that event, because a callback may be writing into the state.
// DiagRunStop joins the thread before it closes the events.
const char *const DIAG_TEST_LABELS[DIAG_TESTS] = {
    "Gathering adapter settings",   "Detecting network connections", "Discovering external address",
    "Checking server connectivity", "Tracing network paths",         "Running DirectX diagnostic",
};

namespace {

// Limit of one wait, not of a test: the connect test can spend it on the look-up and again on the
// connections, for one host after another.
constexpr u32 WAIT_MS = 10000;
constexpr u32 WAIT_STEP_MS = 1000;
constexpr u32 HTTP_PORT = 80;
constexpr u32 GAME_PORT = 6112;
// Sizes the address list and also the thread handles in RunRoute; the clamp in OnLookup protects
// both.
constexpr u32 MAX_ADDRESSES = 16;

enum : u32 {
    TEST_COMMAND,
    TEST_HTTP,
    TEST_CONNECT,
    TEST_ROUTE,
    TEST_REPORT,
};

// The commands of the first two tests on this platform.
const char *const COMMANDS[2] = {"ip addr", "ss -tan"};

struct TestRow {
    u32 kind;
    const char *command;
};
// Row n belongs to label n in DIAG_TEST_LABELS, so both tables must keep the same order. The
// command is read for TEST_COMMAND rows alone.
const TestRow TESTS[DIAG_TESTS] = {{TEST_COMMAND, COMMANDS[0]}, {TEST_COMMAND, COMMANDS[1]}, {TEST_HTTP, nullptr},
                                   {TEST_CONNECT, nullptr},      {TEST_ROUTE, nullptr},        {TEST_REPORT, nullptr}};

// One test's state, shared with the look-up and socket threads.
struct TestState {
    DiagRun *run;
    DiagLog *log;
    // Held by OnLookup while it fills the addresses. The test thread reads them without it, but
    // only after the test event.
    CCritSect lock;
    ExeSockAddr addresses[MAX_ADDRESSES];
    u32 addressCount;
    // The page of the HTTP test.
    CArray<char> reply;
    bool replyEnded;
    // Connections of the connect test still running.
    volatile LONG pending;
};

bool Cancelled(const DiagRun *run) {
    return run->cancelled.load() != 0;
}

// Waits for the test event or the cancel event up to WAIT_MS; true for
// the test event.
bool WaitTestOrCancel(DiagRun *run) {
    // The lowest signalled index is reported, so a test that has finished counts as finished even
    // if a cancel came at the same moment. A time-out and a cancel both give false.
    const HANDLE events[2] = {run->testEvent, run->cancelEvent};
    return WaitForMultipleObjects(2, events, FALSE, WAIT_MS) == WAIT_OBJECT_0;
}

// Has no overall limit and ignores a cancel. The test event resets itself after one wait, so
// returning early would leave a late signal that ends the next wait too soon.
void WaitTestInSteps(DiagRun *run) {
    while (WaitForSingleObject(run->testEvent, WAIT_STEP_MS) != WAIT_OBJECT_0) {
    }
}

// --- Look-up -------------------------------------------------------------------

void OnLookup(unsigned_ptr param, const char16_t *, u32 count, const ExeSockAddr *addrs) {
    TestState *state = (TestState *)param;
    state->lock.Enter();
    // Surplus addresses are dropped: of 20 found, 16 are kept.
    state->addressCount = count < MAX_ADDRESSES ? count : MAX_ADDRESSES;
    if (state->addressCount)
        memcpy(state->addresses, addrs, state->addressCount * sizeof(ExeSockAddr));
    state->lock.Leave();
    // Signalled after the lock is left, because the waiting thread then goes on to read or reuse
    // the state.
    SetEvent(state->run->testEvent);
}

// The host's addresses in state->addresses; false (with the log's line)
// when there are none.
bool LookUp(TestState *state, const char16_t *host, u32 port) {
    state->addressCount = 0;
    u32 id = 0;
    ExeAddrLookup(&id, OnLookup, host, port, (unsigned_ptr)state);
    if (!WaitTestOrCancel(state->run)) {
        // OnLookup must still signal before the state may be used again. If it delivers addresses
        // in the meantime, the look-up counts as successful.
        ExeAddrCancel(OnLookup, id);
        WaitTestInSteps(state->run);
    }
    if (!state->addressCount) {
        DiagLogPrintf(state->log, "%S - address lookup failed\n", host);
        return false;
    }
    return true;
}

// --- HTTP page -------------------------------------------------------------------

// The HTTP test's socket: the test's state in the socket's word once
// connected.
u32 OnHttpSocket(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord) {
    if (code == SOCKET_NOTIFY_CONNECT_FAILED) {
        // The socket's word is not set yet at this point, so the state comes from the connect
        // record.
        TestState *state = (TestState *)((ExeSocketConnectRecord *)record)->param;
        DiagLogPrintf(state->log, "Connect failed\n");
        state->replyEnded = true;
        SetEvent(state->run->testEvent);
        return 0;
    }
    if (code == SOCKET_NOTIFY_CONNECTED) {
        *userWord = ((ExeSocketConnectRecord *)record)->param;
        return 1;
    }
    TestState *state = (TestState *)*userWord;
    if (code == SOCKET_NOTIFY_DATA) {
        ExeSocketDataRecord *data = (ExeSocketDataRecord *)record;
        data->consumed = data->bytes;
        // The page is read up to the cap; past it the connection ends.
        const u32 room = DIAG_HTTP_REPLY_MAX - state->reply.Count();
        // With room for 100 characters and 300 bytes arriving, 100 are stored, all 300 are marked
        // consumed and the handler returns 0. Taking no more than the room also keeps the
        // subtraction above from wrapping next time.
        const u32 take = data->bytes < room ? data->bytes : room;
        ArrayAddRange(state->reply, (const char *)data->data, take);
        return state->reply.Count() < DIAG_HTTP_REPLY_MAX;
    }
    if (code == SOCKET_NOTIFY_DISCONNECTED) {
        // The page counts as complete when the connection ends. The event is set after logging and
        // closing, because RunHttp may then return and the state be deleted.
        DiagLogHttpBody(state->log, state->reply.begin(), state->reply.Count());
        state->replyEnded = true;
        SocketClose(socket);
        SetEvent(state->run->testEvent);
    }
    return 1;
}

void RunHttp(TestState *state, const char16_t *host) {
    if (!LookUp(state, host, HTTP_PORT))
        return;
    // The fixed text of the request takes 36 characters and the terminator one, so the 64 spare
    // ones leave room beside the host.
    char request[DIAG_HOST_CHARS + 64];
    const int bytes = StrPrintf(request, sizeof(request), "GET /index.html HTTP/1.1\r\nHost: %S\r\n\r\n", host);
    // Reset before SocketConnect, as the callback may start filling the reply before that call
    // returns.
    ArrayClear(state->reply);
    state->replyEnded = false;
    u32 id = 0;
    SocketConnect(&id, &state->addresses[0], OnHttpSocket, 0, (unsigned_ptr)state, request, (u32)bytes, 0, 0, 0, 0);
    if (!WaitTestOrCancel(state->run)) {
        SocketCancel(OnHttpSocket, id);
        WaitTestInSteps(state->run);
    }
}

// --- Connect ---------------------------------------------------------------------

struct ConnectParam {
    // One ConnectParam exists per attempt: RunConnect allocates it and OnConnect deletes it at the
    // attempt's last notification.
    TestState *state;
    char16_t address[40];
};

// Called once per attempt and once by RunConnect itself. With two addresses and two ports the
// count gets five shares, and whoever gives back the last one sets the event.
void ConnectEnded(TestState *state) {
    if (InterlockedDecrement(&state->pending) == 0) {
        DiagLogPrintf(state->log, "\n");
        SetEvent(state->run->testEvent);
    }
}

u32 OnConnect(ExeSocket *socket, u32 code, void *record, unsigned_ptr *userWord) {
    if (code == SOCKET_NOTIFY_CONNECT_FAILED || code == SOCKET_NOTIFY_CONNECTED) {
        ConnectParam *param = (ConnectParam *)((ExeSocketConnectRecord *)record)->param;
        const bool opened = code == SOCKET_NOTIFY_CONNECTED;
        DiagLogPrintf(param->state->log, "%20S - connect %s\n", param->address, opened ? "succeeded" : "failed");
        // A failed attempt ends here, an opened one only at its disconnect notification, so the
        // count drops once either way.
        if (!opened) {
            ConnectEnded(param->state);
            delete param;
            return 0;
        }
        *userWord = (unsigned_ptr)param;
        return 0; // nothing to send: shut it down at once
    }
    if (code == SOCKET_NOTIFY_DISCONNECTED) {
        ConnectParam *param = (ConnectParam *)*userWord;
        SocketClose(socket);
        ConnectEnded(param->state);
        delete param;
    }
    return 1;
}

void RunConnect(TestState *state, const char16_t *host) {
    if (!LookUp(state, host, GAME_PORT))
        return;
    DiagLogPrintf(state->log, "%S\n", host);
    // This one is the function's own share. Without it, a first attempt that fails at once would
    // bring the count to zero and set the event while others are still being started.
    state->pending = 1;
    const u32 ports[2] = {GAME_PORT, HTTP_PORT};
    for (u32 port : ports) {
        for (u32 i = 0; i < state->addressCount; ++i) {
            ExeSockAddr address = state->addresses[i];
            SocketAddrSetPort((u16)port, &address);
            ConnectParam *param = new ConnectParam{state, {}};
            ExeAddrToString(&address, param->address, arrsize(param->address), EXE_ADDR_FORMAT_ADDRESS_PORT);
            // Counted before the connect starts, because OnConnect may run and count down before
            // SocketConnect returns.
            InterlockedIncrement(&state->pending);
            u32 id = 0;
            SocketConnect(&id, &address, OnConnect, 0, (unsigned_ptr)param, nullptr, 0, 0, 0, 0, 0);
        }
    }
    ConnectEnded(state);
    if (!WaitTestOrCancel(state->run)) {
        // The loop keeps no ids, so the cancel names the callback with id 0. The wait then lasts
        // until the count reaches zero.
        SocketCancel(OnConnect, 0);
        WaitTestInSteps(state->run);
    }
}

// --- Route trace -------------------------------------------------------------------

struct ExecJob {
    DiagRun *run;
    // The longest text fits: 13 characters of command and space, 39 of address and the terminator
    // make 53.
    char command[96];
    // The commands run at the same time, and their lines would mix in a shared log.
    DiagLog log;
};

u32 ExecProc(ThreadRecord *record) {
    ExecJob *job = (ExecJob *)record->m_param;
    DiagRunCommand(job->command, &job->log, job->run->cancelEvent);
    return 0;
}

// Runs one trace per address in parallel. The port only serves the look-up; the command gets the
// bare address. A cancel reaches the commands through cancelEvent, so the joins need no time limit
// of their own.
void RunRoute(TestState *state, const char16_t *host, u32 kind) {
    if (!LookUp(state, host, HTTP_PORT))
        return;
    ExecJob *jobs = new ExecJob[state->addressCount];
    HANDLE threads[MAX_ADDRESSES];
    for (u32 i = 0; i < state->addressCount; ++i) {
        char16_t address[40];
        ExeAddrToString(&state->addresses[i], address, arrsize(address), EXE_ADDR_FORMAT_ADDRESS);
        jobs[i].run = state->run;
        DiagLogInit(&jobs[i].log);
        StrPrintf(jobs[i].command, sizeof(jobs[i].command), "%s %S", DiagRouteCommand(kind), address);
        threads[i] = ThreadCreate(ExecProc, (unsigned_ptr)&jobs[i], u"Exec");
    }
    // Joining in address order makes the log read the same whichever trace ends first. The append
    // leaves out the text's last element, so a job's log must hold at least one.
    for (u32 i = 0; i < state->addressCount; ++i) {
        ThreadJoin(threads[i]);
        DiagLogAppend(state->log, jobs[i].log.text.begin(), jobs[i].log.text.Count() - 1);
    }
    delete[] jobs;
}

// --- The machine report ----------------------------------------------------------

// In place of the system's graphics report: the machine as the program
// describes it to its servers, and its graphics device.
void RunReport(DiagLog *log) {
    OsSysInfo info;
    OsSysInfoGet(&info);
    DiagLogPrintf(log, "*--> machine report <--*\n");
    DiagLogPrintf(log, "Processors: %u\n", info.m_processors);
    // The signature holds stepping, model and family in four bits each, from bit 0 up: 0x306A9
    // prints family 6, model 10, stepping 9.
    DiagLogPrintf(log, "Processor: %.12s family %u model %u stepping %u, %u MHz\n", info.m_cpuVendor,
                  (info.m_cpuSignature >> 8) & 0xF, (info.m_cpuSignature >> 4) & 0xF, info.m_cpuSignature & 0xF,
                  info.m_cpuSpeedMhz);
    DiagLogPrintf(log, "Memory: %u MB\n", info.m_memoryMb);
    DiagLogPrintf(log, "System version: %u.%u\n", info.m_osMajor, info.m_osMinor);
    DiagLogPrintf(log, "Graphics device: %04X, vendor %04X, driver build %u, %u MB video memory\n",
                  info.m_d3dDeviceId, info.m_d3dVendorId, info.m_d3dDriverBuild, info.m_videoMemoryMb);
    DiagLogPrintf(log, "Direct3D level: %04X\n", info.m_directXLevel);
}

// --- The thread ----------------------------------------------------------------------

void Post(DiagRun *run, UINT message, WPARAM wParam, LPARAM lParam) {
    // Posted, not sent: the window's thread may be blocked in DiagRunStop, and a sent message
    // would then deadlock with the join.
    if (run->window)
        PostMessageW(run->window, message, wParam, lParam);
}

u32 DiagProc(ThreadRecord *record) {
    DiagRun *run = (DiagRun *)record->m_param;
    DiagLog log;
    DiagLogInit(&log);
    DiagLogPrintf(&log, "Tollmere diagnostic utility [%u]\n\n", ProductGetBuild());
    RTL_OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (HMODULE ntdll = LoadLibraryA("ntdll")) {
        RtlGetVersionProc getVersion =
            reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
        // On failure the whole record goes back to zero, which logs version 0.0 and makes
        // DiagRouteKind answer 3.
        if (!getVersion || getVersion(&version) != 0)
            version = {};
        FreeLibrary(ntdll);
    }
    DiagLogPrintf(&log, "Windows version: %u.%u\nBuild %u\n%S\n\n", version.dwMajorVersion, version.dwMinorVersion,
                  version.dwBuildNumber, version.szCSDVersion);
    const u32 routeKind = DiagRouteKind(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion);

    const DiagHosts &hosts = run->hosts;
    const char16_t *const connectHosts[] = {hosts.diagServer, hosts.fileServer, hosts.authServer,
                                            hosts.portalGateway};
    // One state serves the tests in turn, so a test must not return while a callback could still
    // write to it.
    TestState *state = new TestState;
    state->run = run;
    state->log = &log;
    for (u32 test = 0; test < DIAG_TESTS && !Cancelled(run); ++test) {
        Post(run, DIAG_MSG_ROW, test, 0);
        DiagLogPrintf(&log, "\n");
        DiagLogTitle(&log, DIAG_TEST_LABELS[test]);
        const u32 start = TimeGetSystemMs();
        switch (TESTS[test].kind) {
        case TEST_COMMAND:
            DiagRunCommand(TESTS[test].command, &log, run->cancelEvent);
            break;
        case TEST_HTTP:
            // Only when asked for: it tells a third party the machine's address.
            if (!hosts.addressService[0])
                DiagLogPrintf(&log, "Not run: no address service is set\n");
            else
                RunHttp(state, hosts.addressService);
            break;
        case TEST_CONNECT:
            // Cancel is checked before each host, or a cancelled run would still begin a look-up
            // for the remaining ones.
            for (const char16_t *host : connectHosts)
                if (host[0] && !Cancelled(run))
                    RunConnect(state, host);
            break;
        case TEST_ROUTE:
            if (hosts.routeHost[0])
                RunRoute(state, hosts.routeHost, routeKind);
            break;
        case TEST_REPORT:
            RunReport(&log);
            break;
        default:
            ASSERT_NO_VALID_CASE(kind);
        }
        DiagLogPrintf(&log, "Completed in %3.2f seconds\n\n", (double)(TimeGetSystemMs() - start) / 1000.0);
        Post(run, DIAG_MSG_ROW, test, 1);
    }
    delete state;
    DiagLogPrintf(&log, "\n");
    DiagLogTitle(&log, "Result");
    DiagLogPrintf(&log, "Test %s\n<EOF>\n", Cancelled(run) ? "canceled" : "complete");
    // Written before the closing message is posted, so the file is finished when the window hears
    // of the end. A failed write does not change that message.
    if (!DiagLogWriteFile(&log, run->logPath))
        LogMsg(2, u"The diagnostics log %s could not be written", run->logPath);
    if (Cancelled(run))
        Post(run, DIAG_MSG_END, 0, 0);
    else
        Post(run, DIAG_MSG_STATE, 2, 0);
    return 0;
}

} // namespace

u32 DiagRouteKind(u32 platformId, u32 major, u32 minor) {
    if (platformId == 1)
        return 0;
    if (platformId == 2 && major < 6) {
        if (major <= 4)
            return 1;
        return minor == 0 ? 2 : 3;
    }
    return 3;
}

const char *DiagRouteCommand(u32 kind) {
    ASSERT(kind <= 3);
    // Every kind has the same command here: numeric output, no privileges.
    return "tracepath -n";
}

// An earlier run must have been stopped first, since its handles and thread are overwritten here.
// The thread starts last because it reads the other fields at once.
void DiagRunStart(DiagRun *run, HWND window, const char16_t *logPath) {
    run->window = window;
    StrCopy(run->logPath, logPath, arrsize(run->logPath));
    DiagLibGetHosts(&run->hosts);
    run->cancelled.store(0);
    // Manual reset: once set it stays set, so it ends later waits and reaches the command threads
    // as well.
    run->cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Auto-reset: one wait uses up the signal, so the next test starts with the event clear.
    run->testEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT(run->cancelEvent); // "s_cancelEvent"
    ASSERT(run->testEvent);   // "s_testEvent"
    run->thread = ThreadCreate(DiagProc, (unsigned_ptr)run, u"Diag");
}

// Asks for the end without waiting for it. The flag goes first, so a thread woken by the event
// already sees it. The event must exist, so call this only between DiagRunStart and DiagRunStop.
void DiagRunCancel(DiagRun *run) {
    run->cancelled.store(1);
    SetEvent(run->cancelEvent);
}

// Without cancel this blocks until the remaining tests have run. Clearing the thread makes a
// second call return early instead of closing the handles twice.
void DiagRunStop(DiagRun *run, bool cancel) {
    if (!run->thread)
        return;
    if (cancel)
        DiagRunCancel(run);
    ThreadJoin(run->thread);
    run->thread = nullptr;
    CloseHandle(run->cancelEvent);
    CloseHandle(run->testEvent);
}
