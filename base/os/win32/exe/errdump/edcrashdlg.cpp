// The crash dialog: its template built in memory, the player's choices, and
// the mail it starts and watches.
#include "base/os/win32/exe/errdump/edcrashdlg.h"

#include "base/os/win32/exe/errdump/edmail.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/rtl/clock.h"
#include "base/rtl/str.h"
#include "platform/win32/gdi.h"
#include "platform/win32/user32.h"

#include <cstring>

namespace {

// Shows a modal crash dialog and, if the user agrees, starts one mail and follows it to its end or
// deadline. ErrCrashDialog fills a record on its stack and builds the template; the dialog
// procedure then reaches that record through the window's user data. Pressing send starts the mail
// and a timer, whose ticks refresh the countdown and check the result. Every way out goes through
// EndDialog, and WM_DESTROY then releases the mail handle and the font.
constexpr u32 DLG_BYTES = 2048;
constexpr UINT_PTR TIMER_ID = 1;
constexpr UINT TIMER_MS = 50;
// One UTF-16 unit needs at most three bytes in UTF-8, so 512 units need 512 * 3 = 1536. Raise this
// together with ERR_DLG_NOTES_CHARS.
constexpr u32 NOTES_BYTES = 1536;
constexpr DWORD STILL_ACTIVE_CODE = 259;

// Lives in ErrCrashDialog's frame for as long as the modal call runs. The strings are borrowed
// from its caller and must stay valid until then.
struct CrashDialogRecord {
    u32 attempts;
    HANDLE mailThread;
    // On the TimeGetSystemMs clock, which wraps, so compare it only by signed difference. It has
    // no meaning before Send sets it.
    u32 deadline;
    u32 secondsShown;
    const char *kind;
    const char *file;
    int line;
    // Size of the whole buffer behind text, not the length of the report in it.
    u32 capacity;
    char *text;
    const char *caption;
    HFONT font;
};

// Appends the fields of an extended dialog template in the packed order Windows expects. The
// caller supplies DLG_BYTES bytes at base.
struct TemplateWriter {
    u8 *base;
    u8 *at;

    void Bytes(const void *data, u32 count) {
        if (at + count > base + DLG_BYTES)
            AssertFail("dlgCurr < dlgBase + DLG_BYTES", __FILE__, __LINE__);
        memcpy(at, data, count);
        at += count;
    }
    void Word(WORD value) { Bytes(&value, 2); }
    void Dword(DWORD value) { Bytes(&value, 4); }
    void Text(const char16_t *text) { Bytes(text, (StrLen(text) + 1) * 2); }
    void Item(int id, WORD classOrdinal, short x, short y, short cx, short cy, DWORD style) {
        // Each item must start on a 4-byte boundary. All writes have even sizes, so one zero word
        // at most is needed.
        while ((at - base) % 4)
            Word(0);
        Dword(0);
        Dword(0);
        Dword(WS_CHILD | WS_VISIBLE | style);
        const short rect[4] = {x, y, cx, cy};
        Bytes(rect, sizeof(rect));
        Dword((DWORD)id);
        // 0xFFFF announces a predefined class given by ordinal instead of a class name. The two
        // zero words after the ordinal mean no title and no creation data.
        Word(0xFFFF);
        Word(classOrdinal);
        Word(0);
        Word(0);
    }
};

// The header takes 38 bytes plus 26 for the font name, and each item takes 32, so the result is 64
// + 9 * 32 = 352 bytes.
void BuildTemplate(u8 *bytes) {
    TemplateWriter w{bytes, bytes};
    w.Word(1);
    w.Word(0xFFFF);
    w.Dword(0);
    w.Dword(WS_EX_TOPMOST);
    w.Dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_SETFOREGROUND | DS_MODALFRAME |
            DS_SETFONT);
    // Must equal the number of Item calls below, as Windows reads exactly that many.
    w.Word(9);
    const short rect[4] = {0, 0, 420, 122};
    w.Bytes(rect, sizeof(rect));
    w.Word(0);
    w.Word(0);
    w.Word(0); // the caption is set at initialisation
    // Point size, weight, then italic and character set in one word. These fields and the font
    // name are present only because DS_SETFONT is in the style.
    w.Word(8);
    w.Word(400);
    w.Word(0);
    w.Text(u"MS Shell Dlg");
    constexpr DWORD EDIT = WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE;
    w.Item(ERR_DLG_EXPLAIN, DLG_CLASS_STATIC, 10, 3, 399, 24, 0);
    w.Item(ERR_DLG_ASSIST, DLG_CLASS_STATIC, 10, 30, 399, 16, 0);
    w.Item(ERR_DLG_DETAILS, DLG_CLASS_BUTTON, 10, 49, 66, 14, WS_TABSTOP);
    w.Item(ERR_DLG_SEND, DLG_CLASS_BUTTON, 212, 49, 120, 14, WS_TABSTOP | BS_DEFPUSHBUTTON);
    w.Item(ERR_DLG_DONT_SEND, DLG_CLASS_BUTTON, 339, 49, 70, 14, WS_TABSTOP);
    w.Item(ERR_DLG_REPLY_ADDRESS, DLG_CLASS_BUTTON, 212, 64, 185, 10, WS_TABSTOP | BS_AUTOCHECKBOX);
    w.Item(ERR_DLG_NOTES_LABEL, DLG_CLASS_STATIC, 10, 73, 399, 8, 0);
    w.Item(ERR_DLG_NOTES, DLG_CLASS_EDIT, 10, 84, 399, 33, EDIT | ES_WANTRETURN);
    // Starts at 121 in a dialog 122 units high, so it lies almost wholly below the visible area
    // until ShowDetails enlarges the window.
    w.Item(ERR_DLG_REPORT, DLG_CLASS_EDIT, 10, 121, 399, 126, EDIT | ES_READONLY);
}

