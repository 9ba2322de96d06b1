// Input-method support driven by the scripted input method: the scripted
// user switches layouts, composes, opens candidate lists and reading
// windows; the game window's procedure queues every message, and the input
// queue yields the records the edit control and candidate list read.
#include "base/os/win32/ime/imeinput.h"

#include "base/os/win32/exe/exeheap.h"
#include "platform/control/ime_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the key presses with code 229 that got as far as the window procedure. Start clears it,
// and the hot-key test clears it again for each case.
u32 s_processKeysSeen;
// Presses are kept as the plain key code and releases with 0x10000 added, so a stray release shows
// up in a comparison. Start does not clear this list; a test that compares it must do so first.
std::vector<WPARAM> s_keysDown;

// Notes the keys before offering the message to the input queue, so they are counted whether or
// not the queue takes them. Only messages the queue declines go on to the default procedure.
LRESULT ImeTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN && wParam == 229)
        ++s_processKeysSeen;
    if (message == WM_KEYDOWN || message == WM_KEYUP)
        s_keysDown.push_back(message == WM_KEYDOWN ? wParam : 0x10000 | wParam);
    if (OsInputPushMessage(window, message, wParam, lParam))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The class is registered once per process through the static initializer, because a second
// registration under the same name would fail. Later tests create their windows from the same
// class. The window takes the focus so that keyboard input is directed to it.
HWND CreateImeWindow(DWORD style) {
    static ATOM s_class = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ImeTestWindowProc;
        wc.lpszClassName = "OsImeTest";
        return RegisterClassA(&wc);
    }();
    EXPECT_NE(s_class, 0);
    HWND window = CreateWindowExA(0, "OsImeTest", "", style | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    SetFocus(window);
    return window;
}

// Records read from the queue; their data blocks are freed with them.
struct Records {
    std::vector<OsMsg> all;
    ~Records() {
        for (OsMsg &m : all)
            if (m.data)
                MEM_FREE(m.data);
    }
    // The copies share their data pointers with this object and own nothing, so they must not be
    // freed and must not outlive it.
    std::vector<OsMsg> OfType(u32 type) const {
        std::vector<OsMsg> kept;
        for (const OsMsg &m : all)
            if (m.type == type)
                kept.push_back(m);
        return kept;
    }
    // Searches from the newest record back. Without a match it adds a test failure and returns a
    // zeroed record, so the caller can go on comparing fields; its data pointer is null and must
    // be checked before it is read.
    const OsMsg &Last(u32 type) const {
        for (size_t i = all.size(); i-- > 0;)
            if (all[i].type == type)
                return all[i];
        ADD_FAILURE() << "no record of type " << type;
        static OsMsg none = {};
        return none;
    }
};

// Works in two stages: window messages are pumped first, because handling them is what fills the
// input queue, and then the queue is emptied. The limit of 1000 keeps a message that keeps
// reposting itself from hanging the test. Records are appended, so an object used twice holds both
// batches in order.
void Drain(Records *records) {
    i32 quit = 0;
    for (int i = 0; i < 1000 && OsInputPumpMessage(&quit); ++i) {
    }
    OsMsg m;
    while (OsInputGet(&m))
        records->all.push_back(m);
}

struct Composition {
    OsImeCompositionHead head;
    std::u16string text;
    std::vector<OsImeRun> runs;
};

// Unpacks the single data block of a composition record: the head, then textBytes of text, then
// runBytes of runs. Everything is copied, so the result stays usable after the records are freed.
// A record without data gives an empty composition.
Composition ReadComposition(const OsMsg &m) {
    Composition c = {};
    EXPECT_EQ(m.type, OS_MSG_IME_COMPOSITION);
    if (!m.data)
        return c;
    const u8 *p = (const u8 *)m.data;
    memcpy(&c.head, p, sizeof(c.head));
    const char16_t *text = (const char16_t *)(p + sizeof(c.head));
    // textBytes includes the terminator: "aXYZb" takes 12 bytes, so unit 5 must be zero and five
    // units are text.
    EXPECT_EQ(text[c.head.textBytes / 2 - 1], 0) << "shadow text ends with a zero unit";
    c.text.assign(text, c.head.textBytes / 2 - 1);
    EXPECT_EQ(c.head.runBytes, c.head.runCount * sizeof(OsImeRun));
    c.runs.resize(c.head.runCount);
    if (c.head.runCount)
        memcpy(c.runs.data(), p + sizeof(c.head) + c.head.textBytes, c.head.runBytes);
    return c;
}

