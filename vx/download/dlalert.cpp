// Native alert windows and their control toolkit (see dlalert.h).
#include "vx/download/dlalert.h"

#include "base/os/win32/osinput.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/services/url.h"
#include "vx/const/const.h"

namespace {

// The position of a height is the size index that FontOf computes, so the order must stay smallest
// first.
constexpr u32 FONT_HEIGHTS[3] = {15, 18, 22};
constexpr u32 TEXTEMB_CAPTION = 52;
constexpr u32 TEXTEMB_YES = 53;
constexpr u32 TEXTEMB_NO = 54;
constexpr u32 TEXTEMB_OK = 55;
constexpr u32 ALERT_FACE = 0xFFECE9D8;
constexpr u32 BLACK = 0xFF000000;
constexpr u32 LINK_COLOR = 0xFF003399;
constexpr u32 LINK_HOVER = 0xFFFF3300;
// UrlText passes this size on to UrlGet, so a buffer given to UrlText must have at least this many
// characters.
constexpr u32 URL_CHARS = 512;

// Adding 128 rounds instead of cutting off. Alpha 255 yields the channel exactly and alpha 0 keeps
// the pixel; channel 255 at alpha 128 over 0 gives 32768 / 255 = 128.
u8 Blend(u32 channel, u32 alpha, u8 pixel) {
    return (u8)((channel * alpha + pixel * (255 - alpha) + 128) / 255);
}

u32 Clamp(i32 value) {
    return value < 0 ? 0 : value > 255 ? 255 : (u32)value;
}

// Each channel is clamped before it is shifted back, so an overflow cannot spill into its
// neighbour; alpha is kept. ALERT_FACE with -64 turns 236, 233, 216 into 172, 169, 152, and with
// +64 all three reach 255.
u32 Shade(u32 color, i32 delta) {
    u32 r = Clamp((i32)((color >> 16) & 0xFF) + delta);
    u32 g = Clamp((i32)((color >> 8) & 0xFF) + delta);
    u32 b = Clamp((i32)(color & 0xFF) + delta);
    return (color & 0xFF000000) | (r << 16) | (g << 8) | b;
}

void Plot(const AlertCanvas &canvas, i32 x, i32 y, u32 color) {
    if (x < 0 || y < 0 || x >= (i32)canvas.width || y >= (i32)canvas.height)
        return;
    // Rows follow each other without padding, three bytes to a pixel, blue first.
    u8 *p = canvas.pixels + ((size_t)y * canvas.width + (size_t)x) * 3;
    u32 alpha = color >> 24;
    p[0] = Blend(color & 0xFF, alpha, p[0]);
    p[1] = Blend((color >> 8) & 0xFF, alpha, p[1]);
    p[2] = Blend((color >> 16) & 0xFF, alpha, p[2]);
}

// Alpha is dropped here, so the alpha of a text colour has no effect.
OsWindowColor TextColor(u32 color) {
    return {(u8)(color & 0xFF), (u8)((color >> 8) & 0xFF), (u8)((color >> 16) & 0xFF)};
}

bool IsKey(const OsMsg &msg, u32 key) {
    return msg.value == key;
}

} // namespace

// --- Primitives ------------------------------------------------------------------

void AlertFill(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 color) {
    // Clipping the bounds first keeps the loops within the canvas however large the rectangle is.
    // An empty or reversed rectangle draws nothing.
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > (i32)canvas.width)
        x1 = (i32)canvas.width;
    if (y1 > (i32)canvas.height)
        y1 = (i32)canvas.height;
    for (i32 y = y0; y < y1; ++y) {
        for (i32 x = x0; x < x1; ++x)
            Plot(canvas, x, y, color);
    }
}

void AlertFrame(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 width, u32 color) {
    i32 w = (i32)width;
    AlertFill(canvas, x0, y0, x1, y0 + w, color);
    AlertFill(canvas, x0, y1 - w, x1, y1, color);
    // The side strips leave out the rows already covered by the top and bottom strips, so that a
    // translucent colour is not blended twice at the corners.
    AlertFill(canvas, x0, y0 + w, x0 + w, y1 - w, color);
    AlertFill(canvas, x1 - w, y0 + w, x1, y1 - w, color);
}

