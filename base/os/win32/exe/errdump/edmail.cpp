// Crash-report mail: settings, the parameter block in the report buffer and
// the mail threads.
#include "base/os/win32/exe/errdump/edmail.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edmailsmtp.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"

#include "platform/win32/kernel.h"

#include <cstring>

namespace {

// Mails that may run at once; the crash dialog makes one attempt.
constexpr u32 ERR_MAIL_THREADS = 4;

// A running mail: its thread and the signal that stops it.
struct ErrMailThread {
    // Set only after the thread has started. This flag alone tells a live slot from a free one:
    // before first use m_abort is 0, not INVALID_SOCKET.
    bool m_used;
    HANDLE m_thread;
    SOCKET m_abort;
    // Not owned: it points into the tail of the caller's report buffer, which must stay valid
    // until the thread has ended.
    ErrMailParams *m_params;
    u32 m_timeoutMs;
};

// The values are positional, so they must keep the field order of ErrMailSettings.
constexpr ErrMailSettings ERR_MAIL_DEFAULTS = {
    "", ERR_MAIL_RELAY_PORT, ERR_MAIL_SMTP_PORT, ERR_MAIL_TIMEOUT_MS, "", "", ""};

// Guards the settings, the reply address and the thread table.
CCritSect s_mailLock VX_INIT_PRIORITY(VX_INIT_OS);
ErrMailSettings s_settings = ERR_MAIL_DEFAULTS;
char s_replyAddress[ERR_MAIL_ADDRESS_CHARS]; // empty: the fixed sender
ErrMailThread s_threads[ERR_MAIL_THREADS];

// Removes carriage returns and line feeds, so the text stays on one line.
void ErrMailStripLineBreaks(char *text) {
    // Compacts in place: dest never runs ahead of text, so "a\r\nb" becomes "ab" without a second
    // buffer.
    char *dest = text;
    for (; *text; ++text) {
        if (*text != '\r' && *text != '\n')
            *dest++ = *text;
    }
    *dest = 0;
}

// Returns a pointer into `file`, not a copy: "src\net/a.cpp" gives "a.cpp", and a path ending in a
// separator gives an empty string.
const char *ErrMailFileName(const char *file) {
    const char *name = file;
    for (const char *ch = file; *ch; ++ch) {
        if (*ch == '\\' || *ch == '/')
            name = ch + 1;
    }
    return name;
}

// Overwrites the tail of the report buffer before it reads the strings, so caption, kind, file,
// notes and the server row must not lie in that tail.
ErrMailParams *ErrMailFill(const char *caption, const ErrMailServer *server, const char *kind,
                           const char *file, int line, const char *notes, u32 capacity,
                           char *reportText, bool includeReplyAddress) {
    ErrMailParams *params = ErrMailParamsFor(reportText, capacity);
    // Zeroing leaves m_notes an empty string when there are no notes; the message sender reads it
    // in either case.
    memset(params, 0, sizeof(*params));
    reinterpret_cast<char *>(params)[-1] = 0; // the report ends where the block begins
    params->m_reportText = reportText;

    s_mailLock.Enter();
    StrCopy(params->m_host, server->m_host, sizeof(params->m_host));
    // "relay:6112" is split into host "relay" and port 6112. A port of 0 or above 65535 is stored
    // as it is and makes ErrSmtpRun return 1.
    if (char *colon = StrChr(params->m_host, ':')) {
        *colon = 0;
        params->m_port = StrToUnsigned(colon + 1, nullptr, 0);
    } else {
        params->m_port = s_settings.m_smtpPort;
    }
    // This address appears only in the mail's body. The "From:" header and the "mail from" command
    // use the sender from the settings.
    const char *sender =
        includeReplyAddress && s_replyAddress[0] ? s_replyAddress : s_settings.m_sender;
    StrCopy(params->m_sender, sender, sizeof(params->m_sender));
    s_mailLock.Leave();
    ErrMailStripLineBreaks(params->m_host);
    ErrMailStripLineBreaks(params->m_sender);

    bool haveNotes = notes && notes[0];
    StrPrintf(params->m_subject, sizeof(params->m_subject), "Error:%s %s (%s:%u)%s",
              kind ? kind : "", caption ? caption : "", ErrMailFileName(file ? file : ""),
              static_cast<unsigned>(line), haveNotes ? " (notes)" : "");
    ErrMailStripLineBreaks(params->m_subject);
    if (haveNotes)
        StrPrintf(params->m_notes, sizeof(params->m_notes), "User notes:\r\n%s\r\n", notes);
    return params;
}

// Call under s_mailLock. Null means the slot has already been released, which is normal when
// ErrMailAbort follows a finished ErrMailPoll.
ErrMailThread *ErrMailThreadFind(HANDLE thread) {
    for (ErrMailThread &slot : s_threads) {
        if (slot.m_used && slot.m_thread == thread)
            return &slot;
    }
    return nullptr;
}

// Under s_mailLock, once the slot's thread has ended.
void ErrMailThreadRelease(ErrMailThread *slot) {
    // The thread's waits poll this socket, so it may be closed only after the thread has ended.
    // The thread handle stays open here; ErrMailAbort closes it.
    closesocket(slot->m_abort);
    slot->m_used = false;
    slot->m_thread = nullptr;
    slot->m_abort = INVALID_SOCKET;
}

// Reads the slot without the lock: these fields are written before the thread starts and stay
// unchanged until the slot is released.
unsigned ErrMailThreadProc(void *arg) {
    const ErrMailThread *slot = static_cast<const ErrMailThread *>(arg);
    return ErrSmtpRun(slot->m_params, slot->m_abort, slot->m_timeoutMs);
}

// Fails when every slot is in use, or when the signal or the thread cannot be created; a failed
// start leaves its slot free.
HANDLE ErrMailThreadStart(ErrMailParams *params, u32 timeoutMs) {
    HANDLE result = ERR_MAIL_START_FAILED;
    s_mailLock.Enter();
    for (ErrMailThread &slot : s_threads) {
        if (slot.m_used)
            continue;
        slot.m_abort = WSAPollSignalCreate();
        if (slot.m_abort == INVALID_SOCKET)
            break;
        slot.m_params = params;
        slot.m_timeoutMs = timeoutMs;
        uintptr_t thread = _beginthreadex(nullptr, 0, ErrMailThreadProc, &slot, 0, nullptr);
        if (!thread) {
            closesocket(slot.m_abort);
            slot.m_abort = INVALID_SOCKET;
            break;
        }
        slot.m_used = true;
        slot.m_thread = reinterpret_cast<HANDLE>(thread);
        result = slot.m_thread;
        break;
    }
    s_mailLock.Leave();
    return result;
}

} // namespace

