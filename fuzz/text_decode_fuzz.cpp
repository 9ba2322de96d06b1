// The UTF-8 and code-page decoders and encoders on arbitrary text: the
// runtime library's, the operating-system layer's and the platform's
// code-page conversion, which must all agree.
//
// Input: a mode byte, then text up to its first null: bytes (even mode) or
// UTF-16 units (odd mode), and a 2-byte size (at the front) for a short
// destination.
//   bytes: every decoder gives the same UTF-16 text, no longer than the
//     input and without lone surrogates; input that the strict conversion
//     takes encodes back to itself; a short destination gets a prefix of the
//     text that never ends inside a surrogate pair.
//   units: every encoder gives the same UTF-8 bytes, of the size asked
//     before, which the strict conversion takes and which decode to the
//     units with lone surrogates replaced; a short destination gets a prefix
//     cut at a character boundary.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/osstr.h"
#include "base/rtl/str.h"
#include "fuzz/fuzz_support.h"
#include "platform/win32/kernel.h"
#include "platform/win32/stringapi.h"

namespace {

constexpr size_t MAX_TEXT = 8192;

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The units with every lone surrogate replaced by U+FFFD.
std::u16string Sound(const std::u16string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out += text[i];
            out += text[++i];
        } else {
            out += IsHigh(text[i]) || IsLow(text[i]) ? u'\xFFFD' : text[i];
        }
    }
    return out;
}

void AppendCodePoint(std::u16string *out, u32 cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        *out += (char16_t)(0xD800 + (cp >> 10));
        *out += (char16_t)(0xDC00 + (cp & 0x3FF));
    } else {
        *out += (char16_t)cp;
    }
}

void CheckBytes(const std::string &text, u32 shortChars) {
    const u32 room = (u32)text.size() + 1;
    std::u16string fromUtf8(room, u'\xAAAA');
    const int chars = StrFromUtf8(fromUtf8.data(), text.c_str(), room);
    FUZZ_CHECK(chars >= 0 && (u32)chars <= text.size() && fromUtf8[chars] == 0);
    fromUtf8.resize(chars);
    FUZZ_CHECK(Sound(fromUtf8) == fromUtf8);

    // One character at a time.
    std::u16string stepped;
    for (const char *p = text.c_str();;) {
        u32 cp = 0xFFFFFFFF;
        const u32 used = StrUtf8Decode(p, &cp);
        if (!used)
            break;
        FUZZ_CHECK(used <= 4 && used <= strlen(p));
        FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
        AppendCodePoint(&stepped, cp);
        p += used;
    }
    FUZZ_CHECK(stepped == fromUtf8);

    std::u16string os(room, u'\xAAAA');
    const u32 osChars = OsStrToWide(os.data(), text.c_str(), room);
    FUZZ_CHECK(osChars == (u32)chars && os.compare(0, osChars, fromUtf8) == 0 && os[osChars] == 0);

    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::u16string platform(needed > 0 ? needed : 0, 0);
    FUZZ_CHECK(MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), platform.data(), needed) == needed);
    FUZZ_CHECK(platform == fromUtf8);

    const bool strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(),
                                            nullptr, 0) == needed;
    if (strict) {
        std::string back(3 * fromUtf8.size() + 1, 0);
        const int bytes = StrToUtf8(back.data(), fromUtf8.c_str(), (u32)back.size());
        FUZZ_CHECK(bytes >= 0 && back.substr(0, (size_t)bytes) == text);
    } else {
        FUZZ_CHECK(GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
    }

    // A short destination: a prefix, never half a pair.
    if (shortChars) {
        for (const bool useOs : {false, true}) {
            std::u16string cut(shortChars, u'\xAAAA');
            const u32 got = useOs ? OsStrToWide(cut.data(), text.c_str(), shortChars)
                                  : (u32)StrFromUtf8(cut.data(), text.c_str(), shortChars);
            FUZZ_CHECK(got < shortChars && cut[got] == 0);
            FUZZ_CHECK(fromUtf8.compare(0, got, cut, 0, got) == 0);
            FUZZ_CHECK(!got || !IsHigh(cut[got - 1]));
        }
    }
}

