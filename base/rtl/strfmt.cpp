// printf-style formatting for UTF-16 and narrow text: one bounded engine over
// the character type, and the buffer and character-array front ends.
//
// String conversions follow the platform's rule: %s and %c take text of the
// format's own kind, %S and %C the other kind; `l` (or `w`) means UTF-16 and
// `h` narrow. Crossing kinds converts through UTF-8. Floating-point numbers are
// formatted by the C library and copied. %n is never honoured; an unknown
// conversion is copied as written.
#include <cstdio>

#include "base/rtl/str.h"

namespace {

// Formats text in a single pass over the format string. The public functions funnel into
// StrFormat, which copies the argument list and runs Format on it; Format parses a conversion into
// an FmtField, takes the matching arguments in order and hands the value to a helper that writes
// through CFmtOut. CFmtOut keeps counting once the buffer is full, so its Finish can tell a fit
// from an overflow. The StrPrintf and StrVPrintf functions turn an overflow into cut, terminated
// text, while the array functions enlarge the array and format again. Argument types must match
// the format, since they are read on its word alone.
enum ELength {
    LEN_NONE,
    LEN_HH,
    LEN_H,
    LEN_L,    // the platform's long: 32 bits
    LEN_LL,   // ll, I64, j
    LEN_SIZE, // z, t, I
    LEN_LONG_DOUBLE,
};

// Kind of text a %s or %c argument holds.
enum ETextKind {
    TEXT_DEFAULT,
    TEXT_NARROW,
    TEXT_UTF16,
};

// The parsed parts of one conversion; Format starts a fresh one at each '%'. Width 0 means no
// padding, and width never exceeds 0x7FFFFFFF, because ReadCount saturates there and '*' supplies
// an int.
struct FmtField {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    u32 width = 0;
    int precision = -1; // -1: none
    ELength length = LEN_NONE;
    // Kept apart from length because `w` selects UTF-16 text without changing how an integer
    // argument is read, while `h` and `l` set both.
    ETextKind text = TEXT_DEFAULT;
};

// Output bounded to `chars` characters that keeps counting past the end.
template <class T>
class CFmtOut {
public:
    CFmtOut(T *dest, u32 chars) : m_dest(dest), m_chars(chars) {}

    // The length grows even when the character is dropped. Finish relies on this to detect output
    // that did not fit.
    void Put(T ch) {
        if (m_length < m_chars)
            m_dest[m_length] = ch;
        ++m_length;
    }
    void Fill(T ch, u64 count) {
        for (u64 i = 0; i < count; ++i)
            Put(ch);
    }
    // Adds `count` characters that were not written (measuring only).
    void Skip(u64 count) { m_length += count; }

    u64 Length() const { return m_length; }

