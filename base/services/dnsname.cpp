// Host names of the game's servers.
#include "base/services/dnsname.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"

namespace {

// Placeholder deployment: the reserved .example domain.
const char *const s_defaultDnsBaseNames[DNS_BASES] = {"tollmere.example", "platform.publisher.example"};

// Each pointer is atomic by itself, but the pair is not: a reader during DnsNameSetBases may see
// one new base and one old.
std::atomic<const char *> s_dnsBaseNames[DNS_BASES] = {s_defaultDnsBaseNames[0], s_defaultDnsBaseNames[1]};

} // namespace

// A null entry restores the default for that base alone. The pointers are stored, not the texts.
void DnsNameSetBases(const char *const *bases) {
    for (u32 i = 0; i < DNS_BASES; ++i)
        s_dnsBaseNames[i].store(bases && bases[i] ? bases[i] : s_defaultDnsBaseNames[i]);
}

const char *DnsNameGetBase(u32 dnsBase) {
    ASSERT((unsigned)dnsBase < arrsize(s_dnsBaseNames));
    return s_dnsBaseNames[dnsBase].load();
}

void DnsNameBuild(u32 dnsBase, const char16_t *prefix, u32 number, int instance, u32 chars,
                  char16_t *buffer, u32 flags) {
    ASSERT((unsigned)dnsBase < arrsize(s_dnsBaseNames));
    // Room for the longest case, a dot, "-2147483648" and the terminator: 13 characters.
    char16_t instanceText[16] = u"";
    if (instance != 1 || (flags & DNS_NAME_WITH_INSTANCE))
        StrPrintf(instanceText, arrsize(instanceText), u".%d", instance);
    // The base is 8-bit text, hence %S among the UTF-16 %s arguments. Without an instance,
    // instanceText is empty and adds no dot.
    StrPrintf(buffer, chars, u"%s%u%s.%S%s", prefix, number, instanceText, s_dnsBaseNames[dnsBase].load(),
              (flags & DNS_NAME_FULLY_QUALIFIED) ? u"." : u"");
}