// The strings lie one behind the other, each closed by a zero unit, so each step skips the length
// plus one. The loop runs over the strings held in the record, not over count, which covers the
// whole list.
std::vector<std::u16string> CandidateStrings(const OsImeCandidates &r) {
    std::vector<std::u16string> strings;
    const char16_t *p = r.text;
    for (u32 i = 0; i < r.strings; ++i) {
        strings.emplace_back(p);
        p += strings.back().size() + 1;
    }
    return strings;
}

// Each entry repeats a character of its own, counting up from 0x4E00, so a page that begins at the
// wrong entry cannot compare equal. With two characters, entry 1 is U+4E01 twice.
std::vector<std::u16string> Numbered(u32 count, u32 chars) {
    std::vector<std::u16string> list;
    for (u32 i = 0; i < count; ++i)
        list.push_back(std::u16string(chars, (char16_t)(0x4E00 + i)));
    return list;
}

class OsImeTest : public testing::Test {
protected:
    void SetUp() override { Start(true, WS_OVERLAPPEDWINDOW); }
    void TearDown() override { Stop(); }

    // The order matters: whether the input method manager is installed must be settled before
    // OsImeInit, and the window must exist before it is attached. The messages this causes are
    // drained and dropped, so a test sees only what it provokes itself.
    void Start(bool installed, DWORD style) {
        WindowControlReset();
        ImeControlReset();
        ImeControlSetInstalled(installed);
        PlatformFileVersionsClear();
        s_processKeysSeen = 0;
        m_window = CreateImeWindow(style);
        OsImeInit();
        OsImeAttachWindow(m_window);
        OsImeEnable();
        Records ignored;
        Drain(&ignored);
    }
    // Drains once while the window and the support are still up, and again after the window is
    // destroyed, so that no message or data block is carried into the next test.
    void Stop() {
        Records ignored;
        Drain(&ignored);
        OsImeShutdown(m_window);
        DestroyWindow(m_window);
        Drain(&ignored);
        ImeControlReset();
        PlatformFileVersionsClear();
    }
    // Switches to a layout whose input method is `file`; with `identified`
    // the file exports the reading entries and carries version `version`.
    void Switch(u32 layout, const char *file, bool identified = false, u32 version = 0x00060000) {
        // The version has to be in place before the switch, because the file is examined when the
        // change is handled.
        if (identified)
            PlatformFileVersionSet(file, version, 0x00000001, 92);
        ImeControlSwitchLayout(m_window, layout, file, identified);
        // The mode follows the layout when the change is read from the queue.
        m_switch = std::make_unique<Records>();
        Drain(m_switch.get());
    }

    HWND m_window = nullptr;
    // Each Switch replaces this object and frees the old records, so a reference obtained from it
    // is valid only until the next Switch.
    std::unique_ptr<Records> m_switch; // what the last switch yielded
};

TEST_F(OsImeTest, LayoutChangeReportsLanguageAndState) {
    struct Case {
        u32 layout;
        const char *file;
        bool open;
        u32 conversion;
        // Expected record value: bit 0 is the open state, and for Chinese the upper half carries
        // the indicator. An open Traditional Chinese layout of kind 8 therefore gives 0x00080001.
        u32 value;
        u32 lang;
    } cases[] = {
        {IME_LAYOUT_JAPANESE, "imjp.ime", true, 0, 1, IME_LANG_JPN},
        {IME_LAYOUT_JAPANESE, "imjp.ime", false, 1, 0, IME_LANG_JPN},
        // Korean and Chinese count as closed without the native mode.
        {IME_LAYOUT_KOREAN, "imkr.ime", true, 0, 0, IME_LANG_KOR},
        {IME_LAYOUT_KOREAN, "imkr.ime", true, 1, 1, IME_LANG_KOR},
        // Traditional Chinese: the layout's kind (8) is the indicator.
        {IME_LAYOUT_CHT, "imtc.ime", true, 1, 1 | (8 << 16), IME_LANG_CHT},
        {0xE01F0404, "imtc.ime", true, 1, 1 | (10 << 16), IME_LANG_CHT},
        // Simplified Chinese: kind 14 shows as 6.
        {IME_LAYOUT_CHS, "imsc.ime", true, 1, 1 | (6 << 16), IME_LANG_CHS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.layout << " open " << c.open);
        // Set before the switch, so the record that the switch yields already shows this state.
        ImeControlSetState(c.open, c.conversion);
        Switch(c.layout, c.file);
        const OsMsg &state = m_switch->Last(OS_MSG_IME_STATE);
        EXPECT_EQ(state.x, 0);
        EXPECT_EQ(state.value, c.value);
        EXPECT_EQ(state.flag, c.lang);
        EXPECT_EQ(OsImeGetLanguage(), c.lang);
        // Open-status and conversion notifications report the state again.
        ImeControlSetOpen(m_window, false, c.conversion);
        Records again;
        Drain(&again);
        // The two notifications are reported separately, hence two records. The last value is zero
        // as a whole, so closing also removes the Chinese indicator from the upper half.
        ASSERT_EQ(again.OfType(OS_MSG_IME_STATE).size(), 2u);
        EXPECT_EQ(again.Last(OS_MSG_IME_STATE).value, 0u);
    }
}