    // Must come after the last Put. With room for 4 characters, "abc" gives 3 and a terminator,
    // "abcd" gives 4 with no terminator, and "abcde" gives -1 with the first four stored. With no
    // room and no output it returns 0 without touching the buffer.
    int Finish() {
        if (m_length > m_chars || m_length > 0x7FFFFFFF)
            return -1;
        if (m_length < m_chars)
            m_dest[m_length] = 0;
        return (int)m_length;
    }

private:
    T *m_dest;
    u32 m_chars;
    u64 m_length = 0;
};

// Sink that only counts, for measuring converted text before padding it.
template <class T>
class CFmtCount {
public:
    void Put(T) { ++m_length; }
    u64 Length() const { return m_length; }

private:
    u64 m_length = 0;
};

inline bool IsDigit(u32 ch) {
    return ch >= '0' && ch <= '9';
}

// Writes converted text of kind S into an output of kind O, stopping once
// `precision` output characters (when not -1) would be exceeded. Characters
// are never cut; crossing kinds converts through UTF-8.
template <class O, class Sink>
void EmitText(Sink &sink, const char *source, int precision) {
    // Precision counts output characters, so it means bytes in narrow output and UTF-16 units in
    // wide output. No precision becomes the largest u64, which the count does not reach in
    // practice.
    u64 limit = precision < 0 ? ~0ull : (u64)precision;
    u64 count = 0;
    if constexpr (sizeof(O) == 1) {
        // The count is tested before the source is read, so text that has no terminator is fine
        // here as long as the precision covers no more than its length.
        for (; count < limit && source[count]; ++count)
            sink.Put((O)source[count]);
    } else {
        for (;;) {
            u32 codePoint;
            u32 bytes = StrUtf8Decode(source, &codePoint);
            if (!bytes)
                break;
            u32 units = codePoint >= 0x10000 ? 2 : 1;
            // A surrogate pair counts as two units and is written whole or not at all: with
            // precision 1, a character above U+FFFF produces nothing and ends the text.
            if (count + units > limit)
                break;
            if (units == 2) {
                // For U+1F600 the offset is 0xF600; its upper bits give 0xD83D and its low ten
                // bits give 0xDE00.
                sink.Put((O)(0xD800 + ((codePoint - 0x10000) >> 10)));
                sink.Put((O)(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
            } else {
                sink.Put((O)codePoint);
            }
            count += units;
            source += bytes;
        }
    }
}

template <class O, class Sink>
void EmitText(Sink &sink, const char16_t *source, int precision) {
    u64 limit = precision < 0 ? ~0ull : (u64)precision;
    u64 count = 0;
    if constexpr (sizeof(O) == 2) {
        for (; count < limit && source[count]; ++count)
            sink.Put((O)source[count]);
    } else {
        while (*source) {
            u32 unit = *source;
            // A surrogate without its partner keeps its own value here with units = 1;
            // StrUtf8Encode then turns it into the three bytes of U+FFFD.
            u32 codePoint = unit;
            u32 units = 1;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Look at the next unit only when a four-byte sequence could fit.
                if (count + 4 > limit)
                    break;
                u32 next = source[1];
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    codePoint = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                    units = 2;
                }
            }
            char bytes[4];
            u32 length = StrUtf8Encode(codePoint, bytes);
            if (count + length > limit)
                break;
            for (u32 i = 0; i < length; ++i)
                sink.Put((O)bytes[i]);
            count += length;
            source += units;
        }
    }
}

template <class T>
void PadText(CFmtOut<T> &out, const FmtField &field, u64 length, bool before) {
    // Called once before and once after the text with the same length; the left flag lets exactly
    // one of the two calls pad. The comparison with length also keeps the unsigned subtraction
    // from wrapping.
    if (field.width > length && field.left != before)
        out.Fill((T)' ', field.width - length);
}

template <class T, class S>
void FormatString(CFmtOut<T> &out, const FmtField &field, const S *source) {
    // Padding on the left must be written before the text, yet the converted length is known only
    // after conversion. The text is therefore emitted twice with the same precision, first into a
    // counter and then into the output, so both passes agree on the length.
    CFmtCount<T> counter;
    EmitText<T>(counter, source, field.precision);
    PadText(out, field, counter.Length(), true);
    EmitText<T>(out, source, field.precision);
    PadText(out, field, counter.Length(), false);
}

// One character argument of kind `narrow` into an output of kind T.
template <class T>
void FormatChar(CFmtOut<T> &out, const FmtField &field, int value, bool narrow) {
    T units[4];
    u32 count;
    if (narrow == (sizeof(T) == 1)) {
        units[0] = (T)value;
        count = 1;
    } else if (narrow) {
        // A single byte from 0x80 up is not a complete UTF-8 character, so it cannot be converted
        // alone and becomes U+FFFD.
        u8 byte = (u8)value;
        units[0] = (T)(byte < 0x80 ? byte : 0xFFFD);
        count = 1;
    } else {
        // One UTF-16 unit can become up to three bytes, and the width is measured in those bytes:
        // 0x00E9 takes two, so a width of 4 adds two spaces.
        char bytes[4];
        count = StrUtf8Encode((u16)value, bytes);
        for (u32 i = 0; i < count; ++i)
            units[i] = (T)bytes[i];
    }
    PadText(out, field, count, true);
    for (u32 i = 0; i < count; ++i)
        out.Put(units[i]);
    PadText(out, field, count, false);
}

template <class T>
void FormatInteger(CFmtOut<T> &out, const FmtField &field, u64 magnitude, bool negative,
                   bool isSigned, u32 base, bool upper) {
    // Digits are stored lowest first and written out backwards. The longest case, a 64-bit value
    // in octal, needs 22.
    char digits[24];
    u32 digitCount = 0;
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Zero yields no digits at all. The default precision of 1 then supplies the single '0', while
    // an explicit precision of 0 prints nothing for it.
    for (u64 v = magnitude; v; v /= base)
        digits[digitCount++] = set[v % base];

    u64 precision = field.precision < 0 ? 1 : (u64)field.precision;
    // For "%#o" with 8 the digits are "10", so the precision rises from 1 to 3 and one zero is
    // added: "010". A precision already larger than the digit count brings its own leading zero
    // and stays as it is.
    if (base == 8 && field.alt && precision <= digitCount)
        precision = digitCount + 1; // the first digit must be a 0
    u64 zeros = precision > digitCount ? precision - digitCount : 0;

    char prefix[2];
    u32 prefixCount = 0;
    if (negative)
        prefix[prefixCount++] = '-';
    else if (isSigned && field.plus)
        prefix[prefixCount++] = '+';
    else if (isSigned && field.space)
        prefix[prefixCount++] = ' ';
    if (base == 16 && field.alt && magnitude) {
        prefix[prefixCount++] = '0';
        prefix[prefixCount++] = upper ? 'X' : 'x';
    }

    u64 length = prefixCount + zeros + digitCount;
    u64 pad = field.width > length ? field.width - length : 0;
    // Zero padding goes between the prefix and the digits, so "%#08x" with 0x1f gives "0x00001f".
    // Left alignment or an explicit precision turns it off, and spaces are used instead.
    bool zeroPad = field.zero && !field.left && field.precision < 0;
    if (!field.left && !zeroPad)
        out.Fill((T)' ', pad);
    for (u32 i = 0; i < prefixCount; ++i)
        out.Put((T)prefix[i]);
    if (zeroPad)
        out.Fill((T)'0', pad);
    out.Fill((T)'0', zeros);
    while (digitCount)
        out.Put((T)digits[--digitCount]);
    if (field.left)
        out.Fill((T)' ', pad);
}

template <class T>
void FormatFloat(CFmtOut<T> &out, const FmtField &field, char conversion, va_list *args) {
    // Rebuilds the conversion as a narrow format for snprintf, with width and precision passed
    // through '*'. The longest form, with five flags and 'L', takes 12 characters including the
    // terminator. A precision of -1 counts as omitted for the C library, which then applies its
    // default.
    char format[16];
    u32 n = 0;
    format[n++] = '%';
    if (field.left)
        format[n++] = '-';
    if (field.plus)
        format[n++] = '+';
    if (field.space)
        format[n++] = ' ';
    if (field.alt)
        format[n++] = '#';
    if (field.zero)
        format[n++] = '0';
    format[n++] = '*';
    format[n++] = '.';
    format[n++] = '*';
    if (field.length == LEN_LONG_DOUBLE)
        format[n++] = 'L';
    format[n++] = conversion;
    format[n] = 0;

    int width = field.width > 0x7FFFFFFF ? 0x7FFFFFFF : (int)field.width;
    char local[128];
    char *text = local;
    int length;
    if (field.length == LEN_LONG_DOUBLE) {
        // Read into a variable because va_arg advances the list, and the value may be needed for a
        // second snprintf call.
        long double value = va_arg(*args, long double);
        length = snprintf(local, sizeof(local), format, width, field.precision, value);
        if (length >= (int)sizeof(local)) {
            text = (char *)MEM_ALLOC((u32)length + 1, 0);
            snprintf(text, (size_t)length + 1, format, width, field.precision, value);
        }
    } else {
        double value = va_arg(*args, double);
        length = snprintf(local, sizeof(local), format, width, field.precision, value);
        // snprintf returns the full length even when it cuts the text, so a result of 128 or more
        // means the local buffer was too small. "%f" with 1e200, for instance, needs 208
        // characters and is formatted again on the heap.
        if (length >= (int)sizeof(local)) {
            text = (char *)MEM_ALLOC((u32)length + 1, 0);
            snprintf(text, (size_t)length + 1, format, width, field.precision, value);
        }
    }
    // A negative length from snprintf writes nothing. The C library has already applied the width,
    // so no padding is added here.
    for (int i = 0; i < length; ++i)
        out.Put((T)text[i]);
    if (text != local)
        MEM_FREE(text);
}

// Reads a decimal number of the format, saturating.
template <class T>
u32 ReadCount(const T *&p) {
    u32 value = 0;
    while (IsDigit(*p)) {
        u32 digit = (u32)(*p++ - '0');
        // The test comes before the multiplication so that it cannot overflow: 2147483648 reaches
        // 214748364 with digit 8 left, exceeds the bound 214748363 and becomes 0x7FFFFFFF. Further
        // digits leave it there. With no digits the result is 0.
        value = value > (0x7FFFFFFF - digit) / 10 ? 0x7FFFFFFF : value * 10 + digit;
    }
    return value;
}

template <class T>
int Format(T *dest, u32 chars, const T *format, va_list *args) {
    constexpr bool NARROW = sizeof(T) == 1;
    CFmtOut<T> out(dest, chars);
    const T *p = format;
    while (*p) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        // Remembered so that an unfinished or unknown conversion can be copied out exactly as it
        // was written.
        const T *fieldStart = p++;
        FmtField field;

        // Flags may come in any order and may repeat. A leading '0' is taken here, so "%08d" means
        // zero padding with width 8. The `continue` in the default case skips the increment and
        // leaves p on the first character that is not a flag.
        for (bool more = true; more;) {
            switch (*p) {
            case '-': field.left = true; break;
            case '+': field.plus = true; break;
            case ' ': field.space = true; break;
            case '#': field.alt = true; break;
            case '0': field.zero = true; break;
            default: more = false; continue;
            }
            ++p;
        }

        if (*p == '*') {
            ++p;
            int width = va_arg(*args, int);
            if (width < 0) {
                field.left = true;
                // Negating the smallest int would overflow, so that one value is replaced by the
                // largest width.
                field.width = width == -0x7FFFFFFF - 1 ? 0x7FFFFFFF : (u32)-width;
            } else {
                field.width = (u32)width;
            }
        } else {
            field.width = ReadCount(p);
        }

        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int precision = va_arg(*args, int);
                field.precision = precision < 0 ? -1 : precision;
            } else {
                // A '.' without digits reads as precision 0, which differs from no precision at
                // all.
                field.precision = (int)ReadCount(p);
            }
        }

        switch (*p) {
        case 'h':
            ++p;
            field.text = TEXT_NARROW;
            field.length = LEN_H;
            if (*p == 'h') {
                ++p;
                field.length = LEN_HH;
            }
            break;
        case 'l':
            ++p;
            field.text = TEXT_UTF16;
            field.length = LEN_L;
            if (*p == 'l') {
                ++p;
                field.length = LEN_LL;
            }
            break;
        case 'w': ++p; field.text = TEXT_UTF16; break;
        case 'j': ++p; field.length = LEN_LL; break;
        case 'z':
        case 't': ++p; field.length = LEN_SIZE; break;
        case 'L': ++p; field.length = LEN_LONG_DOUBLE; break;
        case 'I':
            ++p;
            if (p[0] == '6' && p[1] == '4') {
                p += 2;
                field.length = LEN_LL;
            } else if (p[0] == '3' && p[1] == '2') {
                p += 2;
                field.length = LEN_L;
            } else {
                field.length = LEN_SIZE;
            }
            break;
        default: break;
        }

        T conversion = *p;
        if (!conversion) {
            // A format that ends inside a conversion: keep what was written.
            while (fieldStart < p)
                out.Put(*fieldStart++);
            break;
        }
        ++p;

        switch (conversion) {
        case '%': out.Put((T)'%'); break;

        case 'd':
        case 'i': {
            i64 value;
            // Arguments narrower than int arrive promoted to int, so they are read as int and then
            // cut down: 300 under "%hhd" prints 44.
            switch (field.length) {
            case LEN_HH: value = (signed char)va_arg(*args, int); break;
            case LEN_H: value = (short)va_arg(*args, int); break;
            case LEN_LL:
            case LEN_LONG_DOUBLE: value = va_arg(*args, long long); break;
            case LEN_SIZE: value = va_arg(*args, ptrdiff_t); break;
            default: value = va_arg(*args, int); break;
            }
            // Negating in unsigned arithmetic also works for the smallest i64, whose magnitude
            // does not fit in an i64.
            u64 magnitude = value < 0 ? 0ull - (u64)value : (u64)value;
            FormatInteger(out, field, magnitude, value < 0, true, 10, false);
            break;
        }

        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            u64 value;
            switch (field.length) {
            case LEN_HH: value = (unsigned char)va_arg(*args, unsigned); break;
            case LEN_H: value = (unsigned short)va_arg(*args, unsigned); break;
            case LEN_LL:
            case LEN_LONG_DOUBLE: value = va_arg(*args, unsigned long long); break;
            case LEN_SIZE: value = va_arg(*args, size_t); break;
            default: value = va_arg(*args, unsigned); break;
            }
            u32 base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            FormatInteger(out, field, value, false, false, base, conversion == 'X');
            break;
        }

        case 'p': {
            FmtField pointer = field;
            pointer.alt = false;
            // Pads with zeros to the full pointer size, 16 digits for 8-byte pointers. As the
            // precision is then set, the '0' flag has no effect.
            if (pointer.precision < 0)
                pointer.precision = 2 * sizeof(void *);
            u64 value = (u64)(unsigned_ptr)va_arg(*args, void *);
            FormatInteger(out, pointer, value, false, false, 16, true);
            break;
        }

        case 'c':
        case 'C': {
            // Without a modifier the test picks the format's own kind for 'c' and the other kind
            // for 'C'. In a UTF-16 format, 'c' gives true == false and so UTF-16, while 'C' gives
            // false == false and so narrow.
            bool narrow = field.text == TEXT_DEFAULT ? ((conversion == 'c') == NARROW)
                                                    : field.text == TEXT_NARROW;
            FormatChar(out, field, va_arg(*args, int), narrow);
            break;
        }

        case 's':
        case 'S': {
            bool narrow = field.text == TEXT_DEFAULT ? ((conversion == 's') == NARROW)
                                                    : field.text == TEXT_NARROW;
            const void *source = va_arg(*args, const void *);
            // The replacement text obeys width and precision like any string, so "%.3s" with null
            // prints "(nu".
            if (!source)
                FormatString(out, field, "(null)");
            else if (narrow)
                FormatString(out, field, (const char *)source);
            else
                FormatString(out, field, (const char16_t *)source);
            break;
        }

        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': FormatFloat(out, field, (char)conversion, args); break;

        // No argument is taken for the conversion itself, so the next conversion reads the one
        // meant for it. Values already read for a '*' stay consumed.
        default:
            // Unknown conversions, and %n, which would write through an
            // argument: copied as written.
            while (fieldStart < p)
                out.Put(*fieldStart++);
            break;
        }
    }
    return out.Finish();
}

