// The window system's socket protocol between the user's processes, on what
// another process may send.
//
// Input: a mode byte (modulo 3), then:
//   0 a "LIST" reply, read line by line from a pipe as from the socket:
//     lines stay within the line limit, and each window read is written
//     back as a line that reads to the same window and writes unchanged.
//   1 a request line: "LIST" only as the whole line, "FRONT" and "SHOW"
//     only for lines starting so; the handle and command read are the ones a
//     request written for them gives back.
//   2 a window: handle, pop-up (4 bytes each), a flag byte, a class name
//     length in characters (1 byte), then UTF-16 characters of the class name
//     and the title. Its reply line must read back to the same window when
//     the names hold no tab, line break, null or lone surrogate.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win32/user32_remote.h"

namespace {

// Stays within a pipe's buffer, so that the whole reply is written before
// it is read.
constexpr size_t MAX_REPLY_BYTES = 60000;
constexpr size_t MAX_LINE_BYTES = 4096;

enum : uint32_t { MODE_REPLY, MODE_REQUEST, MODE_WINDOW, MODES };

bool SameWindow(const user::RemoteListEntry &a, const user::RemoteListEntry &b) {
    return a.handle == b.handle && a.popup == b.popup && a.visible == b.visible &&
           a.popupVisible == b.popupVisible && a.className == b.className && a.title == b.title;
}

// The window's line reads back as the same window and writes unchanged.
void CheckWritesBack(const user::RemoteListEntry &window) {
    const std::string line = user::RemoteListLine(window);
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    FUZZ_CHECK(line.find('\n') == line.size() - 1);
    user::RemoteListEntry read;
    FUZZ_CHECK(user::RemoteListLineParse(line.substr(0, line.size() - 1), &read));
    FUZZ_CHECK(read.handle == window.handle && read.popup == window.popup);
    FUZZ_CHECK(read.visible == window.visible && read.popupVisible == window.popupVisible);
    FUZZ_CHECK(user::RemoteListLine(read) == line);
}

void CheckReply(const fuzz::Bytes &reply) {
    int fds[2];
    FUZZ_CHECK(pipe2(fds, O_CLOEXEC) == 0);
    FUZZ_CHECK(write(fds[1], reply.data(), reply.size()) == (ssize_t)reply.size());
    close(fds[1]);
    std::string line;
    size_t lines = 0;
    while (user::RemoteReadLine(fds[0], &line)) {
        FUZZ_CHECK(line.size() < MAX_LINE_BYTES);
        FUZZ_CHECK(line.find('\n') == std::string::npos);
        ++lines;
        user::RemoteListEntry window;
        if (user::RemoteListLineParse(line, &window))
            CheckWritesBack(window);
    }
    close(fds[0]);
    FUZZ_CHECK(lines <= reply.size());
}

bool StartsWith(const std::string &text, const char *prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

void CheckRequest(const fuzz::Bytes &bytes) {
    const std::string line(bytes.begin(), bytes.end());
    uint32_t handle = 0;
    int command = 0;
    const user::RemoteRequestKind kind = user::RemoteRequestParse(line, &handle, &command);
    FUZZ_CHECK((kind == user::REMOTE_REQUEST_LIST) == (line == "LIST"));
    char written[48];
    if (kind == user::REMOTE_REQUEST_FRONT) {
        FUZZ_CHECK(StartsWith(line, "FRONT"));
        snprintf(written, sizeof(written), "FRONT %x", handle);
    } else if (kind == user::REMOTE_REQUEST_SHOW) {
        FUZZ_CHECK(StartsWith(line, "SHOW"));
        snprintf(written, sizeof(written), "SHOW %x %d", handle, command);
    } else {
        return;
    }
    uint32_t handle2 = 0;
    int command2 = 0;
    FUZZ_CHECK(user::RemoteRequestParse(written, &handle2, &command2) == kind);
    FUZZ_CHECK(handle2 == handle && (kind == user::REMOTE_REQUEST_FRONT || command2 == command));
}

// Names a reply line carries as they are.
bool IsPlain(const std::u16string &name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == u'\t' || c == u'\n' || c == 0)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void CheckWindow(fuzz::Reader &reader) {
    user::RemoteListEntry window;
    window.handle = reader.Number(4);
    window.popup = reader.Number(4);
    const uint32_t flags = reader.Byte();
    window.visible = flags & 1;
    window.popupVisible = flags & 2;
    const uint32_t classChars = reader.Byte();
    while (reader.Left() >= 2) {
        const char16_t c = (char16_t)reader.Number(2);
        (window.className.size() < classChars ? window.className : window.title) += c;
    }
    CheckWritesBack(window);
    if (!IsPlain(window.className) || !IsPlain(window.title))
        return;
    const std::string line = user::RemoteListLine(window);
    user::RemoteListEntry read;
    FUZZ_CHECK(user::RemoteListLineParse(line.substr(0, line.size() - 1), &read));
    FUZZ_CHECK(SameWindow(read, window));
}

fuzz::Bytes Compose(uint32_t mode, const std::string &text) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, mode, 1);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "reply", Compose(MODE_REPLY, "10\t10\t1\t1\tVxMain\tKestrane\n"
                                                      "14\t20\t1\t0\tDialog\tLog in \xE2\x80\x94 \xF0\x9F\x97\x9D\n"
                                                      "18\t18\t0\t0\t\t\n"
                                                      "bad line\n1c\t1c\t1\t1\tno title\n"));
    fuzz::WriteSeed(dir, "reply_odd", Compose(MODE_REPLY, "-1\t0x2\t 7\t-3\t\xFF\xC0\tx\ty\tz\n12\t"));
    fuzz::WriteSeed(dir, "reply_long_line", Compose(MODE_REPLY, "4\t4\t1\t1\tC\t" + std::string(5000, 't') +
                                                                    "\n8\t8\t1\t1\tC\tafter\n"));
    fuzz::WriteSeed(dir, "request_list", Compose(MODE_REQUEST, "LIST"));
    fuzz::WriteSeed(dir, "request_front", Compose(MODE_REQUEST, "FRONT 4000001c"));
    fuzz::WriteSeed(dir, "request_show", Compose(MODE_REQUEST, "SHOW 1c -5 extra"));
    fuzz::Bytes window = Compose(MODE_WINDOW, "");
    fuzz::PutNumber(&window, 0x10, 4);
    fuzz::PutNumber(&window, 0x14, 4);
    fuzz::PutNumber(&window, 3, 1);
    fuzz::PutNumber(&window, 3, 1);
    for (char16_t c : std::u16string(u"VxWKestrane \u00E9\U0001F5DD"))
        fuzz::PutNumber(&window, c, 2);
    fuzz::WriteSeed(dir, "window", window);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > MAX_REPLY_BYTES)
        return 0;
    fuzz::Reader reader(data, size);
    switch (reader.Byte() % MODES) {
    case MODE_REPLY:
        CheckReply(reader.Rest());
        break;
    case MODE_REQUEST:
        CheckRequest(reader.Rest());
        break;
    default:
        CheckWindow(reader);
        break;
    }
    return 0;
}