TEST_F(OsImeTest, TextServiceKeyboardLeavesTheStateToTextServices) {
    Switch(IME_LAYOUT_KOREAN, "imkr.ime");
    EXPECT_FALSE(OsImeIsTextServicesMode());
    // This layout comes without an input method file, which is what hands it to text services.
    Switch(0x04120412, nullptr);
    if (!OsImeIsTextServicesMode())
        GTEST_SKIP() << "text services are not available";
    // x tells the two reporting paths apart: 1 for text services, 0 for the input method path. The
    // loop also accepts a switch that yields no state record.
    for (const OsMsg &m : m_switch->OfType(OS_MSG_IME_STATE))
        EXPECT_EQ(m.x, 1) << "only the text services path reports the state";
    // Back on an input method, this path reports again.
    Switch(IME_LAYOUT_KOREAN, "imkr.ime");
    EXPECT_FALSE(OsImeIsTextServicesMode());
    EXPECT_EQ(m_switch->Last(OS_MSG_IME_STATE).x, 0);
}

TEST_F(OsImeTest, JapaneseCompositionFollowsTheShadow) {
    Switch(IME_LAYOUT_JAPANESE, "imjp.ime");
    OsImeSetText(u"ab", 2);
    // An empty selection between "a" and "b", so the composition is inserted at offset 1 and
    // replaces nothing.
    EXPECT_EQ(OsImeSetSelection(1, 1, 1), 1u);
    // Two clauses: the first being converted, the second plain input.
    ImeControlCompose(m_window, u"XYZ", 2, {ATTR_TARGET_CONVERTED, ATTR_TARGET_CONVERTED, ATTR_INPUT},
                      {0, 2, 3});
    Records r;
    Drain(&r);
    Composition c = ReadComposition(r.Last(OS_MSG_IME_COMPOSITION));
    EXPECT_EQ(c.text, u"aXYZb");
    // Offsets count within the whole text, not within the composition. Inserted at 1, three units
    // end at 4, and the composition's own cursor 2 becomes 3.
    EXPECT_EQ(c.head.start, 1u);
    EXPECT_EQ(c.head.end, 4u);
    EXPECT_EQ(c.head.cursor, 3u);
    EXPECT_EQ(c.head.composing, 1u);
    EXPECT_EQ(c.head.korean, 0u);
    // The clause bounds 0, 2 and 3 move by the insertion offset, giving the runs 1 to 3 and 3 to
    // 4. Each run takes the attribute of the characters in its clause.
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_EQ(c.runs[0].start, 1u);
    EXPECT_EQ(c.runs[0].end, 3u);
    EXPECT_EQ(c.runs[0].attribute, IME_ATTR_TARGET_CONVERTED);
    EXPECT_EQ(c.runs[1].start, 3u);
    EXPECT_EQ(c.runs[1].end, 4u);
    EXPECT_EQ(c.runs[1].attribute, IME_ATTR_INPUT);

    // A shorter composition replaces the longer one; a clause list that stops
    // short gets a trailing clause up to the length.
    ImeControlCompose(m_window, u"Q", 1, {7}, {0});
    Records shorter;
    Drain(&shorter);
    c = ReadComposition(shorter.Last(OS_MSG_IME_COMPOSITION));
    EXPECT_EQ(c.text, u"aQb");
    ASSERT_EQ(c.runs.size(), 1u);
    // The attribute 7 handed in above is not one of the known kinds and is reported as other. The
    // clause list {0} was completed with the length 1, which gives the single run.
    EXPECT_EQ(c.runs[0].attribute, IME_ATTR_OTHER);

    // The result replaces the composition; the end leaves the cursor cleared.
    ImeControlCommit(m_window, u"\u6F22\u5B57");
    Records done;
    Drain(&done);
    std::vector<OsMsg> snapshots = done.OfType(OS_MSG_IME_COMPOSITION);
    // One snapshot belongs to the result and one to the end of the composition.
    ASSERT_EQ(snapshots.size(), 2u);
    c = ReadComposition(snapshots[0]);
    EXPECT_EQ(c.text, u"a\u6F22\u5B57b");
    // Two characters committed at offset 1 leave an empty range behind them, at 3.
    EXPECT_EQ(c.head.start, 3u);
    EXPECT_EQ(c.head.end, 3u);
    EXPECT_EQ(c.head.composing, 0u);
    c = ReadComposition(snapshots[1]);
    EXPECT_EQ(c.head.cursor, 0u);
    EXPECT_EQ(c.head.runCount, 0u);
}

