// The controls gallery: one dialog holding every kind of control, on the
// software device with a data archive of test fonts, driven the way the
// client drives it (mouse and key events into the frame system, ticks and
// drawn frames) with every notification the dialog hears written down as a
// line of text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctllistdraw.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltab.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framecache.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frametick.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/sample_font.h"
#include "tests/support/frame_fixture.h"
#include "tests/platform/d3d9/conformance/golden.h"

namespace ctl_gallery {

// The screen, and the scale of the gallery's layout, drawn for a screen of
// 320 x 240: every child's rectangle is multiplied by it.
constexpr u32 W = 480, H = 360;
constexpr float LAYOUT_SCALE = 1.5f;
// The sample font's line height, and its range files: printable ASCII,
// Latin-1, CJK symbols and kana, the first ideographs.
constexpr u32 FONT_HEIGHT = 12;
constexpr u32 FONT_RANGE_COUNT = 4;
constexpr u32 FONT_FILES[FONT_RANGE_COUNT] = {0x600, 0x602, 0x603, 0x604};
constexpr FrameCharRange FONT_RANGES[FONT_RANGE_COUNT] = {{0x21, 0x7E}, {0xA0, 0xFF}, {0x3000, 0x30FF}, {0x4E00, 0x4E3F}};
constexpr u32 FLOAT_IMAGE_FILE = 0x601; // the marked-up text's floated picture

// Engine keys the script presses.
enum : u32 {
    KEY_ESCAPE = 9,
    KEY_ENTER = 20,
    KEY_DOWN = 28,
    KEY_LEFT = 29,
    KEY_RIGHT = 30,
    KEY_UP = 31,
};

// Control codes of the gallery's children.
enum : i32 {
    CODE_TITLE = 1,
    CODE_SOUND = 2,
    CODE_MUSIC = 3,
    CODE_LOW = 4,
    CODE_HIGH = 5,
    CODE_LIST = 10,
    CODE_FRUIT = 11,
    CODE_MARKUP = 12,
    CODE_PAGES = 13,
    CODE_SLIDER = 14,
    CODE_PROGRESS = 15,
    CODE_OK = 16,
    CODE_CANCEL = 17,
    CODE_MESSAGE = 18,
};

inline std::vector<std::string> g_trace;

inline std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text && *text; ++text)
        out.push_back(*text < 0x80 ? (char)*text : '?');
    return out;
}