void ErrMailGetSettings(ErrMailSettings *settings) {
    s_mailLock.Enter();
    *settings = s_settings;
    s_mailLock.Leave();
}

void ErrMailSetSettings(const ErrMailSettings *settings) {
    s_mailLock.Enter();
    s_settings = *settings;
    // The copied arrays may come without a terminator, so the last byte of each is forced to zero.
    s_settings.m_host[sizeof(s_settings.m_host) - 1] = 0;
    s_settings.m_recipients[sizeof(s_settings.m_recipients) - 1] = 0;
    s_settings.m_sender[sizeof(s_settings.m_sender) - 1] = 0;
    s_settings.m_domain[sizeof(s_settings.m_domain) - 1] = 0;
    s_mailLock.Leave();
}

void ErrMailResetSettings() {
    ErrMailSetSettings(&ERR_MAIL_DEFAULTS);
    s_mailLock.Enter();
    s_replyAddress[0] = 0;
    s_mailLock.Leave();
}

bool ErrMailIsEnabled() {
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    return settings.m_host[0] && settings.m_recipients[0] && settings.m_sender[0] &&
           settings.m_domain[0];
}

void ErrMailGetServer(ErrMailServer *row) {
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    row->m_host[0] = 0;
    // An empty host stays empty instead of becoming ":6112". The longest result, 127 characters, a
    // colon, ten digits and the terminator, takes 139 of the 140 bytes.
    if (settings.m_host[0])
        StrPrintf(row->m_host, sizeof(row->m_host), "%s:%u", settings.m_host, settings.m_port);
    row->m_timeoutMs = settings.m_timeoutMs;
}

