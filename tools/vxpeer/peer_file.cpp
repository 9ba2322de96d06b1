// The test peer's file-server role.
#include "tools/vxpeer/peer_file.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/compress/cmpapi.h"
#include "base/rtl/crc.h"

namespace {

// Serves data files over TCP from several addresses that share one port, and can spoil chosen
// sends on request. Start opens the listeners and gives each a thread in Accept, which starts a
// further thread in Serve for a connection it keeps. Serve holds that connection's Conn on its own
// stack, answers the opening prefix, passes whole messages to OnMessage and calls SendChunk when
// CanSend allows it. The threads meet in Impl: the scenario is only read once they run, while the
// transcript, the two switch maps and the connection list are used under its lock. Stop must join
// the threads before Impl is deleted.
constexpr u32 kStartWindow = 16384;
constexpr u32 kFileMaxBytes = 0x3F00000;

void Put32(std::vector<u8> *out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out->push_back((u8)(v >> (8 * i)));
}

u32 Get32(const u8 *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
}

// The size field counts the 4 header bytes and is 16 bits wide, low byte first: a body of 16 bytes
// gives size 20, stored as 20, 0. A body must therefore stay within 65531 bytes, which the
// 32768-byte cap in SendChunk ensures for file data.
std::vector<u8> Message(u8 seq, u8 type, const std::vector<u8> &body) {
    const u32 size = (u32)body.size() + 4;
    std::vector<u8> out(size);
    out[0] = seq;
    out[1] = type;
    out[2] = (u8)size;
    out[3] = (u8)(size >> 8);
    if (!body.empty())
        memcpy(out.data() + 4, body.data(), body.size());
    return out;
}

// The CRC of the data is carried on over the four id bytes, low byte first, so the file id takes
// part in the value. It is taken over the unpacked data, not over the bytes sent.
u32 FileCrc(u32 fileId, const std::vector<u8> &data) {
    u8 id[4] = {(u8)fileId, (u8)(fileId >> 8), (u8)(fileId >> 16), (u8)(fileId >> 24)};
    return CrcCompute(CrcCompute(0, data.data(), (u32)data.size()), id, 4);
}

bool Contains(const std::vector<u32> &list, u32 value) {
    for (u32 v : list)
        if (v == value)
            return true;
    return false;
}

} // namespace

struct VxFilePeer::Impl {
    PeerFileScenario scenario;
    u16 port = 0;
    std::atomic<bool> stop{false};
    // Guards transcript, released, shut and connections. It is mutable, like the condition
    // variable, so that the const queries can lock it.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> transcript;
    std::map<std::string, bool> released;
    std::map<std::string, bool> shut;
    struct Listener {
        // Points into scenario.addresses, so that vector must not change while listeners or
        // connections exist.
        const PeerFileAddress *options;
        int fd;
        std::thread thread;
    };
    // Held by pointer so that a Listener stays where it is when the vector grows, since its thread
    // keeps its raw address.
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::thread> connections;

    // Takes the lock itself, so a caller that already holds it must append to the transcript
    // directly or it would deadlock.
    void Log(const std::string &address, const std::string &line) {
        std::lock_guard<std::mutex> guard(lock);
        transcript.push_back(address + " " + line);
        changed.notify_all();
    }
    const PeerFileEntry *Find(u32 fileId) const {
        for (const PeerFileEntry &entry : scenario.files)
            if (entry.fileId == fileId)
                return &entry;
        return nullptr;
    }
    void Accept(Listener *listener);
    void Serve(const PeerFileAddress *options, int fd);
};

namespace {

// The state of one connection, used by its Serve thread alone and so without a lock, apart from
// what goes through peer. Setting closed only marks the end: Serve leaves its loop on it and
// closes the socket.
struct Conn {
    VxFilePeer::Impl *peer;
    const PeerFileAddress *options;
    int fd;
    bool closed = false;
    // Replaced by the sequence byte of each client message and put in what is sent afterwards. The
    // start value serves the info answer, which goes out before any message is read.
    u8 seq = 0xF1;
    u64 sentBytes = 0; // file data bytes
    u64 acked = 0;
    u32 window = kStartWindow;
    // Requests not yet started, in order of arrival, as file id and the id of the version to make
    // a delta against (0 for the whole file).
    std::deque<std::pair<u32, u32>> queue;
    // The file being sent.
    u32 fileId = 0;
    std::vector<u8> payload;
    size_t pos = 0;
    size_t stopAt = 0; // close the connection here (close-mid fault)
    // Files started on this connection, counted from 1 by the time the fault settings are compared
    // with it; an unknown file does not count.
    u32 sends = 0;
    u32 lastSent = 0;
    u32 chunkIndex = 0;
    bool stalled = false;
    // Stays true once set, so the pause holds at most once on a connection.
    bool cancelAnswered = false;
    bool cancelPending = false;

