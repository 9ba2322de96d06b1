// Machine and user names, processor and memory, version, locale and file
// version resources of the stand-in platform layer.
#include "platform/win32/sysinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/utsname.h>
#include <type_traits>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/stringapi.h"

namespace {

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
void Utf8Cut(std::string &text, size_t bytes) {
    if (text.size() <= bytes)
        return;
    // text[end] is the first byte to be dropped. If it is a continuation byte, the cut would split
    // a character, so end moves back to that character's lead byte. With a limit of 15 and a
    // two-byte character at offsets 14 and 15, the text is cut to 14 bytes.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// Tries the password database first and then the environment, and returns an empty string when
// neither gives a name.
std::string UserName() {
    long bufferSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to report, hence the fallback size. The strings in
    // entry point into this storage, so the name must be copied into the returned string before
    // the function ends.
    std::string storage(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 16384, '\0');
    passwd entry;
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry and signals that by a null found, so
    // both need testing.
    if (getpwuid_r(geteuid(), &entry, storage.data(), storage.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    for (const char *variable : {"USER", "LOGNAME"}) {
        const char *value = getenv(variable);
        if (value && *value)
            return value;
    }
    return std::string();
}

} // namespace

BOOL GetComputerNameA(LPSTR buffer, DWORD *size) {
    if (PlatformFaultHit("GetComputerNameA") || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256];
    if (gethostname(host, sizeof(host)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // gethostname may leave a truncated name without a terminator, and the strcspn below relies on
    // one.
    host[sizeof(host) - 1] = 0;
    std::string name(host, strcspn(host, "."));
    Utf8Cut(name, MAX_COMPUTERNAME_LENGTH);
    // A null buffer takes the same path as a small one, so a caller can learn the size needed
    // before allocating.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL GetUserNameA(LPSTR buffer, DWORD *size) {
    if (PlatformFaultHit("GetUserNameA") || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = UserName();
    // No user name was found in any source; this is reported as a failure, not as an empty name.
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Utf8Cut(name, UNLEN);
    // Unlike GetComputerNameA, success also counts the terminator: for a three-letter name this
    // sets *size to 4, where the other sets 3.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), name.size() + 1);
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

// --- Processor and memory ---------------------------------------------------------

void GetSystemInfo(SYSTEM_INFO *info) {
    *info = SYSTEM_INFO();
    // A failed query gives -1; raising it to 1 also keeps the shift count for the processor mask
    // valid.
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1)
        processors = 1;
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<void *>(uintptr_t(0x10000));
    // This is 0x7FFFFFFEFFFF, which leaves the last 64 KiB below 2^47 out of the range, just as
    // the minimum leaves out the first 64 KiB.
    info->lpMaximumApplicationAddress = reinterpret_cast<void *>((uintptr_t(1) << 47) - 0x10001);
    info->dwNumberOfProcessors = static_cast<DWORD>(processors);
    // One bit for each processor, so 4 give 0xF. Shifting a 64-bit value by 64 or more is
    // undefined, so larger counts get a full mask instead.
    info->dwActiveProcessorMask =
        processors >= 64 ? ~uintptr_t(0) : (uintptr_t(1) << processors) - 1;
    info->dwProcessorType = 8664;
    info->dwAllocationGranularity = 0x10000;
}

// --- Operating-system version --------------------------------------------------------

namespace {

constexpr LONG STATUS_INVALID_PARAMETER = static_cast<LONG>(0xC000000D);
// Five DWORDs and 128 UTF-16 units make 20 + 256 = 276 bytes; the three WORDs and two BYTEs after
// them bring the record to 284.
constexpr DWORD VERSION_RECORD_BYTES = 284;
constexpr DWORD VERSION_RECORD_SHORT_BYTES = 276;

// Declared ahead of its definition so that the assertion can compare its type with the pointer
// type callers cast to. A changed signature then stops the build instead of breaking calls made by
// name.
LONG RtlGetVersion(RTL_OSVERSIONINFOEXW *info);
static_assert(std::is_same_v<decltype(&RtlGetVersion), RtlGetVersionProc>, "callers find it by name");

// Reports failure through the returned status and does not touch the last error.
LONG RtlGetVersion(RTL_OSVERSIONINFOEXW *info) {
    if (!info || (info->dwOSVersionInfoSize != VERSION_RECORD_BYTES &&
                  info->dwOSVersionInfoSize != VERSION_RECORD_SHORT_BYTES))
        return STATUS_INVALID_PARAMETER;
    DWORD size = info->dwOSVersionInfoSize;
    // Clears only as much as the caller's record holds, after the size field. Using sizeof(*info)
    // here would write eight bytes past the short record.
    memset(reinterpret_cast<char *>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    unsigned major = 0, minor = 0, build = 0;
    utsname name;
    // A nonzero word overrides uname. Its low byte is the major version, the next byte the minor
    // and the upper half the build: 0x1DB10106 gives 6.1, build 7601.
    if (uint32_t version = PlatformVersionGet()) {
        major = version & 0xFF;
        minor = (version >> 8) & 0xFF;
        build = version >> 16;
    } else if (uname(&name) == 0) {
        // Parts that cannot be parsed keep their 0, and the build stays 0 on this path.
        sscanf(name.release, "%u.%u", &major, &minor);
    }
    info->dwMajorVersion = major;
    info->dwMinorVersion = minor;
    info->dwBuildNumber = build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return 0;
}

const PlatformExport s_ntdllExports[] = {
    {"RtlGetVersion", 0, PlatformExportAddress(&RtlGetVersion)},
};
PlatformModule s_ntdll = {"ntdll.dll", s_ntdllExports, 1, nullptr, 0};
// Constructed during static initialisation with the module's address. Objects in one source file
// are initialised in the order of their definitions, so the export table and the module must stay
// above it.
PlatformModuleRegistrar s_ntdllRegistrar(&s_ntdll);

} // namespace

// --- Locale -----------------------------------------------------------------------

namespace {

// Codes are compared exactly, so they must be lower case to match what UserLocaleGet returns. Two
// codes may share an id, as "nb" and "no" do.
struct LanguageCode {
    const char *code;
    WORD primary;
};

// ISO 639-1 codes and the system's primary language ids.
const LanguageCode LANGUAGES[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"uk", 0x22}, {"eu", 0x2D}, {"gl", 0x56},
};

// Codes must be upper case, again to match UserLocaleGet. A dialling value of 0 would be
// indistinguishable from a missing territory.
struct TerritoryCode {
    const char *code;
    unsigned dialling;
};

// ISO 3166 codes and the system's country codes (international dialling).
const TerritoryCode TERRITORIES[] = {
    {"US", 1},   {"CA", 2},   {"RU", 7},   {"NL", 31},  {"BE", 32},  {"FR", 33},  {"ES", 34},
    {"HU", 36},  {"IT", 39},  {"RO", 40},  {"CH", 41},  {"AT", 43},  {"GB", 44},  {"DK", 45},
    {"SE", 46},  {"NO", 47},  {"PL", 48},  {"DE", 49},  {"MX", 52},  {"BR", 55},  {"AU", 61},
    {"NZ", 64},  {"SG", 65},  {"TH", 66},  {"JP", 81},  {"KR", 82},  {"CN", 86},  {"TR", 90},
    {"PT", 351}, {"IE", 353}, {"FI", 358}, {"CZ", 420}, {"HK", 852}, {"MO", 853}, {"TW", 886},
};

// The territory is empty when the locale names only a language.
struct UserLocale {
    std::string language; // lower case
    std::string territory; // upper case
};

UserLocale UserLocaleGet() {
    UserLocale locale{"en", "US"};
    char text[256];
    if (!PlatformUserLocaleGet(text, sizeof(text)))
        return locale;
    // Drops the codeset and the modifier: "de_AT.UTF-8@euro" is cut to "de_AT" and then split into
    // "de" and "AT".
    std::string name(text, strcspn(text, ".@"));
    if (name == "C" || name == "POSIX" || name.empty())
        return locale;
    size_t split = name.find_first_of("_-");
    locale.language = name.substr(0, split);
    // The missing separator needs its own case: npos + 1 wraps to 0, and substr would return the
    // language again as the territory.
    locale.territory = split == std::string::npos ? std::string() : name.substr(split + 1);
    // Only ASCII letters are changed, by arithmetic, so the result does not depend on the C
    // library's current locale.
    for (char &c : locale.language)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (char &c : locale.territory)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return locale;
}

} // namespace

LCID GetUserDefaultLCID() {
    UserLocale locale = UserLocaleGet();
    WORD primary = 0;
    for (const LanguageCode &language : LANGUAGES) {
        if (locale.language == language.code)
            primary = language.primary;
    }
    // 0 can stand for "not found" because no table entry has that id.
    if (!primary)
        return 0x0409; // a language the table does not know: English (United States)
    // Outside Chinese the territory is ignored, so "de_AT" and "de_DE" both give 0x0407.
    WORD sub = 1;
    if (primary == 0x04) {
        static const struct {
            const char *territory;
            WORD sub;
        } CHINESE[] = {{"TW", 1}, {"CN", 2}, {"HK", 3}, {"SG", 4}, {"MO", 5}};
        sub = 0; // no region named: neutral
        for (const auto &region : CHINESE) {
            if (locale.territory == region.territory)
                sub = region.sub;
        }
    }
    // The sublanguage sits above the ten bits of the primary id: "zh_CN" gives (2 << 10) | 4 =
    // 0x0804, and "zh" alone 0x0004.
    return static_cast<LCID>((sub << 10) | primary);
}

int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int chars) {
    if (PlatformFaultHit("GetLocaleInfoA")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (type != LOCALE_ICOUNTRY) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // A null data pointer is accepted only together with a size of 0, the query for the size
    // needed.
    if (chars < 0 || (chars > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UserLocale user = UserLocaleGet();
    unsigned country = 0;
    for (const TerritoryCode &territory : TERRITORIES) {
        if (user.territory == territory.code)
            country = territory.dialling;
    }
    // A territory that was not found leaves country at 0 and still succeeds, with the text "0".
    // For "DE" the text is "49" and needed is 3.
    std::string text = std::to_string(country);
    int needed = static_cast<int>(text.size()) + 1;
    // Must come before the test for a small buffer, which would otherwise turn the size query into
    // an error.
    if (chars == 0)
        return needed;
    if (chars < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(data, text.c_str(), text.size() + 1);
    return needed;
}

// --- File version resources ----------------------------------------------------------

namespace {

// Block layout: the root entry's lengths and type, its UTF-16 key
// "VS_VERSION_INFO" padded to a four-byte boundary, then the fixed part.
constexpr DWORD VERSION_FIXED_OFFSET = 40;
// The fixed part is 13 DWORDs, 52 bytes, so the smallest block has 92.
constexpr DWORD VERSION_BLOCK_MIN = VERSION_FIXED_OFFSET + sizeof(VS_FIXEDFILEINFO);

// blockBytes must be at least VERSION_BLOCK_MIN, because the copies below go to fixed offsets
// without a check; GetFileVersionInfoA raises it first. Bytes not written here stay zero from the
// assign.
void VersionBlockBuild(uint32_t ms, uint32_t ls, uint32_t blockBytes, std::string *block) {
    block->assign(blockBytes, '\0');
    char *data = &(*block)[0];
    // The length field has 16 bits, so a larger block stores 0xFFFF instead of a wrapped value.
    WORD length = static_cast<WORD>(blockBytes > 0xFFFF ? 0xFFFF : blockBytes);
    WORD valueLength = sizeof(VS_FIXEDFILEINFO);
    memcpy(data, &length, 2);
    memcpy(data + 2, &valueLength, 2);
    static const char KEY[] = "VS_VERSION_INFO";
    // Widens each character to two bytes. The 16 characters, terminator included, fill offsets 6
    // to 37, and two zero bytes pad up to the fixed part at 40.
    for (size_t i = 0; i < sizeof(KEY); ++i) {
        WCHAR c = static_cast<WCHAR>(KEY[i]);
        memcpy(data + 6 + 2 * i, &c, 2);
    }
    VS_FIXEDFILEINFO fixed = {};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileVersionMS = fixed.dwProductVersionMS = ms;
    fixed.dwFileVersionLS = fixed.dwProductVersionLS = ls;
    fixed.dwFileOS = 0x40004;
    fixed.dwFileType = 2;
    memcpy(data + VERSION_FIXED_OFFSET, &fixed, sizeof(fixed));
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD *handle) {
    if (handle)
        *handle = 0;
    uint32_t ms, ls, bytes;
    if (!fileName || !PlatformFileVersionFind(fileName, &ms, &ls, &bytes)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    // Raised in the same way as in GetFileVersionInfoA, so a buffer of the reported size can take
    // the whole block.
    return bytes < VERSION_BLOCK_MIN ? VERSION_BLOCK_MIN : bytes;
}

// The handle is ignored; the version is looked up again by file name on each call.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD bytes, void *data) {
    uint32_t ms, ls, blockBytes;
    if (!fileName || !data || !PlatformFileVersionFind(fileName, &ms, &ls, &blockBytes)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (blockBytes < VERSION_BLOCK_MIN)
        blockBytes = VERSION_BLOCK_MIN;
    // Compared with the minimum, not with the block's size: 92 bytes are enough for a 200-byte
    // block, which is then truncated but still holds all that VerQueryValueA reads.
    if (bytes < VERSION_BLOCK_MIN) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::string block;
    VersionBlockBuild(ms, ls, blockBytes, &block);
    memcpy(data, block.data(), bytes < blockBytes ? bytes : blockBytes);
    return TRUE;
}

// On success *buffer points into the caller's block, so it is valid only as long as that block is.
// There is no length parameter: the caller must supply a block that reaches at least through the
// fixed part. Failure does not set the last error.
BOOL VerQueryValueA(const void *block, LPCSTR subBlock, void **buffer, UINT *bytes) {
    if (!block || !subBlock || !buffer || !bytes || strcmp(subBlock, "\\") != 0)
        return FALSE;
    const char *data = static_cast<const char *>(block);
    WORD valueLength;
    DWORD signature;
    // Copied out with memcpy because the caller's block need not be aligned for these types.
    memcpy(&valueLength, data + 2, 2);
    memcpy(&signature, data + VERSION_FIXED_OFFSET, 4);
    // Both the value length and the signature must match before a pointer is handed out, so a
    // zero-filled buffer is refused.
    if (valueLength != sizeof(VS_FIXEDFILEINFO) || signature != VS_FFI_SIGNATURE)
        return FALSE;
    *buffer = const_cast<char *>(data + VERSION_FIXED_OFFSET);
    *bytes = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}
