// Network diagnostics: a small modal dialog runs six tests one after another
// on a thread of its own ("Diag") and writes what they learn into a text
// log, "NetworkDiag.log": the adapter settings, the connections, the
// machine's external address (only when an address service is set), whether
// the game's servers can be reached, the network routes and a report of the
// machine and its graphics device. When the tests are done the player can
// view the log, which opens as a local file.
//
// On this platform the command tests run fixed programs with an argument
// vector and no command interpreter ("ip addr", "ss -tan", "tracepath -n";
// a program that is missing is noted in the log). Every host comes from the
// settings, never from the network. The log is created readable by its
// owner only: it describes the machine's network. Without a display (the
// window station is not visible) the tests run without the dialog.
#pragma once

#include "base/rtl/types.h"

constexpr u32 DIAG_TESTS = 6;
constexpr u32 DIAG_HOST_CHARS = 128;
// The largest reply of the external-address service that is read.
constexpr u32 DIAG_HTTP_REPLY_MAX = 65536;

// The hosts the tests reach. An empty host is not tested.
struct DiagHosts {
    char16_t addressService[DIAG_HOST_CHARS]; // the external-address page: empty unless asked for
    char16_t diagServer[DIAG_HOST_CHARS];     // the connect test's four hosts
    char16_t fileServer[DIAG_HOST_CHARS];
    char16_t authServer[DIAG_HOST_CHARS];
    char16_t portalGateway[DIAG_HOST_CHARS];
    char16_t routeHost[DIAG_HOST_CHARS]; // the route trace's host
};

// The registry values (the installation's folder) that set the hosts; a
// value that is absent keeps the default built from the deployment's base
// domains (DnsNameSetBases). The address service has no default: that test
// runs only when it is set.
constexpr char16_t DIAG_SETTING_ADDRESS_SERVICE[] = u"DiagAddressService";
constexpr char16_t DIAG_SETTING_SERVER[] = u"DiagServer";
constexpr char16_t DIAG_SETTING_FILE_SERVER[] = u"DiagFileServer";
constexpr char16_t DIAG_SETTING_AUTH_SERVER[] = u"DiagAuthServer";
constexpr char16_t DIAG_SETTING_PORTAL_GATEWAY[] = u"DiagPortalGateway";
constexpr char16_t DIAG_SETTING_ROUTE_HOST[] = u"DiagRouteHost";

// The diagnostics log's file name.
const char16_t *DiagGetLogName();
// Runs the dialog (or, without a display, the tests alone) writing the log
// at `logPath`: 1 when the results were viewed, 0 when the dialog ended
// otherwise (cancelled, or no dialog).
int DiagLibRun(const char16_t *logPath);

// The hosts in force: those set, else the settings'.
void DiagLibGetHosts(DiagHosts *hosts);
// Sets the hosts for the runs that follow (null: the settings' again).
void DiagLibSetHosts(const DiagHosts *hosts);