TEST_F(OsImeTest, KoreanSyllableIsMarkedAndSelectionOutsideTheTextIsLimited) {
    Switch(IME_LAYOUT_KOREAN, "imkr.ime");
    OsImeSetText(u"xy", 2);
    // An edit control that reports positions past its text still composes
    // at the text's end.
    OsImeSetSelection(9, 9, 12);
    ImeControlCompose(m_window, u"\uD55C", 1);
    Records r;
    Drain(&r);
    Composition c = ReadComposition(r.Last(OS_MSG_IME_COMPOSITION));
    EXPECT_EQ(c.text, u"xy\uD55C");
    // The reported position 9 is limited to the text length 2, so the syllable occupies 2 to 3.
    EXPECT_EQ(c.head.start, 2u);
    EXPECT_EQ(c.head.end, 3u);
    EXPECT_EQ(c.head.korean, 1u);
    EXPECT_EQ(c.head.composing, 1u);
}

// One row of the paging table: the list and paging as the input method states them, then what the
// record must say. A wanted selection of 0xFFFFFFFF means that no entry is marked.
struct PagingCase {
    const char *name;
    u32 layout;
    bool identified;
    std::vector<std::u16string> list;
    u32 selection, pageStart, pageSize;
    u32 wantStart, wantSize, wantSelection;
    std::vector<std::u16string> wantStrings;
};

TEST_F(OsImeTest, CandidatePagingTable) {
    // Simplified pages are filled by characters. "aaa" and "bbbb" make 7, and "ccc" would bring
    // that to 10, over the nine allowed, so the first page has two entries and the second starts
    // at entry 2. Selection 3 falls on that second page.
    std::vector<std::u16string> chs = {u"aaa", u"bbbb", u"ccc", u"dd"};
    // Selection 11 with pages of 9 lies on the page starting at 9, although the input method
    // states a start of 0. The page from 18 has only 23 - 18 = 5 strings left, while its page size
    // stays 9.
    std::vector<std::u16string> jpn = Numbered(23, 1);
    // Here the stated page start 9 is kept, and the 12 entries leave three strings on that page.
    std::vector<std::u16string> cht = Numbered(12, 2);
    PagingCase cases[] = {
        {"japanese aligns the page to the selection", IME_LAYOUT_JAPANESE, false, jpn, 11, 0, 9, 9,
         9, 11, std::vector<std::u16string>(jpn.begin() + 9, jpn.begin() + 18)},
        {"japanese last page is short", IME_LAYOUT_JAPANESE, false, jpn, 20, 18, 9, 18, 9, 20,
         std::vector<std::u16string>(jpn.begin() + 18, jpn.end())},
        {"page size at most 10", IME_LAYOUT_JAPANESE, false, jpn, 0, 0, 12, 0, 10, 0,
         std::vector<std::u16string>(jpn.begin(), jpn.begin() + 10)},
        {"korean has no selection", IME_LAYOUT_KOREAN, false, Numbered(5, 1), 2, 0, 9, 0, 9,
         0xFFFFFFFF, Numbered(5, 1)},
        {"string cut at a space", IME_LAYOUT_KOREAN, false, {u"ab cd", u"e\tf"}, 0, 0, 9, 0, 9,
         0xFFFFFFFF, {u"ab", u"e"}},
        {"simplified pages of nine characters, first", IME_LAYOUT_CHS, true, chs, 1, 0, 9, 0, 2,
         1, {u"aaa", u"bbbb"}},
        {"simplified pages of nine characters, second", IME_LAYOUT_CHS, true, chs, 3, 0, 9, 2, 2,
         3, {u"ccc", u"dd"}},
        {"unidentified chinese has no selection", IME_LAYOUT_CHT, false, Numbered(4, 2), 1, 0, 9,
         0, 9, 0xFFFFFFFF, Numbered(4, 2)},
        {"identified traditional keeps its page", IME_LAYOUT_CHT, true, cht, 10, 9, 9, 9, 9, 10,
         std::vector<std::u16string>(cht.begin() + 9, cht.end())},
    };
    for (const PagingCase &pc : cases) {
        SCOPED_TRACE(pc.name);
        Switch(pc.layout, pc.layout == IME_LAYOUT_CHS ? "imsc.ime" : "imxx.ime", pc.identified);
        // Opening, changing and closing with the same list lets one drain collect one record of
        // each kind, and the open and change records can then be compared with each other.
        ImeControlOpenCandidates(m_window, pc.list, pc.selection, pc.pageStart, pc.pageSize);
        ImeControlChangeCandidates(m_window, pc.list, pc.selection, pc.pageStart, pc.pageSize);
        ImeControlCloseCandidates(m_window);
        Records r;
        Drain(&r);
        ASSERT_EQ(r.OfType(OS_MSG_IME_CANDIDATES_OPEN).size(), 1u);
        ASSERT_EQ(r.OfType(OS_MSG_IME_CANDIDATES_CHANGE).size(), 1u);
        ASSERT_EQ(r.OfType(OS_MSG_IME_CANDIDATES_CLOSE).size(), 1u);
        const OsMsg &open = r.Last(OS_MSG_IME_CANDIDATES_OPEN);
        ASSERT_NE(open.data, nullptr);
        const OsImeCandidates &rec = *(const OsImeCandidates *)open.data;
        // count covers the whole list, while only the strings of the current page travel in the
        // record.
        EXPECT_EQ(rec.count, pc.list.size());
        EXPECT_EQ(rec.pageStart, pc.wantStart);
        EXPECT_EQ(rec.pageSize, pc.wantSize);
        EXPECT_EQ(rec.selection, pc.wantSelection);
        EXPECT_EQ(CandidateStrings(rec), pc.wantStrings);
        u32 bytes = 0;
        // Each string costs its length plus a zero unit, two bytes per unit: "aaa" and "bbbb" take
        // 8 + 10 = 18 bytes.
        for (const std::u16string &s : pc.wantStrings)
            bytes += (u32)(s.size() + 1) * 2;
        EXPECT_EQ(rec.textBytes, bytes);
        // Compares the whole structure and not only the used text, so the space behind the last
        // string must be the same in both records.
        EXPECT_EQ(memcmp(open.data, r.Last(OS_MSG_IME_CANDIDATES_CHANGE).data, sizeof(rec)), 0);
    }
}

