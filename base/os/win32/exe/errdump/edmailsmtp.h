// The SMTP dialogue of the crash-report mail, shared by its thread entry
// points. Every wait watches the deadline and the abort signal, so the mail
// can always be stopped from outside.
#pragma once

#include "base/os/win32/exe/errdump/edmail.h"

#include "platform/win32/winsock.h"

// One connection to the relay and its output buffer.
struct ErrSmtpConn {
    SOCKET m_socket;
    SOCKET m_abort;       // poll signal set to stop the mail; INVALID_SOCKET: none
    u32 m_deadline;       // ExeTimeGetMs value after which the mail gives up
    bool m_failed;        // a send failed, or the deadline or abort came
    bool m_bodyLineStart; // the body's output stands at the start of a line
    bool m_bodyPendingCr; // the body's last input byte was a carriage return
    u32 m_outUsed;
    char m_out[ERR_MAIL_RECV_BUFFER];
};

// Text received and not yet consumed. The buffer need not start at a line
// start: a match consumes only up to the end of its pattern.
struct ErrSmtpReader {
    u32 m_used;
    bool m_lineStart; // m_text[0] begins a line
    char m_text[ERR_MAIL_RECV_BUFFER];
};

// Looks for a line that begins with `pattern` ('?' matches any character
// but a line end)
// and consumes the text up to the pattern's end. Without a match, drops the
// text that can no longer match, so that a long reply never fills the
// buffer. The reader starts empty at a line start.
bool ErrSmtpReaderMatch(ErrSmtpReader *reader, const char *pattern);

// Sends each terminated text in turn, up to a null; false once the
// connection has failed.
bool ErrMailSendLines(ErrSmtpConn *conn, ...);

// The dialogue for one parameter block: 0 sent, 1 failed. `abort` is a poll
// signal that stops the mail when set (INVALID_SOCKET for none).
DWORD ErrSmtpRun(const ErrMailParams *params, SOCKET abort, u32 timeoutMs);
