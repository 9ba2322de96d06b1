// Input translation: the input layer's records become events with engine
// keys and normalised mouse positions; the state of the dispatched events
// answers the handlers' queries.
#include "engine/event/eventcontext.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ime/imeinput.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/control/platform_control.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace eventinput_test {

namespace {

// One queued event with its own copy of the payload, so it stays readable after the reader has
// moved on. The accessors treat the payload as consecutive 32-bit words.
struct Entry {
    u32 id;
    std::vector<u8> payload;

    u32 Word(u32 index) const {
        u32 value = 0;
        // A word past the end reads as 0: an 8-byte payload answers index 1 from bytes 4 to 7, and
        // index 2 with 0.
        if ((index + 1) * 4 <= payload.size())
            memcpy(&value, payload.data() + index * 4, 4);
        return value;
    }
    // Unlike Word, this has no answer for a short payload: the caller must choose an index that
    // lies inside it.
    float Float(u32 index) const {
        float value = 0;
        memcpy(&value, payload.data() + index * 4, 4);
        return value;
    }
};

// Pops entries in queue order until none is left, copying each payload before the next Pop.
// Reading consumes the entries, so a second call returns only what was queued in between.
std::vector<Entry> ReadAll(CEventQueue *queue) {
    std::vector<Entry> entries;
    CEventQueueReader reader;
    reader.Begin(queue);
    u32 id, bytes;
    bool source;
    const void *data;
    while (reader.Pop(&id, &bytes, &source, &data)) {
        const u8 *at = static_cast<const u8 *>(data);
        entries.push_back({id, std::vector<u8>(at, at + bytes)});
    }
    reader.End();
    return entries;
}

// Fills the record fields by position, zero by default. What they carry depends on the type: a key
// or button is in value, while a size record puts width and height in x and y.
OsMsg Record(u32 type, i32 x = 0, i32 y = 0, u32 value = 0, u32 flag = 0, void *data = nullptr) {
    return OsMsg{type, x, y, value, flag, data};
}

class EventInput : public testing::Test {
protected:
    // The tests count on starting with no key or button held and no client size known.
    void SetUp() override { EventTestReset(EVENT_TEST_MANUAL_SCHEDULER); }

    // Translates the whole batch before reading the queue once. Held keys, held buttons and the
    // client size carry over from record to record and from one call to the next within a test.
    std::vector<Entry> Translate(std::initializer_list<OsMsg> records) {
        for (const OsMsg &record : records)
            EventTranslateOsInput(&record, &m_queue);
        return ReadAll(&m_queue);
    }

    // Belongs to the fixture and not to a context, so nothing here is dispatched: Translate takes
    // the events straight back out.
    CEventQueue m_queue;
};

// Flattens the events to four numbers each, so a single comparison catches a missing, extra or
// misplaced event.
std::vector<u32> Keys(const std::vector<Entry> &entries) {
    // id, key, repeat, modifiers of every key event
    std::vector<u32> out;
    for (const Entry &e : entries)
        out.insert(out.end(), {e.id, e.Word(0), e.Word(1), e.Word(2)});
    return out;
}

TEST_F(EventInput, KeysHeldAndReleased) {
    std::vector<Entry> entries = Translate({
        Record(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_SHIFT),
        Record(OS_MSG_KEY_DOWN, 0, 0, 65),
        Record(OS_MSG_KEY_DOWN, 0, 0, 65, OS_MSG_FLAG_REPEAT),
        Record(OS_MSG_KEY_UP, 0, 0, 65),
        Record(OS_MSG_KEY_UP, 0, 0, 65), // not held: dropped
        Record(OS_MSG_KEY_UP, 0, 0, OS_KEY_SHIFT),
        Record(OS_MSG_KEY_UP, 0, 0, OS_KEY_PRINT_SCREEN), // never reported pressed
        Record(OS_MSG_KEY_DOWN, 0, 0, KEYS),               // no such key
    });
    // Eight records give seven events: two are dropped and the print-screen release becomes a
    // press and a release of key 16. Shift is engine key 2; its press already carries the shift
    // modifier, its release no longer does.
    EXPECT_EQ(Keys(entries), (std::vector<u32>{
                                 EVENT_KEY_DOWN, 2, 0, EVENT_MODIFIER_SHIFT,
                                 EVENT_KEY_DOWN, 65, 0, EVENT_MODIFIER_SHIFT,
                                 EVENT_KEY_DOWN, 65, EVENT_REPEAT, EVENT_MODIFIER_SHIFT,
                                 EVENT_KEY_UP, 65, 0, EVENT_MODIFIER_SHIFT,
                                 EVENT_KEY_UP, 2, 0, 0,
                                 EVENT_KEY_DOWN, 16, 0, 0,
                                 EVENT_KEY_UP, 16, 0, 0,
                             }));

    // Deactivation releases every held key with no modifiers, in key order;
    // the mouse buttons stay held.
    entries = Translate({
        Record(OS_MSG_KEY_DOWN, 0, 0, 65),
        Record(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_ALT),
        Record(OS_MSG_SIZE, 100, 100),
        Record(OS_MSG_BUTTON_DOWN, 1, 1, OS_BUTTON_LEFT),
        Record(OS_MSG_WINDOW_ACTIVATE, 0, 0, 1), // activation: nothing
        Record(OS_MSG_WINDOW_ACTIVATE, 0, 0, 0),
        Record(OS_MSG_KEY_UP, 0, 0, 65), // already released
        Record(OS_MSG_BUTTON_UP, 1, 1, OS_BUTTON_LEFT),
    });
    std::vector<u32> ids;
    for (const Entry &e : entries)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<u32>{EVENT_KEY_DOWN, EVENT_KEY_DOWN, EVENT_WINDOW_SIZE,
                                     EVENT_MOUSE_DOWN, EVENT_KEY_UP, EVENT_KEY_UP, EVENT_MOUSE_UP}));
    // Entries 4 and 5 are the releases made by the deactivation. Alt is engine key 0, so it comes
    // before 65 although it was pressed later.
    EXPECT_EQ(Keys({entries[4], entries[5]}),
              (std::vector<u32>{EVENT_KEY_UP, 0, 0, 0, EVENT_KEY_UP, 65, 0, 0}));
}

