// The diagnostics dialog: its template built in memory, its button states,
// the rows' progress, the log viewed as a local file; the hosts from the
// settings.
#include "net/diaglib/diagint.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/install/ininstall.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/services/dnsname.h"
#include "platform/win32/shellexec.h"
#include "platform/win32/user32.h"

#include <cstring>

namespace {

// Runs the network tests behind a modal dialog and returns whether their log was viewed.
// DiagLibRun builds the template and opens the dialog; DialogProc starts the shared s_run and
// turns its messages into row texts and button states. The state kept in the dialog decides what
// the button does: cancel the run, or end the dialog with 1, upon which DiagLibRun opens the log.
// Without a display the same run is started and waited for directly.
constexpr u32 DLG_BYTES = 1024;
constexpr WORD BUTTON_ID = 2;
constexpr WORD LABEL_ID = 2000;
constexpr WORD STATUS_ID = 3000;
constexpr DWORD DIALOG_STYLE = 0x90C80AC8;

// Kept in the dialog's DWLP_USER slot. The finished state also arrives as a plain number in
// DIAG_MSG_STATE, so the values here must match what the run sends.
enum : LONG_PTR {
    STATE_RUNNING = 0,
    STATE_CANCELLING = 1,
    STATE_FINISHED = 2,
};

DiagRun s_run;
bool s_hostsSet;
DiagHosts s_hosts;

// --- The template ------------------------------------------------------------------

struct TemplateWriter {
    u8 *base;
    u8 *at;

    void Bytes(const void *data, u32 count) {
        ASSERT(at + count <= base + DLG_BYTES); // "dlgCurr < dlgBase + DLG_BYTES"
        memcpy(at, data, count);
        at += count;
    }
    void Word(WORD value) { Bytes(&value, 2); }
    void Dword(DWORD value) { Bytes(&value, 4); }
    void Text(const char16_t *text) { Bytes(text, (StrLen(text) + 1) * 2); }
    // Items must start on a 4-byte boundary. It is counted from base, so the buffer itself has to
    // be aligned too. The writes here all have even sizes, so at most one word is added: offset 66
    // becomes 68.
    void Align() {
        while ((at - base) % 4)
            Word(0);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, DWORD id, WORD classOrdinal) {
        Align();
        Dword(0); // help id
        Dword(0); // extended style
        Dword(WS_CHILD | WS_VISIBLE | style);
        const short rect[4] = {x, y, cx, cy};
        Bytes(rect, sizeof(rect));
        Dword(id);
        Word(0xFFFF);
        Word(classOrdinal);
        Word(0); // no title
        Word(0); // no creation data
    }
};

// Thirteen items of 32 bytes take 416, and the header with its font another 64 plus the title, so
// the title has room for about 270 characters before the assertion in Bytes fires.
void BuildTemplate(u8 *bytes) {
    TemplateWriter w{bytes, bytes};
    // Version 1 and 0xFFFF mark the extended template format, whose fields must follow in exactly
    // this order.
    w.Word(1);
    w.Word(0xFFFF);
    w.Dword(0); // help id
    w.Dword(0); // extended style
    w.Dword(DIALOG_STYLE);
    // One button plus a label and a status for each test, 1 + 2 * 6 = 13; the count must equal the
    // number of Item calls below.
    w.Word(1 + 2 * DIAG_TESTS);
    const short rect[4] = {0, 0, 190, 100};
    w.Bytes(rect, sizeof(rect));
    w.Word(0); // no menu
    w.Word(0); // the dialog class
    w.Text(ProductGetName());
    w.Word(11);  // points
    w.Word(400); // weight
    w.Word(0);   // not italic, character set 0
    w.Text(u"MS Sans Serif");
    w.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 70, 80, 50, 12, BUTTON_ID, DLG_CLASS_BUTTON);
    for (u32 i = 0; i < DIAG_TESTS; ++i) {
        const short y = (short)(10 + 10 * i);
        w.Item(0, 10, y, 130, 8, LABEL_ID + i, DLG_CLASS_STATIC);
        w.Item(0, 140, y, 170, 8, STATUS_ID + i, DLG_CLASS_STATIC);
    }
}

void SetState(HWND dialog, LONG_PTR state) {
    SetWindowLongPtrW(dialog, DWLP_USER, state);
    switch (state) {
    case STATE_RUNNING:
        SetDlgItemTextW(dialog, BUTTON_ID, u"&Cancel");
        EnableWindow(GetDlgItem(dialog, BUTTON_ID), TRUE);
        break;
    case STATE_CANCELLING:
        SetDlgItemTextW(dialog, BUTTON_ID, u"Canceling");
        EnableWindow(GetDlgItem(dialog, BUTTON_ID), FALSE);
        break;
    case STATE_FINISHED:
        SetDlgItemTextW(dialog, BUTTON_ID, u"&View results");
        EnableWindow(GetDlgItem(dialog, BUTTON_ID), TRUE);
        break;
    default:
        ASSERT_NO_VALID_CASE(state);
    }
}

