// The portal log-in library: loading, unloading and the forwarded calls.
#include "vx/net/cli/portal.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "vx/net/cli/gcauth.h"
#include "vx/param/param.h"

#include <cstring>

// Looks up twelve entry points by name in one module and keeps them in a table that the forwarding
// functions call through. PortalLoad fills the table, records the module and then initialises the
// library, with a parsed server address or with a port alone. The forwarders need a successful
// PortalLoad first; PortalUnload destroys the library, releases the module and clears the table.
const char *const PORTAL_FUNCTION_NAMES[PORTAL_FUNCTIONS] = {
    "PortalInitialize",       "PortalInitializeWithParams", "PortalStartCleanup",    "PortalDestroy",
    "PortalRegisterNotify",   "PortalLogin",                "PortalLoginSecondaryAuth", "PortalGetUserId",
    "PortalListGameAccounts", "PortalRequestGameToken",     "PortalCancelLogin",     "PortalGetGameAccountList",
};

namespace {

// The fields must stand in the order of PORTAL_FUNCTION_NAMES, because PortalLoad copies the
// looked-up addresses over this struct as raw bytes. The assert below catches a changed count, but
// not two swapped entries.
struct PortalFunctions {
    PortalInitializeProc initialize;
    PortalInitializeWithParamsProc initializeWithParams;
    PortalStartCleanupProc startCleanup;
    PortalDestroyProc destroy;
    PortalRegisterNotifyProc registerNotify;
    PortalLoginProc login;
    PortalLoginSecondaryAuthProc loginSecondaryAuth;
    PortalGetUserIdProc getUserId;
    PortalListGameAccountsProc listGameAccounts;
    PortalRequestGameTokenProc requestGameToken;
    PortalCancelLoginProc cancelLogin;
    PortalGetGameAccountListProc getGameAccountList;
};
static_assert(sizeof(PortalFunctions) == PORTAL_FUNCTIONS * sizeof(FARPROC), "one slot per function");

HMODULE s_module;
PortalFunctions s_fn;

// Indexed by the client's language id, so the order matters: 6 gives zh-Hant, 7 gives zh-Hans.
const char *const LANGUAGE_CODES[] = {"en", "ko", "fr", "de", "it", "es", "zh-Hant", "zh-Hans", "ja", "pl", "ru"};

} // namespace

u32 PortalLoad(const char16_t *argument, u32 *fatal) {
    *fatal = 0;
    // A repeated call succeeds without initialising again, so its argument has no effect.
    if (s_module)
        return 1;
    // The library needs at least the system version 5.1.
    u8 major = 0, minor = 0;
    OsVersionGet(&major, &minor);
    if (major < 5 || (major == 5 && minor == 0)) {
        LogMsg(2, "Portal not supported on this version of Windows (%u)", (u32)major);
        return 0;
    }
    // The library is the module the process holds under its name; it is
    // never written out of the data archive nor loaded from a file.
    HMODULE module = LoadLibraryA(PORTAL_LIBRARY_NAME);
    if (!module) {
        LogMsg(2, "Failed to load Portal .dll '%s' err=%u", PORTAL_LIBRARY_NAME, (u32)GetLastError());
        return 0;
    }
    // The addresses gather in a local array, so a missing function leaves s_fn and s_module
    // untouched and only the module reference has to be given back.
    FARPROC slots[PORTAL_FUNCTIONS];
    for (u32 i = 0; i < PORTAL_FUNCTIONS; ++i) {
        slots[i] = GetProcAddress(module, PORTAL_FUNCTION_NAMES[i]);
        if (!slots[i]) {
            LogMsg(2, "Portal function %s not found in DLL", PORTAL_FUNCTION_NAMES[i]);
            FreeLibrary(module);
            return 0;
        }
    }
    memcpy(&s_fn, slots, sizeof(s_fn));
    // Set before the address is parsed, because PortalUnload, which the failure path below calls,
    // does nothing while this is null.
    s_module = module;

    // Zero counts as no override; the fallback is then 6600 with a server argument and 6112
    // without one.
    u32 port = ParamGetValue(PORTAL_PORT_VALUE_ID);
    if (argument && *argument) {
        LogMsg(1, u"Using Portal DLL %S with %u, %u, %s", PORTAL_LIBRARY_NAME, ProductGetId(), 0u, argument);
        ExeSockAddr server;
        if (!ExeAddrParse(&server, argument, port ? port : PORTAL_DEFAULT_SERVER_PORT)) {
            LogMsg(2, u"Portal server address not understood: %s", argument);
            PortalUnload();
            return 0;
        }
        // The library takes the same 24-byte socket-address slot as its own record.
        PortalServerAddress address = {};
        address.family = server.family;
        address.port = server.port;
        address.address = server.address;
        s_fn.initializeWithParams(ProductGetId(), 0, &address, port ? port : PORTAL_DEFAULT_SERVER_PORT,
                                  ProductGetCode());
    } else {
        s_fn.initialize(port ? port : PORTAL_DEFAULT_PORT);
    }
    return 1;
}

void PortalStartCleanupIfLoaded() {
    if (s_module)
        s_fn.startCleanup();
}

void PortalUnload() {
    if (!s_module)
        return;
    // The function's code lies in the module, so it has to run before FreeLibrary.
    s_fn.destroy();
    if (!FreeLibrary(s_module)) {
        u32 error = (u32)GetLastError();
        if (error)
            LogMsg(2, "Failed to unload Portal .dll '%s' err=%u", PORTAL_LIBRARY_NAME, error);
    }
    // Cleared even when FreeLibrary fails, so a later PortalLoad looks everything up afresh.
    s_module = nullptr;
    memset(&s_fn, 0, sizeof(s_fn));
}

bool PortalIsLoaded() {
    return s_module != nullptr;
}

u32 PortalRegisterNotify(PortalNotifyProc handler, void *param) {
    // While no library is loaded the table holds null pointers, and the call below would go
    // through one; the other forwarders assert for the same reason.
    ASSERT(s_module);
    return s_fn.registerNotify(handler, param);
}

u32 PortalLoginWithLanguage(const char16_t *user, const char16_t *password) {
    ASSERT(s_module);
    // A language id above 10 reaches the library as a null code.
    return s_fn.login(user, password, PortalLanguageCode(GcAuthGetLanguage()));
}

u32 PortalLoginSecondaryAuth(const char16_t *text, u32 flag) {
    ASSERT(s_module);
    return s_fn.loginSecondaryAuth(text, flag);
}

u32 PortalGetUserId(u8 userId[16]) {
    ASSERT(s_module);
    return s_fn.getUserId(userId);
}

u32 PortalListGameAccounts(const char16_t *productCode) {
    ASSERT(s_module);
    return s_fn.listGameAccounts(productCode);
}

u32 PortalGetGameAccountList(PortalAccountList *out) {
    ASSERT(s_module);
    return s_fn.getGameAccountList(out);
}

u32 PortalRequestGameToken(const char16_t *accountName) {
    ASSERT(s_module);
    return s_fn.requestGameToken(ProductGetCode(), accountName);
}

u32 PortalCancelLogin() {
    ASSERT(s_module);
    return s_fn.cancelLogin();
}

const char *PortalLanguageCode(u32 language) {
    return language < arrsize(LANGUAGE_CODES) ? LANGUAGE_CODES[language] : nullptr;
}
