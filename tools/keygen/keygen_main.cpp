// Makes a key-exchange test set: a 512-bit prime p whose (p - 1) / 2 is prime
// too, the generator 2, a secret server value s and the public value
// S = g^s mod p. Prints the 136-byte parameter block of the client and the
// secret of the test peer as C++ arrays, to be committed as the test set.
//
// Usage: vx-keygen net/msg/msgdhtest.h tools/vxpeer/peerdhsecret.h
#include "base/crypt/cptapi.h"
#include "base/services/bignum.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr u32 BITS = 512;
constexpr u32 BYTES = BITS / 8;

const u32 SMALL_PRIMES[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};

bool Random(CBignum *n, u32 bits) {
    return n->RandomizeSecure(bits);
}

u32 SmallMod(const CBignum &n, u32 m) {
    u64 r = 0;
    for (u32 i = n.Count(); i-- > 0;)
        r = ((r << 32) | n[i]) % m;
    return (u32)r;
}

// Miller-Rabin with `rounds` random bases.
bool IsProbablePrime(const CBignum &n, u32 rounds) {
    for (u32 p : SMALL_PRIMES)
        if (SmallMod(n, p) == 0)
            return false;
    CBignum one(1), nm1, d, x, a;
    // n - 1 by clearing bit 0 (n is odd).
    nm1.Copy(n);
    nm1[0] &= ~1u;
    d.Copy(nm1);
    u32 r = 0;
    while (!(d[0] & 1)) {
        d.ShiftRight(d, 1);
        ++r;
    }
    for (u32 k = 0; k < rounds; ++k) {
        do {
            if (!Random(&a, BITS - 2))
                return false;
        } while (a.Count() == 0 || a.Compare(CBignum(2)) <= 0);
        x.ModExp(a, d, n);
        if (x.Compare(one) == 0 || x.Compare(nm1) == 0)
            continue;
        bool composite = true;
        for (u32 i = 1; i < r; ++i) {
            x.ModExp(x, CBignum(2), n);
            if (x.Compare(nm1) == 0) {
                composite = false;
                break;
            }
        }
        if (composite)
            return false;
    }
    return true;
}

void PrintBytes(FILE *out, const char *name, const CBignum &n) {
    u8 bytes[BYTES] = {};
    u32 size = 0;
    const void *data = n.GetData(&size);
    memcpy(bytes, data, size < BYTES ? size : BYTES);
    fprintf(out, "constexpr u8 %s[%u] = {", name, BYTES);
    for (u32 i = 0; i < BYTES; ++i)
        fprintf(out, "%s0x%02X,", i % 12 ? " " : "\n    ", bytes[i]);
    fprintf(out, "\n};\n");
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: vx-keygen <client header> <peer header>\n");
        return 2;
    }
    // A safe prime p = 2q + 1 with q prime, top bit set, so that 2 generates
    // the subgroup of order q or the whole group.
    CBignum q, p, g(2), s, S;
    for (u32 tries = 1;; ++tries) {
        if (!Random(&q, BITS - 1))
            return 1;
        q[q.Count() - 1] |= 0x40000000u;
        q[0] |= 1;
        if (SmallMod(q, 3) != 2)
            continue; // p = 2q + 1 is then divisible by 3
        if (!IsProbablePrime(q, 8))
            continue;
        p.ShiftLeft(q, 1);
        p[0] |= 1;
        if (!IsProbablePrime(p, 40) || !IsProbablePrime(q, 40))
            continue;
        fprintf(stderr, "prime found after %u candidates\n", tries);
        break;
    }
    do {
        if (!Random(&s, BITS - 8))
            return 1;
    } while (s.Count() == 0);
    S.ModExp(g, s, p);

    FILE *client = fopen(argv[1], "w");
    FILE *peer = fopen(argv[2], "w");
    if (!client || !peer) {
        fprintf(stderr, "vx-keygen: cannot write the headers\n");
        return 1;
    }
    fprintf(client, "// Key-exchange test set made by vx-keygen: the client's default parameter\n");
    fprintf(client, "// block until a setting replaces it. No server of the game uses it; the\n");
    fprintf(client, "// matching private value is held by the test peer alone.\n");
    fprintf(client, "#pragma once\n\n#include \"base/rtl/types.h\"\n\n");
    fprintf(client, "constexpr u32 MSG_DH_TEST_GENERATOR = 2;\n");
    PrintBytes(client, "MSG_DH_TEST_PRIME", p);
    PrintBytes(client, "MSG_DH_TEST_SERVER_PUBLIC", S);
    fprintf(peer, "// The test peer's private key-exchange value, made by vx-keygen together\n");
    fprintf(peer, "// with net/msg/msgdhtest.h. A test value: it protects nothing.\n");
    fprintf(peer, "#pragma once\n\n#include \"base/rtl/types.h\"\n\n");
    PrintBytes(peer, "PEER_DH_TEST_SECRET", s);
    fclose(client);
    fclose(peer);
    return 0;
}
