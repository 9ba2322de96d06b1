// The map API: creating maps from archive files (with the conversion of a
// delivered file, the fall-back to the default map and their log lines), and
// the queries and frame calls on the current map.
#include "engine/map/map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grmatfile.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/sndint.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/engine/map/path/pathbuild_fixture.h"
#include "tests/engine/map/pathengine/pathengine_fake.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::u16string Name(u32 id) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(id, name);
    return name;
}

// A map three chunks wide with start points of every type and two lights.
MapwMap SampleMap(u32 id) {
    MapwMap map;
    map.fileName = Name(id);
    map.rect[0] = -3072;
    map.rect[2] = 6144;
    map.camera[2] = -5000;
    map.starts[0].push_back({100, -200, 127, 7});
    map.starts[0].push_back({-300, 400, -127, 8});
    map.starts[1].push_back({5, 6, 0, 9});
    map.points.push_back({1.5f, 2.5f});
    MapwLight light;
    light.x = 10;
    light.y = -20;
    light.z = -30;
    light.nearDistance = 50;
    light.farDistance = 500;
    light.intensityCode = 128;
    map.lights.push_back(light);
    light.intensityCode = 0;
    map.lights.push_back(light);
    return map;
}

// Ground that slopes by 10 a vertex step: the height is x / 9.6.
float Slope(float x, float) {
    return x / 9.6f;
}

class MapApi : public testing::Test {
protected:
    void SetUp() override {
        Logged().clear();
        LogHandlerAdd(Collect);
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        IMapResetPrefs();
        IModelResetSwitches();
    }
    void TearDown() override {
        MapDestroy();
        IMapResetPrefs();
        IModelResetSwitches();
        HandleRelease(m_device);
        LogHandlerRemove(Collect);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    void Store(u32 id, u8 stream, const Bytes &bytes) {
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, id, stream, bytes.data(), (u32)bytes.size(), 0, &opened));
        ArchiveIoFileClose(io, id, stream, &opened);
    }
    // Makes current a map of the default map's rect whose terrain has the
    // heights of `height`, written as map file `id`.
    void CreateWithTerrain(u32 id, const std::function<float(float, float)> &height, MapwMap map = {}) {
        map.fileName = Name(id);
        map.terrain = terrain_test::WrittenWorld({map.rect[0], map.rect[1], map.rect[2], map.rect[3]}, height);
        Store(id, 0, MapwWriteStripped(map));
        ASSERT_EQ(MapCreate(Name(id).c_str(), 0, nullptr, 0), 1u);
    }
    // A delivered map of the default map's rect with ground, an empty props
    // list and a stripped Path chunk, which the conversion builds into path
    // data; `map` may bring more.
    static MapwMap WithPath(u32 id, MapwMap map = {}) {
        map.fileName = Name(id);
        map.terrain = terrain_test::WrittenWorld({map.rect[0], map.rect[1], map.rect[2], map.rect[3]},
                                                 [](float, float) { return 0.0f; });
        map.props.present = true;
        map.path.present = true;
        return map;
    }
    Bytes Stream(u32 id, u8 stream) {
        HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        u32 bytes = 0;
        const u8 *data = (const u8 *)FileLock(file, &bytes);
        Bytes out(data, data + bytes);
        FileUnlock(file, data);
        FileClose(file);
        return out;
    }

    // The log lines that contain any of the map's texts, in order.
    static std::vector<std::string> MapLines() {
        std::vector<std::string> lines;
        for (const std::u16string &line : Logged()) {
            std::string narrow(line.begin(), line.end());
            if (narrow.find("Map") != std::string::npos || narrow.find("map") != std::string::npos)
                lines.push_back(narrow);
        }
        return lines;
    }
    static std::string Quoted(u32 id) {
        char16_t *display = FileGetDisplayName(Name(id).c_str());
        std::u16string text(display);
        MemFree(display);
        return "'" + std::string(text.begin(), text.end()) + "'";
    }
    static std::vector<std::u16string> &Logged() {
        static std::vector<std::u16string> s_logged;
        return s_logged;
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    HGrDevice m_device = nullptr;
    GrRecordingBackend m_backend;

private:
    static void Collect(int, const char16_t *text) { Logged().push_back(text); }
};

TEST_F(MapApi, NullNameMakesTheDefaultMapWithoutALogLine) {
    EXPECT_EQ(MapIsCreated(), 0u);
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    EXPECT_EQ(MapIsCreated(), 1u);
    EXPECT_TRUE(MapLines().empty());
    MathRect rect;
    MapGetRect(&rect);
    EXPECT_EQ(rect.x0, -3072.0f);
    EXPECT_EQ(rect.y0, -3072.0f);
    EXPECT_EQ(rect.x1, 3072.0f);
    EXPECT_EQ(rect.y1, 3072.0f);
    EXPECT_EQ(MapGetId(), 0u);
    MapSetId(17);
    EXPECT_EQ(MapGetId(), 17u);
    for (u32 type = 0; type < MAP_MISSION_START_TYPES; ++type)
        EXPECT_EQ(MapGetMissionStartCount(type), 1u) << "one zeroed start point of each type";
    MathVec3 position, direction;
    MapGetDefaultCamera(&position, &direction);
    EXPECT_EQ(position.z, -7000.0f);
    EXPECT_EQ(direction.y, 1.0f);
    EXPECT_EQ(ModelGetEffectsLevel(), 1u) << "an empty map is of level 3";
    MapDestroy();
    EXPECT_EQ(MapIsCreated(), 0u);
    EXPECT_EQ(ModelGetEffectsLevel(), 0u);
}

