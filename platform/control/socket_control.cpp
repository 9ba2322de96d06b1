// Test controls of the Windows Sockets stand-in.
#include "platform/control/socket_control.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Guards s_hold and s_held. It is separate from s_mapLock, so names and ports can still be changed
// while lookups are held.
std::mutex s_socketHoldLock;
std::condition_variable s_socketHoldReleased;
bool s_hold;
unsigned s_held;

// Guards the names, the count of mapped lookups, the hosts file path and the port map.
std::mutex s_mapLock;
std::map<std::string, std::vector<uint32_t>> s_names; // lower-case names
unsigned s_mappedCount;
std::string s_hostsFile; // empty: VX_HOSTS_FILE
std::map<uint16_t, uint16_t> s_ports;

std::string Lower(const std::string &name) {
    std::string out(name);
    // Folds ASCII letters only, whatever the locale, and leaves other bytes as they are.
    for (char &c : out)
        c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    return out;
}

// The addresses of `name` in the hosts file named by VX_HOSTS_FILE.
bool HostsFileFind(const std::string &name, std::vector<uint32_t> *addresses) {
    // Call under s_mapLock, with `name` already in lower case, since only the file's words are
    // folded. A path set by the test wins over the environment; an empty one means no hosts file.
    const char *path = s_hostsFile.empty() ? getenv("VX_HOSTS_FILE") : s_hostsFile.c_str();
    if (!path || !*path)
        return false;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Cuts off a comment; without a '#', find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string address, alias;
        if (!(words >> address))
            continue;
        in_addr parsed;
        // Only IPv4 lines count, so one starting with "::1" is skipped.
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
            continue;
        while (words >> alias)
            // The whole word: a null inside it must not make it a shorter
            // name.
            if (Lower(alias) == name)
                addresses->push_back(parsed.s_addr);
    }
    // The whole file is read, so a name on several lines gets all their addresses in file order.
    return !addresses->empty();
}

} // namespace

void PlatformLookupMapName(const char *name, const uint32_t *addresses, unsigned count) {
    std::lock_guard<std::mutex> guard(s_mapLock);
    // Replaces earlier addresses. A count of 0 keeps the name mapped but without addresses, so its
    // lookup is answered as not found.
    s_names[Lower(name)].assign(addresses, addresses + count);
}

void PlatformLookupMapClear() {
    std::lock_guard<std::mutex> guard(s_mapLock);
    s_names.clear();
    s_mappedCount = 0;
    // The environment's hosts file applies again after this. Port mappings stay until
    // PlatformSocketMapClear.
    s_hostsFile.clear();
}

void PlatformLookupSetHostsFile(const char *path) {
    std::lock_guard<std::mutex> guard(s_mapLock);
    s_hostsFile = path ? path : "";
}

unsigned PlatformLookupMappedCount() {
    std::lock_guard<std::mutex> guard(s_mapLock);
    return s_mappedCount;
}

bool PlatformLookupMapFind(const char *name, uint32_t *addresses, int capacity, int *count,
                           bool *found) {
    std::vector<uint32_t> list;
    const std::string key = Lower(name);
    {
        std::lock_guard<std::mutex> guard(s_mapLock);
        // Mapped names come before the hosts file. The return value says whether the lookup was
        // answered here, *found whether it gave an address; when false is returned, the outputs
        // are untouched.
        auto it = s_names.find(key);
        if (it != s_names.end()) {
            list = it->second;
            ++s_mappedCount;
        } else if (HostsFileFind(key, &list)) {
            ++s_mappedCount;
        } else {
            return false;
        }
    }
    *count = 0;
    // Extra addresses are dropped: three with a capacity of 2 give a *count of 2.
    for (uint32_t address : list)
        if (*count < capacity)
            addresses[(*count)++] = address;
    *found = *count > 0;
    return true;
}

void PlatformLookupHold(bool hold) {
    std::lock_guard<std::mutex> guard(s_socketHoldLock);
    s_hold = hold;
    if (!hold)
        s_socketHoldReleased.notify_all();
}

unsigned PlatformLookupHeldCount() {
    std::lock_guard<std::mutex> guard(s_socketHoldLock);
    return s_held;
}

void PlatformLookupWaitReleased() {
    std::unique_lock<std::mutex> guard(s_socketHoldLock);
    ++s_held;
    // Without a hold this returns at once. While waiting it gives up the lock, which lets
    // PlatformLookupHeldCount see the thread.
    s_socketHoldReleased.wait(guard, [] { return !s_hold; });
    --s_held;
}

void PlatformSocketMapPort(uint16_t from, uint16_t to) {
    std::lock_guard<std::mutex> guard(s_mapLock);
    // Port 0 as the target removes the mapping.
    if (to)
        s_ports[from] = to;
    else
        s_ports.erase(from);
}

void PlatformSocketMapClear() {
    std::lock_guard<std::mutex> guard(s_mapLock);
    s_ports.clear();
}

uint16_t PlatformSocketPortFor(uint16_t port) {
    std::lock_guard<std::mutex> guard(s_mapLock);
    auto it = s_ports.find(port);
    // Mappings are not chained: with 80 to 8080 and 8080 to 9000, port 80 gives 8080. An unmapped
    // port comes back unchanged.
    return it == s_ports.end() ? port : it->second;
}
