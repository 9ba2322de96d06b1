// The crash-report relay of the crash dialog tests (see crash_report_relay.h).
#include "crash_report_relay.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CrashReportRelay::CrashReportRelay() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname reads it back for
    // Port().
    bind(m_listen, (sockaddr *)&address, sizeof(address));
    listen(m_listen, 1);
    socklen_t length = sizeof(address);
    getsockname(m_listen, (sockaddr *)&address, &length);
    m_port = ntohs(address.sin_port);
    // Started last, because Serve polls m_listen at once.
    m_thread = std::thread([this] { Serve(); });
}

CrashReportRelay::~CrashReportRelay() {
    // The thread must be joined before the socket it polls is closed.
    Stop();
    close(m_listen);
}

void CrashReportRelay::Stop() {
    m_stop = true;
    // The joinable check lets the destructor call this again after a test already has.
    if (m_thread.joinable())
        m_thread.join();
}

bool CrashReportRelay::ReadLine(int peer, std::string *line) {
    line->clear();
    char c;
    while (recv(peer, &c, 1, 0) == 1) {
        if (c == '\n')
            return true;
        if (c != '\r')
            *line += c;
    }
    return false;
}

void CrashReportRelay::Say(int peer, const char *text) {
    // Without MSG_NOSIGNAL, writing to a peer that has hung up could kill the process with
    // SIGPIPE.
    send(peer, text, strlen(text), MSG_NOSIGNAL);
}

void CrashReportRelay::Serve() {
    int peer = -1;
    while (peer < 0 && !m_stop) {
        // Waking every 50 ms lets the loop notice m_stop when nobody connects. Once a peer is
        // accepted the flag is no longer read, so Stop waits for the dialogue to end.
        pollfd fd = {m_listen, POLLIN, 0};
        if (poll(&fd, 1, 50) > 0)
            peer = accept(m_listen, nullptr, nullptr);
    }
    if (peer < 0)
        return;
    accepted = true;
    char lead;
    if (recv(peer, &lead, 1, 0) == 1) {
        Say(peer, "220 ready\r\n");
        std::string line;
        while (ReadLine(peer, &line)) {
            const std::string verb = line.substr(0, 4);
            if (verb == "data") {
                Say(peer, "354 go on\r\n");
                // A lone dot ends the mail and is not stored.
                while (ReadLine(peer, &line) && line != ".")
                    message += line + "\n";
                Say(peer, "250 queued\r\n");
            } else if (verb == "quit") {
                Say(peer, "221 bye\r\n");
                break;
            } else {
                Say(peer, "250 ok\r\n");
            }
        }
    }
    close(peer);
}