// A delivered map without its loadable stream: one conversion writes stream
// 1, the second attempt loads it, and the map answers its queries.
TEST_F(MapApi, DeliveredMapIsConvertedOnceAndLoads) {
    MapwMap sample = SampleMap(0x321);
    sample.terrain = terrain_test::WrittenWorld({-3072, -3072, 6144, 3072}, Slope);
    Store(0x321, 0, MapwWriteStripped(sample));
    ASSERT_EQ(MapCreate(Name(0x321).c_str(), 0, nullptr, 0), 1u);
    const std::vector<std::string> expected = {"Map file " + Quoted(0x321) +
                                               " failed to load.  Attempting to re-bloat."};
    EXPECT_EQ(MapLines(), expected);
    EXPECT_EQ(Stream(0x321, 1), MapwWriteBloated(sample)) << "stream 1 is the converted container";

    MathRect rect;
    MapGetRect(&rect);
    EXPECT_EQ(rect.x0, -3072.0f);
    EXPECT_EQ(rect.x1, 6144.0f);
    EXPECT_EQ(MapGetMissionStartCount(0), 2u);
    EXPECT_EQ(MapGetMissionStartCount(1), 1u);
    EXPECT_EQ(MapGetMissionStartCount(2), 1u);
    const MapMissionStart *start = MapGetMissionStart(0, 1);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->x, -300.0f);
    EXPECT_EQ(start->y, 400.0f);
    EXPECT_FLOAT_EQ(start->angle, -3.1415927f);
    EXPECT_EQ(start->value, 8u);
    EXPECT_EQ(MapGetMissionStart(0, 2), nullptr) << "past the count";
    EXPECT_EQ(MapGetMissionStart(2, 0)->x, 1.5f);
    MathVec3 position, direction;
    MapGetDefaultCamera(&position, &direction);
    EXPECT_EQ(position.z, -5000.0f);

    const MapLight *lights = MapGetLights();
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(lights->entries.Count(), 2u);
    EXPECT_EQ(lights->lights.Count(), 2u);
    EXPECT_EQ(lights->entries[0].intensity, 0.0f);
    EXPECT_EQ(lights->entries[1].intensity, -30.0f);
    EXPECT_EQ(lights->entries[0].z, -30.0f);
    EXPECT_EQ(lights->entries[0].farDistance, 500.0f);

    float altitude = 0;
    EXPECT_EQ(MapQueryAltitude({1000, 0, 0, 0}, 0, &altitude, nullptr), 1u);
    // The highest ground within a circle of radius 1: a step up the slope.
    EXPECT_NEAR(altitude, 999 / 9.6f, 1e-3f) << "the written terrain's ground";
    EXPECT_NEAR(MapGetAltitude({-2000, 5, 0, 0}, 0), -2001 / 9.6f, 1e-3f);

    // Loaded again, stream 1 is used as it stands.
    Logged().clear();
    ASSERT_EQ(MapCreate(Name(0x321).c_str(), 0, nullptr, 0), 1u);
    EXPECT_TRUE(MapLines().empty());
    EXPECT_EQ(MapGetMissionStartCount(0), 2u);
}

// A loadable stream written by another conversion version, or by one that
// recorded none, is not loaded as it stands: the delivered stream is
// converted again and the new stream 1 is what loads.
TEST_F(MapApi, AMapConvertedByAnotherVersionIsConvertedAgain) {
    const MapwMap sample = SampleMap(0x322);
    MapwMap stale = sample;
    stale.rect[2] = 3072; // what the old conversion left differs
    const u32 versions[] = {0, MAP_CONVERTER_VERSION + 1};
    for (u32 version : versions) {
        SCOPED_TRACE(version);
        FileDelete(m_archive, 0x322);
        Store(0x322, 0, MapwWriteStripped(sample));
        stale.converter = version;
        Store(0x322, 1, MapwWriteBloated(stale));
        Logged().clear();
        ASSERT_EQ(MapCreate(Name(0x322).c_str(), 0, nullptr, 0), 1u);
        const std::vector<std::string> expected = {"Map file " + Quoted(0x322) + " was converted by converter version " +
                                                   std::to_string(version) + ", not " +
                                                   std::to_string(MAP_CONVERTER_VERSION) + ".  Converting it again."};
        EXPECT_EQ(MapLines(), expected);
        MathRect rect;
        MapGetRect(&rect);
        EXPECT_EQ(rect.x1, 6144.0f) << "the delivered map, converted now";
        const Bytes converted = Stream(0x322, 1);
        EXPECT_EQ(converted, MapwWriteBloated(sample));
        EXPECT_EQ(MapDataGetConverterVersion((u32)converted.size(), converted.data()), MAP_CONVERTER_VERSION);
    }
}

