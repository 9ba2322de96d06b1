/*
 * Checks that map containers convert from the stripped to the bloated stage, load, and are refused
 * with exact log lines when damaged. Most tests describe a map in a MapwMap, let the mapwrite tool
 * turn it into bytes, and pass those to the converter or the loader through two small helpers. The
 * tool's own bloated output is the expected value for the conversion. The chunk readers for name
 * lists and map parameters are also called directly, on single chunks in tables of cases. Where
 * log text is checked, the capture object must exist before the call that logs.
 */
#include "engine/map/mapdata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/map/mappath.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Messages logged while the object lives, narrowed.
class LogCapture {
public:
    LogCapture() : m_queue(LogQueueCreate(0)) {}
    ~LogCapture() { LogQueueDestroy(m_queue); }
    // Takes the waiting messages out of the queue, so a second call on the same object gives just
    // what was logged in between. The conversion failure test relies on this to see one line per
    // step.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        int severity;
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            // The queue can end in two ways, a null line or this severity, and the text that comes
            // with the end marker is not a message.
            if (severity == LOG_QUEUE_END)
                break;
            // Narrows by cutting each 16-bit unit to a char, which keeps text intact only for
            // ASCII such as the lines expected here.
            lines.emplace_back(line, line + std::char_traits<char16_t>::length(line));
        }
        return lines;
    }

private:
    LogQueue *m_queue;
};

std::u16string ArchiveName(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return name;
}

// A stripped map with a start point, lights and a chunk with names.
MapwMap SampleMap() {
    MapwMap map;
    map.fileName = ArchiveName(0x321);
    // The array runs x0, y0, x1, y1. From -3072 to 6144 is 9216, or 3 x 3072; y1 stays at its
    // default, which loads as 3072.
    map.rect[0] = -3072;
    map.rect[2] = 6144; // three chunks wide
    map.words[0] = 0x11111111;
    map.starts[0].push_back({100, -200, 127, 7});
    map.points.push_back({1.5f, 2.5f});
    map.lights.push_back(MapwLight{});
    MapwSound sound;
    sound.defaultMix = 0;
    sound.names = {ArchiveName(40), ArchiveName(41)};
    map.chunks.push_back(MapwSoundEntry(sound));
    map.chunks.push_back({MAP_KIND_EDITOR, {9, 9, 9}, {}}); // not a client kind: dropped
    return map;
}

