/*
 * Exercises the message log through its two outlets: handlers, called while a message is being
 * logged, and readers, which pull stored messages later with LogQueueNext. The capturing handlers
 * append to vectors shared by the whole process, so the fixture empties these before a test and
 * unregisters the two handlers after it. Storage depends on open readers: the first one starts
 * collection, the last one closed discards it, and a reader that lags too far gets a count of what
 * it lost. Repeat suppression is checked on a private clock, and misuse in child processes that
 * must exit with code 1.
 */
#include "base/rtl/log.h"

#include <gtest/gtest.h>

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using u16string = std::u16string;
using Entry = std::pair<int, u16string>;

// What a capturing handler saw; handlers are plain function pointers.
std::vector<Entry> s_seenFirst;
std::vector<Entry> s_seenSecond;
// Holds 1 or 2 per handler call, so the interleaving of the two handlers can be checked, which the
// separate vectors cannot show.
std::vector<int> s_order;

// Copies the text into a string, so the captured entry does not depend on the pointer after the
// handler returns.
void CaptureFirst(int severity, const char16_t *text) {
    s_seenFirst.emplace_back(severity, text);
    s_order.push_back(1);
}

void CaptureSecond(int severity, const char16_t *text) {
    s_seenSecond.emplace_back(severity, text);
    s_order.push_back(2);
}

void IgnoreMessage(int, const char16_t *) {}

// Widening char by char is enough here because decimal digits are plain ASCII.
u16string Digits(u32 value) {
    std::string narrow = std::to_string(value);
    return u16string(narrow.begin(), narrow.end());
}

// Every message the reader has now, in order.
std::vector<Entry> Drain(LogQueue *reader) {
    std::vector<Entry> entries;
    int severity = -1;
    // Null ends the loop, and that same call must have set severity to LOG_QUEUE_END.
    while (const char16_t *text = LogQueueNext(reader, &severity))
        entries.emplace_back(severity, text);
    EXPECT_EQ(severity, LOG_QUEUE_END);
    return entries;
}

class Log : public testing::Test {
protected:
    void SetUp() override {
        s_seenFirst.clear();
        s_seenSecond.clear();
        s_order.clear();
    }
    void TearDown() override {
        // Tests that registered neither handler also pass through here, so removing an absent
        // handler has to be harmless.
        LogHandlerRemove(CaptureFirst);
        LogHandlerRemove(CaptureSecond);
    }
};

TEST_F(Log, HandlersGetFormattedTextInSlotOrder) {
    ASSERT_TRUE(LogHandlerAdd(CaptureFirst));
    ASSERT_TRUE(LogHandlerAdd(CaptureSecond));

    // The narrow form takes UTF-8: the two bytes C3 A9 must arrive as the single character U+00E9.
    LogMsg(2, "File 0x%x stream 0x%x is %s", 0x12u, 3u, "corrupt \xC3\xA9");
    LogMsg(0, u"Unexpected Win32 error [%#x] %s", 5u, u"\u00E9");
    std::vector<Entry> expected = {
        {2, u"File 0x12 stream 0x3 is corrupt \u00E9"},
        {0, u"Unexpected Win32 error [0x5] \u00E9"},
    };
    EXPECT_EQ(s_seenFirst, expected);
    EXPECT_EQ(s_seenSecond, expected);
    // Both handlers get the first message before either gets the second; 1, 1, 2, 2 would mean
    // delivery handler by handler.
    EXPECT_EQ(s_order, (std::vector<int>{1, 2, 1, 2}));

    // Long messages are cut to 1023 characters, in both forms.
    std::string longNarrow(3000, 'n');
    u16string longWide(3000, u'w');
    LogMsg(1, "%s", longNarrow.c_str());
    LogMsg(1, u"%s", longWide.c_str());
    ASSERT_EQ(s_seenFirst.size(), 4u);
    // LOG_MAX_CHARS leaves room for the terminator, hence the minus one. Indexes 2 and 3 follow
    // the two short messages captured above.
    EXPECT_EQ(s_seenFirst[2].second, u16string(LOG_MAX_CHARS - 1, u'n'));
    EXPECT_EQ(s_seenFirst[3].second, u16string(LOG_MAX_CHARS - 1, u'w'));
}

TEST_F(Log, HandlerTableHasFourSlots) {
    ASSERT_TRUE(LogHandlerAdd(CaptureFirst));
    ASSERT_TRUE(LogHandlerAdd(CaptureSecond));
    ASSERT_TRUE(LogHandlerAdd(IgnoreMessage));
    // A reader takes the last slot for the collecting handler.
    LogQueue *reader = LogQueueCreate(0);
    // Three handlers plus the collecting one fill the table, so adding reports false.
    EXPECT_FALSE(LogHandlerAdd(IgnoreMessage));
    // Closing it frees the slot again.
    LogQueueDestroy(reader);
    EXPECT_TRUE(LogHandlerAdd(IgnoreMessage));
    // IgnoreMessage has been added successfully twice by now, hence two removals. TearDown does
    // not cover this handler, so the test must take it out itself.
    LogHandlerRemove(IgnoreMessage);
    LogHandlerRemove(IgnoreMessage);
    EXPECT_TRUE(LogHandlerAdd(IgnoreMessage));
    LogHandlerRemove(IgnoreMessage);
}