// A damaged loadable stream is converted again from the delivered one; a
// delivered stream that does not convert, or none, gives the default map.
TEST_F(MapApi, FailedLoadsAreLoggedAndFallBackToTheDefaultMap) {
    const std::string q = Quoted(0x400);
    const std::string rebloat = "Map file " + q + " failed to load.  Attempting to re-bloat.";
    const std::string failed = "Map " + q + " failed to load";
    struct Case {
        const char *what;
        bool storeDelivered;
        bool corruptDelivered;
        bool damagedLoadable;
        bool loads;
        std::vector<std::string> lines;
    };
    MapwMap sample = SampleMap(0x400);
    MapwMap corrupt = sample;
    corrupt.omitHeader = true;
    const std::string corruptLine = "Map " + q + " missing chunk 'Header Stripped Data'";
    const Case cases[] = {
        {"damaged loadable, valid delivered", true, false, true, true, {"Map " + q + " is not a valid riff type", rebloat}},
        {"corrupt delivered", true, true, false, false, {rebloat, corruptLine, failed, "Creating default map"}},
        {"nothing in the archive", false, false, false, false, {rebloat, failed, "Creating default map"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FileDelete(m_archive, 0x400);
        if (c.storeDelivered)
            Store(0x400, 0, MapwWriteStripped(c.corruptDelivered ? corrupt : sample));
        if (c.damagedLoadable)
            Store(0x400, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
        Logged().clear();
        ASSERT_EQ(MapCreate(Name(0x400).c_str(), 0, nullptr, 0), 1u);
        EXPECT_EQ(MapLines(), c.lines);
        EXPECT_EQ(MapGetMissionStartCount(0), c.loads ? 2u : 1u);
        MathRect rect;
        MapGetRect(&rect);
        EXPECT_EQ(rect.x1, c.loads ? 6144.0f : 3072.0f);
        if (!c.loads) {
            EXPECT_FALSE(FileExists(m_archive, 0x400, 1)) << "a failed conversion writes nothing";
        }
    }

    // A disk path is never converted.
    Logged().clear();
    const std::u16string disk = m_dir.Path("absent.map");
    ASSERT_EQ(MapCreate(disk.c_str(), 0, nullptr, 0), 1u);
    const std::vector<std::string> lines = MapLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].find("failed to load"), lines[0].size() - 14);
    EXPECT_EQ(lines[1], "Creating default map");
}

// The conversion the download asks for writes stream 1 and hands the
// container back; a delivered file that does not convert is refused.
TEST_F(MapApi, BloatFileWritesTheLoadableStream) {
    const MapwMap sample = SampleMap(0x500);
    const Bytes stripped = MapwWriteStripped(sample);
    CArray<u8> output;
    ASSERT_EQ(MapBloatFile(0x500, (u32)stripped.size(), stripped.data(), &output, nullptr, 0), 1u);
    EXPECT_EQ(Bytes(output.begin(), output.end()), MapwWriteBloated(sample));
    EXPECT_EQ(Stream(0x500, 1), MapwWriteBloated(sample));
    EXPECT_EQ(MapBloatFile(0x500, (u32)stripped.size(), stripped.data(), nullptr, nullptr, 0), 1u)
        << "without an output buffer";

    MapwMap corrupt = sample;
    corrupt.paramsBytes = 30;
    const Bytes bad = MapwWriteStripped(corrupt);
    EXPECT_EQ(MapBloatFile(0x501, (u32)bad.size(), bad.data(), &output, nullptr, 0), 0u);
    EXPECT_FALSE(FileExists(m_archive, 0x501, 1));
    EXPECT_EQ(output.Count(), 0u);
}

// A new map replaces the old one once it is complete; the old one's going
// leaves the new map's effects level in force.
TEST_F(MapApi, SecondMapReplacesTheFirstAndKeepsItsEffectsLevel) {
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    const MapData *first = MapGetCurrent();
    MapSetId(5);
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    EXPECT_EQ(MapGetId(), 0u) << "a new map";
    (void)first;
    EXPECT_EQ(ModelGetEffectsLevel(), 1u);
}

// The terrain's far column repeats the one before it, so the ground is
// level over the last vertex step: x 2976 .. 3072 stands at 310.
TEST_F(MapApi, AltitudeOutsideTheMapIsLoggedAndClamped) {
    CreateWithTerrain(0x330, Slope);
    struct Case {
        float x, y;
        float altitude;
        u32 lines;
    };
    const Case cases[] = {
        {3072 + 10, 0, 310.0f, 1},              // the query runs at x1 - 1
        {-3072 - 5, 0, -3072 / 9.6f, 1},        // and at x0 + 1, a radius of 1 reaching x0
        {3072, 3072, 310.0f, 0},                // the edge is inside
        {NAN, 0, -3072 / 9.6f, 1},              // not a number: the near edge
    };
    for (const Case &c : cases) {
        Logged().clear();
        float altitude = 0;
        MathVec3 normal;
        EXPECT_EQ(MapQueryAltitude({c.x, c.y, 0, 0}, 0, &altitude, &normal), 1u) << c.x;
        EXPECT_NEAR(altitude, c.altitude, 1e-3f) << c.x;
        EXPECT_LT(normal.z, 0.0f) << "the normal points up";
        u32 lines = 0;
        for (const std::u16string &line : Logged())
            lines += line.rfind(u"MapQueryAltitude() invalid params point=", 0) == 0;
        EXPECT_EQ(lines, c.lines) << c.x;
    }
    EXPECT_NEAR(MapQueryTerrainAltitude({20, 0}, 0), 19 / 9.6f, 1e-3f);
    // The ground's normal leans downhill (+x); on a prop surface it is up.
    MathVec3 normal = {};
    MapQueryGroundNormal({100, 0, 0, 0}, 0, &normal);
    EXPECT_NEAR(normal.x, 0.1036f, 0.001f);
    EXPECT_NEAR(normal.z, -0.9946f, 0.001f);
    MapQueryGroundNormal({100, 0, 3, 0}, 0, &normal);
    EXPECT_EQ(normal.x, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    MathVec2 size;
    MapGetElementSize(&size, 0);
    EXPECT_EQ(size.x, 3072.0f);
    MapGetElementSize(&size, 1);
    EXPECT_EQ(size.y, 96.0f);
}

TEST_F(MapApi, PathQueries) {
    // The default map has no Path chunk: path data without planes.
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    EXPECT_EQ(MapIsPointWalkable({0, 0, 0, 0}), 0u);
    EXPECT_EQ(MapPathIsEmpty(), 1u);

    // A delivered map's Path chunk converts into planes built from its
    // terrain; the checksum the writer stored is that of other data, so
    // the map is out of sync until it carries the built data's checksum.
    MapwMap sample = WithPath(0x324);
    Store(0x324, 0, MapwWriteStripped(sample));
    ASSERT_EQ(MapCreate(Name(0x324).c_str(), 0, nullptr, 0), 1u);
    EXPECT_FALSE(PathIsInSync(MapGetCurrent()->path));
    const Bytes stream = Stream(0x324, 1);
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, (u32)stream.size(), stream.data());
    ASSERT_NE(riff, nullptr);
    const u32 id = MapChunkId(MAP_KIND_PATH, 0, MAP_STAGE_BLOAT);
    u32 bytes = 0;
    const u8 *chunk = (const u8 *)RiffChunkLock(riff, id, &bytes);
    ASSERT_NE(chunk, nullptr);
    sample = WithPath(0x326);
    sample.path.checksumSet = true;
    sample.path.checksum = path_test::BuiltChecksum(Bytes(chunk, chunk + bytes));
    RiffChunkUnlock(riff, id);
    HandleRelease(riff);
    Store(0x326, 0, MapwWriteStripped(sample));
    ASSERT_EQ(MapCreate(Name(0x326).c_str(), 0, nullptr, 0), 1u);
    EXPECT_TRUE(PathIsInSync(MapGetCurrent()->path)) << "the stored checksum is the rebuilt data's";
    EXPECT_EQ(MapPathIsEmpty(), 0u);

    MapPoint points[8];
    u32 count = 0;
    const MapPoint start = {10, 20, 0, 0};
    MapFindPathEx(start, {10, 20, 0, 3}, 100, 8, &count, points);
    ASSERT_EQ(count, 1u) << "start equal to goal";
    EXPECT_EQ(points[0].cell, 3u) << "the goal itself";

    MapFindPathEx(start, {110, 20, 0, 4}, 1000, 8, &count, points);
    ASSERT_EQ(count, 1u) << "a straight walk reaches the goal";
    EXPECT_EQ(points[0].x, 110.0f);
    EXPECT_EQ(points[0].cell, 4u);

    MapFindPath(start, {0, 0}, 0, 8, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 10.0f) << "a zero move gives the start";
    MapFindPath(start, {4000, 0}, 1, 8, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 3072.0f, 0.01f) << "stopped by the map's edge";
    EXPECT_NE(points[0].cell, 0u) << "the planner's cell: a trapezoid of the ground";

    // Near points need no search: off the walkable area a search would
    // find nothing.
    EXPECT_FLOAT_EQ(MapFindPathLength({5000, 5000, 0, 0}, {5000.5f, 5000, 0, 0}, 100, 0), 0.5f);
    EXPECT_NEAR(MapFindPathLength({0, 0, 0, 0}, {300, 400, 0, 0}, 1000, 0), 500.0f, 2.0f);
    EXPECT_FLOAT_EQ(MapFindPathLength({0, 0, 0, 0}, {300, 400, 0, 0}, 100, 0), 101.0f) << "beyond the limit";
    EXPECT_FLOAT_EQ(MapFindPathLength({5000, 0, 0, 0}, {0, 0, 0, 0}, 100000, 0), 100001.0f) << "a start off the map";
    EXPECT_EQ(MapIsPointWalkable({0, 0, 0, 0}), 1u);
    EXPECT_EQ(MapIsPointWalkable({3100, 0, 0, 0}), 0u) << "near the area, but not on it";
    EXPECT_EQ(MapIsPointWalkable({5000, 0, 0, 0}), 0u);
    EXPECT_EQ(MapIsPointOnPathMap({3072, -1000, 0, 0}), 1u);
    EXPECT_EQ(MapIsPointOnPathMap({3100, 0, 0, 0}), 1u) << "within 50 units";
    EXPECT_EQ(MapIsPointOnPathMap({3130, 0, 0, 0}), 0u);
}

// Damaged path data in the loadable stream fails its load with a log line;
// the map is converted again from its delivered stream.
TEST_F(MapApi, DamagedPathDataIsConvertedAgain) {
    MapwMap sample = WithPath(0x325);
    sample.path.planes = path_test::Rectangle().planes;
    sample.path.planes[0].trapezoids[0].above[0] = 9;
    Store(0x325, 0, MapwWriteStripped(sample));
    Store(0x325, 1, MapwWriteBloated(sample));
    ASSERT_EQ(MapCreate(Name(0x325).c_str(), 0, nullptr, 0), 1u);
    std::vector<std::string> path;
    for (const std::u16string &line : Logged()) {
        const std::string narrow(line.begin(), line.end());
        if (narrow.find("Path") != std::string::npos || narrow.find("re-bloat") != std::string::npos)
            path.push_back(narrow);
    }
    const std::vector<std::string> expected = {
        "Path data refused: trapezoid 0 neighbour 9 of 1",
        "Map " + Quoted(0x325) + " corrupt chunk 'Path Bloated Data'",
        "Map file " + Quoted(0x325) + " failed to load.  Attempting to re-bloat.",
    };
    EXPECT_EQ(path, expected);
    EXPECT_EQ(MapIsPointWalkable({0, 0, 0, 0}), 1u) << "the converted ground";
}

// The path debug view draws the ground plane's walls, four quads for each
// lone trapezoid, in geosets of at most 10001 quads; another plane's walls
// are not drawn (the deck's four would overflow the first case's single
// geoset). Switching the view again releases the model.
TEST_F(MapApi, PathDebugViewSplitsItsWallsIntoGeosets) {
    const struct {
        u32 id, side, geosets;
    } cases[] = {{0x327, 50, 1}, {0x328, 51, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.side);
        MapwMap sample = WithPath(c.id);
        MapwPathPlane ground, deck;
        for (u32 row = 0; row < c.side; ++row)
            for (u32 column = 0; column < c.side; ++column) {
                const float x = -3000.0f + 118.0f * (float)column, y = -3000.0f + 118.0f * (float)row;
                ground.trapezoids.push_back(path_test::Trap(y, x, x + 50, y + 50, x, x + 50));
            }
        deck.trapezoids = {path_test::Trap(0, 0, 500, 500, 0, 500)};
        sample.path.planes = {ground, deck};
        sample.path.props = {0, 0};
        Store(c.id, 0, MapwWriteStripped(sample));
        Store(c.id, 1, MapwWriteBloated(sample));
        ASSERT_EQ(MapCreate(Name(c.id).c_str(), 0, nullptr, 0), 1u);
        MapData *map = MapGetCurrent();
        ASSERT_EQ(map->path->staticData->map.Count(), 2u);
        ASSERT_EQ(map->path->staticData->map[0].trapezoidCount, c.side * c.side) << "the written planes";
        MapPathDebugDraw(0x80FF0000);
        ASSERT_NE(map->path->debugModel, nullptr);
        EXPECT_EQ(IGrModelFromHandle(map->path->debugModel)->m_submodel.Count(), c.geosets);
        MapPathDebugDraw(0x80FF0000);
        EXPECT_EQ(map->path->debugModel, nullptr);
    }
}

TEST_F(MapApi, UpdatePlacesTheListenerAndStoresTheCamera) {
    // Ground above the water everywhere: no water shows.
    CreateWithTerrain(0x331, [](float, float) { return -300.0f; });
    const MapData *map = MapGetCurrent();
    const MathVec3 up = {0, 0, -1};
    MathVec3 direction, listener;
    // 500 units from the target: the listener sits 360 from it.
    MapUpdate(0.1f, {0, -500, 0}, {0, 0, 0}, up, &direction);
    EXPECT_NEAR(direction.y, 1.0f, 0.005f);
    listener = SoundGetListenerPos();
    EXPECT_NEAR(listener.y, -360.0f, 2.0f);
    EXPECT_EQ(map->frameCounter, 1u);
    EXPECT_EQ(map->stateFlags, (u32)(MAP_STATE_CAMERA_STORED | MAP_STATE_MODE_APPLIED));
    EXPECT_EQ(map->cameraEye.y, -500.0f);
    // Near the target the listener is at the eye.
    MapUpdate(0.1f, {0, -100, 0}, {0, 0, 0}, up, &direction);
    listener = SoundGetListenerPos();
    EXPECT_EQ(listener.y, -100.0f);
    // An eye on its target keeps the previous direction.
    MapUpdate(0.1f, {5, 5, 5}, {5, 5, 5}, up, &direction);
    EXPECT_NEAR(direction.y, 1.0f, 0.005f);
    EXPECT_FALSE(std::isnan(direction.x));
    // While suspended the listener follows the eye.
    MapSuspendUpdates();
    MapUpdate(0.1f, {0, -1000, 0}, {0, 0, 0}, up, &direction);
    listener = SoundGetListenerPos();
    EXPECT_EQ(listener.y, -1000.0f);
    EXPECT_EQ(map->terrain->update.budget, 5000u) << "budget 1";
    MapResumeUpdates();
    EXPECT_EQ(map->terrain->update.budget, 3000u) << "budget 0";

    // Another camera's picture leaves the frame's camera as it was.
    MapRender({100, 100, -100}, {0, 0, 0}, up, nullptr);
    EXPECT_EQ(map->cameraEye.y, -1000.0f);
    EXPECT_EQ(map->renderModels.Count(), 0u);
    CArray<HGrModel> models;
    u32 clear = 7, color = 0;
    MapRenderDraw(0.1f, &models, nullptr, &clear, &color);
    EXPECT_EQ(clear, 0u) << "no water: the sky covers the picture";
}

// High detail: the terrain's window reaches 12 chunks from the camera's
// instead of 8, its levels are evaluated again, the ground cover and props
// see further.
TEST_F(MapApi, HighDetailSwitchesOnlyOnChange) {
    MapwMap wide;
    for (u32 i = 0; i < 4; ++i)
        wide.rect[i] = i < 2 ? -46080.0f : 46080.0f; // 30 x 30 chunks
    CreateWithTerrain(0x332, [](float, float) { return 0.0f; }, wide);
    const MapData *map = MapGetCurrent();
    const ITerrain::UpdateState &update = map->terrain->update;
    MapSetTerrainAutoUpdate(0); // the window alone
    const MathVec3 up = {0, 0, -1};
    MathVec3 direction;
    MapUpdate(0.1f, {100, 100, -500}, {100, 200, 0}, up, &direction);
    EXPECT_EQ(update.window.x1 - update.window.x0, 17u);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 1);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 7); // any non-zero value is on
    EXPECT_EQ(IModelGetFullAnimationCount(), 1);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 1u);
    EXPECT_TRUE(update.flags & TERRAIN_UPDATE_REEVALUATE) << "a new level-of-detail factor";
    MapUpdate(0.1f, {3200, 100, -500}, {3200, 200, 0}, up, &direction);
    EXPECT_EQ(update.window.x1 - update.window.x0, 25u);
    EXPECT_FLOAT_EQ(EnvGetFogScale(), 1.55f);
    EXPECT_EQ(ZonesGetDetailFactor(), 2u);
    Props *props = PropsCreate({-3072, -3072, 3072, 3072});
    EXPECT_EQ(props->viewDist, PROPS_VIEW_DIST_MAX) << "props made now see twice as far, up to the most";
    PropsDestroy(props);
    MapSetPref(MAP_PREF_HIGH_DETAIL, 0);
    EXPECT_EQ(IModelGetFullAnimationCount(), 0);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), 0);
    MapUpdate(0.1f, {100, 100, -500}, {100, 200, 0}, up, &direction);
    EXPECT_EQ(update.window.x1 - update.window.x0, 17u);
    EXPECT_FLOAT_EQ(EnvGetFogScale(), 1.0f);
    EXPECT_EQ(ZonesGetDetailFactor(), 1u);
    props = PropsCreate({-3072, -3072, 3072, 3072});
    EXPECT_EQ(props->viewDist, PROPS_VIEW_DIST);
    PropsDestroy(props);
    MapSetPref(MAP_PREF_TERRAIN_QUALITY, 4);
    EXPECT_EQ(MapGetPref(MAP_PREF_TERRAIN_QUALITY), 4u);
    EXPECT_EQ(TerrainPrefsGet(MAP_PREF_TERRAIN_QUALITY), 4u) << "held by the terrain";
    // The terrain takes its preferences only when there is a map.
    const u32 applied = IMapGetPrefsApplyCount();
    EXPECT_EQ(map->terrain->texMgr.m_texQuality, 2u);
    MapApplyPrefs();
    EXPECT_EQ(IMapGetPrefsApplyCount(), applied + 1);
    EXPECT_EQ(map->terrain->texMgr.m_texQuality, 4u);
    MapDestroy();
    MapApplyPrefs();
    EXPECT_EQ(IMapGetPrefsApplyCount(), applied + 2);
}