TEST_F(EventInput, MousePositionsAndButtons) {
    std::vector<Entry> entries = Translate({
        Record(OS_MSG_MOUSE_MOVE, 10, 10), // no client size yet: at 0, 0 as before
        Record(OS_MSG_SIZE, 1024, 768),
        Record(OS_MSG_BUTTON_DOWN, 0, 0, OS_BUTTON_LEFT, 1),
        Record(OS_MSG_MOUSE_MOVE, 0, 0), // the same position: dropped
        Record(OS_MSG_MOUSE_MOVE, 512, 383),
        Record(OS_MSG_BUTTON_DOWN, 512, 383, OS_BUTTON_LEFT), // held: dropped
        Record(OS_MSG_BUTTON_DOWN, 512, 383, OS_BUTTON_RIGHT),
        Record(OS_MSG_WHEEL, 1023, 767, (u32)-120),
        Record(OS_MSG_CAPTURE_LOST),
        Record(OS_MSG_BUTTON_UP, 0, 0, OS_BUTTON_LEFT), // released by the capture loss
    });
    // Must stop the test on a mismatch, because the loop below indexes the seven expected rows by
    // entry number.
    ASSERT_EQ(entries.size(), 7u);
    // Columns follow the payload: words 0 and 1, two floats, then the mask of held buttons. Pixel
    // 512, 383 of 1024 x 768 gives x = 512/1024 = 0.5 and y = 1 - 384/768 = 0.5. Left is bit 0 and
    // right is bit 2, so both held make 5. The capture loss clears the mask before either release
    // is reported, at the last known position.
    struct Expected {
        u32 id, button, flags;
        float x, y;
        u32 held;
    } expected[] = {
        {EVENT_WINDOW_SIZE, 1024, 768, 0, 0, 0},
        // The top-left pixel: y counts upward from the bottom edge.
        {EVENT_MOUSE_DOWN, 0, 1, 0, 1.0f - 1.0f / 768.0f, 1},
        {EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, 0, 0.5f, 0.5f, 1},
        {EVENT_MOUSE_DOWN, 2, 0, 0.5f, 0.5f, 5},
        {EVENT_MOUSE_WHEEL, (u32)-120, 0, 1023.0f / 1024.0f, 0, 5},
        {EVENT_MOUSE_UP, 0, 0, 1023.0f / 1024.0f, 0, 0},
        {EVENT_MOUSE_UP, 2, 0, 1023.0f / 1024.0f, 0, 0},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const Entry &e = entries[i];
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.Word(0), expected[i].button);
        EXPECT_EQ(e.Word(1), expected[i].flags);
        // A size event carries width and height in its first two words; the remaining columns of
        // its row are only fillers.
        if (e.id == EVENT_WINDOW_SIZE)
            continue;
        EXPECT_EQ(e.Float(2), expected[i].x);
        EXPECT_EQ(e.Float(3), expected[i].y);
        EXPECT_EQ(e.Word(4), expected[i].held);
    }
}

