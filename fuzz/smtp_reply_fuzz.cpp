// The crash-report mail's reading of the relay's replies, on arbitrary reply
// text arriving in arbitrary pieces, checked against a model that sees the
// whole text at once.
//
// Input: steps of one control byte each. A step looks for the reply the
// control's bit 0 picks ("2?? " or "354 "); when none is there, the next
// piece of text arrives, as many input bytes as the control's upper bits say
// (1 to 128, no more than the buffer has room for). The reader must find a
// reply exactly when the model finds a line start at or after what was
// consumed where the pattern matches ('?' any character but a line end), and
// consume up to its end; a miss gives up the complete lines. After a miss
// the buffer must have room.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/exe/errdump/edmailsmtp.h"
#include "fuzz/fuzz_support.h"

namespace {

const char *const PATTERNS[] = {"2?? ", "354 "};

// The whole text received, and how much of it is consumed.
struct Model {
    std::string text;
    size_t consumed = 0;

    bool Matches(size_t at, const char *pattern) const {
        for (size_t i = 0; pattern[i]; ++i) {
            const char c = text[at + i];
            if (pattern[i] == '?' ? c == '\n' : c != pattern[i])
                return false;
        }
        return true;
    }

    // A miss gives up the complete lines, and a line that filled the buffer.
    bool Match(const char *pattern, size_t bufferBytes) {
        const size_t length = strlen(pattern);
        for (size_t at = consumed; at + length <= text.size(); ++at) {
            if ((at == 0 || text[at - 1] == '\n') && Matches(at, pattern)) {
                consumed = at + length;
                return true;
            }
        }
        const size_t lineEnd = text.rfind('\n');
        if (lineEnd != std::string::npos && lineEnd >= consumed)
            consumed = lineEnd + 1;
        if (text.size() - consumed == bufferBytes)
            consumed = text.size();
        return false;
    }
};

fuzz::Bytes Steps(const std::string &replies) {
    // Each reply line arrives in one piece: a receive step of its length (a
    // miss of "2?? " first), then a look-up.
    fuzz::Bytes out;
    size_t start = 0;
    while (start < replies.size()) {
        size_t end = replies.find('\n', start);
        end = end == std::string::npos ? replies.size() : end + 1;
        const size_t length = end - start < 128 ? end - start : 128;
        fuzz::PutNumber(&out, (uint32_t)(length - 1) << 1, 1);
        out.insert(out.end(), replies.begin() + (long)start, replies.begin() + (long)(start + length));
        start += length;
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "dialogue", Steps("220 relay.example.test ESMTP\r\n250 hello\r\n250 ok\r\n"
                                           "250 ok\r\n354 go ahead\r\n250 queued\r\n221 bye\r\n"));
    fuzz::WriteSeed(dir, "multiline", Steps("220-first\r\n220-second\r\n220 last\r\n250-a\r\n250 b\r\n"));
    fuzz::WriteSeed(dir, "refusals", Steps("554 no\r\n421 busy\r\n2\r\n0 \r\n220\r\n 220 x\r\n"));
    fuzz::WriteSeed(dir, "long_line", [] {
        std::string text = "220 ";
        text.append(3000, 'x');
        return Steps(text + "\r\n250 after\r\n");
    }());
    fuzz::WriteSeed(dir, "pieces", fuzz::Bytes{0x02, '2', '2', 0x01, '0', ' ', 0x00, '\n', 0x06, '3', '5', '4', ' '});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    ErrSmtpReader smtp;
    smtp.m_used = 0;
    smtp.m_lineStart = true;
    Model model;
    while (reader.Left()) {
        const uint32_t control = reader.Byte();
        const char *pattern = PATTERNS[control & 1];
        const bool found = ErrSmtpReaderMatch(&smtp, pattern);
        FUZZ_CHECK(found == model.Match(pattern, sizeof(smtp.m_text)));
        FUZZ_CHECK(smtp.m_used <= sizeof(smtp.m_text));
        // The reader holds what the model has not consumed.
        FUZZ_CHECK(smtp.m_used == model.text.size() - model.consumed);
        FUZZ_CHECK(!memcmp(smtp.m_text, model.text.data() + model.text.size() - smtp.m_used, smtp.m_used));
        if (found)
            continue;
        const size_t room = sizeof(smtp.m_text) - smtp.m_used;
        FUZZ_CHECK(room > 0);
        size_t piece = 1 + (control >> 1);
        piece = piece < room ? piece : room;
        const fuzz::Bytes bytes = reader.Take(piece);
        if (bytes.empty())
            break;
        memcpy(smtp.m_text + smtp.m_used, bytes.data(), bytes.size());
        smtp.m_used += (u32)bytes.size();
        model.text.append(bytes.begin(), bytes.end());
    }
    return 0;
}