TEST_F(OsImeTest, CandidateRecordCarriesLayoutFlags) {
    Switch(IME_LAYOUT_JAPANESE, "imjp.ime");
    ImeControlOpenCandidates(m_window, Numbered(3, 1), 0, 0, 9);
    Records first;
    Drain(&first);
    // A candidate string longer than a candidate may be is cut to 255.
    Switch(IME_LAYOUT_KOREAN, "imkr.ime");
    ImeControlOpenCandidates(m_window, {std::u16string(300, u'k')}, 0, 0, 9);
    Records r;
    Drain(&r);
    // These copies still point into the data blocks of first and r, so both objects have to live
    // until the last check.
    std::vector<OsMsg> opened = first.OfType(OS_MSG_IME_CANDIDATES_OPEN);
    opened.push_back(r.Last(OS_MSG_IME_CANDIDATES_OPEN));
    ASSERT_EQ(opened.size(), 2u);
    const OsImeCandidates &jpn = *(const OsImeCandidates *)opened[0].data;
    EXPECT_EQ(jpn.vertical, 1u);
    EXPECT_EQ(jpn.horizontalReading, 1u);
    const OsImeCandidates &kor = *(const OsImeCandidates *)opened[1].data;
    EXPECT_EQ(kor.vertical, 0u);
    EXPECT_EQ(CandidateStrings(kor), std::vector<std::u16string>{std::u16string(255, u'k')});
}