template <class T>
int VPrintf(T *dest, u32 count, const T *format, va_list args) {
    int result = StrFormat(dest, count, format, args);
    // Must precede the code below, where count - 1 would wrap around for a count of 0.
    if (!count)
        return 0;
    ASSERT(result <= (int)count);
    // Both cases leave the buffer full without a terminator, so the last character is given up for
    // one. With count 4, "abcd" and "abcdef" both end as "abc" and return 3.
    if (result < 0 || result == (int)count) {
        dest[count - 1] = 0;
        return (int)count - 1;
    }
    return result;
}

// Appends to the terminated string in the array, doubling the room given to
// the formatter until the output fits.
template <class T>
void ArrayVPrintf(CArray<T> *dest, const T *format, va_list args) {
    // Drops the old terminator so that the new text follows the old directly. An array holding
    // "ab" and its terminator goes from 3 elements to 2; an empty array is left alone.
    if (dest->Count() && !dest->Top())
        ArrayTruncate(*dest, dest->Count() - 1);
    u32 n = dest->Count();
    u32 room = 128;
    int result;
    for (;;) {
        // Resizing may move the storage, so the write position is computed again from m_data on
        // each round.
        ArraySetCount(*dest, n + room);
        va_list attempt;
        // Formatting consumes an argument list, so each attempt works on its own copy and starts
        // at the first argument.
        va_copy(attempt, args);
        result = StrFormat(dest->m_data + n, room, format, attempt);
        va_end(attempt);
        // A result equal to room means that everything fitted except the terminator, so it counts
        // as a failure too: 128 characters of output need the second round with 256.
        if (result >= 0 && (u32)result < room)
            break;
        room *= 2;
    }
    // Gives back the unused room and keeps exactly one terminator as the last element, which the
    // next append expects to find and remove. "ab" plus five new characters ends with a count of
    // 8.
    ArraySetCount(*dest, n + (u32)result + 1);
    if (dest->Top())
        AssertFail("!*dest->Top()", __FILE__, __LINE__);
}

} // namespace