TEST_F(EventInput, OtherRecords) {
    std::vector<Entry> entries = Translate({
        Record(OS_MSG_CHAR, 0, 0, u'é', OS_MSG_FLAG_REPEAT),
        Record(OS_MSG_DEVICE_CHANGE, 0, 0, 1), // nothing
        Record(OS_MSG_DEVICE_EVENT),
        Record(OS_MSG_MODE_CHANGED),
        Record(OS_MSG_IME_CANDIDATES_CLOSE),
        Record(OS_MSG_IME_CHAR, 0, 0, u'中'),
        Record(OS_MSG_IME_STATE, 1, 0, 0x10001, IME_LANG_CHS),
        Record(OS_MSG_IME_READING_END),
        Record(OS_MSG_IME_SELECTION, 3, 0, 1, 4),
        Record(OS_MSG_FOCUS_LOST),
        Record(OS_MSG_MOUSE_LEAVE),
        Record(OS_MSG_WINDOW_MOVE, -5, 40),
        Record(OS_MSG_APP_ACTIVATE, 0, 0, 7),
        Record(OS_MSG_FOCUS_GAINED),
        Record(OS_MSG_TIMER), // nothing
    });
    // One row per event, its id followed by the whole payload, so the comparison also checks
    // payload lengths. An event without a payload is a row of one number.
    std::vector<std::vector<u32>> got;
    for (const Entry &e : entries) {
        std::vector<u32> row = {e.id};
        for (u32 i = 0; i * 4 < e.payload.size(); ++i)
            row.push_back(e.Word(i));
        got.push_back(row);
    }
    // Fifteen records give thirteen rows, as two produce nothing. Record and event names do not
    // pair up: the IME_STATE record becomes INPUT_LANGUAGE, and IME_SELECTION becomes IME_STATE.
    // The activation value 7 is reduced to 1, while a negative window position keeps its bits.
    std::vector<std::vector<u32>> want = {
        {EVENT_CHAR, u'é', EVENT_REPEAT, 0},
        {EVENT_DEVICE_ERROR},
        {EVENT_DEVICE_RESET},
        {EVENT_IME_CANDIDATE_CLOSE},
        {EVENT_CHAR_POSTED, u'中', 0, 0},
        {EVENT_INPUT_LANGUAGE, 1, 0x10001, IME_LANG_CHS},
        {EVENT_IME_COMPOSITION_END},
        {EVENT_IME_STATE, 3, 1, 4},
        {EVENT_FOCUS_LOST},
        {EVENT_MOUSE_LEAVE},
        {EVENT_WINDOW_MOVE, (u32)-5, 40},
        {EVENT_APP_ACTIVATE, 1},
        {EVENT_FOCUS_GAINED},
    };
    EXPECT_EQ(got, want);
    // The input-method status is kept at translation.
    EXPECT_EQ(EventGetImeStatus(), 0x10001u);
    EXPECT_EQ(EventGetImeKind(), (u32)IME_LANG_CHS);
    // The third field is the kind; setting the status replaces what the translated record had
    // stored.
    EventImeStatus status = {0, 1, 5};
    EventSetImeStatus(&status);
    EXPECT_EQ(EventGetImeKind(), 5u);
}

std::vector<std::string> s_log;
void CaptureLog(int, const char16_t *text) {
    char narrow[1024];
    StrToUtf8(narrow, text, sizeof(narrow));
    s_log.push_back(narrow);
}

// Builds a heap block with the head followed by bytes 1, 2, 3 and so on, a pattern that shows
// where the data begins in the event. The block is handed over through the record, and the test
// does not free it.
template <class T>
T *ImeBlock(const T &head, u32 dataBytes) {
    u8 *block = static_cast<u8 *>(MEM_ALLOC(sizeof(T) + dataBytes, 0));
    memcpy(block, &head, sizeof(T));
    for (u32 i = 0; i < dataBytes; ++i)
        block[sizeof(T) + i] = (u8)(i + 1);
    return reinterpret_cast<T *>(block);
}

