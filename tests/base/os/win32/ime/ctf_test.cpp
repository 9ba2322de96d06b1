// Text services path: scripted input-processor sessions through the stand-in
// framework, checking the text store's lock rules, selection and insertion,
// the records posted to the input queue and the compartment state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ime/ctf.h"
#include "base/os/win32/ime/ctfcompartment.h"
#include "platform/control/platform_control.h"
#include "platform/control/tsf_control.h"

namespace {

// Records captured since the last DropPosted. The elements hold raw data pointers, so the list
// owns those blocks until DropPosted frees them. Because the list is global, its contents outlive
// a single test unless they are dropped.
std::vector<OsRawMsg> g_posted;

// Installed through OsTsfSetPostProc so that records land here and not in the input queue. Only
// the struct is copied; its data block is taken over as it is and has to be freed later.
void Capture(const OsRawMsg &msg) {
    g_posted.push_back(msg);
}

void DropPosted() {
    // The blocks go first, because clearing the vector alone would lose the only pointers to them.
    // Pointers taken from g_posted earlier, such as a reading head, are dead after this call.
    for (OsRawMsg &msg : g_posted)
        if (msg.data)
            MEM_FREE(msg.data);
    g_posted.clear();
}

LRESULT PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

// A language id keeps the primary language in its low ten bits and the sublanguage above them.
// 0x0404 and 0x0804 therefore share primary language 4 and differ only in sublanguage, 1 against
// 2, while 0x0409 is language 9 with sublanguage 1.
constexpr WORD LANG_EN_US = 0x0409;
constexpr WORD LANG_JA_JP = 0x0411;
constexpr WORD LANG_KO_KR = 0x0412;
constexpr WORD LANG_ZH_TW = 0x0404;
constexpr WORD LANG_ZH_CN = 0x0804;

// The state records (type 8) among the posted ones.
std::vector<OsMsg> States() {
    std::vector<OsMsg> out;
    for (const OsRawMsg &msg : g_posted) {
        // The message number is tested before the cast, since data holds an OsMsg only for this
        // message. Composition and candidate records carry other layouts, and reading a type from
        // them would give nonsense.
        if (msg.message == OSINPUT_WM_IME_OSMSG && ((OsMsg *)msg.data)->type == OS_MSG_IME_STATE)
            out.push_back(*(OsMsg *)msg.data);
    }
    return out;
}

// Works like States, but for selection records. The records are copied by value, so their plain
// fields can still be checked after DropPosted has freed the blocks.
std::vector<OsMsg> Selections() {
    std::vector<OsMsg> out;
    for (const OsRawMsg &msg : g_posted) {
        if (msg.message == OSINPUT_WM_IME_OSMSG && ((OsMsg *)msg.data)->type == OS_MSG_IME_SELECTION)
            out.push_back(*(OsMsg *)msg.data);
    }
    return out;
}

// A composition record in decoded form: the fixed head, and the text that follows it without its
// terminator.
struct Snapshot {
    OsImeCompositionHead head;
    std::u16string text;
};

std::vector<Snapshot> Snapshots() {
    std::vector<Snapshot> out;
    for (const OsRawMsg &msg : g_posted) {
        if (msg.message != OSIME_WM_TSF_COMPOSITION)
            continue;
        Snapshot snap;
        // The block is the head directly followed by UTF-16 text. The head is copied out first
        // because its textBytes says how far the text reaches.
        memcpy(&snap.head, msg.data, sizeof(snap.head));
        const char16_t *text = (const char16_t *)((const u8 *)msg.data + sizeof(snap.head));
        // textBytes counts the terminator, so it has to be at least 2. For "abni" it is 10, which
        // puts the terminator at index 4 and leaves 4 characters. EXPECT is used here because
        // ASSERT returns without a value and would not compile in a function that returns a
        // vector.
        EXPECT_EQ(text[snap.head.textBytes / 2 - 1], 0) << "text ends with its terminator";
        snap.text.assign(text, snap.head.textBytes / 2 - 1);
        out.push_back(snap);
    }
    return out;
}

// Gives each test a window, a reset framework, a running and enabled text service and an empty
// g_posted. Tests then drive the service either through the Platform calls, as an input processor
// would, or through the OsTsf calls, as the program would.
class CtfTest : public testing::Test {
protected:
    void SetUp() override {
        // A class name can be registered only once per process, while SetUp runs for every test.
        // The static initializer registers it on the first run and keeps the atom for the later
        // ones.
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"TestCtf";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        // Clears the framework before the service starts, so that grant counts, compartments and
        // profiles from an earlier test cannot reach this one.
        PlatformTsfReset();
        // The position is not zero, so client and screen coordinates differ and a missing
        // conversion shows up in the text extent test.
        m_window = CreateWindowExW(0, u"TestCtf", u"", WS_POPUP, 100, 50, 200, 80, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // The hook goes in before OsTsfInit, so that anything posted during start-up is captured
        // and does not stay behind in the real input queue.
        OsTsfSetPostProc(Capture);
        ASSERT_EQ(OsTsfInit(), 1);
        OsTsfAttachWindow(m_window);
        m_store = OsTsfGetStore();
        ASSERT_NE(m_store, nullptr);
        OsTsfEnable();
        // Forgets whatever starting, attaching and enabling posted. Tests that expect an exact
        // number of records depend on counting from zero here.
        DropPosted();
    }
    void TearDown() override {
        // The service stops while Capture is still installed, so records posted during shutdown
        // end up in g_posted and are freed by the next call. The window goes last, because the
        // service stays attached to it until shutdown.
        OsTsfShutdown();
        DropPosted();
        OsTsfSetPostProc(nullptr);
        PlatformTsfReset();
        PlatformFaultReset();
        DestroyWindow(m_window);
    }

    // Runs `fn` inside a synchronous lock of the given type.
    template <class Fn>
    HRESULT Locked(DWORD type, Fn fn) {
        // The framework takes a plain function pointer and a void pointer, so the callable travels
        // by address inside this box. The box may live on the stack because TS_LF_SYNC makes the
        // grant run before the request returns.
        struct Box {
            Fn *fn;
        } box = {&fn};
        // Starts as a failure, so a request that never reaches the callback cannot look like a
        // granted one to a caller that checks the result.
        HRESULT session = E_FAIL;
        HRESULT hr = PlatformTsfRequestLockOn(
            m_store, type | TS_LF_SYNC,
            [](ITextStoreACP *store, DWORD flags, void *user) -> HRESULT {
                (*((Box *)user)->fn)(store, flags);
                // The session succeeds whatever the callable found; checks inside it report
                // through their own EXPECT lines.
                return S_OK;
            },
            &box, &session);
        EXPECT_EQ(hr, S_OK);
        return session;
    }

    // Reads the buffer directly because GetText needs a lock. The length comes from the store and
    // not from a terminator.
    std::u16string Text() {
        return std::u16string(m_store->m_text.m_data, m_store->Length());
    }

    HWND m_window = nullptr;
    // The fixture does not release this pointer. It must not be used after OsTsfShutdown, from
    // when OsTsfGetStore returns null.
    OsTextStore *m_store = nullptr;
};

// --- Locks --------------------------------------------------------------------

TEST_F(CtfTest, WriteRequestDuringReadLockIsQueuedAndGrantedAfter) {
    // Collects the four answers in the order of the requests, so that a single comparison at the
    // end checks them all.
    std::vector<HRESULT> answers;
    Locked(TS_LF_READ, [&](ITextStoreACP *store, DWORD flags) {
        // The request was made with TS_LF_READ and TS_LF_SYNC, but the grant reports only the kind
        // of lock, without the synchronous bit.
        EXPECT_EQ(flags, TS_LF_READ);
        HRESULT session = S_OK;
        // Asynchronous read-write while reading: queued.
        answers.push_back(PlatformTsfRequestLock(
            TS_LF_READWRITE,
            [](ITextStoreACP *s, DWORD f, void *) -> HRESULT {
                EXPECT_EQ(f, TS_LF_READWRITE);
                LONG start, end;
                TS_TEXTCHANGE change;
                // Flags of 0 mean insert and also report the range, so both position pointers and
                // the change record must be valid.
                return s->InsertTextAtSelection(0, u"ab", 2, &start, &end, &change);
            },
            nullptr, &session));
        // The queued write has not run yet.
        EXPECT_EQ(PlatformTsfSinkLogGet().lockGrants, 1u);
        // Synchronous requests are refused while locked; another read is an error.
        answers.push_back(store->RequestLock(TS_LF_READ | TS_LF_SYNC, &session));
        // A refused synchronous request gives its reason twice, as the return value and in the
        // session result.
        EXPECT_EQ(session, TS_E_SYNCHRONOUS);
        answers.push_back(store->RequestLock(TS_LF_READWRITE | TS_LF_SYNC, &session));
        answers.push_back(store->RequestLock(TS_LF_READ, &session));
    });
    EXPECT_EQ(answers, (std::vector<HRESULT>{TS_S_ASYNC, TS_E_SYNCHRONOUS, TS_E_SYNCHRONOUS, E_FAIL}));
    PlatformTsfSinkLog log = PlatformTsfSinkLogGet();
    // One grant is the outer read and the other is the queued write. The write runs when the read
    // lock ends, still inside Locked, which is why the text can be checked right afterwards.
    EXPECT_EQ(log.lockGrants, 2u);
    EXPECT_EQ(log.lastGrantFlags, TS_LF_READWRITE);
    EXPECT_EQ(Text(), u"ab");
    EXPECT_EQ(log.layoutChanges, 1u) << "the insert's layout change is reported at the end of its lock";
    EXPECT_FALSE(m_store->m_locked);
}

TEST_F(CtfTest, AsyncRequestDuringWriteLockFails) {
    HRESULT answer = S_OK;
    Locked(TS_LF_READWRITE, [&](ITextStoreACP *store, DWORD) {
        HRESULT session;
        answer = store->RequestLock(TS_LF_READWRITE, &session);
    });
    // Unlike the read case, a request made under a read-write lock is not queued. It fails at
    // once, and the grant count stays at the one outer lock.
    EXPECT_EQ(answer, E_FAIL);
    EXPECT_EQ(PlatformTsfSinkLogGet().lockGrants, 1u);
}

TEST_F(CtfTest, LockWithoutSinkIsUnexpected) {
    // This store is created directly, so no framework context has advised a sink on it. A lock is
    // granted through the sink, so even a valid request cannot be served.
    OsTextStore *store = OsTextStore::Create(nullptr, 0);
    HRESULT session = S_OK;
    EXPECT_EQ(store->RequestLock(TS_LF_READ | TS_LF_SYNC, &session), E_UNEXPECTED);
    // Create hands over one reference, which the caller has to give back.
    store->Release();
}

TEST_F(CtfTest, AccessNeedsTheRightLock) {
    TS_SELECTION_ACP sel;
    ULONG fetched;
    WCHAR buf[4];
    ULONG got, runs;
    LONG next, end;
    // None of these four calls runs inside Locked, so each must fail on the missing lock, whatever
    // its other arguments are.
    EXPECT_EQ(m_store->GetSelection(0, 1, &sel, &fetched), TS_E_NOLOCK);
    EXPECT_EQ(m_store->GetText(0, -1, buf, 4, &got, nullptr, 0, &runs, &next), TS_E_NOLOCK);
    EXPECT_EQ(m_store->GetEndACP(&end), TS_E_NOLOCK);
    EXPECT_EQ(m_store->SetSelection(1, &sel), TS_E_NOLOCK);
    // Writing under a read lock is refused as well.
    Locked(TS_LF_READ, [&](ITextStoreACP *store, DWORD) {
        // A valid caret in the empty text, so the refusal below can only come from the kind of
        // lock.
        TS_SELECTION_ACP caret = {0, 0, {TS_AE_END, FALSE}};
        LONG start, stop;
        TS_TEXTCHANGE change;
        EXPECT_EQ(store->SetSelection(1, &caret), TS_E_NOLOCK);
        EXPECT_EQ(store->InsertTextAtSelection(0, u"x", 1, &start, &stop, &change), TS_E_NOLOCK);
        EXPECT_EQ(store->SetText(0, 0, 0, u"x", 1, &change), TS_E_NOLOCK);
        // A query changes no text, so a read lock is enough. No change record is needed either,
        // and its pointer may be null.
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_QUERYONLY, nullptr, 0, &start, &stop, nullptr), S_OK);
    });
    EXPECT_EQ(Text(), u"");
}

