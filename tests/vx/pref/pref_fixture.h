// The preferences inside an event context on the stepped clock, with the
// frame system up and one frame that records every preference message.
//
// SetUp starts from nothing (no archive unless the test opens one, the
// stand-ins of the network and character clients cleared), initialises the
// preferences and clears the recorded messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "platform/control/sysinfo_control.h"
#include "tests/support/frame_fixture.h"
#include "tests/vx/pref/pref_account_fixture.h"
#include "vx/const/const.h"
#include "vx/char/cli/chclicontext.h"
#include "tests/support/mission_state.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/pref/prefint.h"

using Bytes = std::vector<u8>;

inline Bytes ToBytes(const CArray<u8> &array) {
    return Bytes(array.m_data, array.m_data + array.Count());
}

// The account or character data as it would be written now.
inline Bytes BuildData(u32 location) {
    CArray<u8> data;
    PrefDataBuild(location, &data);
    return ToBytes(data);
}

inline void ReadData(u32 location, const Bytes &data) {
    PrefDataRead(location, (u32)data.size(), data.empty() ? nullptr : data.data());
}

class PrefFixture : public FrameFixture {
protected:
    struct Msg {
        u32 id;
        u32 pref;
        u32 value; // windows: the record's flags
        bool operator==(const Msg &) const = default;
    };

    void SetUp() override {
        FrameFixture::SetUp();
        if (HasFatalFailure())
            return;
        PlatformUserLocaleSet("en_US.UTF-8");
        ParamReset();
        PrefTestReset();
        PrefAccountReset();
        MissionStateResetTeams();
        s_self = this;
        m_recorder = FrameCreate(0, 0, 0, Record, nullptr, nullptr);
        for (u32 id : {UI_MSG_PREF_ENUM_CHANGED, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_PREF_VALUE_CHANGED,
                       UI_MSG_PREF_WINDOW_CHANGED})
            FrameSubscribe(m_recorder, id);
        PrefInitialize();
        m_msgs.clear();
        LogHandlerAdd(CaptureLog);
    }

    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        Enter();
        FrameDestroy(m_recorder);
        s_self = nullptr;
        PrefTestReset();
        PrefAccountRelease();
        MissionStateResetTeams();
        ParamReset();
        PlatformUserLocaleSet(nullptr);
        FrameFixture::TearDown();
    }

    // Frames run until the clock has moved by `ms` in all, one frame per
    // `step` milliseconds.
    void Run(u32 ms, u32 step = 100) {
        while (ms) {
            u32 now = ms < step ? ms : step;
            Pass(now);
            ms -= now;
        }
    }

    bool LogHas(const char *text) const {
        for (const std::string &line : m_log) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::vector<Msg> m_msgs;
    std::vector<std::string> m_log;
    FrameId m_recorder = 0;

private:
    static int Record(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case UI_MSG_PREF_ENUM_CHANGED:
        case UI_MSG_PREF_FLAG_CHANGED:
        case UI_MSG_PREF_VALUE_CHANGED: {
            const UiMsgPrefChanged *m = (const UiMsgPrefChanged *)msg;
            s_self->m_msgs.push_back({hdr.msgId, m->pref, m->value});
            return 1;
        }
        case UI_MSG_PREF_WINDOW_CHANGED: {
            const UiMsgPrefWindowChanged *m = (const UiMsgPrefWindowChanged *)msg;
            s_self->m_msgs.push_back({hdr.msgId, m->pref, m->window->flags});
            return 1;
        }
        default:
            return 0;
        }
    }

    static void CaptureLog(int severity, const char16_t *text) {
        if (!s_self)
            return;
        std::string line;
        for (const char16_t *c = text; *c; ++c)
            line += (char)*c;
        s_self->m_log.push_back(line);
    }

    static inline PrefFixture *s_self;
};
