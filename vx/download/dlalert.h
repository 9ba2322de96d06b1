// Native alert windows and their small control toolkit, for the moments
// before the 3-D engine runs or after its output failed: a captioned plain
// window whose picture the program paints itself, a list of simple controls
// (panel, static text, link, push button) with keyboard focus, a default
// button, hover and press feedback, and a modal loop that pumps the window
// messages until the window is done. The download windows (dlwindow.h) use
// the same window and controls.
//
// Colours are ARGB words; every fill blends each channel as
// (colour * alpha + pixel * (255 - alpha) + 128) / 255.
#pragma once

#include <initializer_list>

#include "base/os/win32/oswindow.h"
#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Control flags.
enum : u32 {
    ALERT_CTL_BUTTON = 0x001,   // Enter and Space act on it
    ALERT_CTL_STYLE2 = 0x002,   // second button style
    ALERT_CTL_DEFAULT = 0x004,  // default button when the focus is not on a button
    ALERT_CTL_HOVER = 0x008,    // hover is tracked
    ALERT_CTL_TABSTOP = 0x010,
    ALERT_CTL_IS_DEFAULT = 0x020, // drawn with a black frame
    ALERT_CTL_PRESSED = 0x040,
    ALERT_CTL_FOCUS = 0x080,
    ALERT_CTL_HOVERED = 0x100,
};

// Text format flags.
enum : u32 {
    ALERT_TEXT_CENTER = 0x01,
    ALERT_TEXT_RIGHT = 0x02,
    ALERT_TEXT_VCENTER = 0x04,
    ALERT_TEXT_BOTTOM = 0x08,
    ALERT_TEXT_LINES = 0x10,
    ALERT_TEXT_BOLD = 0x20,
    ALERT_TEXT_UNDERLINE = 0x40,
    ALERT_TEXT_18 = 0x80,
    ALERT_TEXT_22 = 0x100,
};

// Engine keys the windows answer.
constexpr u32 ALERT_KEY_ENTER = 20;
constexpr u32 ALERT_KEY_SPACE = 21;
constexpr u32 ALERT_KEY_TAB = 22;
constexpr u32 ALERT_KEY_DOWN = 28;
constexpr u32 ALERT_KEY_LEFT = 29;
constexpr u32 ALERT_KEY_RIGHT = 30;
constexpr u32 ALERT_KEY_UP = 31;
constexpr u32 ALERT_HOVER_MS = 500;

// Window sizes of the alerts.
constexpr u32 ALERT_WIDTH = 600;
constexpr u32 ALERT_HEIGHT = 200;

class AlertWindow;

// Where a paint draws: the window's pixels (blue, green, red), its size and
// the window (for its fonts).
struct AlertCanvas {
    u8 *pixels;
    u32 width;
    u32 height;
    AlertWindow *window;
};

struct AlertRect {
    i32 x0, y0, x1, y1; // x1, y1 exclusive
};

class AlertControl {
public:
    AlertControl(u32 id, const AlertRect &rect, u32 flags, const char *text);
    virtual ~AlertControl() = default;
    AlertControl(const AlertControl &) = delete;
    AlertControl &operator=(const AlertControl &) = delete;
    virtual void Draw(const AlertCanvas &canvas) = 0;
    // Push buttons take the default-button frame with the focus and are
    // what Enter and Space press; a link is clicked, never pressed by keys.
    virtual bool IsPushButton() const { return false; }
    // The control's text, or null.
    const char *Text() const { return m_text.Count() ? m_text.m_data : nullptr; }
    void SetText(const char *text);
    bool Holds(i32 x, i32 y) const { return x >= m_x0 && x < m_x1 && y >= m_y0 && y < m_y1; }

    CArray<char> m_text;
    u32 m_flags;
    u32 m_id;
    i32 m_x0, m_y0, m_x1, m_y1;
    u32 m_width;
    u32 m_height;
};

class AlertPanel : public AlertControl {
public:
    AlertPanel(const AlertRect &rect, u32 color) : AlertControl(0, rect, 0, nullptr), m_color(color) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
};

class AlertStatic : public AlertControl {
public:
    AlertStatic(u32 id, const AlertRect &rect, const char *text, u32 color, u32 format)
        : AlertControl(id, rect, 0, text), m_color(color), m_format(format) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
    u32 m_format;
};