int StrFormat(char16_t *dest, u32 chars, const char16_t *format, va_list args) {
    va_list list;
    // Format and FormatFloat share one position in the list through a pointer. On some platforms
    // va_list is an array type that decays as a parameter, so the address is taken from a local
    // copy, whose type is right everywhere.
    va_copy(list, args);
    int result = Format(dest, chars, format, &list);
    va_end(list);
    return result;
}

int StrFormat(char *dest, u32 chars, const char *format, va_list args) {
    va_list list;
    va_copy(list, args);
    int result = Format(dest, chars, format, &list);
    va_end(list);
    return result;
}

int StrVPrintf(char16_t *dest, u32 count, const char16_t *format, va_list args) {
    return VPrintf(dest, count, format, args);
}

int StrVPrintf(char *dest, u32 count, const char *format, va_list args) {
    return VPrintf(dest, count, format, args);
}

int StrPrintf(char16_t *dest, u32 chars, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    int result = VPrintf(dest, chars, format, args);
    va_end(args);
    return result;
}

int StrPrintf(char *dest, u32 chars, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int result = VPrintf(dest, chars, format, args);
    va_end(args);
    return result;
}

void StrArrayPrintf(CArray<char16_t> *dest, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    ArrayVPrintf(dest, format, args);
    va_end(args);
}

void StrArrayPrintf(CArray<char> *dest, const char *format, ...) {
    va_list args;
    va_start(args, format);
    ArrayVPrintf(dest, format, args);
    va_end(args);
}

// The array must be empty or end with its terminator: if the last element is not 0, it is kept as
// text and the output follows it.
void StrArrayVPrintf(CArray<char> *dest, const char *format, va_list args) {
    ArrayVPrintf(dest, format, args);
}