    void Log(const std::string &line) { peer->Log(options->address, line); }
    // send may take only part of the bytes, so it is repeated from where it stopped. MSG_NOSIGNAL
    // turns a write to a closed connection into an error, not a signal that would end the process.
    void Write(const std::vector<u8> &bytes) {
        size_t at = 0;
        while (!closed && at < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                closed = true;
            else
                at += (size_t)n;
        }
    }
    // The pause applies only between files, so a file already begun is finished. The window is
    // tested before a chunk, not against its size, so a chunk may overshoot it. With chunks of
    // 1460, 3000, 700 and 32768 and a window of 16384, 5160 bytes are in flight before the fourth
    // chunk, which still goes and makes 37928; the next one waits until 21545 bytes are
    // acknowledged.
    bool CanSend() const {
        const bool paused = !fileId && options->pauseAfterSends && sends >= options->pauseAfterSends &&
                            !cancelAnswered;
        return !closed && !stalled && !paused && (fileId || !queue.empty()) && sentBytes - acked < window;
    }
    void StartFile();
    void SendChunk();
    void OnMessage(const u8 *msg, u32 size);
};

// Takes the front request, packs the file and sends its header; the data follows from later
// SendChunk calls. Packing the whole file first is needed because the header announces the packed
// size.
void Conn::StartFile() {
    const auto [id, delta] = queue.front();
    queue.pop_front();
    const PeerFileEntry *entry = peer->Find(id);
    if (!entry) {
        // There is no "not found" message: close, the client re-requests elsewhere.
        Log("-- unknown file " + std::to_string(id) + ", closing");
        closed = true;
        return;
    }
    ++sends;
    std::vector<u8> data = entry->data;
    // Done before the CRC is taken, so the CRC matches the altered bytes and the client gets past
    // that check to the table itself.
    if (options->corruptDepTable && id == peer->scenario.depFileId) {
        data.assign(8, 0);
        data[0] = 1; // a format word of 1
        Log("-- fault corrupt-dep-table");
    }
    // A delta is made only against a known file with the same base id. In other cases the file
    // goes whole, and the log line says which was sent.
    const PeerFileEntry *old = delta ? peer->Find(delta) : nullptr;
    if (old && old->baseId != entry->baseId)
        old = nullptr;
    // At least one byte is allocated so that an empty file still gives CmpCompress a real output
    // pointer.
    std::vector<u8> packed(data.size() ? data.size() : 1);
    u32 packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, data.data(), (u32)data.size(), old ? old->data.data() : nullptr,
                old ? (u32)old->data.size() : 0, 0);
    packed.resize(packedBytes);
    u32 crc = FileCrc(id, data);
    if (Contains(options->corruptCrcSends, sends)) {
        // XOR with a nonzero constant changes the value whatever it was, so the header CRC cannot
        // match by chance.
        crc ^= 0x5A5A5A5A;
        Log("-- fault corrupt-crc " + std::to_string(id));
    }
    // Only the announced size changes under the fault; the packed data and the logged size stay
    // those of the real file.
    u32 output = (u32)data.size();
    if (options->oversizeHeaderSend == sends) {
        output = kFileMaxBytes + 1;
        Log("-- fault oversize " + std::to_string(id));
    }
    std::vector<u8> body;
    Put32(&body, id);
    Put32(&body, output);
    Put32(&body, (u32)packed.size());
    Put32(&body, crc);
    Write(Message(seq, 5, body));
    Log("S>C header " + std::to_string(id) + (old ? " delta " + std::to_string(delta) : " whole") + " " +
        std::to_string(data.size()) + " " + std::to_string(packed.size()));
    // A nonzero fileId means a file is under way: it sends SendChunk to the data branch and holds
    // back the pause and the cancel answer until the last byte is out.
    fileId = id;
    payload = std::move(packed);
    pos = 0;
    stopAt = options->closeMidFileSend == sends ? payload.size() / 2 : 0;
    if (options->stallSend == sends) {
        // fileId stays set while stalled, so a cancel is not answered either, though messages are
        // still read and keepalives answered.
        stalled = true;
        Log("-- fault stall " + std::to_string(id));
    }
}

