// The test peer's file-server role: serves a repository of data files
// (several versions per base id, whole or as deltas against an older
// version) over the file-server protocol, on one or more loopback addresses
// (127.0.0.x) sharing one port, so that the client's discovery and server
// choice run against real sockets. Each address has its own behaviour: a
// held or delayed answer to the connection prefix (its round-trip time), no
// listener at all (a dead server), and faults on the nth file it sends.
#pragma once

#include "base/rtl/types.h"

#include <string>
#include <vector>

struct PeerFileEntry {
    u32 fileId = 0;
    u32 baseId = 0;
    std::vector<u8> data;
};

struct PeerFileAddress {
    std::string address;   // "127.0.0.2"
    bool dead = false;     // nothing listens here
    bool holdInfo = false; // answer the prefix only after ReleaseInfo
    u32 infoDelayMs = 0;   // real milliseconds before the answer (manual runs)
    // Faults, by the ordinal (1-based) of a file send on this address.
    std::vector<u32> corruptCrcSends; // the header carries a wrong CRC
    u32 oversizeHeaderSend = 0;       // announces more than the format allows
    u32 closeMidFileSend = 0;         // closes the connection halfway
    u32 stallSend = 0;                // stops sending, connection left open
    // After this many whole file sends, starts no other file until the
    // client cancels (which it answers at once): the requests stay
    // outstanding however slow the client is.
    u32 pauseAfterSends = 0;
    bool corruptDepTable = false;     // sends a dependency table that does not load
};

struct PeerFileScenario {
    std::vector<PeerFileEntry> files;
    u32 depFileId = 0; // the dependency table's file id (base 4097), in `files`
    u32 programFileId = 381153;
    // Payload bytes of the data messages, used in turn.
    std::vector<u32> chunkPattern = {1460, 3000, 700, 32768};
    std::vector<PeerFileAddress> addresses;
};

// Reads a scenario file for manual runs, one setting a line, "#" comments:
//   file FILEID BASEID PATH | dep-table FILEID | program-id N | chunks N [N...]
//   address A [dead] [hold] [delay-ms N] [corrupt-crc N] [oversize N]
//     [close-mid N] [stall N] [pause N] [corrupt-dep-table]
bool PeerFileScenarioLoad(const char *path, PeerFileScenario *scenario, std::string *error);

class VxFilePeer {
public:
    explicit VxFilePeer(const PeerFileScenario &scenario);
    ~VxFilePeer();
    VxFilePeer(const VxFilePeer &) = delete;
    VxFilePeer &operator=(const VxFilePeer &) = delete;

    // Listens on every address that is not dead, all on one port (0: a free
    // one, the same for all). False when that cannot be had (errno as the
    // system left it for the address that failed).
    bool Start(u16 port);
    u16 Port() const;
    void Stop();
    // Lets a held address answer its waiting and later prefixes.
    void ReleaseInfo(const std::string &address);
    // A held address that was let answer holds its later prefixes again.
    void HoldInfo(const std::string &address);
    // From now on the address closes every new connection at once.
    void Shut(const std::string &address);

    // "<address> C>S ..." / "<address> S>C ..." / "<address> -- ..." lines.
    std::vector<std::string> Transcript() const;
    // Waits (up to waitMs of real time) for `occurrence` lines containing `text`.
    bool WaitFor(const std::string &text, u32 occurrence, u32 waitMs) const;
    u32 Count(const std::string &text) const;

    struct Impl;

private:
    Impl *m_impl;
};
