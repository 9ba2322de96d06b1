// The game channel as the fuzz targets of the game server's messages feed
// it: the plaintext stream enciphered with the target's key, then handed to
// the connection in runs whose lengths follow the input's pattern byte, so
// that messages also arrive cut across receives.
#pragma once

#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"

namespace fuzz {

// The plain stream enciphered as the server's side of a connection keyed
// with `key` sends it.
inline Bytes GameEncipher(const u8 *key, u32 keyBytes, const Bytes &plain) {
    MsgCipher cipher;
    MsgCipherInit(&cipher, keyBytes, key);
    Bytes out(plain.size());
    if (!plain.empty())
        MsgCipherApply(&cipher, (u32)plain.size(), plain.data(), out.data());
    MsgCipherDestroy(&cipher);
    return out;
}

// Hands `cipher` to `conn` in runs of 1 to 36 bytes chosen by the bits of
// `pattern`, calling `afterRun` after each, until it is used up or the
// connection refuses it.
template <class F>
void GameReceiveInRuns(MsgConn *conn, const Bytes &cipher, u32 pattern, F afterRun) {
    u8 receiveContext[8] = {};
    u32 result = 1;
    size_t at = 0;
    u32 step = 0;
    while (at < cipher.size() && result) {
        size_t run = 1 + ((pattern >> (step++ % 8)) & 7) * 5;
        if (run > cipher.size() - at)
            run = cipher.size() - at;
        result = MsgConnReceive(conn, cipher.data() + at, (u32)run, receiveContext);
        at += run;
        afterRun();
    }
}

inline void GameReceiveInRuns(MsgConn *conn, const Bytes &cipher, u32 pattern) {
    GameReceiveInRuns(conn, cipher, pattern, [] {});
}

} // namespace fuzz
