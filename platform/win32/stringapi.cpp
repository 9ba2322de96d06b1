// Code-page conversion and system message texts of the stand-in platform
// layer.
#include "platform/win32/stringapi.h"

#include "platform/win32/fileapi.h"
#include "platform/win32/kernel.h"

#include <cstring>

namespace {

// Converts text between UTF-16 and UTF-8 and looks up fixed English texts for system error codes.
// Both converters loop over whole code points: a decoder reads one and advances the position, then
// its encoded length is counted and, when the destination size is not 0, the result is stored. On
// bad input the decoders supply U+FFFD and return false, so the caller's flags alone decide
// between replacement and failure. The exported functions that can fail return 0 and leave the
// reason in SetLastError. PlatformUtf8 sits on top of the wide converter, calling it once to
// measure and once to fill.
constexpr uint32_t REPLACEMENT = 0xFFFD;

// Both converters ask this before they touch the text, since they have no tables for any other
// encoding.
bool IsUtf8CodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

// One code point from UTF-16 at source[*pos] (at most `end`); false for a
// lone surrogate, which still advances by one unit.
bool Utf16Next(LPCWSTR source, int end, int *pos, uint32_t *codePoint) {
    // The caller must ensure *pos < end, as this read is unchecked. Advancing before any test
    // guarantees that the converters' loops make progress on bad input too.
    uint32_t unit = source[*pos];
    ++*pos;
    if (unit < 0xD800 || unit > 0xDFFF) {
        *codePoint = unit;
        return true;
    }
    // The test against end keeps a high surrogate in last place from reading past the source. A
    // low surrogate that comes first fails the range test and is treated as lone.
    if (unit <= 0xDBFF && *pos < end) {
        uint32_t low = source[*pos];
        if (low >= 0xDC00 && low <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            ++*pos;
            *codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            return true;
        }
    }
    *codePoint = REPLACEMENT;
    // The unit after a lone high surrogate has not been consumed, so it is decoded on its own
    // next: D800 0041 gives U+FFFD and then "A".
    return false;
}

// Returns the number of bytes stored, without a terminator; out needs room for four. Surrogate
// values and values above U+10FFFF are not checked for, which holds because Utf16Next yields
// neither.
int Utf8Encode(uint32_t codePoint, char *out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits go into the lead byte, then six bits into
        // each of the others.
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

// One code point from UTF-8 at source[*pos] (at most `end`). An invalid
// sequence yields false and advances past its longest valid-looking start
// (at least one byte), so each bad sequence is replaced once.
bool Utf8Next(const unsigned char *source, int end, int *pos, uint32_t *codePoint) {
    // As in Utf16Next, the caller guarantees that at least one byte is left.
    unsigned lead = source[*pos];
    ++*pos;
    if (lead < 0x80) {
        *codePoint = lead;
        return true;
    }
    int more;
    uint32_t value;
    unsigned low = 0x80, high = 0xBF; // bounds of the second byte
    // 0x80 to 0xBF can only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms
    // of ASCII, so these leads match no branch and end in the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        *codePoint = REPLACEMENT;
        return false;
    }
    for (int k = 0; k < more; ++k) {
        if (*pos >= end) {
            *codePoint = REPLACEMENT;
            return false;
        }
        unsigned byte = source[*pos];
        // The offending byte stays unread because it may start a character of its own: E2 82 41
        // gives one U+FFFD for the first two bytes and then "A".
        if (byte < low || byte > high) {
            *codePoint = REPLACEMENT;
            return false;
        }
        // Only the second byte can have narrowed bounds; later ones accept the full continuation
        // range.
        low = 0x80, high = 0xBF;
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte & 0x3F);
        ++*pos;
    }
    *codePoint = value;
    return true;
}

// The text is stored without a line end, which FormatMessageA appends. Codes are found by a linear
// search, so the table needs no order.
struct MessageText {
    DWORD code;
    const char *text;
};