TEST_F(OsImeTest, ReadingRecords) {
    // An identified input method reports its reading through its own file.
    Switch(IME_LAYOUT_CHS, "imsc.ime", true);
    ImeControlReading(m_window, u"abc", 1, true);
    Records own;
    Drain(&own);
    // An unidentified Traditional Chinese one composes the reading.
    Switch(IME_LAYOUT_CHT, "imtc.ime");
    ImeControlCompose(m_window, u"xy", 2);
    Records composed;
    Drain(&composed);
    std::vector<OsMsg> readings = own.OfType(OS_MSG_IME_READING);
    for (const OsMsg &m : composed.OfType(OS_MSG_IME_READING))
        readings.push_back(m);
    ASSERT_EQ(readings.size(), 2u);
    // The input method's own reading is vertical and marks an error at index 1. The composed
    // reading is horizontal and has no error, shown as 0xFFFFFFFF.
    struct Want {
        u32 horizontal;
        u32 errorIndex;
        std::u16string text;
    } want[] = {{0, 1, u"abc"}, {1, 0xFFFFFFFF, u"xy"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(readings[i].data, nullptr);
        const OsImeReading &head = *(const OsImeReading *)readings[i].data;
        EXPECT_EQ(head.horizontal, want[i].horizontal);
        EXPECT_EQ(head.errorIndex, want[i].errorIndex);
        ASSERT_EQ(head.count, want[i].text.size());
        // Each slot takes 4 bytes, a character and a zero unit, so "abc" fills 12 bytes directly
        // behind the head.
        EXPECT_EQ(head.slotBytes, head.count * 4);
        const OsImeReadingSlot *slots = (const OsImeReadingSlot *)(&head + 1);
        for (u32 k = 0; k < head.count; ++k) {
            EXPECT_EQ(slots[k].ch, want[i].text[k]);
            EXPECT_EQ(slots[k].zero, 0);
        }
    }
    // The input method's own reading window was hidden at the switch.
    EXPECT_FALSE(ImeControlReadingWindowShown());
}

TEST_F(OsImeTest, IdentificationRules) {
    struct Case {
        u32 layout;
        const char *file;
        bool readingEntries;
        u32 versionMs;
        bool ok;
        // A refused Chinese file still reports its kind. Two rows share the layout 0xE0200804 and
        // differ only in file name, yet give 16 and 34, so the kind does not follow from the
        // layout alone.
        u32 kind;
    } cases[] = {
        {IME_LAYOUT_CHS, "imsc.ime", true, 0x00070009, true, 14},
        {IME_LAYOUT_CHS, "imsc.ime", false, 0x00060000, false, 14},
        {IME_LAYOUT_CHS, "MSSCIPYA.IME", false, 0x00050003, true, 14},
        {IME_LAYOUT_CHS, "msscipya.ime", false, 0x00050002, false, 14},
        {0xE0090404, "TINTLGNT.IME", false, 0x00040002, true, 9},
        {0xE0090404, "TINTLGNT.IME", false, 0x00040001, false, 9},
        {0xE0200804, "WinAbc.ime", true, 0x00050000, true, 16},
        {0xE0200804, "unispim5.ime", true, 0x00050000, true, 34},
        {IME_LAYOUT_JAPANESE, "imjp.ime", true, 0x00060000, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << std::hex << c.versionMs);
        // The second version word is 0x00020003 in every row; its low half is the 3 expected in
        // id.second.
        PlatformFileVersionSet(c.file, c.versionMs, 0x00020003, 92);
        ImeControlSwitchLayout(m_window, c.layout, c.file, c.readingEntries);
        Records r;
        Drain(&r);
        ASSERT_FALSE(OsImeIsTextServicesMode());
        OsImeId id = OsImeGetId((HKL)(uintptr_t)c.layout);
        EXPECT_EQ(id.ok, c.ok);
        EXPECT_EQ(id.kind, c.kind);
        if (c.ok) {
            // The id packs the major version, the low byte of the minor version and the layout's
            // language word. Version 0x00040002 with layout 0xE0090404 gives 0x04020404.
            EXPECT_EQ(id.id, ((c.versionMs >> 16) << 24) | ((c.versionMs & 0xFF) << 16) |
                                 (c.layout & 0xFFFF));
            EXPECT_EQ(id.second, 3u);
        }
    }
}

TEST_F(OsImeTest, SimplifiedSymbolCharactersBecomeInputMethodCharacters) {
    // Unidentified input method of kind 7: counts while open and converting.
    Switch(0xE0070804, "imsc.ime");
    struct Case {
        bool open;
        u32 conversion;
        // Both conditions are needed: 0x500 has bit 0 clear, so the input method is open but not
        // converting, and the last row converts but is closed.
        size_t imeChars;
    } cases[] = {{true, 1, 1}, {true, 0x500, 0}, {false, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.open << " " << c.conversion);
        ImeControlSetState(c.open, c.conversion);
        // Sent rather than posted, so the window procedure has handled the character before the
        // drain begins.
        SendMessageW(m_window, WM_CHAR, u'\u3002', 1);
        Records r;
        Drain(&r);
        // The plain character is reported in all three cases; the input method character comes in
        // addition to it and does not replace it.
        EXPECT_EQ(r.OfType(OS_MSG_CHAR).size(), 1u);
        ASSERT_EQ(r.OfType(OS_MSG_IME_CHAR).size(), c.imeChars);
        if (c.imeChars) {
            EXPECT_EQ(r.Last(OS_MSG_IME_CHAR).value, 0x3002u);
        }
    }
    // An identified input method's characters stay plain.
    Switch(IME_LAYOUT_CHS, "imsc.ime", true);
    ImeControlSetState(true, 1);
    SendMessageW(m_window, WM_CHAR, u'\u3002', 1);
    Records r;
    Drain(&r);
    EXPECT_TRUE(r.OfType(OS_MSG_IME_CHAR).empty());
}

TEST_F(OsImeTest, CommandsReachTheInputMethod) {
    Switch(IME_LAYOUT_JAPANESE, "imjp.ime");
    OsImeCloseCandidates(0);
    OsImeSelectCandidate(0, 4);
    OsImeSelectCandidatePage(0, 9);
    OsImeCancelComposition();
    OsImeCompleteComposition();
    std::vector<ImmScriptNote> notes = ImeControlNotes();
    // Selecting a page leaves two notes, the candidate and then the page start, so five calls make
    // six entries.
    struct Want {
        DWORD action, index, value;
    } want[] = {{NI_CLOSECANDIDATE, 0, 0},        {NI_SELECTCANDIDATESTR, 0, 4},
                {NI_SELECTCANDIDATESTR, 0, 9},    {NI_SETCANDIDATE_PAGESTART, 0, 9},
                {NI_COMPOSITIONSTR, CPS_CANCEL, 0}, {NI_COMPOSITIONSTR, CPS_COMPLETE, 0}};
    // Must stop the test on a mismatch, because the loop below indexes want by the number of
    // notes.
    ASSERT_EQ(notes.size(), std::size(want));
    for (size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].action, want[i].action) << i;
        EXPECT_EQ(notes[i].index, want[i].index) << i;
        EXPECT_EQ(notes[i].value, want[i].value) << i;
    }
    // Disabled, the window has no context and nothing reaches the input method.
    OsImeDisable();
    EXPECT_EQ(ImmGetContext(m_window), nullptr);
    // Without a context the call has to do nothing, so the number of notes stays at six.
    OsImeCancelComposition();
    EXPECT_EQ(ImeControlNotes().size(), std::size(want));
    OsImeEnable();
    EXPECT_NE(ImmGetContext(m_window), nullptr);
}

