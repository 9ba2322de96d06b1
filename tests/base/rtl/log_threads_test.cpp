#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<u32> s_onceLogged;

void CountOnce(int, const char16_t *text) {
    if (text[0] == u'o')
        s_onceLogged.fetch_add(1);
}

// Writers log numbered messages while a reader drains the log: the reader
// sees each writer's messages in order, and every message is either seen or
// counted in a "dropped" line.
TEST(LogThreads, ReaderKeepsUpWithWriters) {
    constexpr u32 WRITERS = 4;
    constexpr u32 MESSAGES = 3000;
    // The once-only line is logged once a process: a repeated run of this
    // test counts from zero and may see none.
    s_onceLogged = 0;
    ASSERT_TRUE(LogHandlerAdd(CountOnce));
    LogQueue *reader = LogQueueCreate(0);
    std::atomic<u32> running{WRITERS};
    std::vector<std::thread> writers;
    for (u32 w = 0; w < WRITERS; ++w) {
        writers.emplace_back([w, &running] {
            for (u32 i = 0; i < MESSAGES; ++i) {
                LogMsg(2, "w%u %u", w, i);
                LogMsgOnce(1, __FILE__, __LINE__, "once from every writer");
            }
            running.fetch_sub(1);
        });
    }

    std::vector<int> last(WRITERS, -1);
    u32 seen = 0, dropped = 0, once = 0;
    bool ordered = true;
    for (;;) {
        bool done = running.load() == 0; // read before draining: nothing follows
        int severity;
        while (const char16_t *text = LogQueueNext(reader, &severity)) {
            std::string narrow(text, text + std::char_traits<char16_t>::length(text));
            unsigned w, i;
            if (sscanf(narrow.c_str(), "w%u %u", &w, &i) == 2 && w < WRITERS) {
                ordered &= (int)i > last[w];
                last[w] = (int)i;
                ++seen;
            } else if (sscanf(narrow.c_str(), "Log: %u earlier messages were dropped", &i) == 1) {
                dropped += i;
            } else if (narrow == "once from every writer") {
                ++once;
            }
        }
        if (done)
            break;
        std::this_thread::yield();
    }
    for (std::thread &t : writers)
        t.join();
    LogQueueDestroy(reader);
    LogHandlerRemove(CountOnce);

    EXPECT_TRUE(ordered);
    EXPECT_LE(s_onceLogged.load(), 1u); // however many writers reach it
    EXPECT_EQ(seen + once + dropped, WRITERS * MESSAGES + s_onceLogged.load());
}

} // namespace
