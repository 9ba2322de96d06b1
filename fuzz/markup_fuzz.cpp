// The markup parser and engine over arbitrary decoded text (server text and
// player text reach the markup text control): with a fixed-pitch run
// handler and an image handler, every run offered lies inside the text and
// follows the previous one, no handler is offered more than the text holds,
// and every image placed has a positive size.
//
// Input: byte 0 the rectangle's width, byte 1 its height (in 4-unit steps),
// byte 2 the image count (0..3), then UTF-16 text.
#include <cstdint>
#include <string>

#include "engine/controls/ctltextml.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_TEXT = 4096;

fuzz::Bytes Input(uint8_t width, uint8_t height, uint8_t images, const std::u16string &text) {
    fuzz::Bytes out = {width, height, images};
    for (char16_t c : text) {
        out.push_back((uint8_t)(c & 0xFF));
        out.push_back((uint8_t)(c >> 8));
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "flow", Input(50, 25, 1, u"<img=0 size=(32,32) halign=right>text beside the image<br>and on"));
    fuzz::WriteSeed(dir, "spans", Input(80, 40, 0, u"<b><c=@ItemRare>x</b>y</c><a=3 color=#102030 text=go>link</a>"));
    fuzz::WriteSeed(dir, "quote", Input(30, 30, 0, u"<quote=4><b>x</b><quote=99>rest<li>item</li><indent>z"));
    fuzz::WriteSeed(dir, "faults",
                    Input(60, 10, 2, u"<img=2><img fileId=0 size=(16,16)><bold><c=#12345>size=(10 20) =1,000"));
    fuzz::WriteSeed(dir, "params",
                    Input(90, 90, 3, u"<img=1 size=(8, 8) artSize=(16,16) viewPos=(0,0) viewSize=(8,8) consumeV=1"));
}

struct Check {
    const char16_t *begin;
    const char16_t *end;
    const char16_t *last;
};

u32 LayRun(const char16_t *text, u32 count, const CtlTextMlStyle &, const float rect[4], FrameTextCursor *pen,
           float box[4], void *control) {
    Check *check = (Check *)control;
    FUZZ_CHECK(text >= check->last && text + count <= check->end);
    check->last = text;
    FUZZ_CHECK(pen->y <= 0);
    // Six units a character, lines 12 high and 14 apart.
    float width = rect[2] - rect[0];
    u32 perLine = width > 0 ? (u32)(width / 6) : 0;
    if (!perLine)
        return 0;
    u32 lines = (u32)((rect[3] - rect[1] + 2) / 14);
    u32 room = lines * perLine;
    u32 used = count < room ? count : room;
    if (used) {
        box[0] = rect[0];
        box[3] = rect[3];
        box[2] = rect[0] + (float)(used < perLine ? used : perLine) * 6;
        box[1] = rect[3] - (float)((used + perLine - 1) / perLine) * 14;
        pen->y = -(float)((used - 1) / perLine) * 14;
        pen->x = (float)((used - 1) % perLine + 1) * 6;
    }
    return used;
}

void PlaceImage(const CtlTextMlStyle &, const CtlTextMlImagePlacement &image, void *) {
    FUZZ_CHECK(image.size.x > 0 && image.size.y > 0);
    FUZZ_CHECK(image.artSize.x > 0 && image.viewSize.y > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader reader(data, size);
    float width = (float)reader.Byte() * 4;
    float height = (float)reader.Byte() * 4;
    u32 imageCount = reader.Byte() % 4;
    fuzz::Bytes bytes = reader.Rest();
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size() && text.size() < MAX_TEXT; i += 2) {
        char16_t c = (char16_t)(bytes[i] | bytes[i + 1] << 8);
        if (!c)
            break;
        text.push_back(c);
    }
    CArray<HGrMaterial> images;
    for (u32 i = 0; i < imageCount; ++i)
        ArrayAdd(images, (HGrMaterial)(unsigned_ptr)(0x1000 + i));
    CtlTextMlStyle base;
    CtlTextMlStyleInit(&base);
    Check check = {text.c_str(), text.c_str() + text.size(), text.c_str()};
    float bounds[4];
    CtlTextMlMarkupArgs args = {&base,  12,      {0, 0, width, height}, bounds, text.c_str(),
                                &images, PlaceImage, LayRun,               &check};
    CtlTextMlMarkup(args);
    return 0;
}