void CheckUnits(const std::u16string &units, u32 shortBytes) {
    const std::u16string sound = Sound(units);
    const int needed = StrUtf8Bytes(units.c_str());
    FUZZ_CHECK(needed >= 1 && (size_t)needed <= 3 * units.size() + 1);
    std::string utf8(needed + 8, '\xAA');
    const int bytes = StrToUtf8(utf8.data(), units.c_str(), (u32)utf8.size());
    FUZZ_CHECK(bytes + 1 == needed && utf8[bytes] == 0);
    utf8.resize(bytes);

    std::string os(needed + 8, '\xAA');
    const u32 osBytes = OsStrToAnsi(os.data(), units.c_str(), (u32)os.size());
    FUZZ_CHECK(osBytes == (u32)bytes && os.compare(0, osBytes, utf8) == 0);

    const int platformBytes =
        WideCharToMultiByte(CP_UTF8, 0, units.data(), (int)units.size(), nullptr, 0, nullptr, nullptr);
    std::string platform(platformBytes > 0 ? platformBytes : 0, 0);
    FUZZ_CHECK(WideCharToMultiByte(CP_UTF8, 0, units.data(), (int)units.size(), platform.data(), platformBytes,
                                   nullptr, nullptr) == platformBytes);
    FUZZ_CHECK(platform == utf8);
    const bool strict = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), (int)units.size(),
                                            nullptr, 0, nullptr, nullptr) == platformBytes;
    FUZZ_CHECK(strict == (sound == units) || units.empty());

    // What was written is strict UTF-8 and decodes to the sound units.
    FUZZ_CHECK(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), (int)utf8.size(), nullptr, 0) ==
               (int)sound.size());
    std::u16string decoded(utf8.size() + 1, 0);
    const int chars = StrFromUtf8(decoded.data(), utf8.c_str(), (u32)decoded.size());
    decoded.resize(chars);
    FUZZ_CHECK(decoded == sound);

    if (shortBytes) {
        for (const bool useOs : {false, true}) {
            std::string cut(shortBytes, '\xAA');
            const u32 got = useOs ? OsStrToAnsi(cut.data(), units.c_str(), shortBytes)
                                  : (u32)StrToUtf8(cut.data(), units.c_str(), shortBytes);
            FUZZ_CHECK(got < shortBytes && cut[got] == 0);
            FUZZ_CHECK(utf8.compare(0, got, cut, 0, got) == 0);
            // Cut at a character boundary: what follows is not a continuation byte.
            FUZZ_CHECK(got == utf8.size() || ((uint8_t)utf8[got] & 0xC0) != 0x80);
        }
    }
}

fuzz::Bytes Compose(uint32_t mode, uint32_t shortSize, const fuzz::Bytes &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, mode, 1);
    fuzz::PutNumber(&out, shortSize, 2);
    fuzz::PutBytes(&out, text);
    return out;
}

fuzz::Bytes Narrow(const char *text) {
    return fuzz::Bytes(text, text + strlen(text));
}

fuzz::Bytes Units(const std::u16string &text) {
    fuzz::Bytes out;
    for (char16_t c : text)
        fuzz::PutNumber(&out, c, 2);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "utf8_valid", Compose(0, 6, Narrow("Kestrane \xC3\xA9\xE2\x82\xAC\xF0\x9F\x97\x9D end")));
    fuzz::WriteSeed(dir, "utf8_invalid",
                    Compose(0, 3, Narrow("\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \x80 \xF0\x9F\x97 "
                                         "\xFE\xFF \xEF\xBF\xBD \xE2\x82")));
    fuzz::WriteSeed(dir, "utf8_cut_pair", Compose(0, 2, Narrow("a\xF0\x9F\x97\x9D")));
    fuzz::WriteSeed(dir, "units_valid", Compose(1, 5, Units(u"Kestrane \u00E9\u20AC\U0001F5DD end")));
    fuzz::WriteSeed(dir, "units_lone", Compose(1, 4, Units(u"a\xD800z\xDC00\xDBFF")));
    fuzz::WriteSeed(dir, "units_cut", Compose(1, 4, Units(u"ab\u20AC")));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > MAX_TEXT)
        return 0;
    fuzz::Reader reader(data, size);
    const uint32_t mode = reader.Byte();
    const uint32_t shortSize = reader.Number(2) % 64;
    const fuzz::Bytes rest = reader.Rest();
    if (mode & 1) {
        std::u16string units;
        for (size_t i = 0; i + 1 < rest.size(); i += 2) {
            const char16_t c = (char16_t)(rest[i] | rest[i + 1] << 8);
            if (!c)
                break;
            units += c;
        }
        CheckUnits(units, shortSize);
    } else {
        std::string text(rest.begin(), rest.end());
        CheckBytes(text.c_str(), shortSize);
    }
    return 0;
}
