// A frame procedure for the lifecycle and relation tests: it writes the
// messages its frames receive to a log as short lines ("3 destroy",
// "1 notify 3 destroying") naming frames by control code, and runs the
// test's reaction to each message before answering.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/frame/frameint.h"

namespace frame_log {

inline std::vector<std::string> s_lines;
// Runs for every message the procedure receives; its result is the
// procedure's answer when it sets `*answered`.
inline std::function<int(const FrameMsgHdr &, void *msg, void *out, bool *answered)> s_react;

inline std::string NotifyName(u32 id) {
    switch (id) {
    case FRAME_NOTIFY_CLOSE_QUERY:
        return "close";
    case FRAME_NOTIFY_CREATED:
        return "created";
    case FRAME_NOTIFY_DESTROYING:
        return "destroying";
    default:
        return std::to_string(id);
    }
}

inline std::string Line(const FrameMsgHdr &hdr, void *msg) {
    std::string who = std::to_string(FrameGetControlCode(hdr.frameId)) + " ";
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        return who + "create";
    case FRAME_MSG_CREATED:
        return who + "created";
    case FRAME_MSG_DESTROY:
        return who + "destroy";
    case FRAME_MSG_CLOSE_QUERY:
        return who + "close query";
    case FRAME_MSG_SHOW:
        return who + "show " + std::to_string((unsigned_ptr)msg);
    case FRAME_MSG_ENABLE:
        return who + "enable " + std::to_string((unsigned_ptr)msg);
    case FRAME_MSG_ACTIVATE:
        return who + "activate " + std::to_string((unsigned_ptr)msg);
    case FRAME_MSG_NOTIFY: {
        const auto *n = (const FrameMsgNotify *)msg;
        return who + "notify " + std::to_string(n->childCode) + " " + NotifyName(n->notifyId);
    }
    case FRAME_MSG_NOTIFY_SELF: {
        const auto *n = (const FrameMsgNotify *)msg;
        return who + "self " + NotifyName(n->notifyId);
    }
    default:
        return who + "msg " + std::to_string(hdr.msgId);
    }
}

inline int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (!hdr.frameId)
        return 0; // the frameless class messages
    s_lines.push_back(Line(hdr, msg));
    bool answered = false;
    if (s_react) {
        int answer = s_react(hdr, msg, out, &answered);
        if (answered)
            return answer;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

inline void Reset() {
    s_lines.clear();
    s_react = nullptr;
}

inline FrameId Create(FrameId parent, i32 code, u32 styles = 0, const char16_t *name = nullptr) {
    return FrameCreate(parent, styles, code, Proc, nullptr, name);
}

} // namespace frame_log