inline std::string Format(const char *format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// One notification as a line: the child's code, then what it says, records
// spelled out by the kind of child.
inline std::string Describe(const FrameMsgNotify &n) {
    const u32 id = n.notifyId;
    const unsigned_ptr p = n.param1;
    switch (n.childCode) {
    case CODE_LIST:
        if (id == CTL_LIST_NOTIFY_CLICK || id == CTL_LIST_NOTIFY_RIGHT_CLICK) {
            const CtlListClick &c = *(const CtlListClick *)p;
            return Format("list %s row %d", id == CTL_LIST_NOTIFY_CLICK ? "click" : "right-click", (int)c.row);
        }
        if (id == CTL_LIST_NOTIFY_PRESS) {
            const CtlListPress &c = *(const CtlListPress *)p;
            return Format("list press row %d value %u", (int)c.row, c.value);
        }
        if (id == CTL_LIST_NOTIFY_FIELD_ENTER || id == CTL_LIST_NOTIFY_FIELD_LEAVE) {
            const CtlListFieldHover &c = *(const CtlListFieldHover *)p;
            return Format("list %s row %d", id == CTL_LIST_NOTIFY_FIELD_ENTER ? "enter" : "leave", (int)c.row);
        }
        if (id == CTL_LIST_NOTIFY_SELECT)
            return Format("list select %d", (int)(u32)p);
        if (id == CTL_LIST_NOTIFY_DOUBLE_CLICK) {
            const CtlListFieldPoint &c = *(const CtlListFieldPoint *)p;
            return Format("list double-click row %d", (int)c.row);
        }
        break;
    case CODE_FRUIT:
        if (id == CTL_FRAMELIST_NOTIFY_ITEM) {
            const CtlFrameListItemNotify &c = *(const CtlFrameListItemNotify *)p;
            return Format("fruit item %d says %u (%u)", c.code, c.notifyId, (u32)c.param1);
        }
        break;
    case CODE_PAGES:
        if (id == CTL_PAGE_NOTIFY_SELECT)
            return Format("pages select %d", (int)(i32)p);
        if (id == CTL_PAGE_NOTIFY_PAGE) {
            const CtlPageNotify &c = *(const CtlPageNotify *)p;
            return Format("pages page %d says %u (%u)", c.pageCode, c.notifyId, (u32)c.param1);
        }
        break;
    case CODE_SLIDER: {
        const char *what = id == CTL_SLIDER_NOTIFY_PRESS    ? "press"
                           : id == CTL_SLIDER_NOTIFY_CHANGE ? "change"
                                                            : "release";
        return Format("slider %s %d", what, (int)(i32)p);
    }
    case CODE_PROGRESS:
        return Format("progress done %u", (u32)p);
    case CODE_MARKUP:
        if (id == CTLTEXT_ML_NOTIFY_LINK)
            return Format("markup link %u", (u32)p);
        if (id == CTLTEXT_ML_NOTIFY_DECODED)
            return Format("markup decoded %u", (u32)p);
        break;
    case CODE_MESSAGE:
        return Format("message says %u (%u)", id, (u32)p);
    case CODE_TITLE:
        return Format("title decoded %u", (u32)p);
    default:
        if (n.childCode >= CODE_SOUND && n.childCode <= CODE_CANCEL) {
            const char *what = id == CTLBTN_NOTIFY_CLICKED   ? "clicked"
                               : id == CTLBTN_NOTIFY_CHECKED ? "checked"
                                                             : "unchecked";
            return Format("button %d %s", n.childCode, what);
        }
        break;
    }
    return Format("child %d says %u (%u)", n.childCode, id, (u32)p);
}

// The gallery dialog: an engine dialog that records what its children tell it.
inline int GalleryProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefDlgProc;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId >= CTL_NOTIFY_FIRST)
            g_trace.push_back(Describe(n));
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The message dialog's skin, as the game's message boxes give it: the engine
// dialog draws no background of its own, the skin a panel with a light edge
// behind its children.
inline int MessageSkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        return 0;
    if (hdr.msgId == FRAME_MSG_PREPAINT && ((const FrameMsgPrepaint *)msg)->element == 0) {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        HGrMaterial edge = GrBuildColorMaterialEx(0xFFA0A8B8, 0x3E0, 0);
        HGrMaterial panel = GrBuildColorMaterialEx(0xFF404C60, 0x3E0, 0);
        const float inner[4] = {p.rect[0] + 1, p.rect[1] + 1, p.rect[2] - 1, p.rect[3] - 1};
        FrameAddTexture(hdr.frameId, p.rect, edge, {1, 1}, {0, 0}, p.layer, nullptr);
        FrameAddTexture(hdr.frameId, inner, panel, {1, 1}, {0, 0}, p.layer, nullptr);
        HandleRelease(edge);
        HandleRelease(panel);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Items of the fruit list are labels sorted by their text, naturally.
inline int FruitOrder(FrameId a, FrameId b) {
    CArray<char16_t> ta, tb;
    CtlTextGetDecodedText(a, &ta);
    CtlTextGetDecodedText(b, &tb);
    return CtlTextSelectableCompare(ta.m_data, tb.m_data) > 0;
}

// A decoded text arriving at a frame for one of its decodes (the string
// files of the gallery's coded texts never come).
inline void Arrive(FrameId f, u32 tag, const char16_t *text) {
    FrameMsgTextReady ready = {tag, text};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
}

class GalleryFixture : public FrameFixture {
protected:
    GalleryFixture() : FrameFixture(FRAME_FIXTURE_SOFTWARE, W, H) {}

    void SetUp() override {
        g_trace.clear();
        // The archive is the process's default one, opened outside the context.
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        FrameFixture::SetUp();
        IFrameSetScreenSize(W, H);
        StoreFont();
        StoreFloatImage();
        // Coded texts of ids wait for a string file that never comes; the
        // gallery shows literal runs only.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_coded = TextEncodeId(5);
        CtlTextMlSetBulletMaterial(GrBuildColorMaterialEx(0xFFE0C040, 992, 0), {6, 6}, {0, 0}, {6, 6}, {0, -1});
    }
    void TearDown() override {
        CtlTextMlSetBulletMaterial(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
        if (m_icons)
            HandleRelease(m_icons);
        IFrameSetScreenSize(1024, 768);
        FrameFixture::TearDown();
        IFrameFontClearRegistrations();
        PropContextSet(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // The sample font at 12 pixels for every font id, and the text styles:
    // 0 white body text, 1 a yellow heading.
    void StoreFont() {
        char16_t names[FONT_RANGE_COUNT][ARCHIVE_FILE_NAME_CHARS];
        const char16_t *pointers[FONT_RANGE_COUNT];
        for (u32 r = 0; r < FONT_RANGE_COUNT; ++r) {
            const fontw::Bytes file =
                fontw::SampleRangeFile(FONT_RANGES[r].first, FONT_RANGES[r].last + 1, FONT_HEIGHT);
            ASSERT_FALSE(file.empty()) << "the sample font has no glyphs of " << FONT_HEIGHT << " rows";
            HFile out = FileOpenById(FONT_FILES[r], FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(FileWrite(out, file.data(), (u32)file.size()));
            FileClose(out);
            FormatArchiveFileId(FONT_FILES[r], names[r]);
            pointers[r] = names[r];
        }
        IFrameFontClearRegistrations();
        for (u32 id = 0; id < 8; ++id)
            FrameRegisterFont(0, 0, id, 0, {FONT_HEIGHT + 2, FONT_HEIGHT}, FONT_RANGE_COUNT, pointers, FONT_RANGES);
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
        FrameRegisterTextStyle(1, 0, 0, 0xFFFFE060, u"Heading");
    }

    // The floated picture of the marked-up text, a TGA file of the archive:
    // 32 x 32 (textures are powers of two), orange with a dark frame and a
    // light diagonal.
    void StoreFloatImage() {
        constexpr u32 SIDE = 32;
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {SIDE, SIDE}, 1, nullptr);
        for (u32 y = 0; y < SIDE; ++y)
            for (u32 x = 0; x < SIDE; ++x)
                ((u32 *)bits[0])[y * SIDE + x] = (x < 3 || x >= SIDE - 3 || y < 3 || y >= SIDE - 3) ? 0xFF302010
                                                 : (x + 1 >= y && x <= y + 1)                       ? 0xFFF0F0E0
                                                                                                    : 0xFFE08020;
        CArray<u8> data;
        const u32 saved =
            GrImageSaveToMemory(&data, u"float.tga", bits, nullptr, GR_FORMAT_ARGB8888, {SIDE, SIDE}, 1);
        GrImageFree(bits);
        ASSERT_NE(saved, 0u);
        HFile out = FileOpenById(FLOAT_IMAGE_FILE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, data.m_data, data.Count()));
        FileClose(out);
    }

    // A child of the gallery at {x, y} of size {w, h}, frame units of the
    // 320 x 240 layout from the gallery's lower left corner.
    FrameId Child(FrameId parent, u32 styles, i32 code, FrameProc proc, void *param, const MathRect &r) {
        FrameId f = FrameCreate(parent, styles, code, proc, param, nullptr);
        const float k = LAYOUT_SCALE;
        FrameSetRectEx(f, {r.x0 * k, r.y0 * k}, {r.x1 * k, r.y1 * k}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }
    FrameId Button(i32 code, u32 styles, const char16_t *text, const MathRect &r) {
        FrameId f = Child(m_gallery, styles | CTL_STYLE_FOCUSABLE, code, CtlBtnProc, nullptr, r);
        CtlBtnSetText(f, text);
        return f;
    }

    // An image list of three 8 x 8 swatches: red, green, blue.
    HFrameImageList Icons() {
        HFrameImageList icons = FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {8, 8}, 4);
        const u32 colors[3] = {0xFFE04040, 0xFF40C040, 0xFF4060E0};
        for (u32 i = 0; i < 3; ++i) {
            void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {8, 8}, 1, nullptr);
            for (u32 p = 0; p < 64; ++p)
                ((u32 *)bits[0])[p] = (p % 8 == 0 || p % 8 == 7 || p < 8 || p >= 56) ? 0xFF000000 : colors[i];
            HGrTexture source = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {8, 8}, 1,
                                                GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIPMAPS);
            GrImageFree(bits);
            const u32 index = FrameImageListAllocIndex(icons);
            FrameImageListSetImage(icons, index, source, {0, 0}, 0, 0);
            GrTextureRelease(source);
        }
        return icons;
    }

    // Builds the whole gallery.
    void Build() {
        m_gallery = FrameCreate(0, 0, 1, GalleryProc, nullptr, nullptr);
        FrameSetRectEx(m_gallery, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);

        // Title, check boxes and a radio group.
        m_title = Child(m_gallery, 0, CODE_TITLE, CtlTextProc, (void *)m_coded.c_str(), {4, 228, 120, 10});
        Arrive(m_title, CTLTEXT_DECODE_TAG, u"LABEL");
        Button(CODE_SOUND, CTLBTN_STYLE_CHECK, u"BELL", {4, 206, 64, 20});
        Button(CODE_MUSIC, CTLBTN_STYLE_CHECK, u"ALTo", {4, 184, 64, 20});
        Button(CODE_LOW, CTLBTN_STYLE_RADIO | CTLBTN_STYLE_GROUP, u"Lo", {72, 206, 64, 20});
        Button(CODE_HIGH, CTLBTN_STYLE_RADIO, u"HI", {72, 184, 64, 20});
        CtlSendValue71(FrameGetChild(m_gallery, CODE_LOW), 1);

        // A list of 200 rows with a swatch each, and its scroll bar.
        m_list = Child(m_gallery, CTL_STYLE_FOCUSABLE, CODE_LIST, CtlListProc, nullptr, {4, 42, 140, 138});
        m_icons = Icons();
        FrameSendMessage(m_list, CTL_LIST_MSG_SET_IMAGE_LIST, m_icons, nullptr);
        for (u32 row = 0; row < 200; ++row) {
            u32 image = row % 3;
            CtlListItem item = {};
            item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_VALUE;
            item.text = (char16_t *)m_coded.c_str();
            item.images = &image;
            item.imageCount = 1;
            item.value = 1000 + row;
            FrameSendMessage(m_list, CTL_LIST_MSG_ADD_ROW, &item, nullptr);
            const std::u16string text = u"LoT " + std::u16string(1, u'0' + row / 100) +
                                        std::u16string(1, u'0' + row / 10 % 10) + std::u16string(1, u'0' + row % 10);
            Arrive(m_list, ICtlListGetDecodeTag(m_list, 0, item.index), text.c_str());
        }

        // A frame list of labels kept in natural order.
        m_fruit = Child(m_gallery, CTL_FRAMELIST_STYLE_FIT_WIDTH, CODE_FRUIT, CtlFrameListProc, nullptr,
                        {150, 140, 80, 40});
        CtlFrameListSetSortHandler(m_fruit, FruitOrder);
        const char16_t *fruit[] = {u"TAB 10", u"TAB 1", u"ALL", u"TAB 010B"};
        for (i32 i = 0; i < 4; ++i)
            Arrive(CtlFrameListAddItem(m_fruit, 0, i, CtlTextProc, (void *)m_coded.c_str()), CTLTEXT_DECODE_TAG,
                   fruit[i]);
        Settle();
        CtlFrameListSort(m_fruit);

        // Marked-up text: a style span, a named colour, a link, a floated
        // image and bullets.
        m_markup = Child(m_gallery, 0, CODE_MARKUP, CtlTextMlProc, nullptr, {150, 52, 166, 84});
        char16_t imageName[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(FLOAT_IMAGE_FILE, imageName);
        const char16_t *imageNames[1] = {imageName};
        CtlTextMlTextAndImagesMsg set = {m_coded.c_str(), 1, imageNames};
        FrameSendMessage(m_markup, CTLTEXT_ML_MSG_SET_TEXT_AND_IMAGES, &set, nullptr);
        Arrive(m_markup, 0,
               u"<img=0 size=(20,20) halign=left><font=$Heading>HELLo</font> ALL <c=@Quest>BLoT</c> <a=7>LABEL</a> "
               u"TELL oTTo ABLE BELL HALL BALL. Grüße, déjà vu. かな 一丁<li>oBoE</li><li>ATo LL</li>");

        // Tab pages: two pages of one label each.
        m_pages = Child(m_gallery, 0, CODE_PAGES, CtlPageProc, nullptr, {234, 140, 82, 70});
        const char16_t *tabs[2] = {u"ABE", u"LIT"};
        for (i32 page = 0; page < 2; ++page) {
            CtlPageItem item = {nullptr, 0, page, CtlTextProc, nullptr};
            FrameId pageFrame = CtlPageAddPage(m_pages, item);
            CtlTextSetText(pageFrame, page ? u"BALL" : u"HALL");
            CtlBtnSetText(FrameGetChild(m_pages, ~page), tabs[page]);
        }

        // A slider and a progress bar that counts with the automatic text.
        CtlSliderRange range = {0, 10};
        m_slider = Child(m_gallery, CTL_STYLE_FOCUSABLE, CODE_SLIDER, CtlSliderProc, &range, {4, 26, 140, 12});
        FrameSendMessage(m_slider, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)3, nullptr);
        m_progress = Child(m_gallery, CTL_PROGRESS_STYLE_TEXT_COUNT, CODE_PROGRESS, CtlProgressProc, nullptr,
                           {150, 26, 166, 14});
        FrameSendMessage(m_progress, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)5, nullptr);

        // Default and cancel buttons.
        Button(CODE_OK, CTLBTN_STYLE_DEFAULT, u"TELL", {200, 2, 56, 20});
        Button(CODE_CANCEL, CTLBTN_STYLE_CANCEL, u"BAIL", {260, 2, 56, 20});
        Settle();
    }

    // The message dialog, opened over the gallery.
    void OpenMessage() {
        DlgMsgCreate create = {m_coded.c_str()};
        m_message = FrameCreate(m_gallery, DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL, CODE_MESSAGE,
                                DlgMsgProc, &create, nullptr);
        FrameSubclass(m_message, MessageSkinProc, 0);
        CtlBtnSetText(FrameGetChild(m_message, DLG_MSG_CHILD_BTN_5), u"ABLE");
        CtlBtnSetText(FrameGetChild(m_message, DLG_MSG_CHILD_BTN_2), u"BAIL");
        const FrameId text = FindClass(FrameGetChild(m_message, DLG_MSG_CHILD_TEXT), CtlTextMlProc);
        EXPECT_NE(text, 0u) << "the message's markup text";
        if (text)
            Arrive(text, 0, u"LEAVE <c=@Warning>ALL</c>?");
        // In the middle of the screen, at the size it asks for.
        MathVec2 size = {0, 0};
        FrameMeasure(&size, m_message, {(float)W, (float)H});
        FrameSetRectEx(m_message, {((float)W - size.x) / 2, ((float)H - size.y) / 2}, size,
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Settle();
    }

    // The first frame of the subtree (the frame itself first) that has the class.
    static FrameId FindClass(FrameId f, FrameProc proc) {
        if (!f || FrameHasClass(f, proc))
            return f;
        for (FrameId c = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, c))
            if (FrameId found = FindClass(c, proc))
                return found;
        return 0;
    }

    // Lets posted work run: the scheduler, and a drawn frame without time.
    void Settle() {
        Pass(0);
        Frame(0);
    }

    // One frame of the client's loop: a tick of `ms` (timers, counting),
    // layout, content, the render cache over a dark screen; the picture is
    // read back when asked for.
    void Frame(u32 ms, golden::Image *picture = nullptr) {
        if (ms) {
            int stop = 0;
            EventHdr hdr = {0, 0, sizeof(ms), &stop, nullptr};
            FrameOnTick(&hdr, &ms);
            IFrameAdvanceTimers((float)ms / 1000.0f);
        }
        const float seconds = (float)ms / 1000.0f;
        IFrameLayoutPass();
        FrameContentUpdate(seconds);
        const u32 dark = 0xFF202830;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &dark);
        FrameCacheRender(seconds);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        if (picture) {
            picture->width = W;
            picture->height = H;
            picture->argb.assign(W * H, 0);
            const u32 size[2] = {W, H};
            EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, picture->argb.data()));
        }
        GrDeviceEndFrame(m_device);
    }

    // Mouse events at a point of the screen (frame units, y upward).
    void Mouse(u32 eventId, u32 button, float x, float y, u32 buttons) {
        FrameTestRaiseMouse(eventId, button, x / W, y / H, buttons);
    }
    // A left click: move there, press, release.
    void Click(float x, float y) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
        Settle();
    }
    void Wheel(float x, float y, i32 delta) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        Mouse(EVENT_MOUSE_WHEEL, (u32)delta, x, y, 0);
        Settle();
    }
    void Key(u32 key) {
        EventKey ev = {key, 0, 0};
        IEventContextDispatch(m_context, EVENT_KEY_DOWN, sizeof(ev), &ev, false, true);
        IEventContextDispatch(m_context, EVENT_KEY_UP, sizeof(ev), &ev, false, true);
        Settle();
    }
    // The centre of a child's rectangle on the screen.
    static MathVec2 Centre(FrameId f) {
        MathRect r;
        FrameGetFrameRect(&r, f);
        return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
    }
    void ClickOn(FrameId f) {
        const MathVec2 c = Centre(f);
        Click(c.x, c.y);
    }

    // The trace so far, under a heading for the step, emptied.
    void Step(const char *name) {
        m_log += std::string("== ") + name + "\n";
        for (const std::string &line : g_trace)
            m_log += line + "\n";
        g_trace.clear();
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    HFrameImageList m_icons = nullptr;
    FrameId m_gallery = 0, m_title = 0, m_list = 0, m_fruit = 0, m_markup = 0, m_pages = 0, m_slider = 0,
            m_progress = 0, m_message = 0;
    std::string m_log;
    std::u16string m_coded; // the coded text of every decoded text
};

} // namespace ctl_gallery