TEST_F(Log, ReadersSeeTheirShareOfMessages) {
    LogMsg(2, "before any reader");
    LogQueue *early = LogQueueCreate(0);
    LogMsg(0, "one");
    LogMsg(2, u"two");
    // With flags 0 a reader starts behind the newest message, so this one misses "one" and "two";
    // LOG_QUEUE_FROM_HEAD starts at the oldest message kept.
    LogQueue *tail = LogQueueCreate(0);
    LogMsg(1, "three");
    LogQueue *head = LogQueueCreate(LOG_QUEUE_FROM_HEAD);

    EXPECT_EQ(Drain(tail), (std::vector<Entry>{{1, u"three"}}));
    std::vector<Entry> all = {{0, u"one"}, {2, u"two"}, {1, u"three"}};
    EXPECT_EQ(Drain(head), all);
    // At the end it stays at the end, and picks up what comes later.
    EXPECT_TRUE(Drain(head).empty());
    LogMsg(3, "four");
    EXPECT_EQ(Drain(head), (std::vector<Entry>{{3, u"four"}}));

    // A reader in the middle of the list reads around the others.
    int severity = -1;
    EXPECT_EQ(u16string(LogQueueNext(early, &severity)), u"one");
    EXPECT_EQ(severity, 0);
    // Closing the other readers must neither move the position of early nor free messages it has
    // still to read.
    LogQueueDestroy(head);
    LogQueueDestroy(tail);
    all.emplace_back(3, u"four");
    // Skips "one", which early has already taken.
    EXPECT_EQ(Drain(early), std::vector<Entry>(all.begin() + 1, all.end()));
    LogQueueDestroy(early);
}

TEST_F(Log, ClosingTheLastReaderForgetsEverything) {
    LogQueue *first = LogQueueCreate(0);
    LogQueue *second = LogQueueCreate(0);
    LogMsg(1, "kept while a reader is open");
    // The reader first is still open, so the message must survive this close.
    LogQueueDestroy(second);
    LogQueue *head = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    EXPECT_EQ(Drain(head), (std::vector<Entry>{{1, u"kept while a reader is open"}}));
    LogQueueDestroy(head);
    LogQueueDestroy(first);

    // No reader: nothing is kept, and a new reader starts from nothing.
    LogMsg(1, "not kept");
    // Opened from the head, this reader would show anything left over from before.
    head = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    EXPECT_TRUE(Drain(head).empty());
    LogMsg(2, "kept again");
    EXPECT_EQ(Drain(head), (std::vector<Entry>{{2, u"kept again"}}));
    LogQueueDestroy(head);
}

TEST_F(Log, OnceLogsTextLiterallyWithItsSeverity) {
    LogQueue *reader = LogQueueCreate(0);
    ASSERT_TRUE(LogHandlerAdd(CaptureFirst));
    // The arguments contain percent signs themselves: once formatted, the text must not be run
    // through a formatter again.
    LogMsgOnce(2, __FILE__, 1, "%s", "100% sure %d %s");
    LogMsgOnce(1, __FILE__, 2, u"%s", u"50%% %x");
    std::vector<Entry> expected = {{2, u"100% sure %d %s"}, {1, u"50%% %x"}};
    EXPECT_EQ(s_seenFirst, expected);
    EXPECT_EQ(Drain(reader), expected);
    LogQueueDestroy(reader);
}

TEST_F(Log, HistoryKeepsTheLatestMessages) {
    // The last message is m4999, so TOTAL is 5000 and 4096 are retained; m0 to m903 fall out and
    // m904 becomes the oldest.
    constexpr u32 EXTRA = 904;
    constexpr u32 TOTAL = LOG_MAX_RETAINED + EXTRA;
    LogQueue *behind = LogQueueCreate(0);   // reads nothing until the end
    LogQueue *alongside = LogQueueCreate(0); // reads every message at once
    LogQueue *holder = LogQueueCreate(0);    // reads the first message only

    const char16_t *held = nullptr;
    int severity = -1;
    for (u32 i = 0; i < TOTAL; ++i) {
        LogMsg(i % 4, "m%u", i);
        // Reading after each write keeps this reader from falling behind, so it must not meet a
        // "dropped" line.
        const char16_t *text = LogQueueNext(alongside, &severity);
        ASSERT_NE(text, nullptr);
        ASSERT_EQ(u16string(text), u"m" + Digits(i));
        ASSERT_EQ(severity, (int)(i % 4));
        if (i == 0)
            held = LogQueueNext(holder, &severity);
    }
    EXPECT_EQ(LogQueueNext(alongside, &severity), nullptr);

    // The text handed out stays valid although its message was dropped.
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(u16string(held), u"m0");

    // A reader from the head sees exactly the retained window.
    LogQueue *head = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    std::vector<Entry> got = Drain(head);
    ASSERT_EQ(got.size(), LOG_MAX_RETAINED);
    EXPECT_EQ(got.front().second, u"m904");

    got = Drain(behind);
    // One entry more than the window: the notice, with severity 1, precedes the messages that are
    // left.
    ASSERT_EQ(got.size(), LOG_MAX_RETAINED + 1);
    EXPECT_EQ(got[0], Entry(1, u"Log: 904 earlier messages were dropped"));
    EXPECT_EQ(got[1], Entry(EXTRA % 4, u"m904"));
    EXPECT_EQ(got.back(), Entry((TOTAL - 1) % 4, u"m4999"));

    // The holder had m0 already: it lost m1 .. m903 only.
    got = Drain(holder);
    ASSERT_EQ(got.size(), LOG_MAX_RETAINED + 1);
    EXPECT_EQ(got[0].second, u"Log: 903 earlier messages were dropped");
    EXPECT_EQ(got[1].second, u"m904");

    LogQueueDestroy(head);
    LogQueueDestroy(holder);
    LogQueueDestroy(alongside);
    LogQueueDestroy(behind);
}

