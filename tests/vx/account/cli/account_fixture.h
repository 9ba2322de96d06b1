// The account client inside an event context: the server's account
// messages go in as wire bytes through a keyed game connection, and a
// listener frame writes down every UI message the account client and the
// template store broadcast, one line each ("0x10000145 3 100 7200 9000"),
// for comparison with the expected list. Times of the seconds clock show as
// seconds since the fixture began.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/account/cli/accountcli.h"

namespace account_test {


class AccountFixture : public FrameFixture {
protected:
    // withConn: the messages go in through a connection of the fixture's
    // own; without it the test brings its own.
    explicit AccountFixture(bool withConn = true) : m_withConn(withConn) {}

    void SetUp() override {
        FrameFixture::SetUp();
        s_heard.clear();
        s_clockBase = TimeGetSeconds();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        m_log = LogQueueCreate(0);
        if (m_withConn)
            m_conn.Open(false);
    }
    void TearDown() override {
        m_conn.Close();
        LogQueueDestroy(m_log);
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }

    // The server's message: its id, then the fields.
    static GameWire Msg(u32 id) { return GameWire().U16(id); }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }

    // The seconds clock moves only when the test steps it (in passes the
    // event system takes whole).
    void StepSeconds(u32 seconds) {
        for (; seconds > 300; seconds -= 300)
            Pass(300 * 1000);
        Pass(seconds * 1000);
    }

    // The lines heard since the last call.
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(s_heard);
        return out;
    }

    // The severity-2 lines logged since the last call.
    std::vector<std::string> Failures() {
        std::vector<std::string> out;
        int severity = 0;
        while (const char16_t *text = LogQueueNext(m_log, &severity)) {
            if (severity != 2)
                continue;
            std::string line;
            for (const char16_t *p = text; *p; ++p)
                line += (char)(*p < 0x80 ? *p : '?');
            out.push_back(line);
        }
        return out;
    }

    // The seconds clock since the fixture began; the lines show the times
    // of the seconds clock the same way.
    static u32 Seconds() { return TimeGetSeconds() - s_clockBase; }

    static std::string Line(u32 msgId, std::initializer_list<u32> values) {
        char head[16];
        snprintf(head, sizeof(head), "0x%08x", msgId);
        std::string line = head;
        for (u32 v : values)
            line += " " + std::to_string(v);
        return line;
    }

    static constexpr u32 WATCHED[] = {
        UI_MSG_ACCOUNT_FEATURE,          UI_MSG_ACCOUNT_FLAG_CLEARED,     UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED,
        UI_MSG_ACCOUNT_SKILL_LOCKED,     UI_MSG_ACCOUNT_HERO_UNLOCKED,         UI_MSG_ACCOUNT_FLAGS_REPLACED,
        UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, UI_MSG_ACCOUNT_SKILL_UNLOCKED,   UI_MSG_ACCOUNT_SKILLS_REPLACED,
        UI_MSG_ACCOUNT_NOTICE,           UI_MSG_ACCOUNT_PVP_UNLOCKS_RECEIVED, UI_MSG_ACCOUNT_PROMOTION_REMOVED,
        UI_MSG_ACCOUNT_PROMOTION_ACTIVE, UI_MSG_ACCOUNT_PROMOTION_WARNING, UI_MSG_TEMPLATE_ADDED,
        UI_MSG_TEMPLATE_REMOVED,         UI_MSG_TEMPLATE_SCANNED,         UI_MSG_TEMPLATE_CHANGED,
    };

    GameChannelDouble m_conn;

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        const u32 *words = static_cast<const u32 *>(msg);
        switch (hdr.msgId) {
        case UI_MSG_ACCOUNT_FEATURE:
            s_heard.push_back(Line(hdr.msgId, {words[0], words[1], words[2]}));
            break;
        case UI_MSG_ACCOUNT_HERO_UNLOCKED:
            s_heard.push_back(Line(hdr.msgId, {words[0], words[1], words[2], words[3]}));
            break;
        case UI_MSG_ACCOUNT_PROMOTION_ACTIVE:
            s_heard.push_back(Line(hdr.msgId, {words[0], words[1], words[2], words[3] - s_clockBase}));
            break;
        case UI_MSG_ACCOUNT_PROMOTION_WARNING:
            s_heard.push_back(Line(hdr.msgId, {words[0], words[1], words[2]}));
            break;
        case UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED: {
            const auto *p = static_cast<const AccountUiPvpUnlock *>(msg);
            s_heard.push_back(Line(hdr.msgId, {p->unlock, p->value, p->rowWord0}));
            break;
        }
        case UI_MSG_ACCOUNT_NOTICE: {
            std::string line = Line(hdr.msgId, {});
            line += " ";
            for (const char16_t *p = static_cast<const char16_t *>(msg); *p; ++p)
                line += (char)*p;
            s_heard.push_back(line);
            break;
        }
        case UI_MSG_ACCOUNT_FLAGS_REPLACED:
        case UI_MSG_ACCOUNT_SKILLS_REPLACED:
        case UI_MSG_ACCOUNT_PVP_UNLOCKS_RECEIVED:
            s_heard.push_back(Line(hdr.msgId, {}));
            break;
        case UI_MSG_TEMPLATE_ADDED:
        case UI_MSG_TEMPLATE_REMOVED:
        case UI_MSG_TEMPLATE_SCANNED:
        case UI_MSG_TEMPLATE_CHANGED:
            s_heard.push_back(Line(hdr.msgId, {(u32)(uintptr_t)msg}));
            break;
        default:
            s_heard.push_back(Line(hdr.msgId, {words[0]}));
            break;
        }
        return 1;
    }

    static inline std::vector<std::string> s_heard;
    static inline u32 s_clockBase;
    bool m_withConn;
    FrameId m_listener = 0;
    LogQueue *m_log = nullptr;
};

} // namespace account_test
