// Images of marked-up text on the software device: an image named by the
// control's image list or by a file id of the data archive shows its pixels
// where the text places it; ids the archive lacks place nothing.
#include "tests/engine/controls/ctl_gallery_fixture.h"

#include "engine/controls/ctlimage.h"
#include "tests/engine/controls/ctl_log_capture.h"

namespace ctl_gallery {
namespace {

constexpr u32 IMAGE_FILE = 0x900; // 2304
constexpr u32 MAGENTA = 0xFFFF00FF;

class CtlTextMlImage : public GalleryFixture {
protected:
    // A 16 x 16 opaque magenta picture.
    static void **MagentaBits() {
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
        for (u32 p = 0; p < 256; ++p)
            ((u32 *)bits[0])[p] = MAGENTA;
        return bits;
    }
    // The picture as a TGA file of the archive.
    void StoreImage() {
        void **bits = MagentaBits();
        CArray<u8> data;
        ASSERT_NE(GrImageSaveToMemory(&data, u"image.tga", bits, nullptr, GR_FORMAT_ARGB8888, {16, 16}, 1), 0u);
        GrImageFree(bits);
        HFile out = FileOpenById(IMAGE_FILE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, data.m_data, data.Count()));
        FileClose(out);
    }
    // ... and as a TGA file on disk.
    void WriteImageFile(const std::u16string &path) {
        void **bits = MagentaBits();
        ASSERT_EQ(GrImageSaveToFile(path.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, {16, 16}, 1), 1u);
        GrImageFree(bits);
    }

    // A markup control over the whole screen showing `text`, with the one
    // image file name; the number of magenta pixels once it is drawn.
    u32 DrawMarkup(const char16_t *text, const char16_t *imageName) {
        m_markup = FrameCreate(0, 0, CODE_MARKUP, CtlTextMlProc, nullptr, nullptr);
        FrameSetRectEx(m_markup, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        const char16_t *names[1] = {imageName};
        CtlTextMlTextAndImagesMsg set = {m_coded.c_str(), imageName ? 1u : 0u, names};
        FrameSendMessage(m_markup, CTLTEXT_ML_MSG_SET_TEXT_AND_IMAGES, &set, nullptr);
        Arrive(m_markup, 0, text);
        golden::Image picture;
        for (u32 i = 0; i < 4; ++i) {
            Settle();
            Frame(0, &picture);
        }
        u32 count = 0;
        for (u32 pixel : picture.argb)
            count += pixel == MAGENTA;
        return count;
    }
    // The markup's image children.
    u32 ImageChildren() const {
        u32 n = 0;
        for (FrameId c = FrameGetRelative(m_markup, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(m_markup, FRAME_RELATION_NEXT_SIBLING, c))
            n += FrameHasClass(c, CtlImgProc);
        return n;
    }
};

TEST_F(CtlTextMlImage, ImageOfTheImageListShowsItsPixels) {
    const std::u16string path = m_dir.Path("magenta.tga");
    WriteImageFile(path);
    // 20 x 20 on the screen, the art stretched over it.
    EXPECT_EQ(DrawMarkup(u"<img=0 size=(20,20)>ALL", path.c_str()), 400u);
    EXPECT_EQ(ImageChildren(), 1u);
}

// Every placement of an archive image covers its whole size with the art:
// aligned, stretched, windowed, inside a link and below text.
TEST_F(CtlTextMlImage, ImageOfAnArchiveFileShowsItsPixels) {
    StoreImage();
    EXPECT_EQ(DrawMarkup(u"<img fileId=2304 size=(24,12)>ALL", nullptr), 24u * 12u);
    EXPECT_EQ(ImageChildren(), 1u);
    FrameDestroy(m_markup);
    const char16_t *texts[] = {
        u"<img fileId=2304 size=(20,20) halign=right>ALL",
        u"<img fileId=2304 size=(20,20) halign=center>ALL",
        u"<img fileId=2304 size=(20,20) artSize=(32,32) viewSize=(16,16)>ALL",
        u"<img fileId=2304 size=(20,20) artSize=(32,32) viewPos=(8,8) viewSize=(8,8)>ALL",
        u"<a=7><img fileId=2304 size=(20,20)></a>ALL",
        u"<img fileId=2304 size=(20,20) consumeV=1>ALL",
        u"<li>ALL</li><img fileId=2304 size=(20,20)>ALL",
    };
    for (const char16_t *text : texts) {
        EXPECT_EQ(DrawMarkup(text, nullptr), 400u) << Narrow(text);
        FrameDestroy(m_markup);
    }
}

TEST_F(CtlTextMlImage, FileIdsTheArchiveLacksPlaceNoImage) {
    StoreImage();
    for (const char16_t *text : {u"<img fileId=0 size=(16,16)>ALL", u"<img fileId=2305 size=(16,16)>ALL"}) {
        ctl_log::Scope log;
        EXPECT_EQ(DrawMarkup(text, nullptr), 0u) << Narrow(text);
        EXPECT_EQ(ImageChildren(), 0u) << Narrow(text);
        bool reported = false;
        for (const std::string &line : ctl_log::s_lines)
            reported = reported || line.find("does not exist in this client's archive") != std::string::npos;
        EXPECT_TRUE(reported) << Narrow(text);
        FrameDestroy(m_markup);
    }
}

// Without a data archive (tests, fuzzing) every id is missing, not a fault.
TEST(CtlTextMlFileId, WithoutAnArchiveEveryIdIsMissing) {
    EXPECT_EQ(CtlTextMlFileIdMaterial(0), nullptr);
    EXPECT_EQ(CtlTextMlFileIdMaterial(7), nullptr);
}

} // namespace
} // namespace ctl_gallery