TEST_F(CtfTest, ProgramSettersReportLayoutAndPendingLocksAtTheirEnd) {
    OsTsfSetText(u"hello", 5);
    OsTsfSetSelection(1, 1, 4);
    EXPECT_EQ(Text(), u"hello");
    EXPECT_EQ(m_store->m_selStart, 1);
    EXPECT_EQ(m_store->m_selEnd, 4);
    EXPECT_EQ(m_store->m_activeEnd, TS_AE_START);
    // The ends may come in either order: 4 and 1 are stored as 1..4. The first argument is now the
    // higher end, so the active end changes from start to end.
    OsTsfSetSelection(4, 4, 1);
    EXPECT_EQ(m_store->m_selStart, 1);
    EXPECT_EQ(m_store->m_activeEnd, TS_AE_END);
    // A shorter text pulls the selection inside it.
    OsTsfSetText(u"he", 2);
    // The selection was 1..4 and the text is now 2 long. The start still fits and stays, and only
    // the end is cut, from 4 to 2.
    EXPECT_EQ(m_store->m_selStart, 1);
    EXPECT_EQ(m_store->m_selEnd, 2);
    // While an input processor holds a lock the program's setters do nothing.
    Locked(TS_LF_READ, [&](ITextStoreACP *, DWORD) { OsTsfSetText(u"zz", 2); });
    EXPECT_EQ(Text(), u"he");
    // None of the setter calls above adds to the sink's count of layout changes, neither the
    // applied ones nor the one refused under the lock.
    EXPECT_EQ(PlatformTsfSinkLogGet().layoutChanges, 0u);
}

// --- Insertion and text ---------------------------------------------------------

TEST_F(CtfTest, InsertTextAtSelection) {
    OsTsfSetText(u"abcdef", 6);
    // Selects "cd", positions 2 to 4, which the inserts below replace.
    OsTsfSetSelection(4, 2, 4);
    Locked(TS_LF_READWRITE, [&](ITextStoreACP *store, DWORD) {
        LONG start = -1, end = -1;
        TS_TEXTCHANGE change = {};
        // A query reports the range an insert would replace, here the current selection, and
        // leaves the text alone.
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_QUERYONLY, nullptr, 0, &start, &end, nullptr), S_OK);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 4);
        // The two flags exclude each other, since one asks for no positions and the other for
        // nothing but positions.
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_NOQUERY | TS_IAS_QUERYONLY, u"q", 1, &start, &end, &change),
                  E_INVALIDARG);
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_NOQUERY, nullptr, 0, &start, &end, &change), E_INVALIDARG);
        // "XYZ" replaces "cd", which gives "abXYZef". The new range runs from 2 to 2 + 3 = 5,
        // while the change record keeps 4 as the old end.
        EXPECT_EQ(store->InsertTextAtSelection(0, u"XYZ", 3, &start, &end, &change), S_OK);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 5);
        EXPECT_EQ(change.acpStart, 2);
        EXPECT_EQ(change.acpOldEnd, 4);
        EXPECT_EQ(change.acpNewEnd, 5);
        // Without query the positions are left alone.
        start = end = -7;
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_NOQUERY, u"", 0, &start, &end, &change), S_OK);
        EXPECT_EQ(start, -7);
        // The first insert left its text selected, so this empty insert replaces 2..5 and not
        // 2..4. The old end is 5, the new end falls back to 2, and "XYZ" is gone.
        EXPECT_EQ(change.acpOldEnd, 5);
        EXPECT_EQ(change.acpNewEnd, 2);
    });
    EXPECT_EQ(Text(), u"abef");
    // Two inserts inside one lock produce a single layout change, because it is reported when the
    // lock ends and not once per edit.
    EXPECT_EQ(PlatformTsfSinkLogGet().layoutChanges, 1u);
}