void AlertDotted(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 color) {
    // Every second pixel is set, starting at the top-left corner. The far edges are exclusive,
    // hence y1 - 1 here and x1 - 1 below.
    for (i32 x = x0; x < x1; x += 2) {
        Plot(canvas, x, y0, color);
        Plot(canvas, x, y1 - 1, color);
    }
    for (i32 y = y0; y < y1; y += 2) {
        Plot(canvas, x0, y, color);
        Plot(canvas, x1 - 1, y, color);
    }
}

void AlertBevel(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, u32 face, u32 lightWidth, u32 darkWidth,
                bool pressed) {
    // When pressed, the light shade equals the dark one, so all four edges come out dark and the
    // button looks sunken.
    u32 light = pressed ? Shade(face, -64) : Shade(face, 64);
    u32 dark = Shade(face, -64);
    i32 lw = (i32)lightWidth;
    i32 dw = (i32)darkWidth;
    AlertFill(canvas, x0, y0, x1, y1, face);
    // Dark edges along the bottom and right, light ones along the top and
    // left, drawn last so that the light edge owns the top-right and
    // bottom-left corners.
    AlertFill(canvas, x0, y1 - dw, x1, y1, dark);
    AlertFill(canvas, x1 - dw, y0, x1, y1, dark);
    // Both light strips stop dw short of the far edge, so the last dw columns and rows stay dark.
    // With x from 0 to 76 and dw 2, the top strip covers columns 0 to 73.
    AlertFill(canvas, x0, y0, x1 - dw, y0 + lw, light);
    AlertFill(canvas, x0, y0, x0 + lw, y1 - dw, light);
}

void AlertText(const AlertCanvas &canvas, i32 x0, i32 y0, i32 x1, i32 y1, const char *text, u32 color,
               u32 format) {
    if (!text || !*text)
        return;
    AlertWindow *window = canvas.window;
    u32 font = window->FontOf(format);
    // The alignment bits of the ALERT_TEXT flags are handed on unchanged, so their values must
    // equal those of the OS_WINDOW_TEXT flags.
    u32 flags = format & (OS_WINDOW_TEXT_CENTER | OS_WINDOW_TEXT_RIGHT | OS_WINDOW_TEXT_VCENTER |
                          OS_WINDOW_TEXT_BOTTOM);
    OsWindowColor c = TextColor(color);
    // Without ALERT_TEXT_LINES the whole text goes out in one call, and vertical alignment applies
    // to the full rectangle.
    if (!(format & ALERT_TEXT_LINES)) {
        RECT rect = {x0, y0, x1, y1};
        OsWindowDrawText(window, font, c, rect, flags, text, nullptr);
        return;
    }
    u32 lineHeight = OsWindowGetFontHeight(window, font) + OsWindowGetLineGap(window, font);
    i32 y = y0;
    const char *rest = text;
    // A line is started whenever its top lies above y1, so the last rectangle may reach below it.
    // From 16 to 128 with a step of 20, lines start at 16, 36 and so on up to 116, and the last
    // one ends at 136.
    while (*rest && y < y1) {
        RECT rect = {x0, y, x1, y + (i32)lineHeight};
        const char *next = nullptr;
        // Each line has its own rectangle, so vertical alignment is taken out and y alone places
        // the line. The call reports through next where the remaining text begins.
        u32 lineFlags = (flags & ~(u32)(OS_WINDOW_TEXT_VCENTER | OS_WINDOW_TEXT_BOTTOM)) | OS_WINDOW_TEXT_WRAP;
        OsWindowDrawText(window, font, c, rect, lineFlags, rest, &next);
        // Without progress the loop would draw the same text again, so it ends here.
        if (!next || next == rest)
            break;
        rest = next;
        y += (i32)lineHeight;
    }
}

// --- Controls ----------------------------------------------------------------------

AlertControl::AlertControl(u32 id, const AlertRect &rect, u32 flags, const char *text)
    : m_flags(flags), m_id(id), m_x0(rect.x0), m_y0(rect.y0), m_x1(rect.x1), m_y1(rect.y1),
      m_width((u32)(rect.x1 - rect.x0)), m_height((u32)(rect.y1 - rect.y0)) {
    SetText(text);
}

