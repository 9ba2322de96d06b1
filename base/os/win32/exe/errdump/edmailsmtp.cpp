// The SMTP dialogue of the crash-report mail: name look-up, connect, the
// reply-driven state machine and the message itself.
//
// Sockets are non-blocking and every wait is a poll that also watches the
// abort signal and the deadline. Header fields and commands never carry a
// line break, and the body is sent with CRLF line ends and dot-stuffing, so
// no text of the report or of the player can end the message early or reach
// the relay as a command.
#include "base/os/win32/exe/errdump/edmailsmtp.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exetime.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

namespace {

constexpr WORD ERR_SMTP_WINSOCK_VERSION = 0x0101; // 1.1: low byte major, high byte minor

// --- Waits -----------------------------------------------------------------------------

i32 ErrSmtpTimeLeft(const ErrSmtpConn *conn) {
    i32 left = static_cast<i32>(conn->m_deadline - ExeTimeGetMs());
    return left > 0 ? left : 0;
}

// Waits until `socket` reports one of `events` (or an error or hang-up,
// which the next call on it then reports). False when the deadline passed or
// the abort signal was set first; the connection is then failed.
bool ErrSmtpWait(ErrSmtpConn *conn, SOCKET socket, short events) {
    for (;;) {
        i32 left = ErrSmtpTimeLeft(conn);
        if (!left)
            break;
        WSAPOLLFD fds[2] = {{socket, events, 0}, {conn->m_abort, POLLRDNORM, 0}};
        unsigned long count = conn->m_abort == INVALID_SOCKET ? 1 : 2;
        int ready = WSAPoll(fds, count, left);
        if (ready == SOCKET_ERROR)
            break;
        if (count == 2 && fds[1].revents)
            break;
        if (fds[0].revents)
            return true;
    }
    conn->m_failed = true;
    return false;
}

// --- Output ----------------------------------------------------------------------------

void ErrSmtpSendAll(ErrSmtpConn *conn, const char *data, u32 bytes) {
    while (bytes && !conn->m_failed) {
        int sent = send(conn->m_socket, data, static_cast<int>(bytes), 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK)
                conn->m_failed = true;
            else
                ErrSmtpWait(conn, conn->m_socket, POLLWRNORM);
            continue;
        }
        data += sent;
        bytes -= static_cast<u32>(sent);
    }
}

void ErrSmtpFlush(ErrSmtpConn *conn) {
    ErrSmtpSendAll(conn, conn->m_out, conn->m_outUsed);
    conn->m_outUsed = 0;
}

void ErrSmtpPutByte(ErrSmtpConn *conn, char ch) {
    if (conn->m_outUsed == sizeof(conn->m_out))
        ErrSmtpFlush(conn);
    conn->m_out[conn->m_outUsed++] = ch;
}

// Protocol text of our own.
void ErrSmtpPutRaw(ErrSmtpConn *conn, const char *text) {
    while (*text)
        ErrSmtpPutByte(conn, *text++);
}

// A header field or command argument: at most `limit` bytes, line breaks
// dropped so that the text stays on its line.
void ErrSmtpPutField(ErrSmtpConn *conn, const char *text, u32 limit = (u32)-1) {
    for (u32 i = 0; i < limit && text[i]; ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            ErrSmtpPutByte(conn, text[i]);
    }
}

void ErrSmtpBodyNewLine(ErrSmtpConn *conn) {
    ErrSmtpPutByte(conn, '\r');
    ErrSmtpPutByte(conn, '\n');
    conn->m_bodyLineStart = true;
}

// Message body text: every line end (CRLF, a bare CR or a bare LF) leaves as
// CRLF, and a line that begins with '.' gets a second one.
void ErrSmtpPutBody(ErrSmtpConn *conn, const char *text) {
    for (; *text; ++text) {
        char ch = *text;
        if (ch == '\n') {
            conn->m_bodyPendingCr = false;
            ErrSmtpBodyNewLine(conn);
            continue;
        }
        if (conn->m_bodyPendingCr) {
            conn->m_bodyPendingCr = false;
            ErrSmtpBodyNewLine(conn);
        }
        if (ch == '\r') {
            conn->m_bodyPendingCr = true;
            continue;
        }
        if (conn->m_bodyLineStart && ch == '.')
            ErrSmtpPutByte(conn, '.');
        ErrSmtpPutByte(conn, ch);
        conn->m_bodyLineStart = false;
    }
}

