// A fake portal library for tests: the twelve functions, registered with
// the platform's module loader under the library's name. Every call is
// recorded (never a password: the last one the log-in was given is kept
// apart, for the tests of what reaches the library); notifications are queued and handed to the
// registered handler by PortalFakeDeliver, on the test's thread, as the
// real library posts them to the client thread.
#pragma once

#include "base/rtl/str.h"
#include "platform/win32/module.h"
#include "vx/net/cli/portal.h"

#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

struct PortalFakeScript {
    u16 loginStatus = 0;                       // status of notification 0
    u16 accountsStatus = 0;                    // status of notification 4
    std::vector<std::u16string> accounts = {u"acct1"};
    u16 tokenStatus = 0;                       // status of notification 2
    u32 registerStatus = 0;                    // PortalRegisterNotify's result
    u8 token[16] = {0x70, 0x6f, 0x6b, 0x65, 0x6e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    u8 userId[16] = {0x55, 0x53, 0x45, 0x52, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

namespace portal_fake {

struct Pending {
    u32 code;
    PortalNotifyRecord record;
};

inline std::vector<std::string> s_calls;
inline std::deque<Pending> s_pending;
inline PortalFakeScript s_script;
inline std::vector<std::array<char16_t, PORTAL_ACCOUNT_NAME_CHARS>> s_names;
inline std::u16string s_lastPassword;
inline PortalNotifyProc s_handler;
inline void *s_param;

inline std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text && *text; ++text)
        out += (char)(*text < 0x80 ? *text : '?');
    return out;
}

inline void Queue(u32 code, u16 status) {
    Pending pending = {code, {}};
    pending.record.status = status;
    pending.record.detail[0] = 1;
    pending.record.detail[1] = 2;
    pending.record.detail[2] = 3;
    if (code == PORTAL_NOTIFY_GAME_TOKEN)
        memcpy(pending.record.token, s_script.token, 16);
    if (code == PORTAL_NOTIFY_SECOND_AUTH)
        pending.record.value = 0x5ECu;
    s_pending.push_back(pending);
}

inline u32 Initialize(u32 port) {
    s_calls.push_back("PortalInitialize " + std::to_string(port));
    return 0;
}
inline u32 InitializeWithParams(u32 programId, u32 reserved, const PortalServerAddress *server, u32 port,
                                const char16_t *productCode) {
    ExeSockAddr address = {};
    address.family = server->family;
    address.port = server->port;
    address.address = server->address;
    char16_t text[32];
    ExeAddrToString(&address, text, 32, EXE_ADDR_FORMAT_ADDRESS_PORT);
    s_calls.push_back("PortalInitializeWithParams " + std::to_string(programId) + " " + std::to_string(reserved) +
                      " " + Narrow(text) + " " + std::to_string(port) + " " + Narrow(productCode));
    return 0;
}
inline u32 StartCleanup() {
    s_calls.push_back("PortalStartCleanup");
    return 0;
}
inline u32 Destroy() {
    s_calls.push_back("PortalDestroy");
    return 0;
}
inline u32 RegisterNotify(PortalNotifyProc handler, void *param) {
    s_handler = handler;
    s_param = param;
    return s_script.registerStatus;
}
inline u32 Login(const char16_t *user, const char16_t *password, const char *languageCode) {
    s_lastPassword = password ? password : u"";
    s_calls.push_back("PortalLogin " + Narrow(user) + " " + (languageCode ? languageCode : "-"));
    Queue(PORTAL_NOTIFY_LOGIN, s_script.loginStatus);
    return 0;
}
inline u32 LoginSecondaryAuth(const char16_t *text, u32 flag) {
    s_calls.push_back("PortalLoginSecondaryAuth " + Narrow(text) + " " + std::to_string(flag));
    return 0;
}
inline u32 GetUserId(u8 userId[16]) {
    memcpy(userId, s_script.userId, 16);
    return 0;
}
inline u32 ListGameAccounts(const char16_t *productCode) {
    s_calls.push_back("PortalListGameAccounts " + Narrow(productCode));
    Queue(PORTAL_NOTIFY_GAME_ACCOUNTS, s_script.accountsStatus);
    return 0;
}
inline u32 RequestGameToken(const char16_t *productCode, const char16_t *accountName) {
    s_calls.push_back("PortalRequestGameToken " + Narrow(productCode) + " " + Narrow(accountName));
    Queue(PORTAL_NOTIFY_GAME_TOKEN, s_script.tokenStatus);
    return 0;
}
inline u32 CancelLogin() {
    s_calls.push_back("PortalCancelLogin");
    s_pending.clear();
    return 0;
}
inline u32 GetGameAccountList(PortalAccountList *out) {
    out->names = reinterpret_cast<const char16_t(*)[PORTAL_ACCOUNT_NAME_CHARS]>(s_names.data());
    out->count = (u32)s_names.size();
    return 0;
}

inline PlatformExport s_exports[PORTAL_FUNCTIONS];
inline PlatformModule s_module;
inline bool s_registered;

} // namespace portal_fake

inline void PortalFakeReset() {
    using namespace portal_fake;
    s_calls.clear();
    s_lastPassword.clear();
    s_pending.clear();
    s_script = PortalFakeScript();
    s_handler = nullptr;
    s_param = nullptr;
}

inline PortalFakeScript &PortalFakeScriptGet() {
    return portal_fake::s_script;
}

// Registers the first `count` functions (in the library's order), leaving
// out `skip` when it is below PORTAL_FUNCTIONS.
inline void PortalFakeRegisterSome(u32 count, u32 skip) {
    using namespace portal_fake;
    const FARPROC all[PORTAL_FUNCTIONS] = {
        PlatformExportAddress(Initialize),       PlatformExportAddress(InitializeWithParams),
        PlatformExportAddress(StartCleanup),     PlatformExportAddress(Destroy),
        PlatformExportAddress(RegisterNotify),   PlatformExportAddress(Login),
        PlatformExportAddress(LoginSecondaryAuth), PlatformExportAddress(GetUserId),
        PlatformExportAddress(ListGameAccounts), PlatformExportAddress(RequestGameToken),
        PlatformExportAddress(CancelLogin),      PlatformExportAddress(GetGameAccountList),
    };
    u32 n = 0;
    for (u32 i = 0; i < count && i < PORTAL_FUNCTIONS; ++i)
        if (i != skip)
            s_exports[n++] = {PORTAL_FUNCTION_NAMES[i], 0, all[i]};
    s_module = {PORTAL_LIBRARY_NAME, s_exports, n, nullptr, 0};
    PlatformModuleRegister(&s_module);
    s_registered = true;
}
inline void PortalFakeRegister(u32 count) {
    PortalFakeRegisterSome(count, PORTAL_FUNCTIONS);
}
inline void PortalFakeRegisterWithout(u32 skip) {
    PortalFakeRegisterSome(PORTAL_FUNCTIONS, skip);
}
inline void PortalFakeUnregister() {
    if (portal_fake::s_registered)
        PlatformModuleUnregister(&portal_fake::s_module);
    portal_fake::s_registered = false;
}
// Loads that the module loader counts as outstanding.
inline u32 PortalFakeLoads() {
    return portal_fake::s_registered ? portal_fake::s_module.loads : 0;
}
// The password the last log-in call was given.
inline const std::u16string &PortalFakeLastPassword() {
    return portal_fake::s_lastPassword;
}
inline const std::vector<std::string> &PortalFakeCalls() {
    return portal_fake::s_calls;
}
// Hands the queued notifications to the handler, the ones they cause too;
// returns how many.
inline u32 PortalFakeDeliver() {
    using namespace portal_fake;
    u32 delivered = 0;
    while (!s_pending.empty() && s_handler) {
        Pending pending = s_pending.front();
        s_pending.pop_front();
        s_names.clear();
        for (const std::u16string &name : s_script.accounts) {
            std::array<char16_t, PORTAL_ACCOUNT_NAME_CHARS> slot = {};
            StrCopy(slot.data(), name.c_str(), PORTAL_ACCOUNT_NAME_CHARS);
            s_names.push_back(slot);
        }
        if (pending.code == PORTAL_NOTIFY_GAME_ACCOUNTS) {
            pending.record.accountCount = (u32)s_names.size();
            pending.record.accounts = reinterpret_cast<const char16_t(*)[PORTAL_ACCOUNT_NAME_CHARS]>(s_names.data());
        }
        s_handler(pending.code, s_param, &pending.record);
        ++delivered;
    }
    return delivered;
}
// Queues a notification as the library would send it.
inline void PortalFakeNotify(u32 code, u16 status) {
    portal_fake::Queue(code, status);
}
// Notifications not yet delivered.
inline u32 PortalFakePendingCount() {
    return (u32)portal_fake::s_pending.size();
}
