// Chat text checks on several threads at once: the range look-up keeps its
// cache per thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "net/gamelib/gmchat.h"

namespace {

// Runs four threads, each checking its own text 2000 times, so that look-ups of different ranges
// overlap. Each thread counts mismatches in its own element of bad, which needs no lock, and the
// counts are read after the joins.
TEST(GmChatThreadsTest, ThreadsCheckTextsIndependently) {
    const std::u16string texts[] = {u"aaaa中中中中", u"中中中中aaaa", u"한한한한bbbb", u"bbbb한한한한"};
    const std::u16string expected[] = {u"aaaa####", u"####aaaa", u"####bbbb", u"bbbb####"};
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while threads run.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            char16_t dst[32];
            for (int round = 0; round < 2000; ++round) {
                u32 failures = 0;
                GmChatTextValidate(dst, texts[t].c_str(), 32, 0, 0, &failures);
                if (std::u16string(dst) != expected[t] || failures != 0x8)
                    ++bad[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(bad[t], 0) << t;
}

} // namespace