TEST_F(EventInput, InputMethodPayloads) {
    // This record has its text inside the struct: two one-letter strings, each with its
    // terminator, are four 16-bit units or 8 bytes.
    OsImeCandidates *candidates =
        static_cast<OsImeCandidates *>(MEM_ALLOC(sizeof(OsImeCandidates), MEM_FLAG_ZERO));
    candidates->count = 2;
    candidates->textBytes = 8;
    memcpy(candidates->text, u"a\0b\0", 8);
    OsImeReading reading = {};
    reading.count = 2;
    reading.slotBytes = 8;
    // The two sizes describe consecutive data after the head, so the block made from it needs 6 +
    // 12 = 18 bytes.
    OsImeCompositionHead composition = {};
    composition.textBytes = 6;
    composition.runBytes = 12;
    OsImeCompositionHead lying = {};
    lying.textBytes = 0x7FFFFFFF; // more than its block holds

    s_log.clear();
    LogHandlerAdd(CaptureLog);
    std::vector<Entry> entries = Translate({
        Record(OS_MSG_IME_CANDIDATES_OPEN, 0, 0, 0, 0, candidates),
        Record(OS_MSG_IME_READING, 0, 0, 0, 0, ImeBlock(reading, 8)),
        Record(OS_MSG_IME_COMPOSITION, 0, 0, 0, 0, ImeBlock(composition, 18)),
        Record(OS_MSG_IME_COMPOSITION, 0, 0, 0, 0, ImeBlock(lying, 4)),
    });
    LogHandlerRemove(CaptureLog);

    // The fourth record is rejected, leaving three events. The names cross here too: a READING
    // record becomes a COMPOSITION event, and the reverse.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, (u32)EVENT_IME_CANDIDATE_OPEN);
    // A 32-byte head plus only the 8 bytes of text in use, not the full struct.
    EXPECT_EQ(entries[0].payload.size(), 32u + 8);
    EXPECT_EQ(memcmp(entries[0].payload.data() + 32, u"a\0b\0", 8), 0);
    EXPECT_EQ(entries[1].id, (u32)EVENT_IME_COMPOSITION);
    EXPECT_EQ(entries[1].payload.size(), 16u + 8);
    EXPECT_EQ(entries[2].id, (u32)EVENT_IME_READING);
    ASSERT_EQ(entries[2].payload.size(), 36u + 18);
    // Word 8 is bytes 32 to 35, the end of the 36-byte head: 6 + 12 = 18.
    EXPECT_EQ(entries[2].Word(8), 18u); // the added sum of both blocks
    EXPECT_EQ(entries[2].payload[36], 1u); // the data that followed the head
    for (const Entry &e : entries)
        EXPECT_TRUE(EventPayloadIsValid(e.id, (u32)e.payload.size(), e.payload.data())) << e.id;
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_NE(s_log[0].find("dropped"), std::string::npos);
}

// --- Through a running context ---------------------------------------------------------

EventContext *s_context;
// Ids in the order the handlers received them, which happens during a pass and not at translation.
std::vector<u32> s_dispatched;

void Note(const EventHdr *hdr, const void *) {
    s_dispatched.push_back(hdr->id);
}

// Ticks and renders are deliberately not noted, so the tests can compare the list exactly.
void Start(const EventHdr *, const void *) {
    s_context = EventContextGetActive();
    for (u32 id : {EVENT_WINDOW_SIZE, EVENT_KEY_DOWN, EVENT_MOUSE_DOWN, EVENT_QUIT})
        EventSetHandler(id, Note, 0);
}

// Queues into the running context; its handlers and state queries see the event only after the
// next Pass.
void Feed(OsMsg record) {
    EventTranslateOsInput(&record, &s_context->m_queue);
}

// Adds a live context to the translation fixture. Feed and the pump go through the context's
// queue, while Translate still uses the fixture's own.
class EventInputContext : public EventInput {
protected:
    // The clock is made manual before the context is created, so its start time fits the passes.
    // The first pass runs Start, which sets s_context for the tests.
    void SetUp() override {
        EventInput::SetUp();
        PlatformClockManual(100000, 5000000000ll);
        s_dispatched.clear();
        EventContextCreate(Start, 0, nullptr, nullptr);
        Pass();
    }
    void TearDown() override {
        // A failed assertion can leave RelativeMouse with the context's properties still set on
        // this thread, so they are detached before the context ends.
        PropContextSet(nullptr);
        EventQuitAll();
        Pass();
        EXPECT_EQ(EventContextGetCount(), 0u);
        PlatformClockLive();
    }
    static void Pass() {
        PlatformClockAdvance(10);
        // The thread id must stay the same, since a context remains bound to the thread that first
        // ran it.
        EventRunContexts(TimeGetSystemMs(), 1);
    }
};