// Ends the body on a line of its own and sends the end-of-data line.
void ErrSmtpPutBodyEnd(ErrSmtpConn *conn) {
    if (conn->m_bodyPendingCr || !conn->m_bodyLineStart)
        ErrSmtpBodyNewLine(conn);
    conn->m_bodyPendingCr = false;
    ErrSmtpPutRaw(conn, ".\r\n");
}

// --- Replies ---------------------------------------------------------------------------

// A reply code never spans lines: '?' takes any character but a line end, so
// the result does not depend on how the text arrived.
bool ErrSmtpPatternAt(const char *text, const char *pattern, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        if (pattern[i] == '?' ? text[i] == '\n' : pattern[i] != text[i])
            return false;
    }
    return true;
}

void ErrSmtpReaderDrop(ErrSmtpReader *reader, u32 bytes, bool lineStart) {
    memmove(reader->m_text, reader->m_text + bytes, reader->m_used - bytes);
    reader->m_used -= bytes;
    reader->m_lineStart = lineStart;
}

} // namespace

// Drops complete lines, and a partial line whose beginning has been seen.
bool ErrSmtpReaderMatch(ErrSmtpReader *reader, const char *pattern) {
    u32 length = static_cast<u32>(strlen(pattern));
    u32 pos = 0;
    while (pos < reader->m_used) {
        bool lineStart = pos ? reader->m_text[pos - 1] == '\n' : reader->m_lineStart;
        if (lineStart) {
            if (reader->m_used - pos < length)
                break; // the rest of this line's beginning is still to come
            if (ErrSmtpPatternAt(reader->m_text + pos, pattern, length)) {
                ErrSmtpReaderDrop(reader, pos + length, false);
                return true;
            }
        }
        const void *end = memchr(reader->m_text + pos, '\n', reader->m_used - pos);
        if (!end) {
            pos = reader->m_used;
            break;
        }
        pos = static_cast<u32>(static_cast<const char *>(end) - reader->m_text) + 1;
    }

    u32 keep = 0; // the start of the last, incomplete line
    for (u32 i = reader->m_used; i > 0; --i) {
        if (reader->m_text[i - 1] == '\n') {
            keep = i;
            break;
        }
    }
    if (keep)
        ErrSmtpReaderDrop(reader, keep, true);
    if (reader->m_used == sizeof(reader->m_text))
        ErrSmtpReaderDrop(reader, reader->m_used, false);
    return false;
}