// The terrain and path calls reach the map's own terrain and path data.
TEST_F(MapApi, TerrainAndPathCallsReachTheirModules) {
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    MapData *map = MapGetCurrent();
    CallTraceEnable(true);
    TerrainRect vertices;
    EXPECT_EQ(MapGetVertexRect({0, 0, 192, 96}, 1, &vertices, nullptr, nullptr), 1u);
    MathRect rect;
    MapGetWorldRect(&rect);
    EXPECT_EQ(rect.x1, 65.0f) << "the vertices of 64 steps";
    u32 count = 7;
    const u32 *values = MapGetTerrainTileDims(&count);
    ASSERT_EQ(count, 1u) << "one tile, of value 0";
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(MapGetTerrainLightTexture({0, 0}), nullptr) << "no chunk textured yet";
    EXPECT_EQ(MapGetTerrainShadowData(&count), nullptr);
    EXPECT_EQ(count, 0u) << "no tile colours without texture tiles";
    // The default map's ground lies at 100 (z -100); no chunk is loaded, so
    // the profile is the line's two ends at the zero level.
    CArray<MathVec3> profile;
    EXPECT_EQ(MapQueryTerrainLine({0, 0, -110}, {100, 0, -110}, &profile), 1u);
    ASSERT_EQ(profile.Count(), 2u);
    EXPECT_EQ(profile[1].x, 100.0f);
    EXPECT_EQ(MapQueryTerrainLine({-9000, 0, 0}, {-8000, 0, 0}, &profile), 0u) << "off the terrain";
    MathVec2 center;
    float radius = 1;
    const MathRect everywhere = {-1e6f, -1e6f, 1e6f, 1e6f};
    EXPECT_EQ(MapQueryObstacle({0, 0}, {100, 0}, 10, everywhere, &center, &radius), INFINITY) << "no circles";
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(MapQueryObstacle({0, 0}, {0, 0}, 10, everywhere, &center, &radius), INFINITY) << "no move";
    EXPECT_EQ(MapPathIsEmpty(), 1u);
    CArray<char> trace(64);
    CallTraceGet(&trace);
    CallTraceEnable(false);
    EXPECT_STREQ(trace.m_data, "TerrainGetVertexRect TerrainGetLightTexture TerrainQueryLine TerrainQueryLine "
                               "PathQueryObstacle PathQueryObstacle ");

    MapSetTerrainBudget(2);
    MapSetTerrainAutoUpdate(0);
    EXPECT_EQ(map->terrain->update.budget, 5000000u);
    EXPECT_TRUE(map->terrain->update.flags & TERRAIN_UPDATE_AUTO_OFF);
    MapSetTerrainAutoUpdate(1);
    EXPECT_FALSE(map->terrain->update.flags & TERRAIN_UPDATE_AUTO_OFF);
    Logged().clear();
    MapDebugSound();
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0], u"Occlusion plane rendering is only enabled for Dev. build versions.");
    MapDebugTerrain(3);
    MapPathDebugDraw(1);
    EXPECT_EQ(map->terrain->debugDraw, 1u);
    EXPECT_EQ(map->path->debugModel, nullptr) << "a map without path planes has nothing to draw";

    // The path tiles go on the terrain as a texture and off again.
    MapDebugDrawPathTiles();
    EXPECT_EQ(map->terrain->texMgr.m_displayMode, 1u);
    EXPECT_NE(map->terrain->texMgr.m_overlayTexture, nullptr);
    MapDebugDrawPathTiles();
    EXPECT_EQ(map->terrain->texMgr.m_displayMode, 0u);
}