// Each call sends either one header or one data message, so Serve can look at the socket between
// them.
void Conn::SendChunk() {
    if (!fileId) {
        StartFile();
        return;
    }
    const std::vector<u32> &pattern = peer->scenario.chunkPattern;
    // chunkIndex runs on from file to file, so a new file takes up the pattern where the last one
    // left it.
    size_t chunk = pattern.empty() ? 1460 : pattern[chunkIndex++ % pattern.size()];
    chunk = std::min<size_t>({chunk, (size_t)32768, payload.size() - pos});
    // The chunk that would reach the halfway mark is not sent. For a 10000-byte payload stopAt is
    // 5000: chunks of 1460 and 3000 go out, and a next one of 700 would reach 5160, so the
    // connection closes after 4460 bytes.
    if (stopAt && pos + chunk >= stopAt) {
        Log("-- fault close-mid " + std::to_string(fileId));
        closed = true;
        return;
    }
    Write(Message(seq, 6, std::vector<u8>(payload.begin() + (ptrdiff_t)pos, payload.begin() + (ptrdiff_t)(pos + chunk))));
    pos += chunk;
    // Only payload bytes count towards the window; message headers and file headers do not.
    sentBytes += chunk;
    if (pos == payload.size()) {
        Log("S>C done " + std::to_string(fileId));
        lastSent = fileId;
        fileId = 0;
    }
}

// Serve calls this with a whole message of at least 4 bytes, and msg points into its input buffer,
// so nothing here may keep the pointer.
void Conn::OnMessage(const u8 *msg, u32 size) {
    seq = msg[0];
    switch (msg[1]) {
    case 3: {
        std::string line = "C>S request";
        // Pairs of 8 bytes follow the header: a size of 20 holds two, at 4 and 12. Left-over bytes
        // too few for a pair are ignored.
        for (u32 at = 4; at + 8 <= size; at += 8) {
            queue.push_back({Get32(msg + at), Get32(msg + at + 4)});
            line += " " + std::to_string(Get32(msg + at)) + ":" + std::to_string(Get32(msg + at + 4));
        }
        Log(line);
        break;
    }
    case 7:
        acked += Get32(msg + 4);
        Log("C>S ack " + std::to_string(Get32(msg + 4)));
        break;
    case 8:
        Log("C>S keepalive");
        Write(Message(seq, 9, {}));
        break;
    case 15:
        Log("C>S cancel");
        // Only noted here, because the answer must wait until the file under way is complete;
        // Serve sends it.
        cancelPending = true;
        break;
    case 16:
        window = Get32(msg + 8);
        Log("C>S window " + std::to_string(window));
        break;
    default:
        Log("-- unexpected type " + std::to_string(msg[1]));
        closed = true;
        break;
    }
}

} // namespace