TEST_F(OsImeTest, CandidatePagesTurnWithKeyPresses) {
    // The list is shared by all tests in the process and may still hold keys from earlier ones.
    s_keysDown.clear();
    OsImeCandidatePageDown();
    OsImeCandidatePageUp();
    Records r;
    Drain(&r);
    // Key downs only: the input method turns its page on the press.
    EXPECT_EQ(s_keysDown, (std::vector<WPARAM>{VK_NEXT, VK_PRIOR}));
}

TEST_F(OsImeTest, InputMethodHotKeysAreNeverDispatched) {
    Switch(IME_LAYOUT_KOREAN, "imkr.ime");
    struct Case {
        bool ctrl;
        bool shift;
        unsigned key;
        // How often the press may reach the window procedure. Modifiers decide as much as the key:
        // space is held back with Ctrl but passes alone, and 0x75 is held back with Shift but
        // passes with Ctrl.
        u32 dispatched;
    } cases[] = {
        {true, false, VK_SPACE, 0}, {false, false, 0x71, 0}, {false, true, 0x75, 0},
        {true, true, 0x79, 0},      {false, false, VK_SPACE, 1}, {true, false, 0x75, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ctrl << c.shift << " " << std::hex << c.key);
        if (c.ctrl)
            WindowControlKey(VK_CONTROL, true);
        if (c.shift)
            WindowControlKey(VK_SHIFT, true);
        // Pressing a modifier can queue messages of its own. They are drained before the counter
        // is cleared, so that only the press posted below is counted.
        Records before;
        Drain(&before);
        s_processKeysSeen = 0;
        // The message carries just the process-key code 229. The key really pressed has to be
        // asked from the input method, and this sets the answer.
        ImeControlSetVirtualKey(c.key);
        // Posted, because a sent message would go straight to the window procedure and bypass the
        // pump, where hot keys are held back.
        PostMessageA(m_window, WM_KEYDOWN, 229, 1);
        Records r;
        Drain(&r);
        EXPECT_EQ(s_processKeysSeen, c.dispatched);
        // The modifiers are released again, or they would still be down in the next case.
        if (c.ctrl)
            WindowControlKey(VK_CONTROL, false);
        if (c.shift)
            WindowControlKey(VK_SHIFT, false);
        Records after;
        Drain(&after);
    }
}