// The path-tile picture of the path data's tile map: a square power-of-two
// side from the larger tile dimension, each texel's red the share of
// walkable ground among the tiles it covers.
TEST_F(MapApi, PathTilePictureShowsWalkability) {
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    MapData *map = MapGetCurrent();
    struct Case {
        const char *what;
        u32 columns, rows; // of the path data's rect, whose corner is (0, 0)
        std::vector<MapwPathTrapezoid> ground;
        u32 side;
        std::vector<u16> texels; // row by row
    };
    const u16 o = 0x7800, s = 0, half = 7 << 11, quarter = 3 << 11;
    const Case cases[] = {
        // 5 x 3 tiles on an 8 x 8 picture, texels straddling tiles: the
        // ground covers the north-west 2 x 2 tiles (its east edge short of
        // the tile line, which would take the next tile too).
        {"a walkable corner",
         5,
         3,
         {path_test::Trap(96, 0, 190, 288, 0, 190)},
         8,
         {o, o, o, half, s, s, s, s, //
          o, o, o, half, s, s, s, s, //
          o, o, o, half, s, s, s, s, //
          o, o, o, half, s, s, s, s, //
          o, o, o, half, s, s, s, s, //
          half, half, half, quarter, s, s, s, s, //
          s, s, s, s, s, s, s, s, //
          s, s, s, s, s, s, s, s}},
        // 8 x 2 tiles: each row of tiles covers four rows of texels.
        {"wider than high",
         8,
         2,
         {path_test::Trap(96, 0, 90, 192, 0, 90), path_test::Trap(96, 192, 768, 192, 192, 768),
          path_test::Trap(0, 672, 768, 96, 672, 768)},
         8,
         {o, s, o, o, o, o, o, o, //
          o, s, o, o, o, o, o, o, //
          o, s, o, o, o, o, o, o, //
          o, s, o, o, o, o, o, o, //
          s, s, s, s, s, s, s, o, //
          s, s, s, s, s, s, s, o, //
          s, s, s, s, s, s, s, o, //
          s, s, s, s, s, s, s, o}},
        // 1 x 1, all ground: the smallest texture the device takes.
        {"one tile", 1, 1, {path_test::Trap(0, 0, 96, 96, 0, 96)}, 4, std::vector<u16>(16, o)},
        // Path data without planes: nothing is walkable.
        {"no planes", 3, 3, {}, 4, std::vector<u16>(16, s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MathRect rect = {0, 0, 96.0f * (float)c.columns, 96.0f * (float)c.rows};
        if (c.ground.empty()) {
            PathDestroy(map->path);
            map->path = PathCreate(rect, 0, nullptr);
        } else {
            MapwPathPlane plane;
            plane.trapezoids = c.ground;
            path_test::GiveMapPath(map, path_test::Planes({plane}), rect);
        }
        MapDebugDrawPathTiles();
        const HGrTexture overlay = map->terrain->texMgr.m_overlayTexture;
        ASSERT_NE(overlay, nullptr);
        CIGrTexture2dData *data = static_cast<CIGrTexture2dData *>(IGrTextureFromHandle(overlay)->m_data);
        u32 format = 0;
        ImgDims dims = {};
        const u16 *texels = (const u16 *)data->GetLevel(0, &format, &dims);
        ASSERT_NE(texels, nullptr);
        ASSERT_EQ(format, (u32)GR_FORMAT_RGB565);
        ASSERT_EQ(dims.x, c.side);
        ASSERT_EQ(dims.y, c.side);
        EXPECT_EQ(std::vector<u16>(texels, texels + c.side * c.side), c.texels);
        MapDebugDrawPathTiles();
    }
}

// With a path mesh the outside library's adapter answers altitudes, straight
// moves and paths; path lengths stay with the own planner. The library comes
// only from the module table: without it a map's mesh chunk gives an adapter
// without a mesh.
TEST_F(MapApi, AMeshedMapAsksThePathAdapter) {
    MapwMap sample = WithPath(0x323, SampleMap(0x323));
    sample.chunks.push_back(
        {MAP_KIND_PATHENGINE, pe_fake::MeshBytes({{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}}, 25.0f),
         {}});
    Store(0x323, 0, MapwWriteStripped(sample));
    ASSERT_EQ(MapCreate(Name(0x323).c_str(), 0, nullptr, 0), 1u);
    ASSERT_NE(MapGetCurrent()->pathEngine, nullptr) << "every map has its adapter";
    EXPECT_FALSE(PeHasMesh(MapGetCurrent()->pathEngine)) << "without the library, no mesh";
    MapDestroy();

    pe_fake::FakePathEngine library;
    ASSERT_EQ(MapCreate(Name(0x323).c_str(), 0, nullptr, 0), 1u);
    EXPECT_EQ(MapGetMissionStartCount(0), 2u) << "the file's map";
    ASSERT_TRUE(PeHasMesh(MapGetCurrent()->pathEngine));
    float altitude = 1;
    MathVec3 normal = {};
    EXPECT_EQ(MapQueryAltitude({10, 10, 0, 0}, 5, &altitude, &normal), 1u);
    EXPECT_EQ(altitude, -25.0f);
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(MapQueryAltitude({2000, 10, 0, 0}, 5, &altitude, nullptr), 0u) << "off the mesh";
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_EQ(MapGetAltitude({20, 10, 0, 0}, 0), -25.0f);

    MapPoint points[4];
    u32 count = 0;
    MapFindPath({0, 0, 0, 0}, {30, 40}, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 30.0f);
    EXPECT_EQ(points[0].y, 40.0f);
    // The library's path (along x, then y), not smoothed.
    MapFindPathEx({0, 0, 0, 0}, {500, 300, 0, 0}, 1000, 4, &count, points);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(points[1].x, 500.0f);
    EXPECT_EQ(points[1].y, 0.0f);
    EXPECT_EQ(pe_fake::State().smoothed, 0);
    MapFindPathEx({0, 0, 0, 0}, {0, 0, 0, 0}, 1000, 4, &count, points);
    EXPECT_EQ(count, 1u) << "start at the goal: no path asked for";
    // The library's way would be 700 long; the own planner's is straight.
    EXPECT_NEAR(MapFindPathLength({0, 0, 0, 0}, {300, 400, 0, 0}, 1000, 0), 500.0f, 2.0f);
    MapDestroy();
}

// The environment's commands: a fade between tagged records (the duration
// is not the map's business), fireworks on and off, and the light zone.
TEST_F(MapApi, EnvironmentCommandsReachTheEnvironment) {
    MapwMap sample = SampleMap(0x324);
    sample.environment = true;
    sample.env.lights.push_back({{10, 10, 10}, 64, {0, 0, 255}, 255});
    sample.env.zones.push_back({{{0, 0, 0, 1, 0, 0, 0, 0}}, 2000, 2000, 100, 200});
    sample.env.tags = {{1, 0xFFFF, 0}, {2, 0, 0}};
    Store(0x324, 0, MapwWriteStripped(sample));
    ASSERT_EQ(MapCreate(Name(0x324).c_str(), 0, nullptr, 0), 1u);
    const CEnvironment *env = (const CEnvironment *)MapGetCurrent()->environment;
    ASSERT_EQ(EnvGetZoneCount(env), 1u);
    const float zoneIntensity = EnvGetRecordSettings(env, 0)->lightIntensity;
    EnvLightWords before = {}, after = {};
    MapGetSunParams(1, &before);
    ASSERT_NE(before.lightIntensity, zoneIntensity);

    MapFadeEnvironment(1, 2, 3.0f); // the global record takes the zone's light
    MapGetSunParams(1, &after);
    EXPECT_EQ(after.lightIntensity, zoneIntensity);
    EXPECT_EQ(EnvGetRecordSettings(env, 0)->lightIntensity, zoneIntensity) << "the zone keeps its own";

    MapStartFireworks(u"a", u"b", u"c", u"d", u"sky/night", nullptr, 1);
    EXPECT_NE(env->m_fireworks, nullptr);
    MapGetSunParams(1, &before);
    EXPECT_FLOAT_EQ(before.lightIntensity, 0.896094f) << "night light";
    MapStopFireworks();
    EXPECT_EQ(env->m_fireworks, nullptr);
    MapGetSunParams(1, &before);
    EXPECT_EQ(before.lightIntensity, zoneIntensity) << "the light before the display";

    MapSelectLightZone(1);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneFromHandle(env->light.m_fillZone));
    MapSelectLightZone(2);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneFromHandle(env->light.m_sunZone));
    MapSelectLightZone(0);
    EXPECT_EQ(IGrLightZoneGetCurrent(), IGrLightZoneGetGlobal());
}