// Copies the output whether or not the conversion succeeded, so callers can also check that a
// failed one leaves it empty.
Bytes Convert(const Bytes &stripped, u32 *ok, const char16_t *name = u"map") {
    MsProgress progress;
    CArray<u8> out;
    *ok = MapDataConvert(name, (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                         &out);
    return Bytes(out.begin(), out.end());
}

// The name matters beyond the log text: the parameter words come out right only under the file
// name they were written for. A map that is returned belongs to the caller, who ends it with
// MapDataDestroy.
MapData *Load(const Bytes &bloated, const std::u16string &name) {
    MsProgress progress;
    return MapDataLoad(MAP_TYPE_CLIENT, name.c_str(), 0, (u32)bloated.size(), bloated.data(), &progress);
}

TEST(MapData, StrippedMapConvertsToTheExpectedBloatedContainerAndLoads) {
    const MapwMap map = SampleMap();
    const Bytes stripped = MapwWriteStripped(map);
    u32 ok = 0;
    const Bytes bloated = Convert(stripped, &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(bloated, MapwWriteBloated(map));
    u32 again = 0;
    // A second run on the same input must give identical bytes, so nothing left over from the
    // first may reach the output.
    EXPECT_EQ(Convert(stripped, &again), bloated);
    EXPECT_EQ(again, 1u);

    MapData *loaded = Load(bloated, map.fileName);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->type, MAP_TYPE_CLIENT);
    EXPECT_EQ(loaded->params.rect.x0, -3072.0f);
    EXPECT_EQ(loaded->params.rect.x1, 6144.0f);
    EXPECT_EQ(loaded->params.rect.y1, 3072.0f);
    // Level 3 sits in the top byte, and reading the parameters adds 0x20 at that level.
    EXPECT_EQ(loaded->params.flags, 0x03000020u);
    EXPECT_EQ(loaded->params.words[0], 0x11111111u);
    EXPECT_EQ(loaded->params.words[1], 0u);
    MapDataDestroy(loaded);
}

TEST(MapData, FailuresLogTheChunkLine) {
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas in the table cannot capture; all they can
        // change is the map passed in.
        void (*damage)(MapwMap &);
        // In the order logged: where a reader gives its own reason, that line comes before the one
        // naming the chunk.
        std::vector<std::string> lines;
    } cases[] = {
        {"no header", [](MapwMap &m) { m.omitHeader = true; }, {"Map 'map' missing chunk 'Header Bloated Data'"}},
        {"header version 2",
         [](MapwMap &m) { m.headerVersion = 2; },
         {"Map incorrect header version (found 2, expected 3)", "Map 'map' corrupt chunk 'Header Bloated Data'"}},
        {"short parameters",
         [](MapwMap &m) { m.paramsBytes = 40; },
         {"Map 'map' corrupt chunk 'Map Parameters Bloated Data'"}},
        {"rect not whole chunks",
         [](MapwMap &m) { m.rect[2] = 3000; },
         {"Map 'map' corrupt chunk 'Map Parameters Bloated Data'"}},
        {"name of 260 characters",
         [](MapwMap &m) { m.chunks.push_back({MAP_KIND_WATER, {1}, {std::u16string(260, u'a')}}); },
         {"MapPath: Invalid filename '" + std::string(260, 'a') + "'",
          "Map 'map' corrupt chunk 'Water Bloated Dependencies'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh map for each case keeps one case's damage out of the next.
        MapwMap map;
        map.fileName = u"map";
        c.damage(map);
        // The bloated form is damaged in the same way; loading it fails.
        LogCapture log;
        EXPECT_EQ(Load(MapwWriteBloated(map), u"map"), nullptr);
        EXPECT_EQ(log.Lines(), c.lines);
    }
}

TEST(MapData, ConversionFailuresNameTheSourceStage) {
    MapwMap map;
    map.omitHeader = true;
    LogCapture log;
    // Starts at 1 so that the 0 expected below has to come from the conversion.
    u32 ok = 1;
    EXPECT_TRUE(Convert(MapwWriteStripped(map), &ok).empty());
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Map 'map' missing chunk 'Header Stripped Data'"});

    // With the header back, the conversion gets as far as the parameters, where the NaN in the
    // rect is refused.
    map.omitHeader = false;
    map.rect[0] = NAN;
    EXPECT_TRUE(Convert(MapwWriteStripped(map), &ok).empty());
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Map 'map' corrupt chunk 'Map Parameters Stripped Data'"});
}

TEST(MapData, AbsentKindsAreCreatedEmptyAndLeftOutOfTheConversion) {
    // Only header and parameters: every other kind is created at load.
    MapwMap map;
    map.mission = false;
    u32 ok = 0;
    const Bytes bloated = Convert(MapwWriteStripped(map), &ok);
    ASSERT_EQ(ok, 1u);
    EXPECT_EQ(bloated, MapwWriteBloated(map));
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, (u32)bloated.size(), bloated.data());
    u32 bytes = 0;
    // Looks in the container itself, because a successful load would not tell a missing chunk from
    // one written empty.
    EXPECT_EQ(RiffChunkLock(riff, MapChunkId(MAP_KIND_VISDATA, 0, MAP_STAGE_BLOAT), &bytes), nullptr);
    HandleRelease(riff);
    MapData *loaded = Load(bloated, u"map");
    ASSERT_NE(loaded, nullptr);
    MapDataDestroy(loaded);
}

TEST(MapData, ContainerOfAnotherTypeIsRefused) {
    Bytes bytes = MapwWriteBloated(MapwMap{});
    bytes[4] = 2; // a model file
    LogCapture log;
    EXPECT_EQ(Load(bytes, ArchiveName(0x1234)), nullptr);
    u32 ok = 1;
    // These bytes are bloated where the converter expects stripped ones, yet the log shows the
    // type line and no missing header: the type is checked before chunks are looked for.
    Convert(bytes, &ok, ArchiveName(0x1234).c_str());
    EXPECT_EQ(ok, 0u);
    // The id is shown as six hex digits, so 0x1234 becomes 0x001234.
    const std::string line = "Map '0x001234' is not a valid riff type";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{line, line}));
}