TEST_F(CtfTest, SetTextLimitsTheRangeAndGrowsTheText) {
    OsTsfSetText(u"abc", 3);
    // Far longer than the three characters already stored, so the text has to grow while a lock is
    // held.
    std::u16string big(600, u'w');
    Locked(TS_LF_READWRITE, [&](ITextStoreACP *store, DWORD) {
        TS_TEXTCHANGE change;
        // The end past the text is cut to the text's end.
        EXPECT_EQ(store->SetText(0, 1, 99, big.data(), (ULONG)big.size(), &change), S_OK);
        // The range 1..99 was cut to 1..3 before the change was recorded. 600 characters inserted
        // at 1 end at 601.
        EXPECT_EQ(change.acpStart, 1);
        EXPECT_EQ(change.acpOldEnd, 3);
        EXPECT_EQ(change.acpNewEnd, 601);
        // Removes the remaining "a", so the text is exactly the 600 inserted characters.
        EXPECT_EQ(store->SetText(0, 0, 1, u"", 0, &change), S_OK);
    });
    EXPECT_EQ(Text(), big);
    // The buffer keeps a terminator right behind the last character, and it is not counted in the
    // length.
    EXPECT_EQ(m_store->m_text.m_data[600], 0);
    // SetText works on the positions it is given and does not move the caret behind the new text.
    EXPECT_EQ(m_store->m_selStart, 0);
    EXPECT_EQ(m_store->m_selEnd, 0);
}

TEST_F(CtfTest, GetTextPositionsAndBuffer) {
    OsTsfSetText(u"abcdef", 6);
    struct Case {
        LONG start, end;
        ULONG max;
        HRESULT hr;
        std::u16string text;
        LONG next;
    };
    // An end of -1 means the end of the text. In the third row, reading starts at 1 with room for
    // 3 characters, so it returns "bcd" and next is 1 + 3 = 4, the position from which a caller
    // would continue.
    const Case cases[] = {
        {0, -1, 16, S_OK, u"abcdef", 6},
        {2, 4, 16, S_OK, u"cd", 4},
        {1, -1, 3, S_OK, u"bcd", 4},   // cut to the buffer
        {6, -1, 16, S_OK, u"", 6},     // at the end: nothing, no error
        {4, 99, 16, S_OK, u"ef", 6},   // end past the text
        {7, -1, 16, TS_E_INVALIDPOS, u"", 0},
        {-1, -1, 16, TS_E_INVALIDPOS, u"", 0},
        {4, 2, 16, TS_E_INVALIDPOS, u"", 0},
    };
    Locked(TS_LF_READ, [&](ITextStoreACP *store, DWORD) {
        for (const Case &c : cases) {
            WCHAR buf[16] = {};
            // The outputs start with values that no row expects, so an output left unwritten is
            // noticed.
            ULONG got = 99, runCount = 99;
            TS_RUNINFO run = {};
            LONG next = -5;
            HRESULT hr = store->GetText(c.start, c.end, buf, c.max, &got, &run, 1, &runCount, &next);
            EXPECT_EQ(hr, c.hr) << c.start << ".." << c.end;
            // After a failure only the result code is compared; the text and next columns of those
            // rows are placeholders.
            if (hr != S_OK)
                continue;
            EXPECT_EQ(std::u16string(buf, got), c.text) << c.start << ".." << c.end;
            EXPECT_EQ(next, c.next);
            // One plain run covers whatever was returned. This also holds for the empty read at
            // position 6, whose run has length 0.
            EXPECT_EQ(runCount, 1u);
            EXPECT_EQ(run.uCount, got);
            EXPECT_EQ(run.type, TS_RT_PLAIN);
        }
        LONG end = 0;
        EXPECT_EQ(store->GetEndACP(&end), S_OK);
        EXPECT_EQ(end, 6);
    });
}

TEST_F(CtfTest, QueryInsertAndStatus) {
    OsTsfSetText(u"abcd", 4);
    LONG s = -1, e = -1;
    // Called without a lock, unlike the reading and writing methods. The range comes back as
    // given, although 5 characters would not fit into the 2 it spans.
    EXPECT_EQ(m_store->QueryInsert(1, 3, 5, &s, &e), S_OK);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 3);
    // The range is refused when its ends are reversed, and in the next call when its end, 5, lies
    // past the 4 characters.
    EXPECT_EQ(m_store->QueryInsert(3, 1, 0, &s, &e), E_INVALIDARG);
    EXPECT_EQ(m_store->QueryInsert(1, 5, 0, &s, &e), E_INVALIDARG);
    TS_STATUS status;
    EXPECT_EQ(m_store->GetStatus(&status), S_OK);
    EXPECT_EQ(status.dwDynamicFlags, 0u);
    EXPECT_EQ(status.dwStaticFlags, 2u);
}

// --- Selection -----------------------------------------------------------------

TEST_F(CtfTest, SetSelectionLimitsAndPostsTheSelection) {
    OsTsfSetText(u"abcdef", 6);
    struct Case {
        TS_SELECTION_ACP in;
        LONG start, end;
        // The active end as the store keeps and posts it, while the next field is what
        // GetSelection answers. The two differ only in the interim row.
        TsActiveSelEnd stored;
        TsActiveSelEnd reported;
    };
    // Without the interim flag, TS_AE_NONE is kept as the end. In the last row the end 40 is cut
    // to 6, the length of the text.
    const Case cases[] = {
        {{1, 3, {TS_AE_START, FALSE}}, 1, 3, TS_AE_START, TS_AE_START},
        {{1, 3, {TS_AE_END, FALSE}}, 1, 3, TS_AE_END, TS_AE_END},
        {{1, 3, {TS_AE_NONE, FALSE}}, 1, 3, TS_AE_END, TS_AE_END},
        {{2, 3, {TS_AE_START, TRUE}}, 2, 3, TS_AE_END, TS_AE_NONE}, // interim: active end is the end
        {{4, 40, {TS_AE_END, FALSE}}, 4, 6, TS_AE_END, TS_AE_END},
    };
    for (const Case &c : cases) {
        // Each case is checked for exactly one selection record, so the records of the case before
        // have to go.
        DropPosted();
        Locked(TS_LF_READWRITE, [&](ITextStoreACP *store, DWORD) {
            EXPECT_EQ(store->SetSelection(1, &c.in), S_OK);
            TS_SELECTION_ACP out;
            ULONG fetched = 0;
            EXPECT_EQ(store->GetSelection(TS_DEFAULT_SELECTION, 1, &out, &fetched), S_OK);
            // A failed ASSERT in here leaves only the lambda; the checks after Locked still run.
            ASSERT_EQ(fetched, 1u);
            EXPECT_EQ(out.acpStart, c.start);
            EXPECT_EQ(out.acpEnd, c.end);
            EXPECT_EQ(out.style.ase, c.reported);
            EXPECT_EQ(out.style.fInterimChar, c.in.style.fInterimChar);
        });
        std::vector<OsMsg> posted = Selections();
        ASSERT_EQ(posted.size(), 1u);
        // The selection record carries the active end in x, the start in value and the end in
        // flag.
        EXPECT_EQ(posted[0].x, (i32)c.stored);
        EXPECT_EQ(posted[0].value, (u32)c.start);
        EXPECT_EQ(posted[0].flag, (u32)c.end);
        // The raw record holds the window handle in 32 bits, so the expected handle is narrowed in
        // the same way before comparing.
        EXPECT_EQ(g_posted[0].window, (u32)(uintptr_t)m_window);
    }
}