TEST_F(MapApi, EnvironmentWaterAndCubeMapCalls) {
    EXPECT_EQ(MapGetCubeMapSample(1), nullptr) << "no map";
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    const MapData *map = MapGetCurrent();
    const CEnvironment *env = (const CEnvironment *)map->environment;
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(MapGetEnvironmentState(), EnvGetWaterType(env));
    EXPECT_EQ(MapGetWaterLevel(), MapWaterGetLevel((const MapWater *)map->water));
    EnvLightWords current = {}, base = {};
    MapGetSunParams(0, &current);
    MapGetSunParams(1, &base);
    EXPECT_EQ(current.lightColor, base.lightColor) << "no fade has run";
    const float point[3] = {0, 0, 0};
    EXPECT_NE(MapGetCubeMapTexture(point), nullptr) << "the default texture without samples";
    EXPECT_EQ(MapGetCubeMapSample(1), nullptr);
}

// A ray meets the ground where the ground lies (the slope rises towards -x;
// z grows downwards); one that leaves the map or the ground meets nothing.
TEST_F(MapApi, RayHitsTheGroundOnItsWay) {
    CreateWithTerrain(0x333, Slope);
    struct Case {
        MathVec3 origin, direction;
        u32 hit;
        MathVec3 point;
    };
    const Case cases[] = {
        {{100, 0, -100}, {0, 0, 1}, 1, {100, 0, 100 / 9.6f}}, // straight down onto the slope
        {{-2000, 0, -250}, {-1, 0, 0}, 1, {-2400, 0, -250}},  // level, into the rising ground
        {{-2000, 0, -250}, {1, 0, 0}, 0, {0, 0, 0}},          // level, the ground falls away
        {{100, 0, -100}, {0, 0, -1}, 0, {0, 0, 0}},           // up into the sky
        {{0, 0, -100}, {0, 1, 0}, 0, {0, 0, 0}},              // level over flat ground, off the map
    };
    for (const Case &c : cases) {
        MathVec3 hit = {1, 1, 1};
        u32 plane = 7;
        EXPECT_EQ(MapIntersectRay(c.origin, c.direction, &hit, &plane), c.hit) << c.origin.x;
        EXPECT_NEAR(hit.x, c.point.x, 0.05f) << c.origin.x;
        EXPECT_NEAR(hit.y, c.point.y, 0.05f) << c.origin.x;
        EXPECT_NEAR(hit.z, c.point.z, 0.05f) << c.origin.x;
        EXPECT_EQ(plane, 0u);
    }
    float t = 1000;
    EXPECT_EQ(MapIntersectTerrain({100, 0, -100}, {0, 0, 1}, &t), 1u);
    EXPECT_NEAR(t, 100 + 100 / 9.6f, 0.05f);
}

