// The cinematic client inside an event context: the server's cinematic
// messages go in as wire bytes through a keyed game connection, scripts are
// written by the cinematic script assembler, a listener frame writes down
// the UI messages the client broadcasts, one line each ("start 1",
// "caption Hello 3000"), and a camera frame answers the camera query with a
// camera the test sets (or leaves the query unanswered).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tools/cinescript/cinescript_asm.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/cinematic/cli/cineplay.h"
#include "vx/ui/game/gmview.h"

namespace cine_test {


// The script of an assembler text; fails the test on an error.
inline std::vector<u8> Assemble(const std::string &text) {
    std::string error;
    std::vector<u8> bytes = CineAsmBytes(text, &error);
    EXPECT_TRUE(error.empty()) << error;
    return bytes;
}

class CineFixture : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_heard.clear();
        s_answer = true;
        s_eye = {1000, 0, -1000};
        s_target = {0, 0, 0};
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        m_camera = FrameCreate(0, 0, 2, AnswerCamera, nullptr, nullptr);
        FrameSubscribe(m_camera, UI_MSG_CAMERA_QUERY);
        m_log = LogQueueCreate(0);
        m_conn.Open(false);
        // A map and the started agent views, as while a game runs.
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AvInit();
    }
    void TearDown() override {
        CinematicCliReset();
        AvShutdown();
        MapDestroy();
        m_conn.Close();
        LogQueueDestroy(m_log);
        FrameDestroy(m_camera);
        FrameDestroy(m_listener);
        ManagerResetHideCounter();
        FrameFixture::TearDown();
    }

    static GameWire Msg(u32 id) { return GameWire().U16(id); }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }

    // One piece of message 262.
    void Piece(const u8 *data, u32 bytes) {
        GameWire wire = Msg(262).U16(bytes);
        for (u32 i = 0; i < bytes; ++i)
            wire.U8(data[i]);
        Receive(wire);
    }
    // The whole transfer: pieces of at most 1024 bytes, then the empty one.
    void Transfer(const std::vector<u8> &bytes) {
        for (size_t at = 0; at < bytes.size(); at += CINE_SCRIPT_PIECE_BYTES) {
            const size_t n = bytes.size() - at < CINE_SCRIPT_PIECE_BYTES ? bytes.size() - at : CINE_SCRIPT_PIECE_BYTES;
            Piece(bytes.data() + at, (u32)n);
        }
        Piece(nullptr, 0);
    }
    // Transfer and start of an assembler text whose statements are group 1,
    // then the group.
    void Play(const std::string &text) {
        Transfer(Assemble("group 1\n" + text));
        Receive(Msg(261));
        Receive(Msg(258).U8(1));
    }
    void Bind(u32 token, u32 agent, const std::u16string &name) {
        Receive(Msg(260).U32(token).U16(agent).Text(name));
    }

    CinematicScript *Script() { return CinematicCliGetContext()->script; }

    // One frame of the game camera.
    struct Frame {
        MathVec3 eye, lookAt;
        float fov;
        u32 flags;
    };
    Frame Update(float seconds) {
        Frame f = {};
        CinematicCliUpdate(seconds, &f.eye, &f.lookAt, &f.fov, &f.flags);
        return f;
    }
    // The camera's heading around its look-at point.
    static float Heading(const Frame &f) { return std::atan2(f.eye.y - f.lookAt.y, f.eye.x - f.lookAt.x); }
    static float Distance(const Frame &f) {
        const float x = f.eye.x - f.lookAt.x, y = f.eye.y - f.lookAt.y, z = f.eye.z - f.lookAt.z;
        return std::sqrt(x * x + y * y + z * z);
    }

    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(s_heard);
        return out;
    }
    // The log lines since the last call, as ASCII.
    std::vector<std::string> Logged() {
        std::vector<std::string> out;
        int severity = 0;
        while (const char16_t *text = LogQueueNext(m_log, &severity)) {
            std::string line;
            for (const char16_t *p = text; *p; ++p)
                line += (char)(*p < 0x80 ? *p : '?');
            out.push_back(line);
        }
        return out;
    }
    static bool Contains(const std::vector<std::string> &lines, const std::string &text) {
        for (const std::string &line : lines) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    static inline bool s_answer;
    static inline MathVec3 s_eye, s_target;
    GameChannelDouble m_conn;

private:
    static constexpr u32 WATCHED[] = {
        UI_MSG_CINEMATIC_SKIP_VOTES, UI_MSG_CINEMATIC_START,   UI_MSG_CINEMATIC_END,   UI_MSG_CINEMATIC_HIDE_SKIP,
        UI_MSG_CINEMATIC_CAPTION,    UI_MSG_CINEMATIC_TITLE,   UI_MSG_CINEMATIC_FADE_IN, UI_MSG_CINEMATIC_FADE_OUT,
    };

    // The literal of the peer's coded text, or the units as they stand.
    static std::string Show(const char16_t *text) {
        std::string line;
        for (const char16_t *p = text; *p; ++p) {
            if (*p >= 0x20 && *p < 0x7F)
                line += (char)*p;
        }
        return line;
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const u32 *words = static_cast<const u32 *>(msg);
        switch (hdr.msgId) {
        case UI_MSG_CINEMATIC_SKIP_VOTES:
            s_heard.push_back("votes " + std::to_string(words[0]) + " " + std::to_string(words[1]));
            break;
        case UI_MSG_CINEMATIC_START:
            s_heard.push_back("start " + std::to_string(words[0]));
            break;
        case UI_MSG_CINEMATIC_END:
            s_heard.push_back("end");
            break;
        case UI_MSG_CINEMATIC_HIDE_SKIP:
            s_heard.push_back("hide-skip");
            break;
        case UI_MSG_CINEMATIC_CAPTION: {
            const auto *caption = static_cast<const CineUiCaption *>(msg);
            s_heard.push_back("caption " + Show(caption->text) + " " + std::to_string(caption->milliseconds));
            break;
        }
        case UI_MSG_CINEMATIC_TITLE: {
            const auto *title = static_cast<const CineUiTitle *>(msg);
            s_heard.push_back("title " + Show(title->title) + " / " + Show(title->subtitle));
            break;
        }
        case UI_MSG_CINEMATIC_FADE_IN:
            s_heard.push_back("fade-in");
            break;
        case UI_MSG_CINEMATIC_FADE_OUT: {
            const auto *fade = static_cast<const CineUiFadeOut *>(msg);
            char text[48];
            snprintf(text, sizeof(text), "fade-out %08x %u", fade->colour, fade->mode);
            s_heard.push_back(text);
            break;
        }
        default:
            return 0;
        }
        return 1;
    }

    static int AnswerCamera(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId != UI_MSG_CAMERA_QUERY || !s_answer)
            return 0;
        const auto *query = static_cast<const GmCameraQuery *>(msg);
        *query->position = s_eye;
        *query->lookAt = s_target;
        *query->fov = 1.0f;
        return 1;
    }

    static inline std::vector<std::string> s_heard;
    FrameId m_listener = 0;
    FrameId m_camera = 0;
    LogQueue *m_log = nullptr;
};

} // namespace cine_test