// Texts of the system errors that this platform reports.
const MessageText s_messages[] = {
    {ERROR_SUCCESS, "The operation succeeded."},
    {1, "The function is not valid."},
    {ERROR_FILE_NOT_FOUND, "The file cannot be found."},
    {ERROR_PATH_NOT_FOUND, "The path cannot be found."},
    {ERROR_TOO_MANY_OPEN_FILES, "Too many files are open."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation."},
    {ERROR_NOT_SAME_DEVICE, "The file cannot be moved to a different disk."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The medium is write-protected."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not working."},
    {ERROR_SHARING_VIOLATION, "The file is in use by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file already exists."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The file name, folder name or volume label syntax is not valid."},
    {ERROR_DIR_NOT_EMPTY, "The folder is not empty."},
    {ERROR_BAD_PATHNAME, "The path name is not valid."},
    {ERROR_ALREADY_EXISTS, "A file that already exists cannot be created."},
    {ERROR_FILENAME_EXCED_RANGE, "The file name or extension is too long."},
    {ERROR_DIRECTORY, "The folder name is not valid."},
    {ERROR_MR_MID_NOT_FOUND, "No text exists for the message number."},
    {ERROR_INVALID_FLAGS, "The flags are not valid."},
    {ERROR_NO_UNICODE_TRANSLATION, "The text has no mapping in the target code page."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
    {10054, "The connection was reset by the remote host."},
    {10060, "The connection attempt timed out."},
    {10061, "The connection was refused by the remote host."},
    {10065, "The remote host cannot be reached."},
    {11001, "The host name is not known."},
};

} // namespace

UINT GetACP() {
    return CP_UTF8;
}

// Measuring and writing share one loop, so a call with size 0 returns exactly the count that a
// writing call needs for the same source and flags.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR dest,
                        int destBytes, LPCSTR defaultChar, BOOL *usedDefault) {
    // An explicit source length of 0 is an error, which keeps 0 free to mean failure. An empty
    // terminated text passed with -1 returns 1, for its terminator.
    if (!source || sourceChars == 0 || sourceChars < -1 || destBytes < 0 ||
        (!dest && destBytes != 0) || !IsUtf8CodePage(codePage) || defaultChar || usedDefault) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    int end = sourceChars;
    if (end == -1) {
        end = 0;
        while (source[end])
            ++end;
        ++end; // the terminator too
    }
    int written = 0;
    for (int pos = 0; pos < end;) {
        uint32_t codePoint;
        // Without the flag a false result is ignored, and the U+FFFD already in codePoint is
        // encoded as EF BF BD.
        if (!Utf16Next(source, end, &pos, &codePoint) && (flags & WC_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        char bytes[4];
        int count = Utf8Encode(codePoint, bytes);
        if (destBytes != 0) {
            // The bytes are built in a local array first, so a character that does not fit leaves
            // no partial sequence in dest. Since written never exceeds destBytes here, the
            // subtraction cannot go negative.
            if (count > destBytes - written) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            memcpy(dest + written, bytes, static_cast<size_t>(count));
        }
        written += count;
    }
    return written;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR dest,
                        int destChars) {
    if (!source || sourceBytes == 0 || sourceBytes < -1 || destChars < 0 ||
        (!dest && destChars != 0) || !IsUtf8CodePage(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    int end = sourceBytes == -1 ? static_cast<int>(strlen(source)) + 1 : sourceBytes;
    // Plain char may be signed, and a lead byte such as 0xE2 would then fail the decoder's range
    // tests.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(source);
    int written = 0;
    for (int pos = 0; pos < end;) {
        uint32_t codePoint;
        if (!Utf8Next(bytes, end, &pos, &codePoint) && (flags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        // Counts UTF-16 units: code points above U+FFFF need a surrogate pair, which is stored
        // whole or not at all.
        int count = codePoint >= 0x10000 ? 2 : 1;
        if (destChars != 0) {
            if (count > destChars - written) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            if (count == 2) {
                // U+1F600 leaves 0xF600 here; its upper ten bits give D83D and its lower ten DE00.
                codePoint -= 0x10000;
                dest[written] = static_cast<WCHAR>(0xD800 + (codePoint >> 10));
                dest[written + 1] = static_cast<WCHAR>(0xDC00 + (codePoint & 0x3FF));
            } else {
                dest[written] = static_cast<WCHAR>(codePoint);
            }
        }
        written += count;
    }
    return written;
}

// The source, languageId and arguments parameters are never read, so the text is the same for
// every language.
DWORD FormatMessageA(DWORD flags, const void *source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list *arguments) {
    // Naming the system source is not enough: combining it with another source or with allocation
    // also fails.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING |
                  FORMAT_MESSAGE_FROM_HMODULE))) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const MessageText &message : s_messages) {
        if (message.code != messageId)
            continue;
        size_t length = strlen(message.text) + 2; // with "\r\n"
        // The size counts the terminator. "Access is denied." has 17 characters, so length is 19
        // and the buffer must hold 20.
        if (length + 1 > size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        memcpy(buffer, message.text, length - 2);
        // Three bytes are copied because the literal's own terminator ends the text.
        memcpy(buffer + length - 2, "\r\n", 3);
        return static_cast<DWORD>(length);
    }
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
}

std::string PlatformUtf8(LPCWSTR text) {
    std::string result;
    if (!text)
        return result;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
        result.resize(bytes);
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
        // The count includes the terminator, which must go or the string's size would be one too
        // large, with a null inside it.
        result.resize(bytes - 1);
    }
    return result;
}