// Runs the calling thread on a context clock that moves only when told.
class ContextClock {
public:
    // The new context is made current before the clock calls, because these take no context
    // argument.
    explicit ContextClock(u32 ms) : m_previous(PropContextGet()), m_context(PropContextCreate(0)) {
        PropContextSet(m_context);
        TimeSetReplay();
        TimeSetRealTime(TIME_EPOCH_2001, ms);
    }
    // The clock goes live while its context is still current, and the previous context is restored
    // before this one is destroyed.
    ~ContextClock() {
        TimeSetLive();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

private:
    PropContext *m_previous;
    PropContext *m_context;
};

TEST_F(Log, OnceSuppressesRepeatsForTenSeconds) {
    static const char OTHER_FILE[] = "other.cpp";
    struct Case {
        // Must not decrease from row to row, since the loop advances the clock by the unsigned
        // difference.
        u32 at; // ms after the start
        const char *file;
        u32 line;
        const char16_t *text;
        bool logged;
    } cases[] = {
        {0, __FILE__, 10, u"a", true},
        {0, __FILE__, 10, u"a", false},
        {9999, __FILE__, 10, u"a", false},
        {9999, __FILE__, 10, u"b", true},    // another text
        {9999, __FILE__, 11, u"a", true},    // another line
        {9999, OTHER_FILE, 10, u"a", true},  // another file
        {10000, __FILE__, 10, u"a", true},   // ten seconds on
        {10000, __FILE__, 10, u"a", false},
        {19998, __FILE__, 10, u"b", false},
        {19999, __FILE__, 10, u"b", true},
    };
    // The clock wraps in the middle of the run.
    constexpr u32 START = 0xFFFFF000;
    // START lies 4096 ms below the wrap, so at 9999 ms the counter reads 5903. An elapsed time
    // taken as an unsigned difference still comes out as 9999.
    ContextClock clock(START);
    ASSERT_TRUE(LogHandlerAdd(CaptureFirst));
    u32 now = 0;
    // The ten seconds run from the last logged copy, not the last attempt: "a" is suppressed at
    // 9999 yet logged at 10000. "b", logged at 9999, stays quiet at 19998 and returns at 19999.
    for (const Case &c : cases) {
        TimeAdvance(c.at - now);
        now = c.at;
        size_t before = s_seenFirst.size();
        LogMsgOnce(1, c.file, c.line, u"%s", c.text);
        EXPECT_EQ(s_seenFirst.size() - before, c.logged ? 1u : 0u)
            << "at " << c.at << " line " << c.line << " " << (c.file == OTHER_FILE ? "other" : "");
    }
    // The narrow form shares the record of its converted text.
    LogMsgOnce(1, __FILE__, 10, "%s", "b");
    // Six rows expect output; the narrow "b" falls into the window opened at 19999 and adds
    // nothing.
    EXPECT_EQ(s_seenFirst.size(), 6u);
}

TEST(LogDeath, MisuseFails) {
    int severity;
    EXPECT_EXIT(LogMsg(0, (const char *)nullptr), testing::ExitedWithCode(1), "format");
    EXPECT_EXIT(LogMsg(0, (const char16_t *)nullptr), testing::ExitedWithCode(1), "format");
    EXPECT_EXIT(LogMsgOnce(0, __FILE__, 1, (const char *)nullptr), testing::ExitedWithCode(1),
                "format");
    // The nearest values outside the valid range, one on either side.
    for (int bad : {-1, LOG_NUM_LOGTYPES}) {
        EXPECT_EXIT(LogMsg(bad, "x"), testing::ExitedWithCode(1),
                    "severity >= 0 && severity < LOG_NUM_LOGTYPES");
        EXPECT_EXIT(LogMsgOnce(bad, __FILE__, 1, u"x"), testing::ExitedWithCode(1),
                    "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    }
    EXPECT_EXIT(LogQueueNext(nullptr, &severity), testing::ExitedWithCode(1), "node");
    EXPECT_EXIT(LogQueueDestroy(nullptr), testing::ExitedWithCode(1), "logQ");
}

} // namespace