namespace {

// --- Look-up and connect -----------------------------------------------------------------

struct ErrSmtpLookup {
    SOCKET m_signal;
    std::atomic<DWORD> m_result;
    std::atomic<bool> m_done;
};

// Runs on the platform's look-up thread. Setting m_done is its last touch of
// the record: the mail thread may leave the record's frame at once after.
void ErrSmtpLookupDone(void *context, HANDLE task, DWORD result) {
    ErrSmtpLookup *lookup = static_cast<ErrSmtpLookup *>(context);
    lookup->m_result.store(result, std::memory_order_relaxed);
    WSAPollSignalSet(lookup->m_signal);
    lookup->m_done.store(true, std::memory_order_release);
}

// The host's IPv4 addresses as a HOSTENT in `buffer`; null on failure.
const HOSTENT *ErrSmtpResolve(ErrSmtpConn *conn, const char *host, char *buffer) {
    ErrSmtpLookup lookup;
    lookup.m_signal = WSAPollSignalCreate();
    lookup.m_result.store(0);
    lookup.m_done.store(false);
    if (lookup.m_signal == INVALID_SOCKET)
        return nullptr;
    HANDLE task = WSAAsyncGetHostByName(ErrSmtpLookupDone, &lookup, host, buffer, MAXGETHOSTSTRUCT);
    if (task) {
        while (!lookup.m_done.load(std::memory_order_acquire) &&
               ErrSmtpWait(conn, lookup.m_signal, POLLRDNORM)) {
        }
        // After the cancel returns the task can no longer touch the buffer
        // or the record; it fails when the answer has already come.
        if (!lookup.m_done.load(std::memory_order_acquire))
            WSACancelAsyncRequest(task);
    }
    closesocket(lookup.m_signal);
    if (!task || !lookup.m_done.load(std::memory_order_acquire))
        return nullptr;
    if (lookup.m_result.load(std::memory_order_relaxed) >> 16)
        return nullptr;
    const HOSTENT *entry = reinterpret_cast<const HOSTENT *>(buffer);
    if (entry->h_addrtype != AF_INET || entry->h_length != 4)
        return nullptr;
    return entry;
}

enum ErrSmtpConnect { ERR_SMTP_CONNECTED, ERR_SMTP_REFUSED, ERR_SMTP_GIVE_UP };

ErrSmtpConnect ErrSmtpConnectTo(ErrSmtpConn *conn, const char *address, u32 port) {
    SOCKET sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (sock == INVALID_SOCKET)
        return ERR_SMTP_GIVE_UP;
    unsigned long nonBlocking = 1;
    SOCKADDR_IN peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    memcpy(&peer.sin_addr.s_addr, address, 4);
    bool connected = false;
    if (ioctlsocket(sock, FIONBIO, &nonBlocking) == 0) {
        if (connect(sock, reinterpret_cast<const SOCKADDR *>(&peer), sizeof(peer)) == 0) {
            connected = true;
        } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
            if (!ErrSmtpWait(conn, sock, POLLWRNORM)) {
                closesocket(sock);
                return ERR_SMTP_GIVE_UP;
            }
            int error = 0;
            int length = sizeof(error);
            connected = getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                                   &length) == 0 &&
                        error == 0;
        }
    }
    if (!connected) {
        closesocket(sock);
        return ERR_SMTP_REFUSED;
    }
    conn->m_socket = sock;
    return ERR_SMTP_CONNECTED;
}

// --- Dialogue --------------------------------------------------------------------------

// Sends the message (state 4): headers, body and the end-of-data line.
void ErrSmtpSendMessage(ErrSmtpConn *conn, const ErrMailParams *params,
                        const ErrMailSettings *settings) {
    ErrSmtpPutRaw(conn, "From: ");
    ErrSmtpPutField(conn, settings->m_sender);
    ErrSmtpPutRaw(conn, " <");
    ErrSmtpPutField(conn, settings->m_sender);
    ErrSmtpPutRaw(conn, ">\r\nTo: ");
    ErrSmtpPutField(conn, settings->m_recipients);
    ErrSmtpPutRaw(conn, "\r\nSubject: ");
    ErrSmtpPutField(conn, params->m_subject);
    ErrSmtpPutRaw(conn, "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n\r\n");
    conn->m_bodyLineStart = true;
    conn->m_bodyPendingCr = false;
    ErrSmtpPutBody(conn, params->m_reportText);
    ErrSmtpPutBody(conn, "\r\n*--> Email from <--*\r\n");
    ErrSmtpPutBody(conn, params->m_sender);
    ErrSmtpPutBody(conn, "\r\n\r\n");
    ErrSmtpPutBody(conn, params->m_notes);
    ErrSmtpPutBody(conn, "\r\n");
    ErrSmtpPutBodyEnd(conn);
    ErrSmtpFlush(conn);
}