CrashDialogRecord *RecordOf(HWND dialog) {
    return (CrashDialogRecord *)GetWindowLongPtrW(dialog, DWLP_USER);
}

void ShowSecondsLeft(HWND dialog, CrashDialogRecord *record) {
    const u32 now = TimeGetSystemMs();
    // The signed difference stays right when the clock wraps: a deadline of 0x10 and a time of
    // 0xFFFFFFF0 give 32 ms left. Fractions are dropped, so 1999 ms shows as 1.
    const u32 seconds = (i32)(record->deadline - now) > 0 ? (record->deadline - now) / 1000 : 0;
    if (seconds == record->secondsShown)
        return;
    record->secondsShown = seconds;
    char text[64];
    StrPrintf(text, sizeof(text), ErrGetText(8), seconds);
    SetDlgItemTextA(dialog, ERR_DLG_SEND, text);
}

// Starts the one mail attempt the report gets: 1, or 0 when one was made.
u32 Send(HWND dialog, CrashDialogRecord *record) {
    // Also covers a second press of the send button, which stays visible as the countdown display.
    if (record->attempts)
        return 0;
    ++record->attempts;
    SetTimer(dialog, TIMER_ID, TIMER_MS, nullptr);
    ShowWindow(GetDlgItem(dialog, ERR_DLG_REPLY_ADDRESS), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, ERR_DLG_DONT_SEND), SW_HIDE);
    // Hiding the box does not change its check state, so it can still be read here.
    const bool includeReply = IsDlgButtonChecked(dialog, ERR_DLG_REPLY_ADDRESS) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, ERR_DLG_REPLY_ADDRESS), FALSE);
    char16_t notesWide[ERR_DLG_NOTES_CHARS];
    GetDlgItemTextW(dialog, ERR_DLG_NOTES, notesWide, ERR_DLG_NOTES_CHARS);
    char notes[NOTES_BYTES];
    StrToUtf8(notes, notesWide, sizeof(notes));
    EnableWindow(GetDlgItem(dialog, ERR_DLG_NOTES), FALSE);
    ErrMailServer server;
    ErrMailGetServer(&server);
    record->mailThread = ErrSendMail(record->caption, &server, record->kind, record->file, record->line, notes,
                                     record->capacity, record->text, false, includeReply);
    record->deadline = TimeGetSystemMs() + server.m_timeoutMs;
    // A value no real countdown reaches, so the first call draws the text.
    record->secondsShown = ~0u;
    ShowSecondsLeft(dialog, record);
    return 1;
}

void Finish(HWND dialog, CrashDialogRecord *record, bool sent) {
    // The message box runs its own message loop. With the timer still alive, further ticks would
    // enter OnTimer again and open more boxes.
    KillTimer(dialog, TIMER_ID);
    ShowWindow(GetDlgItem(dialog, ERR_DLG_SEND), SW_HIDE);
    MessageBoxA(dialog, ErrGetText(sent ? 6 : 7), record->caption, MB_OK | MB_TASKMODAL);
    EndDialog(dialog, 0);
}

void OnTimer(HWND dialog, CrashDialogRecord *record) {
    ShowSecondsLeft(dialog, record);
    DWORD code = STILL_ACTIVE_CODE;
    const bool finished = ErrMailPoll(record->mailThread, &code);
    // A mail that has neither finished nor run out of time is left for the next tick. One that
    // finishes with a nonzero code is treated like a late one.
    const bool late = (i32)(TimeGetSystemMs() - record->deadline) >= 0;
    if (!finished && !late)
        return;
    if (finished && code == 0) {
        Finish(dialog, record, true);
        return;
    }
    // The timer starts only inside Send, so attempts is already 1 here; Send returns 0 and the
    // failure is shown.
    if (!Send(dialog, record))
        Finish(dialog, record, false);
}