// Keeps a copy including the terminator, so the caller's buffer may go away afterwards. Null
// leaves the array empty and Text() returns null, whereas "" is stored as one byte and Text()
// returns an empty string. A control does not know its window, so a change on screen also needs
// MarkDirty.
void AlertControl::SetText(const char *text) {
    ArrayClear(m_text);
    if (!text)
        return;
    u32 bytes = StrLen(text) + 1;
    ArraySetCount(m_text, bytes);
    MemCopy(m_text.m_data, text, bytes);
}

void AlertPanel::Draw(const AlertCanvas &canvas) {
    AlertFill(canvas, m_x0, m_y0, m_x1, m_y1, m_color);
}

void AlertStatic::Draw(const AlertCanvas &canvas) {
    AlertText(canvas, m_x0, m_y0, m_x1, m_y1, Text(), m_color, m_format);
}

void AlertLink::Draw(const AlertCanvas &canvas) {
    const char *text = Text();
    if (!text)
        return;
    AlertText(canvas, m_x0, m_y0, m_x1, m_y1, text, (m_flags & ALERT_CTL_HOVERED) ? m_hoverColor : m_color,
              m_format);
    if (m_flags & ALERT_CTL_FOCUS) {
        u32 font = canvas.window->FontOf(m_format);
        // The dots surround the measured text from the top-left corner of the control, not its
        // full rectangle, which suits text aligned to the left.
        i32 w = (i32)OsWindowMeasureText(canvas.window, font, text);
        i32 h = (i32)OsWindowGetFontHeight(canvas.window, font);
        AlertDotted(canvas, m_x0, m_y0, m_x0 + w, m_y0 + h, BLACK);
    }
}

void AlertButton::Draw(const AlertCanvas &canvas) {
    if (m_width < 2 || m_height < 2)
        return;
    i32 x0 = m_x0, y0 = m_y0, x1 = m_x1, y1 = m_y1;
    bool isDefault = (m_flags & ALERT_CTL_IS_DEFAULT) != 0;
    bool pressed = (m_flags & ALERT_CTL_PRESSED) != 0;
    // The frame takes one pixel on each side and the bevel moves inside it, so a 76 x 23 button
    // keeps a 74 x 21 bevel.
    if (isDefault) {
        AlertFrame(canvas, x0, y0, x1, y1, 1, BLACK);
        ++x0, ++y0, --x1, --y1;
    }
    if (pressed) {
        // The edge is thinner inside the black frame, so the border is two pixels wide in both
        // cases.
        u32 edge = isDefault ? 1 : 2;
        AlertBevel(canvas, x0, y0, x1, y1, m_face, edge, edge, true);
        // This rectangle starts one pixel later, and the one for the released state ends one pixel
        // earlier. The centred label thus moves one pixel right and down when pressed.
        AlertText(canvas, m_x0 + 1, m_y0 + 1, m_x1, m_y1, Text(), m_textColor,
                  ALERT_TEXT_CENTER | ALERT_TEXT_VCENTER);
    } else {
        AlertBevel(canvas, x0, y0, x1, y1, m_face, 1, 2, false);
        AlertText(canvas, m_x0, m_y0, m_x1 - 1, m_y1 - 1, Text(), m_textColor, ALERT_TEXT_CENTER | ALERT_TEXT_VCENTER);
    }
    // The dots are inset by 4 on every side, so a size of 8 or less would leave no room for them.
    if ((m_flags & ALERT_CTL_FOCUS) && m_width > 8 && m_height > 8)
        AlertDotted(canvas, m_x0 + 4, m_y0 + 4, m_x1 - 4, m_y1 - 4, BLACK);
}

// --- Window ------------------------------------------------------------------------

