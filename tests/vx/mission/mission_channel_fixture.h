// The mission client's displays through the in-memory game channel: a frame
// system with a listener that records the UI messages a test watches, the
// log lines, and a game map to play in.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"

namespace mission_channel {

struct Heard {
    u32 msgId;
    std::vector<u32> words; // the payload's words a test decodes
    std::u16string text;
};

// Decodes a watched message's payload into a Heard record.
using DecodeFunc = void (*)(u32 msgId, void *msg, Heard *out);

inline std::vector<std::u16string> &Logged() {
    static std::vector<std::u16string> s_logged;
    return s_logged;
}

inline void CollectLog(int, const char16_t *text) {
    Logged().push_back(text);
}

inline bool LoggedContaining(const char16_t *part) {
    for (const std::u16string &line : Logged())
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

class MissionChannelFixture : public FrameFixture {
protected:
    // The UI messages to record and how their payloads read.
    MissionChannelFixture(std::vector<u32> watched, DecodeFunc decode)
        : m_watched(std::move(watched)), m_decode(decode) {}

    void SetUp() override {
        FrameFixture::SetUp();
        Logged().clear();
        ASSERT_TRUE(LogHandlerAdd(CollectLog));
        Current() = this;
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : m_watched)
            FrameSubscribe(m_listener, msgId);
        m_conn.Open(false);
        MissionStateReset();
        MissionStateSetMap(2, MISSION_MAP_GAME);
    }
    void TearDown() override {
        m_conn.Close();
        MissionStateResetTeams();
        MissionStateReset();
        FrameDestroy(m_listener);
        LogHandlerRemove(CollectLog);
        FrameFixture::TearDown();
        Current() = nullptr;
    }

    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u) << "the connection stays"; }
    std::vector<u8> Sent() { return m_conn.Sent(); }

    static MissionChannelFixture *&Current() {
        static MissionChannelFixture *s_current;
        return s_current;
    }
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        MissionChannelFixture *self = Current();
        if (!self)
            return 0;
        bool watched = false;
        for (u32 id : self->m_watched)
            watched |= id == hdr.msgId;
        if (!watched)
            return 0;
        Heard heard{hdr.msgId, {}, {}};
        if (self->m_decode)
            self->m_decode(hdr.msgId, msg, &heard);
        self->m_heard.push_back(heard);
        return 0;
    }

    std::vector<u32> m_watched;
    DecodeFunc m_decode;
    std::vector<Heard> m_heard;
    FrameId m_listener = 0;
    GameChannelDouble m_conn;
};

} // namespace mission_channel