// The ground blocks a line of sight only when asked to (flag 0x10).
TEST_F(MapApi, SightIsBlockedByTheGroundOnRequest) {
    CreateWithTerrain(0x334, Slope);
    struct Case {
        MathVec3 from, to;
        u32 flags;
        u32 blocked;
        float fraction;
    };
    const Case cases[] = {
        {{500, 0, -10}, {-500, 0, -10}, 0x10, 1, 0.596f}, // the ground rises above z -10 at x -96
        {{500, 0, -10}, {-500, 0, -10}, 0x0F, 0, 1.0f}, // without the ground flag
        {{500, 0, -10}, {0, 0, -10}, 0x10, 0, 1.0f},    // stops short of the rise
        {{500, 0, -10}, {500, 0, -10}, 0x10, 0, 1.0f},  // no line at all
    };
    for (const Case &c : cases) {
        float fraction = 1.0f;
        EXPECT_EQ(MapQuerySight(c.from, c.to, c.flags, &fraction, 0), c.blocked) << c.to.x << " " << c.flags;
        EXPECT_NEAR(fraction, c.fraction, 1e-3f) << c.to.x << " " << c.flags;
    }
}

// The ground's surface kind comes from the tile value of the tile under the
// point (bits 0x3C; 4 when it has none); off the map and on a plane without a
// prop surface there is none.
TEST_F(MapApi, SurfaceTypeOfTheGround) {
    MapwMap map;
    map.fileName = Name(0x335);
    map.terrain = terrain_test::Written(2, 2, [](u32, u32) { return 0.0f; });
    // Tile ids by vertex column: 8 columns each of ids 0, 1, 2 and 3; id 3 is
    // past the tables.
    map.terrain.tileIds.resize(64 * 64);
    for (u32 i = 0; i < map.terrain.tileIds.size(); ++i)
        map.terrain.tileIds[i] = (u8)((i % 64) / 8 % 4);
    map.terrain.tileTypes = {0, 0, 0};
    map.terrain.tileValues = {0x00, 0x3F, 0x48};
    Store(0x335, 0, MapwWriteStripped(map));
    ASSERT_EQ(MapCreate(Name(0x335).c_str(), 0, nullptr, 0), 1u);
    struct Case {
        MapPoint point;
        u32 kind;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, 4},           // vertex column 32, value 0: plain ground
        {{800, 0, 0, 0}, 0x3C},      // column 40: only bits 0x3C count
        {{1600, -10, 0, 0}, 0x08},   // column 48
        {{2400, 0, 0, 0}, 4},        // column 57: an id past the tables names no tile
        {{4000, 0, 0, 0}, 0},        // off the terrain
        {{0, 0, 5, 0}, 0},           // a plane no prop surface owns
    };
    for (const Case &c : cases)
        EXPECT_EQ(MapQuerySurfaceType(c.point), c.kind) << c.point.x;
}

