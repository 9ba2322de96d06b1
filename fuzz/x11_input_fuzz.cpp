// What the X server hands the back end for a key press: the keysyms of the
// key's first two levels and the one its modifiers select (the key map),
// and the UTF-8 text of the input method, turned into the stand-in's keys
// and characters.
//
// Input: records until the input ends, each the keysyms of the first and
// second level and the actual one (4 bytes each), a length byte and that
// many bytes of input-method text.
//
// Properties: a key is of a known kind with a virtual key of 1..254, a scan
// code of the keypad, or a character (only for a character keysym); every
// character is a Unicode scalar value; the text is well-formed UTF-16 that
// goes back to UTF-8 unchanged when the bytes were well-formed, and each
// character of it becomes one or two units of its own.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/x11/x11_keymap.h"
#include "platform/x11/x11_user.h"

namespace {

bool ScalarValue(char32_t c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

void CheckKey(unsigned long first, unsigned long second, unsigned long actual) {
    const unsigned long base = X11KeymapBase(first, second);
    FUZZ_CHECK(base == first || base == second);
    const X11Key key = X11KeymapKey(base, actual);
    switch (key.kind) {
    case X11_KEY_NONE:
        break;
    case X11_KEY_VIRTUAL:
        FUZZ_CHECK(key.vk >= 1 && key.vk <= 254);
        break;
    case X11_KEY_SCAN:
        FUZZ_CHECK(key.scan >= 1 && key.scan < 0x80);
        break;
    case X11_KEY_TEXT:
        FUZZ_CHECK(key.character && key.character == X11KeymapChar(actual));
        break;
    default:
        FUZZ_CHECK(false);
    }
    for (unsigned long keysym : {first, second, actual}) {
        const char32_t c = X11KeymapChar(keysym);
        FUZZ_CHECK(!c || ScalarValue(c));
        char16_t units[3] = {0xAAAA, 0xAAAA, 0xAAAA};
        X11UserChar16(c, units);
        const std::u16string one(units);
        FUZZ_CHECK(one.size() <= 2 && fuzz::WellFormedUtf16(one));
    }
}

void CheckText(const std::string &bytes) {
    const std::u16string text = X11UserUtf16(bytes.data(), bytes.size());
    FUZZ_CHECK(text.size() <= bytes.size());
    // U+0000 stays a unit of its own; everything else is well-formed.
    FUZZ_CHECK(fuzz::WellFormedUtf16(text));
    const std::string back = X11UserUtf8(text.data(), text.size());
    if (text.find(u'\xFFFD') == std::u16string::npos)
        FUZZ_CHECK(back == bytes);
    FUZZ_CHECK(X11UserUtf16(back.data(), back.size()) == text);
}

fuzz::Bytes Record(uint32_t first, uint32_t second, uint32_t actual, const std::string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, first, 4);
    fuzz::PutNumber(&out, second, 4);
    fuzz::PutNumber(&out, actual, 4);
    out.push_back((uint8_t)text.size());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes keys;
    fuzz::PutBytes(&keys, Record(0x61, 0x41, 0x61, "a"));                   // a, A
    fuzz::PutBytes(&keys, Record(0xFF0D, 0, 0xFF0D, ""));                   // Return
    fuzz::PutBytes(&keys, Record(0xFF95, 0xFFB7, 0xFFB7, "7"));             // keypad 7 with Num Lock
    fuzz::PutBytes(&keys, Record(0xFF95, 0xFFB7, 0xFF95, ""));              // keypad Home
    fuzz::PutBytes(&keys, Record(0xFF8D, 0, 0xFF8D, "\r"));                 // keypad Enter
    fuzz::PutBytes(&keys, Record(0x26, 0x31, 0x26, "&"));                   // French digit row
    fuzz::PutBytes(&keys, Record(0xFE03, 0, 0xFE03, ""));                   // AltGr
    fuzz::PutBytes(&keys, Record(0xE9, 0xC9, 0xE9, "\xC3\xA9"));            // e acute
    fuzz::PutBytes(&keys, Record(0x100263A, 0, 0x100263A, "\xE2\x98\xBA")); // a Unicode keysym
    fuzz::PutBytes(&keys, Record(0x1F600 + 0x1000000, 0, 0x1F600 + 0x1000000, "\xF0\x9F\x98\x80"));
    fuzz::WriteSeed(dir, "keys", keys);

    fuzz::Bytes odd;
    fuzz::PutBytes(&odd, Record(0x100D800, 0x110FFFF, 0x1110000, "\xED\xA0\x80"));
    fuzz::PutBytes(&odd, Record(0xFFFFFFFF, 0x39, 0xFFFFFFFF, std::string("\xC0\xAF\0\xF4\x90\x80\x80", 7)));
    fuzz::PutBytes(&odd, Record(0, 0, 0, "\xF0\x9F\x98"));
    fuzz::WriteSeed(dir, "odd_keysyms_and_text", odd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    while (reader.Left()) {
        const unsigned long first = reader.Number(4), second = reader.Number(4), actual = reader.Number(4);
        CheckKey(first, second, actual);
        const fuzz::Bytes text = reader.Take(reader.Byte());
        CheckText(std::string(text.begin(), text.end()));
    }
    return 0;
}