TEST_F(OsImeTest, PostedRecords) {
    struct Case {
        u32 message;
        bool data;
        u32 type;
    } cases[] = {
        {0x8005, true, OS_MSG_IME_COMPOSITION},     {0x8006, true, OS_MSG_IME_CANDIDATES_CHANGE},
        {0x8007, true, OS_MSG_IME_CANDIDATES_OPEN}, {0x8008, false, OS_MSG_IME_CANDIDATES_CLOSE},
        {0x8009, true, OS_MSG_IME_READING},         {0x800A, false, OS_MSG_IME_READING_END},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        OsMsg m;
        void *block = c.data ? MEM_ALLOC(16, MEM_FLAG_ZERO) : nullptr;
        // The block is handed through by pointer, not copied, so it still has to be freed here
        // once.
        ASSERT_EQ(OsImePostedMsg({0, c.message, 0, 0, block}, &m), 1);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.data, block);
        if (block)
            MEM_FREE(block);
        // A record that should carry data yields nothing without it.
        EXPECT_EQ(OsImePostedMsg({0, c.message, 0, 0, nullptr}, &m), c.data ? 0 : 1);
    }
    // A whole record: copied out, its block freed (ASan sees a leak otherwise).
    OsMsg *whole = (OsMsg *)MEM_ALLOC(sizeof(OsMsg), MEM_FLAG_ZERO);
    *whole = {OS_MSG_IME_SELECTION, 2, 0, 3, 5, nullptr};
    // Posting gives the block away. It is freed when the record is read, so whole must not be used
    // or freed after this.
    OsInputPost({0, OSINPUT_WM_IME_OSMSG, 0, 0, whole});
    Records r;
    Drain(&r);
    const OsMsg &sel = r.Last(OS_MSG_IME_SELECTION);
    EXPECT_EQ(sel.x, 2);
    EXPECT_EQ(sel.value, 3u);
    EXPECT_EQ(sel.flag, 5u);
    OsMsg m;
    EXPECT_EQ(OsImePostedMsg({0, OSINPUT_WM_IME_OSMSG, 0, 0, nullptr}, &m), 0);
}

// Message 0x8008 needs no data block, so the null output is the only thing that can end the
// process here.
TEST(OsImeDeathTest, PostedRecordNeedsAnOutput) {
    EXPECT_EXIT(OsImePostedMsg({0, 0x8008, 0, 0, nullptr}, nullptr), testing::ExitedWithCode(1),
                "osMsg");
}

TEST_F(OsImeTest, SetContextIsKeptFromPopUpWindows) {
    // A window that is not a pop-up passes the message on.
    OsRawMsg setContext = {(u32)(uintptr_t)m_window, WM_IME_SETCONTEXT, 1, 0, nullptr};
    EXPECT_EQ(OsImeFilterMessage(&setContext), 0);
    // Rebuilds the fixture around a pop-up window. TearDown then stops this second start, which
    // keeps the calls paired.
    Stop();
    Start(true, WS_POPUP);
    Switch(IME_LAYOUT_JAPANESE, "imjp.ime");
    // Set after the switch, whose records are already in m_switch, so the state record counted
    // below can only come from the messages sent here.
    ImeControlSetState(true, 0);
    EXPECT_EQ(SendMessageW(m_window, WM_IME_SETCONTEXT, 1, 0), 0);
    SendMessageW(m_window, WM_IME_SETCONTEXT, 0, 0);
    Records r;
    Drain(&r);
    // Only the set-context with wParam 1 reports the state.
    ASSERT_EQ(r.OfType(OS_MSG_IME_STATE).size(), 1u);
    EXPECT_EQ(r.Last(OS_MSG_IME_STATE).value, 1u);
}

TEST_F(OsImeTest, MissingInputMethodManagerSwitchesTheFeatureOff) {
    Stop();
    // The manager is reported missing before initialization, so the support starts without it.
    Start(false, WS_OVERLAPPEDWINDOW);
    ImeControlSetState(true, 1);
    Switch(IME_LAYOUT_JAPANESE, "imjp.ime");
    // The script says open and converting, yet the state is reported as closed.
    EXPECT_EQ(m_switch->Last(OS_MSG_IME_STATE).value, 0u);
    OsImeSetText(u"ab", 2);
    ImeControlCompose(m_window, u"XY", 2);
    ImeControlOpenCandidates(m_window, Numbered(3, 1), 0, 0, 9);
    OsImeSelectCandidate(0, 1);
    Records r;
    Drain(&r);
    // The text set by the edit control is still reported, while the scripted "XY" never enters it.
    EXPECT_EQ(ReadComposition(r.Last(OS_MSG_IME_COMPOSITION)).text, u"ab");
    EXPECT_TRUE(r.OfType(OS_MSG_IME_CANDIDATES_OPEN).empty());
    EXPECT_TRUE(ImeControlNotes().empty());
    // A missing manager must not interrupt the user with a message box.
    EXPECT_TRUE(WindowControlMessageBoxes().empty());
}

} // namespace