// Each turn of the loop answers the prefix if due, handles the buffered messages, answers a
// cancel, reads once and sends at most one message of a file. Stop is noticed at the top of the
// loop, so no step may block for long.
void VxFilePeer::Impl::Serve(const PeerFileAddress *options, int fd) {
    Conn conn;
    conn.peer = this;
    conn.options = options;
    conn.fd = fd;
    conn.Log("-- connected");
    std::vector<u8> in;
    u8 buffer[65536];
    bool answered = false;
    bool greeted = false;
    while (!stop && !conn.closed) {
        if (!answered && in.size() >= 21) {
            // Logged on arrival, held or not: a test can tell that the
            // client has the connection open before any server answers.
            if (!greeted) {
                conn.Log("C>S prefix");
                greeted = true;
            }
            if (options->holdInfo) {
                std::unique_lock<std::mutex> guard(lock);
                // Looking up an address for the first time adds it as false, that is, held.
                if (!released[options->address]) {
                    // The lock is dropped before sleeping; otherwise ReleaseInfo and the logging
                    // of the other threads would have to wait.
                    guard.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
            }
            if (options->infoDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(options->infoDelayMs));
            // Only the prefix is removed. Messages that arrived along with it stay in the buffer
            // for the loop below.
            in.erase(in.begin(), in.begin() + 21);
            // Seven 32-bit values, 28 bytes, so the message is 32 bytes long with its header.
            std::vector<u8> body;
            Put32(&body, 0);
            Put32(&body, scenario.depFileId);
            Put32(&body, scenario.programFileId);
            for (int i = 0; i < 4; ++i)
                Put32(&body, 0);
            conn.Write(Message(conn.seq, 2, body));
            conn.Log("S>C info " + std::to_string(scenario.depFileId) + " " + std::to_string(scenario.programFileId));
            answered = true;
        }
        while (answered && in.size() >= 4) {
            const u32 size = in[2] | in[3] << 8;
            // An incomplete message stays buffered until more arrives. A size below 4 could not
            // even cover the header, and a size of 0 would never move the buffer on, so it ends
            // the connection.
            if (size < 4 || in.size() < size) {
                if (size < 4)
                    conn.closed = true;
                break;
            }
            conn.OnMessage(in.data(), size);
            in.erase(in.begin(), in.begin() + size);
        }
        // Stands before the send test so that a cancel noted during a file is answered before the
        // next file can start. All requests queued by then are dropped, and the answer names the
        // last file sent completely, or 0 if there was none.
        if (conn.cancelPending && !conn.fileId) {
            conn.queue.clear();
            std::vector<u8> body;
            Put32(&body, conn.lastSent);
            conn.Write(Message(conn.seq, 15, body));
            conn.Log("S>C cancel " + std::to_string(conn.lastSent));
            conn.cancelPending = false;
            conn.cancelAnswered = true;
        }
        const bool canSend = answered && conn.CanSend();
        pollfd entry = {fd, POLLIN, 0};
        // With something to send, the socket is only glanced at; otherwise the wait is 10 ms,
        // which also bounds how late stop is seen.
        if (::poll(&entry, 1, canSend ? 0 : 10) == 1) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            in.insert(in.end(), buffer, buffer + n);
        }
        if (canSend)
            conn.SendChunk();
    }
    conn.Log("-- closed");
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

void VxFilePeer::Impl::Accept(Listener *listener) {
    while (!stop) {
        pollfd entry = {listener->fd, POLLIN, 0};
        // The short timeout lets the thread notice stop without anyone closing the socket under
        // it.
        if (::poll(&entry, 1, 20) != 1)
            continue;
        int fd = ::accept(listener->fd, nullptr, nullptr);
        if (fd < 0)
            continue;
        // Held over both the shut test and the append, since Shut and Stop use the same data. The
        // new thread's first log line simply waits for it.
        std::lock_guard<std::mutex> guard(lock);
        if (shut[listener->options->address]) {
            transcript.push_back(listener->options->address + " -- shut");
            changed.notify_all();
            ::close(fd);
            continue;
        }
        const PeerFileAddress *options = listener->options;
        connections.emplace_back([this, options, fd] { Serve(options, fd); });
    }
}

VxFilePeer::VxFilePeer(const PeerFileScenario &scenario) : m_impl(new Impl) {
    m_impl->scenario = scenario;
}

// Stop comes first because the threads use m_impl until they are joined. A second Stop finds empty
// lists and does no harm.
VxFilePeer::~VxFilePeer() {
    Stop();
    delete m_impl;
}

bool VxFilePeer::Start(u16 port) {
    // The first live address picks the port; the others must get the same.
    for (int attempt = 0; attempt < 20; ++attempt) {
        u16 want = port;
        bool ok = true;
        std::vector<int> fds;
        for (const PeerFileAddress &options : m_impl->scenario.addresses) {
            if (options.dead)
                continue;
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            sockaddr_in name = {};
            name.sin_family = AF_INET;
            name.sin_port = htons(want);
            // With want at 0 the system picks a free port, which is read back below and asked for
            // on the remaining addresses.
            if (inet_pton(AF_INET, options.address.c_str(), &name.sin_addr) != 1 ||
                ::bind(fd, (sockaddr *)&name, sizeof(name)) || ::listen(fd, 8)) {
                // close may change errno, so the cause is put back for the caller; the same is
                // done when the other sockets are closed.
                const int error = errno;
                ::close(fd);
                errno = error;
                ok = false;
                break;
            }
            socklen_t length = sizeof(name);
            ::getsockname(fd, (sockaddr *)&name, &length);
            want = ntohs(name.sin_port);
            fds.push_back(fd);
        }
        if (!ok) {
            const int error = errno;
            for (int fd : fds)
                ::close(fd);
            errno = error;
            // A port the caller named is tried once. With port 0, a new attempt lets the system
            // pick another, up to 20 times.
            if (port)
                return false;
            continue; // another program had the port on a later address
        }
        m_impl->port = want;
        size_t next = 0;
        for (const PeerFileAddress &options : m_impl->scenario.addresses) {
            if (options.dead)
                continue;
            auto listener = std::make_unique<Impl::Listener>();
            listener->options = &options;
            // fds has entries for live addresses only, in their order, so next moves on only past
            // the dead test.
            listener->fd = fds[next++];
            Impl::Listener *raw = listener.get();
            listener->thread = std::thread([this, raw] { m_impl->Accept(raw); });
            m_impl->listeners.push_back(std::move(listener));
        }
        return true;
    }
    return false;
}

u16 VxFilePeer::Port() const {
    return m_impl->port;
}

// The order matters: once the listener threads have ended, the connection list can no longer grow,
// and once all are joined nothing polls the listening sockets.
void VxFilePeer::Stop() {
    m_impl->stop = true;
    for (auto &listener : m_impl->listeners)
        if (listener->thread.joinable())
            listener->thread.join();
    // No listener adds connections any more.
    std::vector<std::thread> connections;
    {
        // The list is moved out so that the joins run without the lock, which the ending
        // connections need for their last log lines.
        std::lock_guard<std::mutex> guard(m_impl->lock);
        connections.swap(m_impl->connections);
    }
    for (std::thread &thread : connections)
        thread.join();
    for (auto &listener : m_impl->listeners)
        ::close(listener->fd);
    m_impl->listeners.clear();
}

void VxFilePeer::ReleaseInfo(const std::string &address) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->released[address] = true;
}

