// The diagnostics' reading of the external-address page, on arbitrary reply
// bytes: the log gets the text between the first "<body>" and the next
// "</body>" with no control character but line ends and tabs (and no C1
// control in UTF-8), followed by an empty line, or the invalid-reply line.
//
// Input: the reply's bytes, at most the cap the test reads.
#include "fuzz/fuzz_support.h"
#include "net/diaglib/diagint.h"

#include <cstring>
#include <string>

namespace {

void WriteSeeds(const std::string &dir) {
    const std::string pages[] = {
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>203.0.113.7</body></html>",
        "<body>\x1b]0;x\x07" "1.2.3.4\xc2\x9b" "2J</body>",
        "<body>never closed",
        "</body><body>",
    };
    u32 n = 0;
    for (const std::string &page : pages)
        fuzz::WriteSeed(dir, ("page" + std::to_string(n++)).c_str(), fuzz::Bytes(page.begin(), page.end()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size > DIAG_HTTP_REPLY_MAX)
        size = DIAG_HTTP_REPLY_MAX;
    DiagLog log;
    DiagLogInit(&log);
    DiagLogHttpBody(&log, (const char *)input, (u32)size);
    const std::string text(log.text.begin());
    const std::string page((const char *)input, size);
    const size_t open = page.find("<body>");
    const size_t close = open == std::string::npos ? open : page.find("</body>", open + 6);
    if (close == std::string::npos) {
        FUZZ_CHECK(text == "Invalid http response\n");
        return 0;
    }
    FUZZ_CHECK(text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0);
    FUZZ_CHECK(text.size() - 2 <= close - open - 6);
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        const unsigned char c = (unsigned char)text[i];
        FUZZ_CHECK(c >= 0x20 || c == '\n' || c == '\t');
        FUZZ_CHECK(c != 0x7F);
        FUZZ_CHECK(!(c == 0xC2 && i + 3 < text.size() && (unsigned char)text[i + 1] >= 0x80 &&
                     (unsigned char)text[i + 1] <= 0x9F));
    }
    return 0;
}