// A prop's walkable surface is opened and closed by prop id and layer;
// unknown ids and layers change nothing.
TEST_F(MapApi, PropSurfacesAreEnabledById) {
    MapwMap sample = SampleMap(0x322);
    sample.props.present = true;
    sample.props.names = {Name(0x7F0)}; // a model that is not stored
    MapwProp prop;
    prop.position[0] = 100;
    sample.props.props.push_back(prop);
    sample.props.props.push_back(prop);
    sample.props.ids = {{77, 0}, {78, 1}};
    Store(0x322, 0, MapwWriteStripped(sample));
    ASSERT_EQ(MapCreate(Name(0x322).c_str(), 0, nullptr, 0), 1u);
    MapData *map = MapGetCurrent();
    ASSERT_NE(map->props, nullptr);
    // Planes 1 to 3 are prop 1's layers 0 to 2.
    path_test::GiveMapPath(map, path_test::PropPlanes(map->params.rect, {0, 1, 1, 1}));
    const u32 surface = 3;
    const auto enabled = [&](u32 plane) { return !(map->path->nodeFlags[plane] & IPath::NODE_FLAG_DISABLED); };
    MapPathSetPropEnabled(78, 2, 0);
    EXPECT_FALSE(enabled(surface));
    MapPathSetPropEnabled(77, 2, 1); // prop 0 has no surface
    MapPathSetPropEnabled(99, 2, 1); // no such prop
    MapPathSetPropEnabled(78, 3, 0); // no such layer
    EXPECT_FALSE(enabled(surface));
    for (u32 plane : {0u, 1u, 2u})
        EXPECT_TRUE(enabled(plane)) << plane;
    MapPathSetPropEnabled(78, 2, 1);
    EXPECT_TRUE(enabled(surface));
    EXPECT_EQ(MapPathIsEmpty(), 0u);

    // Props without a model are hit by nothing.
    float distance = 1000.0f;
    u32 index = 9;
    EXPECT_EQ(MapIntersectProps({0, 0, -100}, {0.6f, 0, 0.8f}, &distance, &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(distance, 1000.0f);
    EXPECT_EQ(MapQuerySurfaceType({100, 0, surface, 0}), 0u) << "a surface without a model";
}

} // namespace