TEST_F(CtfTest, SelectionArgumentErrors) {
    Locked(TS_LF_READWRITE, [&](ITextStoreACP *store, DWORD) {
        TS_SELECTION_ACP two[2] = {};
        // The store has a single selection, so setting two at once is refused.
        EXPECT_EQ(store->SetSelection(2, two), E_INVALIDARG);
        ULONG fetched = 9;
        // Index 2 names no selection and fails. Asking for zero selections, as the next call does,
        // is valid and must still write 0 over the 9 in fetched.
        EXPECT_EQ(store->GetSelection(2, 1, two, &fetched), E_INVALIDARG);
        EXPECT_EQ(store->GetSelection(0, 0, two, &fetched), S_OK);
        EXPECT_EQ(fetched, 0u);
    });
    EXPECT_TRUE(Selections().empty());
}

TEST_F(CtfTest, SelectionIsNotPostedWhileDisabled) {
    OsTsfDisable();
    Locked(TS_LF_READWRITE, [&](ITextStoreACP *store, DWORD) {
        TS_SELECTION_ACP caret = {0, 0, {TS_AE_END, FALSE}};
        // The store accepts the selection as usual while disabled; only the record to the program
        // is left out.
        EXPECT_EQ(store->SetSelection(1, &caret), S_OK);
    });
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(PlatformTsfFocusedStore(), nullptr) << "the empty document has the focus";
}

// --- Composition ------------------------------------------------------------------

TEST_F(CtfTest, CompositionSnapshotsReachTheQueue) {
    OsTsfSetText(u"ab", 2);
    // The composition starts at the caret, so it begins behind "ab" at position 2.
    OsTsfSetSelection(2, 2, 2);
    ASSERT_EQ(PlatformTsfCompose(u"ni", 2), S_OK);
    ASSERT_EQ(PlatformTsfCompose(u"\u4F60", 1), S_OK);
    // A selection set while the composition string exists posts nothing.
    EXPECT_EQ(Selections().size(), 1u);
    ASSERT_EQ(PlatformTsfCompositionEnd(true), S_OK);

    std::vector<Snapshot> snaps = Snapshots();
    // Each of the two composition updates gives one snapshot, and ending the composition gives the
    // third.
    ASSERT_EQ(snaps.size(), 3u);
    EXPECT_EQ(snaps[0].text, u"abni");
    // The selection is a caret behind the composed text, at 2 + 2 = 4.
    EXPECT_EQ(snaps[0].head.start, 4u);
    EXPECT_EQ(snaps[0].head.end, 4u);
    // The first two characters of the composition string are packed into one value, the first in
    // the low half: 'n' is 0x6E and 'i' is 0x69, which gives 0x0069006E.
    EXPECT_EQ(snaps[0].head.composing, (u32)u'n' | ((u32)u'i' << 16));
    // Four characters and the terminator, at two bytes each.
    EXPECT_EQ(snaps[0].head.textBytes, 10u);
    EXPECT_EQ(snaps[0].head.runCount, 0u);
    EXPECT_EQ(snaps[0].head.runBytes, 0u);
    // The second update replaces "ni" and is not appended to it.
    EXPECT_EQ(snaps[1].text, u"ab\u4F60");
    // A string of one character leaves the upper half at zero.
    EXPECT_EQ(snaps[1].head.composing, (u32)0x4F60);
    EXPECT_EQ(snaps[2].text, u"ab\u4F60");
    // Zero means that no composition string is left. The text itself stays, because the
    // composition was ended with true.
    EXPECT_EQ(snaps[2].head.composing, 0u);
    EXPECT_EQ(snaps[2].head.start, 3u);
    // After the end, the composition range is empty and sits behind the committed character, at 2
    // + 1 = 3.
    EXPECT_EQ(m_store->m_compStart, 3);
    EXPECT_EQ(m_store->m_compEnd, 3);
    EXPECT_FALSE(m_store->m_compStarted);
}

TEST_F(CtfTest, CancelledCompositionLeavesTheTextAsBefore) {
    OsTsfSetText(u"xy", 2);
    OsTsfSetSelection(1, 1, 1);
    ASSERT_EQ(PlatformTsfCompose(u"ka", 2), S_OK);
    EXPECT_TRUE(m_store->m_compStarted);
    // Two characters composed at caret 1 cover 1..3, so the text is "xkay" for as long as the
    // composition runs.
    EXPECT_EQ(m_store->m_compStart, 1);
    EXPECT_EQ(m_store->m_compEnd, 3);
    // Passing false cancels: the composed characters are taken out again, whereas true would keep
    // them.
    ASSERT_EQ(PlatformTsfCompositionEnd(false), S_OK);
    EXPECT_EQ(Text(), u"xy");
    // Cancelling also posts a snapshot, so the program learns that the composition string is gone.
    EXPECT_EQ(Snapshots().back().head.composing, 0u);
}

TEST_F(CtfTest, EndCompositionTerminatesThroughTheContext) {
    ASSERT_EQ(PlatformTsfCompose(u"abc", 3), S_OK);
    OsTsfEndComposition();
    EXPECT_FALSE(PlatformTsfComposing());
    EXPECT_FALSE(m_store->m_compStarted);
    // The stored string is emptied together with the started flag. The composed text stays in the
    // store, so ending from the program's side commits it.
    EXPECT_EQ(m_store->m_compString[0], 0);
    EXPECT_EQ(Text(), u"abc");
}

TEST_F(CtfTest, UnchangedCompositionUpdateKeepsItsRange) {
    ASSERT_EQ(PlatformTsfCompose(u"ab", 2), S_OK);
    m_store->m_compStart = 5; // would move if the update were taken
    ASSERT_EQ(PlatformTsfCompose(u"ab", 2), S_OK);
    // Position 5 cannot belong to a text of two characters, so it survives only if the second,
    // identical update left the stored range alone.
    EXPECT_EQ(m_store->m_compStart, 5);
}

TEST_F(CtfTest, NothingIsPostedAfterShutdown) {
    // TearDown shuts the service down again, so OsTsfShutdown has to accept a second call. m_store
    // must not be touched from here on.
    OsTsfShutdown();
    EXPECT_FALSE(OsTsfIsAvailable());
    EXPECT_EQ(OsTsfGetStore(), nullptr);
    EXPECT_EQ(PlatformTsfThreadMgr(), nullptr) << "every framework object was released";
    // Callers may still reach these entry points after shutdown. They must return quietly and post
    // no record.
    OsTsfOnEndEdit();
    OsTsfPostState(LANG_JA_JP, true);
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(CtfTest, RecordsReachTheInputQueue) {
    OsMsg osMsg;
    // The input queue is shared by the whole process, so leftovers are removed first. Whoever
    // reads a record owns its data and frees it.
    while (OsInputGet(&osMsg))
        if (osMsg.data)
            MEM_FREE(osMsg.data);
    OsTsfSetPostProc(nullptr); // the real input queue
    // The activation posts the state record that is expected first in the list below.
    PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, LANG_ZH_TW, OS_TSF_CATEGORY_KEYBOARD, GUID_NULL);
    ASSERT_EQ(PlatformTsfCompose(u"a", 1), S_OK);
    ASSERT_EQ(PlatformTsfCompose(u"ab", 2), S_OK);
    ASSERT_EQ(PlatformTsfCompositionEnd(true), S_OK);
    std::vector<OsMsg> got;
    std::vector<std::u16string> texts;
    while (OsInputGet(&osMsg)) {
        got.push_back(osMsg);
        if (osMsg.type == OS_MSG_IME_COMPOSITION) {
            const OsImeCompositionHead *head = (const OsImeCompositionHead *)osMsg.data;
            // The text begins right behind the head, and the terminator is left out of the count.
            // The copy has to be made now, because the block is freed a few lines below and got
            // keeps only a dead pointer.
            texts.emplace_back((const char16_t *)(head + 1), head->textBytes / 2 - 1);
        }
        if (osMsg.data)
            MEM_FREE(osMsg.data);
    }
    // Capture is put back so that records posted while TearDown stops the service are collected
    // and freed there.
    OsTsfSetPostProc(Capture);
    std::vector<u32> types;
    for (const OsMsg &m : got)
        types.push_back(m.type);
    // Only the first update posts a selection record, since no composition string exists yet at
    // that moment. The second update and the end each add just a composition record.
    EXPECT_EQ(types, (std::vector<u32>{OS_MSG_IME_STATE, OS_MSG_IME_SELECTION, OS_MSG_IME_COMPOSITION,
                                       OS_MSG_IME_COMPOSITION, OS_MSG_IME_COMPOSITION}));
    EXPECT_EQ(got[0].flag, IME_LANG_CHT);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"ab", u"ab"}));
}