// Grows the dialog by the distance between the report's and the notes'
// bottom edges, half up and half down, and shows the report.
void ShowDetails(HWND dialog) {
    RECT report, notes, window;
    GetWindowRect(GetDlgItem(dialog, ERR_DLG_REPORT), &report);
    GetWindowRect(GetDlgItem(dialog, ERR_DLG_NOTES), &notes);
    GetWindowRect(dialog, &window);
    // In dialog units the bottoms are 121 + 126 = 247 and 84 + 33 = 117, so the window grows by
    // 130 units, measured here in pixels.
    const int grow = report.bottom - notes.bottom;
    const int half = grow >> 1;
    MoveWindow(dialog, window.left, window.top - half, window.right - window.left,
               window.bottom - window.top + grow, TRUE);
    ShowWindow(GetDlgItem(dialog, ERR_DLG_DETAILS), SW_HIDE);
    ShowWindow(GetDlgItem(dialog, ERR_DLG_REPORT), SW_SHOW);
}

INT_PTR CrashDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        CrashDialogRecord *record = (CrashDialogRecord *)lParam;
        // Must come before any message that uses RecordOf, which yields null until this is set.
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)record);
        SetWindowTextA(dialog, record->caption);
        LOGFONTA font = {};
        // A negative height asks for a character height of 12 pixels rather than a cell height.
        font.lfHeight = -12;
        font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        StrCopy(font.lfFaceName, "Courier New", sizeof(font.lfFaceName));
        record->font = CreateFontIndirectA(&font);
        if (record->font)
            SendDlgItemMessageW(dialog, ERR_DLG_REPORT, WM_SETFONT, (WPARAM)record->font, 0);
        SetDlgItemTextA(dialog, ERR_DLG_REPORT, record->text);
        SendDlgItemMessageW(dialog, ERR_DLG_NOTES, EM_LIMITTEXT, ERR_DLG_NOTES_CHARS, 0);
        static const struct {
            int id;
            u32 text;
        } s_texts[] = {{ERR_DLG_SEND, 0},          {ERR_DLG_DONT_SEND, 1},     {ERR_DLG_EXPLAIN, 2},
                       {ERR_DLG_ASSIST, 3},        {ERR_DLG_NOTES_LABEL, 4},   {ERR_DLG_REPLY_ADDRESS, 5},
                       {ERR_DLG_DETAILS, 9}};
        for (const auto &entry : s_texts)
            SetDlgItemTextA(dialog, entry.id, ErrGetText(entry.text));
        ShowWindow(GetDlgItem(dialog, ERR_DLG_REPORT), SW_HIDE);
        CheckDlgButton(dialog, ERR_DLG_REPLY_ADDRESS, BST_CHECKED);
        SetFocus(GetDlgItem(dialog, ERR_DLG_NOTES));
        // FALSE keeps the focus just set on the notes; TRUE would let Windows move it to its
        // default control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (wParam & 0xFFFF) {
        case ERR_DLG_SEND:
            Send(dialog, RecordOf(dialog));
            return TRUE;
        // This id equals IDCANCEL, so the Escape key arrives here as well.
        case ERR_DLG_DONT_SEND:
            EndDialog(dialog, 0);
            return TRUE;
        case ERR_DLG_DETAILS:
            ShowDetails(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam internally, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        if (wParam == TIMER_ID)
            OnTimer(dialog, RecordOf(dialog));
        return TRUE;
    case WM_DESTROY: {
        CrashDialogRecord *record = RecordOf(dialog);
        // Null if the window is destroyed before WM_INITDIALOG stored the record.
        if (record) {
            // Reached with a mail still under way when the dialog was closed early or the deadline
            // passed.
            ErrMailAbort(record->mailThread);
            record->mailThread = nullptr;
            if (record->font)
                DeleteObject(record->font);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

bool ErrCrashDialogCanShow() {
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    // A failed query counts as no display.
    return GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof(flags), &needed) &&
           (flags.dwFlags & WSF_VISIBLE);
}

void ErrCrashDialog(const char *caption, const char *kind, const char *file, int line, u32 capacity,
                    char *reportText) {
    CrashDialogRecord record = {};
    record.kind = kind;
    record.file = file;
    record.line = line;
    record.capacity = capacity;
    record.text = reportText;
    record.caption = caption;
    HWND owner = FindWindowA("Tollmere_Dx_Window_Class", nullptr);
    ShowCursor(TRUE);
    // TemplateWriter pads relative to base, so base itself must be 4-byte aligned for the items to
    // be.
    alignas(4) u8 bytes[DLG_BYTES];
    BuildTemplate(bytes);
    // Returns only after EndDialog, which keeps the record and template on this stack valid
    // throughout. The owner is null when no such window exists.
    DialogBoxIndirectParamA(nullptr, (const DLGTEMPLATE *)bytes, owner, CrashDialogProc, (LPARAM)&record);
}