AlertWindow::AlertWindow(const char *caption, u32 width, u32 height, bool closeFlag)
    : m_width((width + 3) & ~3u), m_height((height + 3) & ~3u) {
    OsWindowCreate(this, caption, width, height, closeFlag);
    m_hasWindow = OsWindowGetCurrent() != nullptr;
    // Fonts are stored as size * 3 + style, with regular 0, bold 1 and underlined 2. FontOf
    // computes the same index, so both must change together.
    for (u32 size = 0; size < 3; ++size) {
        i32 h = -(i32)FONT_HEIGHTS[size];
        m_fonts[size * 3 + 0] = OsWindowAddFont(this, h, false, false);
        m_fonts[size * 3 + 1] = OsWindowAddFont(this, h, true, false);
        m_fonts[size * 3 + 2] = OsWindowAddFont(this, h, false, true);
    }
}

AlertWindow::~AlertWindow() {
    ClearControls();
    OsWindowDestroy(this);
}

u32 AlertWindow::FontOf(u32 format) const {
    // The larger size wins when both size bits are set, and bold wins over underline.
    // ALERT_TEXT_18 with ALERT_TEXT_BOLD gives 1 * 3 + 1 = 4.
    u32 size = (format & ALERT_TEXT_22) ? 2 : (format & ALERT_TEXT_18) ? 1 : 0;
    u32 style = (format & ALERT_TEXT_BOLD) ? 1 : (format & ALERT_TEXT_UNDERLINE) ? 2 : 0;
    return m_fonts[size * 3 + style];
}

void AlertWindow::ClearControls() {
    for (u32 i = m_controls.Count(); i-- > 0;)
        delete m_controls[i];
    ArrayClear(m_controls);
}

// Returns the first match in drawing order. Panels all have id 0 and statics may share it, so
// looking up 0 does not single out a control.
AlertControl *AlertWindow::Find(u32 id) const {
    for (u32 i = 0; i < m_controls.Count(); ++i) {
        if (m_controls[i]->m_id == id)
            return m_controls[i];
    }
    return nullptr;
}

// The controls must come from new, because ClearControls deletes them. List order matters twice:
// it is the drawing order and the Tab order.
void AlertWindow::AddControls(std::initializer_list<AlertControl *> controls) {
    for (AlertControl *control : controls)
        ArrayAdd(m_controls, control);
    LayoutFocus(false, false);
}

// One pass over the controls collects the candidates for the focus. Without move the focused
// control keeps it; with move the next or previous tab stop gets it. If that yields nothing, the
// focus wraps to the first or last tab stop. With OK listed before a link, Tab goes from OK to the
// link and then back to OK.
void AlertWindow::LayoutFocus(bool move, bool backward) {
    AlertControl *firstDefault = nullptr;
    AlertControl *firstTab = nullptr;
    AlertControl *lastTab = nullptr;
    AlertControl *prevTab = nullptr;
    AlertControl *target = nullptr;
    bool afterFocus = false;
    for (u32 i = 0; i < m_controls.Count(); ++i) {
        AlertControl *c = m_controls[i];
        if ((c->m_flags & ALERT_CTL_DEFAULT) && !firstDefault)
            firstDefault = c;
        bool tab = (c->m_flags & ALERT_CTL_TABSTOP) != 0;
        // This test comes before the one for the focused control, so that control cannot become
        // its own successor.
        if (afterFocus && tab && !target) {
            target = c;
            afterFocus = false;
        }
        if (c->m_flags & ALERT_CTL_FOCUS) {
            if (!move)
                target = c;
            else if (backward)
                target = prevTab;
            else
                afterFocus = true;
        }
        if (tab) {
            if (!firstTab)
                firstTab = c;
            lastTab = c;
            if (!(c->m_flags & ALERT_CTL_FOCUS))
                prevTab = c;
        }
    }
    // Clearing both flags everywhere first ensures that at most one control has the focus and at
    // most one the default frame.
    for (u32 i = 0; i < m_controls.Count(); ++i)
        m_controls[i]->m_flags &= ~(u32)(ALERT_CTL_FOCUS | ALERT_CTL_IS_DEFAULT);
    if (!target)
        target = backward ? lastTab : firstTab;
    if (target) {
        target->m_flags |= ALERT_CTL_FOCUS;
        // A focused push button is itself the default. When a link has the focus, the frame goes
        // to the first control with ALERT_CTL_DEFAULT, which Enter then presses.
        if (target->IsPushButton())
            target->m_flags |= ALERT_CTL_IS_DEFAULT;
        else if (firstDefault)
            firstDefault->m_flags |= ALERT_CTL_IS_DEFAULT;
    } else if (firstDefault) {
        firstDefault->m_flags |= ALERT_CTL_IS_DEFAULT;
    }
    m_dirty = true;
}

