// The chat lines the client posts (UI_MSG_CHAT_MESSAGE), as the chat log
// would receive them: a frame subscribed to the message copies each line's
// channel and text. Needs the frame system; one collector at a time.
#pragma once

#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "vx/char/cli/chclichat.h"
#include "vx/ui/ui.h"

class ChatPosts {
public:
    struct Post {
        u32 channel;
        std::u16string text;
    };

    void Start() {
        s_posts.clear();
        m_frame = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        FrameSubscribe(m_frame, UI_MSG_CHAT_MESSAGE);
    }
    void Stop() {
        if (m_frame)
            FrameDestroy(m_frame);
        m_frame = 0;
        s_posts.clear();
    }

    static const std::vector<Post> &Posts() { return s_posts; }
    static size_t Count() { return s_posts.size(); }
    // The last line (an empty one on channel 0 when none was posted).
    static Post Last() { return s_posts.empty() ? Post{0, {}} : s_posts.back(); }

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId != UI_MSG_CHAT_MESSAGE)
            return 0;
        const CharUiChatMessage *line = static_cast<const CharUiChatMessage *>(msg);
        s_posts.push_back({line->channel, line->text ? std::u16string(line->text) : std::u16string()});
        return 0;
    }

    static inline std::vector<Post> s_posts;
    FrameId m_frame = 0;
};
