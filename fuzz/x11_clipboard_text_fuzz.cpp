// Clipboard text between the display and the program: bytes another program
// hands over as UTF-8 become UTF-16, and the program's UTF-16 becomes UTF-8.
//
// Input: a mode byte, then the text (bytes; for mode bit 0, UTF-16 units).
//
// Properties: the UTF-16 is well-formed (every surrogate in a pair); turning
// it into UTF-8 and back gives it again; well-formed UTF-8 comes back byte
// for byte; UTF-16 from the program keeps every character and pair and only
// its lone surrogates become U+FFFD.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/x11/x11_user.h"

namespace {

// Lone surrogates as U+FFFD, pairs kept.
std::u16string Mended(const std::u16string &text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool lead = c >= 0xD800 && c <= 0xDBFF;
        if (lead && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out += c;
            out += text[++i];
        } else {
            out += c >= 0xD800 && c <= 0xDFFF ? u'\uFFFD' : c;
        }
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint8_t mode, const std::string &bytes) {
        fuzz::Bytes out{mode};
        out.insert(out.end(), bytes.begin(), bytes.end());
        fuzz::WriteSeed(dir, name, out);
    };
    seed("utf8_mixed", 0, "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    seed("utf8_broken", 0, "a\xC3(b\xE2\x82\xF0\x9F\xED\xA0\x80\xC0\xAF\xF4\x90\x80\x80");
    seed("utf16_pairs", 1, std::string("\x3D\xD8\x00\xDE" "a\x00\x00\xDC\x3D\xD8\x00\x00", 12));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    uint32_t mode = reader.Byte();
    fuzz::Bytes text = reader.Rest();
    if (mode & 1) {
        std::u16string units;
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            units += static_cast<char16_t>(text[i] | text[i + 1] << 8);
        std::string utf8 = X11UserUtf8(units.data(), units.size());
        FUZZ_CHECK(X11UserUtf16(utf8.data(), utf8.size()) == Mended(units));
        return 0;
    }
    const char *bytes = reinterpret_cast<const char *>(text.data());
    std::u16string utf16 = X11UserUtf16(bytes, text.size());
    FUZZ_CHECK(fuzz::WellFormedUtf16(utf16));
    std::string back = X11UserUtf8(utf16.data(), utf16.size());
    FUZZ_CHECK(X11UserUtf16(back.data(), back.size()) == utf16);
    if (utf16.find(u'\uFFFD') == std::u16string::npos)
        FUZZ_CHECK(back == std::string(bytes, text.size()));
    return 0;
}
