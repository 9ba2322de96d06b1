// Crash-report mail: a small SMTP client that sends a crash report, with the
// player's notes and an optional reply address, to the maker's crash-report
// relay. It runs on a thread of its own (started directly, outside the
// thread list, so the deadlock check never suspends it) and needs no heap:
// its parameters live in the tail of the report buffer.
//
// Callers mail only with the player's consent: the crash dialog when the
// player presses its send button, the path without a dialog when the
// player's standing consent is on. With no relay configured (the default)
// every send fails and nothing leaves the machine.
#pragma once

#include "base/rtl/types.h"

#include "platform/win32/wintypes.h"

constexpr u32 ERR_MAIL_HOST_CHARS = 128;
constexpr u32 ERR_MAIL_ADDRESS_CHARS = 128;
constexpr u32 ERR_MAIL_SUBJECT_CHARS = 512;
constexpr u32 ERR_MAIL_NOTES_CHARS = 1554;
constexpr u32 ERR_MAIL_RECIPIENTS_CHARS = 512;

// The relay's own port; on any port but the plain SMTP one, the byte
// ERR_MAIL_LEAD_BYTE leads the dialogue.
constexpr u32 ERR_MAIL_RELAY_PORT = 6112;
constexpr u32 ERR_MAIL_SMTP_PORT = 25;
constexpr u8 ERR_MAIL_LEAD_BYTE = 0x08;
constexpr u32 ERR_MAIL_TIMEOUT_MS = 60000; // how long a send may take in all
constexpr u32 ERR_MAIL_RECV_BUFFER = 1460; // reply buffer of the dialogue

// The relay and the addresses. The maker's own values are supplied at
// start-up; while the host, the recipients, the sender or the mail domain is
// empty, mail is off.
struct ErrMailSettings {
    char m_host[ERR_MAIL_HOST_CHARS];             // relay host name or dotted address
    u32 m_port;                                   // relay port (ERR_MAIL_RELAY_PORT)
    u32 m_smtpPort;                               // the plain SMTP port (ERR_MAIL_SMTP_PORT)
    u32 m_timeoutMs;                              // ERR_MAIL_TIMEOUT_MS
    char m_recipients[ERR_MAIL_RECIPIENTS_CHARS]; // addresses separated by ";"
    char m_sender[ERR_MAIL_ADDRESS_CHARS];        // the maker's no-reply address
    char m_domain[ERR_MAIL_HOST_CHARS];           // mail domain named in "helo"
};

// Defaults: no host, port 6112, plain port 25, 60000 ms, no recipients,
// sender or domain.
void ErrMailGetSettings(ErrMailSettings *settings);
void ErrMailSetSettings(const ErrMailSettings *settings);
// Back to the defaults, and no reply address.
void ErrMailResetSettings();
// Host, recipients, sender and domain are all set.
bool ErrMailIsEnabled();

// A row of the crash-report server table: the relay host with its port
// appended as ":port" (no ':' means the plain SMTP port) and how long the
// caller waits for the mail.
struct ErrMailServer {
    char m_host[ERR_MAIL_HOST_CHARS + 12];
    u32 m_timeoutMs;
};

// The table's one row, built from the settings.
void ErrMailGetServer(ErrMailServer *row);

// Parameter block of one mail, placed at the end of the report buffer
// (2328 bytes and the pointer to the report text).
struct ErrMailParams {
    const char *m_reportText;
    u32 m_port;
    char m_host[ERR_MAIL_HOST_CHARS];
    char m_sender[ERR_MAIL_ADDRESS_CHARS]; // the reply address, or the fixed sender
    char m_subject[ERR_MAIL_SUBJECT_CHARS];
    char m_notes[ERR_MAIL_NOTES_CHARS]; // "User notes:\r\n...\r\n", or empty
};
static_assert(sizeof(ErrMailParams) == 2328 + sizeof(const char *), "no padding in the block");

// Where ErrSendMail puts the block for a report buffer of `capacity` bytes:
// the last sizeof(ErrMailParams) bytes, lowered to a multiple of 8. The byte
// before it ends the report text.
ErrMailParams *ErrMailParamsFor(char *reportText, u32 capacity);

// Returned by ErrSendMail when the mail thread could not be started: polls as
// finished with exit code 1.
#define ERR_MAIL_START_FAILED (reinterpret_cast<HANDLE>(static_cast<uintptr_t>(-1)))

// Fills the parameter block in the report buffer (cutting the report there)
// and sends the mail. `kind` is "Assertion" or "Exception"; `notes` are UTF-8
// (may be null). With `synchronous` the mail runs on the calling thread and
// null is returned; otherwise the mail thread's handle (see ErrMailPoll and
// ErrMailAbort). With `includeReplyAddress` the player's reply address goes
// into the mail's body, else the fixed sender.
HANDLE ErrSendMail(const char *caption, const ErrMailServer *server, const char *kind,
                   const char *file, int line, const char *notes, u32 capacity, char *reportText,
                   bool synchronous, bool includeReplyAddress);

// The player's reply address (UTF-16, stored in the ANSI code page, 128 bytes;
// line breaks removed). Until set, the fixed sender.
void ErrSetReplyAddress(const char16_t *address);

// True when the mail has finished, with its exit code (0 sent, 1 failed); a
// null thread has finished with 0.
bool ErrMailPoll(HANDLE thread, DWORD *exitCode);
// Stops a mail that still runs, waits until its thread has let go of the
// report buffer, and closes the thread handle. Null does nothing.
void ErrMailAbort(HANDLE thread);

// The mail itself (the thread procedure): 0 sent, 1 failed. Gives up when
// the settings' time-out has passed.
DWORD ErrSmtpThread(ErrMailParams *params);

// For a crash without a dialog, once the caller knows the player consents:
// mails the report as ErrSendMail does, with the settings' row, on the
// calling thread (at most the settings' time-out), and returns true once the
// relay has accepted it. False when mail is off or the mail failed. It starts
// a look-up thread and uses sockets: not for use inside a signal handler.
bool ErrMailSendReport(const char *caption, const char *kind, const char *file, int line,
                       const char *notes, u32 capacity, char *reportText, bool includeReplyAddress);