TEST(MapData, CreateEmptyMakesTheDefaultRect) {
    struct Case {
        float w, h, x0, y0, x1, y1;
    } cases[] = {
        {6144, 6144, -3072, -3072, 3072, 3072},
        {9216, 3072, -3072, 0, 6144, 3072},
    };
    // The rect starts half the chunk count, rounded down, below zero. Three chunks give -(3 / 2) x
    // 3072 = -3072 to 6144, and a single chunk gives 0 to 3072, so an odd chunk lands on the
    // positive side.
    for (const Case &c : cases) {
        MsProgress progress;
        MapData *map = MapDataCreateEmpty(MAP_TYPE_CLIENT, {c.w, c.h}, &progress);
        EXPECT_EQ(map->params.rect.x0, c.x0);
        EXPECT_EQ(map->params.rect.y0, c.y0);
        EXPECT_EQ(map->params.rect.x1, c.x1);
        EXPECT_EQ(map->params.rect.y1, c.y1);
        EXPECT_EQ(map->params.flags, 0x03000020u);
        EXPECT_NEAR(progress.GetCurrent(), 1.0f, 1e-5f);
        MapDataDestroy(map);
    }
    MsProgress progress;
    // 5000 holds one whole chunk, and 1 x 3072 is not 5000, so the assertion ends the process. The
    // pattern is a regular expression, hence the escaped star.
    EXPECT_DEATH(MapDataCreateEmpty(MAP_TYPE_CLIENT, {5000, 3072}, &progress), "chunkDims.x \\* CHUNK_DIMS == dims.x");
}

