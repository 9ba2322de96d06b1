// A crash-report relay for one mail on the host's loopback sockets: the lead
// byte, then the SMTP dialogue with every command accepted. Kept in its own
// unit: the host's socket headers and the Winsock stand-in cannot meet in one.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CrashReportRelay {
public:
    // Listens on 127.0.0.1 and serves one mail on a thread of its own.
    CrashReportRelay();
    ~CrashReportRelay();
    uint16_t Port() const { return m_port; }
    // Ends the serving thread; the fields below hold their final values after.
    void Stop();
    bool accepted = false;
    std::string message; // the mail's lines, each ended by a line feed

private:
    bool ReadLine(int peer, std::string *line);
    void Say(int peer, const char *text);
    void Serve();
    int m_listen;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