void AlertWindow::OnIdle() {
    if (!m_dirty)
        return;
    // Reset before the redraw, so that a change marked while it runs is kept for the next idle
    // call.
    m_dirty = false;
    OsWindowRedraw(this);
}

void AlertWindow::OnPaint(u8 *pixels, u32 width) {
    AlertCanvas canvas = {pixels, width, m_height, this};
    for (u32 i = 0; i < m_controls.Count(); ++i)
        m_controls[i]->Draw(canvas);
}

void AlertWindow::StopHover() {
    OsWindowKillTimer(this);
}

// The command runs only if the control under the release is also the one that was pressed;
// pressing one and releasing over another just clears the flags. Id 0 marks controls without a
// command. The control pointer is not used after OnCommand, and the loop reads the list afresh.
void AlertWindow::Click(AlertControl *control) {
    if (control && (control->m_flags & ALERT_CTL_PRESSED) && control->m_id)
        OnCommand(control->m_id);
    for (u32 i = 0; i < m_controls.Count(); ++i)
        m_controls[i]->m_flags &= ~(u32)ALERT_CTL_PRESSED;
    m_dirty = true;
}

void AlertWindow::OnInput(const OsMsg &msg) {
    // Finds the first push button that has all the given flags. Links are passed over even when
    // they have the focus.
    auto find = [&](u32 all) -> AlertControl * {
        for (u32 i = 0; i < m_controls.Count(); ++i) {
            if ((m_controls[i]->m_flags & all) == all && m_controls[i]->IsPushButton())
                return m_controls[i];
        }
        return nullptr;
    };
    // Searches from the last control to the first, because later ones are drawn on top. With need
    // 0 any control matches, so a click on bare background finds the panel, whose id 0 leads to no
    // command.
    auto under = [&](i32 x, i32 y, u32 need) -> AlertControl * {
        for (u32 i = m_controls.Count(); i-- > 0;) {
            if (m_controls[i]->Holds(x, y) && (m_controls[i]->m_flags & need) == need)
                return m_controls[i];
        }
        return nullptr;
    };
    auto anyPressed = [&]() {
        for (u32 i = 0; i < m_controls.Count(); ++i) {
            if (m_controls[i]->m_flags & ALERT_CTL_PRESSED)
                return true;
        }
        return false;
    };
    switch (msg.type) {
    case OS_MSG_KEY_DOWN:
        if (IsKey(msg, ALERT_KEY_ENTER) || IsKey(msg, ALERT_KEY_SPACE)) {
            StopHover();
            AlertControl *target = find(ALERT_CTL_FOCUS);
            // Enter falls back to the default button when the focus is on a link; Space has no
            // such fallback and does nothing there.
            if (!target && IsKey(msg, ALERT_KEY_ENTER))
                target = find(ALERT_CTL_IS_DEFAULT);
            if (target) {
                // The key press only marks the button; the command follows in Click when the key
                // is released.
                target->m_flags |= ALERT_CTL_PRESSED;
                m_dirty = true;
            }
        } else if (IsKey(msg, ALERT_KEY_TAB) || IsKey(msg, ALERT_KEY_LEFT) || IsKey(msg, ALERT_KEY_RIGHT) ||
                   IsKey(msg, ALERT_KEY_UP) || IsKey(msg, ALERT_KEY_DOWN)) {
            StopHover();
            // Moving the focus is refused while a control is held down, so a press and its release
            // belong to the same state.
            if (anyPressed())
                break;
            bool backward = IsKey(msg, ALERT_KEY_LEFT) || IsKey(msg, ALERT_KEY_UP) ||
                            (IsKey(msg, ALERT_KEY_TAB) && OsKeyIsDown(OS_KEY_SHIFT));
            LayoutFocus(true, backward);
        }
        break;
    case OS_MSG_KEY_UP:
        if (IsKey(msg, ALERT_KEY_ENTER) || IsKey(msg, ALERT_KEY_SPACE))
            Click(find(ALERT_CTL_PRESSED));
        break;
    case OS_MSG_BUTTON_DOWN:
        if (msg.value != OS_BUTTON_LEFT)
            break;
        StopHover();
        if (AlertControl *control = under(msg.x, msg.y, 0)) {
            control->m_flags |= ALERT_CTL_PRESSED;
            m_dirty = true;
        }
        break;
    case OS_MSG_BUTTON_UP:
        if (msg.value == OS_BUTTON_LEFT)
            Click(under(msg.x, msg.y, 0));
        break;
    // Hover flags are recomputed for every control on each move, so at most one stays hovered.
    case OS_MSG_MOUSE_MOVE: {
        AlertControl *hovered = under(msg.x, msg.y, ALERT_CTL_HOVER);
        bool gained = false;
        for (u32 i = 0; i < m_controls.Count(); ++i) {
            AlertControl *c = m_controls[i];
            if (c == hovered) {
                gained = !(c->m_flags & ALERT_CTL_HOVERED);
                c->m_flags |= ALERT_CTL_HOVERED;
            } else {
                c->m_flags &= ~(u32)ALERT_CTL_HOVERED;
            }
        }
        // The timer starts when a control becomes hovered, not on each further move over it, so
        // the delay counts from entry. Going straight to another hover control starts it anew.
        if (gained)
            OsWindowSetTimer(this, ALERT_HOVER_MS);
        else if (!hovered)
            StopHover();
        m_dirty = true;
        break;
    }
    case OS_MSG_TIMER: {
        // Stopping the timer first makes it fire once for each hover.
        StopHover();
        for (u32 i = 0; i < m_controls.Count(); ++i) {
            AlertControl *c = m_controls[i];
            if ((c->m_flags & ALERT_CTL_HOVERED) && !(c->m_flags & ALERT_CTL_FOCUS)) {
                for (u32 j = 0; j < m_controls.Count(); ++j)
                    m_controls[j]->m_flags &= ~(u32)ALERT_CTL_FOCUS;
                // The focus flag is moved by hand, then LayoutFocus without move keeps it there
                // and works out the default frame again.
                c->m_flags |= ALERT_CTL_FOCUS;
                LayoutFocus(false, false);
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

void AlertWindow::OnCommand(u32 id) {
    (void)id;
}

// The controls stay alive here because Close is called from OnCommand, and Click still walks the
// list afterwards. RunModal deletes them once the loop has ended.
void AlertWindow::Close() {
    OsWindowClose(this);
    m_done = true;
}

void AlertWindow::RunModal() {
    // Ends when Close has set m_done or when pumping reports false. In the second case no command
    // has to have run, so m_result may still be 0.
    while (!m_done && OsWindowPumpMessages(true))
        ;
    ClearControls();
    OsWindowClose(this);
}

// --- The two alerts ------------------------------------------------------------------

namespace {

void AlertOpenLink(u32 urlId) {
    // The 3-D window, when there is one, would hide the browser; the
    // renderer offers no current device here, so the page opens as it is.
    UrlOpenById(urlId);
}

// Returns the buffer so that the call can stand directly in a control's argument list.
char *UrlText(u32 urlId, char *buffer) {
    UrlGet(urlId, URL_CHARS, buffer);
    return buffer;
}

} // namespace

AlertMessageWindow::AlertMessageWindow(const char *text, u32 urlId)
    : AlertWindow(ConstTextEmbGet(TEXTEMB_CAPTION), ALERT_WIDTH, ALERT_HEIGHT, false) {
    m_urlId = urlId;
    char url[URL_CHARS];
    // The panel comes first because it would paint over anything drawn before it. The button
    // stands before the link, so it is the first tab stop and has the focus at the start, although
    // the link is higher up in the window. The local url buffer is enough, since the link copies
    // its text.
    AddControls({
        new AlertPanel({0, 0, 600, 200}, ALERT_FACE),
        new AlertStatic(0, {16, 16, 584, 128}, text, BLACK, ALERT_TEXT_LINES),
        new AlertButton(2, {262, 167, 338, 190}, ConstTextEmbGet(TEXTEMB_OK), ALERT_CTL_DEFAULT, ALERT_FACE, BLACK),
        new AlertLink(1, {16, 128, 584, 144}, UrlText(urlId, url), LINK_COLOR, LINK_HOVER, 0),
    });
}

void AlertMessageWindow::OnCommand(u32 id) {
    if (id == 1)
        AlertOpenLink(m_urlId);
    else if (id == 2)
        Close();
}

AlertYesNoWindow::AlertYesNoWindow(const char *text, const char *question, u32 urlId)
    : AlertWindow(ConstTextEmbGet(TEXTEMB_CAPTION), ALERT_WIDTH, ALERT_HEIGHT, false) {
    m_urlId = urlId;
    char url[URL_CHARS];
    // Tab order is Yes, No, link, and Yes starts with the focus. The ids 2 and 3 are the ones
    // OnCommand tells apart.
    AddControls({
        new AlertPanel({0, 0, 600, 200}, ALERT_FACE),
        new AlertStatic(0, {16, 16, 584, 96}, text, BLACK, ALERT_TEXT_LINES),
        new AlertStatic(0, {16, 128, 584, 144}, question, BLACK, ALERT_TEXT_LINES),
        new AlertButton(2, {220, 167, 296, 190}, ConstTextEmbGet(TEXTEMB_YES), ALERT_CTL_DEFAULT, ALERT_FACE, BLACK),
        new AlertButton(3, {304, 167, 380, 190}, ConstTextEmbGet(TEXTEMB_NO), ALERT_CTL_STYLE2, ALERT_FACE, BLACK),
        new AlertLink(1, {16, 96, 584, 128}, UrlText(urlId, url), LINK_COLOR, LINK_HOVER, 0),
    });
}

void AlertYesNoWindow::OnCommand(u32 id) {
    if (id == 1) {
        AlertOpenLink(m_urlId);
    } else if (id == 2 || id == 3) {
        // Yes stores 1 and No stores 0; the result must be set before AlertAskYesNo reads it after
        // the modal loop.
        m_result = id == 2;
        Close();
    }
}

namespace {

// What the tests read and set (see the header).
constexpr u32 ALERT_NO_TEST_ANSWER = (u32)-1;
// The value (u32)-1 means that real windows are shown, which leaves 0 and 1 free as answers.
u32 s_testAnswer = ALERT_NO_TEST_ANSWER;
char s_lastText[512];
u32 s_lastUrlId;

// Runs before the test answer is looked at, so a call is recorded whether or not a window follows.
// A null text is kept as an empty string.
void AlertKeep(const char *name, const char *text, u32 urlId) {
    CallTraceNote(name);
    StrPrintf(s_lastText, sizeof(s_lastText), "%s", text ? text : "");
    s_lastUrlId = urlId;
}

} // namespace

void AlertShowModal(const char *text, u32 urlId) {
    AlertKeep("AlertShowModal", text, urlId);
    // Every alert tells of a failure; the log keeps it where no window shows.
    LogMsg(2, "%s", text ? text : "");
    if (s_testAnswer != ALERT_NO_TEST_ANSWER)
        return;
    AlertMessageWindow window(text, urlId);
    window.RunModal();
}

u32 AlertAskYesNo(const char *text, const char *question, u32 urlId) {
    // The question itself is not kept, just the text and the URL id.
    AlertKeep("AlertAskYesNo", text, urlId);
    if (s_testAnswer != ALERT_NO_TEST_ANSWER)
        return s_testAnswer;
    AlertYesNoWindow window(text, question, urlId);
    window.RunModal();
    // RunModal has deleted the controls by now, but the window object lives until the function
    // returns, so its result can still be read.
    return window.m_result;
}

// Passing (u32)-1 brings the real windows back without clearing the kept text and URL id;
// AlertTestReset does both.
void AlertTestSetAnswer(u32 answer) {
    s_testAnswer = answer;
}

const char *AlertTestGetLastText() {
    // Points into the static buffer, so the next alert or a reset changes what the caller sees.
    return s_lastText;
}

u32 AlertTestGetLastUrlId() {
    return s_lastUrlId;
}

void AlertTestReset() {
    s_testAnswer = ALERT_NO_TEST_ANSWER;
    s_lastText[0] = 0;
    s_lastUrlId = 0;
}