// --- Attributes and layout ----------------------------------------------------------

TEST_F(CtfTest, RequestedAttributes) {
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // One unsupported attribute stands among three supported ones. It is passed over, and the
    // request still succeeds.
    const GUID filter[] = {OS_TSF_ATTR_VERTICAL, unknown, OS_TSF_ATTR_MODE_BIAS, OS_TSF_ATTR_ORIENTATION};
    EXPECT_EQ(m_store->RequestSupportedAttrs(0, 4, filter), S_OK);
    TS_ATTRVAL vals[4];
    ULONG fetched = 0;
    // Room for two of the three attributes. They come in the store's own order, not in the order
    // of the filter, so the vertical one, named first, is still waiting.
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(2, vals, &fetched), S_OK);
    ASSERT_EQ(fetched, 2u);
    EXPECT_TRUE(IsEqualGUID(vals[0].idAttr, OS_TSF_ATTR_MODE_BIAS));
    EXPECT_EQ(vals[0].varValue.vt, VT_I4);
    EXPECT_NE(vals[0].varValue.lVal, 0) << "the null GUID's atom";
    EXPECT_TRUE(IsEqualGUID(vals[1].idAttr, OS_TSF_ATTR_ORIENTATION));
    EXPECT_EQ(vals[1].varValue.lVal, 0);
    // Attributes already delivered are no longer pending: this call returns only the one left
    // over, and the call after it returns none.
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(4, vals, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_TRUE(IsEqualGUID(vals[0].idAttr, OS_TSF_ATTR_VERTICAL));
    EXPECT_EQ(vals[0].varValue.vt, VT_BOOL);
    EXPECT_EQ(vals[0].varValue.boolVal, VARIANT_FALSE);
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(4, vals, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);

    // The text is empty, so 0 is the only valid position.
    EXPECT_EQ(m_store->RequestAttrsAtPosition(1, 1, filter, TS_ATTR_FIND_WANT_VALUE), TS_E_INVALIDPOS);
    // The count of 1 limits the filter to its first entry, the vertical attribute, so one value is
    // waiting afterwards.
    EXPECT_EQ(m_store->RequestAttrsAtPosition(0, 1, filter, TS_ATTR_FIND_WANT_VALUE), S_OK);
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(4, vals, &fetched), S_OK);
    EXPECT_EQ(fetched, 1u);
}

TEST_F(CtfTest, TextExtentInScreenCoordinates) {
    POINT origin = {0, 0};
    ASSERT_TRUE(ClientToScreen(m_window, &origin));
    RECT client;
    ASSERT_TRUE(GetClientRect(m_window, &client));
    // The rectangle is given in client coordinates and GetTextExt answers in screen coordinates.
    // With a client origin of 100, 50 the left edge 10 becomes 110 and the top edge 5 becomes 55.
    OsTsfSetRect(10, 5, 60, 25);
    Locked(TS_LF_READ, [&](ITextStoreACP *store, DWORD) {
        RECT rect;
        BOOL clipped = TRUE;
        // The store has a single view, numbered 0, and any other number is refused.
        EXPECT_EQ(store->GetTextExt(1, 0, 0, &rect, &clipped), E_INVALIDARG);
        EXPECT_EQ(store->GetTextExt(0, 0, 0, &rect, &clipped), S_OK);
        EXPECT_EQ(rect.left, origin.x + 10);
        EXPECT_EQ(rect.top, origin.y + 5);
        EXPECT_EQ(rect.right, origin.x + 60);
        EXPECT_EQ(rect.bottom, origin.y + 25);
        EXPECT_FALSE(clipped);
        // Reaches 10 pixels past the left edge and 30 past the right. The answer is cut to the
        // client area on both sides and marked as clipped. Unlike the text setter, this one takes
        // effect during a lock.
        OsTsfSetRect(-10, 5, client.right + 30, 25);
        EXPECT_EQ(store->GetTextExt(0, 0, 0, &rect, &clipped), S_OK);
        EXPECT_TRUE(clipped);
        EXPECT_EQ(rect.left, origin.x);
        EXPECT_EQ(rect.right, origin.x + client.right);
        EXPECT_EQ(store->GetScreenExt(0, &rect), S_OK);
        EXPECT_EQ(rect.left, origin.x);
        EXPECT_EQ(rect.bottom, origin.y + client.bottom);
        HWND window = nullptr;
        EXPECT_EQ(store->GetWnd(0, &window), S_OK);
        EXPECT_EQ(window, m_window);
    });
    RECT rect;
    BOOL clipped;
    EXPECT_EQ(m_store->GetTextExt(0, 0, 0, &rect, &clipped), TS_E_NOLOCK);
    // A store without a window has no layout to report. That is checked before the lock, since the
    // answer is TS_E_NOLAYOUT although no lock is held.
    OsTextStore *unplaced = OsTextStore::Create(nullptr, 0);
    EXPECT_EQ(unplaced->GetTextExt(0, 0, 0, &rect, &clipped), TS_E_NOLAYOUT);
    unplaced->Release();
}

// --- Sinks ---------------------------------------------------------------------------

class NullSink final : public ITextStoreACPSink {
public:
    // Follows the COM rules: a pointer that is handed out carries its own reference, and an
    // unknown interface clears the output.
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITextStoreACPSink)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Only counts and does not delete, because the tests keep these sinks on the stack.
    ULONG Release() override { return --m_refs; }
    HRESULT OnTextChange(DWORD, const TS_TEXTCHANGE *) override { return S_OK; }
    HRESULT OnSelectionChange() override { return S_OK; }
    HRESULT OnLayoutChange(TsLayoutCode, TsViewCookie) override { return S_OK; }
    HRESULT OnStatusChange(DWORD) override { return S_OK; }
    HRESULT OnAttrsChange(LONG, LONG, ULONG, const GUID *) override { return S_OK; }
    HRESULT OnLockGranted(DWORD) override { return S_OK; }
    HRESULT OnStartEditTransaction() override { return S_OK; }
    HRESULT OnEndEditTransaction() override { return S_OK; }
    // Starts at 1 for the test's own reference, so a value of 2 means that a store holds one as
    // well.
    ULONG m_refs = 1;
};

