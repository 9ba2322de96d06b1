#include "engine/gr/grperf.h"

#include <gtest/gtest.h>

#include "base/rtl/str.h"
#include "engine/gr/img/imgfmt.h"

namespace {

TEST(GrPerf, SlowConversionMessage) {
    struct Case {
        const char16_t *operation;
        u32 dest, source, flags;
        const char16_t *expected;
    } cases[] = {
        {u"GrImageBlt()", GR_FORMAT_P8, GR_FORMAT_DXT1, 0,
         u"GrImageBlt(): No direct blitter for conversion from DXT1 to P 8"},
        {u"GrImageBlt()", GR_FORMAT_RGB565, GR_FORMAT_DXTN, GR_BLT_BLEND,
         u"GrImageBlt(): No direct blitter for conversion from DXTN to RGB 565 (blending)"},
        {u"Depalettize()", GR_FORMAT_ARGB8888, GR_FORMAT_P8, GR_BLT_PRESERVE_DEST_ALPHA,
         u"Depalettize(): No direct blitter for conversion from P 8 to ARGB 8888 (preserve alpha)"},
        {u"GrImageBlt()", GR_FORMAT_DXT3, GR_FORMAT_R32F, 0x7,
         u"GrImageBlt(): No direct blitter for conversion from R 32F to DXT3 (blending) (preserve rgb) (preserve "
         u"alpha)"},
    };
    for (const Case &c : cases) {
        char16_t message[GR_PERF_MESSAGE_CHARS];
        EXPECT_EQ(GrPerfFormatSlowConversion(message, GR_PERF_MESSAGE_CHARS, c.operation, c.dest, c.source, c.flags),
                  message);
        EXPECT_EQ(StrCmp(message, c.expected), 0) << c.dest << " <- " << c.source << " " << c.flags;
        GrPerfReportSlowConversion(__FILE__, __LINE__, c.operation, c.dest, c.source, c.flags);
    }
}

TEST(GrPerfDeathTest, FormatsAreChecked) {
    EXPECT_EXIT(GrPerfReportSlowConversion(__FILE__, __LINE__, u"GrImageBlt()", GR_FORMATS, GR_FORMAT_P8, 0),
                testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(GrPerfReportSlowConversion(__FILE__, __LINE__, u"GrImageBlt()", GR_FORMAT_P8, 40, 0),
                testing::ExitedWithCode(1), "format < GR_FORMATS");
}

} // namespace