void VxFilePeer::HoldInfo(const std::string &address) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->released[address] = false;
}

void VxFilePeer::Shut(const std::string &address) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->shut[address] = true;
}

std::vector<std::string> VxFilePeer::Transcript() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->transcript;
}

u32 VxFilePeer::Count(const std::string &text) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    u32 count = 0;
    for (const std::string &line : m_impl->transcript)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

// Counts over the whole transcript, so lines from before the call count too and occurrence 2 means
// the second ever logged. The test also runs before the first wait, so a line that is already
// there is not missed. The text matches anywhere in a line: "header 12" also finds "header 120".
bool VxFilePeer::WaitFor(const std::string &text, u32 occurrence, u32 waitMs) const {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, std::chrono::milliseconds(waitMs), [&] {
        u32 count = 0;
        for (const std::string &line : m_impl->transcript)
            if (line.find(text) != std::string::npos)
                ++count;
        return count >= occurrence;
    });
}

bool PeerFileScenarioLoad(const char *path, PeerFileScenario *scenario, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = std::string("cannot read ") + path;
        return false;
    }
    std::string line;
    for (u32 number = 1; std::getline(in, line); ++number) {
        // Without a '#', find gives npos and the whole line is kept. A path cannot contain one.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        // Returns false so that a caller can set the message and leave in one statement. Settings
        // read before the bad line stay in the scenario.
        auto fail = [&](const std::string &what) {
            *error = std::string(path) + ":" + std::to_string(number) + ": " + what;
            return false;
        };
        if (key == "file") {
            PeerFileEntry entry;
            std::string file;
            if (!(words >> entry.fileId >> entry.baseId >> file))
                return fail("file FILEID BASEID PATH");
            std::ifstream data(file, std::ios::binary);
            if (!data)
                return fail("cannot read " + file);
            entry.data.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
            scenario->files.push_back(entry);
        } else if (key == "dep-table") {
            if (!(words >> scenario->depFileId))
                return fail("dep-table FILEID");
        } else if (key == "program-id") {
            if (!(words >> scenario->programFileId))
                return fail("program-id N");
        } else if (key == "chunks") {
            // A chunks line replaces the default pattern or an earlier line, and the first word
            // that is not a number ends the list.
            scenario->chunkPattern.clear();
            u32 n;
            while (words >> n)
                scenario->chunkPattern.push_back(n);
        } else if (key == "address") {
            PeerFileAddress address;
            if (!(words >> address.address))
                return fail("address A [options]");
            std::string option;
            while (words >> option) {
                u32 n = 0;
                // The options without a number come first, as the next test reads one for any
                // other word. An unknown name alone is thus reported as needing a number, and with
                // a number as unknown. "corrupt-crc 1 corrupt-crc 3" marks both sends; for the
                // other numbered options the last value holds.
                if (option == "dead")
                    address.dead = true;
                else if (option == "hold")
                    address.holdInfo = true;
                else if (option == "corrupt-dep-table")
                    address.corruptDepTable = true;
                else if (!(words >> n))
                    return fail("option " + option + " needs a number");
                else if (option == "delay-ms")
                    address.infoDelayMs = n;
                else if (option == "corrupt-crc")
                    address.corruptCrcSends.push_back(n);
                else if (option == "oversize")
                    address.oversizeHeaderSend = n;
                else if (option == "close-mid")
                    address.closeMidFileSend = n;
                else if (option == "stall")
                    address.stallSend = n;
                else if (option == "pause")
                    address.pauseAfterSends = n;
                else
                    return fail("unknown option " + option);
            }
            scenario->addresses.push_back(address);
        } else {
            return fail("unknown setting " + key);
        }
    }
    return true;
}