TEST_F(CtfTest, AdviseSinkRules) {
    // A store of its own, since the fixture's store already has the framework's sink connected and
    // would refuse another.
    OsTextStore *store = OsTextStore::Create(m_window, 0);
    NullSink a, b;
    EXPECT_EQ(store->AdviseSink(IID_ITfTextEditSink, &a, 1), E_INVALIDARG);
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, &a, 1), S_OK);
    EXPECT_EQ(a.m_refs, 2u);
    // Advising the same sink again only replaces the mask. It takes no second reference, which the
    // count of 1 after the single unadvise below confirms.
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, &a, 7), S_OK);
    EXPECT_EQ(store->m_sinkMask, 7u);
    // There is room for one sink. A different one is turned away until the first has been
    // unadvised.
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, &b, 1), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(store->UnadviseSink(&b), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(store->UnadviseSink(&a), S_OK);
    EXPECT_EQ(a.m_refs, 1u);
    EXPECT_EQ(store->UnadviseSink(&a), CONNECT_E_NOCONNECTION);
    void *out;
    EXPECT_EQ(store->QueryInterface(IID_ITfContextOwnerCompositionSink, &out), S_OK);
    // The store implements several interfaces, and each base can have its own address inside the
    // object. The pointer therefore has to be compared with the matching base and not with the
    // store itself.
    EXPECT_EQ(out, static_cast<ITfContextOwnerCompositionSink *>(store));
    // Gives back the reference that QueryInterface added. The one from Create keeps the store
    // alive for the next call, which fails and so adds none.
    store->Release();
    EXPECT_EQ(store->QueryInterface(IID_ITfThreadMgr, &out), E_NOINTERFACE);
    store->Release();
}

// --- State, compartments and profiles -------------------------------------------------

TEST_F(CtfTest, LanguageMapping) {
    // For Chinese the sublanguage decides. 0x0C04 and 0x1004 have the same primary language, 4,
    // but sublanguages 3 and 4, and they map to no language.
    const std::pair<WORD, u32> cases[] = {
        {LANG_ZH_TW, IME_LANG_CHT}, {LANG_ZH_CN, IME_LANG_CHS}, {0x0C04, IME_LANG_NONE},
        {0x1004, IME_LANG_NONE},    {LANG_JA_JP, IME_LANG_JPN}, {LANG_KO_KR, IME_LANG_KOR},
        {LANG_EN_US, IME_LANG_NONE}, {0, IME_LANG_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OsTsfLanguageOf(c.first), c.second) << std::hex << c.first;
}

TEST_F(CtfTest, OpenCloseCompartmentChangesPostTheState) {
    PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, LANG_JA_JP, OS_TSF_CATEGORY_KEYBOARD, GUID_NULL);
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_OPENCLOSE, 1), S_OK);
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_OPENCLOSE, 0), S_OK);
    // The Korean conversion mode does not matter to a Japanese input processor.
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_KOREAN, 1), S_OK);
    std::vector<OsMsg> states = States();
    // The activation, the opening and the closing give one record each; the Korean compartment
    // adds none.
    ASSERT_EQ(states.size(), 3u);
    for (const OsMsg &state : states) {
        EXPECT_EQ(state.x, 1);
        EXPECT_EQ(state.flag, IME_LANG_JPN);
    }
    EXPECT_EQ(states[0].value, 0u) << "activation, compartment not set yet";
    EXPECT_EQ(states[1].value, 1u);
    EXPECT_EQ(states[2].value, 0u);
}

TEST_F(CtfTest, KoreanStateFollowsTheConversionCompartment) {
    PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, LANG_KO_KR, OS_TSF_CATEGORY_KEYBOARD, GUID_NULL);
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_OPENCLOSE, 1), S_OK);
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_KOREAN, 1), S_OK);
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_KOREAN, 2), S_OK);
    std::vector<OsMsg> states = States();
    // One record for the activation and one for each of the three compartment changes. The
    // open-close change is still reported, although it does not alter the value for Korean.
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[1].value, 0u) << "open-close alone does not open Korean";
    EXPECT_EQ(states[2].value, 1u);
    EXPECT_EQ(states[3].value, 0u) << "only the value 1 is open";
    EXPECT_EQ(states[3].flag, IME_LANG_KOR);
}

TEST_F(CtfTest, ProfileActivation) {
    // Another category is ignored.
    const GUID other = {9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, LANG_ZH_TW, other, GUID_NULL);
    EXPECT_TRUE(g_posted.empty());
    PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, LANG_ZH_TW, OS_TSF_CATEGORY_KEYBOARD,
                               OS_TSF_PROFILE_VERTICAL_READING);
    // The vertical reading profile turns horizontal reading off, and the activation that follows
    // with another profile turns it on again.
    EXPECT_EQ(OsTsfGetHorizontalReading(), 0u);
    PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, LANG_ZH_CN, OS_TSF_CATEGORY_KEYBOARD, GUID_NULL);
    EXPECT_EQ(OsTsfGetHorizontalReading(), 1u);
    // A plain keyboard layout reports language 0.
    PlatformTsfProfileActivate(TF_PROFILETYPE_KEYBOARDLAYOUT, LANG_EN_US, OS_TSF_CATEGORY_KEYBOARD, GUID_NULL);
    std::vector<OsMsg> states = States();
    // Three keyboard activations count; the one with the other category left no record.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].flag, IME_LANG_CHT);
    EXPECT_EQ(states[1].flag, IME_LANG_CHS);
    EXPECT_EQ(states[2].flag, IME_LANG_NONE);
    EXPECT_EQ(OsTsfGetLanguage(), 0);
    // Watching anew after each activation still gives one record per change.
    DropPosted();
    ASSERT_EQ(PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_OPENCLOSE, 1), S_OK);
    EXPECT_EQ(States().size(), 1u);
}

TEST_F(CtfTest, EnableDisableFocusAndState) {
    // Opens the input processor while the document still has the focus, so that closing it below
    // is a real change made unseen.
    PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_OPENCLOSE, 1);
    DropPosted();
    OsTsfDisable();
    EXPECT_FALSE(OsTsfIsDocumentFocused());
    PlatformTsfCompartmentSet(false, OS_TSF_COMPARTMENT_OPENCLOSE, 0);
    EXPECT_TRUE(States().empty()) << "no state records while the empty document is focused";
    OsTsfEnable();
    EXPECT_EQ(PlatformTsfFocusedStore(), static_cast<ITextStoreACP *>(m_store));
    std::vector<OsMsg> states = States();
    // Enabling posts the present state once, so the program catches up with the change made while
    // it was disabled: value 0, not the earlier 1.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].value, 0u);
    DWORD flags = 0;
    EXPECT_TRUE(PlatformTsfActive(&flags));
    EXPECT_EQ(flags, TF_TMAE_UIELEMENTENABLEDONLY);
}

TEST_F(CtfTest, KeystrokesAreTakenOnlyWhenEaten) {
    MSG msg = {};
    msg.message = WM_KEYDOWN;
    msg.wParam = 'A';
    // The framework eats no keys until it is told to, and 0 leaves the key to the program.
    EXPECT_EQ(OsTsfKey(msg), 0);
    PlatformTsfKeysEatenSet(true);
    EXPECT_EQ(OsTsfKey(msg), 1);
    msg.message = WM_KEYUP;
    // A key release has to be offered to the input processor as well as a key press, so both
    // messages are tried.
    EXPECT_EQ(OsTsfKey(msg), 1);
}

TEST_F(CtfTest, MessagePumpPeeksWithoutRemoving) {
    ASSERT_TRUE(PostMessageW(m_window, WM_USER + 5, 1, 2));
    MSG msg = {};
    EXPECT_TRUE(OsTsfPeekMessage(&msg));
    EXPECT_EQ(msg.message, (UINT)(WM_USER + 5));
    MSG got = {};
    // Had the peek removed the message, there would be nothing to fetch here. This call does
    // remove it, so the last peek finds the queue empty.
    EXPECT_TRUE(OsTsfGetMessage(&got));
    EXPECT_EQ(got.message, (UINT)(WM_USER + 5));
    EXPECT_FALSE(OsTsfPeekMessage(&msg));
}

