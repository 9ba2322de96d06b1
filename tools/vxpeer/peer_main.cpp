// vxpeer: the loopback test peer as a program.
//   vxpeer [-address A] [-port N] [scenario-file]
//   vxpeer -file file-scenario [-port N]
// Listens on a loopback address (127.0.0.1 unless given; port 6112 unless
// given), prints where, then the deciphered transcript line by line until
// interrupted. With -file it plays the file servers of the scenario's
// addresses instead. An address or port it cannot have ends it at once with
// one line saying which and why, and exit code 1.
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_file.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
volatile std::sig_atomic_t s_stop;
void OnSignal(int) {
    s_stop = 1;
}
} // namespace

// Plays the file servers until interrupted.
int RunFileRole(const char *path, u16 port) {
    PeerFileScenario scenario;
    std::string error;
    if (!PeerFileScenarioLoad(path, &scenario, &error)) {
        fprintf(stderr, "vxpeer: %s\n", error.c_str());
        return 2;
    }
    VxFilePeer peer(scenario);
    if (!peer.Start(port)) {
        fprintf(stderr, "vxpeer: cannot listen on port %u of the scenario's addresses (%s)\n", port, strerror(errno));
        return 1;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    printf("vxpeer: file role on port %u\n", peer.Port());
    fflush(stdout);
    size_t shown = 0;
    while (!s_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> lines = peer.Transcript();
        for (; shown < lines.size(); ++shown)
            printf("%s\n", lines[shown].c_str());
        fflush(stdout);
    }
    peer.Stop();
    return 0;
}

int main(int argc, char **argv) {
    u16 port = 6112;
    const char *address = "127.0.0.1";
    PeerScenario scenario;
    const char *fileScenario = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-port") && i + 1 < argc) {
            port = (u16)atoi(argv[++i]);
        } else if (!strcmp(argv[i], "-address") && i + 1 < argc) {
            address = argv[++i];
        } else if (!strcmp(argv[i], "-file") && i + 1 < argc) {
            fileScenario = argv[++i];
        } else {
            std::string error;
            if (!PeerScenarioLoad(argv[i], &scenario, &error)) {
                fprintf(stderr, "vxpeer: %s\n", error.c_str());
                return 2;
            }
        }
    }
    if (fileScenario)
        return RunFileRole(fileScenario, port);
    VxPeer peer(scenario);
    if (!peer.Start(port, address)) {
        fprintf(stderr, "vxpeer: cannot listen on %s:%u (%s)\n", address, port, strerror(errno));
        return 1;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    printf("vxpeer: authentication, game-server and portal roles on %s:%u\n", address, peer.Port());
    fflush(stdout);
    size_t shown = 0;
    while (!s_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> lines = peer.Transcript();
        for (; shown < lines.size(); ++shown)
            printf("%s\n", lines[shown].c_str());
        fflush(stdout);
    }
    peer.Stop();
    return 0;
}