// Serves both the button and the window's close command. While cancelling it does nothing, so the
// dialog stays until the run reports its end.
void OnButton(HWND dialog) {
    switch (GetWindowLongPtrW(dialog, DWLP_USER)) {
    case STATE_RUNNING:
        DiagRunCancel(&s_run);
        SetState(dialog, STATE_CANCELLING);
        break;
    case STATE_FINISHED:
        EndDialog(dialog, 1);
        break;
    default:
        break;
    }
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetState(dialog, STATE_RUNNING);
        for (u32 i = 0; i < DIAG_TESTS; ++i)
            SetDlgItemTextA(dialog, LABEL_ID + i, DIAG_TEST_LABELS[i]);
        // lParam is the log path that DiagLibRun handed to the dialog call. The run starts last,
        // so its first row message finds the labels and the state in place.
        DiagRunStart(&s_run, dialog, (const char16_t *)lParam);
        return TRUE;
    case WM_COMMAND:
        if ((wParam & 0xFFFF) == BUTTON_ID)
            OnButton(dialog);
        return TRUE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off before
        // the comparison.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            OnButton(dialog);
            return TRUE;
        }
        return FALSE;
    case DIAG_MSG_ROW:
        if (wParam < DIAG_TESTS)
            SetDlgItemTextW(dialog, STATUS_ID + (int)wParam, lParam ? u"Complete" : u"Testing...");
        return TRUE;
    case DIAG_MSG_STATE:
        SetState(dialog, (LONG_PTR)wParam);
        return TRUE;
    case DIAG_MSG_END:
        EndDialog(dialog, 0);
        return TRUE;
    case WM_DESTROY:
        // The run reports to this window, so it is stopped while the window is being destroyed.
        DiagRunStop(&s_run, true);
        return TRUE;
    default:
        return FALSE;
    }
}

// Whether windows can be shown: the process's window station is visible.
bool HasDisplay() {
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    return GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof(flags), &needed) &&
           (flags.dwFlags & WSF_VISIBLE);
}

// The log as a local file, in the desktop's viewer.
void ViewLog(const char16_t *logPath) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = u"open";
    info.lpFile = logPath;
    if (!ShellExecuteExW(&info))
        LogMsg(2, u"The diagnostics log %s could not be opened [%u]", logPath, GetLastError());
}

// An empty value counts as absent: a setting can replace a default but not blank it out. The host
// buffer must hold DIAG_HOST_CHARS characters.
void SettingOr(const char16_t *name, char16_t *host, const char16_t *fallback) {
    char16_t value[DIAG_HOST_CHARS] = {};
    InInstallReadValue(name, arrsize(value), value);
    StrCopy(host, value[0] ? value : fallback, DIAG_HOST_CHARS);
}

} // namespace

const char16_t *DiagGetLogName() {
    return u"NetworkDiag.log";
}

void DiagLibSetHosts(const DiagHosts *hosts) {
    s_hostsSet = hosts != nullptr;
    if (hosts)
        s_hosts = *hosts;
}

void DiagLibGetHosts(DiagHosts *hosts) {
    // Hosts that were set replace the whole group; their empty entries are not filled from the
    // settings.
    if (s_hostsSet) {
        *hosts = s_hosts;
        return;
    }
    // The defaults are the deployment's own names; the settings replace them.
    char16_t name[DIAG_HOST_CHARS];
    const int instance = (int)ProductGetId();
    SettingOr(DIAG_SETTING_ADDRESS_SERVICE, hosts->addressService, u"");
    DnsNameBuild(DNS_BASE_SERVER, u"Diag", 1, instance, arrsize(name), name, 0);
    SettingOr(DIAG_SETTING_SERVER, hosts->diagServer, name);
    DnsNameBuild(DNS_BASE_SERVER, u"File", 1, instance, arrsize(name), name, 0);
    SettingOr(DIAG_SETTING_FILE_SERVER, hosts->fileServer, name);
    DnsNameBuild(DNS_BASE_SERVER, u"Auth", 1, instance, arrsize(name), name, 0);
    SettingOr(DIAG_SETTING_AUTH_SERVER, hosts->authServer, name);
    // This name is built on the platform base and takes a fixed 1 where the others take the
    // product's id.
    DnsNameBuild(DNS_BASE_PLATFORM, u"Login", 1, 1, arrsize(name), name, 0);
    SettingOr(DIAG_SETTING_PORTAL_GATEWAY, hosts->portalGateway, name);
    DnsNameBuild(DNS_BASE_SERVER, u"Trace", 1, instance, arrsize(name), name, 0);
    SettingOr(DIAG_SETTING_ROUTE_HOST, hosts->routeHost, name);
}

int DiagLibRun(const char16_t *logPath) {
    CallTraceNote("DiagLibRun");
    ASSERT(logPath);
    if (!HasDisplay()) {
        // Nobody could press a button: the tests run to their end.
        DiagRunStart(&s_run, nullptr, logPath);
        // Passing false waits for the tests without cancelling them, so they are over before the
        // message below is logged.
        DiagRunStop(&s_run, false);
        LogMsg(1, u"Network diagnostics written to %s", logPath);
        return 0;
    }
    HWND game = GetActiveWindow();
    if (game)
        ShowWindow(game, SW_HIDE);
    alignas(4) u8 bytes[DLG_BYTES];
    BuildTemplate(bytes);
    // Comes back only once the dialog has ended: 1 from the button of a finished run, 0 from a
    // cancelled one, and -1 when the dialog could not be made, which the last line turns into 0.
    INT_PTR result = DialogBoxIndirectParamW(nullptr, (const DLGTEMPLATE *)bytes, nullptr, DialogProc,
                                             (LPARAM)logPath);
    // A dialog that could not be made never started the tests.
    DiagRunStop(&s_run, true);
    if (result == 1) {
        ViewLog(logPath);
        if (game)
            ShowWindow(game, SW_MINIMIZE);
    } else if (game) {
        ShowWindow(game, SW_SHOW);
    }
    return result == 1 ? 1 : 0;
}