// --- UI elements -------------------------------------------------------------------------

struct Candidates {
    // Tells an open record from a change record; both carry the same layout.
    u32 message;
    OsImeCandidates record;
    std::vector<std::u16string> strings;
};

std::vector<Candidates> CandidateRecords() {
    std::vector<Candidates> out;
    for (const OsRawMsg &msg : g_posted) {
        if (msg.message != OSIME_WM_TSF_CANDIDATES_OPEN && msg.message != OSIME_WM_TSF_CANDIDATES_CHANGE)
            continue;
        Candidates c;
        c.message = msg.message;
        // The strings lie in a text array inside the record, so copying the struct brings them
        // along. They are unpacked from the copy and not from the posted block.
        memcpy(&c.record, msg.data, sizeof(c.record));
        const char16_t *p = c.record.text;
        for (u32 i = 0; i < c.record.strings; ++i) {
            c.strings.emplace_back(p);
            // The strings are packed back to back, each with its own terminator. "x" and "y" take
            // 4 characters, so textBytes would be 8.
            p += c.strings.back().size() + 1;
        }
        EXPECT_EQ((u32)(p - c.record.text) * 2, c.record.textBytes);
        out.push_back(c);
    }
    return out;
}

// Looks only at the message number and leaves data alone, so it fits a record of any kind.
u32 Count(u32 message) {
    u32 n = 0;
    for (const OsRawMsg &msg : g_posted)
        n += msg.message == message;
    return n;
}

// Extends the fixture for candidate lists and reading strings: the program draws them itself and a
// Japanese input processor is active.
class CtfUiTest : public CtfTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because both calls below need the running service.
        CtfTest::SetUp();
        OsTsfSetOwnUi(1);
        Activate(LANG_JA_JP);
    }
    void Activate(WORD lang) {
        PlatformTsfProfileActivate(TF_PROFILETYPE_INPUTPROCESSOR, lang, OS_TSF_CATEGORY_KEYBOARD, GUID_NULL);
        // An activation posts a state record. Dropping it lets the tests count only the records of
        // their own elements.
        DropPosted();
    }
    // pages holds the index of the first string of each page, and page tells which of them is
    // current. The flags name what changed; TF_CLUIE_STRING makes the service divide the list into
    // pages anew.
    void Update(DWORD id, std::vector<const char16_t *> strings, int32_t selection, std::vector<uint32_t> pages,
                uint32_t page, DWORD flags = 0) {
        PlatformTsfCandidateListUpdate(id, strings.data(), (uint32_t)strings.size(), selection, pages.data(),
                                       (uint32_t)pages.size(), page, flags);
    }
};

TEST_F(CtfUiTest, CandidateListOpenChangeAndClose) {
    // Set to the opposite of the expected answer, so the check also shows that the value was
    // written.
    BOOL show = TRUE;
    DWORD a = PlatformTsfCandidateListBegin(GUID_NULL, &show);
    EXPECT_FALSE(show) << "the program draws candidate lists";
    Update(a, {u"\u4E00", u"two words", u"\u4E09", u"\u56DB"}, 1, {0}, 0);
    Update(a, {u"\u4E00", u"two words", u"\u4E09", u"\u56DB"}, 2, {0}, 0);
    std::vector<Candidates> records = CandidateRecords();
    ASSERT_EQ(records.size(), 2u);
    // The open record comes with the first update and not with the begin call, since there are no
    // strings to show before it.
    EXPECT_EQ(records[0].message, OSIME_WM_TSF_CANDIDATES_OPEN);
    EXPECT_EQ(records[1].message, OSIME_WM_TSF_CANDIDATES_CHANGE);
    const OsImeCandidates &r = records[0].record;
    EXPECT_EQ(r.vertical, 1u);
    EXPECT_EQ(r.count, 4u);
    EXPECT_EQ(r.horizontalReading, 1u);
    EXPECT_EQ(r.selection, 1u);
    EXPECT_EQ(r.pageStart, 0u);
    EXPECT_EQ(r.pageSize, 9u) << "a page of 4 reports 9";
    EXPECT_EQ(r.strings, 4u);
    EXPECT_EQ(records[0].strings,
              (std::vector<std::u16string>{u"\u4E00", u"two", u"\u4E09", u"\u56DB"}));
    EXPECT_EQ(records[1].record.selection, 2u);

    // A second list open at the same time: only the last end closes.
    DWORD b = PlatformTsfCandidateListBegin(GUID_NULL, &show);
    PlatformTsfUiElementEnd(a);
    EXPECT_EQ(Count(OSIME_WM_TSF_CANDIDATES_CLOSE), 0u);
    PlatformTsfUiElementEnd(b);
    EXPECT_EQ(Count(OSIME_WM_TSF_CANDIDATES_CLOSE), 1u);
}

TEST_F(CtfUiTest, PagesSelectionAndRepagination) {
    std::vector<std::u16string> words;
    // 23 strings of one letter each, "a" to "w", so a string also tells its index: "k" is number
    // 10.
    for (int i = 0; i < 23; ++i)
        words.push_back(std::u16string(1, (char16_t)(u'a' + i)));
    std::vector<const char16_t *> strings;
    for (const auto &w : words)
        strings.push_back(w.c_str());
    BOOL show;
    DWORD id = PlatformTsfCandidateListBegin(GUID_NULL, &show);
    // The input processor's own pages of 12: the page shows 10 at most.
    Update(id, strings, -1, {0, 12}, 0);
    // Changed strings re-page the list: a page of 12 gives pages of 10.
    Update(id, strings, 11, {0, 12}, 1, TF_CLUIE_STRING);
    uint32_t pages[8];
    // 23 strings in pages of 10 start at 0, 10 and 20.
    ASSERT_EQ(PlatformTsfCandidateListPages(id, pages, 8), 3u);
    EXPECT_EQ(pages[1], 10u);
    EXPECT_EQ(pages[2], 20u);
    // Pages of at most 9 give pages of 9.
    Update(id, strings, 11, {0, 5, 9, 14, 18}, 2, TF_CLUIE_STRING);
    // In pages of 9 the same strings start at 0, 9 and 18.
    ASSERT_EQ(PlatformTsfCandidateListPages(id, pages, 8), 3u);
    EXPECT_EQ(pages[1], 9u);
    EXPECT_EQ(pages[2], 18u);

    std::vector<Candidates> records = CandidateRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].record.selection, 0xFFFFFFFFu) << "unreadable selection";
    EXPECT_EQ(records[0].record.pageSize, 10u);
    EXPECT_EQ(records[0].record.strings, 10u);
    // Page 1 of the new division starts at 10, so the first string shown is "k".
    EXPECT_EQ(records[1].record.pageStart, 10u);
    EXPECT_EQ(records[1].record.pageSize, 10u);
    EXPECT_EQ(records[1].strings.front(), u"k");
    // The page start follows the current page number and not the selection: page 2 starts at 18,
    // although the selected string 11 lies on the page before.
    EXPECT_EQ(records[2].record.pageStart, 18u);
    // The last page holds only 23 - 18 = 5 strings, yet its reported size stays 9.
    EXPECT_EQ(records[2].record.strings, 5u);
    EXPECT_EQ(records[2].record.pageSize, 9u);
    PlatformTsfUiElementEnd(id);
}

