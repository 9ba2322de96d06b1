// Host names of the game's servers: a prefix, a server number, an optional
// instance and one of two base domains, as in "auth1.12.<domain>".
//
// The base domains are deployment settings (DnsNameSetBases); the built-in
// defaults are placeholders.
#pragma once

#include "base/rtl/types.h"

// Base domains.
enum : u32 {
    DNS_BASE_SERVER = 0,   // the maker's server domain
    DNS_BASE_PLATFORM = 1, // the publisher's platform domain
    DNS_BASES = 2,
};

// DnsNameBuild flags.
enum : u32 {
    DNS_NAME_FULLY_QUALIFIED = 0x1, // end the name with "."
    DNS_NAME_WITH_INSTANCE = 0x2,   // write the instance even when it is 1
};

// Replaces the base domains (null: the defaults). The texts must stay valid
// while they are in force; set them at start-up, before any name is built.
void DnsNameSetBases(const char *const *bases);
const char *DnsNameGetBase(u32 dnsBase);

// Writes prefix, number, ".instance" (when the instance is not 1 or
// DNS_NAME_WITH_INSTANCE is given), "." and the base domain into buffer
// (chars characters, cut to fit).
void DnsNameBuild(u32 dnsBase, const char16_t *prefix, u32 number, int instance, u32 chars,
                  char16_t *buffer, u32 flags);
