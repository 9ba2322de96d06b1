// An in-memory game channel: a keyed game connection in the place of the
// server's, made the client's game connection. What a test writes is
// enciphered as the server would and decoded by the client's receive rows
// (the real codec and handlers); what the client sends is collected and
// deciphered. Messages are written and read as little-endian wire bytes
// (GameWire).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcgame.h"

// Channel 0 with every module's rows, registered once for the whole test
// program.
inline void RegisterGameChannel() {
    static const bool s_registered = (GcGameRegister(), true);
    (void)s_registered;
}

// Little-endian wire bytes, built field by field.
struct GameWire {
    std::vector<u8> bytes;
    GameWire &U8(u32 v) {
        bytes.push_back((u8)v);
        return *this;
    }
    GameWire &U16(u32 v) { return U8(v).U8(v >> 8); }
    GameWire &U32(u32 v) { return U16(v).U16(v >> 16); }
    GameWire &F32(float f) {
        u32 bits;
        memcpy(&bits, &f, sizeof(bits));
        return U32(bits);
    }
    // A string field: its length, then the units.
    GameWire &Text(const std::u16string &s) {
        U16((u32)s.size());
        for (char16_t c : s)
            U16(c);
        return *this;
    }
};

class GameChannelDouble {
public:
    // Needs a property context; registers channel 0 once. The message layer
    // stamps what it receives with the context's clock, which is set here
    // unless the context keeps a clock of its own (an event context's).
    void Open(bool setClock = true) {
        RegisterGameChannel();
        if (setClock)
            TimeSetRealTime(TimeFromSeconds(1), 0);
        m_conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Collect, &m_sent);
        ASSERT_NE(m_conn, nullptr);
        GcGameTestAdopt(m_conn);
        MsgCipherInit(&m_server, sizeof(KEY), KEY);
        MsgCipherInit(&m_reader, sizeof(KEY), KEY);
    }
    void Close() {
        if (!m_conn)
            return;
        GcGameTestAdopt(nullptr);
        MsgConnDestroy(m_conn, false, 0);
        MsgCipherDestroy(&m_server);
        MsgCipherDestroy(&m_reader);
        m_conn = nullptr;
        m_sent.clear();
    }

    // The parser's result for the server's bytes.
    u32 Receive(GameWire wire) {
        MsgCipherApply(&m_server, (u32)wire.bytes.size(), wire.bytes.data(), wire.bytes.data());
        u8 context[8] = {};
        return MsgConnReceive(m_conn, wire.bytes.data(), (u32)wire.bytes.size(), context);
    }
    // The plain bytes the client sent since the last call.
    std::vector<u8> Sent() {
        MsgConnFlush(m_conn);
        std::vector<u8> out;
        out.swap(m_sent);
        if (!out.empty())
            MsgCipherApply(&m_reader, (u32)out.size(), out.data(), out.data());
        return out;
    }
    MsgConn *Conn() const { return m_conn; }

private:
    static constexpr u8 KEY[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        const u8 *p = static_cast<const u8 *>(data);
        out->insert(out->end(), p, p + bytes);
    }

    MsgConn *m_conn = nullptr;
    std::vector<u8> m_sent;
    MsgCipher m_server;
    MsgCipher m_reader;
};