TEST_F(CtfUiTest, VerticalCandidatesByLanguage) {
    // This list identifier changes the layout only under simplified Chinese. The table also tries
    // it with traditional Chinese, where the list stays vertical.
    const GUID horizontalChs = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
    struct Case {
        WORD lang;
        GUID guid;
        u32 vertical;
    };
    const Case cases[] = {
        {LANG_JA_JP, GUID_NULL, 1},  {LANG_ZH_TW, horizontalChs, 1}, {LANG_ZH_CN, GUID_NULL, 1},
        {LANG_ZH_CN, horizontalChs, 0}, {LANG_KO_KR, GUID_NULL, 0},  {LANG_EN_US, GUID_NULL, 0},
    };
    for (const Case &c : cases) {
        Activate(c.lang);
        BOOL show;
        DWORD id = PlatformTsfCandidateListBegin(c.guid, &show);
        Update(id, {u"x"}, 0, {0}, 0);
        PlatformTsfUiElementEnd(id);
        std::vector<Candidates> records = CandidateRecords();
        // Every case begins and ends its own list, and Activate drops the earlier records. One
        // open record is left each time, which also shows that ending a list lets the next one
        // open afresh.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].record.vertical, c.vertical) << std::hex << c.lang;
        EXPECT_EQ(records[0].message, OSIME_WM_TSF_CANDIDATES_OPEN);
    }
}

TEST_F(CtfUiTest, ReadingElement) {
    BOOL show = TRUE;
    DWORD id = PlatformTsfReadingBegin(&show);
    EXPECT_FALSE(show);
    PlatformTsfReadingUpdate(id, u"\u3105\u3106", 1, false);
    ASSERT_EQ(g_posted.size(), 1u);
    ASSERT_EQ(g_posted[0].message, OSIME_WM_TSF_READING);
    const OsImeReading *head = (const OsImeReading *)g_posted[0].data;
    EXPECT_EQ(head->horizontal, 1u);
    EXPECT_EQ(head->count, 2u);
    // The index 1 passed to the update marks the second of the two characters, counting from 0.
    EXPECT_EQ(head->errorIndex, 1u);
    // Two slots in 8 bytes, so 4 bytes for each character slot.
    EXPECT_EQ(head->slotBytes, 8u);
    // The slots follow the head directly, in the same order as the characters.
    const OsImeReadingSlot *slots = (const OsImeReadingSlot *)(head + 1);
    EXPECT_EQ(slots[1].ch, u'\u3106');
    EXPECT_EQ(slots[1].zero, 0);
    PlatformTsfUiElementEnd(id);
    EXPECT_EQ(Count(OSIME_WM_TSF_READING_END), 1u);
}

TEST_F(CtfUiTest, ElementsAreLeftToTheInputProcessorOutsideFullScreen) {
    OsTsfSetOwnUi(0);
    // Starts as FALSE, so TRUE proves that the input processor was told to draw the element
    // itself.
    BOOL show = FALSE;
    DWORD id = PlatformTsfCandidateListBegin(GUID_NULL, &show);
    EXPECT_TRUE(show);
    Update(id, {u"x"}, 0, {0}, 0);
    PlatformTsfUiElementEnd(id);
    id = PlatformTsfReadingBegin(&show);
    EXPECT_TRUE(show);
    PlatformTsfUiElementEnd(id);
    // No open, reading or closing record is posted for elements the program does not draw.
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(CtfUiTest, SelectAndCloseReachTheCurrentList) {
    BOOL show;
    DWORD id = PlatformTsfCandidateListBegin(GUID_NULL, &show);
    OsTsfSelectCandidate(1); // no list updated yet: nothing to select
    bool aborted = true;
    // -1 means that nothing was chosen. aborted starts as true so that the later check for false
    // depends on a value the framework wrote.
    EXPECT_EQ(PlatformTsfCandidateListChosen(id, &aborted), -1);
    Update(id, {u"x", u"y"}, 0, {0}, 0);
    // The same call now has an effect, because the update has made this list the current one.
    OsTsfSelectCandidate(1);
    EXPECT_EQ(PlatformTsfCandidateListChosen(id, &aborted), 1);
    EXPECT_FALSE(aborted);
    OsTsfCloseCandidates();
    PlatformTsfCandidateListChosen(id, &aborted);
    EXPECT_TRUE(aborted);
    PlatformTsfUiElementEnd(id);
}

// --- Start-up and lifetime -------------------------------------------------------------

TEST(CtfInitTest, FailedStartLeavesNothingBehind) {
    // This test does without the fixture, whose set-up would already have started the service.
    PlatformTsfReset();
    for (const char *call : {"CoInitialize", "CoCreateInstance"}) {
        // Makes one start-up call fail per round, so that start-up breaks off at two different
        // stages.
        PlatformFaultSet(call, 1);
        EXPECT_EQ(OsTsfInit(), 0) << call;
        EXPECT_FALSE(OsTsfIsAvailable());
        // A failed start has to release whatever it had created up to then, which a remaining
        // thread manager would disprove.
        EXPECT_EQ(PlatformTsfThreadMgr(), nullptr) << call;
        PlatformFaultReset();
    }
    // A normal start after both failures shows that they left nothing behind to block it.
    ASSERT_EQ(OsTsfInit(), 1);
    OsTsfShutdown();
    PlatformTsfReset();
}

TEST(CtfDeathTest, SinkAssertions) {
    // In this style each child runs the test program anew up to its own statement, so every block
    // below has to initialize COM and build its own objects. They are not released, because the
    // child exits at the assertion.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The first Advise stores the context, and the second finds it still stored and stops.
    EXPECT_EXIT(
        {
            CoInitialize(nullptr);
            ITfThreadMgr *tm;
            CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, (void **)&tm);
            ITfDocumentMgr *doc;
            tm->CreateDocumentMgr(&doc);
            ITfContext *context;
            TfEditCookie ec;
            doc->CreateContext(0, 0, nullptr, &context, &ec);
            OsTsfTextEditSink *sink = OsTsfTextEditSink::Create();
            sink->Advise(context);
            sink->Advise(context);
        },
        testing::ExitedWithCode(1), "!m_pic");
    // Create and the context hold one reference each. The second Release brings the count to zero
    // while the sink is still advised, and the destructor does not accept that.
    EXPECT_EXIT(
        {
            CoInitialize(nullptr);
            ITfThreadMgr *tm;
            CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, (void **)&tm);
            ITfDocumentMgr *doc;
            tm->CreateDocumentMgr(&doc);
            ITfContext *context;
            TfEditCookie ec;
            doc->CreateContext(0, 0, nullptr, &context, &ec);
            OsTsfTextEditSink *sink = OsTsfTextEditSink::Create();
            sink->Advise(context);
            sink->Release(); // the context still holds a reference
            sink->Release();
        },
        testing::ExitedWithCode(1), "m_pic == NULL");
    // The watcher still holds its thread manager when its last reference goes, so releasing it in
    // this state stops the program.
    EXPECT_EXIT(
        {
            CoInitialize(nullptr);
            ITfThreadMgr *tm;
            CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, (void **)&tm);
            OsTsfCompartments *watcher = OsTsfCompartments::Create(tm, nullptr, nullptr);
            watcher->Release();
        },
        testing::ExitedWithCode(1), "m_ptm == NULL");
    // The service reads compartments as 32-bit integers. A value of type VT_BOOL stored in a
    // watched compartment ends the program and is not converted.
    EXPECT_EXIT(
        {
            CoInitialize(nullptr);
            ITfThreadMgr *tm;
            CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, (void **)&tm);
            OsTsfCompartments *watcher = OsTsfCompartments::Create(tm, nullptr, nullptr);
            watcher->Watch(OS_TSF_COMPARTMENT_OPENCLOSE, false);
            VARIANT var;
            VariantInit(&var);
            var.vt = VT_BOOL;
            PlatformTsfCompartmentSetVariant(false, OS_TSF_COMPARTMENT_OPENCLOSE, var);
            LONG value;
            watcher->Read(OS_TSF_COMPARTMENT_OPENCLOSE, &value);
        },
        testing::ExitedWithCode(1), "var.vt == VT_I4");
}

} // namespace