TEST_F(EventInputContext, PumpAndDispatchedState) {
    // WM_SIZE packs the height into the high 16 bits and the width into the low 16. This raw
    // message takes the full path: pump, translation, queue and handler.
    OsInputPost({0, WM_SIZE, 0, (768u << 16) | 1024u, nullptr});
    Pass();
    EXPECT_EQ(s_dispatched, std::vector<u32>{EVENT_WINDOW_SIZE});
    u32 size[2];
    EventGetClientSize(size);
    EXPECT_EQ(size[0], 1024u);
    EXPECT_EQ(size[1], 768u);

    // The queries answer from the dispatched events, not from translation.
    Feed(Record(OS_MSG_KEY_DOWN, 0, 0, 65));
    EXPECT_FALSE(EventIsKeyDown(65));
    Pass();
    EXPECT_TRUE(EventIsKeyDown(65));
    EXPECT_FALSE(EventIsButtonDown(OS_BUTTON_LEFT));

    // The system's quit request ends the context through its queue.
    PostQuitMessage(0);
    Pass();
    EXPECT_EQ(s_dispatched.back(), (u32)EVENT_QUIT);
    EXPECT_EQ(EventContextGetCount(), 0u);
}

TEST_F(EventInputContext, RelativeMouse) {
    Feed(Record(OS_MSG_SIZE, 1024, 768));
    Feed(Record(OS_MSG_BUTTON_DOWN, 5, 5, OS_BUTTON_LEFT));
    // The button press must be dispatched first, because the button query answers from dispatched
    // state.
    Pass();
    ASSERT_TRUE(EventIsButtonDown(OS_BUTTON_LEFT));
    // The calls below run outside a handler, so the context's properties are set on this thread by
    // hand.
    PropContextSet(s_context->m_property);
    EventSetRelativeMouse(OS_BUTTON_RIGHT); // not held: nothing
    EventSetRelativeMouse(OS_BUTTON_LEFT);
    // Only the second call queues anything: a release event whose first word is 0 on entering
    // relative mode, and 1 on leaving it.
    std::vector<Entry> entries = ReadAll(&s_context->m_queue);
    ASSERT_EQ(entries.size(), 1u) << "the stand-in could not enter relative mode";
    EXPECT_EQ(entries[0].id, (u32)EVENT_MOUSE_RELEASE);
    EXPECT_EQ(entries[0].Word(0), 0u);

    entries = Translate({
        Record(OS_MSG_BUTTON_DOWN, 9, 9, OS_BUTTON_RIGHT),
        Record(OS_MSG_MOUSE_MOVE, 10, -24),
        Record(OS_MSG_WHEEL, 9, 9, 120), // lost in relative mode
        Record(OS_MSG_BUTTON_UP, 9, 9, OS_BUTTON_LEFT),
        Record(OS_MSG_MOUSE_MOVE, 10, 10), // absolute again
    });
    PropContextSet(nullptr);
    // Five records, five events: the wheel is lost, but releasing the left button gives both the
    // end of relative mode and the button's own release.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].id, (u32)EVENT_MOUSE_DOWN);
    // Relative mode has no pointer position, so a button event carries infinity instead.
    EXPECT_TRUE(std::isinf(entries[0].Float(2)));
    EXPECT_EQ(entries[1].id, (u32)EVENT_MOUSE_MOVE_RELATIVE);
    EXPECT_EQ(entries[1].Float(2), 10.0f / 1024.0f);
    // Movement is scaled by the client size and y is flipped: -24 pixels, upward on screen, become
    // +24/768.
    EXPECT_EQ(entries[1].Float(3), 24.0f / 768.0f);
    EXPECT_EQ(entries[2].id, (u32)EVENT_MOUSE_RELEASE);
    EXPECT_EQ(entries[2].Word(0), 1u);
    EXPECT_EQ(entries[3].id, (u32)EVENT_MOUSE_UP);
    EXPECT_EQ(entries[3].Word(4), 1u << OS_BUTTON_RIGHT);
    EXPECT_EQ(entries[4].id, (u32)EVENT_MOUSE_MOVE);
}

} // namespace

} // namespace eventinput_test