TEST(MapPath, ReadCases) {
    // Builds a name chunk: four bytes of signature, one of version, then UTF-16 units with the low
    // byte first. The names therefore start at an odd offset.
    auto chunk = [](u32 signature, u8 version, const std::u16string &names) {
        Bytes b(5);
        memcpy(b.data(), &signature, 4);
        b[4] = version;
        for (char16_t c : names) {
            b.push_back((u8)c);
            b.push_back((u8)(c >> 8));
        }
        return b;
    };
    struct Case {
        const char *name;
        Bytes bytes;
        u32 result;
        std::u16string names; // as appended
        // Empty when the read must log nothing.
        std::string line;
    } cases[] = {
        {"exactly 5 bytes", chunk(MAP_PATH_SIGNATURE, 1, u""), 1, u"", ""},
        {"two names", chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0c\0", 5)), 1, std::u16string(u"ab\0c\0", 5), ""},
        {"older signature", chunk(MAP_PATH_SIGNATURE_OLD, 1, std::u16string(u"x\0", 2)), 1, std::u16string(u"x\0", 2), ""},
        {"unterminated tail ends the list", chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0cd", 5)), 1,
         std::u16string(u"ab\0", 3), ""},
        {"odd last byte ignored", [&] { Bytes b = chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"a\0", 2)); b.push_back(7); return b; }(),
         1, std::u16string(u"a\0", 2), ""},
        {"4 bytes", Bytes(4, 0), 0, u"", "MapPath: Invalid size"},
        {"signature", chunk(0x12345678, 1, u""), 0, u"", "MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"version", chunk(MAP_PATH_SIGNATURE, 2, u""), 0, u"", "MapPath: Invalid version (found 2, expected 1)"},
        {"empty name drops the names read", chunk(MAP_PATH_SIGNATURE, 1, std::u16string(u"ab\0\0", 4)), 0, u"",
         "MapPath: Invalid filename ''"},
        {"259 characters", chunk(MAP_PATH_SIGNATURE, 1, std::u16string(259, u'n') + u'\0'), 1,
         std::u16string(259, u'n') + u'\0', ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CArray<char16_t> names;
        ArrayAdd(names, u'Z'); // what the caller had before stays
        EXPECT_EQ(MapPathRead((u32)c.bytes.size(), c.bytes.data(), &names), c.result);
        // After a refusal just the Z may remain, even where a good name came first: "ab" followed
        // by an empty name leaves no "ab" behind.
        EXPECT_EQ(std::u16string(names.begin(), names.end()), u"Z" + c.names);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
}

TEST(MapPath, WriteIsReadBack) {
    // The length is given because the literal contains zeros: 5 + 1 + 6 + 1 characters for the two
    // names, plus one more zero that ends the list.
    const std::u16string list(u"first\0second\0\0", 14);
    CArray<u8> body;
    MapPathWrite(list.c_str(), &body);
    EXPECT_EQ(Bytes(body.begin(), body.end()), MapwNamesChunk({u"first", u"second"}));
    CArray<char16_t> names;
    ASSERT_EQ(MapPathRead(body.Count(), body.m_data, &names), 1u);
    // The closing zero is not stored, so 13 of the 14 characters come back.
    EXPECT_EQ(std::u16string(names.begin(), names.end()), list.substr(0, 13));
}

TEST(MapParams, ReadCases) {
    struct Case {
        const char *name;
        float rect[4];
        u32 flags;
        // 41 is the least that is accepted: 40 fails, while the 45 of another case passes.
        u32 bytes;
        u32 result;
        // The top byte is the level: 0x00000005 has level 0 and reads as 0x01000005, with the low
        // bits kept. Compared only where the read succeeds.
        u32 flagsRead;
    } cases[] = {
        {"level 0 becomes 1", {0, 0, 3072, 3072}, 0x00000005, 41, 1, 0x01000005},
        {"level 3 sets 0x20", {0, 0, 3072, 3072}, 0x03000000, 41, 1, 0x03000020},
        {"level 2 keeps its flags", {0, 0, 3072, 3072}, 0x02000001, 45, 1, 0x02000001},
        {"40 bytes", {0, 0, 3072, 3072}, 0, 40, 0, 0},
        {"empty rect", {0, 0, 0, 3072}, 0, 41, 0, 0},
        {"reversed rect", {3072, 0, 0, 3072}, 0, 41, 0, 0},
        {"part of a chunk", {0, 0, 3072, 4000}, 0, 41, 0, 0},
        {"infinite", {0, 0, INFINITY, 3072}, 0, 41, 0, 0},
        {"not a number", {NAN, 0, 3072, 3072}, 0, 41, 0, 0},
        {"widest", {0, 0, 63 * 3072, 3072}, 0, 41, 1, 0x01000000},
        {"too wide for the partitions", {0, 0, 64 * 3072, 3072}, 0, 41, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MapwMap map;
        memcpy(map.rect, c.rect, sizeof(map.rect));
        map.flags = c.flags;
        map.paramsBytes = c.bytes;
        Bytes bytes = MapwParamsChunk(map);
        // Cuts the chunk or fills it with zeros so that the reader gets exactly the size the case
        // names.
        bytes.resize(c.bytes);
        MapParams params = {};
        // The name differs from the map's own, which does no harm here because the words are not
        // compared.
        EXPECT_EQ(MapParamsRead(&params, u"m", (u32)bytes.size(), bytes.data()), c.result);
        if (c.result) {
            EXPECT_EQ(params.flags, c.flagsRead);
        }
    }
}

TEST(MapParams, WordsDependOnTheFileName) {
    MapwMap map;
    map.words[2] = 0xABCD;
    map.fileName = u"first";
    const Bytes stored = MapwParamsChunk(map);
    MapParams a = {}, b = {};
    ASSERT_EQ(MapParamsRead(&a, u"first", (u32)stored.size(), stored.data()), 1u);
    // A wrong name is not an error: the read still succeeds and only the words come out different,
    // so a caller gets no warning from the result.
    ASSERT_EQ(MapParamsRead(&b, u"other", (u32)stored.size(), stored.data()), 1u);
    EXPECT_EQ(a.words[2], 0xABCDu);
    EXPECT_NE(b.words[2], a.words[2]);
}

} // namespace
