// Interface pictures of items and models on the asset pack: a model file's
// own picture, undyed or dyed through its mask; the placeholder pair for a
// model without one; white for an item composite without geometry or an
// item the client does not hold.
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/model/mdlbloat.h"
#include "tests/support/composite_data.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/composite/compositeui.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"

namespace ui_skin {
namespace {

constexpr u32 PICTURE_MODEL = 0x6100, PICTURELESS_MODEL = 0x6200;
constexpr u32 PICTURE_ARGB = 0xFF2080C0;
constexpr u32 PICTURE_DYED_ITEM = 0x7000;

std::vector<std::string> &PictureLogged() {
    static std::vector<std::string> s_logged;
    return s_logged;
}
void PictureCollect(int, const char16_t *text) {
    PictureLogged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}
u32 PictureLogCount(const std::string &text) {
    u32 n = 0;
    for (const std::string &line : PictureLogged())
        n += line.find(text) != std::string::npos;
    return n;
}

std::vector<uint8_t> PictureTga(u32 dim, u32 argb) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {dim, dim}, 1, nullptr);
    for (u32 i = 0; i < dim * dim; ++i)
        ((u32 *)bits[0])[i] = argb;
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"ui.tga", bits, nullptr, GR_FORMAT_ARGB8888, {dim, dim}, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(data.begin(), data.end());
}

// The texture's size and format once its file has been read.
const CIGrTexture2dData *PictureData(HGrTexture texture) {
    CIGrTextureCache *cache = IGrTextureGetCache(DDI_TEXTURE_2D);
    for (u32 i = 0; i < 64 && cache->m_pending.Head(); ++i)
        IGrTextureFileLoad(cache->m_pending.Head(), true, nullptr);
    CIGrTextureData *data = IGrTextureFromHandle(texture)->m_data;
    data->Prepare();
    return static_cast<const CIGrTexture2dData *>(data);
}

class CompositeUiTexture : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        PictureLogged().clear();
        LogHandlerAdd(PictureCollect);
        Store(PICTURE_MODEL, MDL_STREAM_UI_IMAGE, PictureTga(32, PICTURE_ARGB));
        Store(PICTURE_MODEL, MDL_STREAM_UI_IMAGE2, PictureTga(32, 0xFFFFFFFF));
    }
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleRelease(texture);
        item_test::Reset();
        CompositeTestLoadItems({});
        LogHandlerRemove(PictureCollect);
        UiSkinFixture::TearDown();
    }
    void Store(u32 id, u8 stream, const std::vector<uint8_t> &bytes) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, id, stream, &opened);
    }
    HGrTexture Keep(HGrTexture texture) {
        EXPECT_NE(texture, nullptr);
        m_textures.push_back(texture);
        return texture;
    }
    std::vector<HGrTexture> m_textures;
};

TEST_F(CompositeUiTexture, AModelsPictureIsDyedThroughItsMaskIntoANewTexture) {
    // A custom dye of 0 is no dye: the picture itself.
    const CIGrTexture2dData *plain = PictureData(Keep(CompositeLoadUiTextureByFile(PICTURE_MODEL)));
    EXPECT_EQ(plain->m_dims.x, 32u);
    EXPECT_EQ(PictureData(Keep(CompositeLoadUiTextureDyed(PICTURE_MODEL, 0, 0, 0))), plain);

    const CIGrTexture2dData *dyed = PictureData(Keep(CompositeLoadUiTextureDyed(PICTURE_MODEL, 0, 0x123, 2)));
    EXPECT_NE(dyed, plain);
    EXPECT_EQ(dyed->m_dims.x, COMPOSITE_UI_DYED_DIMS.x);
    EXPECT_EQ(dyed->m_dims.y, COMPOSITE_UI_DYED_DIMS.y);
    EXPECT_EQ(dyed->m_format, (u32)GR_FORMAT_DXT3);

    // A held item is read by its data: its model file and dye.
    item_test::Set(PICTURE_DYED_ITEM, {PICTURE_MODEL, 1, 2, 0x123, 0, ITEM_FLAG_DYED});
    EXPECT_EQ(PictureData(Keep(CompositeLoadItemUiTexture(PICTURE_DYED_ITEM)))->m_dims.x, COMPOSITE_UI_DYED_DIMS.x);
    EXPECT_EQ(PictureLogged().size(), 0u);
}

TEST_F(CompositeUiTexture, MissingPicturesFallBackWithOneLine) {
    // No picture: the placeholder pair, dyed like a picture of its own.
    const CIGrTexture2dData *placeholder = PictureData(Keep(CompositeLoadUiTextureByFile(PICTURELESS_MODEL)));
    EXPECT_EQ(placeholder->m_dims.x, 64u) << "the asset pack's placeholder";
    EXPECT_EQ(PictureLogCount("Model (fileId = 0x6200) missing ui texture."), 1u);

    // A composite item: its geometry for the current composite's sex, and
    // none gives white with the composite module's line first.
    CompositeTestLoadItems({{40, PICTURE_MODEL}});
    EXPECT_EQ(PictureData(Keep(CompositeLoadUiTextureByFlags(40, ITEM_FLAG_COMPOSITE)))->m_dims.x, 32u);
    const struct {
        u32 id;
        const char *line;
    } rows[] = {
        {41, "Composite id 41 is not an item."},
        {0xFFFF, "Composite id 65535 is not an item."},
    };
    for (const auto &row : rows) {
        PictureLogged().clear();
        const CIGrTexture2dData *white = PictureData(Keep(CompositeLoadUiTextureByFlags(row.id, ITEM_FLAG_COMPOSITE)));
        EXPECT_EQ(white->m_dims.x, 4u) << row.id;
        ASSERT_EQ(PictureLogged().size(), 2u) << row.id;
        EXPECT_NE(PictureLogged()[0].find(row.line), std::string::npos) << PictureLogged()[0];
        EXPECT_NE(PictureLogged()[1].find("does not have geometry."), std::string::npos) << PictureLogged()[1];
    }

    // An item id the client does not hold (the server's): white, logged.
    PictureLogged().clear();
    EXPECT_EQ(PictureData(Keep(CompositeLoadItemUiTexture(0x7777)))->m_dims.x, 4u);
    EXPECT_EQ(PictureLogCount("Item 30583 is not known."), 1u);
}

TEST(CompositeUiTextureArgs, ZeroIdsAssert) {
    EXPECT_DEATH(CompositeLoadItemUiTexture(0), "itemId");
    EXPECT_DEATH(CompositeLoadUiTextureByFile(0), "fileId");
    EXPECT_DEATH(CompositeLoadUiTextureByFlags(0, ITEM_FLAG_COMPOSITE), "fileId \\|\\| !\\(itemFlags");
    EXPECT_DEATH(CompositeLoadUiTextureDyed(0, ITEM_FLAG_COMPOSITE, 1, 1), "fileId \\|\\| !\\(itemFlags");
}

} // namespace
} // namespace ui_skin
