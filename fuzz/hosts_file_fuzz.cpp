// The look-up stand-in's hosts file (VX_HOSTS_FILE), read as a look-up reads
// it, on arbitrary file text.
//
// Input: a length byte (modulo 64), that many bytes of a host name (up to its
// first null), then the file's text. The name is looked up through the
// stand-in with the file named as the hosts file. When it is found, it has
// at least one address and no more than were asked for, and each address is
// written in the text as it reads; a name the file cannot hold (empty, or
// with a blank, a line end or a '#') is never found; the same name in upper
// case gives the same answer.
#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/control/socket_control.h"

namespace {

constexpr size_t MAX_TEXT_BYTES = 65536;
constexpr int CAPACITY = 8;

// The text is the file's contents: one file, written over for each input.
int s_file = -1;
std::string s_path;

struct Answer {
    bool mapped;
    std::vector<uint32_t> addresses;
};

Answer Find(const std::string &name) {
    uint32_t addresses[CAPACITY];
    int count = -1;
    bool found = false;
    Answer answer;
    answer.mapped = PlatformLookupMapFind(name.c_str(), addresses, CAPACITY, &count, &found);
    if (answer.mapped) {
        FUZZ_CHECK(found && count >= 1 && count <= CAPACITY);
        answer.addresses.assign(addresses, addresses + count);
    }
    return answer;
}

fuzz::Bytes Compose(const std::string &name, const std::string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, (uint32_t)name.size(), 1);
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    const std::string demo = "# file servers of the demo\n"
                             "127.0.0.2 File1.tollmere.example File2.tollmere.example\n"
                             "127.0.0.1\tAuth1.tollmere.example  # the authentication server\n";
    fuzz::WriteSeed(dir, "demo", Compose("file2.TOLLMERE.example", demo));
    fuzz::WriteSeed(dir, "several", Compose("multi", "10.0.0.1 multi\n10.0.0.2 other multi\n::1 multi\n"
                                                     "10.0.0.3 MULTI\r\n"));
    fuzz::WriteSeed(dir, "rejected", Compose("host", "300.1.1.1 host\n1.2.3 host\n01.2.3.4 host\n"
                                                     "1.2.3.4#host\n# 1.2.3.4 host\n 5.6.7.8  host"));
    fuzz::WriteSeed(dir, "no_name", Compose("", "1.2.3.4\n1.2.3.4 \n"));
    // A null inside a word makes it no other name.
    fuzz::WriteSeed(dir, "null_in_word", Compose("", std::string("1.2.3.4 \0alias\n", 15)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    s_file = memfd_create("hosts", MFD_CLOEXEC);
    FUZZ_CHECK(s_file >= 0);
    s_path = "/proc/self/fd/" + std::to_string(s_file);
    PlatformLookupSetHostsFile(s_path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const fuzz::Bytes nameBytes = reader.Take(reader.Byte() % 64);
    const fuzz::Bytes textBytes = reader.Rest();
    if (textBytes.size() > MAX_TEXT_BYTES)
        return 0;
    std::string name(nameBytes.begin(), nameBytes.end());
    name = name.substr(0, name.find('\0'));
    const std::string text(textBytes.begin(), textBytes.end());
    FUZZ_CHECK(ftruncate(s_file, 0) == 0);
    FUZZ_CHECK(pwrite(s_file, text.data(), text.size(), 0) == (ssize_t)text.size());

    const Answer answer = Find(name);
    if (name.empty() || name.find_first_of(" \t\n\v\f\r#") != std::string::npos)
        FUZZ_CHECK(!answer.mapped);
    for (uint32_t address : answer.addresses) {
        char dotted[INET_ADDRSTRLEN];
        FUZZ_CHECK(inet_ntop(AF_INET, &address, dotted, sizeof(dotted)));
        FUZZ_CHECK(text.find(dotted) != std::string::npos);
    }

    std::string upper = name;
    for (char &c : upper)
        c = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    const Answer again = Find(upper);
    FUZZ_CHECK(again.mapped == answer.mapped && again.addresses == answer.addresses);
    return 0;
}
