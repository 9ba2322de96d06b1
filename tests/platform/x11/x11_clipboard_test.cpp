// The clipboard at a display: text copied in the program is read by another
// program through the CLIPBOARD selection, text another program holds is
// pasted, and an owner that never answers or text over the limit cost
// nothing but a logged line.
#include "base/os/win32/osclipboard.h"
#include "tests/platform/x11/x11_session.h"

#include <atomic>
#include <poll.h>
#include <string>
#include <thread>

#include <X11/Xatom.h>

namespace {

std::u16string Pasted() {
    CArray<char16_t> text;
    return OsClipboardGetText(1u << 22, &text);
}

// Another program of the display: its own connection and window.
class OtherProgram {
public:
    explicit OtherProgram(const char *display) : m_x(XOpenDisplay(display)) {
        if (!m_x)
            return;
        m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_x, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_x, "UTF8_STRING", False);
        m_targets = XInternAtom(m_x, "TARGETS", False);
    }
    ~OtherProgram() {
        Stop();
        if (m_x)
            XCloseDisplay(m_x);
    }
    bool Ok() const { return m_x != nullptr; }

    // Asks the clipboard's owner for the target; the bytes and their type,
    // or the type None when refused or not answered within five seconds.
    std::string Read(Atom target, Atom *type) {
        Atom property = XInternAtom(m_x, "OTHER_PROGRAM", False);
        XConvertSelection(m_x, m_clipboard, target, property, m_window, CurrentTime);
        XFlush(m_x);
        *type = None;
        XEvent event;
        for (int waited = 0; waited < 5000; waited += 10) {
            while (XPending(m_x)) {
                XNextEvent(m_x, &event);
                if (event.type != SelectionNotify)
                    continue;
                if (event.xselection.property == None)
                    return std::string();
                int format;
                unsigned long items, after;
                unsigned char *data = nullptr;
                XGetWindowProperty(m_x, m_window, property, 0, 1 << 22, True, AnyPropertyType, type,
                                   &format, &items, &after, &data);
                // Xlib hands 32-bit items over as longs.
                size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
                std::string bytes(reinterpret_cast<char *>(data), items * size);
                XFree(data);
                return bytes;
            }
            pollfd p{ConnectionNumber(m_x), POLLIN, 0};
            poll(&p, 1, 10);
        }
        return std::string();
    }

    // Takes the clipboard. With answers, a thread serves its text in the
    // given targets; without, the program never answers.
    void Own(const std::string &text, Atom type, bool answers) {
        XSetSelectionOwner(m_x, m_clipboard, m_window, CurrentTime);
        XSync(m_x, False);
        if (!answers)
            return;
        m_serving = true;
        m_thread = std::thread([this, text, type] {
            while (m_serving) {
                while (XPending(m_x)) {
                    XEvent event;
                    XNextEvent(m_x, &event);
                    if (event.type != SelectionRequest)
                        continue;
                    const XSelectionRequestEvent &r = event.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = None;
                    if (r.target == type) {
                        XChangeProperty(m_x, r.requestor, r.property, type, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char *>(text.data()),
                                        static_cast<int>(text.size()));
                        reply.xselection.property = r.property;
                    }
                    XSendEvent(m_x, r.requestor, False, NoEventMask, &reply);
                    XFlush(m_x);
                }
                pollfd p{ConnectionNumber(m_x), POLLIN, 0};
                poll(&p, 1, 10);
            }
        });
    }
    void Stop() {
        m_serving = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    Display *m_x;
    Window m_window = 0;
    Atom m_clipboard = 0, m_utf8 = 0, m_targets = 0;

private:
    std::atomic<bool> m_serving{false};
    std::thread m_thread;
};

class X11ClipboardTest : public X11Session {};

TEST_F(X11ClipboardTest, CopiedTextReachesOtherPrograms) {
    OtherProgram other(s_xvfb->Name());
    ASSERT_TRUE(other.Ok());
    OsClipboardSetText(u"Gr\u00FC\u00DFe \u4E2D \U0001F600");
    Atom type;
    EXPECT_EQ(other.Read(other.m_utf8, &type), "Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD \xF0\x9F\x98\x80");
    EXPECT_EQ(type, other.m_utf8);
    // Latin-1 for old programs: what it lacks becomes '?'.
    EXPECT_EQ(other.Read(XA_STRING, &type), "Gr\xFC\xDF" "e ? ?");
    EXPECT_EQ(type, XA_STRING);
    std::string targets = other.Read(other.m_targets, &type);
    ASSERT_EQ(type, XA_ATOM);
    bool utf8 = false, latin1 = false;
    for (size_t i = 0; i + sizeof(long) <= targets.size(); i += sizeof(long)) {
        long atom;
        memcpy(&atom, targets.data() + i, sizeof atom);
        utf8 = utf8 || static_cast<Atom>(atom) == other.m_utf8;
        latin1 = latin1 || static_cast<Atom>(atom) == XA_STRING;
    }
    EXPECT_TRUE(utf8 && latin1);
    // Other targets are refused; the program's own paste needs no display.
    EXPECT_EQ(other.Read(XInternAtom(other.m_x, "image/png", False), &type), "");
    EXPECT_EQ(type, static_cast<Atom>(None));
    EXPECT_EQ(Pasted(), u"Gr\u00FC\u00DFe \u4E2D \U0001F600");
}

TEST_F(X11ClipboardTest, TextOfAnotherProgramIsPasted) {
    const struct {
        const char *what;
        bool utf8;
        std::string bytes;
        std::u16string pasted;
    } CASES[] = {
        {"UTF-8", true, "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", u"Stra\u00DFe \u20AC \U0001F600"},
        {"Latin-1 only", false, "Stra\xDF" "e", u"Stra\u00DFe"},
        {"ill-formed UTF-8", true, "a\xC3(b", u"a\uFFFD(b"},
    };
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.what);
        OsClipboardSetText(u"ours"); // replaced by the other program's
        OtherProgram other(s_xvfb->Name());
        ASSERT_TRUE(other.Ok());
        other.Own(c.bytes, c.utf8 ? other.m_utf8 : XA_STRING, true);
        EXPECT_EQ(Pasted(), c.pasted);
        other.Stop();
    }
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersGivesNothing) {
    OsClipboardSetText(u"ours");
    OtherProgram other(s_xvfb->Name());
    ASSERT_TRUE(other.Ok());
    other.Own("never served", other.m_utf8, false);
    testing::internal::CaptureStderr();
    std::u16string pasted = Pasted();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pasted, u"");
    EXPECT_NE(err.find("did not answer"), std::string::npos) << err;
    // Copying takes the clipboard back.
    OsClipboardSetText(u"again");
    Atom type;
    OtherProgram reader(s_xvfb->Name());
    EXPECT_EQ(reader.Read(reader.m_utf8, &type), "again");
}

TEST_F(X11ClipboardTest, TextOverTheLimitStaysInTheProgram) {
    OtherProgram other(s_xvfb->Name());
    ASSERT_TRUE(other.Ok());
    OsClipboardSetText(u"small");
    std::u16string big(600000, u'\u00E4'); // 1.2 MB of UTF-8
    testing::internal::CaptureStderr();
    OsClipboardSetText(big.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("over the display's"), std::string::npos) << err;
    // Other programs no longer see the earlier text; the program still
    // pastes its own.
    EXPECT_EQ(XGetSelectionOwner(other.m_x, other.m_clipboard), static_cast<Window>(None));
    EXPECT_EQ(Pasted(), big);
}

} // namespace