ErrMailParams *ErrMailParamsFor(char *reportText, u32 capacity) {
    // Rounding down costs at most 7 bytes, so the block starts at least 2 bytes into the buffer
    // and the terminator before it stays inside.
    ASSERT(capacity > sizeof(ErrMailParams) + 8);
    // With 8-byte pointers the block takes 2336 bytes: an aligned buffer of 65536 bytes has it at
    // offset 63200, and the report text ends at 63199 at the latest.
    uintptr_t block = reinterpret_cast<uintptr_t>(reportText) + capacity - sizeof(ErrMailParams);
    return reinterpret_cast<ErrMailParams *>(block & ~static_cast<uintptr_t>(7));
}

HANDLE ErrSendMail(const char *caption, const ErrMailServer *server, const char *kind,
                   const char *file, int line, const char *notes, u32 capacity, char *reportText,
                   bool synchronous, bool includeReplyAddress) {
    ASSERT(server && reportText);
    ErrMailParams *params = ErrMailFill(caption, server, kind, file, line, notes, capacity,
                                        reportText, includeReplyAddress);
    if (synchronous) {
        // INVALID_SOCKET means no abort signal, so only the deadline cuts the waits short. The
        // result is dropped, and the null handle polls as 0 even after a failure.
        ErrSmtpRun(params, INVALID_SOCKET, server->m_timeoutMs);
        return nullptr;
    }
    return ErrMailThreadStart(params, server->m_timeoutMs);
}

void ErrSetReplyAddress(const char16_t *address) {
    char converted[ERR_MAIL_ADDRESS_CHARS];
    converted[0] = 0;
    if (address)
        OsStrToAnsi(converted, address, sizeof(converted));
    ErrMailStripLineBreaks(converted);
    s_mailLock.Enter();
    StrCopy(s_replyAddress, converted, sizeof(s_replyAddress));
    s_mailLock.Leave();
}

bool ErrMailPoll(HANDLE thread, DWORD *exitCode) {
    if (!thread) {
        *exitCode = 0;
        return true;
    }
    if (thread == ERR_MAIL_START_FAILED) {
        *exitCode = 1;
        return true;
    }
    DWORD code = 1;
    if (GetExitCodeThread(thread, &code) && code == STILL_ACTIVE)
        return false;
    *exitCode = code;
    // The slot is freed on the first poll that sees the end; later polls find no slot and still
    // report the exit code, as the handle stays open.
    s_mailLock.Enter();
    if (ErrMailThread *slot = ErrMailThreadFind(thread))
        ErrMailThreadRelease(slot);
    s_mailLock.Leave();
    return true;
}

void ErrMailAbort(HANDLE thread) {
    if (!thread || thread == ERR_MAIL_START_FAILED)
        return;
    // The thread cannot be ended from outside; its waits all watch the
    // signal, so it lets go of the report buffer at once.
    s_mailLock.Enter();
    // Setting the signal under the lock keeps a concurrent ErrMailPoll from closing the socket in
    // between.
    if (ErrMailThread *slot = ErrMailThreadFind(thread))
        WSAPollSignalSet(slot->m_abort);
    s_mailLock.Leave();
    // Wait without the lock: the mail thread takes it in ErrMailGetSettings, so holding it here
    // could deadlock.
    WaitForSingleObject(thread, INFINITE);
    s_mailLock.Enter();
    if (ErrMailThread *slot = ErrMailThreadFind(thread))
        ErrMailThreadRelease(slot);
    s_mailLock.Leave();
    // Closed after the slot is cleared, so a reused handle value cannot match a stale entry.
    CloseHandle(thread);
}

DWORD ErrSmtpThread(ErrMailParams *params) {
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    return ErrSmtpRun(params, INVALID_SOCKET, settings.m_timeoutMs);
}

bool ErrMailSendReport(const char *caption, const char *kind, const char *file, int line,
                       const char *notes, u32 capacity, char *reportText,
                       bool includeReplyAddress) {
    if (!ErrMailIsEnabled())
        return false;
    ErrMailServer server;
    ErrMailGetServer(&server);
    ErrMailParams *params = ErrMailFill(caption, &server, kind, file, line, notes, capacity,
                                        reportText, includeReplyAddress);
    // ErrSmtpRun returns 0 for a sent mail, which becomes true here.
    return ErrSmtpRun(params, INVALID_SOCKET, server.m_timeoutMs) == 0;
}