class AlertLink : public AlertControl {
public:
    AlertLink(u32 id, const AlertRect &rect, const char *text, u32 color, u32 hoverColor, u32 format)
        : AlertControl(id, rect, ALERT_CTL_BUTTON | ALERT_CTL_HOVER | ALERT_CTL_TABSTOP, text), m_color(color),
          m_hoverColor(hoverColor), m_format(format | ALERT_TEXT_UNDERLINE) {}
    void Draw(const AlertCanvas &canvas) override;
    u32 m_color;
    u32 m_hoverColor;
    u32 m_format;
};

class AlertButton : public AlertControl {
public:
    AlertButton(u32 id, const AlertRect &rect, const char *text, u32 style, u32 face, u32 textColor,
                u32 baseFlags = ALERT_CTL_BUTTON | ALERT_CTL_HOVER | ALERT_CTL_TABSTOP)
        : AlertControl(id, rect, style | baseFlags, text), m_face(face), m_textColor(textColor) {}
    void Draw(const AlertCanvas &canvas) override;
    bool IsPushButton() const override { return true; }
    u32 m_face;
    u32 m_textColor;
};

// The window: a plain window with nine fonts (15, 18 and 22 pixels, each
// regular, bold and underlined) and the controls it owns, in drawing order.
class AlertWindow : public OsWindow {
public:
    AlertWindow(const char *caption, u32 width, u32 height, bool closeFlag);
    virtual ~AlertWindow();
    AlertWindow(const AlertWindow &) = delete;
    AlertWindow &operator=(const AlertWindow &) = delete;

    void OnIdle() override;
    void OnInput(const OsMsg &msg) override;
    void OnPaint(u8 *pixels, u32 width) override;
    virtual void OnCommand(u32 id);

    // Appends the controls (the window owns them), then lays out the focus.
    void AddControls(std::initializer_list<AlertControl *> controls);
    void LayoutFocus(bool move, bool backward);
    // Pumps the window messages until the window is gone or done, then
    // destroys the controls and the window.
    void RunModal();
    void Close();
    void MarkDirty() { m_dirty = true; }
    // Destroys the controls (last first).
    void ClearControls();
    AlertControl *Find(u32 id) const;
    // The font of a text format.
    u32 FontOf(u32 format) const;
    bool HasWindow() const { return m_hasWindow; }

    CArray<AlertControl *> m_controls;
    u32 m_fonts[9];
    u32 m_width;
    u32 m_height;
    bool m_dirty = true;
    bool m_done = false;
    bool m_hasWindow = false;
    u32 m_urlId = 0;
    u32 m_result = 0;

protected:
    void Click(AlertControl *control);
    void StopHover();
};

// The message alert (text, support link, OK) and the question alert (text,
// link, question, Yes and No), 600 x 200, captioned with the product name.
class AlertMessageWindow : public AlertWindow {
public:
    AlertMessageWindow(const char *text, u32 urlId);
    void OnCommand(u32 id) override;
};
class AlertYesNoWindow : public AlertWindow {
public:
    AlertYesNoWindow(const char *text, const char *question, u32 urlId);
    void OnCommand(u32 id) override;
};

// Shows the text with a link to the support page of the URL id until closed.
void AlertShowModal(const char *text, u32 urlId);
// 1 when Yes was chosen; 0 for No or when the window went away otherwise.
u32 AlertAskYesNo(const char *text, const char *question, u32 urlId);

// Drawing primitives (clipped to the canvas).
void AlertFill(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 color);
void AlertFrame(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 width, u32 color);
void AlertDotted(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 color);
void AlertBevel(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 face, u32 lightWidth,
                u32 darkWidth, bool pressed);
void AlertText(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, const char *text, u32 color, u32 format);

// --- Tests only ----------------------------------------------------------------
// Both alerts note their call in the call trace ("AlertShowModal",
// "AlertAskYesNo") and keep their text and URL id. With an answer set (not
// (u32)-1), they show no window and the question returns the answer: for the
// start-up tests, which are about what follows an alert, not about the alert.
void AlertTestSetAnswer(u32 answer);
// The text of the last alert or question, empty before the first.
const char *AlertTestGetLastText();
u32 AlertTestGetLastUrlId();
// No answer set, nothing kept.
void AlertTestReset();