// Runs the reply-driven dialogue on a connected socket.
DWORD ErrSmtpDialogue(ErrSmtpConn *conn, const ErrMailParams *params,
                      const ErrMailSettings *settings) {
    ErrSmtpReader reader;
    reader.m_used = 0;
    reader.m_lineStart = true;
    u32 state = 0;
    bool delivered = false; // the relay accepted the message
    const char *recipient = settings->m_recipients;

    for (;;) {
        if (conn->m_failed)
            return 1;
        if (!ErrSmtpReaderMatch(&reader, state == 4 ? "354 " : "2?? ")) {
            if (!ErrSmtpWait(conn, conn->m_socket, POLLRDNORM))
                return 1;
            int got = recv(conn->m_socket, reader.m_text + reader.m_used,
                           static_cast<int>(sizeof(reader.m_text) - reader.m_used), 0);
            if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
                continue;
            if (got <= 0)
                return state == 5 && delivered ? 0 : 1;
            reader.m_used += static_cast<u32>(got);
            continue;
        }
        switch (state) {
        case 0:
            ErrSmtpPutRaw(conn, "helo ");
            ErrSmtpPutField(conn, settings->m_domain);
            ErrSmtpPutRaw(conn, "\r\n");
            ErrSmtpFlush(conn);
            state = 1;
            break;
        case 1:
            ErrSmtpPutRaw(conn, "mail from:<");
            ErrSmtpPutField(conn, settings->m_sender);
            ErrSmtpPutRaw(conn, ">\r\n");
            ErrSmtpFlush(conn);
            state = 2;
            break;
        case 2: {
            while (*recipient == ' ')
                ++recipient;
            const char *separator = strchr(recipient, ';');
            if (!*recipient) {
                // A list ending in ";" has no further recipient.
                ErrMailSendLines(conn, "data\r\n", nullptr);
                state = 4;
                break;
            }
            ErrSmtpPutRaw(conn, "rcpt to:<");
            ErrSmtpPutField(conn, recipient,
                            separator ? static_cast<u32>(separator - recipient) : (u32)-1);
            ErrSmtpPutRaw(conn, ">\r\n");
            ErrSmtpFlush(conn);
            if (separator)
                recipient = separator + 1;
            else
                state = 3;
            break;
        }
        case 3:
            ErrMailSendLines(conn, "data\r\n", nullptr);
            state = 4;
            break;
        case 4:
            ErrSmtpSendMessage(conn, params, settings);
            state = 5;
            break;
        case 5:
            // The first reply here accepts the message; the relay's closing
            // of the connection after "quit" ends the mail.
            delivered = true;
            ErrMailSendLines(conn, "quit\r\n", nullptr);
            break;
        default:
            ASSERT_NO_VALID_CASE(state);
        }
    }
}

} // namespace

bool ErrMailSendLines(ErrSmtpConn *conn, ...) {
    va_list args;
    va_start(args, conn);
    while (const char *text = va_arg(args, const char *))
        ErrSmtpPutRaw(conn, text);
    va_end(args);
    ErrSmtpFlush(conn);
    return !conn->m_failed;
}

DWORD ErrSmtpRun(const ErrMailParams *params, SOCKET abort, u32 timeoutMs) {
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    if (!params->m_host[0] || !settings.m_recipients[0] || !settings.m_sender[0] ||
        !settings.m_domain[0] || !params->m_port || params->m_port > 0xFFFF)
        return 1;

    WSADATA data;
    if (WSAStartup(ERR_SMTP_WINSOCK_VERSION, &data))
        return 1;
    if (data.wVersion != ERR_SMTP_WINSOCK_VERSION) {
        WSACleanup();
        return 1;
    }

    ErrSmtpConn conn;
    conn.m_socket = INVALID_SOCKET;
    conn.m_abort = abort;
    conn.m_deadline = ExeTimeGetMs() + timeoutMs;
    conn.m_failed = false;
    conn.m_bodyLineStart = true;
    conn.m_bodyPendingCr = false;
    conn.m_outUsed = 0;

    DWORD result = 1;
    alignas(8) char hostEntry[MAXGETHOSTSTRUCT];
    if (const HOSTENT *entry = ErrSmtpResolve(&conn, params->m_host, hostEntry)) {
        ErrSmtpConnect outcome = ERR_SMTP_REFUSED;
        for (char **address = entry->h_addr_list; *address; ++address) {
            outcome = ErrSmtpConnectTo(&conn, *address, params->m_port);
            if (outcome != ERR_SMTP_REFUSED)
                break;
        }
        if (outcome == ERR_SMTP_CONNECTED) {
            if (params->m_port != settings.m_smtpPort) {
                const char lead[2] = {static_cast<char>(ERR_MAIL_LEAD_BYTE), 0};
                ErrMailSendLines(&conn, lead, nullptr);
            }
            result = ErrSmtpDialogue(&conn, params, &settings);
            closesocket(conn.m_socket);
        }
    }
    WSACleanup();
    return result;
}
